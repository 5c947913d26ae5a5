/*
 * Sets up what the language tests run on: a temporary root filled with copies of fixture packs, a
 * manager pointed at that root, and a delegate that records language changes. The delegate's
 * callback and its readers share the event lists under lock_, and readers receive copies.
 */
#include "language/tests/test_support.h"

namespace language_test {

std::filesystem::path FixturePack(const std::string& name) { return std::filesystem::path(LANGUAGE_FIXTURE_PACKS) / name; }
std::filesystem::path FixtureScripts() { return LANGUAGE_FIXTURE_SCRIPTS; }

PackRoot::PackRoot(const std::vector<std::string>& names) {
  std::filesystem::create_directories(packs());
  // copy_file throws when the fixture is missing or the name is listed twice, which ends the
  // test's setup early.
  for (const auto& name : names) std::filesystem::copy_file(FixturePack(name), packs() / name);
}

Manager::Manager(const PackRoot& root, bool list) {
  manager = CreateXkuResourceManager(true, "<TEST>", 0, root.path().string().c_str());
  manager->SetDllFullPath(root.mask().c_str());
  if (list) manager->GetAvailableLanguages();
}

Manager::~Manager() { DestroyXkuResourceManager(manager); }

void RecordingDelegate::OnLanguagePreferenceChanged(IXKULanguage* manager, zvLanguageEventArg* arg) {
  std::lock_guard<std::mutex> guard(lock_);
  lastManager = manager;
  events_.emplace_back(arg->GetOldLanguageId(), arg->GetCurrentLanguageId());
  threads_.push_back(std::this_thread::get_id());
  heard_.notify_all();
}

std::vector<std::pair<LANGID, LANGID>> RecordingDelegate::WaitFor(size_t count, int timeoutMs) {
  std::unique_lock<std::mutex> guard(lock_);
  // The predicate also counts events heard before the call. After a timeout the list returned is
  // shorter than count, so callers must check its size.
  heard_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return events_.size() >= count; });
  return events_;
}

std::vector<std::pair<LANGID, LANGID>> RecordingDelegate::Events() {
  std::lock_guard<std::mutex> guard(lock_);
  return events_;
}

std::vector<std::thread::id> RecordingDelegate::Threads() {
  std::lock_guard<std::mutex> guard(lock_);
  return threads_;
}

std::u16string U(const char16_t* text) { return text ? std::u16string(text) : std::u16string(u"<null>"); }

}  // namespace language_test
