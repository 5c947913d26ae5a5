// The tray window's line results on the offscreen platform: series of "LineQueryResult" answers as the scripted
// call controller writes them, read as the data listener reads them and handed to the window, the phone model
// they build, the end of each series (progress window, tray icon, server page), and the model's calls replayed as
// call notices; the first-generation line table.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/messaging/WindowMessages.h"
#include "client/shell/MyTrayDlg.h"
#include "client/tests/tray_window_test.h"
#include "client/tests/log_capture.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/fixtures.h"

namespace {

namespace cc = callcontroller_testing;
using namespace platform::ui;
using testing_support::TempRoot;

// The expected log texts below spell this name out, so a change here has to be made there too.
constexpr char kPhone[] = "SEP0001";
constexpr char kQueryId[] = "XkuLineQuery";

constexpr auto Count = testing_support::CountOf;
using testing_support::LineWith;

// The window without a hub session; the Lines submenu's side recorded: each button's item gets 45000 + its id.
class LinesTray : public OfflineTray {
 public:
  explicit LinesTray(TrayShell& shell) : OfflineTray(shell) {}
  // The scan starts at -1 because an answer without an AddressID makes a button with that id. Its
  // sum wraps to 44999, and button 1 gets 45001, the value the auto-line command is checked
  // against.
  void PopulateLinesMenu() override {
    ++populated;
    for (int id = -1; id < 16; ++id)
      if (EphoneButton* button = m_phone.getButton(id)) button->setMenuCommandID(45000 + static_cast<unsigned>(id));
  }
  // Nothing is drawn; the pair is kept so that a case can tell which menu item got which bitmap.
  void addIconItemCommand(Menu&, uint32_t commandId, uint32_t bitmapId) override {
    bitmaps.emplace_back(commandId, bitmapId);
  }
  void AppendLineTableItem(int position) override { tableItems.push_back(position); }

  // The records below start empty with each window, since Start builds a new LinesTray.
  std::vector<std::string> published;
  std::vector<std::pair<uint32_t, uint32_t>> bitmaps;
  std::vector<int> tableItems;
  int populated = 0;

