// The toolbar's command table, tooltips and menus in a sited band (offscreen): which action each command and
// item reaches, the texts with the defaults and with a test language pack, the About menu's preparation, the
// settings commands (the settings file, the live log level, the hub's registry values) and the languages.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "addincommon/AddinLog.h"
#include "browsertoolbar/tests/menus_fixture.h"
#include "config/IXKUUtils.h"
#include "platform/ui/menu_items.h"
#include "testing/fixtures.h"

namespace {

using namespace toolbar;
using namespace toolbar_testing;
namespace ui = platform::ui;

// Path of the registry key that holds TraceLevel and EnableTrace. The settings tests create the
// key under LocalMachine and HubValue reads it there, so both sides must use this one path.
constexpr const char* kHubKey = "Software\\Kestrin Systems\\zvLocalSipServer";

class Commands : public MenuBand {};

// Each row sends a command with a notification code and compares the result: 0 means handled, -1
// means not handled. The action behind it is recognised by the log line it writes.
TEST_F(Commands, EachButtonCommandReachesItsActionAndOthersAreNotHandled) {
  // Command 103 dials whatever the dial box holds, and its expected line ends in this number, so
  // the box must be filled before the loop.
  ui::ComboExSetText(toolbar().m_DialBox.GetHandle(), u"5551234");
  struct Case {
    uint32_t command;
    uint32_t code;
    intptr_t result;
    const char* action;  // the line the action writes; null: none
  } cases[] = {
      {103, 0, 0, "CMFToolbar::RunCallAction - dial - number:5551234 "},
      {105, 0, 0, "CMFToolbar::RunCallAction - hold"},
      {106, 0, 0, "CMFToolbar::RunCallAction - hangup"},
      {107, 0, 0, "CMFToolbar::RunCallAction - answer"},
      {108, 0, 0, "CMFToolbar::RunCallAction - park"},
      {110, 0, 0, "CMFToolbar::RunCallAction - pickup"},
      {111, 0, 0, "CMFToolbar::RunCallAction - SetupTransfer"},
      {112, 0, 0, "CMFToolbar::RunCallAction - forward"},
      {115, 0, 0, "CMFToolbar::RunCallAction - SetupConference"},
      {123, 0, 0, "CMFToolbar::RunCallAction - grouppickup"},
      {124, 0, 0, "CMFToolbar::HighlightButtonClick - not supported"},
      {125, 0, 0, "CMFToolbar::RunCallAction - OnActionButton"},
      {127, 0, 0, "CMFToolbar::RunCallAction - CompleteTransfer"},
      {128, 0, 0, "CMFToolbar::RunCallAction - CompleteConference"},
      {129, 0, 0, "CMFToolbar::RunCallAction - Resume"},
      {131, 0, 0, "CMFToolbar::RunCallAction - forward cancel"},
      {104, 0, 0, "CMFToolbar::getdirectory"},
      // No action: not handled.
      {109, 0, -1, nullptr},
      {114, 0, -1, nullptr},
      {119, 0, -1, nullptr},
      {126, 0, -1, nullptr},
      {130, 0, -1, nullptr},
      // A notification code other than a click.
      {105, 1, -1, nullptr},
      {103, 0x300, -1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.command) + "/" + std::to_string(c.code));
    // The log grows over all the rows, so counts are taken before the command. 105 appears twice:
    // with code 0 its line must come once more, with code 1 no RunCallAction line may be added.
    const size_t actions = LogCount("CMFToolbar::RunCallAction - ");
    const size_t before = c.action ? LogCount(c.action) : 0;
    EXPECT_EQ(Command(c.command, c.code), c.result);
    if (c.action) {
      EXPECT_TRUE(LogReaches(c.action, before + 1));
    } else {
      // A row without an action compares the count for the common prefix, so that a command
      // reaching the wrong call action is noticed too, whatever that action is.
      EXPECT_EQ(LogCount("CMFToolbar::RunCallAction - "), actions);
    }
  }
  EXPECT_TRUE(shown.empty());
}

// The order of the rows matters. 109 has no text of its own and is expected to repeat the text of
// 125 because 125 was asked for just before it. Both notification codes run through the same
// table.
TEST_F(Commands, TooltipsCarryTheirOwnDefaultsAndAnIdWithoutOneKeepsTheLastText) {
  struct Case {
    uint32_t id;
    const char16_t* text;
  } cases[] = {
      {104, u"Show Parleon sidebar which provides access to Contacts, Rules, Status, SpeedDial shortcuts"},
      {125, u"Actions on the current caller"},
      {109, u"Actions on the current caller"},  // none of its own: the text stored last
      {113, u"Click to see Help options"},
      {114, u"Click to see Help options"},
      {131, u"Click to cancel call forward on selected line"},
  };
  for (int32_t code : {ui::kTtnGetDispInfo, kTtnGetDispInfoA}) {
    for (const Case& c : cases) {
      // A new request for each row: the text repeated for 109 can then only come from what the
      // toolbar kept, not from the structure of the row before.
      ui::TooltipRequest request;
      request.header.code = code;
      request.header.idFrom = c.id;
      // An answered tooltip request returns 1, unlike the edit and chevron notices, which return
      // 0.
      EXPECT_EQ(toolbar().SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&request)), 1);
      EXPECT_EQ(Utf8(request.text), Utf8(c.text)) << c.id;
    }
  }
}

