// Where the commands and menus hand over to the call actions and the lines. Those are their own work; until
// they are in, each action is noted in the log with what it was given.
#include "addincommon/AddinLog.h"
#include "browsertoolbar/MFToolbar.h"

namespace {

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

void CMFToolbar::RunCallAction(CallAction action, const std::string& number, const ContactInfo* contact,
                               uint32_t item) {
  LogDebug("CMFToolbar::%s - later work - number:%s - contact:%s - item:%u", ActionName(action), number.c_str(),
           contact ? contact->displayName.c_str() : "", item);
}

const ContactInfo* CMFToolbar::GetCurrentCallContact() { return nullptr; }
