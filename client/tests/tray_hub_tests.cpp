// The tray window's hub session on the offscreen platform: its log-in outcomes against the scripted hub of the
// IPC tests (a program of its own), and against the hub started as a real service with the scripted call
// controller its subscriptions, request tracking and call actions, with the server page's face recorded.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/messaging/WindowMessages.h"
#include "client/popups/BalloonHelp.h"
#include "client/popups/BalloonHelpW.h"
#include "client/popups/BalloonIds.h"
#include "client/popups/URLLinkButton.h"
#include "client/shell/MyTrayDlg.h"
#include "client/shell/ResponseMessage.h"
#include "client/support/HubCredential.h"
#include "client/tests/log_capture.h"
#include "client/tests/scripted_cards.h"
#include "client/tests/tray_window_test.h"
#include "config/XkuUtils.h"
#include "language/ResourcePack.h"
#include "lss/address/HubAddress.h"
#include "platform/base/base.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"

namespace {

namespace cc = callcontroller_testing;
namespace fs = std::filesystem;
using namespace platform::ui;
using platform::ui::testing::PumpUntil;
using testing_support::Child;
using testing_support::TempRoot;

constexpr char kLssKey[] = "SOFTWARE\\Kestrin Systems\\zvLocalSipServer";

// Occurrences are counted without overlap, since each search resumes behind the last match: "aa"
// is found once in "aaa". The text looked for must not be empty, as the search would then stay at
// the same place and not end.
size_t Count(const std::string& text, const std::string& what) {
  size_t count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++count;
  return count;
}

// The key is made before the value is written into it. Tests that start a window call this first,
// because the window logs in during its creation and reads the port then.
void WriteHubPort(uint32_t port) {
  hub_testing::MakeHubKey();
  hub_testing::HubKey().WriteDword("LSS Listening TCP Port", port);
}

// ---- where the hub is, and the secrets ------------------------------------------------------------------------

TEST(HubAddress, ThePortIsTheHubsOwnSettingOrItsDefault) {
  // A value counts only when it is a usable port: 6001 is returned as it stands, while a missing
  // key, a missing value, 0 and 70000, which is above 65535, each lead to 5067.
  struct Case {
    const char* what;
    bool key;
    int64_t value;  // below 0: no value
    int port;
  } cases[] = {
      {"no key", false, -1, 5067},     {"no value", true, -1, 5067},   {"a port", true, 6001, 6001},
      {"zero", true, 0, 5067},         {"beyond the ports", true, 70000, 5067},
  };
  for (const Case& c : cases) {
    // A root of its own for each case, so that the key or port written by one case is not found by
    // the next, which may expect none.
    TempRoot root;
    if (c.key) hub_testing::MakeHubKey();
    // The cast leaves 70000 intact, as it fits in 32 bits, so it is ListeningPort that has to turn
    // it down.
    if (c.value >= 0) hub_testing::HubKey().WriteDword("LSS Listening TCP Port", static_cast<uint32_t>(c.value));
    EXPECT_EQ(hub_address::ListeningPort(), c.port) << c.what;
  }
}

TEST(HubSecrets, TrackerPasswordsComeFromTheLogInFileAfterItsWord) {
  // The first line of the file is the hub's word whatever it looks like; the passwords are looked
  // up by key on the lines after it, and each one falls back to its shipped word by itself. In
  // "both set" the database line ends in a carriage return and still gives "dbword", so the line
  // end is not part of the value. A file with the group's read permission is ignored as a whole,
  // its first line included.
  struct Case {
    const char* what;
    const char* content;  // null: no file
    fs::perms mode;
    std::string word, database, callController;
  } cases[] = {
      {"no file: the shipped words", nullptr, fs::perms::none, "parleonhub", "dbtracker", "zvtracker"},
      {"both set", "hubword\nDatabaseTrackerPassword=dbword\r\nCallControllerTrackerPassword=ccword\n",
       fs::perms::owner_read, "hubword", "dbword", "ccword"},
      {"one set, the other shipped", "hubword\nCallControllerTrackerPassword=ccword\n", fs::perms::owner_read,
       "hubword", "dbtracker", "ccword"},
      {"an empty value is not used", "hubword\nDatabaseTrackerPassword=\n", fs::perms::owner_read, "hubword",
       "dbtracker", "zvtracker"},
      {"a file others may read is not used", "hubword\nDatabaseTrackerPassword=dbword\n",
       fs::perms::owner_read | fs::perms::group_read, "parleonhub", "dbtracker", "zvtracker"},
      {"a key on the first line is the word, not a password", "DatabaseTrackerPassword=dbword\n",
       fs::perms::owner_read, "DatabaseTrackerPassword=dbword", "dbtracker", "zvtracker"},
  };
  for (const Case& c : cases) {
    TempRoot root;
    if (c.content) {
      // The folder has to exist before the stream can create the file. The stream is a temporary
      // in a block of its own, so the content is flushed and the file closed before its
      // permissions change and before it is read.
      fs::create_directories(support::HubLogInFile().parent_path());
      { std::ofstream(support::HubLogInFile()) << c.content; }
      // Set after the writing, because a file with owner_read alone could not be opened for
      // writing by an ordinary user.
      fs::permissions(support::HubLogInFile(), c.mode);
    }
    EXPECT_EQ(support::HubLogInWord(), c.word) << c.what;
    EXPECT_EQ(support::DatabaseTrackerPassword(), c.database) << c.what;
    EXPECT_EQ(support::CallControllerTrackerPassword(), c.callController) << c.what;
  }
}

TEST(PendingRecords, CopiesCarryTheRequestButNotItsResendCount) {
  // The event is given as null here and reads back as an empty text from the copy below.
  ResponseMessage record(41, SIPMSG_MESSAGE, 0, "zvCallController", nullptr, "ViewClass=LineQuery\r\n", 5);
  record.setRetryCount(3);
  record.setMaxRetryCount(9);
  record.setTarget(nullptr);  // a null text changes nothing
  // The record has counted 3 resends and had its bound raised to 9 by now, yet the copy is
  // expected to start at 0 with a bound of 5, the figure passed at construction. Number, target
  // and payload come over unchanged.
  ResponseMessage copy(record);
  EXPECT_EQ(copy.getCSeq(), 41u);
  EXPECT_EQ(copy.getTarget(), "zvCallController");
  EXPECT_EQ(copy.getEvent(), "");
  EXPECT_EQ(copy.getPayload(), "ViewClass=LineQuery\r\n");
  EXPECT_EQ(copy.getRetryCount(), 0);
  EXPECT_EQ(copy.getMaxRetryCount(), 5u);
}

// ---- the window ---------------------------------------------------------------------------------------------

// The server page's face as the session drives it, one text per call.
class RecordingServerView : public ITrayServerView {
 public:
  // Showing and enabling are both noted under the name "login", so a later call of one kind hides
  // the state of the other unless Last is asked for a kind.
  void ShowLoginButton(bool show) override { Note("login", show ? "shown" : "hidden"); }
  void EnableLoginButton(bool enable) override { Note("login", enable ? "enabled" : "disabled"); }
  void ShowResetButton(bool show) override { Note("reset", show ? "shown" : "hidden"); }
  void ShowLogoutButton(bool show) override { Note("logout", show ? "shown" : "hidden"); }
  void EnableControls(bool enable) override { Note("controls", enable ? "enabled" : "disabled"); }
  // The status is kept as its number, so a status of 0 is noted as "call controller 0".
  void ShowCallControllerStatus(int status) override { Note("call controller", std::to_string(status)); }
  void ShowDatabaseServerStatus(int status) override { Note("database server", std::to_string(status)); }

