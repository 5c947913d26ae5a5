// The tray menu, its Lines submenu and the About box on the offscreen platform, with the recording tray shell and
// the client's resources, without a hub: which items a right click leaves enabled, the Services states of two
// test services, the Lines items and their command ids as the phone model and its calls change, and what the
// About box shows and opens.
#include <gtest/gtest.h>
#include <signal.h>

#include <QTest>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "client/messaging/WindowMessages.h"
#include "client/shell/AboutDlg.h"
#include "client/shell/MyTrayDlg.h"
#include "client/tests/tray_window_test.h"
#include "testing/text_language.h"
#include "config/XkuUtils.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/base/utf.h"
#include "platform/registry/registry.h"
#include "platform/services/services.h"
#include "platform/ui/controls.h"
#include "platform/ui/menu_items.h"
#include "platform/ui/shell.h"
#include "platform/ui/tests/gui_app.h"
#include "platform/ui/window.h"
#include "testing/fixtures.h"

namespace {

using namespace platform::ui;
using testing_support::TempRoot;

// The button id doubles as the line id. Calls are inbound unless told otherwise, so an outgoing
// call such as one in ring-back has to name its type.
CCallInfo Call(int buttonId, int callId, int state, CallType type = CALL_TYPE_INBOUND) {
  CCallInfo call;
  call.setButtonID(buttonId);
  call.setCallID(callId);
  call.setCallState(state);
  call.setCallType(type);
  call.setLineID(buttonId);
  return call;
}

// One button of the test phone. Its type also sets how many command ids the Lines menu keeps for
// it: in the cases below type 1 takes one, type 2 two and type 4 four. A test that changes a type
// therefore shifts the ids of the buttons after it.
struct ButtonSpec {
  int id;
  int type;
  const char* label;
  std::vector<CCallInfo> calls = {};
  int function = BUTTON_FUNCTION_CALL_HANDLING;
  const char* forwardAll = "";
};

// The phone holding the buttons; its button count covers the highest id.
void SetPhone(Ephone& phone, const std::vector<ButtonSpec>& buttons) {
  // The tests load the same phone several times, so buttons of an earlier case must go first; an
  // id missing from the new list would otherwise keep its old button.
  phone.clear();
  int total = 0;
  for (const ButtonSpec& spec : buttons) {
    EphoneDn dn;
    dn.setLabel(spec.label);
    // The number is "10" followed by the id, so button 1 has "101". The case with an empty label
    // relies on this, since its item shows the number instead.
    dn.setNumber((std::string("10") + std::to_string(spec.id)).c_str());
    dn.setType(spec.type);
    dn.setLineInstance(spec.id + 1);
    dn.setCfwdAll(spec.forwardAll);
    for (const CCallInfo& call : spec.calls) dn.addCall(&call);
    EphoneButton button;
    button.setID(spec.id);
    button.setDn(dn);
    button.setFunction(spec.function);
    phone.setButton(button);
    // Gaps between ids count too: ids 0, 2 and 5 give a total of 6, not 3, so a walk over the
    // count still gets to button 5. An empty list leaves the total at 0.
    total = std::max(total, spec.id + 1);
  }
  phone.setTotalButtons(total);
}

// Runs the tray window with no hub. Popups are answered with 0, so a right click chooses nothing
// and its effects can be read from the menus' item states and from the recorded popups. A fatal
// failure in SetUp skips the test body, which is why the tests use the four menus without checking
// them for null.
class TrayMenu : public TrayWindowTest {
 protected:
  void SetUp() override {
    TrayWindowTest::SetUp();
    platform::ui::testing::App();
    setenv("ZV_GUI_SLEEP_SCALE", "0", 1);
    // The answerer captures this fixture, so it must not outlive it; TearDown takes it out again.
    SetPopupMenuAnswerer([this](const Menu& menu, uint32_t flags, int x, int y) {
      shown.push_back({GetMenuItemCount(menu), flags, x, y});
      return 0u;
    });
    tray_ = std::make_unique<OfflineTray>(shell_);
    ASSERT_TRUE(tray_->Create(module_.get()));
    ASSERT_TRUE(tray_->m_pTrayMenu && tray_->m_pLinesMenu && tray_->m_pSpeedMenu && tray_->m_pServicesMenu);
  }
  void TearDown() override {
    // The window goes first, while the popup answerer is still in place and before the base class
    // takes down its own part.
    tray_.reset();
    SetPopupMenuAnswerer(nullptr);
    TrayWindowTest::TearDown();
  }
  // The file the right click reads the flag from again.
  void SetAutomatic(bool automatic) {
    // Setting the flag on the object alone would not last, since the next right click takes it
    // from the file; hence the save to the object's own path.
    tray_->m_pConfig->SetServicesAutomatic(automatic ? 1 : 0);
    tray_->m_pConfig->save(tray_->m_pConfig->GetConfigFilePath());
  }
  // The item is a command id, or a position when byPosition is set. A missing item fails the test
  // here and returns false, so a check that expects an enabled item cannot pass unnoticed on an
  // item that is not there.
  bool Grayed(Menu& menu, uint32_t item, bool byPosition = false) {
    MenuItem* entry = GetMenuItem(menu, item, byPosition);
    EXPECT_TRUE(entry) << item;
    return entry && (entry->flags & kMenuGrayed);
  }
  const Image* Bitmap(unsigned id) { return tray_->MenuBitmap(id); }
  // The Lines items as "command text" in their order.
  std::vector<std::string> LinesItems() {
    std::vector<std::string> items;
    for (const MenuItem& item : tray_->m_pLinesMenu->items())
      items.push_back(std::to_string(item.command) + " " + platform::Utf8FromUtf16(item.text));
    return items;
  }
  // Null means either that no item has this command or that the item has no bitmap; the tests
  // compare the result with a bitmap expected to exist.
  const Image* LinesBitmap(unsigned command) {
    MenuItem* item = GetMenuItem(*tray_->m_pLinesMenu, command, false);
    return item ? item->bitmap : nullptr;
  }