TEST_F(Commands, TheDialButtonsArrowOpensNothingAndEachDropDownItsMenu) {
  EXPECT_EQ(DropDown(CMD_DIAL), 0);
  EXPECT_TRUE(shown.empty());
  struct Case {
    uint32_t button;
    const char* first;  // the first item of the menu shown
  } cases[] = {{CMD_PARK, "Dial"},      {CMD_GROUP_PICKUP, "Dial"}, {CMD_ABOUT, "Help"},
               {CMD_STATUS, "Busy"},    {CMD_HIGHLIGHT, "-- No Filter --"},
               {CMD_ACTION, "Contact"}, {CMD_LOCATION, "At Home"}};
  // Clearing the list for each row makes shown[0] the menu of this button. The size is asserted
  // because reading shown[0] of an empty list would be undefined.
  for (const Case& c : cases) {
    shown.clear();
    DropDown(c.button);
    ASSERT_EQ(shown.size(), 1u) << c.button;
    EXPECT_EQ(Texts(shown[0]).front(), c.first) << c.button;
  }
  // Below the About button's left edge, two pixels up.
  points.clear();
  DropDown(CMD_ABOUT);
  ui::ControlRect rect;
  // The rectangle is in the toolbar's own coordinates while the menu is placed on the screen, so
  // its left bottom corner is mapped first. If that corner lies at y 324 on the screen, the menu
  // is expected at 322.
  ui::ToolbarGetRect(toolbarWindow(), CMD_ABOUT, rect);
  QPoint expected = ui::WidgetOf(toolbarWindow())->mapToGlobal(QPoint(rect.left, rect.bottom));
  EXPECT_EQ(points.back(), std::make_pair(expected.x(), expected.y() - 2));
}

// Each row opens the menu of a button, lets the fixture choose an item and waits for the log line
// of the action. This covers the way from the drop-down through the menu to the handler, not the
// handler alone.
TEST_F(Commands, MenuChoicesReachTheirActions) {
  ui::ComboExSetText(toolbar().m_DialBox.GetHandle(), u"2001");
  struct Case {
    uint32_t button, item;
    const char* action;
  } cases[] = {
      {CMD_PARK, ID_CALL_DIAL, "CMFToolbar::RunCallAction - dial - number:2001 "},
      {CMD_PARK, ID_CALL_DND, "CMFToolbar::RunCallAction - DoNotDisturb"},
      {CMD_GROUP_PICKUP, ID_CALL_COMPLETE_TRANSFER, "CMFToolbar::RunCallAction - CompleteTransfer"},
      {CMD_STATUS, ID_STATUS_AWAY, "CMFToolbar::UpdateUserPresenceInfo - not supported"},
      {CMD_LOCATION, ID_LOCATION_ROAD, "CMFToolbar::UpdateUserPresenceInfo - not supported"},
      {CMD_ABOUT, ID_OPTIONS, "CMFToolbar::RunCallAction - PopupOptionsWindow"},
      {CMD_ABOUT, ID_ABOUT_REPORT, "CMFToolbar::ReportProblems - can't get Outlook Application - quit"},
      // Without a call there is no contact: only the three logged items act.
      {CMD_ACTION, ID_QUICK_CALL_WORK, "HandleActionsMenuOption - pContact NULL - quit"},
      {CMD_ACTION, ID_QUICK_TASK, "CMFToolbar::ActionMenuSetupTask - not supported"},
  };
  for (const Case& c : cases) {
    const size_t before = LogCount(c.action);
    // The answer has to be set before DropDown, because the menu is shown and its choice acted on
    // within that call.
    answer = c.item;
    DropDown(c.button);
    EXPECT_TRUE(LogReaches(c.action, before + 1)) << c.item;
  }
  // The flag menu: the country's label on the highlight button (this toolbar has none: nothing to write on).
  answer = ID_FLAG_NO_FILTER;
  // Counted before the choice, so that the line of this one menu choice is proved. The later check
  // can expect a first line, since no choice before it was empty.
  const size_t flags = LogCount("HandleFlagMenuOption");
  DropDown(CMD_HIGHLIGHT);
  EXPECT_TRUE(LogReaches("HandleFlagMenuOption", flags + 1));
  // 0 stands for a menu closed without a choice. The handler is still entered and says so in its
  // own line.
  answer = 0;
  DropDown(CMD_HIGHLIGHT);
  EXPECT_TRUE(LogReaches("HandleFlagMenuOption - no selection", 1));
}

// The notice is sent, not posted, so the menu has been shown and the choice carried out when
// SendMessage returns. The result 1 marks the notice as handled.
TEST_F(Commands, ARightClickShowsTheLinesMenuAndReloads) {
  ui::ToolbarNotify notice;
  notice.header.code = ui::kNmRClick;
  notice.x = 5;
  notice.y = 6;
  // Choosing the second item leads to the presence subscription, which is recognised by its log
  // line.
  answer = ID_LINES_RELOAD_STATUS;
  EXPECT_EQ(toolbar().SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notice)), 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(Texts(shown[0]), (std::vector<std::string>{"Reload Phone Lines", "Reload User Status"}));
  EXPECT_TRUE(LogReaches("SubscribeToPresenceServer", 1));
}

// The three notices go through one loop in a fixed order: begin edit, end edit, chevron. The focus
// check at the end depends on that order.
TEST_F(Commands, EditNoticesAndTheChevronNoticeWriteLinesAndShowNoBox) {
  for (int32_t code : {kCbenBeginEdit, kCbenEndEditA, kRbnChevronPushed}) {
    ui::ControlNotify header;
    header.code = code;
    EXPECT_EQ(toolbar().SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&header)), 0);
  }
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(LogHolds("OnNotify - end select"));
  EXPECT_TRUE(LogHolds("OnNotify - chevron button clicked"));
  // Begin edit reports the focus as gained (true) and end edit as lost (false). The chevron notice
  // adds no entry, so two entries remain for three notices.
  EXPECT_EQ(focusChanges, (std::vector<bool>{true, false}));
}

