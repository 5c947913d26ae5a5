/*
 * Runs one LDAP search per query thread and turns its entries into table rows. ExecuteQuery stops
 * the current query, raises the query number and starts a thread, which connects and sends its
 * search even while an older query still holds the table's semaphore. Once it has the semaphore,
 * it clears the table and reads results, handing row changes to the table's thread through
 * Synchronize. A thread goes on only while its number is the newest and it has not been told to
 * stop. Its last hand-over takes it off the running list.
 */
#include "callcontroller/components/LdapTable.h"

#include <strings.h>

#include "callcontroller/components/LdapCalls.h"
#include "platform/loop/worker_thread.h"

namespace {

constexpr int kSearchResult = LDAP_RES_SEARCH_RESULT;  // 101
// Codes the table reports for failures that have no code of the server's.
constexpr int kConnectFailed = 91;
constexpr int kSearchNotSent = 87;
constexpr int kPollFailed = 80;
// SortProbe looks for this OID among the server's supportedControl values before a sorted search
// is tried.
constexpr const char* kSortControlOid = "1.2.840.113556.1.4.473";

enum class SearchMode { Sorted = 1, Unsorted = 2 };
// Requested is set just before the sorted search goes out and becomes Confirmed when the final
// message reports a successful sort. NotRequested keeps Execute from calling OnSorted at the end.
enum class SortState { Confirmed = 0, Requested = 1, NotRequested = 2 };

}  // namespace

// A line without "=" comes back whole, because find then gives npos.
std::string MappingName(const std::string& line) { return line.substr(0, line.find('=')); }

// The whole part before the first "=" must equal the name, case included: for "Last Name=sn",
// "Last Name" gives "sn" while "Last" gives nothing. Lines without "=" are passed over, and a
// value may itself contain "=".
std::string MappingValue(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines) {
    std::string::size_type equals = line.find('=');
    if (equals != std::string::npos && line.compare(0, equals, name) == 0) return line.substr(equals + 1);
  }
  return {};
}

class TLdapQueryThread : public platform::WorkerThread {
 public:
  // Copies the connection and search settings, so changing them on the table does not affect a
  // query already started. The limits and the handlers are still read from the table while the
  // query runs.
  TLdapQueryThread(TLdapTable* table, uint32_t queryNumber)
      : table_(table),
        semaphore_(&table->querySemaphore_),
        wakeEvent_(&table->wakeEvent_),
        host_(table->LdapHost),
        port_(table->LdapPort),
        userName_(table->LdapUserName),
        password_(table->LdapPassword),
        base_(table->LdapBase),
        filter_(table->LdapFilter),
        sortKeys_(table->LdapSortKeys),
        mapping_(table->LdapMapping),
        queryNumber_(queryNumber) {
    // The thread deletes itself when it ends, so after a successful Start no other code may delete
    // it.
    SetFreeOnTerminate(true);
  }

 protected:
  void Execute() override;

 private:
  // Once query 2 has been started, queryNumber_ is 2 and the thread of query 1 gets false here.
  bool Current() const { return !Terminated() && table_ && table_->queryNumber_ == queryNumber_; }
  int Report(int code, const char* operation);
  bool ConnectAndSend();
  bool SortProbe();
  bool SortedSearch();
  void ReadResults();
  void ClearTable();
  void WriteRow();
  void ReadFinalResult(LDAPMessage* result);

  TLdapTable* const table_;
  platform::Semaphore* semaphore_;
  platform::PulseEvent* wakeEvent_;
  const std::string host_;
  const unsigned port_;
  const std::string userName_, password_, base_, filter_, sortKeys_;
  // A reference, unlike the settings above: a change to the table's mapping shows in the later
  // rows of a running query. WriteRow reads it inside a hand-over, on the table's thread.
  const std::vector<std::string>& mapping_;
  const uint32_t queryNumber_;
  LDAP* connection_ = nullptr;
  int messageId_ = -1;
  // Points into the message ReadResults is holding, and is set only for the time of the WriteRow
  // hand-over.
  LDAPMessage* entry_ = nullptr;
  int rowCount_ = 0;
  SearchMode mode_ = SearchMode::Unsorted;
  SortState sortState_ = SortState::NotRequested;
  std::string sortError_;
};

// The end event is shared, so it can still be waited for after the thread has deleted itself.
struct TLdapTable::Running {
  TLdapQueryThread* thread;
  std::shared_ptr<platform::Event> done;
};