  struct Shown {
    int items;
    uint32_t flags;
    int x, y;
  };
  // One entry for each popup opened. A test that counts popups clears it before the click.
  std::vector<Shown> shown;
  TempRoot root_;
  RecordingTrayShell shell_;
  // Declared after the shell it is built on, so that even without the reset in TearDown it would
  // be destroyed before that shell.
  std::unique_ptr<OfflineTray> tray_;
};

// Checks the menus as Create leaves them, before any right click or phone data has touched them.
TEST_F(TrayMenu, InitLeavesTheSubmenusWithoutPlaceholdersAndEveryItemWithItsBitmap) {
  Menu& menu = *tray_->m_pTrayMenu;
  ASSERT_EQ(GetMenuItemCount(menu), 21);
  for (Menu* submenu : {tray_->m_answerMenu, tray_->m_resumeMenu, tray_->m_pLinesMenu, tray_->m_pSpeedMenu})
    EXPECT_EQ(GetMenuItemCount(*submenu), 0);
  EXPECT_EQ(GetMenuItemCount(*tray_->m_pServicesMenu), 5);
  EXPECT_EQ(GetMenuItemCount(*tray_->m_pLanguagesMenu), 4);
  // Menu position to bitmap id. Positions 4, 14 and 18 are left out on purpose: the loop below
  // then expects them to have no bitmap at all.
  const std::map<unsigned, unsigned> bitmaps = {{0, 277},  {1, 258},  {2, 178},  {3, 257},  {5, 273},  {6, 272},
                                                {7, 279},  {8, 181},  {9, 175},  {10, 179}, {11, 182}, {12, 289},
                                                {13, 290}, {15, 177}, {16, 259}, {17, 400}, {19, 326},
                                                {20, 282}};
  for (unsigned position = 0; position < 21; ++position) {
    auto found = bitmaps.find(position);
    const Image* expected = found == bitmaps.end() ? nullptr : Bitmap(found->second);
    if (found != bitmaps.end()) {
      // Without this check a bitmap that failed to load would be null and would match an item that
      // has none, and the comparison below would pass.
      ASSERT_NE(expected, nullptr) << found->second;
    }
    EXPECT_EQ(menu.items()[position].bitmap, expected) << position;
    EXPECT_EQ(menu.items()[position].checkedBitmap, expected) << position;
  }
  // one bitmap per id, shared
  EXPECT_EQ(Bitmap(257), Bitmap(257));
  // The comparison is of pointers, so this shows that two ids do not end in one shared image.
  EXPECT_NE(Bitmap(257), Bitmap(281));
}

TEST_F(TrayMenu, ARightClickGraysTheCallItemsByThePhonesCallsAndOpensTheMenuAtThePoint) {
  struct Case {
    const char* what;
    std::vector<CCallInfo> calls;
    std::set<std::string> enabled;  // of Transfer, Conference, Hangup, Hold, Park, Answer, Resume
  } cases[] = {
      {"no call", {}, {}},
      {"an offered call alone", {Call(0, 5, CALL_STATE_OFFERING)}, {"Answer"}},
      {"a call ringing out", {Call(0, 5, CALL_STATE_RINGBACK, CALL_TYPE_OUTBOUND)}, {"Hangup"}},
      // Transfer, Conference and Park stay grayed: with a configuration object they are never offered
      {"a connected call", {Call(0, 5, CALL_STATE_CONNECTED)}, {"Hangup", "Hold"}},
      {"a held call and an offered one",
       {Call(0, 5, CALL_STATE_ONHOLD), Call(0, 6, CALL_STATE_OFFERING)},
       {"Answer", "Resume"}},
  };
  // Answer and Resume are looked up by position, 0 and 3, because they open submenus; the others
  // are found by their command ids.
  struct Item {
    const char* name;
    uint32_t item;
    bool byPosition;
  } const items[] = {
      {"Transfer", ID_TRAYMENU_TRANSFER, false}, {"Conference", ID_TRAYMENU_CONFERENCE, false},
      {"Hangup", ID_TRAYMENU_HANGUP, false},     {"Hold", ID_TRAYMENU_HOLD, false},
      {"Park", ID_TRAYMENU_PARK, false},         {"Answer", 0, true},
      {"Resume", 3, true},
  };
  // With the flag off, the Services entry at position 16 has to stay grayed in every case of the
  // loop.
  SetAutomatic(false);
  Menu& menu = *tray_->m_pTrayMenu;
  for (const Case& c : cases) {
    SetPhone(tray_->m_phone, {{0, 2, "Line 1", c.calls}});
    // Cleared for each case, so that a size of 1 after the click proves that this click opened the
    // menu exactly once.
    shown.clear();
    tray_->OnTrayRButtonDown(CPoint{310, 470});
    // An item must be grayed exactly when its name is not in the case's set. For the connected
    // call Hangup and Hold are enabled, and the other five must be grayed. The menu is not rebuilt
    // between cases, so a state left over from the case before would show up here.
    for (const Item& item : items)
      EXPECT_EQ(Grayed(menu, item.item, item.byPosition), c.enabled.count(item.name) == 0) << c.what << ": " << item.name;
    // With a configuration object Speed to Group Pick up are never offered; without automatic services no Services.
    for (uint32_t position = 7; position <= 13; ++position) EXPECT_TRUE(Grayed(menu, position, true)) << c.what;
    EXPECT_TRUE(Grayed(menu, 16, true)) << c.what;
    EXPECT_FALSE(Grayed(menu, ID_TRAYMENU_CLOSE)) << c.what;
    ASSERT_EQ(shown.size(), 1u) << c.what;
    EXPECT_EQ(shown[0].items, 21);
    EXPECT_EQ(shown[0].flags, 0x22u);
    EXPECT_EQ(shown[0].x, 310);
    EXPECT_EQ(shown[0].y, 470);
    EXPECT_TRUE(menu.items()[15].flags & kMenuDefault) << "Options is the default item";
  }

  // Without a configuration object the services count as not automatic and positions 7 to 13 keep their state:
  // a connected call enables the call items among them.
  DestroyUtilsObject(tray_->m_pConfig);
  // The object is gone after the call above, so the pointer must not keep its address; the window
  // takes null to mean that there is no configuration.
  tray_->m_pConfig = nullptr;
  // The clicks above grayed this item. It is enabled by hand, so that finding it still enabled
  // after the next click shows that the click left it alone.
  EnableMenuItem(menu, ID_TRAYMENU_FORWARD, false, true);
  SetPhone(tray_->m_phone, {{0, 2, "Line 1", {Call(0, 5, CALL_STATE_CONNECTED)}}});
  // The same connected call as in the loop, but now Transfer, Conference and Park come out
  // enabled, because no configuration object holds them back.
  tray_->OnTrayRButtonDown(CPoint{1, 1});
  for (uint32_t id : {ID_TRAYMENU_FORWARD, ID_TRAYMENU_TRANSFER, ID_TRAYMENU_CONFERENCE, ID_TRAYMENU_PARK})
    EXPECT_FALSE(Grayed(menu, id)) << id;
  EXPECT_TRUE(Grayed(menu, 16, true));
}

// Two test services under the names the window is given.
class TrayServicesMenu : public TrayMenu {
 protected:
  // Ends the service processes before the window goes. The kill is sent only with a process id
  // that is not zero, because kill with pid 0 would signal the test's own process group.
  void TearDown() override {
    for (const std::string& name : {kSip, kCallController}) {
      platform::ServiceStatus status;
      if (platform::QueryServiceStatus(name, status) == platform::ERROR_SUCCESS &&
          status.currentState != platform::SERVICE_STOPPED && status.processId)
        ::kill(static_cast<pid_t>(status.processId), SIGKILL);
      // The killed process is not seen as stopped at once, so this waits up to ten seconds. A
      // state of 0, for a service that cannot be queried, also counts as finished, which covers a
      // test that failed before creating both.
      testing_support::WaitUntil([&] { return State(name) == platform::SERVICE_STOPPED || State(name) == 0; }, 10000);
    }
    TrayMenu::TearDown();
  }
  // Gives 0 when the query fails, for example because the service was never created, so callers
  // must treat 0 apart from a stopped service.
  static uint32_t State(const std::string& name) {
    platform::ServiceStatus status;
    return platform::QueryServiceStatus(name, status) == platform::ERROR_SUCCESS ? status.currentState : 0;
  }
  // Creates the service without starting it, which the first case of the test needs. The assertion
  // leaves only this helper, not the test that called it.
  void Make(const std::string& name) {
    platform::ServiceConfig config;
    config.name = name;
    config.program = (testing_support::BinDir() / "support_test_service").string();
    config.arguments = {"--name", name, "--mode", "quick", "--record", (root_.path() / "record").string()};
    ASSERT_EQ(platform::CreateService(config), platform::ERROR_SUCCESS);
  }
  const std::string kSip = "zvTestSipServer", kCallController = "zvTestCallController";
};

TEST_F(TrayServicesMenu, TheServicesSubmenuShowsBothStatesFreshOnEveryRightClick) {
  Make(kSip);
  Make(kCallController);
  tray_->SetServicesParam(kSip, kCallController, "", "");
  SetAutomatic(true);
  testing_support::TextLanguage english({});
  // Declared after the language it points at, and so destroyed before it.
  testing_support::LanguageInPlace inPlace(tray_->m_pLanguage, &english);
  Menu& services = *tray_->m_pServicesMenu;
  struct Case {
    const char* what;
    bool sipRunning;
    bool startGrayed, stopGrayed;
  } cases[] = {{"both stopped", false, false, true}, {"one running", true, false, false}};
  // The order of the cases matters: the service started for the second one keeps running, so the
  // case with both stopped has to come first.
  for (const Case& c : cases) {
    if (c.sipRunning) {
      ASSERT_EQ(platform::StartService(kSip), platform::ERROR_SUCCESS);
      // The start request can return before the service runs. A click made in between could show
      // some other state than Started.
      ASSERT_TRUE(testing_support::WaitUntil([&] { return State(kSip) == platform::SERVICE_RUNNING; }, 10000));
    }
    // Nothing tells the window that a service has started; the new texts, bitmaps and grayed items
    // can only come from the states this click asks for. With one of the two running, both Start
    // All and Stop All are offered.
    tray_->OnTrayRButtonDown(CPoint{5, 5});
    EXPECT_FALSE(Grayed(*tray_->m_pTrayMenu, 16, true)) << c.what;
    EXPECT_EQ(Grayed(services, ID_SERVICES_START_ALL), c.startGrayed) << c.what;
    EXPECT_EQ(Grayed(services, ID_SERVICES_STOP_ALL), c.stopGrayed) << c.what;
    EXPECT_EQ(GetMenuItemText(services, ID_SERVICES_SIP_SERVER, false),
              c.sipRunning ? u"Local SIP Server    \tStarted" : u"Local SIP Server    \tStopped")
        << c.what;
    EXPECT_EQ(GetMenuItemText(services, ID_SERVICES_CALL_CONTROLLER, false), u"Call Controller    \tStopped") << c.what;
    EXPECT_EQ(GetMenuItem(services, ID_SERVICES_SIP_SERVER, false)->bitmap, Bitmap(c.sipRunning ? 281 : 255));
    EXPECT_EQ(GetMenuItem(services, ID_SERVICES_CALL_CONTROLLER, false)->bitmap, Bitmap(255));
    EXPECT_EQ(services.items()[0].bitmap, Bitmap(260));
    EXPECT_EQ(services.items()[1].bitmap, Bitmap(280));
  }
}

// ---- Lines submenu ----------------------------------------------------------------------------------------------

TEST_F(TrayMenu, LinesItemsTakeTheCommandIdsOfTheirButtonsCallAppearances) {
  // The expected index of a button is the sum of the ids kept for the buttons before it, whether
  // or not they have calls. Two dual-line buttons in front put L3 at 4, so its command is 45004
  // even when L2 shows a single item and 45003 is unused.
  struct Case {
    const char* what;
    std::vector<ButtonSpec> buttons;
    std::vector<std::string> items;
    std::vector<int> indexes;  // of the buttons, in id order
  } cases[] = {
      {"three buttons without calls",
       {{0, 2, "L1"}, {1, 2, "L2"}, {2, 4, "L3"}},
       {"45000 L1   \tIdle", "45002 L2   \tIdle", "45004 L3   \tIdle"},
       {0, 2, 4}},
      {"a dual-line button with two calls",
       {{0, 2, "L1"}, {1, 2, "L2", {Call(1, 7, CALL_STATE_CONNECTED), Call(1, 8, CALL_STATE_OFFERING)}}, {2, 2, "L3"}},
       {"45000 L1   \tIdle", "45002 L2   \tConnected", "45003 L2   \tOffering", "45004 L3   \tIdle"},
       {0, 2, 4}},
      {"ids without a button do not count; an empty label shows the number",
       {{1, 2, ""}, {4, 1, "L4"}},
       {"45000 101   \tIdle", "45002 L4   \tIdle"},
       {0, 2}},
      {"a third call on a dual-line button gets no item",
       {{0, 2, "L1",
         {Call(0, 1, CALL_STATE_CONNECTED), Call(0, 2, CALL_STATE_ONHOLD), Call(0, 3, CALL_STATE_OFFERING)}},
        {1, 2, "L2"}},
       {"45000 L1   \tConnected", "45001 L1   \tOn Hold", "45002 L2   \tIdle"},
       {0, 2}},
  };
  // Each case must give its exact list, so populating the submenu also has to drop the items of
  // the case before.
  for (const Case& c : cases) {
    SetPhone(tray_->m_phone, c.buttons);
    tray_->PopulateLinesMenu();
    EXPECT_EQ(LinesItems(), c.items) << c.what;
    for (size_t i = 0; i < c.buttons.size(); ++i) {
      EphoneButton* button = tray_->m_phone.getButton(c.buttons[i].id);
      EXPECT_EQ(button->getIndex(), c.indexes[i]) << c.what;
      const unsigned own = ID_LINES_FIRST + static_cast<unsigned>(c.indexes[i]);
      EXPECT_EQ(button->getMenuCommandID(), own) << c.what;
      // Compares addresses: the lookup must return the phone's own button, so that a change made
      // through it reaches the phone.
      EXPECT_EQ(tray_->m_phone.getButtonByCommandID(own), button) << c.what;
    }
  }
  // The third call's id would have been the next button's: choosing that item still acts on that button.
  EphoneButton* first = tray_->m_phone.getButton(0);
  // This works on the phone of the last case, a dual-line button with three calls followed by a
  // second button. A command id of 0 marks the call that got no item.
  EXPECT_EQ(first->getDn()->getCall(3)->getCommandID(), 0u);
  EXPECT_EQ(tray_->m_phone.getButtonByCommandID(45002), tray_->m_phone.getButton(1));
  EXPECT_EQ(tray_->m_phone.getButtonByCommandID(45001), first);
  // the selected line (button 0) shows 281, the others their state's bitmap
  EXPECT_EQ(LinesBitmap(45000), Bitmap(281));
  EXPECT_EQ(LinesBitmap(45001), Bitmap(278));
  EXPECT_EQ(LinesBitmap(45002), Bitmap(257));
  EXPECT_EQ(tray_->m_autoLineCommandId, 45000);
}

TEST_F(TrayMenu, NoticesInsertUpdateAndRemoveSingleItemsInTheirButtonsPlace) {
  // Button 0 shows three items; ids 1, 3 and 4 have no button.
  SetPhone(tray_->m_phone,
           {{0, 4, "Q", {Call(0, 1, CALL_STATE_CONNECTED), Call(0, 2, CALL_STATE_ONHOLD), Call(0, 3, CALL_STATE_ONHOLD)}},
            {2, 2, "D", {Call(2, 10, CALL_STATE_CONNECTED, CALL_TYPE_OUTBOUND)}},
            {5, 2, "E"}});
  // Button 0 keeps 45000 to 45003 and has three calls, so 45003 stays unused. Button 2 follows
  // with 45004 and 45005, and button 5 with 45006.
  tray_->PopulateLinesMenu();
  ASSERT_EQ(LinesItems(), (std::vector<std::string>{"45000 Q   \tConnected", "45001 Q   \tOn Hold",
                                                    "45002 Q   \tOn Hold", "45004 D   \tConnected", "45006 E   \tIdle"}));

  // A second call on button 2 lands right after its own item, with the id after the button's.
  EphoneDn* dn = tray_->m_phone.getButton(2)->getDn();
  CCallInfo offered = Call(2, 11, CALL_STATE_OFFERING);
  dn->addCall(&offered);
  // The notice is given the call as the button's dn returns it, not the local one, since the
  // inserted flag is read from there afterwards. The new item takes 45005 and must come before E,
  // not at the end.
  tray_->UpdateLinesMenuV2(dn->getCall(11));
  EXPECT_EQ(LinesItems(), (std::vector<std::string>{"45000 Q   \tConnected", "45001 Q   \tOn Hold",
                                                    "45002 Q   \tOn Hold", "45004 D   \tConnected",
                                                    "45005 D   \tOffering", "45006 E   \tIdle"}));
  EXPECT_EQ(tray_->m_pLinesMenu->items()[4].bitmap, Bitmap(278));
  EXPECT_TRUE(dn->getCall(11)->isInsertedToLinesMenu());
  // A third call is beyond the button's two appearances.
  CCallInfo third = Call(2, 12, CALL_STATE_OFFERING);
  dn->addCall(&third);
  tray_->UpdateLinesMenuV2(dn->getCall(12));
  EXPECT_EQ(LinesItems().size(), 6u);
  // Taken out by hand because it never got an item; left in, it would keep the total below from
  // reaching 0.
  dn->removeCall(12);

  // A change of state updates the item in place.
  dn->getCall(11)->setCallState(CALL_STATE_CONNECTED);
  tray_->UpdateLinesMenuV2(dn->getCall(11));
  EXPECT_EQ(LinesItems()[4], "45005 D   \tConnected");

  // The inserted call goes idle: its item goes; the first one goes idle: the button's own item shows Idle again.
  dn->getCall(11)->setCallState(CALL_STATE_IDLE);
  // The later call ends first. Its item is an extra one and is removed, while call 10 sits on the
  // button's own item, which stays and only changes its text.
  tray_->UpdateLinesMenuV2(dn->getCall(11));
  dn->getCall(10)->setCallState(CALL_STATE_IDLE);
  tray_->UpdateLinesMenuV2(dn->getCall(10));
  EXPECT_EQ(LinesItems(), (std::vector<std::string>{"45000 Q   \tConnected", "45001 Q   \tOn Hold",
                                                    "45002 Q   \tOn Hold", "45004 D   \tIdle", "45006 E   \tIdle"}));
  EXPECT_FALSE(tray_->m_phone.getButton(2)->hasCall());
  // The test removes neither call 10 nor call 11 itself, so handling the idle notice is what takes
  // them out of the dn.
  EXPECT_EQ(dn->getTotalCalls(), 0);
  EXPECT_EQ(LinesBitmap(45004), Bitmap(257));

  // The next call of the idle button takes its own item back.
  CCallInfo again = Call(2, 13, CALL_STATE_RINGBACK, CALL_TYPE_OUTBOUND);
  dn->addCall(&again);
  tray_->UpdateLinesMenuV2(dn->getCall(13));
  EXPECT_EQ(LinesItems()[3], "45004 D   \tRing Back");
  EXPECT_EQ(LinesBitmap(45004), Bitmap(277));
  EXPECT_TRUE(tray_->m_phone.getButton(2)->hasCall());
}

TEST_F(TrayMenu, AForwardedButtonShowsItsForwardUntilRelocalisedAndChoosingALineMovesTheMark) {
  // The dual-line buttons take two ids each and the monitor and intercom buttons one each, which
  // gives 45000, 45002, 45004 and 45005.
  SetPhone(tray_->m_phone, {{0, 2, "L1"}, {1, 2, "L2", {}, BUTTON_FUNCTION_CALL_HANDLING, "3000"},
                            {2, 1, "M", {}, BUTTON_FUNCTION_MONITOR}, {3, 1, "I", {}, BUTTON_FUNCTION_INTERCOM}});
  tray_->PopulateLinesMenu();
  EXPECT_EQ(LinesItems(), (std::vector<std::string>{"45000 L1   \tIdle", "45002 L2 - [Forwarded To (All): 3000]   \tIdle",
                                                    "45004 M   \tIdle", "45005 I   \tIdle"}));
  EXPECT_EQ(LinesBitmap(45002), Bitmap(399));
  EXPECT_EQ(LinesBitmap(45004), Bitmap(397));
  EXPECT_EQ(LinesBitmap(45005), Bitmap(398));

  // Choosing an idle line selects it. The mark, bitmap 281, leaves button 0, which falls back to
  // its idle bitmap 257, and on button 1 it replaces the forward bitmap 399.
  tray_->SendMessage(kMsgCommand, 45002);
  EXPECT_EQ(tray_->m_phone.getSelectedButton(), 1);
  EXPECT_EQ(LinesBitmap(45000), Bitmap(257));
  EXPECT_EQ(LinesBitmap(45002), Bitmap(281));
  EXPECT_EQ(tray_->m_autoLineCommandId, 45002);
  // a monitor line is never selected
  tray_->SendMessage(kMsgCommand, 45004);
  EXPECT_EQ(tray_->m_phone.getSelectedButton(), 1);
  // an id of no button does nothing
  tray_->SendMessage(kMsgCommand, 45900);
  EXPECT_EQ(tray_->m_autoLineCommandId, 45002);

  testing_support::TextLanguage german({{30646, u"Frei"}});
  {
    testing_support::LanguageInPlace inPlace(tray_->m_pLanguage, &german);
    // Must run inside this block, where the German texts are in place. The items are rewritten
    // from the idle text alone, so the forward note on L2 goes too.
    tray_->LocalizeLinesSubmenuV2();
  }
  EXPECT_EQ(LinesItems(), (std::vector<std::string>{"45000 L1   \tFrei", "45002 L2   \tFrei", "45004 M   \tFrei",
                                                    "45005 I   \tFrei"}));
  EXPECT_EQ(LinesBitmap(45002), Bitmap(257));
}

TEST_F(TrayMenu, APhoneWithoutButtonsLeavesTheSubmenuAsItWas) {
  SetPhone(tray_->m_phone, {{0, 2, "L1"}});
  tray_->PopulateLinesMenu();
  SetPhone(tray_->m_phone, {});
  // With no buttons the call returns with the old item still there, so it cannot be used to empty
  // the submenu.
  tray_->PopulateLinesMenu();
  EXPECT_EQ(LinesItems(), std::vector<std::string>{"45000 L1   \tIdle"});
}

// ---- window keys, speed dials -----------------------------------------------------------------------------------

TEST_F(TrayMenu, EscapeAndEnterNeitherCloseNorConfirmTheWindow) {
  tray_->ShowWindow(true);
  QWidget* widget = tray_->GetWidget();
  ASSERT_TRUE(widget);
  widget->activateWindow();
  // The key clicks need a window that is visible and has the focus, otherwise the test could pass
  // without the keys ever arriving.
  widget->setFocus();
  for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
    QTest::keyClick(widget, key);
    // Gives a close that was only posted time to be carried out before the window is checked.
    PumpMessages(50);
    EXPECT_TRUE(tray_->IsWindowVisible()) << key;
  }
  // A visible window alone would not show that the keys were ignored, so the handlers they would
  // normally lead to in a dialog must not have been reached either.
  for (const char* handler : {"OnOK", "OnCancel"}) {
    const auto& reached = tray_->HandlersReached();
    EXPECT_EQ(std::find(reached.begin(), reached.end(), handler), reached.end()) << handler;
  }
}