// The dial box is carried from row to row. The two contact actions leave it alone, so they expect
// 5550103 from the conference row instead of their own 5550104 and 5550105. The undefined action 9
// still fills the box with 5550106 before its error line.
TEST_F(Commands, HighlightActionsFillTheDialBoxExceptForTheContactActions) {
  struct Case {
    int action;
    const char* number;
    const char16_t* dialBox;
    const char* line;
  } cases[] = {
      {HighLightNumberInfo::kDial, "5550101", u"5550101", "CMFToolbar::RunCallAction - dial - number:5550101 "},
      {HighLightNumberInfo::kTransfer, "5550102", u"5550102", "CMFToolbar::RunCallAction - SetupTransfer"},
      {HighLightNumberInfo::kConference, "5550103", u"5550103", "CMFToolbar::RunCallAction - SetupConference"},
      {HighLightNumberInfo::kCreateOutlookContact, "5550104", u"5550103", "CreateOutlookContact - not supported"},
      {HighLightNumberInfo::kCreateSpeedDial, "5550105", u"5550103", nullptr},
      {9, "5550106", u"5550106", "error highlight undefined action"},
  };
  for (const Case& c : cases) {
    const size_t before = c.line ? LogCount(c.line) : 0;
    // The request belongs to the message once it is posted. The pointer is moved away here, so
    // later checks use the values in the row and not the request.
    auto request = std::make_unique<HighLightNumberInfo>();
    request->nAction = c.action;
    request->strNumber = c.number;
    ASSERT_TRUE(platform::PostOwnedMessage(toolbar().GetSafeHwnd(), WM_HIGHLIGHT_ACTION, std::move(request)));
    // A posted message waits in the queue. Without running it here, the box would still show the
    // number of an earlier row.
    Drain();
    EXPECT_EQ(Utf8(ui::ComboExGetText(toolbar().m_DialBox.GetHandle())), Utf8(c.dialBox)) << c.action;
    if (c.line) {
      EXPECT_TRUE(LogReaches(c.line, before + 1)) << c.action;
    }
  }
}

// ---- menu texts -------------------------------------------------------------------------------------------
class MenuTexts : public MenuBand {};

// In the order of the menu, since the whole list is compared. A changed, missing or moved item
// makes the comparison fail.
const std::vector<std::string> kCallMenuDefaults = {
    "Dial", "Forward", "Hang Up", "Park", "Setup Conference", "Complete Conference", "GrPkup",
    "Do Not Disturb [Busy]", "Hold", "Resume", "Setup Transfer", "Complete Transfer", "Flash", "Pickup"};

// The texts are compared as whole lists, so this also fixes the number and order of the items.
// With no current language each menu must fall back to these texts instead of showing empty ones.
TEST_F(MenuTexts, EveryMenuShowsItsDefaultTextsWithoutALanguagePack) {
  struct Case {
    uint32_t menu;
    std::vector<std::string> texts;
  } cases[] = {
      {IDR_CALL_MENU, kCallMenuDefaults},
      {IDR_STATUS_MENU, {"Busy", "Away", "Available", "Unavailable", "-", "Don't show my status", "-", "More..."}},
      {IDR_LOCATION_MENU, {"At Home", "At Work", "On the Road", "On Vacation", "-", "Don't show my location", "-", "More..."}},
      {IDR_LINES_MENU, {"Reload Phone Lines", "Reload User Status"}},
      {IDR_SPEED_DIAL_MENU, {"Speed Dial", "-"}},
      {IDR_SEARCH_MENU, {"Contact: ", "-", "Call Work: ", "Call Work 2: ", "Call Cell: ", "Call Home: ", "-",
                         "Take Call Notes", "-", "Send e-mail: ", "Send IM: ", "Send SMS: ", "-", "Show Contact Detail",
                         "Setup Task", "Setup Reminder", "Search Google: ", "-", "Status: Unspecified",
                         "Location: Others", "Message: "}},
  };
  for (const Case& c : cases) {
    shown.clear();
    EXPECT_EQ(toolbar().ShowMenu(c.menu, 10, 20), 0);
    ASSERT_EQ(shown.size(), 1u) << c.menu;
    EXPECT_EQ(Texts(shown[0]), c.texts) << c.menu;
  }
  // Pictures from the cache, the same one for both states; grayed items of the search menu, its default item.
  toolbar().ShowMenu(IDR_CALL_MENU, 0, 0);
  // Taken from the menu shown last. The loop has left earlier menus in the list, so back() is used
  // here and not the first element.
  const ui::MenuItem* hold = Item(shown.back(), ID_CALL_HOLD);
  ASSERT_NE(hold, nullptr);
  // The cache entry is compared by pointer: the item must use the toolbar's own picture, not an
  // equal one made for the menu. The same holds for the checked state.
  EXPECT_EQ(hold->bitmap, toolbar().m_MenuBitmaps[211].get());
  EXPECT_EQ(hold->checkedBitmap, hold->bitmap);
  EXPECT_TRUE(Item(shown.back(), ID_CALL_FLASH)->flags & ui::kMenuGrayed);
  toolbar().ShowMenu(IDR_SEARCH_MENU, 0, 0);
  EXPECT_TRUE(Item(shown.back(), ID_SEARCH_CALL_WORK)->flags & ui::kMenuGrayed);  // no business phone
  // The default mark does not depend on whether the item can be chosen: Call Work is grayed and is
  // the default item at once.
  EXPECT_TRUE(Item(shown.back(), ID_SEARCH_CALL_WORK)->flags & ui::kMenuDefault);
  EXPECT_FALSE(Item(shown.back(), ID_SEARCH_DETAIL)->flags & ui::kMenuGrayed);
  EXPECT_TRUE(Item(shown.back(), ID_SEARCH_IM)->flags & ui::kMenuGrayed);  // local mode
  EXPECT_EQ(Item(shown.back(), ID_SEARCH_STATUS)->bitmap, toolbar().m_MenuBitmaps[325].get());
}

