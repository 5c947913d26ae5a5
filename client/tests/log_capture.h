// The client's log written to "Trace Log/zvPopup.log" below an "InstallDir" of the test's machine root, read
// back after the test's steps.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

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

  // Everything written so far (ends the log: the last user going flushes the file).
  std::string Text() {
    ZvLoggerUtil::CleanupLogger();
    return testing_support::ReadFile(File());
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
