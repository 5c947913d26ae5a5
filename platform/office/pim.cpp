#include "platform/office/pim.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace platform::office::pim {
namespace {

class NoStore : public Provider {
 public:
  std::shared_ptr<Application> CreateApplication() override { return nullptr; }
};

class NoMessaging : public Messaging {
 public:
  long Initialize() override { return kMessagingNotInitialized; }
  void Uninitialize() override {}
  long Logon(unsigned long, const char*, const char*, unsigned long, uint32_t& session) override {
    session = 0;
    return kMessagingNotInitialized;
  }
  void ReleaseSession(uint32_t) override {}
  long ProfileNames(std::vector<std::string>& names) override {
    names.clear();
    return kMessagingNotInitialized;
  }
  long OpenEntry(uint32_t, const std::vector<unsigned char>&, unsigned long) override {
    return kMessagingNotInitialized;
  }
};

Messaging*& ChosenMessaging() {
  static Messaging* messaging = nullptr;
  return messaging;
}

Provider*& Chosen() {
  static Provider* provider = nullptr;
  return provider;
}

// ---- the in-memory store's objects ------------------------------------------------------------------------------

using Terms = std::vector<std::pair<std::string, std::string>>;

// '[Name]="value"' terms joined by " and "; nullopt when the text is not such a filter.
std::optional<Terms> ReadFilter(const std::string& filter) {
  Terms terms;
  size_t at = 0;
  for (;;) {
    if (at >= filter.size() || filter[at] != '[') return std::nullopt;
    size_t close = filter.find(']', at);
    if (close == std::string::npos) return std::nullopt;
    std::string name = filter.substr(at + 1, close - at - 1);
    at = close + 1;
    if (filter.compare(at, 2, "=\"") != 0) return std::nullopt;
    at += 2;
    std::string value;
    for (;;) {
      if (at >= filter.size()) return std::nullopt;
      if (filter[at] == '"') {
        if (at + 1 < filter.size() && filter[at + 1] == '"') {
          value += '"';
          at += 2;
          continue;
        }
        ++at;
        break;
      }
      value += filter[at++];
    }
    terms.emplace_back(std::move(name), std::move(value));
    if (at == filter.size()) return terms;
    if (filter.compare(at, 5, " and ") != 0) return std::nullopt;
    at += 5;
  }
}

class MemoryItem : public Item {
 public:
  MemoryItem(MemoryPim& store, FolderKind folder, MemoryPim::Record record)
      : store_(store), folder_(folder), record_(std::move(record)) {}
  void Display(bool modal) override {
    store_.ThrowIfFailing();
    store_.shown.push_back({folder_, record_, modal});
  }
  void SetOptionalAttendees(const std::string& attendees) override {
    store_.ThrowIfFailing();
    record_["OptionalAttendees"] = attendees;
  }
  void SetResponseRequested(bool requested) override {
    store_.ThrowIfFailing();
    record_["ResponseRequested"] = requested ? "1" : "0";
  }

 private:
  MemoryPim& store_;
  FolderKind folder_;
  MemoryPim::Record record_;
};

class MemoryItems : public Items {
 public:
  MemoryItems(MemoryPim& store, FolderKind folder) : store_(store), folder_(folder) {
    records_ = store.folders[folder].records;
  }
  std::shared_ptr<Item> Find(const std::string& filter) override {
    store_.ThrowIfFailing();
    store_.filters.push_back(filter);
    std::optional<Terms> terms = ReadFilter(filter);
    if (!terms) throw Error("Cannot parse condition. Error at \"" + filter + "\".");
    for (const MemoryPim::Record& record : records_) {
      bool all = std::all_of(terms->begin(), terms->end(), [&](const auto& term) {
        auto found = record.find(term.first);
        return found != record.end() && found->second == term.second;
      });
      if (all) return std::make_shared<MemoryItem>(store_, folder_, record);
    }
    return nullptr;
  }
  void Sort(const std::string& property, bool descending) override {
    store_.ThrowIfFailing();
    store_.sorts.emplace_back(property, descending);
    std::stable_sort(records_.begin(), records_.end(), [&](const auto& a, const auto& b) {
      auto value = [&](const MemoryPim::Record& r) {
        auto found = r.find(property);
        return found == r.end() ? std::string() : found->second;
      };
      return descending ? value(a) > value(b) : value(a) < value(b);
    });
  }
  std::shared_ptr<Item> Add() override {
    store_.ThrowIfFailing();
    store_.added.push_back(folder_);
    return std::make_shared<MemoryItem>(store_, folder_, MemoryPim::Record{{"New", "1"}});
  }