// Writing the button texts again without a language must give the defaults and not blank the
// buttons. It also runs over commands for which this toolbar has no button, and the count must
// stay at 8.
TEST_F(MenuTexts, TheButtonTextsKeepTheirDefaultsWithoutALanguagePack) {
  toolbar().LocalizeToolbarText();
  struct Case {
    uint32_t button;
    const char* text;
  } cases[] = {{CMD_DIAL, "Dial"}, {CMD_ANSWER, "Answer"}, {CMD_HANGUP, "Hang Up"}, {CMD_HOLD, "Hold"}, {CMD_RESUME, "Resume"}};
  for (const Case& c : cases) EXPECT_EQ(Utf8(ui::ToolbarGetButtonText(toolbarWindow(), c.button)), c.text);
  EXPECT_EQ(ui::ToolbarButtonCount(toolbarWindow()), 8);  // buttons it has not are not made
}

class MenuTextsInAPack : public MenuBand {
 protected:
  // Differs from the default settings in the language pack alone, so a changed text in these tests
  // comes from the pack.
  MenuSettings Settings() const override {
    MenuSettings settings;
    settings.languagePack = true;
    return settings;
  }
};

// The test pack's strings are their own numbers in brackets, so an expected text names the string
// looked up. "[117] [[208]]" is string 117, then string 208 inside the brackets that the default
// "Do Not Disturb [Busy]" has as well.
TEST_F(MenuTextsInAPack, EveryMenuTakesItsStringsFromThePack) {
  // Without a current language all menus would show their defaults, and each comparison below
  // would fail without naming the cause. The test stops here instead.
  ASSERT_NE(toolbar().m_pLanguage->GetCurrentLanguageInfo(), nullptr);
  struct Case {
    uint32_t menu;
    std::vector<std::string> texts;
  } cases[] = {
      {IDR_CALL_MENU, {"[102]", "[106]", "[104]", "[116]", "[118]", "[119]", "[113]", "[117] [[208]]", "[107]", "[122]",
                       "[120]", "[121]", "[114]", "[105]"}},
      {IDR_STATUS_MENU, {"[355]", "[354]", "[352]", "[353]", "-", "[356]", "-", "[357]"}},
      {IDR_LOCATION_MENU, {"[372]", "[373]", "[374]", "[375]", "-", "[376]", "-", "[357]"}},
      {IDR_LINES_MENU, {"[553]", "[556]"}},
      {IDR_SPEED_DIAL_MENU, {"[431]", "-"}},
  };
  for (const Case& c : cases) {
    shown.clear();
    toolbar().ShowMenu(c.menu, 0, 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(Texts(shown[0]), c.texts) << c.menu;
  }
  toolbar().ShowMenu(IDR_SEARCH_MENU, 0, 0);
  // The fourth item is made of a string and a fixed tail: the pack gives "[412]" and the toolbar
  // adds " 2: ", as in the default "Call Work 2: ".
  EXPECT_EQ(Texts(shown.back())[3], "[412] 2: ");

  ui::TooltipRequest request;
  request.header.code = ui::kTtnGetDispInfo;
  // With a pack both buttons take string 170, although their default texts differ.
  for (uint32_t id : {104u, 125u}) {
    request.header.idFrom = id;
    toolbar().SendMessage(WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&request));
    EXPECT_EQ(Utf8(request.text), "[170]") << id;
  }
  toolbar().LocalizeToolbarText();
  // The buttons use the same strings as the call menu: 102 for dial and 104 for hang up, so one
  // entry of the pack changes both places.
  EXPECT_EQ(Utf8(ui::ToolbarGetButtonText(toolbarWindow(), CMD_DIAL)), "[102]");
  EXPECT_EQ(Utf8(ui::ToolbarGetButtonText(toolbarWindow(), CMD_HANGUP)), "[104]");

  // The About menu after a language change: items by command, sub-menus by position.
  toolbar().LocalizeAboutMenu();
  // Shown after the texts were localized, because some lines are composed only at the showing. The
  // debug line joins two strings, 502 for the label and 503 for the state.
  toolbar().ShowMenu(IDR_ABOUT_MENU, 0, 0);
  const ui::Menu& about = shown.back();
  EXPECT_EQ(Utf8(about.items()[0].text), "[447]");
  EXPECT_EQ(Utf8(about.items()[POS_CONTACT_US].text), "[453]");
  EXPECT_EQ(Utf8(about.items()[POS_DEBUG_LOGGING].text), "[502]: [503]");  // set at every showing
  EXPECT_EQ(Utf8(about.items()[POS_CONNECTION_STATUS].text), "[526]");
  EXPECT_EQ(Utf8(about.items()[17].text), "[559]");
}