TLdapTable::TLdapTable(platform::database::Connection& connection) : platform::database::Table(connection) {}

TLdapTable::~TLdapTable() {
  // The threads' last hand-over never comes now: detached, they end without touching the table again.
  for (auto& running : running_) {
    running->thread->Terminate();
    running->thread->DetachFromLoop();
  }
  // From here a detached thread may already have deleted itself, so this pass uses the shared
  // event and no longer the thread pointer.
  for (auto& running : running_) {
    // A thread still waiting for the table is woken by the pulses; the holder sees its stop at its next poll.
    while (!running->done->Wait(20)) wakeEvent_.Pulse();
  }
}

// Runs without waiting for the older query, which notices its stop by itself. The number is raised
// before the new thread is made, so the older one is superseded even if the new one fails to
// start.
void TLdapTable::ExecuteQuery() {
  if (currentThread_) currentThread_->Terminate();
  uint32_t number = ++queryNumber_;
  auto* thread = new TLdapQueryThread(this, number);
  running_.push_back(std::make_unique<Running>(Running{thread, thread->DoneEvent()}));
  currentThread_ = thread;
  // A thread that did not start will not delete itself, so its list entry and the object are
  // removed here.
  if (!thread->Start()) {
    running_.pop_back();
    currentThread_ = nullptr;
    delete thread;
  }
}

// Asks the query to stop and returns at once; currentThread_ stays set until the thread's last
// hand-over has run.
void TLdapTable::KillQuery() {
  if (currentThread_) currentThread_->Terminate();
}

// Code 0 is passed over, so callers can hand in a result without testing it first. The code is
// returned unchanged.
int TLdapQueryThread::Report(int code, const char* operation) {
  if (code != 0 && table_->OnError) table_->OnError(code, ldap_calls::ErrorText(code), operation);
  return code;
}

void TLdapQueryThread::Execute() {
  bool holding = false;
  if (Current() && semaphore_->TryAcquire()) {
    ClearTable();
    holding = true;
  }
  // The search is sent before the table is free. A failure ends the query through Terminate, which
  // makes the waiting and reading below fall away.
  if (Current() && !ConnectAndSend()) Terminate();
  while (!holding && Current()) {
    // The pulse wakes other waiting threads, so superseded ones test Current again and leave
    // instead of waiting for the semaphore.
    wakeEvent_->Pulse();
    if (platform::WaitForEither(*semaphore_, *wakeEvent_) == 0) {
      ClearTable();
      holding = true;
    }
  }
  if (holding && Current()) {
    Synchronize([this] {
      if (table_->OnQueryBegin) table_->OnQueryBegin(rowCount_);
    });
    ReadResults();
  }
  // Released on every path that acquired it, also after a stop or a failed connection; otherwise
  // later queries would wait for the table without end.
  if (holding) semaphore_->Release(1);
  if (connection_) {
    Report(ldap_unbind_s(connection_), "Unbind");
    connection_ = nullptr;
  }
  if (holding) {
    Synchronize([this] {
      if (table_->OnQueryEnd) table_->OnQueryEnd(rowCount_);
      if (table_->OnSorted && sortState_ != SortState::NotRequested) {
        table_->OnSorted(sortState_ == SortState::Confirmed, sortError_);
      }
    });
  }
  Synchronize([this] {
    // A newer query may have replaced the pointer: when query 1 ends after query 2 was started,
    // the numbers differ and currentThread_ is left alone.
    if (table_->queryNumber_ == queryNumber_) table_->currentThread_ = nullptr;
    std::erase_if(table_->running_, [this](const auto& running) { return running->thread == this; });
  });
}

