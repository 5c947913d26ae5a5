// A sited toolbar logged in to zvLSS run as a service in the test's machine root, with the scripted call
// controller's agents beside it: the phone's lines come from the agent's answers to the toolbar's line query,
// calls from its publications on the phone's event, and the requests the toolbar sends are what the agent got.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QWidget>

#include <map>
#include <string>
#include <vector>

#include "browsertoolbar/ToolbarIds.h"
#include "browsertoolbar/tests/toolbar_fixture.h"
#include "browsertoolbar/tests/toolbar_under_test.h"
#include "platform/ui/common_controls.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/hub/HubFixture.h"

namespace toolbar_testing {

inline std::string Utf8Of(const std::u16string& text) { return QString::fromStdU16String(text).toStdString(); }

class ToolbarWithLines : public SitedBand, public ToolbarUnderTest {
 protected:
  void PrepareMachine() override {
    ASSERT_TRUE(hub.Ready()) << hub.Status();
    WriteSettings(false,
                  "<sipaccount><siploginname>lines</siploginname><sippassword isEncrypted=\"0\">Sip-Word"
                  "</sippassword></sipaccount>");
  }
  void TearDown() override {
    if (otherWindow) {
      CloseBalloons();
      platform::ui::DestroyWindow(otherHandle);
    }
    SitedBand::TearDown();
  }
  void SetUp() override {
    SitedBand::SetUp();
    toolbar().SetProcessingObserver([this](const char* method, Message*) {
      ++handled[method];
      if (throwFrom == method) throw std::runtime_error("thrown by the test");
    });
    ASSERT_TRUE(Pump([&] { return toolbar().m_bLocalSipServerUp; })) << "logged in";
    // The user's phone, for a session that starts again and asks for it.
    cc.AddRows({.id = "IETOOLBAR_USER_PHONE_LIST_QUERY_ID", .rows = {{{"PKID", "1"}, {"PhoneName", kPhone}}},
                .baseId = true});
    ASSERT_TRUE(cc.LogIn(hub.Port()));
  }
  bool Pump(const std::function<bool()>& done, int timeoutMs = 10000) {
    return platform::ui::testing::PumpUntil(done, timeoutMs);
  }
  // Runs the window thread until count more of the method have run.
  bool WaitHandled(const std::string& method, int more, int timeoutMs = 10000) {
    const int until = handled[method] + more;
    return Pump([&] { return handled[method] >= until; }, timeoutMs);
  }
  std::string ClientName() { return toolbar().GetExtendedID("zvXKUIEToolbar"); }

  // The phone of the user and the agent's answers to its line query; true once every answer was handled.
  bool LoadLines(std::vector<callcontroller_testing::LineAnswer> answers, int autoSelectButton = -1) override {
    for (auto& answer : answers) answer.Set("AutoSelectButton", std::to_string(autoSelectButton));
    cc.SetButtons(answers);
    PhoneSettingsRecord phone;
    phone.phoneName = kPhone;
    phone.serverAddress = "10.0.0.5";
    toolbar().m_Phones = {phone};
    if (toolbar().m_nConnectionStep == 0) toolbar().m_nConnectionStep = 5;
    const int before = handled["CMFToolbar::ProcessLineQuery"];
    toolbar().QueryPhonelines();
    return Pump([&] { return handled["CMFToolbar::ProcessLineQuery"] >= before + static_cast<int>(answers.size()); });
  }
  // Publishes on the phone's event and waits until the toolbar handled it.
  bool Publish(const std::string& kind, const callcontroller_testing::Call& call) override {
    const std::string method = kind == "CallState" ? "ProcessCallStateMessage" : "ProcessCallInfoMessage";
    const int before = handled[method];
    if (!cc.PublishToPhone(kPhone, callcontroller_testing::CallText(kind, call)).ok()) return false;
    return Pump([&] { return handled[method] > before; });
  }
  bool PublishText(const std::string& text, const std::string& method) {
    const int before = handled[method];
    if (!cc.PublishToPhone(kPhone, text).ok()) return false;
    return Pump([&] { return handled[method] > before; });
  }
  bool PublishNotice(const std::string& kind, const std::string& text, size_t replies) override {
    const int before = handled["CMFToolbar::ProcessLineQuery"];
    const char* method = kind == "PhoneStatus" ? "ProcessPhoneStatusMessage" : "CMFToolbar::ProcessLineNotification";
    if (!PublishText(text, method)) return false;
    return Pump([&] { return handled["CMFToolbar::ProcessLineQuery"] >= before + static_cast<int>(replies); });
  }

