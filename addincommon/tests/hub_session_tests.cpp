// The add-ins' hub session over the real configuration store, in a private machine root.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "addincommon/HubSession.h"
#include "config/XkuUtils.h"
#include "testing/fixtures.h"

namespace {

using Credentials = std::pair<std::string, std::string>;

// Keeps what the log-in hands over; everything else it may do is of no interest here.
class CredentialsHost : public hub_session::SessionHost {
 public:
  int SendSubscribeMessage(const std::string&, ISIPoraUserAgent*, const std::string&, const std::string&,
                           int*) override {
    return 0;
  }
  int SendUnsubscribeMessage(const std::string&, ISIPoraUserAgent*, const std::string&, const std::string&,
                             int*) override {
    return 0;
  }
  ISIPoraUserAgent* UserAgent(const char*) const override { return nullptr; }
  void HandOverNoSettings() override {}
  void HandOverCredentials(const std::string& login, const std::string& password) override {
    std::lock_guard guard(lock);
    seen.insert({login, password});
  }
  void HandOverConnected() override {}
  void HandOverFailure(EnumSIPoraStatus, const std::string&) override {}
  void NoClient() override {}
  void ClearLinesOnCallControllerUp() override {}
  void QueryUserAccountInfo() override {}
  void StartReloadPhoneLineThread() override {}
  void EnableOptions(bool) override {}
  void SubscribeToServers() override {}
  void StartSipReconnectThread(bool) override {}
  void DisableForLogOff() override {}
  void UpdateServerStatus(int, bool) override {}
  void UpdateConnectivityInfo(int, const std::u16string&) override {}

  std::mutex lock;
  std::set<Credentials> seen;
};

struct Destroy {
  void operator()(IXKUUtils* object) const { DestroyUtilsObject(object); }
};
using Settings = std::unique_ptr<IXKUUtils, Destroy>;

// Another instance in the process loads the settings again and again while this one logs in: the log-in takes
// the name and the password whole and of one file, never a name being rewritten nor one file's name with the
// other's password.
TEST(HubSessionLogIn, TakesTheCredentialsOfOneWholeSettingsFileWhileAnotherInstanceReloads) {
  testing_support::TempRoot root;
  const Credentials first{"alice", "a-pw"};
  const Credentials second{"bartholomew.the-second@sales.example", "b-password-that-is-longer"};
  const std::string firstFile = (root.path() / "first.xml").string();
  const std::string secondFile = (root.path() / "second.xml").string();
  Settings settings(CreateUtilsObject());
  ASSERT_TRUE(settings);
  for (const auto& [credentials, file] : {std::pair{first, firstFile}, std::pair{second, secondFile}}) {
    settings->SetSipLoginName(credentials.first.c_str());
    settings->SetSIPPassword(credentials.second.c_str());
    ASSERT_TRUE(settings->save(file.c_str()));
  }

  std::atomic<bool> done{false};
  std::atomic<int> loads{0};
  std::thread reloads([&] {
    Settings other(CreateUtilsObject());
    while (!done) {
      other->load(loads % 2 ? firstFile.c_str() : secondFile.c_str());
      ++loads;
    }
  });
  CredentialsHost host;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (int logIns = 0; (logIns < 300 || loads < 300) && std::chrono::steady_clock::now() < deadline; ++logIns) {
    EXPECT_FALSE(hub_session::LogIn(host, nullptr, settings.get(), "no settings"));
  }
  done = true;
  reloads.join();
  EXPECT_GE(loads, 300);
  host.seen.erase(first);
  host.seen.erase(second);
  EXPECT_TRUE(host.seen.empty()) << host.seen.begin()->first << " / " << host.seen.begin()->second;
}

}  // namespace
