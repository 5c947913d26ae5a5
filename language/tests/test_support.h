// Fixtures of the language tests: the fixture packs, a machine root with them installed, and a delegate
// that records what it hears.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "language/CZvXKULanguage.h"
#include "language/IXKULanguage.h"
#include "testing/fixtures.h"

namespace language_test {

std::filesystem::path FixturePack(const std::string& name);  // e.g. "Client.DEU.dll"
std::filesystem::path FixtureScripts();

// A private machine root with a LanguagePacks folder holding copies of the named fixture packs.
class PackRoot {
 public:
  explicit PackRoot(const std::vector<std::string>& packs = {});
  std::filesystem::path packs() const { return root_.path() / "LanguagePacks"; }
  std::string mask() const { return (packs() / "*.dll").string(); }
  const std::filesystem::path& path() const { return root_.path(); }

 private:
  testing_support::TempRoot root_;
};

// A manager as a host makes it, logging into the root, with the root's packs listed.
struct Manager {
  explicit Manager(const PackRoot& root, bool list = true);
  ~Manager();
  CZvXKULanguage* operator->() const { return static_cast<CZvXKULanguage*>(manager); }
  IXKULanguage* manager = nullptr;
};

class RecordingDelegate : public zvLanguageDelegate {
 public:
  ~RecordingDelegate() { LanguageManagerEventUnsubscribe(); }
  void OnLanguagePreferenceChanged(IXKULanguage* manager, zvLanguageEventArg* arg) override;
  // Waits until count events were heard; the events heard so far.
  std::vector<std::pair<LANGID, LANGID>> WaitFor(size_t count, int timeoutMs = 10000);
  std::vector<std::pair<LANGID, LANGID>> Events();
  std::vector<std::thread::id> Threads();
  IXKULanguage* lastManager = nullptr;

 private:
  std::mutex lock_;
  std::condition_variable heard_;
  std::vector<std::pair<LANGID, LANGID>> events_;
  std::vector<std::thread::id> threads_;
};

std::u16string U(const char16_t* text);

}  // namespace language_test