  std::vector<std::string> calls;
  // The last state each control was put in.
  std::string Last(const std::string& control, const std::string& kind = "") const {
    // Searched from the newest call backwards, so the first match is the state the control was
    // left in.
    for (auto it = calls.rbegin(); it != calls.rend(); ++it) {
      // rfind with position 0 tests for a prefix only. The blank belongs to the prefix, because
      // the state starts right behind it.
      if (it->rfind(control + " ", 0) != 0) continue;
      std::string state = it->substr(control.size() + 1);
      bool visibility = state == "shown" || state == "hidden";
      // With kind "visible" only shown and hidden count; any other kind that is not empty skips
      // those two. After "login enabled" and then "login hidden", Last("login", "enabled") passes
      // over the newer entry and returns "enabled", while Last("login") returns "hidden".
      if (kind.empty() || (kind == "visible") == visibility) return state;
    }
    // An empty text means that no call of the wanted kind was made for this control, which differs
    // from each state the view notes.
    return "";
  }

 private:
  void Note(const std::string& control, const std::string& state) { calls.push_back(control + " " + state); }
};

// The window under test with its account queries counted. The count lets a test wait for the
// moment the window asks for its account, and the query itself still goes out through the base
// class.
class SessionTray : public CMyTrayDlg {
 public:
  explicit SessionTray(TrayShell& shell) : CMyTrayDlg(HWND{}, shell) {}
  // The client is stopped while the object is still a SessionTray. Once this destructor has ended,
  // accountQueries is gone and a virtual call no longer reaches the override below.
  ~SessionTray() override { StopHubClient(); }
  int accountQueries = 0;

 protected:
  void QueryUserInfo(const std::string& user, const std::string& password) override {
    // Counted before the query is sent, so a waiting test sees the attempt whatever comes of it.
    ++accountQueries;
    CMyTrayDlg::QueryUserInfo(user, password);
  }
};

// A tray window with its boxes answered and recorded, its progress windows shortened.
class TrayFixture : public TrayWindowTest {
 protected:
  void SetUp() override {
    App();
    // Set before any window is made; the last argument replaces a value that the environment may
    // already hold.
    setenv("ZV_GUI_SLEEP_SCALE", "0.1", 1);
    TrayWindowTest::SetUp();
  }
  void TearDown() override {
    // The window goes first, while module_, with which it was created, and the rest of the base
    // fixture still stand.
    tray_.reset();
    TrayWindowTest::TearDown();
  }
  static QApplication& App() { return platform::ui::testing::App(); }
  // Makes the window; its start-up logs in at the hub port of the machine root.
  void StartTray() {
    // The log-in runs inside Create, so the port and the log-in file must be in place before this
    // call. A failed assertion returns from this helper alone, not from the test that called it.
    tray_ = std::make_unique<SessionTray>(shell_);
    ASSERT_TRUE(tray_->Create(module_.get()));
  }
  bool Reached(const std::string& name) const {
    const auto& reached = tray_->HandlersReached();
    return std::find(reached.begin(), reached.end(), name) != reached.end();
  }
  // A handler that ran twice is listed twice. Tests take the count before an action and wait for
  // it to rise, because a plain Reached would already be true from an earlier run.
  size_t ReachedCount(const std::string& name) const {
    const auto& reached = tray_->HandlersReached();
    return static_cast<size_t>(std::count(reached.begin(), reached.end(), name));
  }

