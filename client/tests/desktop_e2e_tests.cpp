// The desktop client end to end, as a new user meets it: zvPopup on a virtual display starts the hub and the
// call controller as services, logs in with the local account, acquires the lines of the desk phone that the
// suite's provider keeps at the scripted call-control server, and every call goes through all of them: typed in
// the quick-search box, shown in a call balloon, ended by its Hangup button.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/popups/BalloonLayout.h"
#include "config/XkuUtils.h"
#include "platform/registry/registry.h"
#include "platform/services/services.h"
#include "platform/telephony/tapi.h"
#include "platform/ui/colors.h"
#include "testing/desktop/DesktopSuite.h"
#include "testing/fixtures.h"
#include "testing/hub/HubParty.h"
#include "testing/x/XFixture.h"

namespace {

using call_balloon::Button;
using desktop_testing::DesktopSuite;
using desktop_testing::kControllerService;
using desktop_testing::kHubService;
using desktop_testing::kStepMs;
using testing_support::WaitUntil;

// The quick-search dialog as the tray localised it at its start.
constexpr char kQuickSearchTitle[] = "Enter Number";
// The call balloon's title for a party the call's notices give no name, and for a call they give no number.
constexpr char kUnknownParty[] = "Unknown";
constexpr char kNoCallerId[] = "No Caller ID";

uint32_t Rgb(uint32_t bgr) { return ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | ((bgr >> 16) & 0xFF); }

// A call balloon on the screen, read back through the balloons' own layout from the size its window has: the
// tip of its tail, a point of its body and the places of its buttons, in screen coordinates.
class BalloonOnScreen {
 public:
  BalloonOnScreen(const x_testing::TopWindow& window, const x_testing::ScreenGrab& screen)
      : window_(window),
        size_{window.rect.width - call_balloon::kExtraWidth, window.rect.height},
        quadrant_(call_balloon::QuadrantOf(Anchor(window, screen), {0, 0, screen.width, screen.height})),
        side_{quadrant_ == call_balloon::kLowerRight || quadrant_ == call_balloon::kLowerLeft,
              quadrant_ == call_balloon::kUpperLeft || quadrant_ == call_balloon::kLowerLeft} {}

  // The tray window's anchor of its balloons: 115 pixels left of the screen's right edge, 20 below its top or above
  // its bottom, at the corner where the tray is; the balloon lies on the anchor's side of the screen.
  static balloon::Point Anchor(const x_testing::TopWindow& window, const x_testing::ScreenGrab& screen) {
    const bool top = window.rect.y + window.rect.height / 2 < screen.height / 2;
    return {screen.width - 115, top ? 20 : screen.height - 20};
  }

  balloon::Point Tip() const {
    const balloon::Point tip = balloon::Tail(side_, size_)[1];
    return {window_.rect.x + tip.x, window_.rect.y + tip.y};
  }
  // Inside the body, on its left margin, half-way down.
  balloon::Point InBody() const {
    const balloon::Rect body = balloon::Body(side_, size_);
    return {window_.rect.x + body.left + 4, window_.rect.y + body.top + body.Height() / 2};
  }
  balloon::Rect ButtonRect(Button button) const {
    const balloon::Rect body = balloon::Body(side_, size_);
    const balloon::Rect client = call_balloon::ClientRect(size_, quadrant_);
    const balloon::Rect rect = call_balloon::ButtonRect(button, body.Width() / 2 + 16, body.Height());
    const int dx = window_.rect.x + client.left, dy = window_.rect.y + client.top;
    return {rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
  }
  // A left click on the button's middle.
  bool Click(Button button) const {
    const balloon::Rect rect = ButtonRect(button);
    return x_testing::Xdotool({"mousemove", std::to_string((rect.left + rect.right) / 2),
                               std::to_string((rect.top + rect.bottom) / 2), "click", "1"});
  }

 private:
  x_testing::TopWindow window_;
  balloon::Size size_;
  int quadrant_;
  balloon::Side side_;
};

// The pixels of a rectangle of the grab that are not the colour: the ink of a button's text on the balloon.
int InkIn(const x_testing::ScreenGrab& grab, const balloon::Rect& rect, uint32_t background) {
  int ink = 0;
  for (int y = std::max(rect.top, 0); y < rect.bottom && y < grab.height; ++y)
    for (int x = std::max(rect.left, 0); x < rect.right && x < grab.width; ++x) ink += grab.At(x, y) != background;
  return ink;
}

class DesktopRoad : public ::testing::Test {
 protected:
  explicit DesktopRoad(desktop_testing::SuiteOptions options = {}) : suite_(std::move(options)) {}
  // The suite with further settings written before zvPopup starts.
  static desktop_testing::SuiteOptions Configured(std::function<void()> configure) {
    desktop_testing::SuiteOptions options;
    options.configure = std::move(configure);
    return options;
  }
  void SetUp() override {
    ASSERT_TRUE(suite_.Start()) << suite_.Failure();
    ASSERT_TRUE(suite_.WaitLinesAcquired()) << suite_.Log() << suite_.ControllerTrace();
  }
  void TearDown() override { EXPECT_EQ(suite_.Boxes(), ""); }