 protected:
  // With no hub session to publish through, the status is kept in the order of the calls.
  void PublishLoginStatus(const char* status) override { published.push_back(status); }
};

// A call-handling button of a series; its id is its Index unless the case says otherwise.
cc::LineAnswer Line(int index, int count) {
  cc::LineAnswer answer = cc::Button(index, count, kPhone);
  // Name becomes the number of the line: index 2 gives "1002".
  answer.Set("AddressID", std::to_string(index)).Set("ButtonFunction", "0").Set("Name", std::to_string(1000 + index));
  return answer;
}

// The answer is taken by value and handed back as a copy, so calls can be nested around Line
// without sharing state.
cc::LineAnswer WithCall(cc::LineAnswer answer, int callId, int state) {
  return answer.Set("CallID", std::to_string(callId)).Set("CallState", std::to_string(state));
}

// A held inbound call 30 on line 7 with every call field the model keeps set.
cc::LineAnswer WithCallFields(cc::LineAnswer answer) {
  // The state set here is a default: a later Set of the same key replaces it, as a test below does
  // with CallState.
  return WithCall(std::move(answer), 30, CALL_STATE_ONHOLD)
      .Set("LineID", "7")
      .Set("CallType", "Inbound")
      .Set("CallerNumber", "5551")
      .Set("CallerName", "Ann")
      .Set("CalledNumber", "1000")
      .Set("CalledName", "Me")
      .Set("Conferenced", "1")
      .Set("Transfered", "1")
      .Set("RedirectNumber", "5559")
      .Set("RedirectName", "Desk")
      .Set("RemoteMultiline", "1");
}

class LineResults : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object has to exist before a window is created.
    platform::ui::testing::App();
    // The setting is process-wide. It is in place before the first window is built, and TearDown
    // removes it so that other tests don't inherit it.
    setenv("ZV_GUI_SLEEP_SCALE", "0.1", 1);
    module_ = xku::ResourcePack::Open(platform::MainModulePath().string());
    ASSERT_TRUE(module_);
    Start();
  }
  void TearDown() override {
    // The window goes first, while the scale it ran under is still set.
    Stop();
    unsetenv("ZV_GUI_SLEEP_SCALE");
  }
  // A window of its own under a machine root and log of its own, subscribed to its phone's call events.
  void Start() {
    // Without this, each assignment below would build the new object while the old one still
    // stood, and two roots would overlap. It also lets a test call Start again for a fresh window.
    Stop();
    root_ = std::make_unique<TempRoot>();
    // kCurrent ties the capture to the root just made, so the root has to come first.
    log_ = std::make_unique<LogCapture>(5, true, LogCapture::Root::kCurrent);
    // The shell and the menu outlive the window, so what the last window left in them is cleared
    // by hand.
    shell_.calls.clear();
    linesMenu_ = Menu();
    tray_ = std::make_unique<LinesTray>(shell_);
    ASSERT_TRUE(tray_->Create(module_.get()));
    // These fields stand in for what a session would have set. With m_callEventSubscribed false,
    // every result would be dropped.
    tray_->m_phoneName = kPhone;
    tray_->m_callEventSubscribed = true;
    // The window borrows the fixture's menu, which is reset in place and keeps its address.
    tray_->m_pLinesMenu = &linesMenu_;
  }
  void Stop() {
    // The order is the reverse of Start: the window may still log while it is destroyed, and the
    // log lies under the root.
    tray_.reset();
    log_.reset();
    root_.reset();
  }
  // The list of handlers keeps growing, so a test that wants the effect of one step compares the
  // counts before and after it.
  size_t Reached(const std::string& name) const {
    const auto& reached = tray_->HandlersReached();
    return static_cast<size_t>(std::count(reached.begin(), reached.end(), name));
  }
  // Each answer's text read as the data listener reads it, and handed to the window in this order.
  void Deliver(const std::vector<cc::LineAnswer>& answers) {
    // Going through the text form brings the parser into play. The handler is called directly, not
    // through the message queue, so its effects can be checked as soon as this returns.
    for (const cc::LineAnswer& answer : answers) {
      auto result = std::make_unique<LineQueryResultV2>();
      result->loadData(answer.Text(kQueryId).c_str());
      tray_->ProcessLinesQueryResultV2(std::move(result));
    }
  }
  // The tray icon shows the resource's picture.
  bool TrayShows(uint32_t icon) const {
    // The window loads its icon itself, so the images are compared and not the pointers. A missing
    // resource or an empty tray icon gives false.
    auto expected = module_->LoadImage("icon", icon);
    const Image* shown = tray_->TrayIconData().hIcon;
    return expected && shown && shown->image() == expected->image();
  }
  std::vector<int> ButtonIds() {
    std::vector<int> ids;
    // The range matches PopulateLinesMenu; a button with an id of 16 or more would not be listed.
    for (int id = -1; id < 16; ++id)
      if (tray_->m_phone.getButton(id)) ids.push_back(id);
    return ids;
  }
  std::vector<int> Parts() const {
    std::vector<int> parts;
    for (const auto& [index, text] : tray_->m_lineResultParts) parts.push_back(index);
    return parts;
  }
  static std::vector<int> CallIds(EphoneButton* button) {
    std::vector<int> ids;
    // A missing button gives an empty list, so a failed lookup shows up as a mismatch and not as a
    // crash.
    if (!button) return ids;
    std::vector<CCallInfo*> calls;
    button->getDn()->getAllCalls(calls);
    for (CCallInfo* call : calls) ids.push_back(call->getCallID());
    return ids;
  }

  // Members are destroyed from the last to the first, so the window goes before the menu, shell,
  // resources, log and root that it uses.
  std::unique_ptr<TempRoot> root_;
  std::unique_ptr<LogCapture> log_;
  std::unique_ptr<xku::ResourcePack> module_;
  RecordingTrayShell shell_;
  Menu linesMenu_;
  std::unique_ptr<LinesTray> tray_;
};

// How a series leaves the window: kAcquired sets m_lineReady and ends the pending query, kFailed
// ends the query without ready lines, and kNone leaves the query pending.
enum class End { kNone, kAcquired, kFailed };

