// The add-in connected to a mail client of the test's own (the objects a host holds), in a machine root of its
// own, with the settings a case asks for written to "xku.xml" first.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "addincommon/Configure.h"
#include "config/XkuUtils.h"
#include "mailaddin/Addin.h"
#include "platform/loop/thread_loop.h"
#include "platform/office/model.h"
#include "platform/registry/registry.h"
#include "testing/fixtures.h"

namespace addin_testing {

using mailaddin::CAddin;
using platform::com::Ptr;
using namespace platform::office;

struct Settings {
  std::string supportPhone = "555-0100";
  std::string supportEmail = "help@example.com";
  std::string feedbackEmail = "ideas@example.com";
  std::string reportProblemEmail = "problems@example.com";
  bool autoRecovery = true;
  bool writeLog = true;
  int debugLevel = 2;
  std::string sipLogin, sipPassword;
  int hubPort = 1;  // nothing listens on port 1 of the loopback: no hub unless a case gives one
  std::string installPath;  // the install folder (its "LanguagePacks"), with its separator; none when empty
  std::optional<int> serverMode;  // 0: a server counts as up once connected, whatever its status says
};

inline void WriteSettings(const Settings& s) {
  IXKUUtils* config = CreateUtilsObject();
  ASSERT_NE(config, nullptr);
  config->SetSupportPhone(s.supportPhone.c_str());
  config->SetSupportEmail(s.supportEmail.c_str());
  config->SetFeedbackEmail(s.feedbackEmail.c_str());
  config->SetReportProblemEmail(s.reportProblemEmail.c_str());
  config->SetAutoRecoveryEnable(s.autoRecovery);
  config->SetWriteLog(s.writeLog);
  config->SetDebugLogLevel(s.debugLevel);
  if (!s.sipLogin.empty()) config->SetSipLoginName(s.sipLogin.c_str());
  if (!s.sipPassword.empty()) config->SetSIPPassword(s.sipPassword.c_str());
  // The store's block outlives the case in this process: no language chosen by an earlier case.
  config->SetLanguageName("", false);
  config->SetLanguageId(0, false);
  config->SetLanguageCode("", false);
  if (s.serverMode) config->SetServerMode(*s.serverMode);
  EXPECT_TRUE(config->save(Configure::GetSettingsFilePath().c_str()));
  DestroyUtilsObject(config);
  if (!s.installPath.empty()) {  // the store has no setter for it: the file says it
    std::string text = testing_support::ReadFile(Configure::GetSettingsFilePath());
    size_t debug = text.find("<Debug ");
    size_t path = text.find(" path=\"", debug);
    ASSERT_NE(debug, std::string::npos);
    ASSERT_NE(path, std::string::npos);
    size_t end = text.find('"', path + 7);
    text.replace(path + 7, end - (path + 7), s.installPath);
    testing_support::WriteFile(Configure::GetSettingsFilePath(), text);
  }
  platform::RegKey key;  // the hub's "LSS Listening TCP Port"
  platform::RegKey::Create(platform::RegRoot::LocalMachine, "Software\\Kestrin Systems\\zvLocalSipServer",
                           platform::KEY_ALL_ACCESS, key);
  key.WriteDword("LSS Listening TCP Port", static_cast<uint32_t>(s.hubPort));
}

// The settings of an add-in that logs in to the hub on port with the account and logs every level, with the
// log's folder made.
inline Settings OnHub(int port, const std::string& login, const std::string& password) {
  Settings settings;
  settings.debugLevel = 5;
  settings.sipLogin = login;
  settings.sipPassword = password;
  settings.hubPort = port;
  std::filesystem::create_directories(std::filesystem::path(Configure::GetOLToolbarLogFile()).parent_path());
  return settings;
}

// The settings file as a new configuration object reads it.
struct StoredSettings {
  bool writeLog = false, autoRecovery = false;
  int debugLevel = -1;
};
inline StoredSettings ReadSettings() {
  StoredSettings stored;
  IXKUUtils* config = CreateUtilsObject();
  if (!config) return stored;
  config->load(Configure::GetSettingsFilePath().c_str());
  stored.writeLog = config->GetWriteLog();
  stored.autoRecovery = config->GetAutoRecoveryEnable();
  stored.debugLevel = config->GetDebugLogLevel();
  DestroyUtilsObject(config);
  return stored;
}

// The first control with the tag, depth first; empty when none.
inline Ptr<Control> FindByTag(Controls& controls, const std::u16string& tag) {
  for (const auto& control : controls.Items()) {
    if (control->Tag() == tag) return control;
    if (auto items = control->Items()) {
      if (auto found = FindByTag(*items.get(), tag)) return found;
    }
  }
  return {};
}

class AddinFixture : public ::testing::Test {
 protected:
  void Connect(int major, const Settings& settings = {}, bool withExplorer = true) {
    WriteSettings(settings);
    static const char16_t* const kVersions[] = {u"11.0.8217", u"12.0.6423.1000", u"14.0.4760.1000"};
    app = platform::com::MakeObject<Application>(kVersions[major == 11 ? 0 : major == 12 ? 1 : 2], withExplorer);
    addin = platform::com::MakeObject<CAddin>();
    ASSERT_EQ(addin->OnConnection(static_cast<IApplication*>(app.get()), kConnectAtStartup, nullptr),
              platform::com::S_OK);
  }
  void TearDown() override {
    if (addin) addin->OnDisconnection(kDisconnectHostShutdown);
  }
  Ptr<CommandBar> Bar() const { return app->MainExplorer()->Bars()->Find(u"Parleon Desk"); }
  std::vector<std::string> Dump() const {
    auto bar = Bar();
    return bar ? DumpControls(*bar->Items().get()) : std::vector<std::string>{};
  }
  Ptr<Control> Tagged(const std::u16string& tag) const {
    auto bar = Bar();
    return bar ? FindByTag(*bar->Items().get(), tag) : Ptr<Control>();
  }
  // The bar's controls by position (1-based, as the dump's path).
  Ptr<Control> At(int position) const { return Bar()->Items()->Items().at(position - 1); }
  Ptr<Control> DialBox() const { return At(3); }
  Ptr<Control> LineBox() const { return At(9); }

  testing_support::TempRoot root;
  platform::ThreadLoop loop;  // the client's user-interface thread is the test's
  Ptr<Application> app;
  Ptr<CAddin> addin;
};

}  // namespace addin_testing
