// The tray window's notice filter without a window or a hub: which call notices count as conference calls (and
// what that does to their names), which carry the number their side needs, which change a call the phone model
// holds, and the texts of the Answer and Resume items.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "client/shell/MyTrayDlg.h"
#include "platform/ui/tests/gui_app.h"
#include "platform/ui/tray.h"

namespace {

constexpr char kMarker[] = "\x80\x34";

struct NoticeFields {
  int type;
  const char* callerNumber;
  const char* calledNumber;
  const char* callerName;
  const char* calledName;
};

CallInfoMessage NoticeOf(const NoticeFields& fields) {
  CallInfoMessage msg;
  msg.call_id = 7;
  msg.address_id = 0;
  msg.call_type = fields.type;
  msg.caller_number = fields.callerNumber;
  msg.called_number = fields.calledNumber;
  msg.caller_name = fields.callerName;
  msg.called_name = fields.calledName;
  return msg;
}

class CallFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::testing::App();
    tray_ = std::make_unique<CMyTrayDlg>(HWND{}, shell_);
  }
  platform::ui::RecordingTrayShell shell_;
  std::unique_ptr<CMyTrayDlg> tray_;
};

TEST_F(CallFilter, ConferenceNamesAreTrimmedAndMarkedAndNeedNoNumber) {
  struct Row {
    NoticeFields fields;
    bool conference, valid;
    const char* callerNameAfter;
    const char* calledNameAfter;
  } const rows[] = {
      // "Conference" on either side, in any case and with trailing blanks, marks both names.
      {{2, "", "", "Me", "Conference "}, true, true, kMarker, kMarker},
      {{1, "", "", "conference", "Me"}, true, true, kMarker, kMarker},
      // The marker itself on one side leaves the other name as it is.
      {{1, "", "", kMarker, "Me  "}, true, true, kMarker, "Me"},
      // Anything else is no conference: trailing blanks go, leading ones stay.
      {{1, "3000", "", "  Smith  ", "Me"}, false, true, "  Smith", "Me"},
      {{2, "1001", "", "Me", "Conference Room"}, false, false, "Me", "Conference Room"},
      // Which number a call needs: the called one going out, the caller's otherwise.
      {{2, "", "2000", "Me", "Jones"}, false, true, "Me", "Jones"},
      {{1, "", "1001", "Brown", "Me"}, false, false, "Brown", "Me"},
      {{3, "3000", "", "Brown", "Me"}, false, true, "Brown", "Me"},
  };
  for (const Row& row : rows) {
    CallInfoMessage msg = NoticeOf(row.fields);
    SCOPED_TRACE(std::string(row.fields.callerName) + " / " + row.fields.calledName);
    EXPECT_EQ(tray_->isHardwareConference(&msg), row.conference);
    EXPECT_EQ(msg.caller_name, row.callerNameAfter);
    EXPECT_EQ(msg.called_name, row.calledNameAfter);
    CallInfoMessage again = NoticeOf(row.fields);
    EXPECT_EQ(tray_->hasValidCallInfo(&again), row.valid);
  }
  EXPECT_FALSE(tray_->isHardwareConference(nullptr));
  EXPECT_FALSE(tray_->hasValidCallInfo(nullptr));
}

TEST_F(CallFilter, AConferenceNumberHoldsSomethingBesideDigits) {
  struct Row {
    const char* text;
    bool conference;
  } const rows[] = {{nullptr, false}, {"", false}, {"1234", false}, {"12a4", true}, {"*8", true}, {" 12", true}};
  for (const Row& row : rows) EXPECT_EQ(CMyTrayDlg::isHardwareConfNumber(row.text), row.conference) << row.text;
}

// The model holds an outbound call 7 to 2000 "Jones", connected; each notice of call 7 changes it or not.
TEST_F(CallFilter, ANoticeChangesTheCallOnlyWhenStatePartyOrConferenceFlagsDiffer) {
  EphoneDn dn;
  dn.setNumber("1001");
  tray_->m_phone.setCallHandling(0, dn);
  CCallInfo call;
  call.setCallID(7);
  call.setCallState(CALL_STATE_CONNECTED);
  call.setCallType(CALL_TYPE_OUTBOUND);
  call.setCalledParty("2000");
  call.setCalledPartyName("Jones");
  call.setCallingParty("1001");
  call.setCallingPartyName("Me");
  tray_->m_phone.getButton(0)->getDn()->addCall(&call);

  struct Row {
    const char* name;
    int callId, address, state, type;
    const char* calledNumber;
    const char* calledName;
    const char* callerNumber;
    bool conference;
    bool changed;
  } const rows[] = {
      {"the same notice", 7, 0, CALL_STATE_CONNECTED, 2, "2000", "Jones", "1001", false, false},
      {"the called name in other case", 7, 0, CALL_STATE_CONNECTED, 2, "2000", "JONES", "1001", false, false},
      {"the caller's side of an outbound call", 7, 0, CALL_STATE_CONNECTED, 2, "2000", "Jones", "9999", false,
       false},
      {"another state", 7, 0, CALL_STATE_ONHOLD, 2, "2000", "Jones", "1001", false, true},
      {"another called number", 7, 0, CALL_STATE_CONNECTED, 2, "2001", "Jones", "1001", false, true},
      {"a conference set up", 7, 0, CALL_STATE_CONNECTED, 2, "2000", "Jones", "1001", true, true},
      {"a call the model does not hold", 8, 0, CALL_STATE_CONNECTED, 2, "2000", "Jones", "1001", false, true},
      {"a button the phone does not have", 7, 3, CALL_STATE_CONNECTED, 2, "2000", "Jones", "1001", false, true},
      {"an inbound view of the call", 7, 0, CALL_STATE_CONNECTED, 1, "2000", "Jones", "1001", false, false},
      {"a call of no known type", 7, 0, CALL_STATE_CONNECTED, 0, "2000", "Other", "1001", false, false},
  };
  for (const Row& row : rows) {
    CallInfoMessage msg;
    msg.call_id = row.callId;
    msg.address_id = row.address;
    msg.call_state = row.state;
    msg.call_type = row.type;
    msg.called_number = row.calledNumber;
    msg.called_name = row.calledName;
    msg.caller_number = row.callerNumber;
    msg.caller_name = "Me";
    msg.is_conference = row.conference;
    EXPECT_EQ(tray_->isTheSameCallWithDiffCallID(&msg), row.changed) << row.name;
  }
  EXPECT_FALSE(tray_->isTheSameCallWithDiffCallID(nullptr));
}

TEST_F(CallFilter, AnswerAndResumeItemsNameBothNumbersOrSayWhyNot) {
  struct Row {
    NoticeFields fields;
    const char* text;
  } const rows[] = {
      {{2, "1001", "2000", "Me", "Jones"}, "1001  -  [To:  2000]"},
      {{1, "3000", "1001", "Brown", "Me"}, "1001  -  [From:  3000]"},
      {{2, "", "2000", "Me", "Jones"}, "No Caller ID"},
      {{1, "3000", "", "Brown", "Me"}, "No Caller ID"},
      {{1, "", "", "Conference", "Me"}, "To Conference"},
      {{2, "", "", kMarker, kMarker}, "To Conference"},
  };
  for (const Row& row : rows) {
    CallInfoMessage msg = NoticeOf(row.fields);
    EXPECT_EQ(tray_->getNumberForMenuItem(&msg), row.text);
  }
  EXPECT_EQ(tray_->getNumberForMenuItem(nullptr), "");
}

}  // namespace
