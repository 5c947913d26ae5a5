// A band sited in a rebar of a window of the test's own process (offscreen), with its settings file written
// first, and what the tests read back: the toolbar's log and the calls the toolbar's methods report.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "addincommon/Configure.h"
#include "browsertoolbar/StockBar.h"
#include "platform/browser/browser.h"
#include "platform/registry/registry.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/fixtures.h"

namespace toolbar_testing {

// A payload object that counts the living ones: a freed object is one fewer.
struct CountedMessage : Message {
  CountedMessage() { ++alive; }
  ~CountedMessage() override { --alive; }
  static inline int alive = 0;
};

// The settings file "xku.xml": every line written at the most detailed level, in local or server mode; more
// holds further elements of the root.
inline void WriteSettings(bool serverMode, const std::string& servers = "", const std::string& more = "") {
  std::filesystem::create_directories(std::filesystem::path(Configure::GetIEToolbarLogFile()).parent_path());
  std::filesystem::create_directories(std::filesystem::path(Configure::GetSettingsFilePath()).parent_path());
  testing_support::WriteFile(Configure::GetSettingsFilePath(),
                             std::string("<XKU><Servers>") + servers + "<config servermode=\"" +
                                 (serverMode ? "1" : "0") + "\"/></Servers>" + more +
                                 "<Debug writelog=\"1\" level=\"5\"/></XKU>\n");
}

// Points the toolbar at a hub port: the hub's "LSS Listening TCP Port".
inline void SetHubPort(int port) {
  platform::RegKey key;
  platform::RegKey::Create(platform::RegRoot::LocalMachine, "Software\\Kestrin Systems\\zvLocalSipServer",
                           platform::KEY_ALL_ACCESS, key);
  key.WriteDword("LSS Listening TCP Port", static_cast<uint32_t>(port));
}

inline std::string ToolbarLog() { return testing_support::ReadFile(Configure::GetIEToolbarLogFile()); }

// Waits (bounded) until the toolbar's log holds the text.
inline bool LogHolds(const std::string& text, int timeoutMs = 5000) {
  return testing_support::WaitUntil([&] { return ToolbarLog().find(text) != std::string::npos; }, timeoutMs);
}

// Lays the band's window into the rebar and shows it, as the browser does after siting it.
inline void AddToRebar(platform::browser::Rebar& rebar, CStockBar& band) {
  platform::browser::RebarBandInfo info;
  info.mask = platform::browser::RBBIM_STYLE | platform::browser::RBBIM_CHILD | platform::browser::RBBIM_IDEALSIZE;
  info.style = platform::browser::RBBS_USECHEVRON | platform::browser::RBBS_BREAK;
  band.GetWindow(&info.child);
  info.idealWidth = static_cast<uint32_t>(band.Toolbar().GetIdealWidth());
  rebar.AddBand(info);
  band.ShowDW(true);
}

class SitedBand : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::testing::App();
    PrepareMachine();
    auto* widget = new QWidget;
    widget->resize(900, 80);
    window = platform::ui::AdoptWidget(widget);
    rebar = std::make_unique<platform::browser::Rebar>(window);
    browser = platform::com::MakeObject<platform::browser::WebBrowser>(platform::browser::BrowserHost{});
    site = platform::com::MakeObject<platform::browser::BandSite>(
        rebar->Window(), browser, [this](platform::com::IUnknown*, bool gained) { focusChanges.push_back(gained); });
    band = platform::com::MakeObject<CStockBar>();
    ASSERT_EQ(band->SetSite(static_cast<platform::browser::IOleWindow*>(site.get())), platform::com::S_OK);
    AddToRebar(*rebar, *band.get());
    toolbar().SetProcessingObserver([this](const char* method, Message* object) {
      calls.push_back({method, object});
      if (throwFrom == method) throw std::runtime_error("thrown by the test");
    });
    widget->show();
    QApplication::setActiveWindow(widget);  // the keyboard focus goes to this window
  }
  void TearDown() override {
    // As the browser takes a band down: hidden, closed, off its site, out of the rebar, released.
    if (band) {
      band->ShowDW(false);
      band->CloseDW(0);
      band->SetSite(nullptr);
      rebar->RemoveBand(band->Toolbar().GetHandle());
    }
    band.Reset();
    site.Reset();
    browser.Reset();
    rebar.reset();
    platform::ui::DestroyWindow(window);
  }
  virtual bool ServerMode() const { return false; }
  // The settings and the hub the toolbar finds: by default no hub (nothing listens on port 1 of the loopback).
  virtual void PrepareMachine() {
    WriteSettings(ServerMode());
    SetHubPort(1);
  }

  CMFToolbar& toolbar() { return band->Toolbar(); }
  HWND toolbarWindow() { return band->Toolbar().GetHandle(); }
  // Runs the GUI thread's events until every post has been handled.
  void Drain() {
    platform::ui::testing::PumpUntil([] { return false; }, 50);
  }
  std::vector<std::string> Methods() const {
    std::vector<std::string> names;
    for (const auto& call : calls) names.push_back(call.method);
    return names;
  }

  struct Call {
    std::string method;
    Message* object;
  };
  testing_support::TempRoot root;
  HWND window{};
  std::unique_ptr<platform::browser::Rebar> rebar;
  platform::com::Ptr<platform::browser::WebBrowser> browser;
  platform::com::Ptr<platform::browser::BandSite> site;
  platform::com::Ptr<CStockBar> band;
  std::vector<Call> calls;
  std::string throwFrom;
  std::vector<bool> focusChanges;  // what the band reported to its site
};

}  // namespace toolbar_testing
