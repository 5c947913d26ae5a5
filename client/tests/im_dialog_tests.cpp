// IM windows on the offscreen platform: two of them talking through the hub started as a real service, and one
// alone for its limits and escapes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>

#include "client/popups/IMDialog.h"
#include "client/tests/log_capture.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

using namespace platform::ui;

// The pack is opened from the path of the running test binary. Create is handed just a raw
// pointer, so each test keeps the returned pack in a local of its own.
std::unique_ptr<xku::ResourcePack> Resources() {
  return xku::ResourcePack::Open(platform::MainModulePath().string());
}

// QString already holds UTF-16, so its units are copied as they are. The length is passed along,
// so an embedded null doesn't end the copy early.
std::u16string Wide(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}

std::u16string ControlText(CIMDialog& window, uint32_t id) { return GetControlText(window.Control(id)); }

// Each round sends a fresh SUBSCRIBE to the client and gives it 2000 ms to be answered with 200. A
// failed send or another status just leads to the next round, up to 15 seconds in all, so a login
// still under way doesn't count as a failure.
bool Admitted(hub_testing::HubParty& probe, const std::string& client) {
  return testing_support::WaitUntil([&] {
    hub_testing::Sent sent = probe.Subscribe(client, "Probe.Event");
    return sent.ok() && probe.WaitAnswerStatus(sent.cseq, 2000) == 200;
  }, 15000);
}