 private:
  MemoryPim& store_;
  FolderKind folder_;
  std::vector<MemoryPim::Record> records_;  // in the order the last sort left them
};

class MemoryFolder : public Folder {
 public:
  MemoryFolder(MemoryPim& store, FolderKind kind) : store_(store), kind_(kind) {}
  std::shared_ptr<Items> GetItems() override {
    store_.ThrowIfFailing();
    if (!store_.folders[kind_].withItems) return nullptr;
    return std::make_shared<MemoryItems>(store_, kind_);
  }

 private:
  MemoryPim& store_;
  FolderKind kind_;
};

class MemoryNamespace : public Namespace {
 public:
  explicit MemoryNamespace(MemoryPim& store) : store_(store) {}
  std::shared_ptr<Folder> GetDefaultFolder(FolderKind kind) override {
    store_.ThrowIfFailing();
    if (!store_.folders.count(kind)) return nullptr;
    return std::make_shared<MemoryFolder>(store_, kind);
  }

 private:
  MemoryPim& store_;
};

class MemoryJournalItem : public JournalItem {
 public:
  MemoryJournalItem(MemoryPim& store, size_t index) : store_(store), index_(index) {}
  void SetSubject(const std::string& subject) override { Set("Subject", subject); }
  void SetStart(double oleDate) override {
    std::string text = std::to_string(oleDate);
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    Set("Start", text);
  }
  void SetDuration(long minutes) override { Set("Duration", std::to_string(minutes)); }
  void SetCategories(const std::string& categories) override { Set("Categories", categories); }
  void SetBody(const std::string& body) override { Set("Body", body); }
  void Save() override { Set("Saved", "1"); }
  void Close(int saveMode) override { Set("Closed", std::to_string(saveMode)); }

 private:
  void Set(const std::string& name, const std::string& value) {
    store_.ThrowIfFailing();
    store_.journals[index_][name] = value;
  }
  MemoryPim& store_;
  size_t index_;
};

class MemoryApplication : public Application {
 public:
  explicit MemoryApplication(MemoryPim& store) : store_(store) {}
  std::shared_ptr<JournalItem> CreateJournalItem() override {
    store_.ThrowIfFailing();
    store_.journals.emplace_back();
    return std::make_shared<MemoryJournalItem>(store_, store_.journals.size() - 1);
  }
  std::shared_ptr<Namespace> GetNamespace(const std::string& type) override {
    store_.ThrowIfFailing();
    if (type != "MAPI") throw Error("The namespace " + type + " is not known.");
    return std::make_shared<MemoryNamespace>(store_);
  }

 private:
  MemoryPim& store_;
};

}  // namespace

Provider& SystemPim() {
  static NoStore store;
  return store;
}

void SetPim(Provider* provider) { Chosen() = provider; }

Provider& CurrentPim() { return Chosen() ? *Chosen() : SystemPim(); }

Messaging& SystemMessaging() {
  static NoMessaging messaging;
  return messaging;
}

void SetMessaging(Messaging* messaging) { ChosenMessaging() = messaging; }

Messaging& CurrentMessaging() { return ChosenMessaging() ? *ChosenMessaging() : SystemMessaging(); }

std::string QuoteFilterValue(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

std::shared_ptr<Application> MemoryPim::CreateApplication() {
  if (refuse_) return nullptr;
  return std::make_shared<MemoryApplication>(*this);
}

void MemoryPim::AddFolder(FolderKind kind, bool withItems) { folders[kind].withItems = withItems; }

void MemoryPim::AddRecord(FolderKind kind, Record record) { folders[kind].records.push_back(std::move(record)); }

void MemoryPim::ThrowIfFailing() {
  if (failure_.empty()) return;
  std::string description = std::move(failure_);
  failure_.clear();
  throw Error(description);
}

}  // namespace platform::office::pim
