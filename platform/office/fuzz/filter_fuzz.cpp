// The client finds people in the mail store by filters that carry names from outside (a caller's name, a mail's
// sender): the input is read as a filter, and its two halves as the names the client quotes into one. A quoted
// name never adds a term: the filter finds exactly the record of those two names.
#include <cstdint>
#include <string>

#include "platform/office/pim.h"

namespace pim = platform::office::pim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string first = text.substr(0, size / 2), last = text.substr(size / 2);
  pim::MemoryPim store;
  store.AddFolder(pim::FolderKind::kContacts);
  store.AddRecord(pim::FolderKind::kContacts, {{"FirstName", last}, {"LastName", first}, {"Which", "swapped"}});
  store.AddRecord(pim::FolderKind::kContacts, {{"FirstName", first}, {"LastName", last}, {"Which", "named"}});
  std::shared_ptr<pim::Items> items =
      store.CreateApplication()->GetNamespace("MAPI")->GetDefaultFolder(pim::FolderKind::kContacts)->GetItems();
  try {
    items->Find(text);
  } catch (const pim::Error&) {
  }
  const std::string quoted =
      "[FirstName]=" + pim::QuoteFilterValue(first) + " and [LastName]=" + pim::QuoteFilterValue(last);
  std::shared_ptr<pim::Item> found;
  try {
    found = items->Find(quoted);
  } catch (const pim::Error&) {
    __builtin_trap();  // a quoted filter always reads
  }
  if (!found) __builtin_trap();
  found->Display(false);
  if (store.shown.back().record.at("Which") != "named" && first != last) __builtin_trap();
  return 0;
}