// Each row runs in a window of its own: the answers are delivered in order, then the flags,
// buttons, waiting parts, menu records, icon and log are compared with the row.
TEST_F(LineResults, EachSeriesBuildsItsModelOrEndsAsItsIndexesAndCountsSay) {
  struct Case {
    const char* what;
    std::vector<cc::LineAnswer> answers;  // in arrival order
    End end;
    std::vector<int> buttons;   // the ids the phone holds afterwards
    std::vector<int> partsLeft;  // the collected parts still waiting
    // "In" goes out once the closing part has arrived, even when the series then fails or has an
    // unusable version. A series that isn't closed publishes nothing.
    std::vector<std::string> published;
    // The menu id of the auto-line button, 45000 plus its button id, or -1 when no button was
    // chosen. The bitmaps are empty exactly when this is -1.
    int autoLineCommandId;
    std::vector<std::pair<uint32_t, uint32_t>> bitmaps;
    // Pieces of text that must occur somewhere in the log; their order isn't checked. The payload
    // number is Index + 1, so Index 2 is logged as #3.
    std::vector<std::string> logged;
    // Checks for this row alone; it may be left empty.
    std::function<void(LinesTray&)> more;
  };
  // The part whose Index is Count - 1 closes the series and needs the earlier ones to be there.
  // With Count 3, the order 1, 0, 2 closes on 2 and succeeds. With Count 2, the order 1, 0 closes
  // on 1 while 0 is missing and fails. Index 2 of Count 2 closes nothing.
  Case cases[] = {
      {"Count 3 in order builds buttons 0 to 2",
       {Line(0, 3), WithCall(Line(1, 3), 71, 256).Set("LineID", "21"), Line(2, 3)},
       End::kAcquired,
       {0, 1, 2},
       {},
       {"In"},
       45000,
       {{45000, 281}},
       {"Acquiring lines... (Payload #1)", "Acquiring lines... (Payload #3)", "*** Successfully acquired lines",
        "Progress: Acquiring lines for phone [SEP0001] OK"},
       [](LinesTray& tray) {
         EXPECT_EQ(tray.m_phone.getTotalButtons(), 3);
         EXPECT_STREQ(tray.m_phone.getUsername(), kPhone);
         EXPECT_STREQ(tray.m_phone.getBrelIP(), "127.0.0.1");
         EXPECT_STREQ(tray.m_phone.getButton(2)->getDn()->getNumber(), "1002");
         // Call 71 came in state 256, which is connected, so its line and call ids are recorded.
         EXPECT_EQ(tray.m_connectedLineId, 21);
         EXPECT_EQ(tray.m_connectedCallId, 71);
         EXPECT_EQ(tray.m_phone.getSelectedButton(), 0);
         // Status 0 goes with "Connected" on the server page; the failing series below gives 1 and
         // "Disconnected".
         EXPECT_EQ(tray.m_callControllerStatus, 0);
         EXPECT_EQ(tray.m_serverPage.FieldText(CTabPageServer::IDC_CALLCONTROLLER_STATUS), "Connected");
         EXPECT_EQ(tray.populated, 1);
       }},
      {"Count 3 arriving 1, 0, 2 applies Index 0 first: the button is its",
       {Line(1, 3).Set("AddressID", "0").Set("CallID", "12"), Line(0, 3).Set("CallID", "11"), Line(2, 3)},
       End::kAcquired,
       {0, 2},
       {},
       {"In"},
       45000,
       {{45000, 281}},
       {"Acquiring lines... (Payload #2)"},
       [](LinesTray& tray) {
         // Both parts name button 0. Applied as they arrived, the number would be 1001 and the
         // calls 12, 11.
         EXPECT_STREQ(tray.m_phone.getButton(0)->getDn()->getNumber(), "1000");
         EXPECT_EQ(CallIds(tray.m_phone.getButton(0)), (std::vector<int>{11, 12}));
       }},
      {"Index 1 before 0 with Count 2 fails; the late Index 0 starts a new collection",
       {Line(1, 2), Line(0, 2)},
       End::kFailed,
       {},
       {0},
       {"In"},
       -1,
       {},
       {"*** FAILED to acquire line", "LINE IS UNAVAILABLE", "Progress: Acquiring lines for phone [SEP0001] FAILED"},
       [](LinesTray& tray) {
         // The failure emptied the collection, so the late Index 0 is the first part of another
         // one, which is still open.
         EXPECT_TRUE(tray.m_lineResultInProgress);
         EXPECT_EQ(tray.m_serverPage.FieldText(CTabPageServer::IDC_CALLCONTROLLER_STATUS), "Disconnected");
         EXPECT_EQ(tray.m_callControllerStatus, 1);
         // The Lines submenu isn't built for a failed series.
         EXPECT_EQ(tray.populated, 0);
       }},
      {"Index 2 of Count 2 never completes",
       {Line(0, 2), Line(2, 2)},
       End::kNone,
       {},
       {0, 2},
       {},
       -1,
       {},
       {"Acquiring lines... (Payload #3)"},
       [](LinesTray& tray) { EXPECT_TRUE(tray.m_lineResultInProgress); }},
      {"a repeated AddressID only adds its call",
       {Line(0, 2).Set("AddressID", "5").Set("CallID", "11"),
        Line(1, 2).Set("AddressID", "5").Set("CallID", "12").Set("ButtonFunction", "1").Set("ButtonLabel", "other")},
       End::kAcquired,
       {5},
       {},
       {"In"},
       -1,
       {},
       {},
       [](LinesTray& tray) {
         EphoneButton* button = tray.m_phone.getButton(5);
         EXPECT_EQ(CallIds(button), (std::vector<int>{11, 12}));
         // The second answer carried number 1001, another label and function 1; all three are
         // ignored because button 5 already exists.
         EXPECT_STREQ(button->getDn()->getNumber(), "1000");
         EXPECT_STREQ(button->getDn()->getLabel(), "Line 1");
         EXPECT_EQ(button->getFunction(), BUTTON_FUNCTION_CALL_HANDLING);
       }},
      {"no AddressID gives id -1", {Line(0, 1).Without("AddressID")}, End::kAcquired, {-1}, {}, {"In"}, -1, {}, {}, {}},
      {"ButtonFunction 10 is a park slot, 1 monitoring, 3 watching",
       {Line(0, 3).Set("ButtonFunction", "10"), Line(1, 3).Set("ButtonFunction", "1"),
        Line(2, 3).Set("ButtonFunction", "3")},
       End::kAcquired,
       {0, 1, 2},
       {},
       {"In"},
       45000,
       {{45000, 281}},
       {},
       [](LinesTray& tray) {
         const EphoneDn* park = tray.m_phone.getButton(0)->getDn();
         // Function 10 isn't kept as a function: the line gets a park flag, and both line and
         // button report call handling.
         EXPECT_TRUE(park->isParkSlot());
         EXPECT_EQ(park->getFunction(), BUTTON_FUNCTION_CALL_HANDLING);
         EXPECT_EQ(tray.m_phone.getButton(0)->getFunction(), BUTTON_FUNCTION_CALL_HANDLING);
         EXPECT_TRUE(tray.m_phone.getButton(1)->getDn()->isMonitoring());
         EXPECT_FALSE(tray.m_phone.getButton(1)->getDn()->isParkSlot());
         EXPECT_TRUE(tray.m_phone.getButton(2)->getDn()->isWatching());
       }},
      {"a busy monitor is in use, a busy call line is not, a remote multiline line is",
       {WithCall(Line(0, 3), 0, 64).Set("ButtonFunction", "1"), WithCall(Line(1, 3), 0, 64),
        Line(2, 3).Set("RemoteMultiline", "1")},
       End::kAcquired,
       {0, 1, 2},
       {},
       {"In"},
       45001,
       {{45001, 281}},
       {},
       [](LinesTray& tray) {
         // Buttons 0 and 1 carry the same state and call id 0, so the function alone makes the
         // difference.
         EXPECT_TRUE(tray.m_phone.getButton(0)->isInUse());
         EXPECT_FALSE(tray.m_phone.getButton(1)->isInUse());
         EXPECT_TRUE(tray.m_phone.getButton(2)->isInUse());
         // the auto-line button 0 is a monitor: the first idle call line is chosen instead
         EXPECT_EQ(tray.m_phone.getSelectedButton(), 1);
         EXPECT_EQ(tray.m_phone.getAutoLineButton(), 1);
       }},
      {"AutoSelectButton of no button leaves no line selected",
       {Line(0, 2).Set("AutoSelectButton", "7"), Line(1, 2)},
       End::kAcquired,
       {0, 1},
       {},
       {"In"},
       -1,
       {},
       {},
       [](LinesTray& tray) { EXPECT_EQ(tray.m_phone.getSelectedButton(), 0); }},
      {"version 0 logs that it is not compatible and builds nothing",
       {Line(0, 1).Without("QueryType")},
       End::kNone,
       {},
       {0},
       {"In"},
       -1,
       {},
       {"*** NOT COMPATIBLE WITH LINEQUERYRESULT VERSION 0"},
       [](LinesTray& tray) { EXPECT_TRUE(tray.m_lineResultInProgress); }},
      {"Count 0 fails",
       {[] {
         // countEmpty is a plain field that can't be chained like Set, hence the lambda that is
         // called on the spot.
         cc::LineAnswer none = Line(-1, 0);
         none.countEmpty = true;
         return none;
       }()},
       End::kFailed,
       {},
       {},
       {},
       -1,
       {},
       {},
       [](LinesTray& tray) { EXPECT_EQ(tray.m_serverPage.FieldText(CTabPageServer::IDC_CALLCONTROLLER_STATUS), "Disconnected"); }},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The window that SetUp made is replaced too, so the first row starts as clean as the others.
    Start();
    // No query is sent here, so the flag is raised by hand; otherwise an untouched query couldn't
    // be told from an ended one.
    tray_->m_lineQueryPending = true;
    // Counted after Start, so that icon calls made while the window was created don't matter.
    const size_t iconCalls = shell_.calls.size();
    Deliver(c.answers);
    EXPECT_EQ(tray_->m_lineReady.load(), c.end == End::kAcquired);
    EXPECT_EQ(tray_->m_lineQueryPending.load(), c.end == End::kNone);
    EXPECT_EQ(ButtonIds(), c.buttons);
    EXPECT_EQ(Parts(), c.partsLeft);
    EXPECT_EQ(tray_->published, c.published);
    EXPECT_EQ(tray_->m_autoLineCommandId, c.autoLineCommandId);
    EXPECT_EQ(tray_->bitmaps, c.bitmaps);
    switch (c.end) {
      case End::kAcquired: EXPECT_TRUE(TrayShows(CMyTrayDlg::kReadyIcon)); break;
      case End::kFailed: EXPECT_TRUE(TrayShows(CMyTrayDlg::kNotReadyIcon)); break;
      case End::kNone: EXPECT_EQ(shell_.calls.size(), iconCalls); break;  // the icon is not touched
    }
    if (c.more) c.more(*tray_);
    const std::string text = log_->Text();
    for (const std::string& line : c.logged) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // A failure is reported exactly once, and the other endings must not mention it.
    EXPECT_EQ(Count(text, "LINE IS UNAVAILABLE"), c.end == End::kFailed ? 1u : 0u);
    if (c.end == End::kFailed) {
      // The report has to be logged as an error, so the level is looked for in that very line.
      EXPECT_NE(LineWith(text, "[CMyTrayDlg::ProcessLineQueryFailed]: LINE IS UNAVAILABLE").find("[ERROR]"),
                std::string::npos);
    }
  }
}