  // The quick-search box opened by its hot key, the number typed in it and Return: what a new user does.
  void QuickDial(const std::string& number) {
    // Keys typed less than the tray's chord window (1 s) before join a Pause to their chord, which opens nothing:
    // it is pressed again once the window has closed.
    ASSERT_TRUE(WaitUntil([&] {
      x_testing::Xdotool({"key", "Pause"});
      return suite_.WaitWindow(kQuickSearchTitle, nullptr, 1500);
    }, kStepMs)) << suite_.Log();
    // As a user sees the caret before typing: keys typed while the box is mapped but not yet focused are lost.
    ASSERT_TRUE(suite_.WaitKeyboard(kQuickSearchTitle)) << suite_.Log();
    ASSERT_TRUE(x_testing::Xdotool({"type", "--delay", "20", number}));
    ASSERT_TRUE(x_testing::Xdotool({"key", "Return"}));
  }
  // The number reached the desk phone's server as one en-bloc call, after the phone's new call.
  void ExpectDialledAtTheServer(const std::string& number) {
    ASSERT_TRUE(suite_.Server().WaitLine("command enbloc " + number, kStepMs))
        << DialledAtTheServer() << suite_.Log() << suite_.ControllerTrace();
    const int newCall = suite_.Server().Index("command softkey 2 1 0");
    ASSERT_GE(newCall, 0);
    EXPECT_LT(newCall, suite_.Server().Index("command enbloc " + number));
    EXPECT_EQ(suite_.Server().Count("command enbloc"), 1u);
  }
  // A number dialled so, rung out and answered at the phone system, until the tray shows it connected.
  void DialConnected(const std::string& number) {
    ASSERT_NO_FATAL_FAILURE(CallAndConnect(number));
    ASSERT_TRUE(suite_.WaitLogged("[CMyTrayDlg::ProcessLineConnectedV2]: Show [Hangup] and [Hold]")) << suite_.Log();
  }
  // What the server got instead, for a failure's message.
  std::string DialledAtTheServer() {
    std::string line;
    return suite_.Server().WaitPrefix("command enbloc", 0, &line, 0) ? "the server got \"" + line + "\"\n"
                                                                    : "the server got no en-bloc call\n";
  }
  // The number dialled from the quick-search box, and the far end ringing and answering at the phone system.
  void CallAndConnect(const std::string& number) {
    QuickDial(number);
    if (HasFatalFailure()) return;
    ExpectDialledAtTheServer(number);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(suite_.Server().Command("state ringout"));
    ASSERT_TRUE(suite_.Server().Command("state connected"));
  }
  // A party at the hub (a shell, the toolbar) that follows the phone's calls as the call controller publishes them.
  void FollowThePhonesCalls(hub_testing::HubParty& party) {
    ASSERT_TRUE(party.LogInAuthorized(suite_.HubPort(), kStepMs));
    ASSERT_TRUE(party.SubscribeAnswered("zvCallController", std::string("Call.Phone.") + desktop_testing::kPhoneName,
                                        nullptr, nullptr, kStepMs))
        << suite_.Log();
  }
  // A right click on the tray icon, and a bounded wait for the menu it opens; a click whose menu does not show
  // (its pop-up can lose the pointer to a window going meanwhile, a call balloon) is made again.
  bool OpenTheTrayMenu() {
    x_testing::ScreenRect icon;
    if (!suite_.TrayIcon(icon)) return false;
    return WaitUntil([&] {
      x_testing::Xdotool({"mousemove", std::to_string(icon.centreX()), std::to_string(icon.centreY()), "click", "3"});
      return WaitUntil([&] { return Menus() > 0; }, 3000);
    }, kStepMs);
  }
  // The balloon whose window text starts with title, once it is mapped and stays.
  bool WaitBalloon(const std::string& title, x_testing::TopWindow& found) {
    return suite_.WaitWindow(title, &found) && WaitUntil([&] {
             x_testing::TopWindow again;
             const bool same = suite_.WaitWindow(title, &again, 0) && again.id == found.id &&
                               again.rect.x == found.rect.x && again.rect.y == found.rect.y;
             found = again;
             return same;
           }, kStepMs);
  }
  // A grab once the balloon's body is painted (mapped is not yet painted), kept beside the test's output.
  x_testing::ScreenGrab PaintedGrab(const BalloonOnScreen& balloon, const std::string& suffix) {
    x_testing::ScreenGrab grab;
    WaitUntil([&] {
      grab = x_testing::GrabScreen();
      return !grab.empty() && grab.At(balloon.InBody().x, balloon.InBody().y) == Background();
    }, kStepMs);
    kept_ = x_testing::KeepGrab(grab, suffix);
    return grab;
  }
  static uint32_t Background() { return Rgb(platform::ui::GetSysColor(platform::ui::COLOR_INFOBK)); }
  // The program's open menus: its windows without a title of their own, which take the program's name.
  size_t Menus() const {
    size_t menus = 0;
    for (const x_testing::TopWindow& window : suite_.Windows()) menus += window.name == "zvPopup" ? 1 : 0;
    return menus;
  }
  // A right click on the tray icon opens the tray menu, the keys are pressed in it one by one, and the number of
  // open menus (the tray menu and its open submenus) is taken; then Escape closes all of them.
  size_t MenusAfterTrayMenuKeys(const std::vector<std::string>& keys) {
    x_testing::ScreenRect icon;
    if (!suite_.TrayIcon(icon)) return 0;
    const std::string x = std::to_string(icon.centreX()), y = std::to_string(icon.centreY());
    if (!x_testing::Xdotool({"mousemove", x, y, "click", "3"})) return 0;
    WaitUntil([&] { return Menus() > 0; }, kStepMs);
    size_t shown = Menus();
    for (const std::string& key : keys) {
      // The menu holds the keyboard once it shows; until then a key goes nowhere and is pressed again.
      WaitUntil([&] {
        x_testing::Xdotool({"key", key});
        return WaitUntil([&] { return Menus() > shown; }, 300);
      }, 5000);
      shown = Menus();
    }
    kept_ = x_testing::KeepGrab(x_testing::GrabScreen(), "-menu");
    WaitUntil([&] {
      x_testing::Xdotool({"key", "Escape"});
      return Menus() == 0;
    }, kStepMs);
    return shown;
  }