// ---- the About menu ---------------------------------------------------------------------------------------
class AboutMenu : public MenuBand {
 protected:
  MenuSettings Settings() const override { return settings; }
  // Shows the About menu and returns it from the list of shown menus. The next call clears that
  // list, so a reference kept from an earlier call must not be used afterwards.
  const ui::Menu& ShowAbout() {
    shown.clear();
    toolbar().ShowMenu(IDR_ABOUT_MENU, 0, 0);
    return shown.back();
  }
  // Writes the file and loads it into the settings object the toolbar already has. The toolbar is
  // not built again, so a test sees just those effects that the next showing or command takes from
  // the settings.
  void Reload(const MenuSettings& next) {
    WriteMenuSettings(next);
    toolbar().m_pConfig->load(Configure::GetSettingsFilePath().c_str());
  }
  // The tests here leave these at their defaults and change settings later through Reload.
  MenuSettings settings;
};

// The first showing finds no phone and removes that item from the menu the toolbar keeps, so a
// phone loaded later has no item to appear in. The mail item stays and gets its text and its
// grayed state anew at each showing.
TEST_F(AboutMenu, AnEmptySupportAddressGraysTheItemAndWithoutAPhoneTheItemIsGoneForGood) {
  const ui::Menu& about = ShowAbout();
  const ui::Menu& contact = *about.items()[POS_CONTACT_US].popup;
  ASSERT_EQ(contact.items().size(), 1u);
  EXPECT_EQ(Utf8(contact.items()[0].text), "Email Support: ");
  EXPECT_TRUE(contact.items()[0].flags & ui::kMenuGrayed);

  MenuSettings next;
  next.about = "<About><Support phone=\"5550199\" email=\"help@example.test\"/></About>";
  Reload(next);
  const ui::Menu& again = *ShowAbout().items()[POS_CONTACT_US].popup;
  ASSERT_EQ(again.items().size(), 1u);  // the phone came too late
  EXPECT_EQ(Utf8(again.items()[0].text), "Email Support: help@example.test");
  EXPECT_FALSE(again.items()[0].flags & ui::kMenuGrayed);
}

TEST_F(AboutMenu, ASupportPhoneIsShownAndDialled) {
  MenuSettings next;
  next.about = "<About><Support phone=\"5550199\" email=\"help@example.test\"/></About>";
  // The phone must be loaded before the first showing, because a showing without one removes the
  // item for the life of the menu.
  Reload(next);
  const ui::Menu& contact = *ShowAbout().items()[POS_CONTACT_US].popup;
  ASSERT_EQ(contact.items().size(), 2u);
  EXPECT_EQ(Utf8(contact.items()[1].text), "Phone Support: 5550199");
  // The item puts the support number into the dial box and then dials, so both the box and the
  // dial line are checked.
  answer = ID_ABOUT_PHONE_SUPPORT;
  DropDown(CMD_ABOUT);
  EXPECT_EQ(Utf8(ui::ComboExGetText(toolbar().m_DialBox.GetHandle())), "5550199");
  EXPECT_TRUE(LogReaches("CMFToolbar::RunCallAction - dial - number:5550199 ", 1));
}

// Logging switched off wins over the level: level 3 with writelog off reads "Disabled" and marks
// the off item. A level outside the list, here 9, leaves the name empty, takes the common picture
// 316 and marks no item.
TEST_F(AboutMenu, TheDebugLineNamesTheLevelWithItsPictureAndDefaultItem) {
  struct Case {
    bool writeLog;
    int level;
    const char* line;
    uint32_t picture;
    uint32_t defaultItem;  // 0: none
  } cases[] = {
      {false, 3, "Debug Logging: Disabled", 376, ID_DEBUG_OFF}, {true, 0, "Debug Logging: Fatal", 377, ID_DEBUG_FATAL},
      {true, 1, "Debug Logging: Error", 316, ID_DEBUG_ERROR},   {true, 2, "Debug Logging: Warn", 316, ID_DEBUG_WARN},
      {true, 3, "Debug Logging: Info", 316, ID_DEBUG_INFO},     {true, 4, "Debug Logging: Debug", 316, ID_DEBUG_DEBUG},
      {true, 5, "Debug Logging: Trace", 378, ID_DEBUG_TRACE},   {true, 9, "Debug Logging: ", 316, 0},
  };
  for (const Case& c : cases) {
    MenuSettings next;
    next.writeLog = c.writeLog;
    next.level = c.level;
    Reload(next);
    const ui::Menu& about = ShowAbout();
    const ui::MenuItem& debug = about.items()[POS_DEBUG_LOGGING];
    EXPECT_EQ(Utf8(debug.text), c.line);
    EXPECT_EQ(debug.bitmap, toolbar().m_MenuBitmaps[c.picture].get()) << c.line;
    // The toolbar keeps one menu for all the rows, so each showing must also take the mark off the
    // old item. After the trace row, level 9 expects 0; a mark left behind would still give
    // ID_DEBUG_TRACE.
    uint32_t defaultItem = 0;
    for (const auto& item : debug.popup->items()) {
      if (item.flags & ui::kMenuDefault) defaultItem = item.command;
    }
    EXPECT_EQ(defaultItem, c.defaultItem) << c.line;
    // The texts in the sub-menu are fixed and do not change with the level; only the line above
    // them does.
    EXPECT_EQ(Utf8(debug.popup->items()[5].text), "Trace (Highest: Log all general information)");
  }
}