TEST_F(TrayMenu, ExitWithoutAHubClientStillRemovesTheIconAndReleasesWhatTheWindowHeld) {
  ASSERT_EQ(tray_->m_SIPoraClient, nullptr);
  tray_->ShowWindow(true);
  // The window and the About box are both opened first; otherwise finding them hidden after the
  // exit would prove nothing.
  tray_->SendMessage(kMsgCommand, ID_TRAYMENU_ABOUT);
  tray_->SendMessage(kMsgCommand, IDC_BUTTON_EXIT);
  ASSERT_FALSE(shell_.calls.empty());
  EXPECT_EQ(shell_.calls.back().action, NIM_DELETE);
  EXPECT_FALSE(tray_->TrayIsVisible());
  EXPECT_FALSE(tray_->m_aboutDlg->IsWindowVisible());
  EXPECT_FALSE(tray_->IsWindowVisible());  // ended as with OK
  EXPECT_TRUE(tray_->m_exiting);
  EXPECT_FALSE(tray_->m_autoRecovery);
  EXPECT_EQ(tray_->m_pConfig, nullptr);
  EXPECT_EQ(tray_->m_pLanguage, nullptr);
  EXPECT_TRUE(tray_->m_menuBitmaps.empty());
  EXPECT_EQ(tray_->m_pLinesMenu, nullptr);
  // a right click after the exit shows nothing
  tray_->OnTrayRButtonDown(CPoint{1, 1});
  EXPECT_TRUE(shown.empty());
}

