// The tray window with its three option pages on the offscreen platform, under a machine root of its own with the
// local SIP server's and the call controller's keys made as their installations make them: what the pages post
// to the tray window, the boxes they show and the contact updates it would send are recorded.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/messaging/PayloadBuilder.h"
#include "client/shell/MyTrayDlg.h"
#include "client/tests/tray_window_test.h"
#include "client/tests/listener_window.h"
#include "config/XkuUtils.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/registry/registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_window.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/fixtures.h"

namespace option_testing {

inline constexpr char kLssKey[] = "SOFTWARE\\Kestrin Systems\\zvLocalSipServer";
inline constexpr char kDirectoryKey[] = "Software\\Kestrin Systems\\zvLocalCallController\\Directory";
inline constexpr char kWizardKey[] = "Software\\Kestrin Systems\\zvBrelTsp\\SetupInfo";

// The pages are tested without a hub.
class RecordingTray : public OfflineTray {
 public:
  explicit RecordingTray(platform::ui::TrayShell& shell) : OfflineTray(shell) {}
  std::vector<std::string> updates;

 protected:
  bool SendContactUpdate(const PayloadBuilder& update) override {
    updates.push_back(update.text());
    return true;
  }
};

class OptionPages : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::testing::App();
    const char* old = std::getenv("XDG_CONFIG_HOME");
    hadConfigHome_ = old != nullptr;
    if (old) oldConfigHome_ = old;
    ::setenv("XDG_CONFIG_HOME", (root_.path() / "userconfig").c_str(), 1);
    MakeKey(kLssKey);
    MakeKey(kDirectoryKey);
    platform::ui::SetMessageBoxAnswerer([this](const platform::ui::MessageBoxCall& call) {
      boxes.push_back(call);
      return platform::ui::kIdOk;
    });
    module_ = xku::ResourcePack::Open(platform::MainModulePath().string());
    ASSERT_TRUE(module_);
    Start();
  }
  void TearDown() override {
    tray_.reset();
    platform::ui::SetMessageBoxAnswerer({});
    if (hadConfigHome_) ::setenv("XDG_CONFIG_HOME", oldConfigHome_.c_str(), 1);
    else ::unsetenv("XDG_CONFIG_HOME");
  }

  // The tray window anew (the pages read the configuration when they are made), shown with the Server page.
  void Start() {
    tray_.reset();
    tray_ = std::make_unique<RecordingTray>(shell_);
    ASSERT_TRUE(tray_->Create(module_.get()));
    tray_->m_hWnd = posts_.handle();
    tray_->ShowWindow(true);
    QApplication::setActiveWindow(tray_->GetWidget());  // the offscreen platform activates nothing itself
  }

  static void MakeKey(const char* path) {
    platform::RegKey key;
    platform::RegKey::Create(platform::RegRoot::LocalMachine, path, platform::KEY_ALL_ACCESS, key);
  }
  static uint32_t Dword(const char* path, const char* name) {
    platform::RegKey key;
    uint32_t value = 0xFFFFFFFF;
    if (platform::RegKey::Open(platform::RegRoot::LocalMachine, path, platform::KEY_READ, key) == 0)
      key.ReadDword(name, value);
    return value;
  }
  static void WriteDword(const char* path, const char* name, uint32_t value) {
    platform::RegKey key;
    platform::RegKey::Open(platform::RegRoot::LocalMachine, path, platform::KEY_ALL_ACCESS, key);
    key.WriteDword(name, value);
  }
  static std::string String(const char* path, const char* name) {
    platform::RegKey key;
    std::string value;
    if (platform::RegKey::Open(platform::RegRoot::LocalMachine, path, platform::KEY_READ, key) == 0)
      key.ReadString(name, value);
    return value;
  }

  static std::string Text(COptionPage& page, uint32_t id) { return page.FieldText(id); }
  static void SetText(COptionPage& page, uint32_t id, const std::string& text) {
    platform::ui::SetControlText(page.Control(id), QString::fromStdString(text).toStdU16String());
  }
  static int Caret(COptionPage& page, uint32_t id) {
    int start = 0, end = 0;
    platform::ui::GetEditSel(page.Control(id), start, end);
    return start == end ? start : -1;
  }
  // The page's command as its control sends it.
  static void Notify(COptionPage& page, uint32_t id, uint32_t code) {
    page.SendMessage(platform::ui::kMsgCommand, platform::ui::MakeWParam(id, code), 0);
  }
  // A click as the user makes it: nothing for a disabled button.
  static void Click(COptionPage& page, uint32_t id) {
    auto* button = qobject_cast<QAbstractButton*>(page.Control(id));
    ASSERT_TRUE(button) << id;
    button->click();
  }
  std::vector<uint32_t> Posted() { return posts_.Messages(); }

  // A configuration object of the test's own, read from the file.
  struct Config {
    Config() : config(CreateUtilsObject()) { config->load(config->GetConfigFilePath()); }
    ~Config() { DestroyUtilsObject(config); }
    IXKUUtils* operator->() { return config; }
    void Save() { config->save(config->GetConfigFilePath()); }
    IXKUUtils* config;
  };

  testing_support::TempRoot root_;
  std::unique_ptr<xku::ResourcePack> module_;
  platform::ui::RecordingTrayShell shell_;
  RecordingWindow posts_;
  std::unique_ptr<RecordingTray> tray_;
  std::vector<platform::ui::MessageBoxCall> boxes;

 private:
  bool hadConfigHome_ = false;
  std::string oldConfigHome_;
};

}  // namespace option_testing
