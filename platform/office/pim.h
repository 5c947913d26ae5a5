// The personal-information store the client hands people to: its contacts, tasks, calendar, notes and inbox,
// reached the way the mail client's object model is (application, "MAPI" namespace, default folder by number,
// the folder's items with find, sort and add, an item's display, a journal entry), and the store's messaging
// entry points (session log-on, profile list, entries by id). This platform has no such store: the system
// provider cannot make the application and every messaging call fails. MemoryPim is an in-memory store for tests.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::office::pim {

// The mail client's folder numbers.
enum class FolderKind : int { kInbox = 6, kCalendar = 9, kContacts = 10, kNotes = 12, kTasks = 13 };

// A failure the store reports while it is used; what() is its description, UTF-8.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Item {
 public:
  virtual ~Item() = default;
  virtual void Display(bool modal) = 0;
  // Meeting requests: who is asked, and that they answer.
  virtual void SetOptionalAttendees(const std::string& attendees) = 0;
  virtual void SetResponseRequested(bool requested) = 0;
};

class Items {
 public:
  virtual ~Items() = default;
  // The first item the filter matches ('[Property]="value"' terms joined by " and ", quotes in a value
  // doubled); null when none does.
  virtual std::shared_ptr<Item> Find(const std::string& filter) = 0;
  virtual void Sort(const std::string& property, bool descending) = 0;
  // A new item of the folder's own kind.
  virtual std::shared_ptr<Item> Add() = 0;
};

class Folder {
 public:
  virtual ~Folder() = default;
  virtual std::shared_ptr<Items> GetItems() = 0;  // null when the store cannot give them
};

class Namespace {
 public:
  virtual ~Namespace() = default;
  virtual std::shared_ptr<Folder> GetDefaultFolder(FolderKind kind) = 0;  // null when there is none
};

// A journal entry: what was done when and for how long, filed under categories.
class JournalItem {
 public:
  virtual ~JournalItem() = default;
  virtual void SetSubject(const std::string& subject) = 0;
  virtual void SetStart(double oleDate) = 0;
  virtual void SetDuration(long minutes) = 0;
  virtual void SetCategories(const std::string& categories) = 0;
  virtual void SetBody(const std::string& body) = 0;
  virtual void Save() = 0;
  virtual void Close(int saveMode) = 0;
};

class Application {
 public:
  virtual ~Application() = default;
  virtual std::shared_ptr<Namespace> GetNamespace(const std::string& type) = 0;
  // A new journal entry; null when the store cannot make one.
  virtual std::shared_ptr<JournalItem> CreateJournalItem() { return nullptr; }
};

class Provider {
 public:
  virtual ~Provider() = default;
  // Null when the store cannot be reached.
  virtual std::shared_ptr<Application> CreateApplication() = 0;
};

// The store of this platform: none, so CreateApplication always answers null.
Provider& SystemPim();
// The provider the client uses; null brings back the system's.
void SetPim(Provider* provider);
Provider& CurrentPim();

// The store's messaging entry points as the client calls them. Results are the store's status codes: 0 is
// success. A session is a number the store gives out, 0 for none.
constexpr long kMessagingOk = 0;
constexpr long kMessagingNotInitialized = static_cast<long>(0x80040605);
class Messaging {
 public:
  virtual ~Messaging() = default;
  virtual long Initialize() = 0;
  virtual void Uninitialize() = 0;
  virtual long Logon(unsigned long uiParam, const char* profile, const char* password, unsigned long flags,
                     uint32_t& session) = 0;
  virtual void ReleaseSession(uint32_t session) = 0;
  // The names of the profiles, in the order of the store's profile table.
  virtual long ProfileNames(std::vector<std::string>& names) = 0;
  virtual long OpenEntry(uint32_t session, const std::vector<unsigned char>& entryId, unsigned long flags) = 0;
};

// The messaging of this platform: none, so every call answers kMessagingNotInitialized.
Messaging& SystemMessaging();
// The messaging the client uses; null brings back the system's.
void SetMessaging(Messaging* messaging);
Messaging& CurrentMessaging();

// A quoted filter value: the text in double quotes with every quote in it doubled, so that no value can add a
// term to the filter.
std::string QuoteFilterValue(const std::string& value);

// An in-memory store. Each folder is missing, present without items, or present with its records (property
// name -> text). Find reads the filter with its own reader and matches whole values; what the client did is
// recorded.
class MemoryPim : public Provider {
 public:
  using Record = std::map<std::string, std::string>;
  struct Shown {
    FolderKind folder;
    Record record;  // a new item's record holds "New" = "1" and what was set on it
    bool modal;
  };

  std::shared_ptr<Application> CreateApplication() override;

  void AddFolder(FolderKind kind, bool withItems = true);
  void AddRecord(FolderKind kind, Record record);
  // Makes the next call on the store's objects throw Error with this description.
  void FailNextCall(const std::string& description) { failure_ = description; }
  void Refuse(bool refuse) { refuse_ = refuse; }

  std::vector<Shown> shown;
  std::vector<std::string> filters;
  std::vector<std::pair<std::string, bool>> sorts;
  std::vector<FolderKind> added;
  // The journal entries made: what was set on each, "Saved" = "1" once saved and "Closed" = its save mode.
  std::vector<Record> journals;

  struct FolderData {
    bool withItems = true;
    std::vector<Record> records;
  };
  std::map<FolderKind, FolderData> folders;
  void ThrowIfFailing();

 private:
  std::string failure_;
  bool refuse_ = false;
};

}  // namespace platform::office::pim