TEST_F(TrayMenu, SpeedDialAnswersAppendInRowOrderUpToTheLastCommand) {
  // Builds one page of rows numbered from "from" onwards, each with its own name and number. A
  // count of 0 gives a valid answer without rows.
  auto answer = [](int from, int count) {
    auto result = std::make_unique<SpeedDialQueryResultMessage>();
    for (int i = from; i < from + count; ++i) {
      ContactInfo entry;
      entry.m_displayName = "Speed " + std::to_string(i);
      entry.m_businessPhone = std::to_string(5550000 + i);
      result->contacts.add(entry);
    }
    return result;
  };
  tray_->RequestSpeedDial(7);
  // Fifty pages of two make 100 rows, but the commands 32900 to 32991 hold only 92. Page 45 brings
  // rows 90 and 91, and the four pages after it must add nothing. release() gives up the test's
  // hold on each message, which is not touched again.
  for (int page = 0; page < 50; ++page) tray_->ProcessSpeedDialDirQueryResult(answer(page * 2, 2).release());
  Menu& speed = *tray_->m_pSpeedMenu;
  ASSERT_EQ(GetMenuItemCount(speed), 92);
  EXPECT_EQ(tray_->m_speedDialCount, 92);
  EXPECT_EQ(speed.items()[0].command, 32900u);
  EXPECT_EQ(speed.items()[91].command, 32991u);
  EXPECT_EQ(speed.items()[91].text, u"Speed 91");
  EXPECT_EQ(speed.items()[91].bitmap, Bitmap(291));
  // a request empties the list and the submenu; an answer without rows leaves them empty
  tray_->RequestSpeedDial(7);
  tray_->ProcessSpeedDialDirQueryResult(answer(0, 0).release());
  EXPECT_EQ(GetMenuItemCount(speed), 0);
  EXPECT_EQ(tray_->m_speedDials.count(), 0);
}