  // Declared before the window, which is constructed with a reference to it: members are destroyed
  // in reverse order, so the shell outlives the window.
  RecordingTrayShell shell_;
  std::unique_ptr<SessionTray> tray_;
};

TEST(TrayNumbers, APhoneNumberIsDigitsWithBlanksAndDashesAndALeadingPlus) {
  platform::ui::testing::App();
  // A plus is accepted at the front and only once, so "+49 30-1234" passes while "49+30" and
  // "++49" fail. Digits are not required: the empty text and a lone dash pass too. Brackets, stars
  // and line breaks are turned down.
  struct Case {
    const char* text;
    bool number;
  } cases[] = {
      {"+49 30-1234", true}, {"49+30", false}, {"", true},       {"12a", false},  {"0049 30 123", true},
      {"++49", false},       {"-", true},      {"12\n3", false}, {"(030)", false}, {"*21#", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CMyTrayDlg::IsPhoneNumber(c.text), c.number) << c.text;
  // Null is turned down although the empty text is accepted.
  EXPECT_FALSE(CMyTrayDlg::IsPhoneNumber(nullptr));

  RecordingTrayShell shell;
  SessionTray tray(shell);
  std::string a, b, c, d;
  // Both formatters hand the number back as it came and leave the four output texts empty, which
  // the joined text at the end checks in one go.
  EXPECT_EQ(tray.FormatOutgoingNumber("+49 (30) 12", a, b, c, d), "+49 (30) 12");
  EXPECT_EQ(tray.FormatIncomingNumber("0049-30", a, b, c, d), "0049-30");
  EXPECT_EQ(a + b + c + d, "");
}

// The request texts the window composes but nothing sends.
TEST(TrayUnsentRequests, TheirTextsCarryTheKeysInOrder) {
  platform::ui::testing::App();
  RecordingTrayShell shell;
  SessionTray tray(shell);
  // Forward, Pickup and GroupPickup take their line from this selection; Conference and Transfer
  // are given theirs as an argument, which is why their texts carry 1 and 2.
  tray.m_selectedLineId = 3;
  struct Case {
    std::string got, expected;
  } cases[] = {
      {tray.Forward("200"), "ViewClass=LineForward\r\nNumber=200\r\nline_id=3\r\n"},
      {tray.Pickup("201"), "ViewClass=LinePickup\r\nline_id=3\r\nType=Directed\r\nNumber=201\r\n"},
      {tray.GroupPickup("202"), "ViewClass=LinePickup\r\nline_id=3\r\nType=Group\r\nNumber=202\r\n"},
      {tray.Conference(1, "203"),
       "ViewClass=LineConference\r\nline_id=1\r\nName=Parleon User\r\nNumber=203\r\nCompany=Zorvane\r\n"},
      {tray.Conference(1, ""), ""},
      {tray.Transfer(2, "204"),
       "ViewClass=LineTransfer\r\nline_id=2\r\nName=Parleon User\r\nNumber=204\r\nCompany=Zorvane\r\n"},
      {tray.Transfer(2, nullptr), ""},
      {tray.KeepAlive(), "ViewClass=KeepAliveRequest\r\nId=CallInfoKeepAlive\r\n"},
      {tray.Forward("20\r\nNumber=666"), ""},  // a value that would add a line is refused
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

// What the listeners report of a connection that ended before or after its log-in.
TEST(TrayConnectionErrors, ANetworkErrorIsShownTheFirstTimeAndWhileAReconnectIsDueAndEachLeavesTheLoggedOutLook) {
  platform::ui::testing::App();
  TempRoot root;
  // Collected by the answerer through a reference, so it has to live as long as the answerer is
  // installed.
  std::vector<MessageBoxCall> boxes;
  // The adapter check may add its own box (no adapter is named here); only
  // the network-error boxes are counted.
  SetMessageBoxAnswerer([&](const MessageBoxCall& call) {
    // A match at position 0 keeps just the network-error boxes; any other box is answered with OK
    // as well but not counted.
    if (call.text.rfind(u"Cannot reach", 0) == 0) boxes.push_back(call);
    return kIdOk;
  });
  RecordingTrayShell shell;
  RecordingServerView view;
  SessionTray tray(shell);
  tray.SetServerView(&view);
  // The cases build on each other, because one window serves them all: the first uses up the
  // first-time box, the second adds none, and the third brings the total to 2 because a reconnect
  // is due.
  struct Case {
    const char* what;
    bool reconnectPending;
    size_t boxes;  // shown so far
  } cases[] = {
      {"the first report", false, 1},
      {"a later one with no reconnect due", false, 1},
      {"a later one while a reconnect is due", true, 2},
  };
  for (const Case& c : cases) {
    // Connected and logged in are set again for each case, so that finding them false afterwards
    // is the work of this report and not left over from the one before.
    tray.m_reconnectPending = c.reconnectPending;
    tray.m_connected = true;
    tray.m_loggedIn = true;
    tray.ProcessSiporaNetworkError();
    EXPECT_EQ(boxes.size(), c.boxes) << c.what;
    EXPECT_FALSE(tray.m_reconnectPending) << c.what;
    EXPECT_FALSE(tray.m_connected) << c.what;
    EXPECT_FALSE(tray.m_loggedIn) << c.what;
    EXPECT_EQ(view.Last("logout"), "hidden") << c.what;
    // The kind is needed here because the log-in button is also enabled and disabled, and such a
    // call may be the newer one.
    EXPECT_EQ(view.Last("login", "visible"), "shown") << c.what;
  }
  EXPECT_EQ(boxes[0].text, u"Cannot reach XKU server. Please verify your network setting and XKU server's address");
  EXPECT_EQ(boxes[0].caption, u"Parleon Office");

  // In SIP mode the hub admits a log-in once the site's registrar accepts it: the box names that registrar.
  hub_testing::MakeHubKey();
  // From here the box gains a second line with the registrar. The address is read when the error
  // is reported, so the window made earlier picks it up without being created again.
  hub_testing::HubKey().WriteDword("LSS Mode", 1);
  hub_testing::HubKey().WriteString("System Registrar URI", "sip:registrar.example.com");
  // The first-time box is already spent, so without a reconnect due this report would show nothing
  // and the count would stay at 2.
  tray.m_reconnectPending = true;
  tray.ProcessSiporaNetworkError();
  // An assertion rather than an expectation, because the third box is read right after it.
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[2].text, u"Cannot reach XKU server. Please verify your network setting and XKU server's address\n"
                           u"SIP registrar: sip:registrar.example.com");

  // A time-out of the hub schedules the next log-in on the reconnect timer.
  CMyTrayDlg::siporaTimerCount = 2;
  tray.ProcessSiporaInternalServerError();
  // The counter belongs to the class and not to one window, hence the explicit 2 before the call;
  // the call raises it to 3. The log-in button is disabled while the retry is due, and the refusal
  // further down enables it again.
  EXPECT_TRUE(tray.m_reconnectPending);
  EXPECT_EQ(CMyTrayDlg::siporaTimerCount, 3);
  EXPECT_EQ(view.Last("login", "enabled"), "disabled");

  // Refused: the box, and no reconnect.
  tray.ProcessSiporaAuthenticationFailed();
  EXPECT_TRUE(tray.m_authFailedShown);
  EXPECT_EQ(view.Last("login", "enabled"), "enabled");
  // The answerer refers to the local list of boxes, so it has to be removed before that list ends
  // with the test.
  SetMessageBoxAnswerer(nullptr);
}

// ---- log-in outcomes against the scripted hub -------------------------------------------------------------------

class TrayLogInOutcome : public TrayFixture {
 protected:
  // The scripted hub playing outcome; its port becomes the hub's setting.
  void StartServer(const std::string& outcome) {
    // The child picks the port and announces it as its first line. Waiting for that line puts the
    // right port into the settings before a test starts the window.
    server_ = std::make_unique<Child>(testing_support::BinDir() / "scripted_login_server",
                                      std::vector<std::string>{outcome});
    std::string line;
    ASSERT_TRUE(server_->ReadLine(line));
    ASSERT_EQ(line.rfind("port ", 0), 0u) << line;
    // The five characters of "port " are cut off, so "port 40123" stores 40123.
    WriteHubPort(static_cast<uint32_t>(std::stoi(line.substr(5))));
  }
  void TearDown() override {
    // The window and its client end while the server is still running; the server is stopped after
    // them.
    TrayFixture::TearDown();
    server_.reset();
  }

  // Constructed with the fixture and so before SetUp, which means that the window's set-up and the
  // settings written by the tests already use this root.
  TempRoot root_;
  std::unique_ptr<Child> server_;
};

TEST_F(TrayLogInOutcome, EachRefusalShowsItsBoxOnce) {
  // These three outcomes are final: the window shows its box, stays disconnected, sets no
  // reconnect timer and leaves the log-in button usable for another try. A server error, tested
  // further down, is retried instead.
  struct Case {
    const char* outcome;
    std::u16string text, caption;
    uint32_t type;
  } cases[] = {
      {"refuse", u"Failed to authenticate with Parleon Office server\nPlease make sure username and password are correct",
       u"Parleon Ofice", kMbOk},
      {"conflict", u"FATAL ERROR: Invalid version", u"Parleon Ofice", kMbOk | kMbIconError},
      {"protocol", u"FATAL ERROR: Invalid version", u"Parleon Ofice", kMbOk | kMbIconError},
  };
  for (const Case& c : cases) {
    StartServer(c.outcome);
    // One fixture serves the three outcomes, so the boxes of the previous one are dropped before
    // the next window starts.
    boxes.clear();
    StartTray();
    PumpMessages(300);  // anything a second report would bring
    ASSERT_EQ(boxes.size(), 1u) << c.outcome;
    EXPECT_EQ(boxes[0].text, c.text) << c.outcome;
    EXPECT_EQ(boxes[0].caption, c.caption) << c.outcome;
    EXPECT_EQ(boxes[0].type, c.type) << c.outcome;
    EXPECT_FALSE(tray_->m_connected) << c.outcome;
    EXPECT_FALSE(tray_->m_reconnectPending) << c.outcome;
    EXPECT_FALSE(tray_->HasTimer(MY_SIPORA_RECONNECT_TIMER)) << c.outcome;
    EXPECT_TRUE(tray_->m_serverPage.IsControlEnabled(CTabPageServer::IDC_BUTTON_LOGIN)) << c.outcome;
    // The window is ended before its server, and both before the next outcome writes another port.
    tray_.reset();
    server_.reset();
  }
}

TEST_F(TrayLogInOutcome, NoHubOffersTheRestartOfTheServicesWhichRunsAfterTheLogInReturned) {
  // A port bound and never listened on: the connection is refused at once.
  int closed = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at 0, so bind picks a free one and getsockname tells which. The socket stays
  // open to the end of the test, which keeps another program from taking the port and listening on
  // it.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length);
  // The address holds the port in network byte order, whereas the setting holds the plain number.
  WriteHubPort(ntohs(address.sin_port));

  LogCapture log(5, true, LogCapture::Root::kCurrent);
  StartTray();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Parleon Local SIP Server service is not running.\nPress [OK] to restart SIP service");
  EXPECT_EQ(boxes[0].caption, u"Parleon Ofice");
  EXPECT_EQ(boxes[0].type, kMbOk | kMbIconError);
  // The reconnect stays due although the box was answered, unlike after a refusal of the log-in.
  EXPECT_TRUE(tray_->m_reconnectPending);
  EXPECT_FALSE(Reached("OnStopServices"));  // posted, not run inside the log-in
  ASSERT_TRUE(PumpUntil([&] { return Reached("OnStartServices"); }));
  const auto& reached = tray_->HandlersReached();
  auto stop = std::find(reached.begin(), reached.end(), "OnStopServices");
  auto start = std::find(reached.begin(), reached.end(), "OnStartServices");
  // If the stop had not run, its iterator would be the end of the list and this comparison would
  // fail as well.
  EXPECT_LT(stop, start);
  const std::string text = log.Text();
  // The first text marks the end of the connect call, and its place before the command shows that
  // the restart began after that call had returned. A missing first text gives npos, the largest
  // value, and fails too.
  EXPECT_LT(text.find("[-] [CMyTrayDlg::SIPoraConnect]"), text.find("[CMyTrayDlg::OnStopServices]: command 32993"))
      << text;
  ::close(closed);
}

TEST_F(TrayLogInOutcome, AServerErrorRetriesOnATimerThatGrowsToItsBound) {
  StartServer("server-error");
  // Starting the window already makes one attempt against the failing server. The counter is
  // therefore set to 0 after this line, so that the attempts of the loop are counted from the
  // start.
  StartTray();
  CMyTrayDlg::siporaTimerCount = 0;
  std::vector<int> periods;
  for (int attempt = 1; attempt <= 32; ++attempt) {
    tray_->SIPoraConnect(tray_->m_serverHost.c_str(), tray_->m_serverPort, "user", "password");
    // The period grows by 2000 with each attempt: 500 for the first, 500 + 29 * 2000 = 58500 for
    // the thirtieth and 60500 for the thirty-first. The thirty-second stays at 60500, which is the
    // bound. The indexes below are one less than the attempt's number.
    periods.push_back(tray_->TimerPeriod(MY_SIPORA_RECONNECT_TIMER));
  }
  EXPECT_EQ(std::vector<int>(periods.begin(), periods.begin() + 6),
            (std::vector<int>{500, 2500, 4500, 6500, 8500, 10500}));
  EXPECT_EQ(periods[29], 58500);
  EXPECT_EQ(periods[30], 60500);
  EXPECT_EQ(periods[31], 60500);
  EXPECT_TRUE(tray_->m_reconnecting);
  EXPECT_TRUE(tray_->m_reconnectPending);
  // A server error is retried without a word to the user, so 33 failed attempts bring up no box.
  EXPECT_TRUE(boxes.empty());
  // The last attempt left the timer running; it is removed so that no further log-in comes from
  // it.
  tray_->KillTimer(MY_SIPORA_RECONNECT_TIMER);
}

TEST_F(TrayLogInOutcome, TheLogInUsesTheHubWordAndTheDatabaseTrackerIsSubscribedAsDBTracker) {
  // Written before the server and the window start, because the log-in that reads these words
  // happens while the window is created.
  fs::create_directories(support::HubLogInFile().parent_path());
  { std::ofstream(support::HubLogInFile()) << "hubword42\nDatabaseTrackerPassword=trackword7\n"; }
  fs::permissions(support::HubLogInFile(), fs::perms::owner_read | fs::perms::owner_write);
  StartServer("accept");
  StartTray();
  std::vector<std::string> lines;
  PumpUntil(
      [&] {
        // The child's lines are read between the window's messages, each read waiting 10 ms at
        // most, so that the client can go on while the test waits. The wait ends when the newest
        // line is a subscription.
        std::string line;
        while (server_->ReadLine(line, 10)) lines.push_back(line);
        return !lines.empty() && lines.back().rfind("subscribe ", 0) == 0;
      },
      15000);
  // The hub's word appears twice in the log-in line, while the subscription uses the tracker's own
  // word from the second line of the file.
  ASSERT_TRUE(std::find(lines.begin(), lines.end(), "login zvPopup_FreeToolbar hubword42 hubword42") != lines.end())
      << ::testing::PrintToString(lines);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "subscribe zvLocalAvailabilityTracker Availability.zvDatabaseServer DBTracker trackword7");
  // The answer is handled by the window's messages, so its record goes only while these are
  // pumped.
  ASSERT_TRUE(PumpUntil([&] { return tray_->m_pendingResponses.empty(); })) << "the 200 forgets the record";
}

// The account read, the call controller's availability is asked of the hub's tracker as user "zvTracker" with
// the word of the user's log-in file.
TEST_F(TrayLogInOutcome, TheAccountSubscribesToTheCallControllersAvailabilityAsZvTracker) {
  fs::create_directories(support::HubLogInFile().parent_path());
  { std::ofstream(support::HubLogInFile()) << "hubword42\nCallControllerTrackerPassword=ccword9\n"; }
  // Write permission for the owner does no harm to the file's use; what would make it ignored is
  // that others may read it.
  fs::permissions(support::HubLogInFile(), fs::perms::owner_read | fs::perms::owner_write);
  StartServer("accept");
  StartTray();
  const std::string tracker = "subscribe zvLocalAvailabilityTracker Availability.zvCallController zvTracker ccword9";
  std::vector<std::string> lines;
  // The lines are kept outside the lambda and added to by each call, so a line that came in during
  // the first search can still be found by the second.
  auto seen = [&](const std::string& wanted) {
    return PumpUntil(
        [&] {
          std::string line;
          while (server_->ReadLine(line, 10)) lines.push_back(line);
          return std::any_of(lines.begin(), lines.end(),
                             [&](const std::string& l) { return l.find(wanted) != std::string::npos; });
        },
        15000);
  };
  // The log-in's own subscription comes first; the call controller's waits for the account.
  ASSERT_TRUE(seen("Availability.zvDatabaseServer")) << ::testing::PrintToString(lines);
  // Looked for among the lines read up to the database subscription, so it shows the order: the
  // tracker's word for the call controller is not used before an account is there.
  EXPECT_EQ(std::find(lines.begin(), lines.end(), tracker), lines.end()) << "not before the account";

  // The account is made by hand and given straight to the result handler. A Count of 1 stands for
  // one record found, and the move hands the message over to the window.
  auto account = std::make_unique<LoginQueryResultMessage>();
  account->Count = 1;
  account->user.UsersID = 7;
  account->user.PhoneName = "SEP0007";
  account->user.PhonePassword = "ph7";
  tray_->ProcessUserInfoQueryResult(std::move(account));
  EXPECT_TRUE(seen(tracker)) << ::testing::PrintToString(lines);
  EXPECT_TRUE(tray_->m_accountLoaded);
}

// The adapter the hub reports it runs on joins the preferred ones when the log-in completes.
TEST(TrayPreferredAdapters, TheAdapterInUseIsAddedOnceAndTheListWrittenBack) {
  platform::ui::testing::App();
  // The MAC part of the status record decides. An adapter that is present is appended behind a
  // semicolon unless the list already has it, so the order of the user's list is kept. The address
  // ending in 99 belongs to no adapter here, and then the value is neither changed nor created.
  struct Case {
    const char* what;
    const char* adapter;  // "Adapter" of the hub's status record
    const char* before;   // null: no value
    const char* after;    // null: no value
  } cases[] = {
      {"empty list", "IP:10.0.0.5;MAC:00-1A-2B-3C-4D-05", "", "00-1A-2B-3C-4D-05"},
      {"no list", "IP:10.0.0.5;MAC:00-1A-2B-3C-4D-05", nullptr, "00-1A-2B-3C-4D-05"},
      {"another adapter first", "IP:10.0.0.5;MAC:00-1A-2B-3C-4D-05", "00-1A-2B-3C-4D-01",
       "00-1A-2B-3C-4D-01;00-1A-2B-3C-4D-05"},
      {"already there", "IP:10.0.0.5;MAC:00-1A-2B-3C-4D-05", "00-1A-2B-3C-4D-05;00-1A-2B-3C-4D-01",
       "00-1A-2B-3C-4D-05;00-1A-2B-3C-4D-01"},
      {"no adapter of that address, no list", "IP:10.9.9.9;MAC:00-1A-2B-3C-4D-99", nullptr, nullptr},
      {"no adapter of that address, a list", "IP:10.9.9.9;MAC:00-1A-2B-3C-4D-99", "00-1A-2B-3C-4D-01",
       "00-1A-2B-3C-4D-01"},
  };
  setenv("ZV_GUI_SLEEP_SCALE", "0.1", 1);
  ScriptedCards cards;
  cards.cards = {Card(0x01), Card(0x05)};
  // The source is a pointer to a local object, so it is taken back at the end of the test before
  // that object goes.
  SetAdapterSource(&cards);
  for (const Case& c : cases) {
    // Each case gets its own root, as the list written back by one would otherwise be the starting
    // list of the next.
    TempRoot root;
    hub_testing::MakeHubKey();
    hub_testing::HubKey().WriteString("LastServerStatus", std::string("PID=1\nAdapter=") + c.adapter + "\n");
    if (c.before) hub_testing::HubKey().WriteString("PreferredMacAddresses", c.before);
    RecordingTrayShell shell;
    SessionTray tray(shell);  // no window and no client: only the log-in's bookkeeping runs
    tray.ProcessOnSipConnected();
    std::string preferred;
    // The result of the read tells a missing value from an empty one, which the text alone could
    // not: both would leave it empty.
    bool present = hub_testing::HubKey().ReadString("PreferredMacAddresses", preferred) == platform::ERROR_SUCCESS;
    EXPECT_EQ(present, c.after != nullptr) << c.what;
    if (c.after) {
      EXPECT_EQ(preferred, c.after) << c.what;
    }
    EXPECT_TRUE(tray.m_connected) << c.what;
    EXPECT_TRUE(tray.m_loggedIn) << c.what;
  }
  SetAdapterSource(nullptr);
  unsetenv("ZV_GUI_SLEEP_SCALE");
}

// ---- the session at the hub ---------------------------------------------------------------------------------

class TraySession : public TrayFixture {
 protected:
  void SetUp() override {
    TrayFixture::SetUp();
    // The hub is a member and so exists before SetUp. The log is captured once the hub is ready,
    // so the window's whole log-in falls into it.
    ASSERT_TRUE(hub_.Ready()) << hub_.Status();
    log_ = std::make_unique<LogCapture>(5, true, LogCapture::Root::kCurrent);
  }
  void TearDown() override {
    // The window is ended before the capture is given up, so what it logs while closing is still
    // caught.
    TrayFixture::TearDown();
    log_.reset();
  }
  // The window logged in, with the agents up after its subscription to the database agent.
  void LogIn() {
    // The order matters. The window logs in first and subscribes to the database agent; then the
    // account row is put in place; then the agents log in, and the notice of that makes the window
    // ask for its account.
    StartTray();
    ASSERT_TRUE(PumpUntil([&] { return Reached("ProcessOnSipConnected") && tray_->m_pendingResponses.empty(); },
                          15000));
    // The account the window asks for once the database agent is up, with the phone name the window starts
    // with: no call events follow it. The user's own record is not found.
    cc::RowSet account;
    // The row set carries the Id of the window's account query, by which the controller finds the
    // rows to answer with. It is added before the agents log in, because the query follows that at
    // once.
    account.id = "zvPopup_FreeToolbar.LOGIN";
    account.rows = {{{"UsersID", "7"}, {"LoginName", kPlaceholderAccount}, {"PhoneName", "MyInitPhoneName"}}};
    controller_.AddRows(account);
    ASSERT_TRUE(controller_.LogIn(hub_.Port()));
    // The counter of SessionTray shows that the query went out; the waits after it cover the
    // answers.
    ASSERT_TRUE(PumpUntil([&] { return tray_->accountQueries > 0; }, 15000));
    // Both results handled and the subscription that the account brings answered, before the test's requests.
    ASSERT_TRUE(PumpUntil([&] { return Reached("ProcessUserInfoQueryResult") && Reached("ProcessGetContactQueryResult") &&
                                       tray_->m_pendingResponses.empty(); },
                          15000));
    // What else the account brings comes in its own time: the tracker's notice that the call controller is up,
    // which subscribes to the call events of whatever phone name the test has set by then, and the speed dials,
    // which go untracked to the directory agent. Both are settled before the test's requests.
    ASSERT_TRUE(PumpUntil([&] { return Reached("ProcessCallControllerConnected") && SpeedDialsAnswered(); }, 15000));
  }
  bool SpeedDialsAnswered() {
    // The speed dials leave no record among the pending responses, so the controller's own list
    // has to tell whether their query came in and was answered.
    for (const cc::Request& r : controller_.Requests("DirQuery"))
      if (cc::Value(r.Text(), "Id") == "XkuSpeedDial" && r.answered) return true;
    return false;
  }
  // The requests the controller recorded after the first skip, as texts.
  std::vector<std::string> Texts(const std::string& kind = "") {
    // With no kind given the requests of every kind are returned, in the order in which the
    // controller lists them.
    std::vector<std::string> texts;
    for (const cc::Request& r : controller_.Requests(kind)) texts.push_back(r.Text());
    return texts;
  }
  // Waits until every request sent so far has reached the controller: a marker of its own behind them.
  void Barrier() {
    // The first marker is line -1001, the next -1002, so an earlier barrier's marker is not
    // mistaken for this one and no real line has such a number. The line end belongs to the text
    // searched for, so that -1001 does not match inside -10010. Tests call this before they check
    // that nothing was sent, since an empty list could otherwise just mean that a request is still
    // on its way.
    const std::string marker = "line_id=" + std::to_string(-1000 - ++markers_) + "\r\n";
    tray_->SendSelectedLineNotification(-1000 - markers_);
    ASSERT_TRUE(PumpUntil([&] {
      for (const std::string& text : Texts("LineSelected"))
        if (text.find(marker) != std::string::npos) return true;
      return false;
    }));
  }

  // Bounded waits that keep the window's messages running meanwhile.
  bool WaitRequests(const std::string& kind, size_t count) {
    // The count is that of the whole test and not of the requests since the last wait, so later
    // waits add what came before, as in 2 + 6.
    return PumpUntil([&] { return controller_.Requests(kind).size() >= count; }, 15000);
  }
  bool WaitSubscriptions(size_t count) {
    return PumpUntil([&] { return controller_.Subscriptions().size() >= count; }, 15000);
  }

  // The phone with one connected call: call 7 on line 2 at button 1, the phone's user 1001.
  void ConnectedCall() {
    CCallInfo call;
    call.setCallID(7);
    call.setLineID(2);
    call.setButtonID(1);
    call.setCallState(CALL_STATE_CONNECTED);
    EphoneDn dn;
    dn.addCall(&call);
    EphoneButton button;
    button.setID(0);
    button.setDn(dn);
    tray_->m_phone.setTotalButtons(1);
    tray_->m_phone.setButton(button);
    tray_->m_phone.setUsername("1001");
  }

  int markers_ = 0;
  hub_testing::HubService hub_;
  cc::ScriptedController controller_;
  std::unique_ptr<LogCapture> log_;
};

TEST_F(TraySession, LogsInShowsTheLoggedInLookAndFollowsTheDatabaseAgent) {
  LogIn();
  const std::string text = log_->Text();
  // The two progress texts differ only in their ends: blanks while the log-in runs, "OK" once it
  // is done. Both have to be in the log, in this order.
  const size_t logging = text.find("Progress: Logging in to Parleon...  ");
  const size_t done = text.find("Progress: Logging in to Parleon... OK");
  EXPECT_NE(logging, std::string::npos) << text;
  EXPECT_LT(logging, done) << text;
  EXPECT_NE(text.find("Subscription for event \"Availability.zvDatabaseServer\" from zvLocalAvailabilityTracker is "
                      "authorized"),
            std::string::npos)
      << text;
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(tray_->m_connected);
  EXPECT_TRUE(tray_->m_loggedIn);
  const CTabPageServer& page = tray_->m_serverPage;
  EXPECT_FALSE(page.IsControlShown(CTabPageServer::IDC_BUTTON_LOGIN));
  EXPECT_FALSE(page.IsControlShown(CTabPageServer::IDC_BUTTON_RESET));
  EXPECT_TRUE(page.IsControlShown(CTabPageServer::IDC_BUTTON_LOGOUT));
  EXPECT_EQ(page.FieldText(CTabPageServer::IDC_DATABASE_STATUS), "Connected");
  EXPECT_EQ(tray_->m_databaseServerStatus, 0);

  // The connected flag is read through a utilities object of its own, so it is checked as
  // something another user of the settings would see, not just as a field of the window.
  IXKUUtils* config = CreateUtilsObject();
  EXPECT_TRUE(config->GetSipConnected());
  DestroyUtilsObject(config);

  // Taken before the log-out, because the handler may already have run while the agents were not
  // yet up.
  const size_t downs = ReachedCount("ProcessDatabaseServerDisconnected");
  controller_.LogOut(cc::kDatabaseServer);
  ASSERT_TRUE(PumpUntil([&] { return ReachedCount("ProcessDatabaseServerDisconnected") > downs; }, 15000));
  EXPECT_EQ(page.FieldText(CTabPageServer::IDC_DATABASE_STATUS), "Disconnected");
}

TEST_F(TraySession, TheCallEventSubscriptionWaitsForAPhoneNameAndItsAnswerStartsOneLineQuery) {
  controller_.AddButton(cc::Button(0, 1, "1001"));
  LogIn();
  // The start-up phone name counts as no name whatever its case. The handler has finished when
  // SendMessage returns, so a subscription would already stand among the pending responses.
  for (const char* initial : {"MyInitPhoneName", "myinitphonename", "MYINITPHONENAME"}) {
    tray_->m_phoneName = initial;
    tray_->SendMessage(WM_CALLCONTROLLER_CONNECTED);
  }
  EXPECT_TRUE(tray_->m_pendingResponses.empty());
  // An empty list of subscriptions means something only after a later request has arrived.
  Barrier();
  EXPECT_TRUE(controller_.Subscriptions().empty());

  tray_->m_phoneName = "1001";
  tray_->m_phonePassword = "phonepw";
  tray_->SendMessage(WM_CALLCONTROLLER_CONNECTED);
  ASSERT_TRUE(WaitSubscriptions(1));
  // The phone name serves both as the end of the event and as the user, and the phone's password
  // goes with it.
  EXPECT_EQ(controller_.Subscriptions()[0].event, "Call.Phone.1001");
  EXPECT_EQ(controller_.Subscriptions()[0].user, "1001");
  EXPECT_EQ(controller_.Subscriptions()[0].password, "phonepw");
  ASSERT_TRUE(WaitRequests("LineQuery", 1));
  PumpMessages(500);  // the line's answers and the hub's 200 come back meanwhile
  EXPECT_EQ(Texts("LineQuery"), (std::vector<std::string>{"ViewClass=LineQuery\r\nId=XkuLineQuery\r\nphone_id=1001\r\n"}));
  const std::string text = log_->Text();
  EXPECT_NE(text.find("Progress: Acquiring lines for phone [1001]"), std::string::npos) << text;
  // The controller's list shows that one query arrived, the log that one was sent; together they
  // rule out a second that was sent and lost.
  EXPECT_EQ(Count(text, "[CMyTrayDlg::QueryLine]: Sending LineQuery Message"), 1u);
}

TEST_F(TraySession, ATimedOutLineQueryIsSentOnceMoreAndAChainOfTimeOutsEndsAfterFiveResends) {
  LogIn();
  tray_->m_phoneName = "1001";
  // The 1 limits the time-out to one request: the first query fails, its resend is answered
  // normally, and the total is 2.
  controller_.AnswerWith("LineQuery", 408, 1);
  tray_->QueryLine();
  ASSERT_TRUE(WaitRequests("LineQuery", 2));
  PumpMessages(500);
  EXPECT_EQ(controller_.Requests("LineQuery").size(), 2u);
  ASSERT_TRUE(PumpUntil([&] { return tray_->m_pendingResponses.empty(); }));

  // Without a limit each query times out now. The second chain makes 6 requests, the query itself
  // and 5 resends, which come on top of the 2 above.
  controller_.AnswerWith("LineQuery", 408);
  tray_->QueryLine();
  ASSERT_TRUE(WaitRequests("LineQuery", 2 + 6));
  ASSERT_TRUE(PumpUntil([&] { return tray_->m_pendingResponses.empty(); }, 15000));
  PumpMessages(500);
  EXPECT_EQ(controller_.Requests("LineQuery").size(), 2u + 6u);
  // Each resend went under its own CSeq.
  std::vector<int> cseqs;
  for (const cc::Request& r : controller_.Requests("LineQuery")) cseqs.push_back(r.cseq);
  std::sort(cseqs.begin(), cseqs.end());
  // In the sorted list equal numbers would be neighbours, so finding no such pair proves them
  // distinct. A resend under an old number could not be told from the request it replaces.
  EXPECT_EQ(std::adjacent_find(cseqs.begin(), cseqs.end()), cseqs.end());
  EXPECT_NE(log_->Text().find("given up after 5 resends"), std::string::npos);
}

TEST_F(TraySession, ATimedOutTrackedMessageIsResentWithItsChainBoundAndARefusalForgetsIt) {
  LogIn();
  controller_.AnswerWith("LinePark", 408);
  // Park sends nothing without a connected call, so the phone is given one first.
  ConnectedCall();
  tray_->Park("ignored");
  ASSERT_TRUE(WaitRequests("LinePark", 6));
  ASSERT_TRUE(PumpUntil([&] { return tray_->m_pendingResponses.empty(); }, 15000))
      << controller_.Requests("LinePark").size() << " parks sent";
  PumpMessages(300);
  EXPECT_EQ(controller_.Requests("LinePark").size(), 6u);
  {
    // The list is read under its lock, and the block releases the lock before the next park is
    // sent and the window's messages run again.
    utils::CriticalSectionLock guard(tray_->m_sentRequestsLock);
    EXPECT_TRUE(tray_->m_sentRequests.empty());
  }

  // A 404 is an answer and not a time-out, so the request is sent once and dropped: 6 from the
  // chain above and 1 more make 7.
  controller_.AnswerWith("LinePark", 404);
  tray_->Park(nullptr);
  ASSERT_TRUE(WaitRequests("LinePark", 7));
  ASSERT_TRUE(PumpUntil([&] { return Reached("ProcessOnResponseRefused"); }));
  EXPECT_TRUE(tray_->m_pendingResponses.empty());
  utils::CriticalSectionLock guard(tray_->m_sentRequestsLock);
  EXPECT_TRUE(tray_->m_sentRequests.empty());
}

TEST_F(TraySession, ATimedOutCallEventSubscriptionIsRenewedWhileLoggedInOnly) {
  LogIn();
  tray_->m_phoneName = "1001";
  // A number far above those the session has used, so that the record made by hand does not fall
  // on a real request.
  const unsigned lost = 900001;
  // The record is entered as if a subscription had been sent, and the error message then reports
  // it as lost. This tests the renewal without waiting for a real time-out.
  tray_->trackResponse(lost, SIPMSG_SUBSCRIBE, 0, "zvCallController", "Call.Phone.1001", "");
  tray_->SendMessage(WM_RESPONSE_ERROR, lost);
  ASSERT_TRUE(WaitSubscriptions(1));
  // The renewal runs under a new number, so the old record has to be gone even while the new one
  // still waits for its answer.
  EXPECT_EQ(tray_->m_pendingResponses.count(lost), 0u);
  ASSERT_TRUE(PumpUntil([&] { return tray_->m_pendingResponses.empty(); }));

  tray_->m_connected = false;
  tray_->trackResponse(lost, SIPMSG_SUBSCRIBE, 0, "zvCallController", "Call.Phone.1001", "");
  tray_->SendMessage(WM_RESPONSE_ERROR, lost);
  // This record is handled with the window connected again, so its kind alone decides that it is
  // not renewed.
  tray_->trackResponse(lost + 1, SIPMSG_SUBSCRIBE, 0, "zvLocalAvailabilityTracker", "Availability.zvCallController", "");
  tray_->m_connected = true;
  tray_->SendMessage(WM_RESPONSE_ERROR, lost + 1);  // a lost availability subscription is not renewed
  EXPECT_TRUE(tray_->m_pendingResponses.empty());
  Barrier();
  EXPECT_EQ(controller_.Subscriptions().size(), 1u);
}

// The same through the controller: its 408 to the SUBSCRIBE comes back over the hub, with the refusal that
// follows it for the same CSeq.
TEST_F(TraySession, TheControllersTimeOutOfTheCallEventSubscriptionResendsItWhileLoggedInOnly) {
  LogIn();
  tray_->m_phoneName = "1001";
  tray_->m_phonePassword = "phonepw";
  // One refusal with 408: the first subscription is turned down and the resent one granted.
  controller_.AnswerSubscriptionsWith(408, 1);
  tray_->SendMessage(WM_CALLCONTROLLER_CONNECTED);
  ASSERT_TRUE(WaitSubscriptions(2));
  // An empty list alone could also be the moment between the dropped record and the resend, so the
  // flag set by a granted subscription is awaited too.
  ASSERT_TRUE(PumpUntil([&] { return tray_->m_pendingResponses.empty() && tray_->m_callEventSubscribed; }));
  Barrier();
  std::vector<cc::Subscription> subscriptions = controller_.Subscriptions();
  ASSERT_EQ(subscriptions.size(), 2u);
  for (const cc::Subscription& s : subscriptions) {
    EXPECT_EQ(s.event, "Call.Phone.1001");
    EXPECT_EQ(s.user, "1001");
    EXPECT_EQ(s.password, "phonepw");
  }
  EXPECT_FALSE(subscriptions[0].granted);
  EXPECT_TRUE(subscriptions[1].granted);
  EXPECT_NE(subscriptions[0].cseq, subscriptions[1].cseq);

  // The handler has already run for the first half of the test, so the wait below looks for one
  // run more.
  const size_t errors = ReachedCount("ProcessOnResponseError");
  controller_.AnswerSubscriptionsWith(408, 1);
  // Cleared after the log-in and before the message: the subscription still goes out, as the
  // third, but its time-out finds the window disconnected and is not followed by a fourth.
  tray_->m_connected = false;
  tray_->SendMessage(WM_CALLCONTROLLER_CONNECTED);
  ASSERT_TRUE(WaitSubscriptions(3));
  ASSERT_TRUE(PumpUntil([&] { return ReachedCount("ProcessOnResponseError") > errors; }));
  // Set again only after the error has been handled, since the handler decides by this flag.
  tray_->m_connected = true;
  EXPECT_TRUE(tray_->m_pendingResponses.empty());
  Barrier();
  EXPECT_EQ(controller_.Subscriptions().size(), 3u);
}

TEST_F(TraySession, EachCallActionSendsItsExactText) {
  LogIn();
  tray_->m_phoneName = "1001";
  // Hold takes its call from here: the line comes from the argument, the call number is this 12.
  tray_->m_connectedCallId = 12;
  // The entries are found by line number: Answer(4) finds call 44 and UnHold(5) call 55. Both
  // carry a phone of their own, "deskphone", which has to appear in the text in place of the
  // window's 1001. A line without an entry is still sent, with -1 for line and call and an empty
  // phone.
  CallInfoMessage offered;
  offered.line_id = 4;
  offered.call_id = 44;
  offered.phone_id = "deskphone";
  tray_->m_answerMenuCalls[4] = offered;
  CallInfoMessage held = offered;
  held.line_id = 5;
  held.call_id = 55;
  tray_->m_resumeMenuCalls[5] = held;

  struct Case {
    const char* what;
    std::function<void()> act;
    std::string text;  // empty: nothing is sent
  } cases[] = {
      {"dial through the dial plan, blanks kept", [&] { tray_->DialPlanTransform("0049 30 123"); },
       "ViewClass=LineDial\r\nline_id=0\r\naddress_id=0\r\nphone_id=1001\r\nName=XKUCallInfo\r\nNumber=0049 30 "
       "123\r\nCompany=Zorvane\r\n"},
      {"dial an empty number", [&] { tray_->DialPlanTransform(""); }, ""},
      {"dial no number", [&] { tray_->DialNoLineId(nullptr); }, ""},
      {"hang up with another phone given", [&] { tray_->HangUp(2, 7, "otherphone"); },
       "ViewClass=LineHangup\r\nline_id=2\r\ncall_id=7\r\nphone_id=1001\r\n"},
      {"hang up the last call of none", [&] { tray_->HangupNoLineId(); },
       "ViewClass=LineHangup\r\nline_id=-1\r\ncall_id=-1\r\nphone_id=1001\r\n"},
      {"answer the offered call", [&] { tray_->Answer(4); },
       "ViewClass=LineAnswer\r\nline_id=4\r\ncall_id=44\r\nphone_id=deskphone\r\n"},
      {"answer a line with no entry", [&] { tray_->Answer(9); },
       "ViewClass=LineAnswer\r\nline_id=-1\r\ncall_id=-1\r\nphone_id=\r\n"},
      {"hold", [&] { tray_->Hold(3); }, "ViewClass=LineHold\r\nline_id=3\r\ncall_id=12\r\nphone_id=1001\r\n"},
      {"resume the held call", [&] { tray_->UnHold(5); },
       "ViewClass=LineUnhold\r\nline_id=5\r\ncall_id=55\r\nphone_id=deskphone\r\n"},
      {"resume a line with no entry", [&] { tray_->UnHold(6); },
       "ViewClass=LineUnhold\r\nline_id=-1\r\ncall_id=-1\r\nphone_id=\r\n"},
      {"park without a connected call", [&] { tray_->Park("200"); }, ""},
      {"group pickup", [&] { tray_->GroupPickup(); },
       "ViewClass=LinePickup\r\nType=Group\r\nline_id=0\r\naddress_id=0\r\nNumber=1\r\nphone_id=1001\r\n"},
      {"selected line", [&] { tray_->SendSelectedLineNotification(2); }, "ViewClass=LineSelected\r\nline_id=2\r\n"},
      // Last: the phone keeps the connected call from here on.
      {"park the connected call", [&] { ConnectedCall(); tray_->Park("200"); },
       "ViewClass=LinePark\r\nline_id=2\r\naddress_id=1\r\ncall_id=7\r\nphone_id=1001\r\nName=\r\nCompany=\r\n"},
  };
  for (const Case& c : cases) {
    // Counted before the action, so that what earlier cases and the log-in sent can be cut off the
    // front; what stays is this case's request, if there is one, and the barrier's.
    const size_t before = controller_.Requests().size();
    c.act();
    Barrier();
    std::vector<std::string> texts = Texts();
    texts.erase(texts.begin(), texts.begin() + static_cast<long>(before));
    texts.pop_back();  // the barrier's own
    // An action that must send nothing is compared with an empty list, so an unexpected request
    // fails the case too.
    EXPECT_EQ(texts, c.text.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.text}) << c.what;
  }
}

// The balloons' requests leave on the tray window's own client, each as the whole text with its zero byte.
TEST_F(TraySession, EachBalloonButtonSendsTheExactTextOfItsRowOnTheTraysClient) {
  LogIn();
  tray_->m_phoneName = "1001";
  BalloonList list;
  CBalloonHelp* balloon =
      CBalloonHelp::LaunchBalloon(tray_.get(), "Ada Lovelace", "", {700, 560}, CMyTrayDlg::kReadyIcon, 0,
                                  tray_.get(), "", 0, "5550100", "Analytical", "Engines Ltd", 3, -1, nullptr);
  ASSERT_NE(balloon, nullptr);
  // The balloon is entered in the list and told of it, so the list can close it at the end.
  list.Add(balloon);
  balloon->SetList(&list);
  // Call and phone are set by hand, as no real call stands behind this balloon. The requests below
  // have to name them and not the window's own phone.
  balloon->m_callId = 31;
  balloon->m_phoneId = "SEP0001";
  // The mobile number is what the cell command dials. That one request is the window's and not the
  // balloon's, so it carries the window's phone 1001.
  ContactInfo contact;
  contact.m_mobile = "5550199";
  balloon->SetContact(contact, tray_.get());

  struct Case {
    const char* what;
    std::function<void()> act;
    std::vector<std::string> texts;
  };
  // Makes an action that clicks one button. The id is captured by value, because the action runs
  // long after this parameter has gone.
  auto click = [&](uint32_t id) {
    return [&, id] { balloon->SendMessage(CURLLinkButton::LinkClickedMessage(), id, 0); };
  };
  const Case cases[] = {
      {"answer", click(IDC_BALLOON_ANSWER), {"ViewClass=LineAnswer\r\nline_id=3\r\ncall_id=31\r\nphone_id=SEP0001\r\n"}},
      {"busy", click(IDC_BALLOON_BUSY),
       {"ViewClass=LineDevSpecificDND\r\nPhoneID=SEP0001\r\nLineID=3\r\nCallID=31\r\n"}},
      {"hold", click(IDC_BALLOON_HOLD), {"ViewClass=LineHold\r\nline_id=3\r\ncall_id=31\r\nphone_id=SEP0001\r\n"}},
      {"resume", click(IDC_BALLOON_RESUME),
       {"ViewClass=LineUnhold\r\nline_id=3\r\ncall_id=31\r\nphone_id=SEP0001\r\n"}},
      {"transfer", click(IDC_BALLOON_TRANSFER), {"ViewClass=LineCompleteTransfer\r\nphone_id=SEP0001\r\n"}},
      {"conference", click(IDC_BALLOON_CONFERENCE), {"ViewClass=LineCompleteConference\r\nphone_id=SEP0001\r\n"}},
      {"forward, with no number", click(IDC_BALLOON_FORWARD),
       {"ViewClass=LineForward\r\nphone_id=SEP0001\r\nline_id=3\r\n"}},
      {"the menu's cell number, dialled by the tray",
       [&] { balloon->SendMessage(kMsgCommand, ID_BALLOON_CALL_CELL, 0); },
       {"ViewClass=LineDial\r\nline_id=0\r\naddress_id=0\r\nphone_id=1001\r\nName=XKUCallInfo\r\nNumber=5550199\r\n"
        "Company=Zorvane\r\n"}},
      {"hang up", click(IDC_BALLOON_HANGUP),
       {"ViewClass=LineHangup\r\nline_id=3\r\ncall_id=31\r\nphone_id=SEP0001\r\ntype=EndCall\r\n"}},
  };
  for (const Case& c : cases) {
    const size_t before = controller_.Requests().size();
    c.act();
    Barrier();
    std::vector<cc::Request> got = controller_.Requests();
    got.erase(got.begin(), got.begin() + static_cast<long>(before));
    got.pop_back();  // the barrier's own
    // An assertion, since the loop below reads the expected texts by the same index.
    ASSERT_EQ(got.size(), c.texts.size()) << c.what;
    for (size_t i = 0; i < got.size(); ++i) {
      // The raw bytes are compared, because the closing zero byte is part of the message and could
      // go unnoticed in a comparison of texts.
      EXPECT_EQ(got[i].bytes, c.texts[i] + '\0') << c.what;
      EXPECT_EQ(got[i].agent, cc::kCallController) << c.what;
      EXPECT_EQ(got[i].from, "zvPopup_FreeToolbar") << c.what;
    }
  }
  list.RemoveAll();
  // Balloons go by way of the window's messages, so the test pumps until the count shared by them
  // is back at 0 and none is left for the next test.
  EXPECT_TRUE(PumpUntil([] { return CBalloonHelp::callCount() == 0; }));
}

TEST_F(TraySession, TheWideBalloonsHangUpOfAHeldCallResumesItFirstAndCarriesNoType) {
  LogIn();
  // The wide twin's owner is the program's main window.
  SetMainWindow(tray_.get());
  // The reset hangs on a destructor because a failed assertion returns early, and the main window
  // would then still point to a tray that has been destroyed.
  struct MainWindowReset {
    ~MainWindowReset() { SetMainWindow(nullptr); }
  } reset;
  BalloonListW list;
  CBalloonHelpW* balloon = CBalloonHelpW::LaunchBalloon(tray_.get(), u"Grace Hopper", u"", {700, 560}, "32516", 0,
                                                         nullptr, u"", 0, u"5550123", u"Grace", u"Navy", 6, 0x2);
  ASSERT_NE(balloon, nullptr);
  list.Add(balloon);
  balloon->m_callId = 41;
  balloon->m_phoneId = "SEP0002";
  // The hold sends a request of its own. The barrier behind it makes sure that it has arrived
  // before the requests are counted, so that just those of the hang-up remain.
  balloon->SendMessage(kMsgCommand, IDC_BALLOON_HOLD, 0);
  ASSERT_TRUE(balloon->IsHeld());
  Barrier();
  const size_t before = controller_.Requests().size();
  balloon->SendMessage(CURLLinkButton::LinkClickedMessage(), IDC_BALLOON_HANGUP, 0);
  Barrier();
  std::vector<std::string> texts = Texts();
  texts.erase(texts.begin(), texts.begin() + static_cast<long>(before));
  texts.pop_back();
  // The order is part of the check: a held call is resumed before it is hung up. Unlike the
  // hang-up of the other balloon, this text ends without a type line.
  EXPECT_EQ(texts, (std::vector<std::string>{"ViewClass=LineUnhold\r\nline_id=0\r\ncall_id=41\r\nphone_id=SEP0002\r\n",
                                             "ViewClass=LineHangup\r\nline_id=0\r\ncall_id=41\r\nphone_id=SEP0002\r\n"}));
  list.RemoveAll();
  EXPECT_TRUE(PumpUntil([] { return CBalloonHelpW::callCount() == 0; }));
}

TEST_F(TraySession, AnEmptyPhoneNameShowsThatThePhoneIsNotFoundAndSendsNoLineQuery) {
  LogIn();
  tray_->m_phoneName = "";
  tray_->QueryLine();
  // The query stays marked as pending although nothing was sent.
  EXPECT_TRUE(tray_->m_lineQueryPending);
  Barrier();
  EXPECT_TRUE(controller_.Requests("LineQuery").empty());
  EXPECT_NE(log_->Text().find("Progress: Can't find your phone configuration"), std::string::npos);

  tray_->m_lineResultInProgress = true;  // a result being received: the query waits for it
  tray_->m_phoneName = "1001";
  tray_->QueryLine();
  Barrier();
  EXPECT_TRUE(controller_.Requests("LineQuery").empty());
}

TEST_F(TraySession, NoPasswordOrHubWordReachesTheLog) {
  // The file is in place before the log-in, so the hub's word and both tracker words are really
  // used and would reach the log if they were written anywhere.
  fs::create_directories(support::HubLogInFile().parent_path());
  {
    std::ofstream(support::HubLogInFile())
        << "hubsecret81\nDatabaseTrackerPassword=dbsecret82\nCallControllerTrackerPassword=ccsecret83\n";
  }
  fs::permissions(support::HubLogInFile(), fs::perms::owner_read | fs::perms::owner_write);
  LogIn();
  tray_->m_phoneName = "1001";
  tray_->m_phonePassword = "phonesecret84";
  tray_->SendMessage(WM_CALLCONTROLLER_CONNECTED);
  ASSERT_TRUE(WaitSubscriptions(1));
  // Passwords can also hide inside a request: here one within the query text, in the next request
  // one as a key of its own. Both requests are logged as blocks, so it is their values that have
  // to be left out.
  const std::string account = "ViewClass=DirQuery\r\nId=zvPopup_FreeToolbar.LOGIN\r\nQuery=SELECT * FROM Users WHERE "
                              "LoginName='me' AND Password='querysecret85'\r\nDirType=Personal\r\n";
  tray_->SendMessageRequest(cc::kDatabaseServer, account.c_str(), true);
  tray_->SendMessageRequest(cc::kDatabaseServer, "ViewClass=DirQuery\r\nId=zvPopup_FreeToolbar.GETCONTACT\r\n"
                                                 "TelPassword=telsecret86\r\n", true);
  ASSERT_TRUE(WaitRequests("DirQuery", 2));
  PumpMessages(300);
  const std::string text = log_->Text();
  // Without this the checks below would pass on a log in which the request was not written at all.
  ASSERT_NE(text.find("zvPopup_FreeToolbar.LOGIN"), std::string::npos) << "the request's block is logged";
  // Each secret ends in a different number, so a failure names the one that got through, with up
  // to 300 characters of the log before it. The excerpt is put together only when a check fails,
  // and then the secret has been found, so its position is valid.
  for (const char* secret : {"hubsecret81", "dbsecret82", "ccsecret83", "phonesecret84", "querysecret85",
                             "telsecret86"})
    EXPECT_EQ(text.find(secret), std::string::npos)
        << secret << ": " << text.substr(text.find(secret) < 300 ? 0 : text.find(secret) - 300, 400);
}

}  // namespace