// The search resumes one character after each hit, so overlapping hits count: "aa" occurs twice in
// "aaa".
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(ImWindows, TwoWindowsTalkThroughTheHub) {
  platform::ui::testing::App();
  hub_testing::HubService hub;
  ASSERT_TRUE(hub.Ready()) << hub.Status();
  LogCapture log(5, true, LogCapture::Root::kCurrent);
  hub_testing::HubParty probe("zvProbe");
  ASSERT_TRUE(probe.LogInAuthorized(hub.Port()));

  // The windows are plain heap objects and not held by a smart pointer, because OnClose at the end
  // of the test lets them go.
  auto* ann = new CIMDialog;
  auto* bob = new CIMDialog;
  CIMDialogList list;
  for (CIMDialog* window : {ann, bob}) {
    window->SetLogIn("desk", "127.0.0.1", hub.Port(), "", "");
    list.Add(window);
    window->SetList(&list);
  }
  // The names are crossed: each window's recipient is the client name of the other. Both must have
  // their login set by then, which is why this follows the loop.
  ann->SetSender("Ann", ann->ClientName());
  ann->SetRecipient("Bob", bob->ClientName());
  bob->SetSender("Bob", bob->ClientName());
  bob->SetRecipient("Ann", ann->ClientName());
  auto resources = Resources();
  for (CIMDialog* window : {ann, bob}) {
    ASSERT_TRUE(window->Create(resources.get()));
    EXPECT_EQ(ControlText(*window, CIMDialog::IDC_STATIC_REMAINING), u"3500");
    ASSERT_TRUE(window->SIPoraClient());
    window->SIPoraConnect();
    // Both windows must be known to the hub before anything is typed, or the first notice could go
    // out to a partner who isn't there yet.
    ASSERT_TRUE(Admitted(probe, window->ClientName())) << window->ClientName();
  }
  int index = -1;
  // The partner's name comes first and the window's own second, so this finds ann, who was added
  // first and has index 0.
  EXPECT_EQ(list.Find(bob->ClientName(), ann->ClientName(), index), ann);
  EXPECT_EQ(index, 0);
  // The capitals show that case doesn't matter. "x" names nobody, so bob is found through the
  // partner he talks to.
  EXPECT_EQ(list.FindMe("x", "DESK.ZVPOPUP_IM" + std::to_string(ann->m_instance), index), bob);

  // typing tells the other side
  SetControlText(ann->Control(CIMDialog::IDC_EDIT_IMMSG), u"hello\nworld");
  // The text counts 5 + 1 + 5 = 11 characters, its line break being one, and 3500 - 11 = 3489.
  EXPECT_EQ(ControlText(*ann, CIMDialog::IDC_STATIC_REMAINING), u"3489");
  ASSERT_TRUE(platform::ui::testing::PumpUntil([&] { return bob->GetStatus() == u"[Ann] is typing..."; }, 10000))
      << QString::fromStdU16String(bob->GetStatus()).toStdString();

  // Enter sends the text, its line break and all, as one message
  ann->GetWidget()->activateWindow();
  ann->Control(CIMDialog::IDC_EDIT_IMMSG)->setFocus();
  // Activation and focus take effect through events, so the key is held back until the edit really
  // has the focus.
  ASSERT_TRUE(platform::ui::testing::PumpUntil(
      [&] { return QApplication::focusWidget() == ann->Control(CIMDialog::IDC_EDIT_IMMSG); }));
  QTest::keyClick(ann->Control(CIMDialog::IDC_EDIT_IMMSG), Qt::Key_Return);
  EXPECT_EQ(ControlText(*ann, CIMDialog::IDC_EDIT_IMMSG), u"");
  // The history stores line breaks as CR LF, though the edit was given a bare LF. The history
  // control further down shows them as LF again.
  EXPECT_EQ(ann->GetHistory(), "[Ann]: hello\r\nworld\r\n");
  ASSERT_TRUE(platform::ui::testing::PumpUntil([&] { return bob->GetHistory() == "[Ann]: hello\r\nworld\r\n"; }, 10000))
      << bob->GetHistory();
  // The arriving message clears the typing notice.
  EXPECT_EQ(bob->GetStatus(), u"");
  EXPECT_EQ(ControlText(*bob, CIMDialog::IDC_EDIT_HISTORY), u"[Ann]: hello\nworld\n");

  // only the first message is answered
  SetControlText(ann->Control(CIMDialog::IDC_EDIT_IMMSG), u"again");
  ann->OnSend();
  ASSERT_TRUE(platform::ui::testing::PumpUntil(
      [&] { return bob->GetHistory() == "[Ann]: hello\r\nworld\r\n[Ann]: again\r\n"; }, 10000));
  EXPECT_EQ(ann->GetStatus(), u"Message has been sent to [Bob]");

  // a text another client sends in Ann's name is not part of the conversation
  hub_testing::HubParty forger("desk.zvPopup_IM999");
  ASSERT_TRUE(forger.LogInAuthorized(hub.Port()));
  // SenderAddress claims to be ann, but the message comes from the forger's own login, which
  // differs from bob's recipient.
  ASSERT_TRUE(forger
                  .Message(bob->ClientName(), "ViewClass=IMMessage\r\nSenderName=Ann\r\nSenderAddress=" +
                                                  ann->ClientName() + "\r\nMessageText=forged\r\n")
                  .ok());
  // Waiting can't prove that nothing arrived, so a genuine message follows as a marker: bob's
  // history is checked for the forged text once "last" is in it.
  SetControlText(ann->Control(CIMDialog::IDC_EDIT_IMMSG), u"last");
  ann->OnSend();
  ASSERT_TRUE(platform::ui::testing::PumpUntil([&] { return bob->GetHistory().find("last") != std::string::npos; }, 10000));
  EXPECT_EQ(bob->GetHistory().find("forged"), std::string::npos);

  // the hub stops: both windows are disabled
  hub_testing::StopHubService();
  ASSERT_TRUE(platform::ui::testing::PumpUntil([&] {
    return ann->GetStatus() == u"Disconnected from Local SIP server" &&
           bob->GetStatus() == u"Disconnected from Local SIP server";
  }, 15000));
  for (CIMDialog* window : {ann, bob}) {
    for (uint32_t id : {CIMDialog::IDC_EDIT_IMMSG, CIMDialog::IDC_EDIT_HISTORY, CIMDialog::IDC_STATIC_SENDER,
                        CIMDialog::IDC_BUTTON_SEND}) {
      EXPECT_FALSE(window->Control(id)->isEnabled()) << id;
    }
  }

  // closing leaves the list and lets the window go
  ann->OnClose();
  bob->OnClose();
  EXPECT_EQ(list.Size(), 0);
  // The condition is false on purpose. The event loop just runs for 50 ms, so that work left over
  // from closing is done before the log is read; the result doesn't matter.
  platform::ui::testing::PumpUntil([] { return false; }, 50);
  std::string text = log.Text();
  // Ann sent three messages, so a count of one shows that the later two went unanswered.
  EXPECT_EQ(Count(text, "[CIMDialog::ProcessMsgContent]: Response sent to"), 1u);
}

