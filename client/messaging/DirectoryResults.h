// The readers of the directory agent's "DirQueryResult" replies, one class per purpose of the query.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "client/messaging/ContactRecords.h"
#include "client/messaging/PayloadText.h"

// Rows read from one reply at most: a text of the reading limit cannot carry more lines.
constexpr int kMaxResultRows = static_cast<int>(kMaxSplitLines);

// The header every result carries, its texts kept within their fields.
struct DirResultHeader {
  std::string ViewClass;
  std::string Id;
  std::string Status;
  std::string CountText;
  int Page = 0;
  int TotalPages = 0;
  int TotalResults = 0;
  int Count = 0;
  // Reads the header keys; textLimit and countLimit are the field sizes without their NUL.
  void Read(const CSIPParser& parser, size_t textLimit, size_t countLimit);
  // The rows to read: Count, none when it is not positive, at most kMaxResultRows.
  int Rows() const;
};

class DirQueryResultMessage : public DirResultHeader, public ReadsPayload<DirQueryResultMessage> {
 public:
  DirQueryResultMessage();
  ContactInfo contact;  // the last row

 private:
  friend class ReadsPayload<DirQueryResultMessage>;
  static constexpr const char* kFatalText = "*** FATAL ERROR when trying to parse DirQueryResult Message";
  void ReadParsed(const CSIPParser& parser);
};

class ComboQueryResultMessage : public DirResultHeader, public ReadsPayload<ComboQueryResultMessage> {
 public:
  ContactDataSet contacts;
  ContactInfo working;

 private:
  friend class ReadsPayload<ComboQueryResultMessage>;
  static constexpr const char* kFatalText = "*** FATAL ERROR when trying to parse ComboQueryResult Message";
  void ReadParsed(const CSIPParser& parser);
};

class SpeedDialQueryResultMessage : public DirResultHeader, public ReadsPayload<SpeedDialQueryResultMessage> {
 public:
  ContactDataSet contacts;
  ContactInfo working;

 private:
  friend class ReadsPayload<SpeedDialQueryResultMessage>;
  static constexpr const char* kFatalText = "*** FATAL ERROR when trying to parse Speed Dial Message";
  void ReadParsed(const CSIPParser& parser);
};

class UserAgent {
 public:
  int UsersID = 0;
  int FK_UserTypeID = 0;
  int GroupsID = 0;
  int PhonesID = 0;
  std::string GroupName;
  std::string Description;
  std::string LoginName = "nobody";
  std::string PhoneName = "MyPhoneName";
  std::string PhonePassword = "none";
  std::string MainNumber;
  int UserType = 0;
};

class LoginQueryResultMessage : public DirResultHeader, public ReadsPayload<LoginQueryResultMessage> {
 public:
  // The one user, whatever the index.
  UserAgent* get(int index);
  UserAgent user;

 private:
  friend class ReadsPayload<LoginQueryResultMessage>;
  static constexpr const char* kFatalText = nullptr;
  void ReadParsed(const CSIPParser& parser);
};

class Group {
 public:
  std::string name;
  int ID = 0;
};

class GroupListResultMessage : public ReadsPayload<GroupListResultMessage> {
 public:
  int Count = 0;
  // Which page of the list this reply is: the list comes in pages of a few groups each.
  int Page = 0;
  int TotalPages = 0;
  std::vector<Group> groups;

 private:
  friend class ReadsPayload<GroupListResultMessage>;
  static constexpr const char* kFatalText = nullptr;
  void ReadParsed(const CSIPParser& parser);
};

class RuleRecord {
 public:
  int EventTypeID = 0;
  int StatusID = 0;
  int LocationID = 0;
  int OrdID = 0;
  int UserID = 0;
  int RuleID = 0;
  bool EnableRule = false;
  int ActionID = 0;
  std::string PhoneNumber;
  std::string EmailAddress;
};

class RuleQueryResultMessage : public Message, public ReadsPayload<RuleQueryResultMessage> {
 public:
  static constexpr int kFields = 10;
  static constexpr int kMaxRows = 100;
  // A new record of row index (0 to Count - 1) that the caller owns; null outside the stored rows.
  std::unique_ptr<RuleRecord> get(int index) const;
  // The rows loadData stored: the reply's Count, within the rows kept.
  int RowsRead() const { return Count < 0 ? 0 : Count < kMaxRows ? Count : kMaxRows; }

  std::string ViewClass;
  std::string Status;
  std::string Id;
  int Page = 0;
  int TotalResults = 0;
  int TotalPages = 0;
  int Count = 0;
  std::string values[kFields * kMaxRows];

 private:
  friend class ReadsPayload<RuleQueryResultMessage>;
  static constexpr const char* kFatalText = nullptr;
  void ReadParsed(const CSIPParser& parser);
};

// The program's record set.
template <typename Record>
class DataSet {
 public:
  bool add(const Record& record) {
    records_.push_back(record);
    return true;
  }
  void clear() { records_.clear(); }
  int count() const { return static_cast<int>(records_.size()); }
  const Record* get(int index) const {
    return index >= 0 && index < count() ? &records_[static_cast<size_t>(index)] : nullptr;
  }

 private:
  std::vector<Record> records_;
};