// Makes at most two attempts. The second runs on a fresh connection after a version 3 bind was
// refused with a protocol error, or after a sorted search could not be sent, and it always
// searches unsorted. When the unsorted search itself fails, the connection stays open for Execute
// to unbind.
bool TLdapQueryThread::ConnectAndSend() {
  for (int attempt = 0; attempt < 2; ++attempt) {
    connection_ = ldap_calls::Open(host_, port_);
    if (!connection_) {
      Report(kConnectFailed, "Connect");
      return false;
    }
    if (attempt == 0) {
      int version = LDAP_VERSION3;
      ldap_set_option(connection_, LDAP_OPT_PROTOCOL_VERSION, &version);
    }
    int bound = ldap_simple_bind_s(connection_, userName_.c_str(), password_.c_str());
    if (bound == LDAP_PROTOCOL_ERROR && attempt == 0) {
      ldap_unbind(connection_);
      connection_ = nullptr;
      continue;
    }
    if (bound != LDAP_SUCCESS) {
      Report(bound, "Bind");
      Report(ldap_unbind_s(connection_), "Unbind");
      connection_ = nullptr;
      return false;
    }
    int sizeLimit = static_cast<int>(table_->QuerySizeLimit);
    int timeLimit = static_cast<int>(table_->QueryTimeLimit);
    ldap_set_option(connection_, LDAP_OPT_SIZELIMIT, &sizeLimit);
    ldap_set_option(connection_, LDAP_OPT_TIMELIMIT, &timeLimit);
    mode_ = attempt == 0 && !sortKeys_.empty() && SortProbe() ? SearchMode::Sorted : SearchMode::Unsorted;
    if (mode_ == SearchMode::Sorted) {
      sortState_ = SortState::Requested;
      if (SortedSearch()) return true;
      ldap_unbind(connection_);
      connection_ = nullptr;
      continue;
    }
    // An unsorted search reports at once; sortError_ holds the reason when a sorted attempt came
    // before it.
    if (table_->OnSorted) table_->OnSorted(false, sortError_);
    sortState_ = SortState::NotRequested;
    messageId_ = ldap_search(connection_, base_.c_str(), LDAP_SCOPE_SUBTREE, filter_.c_str(), nullptr, 0);
    if (messageId_ < 0) {
      Report(kSearchNotSent, "Search");
      return false;
    }
    return true;
  }
  return false;
}

// Reads the server's root entry (empty base, base scope). Sorting counts as available when the
// server lists both protocol version 3 and the sort control.
bool TLdapQueryThread::SortProbe() {
  int off = 0;
  if (ldap_set_option(connection_, LDAP_OPT_REFERRALS, &off) != LDAP_OPT_SUCCESS) return false;
  char version[] = "supportedLDAPVersion";
  char control[] = "supportedControl";
  char* attributes[] = {version, control, nullptr};
  LDAPMessage* result = nullptr;
  int code = ldap_search_ext_s(connection_, "", LDAP_SCOPE_BASE, "(objectClass=*)", attributes, 0, nullptr, nullptr,
                               nullptr, 0, &result);
  bool version3 = false, sorting = false;
  if (code == LDAP_SUCCESS) {
    if (LDAPMessage* entry = ldap_first_entry(connection_, result)) {
      BerElement* cursor = nullptr;
      for (char* name = ldap_first_attribute(connection_, entry, &cursor); name;
           name = ldap_next_attribute(connection_, entry, cursor)) {
        for (const std::string& value : ldap_calls::Values(connection_, entry, name)) {
          if (strcasecmp(name, version) == 0 && value == "3") version3 = true;
          if (strcasecmp(name, control) == 0 && strcasecmp(value.c_str(), kSortControlOid) == 0) sorting = true;
        }
        ldap_memfree(name);
      }
      if (cursor) ber_free(cursor, 0);
    }
  }
  if (result) ldap_msgfree(result);
  return code == LDAP_SUCCESS && version3 && sorting;
}

bool TLdapQueryThread::SortedSearch() {
  // The key list call takes a writable, zero-terminated text, so the keys are copied.
  std::vector<char> keyText(sortKeys_.begin(), sortKeys_.end());
  keyText.push_back('\0');
  LDAPSortKey** keys = nullptr;
  if (int code = ldap_create_sort_keylist(&keys, keyText.data()); code != LDAP_SUCCESS) {
    Report(code, "Create sort key list");
    sortError_ = ldap_calls::ErrorText(code);
    return false;
  }
  LDAPControl* control = nullptr;
  // The 0 marks the control as not critical: a server may return entries without sorting them,
  // which is why the final message has to confirm the sort.
  int code = ldap_create_sort_control(connection_, keys, 0, &control);
  ldap_free_sort_keylist(keys);
  if (code != LDAP_SUCCESS) {
    Report(code, "Create sort control");
    sortError_ = ldap_calls::ErrorText(code);
    return false;
  }
  LDAPControl* controls[] = {control, nullptr};
  code = ldap_search_ext(connection_, base_.c_str(), LDAP_SCOPE_SUBTREE, filter_.c_str(), nullptr, 0, controls,
                         nullptr, nullptr, 0, &messageId_);
  ldap_control_free(control);
  if (code != LDAP_SUCCESS) {
    sortError_ = ldap_calls::ErrorText(code);
    return false;
  }
  return true;
}