  // The Lines submenu as the tray menu builds it on a right click: the log lines of its buttons from then on.
  std::string LinesOfTheTrayMenu() {
    const size_t before = suite_.Log().size();
    x_testing::ScreenRect icon;
    if (!suite_.TrayIcon(icon)) return "no tray icon";
    const std::string x = std::to_string(icon.centreX()), y = std::to_string(icon.centreY());
    if (!x_testing::Xdotool({"mousemove", x, y, "click", "3"})) return "no click";
    // The menu holds the keyboard once it shows; until then Escape goes nowhere and is pressed again.
    WaitUntil([&] { return Menus() > 0; }, kStepMs);
    WaitUntil([&] {
      x_testing::Xdotool({"key", "Escape"});
      return Menus() == 0;
    }, kStepMs);
    // The log comes behind the menu: the buttons are all in once the phone model that ends the building is.
    suite_.WaitLogged("[CMyTrayDlg::PopulateLinesMenu]: \r\n", kStepMs, before);
    std::string lines;
    for (const std::string& line : testing_support::SplitLines(suite_.Log().substr(before)))
      if (line.find("[CMyTrayDlg::PopulateLinesMenu]: Button #") != std::string::npos)
        lines += line.substr(line.find("Button #")) + "\n";
    return lines;
  }