TEST_F(AboutMenu, AutoRecoveryOptionsAndConnectionLinesFollowTheirStates) {
  // The default settings and a toolbar with nothing connected give the off state. The check mark
  // and the default mark sit on the same item here.
  const ui::Menu& off = ShowAbout();
  EXPECT_EQ(Utf8(off.items()[POS_AUTO_RECOVERY].text), "Auto Recovery: Off");
  EXPECT_TRUE(Item(off, ID_RECOVERY_OFF)->flags & ui::kMenuChecked);
  EXPECT_TRUE(Item(off, ID_RECOVERY_OFF)->flags & ui::kMenuDefault);
  EXPECT_FALSE(Item(off, ID_RECOVERY_ON)->flags & ui::kMenuChecked);
  EXPECT_TRUE(Item(off, ID_OPTIONS)->flags & ui::kMenuGrayed);  // no desktop client
  EXPECT_EQ(Utf8(Item(off, ID_STATUS_CALL_CONTROLLER)->text), "CallController Server: Disconnected");

  // The states are set by hand before the next showing, because the menu reads them when it is
  // shown. The two flags decide about different lines: one enables the options item, the other
  // changes the connection text.
  toolbar().m_bPopupUp = true;
  toolbar().m_bCallControllerUp = true;
  MenuSettings next;
  next.options = "<Options><autorecovery enable=\"1\" pollinginterval=\"1000\"/></Options>";
  Reload(next);
  const ui::Menu& on = ShowAbout();
  EXPECT_EQ(Utf8(on.items()[POS_AUTO_RECOVERY].text), "Auto Recovery: On");
  EXPECT_TRUE(Item(on, ID_RECOVERY_ON)->flags & ui::kMenuChecked);
  // The mark has to leave the off item as well, since the same menu was shown with it set.
  EXPECT_FALSE(Item(on, ID_RECOVERY_OFF)->flags & ui::kMenuChecked);
  EXPECT_FALSE(Item(on, ID_OPTIONS)->flags & ui::kMenuGrayed);
  EXPECT_EQ(Utf8(Item(on, ID_STATUS_CALL_CONTROLLER)->text), "CallController Server: Connected");
}

TEST_F(AboutMenu, MailsWithoutASettingsObjectShowTheErrorBox) {
  // The recovery thread reads the settings object: it has ended before the test takes the object away.
  toolbar().StopSipReconnectThread();
  // Stopping asks the thread to end, and this waits until it has. If it does not end in time, the
  // test stops here, before the pointer the thread reads is taken away.
  ASSERT_TRUE(toolbar().m_pRecovery->WaitEnded(5000));
  // Keeps the pointer so that it can be put back. The handlers then meet a null settings object,
  // which each of the four commands has to survive.
  IXKUUtils* config = std::exchange(toolbar().m_pConfig, nullptr);
  for (uint32_t item : {ID_ABOUT_EMAIL_SUPPORT, ID_ABOUT_FEEDBACK}) toolbar().HandleAboutMenuOption(item);
  toolbar().HandleAboutMenuOption(ID_DEBUG_INFO);
  toolbar().HandleAboutMenuOption(ID_RECOVERY_ON);
  // Put back before the assertions: a failing ASSERT leaves the test at once, and the toolbar
  // would be left without its settings object.
  toolbar().m_pConfig = config;
  // Two boxes for four commands: the mail items show one each, while the debug and recovery items
  // write a log line and show none.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(Utf8(boxes[0].text), "Can't read the setting file");
  EXPECT_EQ(Utf8(boxes[0].caption), "Error");
  EXPECT_TRUE(LogHolds("config obj NULL - can't change debug option"));
  EXPECT_TRUE(LogHolds("ID_ABOUT_AUTORECOVERY_ON - xkuCfg NULL"));
}

TEST_F(AboutMenu, TheProblemReportAsksFirstWhenLoggingIsOff) {
  MenuSettings next;
  next.writeLog = false;
  Reload(next);
  SetLogEnabled(true);  // the test reads the lines
  // Answering No must end the command before the report starts, so no ReportProblems line may
  // exist yet. With Yes the same command goes on and gets as far as looking for Outlook.
  boxAnswer = ui::kIdNo;
  toolbar().HandleAboutMenuOption(ID_ABOUT_REPORT);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Utf8(boxes[0].caption), "Warning: Debug Logging Is Disabled");
  EXPECT_EQ(Utf8(boxes[0].text),
            "Debug Logging is not enabled, please turn it on. No useful debugging information was written to the log "
            "files.\r\r\nDo you want to send the log files anyway?");
  EXPECT_EQ(boxes[0].type, ui::kMbYesNo | ui::kMbIconWarning);
  EXPECT_EQ(LogCount("CMFToolbar::ReportProblems"), 0u);
  boxAnswer = ui::kIdYes;
  toolbar().HandleAboutMenuOption(ID_ABOUT_REPORT);
  EXPECT_TRUE(LogReaches("CMFToolbar::ReportProblems - can't get Outlook Application - quit", 1));
}

// ---- the settings commands ----------------------------------------------------------------------------------
class SettingsCommands : public AboutMenu {
 protected:
  // Reads the file from disk at each call, so the tests see what was stored and not what the
  // settings object holds in memory.
  std::string SettingsFile() { return testing_support::ReadFile(Configure::GetSettingsFilePath()); }
  uint32_t HubValue(const char* name) {
    platform::RegKey key;
    // No test expects 99, so a key that cannot be opened shows up as a wrong value and is not
    // taken for a written 0.
    uint32_t value = 99;
    if (platform::RegKey::Open(platform::RegRoot::LocalMachine, kHubKey, platform::KEY_READ, key) == 0) {
      key.ReadDword(name, value);
    }
    return value;
  }
};