TEST_F(LineResults, ResultsBeforeTheSubscriptionAndAfterTheLinesAreDroppedAndTheMessagesReachTheHandler) {
  tray_->m_callEventSubscribed = false;
  Deliver({Line(0, 1)});
  EXPECT_FALSE(tray_->m_lineReady);
  // The early result isn't even collected, so it can't complete a later series.
  EXPECT_FALSE(tray_->m_lineResultInProgress);
  EXPECT_TRUE(tray_->m_lineResultParts.empty());

  // Both window messages reach the handler, which takes the posted result.
  tray_->m_callEventSubscribed = true;
  auto first = std::make_unique<LineQueryResultV2>();
  first->loadData(Line(0, 2).Text(kQueryId).c_str());
  auto second = std::make_unique<LineQueryResultV2>();
  second->loadData(Line(1, 2).Text(kQueryId).c_str());
  // The two halves of a Count 2 series go out under different messages. The lines become ready
  // only if both messages lead to the same collection.
  ASSERT_TRUE(platform::PostOwnedMessage(tray_->GetSafeHwnd(), WM_LINE_QUERY_RESULT_V1, std::move(first)));
  ASSERT_TRUE(platform::PostOwnedMessage(tray_->GetSafeHwnd(), WM_LINE_QUERY_RESULT_V2, std::move(second)));
  // Posted messages need the event loop, unlike the direct calls of Deliver.
  ASSERT_TRUE(platform::ui::testing::PumpUntil([&] { return tray_->m_lineReady.load(); }, 10000));
  EXPECT_EQ(ButtonIds(), (std::vector<int>{0, 1}));

  // With the lines acquired, a further result is a duplicate.
  Deliver({Line(0, 1).Set("AddressID", "9")});
  // Id 9 is within the range that ButtonIds scans, so a button added by the duplicate would show.
  EXPECT_EQ(ButtonIds(), (std::vector<int>{0, 1}));
  EXPECT_EQ(tray_->published, (std::vector<std::string>{"In"}));
  // The objects posted with the messages were taken over by the handler, and none is left waiting.
  EXPECT_EQ(platform::PostedObjectsPending(tray_->GetSafeHwnd()), 0u);
  const std::string text = log_->Text();
  EXPECT_NE(text.find("NOT YET SUBSCRIBED TO CALL CONTROLLER"), std::string::npos) << text;
  EXPECT_NE(text.find("*** DUPLICATE LINEQUERYRESULT"), std::string::npos) << text;
}

