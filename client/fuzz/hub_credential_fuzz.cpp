// The hub log-in file is the user's own, but any program of the user may write it: the input is the file, read
// for the hub log-in word and both tracker passwords. Whatever is used is a word the client can send.
#include <cstdint>
#include <filesystem>
#include <string>

#include "client/support/HubCredential.h"
#include "testing/fixtures.h"

namespace {

// A word goes into a log-in line: never empty, never over 255 bytes, never a line break in it.
void CheckWord(const std::string& word) {
  if (word.empty() || word.size() > 255 || word.find('\n') != std::string::npos) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing_support::TempRoot root;
  static const std::filesystem::path path = support::HubLogInFile();
  testing_support::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  CheckWord(support::HubLogInWord());
  CheckWord(support::DatabaseTrackerPassword());
  CheckWord(support::CallControllerTrackerPassword());
  return 0;
}