// One command has to reach three places: the settings file, the level of the running process and
// the hub's two registry values. Each row checks all of them after choosing the item from the
// menu.
TEST_F(SettingsCommands, DebugItemsWriteTheSettingsTheLiveLevelAndTheHubsOrdinaryValues) {
  // The hub's key as the installer leaves it for the users' programs: ordinary values.
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, kHubKey, platform::KEY_ALL_ACCESS, key), 0);
  // Start values that the first row must partly change: it keeps TraceLevel at 3 and turns
  // EnableTrace from 0 to 1.
  key.WriteDword("TraceLevel", 3);
  key.WriteDword("EnableTrace", 0);
  struct Case {
    uint32_t item;
    const char* stored;
    int liveLevel;
    bool enabled;
  } cases[] = {
      {ID_DEBUG_INFO, "writelog=\"1\" level=\"3\"", 3, true},
      {ID_DEBUG_INFO, "writelog=\"1\" level=\"3\"", 3, true},  // the current one again: written again
      {ID_DEBUG_FATAL, "writelog=\"1\" level=\"0\"", 0, true},
      {ID_DEBUG_TRACE, "writelog=\"1\" level=\"5\"", 5, true},
      {ID_DEBUG_OFF, "writelog=\"0\" level=\"5\"", 5, false},  // the stored level stays
      {ID_DEBUG_ERROR, "writelog=\"1\" level=\"1\"", 1, true},
  };
  // The rows build on each other. Trace stores level 5, and the off row after it changes writelog
  // to 0 but still expects 5 in the file, in the process and in TraceLevel, with EnableTrace 0.
  for (const Case& c : cases) {
    answer = c.item;
    DropDown(CMD_ABOUT);
    EXPECT_NE(SettingsFile().find(c.stored), std::string::npos) << c.item << SettingsFile();
    EXPECT_EQ(GetLogLevel(), c.liveLevel) << c.item;
    EXPECT_EQ(HubValue("TraceLevel"), static_cast<uint32_t>(c.liveLevel)) << c.item;
    EXPECT_EQ(HubValue("EnableTrace"), c.enabled ? 1u : 0u) << c.item;
  }
  EXPECT_EQ(LogCount("was not written"), 0u);
}

// A refused registry write must not stop the command: the file and the live level take the new
// value 4, and each of the two refused values gets its own log line.
TEST_F(SettingsCommands, AHubKeyWhoseTraceValuesAreTheServicesRefusesThemAndTheRestStillApplies) {
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, kHubKey, platform::KEY_ALL_ACCESS, key), 0);
  ASSERT_EQ(key.SetServiceValue("TraceLevel", platform::RegDwordValue(3)), 0);
  ASSERT_EQ(key.SetServiceValue("EnableTrace", platform::RegDwordValue(1)), 0);
  // Mode 0555 has no write permission for anyone, so the toolbar's attempt to write the two values
  // fails.
  ASSERT_EQ(key.SetMode(0555, true), 0);  // only the service account writes that part
  toolbar().HandleAboutMenuOption(ID_DEBUG_DEBUG);
  EXPECT_NE(SettingsFile().find("writelog=\"1\" level=\"4\""), std::string::npos);
  EXPECT_EQ(GetLogLevel(), 4);
  // TraceLevel still has the 3 set above and not the chosen 4. EnableTrace was already 1, so there
  // it is the log line that shows the refusal.
  EXPECT_EQ(HubValue("TraceLevel"), 3u);
  EXPECT_EQ(HubValue("EnableTrace"), 1u);
  EXPECT_TRUE(LogHolds("debug option - the hub's TraceLevel was not written"));
  EXPECT_TRUE(LogHolds("debug option - the hub's EnableTrace was not written"));
  // Gives the owner write permission again, so the key does not stay read-only after the test.
  key.SetMode(0755, true);
}

// The setting is stored in either case; the hub's state decides only about the thread. Connected,
// the command writes enable 1 and starts nothing. Not connected, the same command starts the
// thread although the setting is already 1.
TEST_F(SettingsCommands, AutoRecoveryOnStartsTheThreadOnlyWhileTheHubIsNotConnected) {
  ASSERT_NE(toolbar().m_pRecovery, nullptr);
  // A thread still running from before would make the later Running checks meaningless, so it is
  // stopped and waited for first.
  toolbar().StopSipReconnectThread();
  ASSERT_TRUE(toolbar().m_pRecovery->WaitEnded(5000));
  toolbar().m_bLocalSipServerUp = true;
  toolbar().HandleAboutMenuOption(ID_RECOVERY_ON);
  EXPECT_NE(SettingsFile().find("enable=\"1\""), std::string::npos);
  EXPECT_FALSE(toolbar().m_pRecovery->Running());
  toolbar().m_bLocalSipServerUp = false;
  toolbar().HandleAboutMenuOption(ID_RECOVERY_ON);
  EXPECT_TRUE(toolbar().m_pRecovery->Running());
  toolbar().HandleAboutMenuOption(ID_RECOVERY_OFF);
  EXPECT_NE(SettingsFile().find("enable=\"0\""), std::string::npos);
  // Switching off asks the thread to end, which takes a moment, so this waits for the end and does
  // not ask Running at once.
  EXPECT_TRUE(toolbar().m_pRecovery->WaitEnded(5000));
}

