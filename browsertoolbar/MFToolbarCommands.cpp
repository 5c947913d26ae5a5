// The toolbar's button commands, its notifications (tooltips, drop-down menus, right clicks, the dial box's
// edits, the rebar's chevron) and the page's highlight actions.
#include <QPoint>
#include <QWidget>

#include "addincommon/AddinLog.h"
#include "browsertoolbar/MFToolbar.h"
#include "browsertoolbar/StockBar.h"
#include "browsertoolbar/ToolbarIds.h"
#include "platform/base/utf.h"
#include "platform/ui/subclass.h"

namespace ui = platform::ui;
using namespace toolbar;

namespace {

// Maps what the user does on the toolbar to calls of its methods. OnCommand turns button clicks
// into call actions. OnNotify answers control notices by their code: it passes on the dial box's
// focus changes, supplies tooltip text from kTooltips, and opens the menu that belongs to a
// button's arrow before handing the choice to that menu's handler. OnHighLightAction serves
// requests from the page and joins the same RunCallAction path, after putting the number into the
// dial box where the action needs it.
struct TooltipRow {
  uint32_t command;
  uint32_t stringId;
  const char16_t* text;
};

// 125 shares string 170 with 104 but has its own default text.
constexpr TooltipRow kTooltips[] = {
    {CMD_DIAL, 151, u"Select an Idle phone line, enter a number, and click this button to make a new call"},
    {CMD_DIRECTORY, 170, u"Show Parleon sidebar which provides access to Contacts, Rules, Status, SpeedDial shortcuts"},
    {CMD_HOLD, 157, u"Select a Connected line and click this button to Hold the call"},
    {CMD_HANGUP, 154, u"Select a non Offering or OnHold call and click this button to Hang Up the call"},
    {CMD_ANSWER, 153, u"Select a ringing phone and click this button to Answer the call"},
    {CMD_PARK, 163, u"Select a Connected line, enter a phone number and click this button to Park the call"},
    {CMD_PICKUP, 155, u"Enter the number of a ringing phone, and click this button to PickUp that call"},
    {CMD_SETUP_TRANSFER, 158,
     u"Select a Connected line, enter a phone number, and click this button to Transfer the call to"},
    {CMD_FORWARD, 156,
     u"Select a Phone line, enter a phone number, and click this button to Forward all calls to this line to the "
     u"entered phone number"},
    {CMD_ABOUT, 446, u"Click to see Help options"},
    {CMD_SETUP_CONFERENCE, 159, u"Select a Connected line, enter a phone number and click this button to Conference"},
    {CMD_STATUS, 351, u"Change your indicated Status"},
    {CMD_GROUP_PICKUP, 161, u"Enter the number of a ringing phone, and click this button to PickUp that call"},
    {CMD_HIGHLIGHT, 171, u"Detect and Highlight phone numbers in the currently viewed web page"},
    {CMD_ACTION, 170, u"Actions on the current caller"},
    {CMD_LOCATION, 371, u"Change your indicated Location"},
    {CMD_COMPLETE_TRANSFER, 168, u"Click this button to complete Transfering"},
    {CMD_COMPLETE_CONFERENCE, 166, u"Click this button to complete Conferencing"},
    {CMD_RESUME, 169, u"Select an OnHold line and click this button to resume the call"},
    {CMD_CANCEL_FORWARD, 21413, u"Click to cancel call forward on selected line"},
};

// The status and location menus' items and the codes they choose.
struct PresenceChoice {
  uint32_t item;
  // True sends the code to ChangeUserStatus, false to ChangeUserLocation, so one table serves both
  // menus.
  bool status;  // else a location
  int code;
};
// ID_STATUS_BUSY, for example, ends in ChangeUserStatus(62) and ID_LOCATION_HOME in
// ChangeUserLocation(122). The items of both menus are searched together, so an id must not stand
// for a status and a location at once.
constexpr PresenceChoice kPresenceChoices[] = {
    {ID_STATUS_BUSY, true, 62},        {ID_STATUS_AWAY, true, 63},         {ID_STATUS_AVAILABLE, true, 61},
    {ID_STATUS_UNAVAILABLE, true, 64}, {ID_STATUS_HIDDEN, true, 60},       {ID_LOCATION_HOME, false, 122},
    {ID_LOCATION_WORK, false, 121},    {ID_LOCATION_ROAD, false, 123},     {ID_LOCATION_VACATION, false, 124},
    {ID_LOCATION_HIDDEN, false, 126},
};

// The record a drop-down or right-click notice carries.
const ui::ToolbarNotify* ToolbarNotice(LPARAM lparam) { return reinterpret_cast<const ui::ToolbarNotify*>(lparam); }

}  // namespace