  DesktopSuite suite_;
  std::filesystem::path kept_;  // the last grab
};

TEST_F(DesktopRoad, TheClientStartsBothServicesAndShowsTheReadyPictureOnceTheLinesAreAcquired) {
  EXPECT_TRUE(suite_.WaitTrayPicture(238)) << suite_.Log();
  const std::string log = suite_.Log();
  EXPECT_NE(log.find("SIP Server is started"), std::string::npos) << log;
  EXPECT_NE(log.find("Call Controller is started"), std::string::npos) << log;
  EXPECT_EQ(DesktopSuite::ServiceState(kHubService), platform::SERVICE_RUNNING);
  EXPECT_EQ(DesktopSuite::ServiceState(kControllerService), platform::SERVICE_RUNNING);
}

// The main road: a number typed in the quick-search box is dialled at the desk phone, the far end's ring-back
// and answer show the call balloon at the tray's anchor, its Hangup ends the call at the phone, and the idle
// state leaves the line without a call.
TEST_F(DesktopRoad, ANumberTypedInTheQuickSearchBoxIsCalledShownInABalloonAndHungUpFromIt) {
  ASSERT_TRUE(suite_.WaitTrayPicture(238)) << suite_.Log();
  QuickDial("5551234");
  ExpectDialledAtTheServer("5551234");
  EXPECT_TRUE(suite_.WaitNoWindow(kQuickSearchTitle));

  ASSERT_TRUE(suite_.Server().Command("state ringout"));
  ASSERT_TRUE(suite_.Server().Command("state connected"));
  ASSERT_TRUE(suite_.WaitLogged("[CMyTrayDlg::ProcessLineConnectedV2]: Show [Hangup] and [Hold]")) << suite_.Log();
  EXPECT_TRUE(suite_.WaitLogged("called_number: 5551234")) << suite_.Log();
  x_testing::TopWindow window;
  ASSERT_TRUE(WaitBalloon(kUnknownParty, window)) << suite_.Log();

  // Its tail's tip is on the anchor; its body is drawn in the tool-tip colour and its two buttons carry text.
  x_testing::ScreenGrab grab = x_testing::GrabScreen();
  ASSERT_FALSE(grab.empty());
  const BalloonOnScreen balloon(window, grab);
  const balloon::Point anchor = BalloonOnScreen::Anchor(window, grab);
  const int intoTail = anchor.y < grab.height / 2 ? 6 : -6;  // the tail runs from the tip towards the body
  const uint32_t background = Background();
  grab = PaintedGrab(balloon, "-connected");
  const std::filesystem::path kept = kept_;
  // Wholly on the screen: pushed in from the right edge when it must be, the tail moving along in the window so
  // that its tip stays on the anchor (the pixels of the tail below say so).
  EXPECT_GE(window.rect.x, 0);
  EXPECT_LE(window.rect.x + window.rect.width, grab.width);
  EXPECT_LE(window.rect.y + window.rect.height, grab.height);
  EXPECT_EQ(balloon.Tip().y, anchor.y);
  EXPECT_EQ(grab.At(balloon.InBody().x, balloon.InBody().y), background) << "grab kept at " << kept;
  EXPECT_EQ(grab.At(anchor.x - 3, anchor.y + intoTail), background) << "inside the tail; grab kept at " << kept;
  EXPECT_NE(grab.At(anchor.x + 3, anchor.y + intoTail), background) << "beside the tail; grab kept at " << kept;
  EXPECT_GT(InkIn(grab, balloon.ButtonRect(Button::kHangup), background), 20) << "grab kept at " << kept;
  EXPECT_GT(InkIn(grab, balloon.ButtonRect(Button::kHold), background), 20) << "grab kept at " << kept;

  // Hangup ends the call at the phone, whose server puts it on hook.
  const size_t before = suite_.Server().Lines();
  ASSERT_TRUE(balloon.Click(Button::kHangup));
  std::string endCall;
  ASSERT_TRUE(suite_.Server().WaitPrefix("command softkey 9 1 ", before, &endCall, kStepMs)) << suite_.Log();
  ASSERT_TRUE(suite_.Server().WaitPrefix("sent state 2 1 ", before, nullptr, kStepMs));
  ASSERT_TRUE(suite_.WaitLogged("[CMyTrayDlg::UpdateCallInLinesMenu]: *** Update menu item: 1001   \tIdle")) << suite_.Log();
  // The Lines item of the line shows no call any more.
  EXPECT_EQ(LinesOfTheTrayMenu(),
            "Button #1 -> Number: 1001,  ID: 0, Index: 0,  Total call(s): 0,  Forwarded: NO\n");
}

// A call held and resumed from its balloon and transferred, played by the demo's phone system: the phone system
// answers each soft key as a phone system does, and the hub publishes each state of the phone's calls.
TEST_F(DesktopRoad, ACallIsHeldAndResumedFromItsBalloonAndTransferredAndEachStateIsPublished) {
  ASSERT_TRUE(suite_.WaitTrayPicture(238)) << suite_.Log();
  hub_testing::HubParty shell("my_shell");
  FollowThePhonesCalls(shell);
  if (HasFatalFailure()) return;
  // The CallState texts the shell got, and a wait for one of the state after the first `after` of them.
  auto callStates = [&] {
    std::vector<std::string> texts;
    for (const hub_testing::Frame& frame : shell.Frames([](const hub_testing::Frame& f) {
           return f.kind == hub_testing::FrameKind::kNotify && f.Text().rfind("ViewClass=CallState\r\n", 0) == 0;
         }))
      texts.push_back(frame.Text());
    return texts;
  };
  auto published = [&](uint32_t state, size_t after) {
    return WaitUntil([&] {
      const std::vector<std::string> texts = callStates();
      for (size_t i = after; i < texts.size(); ++i)
        if (texts[i].find("\r\ncall_state=" + std::to_string(state) + "\r\n") != std::string::npos) return true;
      return false;
    }, kStepMs);
  };

  ASSERT_NO_FATAL_FAILURE(DialConnected("5551234"));
  x_testing::TopWindow window;
  ASSERT_TRUE(WaitBalloon(kUnknownParty, window)) << suite_.Log();
  PaintedGrab(BalloonOnScreen(window, x_testing::GrabScreen()), "-connected");

  size_t before = suite_.Server().Lines();
  ASSERT_TRUE(BalloonOnScreen(window, x_testing::GrabScreen()).Click(Button::kHold));
  ASSERT_TRUE(suite_.Server().WaitPrefix("command softkey 3 1 ", before, nullptr, kStepMs)) << suite_.Log();
  ASSERT_TRUE(suite_.Server().WaitPrefix("sent state 8 1 ", before, nullptr, kStepMs));
  EXPECT_TRUE(published(LINECALLSTATE_ONHOLD, 0)) << suite_.Log();
  ASSERT_TRUE(suite_.WaitLogged("[CMyTrayDlg::ProcessLineOnHoldV2]")) << suite_.Log();

  // Resume, on the balloon of the held call.
  size_t states = callStates().size();
  ASSERT_TRUE(WaitBalloon(kUnknownParty, window)) << suite_.Log();
  PaintedGrab(BalloonOnScreen(window, x_testing::GrabScreen()), "-held");
  before = suite_.Server().Lines();
  ASSERT_TRUE(BalloonOnScreen(window, x_testing::GrabScreen()).Click(Button::kResume));
  ASSERT_TRUE(suite_.Server().WaitPrefix("command softkey 10 1 ", before, nullptr, kStepMs)) << suite_.Log();
  ASSERT_TRUE(suite_.Server().WaitPrefix("sent state 5 1 ", before, nullptr, kStepMs));
  EXPECT_TRUE(published(LINECALLSTATE_CONNECTED, states)) << suite_.Log();

  // The transfer set up (as the quick-search box's transfer asks for it): the phone system holds the call and
  // opens a consultation call on which the number is keyed.
  states = callStates().size();
  before = suite_.Server().Lines();
  ASSERT_TRUE(shell.Message("zvCallController", "ViewClass=LineSetupTransfer\r\nline_id=0\r\nNumber=2002\r\n").ok());
  ASSERT_TRUE(suite_.Server().WaitPrefix("command softkey 4 0 0", before, nullptr, kStepMs)) << suite_.Log();
  std::string dialled;
  ASSERT_TRUE(suite_.Server().WaitPrefix("dialled 2002 1 ", before, &dialled, kStepMs))
      << suite_.Log() << suite_.ControllerTrace();
  EXPECT_TRUE(published(LINECALLSTATE_ONHOLDPENDTRANSFER, states)) << suite_.Log();
  const std::string consultation = dialled.substr(std::string("dialled 2002 ").size());
  ASSERT_TRUE(suite_.Server().Command("state ringout " + consultation));
  ASSERT_TRUE(suite_.Server().Command("state connected " + consultation));
  EXPECT_TRUE(published(LINECALLSTATE_CONNECTED, states)) << suite_.Log();

  // Completed (as a balloon's Transfer asks for it): the phone system joins the two parties, and both calls leave
  // the phone.
  states = callStates().size();
  before = suite_.Server().Lines();
  ASSERT_TRUE(shell.Message("zvCallController", "ViewClass=LineCompleteTransfer\r\nline_id=0\r\n").ok());
  ASSERT_TRUE(suite_.Server().WaitPrefix("command softkey 4 0 0", before, nullptr, kStepMs))
      << suite_.Log() << suite_.ControllerTrace();
  ASSERT_TRUE(suite_.Server().WaitPrefix("sent state 2 " + consultation, before, nullptr, kStepMs));
  EXPECT_TRUE(published(LINECALLSTATE_IDLE, states)) << suite_.Log();
}

// A transfer set up from a call to a number the directory holds (John Doe's home phone): the held call and the
// consultation call each keep a balloon, the consultation's no longer titled as dialling once it is connected
// (it names the number it dialled), and the two stand apart inside the screen. A call's balloon takes the
// party's name from the call's notices only (the phone system gives none here), not from the directory.
TEST_F(DesktopRoad, TheHeldCallAndTheConnectedConsultationCallShowTheirPartiesInBalloonsThatStandApart) {
  ASSERT_TRUE(suite_.WaitTrayPicture(238)) << suite_.Log();
  hub_testing::HubParty shell("my_shell");
  ASSERT_TRUE(shell.LogInAuthorized(suite_.HubPort(), kStepMs));
  ASSERT_NO_FATAL_FAILURE(DialConnected("5551001"));
  ASSERT_TRUE(suite_.WaitLogged("called_number: 5551001")) << suite_.Log();
  x_testing::TopWindow held;
  ASSERT_TRUE(WaitBalloon(kUnknownParty, held)) << suite_.Log();

  size_t before = suite_.Server().Lines();
  ASSERT_TRUE(shell.Message("zvCallController", "ViewClass=LineSetupTransfer\r\nline_id=0\r\nNumber=2002\r\n").ok());
  std::string dialled;
  ASSERT_TRUE(suite_.Server().WaitPrefix("dialled 2002 1 ", before, &dialled, kStepMs))
      << suite_.Log() << suite_.ControllerTrace();
  const std::string consultation = dialled.substr(std::string("dialled 2002 ").size());
  ASSERT_TRUE(suite_.Server().Command("state ringout " + consultation));
  ASSERT_TRUE(suite_.Server().Command("state connected " + consultation));

  // The balloons that show: the held call's and the consultation call's, once the consultation is connected.
  auto balloons = [&] {
    std::vector<x_testing::TopWindow> found;
    for (const x_testing::TopWindow& window : suite_.Windows())
      for (const char* title : {kUnknownParty, kNoCallerId, "Dialing"})
        if (window.name.rfind(title, 0) == 0) found.push_back(window);
    return found;
  };
  auto titled = [](const std::vector<x_testing::TopWindow>& shown, const std::string& title) {
    return std::count_if(shown.begin(), shown.end(),
                         [&](const x_testing::TopWindow& window) { return window.name.rfind(title, 0) == 0; });
  };
  auto described = [&] {
    std::string text;
    for (const x_testing::TopWindow& window : balloons())
      text += "\"" + window.name + "\" at " + std::to_string(window.rect.x) + "," + std::to_string(window.rect.y) +
              " " + std::to_string(window.rect.width) + "x" + std::to_string(window.rect.height) + "\n";
    return text;
  };
  auto apart = [](const x_testing::ScreenRect& a, const x_testing::ScreenRect& b) {
    return a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y || b.y + b.height <= a.y;
  };
  EXPECT_TRUE(suite_.WaitLogged("called_number: 2002")) << suite_.Log();
  const bool settled = WaitUntil([&] {
    const std::vector<x_testing::TopWindow> shown = balloons();
    return shown.size() == 2 && titled(shown, kUnknownParty) == 2 && apart(shown[0].rect, shown[1].rect);
  }, kStepMs);
  const x_testing::ScreenGrab grab = x_testing::GrabScreen();
  ASSERT_FALSE(grab.empty());
  kept_ = x_testing::KeepGrab(grab, "-consultation");
  EXPECT_TRUE(settled) << described() << "grab kept at " << kept_ << "\n" << suite_.Log();
  for (const x_testing::TopWindow& window : balloons()) {
    EXPECT_GE(window.rect.x, 0) << window.name;
    EXPECT_GE(window.rect.y, 0) << window.name;
    EXPECT_LE(window.rect.x + window.rect.width, grab.width) << window.name;
    EXPECT_LE(window.rect.y + window.rect.height, grab.height) << window.name;
  }
}

// The road with the options page's "Display Outgoing Call Information" off: an outgoing call raises no balloon.
class DesktopRoadWithoutOutgoingBalloons : public DesktopRoad {
 protected:
  DesktopRoadWithoutOutgoingBalloons() : DesktopRoad(Configured([] {
    IXKUUtils* config = CreateUtilsObject();
    config->load(config->GetConfigFilePath());
    config->SetDisplayOutgoingCall(0);
    config->save(config->GetConfigFilePath());
    DestroyUtilsObject(config);
  })) {}
};

// A call held by the browser toolbar (a party at the hub that follows the phone's calls and sends the toolbar's
// hold) while no balloon shows it: the tray menu's Resume submenu holds the call, and its item resumes it.
TEST_F(DesktopRoadWithoutOutgoingBalloons, ACallHeldFromTheToolbarIsInTheResumeSubmenuWhoseItemResumesIt) {
  ASSERT_TRUE(suite_.WaitTrayPicture(238)) << suite_.Log();
  hub_testing::HubParty toolbar("zvXKUIEToolbar");
  FollowThePhonesCalls(toolbar);
  if (HasFatalFailure()) return;
  CallAndConnect("5551234");
  if (HasFatalFailure()) return;
  ASSERT_TRUE(suite_.WaitLogged("*** Update menu item: 1001   \tConnected")) << suite_.Log();
  // The call's id as the toolbar learns it from the phone's call notices.
  hub_testing::Frame connected;
  ASSERT_TRUE(toolbar.WaitFor(
      [](const hub_testing::Frame& f) {
        return f.kind == hub_testing::FrameKind::kNotify && f.Text().find("\r\ncall_state=256\r\n") != std::string::npos;
      },
      &connected, kStepMs));
  const std::string text = connected.Text();
  const size_t at = text.find("\r\ncall_id=");
  ASSERT_NE(at, std::string::npos) << text;
  const std::string callId = text.substr(at + 10, text.find("\r\n", at + 10) - at - 10);

  size_t before = suite_.Server().Lines();
  ASSERT_TRUE(toolbar.Message("zvCallController", "ViewClass=LineHold\r\nline_id=0\r\ncall_id=" + callId +
                                                      "\r\nphone_id=" + desktop_testing::kPhoneName + "\r\n")
                  .ok());
  ASSERT_TRUE(suite_.Server().WaitPrefix("command softkey 3 1 ", before, nullptr, kStepMs)) << suite_.Log();
  ASSERT_TRUE(suite_.WaitLogged("*** Update menu item: 1001   \tOn Hold")) << suite_.Log();
  EXPECT_FALSE(suite_.WaitWindow(kUnknownParty, nullptr, 0))
      << "a balloon shows the call; grab kept at " << x_testing::KeepGrab(x_testing::GrabScreen(), "-held");

  // Resume by its access key opens the submenu with its first item selected, and Return chooses it. The menu holds
  // the keyboard once it shows; until then the key goes nowhere and is pressed again, and a menu that went
  // meanwhile (the speed dials the right click asked for may arrive while it shows) is opened again.
  ASSERT_TRUE(WaitUntil([&] {
    if (Menus() == 0 && !OpenTheTrayMenu()) return false;
    x_testing::Xdotool({"key", "r"});
    return WaitUntil([&] { return Menus() == 2; }, 300);
  }, 2 * kStepMs)) << "grab kept at " << x_testing::KeepGrab(x_testing::GrabScreen(), "-no-resume") << suite_.Log();
  x_testing::KeepGrab(x_testing::GrabScreen(), "-resume");
  before = suite_.Server().Lines();
  ASSERT_TRUE(x_testing::Xdotool({"key", "Return"}));
  ASSERT_TRUE(suite_.Server().WaitPrefix("command softkey 10 1 ", before, nullptr, kStepMs)) << suite_.Log();
  ASSERT_TRUE(suite_.Server().WaitPrefix("sent state 5 1 ", before, nullptr, kStepMs));
  EXPECT_TRUE(suite_.WaitLogged("*** Update menu item: 1001   \tConnected", kStepMs, suite_.Log().find("\tOn Hold")))
      << suite_.Log();
  EXPECT_TRUE(WaitUntil([&] { return Menus() == 0; }, kStepMs));
}

// The road whose message boxes show on the display, for the user to answer.
class DesktopRoadWithBoxesShown : public DesktopRoad {
 protected:
  DesktopRoadWithBoxesShown() : DesktopRoad(BoxesShown()) {}
  static desktop_testing::SuiteOptions BoxesShown() {
    desktop_testing::SuiteOptions options;
    options.logBoxes = false;
    return options;
  }
};

// A number longer than a call carries, typed in the quick-search box: the box that says so is answered, and the
// quick-search box is still there with the number, in which the user takes the last digit back and calls the rest.
TEST_F(DesktopRoadWithBoxesShown, ANumberTooLongIsKeptInTheQuickSearchBoxAfterItsBoxForTheUserToShorten) {
  ASSERT_TRUE(suite_.WaitTrayPicture(238)) << suite_.Log();
  const std::string twenty = "12345678901234567890";
  QuickDial(twenty + "1");
  x_testing::TopWindow box;
  ASSERT_TRUE(suite_.WaitWindow("Parleon Ofice", &box)) << suite_.Log();
  x_testing::KeepGrab(x_testing::GrabScreen(), "-too-long");
  // Return on the box, once it has the keyboard, answers it.
  ASSERT_TRUE(WaitUntil([&] {
    x_testing::Xdotool({"windowfocus", "--sync", std::to_string(box.id)});
    x_testing::Xdotool({"key", "Return"});
    return suite_.WaitNoWindow("Parleon Ofice", 1000);
  }, kStepMs)) << suite_.Log();
  // Still there with the number; the user gives it the keyboard again (the bare display has no window manager to
  // hand it back) and takes the last digit back.
  x_testing::TopWindow quickSearch;
  ASSERT_TRUE(suite_.WaitWindow(kQuickSearchTitle, &quickSearch))
      << "grab kept at " << x_testing::KeepGrab(x_testing::GrabScreen(), "-after-box") << suite_.Log();
  ASSERT_TRUE(WaitUntil([&] {
    x_testing::Xdotool({"windowfocus", "--sync", std::to_string(quickSearch.id)});
    return suite_.WaitKeyboard(kQuickSearchTitle, 1000);
  }, kStepMs)) << suite_.Log();
  x_testing::KeepGrab(x_testing::GrabScreen(), "-kept");
  ASSERT_TRUE(x_testing::Xdotool({"key", "End", "BackSpace", "Return"}));
  ExpectDialledAtTheServer(twenty);
  EXPECT_TRUE(suite_.WaitNoWindow(kQuickSearchTitle));
}

// The road with a support number and address in the configuration and an opener of the test's that records what
// it was given.
class DesktopRoadWithSupport : public DesktopRoad {
 protected:
  DesktopRoadWithSupport() : DesktopRoad(Configured([this] {
    IXKUUtils* config = CreateUtilsObject();
    config->load(config->GetConfigFilePath());
    config->SetSupportPhone("5550199");
    config->SetSupportEmail("help@example.test");
    config->save(config->GetConfigFilePath());
    DestroyUtilsObject(config);
    testing_support::WriteFile(Opener(), "#!/bin/sh\nprintf '%s\\n' \"$*\" >>'" + Opened().string() + "'\n");
    std::filesystem::permissions(Opener(), std::filesystem::perms::owner_all);
    platform::RegKey key;
    platform::RegKey::Create(platform::RegRoot::LocalMachine, "Software\\Kestrin Systems\\Parleon Office",
                             platform::KEY_ALL_ACCESS, key);
    key.WriteString("Launcher", Opener().string());
  })) {}
  std::filesystem::path Opener() const { return suite_.Root() / "opener"; }
  std::filesystem::path Opened() const { return suite_.Root() / "opened.txt"; }
};

// The About box of the tray menu: its buttons say what they do, and their access keys do it: "Call Support" calls
// the support number at the desk phone, "E-mail Support" opens a mail to the support address.
TEST_F(DesktopRoadWithSupport, TheAboutBoxsButtonsCallAndMailSupportByTheirAccessKeys) {
  ASSERT_TRUE(suite_.WaitTrayPicture(238)) << suite_.Log();
  ASSERT_TRUE(OpenTheTrayMenu()) << suite_.Log();
  // About is the item above the last (its access key is Pick up's too); the menu takes the keys once it shows.
  x_testing::TopWindow about;
  ASSERT_TRUE(WaitUntil([&] {
    x_testing::Xdotool({"key", "--delay", "100", "Up", "Up", "Return"});
    return suite_.WaitWindow("Parleon Desk Toolbar", &about, 1000);
  }, kStepMs)) << suite_.Log();
  // The user gives the box the keyboard (the bare display has no window manager to hand it over).
  auto focusAbout = [&] {
    return WaitUntil([&] {
      x_testing::Xdotool({"windowfocus", "--sync", std::to_string(about.id)});
      return suite_.WaitKeyboard("Parleon Desk Toolbar", 1000);
    }, kStepMs);
  };
  ASSERT_TRUE(focusAbout()) << suite_.Log();
  x_testing::KeepGrab(x_testing::GrabScreen(), "-about");

  ASSERT_TRUE(x_testing::Xdotool({"key", "alt+c"}));
  ASSERT_TRUE(suite_.Server().WaitLine("command enbloc 5550199", kStepMs)) << DialledAtTheServer() << suite_.Log();
  ASSERT_TRUE(focusAbout()) << suite_.Log();
  ASSERT_TRUE(x_testing::Xdotool({"key", "alt+e"}));
  EXPECT_TRUE(WaitUntil([&] {
    return std::filesystem::exists(Opened()) && testing_support::ReadFile(Opened()) == "mailto:help@example.test\n";
  }, kStepMs)) << (std::filesystem::exists(Opened()) ? testing_support::ReadFile(Opened()) : "nothing opened") << suite_.Log();
}

// The tray menu's Dial ("&Dial" by its key in the menu a right click on the icon opened) opens the quick-search
// box too; the number typed there is called at the desk phone.
TEST_F(DesktopRoad, TheTrayMenusDialOpensTheQuickSearchBoxWhoseNumberIsCalled) {
  ASSERT_TRUE(suite_.WaitTrayPicture(238)) << suite_.Log();
  x_testing::ScreenRect icon;
  ASSERT_TRUE(suite_.TrayIcon(icon));
  // The menu is the window of the program's that maps with the click: another of its windows (the services'
  // progress window) may still be up.
  std::vector<uint64_t> shown;
  for (const x_testing::TopWindow& window : suite_.Windows()) shown.push_back(window.id);
  ASSERT_TRUE(x_testing::Xdotool({"mousemove", std::to_string(icon.centreX()), std::to_string(icon.centreY()),
                                  "click", "3"}));
  ASSERT_TRUE(WaitUntil([&] { return Menus() > 0; }, kStepMs)) << suite_.Log();
  // "Hol&d" shares Dial's key, so the item is reached by the arrow keys, which pass the greyed call items: the
  // first enabled item is Lines, the next Dial. The rows the selection changed are Dial's; a click chooses it.
  x_testing::TopWindow menu;
  ASSERT_TRUE(WaitUntil([&] {
    for (const x_testing::TopWindow& window : suite_.Windows())
      if (std::find(shown.begin(), shown.end(), window.id) == shown.end()) {
        menu = window;
        return true;
      }
    return false;
  }, kStepMs));
  x_testing::ScreenGrab before;
  ASSERT_TRUE(WaitUntil([&] {
    before = x_testing::GrabScreen();
    return !before.empty() && before.At(menu.rect.centreX(), menu.rect.centreY()) != 0;
  }, kStepMs));
  int top = -1, bottom = -1;
  ASSERT_TRUE(WaitUntil([&] {
    x_testing::Xdotool({"key", "--delay", "100", "Down", "Down"});
    const x_testing::ScreenGrab after = x_testing::GrabScreen();
    top = bottom = -1;
    for (int y = menu.rect.y; y < menu.rect.y + menu.rect.height && y < after.height; ++y)
      if (after.At(menu.rect.x + 4, y) != before.At(menu.rect.x + 4, y)) {
        if (top < 0) top = y;
        bottom = y;
      }
    return top >= 0;
  }, kStepMs)) << "grab kept at " << x_testing::KeepGrab(x_testing::GrabScreen(), "-dial");
  ASSERT_TRUE(x_testing::Xdotool({"mousemove", std::to_string(menu.rect.centreX()), std::to_string((top + bottom) / 2),
                                  "click", "1"}));
  ASSERT_TRUE(suite_.WaitWindow(kQuickSearchTitle))
      << "grab kept at " << x_testing::KeepGrab(x_testing::GrabScreen(), "-dial") << suite_.Log();
  EXPECT_EQ(Menus(), 0u);
  ASSERT_TRUE(suite_.WaitKeyboard(kQuickSearchTitle)) << suite_.Log();
  ASSERT_TRUE(x_testing::Xdotool({"type", "--delay", "20", "5550100"}));
  ASSERT_TRUE(x_testing::Xdotool({"key", "Return"}));
  ExpectDialledAtTheServer("5550100");
}

// A call from the server with a caller's name and number: the offered-call balloon with Answer and Busy under
// the caller's name, the Answer submenu of the tray menu, the caller's information published to a toolbar that
// asked for it, and Answer on the balloon answers the call at the phone.
TEST_F(DesktopRoad, AnIncomingCallShowsTheOfferedBalloonAndTheAnswerItemAndIsAnsweredFromTheBalloon) {
  ASSERT_TRUE(suite_.WaitTrayPicture(238)) << suite_.Log();
  hub_testing::HubParty toolbar("zvXKUIEToolbar");
  ASSERT_TRUE(toolbar.LogInAuthorized(suite_.HubPort(), kStepMs));
  hub_testing::Sent subscribed = toolbar.Subscribe("zvPopup_FreeToolbar", "CallInfo.Lookup");
  ASSERT_TRUE(subscribed.ok());
  ASSERT_TRUE(toolbar.WaitResponse(subscribed.cseq, 200, nullptr, kStepMs)) << suite_.Log();

  ASSERT_TRUE(suite_.Server().Command("incoming 5552000 Ada Lovelace"));
  x_testing::TopWindow window;
  ASSERT_TRUE(WaitBalloon("Ada Lovelace", window)) << suite_.Log() << suite_.ControllerTrace();
  ASSERT_TRUE(suite_.WaitLogged("*** Showing [Answer] Button")) << suite_.Log();
  const BalloonOnScreen balloon(window, x_testing::GrabScreen());
  const x_testing::ScreenGrab grab = PaintedGrab(balloon, "-offered");
  EXPECT_GT(InkIn(grab, balloon.ButtonRect(Button::kAnswer), Background()), 20) << "grab kept at " << kept_;
  EXPECT_GT(InkIn(grab, balloon.ButtonRect(Button::kBusy), Background()), 20) << "grab kept at " << kept_;

  // The toolbar hears who calls.
  hub_testing::Frame lookup;
  ASSERT_TRUE(toolbar.WaitFor(
      [](const hub_testing::Frame& frame) {
        return frame.kind == hub_testing::FrameKind::kNotify && frame.Text().rfind("ViewClass=CallInfoLookup\r\n", 0) == 0;
      },
      &lookup, kStepMs))
      << suite_.Log();
  EXPECT_EQ(lookup.from, "zvPopup_FreeToolbar");
  EXPECT_NE(lookup.Text().find("\r\ncall_state=2\r\n"), std::string::npos) << lookup.Text();
  EXPECT_NE(lookup.Text().find("\r\nDisplayName=Ada Lovelace\r\n"), std::string::npos) << lookup.Text();

  // Answer on the balloon answers at the phone, whose server connects the call.
  size_t before = suite_.Server().Lines();
  ASSERT_TRUE(balloon.Click(Button::kAnswer));
  ASSERT_TRUE(suite_.Server().WaitPrefix("command softkey 11 1 ", before, nullptr, kStepMs)) << suite_.Log();
  ASSERT_TRUE(suite_.Server().WaitPrefix("sent state 5 1 ", before, nullptr, kStepMs));
  ASSERT_TRUE(suite_.WaitLogged("[CMyTrayDlg::ProcessLineConnectedV2]: Show [Hangup] and [Hold]")) << suite_.Log();

  // A second call offered meanwhile is in the tray menu's Answer submenu, which its access key opens (a greyed
  // one would not); the balloons close on the menu's right click.
  const size_t offered = suite_.Log().size();
  ASSERT_TRUE(suite_.Server().Command("incoming 5552001 Grace Hopper"));
  ASSERT_TRUE(WaitBalloon("Grace Hopper", window)) << suite_.Log();
  ASSERT_TRUE(suite_.WaitLogged("*** Showing [Answer] Button", kStepMs, offered)) << suite_.Log();
  EXPECT_EQ(MenusAfterTrayMenuKeys({"a"}), 2u) << "the menu and its Answer submenu; grab kept at " << kept_ << "\n"
                                                 << suite_.Log();
}

}  // namespace