TEST(ImWindows, TheInputAndTheHistoryAreCutOnCharacterBoundaries) {
  platform::ui::testing::App();
  testing_support::TempRoot root;
  auto window = std::make_unique<CIMDialog>();
  window->SetSender("Ann", "desk.zvPopup_IM1");
  window->SetRecipient("Bob", "desk.zvPopup_IM2");
  auto resources = Resources();
  ASSERT_TRUE(window->Create(resources.get()));

  // past 3500 characters the input is cut, with the caret at its end
  QString long_(3600, QChar(u'\u00e9'));
  SetControlText(window->Control(CIMDialog::IDC_EDIT_IMMSG), Wide(long_));
  // Each of these characters is one UTF-16 unit but two bytes in UTF-8. Keeping 3500 of the 3600
  // shows that the input limit counts characters, not bytes.
  EXPECT_EQ(ControlText(*window, CIMDialog::IDC_EDIT_IMMSG).size(), 3500u);
  EXPECT_EQ(window->GetStatus(), u"Message is too long and will be truncated");
  EXPECT_EQ(ControlText(*window, CIMDialog::IDC_STATIC_REMAINING), u"0");

  // a history past 70000 bytes keeps its newest part, whole characters only
  const std::string line(3000, 'x');
  // Each entry takes 3009 bytes, or 3010 from number 10 on: 10 * 3009 + 20 * 3010 = 90290, well
  // past the limit.
  for (int i = 0; i < 30; ++i) window->AddMsg("\xC3\xA9" + std::to_string(i), line);
  const std::string& history = window->GetHistory();
  EXPECT_LE(history.size(), static_cast<size_t>(CIMDialog::kMaxHistory));
  // A UTF-8 character has at most three continuation bytes, so moving the cut to a boundary may
  // cost up to three bytes more.
  EXPECT_GT(history.size(), static_cast<size_t>(CIMDialog::kMaxHistory) - 4);
  // Continuation bytes have the top bits 10, so a history starting with one would begin inside a
  // character.
  EXPECT_NE((static_cast<unsigned char>(history[0]) & 0xC0), 0x80u);
  EXPECT_EQ(history.substr(history.size() - 2), "\r\n");
  // The literal is split because a hex escape takes in all hex digits that follow, and would
  // swallow the 29.
  EXPECT_NE(history.find("[\xC3\xA9" "29]: "), std::string::npos);
  EXPECT_EQ(history.find("[\xC3\xA9" "0]: "), std::string::npos);

  // a text cut at 3500 bytes never ends in half a character
  window->AddMsg("Bob", std::string(3499, 'y') + "\xC3\xA9");
  // The text is 3499 + 2 = 3501 bytes. A cut at 3500 would keep the first byte of the last
  // character, so the whole character goes and the line end follows the 3499th y.
  EXPECT_NE(window->GetHistory().find(std::string(3499, 'y') + "\r\n"), std::string::npos);
}

// Message fields travel as lines that end in CR LF, so a raw break in the text would end its field
// early.
TEST(ImWindows, EscapesTravelAndComeBack) {
  struct Case {
    std::string text, wire;
  } cases[] = {
      {"a\r\nb", "a\\r\\nb"}, {"tab\there", "tab\\there"}, {"lf\nonly", "lf\\nonly"},
      {"cr\ronly", "cr\\ronly"}, {"plain", "plain"},
  };
  for (const Case& c : cases) {
    // The first case grows from four characters to six: CR and LF each become a backslash and a
    // letter.
    EXPECT_EQ(CIMDialog::EncodeStringWithSpecialChars(c.text), c.wire);
    EXPECT_EQ(CIMDialog::DecodeStringWithSpecialChars(c.wire), c.text);
  }
}

}  // namespace
