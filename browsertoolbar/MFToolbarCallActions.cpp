// Where the commands, menus and the chevron hand over to the call actions of the selected line.
#include "addincommon/AddinLog.h"
#include "browsertoolbar/MFToolbar.h"

namespace {

// Turns one action code into a call of the matching toolbar method. Button commands and the page's
// highlight requests come in through RunCallAction, which writes a log line with the action's name
// and then runs a switch over the same enum. The two switches mirror each other and neither has a
// default, so a new CallAction needs a case in both: without one it is logged as "?" and does
// nothing.
const char* ActionName(CMFToolbar::CallAction action) {
  using A = CMFToolbar::CallAction;
  switch (action) {
    case A::Dial: return "dial";
    case A::Hold: return "hold";
    case A::Hangup: return "hangup";
    case A::Answer: return "answer";
    case A::Park: return "park";
    case A::Pickup: return "pickup";
    case A::GroupPickup: return "grouppickup";
    case A::SetupTransfer: return "SetupTransfer";
    case A::CompleteTransfer: return "CompleteTransfer";
    case A::SetupConference: return "SetupConference";
    case A::CompleteConference: return "CompleteConference";
    case A::Forward: return "forward";
    case A::CancelForward: return "forward cancel";
    case A::Resume: return "Resume";
    case A::DoNotDisturb: return "DoNotDisturb";
    case A::ActionButton: return "OnActionButton";
    case A::PopupIM: return "PopupIMWindow";
    case A::PopupSMS: return "PopupSMSWindow";
    case A::PopupOptions: return "PopupOptionsWindow";
    case A::DialSpeedDial: return "DialSpeedDial";
  }
  return "?";
}

}  // namespace

// The number is read for Dial and DialSpeedDial, contact for the IM and SMS windows and item for
// DialSpeedDial; elsewhere they reach the log line only. A null contact is allowed.
void CMFToolbar::RunCallAction(CallAction action, const std::string& number, const ContactInfo* contact,
                               uint32_t item) {
  LogDebug("CMFToolbar::RunCallAction - %s - number:%s - contact:%s - item:%u", ActionName(action), number.c_str(),
           contact ? contact->displayName.c_str() : "", item);
  using A = CallAction;
  switch (action) {
    case A::Dial: dial(number); return;
    case A::Hold: hold(); return;
    case A::Hangup: hangup(); return;
    case A::Answer: answer(); return;
    case A::Park: park(); return;
    case A::Pickup: pickup(); return;
    case A::GroupPickup: grouppickup(); return;
    case A::SetupTransfer: SetupTransfer(); return;
    case A::CompleteTransfer: CompleteTransfer(); return;
    case A::SetupConference: SetupConference(); return;
    case A::CompleteConference: CompleteConference(); return;
    case A::Forward: forward(false); return;
    case A::CancelForward: forward(true); return;
    case A::Resume: Resume(); return;
    case A::DoNotDisturb: DoNotDisturb(); return;
    case A::ActionButton: OnActionButton(); return;
    // A null contact becomes an empty ContactInfo, so the method is given a valid object in either
    // case.
    case A::PopupIM: PopupIMWindow(contact ? *contact : ContactInfo{}); return;
    case A::PopupSMS: PopupSMSWindow(contact ? *contact : ContactInfo{}); return;
    case A::PopupOptions: PopupOptionsWindow(); return;
    case A::DialSpeedDial:
      // A menu that was shown hands over the number of the entry chosen: the list may have changed meanwhile.
      if (number.empty()) {
        // Without a number, item picks the entry: item 3 with "" calls DialSpeedDial(3), while
        // item 3 with "204" dials 204 and ignores item.
        DialSpeedDial(item);
      } else {
        dial(number);
      }
      return;
  }
}