// Searches the table by command id and uses the row's text as the default when the language
// manager has none. If no row matches, text stays untouched and false tells OnNotify to keep its
// stored tooltip.
bool CMFToolbar::TooltipText(uint32_t command, std::u16string& text) {
  for (const TooltipRow& row : kTooltips) {
    if (row.command == command) {
      text = Text(row.stringId, row.text);
      return true;
    }
  }
  return false;
}

// Returns 0 for a command that was handled here and -1 for one that was not.
intptr_t CMFToolbar::OnCommand(WPARAM wparam, LPARAM) {
  Observe("CMFToolbar::OnCommand", nullptr);
  LogDebug("CMFToolbar::OnCommand");
  // The high word of a WM_COMMAND parameter carries a control's notification code. Menu choices
  // and plain button clicks have 0 there, so anything else is reported as not handled.
  if (ui::HighWord(wparam) != 0) return -1;
  switch (ui::LowWord(wparam)) {
    // Dial is the one command here that passes a number, read from the dial box at the moment of
    // the click.
    case CMD_DIAL: RunCallAction(CallAction::Dial, GetDirNumText()); return 0;
    case CMD_DIRECTORY: getdirectory(); return 0;
    case CMD_HOLD: RunCallAction(CallAction::Hold); return 0;
    case CMD_HANGUP: RunCallAction(CallAction::Hangup); return 0;
    case CMD_ANSWER: RunCallAction(CallAction::Answer); return 0;
    case CMD_PARK: RunCallAction(CallAction::Park); return 0;
    case CMD_PICKUP: RunCallAction(CallAction::Pickup); return 0;
    case CMD_SETUP_TRANSFER: RunCallAction(CallAction::SetupTransfer); return 0;
    case CMD_FORWARD: RunCallAction(CallAction::Forward); return 0;
    case CMD_ABOUT: OpenHomePage(); return 0;
    case CMD_SETUP_CONFERENCE: RunCallAction(CallAction::SetupConference); return 0;
    case CMD_GROUP_PICKUP: RunCallAction(CallAction::GroupPickup); return 0;
    case CMD_HIGHLIGHT: HighlightButtonClick(); return 0;
    case CMD_ACTION: RunCallAction(CallAction::ActionButton); return 0;
    case CMD_COMPLETE_TRANSFER: RunCallAction(CallAction::CompleteTransfer); return 0;
    case CMD_COMPLETE_CONFERENCE: RunCallAction(CallAction::CompleteConference); return 0;
    case CMD_RESUME: RunCallAction(CallAction::Resume); return 0;
    case CMD_CANCEL_FORWARD: RunCallAction(CallAction::CancelForward); return 0;
    default: return -1;  // 119 and 126 act through their drop-downs only
  }
}