// A reply whose Count claims far more rows than a reply holds gives the rows that were read, at once.
TEST_F(TrayMenu, RulesOfAHugeCountAreTheRowsThatWereRead) {
  auto reply = std::make_unique<RuleQueryResultMessage>();
  // The count is the largest 32-bit signed value, while only two rows carry a RuleID.
  reply->loadData("ViewClass=DirQueryResult\r\nId=XkuRules\r\nCount=2147483647\r\nRuleID#1=4\r\nRuleID#2=5\r\n");
  const auto started = std::chrono::steady_clock::now();
  tray_->ProcessRuleDirQueryResult(reply.release());
  // A loop that ran up to the claimed count would take far longer than a second; the steady clock
  // keeps changes of the system time out of the measurement.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  // The list is cut at kMaxRows, not at the two rows given, and those two come first. This has to
  // be an ASSERT because the next lines follow pointers into the list.
  ASSERT_EQ(tray_->m_rules.count(), RuleQueryResultMessage::kMaxRows);
  EXPECT_EQ(tray_->m_rules.get(0)->RuleID, 4);
  EXPECT_EQ(tray_->m_rules.get(1)->RuleID, 5);
}

TEST(TrayDirectoryTexts, EachQueryCarriesItsKeysAndQuotedNumbers) {
  // The texts are compared whole, line ends included: the rules query ends without one and the
  // other two with one. The lookup doubles the quote in O'Neil, so it cannot end the SQL string
  // early, and appends its last argument, 3, to the Id.
  struct Case {
    std::string got, expected;
  } cases[] = {
      {CMyTrayDlg::SpeedDialText(42),
       "ViewClass=DirQuery\r\nId=XkuSpeedDial\r\nQuery=Select * from Speed where [FK_UsersID]=42\r\n"
       "DirType=Personal\r\nFields=\"OrgID\",\"FK_UsersID\",\"Name\",\"Number\"\r\nFieldCountSeparator=#\r\n"
       "PageSize=20\r\n"},
      {CMyTrayDlg::RulesText(),
       "ViewClass=DirQuery\r\nId=XkuRules\r\nQuery=select * from Rules where LocationID='120' \r\n"
       "DirType=Personal\r\nFields=\"LocationID\",\"OrdID\",\"UserID\",\"RuleID\",\"EnableRule\",\"ActionID\","
       "\"PhoneNumber\",\"EmailAddress\",\"StatusID\",\"EventTypeID\"\r\nFieldCountSeparator=#\r\nPageSize=20"},
      {CMyTrayDlg::LookupText(false, {"O'Neil 5"}, 3),
       "ViewClass=DirQuery\r\nId=perballoonlineid3\r\nQuery=SELECT TOP 1 * FROM Personal WHERE BusinessPhone IN "
       "('O''Neil 5') OR Mobile IN ('O''Neil 5') OR HomePhone IN ('O''Neil 5') OR BusinessPhone2 IN ('O''Neil 5')"
       "\r\nDirType=Personal\r\nFields=\"ID\",\"DisplayName\",\"FirstName\",\"LastName\",\"Company\",\"Department\","
       "\"BusinessPhone\",\"BusinessPhone2\",\"HomePhone\",\"Mobile\",\"Email\",\"IMAddress\",\"SMSAddress\","
       "\"Availability\",\"Location\",\"Message\"\r\nFieldCountSeparator=#\r\nPageSize=5\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
  // Several numbers share one IN list, separated by commas. The corporate lookup also differs from
  // the personal one in its Id, table, directory type and page size.
  const std::string four = CMyTrayDlg::LookupText(true, {"1", "2", "3", "4"}, 0);
  EXPECT_NE(four.find("Id=corpballoonlineid0\r\nQuery=SELECT TOP 1 * FROM Directory WHERE BusinessPhone IN ('1', "
                      "'2', '3', '4') OR Mobile IN"),
            std::string::npos)
      << four;
  EXPECT_NE(four.find("DirType=Corporate\r\n"), std::string::npos);
  EXPECT_NE(four.find("\r\nPageSize=1\r\n"), std::string::npos);
  // a number that would break the text's lines sends nothing
  EXPECT_EQ(CMyTrayDlg::LookupText(true, {"1\r\nId=x"}, 0), "");
}

// ---- About box --------------------------------------------------------------------------------------------------

TEST_F(TrayMenu, TheAboutBoxShowsTheBuildTheVersionAndTheTitleAndMailsSupportThroughTheOpener) {
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, CAboutDlg::kBuildKey, platform::KEY_ALL_ACCESS,
                                     key),
            platform::ERROR_SUCCESS);
  // Written before the box is opened, since opening it is what reads the value.
  ASSERT_EQ(key.WriteString("Build", "5.1.0.3"), platform::ERROR_SUCCESS);
  testing_support::TextLanguage english({{0x7847, u"Product Build:"}});
  ASSERT_TRUE(tray_->m_aboutDlg);
  CAboutDlg& about = *tray_->m_aboutDlg;
  about.SetLanguageManager(&english);
  tray_->SendMessage(kMsgCommand, ID_TRAYMENU_ABOUT);
  ASSERT_TRUE(about.IsWindowVisible());
  auto text = [&](uint32_t id) { return GetControlText(ControlOf(about.GetHandle(), id)); };
  EXPECT_EQ(text(CAboutDlg::kProductVersion), u"5.1.0.3");
  EXPECT_EQ(text(CAboutDlg::kPopupVersion), u"2.0.0.7");
  EXPECT_EQ(text(CAboutDlg::kProductLabel), u"Product Build:");
  // Each value stands on its label's line, after it, and the version's label says what it is.
  constexpr uint32_t kVersionLabel = 1172;
  EXPECT_EQ(text(kVersionLabel), u"Version");
  struct Row {
    uint32_t label, value;
  } const rows[] = {{CAboutDlg::kProductLabel, CAboutDlg::kProductVersion}, {kVersionLabel, CAboutDlg::kPopupVersion}};
  // QRect::right() is the last column inside the rectangle, so a value that starts directly after
  // its label passes, and one that starts further left overlaps and fails.
  for (const Row& row : rows) {
    const QRect label = ControlOf(about.GetHandle(), row.label)->geometry();
    const QRect value = ControlOf(about.GetHandle(), row.value)->geometry();
    EXPECT_EQ(value.top(), label.top()) << row.value;
    EXPECT_GE(value.left(), label.right()) << row.value;
  }
  EXPECT_EQ(text(1), u"&OK");
  // The support buttons say what they do.
  EXPECT_EQ(text(CAboutDlg::kSupportTelephone), u"&Call Support");
  EXPECT_EQ(text(CAboutDlg::kSupportEmail), u"&E-mail Support");
  EXPECT_EQ(about.GetWidget()->windowTitle().toStdString(), "Parleon Desk Toolbar");
  const std::u16string notice = text(CAboutDlg::kNoticeText);
  // the protection notice, a blank line, then one line each
  EXPECT_EQ(std::count(notice.begin(), notice.end(), u'\n'), 4) << platform::Utf8FromUtf16(notice);
  EXPECT_EQ(notice.find(u"\n\n"), notice.find(u'\n'));
  // rfind with position 0 looks only at the start of the text, so this tests a prefix.
  EXPECT_EQ(notice.rfind(u"Warning: ", 0), 0u);

  // The support mail goes to the opener as one "mailto:" link.
  tray_->m_pConfig->SetSupportEmail("help desk@example.com");
  RecordingUrlOpener opener;
  SetUrlOpener(&opener);
  about.SendMessage(kMsgCommand, CAboutDlg::kSupportEmail);
  // The opener is a local object, so it is taken out before the assertions: a failed ASSERT
  // returns at once and would leave a pointer to a dead object behind.
  SetUrlOpener(nullptr);
  ASSERT_EQ(opener.calls.size(), 1u);
  // The space in the address becomes %20 while the @ stays as it is. The message box further down
  // shows the address unescaped.
  EXPECT_EQ(opener.calls[0].back(), "mailto:help%20desk@example.com");
  // Without an opener a box says that nothing can open the mail.
  const size_t before = boxes.size();
  // The same recorder now refuses the link, which has to lead to exactly one message box.
  opener.answer = false;
  SetUrlOpener(&opener);
  about.SendMessage(kMsgCommand, CAboutDlg::kSupportEmail);
  SetUrlOpener(nullptr);
  ASSERT_EQ(boxes.size(), before + 1);
  EXPECT_EQ(platform::Utf8FromUtf16(boxes.back().text).rfind("Cannot open mailto:help desk@example.com: there is no", 0),
            0u)
      << platform::Utf8FromUtf16(boxes.back().text);

  // OK ends the box; a missing Build leaves the product version empty.
  about.SendMessage(kMsgCommand, 1);
  EXPECT_FALSE(about.IsWindowVisible());
  ASSERT_EQ(key.DeleteValue("Build"), platform::ERROR_SUCCESS);
  // The box lives until TearDown, longer than the local language, so it must let go of it here.
  about.SetLanguageManager(nullptr);
  tray_->SendMessage(kMsgCommand, ID_TRAYMENU_ABOUT);
  EXPECT_EQ(text(CAboutDlg::kProductVersion), u"");
  about.close();
}

