// The call balloon's rules apart from its window: each call button's request text, the buttons each call state
// and each layout operation leaves visible, the button texts from a language and the call menu's items.
#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

#include "client/messaging/ContactRecords.h"
#include "client/popups/BalloonCalls.h"
#include "client/popups/BalloonIds.h"
#include "testing/text_language.h"
#include "platform/base/utf.h"

namespace {

using call_balloon::Button;
using call_balloon::ButtonSet;
using call_balloon::CallAction;
using call_balloon::LayoutOperation;
using call_balloon::PendingFlags;

// The strings are compared whole, so key spelling, key order and the closing line break all count.
// The busy request writes PhoneID, LineID and CallID with the phone first, hang-up adds a type
// line at its end, and transfer and conference carry the phone alone.
TEST(CallBalloonRequests, EachButtonSendsTheTextOfItsRow) {
  // The initialiser fills line, call and phone in that order. Line and call are both plain
  // numbers, so swapping them still compiles and only the expected texts would show it.
  const call_balloon::CallIdentity call{3, 1207, "SEP00AA11BB22CC"};
  struct Case {
    CallAction action;
    const char* text;
  };
  const Case cases[] = {
      {CallAction::kAnswer, "ViewClass=LineAnswer\r\nline_id=3\r\ncall_id=1207\r\nphone_id=SEP00AA11BB22CC\r\n"},
      {CallAction::kBusy, "ViewClass=LineDevSpecificDND\r\nPhoneID=SEP00AA11BB22CC\r\nLineID=3\r\nCallID=1207\r\n"},
      {CallAction::kHangup,
       "ViewClass=LineHangup\r\nline_id=3\r\ncall_id=1207\r\nphone_id=SEP00AA11BB22CC\r\ntype=EndCall\r\n"},
      {CallAction::kHold, "ViewClass=LineHold\r\nline_id=3\r\ncall_id=1207\r\nphone_id=SEP00AA11BB22CC\r\n"},
      {CallAction::kResume, "ViewClass=LineUnhold\r\nline_id=3\r\ncall_id=1207\r\nphone_id=SEP00AA11BB22CC\r\n"},
      {CallAction::kTransfer, "ViewClass=LineCompleteTransfer\r\nphone_id=SEP00AA11BB22CC\r\n"},
      {CallAction::kForward, "ViewClass=LineForward\r\nphone_id=SEP00AA11BB22CC\r\nline_id=3\r\n"},
      {CallAction::kConference, "ViewClass=LineCompleteConference\r\nphone_id=SEP00AA11BB22CC\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No hang-up type is passed here, so the hang-up row also fixes the default, which writes
    // type=EndCall.
    EXPECT_EQ(call_balloon::CallRequestText(c.action, call), c.text);
  }
  // The wide twin's hang-up has no type line; a call the tray has not named yet goes with -1.
  EXPECT_EQ(call_balloon::CallRequestText(CallAction::kHangup, call, call_balloon::HangupType::kNone),
            "ViewClass=LineHangup\r\nline_id=3\r\ncall_id=1207\r\nphone_id=SEP00AA11BB22CC\r\n");
  // An empty identity still writes each key: line and call become -1 and phone_id= stands with
  // nothing after it.
  EXPECT_EQ(call_balloon::CallRequestText(CallAction::kAnswer, {}), "ViewClass=LineAnswer\r\nline_id=-1\r\ncall_id=-1\r\nphone_id=\r\n");
}

// Builds an expected set and adds the menu button, which every layout keeps. The tests compare
// whole sets, so a button too many fails as surely as one too few.
ButtonSet Only(std::initializer_list<Button> buttons) { return ButtonSet().Show(buttons).Show({Button::kMenu}); }

TEST(CallBalloonLayouts, EachCallStateAtPlacement) {
  using B = Button;
  struct Case {
    const char* name;
    int state;
    // The complete set, menu button included through Only, not just the buttons the state adds.
    ButtonSet visible;
    std::optional<PendingFlags> pendingAfter;  // none: the flags stay as they were
    // An empty text means that the state writes no trace line at all, as for conferenced and busy,
    // whose buttons match those of a traced state.
    const char* trace;
  };
  const Case cases[] = {
      {"offering", 0x2, Only({B::kAnswer, B::kBusy}), std::nullopt,
       "[CBalloonHelp::PositionWindow]: *** Showing [Answer] Button"},
      {"connected", 0x100, Only({B::kHangup, B::kHold}), std::nullopt,
       "[CBalloonHelp::PositionWindow]: *** Showing [Hangup], [Hold] Button"},
      {"conferenced", 0x800, Only({B::kHangup, B::kHold}), std::nullopt, ""},
      {"on hold", 0x400, Only({B::kHangup, B::kResume}), std::nullopt,
       "[CBalloonHelp::PositionWindow]: *** Showing [Hangup], [Resume] Button"},
      {"ring-back", 0x20, Only({B::kHangup}), std::nullopt,
       "[CBalloonHelp::PositionWindow]: *** Showing [Hangup] for outgoing call"},
      {"busy", 0x40, Only({B::kHangup}), std::nullopt, ""},
      {"on hold pending transfer", 0x2000, Only({B::kHangup, B::kTransfer}), PendingFlags{true, false},
       "[CBalloonHelp::PositionWindow]: *** Showing [Hangup], [Transfer] for Transfer call"},
      {"on hold pending conference", 0x1000, Only({B::kHangup}), PendingFlags{false, true},
       "[CBalloonHelp::PositionWindow]: *** Showing [Hangup] for Conference call"},
      {"any other (idle)", 0x1, Only({B::kAnswer, B::kHangup, B::kHold, B::kBusy}), std::nullopt, ""},
      {"none yet (-1)", -1, Only({B::kAnswer, B::kHangup, B::kHold, B::kBusy}), std::nullopt, ""},
  };
  // From cleared flags a pending state shows that it sets its own; from both set, that it clears the other.
  const PendingFlags starts[] = {{false, false}, {true, true}};
  for (const Case& c : cases) {
    for (const PendingFlags& start : starts) {
      SCOPED_TRACE(std::string(c.name) + (start.transfer ? ", both flags set before" : ", flags cleared before"));
      // A fresh copy for each run, because LayoutAtPlacement takes the flags by reference and the
      // two pending states overwrite them.
      PendingFlags pending = start;
      std::string trace;
      ButtonSet visible = call_balloon::LayoutAtPlacement(c.state, pending, &trace);
      EXPECT_EQ(visible, c.visible);
      EXPECT_FALSE(visible.Visible(B::kForward));
      // Rows without a value expect the starting flags back. From both set, connected keeps {true,
      // true}, while on hold pending transfer must end as {true, false}.
      const PendingFlags expected = c.pendingAfter.value_or(start);
      EXPECT_EQ(pending.transfer, expected.transfer);
      EXPECT_EQ(pending.conference, expected.conference);
      EXPECT_EQ(trace, c.trace);
    }
  }
  std::string wide;
  PendingFlags pending;
  // The last argument replaces the class name in the trace prefix; the rest of the line is the
  // same as in the on-hold row above.
  call_balloon::LayoutAtPlacement(0x400, pending, &wide, "CBalloonHelpW");
  EXPECT_EQ(wide, "[CBalloonHelpW::PositionWindow]: *** Showing [Hangup], [Resume] Button");
}

// Each row places a balloon in a start state and then applies one operation to the resulting set.
// Buttons of the start state must not linger: offering shows Answer and Busy, and after hang-up
// only both are gone.
TEST(CallBalloonLayouts, EachLayoutOperationFromEachStart) {
  using B = Button;
  using O = LayoutOperation;
  struct Case {
    const char* name;
    int startState;
    O operation;
    // The flags the operation reads. In this table they matter to hang-up and hold, where the
    // second button becomes Transfer or Conference instead of Hold.
    PendingFlags pending;
    ButtonSet visible;
  };
  const Case cases[] = {
      {"offering, then hang-up only", 0x2, O::kHangup, {}, Only({B::kHangup})},
      {"offering, then hang-up and hold", 0x2, O::kHangupHold, {}, Only({B::kHangup, B::kHold})},
      {"hang-up and hold with transfer pending", 0x2, O::kHangupHold, {true, false}, Only({B::kHangup, B::kTransfer})},
      {"hang-up and hold with conference pending", 0x2, O::kHangupHold, {false, true},
       Only({B::kHangup, B::kConference})},
      {"transfer wins over conference", 0x2, O::kHangupHold, {true, true}, Only({B::kHangup, B::kTransfer})},
      {"held, then unhold: Resume alone", 0x400, O::kHangupUnhold, {}, Only({B::kResume})},
      {"connected, then unhold: Resume alone", 0x100, O::kHangupUnhold, {}, Only({B::kResume})},
      {"connected, then transfer", 0x100, O::kHangupTransfer, {}, Only({B::kHangup, B::kTransfer})},
      {"connected, then conference", 0x100, O::kHangupConference, {}, Only({B::kHangup, B::kConference})},
      {"pending transfer, then conference", 0x2000, O::kHangupConference, {}, Only({B::kHangup, B::kConference})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes the flags that placement sets and is then dropped; the operation gets the row's own
    // flags. So the 0x2000 row sets transfer here, yet its operation runs with both flags cleared.
    PendingFlags placed;
    ButtonSet visible = call_balloon::ApplyLayout(call_balloon::LayoutAtPlacement(c.startState, placed), c.operation,
                                                  c.pending);
    EXPECT_EQ(visible, c.visible);
    EXPECT_FALSE(visible.Visible(B::kForward));
  }
}

// The expected widths follow from equal padding and equal trimming on both sides. Halten has 6
// letters and gets 10 spaces a side, 26 in all; Fin has 3 and gets 11 a side, 25 in all.
TEST(CallBalloonTexts, TranslatedButtonTextsAreCutPaddedAndTrimmed) {
  struct Case {
    const char16_t* text;
    const char16_t* shown;
  };
  // Padding comes before trimming: Weiterverbinden, 15 letters, grows to 25 with 5 spaces a side,
  // then loses 4 a side and keeps one space at each end, 17 wide. Anrufweiterleitungen, 20
  // letters, grows to 26 and loses 4 a side, so its first and last letters go too. Digits do not
  // count as letters, which is why the row of digits stays 25 wide.
  const Case cases[] = {
      // Short: padded on both sides to 25 or 26.
      {u"Halten", u"          Halten          "},
      {u"Fin", u"           Fin           "},
      {u"Annahme", u"         Annahme         "},
      // 26 or more: cut at the end to 25 first, then trimmed when it has 12 or more letters.
      {u"1 2 3 4 5 6 7 8 9 0 1 2 3 4", u"1 2 3 4 5 6 7 8 9 0 1 2 3"},
      {u"ABCDEFGHIJ KLMNOPQRSTUVWXYZ", u"EFGHIJ KLMNOPQRST"},
      // 12 or more letters: trimmed from both ends to at most 18.
      {u"Weiterverbinden", u" Weiterverbinden "},
      {u"Konferenzschaltung", u"Konferenzschaltung"},
      {u"Anrufweiterleitungen", u"nrufweiterleitunge"},
      // 11 letters stay padded.
      {u"Rufannahmen", u"       Rufannahmen       "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf8FromUtf16(c.text));
    std::u16string shown = call_balloon::NormaliseButtonText(c.text);
    EXPECT_EQ(shown, c.shown);
    // Both branches need two widths because characters are added or taken in pairs, so an odd text
    // stays odd: 17 or 18 after trimming, 25 or 26 after padding alone.
    if (call_balloon::countAlphabet(c.text) >= 12) EXPECT_LE(shown.size(), 18u);
    else EXPECT_TRUE(shown.size() == 25 || shown.size() == 26);
  }

  // This language holds just two strings, so the other buttons can be used to check the fallback.
  testing_support::TextLanguage german({{30053, u"Halten"}, {30060, u"Weiterverbinden"}});
  std::u16string text;
  // The result comes back through the last argument and the return value says whether there is
  // one, so the text is read only after the call has succeeded.
  ASSERT_TRUE(call_balloon::LocalizedButtonText(&german, Button::kHold, text));
  EXPECT_EQ(text, u"          Halten          ");
  ASSERT_TRUE(call_balloon::LocalizedButtonText(&german, Button::kTransfer, text));
  EXPECT_EQ(text, u" Weiterverbinden ");
  // A string the language lacks is its default, which is 20 wide and so padded to 26.
  ASSERT_TRUE(call_balloon::LocalizedButtonText(&german, Button::kAnswer, text));
  EXPECT_EQ(text, u"          Answer          ");
  // Forward and the menu button keep their creation texts; without a language nothing changes.
  EXPECT_FALSE(call_balloon::LocalizedButtonText(&german, Button::kForward, text));
  // For these refusals only the return value is checked; nothing is expected of the text argument.
  EXPECT_FALSE(call_balloon::LocalizedButtonText(&german, Button::kMenu, text));
  EXPECT_FALSE(call_balloon::LocalizedButtonText(nullptr, Button::kHold, text));
}

// Finds a menu entry by its command id, or null when the list has none. The pointer leads into the
// caller's vector, so it holds only until that vector is reassigned or destroyed.
const call_balloon::MenuItemText* Item(const std::vector<call_balloon::MenuItemText>& items, uint32_t id) {
  for (const auto& item : items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

TEST(CallBalloonMenu, ContactItemsFollowTheContactAndTheLanguage) {
  ContactInfo contact;
  contact.m_businessPhone = "5550100";
  contact.m_mobile = "5550199";
  contact.m_email = "ada@example.org";
  testing_support::TextLanguage french({{30626, u"Appeler &travail"}, {30631, u"Envoyer &courriel à"}});

  auto items = call_balloon::ContactMenuItems(contact, &french);
  // Stops the test on a wrong count, which also keeps the index below within the seven entries of
  // order.
  ASSERT_EQ(items.size(), 7u);
  // The menu order is not the numeric order of the ids: the email entry 32813 comes first and
  // 32810 stands before 32809.
  const uint32_t order[] = {32813, 32807, 32808, 32810, 32809, 32815, 32814};
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].id, order[i]);
  EXPECT_EQ(Item(items, 32807)->text, u"Appeler &travail \t5550100");
  EXPECT_EQ(Item(items, 32813)->text, u"Envoyer &courriel à \tada@example.org");
  EXPECT_EQ(Item(items, 32809)->text, u"Call &Cell \t5550199");  // the language lacks it: the default
  EXPECT_FALSE(Item(items, 32808)->enabled);  // no second business phone: "Call Work 2" grayed
  // The contact was given two phone numbers and an email address only, and these three entries
  // come out disabled.
  EXPECT_FALSE(Item(items, 32810)->enabled);
  EXPECT_FALSE(Item(items, 32815)->enabled);
  EXPECT_FALSE(Item(items, 32814)->enabled);

  // With a second business phone it shows string 30626, a space, a tab and the number.
  contact.m_businessPhone2 = "5550111";
  // Reassigning the vector ends the life of its old entries, so each check looks its item up
  // again.
  items = call_balloon::ContactMenuItems(contact, &french);
  EXPECT_TRUE(Item(items, 32808)->enabled);
  EXPECT_EQ(Item(items, 32808)->text, u"Appeler &travail \t5550111");

  // Without a language manager the default texts alone.
  items = call_balloon::ContactMenuItems(contact, nullptr);
  // The contact still has its numbers and email address here, yet none is appended: the tab and
  // the value come only with a language.
  EXPECT_EQ(Item(items, 32807)->text, u"Call &Work");
  EXPECT_EQ(Item(items, 32808)->text, u"Call &Work 2");
  EXPECT_EQ(Item(items, 32813)->text, u"Send &Email to");
}

// Only two of the five strings are in the language, so the Outlook entry shows that a missing
// string falls back to its default while its neighbours stay translated.
TEST(CallBalloonMenu, ActionItemsFromTheLanguage) {
  testing_support::TextLanguage french({{30629, u"Prendre des &notes"}, {30637, u"Créer une tâc&he"}});
  auto items = call_balloon::LocalizedMenuItems(&french);
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(Item(items, 32811)->text, u"Prendre des &notes");
  EXPECT_EQ(Item(items, 32822)->text, u"Créer une tâc&he");
  EXPECT_EQ(Item(items, 32816)->text, u"Show &Outlook Details");
  // The list here is a temporary. It lives until the end of the full expression, so the pointer
  // from Item may be used inside this statement but not kept.
  EXPECT_EQ(Item(call_balloon::LocalizedMenuItems(nullptr), 32820)->text, u"Setup &Reminder");
}

}  // namespace
