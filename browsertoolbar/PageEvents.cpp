/*
 * Turns clicks on phone numbers in a web page into requests to the main window, and passes the
 * browser's navigation events to a target window. When an element's document is ready, CBehavior
 * makes a CDHTMLEvents object and connects it to the element's events; the connection ends on
 * detach, on destruction or before a new one is made. A click asks for a dial, while a right click
 * opens a menu and takes the action from the chosen item. Action and number then travel in a
 * HighLightNumberInfo that is posted to m_hWndMain.
 */
#include "browsertoolbar/PageEvents.h"

#include <QString>

#include <vector>

#include "addincommon/AddinLog.h"
#include "browsertoolbar/ToolbarIds.h"
#include "addincommon/ToolbarResources.h"
#include "language/IXKULanguage.h"
#include "platform/ui/message_window.h"
#include "platform/ui/popup.h"

namespace com = platform::com;
namespace ui = platform::ui;
using namespace platform::browser;

namespace {

constexpr size_t kNumberBytes = 256;  // with its terminator, as the page's text is converted

// The items of menu 357: command, bitmap, text id, default text, action.
struct HighlightItem {
  uint32_t command;
  uint32_t bitmap;
  uint32_t textId;
  const char16_t* text;
  int action;
};
// LoadMenu, ShowContextMenu and ActionOf all work from this table, and its order is the order of
// the menu. Choosing "Transfer", for example, returns ID_HIGHLIGHT_TRANSFER, which ActionOf turns
// into kTransfer.
constexpr HighlightItem kHighlightItems[] = {
    {CDHTMLEvents::ID_HIGHLIGHT_DIAL, 208, 102, u"Dial", HighLightNumberInfo::kDial},
    {CDHTMLEvents::ID_HIGHLIGHT_TRANSFER, 212, 109, u"Transfer", HighLightNumberInfo::kTransfer},
    {CDHTMLEvents::ID_HIGHLIGHT_CONFERENCE, 248, 110, u"Conference", HighLightNumberInfo::kConference},
    {CDHTMLEvents::ID_HIGHLIGHT_SPEED_DIAL, 336, 20068, u"Create Speed Dial", HighLightNumberInfo::kCreateSpeedDial},
    {CDHTMLEvents::ID_HIGHLIGHT_OUTLOOK_CONTACT, 319, 21045, u"Create Outlook Contact",
     HighLightNumberInfo::kCreateOutlookContact},
};

}  // namespace

// ---- the browser's events ---------------------------------------------------------------------------------
com::HRESULT CDBrowserEvents::Invoke(int32_t dispatchId, const std::vector<com::Argument>& arguments) {
  // The browser makes this call through COM, where no exception may pass, so one is swallowed and
  // the browser still gets S_OK.
  try {
    uint32_t message = 0;
    switch (dispatchId) {
      case DISPID_BEFORENAVIGATE2: message = toolbar::WM_BROWSER_BEFORE_NAVIGATE2; break;
      case DISPID_NEWWINDOW2: message = toolbar::WM_BROWSER_NEW_WINDOW2; break;
      case DISPID_NAVIGATECOMPLETE2: message = toolbar::WM_BROWSER_NAVIGATE_COMPLETE2; break;
      case DISPID_DOCUMENTCOMPLETE: message = toolbar::WM_BROWSER_DOCUMENT_COMPLETE; break;
      default:
        // The status, download, command, progress, property, title, quit and bar events are taken and left.
        (void)arguments;
        return com::S_OK;
    }
    // Posted rather than sent, so the browser does not wait for the window to handle it. The
    // message tells only which event happened; the event's arguments are not passed along.
    if (platform::IsWindow(m_hWndTarget)) platform::PostWindowMessage(m_hWndTarget, message, 0, 0);
  } catch (...) {
  }
  return com::S_OK;
}

// ---- the behaviour ----------------------------------------------------------------------------------------
CBehavior::~CBehavior() { Disconnect(); }

com::HRESULT CBehavior::Init(IElementBehaviorSite* site) {
  m_pSite = com::Ptr<IElementBehaviorSite>(site);
  return com::S_OK;
}

// Picks the event interface that fits the element: "A" gives the anchor events, "BUTTON" the
// button events and, say, "SPAN" the general element events. The comparison expects upper case,
// which is how HTML elements report their tag names.
com::Guid CBehavior::EventsOf(const std::u16string& tag) {
  if (tag == u"A") return kDiidHtmlAnchorEvents;
  if (tag == u"BUTTON") return kDiidHtmlButtonElementEvents;
  return kDiidHtmlElementEvents;
}

com::HRESULT CBehavior::Notify(int32_t event, const com::Argument&) {
  if (event != BEHAVIOREVENT_DOCUMENTREADY) return com::S_OK;
  // The notification can come more than once for a behaviour. Without this an earlier connection
  // would be left behind, and one click could be handled twice.
  Disconnect();
  m_pElement.Reset();
  if (m_pSite) m_pSite->GetElement(m_pElement.Put());
  if (!m_pElement) return com::S_OK;
  std::u16string tag;
  m_pElement->GetTagName(&tag);
  com::Guid events = EventsOf(tag);
  m_pEvents = com::MakeObject<CDHTMLEvents>();
  m_pElement->GetStyleColor(&m_varColor);
  // The events object points back to this behaviour. Disconnect clears that pointer, since others
  // may still hold the object after the behaviour is gone.
  m_pEvents->SetBehavior(this);
  if (auto container = com::Query<com::IConnectionPointContainer>(m_pElement.get())) {
    if (com::Succeeded(container->FindConnectionPoint(events, m_pPoint.Put())) && m_pPoint) {
      // When the connection fails, cookie and connection point are both reset, so Disconnect does
      // not try to end a connection that was never made.
      if (com::Failed(m_pPoint->Advise(static_cast<IDHTMLEvents*>(m_pEvents.get()), &m_dwCookie))) {
        m_dwCookie = 0;
        m_pPoint.Reset();
      }
    }
  }
  return com::S_OK;
}