// The two ids differ, so the test can tell which of them was posted.
struct LanguageArg : zvLanguageEventArg {
  LANGID GetOldLanguageId() override { return 1033; }
  LANGID GetCurrentLanguageId() override { return 1031; }
};

TEST(TrayLanguageChange, IsPostedToALiveWindowOnlyWithTheNewLanguage) {
  std::vector<std::pair<uint32_t, uintptr_t>> posts;
  // Stands in for a window by recording the message and its first parameter. It refers to the list
  // above, which must therefore be declared first.
  platform::WindowHandle window = platform::RegisterWindow([&](uint32_t message, uintptr_t wparam, intptr_t) {
    posts.emplace_back(message, wparam);
    return true;
  });
  testing_support::TextLanguage language({});
  zvLanguageChangeHandler handler(window, &language);
  LanguageArg arg;
  handler.OnLanguagePreferenceChanged(&language, &arg);
  // Checked without pumping messages, so the post has to reach the window during the call itself.
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].first, WM_LANGUAGE_CHANGE);
  EXPECT_EQ(posts[0].second, 1031u);
  // The handler keeps the handle of a window that is now gone. The second change must be dropped,
  // which leaves the count at 1.
  platform::UnregisterWindow(window);
  handler.OnLanguagePreferenceChanged(&language, &arg);
  EXPECT_EQ(posts.size(), 1u);
}

}  // namespace