// A model call goes back as the notice that describes it, to the handler its state selects.
TEST_F(LineResults, TheModelsCallsAreReplayedAsNoticesToTheirStatesHandlers) {
  // Call 30 is on hold on button 0. Call 40 on button 1 has state 4096, the hold that waits for a
  // conference.
  Deliver({WithCallFields(Line(0, 2)), Line(1, 2).Set("CallID", "40").Set("CallState", "4096")});
  ASSERT_TRUE(tray_->m_lineReady);

  CCallInfo* call = tray_->m_phone.getButton(0)->getDn()->getCall(30);
  ASSERT_TRUE(call);
  std::unique_ptr<CallInfoMessage> notice = CMyTrayDlg::createCallInfoMessage(call);
  EXPECT_EQ(notice->ViewClass, "CallInfo");
  EXPECT_EQ(notice->call_id, 30);
  EXPECT_EQ(notice->call_state, CALL_STATE_ONHOLD);
  EXPECT_EQ(notice->call_type, CALL_TYPE_INBOUND);
  EXPECT_EQ(notice->line_id, 7);
  // Both fields carry the id of the button that holds the call, while line_id has the separate
  // LineID 7.
  EXPECT_EQ(notice->address_id, 0);
  EXPECT_EQ(notice->ButtonID, 0);
  EXPECT_EQ(notice->caller_number, "5551");
  EXPECT_EQ(notice->caller_name, "Ann");
  EXPECT_EQ(notice->called_number, "1000");
  EXPECT_EQ(notice->called_name, "Me");
  EXPECT_TRUE(notice->is_conferenced);
  // Conferenced marks the call as part of a conference, not as the conference itself.
  EXPECT_FALSE(notice->is_conference);
  EXPECT_TRUE(notice->is_transfered);
  EXPECT_EQ(notice->OriginalRedirectNumber, "5559");
  EXPECT_EQ(notice->OriginalRedirectName, "Desk");
  EXPECT_EQ(notice->phone_id, kPhone);
  EXPECT_TRUE(notice->RemoteMultiline);

  // The same call without the window: no connected line is recorded on the way.
  auto result = std::make_unique<LineQueryResultV2>();
  // The later Set replaces the held state with 256, a state that would make a window record a
  // connected line.
  result->loadData(WithCallFields(Line(0, 1)).Set("CallState", "256").Text(kQueryId).c_str());
  // The field is reset first, so that a line recorded by the conversion would show as 7.
  tray_->m_connectedLineId = -1;
  std::unique_ptr<CCallInfo> plain = CMyTrayDlg::createCallInfoFromLineQueryResult(result.get());
  EXPECT_EQ(plain->getCallID(), 30);
  EXPECT_EQ(plain->getCallState(), CALL_STATE_CONNECTED);
  EXPECT_STREQ(plain->getOriginalRedirectName(), "Desk");
  EXPECT_EQ(tray_->m_connectedLineId, -1);
  // A null result gives a default call with id 0 and not a null pointer.
  EXPECT_EQ(CMyTrayDlg::createCallInfoFromLineQueryResult(nullptr)->getCallID(), 0);

  // Replayed: the held call reaches the hold handler, the call on hold pending a conference its own; a state
  // without a handler is not posted.
  CCallInfo accepted;
  // A third call in a state that has no handler, added straight to the model.
  accepted.setCallID(50);
  accepted.setCallState(CALL_STATE_ACCEPTED);
  tray_->m_phone.getButton(1)->getDn()->addCall(&accepted);
  // Counted before the replay, so that only what the replay adds is judged.
  const size_t held = Reached("ProcessLineOnHoldV2"), pending = Reached("ProcessLineOnHoldEndConf");
  tray_->CheckExistingCalls();
  ASSERT_TRUE(platform::ui::testing::PumpUntil(
      [&] { return Reached("ProcessLineOnHoldV2") > held && Reached("ProcessLineOnHoldEndConf") > pending; }, 10000));
  // The loop above ends as soon as both handlers have run. The extra 50 ms gives a surplus notice
  // the time to show up in the exact counts below.
  PumpMessages(50);
  EXPECT_EQ(Reached("ProcessLineOnHoldV2"), held + 1);
  EXPECT_EQ(Reached("ProcessLineOnHoldEndConf"), pending + 1);
  // Had a notice been posted for the accepted call and not taken, it would still be counted here.
  EXPECT_EQ(platform::PostedObjectsPending(tray_->GetSafeHwnd()), 0u);
  const std::string text = log_->Text();
  // The log writes states and types as numbers: 1024 is on hold and 1 is inbound.
  EXPECT_NE(text.find("[CMyTrayDlg::simulateCallInfoNotification]:CallID: 30,  CallState: 1024,  CallType: 1,  "
                      "Caller:5551,  CallerName: Ann,  Called:1000,  CalledName: Me"),
            std::string::npos)
      << text;
  // The accepted call is logged although no handler gets it.
  EXPECT_NE(text.find("CallID: 50,  CallState: 4"), std::string::npos) << text;
  EXPECT_FALSE(tray_->phoneHasNoActivity());
}