com::HRESULT CBehavior::Detach() {
  Disconnect();
  m_pElement.Reset();
  m_pSite.Reset();
  return com::S_OK;
}

// Can be called in any state, connected or not, and is used by the destructor, Notify and Detach.
// The connection is ended while the connection point is still held; only then are the point and
// the events object let go.
void CBehavior::Disconnect() {
  if (m_pPoint && m_dwCookie) m_pPoint->Unadvise(m_dwCookie);
  m_pPoint.Reset();
  m_dwCookie = 0;
  if (m_pEvents) m_pEvents->SetBehavior(nullptr);
  m_pEvents.Reset();
}

// ---- the element's events ---------------------------------------------------------------------------------
std::string CDHTMLEvents::NarrowNumber() const {
  std::string number = QString::fromStdU16String(m_bstrNumber).toLocal8Bit().toStdString();
  if (number.size() >= kNumberBytes) {
    // At most 255 bytes stay, which leaves room for the terminator. If a two-byte UTF-8 character
    // fills bytes 254 and 255, the loop steps back from 255 to its first byte at 254, and the cut
    // there drops the character whole.
    size_t end = kNumberBytes - 1;
    // Never a character cut in half.
    while (end > 0 && (static_cast<unsigned char>(number[end]) & 0xC0) == 0x80) --end;
    number.resize(end);
  }
  return number;
}

com::HRESULT CDHTMLEvents::Invoke(int32_t dispatchId, const std::vector<com::Argument>&) {
  if (dispatchId == DISPID_HTMLELEMENTEVENTS_ONCLICK) {
    PostDialMessage(HighLightNumberInfo::kDial, NarrowNumber());
  } else if (dispatchId == DISPID_HTMLELEMENTEVENTS_ONCONTEXTMENU) {
    uint32_t command = ShowContextMenu();
    // Zero means that the menu was closed without a choice, and nothing is posted then.
    if (command != 0) PostDialMessage(ActionOf(command), NarrowNumber());
  }
  return com::S_OK;
}

int CDHTMLEvents::ActionOf(uint32_t command) {
  for (const HighlightItem& item : kHighlightItems) {
    if (item.command == command) return item.action;
  }
  return HighLightNumberInfo::kNone;
}

// Builds a bar with a single popup that holds the items, which is the shape ShowContextMenu
// expects when it takes the front item's popup. The texts are the defaults; pictures and
// translations are added there.
ui::Menu CDHTMLEvents::LoadMenu() {
  ui::Menu bar;
  ui::MenuItem popup;
  popup.text = u"Highlight";
  popup.flags = ui::kMenuPopup;
  popup.popup = std::make_unique<ui::Menu>();
  for (const HighlightItem& item : kHighlightItems) {
    ui::MenuItem entry;
    entry.text = item.text;
    entry.command = item.command;
    popup.popup->items().push_back(std::move(entry));
  }
  bar.items().push_back(std::move(popup));
  return bar;
}

uint32_t CDHTMLEvents::ShowContextMenu() {
  ui::Menu resource = LoadMenu();
  ui::Menu& menu = *resource.items().front().popup;
  // Keeps the pictures alive while the menu is shown, because the items hold only bare pointers to
  // them. When the vector grows, the pointers move but the images stay where they are.
  std::vector<std::unique_ptr<ui::Image>> bitmaps;
  for (ui::MenuItem& entry : menu.items()) {
    for (const HighlightItem& item : kHighlightItems) {
      if (item.command != entry.command) continue;
      bitmaps.push_back(LoadToolbarBitmap(item.bitmap));
      entry.bitmap = bitmaps.back().get();  // both the checked and the unchecked picture
      if (m_pLanguage) {
        // The table's text is given as the default, and a null result leaves the entry with the
        // text from LoadMenu.
        const char16_t* text = m_pLanguage->GetString(item.textId, item.text);
        if (text) entry.text = text;
      }
    }
  }
  // The item is named by its command, not by its position. Dial is the default, the same action
  // that a plain click takes.
  ui::SetMenuDefaultItem(menu, ID_HIGHLIGHT_DIAL, false);
  int x = 0, y = 0;
  ui::GetCursorPos(x, y);
  uint32_t command = ui::TrackPopupMenu(menu, ui::kTpmReturnCmd, x, y, nullptr);
  bitmaps.clear();
  return command;
}

// Without a main window the request is only logged and dropped. Otherwise the message owns the
// request from the post on, so it must not be used here afterwards.
void CDHTMLEvents::PostDialMessage(int action, const std::string& number) {
  if (!m_hWndMain) {
    LogError("CDHTMLEvents::PostDialMessage - m_hWndMain NULL");
    return;
  }
  LogDebug("PostDialMessage begins");
  auto request = std::make_unique<HighLightNumberInfo>();
  request->strNumber = number;
  request->nAction = action;
  // A window gone meanwhile refuses the post, and the request is freed with it.
  platform::PostOwnedMessage(m_hWndMain, toolbar::WM_HIGHLIGHT_ACTION, std::move(request));
  LogDebug("PostDialMessage ends");
}