intptr_t CMFToolbar::OnNotify(LPARAM lparam) {
  Observe("OnNotify", nullptr);
  if (!lparam) return 0;
  // The pointer is read first as the common header. Its code then decides which larger record the
  // same pointer is cast to, so each of those casts holds only inside its own case.
  auto* header = reinterpret_cast<const ui::ControlNotify*>(lparam);
  switch (header->code) {
    case kCbenBeginEdit:
      // The band hears of the gained focus here and of the lost focus in the end-edit case; both
      // calls need the dial box's window and a band.
      if (m_DialBox.GetHandle() && m_pBand) m_pBand->FocusChange(true);
      return 0;
    case kCbenEndEditA:
      // Noted only: a box here would stop the user each time the dial box loses the focus.
      LogDebug("OnNotify - end select");
      if (m_DialBox.GetHandle() && m_pBand) m_pBand->FocusChange(false);
      return 0;
    case kRbnChevronPushed:
      LogDebug("OnNotify - chevron button clicked");
      return 0;
    case ui::kTtnGetDispInfo:
    case kTtnGetDispInfoA: {
      // The stored text is replaced at every request; an id without tooltip gets it unchanged.
      auto* request = reinterpret_cast<ui::TooltipRequest*>(lparam);
      std::u16string text;
      if (TooltipText(static_cast<uint32_t>(request->header.idFrom), text)) m_strTooltip = text;
      request->text = m_strTooltip;
      return 1;
    }
    case ui::kNmRClick: {
      const ui::ToolbarNotify* notice = ToolbarNotice(lparam);
      QWidget* widget = GetWidget();
      // The notice gives the click relative to the toolbar's widget, while the menu is placed in
      // screen coordinates. Without a widget the point is used as it came.
      QPoint point = widget ? widget->mapToGlobal(QPoint(notice->x, notice->y)) : QPoint(notice->x, notice->y);
      switch (ShowMenu(IDR_LINES_MENU, point.x(), point.y())) {
        case ID_LINES_RELOAD: QueryPhonelines(); break;
        case ID_LINES_RELOAD_STATUS: SubscribeToPresenceServer(); break;
        default: break;
      }
      return 1;
    }
    case ui::kTbnDropDown: {
      const ui::ToolbarNotify* notice = ToolbarNotice(lparam);
      const uint32_t button = notice->command;
      // Serves as the key for both halves of this case: the button selects the menu, and after the
      // menu closes the same id selects the handler. Buttons that share a menu, such as CMD_PARK
      // and CMD_GROUP_PICKUP, therefore share its handler too.
      uint32_t menu = 0;
      switch (button) {
        case CMD_PARK: case CMD_GROUP_PICKUP: menu = IDR_CALL_MENU; break;
        case CMD_ABOUT: menu = IDR_ABOUT_MENU; break;
        case CMD_STATUS: menu = IDR_STATUS_MENU; break;
        case CMD_HIGHLIGHT: menu = IDR_FLAG_MENU; break;
        case CMD_ACTION: menu = IDR_QUICK_MENU; break;
        case CMD_LOCATION: menu = IDR_LOCATION_MENU; break;
        default: return 0;  // 103's arrow among them
      }
      ui::ControlRect rect;
      ui::ToolbarGetRect(GetHandle(), button, rect);
      ui::ControlRect client = ui::GetClientRect(GetHandle());
      QWidget* widget = GetWidget();
      // The menu opens at the button's lower left corner: a button with left 40 and bottom 24, in
      // a client area starting at 0, gives (40, 24) before the mapping to the screen.
      QPoint point(rect.left + client.left, rect.bottom);
      if (widget) point = widget->mapToGlobal(point);
      const ContactInfo* contact = menu == IDR_QUICK_MENU ? GetCurrentCallContact() : nullptr;
      const int chosen = ShowMenu(menu, point.x(), point.y());
      // Zero or less means nothing was chosen, which ends the matter for the other menus. The flag
      // menu's handler is called even then and gets the signed value, not the unsigned copy made
      // below.
      if (chosen <= 0 && menu != IDR_FLAG_MENU) return 0;
      const auto item = static_cast<uint32_t>(chosen);
      switch (menu) {
        case IDR_CALL_MENU: HandleCallMenuOption(item); break;
        case IDR_ABOUT_MENU: HandleAboutMenuOption(item); break;
        case IDR_FLAG_MENU: HandleFlagMenuOption(chosen); break;
        case IDR_QUICK_MENU: HandleActionsMenuOption(item, contact); break;
        case IDR_STATUS_MENU:
        case IDR_LOCATION_MENU:
          // Both menus have their own "more" entry, and either one leads to the same bulk change
          // instead of a single code.
          if (item == ID_STATUS_MORE || item == ID_LOCATION_MORE) {
            BulkChangeUserPresenceInfo();
            break;
          }
          for (const PresenceChoice& choice : kPresenceChoices) {
            // An item that is not in the table passes through the loop without any change.
            if (choice.item != item) continue;
            if (choice.status) ChangeUserStatus(choice.code);
            else ChangeUserLocation(choice.code);
          }
          break;
        default: break;
      }
      return 0;
    }
    default:
      return 0;
  }
}

// Owns the request, which is freed on return, so whatever is called from here must not keep a
// reference to its number.
void CMFToolbar::OnHighLightAction(std::unique_ptr<HighLightNumberInfo> request) {
  Observe("OnHighLightAction", nullptr);
  LogDebug("OnHighLightAction");
  if (!request) {
    LogError("HighLightNumberInfo from lParam is NULL");
    return;
  }
  const int action = request->nAction;
  // For a dial, transfer or conference request the number goes into the dial box before the action
  // runs. The transfer and conference calls below pass no number, so this step must stay ahead of
  // the switch.
  if (action != HighLightNumberInfo::kCreateSpeedDial && action != HighLightNumberInfo::kCreateOutlookContact) {
    ui::ComboExSetText(m_DialBox.GetHandle(), platform::Utf16FromUtf8(request->strNumber));
  }
  switch (action) {
    case HighLightNumberInfo::kDial: RunCallAction(CallAction::Dial, request->strNumber); break;
    case HighLightNumberInfo::kTransfer: RunCallAction(CallAction::SetupTransfer); break;
    case HighLightNumberInfo::kConference: RunCallAction(CallAction::SetupConference); break;
    case HighLightNumberInfo::kCreateOutlookContact: CreateOutlookContact(request->strNumber); break;
    case HighLightNumberInfo::kCreateSpeedDial: break;
    default: LogError("error highlight undefined action"); break;
  }
}
