// The client's log written to "Trace Log/zvPopup.log" below an "InstallDir" of the test's machine root, read
// back after the test's steps.
#pragma once

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "client/support/ZvLoggerUtil.h"
#include "config/XkuUtils.h"
#include "platform/registry/registry.h"
#include "testing/fixtures.h"

class LogCapture {
 public:
  enum class Root { kOwn, kCurrent };  // a machine root of its own, or the one the test has set up

  explicit LogCapture(int level = 5, bool writeLog = true, Root root = Root::kOwn) {
    if (root == Root::kOwn) root_ = std::make_unique<testing_support::TempRoot>();
    const char* current = std::getenv("ZV_ROOT");
    install_ = std::filesystem::path(root_ ? root_->path().string() : (current ? current : ".")) / "install";
    std::filesystem::create_directories(install_ / "Trace Log");
    SetInstallDir(install_);
    Configure(writeLog, level);
    ZvLoggerUtil::InitLogger();
  }
  ~LogCapture() { ZvLoggerUtil::CleanupLogger(); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Everything written so far (ends the log). The library writes a closed log's lines behind the caller when
  // another log of the process stays open (the language manager's), so a last line is waited for, bounded.
  std::string Text() {
    static int closings = 0;
    const std::string last = "<<log capture closed " + std::to_string(++closings) + ">>";
    const bool writing = ZvLoggerUtil::Enabled(0);
    if (writing) ZvLoggerUtil::Fatal("%s", last.c_str());
    ZvLoggerUtil::CleanupLogger();
    std::string text = testing_support::ReadFile(File());
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         writing && text.find(last) == std::string::npos && std::chrono::steady_clock::now() < deadline;
         text = testing_support::ReadFile(File())) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    size_t at = text.find(last);
    if (at == std::string::npos) return text;
    size_t begin = text.rfind('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    size_t end = text.find('\n', at);
    return text.erase(begin, end == std::string::npos ? std::string::npos : end + 1 - begin);
  }
  std::filesystem::path File() const { return install_ / "Trace Log" / "zvPopup.log"; }

  // "InstallDir" as an installation stores it, with its trailing separator.
  static void SetInstallDir(const std::filesystem::path& folder) {
    platform::RegKey key;
    platform::RegKey::Create(platform::RegRoot::LocalMachine, "SOFTWARE\\Kestrin Systems\\Parleon Office",
                             platform::KEY_ALL_ACCESS, key);
    key.WriteString("InstallDir", folder.string() + "\\");
  }
  // The configuration's write-log switch and level, as the options store them.
  static void Configure(bool writeLog, int level) {
    IXKUUtils* config = CreateUtilsObject();
    if (!config) return;
    config->load(config->GetConfigFilePath());
    config->SetWriteLog(writeLog);
    config->SetDebugLogLevel(level);
    config->save(config->GetConfigFilePath());
    DestroyUtilsObject(config);
  }

 private:
  std::unique_ptr<testing_support::TempRoot> root_;
  std::filesystem::path install_;
};