// The line to hang up is the model's last active (connected or ring-back) call; without one the call id is left
// alone.
TEST_F(LineResults, TheLineToHangUpIsTheLastActiveCallOfTheModel) {
  Deliver({WithCall(Line(0, 2), 21, CALL_STATE_CONNECTED).Set("LineID", "3"),
           WithCall(Line(1, 2), 22, CALL_STATE_RINGBACK).Set("LineID", "4")});
  ASSERT_TRUE(tray_->m_lineReady);
  int callId = -1;
  EXPECT_EQ(tray_->getLineToHangup(callId), 4);
  EXPECT_EQ(callId, 22);
  tray_->m_phone.getButton(1)->getDn()->removeCall(22);
  tray_->m_phone.getButton(0)->getDn()->removeCall(21);
  // A value that belongs to no call, to show that a failed search leaves the argument as it was.
  callId = 99;
  EXPECT_EQ(tray_->getLineToHangup(callId), -1);
  EXPECT_EQ(callId, 99);
  EXPECT_TRUE(tray_->phoneHasNoActivity());
}

// The first-generation results fill the line table by their index; the first line is selected.
TEST_F(LineResults, FirstGenerationResultsFillTheLineTableByIndexAndSelectTheFirstLine) {
  auto deliver = [&](cc::LineAnswer answer) {
    auto result = std::make_unique<LineQueryResultV2>();
    result->loadData(answer.Text(kQueryId).c_str());
    // The first-generation handler takes the same result type and is called directly, so no event
    // loop is needed.
    tray_->ProcessLinesQueryResult(std::move(result));
  };
  tray_->m_lineQueryPending = true;
  deliver(WithCall(Line(0, 3), 0, CALL_STATE_IDLE).Set("LineID", "10"));
  deliver(WithCall(Line(1, 3), 31, CALL_STATE_CONNECTED).Set("LineID", "11"));
  EXPECT_TRUE(tray_->m_lineQueryPending);  // only the last of the series ends the query
  deliver(WithCall(Line(2, 3), 32, CALL_STATE_ONHOLD).Set("LineID", "12"));
  EXPECT_FALSE(tray_->m_lineQueryPending);
  EXPECT_TRUE(tray_->m_lineReady);
  EXPECT_TRUE(TrayShows(CMyTrayDlg::kReadyIcon));
  ASSERT_EQ(tray_->m_lineTable.size(), 3u);
  EXPECT_EQ(tray_->m_lineTable[1].number, "1001");
  EXPECT_EQ(tray_->m_lineTable[1].callId, 31);
  EXPECT_EQ(tray_->m_lineTable[2].stateText, LineInfo::kIdleText);
  EXPECT_EQ(tray_->m_linePositions, (std::map<int, int>{{10, 0}, {11, 1}, {12, 2}}));
  EXPECT_EQ(tray_->m_selectedLineId, 10);
  EXPECT_EQ(tray_->m_firstLineId, 10);
  EXPECT_EQ(tray_->tableItems, (std::vector<int>{0, 1, 2}));
  // The search gives a line id, not a table position, and -1 when no line is in that state.
  EXPECT_EQ(tray_->getLineByCallState(CALL_STATE_CONNECTED), 11);
  EXPECT_EQ(tray_->getLineByCallState(CALL_STATE_ONHOLD), 12);
  EXPECT_EQ(tray_->getLineByCallState(CALL_STATE_BUSY), -1);
  EXPECT_EQ(tray_->getDialableLine(), 10);
  EXPECT_TRUE(tray_->m_phone.getActualButtonCount() == 0);  // the phone model is not touched

  // A result without a line ends it.
  cc::LineAnswer none = Line(-1, 0);
  none.countEmpty = true;
  deliver(none);
  // Unlike the V2 handler, which drops results once the lines are acquired, this one takes the
  // ready state back.
  EXPECT_FALSE(tray_->m_lineReady);
  EXPECT_TRUE(TrayShows(CMyTrayDlg::kNotReadyIcon));
  EXPECT_EQ(tray_->m_serverPage.FieldText(CTabPageServer::IDC_CALLCONTROLLER_STATUS), "Disconnected");
  const std::string text = log_->Text();
  EXPECT_NE(text.find("[CMyTrayDlg::ProcessLinesQueryResult]: lineInfo[1].call_id = 31"), std::string::npos) << text;
  EXPECT_NE(text.find("[CMyTrayDlg::ProcessLinesQueryResult]: Select line 10"), std::string::npos) << text;
  // Three results came in, but success is reported once, for the series as a whole.
  EXPECT_EQ(Count(text, "Progress: Acquiring lines for phone [SEP0001] OK"), 1u) << text;
  EXPECT_NE(LineWith(text, "[CMyTrayDlg::ProcessLinesQueryResult]: LINE IS UNAVAILABLE").find("[ERROR]"),
            std::string::npos)
      << text;

  // Copies carry every field.
  LineInfo copy(tray_->m_lineTable[2]);
  EXPECT_EQ(copy.number, "1002");
  EXPECT_EQ(copy.lineId, 12);
  EXPECT_EQ(copy.state, CALL_STATE_ONHOLD);
}

}  // namespace