  HWND LineBox() { return toolbar().m_LineBox.GetHandle(); }
  std::vector<std::string> Entries() override {
    std::vector<std::string> texts;
    for (int i = 0; i < platform::ui::ComboExGetCount(LineBox()); ++i) {
      platform::ui::ComboExItem item;
      platform::ui::ComboExGetItem(LineBox(), i, item);
      texts.push_back(Utf8Of(item.text));
    }
    return texts;
  }
  std::vector<uint32_t> Pictures() override {
    std::map<int, uint32_t> resources;
    for (const auto& [resource, index] : toolbar().m_LineBoxImageIndex) resources[index] = resource;
    std::vector<uint32_t> pictures;
    for (int i = 0; i < platform::ui::ComboExGetCount(LineBox()); ++i) {
      platform::ui::ComboExItem item;
      platform::ui::ComboExGetItem(LineBox(), i, item);
      pictures.push_back(item.image < 0 ? 0 : resources[item.image]);
    }
    return pictures;
  }
  std::vector<int> Indents() override {
    std::vector<int> indents;
    for (int i = 0; i < platform::ui::ComboExGetCount(LineBox()); ++i) {
      platform::ui::ComboExItem item;
      platform::ui::ComboExGetItem(LineBox(), i, item);
      indents.push_back(item.indent);
    }
    return indents;
  }
  // Every line with an entry knows its entry, and the entry knows its line.
  int LineCount() override { return static_cast<int>(toolbar().m_PhoneLines.size()); }
  void ExpectEntriesAndLinesAgree() override {
    for (int i = 0; i < platform::ui::ComboExGetCount(LineBox()); ++i) {
      platform::ui::ComboExItem item;
      platform::ui::ComboExGetItem(LineBox(), i, item);
      if (item.data) {
        EXPECT_EQ(reinterpret_cast<PhoneLine*>(item.data)->m_nItemIndex, i) << "entry " << i;
      }
    }
  }
  int Selected() override { return platform::ui::ComboExGetCurSel(LineBox()); }
  bool LineBoxEnabled() override { return platform::ui::IsWindowEnabled(LineBox()); }
  ButtonState Button(uint32_t command) override {
    HWND self = toolbarWindow();
    return {!platform::ui::ToolbarIsButtonHidden(self, command),
            platform::ui::ToolbarIsButtonEnabled(self, command) == 1,
            platform::ui::ToolbarIsButtonChecked(self, command)};
  }
  // What the agent got of a kind, as texts.
  std::vector<std::string> Sent(const std::string& kind) {
    std::vector<std::string> texts;
    for (const auto& request : cc.Requests(kind)) texts.push_back(request.Text());
    return texts;
  }

  // The balloons shown now: their texts, titles and parents.
  struct Balloon {
    std::string text, title;
    QWidget* parent = nullptr;
  };
  std::vector<Balloon> Balloons() {
    std::vector<Balloon> shown;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() != "XkuBalloonW" || !top->isVisible()) continue;
      shown.push_back({top->accessibleDescription().toStdString(), top->windowTitle().toStdString(),
                       top->parentWidget()});
    }
    return shown;
  }
  // The same, their parents named: the toolbar's top window or the window that was active.
  std::vector<ShownBalloon> ShownBalloons() override {
    std::vector<ShownBalloon> shown;
    for (const Balloon& b : Balloons()) {
      shown.push_back({b.text, b.title,
                       b.parent == toolbar().GetWidget()->window() ? "toolbar"
                       : b.parent && b.parent == otherWindow       ? "other"
                                                                   : "unknown"});
    }
    return shown;
  }
  bool Logged(const std::string& text) override { return LogHolds(text); }
  size_t LoggedTimes(const std::string& text) override { return testing_support::CountOf(ToolbarLog(), text); }
  callcontroller_testing::ScriptedController& Controller() override { return cc; }
  size_t LineQueries() override { return cc.RequestsFrom("LineQuery", ClientName()).size(); }
  void Act(const Action& action) override {
    if (action.menuItem) toolbar().HandleCallMenuOption(action.menuItem);
    else toolbar().SendMessage(toolbar::OCM_COMMAND, platform::ui::MakeWParam(action.command, 0), 0);
  }
  HWND DialBox() { return toolbar().m_DialBox.GetHandle(); }
  void Type(const std::string& text) override {
    platform::ui::ComboExSetText(DialBox(), QString::fromStdString(text).toStdU16String());
  }
  // Only the program can put it there.
  void TypeTooLong() override {
    platform::ui::ComboExLimitText(DialBox(), 0);
    Type(std::string(101, '5'));
  }
  std::string DialBoxText() override { return Utf8Of(platform::ui::ComboExGetText(DialBox())); }
  void SelectEntry(int entry) override { platform::ui::ComboExSetCurSel(LineBox(), entry); }
  void MakeOtherWindowActive() override {
    if (!otherWindow) {
      otherWindow = new QWidget;
      otherWindow->resize(200, 100);
      otherWindow->show();
      otherHandle = platform::ui::AdoptWidget(otherWindow);
    }
    QApplication::setActiveWindow(otherWindow);
  }
  void Settle() override { Pump([] { return false; }, 150); }
  void CloseBalloons() override {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == "XkuBalloonW") top->close();
    }
    Pump([] { return false; }, 50);
  }

  hub_testing::HubService hub;
  callcontroller_testing::ScriptedController cc;
  std::map<std::string, int> handled;
  QWidget* otherWindow = nullptr;  // the window of another program, where a test has one
  HWND otherHandle{};
};

}  // namespace toolbar_testing