// ---- languages ----------------------------------------------------------------------------------------------
class Languages : public MenuTextsInAPack {};

TEST_F(Languages, TheLanguageItemsChangeTheLanguageAndStoreIt) {
  const ui::Menu& about = [&]() -> const ui::Menu& {
    toolbar().ShowMenu(IDR_ABOUT_MENU, 0, 0);
    return shown.back();
  }();
  const ui::Menu& languages = *about.items()[POS_LANGUAGE].popup;
  // Four fixed items come before the languages, so index 4 is the first language, which belongs to
  // entry 0 of the list and to ID_LANGUAGE_FIRST.
  ASSERT_EQ(languages.items().size(), 5u);
  EXPECT_EQ(languages.items()[4].command, ID_LANGUAGE_FIRST);
  const std::string name = toolbar().m_pLanguageList->Get(0)->GetEnglishName();
  EXPECT_EQ(Utf8(languages.items()[4].text), name);
  EXPECT_NE(languages.items()[4].bitmap, nullptr);  // the pack's flag
  // Rebuilt, not added to.
  toolbar().LoadAvailableLanguages();
  // Loading the list shows no menu, so the toolbar's own About menu is examined. Appending instead
  // of rebuilding would give six items or more.
  EXPECT_EQ(ui::GetSubMenu(toolbar().m_AboutMenu, POS_LANGUAGE)->items().size(), 5u);

  // "Default Language" hands -1 on: the default texts, an empty language stored.
  answer = ID_LANGUAGE_DEFAULT;
  DropDown(CMD_ABOUT);
  EXPECT_EQ(toolbar().m_pLanguage->GetCurrentLanguageInfo(), nullptr);
  const std::string stored = testing_support::ReadFile(Configure::GetSettingsFilePath());
  EXPECT_NE(stored.find("langName=\"\""), std::string::npos) << stored;
  EXPECT_NE(stored.find("langId=\"0\""), std::string::npos) << stored;
  // Item 40000 + k hands k on.
  answer = ID_LANGUAGE_FIRST;
  DropDown(CMD_ABOUT);
  ASSERT_NE(toolbar().m_pLanguage->GetCurrentLanguageInfo(), nullptr);
  // 0x0407 is 4 * 256 + 7 = 1031, the same number that the settings file stores in decimal as
  // langId.
  EXPECT_EQ(toolbar().m_pLanguage->GetCurrentLanguageInfo()->GetLanguageId(), 0x0407);
  const std::string again = testing_support::ReadFile(Configure::GetSettingsFilePath());
  EXPECT_NE(again.find("langName=\"" + name + "\""), std::string::npos) << again;
  EXPECT_NE(again.find("langId=\"1031\""), std::string::npos) << again;
  // Out of the list with no language current: no change, nothing stored.
  ASSERT_TRUE(toolbar().ChangeLanguage(-1));
  EXPECT_FALSE(toolbar().ChangeLanguage(7));
}

TEST_F(Languages, AChangeInAnotherProcessRelocalizesThroughTheReflectionWindow) {
  // Goes up two levels from the settings file and down into install: a file root/a/b leads to
  // root/install. The other process gets this folder and the pattern for its packs.
  std::filesystem::path install = std::filesystem::path(Configure::GetSettingsFilePath()).parent_path().parent_path() / "install";
  testing_support::Child peer(testing_support::BinDir() / "language_peer",
                              {(install / "LanguagePacks" / "*.dll").string(), install.string()});
  // The other process must have reported before a command is sent to it, or the test would run
  // into the later time limit with a less clear failure.
  ASSERT_TRUE(peer.WaitForLine("ready"));
  // Back to the default here first, then the other process chooses German.
  ASSERT_TRUE(toolbar().ChangeLanguage(-1));
  // The new texts arrive through messages, so the event loop has to run until the menu shows them.
  // Waiting here also makes sure that the toolbar's own change is finished before the other
  // process acts.
  ASSERT_TRUE(ui::testing::PumpUntil([&] {
    return Utf8(toolbar().m_AboutMenu.items()[POS_LANGUAGE].text) == "Current Language: Default Language";
  }, 10000));
  // Drops the calls recorded for the change made in this process. The method looked for at the end
  // must then have been called for the other one's change.
  calls.clear();
  const std::string name = toolbar().m_pLanguageList->Get(0)->GetEnglishName();
  // 1031 is the decimal form of the pack's language id 0x0407. Nothing in this process asks for
  // the change, so the new menu text can only follow from the message of the other one.
  peer.Send("load 1031\n");
  ASSERT_TRUE(ui::testing::PumpUntil([&] {
    return Utf8(toolbar().m_AboutMenu.items()[POS_LANGUAGE].text) == "Current Language: " + name;
  }, 10000)) << Utf8(toolbar().m_AboutMenu.items()[POS_LANGUAGE].text);
  EXPECT_EQ(Utf8(ui::ToolbarGetButtonText(toolbarWindow(), CMD_DIAL)), "[102]");
  EXPECT_EQ(Utf8(toolbar().m_AboutMenu.items()[0].text), "[447]");
  const std::vector<std::string> methods = Methods();
  EXPECT_NE(std::find(methods.begin(), methods.end(), "ProcessProcessLanguagePreferenceChangedMessage"), methods.end());
  // Lets the other process end by itself and waits for its last line, so it is not still busy when
  // the test takes its objects down.
  peer.Send("quit\n");
  EXPECT_TRUE(peer.WaitForLine("bye"));
}

}  // namespace
