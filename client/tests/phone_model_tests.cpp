// The phone model: calls, call lists, numbers, buttons and the phone's dial rules; and the hot-key combination.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/messaging/CallInfo.h"
#include "client/messaging/Ephone.h"
#include "client/shell/ComboKey.h"

namespace {

// Test phones are built from the bottom up: calls go into a number, the number into a button, the
// button into a phone, and the phone then answers for dialling, busy state and call searches. The
// upper levels keep copies of what they are handed, which lets the helpers pass locals and
// temporaries, and several tests check that a copy shares no object with its source. Each test
// builds its own objects, so the order of the tests does not matter. Key combinations stand apart
// from the phone: text is parsed to key codes, rebuilt and compared.
CCallInfo Call(int id, int state = CALL_STATE_CONNECTED, int line = 0) {
  CCallInfo call;
  call.setCallID(id);
  call.setCallState(state);
  call.setLineID(line);
  return call;
}

// A button with its number; calls are given by their ids.
EphoneButton Button(int id, int index, int type, const char* number, std::vector<int> calls = {},
                    int function = BUTTON_FUNCTION_CALL_HANDLING) {
  EphoneDn dn;
  dn.setNumber(number);
  dn.setType(type);
  // Line instances run one ahead of button ids: button 0 has instance 1, button 1 has instance 2,
  // and the lookups by line instance below count on it.
  dn.setLineInstance(id + 1);
  for (int call : calls) {
    // c lives for one round of the loop, so the number must copy the call behind the pointer. Ids
    // given here start at 1, since addCall ignores a call with id 0.
    CCallInfo c = Call(call);
    dn.addCall(&c);
  }
  EphoneButton button;
  button.setID(id);
  button.setIndex(index);
  button.setDn(dn);
  // setFunction also stores the function in the number the button holds, so the number is put in
  // first.
  button.setFunction(function);
  return button;
}

// ---- call record and list ---------------------------------------------------------------------------------------

TEST(CallRecord, StartsEmptyAndCopiesEveryField) {
  CCallInfo fresh;
  EXPECT_STREQ(fresh.getPhoneID(), "MyPhoneName");
  EXPECT_EQ(fresh.getCallID(), 0);
  EXPECT_EQ(fresh.getCallState(), CALL_STATE_IDLE);
  EXPECT_EQ(fresh.getLineID(), -1);
  EXPECT_EQ(fresh.getButtonID(), 0);
  EXPECT_EQ(fresh.getCallType(), CALL_TYPE_UNKNOWN);
  EXPECT_EQ(fresh.getCommandID(), 0u);
  // Seven flags are joined by "or", so one false result proves that all of them start cleared.
  EXPECT_FALSE(fresh.isRemoteMultiline() || fresh.isTransfering() || fresh.isTransferred() ||
               fresh.isConferencing() || fresh.isConferenced() || fresh.isInsertedToLinesMenu() ||
               fresh.isInsertedToAnswerMenu());
  EXPECT_STREQ(fresh.getCallingParty(), "");
  EXPECT_STREQ(fresh.getLastRedirectName(), "");

  CCallInfo call = Call(7, CALL_STATE_ONHOLD, 3);
  // The values from here on differ from those of a fresh record, so a field that the copying
  // forgot would show its default in the stored call.
  call.setRemoteMultiline(true);
  call.setConferenced(true);
  call.setCommandID(45001);
  call.setCallingParty("200");
  call.setCalledPartyName("Called");
  call.setOriginalRedirectParty("300");
  call.setCallType(CALL_TYPE_FORWARD);
  call.setInsertedToAnswerMenu(true);
  CallInfoList list;
  list.add(call);
  CCallInfo* stored = list.get(7);
  ASSERT_NE(stored, nullptr);
  EXPECT_NE(stored, &call);  // the list keeps its own copy
  EXPECT_TRUE(stored->isRemoteMultiline());
  EXPECT_TRUE(stored->isConferenced());
  EXPECT_TRUE(stored->isInsertedToAnswerMenu());
  EXPECT_EQ(stored->getCommandID(), 45001u);
  EXPECT_EQ(stored->getLineID(), 3);
  EXPECT_EQ(stored->getCallType(), CALL_TYPE_FORWARD);
  EXPECT_STREQ(stored->getCallingParty(), "200");
  EXPECT_STREQ(stored->getCalledPartyName(), "Called");
  EXPECT_STREQ(stored->getOriginalRedirectParty(), "300");
  // clone returns a plain pointer that the caller has to free; the unique_ptr takes it over.
  std::unique_ptr<CCallInfo> clone(stored->clone());
  EXPECT_EQ(clone->getCallState(), CALL_STATE_ONHOLD);
}

TEST(CallRecord, StateNames) {
  // A state is matched as a whole and not bit by bit: CONNECTED combined with ONHOLD has no name
  // of its own and gives "UNKNOWN", as do the single states without a name.
  struct Case {
    int state;
    const char* name;
  } cases[] = {
      {CALL_STATE_RINGBACK, "RINGBACK"},   {CALL_STATE_ONHOLD, "ON-HOLD"},
      {CALL_STATE_PROCEEDING, "UNKNOWN"},  {CALL_STATE_DIALING, "UNKNOWN"},
      {CALL_STATE_ACCEPTED, "UNKNOWN"},    {CALL_STATE_CONNECTED | CALL_STATE_ONHOLD, "UNKNOWN"},
      {CALL_STATE_ONHOLDPENDTRANSFER, "ONHOLDPENDTRANSFER"},
  };
  for (const auto& c : cases) {
    CCallInfo call = Call(1, c.state);
    std::string name;
    call.getCallStateString(name);
    std::string expected = c.name;
    // Names are padded with blanks to 18 characters, the length of ONHOLDPENDTRANSFER, the longest
    // one here; RINGBACK gets 10 blanks. Code that compares such a name must allow for them.
    expected.resize(18, ' ');
    EXPECT_EQ(name, expected) << std::hex << c.state;
  }
}

TEST(CallRecord, LongTextsAreCutInTheLogLine) {
  CCallInfo call = Call(1);
  call.setCallingParty(std::string(3000, 'a').c_str());
  call.setCalledPartyName(std::string(3000, 'b').c_str());
  std::string line = call.toString();
  // Two texts of 3000 characters would make the line longer than 6000; it stops at 4095, and the
  // state at its front survives because the cut falls at the end.
  EXPECT_EQ(line.size(), 4095u);
  EXPECT_EQ(line.rfind("   CONNECTED", 0), 0u);
}

TEST(CallList, SameIdOverwritesAndGetAllAppends) {
  CallInfoList list;
  list.add(Call(5, CALL_STATE_OFFERING));
  list.add(Call(2));
  // The second call with id 5 replaces the first, so the size stays 2 and the state is the later
  // one.
  list.add(Call(5, CALL_STATE_CONNECTED));
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(list.get(5)->getCallState(), CALL_STATE_CONNECTED);
  // The entry already in the vector shows that getAll appends; a caller that wants the list alone
  // has to pass an empty vector.
  std::vector<CCallInfo> copies{Call(99)};
  list.getAll(copies);
  ASSERT_EQ(copies.size(), 3u);
  EXPECT_EQ(copies[0].getCallID(), 99);  // kept
  EXPECT_EQ(copies[1].getCallID(), 2);   // ascending call id
  EXPECT_EQ(copies[2].getCallID(), 5);
  // Removing an id that the list does not hold changes nothing, so the size afterwards drops by
  // one, for call 2.
  list.remove(42);
  list.remove(2);
  EXPECT_EQ(list.get(2), nullptr);
  EXPECT_EQ(list.size(), 1u);
}

// ---- numbers and buttons ---------------------------------------------------------------------------------------

TEST(DirectoryNumber, IgnoresCallIdZeroAndCopiesItsCalls) {
  EphoneDn dn;
  CCallInfo none = Call(0);
  dn.addCall(&none);
  dn.addCall(nullptr);
  EXPECT_EQ(dn.getTotalCalls(), 0);
  CCallInfo first = Call(4, CALL_STATE_CONNECTED, 8), second = Call(3, CALL_STATE_ONHOLD, 8);
  dn.addCall(&first);
  dn.addCall(&second);
  EXPECT_EQ(dn.getCallByLineID(8)->getCallID(), 3);  // the first by call id
  EphoneDn copy(dn);
  EXPECT_EQ(copy.getTotalCalls(), 2);
  // Different pointers for call 4 show that the copied number has call objects of its own.
  EXPECT_NE(copy.getCall(4), dn.getCall(4));
  // The null entry would make three if it stayed. Unlike CallInfoList::getAll, getAllCalls clears
  // the vector it is given.
  std::vector<CCallInfo*> calls{nullptr};
  copy.getAllCalls(calls);  // emptied first
  EXPECT_EQ(calls.size(), 2u);
}

TEST(DirectoryNumber, FunctionsOutsideTheTableAreStoredAsCallHandling) {
  // 6 is kept while 7 and -1, just past either end, become 0, as does 9. Button and number are
  // both checked because setFunction writes to both.
  struct Case {
    int given, stored;
  } cases[] = {{9, 0}, {6, 6}, {4, 4}, {-1, 0}, {7, 0}};
  for (const auto& c : cases) {
    EphoneButton button;
    button.setFunction(c.given);
    EXPECT_EQ(button.getFunction(), c.stored) << c.given;
    EXPECT_EQ(button.getDn()->getFunction(), c.stored) << c.given;
  }
}

TEST(DirectoryNumber, PrintsEmptyTargetsAsNull) {
  EphoneButton button = Button(0, 0, BUTTON_TYPE_QUAD_LINE, "1001", {3});
  button.setCfwdAll("2000");
  std::string text = button.toString();
  // The printed number is the button's id plus one, so id 0 shows as "Button 1". Searching
  // backwards from position 0 is a test for a prefix.
  EXPECT_EQ(text.rfind("Button 1: CALL-HANDLING [1001] { LineInst: 1, Label: <null>, Type: quad-line, CfwdAll: 2000,", 0),
            0u)
      << text;
  EXPECT_NE(text.find("Intercom: <null> }\r\n      CONNECTED"), std::string::npos) << text;
}

TEST(Buttons, ForwardTypeByTheFirstTargetSet) {
  // Forwarding all calls outranks busy, and busy outranks no answer: with "1", "2" and "3" all set
  // the type is FORWARD_ALL.
  struct Case {
    const char *all, *busy, *noAnswer;
    int type;
    bool option;
  } cases[] = {{"", "", "", FORWARD_NONE, false},
               {"1", "2", "3", FORWARD_ALL, true},
               {"", "2", "3", FORWARD_BUSY, true},
               {"", "", "3", FORWARD_NO_ANSWER, true}};
  for (const auto& c : cases) {
    EphoneButton button;
    button.setCfwdAll(c.all);
    button.setCfwdBusy(c.busy);
    button.setCfwdNoan(c.noAnswer);
    // If null cleared the target, the row with "1", "2", "3" would fall back to FORWARD_BUSY and
    // fail.
    button.setCfwdAll(nullptr);  // changes nothing
    EXPECT_EQ(button.getForwardType(), c.type);
    EXPECT_EQ(button.hasCfwdOption(), c.option);
  }
}

// ---- the phone ---------------------------------------------------------------------------------------------------

TEST(Phone, ButtonIsBusyWhenItsNumberHoldsAsManyCallsAsItsType) {
  // A dual-line button is full at 2 calls and a single-line one at 1, while type none is full at 0
  // and so busy without any call. The in-use mark overrides this: the same full dual-line button
  // then counts as not busy.
  struct Case {
    const char* what;
    int type;
    int calls;
    bool inUse;
    bool busy;
  } cases[] = {
      {"dual-line, two calls", BUTTON_TYPE_DUAL_LINE, 2, false, true},
      {"dual-line, two calls, in use", BUTTON_TYPE_DUAL_LINE, 2, true, false},
      {"dual-line, one call", BUTTON_TYPE_DUAL_LINE, 1, false, false},
      {"single-line, one call", BUTTON_TYPE_SINGLE_LINE, 1, false, true},
      {"none, no call", BUTTON_TYPE_NONE, 0, false, true},
  };
  for (const auto& c : cases) {
    Ephone phone;
    std::vector<int> calls;
    // Ids start at 1, because a call with id 0 would be ignored and the number would hold one call
    // too few.
    for (int i = 1; i <= c.calls; ++i) calls.push_back(i);
    EphoneButton button = Button(0, 0, c.type, "1001", calls);
    button.setInUse(c.inUse);
    phone.setButton(button);
    EXPECT_EQ(phone.isButtonBusy(0), c.busy) << c.what;
  }
  Ephone empty;
  EXPECT_TRUE(empty.isButtonBusy(0));  // no such button
  // A phone without buttons is busy and idle at once: it has nothing to dial on and no call.
  // Neither answer may be used as the opposite of the other.
  EXPECT_TRUE(empty.isPhoneBusy());
  EXPECT_TRUE(empty.isPhoneIdle());
}

TEST(Phone, DialsOnTheSelectionThenTheAutoLineThenAFreeButton) {
  struct Case {
    const char* what;
    bool selectedBusy, autoBusy, idleBusy;
    // 0 means that no line can be dialled. In the row "selection busy", button 1 with index 10
    // holds a call, so the auto-line button 2 answers with its index, 20.
    int lineId;
  } cases[] = {
      {"selection free", false, false, false, 10},
      {"selection busy", true, false, false, 20},
      {"selection and auto-line busy", true, true, false, 30},
      {"all busy", true, true, true, 0},
  };
  for (const auto& c : cases) {
    Ephone phone;
    // single-line buttons: one call makes them busy, and the line id is index plus calls
    phone.setButton(Button(0, 30, BUTTON_TYPE_SINGLE_LINE, "1000", c.idleBusy ? std::vector<int>{7} : std::vector<int>{}));
    phone.setButton(Button(1, 10, BUTTON_TYPE_SINGLE_LINE, "1001", c.selectedBusy ? std::vector<int>{8} : std::vector<int>{}));
    phone.setButton(Button(2, 20, BUTTON_TYPE_SINGLE_LINE, "1002", c.autoBusy ? std::vector<int>{9} : std::vector<int>{}));
    // In the row "all busy" this is the one button without a call; a result of 40 there would mean
    // that its monitor function was overlooked.
    phone.setButton(Button(3, 40, BUTTON_TYPE_SINGLE_LINE, "1003", {}, BUTTON_FUNCTION_MONITOR));  // never dialled
    phone.setTotalButtons(4);
    phone.setSelectedButton(1);
    phone.setAutoLineButton(2);
    EXPECT_EQ(phone.getDialableLineID(), c.lineId) << c.what;
    // the selected button's id, busy or not
    EXPECT_EQ(phone.getDialableAddressID(), 1) << c.what;
    // These two name the line of the selected and of the auto-line button even while it is busy,
    // so unlike getDialableLineID they do not say that it can be dialled.
    EXPECT_EQ(phone.getSelectedButtonLineID(), 10) << c.what;
    EXPECT_EQ(phone.getAutoButtonLineID(), 20) << c.what;
  }
}

TEST(Phone, AutoLineButtonIsNeverNegative) {
  Ephone phone;
  phone.setAutoLineButton(-3);
  EXPECT_EQ(phone.getAutoLineButton(), 0);
  // Only the lower end is corrected: 5 is stored although this phone has no buttons.
  phone.setAutoLineButton(5);
  EXPECT_EQ(phone.getAutoLineButton(), 5);
}

TEST(Phone, DialAnswersByTheButtonAndThePhone) {
  Ephone phone;
  phone.setButton(Button(0, 0, BUTTON_TYPE_SINGLE_LINE, "1000", {1}));
  phone.setButton(Button(1, 1, BUTTON_TYPE_SINGLE_LINE, "1001"));
  phone.setTotalButtons(2);
  phone.setSelectedButton(1);
  EXPECT_FALSE(phone.dial("200", 0));  // that button is busy
  EXPECT_TRUE(phone.dial("200", 1));
  EXPECT_TRUE(phone.dial("200", 7));  // no such button id: any dialable line
  CCallInfo call = Call(2);
  // getButton gives the phone's own button, so the call added through it makes button 1 busy in
  // the phone itself.
  phone.getButton(1)->getDn()->addCall(&call);
  // The ids -1 and 7 belong to no button and fall back to any dialable line, and none is left.
  for (int button : {-1, 0, 1, 7}) EXPECT_FALSE(phone.dial("200", button)) << button;  // every button busy
  EXPECT_TRUE(phone.isPhoneBusy());
  EXPECT_FALSE(phone.isPhoneIdle());
}

TEST(Phone, CallSearchesAcrossButtons) {
  Ephone phone;
  EphoneButton first = Button(0, 0, BUTTON_TYPE_QUAD_LINE, "1000");
  EphoneButton second = Button(1, 1, BUTTON_TYPE_QUAD_LINE, "1001");
  CCallInfo ringing = Call(3, CALL_STATE_RINGBACK), held = Call(4, CALL_STATE_ONHOLD), up = Call(6, CALL_STATE_CONNECTED);
  first.getDn()->addCall(&ringing);
  second.getDn()->addCall(&held);
  second.getDn()->addCall(&up);
  phone.setButton(first);
  phone.setButton(second);
  // The count is set separately from the buttons, and the call searches go by it: at 2 they reach
  // the second button, at 1 they stop after the first although both are still stored.
  phone.setTotalButtons(2);
  ASSERT_NE(phone.getLastActiveCall(), nullptr);
  EXPECT_EQ(phone.getLastActiveCall()->getCallID(), 6);  // the last button that has one
  EXPECT_EQ(phone.getConnectedCall()->getCallID(), 6);
  EXPECT_TRUE(phone.hasHeldCalls());
  EXPECT_TRUE(phone.hasRingbackCalls());
  EXPECT_FALSE(phone.hasOfferingCalls());
  phone.setTotalButtons(1);  // the searches stop at the reported count
  // The ringback call counts as active but not as connected, so with the first button alone one
  // search gives call 3 and the other nothing.
  EXPECT_EQ(phone.getLastActiveCall()->getCallID(), 3);
  EXPECT_EQ(phone.getConnectedCall(), nullptr);
}

TEST(Phone, LookupsFindNothingAfterClearAll) {
  Ephone phone;
  phone.setButton(Button(0, 5, BUTTON_TYPE_DUAL_LINE, "1000"));
  phone.setTotalButtons(1);
  // The command id is set on the stored button before buildCommandIDMap runs, so that the map can
  // take it in. The lookups by number and by line instance need no build call here.
  phone.getButton(0)->setMenuCommandID(45000);
  phone.buildIndexMap();
  phone.buildCommandIDMap();
  ASSERT_NE(phone.getButtonByIndex(5), nullptr);
  ASSERT_NE(phone.getButtonByCommandID(45000), nullptr);
  ASSERT_NE(phone.getButtonByNumber("1000"), nullptr);
  ASSERT_NE(phone.getButtonByLineInstance(1), nullptr);
  EXPECT_EQ(phone.getButtonByNumber(nullptr), nullptr);
  // The maps have to be emptied together with the buttons, or a lookup would hand out a pointer to
  // a button that is gone.
  phone.clearAll();
  EXPECT_EQ(phone.getButton(0), nullptr);
  EXPECT_EQ(phone.getButtonByIndex(5), nullptr);
  EXPECT_EQ(phone.getButtonByCommandID(45000), nullptr);
  EXPECT_EQ(phone.getButtonByNumber("1000"), nullptr);
  EXPECT_EQ(phone.getButtonByLineInstance(1), nullptr);
  EXPECT_EQ(phone.getActualButtonCount(), 0);
}

TEST(Phone, AnAssignedCopysMapsPointIntoTheCopy) {
  // The source is on the heap so that it can be destroyed before the copy is questioned.
  auto source = std::make_unique<Ephone>();
  source->setUsername("SEP001");
  source->setAutoLineButton(1);
  source->setButton(Button(0, 0, BUTTON_TYPE_DUAL_LINE, "1000", {3}));
  source->setButton(Button(1, 1, BUTTON_TYPE_DUAL_LINE, "1001"));
  Ephone copy;
  copy = *source;
  source.reset();  // a map still pointing into the source would now read freed memory
  EXPECT_STREQ(copy.getUsername(), "SEP001");
  EXPECT_EQ(copy.getAutoLineButton(), 1);
  ASSERT_NE(copy.getButtonByNumber("1000"), nullptr);
  // Comparing addresses and not contents shows that the map leads to the copy's own button.
  EXPECT_EQ(copy.getButtonByNumber("1000"), copy.getButton(0));
  EXPECT_EQ(copy.getButtonByLineInstance(2), copy.getButton(1));
  EXPECT_EQ(copy.getButtonByNumber("1000")->getDn()->getTotalCalls(), 1);
  // The copy constructor is checked as well as the assignment, since each of them has to set up
  // the maps for the new phone.
  Ephone constructed(copy);
  EXPECT_EQ(constructed.getButtonByNumber("1001"), constructed.getButton(1));
}

TEST(Phone, ToStringListsTheStoredButtons) {
  Ephone phone;
  phone.setBrelIP("10.0.0.1");
  phone.setUsername("SEP001");
  phone.setButton(Button(0, 0, BUTTON_TYPE_DUAL_LINE, "1000"));
  // setTotalButtons was not called, so the 1 in "# Lines Acquired" comes from the stored buttons.
  std::string text = phone.toString();
  EXPECT_EQ(text.rfind("\r\n" + std::string(122, '#') + "\r\n  Brel Address      : 10.0.0.1\r\n", 0), 0u);
  EXPECT_NE(text.find("  # Lines Acquired : 1\r\n  " + std::string(112, '-') + "\r\n  Button 1: "), std::string::npos);
  // 124 is the CR LF plus 122 signs: the text ends with the rule and without a line break after
  // it.
  EXPECT_EQ(text.substr(text.size() - 124), "\r\n" + std::string(122, '#'));
}

TEST(Phone, SendMessageRequestNeedsAClientAndBothTexts) {
  Ephone phone;
  // Both texts are given here, so -1 comes from the phone having no client.
  EXPECT_EQ(phone.SendMessageRequest("zvCallController", "ViewClass=LineQuery\r\n"), -1);
  EXPECT_EQ(phone.SendMessageRequest(nullptr, nullptr), -1);
}

// ---- hot-key combinations ----------------------------------------------------------------------------------------

TEST(ComboKey, ParsesRebuildsAndMatches) {
  // '-', '+', '^' and '_' all separate keys, and empty pieces are dropped, so "+Ctrl+" holds one
  // key. A blank belongs to the name, as in "scroll lock". Rebuilding uses '+' and one name per
  // code: "Right Alt" becomes 18 and comes back as "Alt". An unknown name is kept as -1 and turns
  // the whole rebuilt text into "Unknown".
  struct Case {
    const char* text;
    std::vector<int> keys;
    const char* rebuilt;
  } cases[] = {
      {"ctrl-shift", {17, 16}, "Ctrl+Shift"},
      {"Ctrl+Ctrl", {17, 17}, "Ctrl+Ctrl"},
      {"Ctrl+Foo", {17, -1}, "Unknown"},
      {"Insert^Pause", {45, 19}, "Insert+Pause"},
      {"+Ctrl+", {17}, "Ctrl"},
      {"Right Alt__scroll lock", {18, 145}, "Alt+Scroll Lock"},
      {"", {}, ""},
  };
  for (const auto& c : cases) {
    CComboKey combo(c.text);
    EXPECT_EQ(combo.keys(), c.keys) << c.text;
    EXPECT_EQ(combo.toStringAnsi(), c.rebuilt) << c.text;
    // The expected UTF-16 text is made by widening the characters one by one, which is right for
    // ASCII names such as these.
    EXPECT_EQ(combo.toStringUnicode(), std::u16string(c.rebuilt, c.rebuilt + std::string(c.rebuilt).size()));
  }
  CComboKey none(nullptr);
  EXPECT_TRUE(none.keys().empty());

  CComboKey combo;
  combo.pushBack(17);
  // A key can be pushed by code or by name; the name is read without regard to case, so "pause"
  // becomes 19, which popBack returns.
  combo.pushBack("pause");
  EXPECT_EQ(combo.toStringAnsi(), "Ctrl+Pause");
  EXPECT_EQ(combo.popBack(), 19);
  EXPECT_EQ(combo.toStringAnsi(), "Ctrl");
  EXPECT_EQ(combo.popBack(), 17);
  // keys() uses the same -1 for an unknown name, so emptiness is also checked on keys() itself.
  EXPECT_EQ(combo.popBack(), -1);  // empty: nothing changes
  EXPECT_TRUE(combo.keys().empty());
  EXPECT_EQ(combo.toStringAnsi(), "");

  // Letter case and the choice of separator do not count, but length does: "Ctrl+Shif" is not
  // accepted as the start of "Ctrl+Shift". Null does not match "Ctrl", while two empty texts
  // match.
  struct Match {
    const char *a, *b;
    bool equal;
  } matches[] = {{"Ctrl-Shift", "ctrl+shift", true}, {"Ctrl_Shift", "CTRL^SHIFT", true},
                 {"Ctrl+Shift", "Ctrl+Shif", false}, {"Ctrl+Alt", "Ctrl+Alf", false},
                 {nullptr, "Ctrl", false},          {"", "", true}};
  // The message replaces a null first text, because streaming a null char pointer is not allowed;
  // the second text is not null in any row.
  for (const auto& m : matches) EXPECT_EQ(CComboKey::match(m.a, m.b), m.equal) << (m.a ? m.a : "null") << " " << m.b;
}

}  // namespace
