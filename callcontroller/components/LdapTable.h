// A table that fills itself with the entries of one LDAP search: one row per entry, one column per mapped
// attribute. The search runs on a query thread of its own; rows are written on the thread that made the table
// (its loop runs the query threads' hand-overs). A newer query supersedes an older one, and only one query at a
// time holds the table, from clearing it to the end of its query.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/base/sync.h"
#include "platform/database/database.h"

class TLdapQueryThread;

class TLdapTable : public platform::database::Table {
 public:
  explicit TLdapTable(platform::database::Connection& connection);
  // Stops every query thread that still refers to the table and waits for it.
  ~TLdapTable();

  unsigned LdapPort = 389;
  std::string LdapHost;
  std::string LdapUserName;
  std::string LdapPassword;  // never traced or reported
  std::string LdapBase;
  std::string LdapFilter;
  std::string LdapSortKeys;  // the sort key list text ("sn:caseIgnoreOrderingMatch -cn"); empty: no sorting
  std::vector<std::string> LdapMapping;  // "Field=attribute" lines
  unsigned QuerySizeLimit = 0;
  unsigned QueryTimeLimit = 0;
  unsigned SyncInterval = 0;

  std::function<void(int count)> OnQueryBegin;
  std::function<void(int count)> OnQueryEnd;
  std::function<void(int count)> OnSyncView;
  // Called on the thread of the failing operation (the query thread).
  std::function<void(int errCode, const std::string& errMsg, const std::string& errOp)> OnError;
  // Called on the query thread for an unsorted search, on the table's thread at the end of a sorted one.
  std::function<void(bool sorted, const std::string& errMsg)> OnSorted;

  void ExecuteQuery();
  void KillQuery();
  bool Active() const { return IsOpen(); }
  uint32_t QueryNumber() const { return queryNumber_; }
  // True while a query thread still refers to the table (until its last hand-over has run).
  bool QueryRunning() const { return !running_.empty(); }

 private:
  friend class TLdapQueryThread;
  struct Running;  // a started query thread that has not told the table it ended

  platform::Semaphore querySemaphore_{1, 1};
  platform::PulseEvent wakeEvent_;
  std::atomic<uint32_t> queryNumber_{0};
  TLdapQueryThread* currentThread_ = nullptr;
  std::vector<std::unique_ptr<Running>> running_;
};

// The value part of the first "name=value" line whose name part is name; empty when there is none.
std::string MappingValue(const std::vector<std::string>& lines, const std::string& name);
// The name part of a line (before the first "=").
std::string MappingName(const std::string& line);
