// The client hands people to the mail store by names from outside: a caller's name for the contact card, a
// mail's sender for the newest mail. The input is such a name, through the client's own contact actions on an
// in-memory store: whatever the name holds, the filter the client builds reads, and it finds exactly the record
// of that name (the contact split at the name's first blank, the sender whole), never another one.
#include <cstdint>
#include <string>

#include "client/popups/ContactActions.h"
#include "platform/office/pim.h"
#include "platform/ui/message_window.h"

namespace pim = platform::office::pim;

namespace {

// The record the store showed last was the one of that mark.
void ExpectShown(const pim::MemoryPim& store, size_t before, const char* mark) {
  if (store.shown.size() != before + 1 || store.shown.back().record.at("Which") != mark) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A message box is the client's report of a store error: a filter it built that did not read.
  static bool once = (platform::ui::SetMessageBoxAnswerer([](const platform::ui::MessageBoxCall&) -> int {
                        __builtin_trap();
                      }),
                      true);
  (void)once;
  const std::string name(reinterpret_cast<const char*>(data), size);
  const size_t blank = name.find(' ');
  const std::string first = blank == std::string::npos ? "" : name.substr(0, blank);
  const std::string last = blank == std::string::npos ? name : name.substr(blank + 1);

  pim::MemoryPim store;
  store.AddFolder(pim::FolderKind::kContacts);
  store.AddFolder(pim::FolderKind::kInbox);
  // Records a filter that lost its quoting could find instead: the names swapped, the whole name as either.
  store.AddRecord(pim::FolderKind::kContacts, {{"FirstName", last}, {"LastName", first}, {"Which", "swapped"}});
  store.AddRecord(pim::FolderKind::kContacts, {{"FirstName", ""}, {"LastName", name}, {"Which", "whole"}});
  store.AddRecord(pim::FolderKind::kContacts, {{"FirstName", first}, {"LastName", last}, {"Which", "named"}});
  store.AddRecord(pim::FolderKind::kInbox, {{"From", first}, {"Received", "2"}, {"Which", "first"}});
  store.AddRecord(pim::FolderKind::kInbox, {{"From", name}, {"Received", "1"}, {"Which", "sender"}});
  pim::SetPim(&store);

  CContactActions actions;
  size_t before = store.shown.size();
  actions.ShowContactDetail(name);
  const bool ambiguous = first == last || (first.empty() && last == name);
  if (!ambiguous) ExpectShown(store, before, "named");
  before = store.shown.size();
  actions.ShowLastEmail(name);
  if (first != name) ExpectShown(store, before, "sender");
  pim::SetPim(nullptr);
  return 0;
}