void TLdapQueryThread::ReadResults() {
  if (Terminated()) return;
  while (!Terminated()) {
    LDAPMessage* message = nullptr;
    int type = ldap_calls::PollResult(connection_, messageId_, &message);
    if (type == -1) {
      if (message) ldap_msgfree(message);
      if (!Terminated()) Report(kPollFailed, "Result");
      return;
    }
    // Nothing has arrived yet; going round again lets the loop see a stop between two polls.
    if (type == 0) {
      if (message) ldap_msgfree(message);
      continue;
    }
    if (type == kSearchResult) {
      // The two branches free the message differently: ldap_result2error frees it because of its
      // last argument 1, while ReadFinalResult leaves it to be freed here.
      if (mode_ == SearchMode::Unsorted) {
        Report(ldap_result2error(connection_, message, 1), "Result");
      } else {
        ReadFinalResult(message);
        ldap_msgfree(message);
      }
      return;
    }
    entry_ = ldap_first_entry(connection_, message);
    if (!entry_) {
      ldap_msgfree(message);
      return;
    }
    // The message is freed after the hand-over, because WriteRow reads the entry's values from it.
    if (!Terminated()) Synchronize([this] { WriteRow(); });
    entry_ = nullptr;
    ldap_msgfree(message);
  }
}

// Confirms the sort only when parsing, the search result and the sort result are all successful.
// With a sort error the state stays Requested, so Execute calls OnSorted with false and the text
// kept here.
void TLdapQueryThread::ReadFinalResult(LDAPMessage* result) {
  int resultCode = 0;
  char* matched = nullptr;
  char* text = nullptr;
  char** referrals = nullptr;
  LDAPControl** controls = nullptr;
  int code = ldap_parse_result(connection_, result, &resultCode, &matched, &text, &referrals, &controls, 0);
  if (code != LDAP_SUCCESS) {
    Report(code, "Parse result");
  } else if (resultCode != LDAP_SUCCESS) {
    Report(resultCode, "Parse result");
  } else {
    ber_int_t sortResult = 0;
    char* attribute = nullptr;
    code = ldap_calls::ParseSortControl(connection_, controls, &sortResult, &attribute);
    if (code != LDAP_SUCCESS) {
      Report(code, "Parse sort control");
    } else if (sortResult != LDAP_SUCCESS) {
      Report(sortResult, "Parse sort control");
      sortError_ = ldap_calls::ErrorText(sortResult);
    } else if (sortState_ == SortState::Requested) {
      sortState_ = SortState::Confirmed;
    }
    if (attribute) ldap_memfree(attribute);
  }
  if (matched) ldap_memfree(matched);
  if (text) ldap_memfree(text);
  if (referrals) ber_memvfree(reinterpret_cast<void**>(referrals));
  if (controls) ldap_controls_free(controls);
}

void TLdapQueryThread::ClearTable() {
  Synchronize([this] {
    try {
      if (!table_->Active()) return;
      table_->First();
      while (!table_->Eof()) {
        table_->Delete();
        table_->Next();
      }
    } catch (...) {
    }
  });
}

// Appends a row, fills it with the first value of each mapped attribute and posts it. An entry
// with none of the mapped attributes leaves no row, as the posted one is deleted again. An
// exception cancels the append and the entry is not counted.
void TLdapQueryThread::WriteRow() {
  TLdapTable& table = *table_;
  try {
    bool hadData = false;
    if (table.Active()) table.Append();
    for (const std::string& line : mapping_) {
      std::string field = MappingName(line);
      std::string attribute = MappingValue(mapping_, field);
      if (attribute.empty()) continue;
      std::vector<std::string> values = ldap_calls::Values(connection_, entry_, attribute.c_str());
      if (values.empty()) continue;
      if (table.Active()) table.SetText(field, values.front());
      hadData = true;
    }
    if (table.Active()) table.Post();
    if (hadData) {
      ++rowCount_;
    } else if (table.Active()) {
      table.Delete();
    }
  } catch (...) {
    if (table.Active()) table.CancelAppend();
    return;
  }
  // With SyncInterval 10 the view is told at rows 1, 10, 20 and so on; the first row counts so
  // that something shows early. Testing for zero first also keeps the remainder from dividing by
  // zero.
  if (table.SyncInterval > 0 && table.OnSyncView &&
      (rowCount_ % static_cast<int>(table.SyncInterval) == 0 || rowCount_ == 1)) {
    table.OnSyncView(rowCount_);
  }
}
