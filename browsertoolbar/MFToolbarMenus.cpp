// The toolbar's popup menus: showing and preparing them (texts, pictures, grayed, checked and default items),
// their choices, the settings commands of the About menu, the button texts and the languages.
#include <QLineEdit>
#include <QWidget>

#include <algorithm>

#include "addincommon/AddinLog.h"
#include "addincommon/Countries.h"
#include "browsertoolbar/MFToolbar.h"
#include "browsertoolbar/PresenceCodes.h"
#include "browsertoolbar/StockBar.h"
#include "browsertoolbar/ToolbarIds.h"
#include "browsertoolbar/ToolbarMenus.h"
#include "addincommon/ToolbarResources.h"
#include "config/IXKUUtils.h"
#include "platform/base/utf.h"
#include "platform/ui/menu_items.h"
#include "platform/ui/subclass.h"

namespace ui = platform::ui;
using namespace toolbar;

namespace {

// One logging level as the About menu shows and takes it. PrepareAboutMenu goes from the level to
// text, picture and item, HandleAboutMenuOption from the chosen item back to the level, so both
// directions stay in step through one table.
struct LevelRow {
  int level;
  uint32_t stringId;
  const char16_t* text;
  uint32_t picture;
  uint32_t item;
};
// The level numbers are the ones kept in the settings: a stored 2 shows "Warn" with picture 316
// and makes ID_DEBUG_WARN the default item, and choosing ID_DEBUG_WARN stores 2 again.
constexpr LevelRow kLevels[] = {
    {0, 504, u"Fatal", 377, ID_DEBUG_FATAL}, {1, 480, u"Error", 316, ID_DEBUG_ERROR},
    {2, 482, u"Warn", 316, ID_DEBUG_WARN},   {3, 484, u"Info", 316, ID_DEBUG_INFO},
    {4, 488, u"Debug", 316, ID_DEBUG_DEBUG}, {5, 503, u"Trace", 378, ID_DEBUG_TRACE},
};

// The debug sub-menu's texts by position.
struct PositionText {
  // Zero-based place in the menu, not a command. An item added or removed in the menu shifts the
  // places after it, and these rows must follow.
  uint32_t position;
  uint32_t stringId;
  const char16_t* text;
};
// Places 0 to 5 run parallel to levels 0 to 5. Place 6 has no row, so its text is left as loaded.
constexpr PositionText kDebugTexts[] = {
    {0, 478, u"Fatal (Lowest: Log critical errors only)"}, {1, 480, u"Error"}, {2, 482, u"Warn"},
    {3, 484, u"Info"}, {4, 488, u"Debug"}, {5, 491, u"Trace (Highest: Log all general information)"},
    {7, 495, u"Disable Logging"},
};
// The About menu's sub-menu items by position, as a language change sets them.
constexpr PositionText kAboutSubMenus[] = {
    {POS_CONTACT_US, 453, u"Contact us"},
    {POS_DEBUG_LOGGING, 476, u"Debug Logging"},
    {POS_AUTO_RECOVERY, 516, u"Auto Recovery"},
    {POS_CONNECTION_STATUS, 526, u"Connection Status"},
};

bool Contains(const std::vector<uint32_t>& list, uint32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The menus whose every item takes the text of its table row when prepared.
bool TakesTableTexts(uint32_t id) {
  // The search and About menus are absent on purpose: LocalizeMenu writes the first one's texts,
  // and the second is a kept menu whose texts LocalizeAboutMenu and PrepareAboutMenu set.
  return id == IDR_CALL_MENU || id == IDR_STATUS_MENU || id == IDR_LOCATION_MENU || id == IDR_QUICK_MENU ||
         id == IDR_LINES_MENU || id == IDR_SPEED_DIAL_MENU;
}

}  // namespace

// ---- menu-item operations -----------------------------------------------------------------------------------
void CMFToolbar::AppendMenuItemText(HMENU menu, uint32_t item, const std::string& text, bool byCommand) {
  // Reads the item's present text and writes it back with ": " and the new part, so "Email" with
  // "a@b" becomes "Email: a@b". A second call adds a second suffix. The item must therefore carry
  // its plain label first, from a freshly loaded menu or a rewritten text.
  LogDebug("AppendMenuItemText");
  if (!WindowUsable("AppendMenuItemText")) return;
  if (!menu) return;
  try {
    // The menu helpers ask whether the item is a position, the caller says whether it is a
    // command, hence the negation in both calls.
    std::u16string current = ui::GetMenuItemText(*menu, item, !byCommand, 256);
    ui::SetMenuItemText(*menu, item, !byCommand, current + u": " + platform::Utf16FromUtf8(text));
  } catch (...) {
    LogFatal("AppendMenuItemText - exception");
  }
}

// Shows a contact's value behind the item's label and enables the item only if there is a value.
// With an empty value the label still gets its ": ", with nothing behind it. The item is always
// looked up by command.
void CMFToolbar::GrayOutMenuItemOnEmptyInput(HMENU menu, const std::string& text, uint32_t item) {
  if (!WindowUsable("GrayOutMenuItemOnEmptyInput")) return;
  if (!menu) return;
  try {
    ui::EnableMenuItem(*menu, item, false, !text.empty());
    AppendMenuItemText(menu, item, text, true);
  } catch (...) {
    LogFatal("GrayOutMenuItemOnEmptyInput - exception");
  }
}

void CMFToolbar::SetMenuItemText(HMENU menu, uint32_t item, const std::u16string& text, bool byPosition) {
  if (!WindowUsable("SetMenuItemText")) return;
  if (menu) ui::SetMenuItemText(*menu, item, byPosition, text);
}

// Each pair is picture first, menu command second. A picture that is not loaded, or an item that
// refuses it, is logged and skipped, and the remaining pairs are still handled.
void CMFToolbar::SetMenuItemImages(HMENU menu, const std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
  if (!WindowUsable("SetMenuItemImages")) return;
  if (!menu) return;
  for (const auto& [bitmap, item] : pairs) {
    auto found = m_MenuBitmaps.find(bitmap);
    if (found == m_MenuBitmaps.end() || !found->second) {
      LogDebug("SetMenuItemImages bitmap NULL - bitmap:%d item:%d", static_cast<int>(bitmap), static_cast<int>(item));
      continue;
    }
    // The same bitmap serves the checked and unchecked state. The menu gets only the raw pointer
    // while m_MenuBitmaps keeps the bitmap, so an entry must not be dropped while a menu still
    // shows it.
    if (!ui::SetMenuItemBitmaps(*menu, item, false, found->second.get(), found->second.get())) {
      LogDebug("SetMenuItemImages fails - bitmap:%d item:%d", static_cast<int>(bitmap), static_cast<int>(item));
    }
  }
}

// Fills the picture cache shared by all the menus. An id that already has an entry is not loaded
// again, so callers may ask for the same picture at every showing.
void CMFToolbar::LoadBitmapsForContextMenu(const std::vector<uint32_t>& ids) {
  LogDebug("LoadBitmapsForContextMenu");
  try {
    for (uint32_t id : ids) {
      if (m_MenuBitmaps.count(id)) {
        LogDebug("LoadBitmapsForContextMenu - bitmap exists - ID:%d", static_cast<int>(id));
        continue;
      }
      m_MenuBitmaps[id] = LoadToolbarBitmap(id);
    }
  } catch (...) {
    LogFatal("LoadBitmapsForContextMenu - exception");
  }
}

// ---- showing and preparing ----------------------------------------------------------------------------------
int CMFToolbar::ShowMenu(uint32_t menuId, int x, int y) {
  // The results differ: -1 means the window cannot be used, 0 that there was no menu or nothing
  // was chosen, and a positive value is the chosen command. Callers have to treat both -1 and 0 as
  // no choice.
  if (!WindowUsable("ShowMenu")) return -1;
  // The kept menus stay; one loaded for this showing goes after it.
  ui::Menu* menu = PrepareMenu(menuId);
  std::unique_ptr<ui::Menu> loaded;
  // The two ids named here must match the kept menus in PrepareMenu. Taking ownership of one of
  // those would delete a menu that belongs to the toolbar, while leaving out a loaded one would
  // leak it.
  if (menuId != IDR_SPEED_DIAL_MENU && menuId != IDR_ABOUT_MENU) loaded.reset(menu);
  if (!menu) return 0;
  // The command comes back as the return value instead of being sent to the window, so the caller
  // passes it on to the handler that fits the menu.
  return static_cast<int>(ui::TrackPopupMenu(*menu, ui::kTpmLeftAlign | ui::kTpmReturnCmd, x, y - 2, this));
}

HMENU CMFToolbar::LoadLocalizedMenu(uint32_t menuId) {
  if (!WindowUsable("LoadLocalizedMenu")) return nullptr;
  // Ownership is as PrepareMenu leaves it: the speed-dial and About menus stay the toolbar's, any
  // other menu passes to the caller, who has to delete it.
  HMENU menu = PrepareMenu(menuId);
  // The chevron's speed dials are asked for anew each time; the reply replaces the entries shown until then.
  if (menu && menuId == IDR_SPEED_DIAL_MENU) SynchronizeSpeedDialNumbers();
  return menu;
}

// Builds a menu ready to show: it picks the kept menu or loads a new one, then sets pictures, then
// plain texts, then whatever depends on the current state. The order matters because the last step
// appends to the texts written before it. Returns null if there is no menu to prepare.
HMENU CMFToolbar::PrepareMenu(uint32_t menuId) {
  ui::Menu* menu = nullptr;
  // Owns a freshly loaded menu until the end, so an exception or early return on the way frees it.
  // It stays empty for the two kept menus.
  std::unique_ptr<ui::Menu> loaded;
  if (menuId == IDR_ABOUT_MENU) {
    menu = &m_AboutMenu;
  } else if (menuId == IDR_SPEED_DIAL_MENU) {
    // The kept menu: the speed dials follow its title and a separator.
    if (m_hSpeedDialMenu.items().empty() || !m_hSpeedDialMenu.items().front().popup) return nullptr;
    menu = m_hSpeedDialMenu.items().front().popup.get();
    // The title is looked for at the front, so it is put in once and again only after the entries
    // have been replaced without it.
    if (menu->items().empty() || menu->items().front().command != ID_SPEED_DIAL_TITLE) {
      std::unique_ptr<ui::Menu> title = FirstPopup(LoadToolbarMenu(IDR_SPEED_DIAL_MENU));
      // The items are moved, not copied, from the loaded menu to the front of the kept one. The
      // emptied source menu is freed at the end of this block.
      menu->items().insert(menu->items().begin(), std::make_move_iterator(title->items().begin()),
                           std::make_move_iterator(title->items().end()));
    }
  } else {
    loaded = FirstPopup(LoadToolbarMenu(menuId));
    menu = loaded.get();
  }
  if (!menu) return nullptr;

  // The cache keeps the bitmaps, so they are loaded only the first time a menu id is prepared.
  // Attaching them to the items happens below at every call, since a freshly loaded menu has none
  // attached.
  if (!Contains(m_PicturedMenus, menuId)) {
    LoadBitmapsForContextMenu(MenuPictures(menuId));
    m_PicturedMenus.push_back(menuId);
  }
  std::vector<std::pair<uint32_t, uint32_t>> pictures;
  for (const MenuTextRow& row : MenuTextRows(menuId)) {
    // A picture of 0 in the table means the item has none.
    if (row.picture) pictures.emplace_back(row.picture, row.command);
  }
  SetMenuItemImages(menu, pictures);
  if (TakesTableTexts(menuId)) {
    // Writing the plain label at every call also wipes what an earlier preparation left on a kept
    // menu.
    for (const MenuTextRow& row : MenuTextRows(menuId)) ui::SetMenuItemText(*menu, row.command, false, Text(row.stringId, row.text));
  }
  switch (menuId) {
    case IDR_CALL_MENU:
      // Replaces the label the table has just given this item, so it has to come after the loop
      // above.
      ui::SetMenuItemText(*menu, ID_CALL_DND, false, Text(117, u"Do Not Disturb") + u" [" + Text(208, u"Busy") + u"]");
      break;
    case IDR_QUICK_MENU:
      // The second work number shares string 412 with the first and is told apart by the " 2".
      // This comes before PrepareActionMenu, which appends the number: "Call Work 2: 1234".
      ui::SetMenuItemText(*menu, ID_QUICK_CALL_WORK2, false, Text(412, u"Call Work") + u" 2");
      ui::SetMenuDefaultItem(*menu, ID_QUICK_CALL_WORK, false);
      // Without a current contact this does nothing, and the menu shows its plain labels.
      PrepareActionMenu(menu, GetCurrentCallContact());
      break;
    case IDR_SEARCH_MENU: {
      // Sets the plain labels first. The calls below append to them.
      LocalizeMenu(menu, IDR_SEARCH_MENU);
      GetSelectedSearchContact();
      const ContactInfo contact;  // the selected search result: this edition gives an empty record
      ui::SetMenuDefaultItem(*menu, ID_SEARCH_CALL_WORK, false);
      AppendMenuItemText(menu, ID_SEARCH_CONTACT, contact.displayName, true);
      const int availability = presence::AvailabilityCodeOf(contact.availability);
      // If there is no bitmap for this state, the item keeps the picture it got from the table
      // above.
      if (const auto& picture = m_MenuBitmaps[presence::AvailabilityPicture(availability)]) {
        ui::SetMenuItemBitmaps(*menu, ID_SEARCH_STATUS, false, picture.get(), picture.get());
      }
      AppendMenuItemText(menu, ID_SEARCH_STATUS, presence::AvailabilityText(availability), true);
      const int location = presence::LocationCodeOf(contact.location);
      if (const auto& picture = m_MenuBitmaps[presence::LocationPicture(location)]) {
        ui::SetMenuItemBitmaps(*menu, ID_SEARCH_LOCATION, false, picture.get(), picture.get());
      }
      AppendMenuItemText(menu, ID_SEARCH_LOCATION, presence::LocationText(location), true);
      GrayOutMenuItemOnEmptyInput(menu, contact.message, ID_SEARCH_MESSAGE);
      GrayOutMenuItemOnEmptyInput(menu, contact.businessPhone, ID_SEARCH_CALL_WORK);
      GrayOutMenuItemOnEmptyInput(menu, contact.businessPhone2, ID_SEARCH_CALL_WORK2);
      GrayOutMenuItemOnEmptyInput(menu, contact.homePhone, ID_SEARCH_CALL_HOME);
      GrayOutMenuItemOnEmptyInput(menu, contact.mobile, ID_SEARCH_CALL_CELL);
      GrayOutMenuItemOnEmptyInput(menu, contact.email, ID_SEARCH_EMAIL);
      GrayOutMenuItemOnEmptyInput(menu, contact.smsAddress, ID_SEARCH_SMS);
      GrayOutMenuItemOnEmptyInput(menu, contact.imAddress, ID_SEARCH_IM);
      GrayOutMenuItemOnEmptyInput(menu, contact.businessPhone, ID_SEARCH_GOOGLE);
      // A missing configure object counts as not being in server mode.
      const bool serverMode = m_pConfig && m_pConfig->GetServerMode();
      for (uint32_t item : {ID_SEARCH_IM, ID_SEARCH_LOCATION, ID_SEARCH_STATUS, ID_SEARCH_MESSAGE}) {
        // This runs after the gray-out calls and so has the last word on these four items: outside
        // server mode they are gray whatever the contact holds.
        ui::EnableMenuItem(*menu, item, false, serverMode);
      }
      break;
    }
    case IDR_ABOUT_MENU:
      PrepareAboutMenu();
      break;
    default:
      break;
  }
  // A loaded menu is handed to the caller, who must delete it. A kept menu is returned as a plain
  // pointer and must not be deleted.
  return loaded ? loaded.release() : menu;
}

// Brings the kept About menu up to date before each showing. As the same menu is used again and
// again, the lines set here are written whole, label and value together. Appending would make them
// longer each time.
void CMFToolbar::PrepareAboutMenu() {
  ui::Menu& about = m_AboutMenu;
  if (m_pConfig) {
    // Support mail: grayed without an address.
    const std::string email = m_pConfig->GetSupportEmail() ? m_pConfig->GetSupportEmail() : "";
    ui::SetMenuItemText(about, ID_ABOUT_EMAIL_SUPPORT, false,
                        Text(21042, u"Email Support") + u": " + platform::Utf16FromUtf8(email));
    // Set in both directions, because the item may still be gray or enabled from an earlier
    // showing.
    ui::EnableMenuItem(about, ID_ABOUT_EMAIL_SUPPORT, false, !email.empty());
  }
  // Support call: without a number the item goes, for the window's life.
  const std::string phone = m_pConfig && m_pConfig->GetSupportPhone() ? m_pConfig->GetSupportPhone() : "";
  // The flag keeps the delete from running twice and stops later calls from looking for an item
  // that is gone. A missing configure object counts as no number, so it too removes the item for
  // good.
  if (!phone.empty() && !m_bPhoneSupportDeleted) {
    ui::SetMenuItemText(about, ID_ABOUT_PHONE_SUPPORT, false,
                        Text(21041, u"Phone Support") + u": " + platform::Utf16FromUtf8(phone));
  } else if (!m_bPhoneSupportDeleted) {
    ui::DeleteMenuItem(about, ID_ABOUT_PHONE_SUPPORT, false);
    m_bPhoneSupportDeleted = true;
  }
  ui::Menu* debug = ui::GetSubMenu(about, POS_DEBUG_LOGGING);
  if (m_pConfig && debug) {
    std::u16string level;
    // These values remain if the stored level matches no row of kLevels: the line then shows
    // picture 316 and no level name, and no item becomes the default.
    uint32_t picture = 316, item = 0;
    // Switched-off logging goes before the level: the settings still hold a level then, but the
    // line says "Disabled" and ID_DEBUG_OFF is the default item.
    if (!m_pConfig->GetWriteLog()) {
      level = Text(505, u"Disabled");
      picture = 376;
      item = ID_DEBUG_OFF;
    } else {
      const int current = m_pConfig->GetDebugLogLevel();
      for (const LevelRow& row : kLevels) {
        if (row.level == current) {
          level = Text(row.stringId, row.text);
          picture = row.picture;
          item = row.item;
        }
      }
    }
    // This picture depends on the settings and not on the menu's table, so it is loaded here. It
    // has to be in the cache before the line below takes its pointer.
    LoadBitmapsForContextMenu({picture});
    ui::SetMenuItemText(about, POS_DEBUG_LOGGING, true, Text(502, u"Debug Logging") + u": " + level);
    ui::SetMenuItemBitmaps(about, POS_DEBUG_LOGGING, true, m_MenuBitmaps[picture].get(), m_MenuBitmaps[picture].get());
    // The default mark of the previous showing is cleared from every entry, so that none is left
    // over when no item is marked below.
    for (ui::MenuItem& entry : debug->items()) entry.flags &= ~ui::kMenuDefault;
    if (item) ui::SetMenuDefaultItem(*debug, item, false);
  }
  if (debug) {
    for (const PositionText& row : kDebugTexts) ui::SetMenuItemText(*debug, row.position, true, Text(row.stringId, row.text));
  }
  ui::Menu* recovery = ui::GetSubMenu(about, POS_AUTO_RECOVERY);
  if (m_pConfig && recovery) {
    const bool on = m_pConfig->GetAutoRecoveryEnable();
    // Both items are written each time, so exactly one of them is checked, whichever was checked
    // before.
    ui::CheckMenuItem(*recovery, ID_RECOVERY_ON, false, on);
    ui::CheckMenuItem(*recovery, ID_RECOVERY_OFF, false, !on);
    ui::SetMenuDefaultItem(*recovery, on ? ID_RECOVERY_ON : ID_RECOVERY_OFF, false);
    ui::SetMenuItemText(about, POS_AUTO_RECOVERY, true,
                        Text(516, u"Auto Recovery") + u": " + (on ? Text(517, u"On") : Text(519, u"Off")));
    ui::SetMenuItemText(*recovery, 0, true, Text(517, u"On"));
    ui::SetMenuItemText(*recovery, 1, true, Text(519, u"Off"));
  }
  // The five server lines are refreshed from the flags the toolbar keeps about each connection.
  UpdateConnectivityInfo(ID_STATUS_LOCAL_SIP_SERVER, m_bLocalSipServerUp);
  UpdateConnectivityInfo(ID_STATUS_CALL_CONTROLLER, m_bCallControllerUp);
  UpdateConnectivityInfo(ID_STATUS_DATABASE_SERVER, m_bDatabaseServerUp);
  UpdateConnectivityInfo(ID_STATUS_PRESENCE_SERVER, m_bPresenceServerUp);
  UpdateConnectivityInfo(ID_STATUS_AUTOMATION_SERVER, m_bAutomationServerUp);
  // The toolbar's own line keeps the suffix its last step gave it (an error's name among them).
  if (ui::GetMenuItemText(about, ID_STATUS_CONNECTION, false) == u"IE Toolbar") {
    UpdateConnectivityInfo(m_nConnectionStep, u"");
  }
  ui::EnableMenuItem(about, ID_OPTIONS, false, m_bPopupUp);
  if (ui::Menu* status = ui::GetSubMenu(about, POS_CONNECTION_STATUS)) {
    // Fixed places again: an item inserted ahead of these three means new numbers here.
    ui::SetMenuItemText(*status, 9, true, Text(551, u"Reconnect"));
    ui::SetMenuItemText(*status, 10, true, Text(553, u"Reload Phone Lines"));
    ui::SetMenuItemText(*status, 11, true, Text(556, u"Reload User Status"));
  }
}

// Fills the quick menu from a contact. It appends to the labels, so the menu must come with its
// plain texts, as PrepareMenu gives it.
void CMFToolbar::PrepareActionMenu(HMENU menu, const ContactInfo* contact) {
  if (!WindowUsable("PrepareActionMenu")) return;
  if (!contact || !menu) return;
  LogDebug("CMFToolbar::PrepareActionMenu");
  AppendMenuItemText(menu, ID_QUICK_CONTACT, contact->displayName, true);
  GrayOutMenuItemOnEmptyInput(menu, contact->businessPhone, ID_QUICK_CALL_WORK);
  GrayOutMenuItemOnEmptyInput(menu, contact->businessPhone2, ID_QUICK_CALL_WORK2);
  GrayOutMenuItemOnEmptyInput(menu, contact->mobile, ID_QUICK_CALL_CELL);
  GrayOutMenuItemOnEmptyInput(menu, contact->homePhone, ID_QUICK_CALL_HOME);
  GrayOutMenuItemOnEmptyInput(menu, contact->email, ID_QUICK_EMAIL);
  GrayOutMenuItemOnEmptyInput(menu, contact->smsAddress, ID_QUICK_SMS);
  GrayOutMenuItemOnEmptyInput(menu, contact->imAddress, ID_QUICK_IM);
  // The web search uses the work number, so it is gray whenever that number is missing.
  GrayOutMenuItemOnEmptyInput(menu, contact->businessPhone, ID_QUICK_GOOGLE);
  // Messages need server mode as well as an address. This must follow the gray-out call for the
  // same item, which would otherwise enable it again.
  if (!m_pConfig || !m_pConfig->GetServerMode()) ui::EnableMenuItem(*menu, ID_QUICK_SMS, false, false);
}

// ---- the choices --------------------------------------------------------------------------------------------
void CMFToolbar::HandleCallMenuOption(uint32_t item) {
  LogDebug("HandleCallMenuOption");
  if (!WindowUsable("HandleCallMenuOption")) return;
  switch (item) {
    // Only dialing needs a value, the number now in the dial box. The other actions are started
    // without one.
    case ID_CALL_DIAL: RunCallAction(CallAction::Dial, GetDirNumText()); break;
    case ID_CALL_FORWARD: RunCallAction(CallAction::Forward); break;
    case ID_CALL_HANGUP: RunCallAction(CallAction::Hangup); break;
    case ID_CALL_PARK: RunCallAction(CallAction::Park); break;
    case ID_CALL_SETUP_CONFERENCE: RunCallAction(CallAction::SetupConference); break;
    case ID_CALL_COMPLETE_CONFERENCE: RunCallAction(CallAction::CompleteConference); break;
    case ID_CALL_GROUP_PICKUP: RunCallAction(CallAction::GroupPickup); break;
    case ID_CALL_DND: RunCallAction(CallAction::DoNotDisturb); break;
    case ID_CALL_HOLD: RunCallAction(CallAction::Hold); break;
    case ID_CALL_RESUME: RunCallAction(CallAction::Resume); break;
    case ID_CALL_SETUP_TRANSFER: RunCallAction(CallAction::SetupTransfer); break;
    case ID_CALL_COMPLETE_TRANSFER: RunCallAction(CallAction::CompleteTransfer); break;
    case ID_CALL_PICKUP: RunCallAction(CallAction::Pickup); break;
    default: break;  // Flash among them
  }
}

void CMFToolbar::HandleActionsMenuOption(uint32_t item, const ContactInfo* contact) {
  LogDebug("HandleActionsMenuOption");
  if (!WindowUsable("HandleActionsMenuOption")) return;
  // These three choices work without a contact, so they are handled before the null check that
  // guards the rest.
  switch (item) {
    case ID_QUICK_TASK: ActionMenuSetupTask(); return;
    case ID_QUICK_REMINDER: ActionMenuSetupReminder(); return;
    case ID_QUICK_TAKE_NOTE: ActionMenuTakeNote(); return;
    default: break;
  }
  if (!contact) {
    LogError("HandleActionsMenuOption - pContact NULL - quit");
    return;
  }
  switch (item) {
    case ID_QUICK_CALL_WORK: RunCallAction(CallAction::Dial, contact->businessPhone); break;
    case ID_QUICK_CALL_WORK2: RunCallAction(CallAction::Dial, contact->businessPhone2); break;
    case ID_QUICK_CALL_CELL: RunCallAction(CallAction::Dial, contact->mobile); break;
    case ID_QUICK_CALL_HOME: RunCallAction(CallAction::Dial, contact->homePhone); break;
    case ID_QUICK_IM: RunCallAction(CallAction::PopupIM, {}, contact); break;
    case ID_QUICK_EMAIL: PopupEmailClient(contact->email, ""); break;
    case ID_QUICK_SMS: RunCallAction(CallAction::PopupSMS, {}, contact); break;
    case ID_QUICK_DETAIL: ActionMenuShowContactDetail(); break;
    case ID_QUICK_GOOGLE: ActionMenuSearchGoogle(); break;
    default: break;
  }
}

void CMFToolbar::HandleFlagMenuOption(int item) {
  if (!m_pConfig) {
    LogError("configure object NULL - quit");
    return;
  }
  if (!WindowUsable("HandleFlagMenuOption")) return;
  // Covers both ways ShowMenu reports no choice, -1 and 0.
  if (item <= 0) {
    LogDebug("HandleFlagMenuOption - no selection");
    return;
  }
  LogDebug("HandleFlagMenuOption");
  std::string first, second, code;
  int bitmap = 0;
  // Of the four results only the second is used, as the button's text. If the item matches no
  // country the text is cleared, and the button is left blank.
  if (!LookupFlagCountry(item, first, second, code, bitmap)) second.clear();
  SetButtonText(CMD_HIGHLIGHT, platform::Utf16FromUtf8(second));
}

// Tries three groups in turn: the fixed commands, then everything from ID_LANGUAGE_FIRST up as a
// language, then the debug items. The debug ids must therefore lie below ID_LANGUAGE_FIRST, or
// they would be taken for languages.
void CMFToolbar::HandleAboutMenuOption(uint32_t item) {
  switch (item) {
    case ID_ABOUT_HELP: OpenHelpFile(); return;
    case ID_ABOUT_HIDE: ShowToolbar(false); return;
    case ID_ABOUT_ONLINE: OpenHomePage(); return;
    case ID_OPTIONS: RunCallAction(CallAction::PopupOptions); return;
    case ID_ABOUT_BOX: ShowAboutBox(); return;
    case ID_STATUS_RECONNECT: StartSipReconnectThread(true); return;
    case ID_STATUS_RELOAD_LINES: QueryPhonelines(); return;
    case ID_STATUS_RELOAD_STATUS: SubscribeToPresenceServer(); return;
    case ID_LANGUAGE_DEFAULT: ChangeLanguage(-1); return;
    case ID_ABOUT_EMAIL_SUPPORT:
    case ID_ABOUT_FEEDBACK:
      if (!m_pConfig) {
        ui::MessageBox(GetHandle(), u"Can't read the setting file", u"Error", ui::kMbOk);
      } else if (item == ID_ABOUT_EMAIL_SUPPORT) {
        PopupEmailClient(m_pConfig->GetSupportEmail() ? m_pConfig->GetSupportEmail() : "",
                         "Support Request for Parleon Desk");
      } else {
        PopupEmailClient(m_pConfig->GetFeedbackEmail() ? m_pConfig->GetFeedbackEmail() : "",
                         "Customer Feedback about Parleon Desk");
      }
      return;
    case ID_ABOUT_PHONE_SUPPORT:
      if (m_pConfig) {
        const char* phone = m_pConfig->GetSupportPhone();
        // The number goes into the dial box first and is read back from there, so the box shows
        // what is being dialed.
        ui::ComboExSetText(m_DialBox.GetHandle(), platform::Utf16FromUtf8(phone ? phone : ""));
        RunCallAction(CallAction::Dial, GetDirNumText());
      }
      return;
    case ID_ABOUT_REPORT:
      // The question comes only when logging is known to be off. Without a configure object the
      // report goes ahead unasked.
      if (m_pConfig && !m_pConfig->GetWriteLog()) {
        std::u16string text = Text(312, u"Debug Logging is not enabled, please turn it on. ") +
                              Text(316, u"No useful debugging information was written to the log files.") +
                              u"\r\r\n" + Text(318, u"Do you want to send the log files anyway?");
        // Any answer but Yes, closing the box included, drops the report.
        if (ui::MessageBox(GetHandle(), text, Text(310, u"Warning: Debug Logging Is Disabled"),
                           ui::kMbYesNo | ui::kMbIconWarning) != ui::kIdYes) {
          return;
        }
      }
      ReportProblems("");
      return;
    case ID_RECOVERY_ON:
      if (!m_pConfig) {
        LogError("ID_ABOUT_AUTORECOVERY_ON - xkuCfg NULL");
        return;
      }
      m_pConfig->SetAutoRecoveryEnable(true);
      // Saved at once, before the reconnect thread is touched, so the choice is on disk whatever
      // happens next.
      m_pConfig->save(Configure::GetSettingsFilePath().c_str());
      if (!m_bLocalSipServerUp) StartSipReconnectThread(false);
      return;
    case ID_RECOVERY_OFF:
      if (!m_pConfig) {
        LogError("ID_ABOUT_AUTORECOVERY_OFF - xkuCfg NULL");
        return;
      }
      m_pConfig->SetAutoRecoveryEnable(false);
      m_pConfig->save(Configure::GetSettingsFilePath().c_str());
      StopSipReconnectThread();
      return;
    default:
      break;
  }
  if (item >= ID_LANGUAGE_FIRST) {
    // Undoes the numbering of LoadAvailableLanguages: ID_LANGUAGE_FIRST + 3 becomes index 3. The
    // value -1 is kept for the default language above.
    ChangeLanguage(static_cast<int>(item - ID_LANGUAGE_FIRST));
    return;
  }
  const bool off = item == ID_DEBUG_OFF;
  int level = -1;
  for (const LevelRow& row : kLevels) {
    if (row.item == item) level = row.level;
  }
  // An item that is neither "off" nor a level, such as 0 for a closed menu, ends here without
  // touching the settings.
  if (!off && level < 0) return;
  if (!m_pConfig) {
    LogError("config obj NULL - can't change debug option");
    return;
  }
  m_pConfig->SetWriteLog(!off);
  // SetWriteLog changes the stored setting, this call the running log. Both are needed for the
  // choice to hold now and after a restart.
  SetLogEnabled(!off);
  // Switching off leaves the stored level alone. With level 4 stored, "off" keeps the 4, and the
  // calls below still pass it on.
  if (!off) m_pConfig->SetDebugLogLevel(level);
  m_pConfig->save(Configure::GetSettingsFilePath().c_str());
  const int current = m_pConfig->GetDebugLogLevel();
  SetLogLevel(current);
  if (m_pLanguage) m_pLanguage->SetDebugLevel(current);
  // The hub's trace settings may be the service's alone; a refused write leaves the toolbar's own settings.
  if (!Configure::SetLocalSIPDebugLevel(current)) LogError("debug option - the hub's TraceLevel was not written");
  if (!Configure::EnableLocalSIPLogging(!off)) LogError("debug option - the hub's EnableTrace was not written");
}

// ---- the search-result menu ---------------------------------------------------------------------------------
void CMFToolbar::ShowSearchContactResultMenuOption() {
  if (!WindowUsable("ShowSearchContactResultMenuOption")) return;
  const int count = ui::ComboExGetCount(m_DialBox.GetHandle());
  if (count < 0) {
    RunCallAction(CallAction::Dial, GetDirNumText());
    return;
  }
  if (count == 0) return;
  // Lets the menu have the Enter key while it is open. The early returns stand above this line, so
  // the flag is always set again by the last line.
  m_DialBox.m_bInterceptEnterKey = false;
  ui::ControlRect place;
  ui::ToolbarGetRect(GetHandle(), ID_DIALBOX_PLACE, place);
  QPoint point(place.left, 3);
  // The popup needs screen coordinates. With the toolbar's widget at hand, the top edge comes to 3
  // + 24 - 2 = 25 below the widget's top, the 2 being taken off by ShowMenu.
  if (QWidget* widget = GetWidget()) point = widget->mapToGlobal(point);
  const int chosen = ShowMenu(IDR_SEARCH_MENU, point.x(), point.y() + 24);
  // A -1 is raised to 0 before the cast. As an unsigned value it would turn into 4294967295, a
  // command that does not exist.
  HandleContactSearchResultMenu(static_cast<uint32_t>(std::max(chosen, 0)));
  if (m_pBand) m_pBand->FocusChange(true);
  // Selects the whole text, so the next key typed replaces it.
  if (auto* edit = qobject_cast<QLineEdit*>(ui::WidgetOf(m_DialBox.EditControl()))) edit->selectAll();
  m_DialBox.m_bInterceptEnterKey = true;
}

// ---- texts --------------------------------------------------------------------------------------------------
void CMFToolbar::LocalizeToolbarText() {
  LogDebug("LocalizeToolbarText");
  if (!WindowUsable("LocalizeToolbarText")) return;
  if (ui::ComboExGetCount(m_LineBox.GetHandle()) <= 1) {
    ui::ComboExItem first;
    // A single entry with data 0 is the placeholder for "no lines". An entry with other data is a
    // real line and keeps its name.
    if (ui::ComboExGetItem(m_LineBox.GetHandle(), 0, first) && first.data == 0) {
      first.text = Text(324, u"No Phone Lines Are Available");
      // The text is changed by taking the entry out and putting it back at the same place, with
      // its other fields as they were read.
      ui::ComboExDeleteItem(m_LineBox.GetHandle(), 0);
      ui::ComboExInsertItem(m_LineBox.GetHandle(), 0, first);
    }
  }
  // Reuses the menu row type for buttons. The last field, the picture, is 0 throughout and is not
  // read here.
  static const MenuTextRow kButtons[] = {
      {104, 123, u"Contacts", 0},  {107, 103, u"Answer", 0},       {106, 104, u"Hang Up", 0},
      {108, 116, u"Park", 0},      {110, 105, u"Pick Up", 0},      {105, 107, u"Hold", 0},
      {129, 122, u"Resume", 0},    {111, 109, u"Transfer", 0},     {127, 121, u"Complete Transfer", 0},
      {103, 102, u"Dial", 0},      {112, 106, u"Forward", 0},      {115, 110, u"Conference", 0},
      {128, 119, u"Complete Conference", 0}, {125, 256, u"Action", 0}, {123, 113, u"GrPickUp", 0},
      {131, 21411, u"Forward", 0},
  };
  for (const MenuTextRow& row : kButtons) {
    // A button the toolbar does not have is left alone.
    ui::ToolbarSetButtonText(GetHandle(), row.command, Text(row.stringId, row.text));
  }
  // The title may be absent until PrepareMenu has inserted it. That call then gives it the current
  // language itself.
  if (!m_hSpeedDialMenu.items().empty() && m_hSpeedDialMenu.items().front().popup) {
    ui::SetMenuItemText(*m_hSpeedDialMenu.items().front().popup, ID_SPEED_DIAL_TITLE, false, Text(431, u"Speed Dial"));
  }
}

void CMFToolbar::LocalizeMenu(HMENU menu, uint32_t menuId) {
  LogDebug("LocalizeMenu");
  // Does its work for the search menu only. Any other id returns untouched.
  if (!menu || menuId != IDR_SEARCH_MENU) return;
  for (const MenuTextRow& row : MenuTextRows(IDR_SEARCH_MENU)) {
    ui::SetMenuItemText(*menu, row.command, false, Text(row.stringId, row.text));
  }
  // Must follow the loop, which could otherwise write over the " 2" that sets this item apart from
  // the first work number.
  ui::SetMenuItemText(*menu, ID_SEARCH_CALL_WORK2, false, Text(412, u"Call Work") + u" 2");
}

void CMFToolbar::LocalizeAboutMenu() {
  LogDebug("LocalizeAboutMenu");
  if (!WindowUsable("LocalizeAboutMenu")) return;
  for (const MenuTextRow& row : MenuTextRows(IDR_ABOUT_MENU)) {
    // Rows without a text are passed over. The supported-languages item is left to its own line
    // further down.
    if (row.text && row.command != ID_LANGUAGE_SUPPORTED) {
      ui::SetMenuItemText(m_AboutMenu, row.command, false, Text(row.stringId, row.text));
    }
  }
  for (const PositionText& row : kAboutSubMenus) {
    // This leaves bare labels: "Debug Logging: Info" is back to "Debug Logging" until
    // PrepareAboutMenu adds the value before the next showing.
    ui::SetMenuItemText(m_AboutMenu, row.position, true, Text(row.stringId, row.text));
  }
  for (int server = kServerLocalSip; server <= kServerAutomation; ++server) {
    // Indexed by the server constant, with index 0 only a filler. The order of the flags must
    // match the constants, and it is not the order in which PrepareAboutMenu refreshes the lines.
    bool flags[] = {false, m_bLocalSipServerUp, m_bPresenceServerUp, m_bCallControllerUp, m_bDatabaseServerUp,
                    m_bAutomationServerUp};
    UpdateServerStatus(server, flags[server]);
  }
  ui::SetMenuItemText(m_AboutMenu, ID_LANGUAGE_SUPPORTED, false, Text(21044, u"Supported Languages"));
  ui::SetMenuItemText(m_AboutMenu, ID_ABOUT_BOX, false, Text(559, u"About Parleon Desk"));
}

// ---- languages ----------------------------------------------------------------------------------------------
void CMFToolbar::LoadAvailableLanguages() {
  Observe("LoadAvailableLanguages", nullptr);
  LogDebug("LoadAvailableLanguages");
  // With no list, or an empty one, the sub-menu is left as it is, earlier entries included.
  if (!m_pLanguageList || m_pLanguageList->GetCount() <= 0) return;
  ui::Menu* languages = ui::GetSubMenu(m_AboutMenu, POS_LANGUAGE);
  if (!languages) return;
  // The loop below first strips everything after the fixed entries, so that loading again does not
  // list the languages twice.
  const int count = m_pLanguageList->GetCount();
  while (languages->items().size() > POS_LANGUAGE_ITEMS) ui::DeleteMenuItem(*languages, POS_LANGUAGE_ITEMS, true);
  for (int i = 0; i < count; ++i) {
    ILanguageInfo* info = m_pLanguageList->Get(i);
    if (!info) continue;
    const char* name = info->GetEnglishName();
    // The command carries the index in the language list, which HandleAboutMenuOption subtracts
    // again to call ChangeLanguage.
    ui::AppendMenuItem(*languages, ID_LANGUAGE_FIRST + static_cast<uint32_t>(i), platform::Utf16FromUtf8(name ? name : ""));
    HBITMAP flag = info->GetCountryFlag(11);
    ui::SetMenuItemBitmaps(*languages, POS_LANGUAGE_ITEMS + static_cast<uint32_t>(i), true, flag, flag);
  }
}

bool CMFToolbar::ChangeLanguage(int index) {
  LogDebug("ChangeLanguage - index:%d", index);
  // If the language cannot be loaded, the method stops before the settings are touched, and the
  // old choice stays stored. The menu's default entry comes in as -1.
  if (!m_pLanguage || !m_pLanguage->LoadLanguageInList(index)) return false;
  ILanguageInfo* info = m_pLanguage->GetCurrentLanguageInfo();
  if (m_pConfig) {
    // With no current language the settings get an empty name, id 0 and an empty code. The texts
    // on screen are not changed here; ProcessProcessLanguagePreferenceChangedMessage does that.
    const char* name = info ? info->GetEnglishName() : "";
    const char* code = info ? info->GetAbbreviation() : "";
    m_pConfig->SetLanguageName(name ? name : "", true);
    m_pConfig->SetLanguageId(info ? info->GetLanguageId() : 0, true);
    m_pConfig->SetLanguageCode(code ? code : "", true);
    m_pConfig->save(Configure::GetSettingsFilePath().c_str());
  }
  return true;
}

void CMFToolbar::OnLanguagePreferenceChanged(IXKULanguage*, zvLanguageEventArg* arg) {
  LogDebug("OnLanguagePreferenceChanged - oldLang:%d - current Lang:%d", arg ? arg->GetOldLanguageId() : 0,
           arg ? arg->GetCurrentLanguageId() : 0);
  // Only posts a message and returns. The relabeling runs later, when the window handles it, and
  // not inside the language object's callback.
  platform::PostWindowMessage(m_reflection, WM_LANGUAGE_PREFERENCE_CHANGED);
}

void CMFToolbar::ProcessProcessLanguagePreferenceChangedMessage() {
  if (!WindowUsable("ProcessProcessLanguagePreferenceChangedMessage")) return;
  Observe("ProcessProcessLanguagePreferenceChangedMessage", nullptr);
  LogDebug("ProcessProcessLanguagePreferenceChangedMessage");
  ILanguageInfo* info = m_pLanguage ? m_pLanguage->GetCurrentLanguageInfo() : nullptr;
  // Stays null without a language object, a current language or a name, and the line then reads
  // "Default Language".
  const char* name = info ? info->GetEnglishName() : nullptr;
  SetMenuItemText(&m_AboutMenu, POS_LANGUAGE,
                  Text(21043, u"Current Language") + u": " +
                      (name ? platform::Utf16FromUtf8(name) : std::u16string(u"Default Language")),
                  true);
  LocalizeToolbarText();
  LocalizeAboutMenu();
  // The new texts may be wider or narrower, so the toolbar is sized only after all of them are
  // set, and the band is adjusted after that.
  ui::ToolbarAutoSize(GetHandle());
  SetBandRebar();
}
