/*
 * Keeps the toolbar's menus as constant row tables and serves two readers from them: one builds a
 * menu object to show, the other gives the texts and pictures that go on its items.
 * LoadToolbarMenu turns a resource's rows into a bar with one popup, which FirstPopup then takes
 * out. MenuTextRows and MenuPictures read a flattened copy of the same rows, built once on first
 * use and constant afterwards, so an edited row changes both sides together. The flag menu stands
 * apart: it is built from the country list on each load and has no flattened table.
 */
#include "browsertoolbar/ToolbarMenus.h"

#include <array>
#include <map>
#include <span>

#include "addincommon/Countries.h"
#include "browsertoolbar/ToolbarIds.h"
#include "platform/ui/menu_items.h"

namespace ui = platform::ui;
using namespace toolbar;

namespace {

// One item of a menu resource and of the menu's table: the resource's label and flags, the language string and
// default text that localize it and its picture when the menu is prepared (neither: the item is not in the
// table), or the rows of its submenu.
struct MenuRow {
  uint32_t command;  // 0 with no label: a separator
  // Popup tests this field alone to recognize a separator, so a row with a null label loses its
  // command, flags and submenu.
  const char16_t* label;
  uint32_t flags;
  // A row with this and picture both 0 stays out of the flattened table and keeps its resource
  // label.
  uint32_t stringId;
  const char16_t* text;
  uint32_t picture;
  // Borrowed, not owned: the rows pointed to must live as long as this row, which is why the
  // submenu arrays are namespace-scope constants.
  const MenuRow* popup;  // a submenu's rows, popupSize of them
  size_t popupSize;
};

// The parameters are not in the field order: flags come last so that plain rows can omit them.
// Picture and flags are both uint32_t, so swapping them compiles without complaint.
constexpr MenuRow Row(uint32_t command, const char16_t* label, uint32_t stringId, const char16_t* text,
                      uint32_t picture, uint32_t flags = 0) {
  return {command, label, flags, stringId, text, picture, nullptr, 0};
}
// The row count is deduced from the array, so it follows when rows are added. The heading gets
// command, string id and picture 0, so it adds no table row of its own; only its children do.
template <size_t N>
constexpr MenuRow Sub(const char16_t* label, const MenuRow (&rows)[N]) {
  return {0, label, ui::kMenuPopup, 0, nullptr, 0, rows, N};
}
constexpr MenuRow kSeparator{0, nullptr, 0, 0, nullptr, 0, nullptr, 0};

// The label is what a freshly loaded menu shows, the text is what the table hands out, and the two
// may differ: "Group Pickup" loads under that label while its table row says "GrPkup".
constexpr MenuRow kCallRows[] = {
    Row(ID_CALL_DIAL, u"Dial", 102, u"Dial", 208),
    Row(ID_CALL_FORWARD, u"Forward", 106, u"Forward", 251),
    Row(ID_CALL_HANGUP, u"Hangup", 104, u"Hang Up", 253),
    Row(ID_CALL_PARK, u"Park", 116, u"Park", 215),
    Row(ID_CALL_SETUP_CONFERENCE, u"Setup Conference", 118, u"Setup Conference", 248),
    Row(ID_CALL_COMPLETE_CONFERENCE, u"Complete Conference", 119, u"Complete Conference", 366),
    Row(ID_CALL_GROUP_PICKUP, u"Group Pickup", 113, u"GrPkup", 286),
    Row(ID_CALL_DND, u"DND [Busy]", 117, u"Do Not Disturb", 416),  // composed with "Busy" when prepared
    Row(ID_CALL_HOLD, u"Hold", 107, u"Hold", 211),
    Row(ID_CALL_RESUME, u"Resume", 122, u"Resume", 298),
    Row(ID_CALL_SETUP_TRANSFER, u"Setup Transfer", 120, u"Setup Transfer", 212),
    Row(ID_CALL_COMPLETE_TRANSFER, u"Complete Transfer", 121, u"Complete Transfer", 364),
    Row(ID_CALL_FLASH, u"Flash", 114, u"Flash", 292, ui::kMenuGrayed),
    Row(ID_CALL_PICKUP, u"Pickup", 105, u"Pickup", 217),
};
// The status and the location menu: four choices, the hidden one, and "More...".
constexpr std::array<MenuRow, 8> PresenceRows(const MenuRow (&choices)[4], const MenuRow& hidden, uint32_t more) {
  // String 357 serves "More..." in both menus and only the command tells them apart. The result is
  // a std::array because a function cannot return a built-in array.
  return {choices[0], choices[1], choices[2], choices[3],
          kSeparator, hidden,     kSeparator, Row(more, u"More...", 357, u"More...", 0)};
}
constexpr MenuRow kStatusChoices[] = {Row(ID_STATUS_BUSY, u"Busy", 355, u"Busy", 220),
                                      Row(ID_STATUS_AWAY, u"Away", 354, u"Away", 221),
                                      Row(ID_STATUS_AVAILABLE, u"Available", 352, u"Available", 219),
                                      Row(ID_STATUS_UNAVAILABLE, u"Unavailable", 353, u"Unavailable", 218)};
constexpr auto kStatusRows = PresenceRows(
    kStatusChoices, Row(ID_STATUS_HIDDEN, u"Don't show my status", 356, u"Don't show my status", 325), ID_STATUS_MORE);
constexpr MenuRow kLocationChoices[] = {Row(ID_LOCATION_HOME, u"At Home", 372, u"At Home", 289),
                                        Row(ID_LOCATION_WORK, u"At Work", 373, u"At Work", 290),
                                        Row(ID_LOCATION_ROAD, u"On the Road", 374, u"On the Road", 323),
                                        Row(ID_LOCATION_VACATION, u"On Vacation", 375, u"On Vacation", 322)};
constexpr auto kLocationRows = PresenceRows(
    kLocationChoices, Row(ID_LOCATION_HIDDEN, u"Don't show my location", 376, u"Don't show my location", 325),
    ID_LOCATION_MORE);

// The contact actions of the quick menu and of the search box's menu: the language text, default, picture and
// flags both menus give an action, and each menu's command and label (0: not in that menu).
struct ContactAction {
  uint32_t stringId;
  const char16_t* text;
  uint32_t picture, flags;
  // Status, Location and Message have command 0 and a null label here. Listed in kQuickOrder they
  // would show as separators, since Popup goes by the label, yet would still add table rows with
  // command 0.
  uint32_t quick;
  const char16_t* quickLabel;
  uint32_t search;
  const char16_t* searchLabel;
};
// The values index kContactActions, so both lists must keep the same order. An action inserted in
// only one of them shifts the later ones onto the wrong entry, and the compiler does not notice.
enum ContactActionIndex : int {
  kContact,
  kCallWork,
  kCallWork2,
  kCallCell,
  kCallHome,
  kNote,
  kEmail,
  kIm,
  kSms,
  kDetail,
  kGoogle,
  kReminder,
  kTask,
  kStatus,
  kLocation,
  kMessage,
  kBreak = -1  // a separator
};
constexpr ContactAction kContactActions[] = {
    {411, u"Contact", 0, ui::kMenuGrayed, ID_QUICK_CONTACT, u"Contact", ID_SEARCH_CONTACT, u"Contact"},
    {412, u"Call Work", 439, 0, ID_QUICK_CALL_WORK, u"Call Work", ID_SEARCH_CALL_WORK, u"Call &Work"},
    // followed by " 2" when prepared
    {412, u"Call Work", 441, 0, ID_QUICK_CALL_WORK2, u"Call Work 2", ID_SEARCH_CALL_WORK2, u"Call Work 2"},
    {413, u"Call Cell", 288, 0, ID_QUICK_CALL_CELL, u"Call Cell", ID_SEARCH_CALL_CELL, u"Call &Cell"},
    {414, u"Call Home", 289, 0, ID_QUICK_CALL_HOME, u"Call Home", ID_SEARCH_CALL_HOME, u"Call &Home"},
    {415, u"Take Call Notes", 302, 0, ID_QUICK_TAKE_NOTE, u"Take Call Notes", ID_SEARCH_NOTE, u"Take &Note"},
    {417, u"Send e-mail", 282, 0, ID_QUICK_EMAIL, u"Send Email", ID_SEARCH_EMAIL, u"Send &Email"},
    {418, u"Send IM", 283, 0, ID_QUICK_IM, u"Send IM", ID_SEARCH_IM, u"Send &IM"},
    {419, u"Send SMS", 284, 0, ID_QUICK_SMS, u"Send SMS", ID_SEARCH_SMS, u"Send &SMS"},
    {420, u"Show Contact Detail", 319, 0, ID_QUICK_DETAIL, u"Show Contact Detail", ID_SEARCH_DETAIL,
     u"Show Contact &Detail"},
    {423, u"Search Google", 307, 0, ID_QUICK_GOOGLE, u"Search Google", ID_SEARCH_GOOGLE, u"Search &Google"},
    {422, u"Setup Reminder", 308, 0, ID_QUICK_REMINDER, u"Setup Reminder", ID_SEARCH_REMINDER, u"Setup &Reminder"},
    {421, u"Setup Task", 310, 0, ID_QUICK_TASK, u"Setup Task", ID_SEARCH_TASK, u"Setup &Task"},
    {424, u"Status", 0, ui::kMenuGrayed, 0, nullptr, ID_SEARCH_STATUS, u"Stat&us"},
    {425, u"Location", 0, ui::kMenuGrayed, 0, nullptr, ID_SEARCH_LOCATION, u"&Location"},
    {426, u"Message", 359, ui::kMenuGrayed, 0, nullptr, ID_SEARCH_MESSAGE, u"&Message"},
};

// One menu's rows of the actions in that order.
template <size_t N>
constexpr std::array<MenuRow, N> ContactRows(const ContactActionIndex (&order)[N], bool search) {
  std::array<MenuRow, N> rows{};
  for (size_t i = 0; i < N; ++i) {
    // This test has to come before the lookup, because kBreak is -1 and not a valid index.
    if (order[i] == kBreak) {
      rows[i] = kSeparator;
      continue;
    }
    // For example kNote is 5 and picks the entry with string 415: the quick menu labels it "Take
    // Call Notes", the search menu "Take &Note", and both share the text and picture 302.
    const ContactAction& a = kContactActions[order[i]];
    rows[i] =
        Row(search ? a.search : a.quick, search ? a.searchLabel : a.quickLabel, a.stringId, a.text, a.picture, a.flags);
  }
  return rows;
}
// Eighteen rows: thirteen actions and five separators. The order here is free, as each name is
// looked up by its value.
constexpr ContactActionIndex kQuickOrder[] = {kContact, kBreak,  kCallWork, kCallWork2, kCallCell, kCallHome,
                                              kBreak,   kNote,   kBreak,    kEmail,     kIm,       kSms,
                                              kBreak,   kDetail, kGoogle,   kBreak,     kReminder, kTask};
// Holds all sixteen actions, with the last group before the presence items ordered differently
// from the quick menu.
constexpr ContactActionIndex kSearchOrder[] = {
    kContact, kBreak, kCallWork, kCallWork2, kCallCell, kCallHome, kBreak, kNote,   kBreak,    kEmail,  kIm,
    kSms,     kBreak, kDetail,   kTask,      kReminder, kGoogle,   kBreak, kStatus, kLocation, kMessage};
constexpr auto kQuickRows = ContactRows(kQuickOrder, false);
constexpr auto kSearchRows = ContactRows(kSearchOrder, true);

constexpr MenuRow kLinesRows[] = {
    Row(ID_LINES_RELOAD, u"Reload Phone Lines", 553, u"Reload Phone Lines", 300),
    Row(ID_LINES_RELOAD_STATUS, u"Reload User Status", 556, u"Reload User Status", 219),
};
// The resource ends in a separator, so whatever is to appear beneath the title must be appended
// after loading.
constexpr MenuRow kSpeedDialRows[] = {
    Row(ID_SPEED_DIAL_TITLE, u"Speed Dial", 431, u"Speed Dial", 0, ui::kMenuGrayed),
    kSeparator,
};

// No string id but a picture, so these rows do enter the table, with a null text. Code that reads
// the table must check the text before using it.
constexpr MenuRow kContactUsRows[] = {
    Row(ID_ABOUT_EMAIL_SUPPORT, u"Email support", 0, nullptr, 282),
    Row(ID_ABOUT_PHONE_SUPPORT, u"Phone Support", 0, nullptr, 253),
};
constexpr MenuRow kDebugLoggingRows[] = {
    Row(ID_DEBUG_FATAL, u"Fatal (Lowest: Log critical errors only)", 478, u"Fatal (Lowest: Log critical errors only)",
        377),
    Row(ID_DEBUG_ERROR, u"Error", 480, u"Error", 316),
    Row(ID_DEBUG_WARN, u"Warn", 482, u"Warn", 316),
    Row(ID_DEBUG_INFO, u"Info", 484, u"Info", 316),
    Row(ID_DEBUG_DEBUG, u"Debug", 488, u"Debug", 316),
    Row(ID_DEBUG_TRACE, u"Trace (Highest: Log all general information)", 491,
        u"Trace (Highest: Log all general information)", 378),
    kSeparator,
    Row(ID_DEBUG_OFF, u"Disable Logging", 495, u"Disable Logging", 376),
};
constexpr MenuRow kRecoveryRows[] = {
    Row(ID_RECOVERY_ON, u"On", 517, u"On", 0),
    Row(ID_RECOVERY_OFF, u"Off", 519, u"Off", 0),
};
// The server rows have neither string nor picture and so are not in the table. The reload rows
// share strings and pictures with the Lines menu but carry their own commands.
constexpr MenuRow kConnectionStatusRows[] = {
    Row(ID_STATUS_LOCAL_SIP_SERVER, u"Local SIP Server", 0, nullptr, 0),
    kSeparator,
    Row(ID_STATUS_CALL_CONTROLLER, u"CallController Server", 0, nullptr, 0),
    Row(ID_STATUS_DATABASE_SERVER, u"Database Server", 0, nullptr, 0),
    Row(ID_STATUS_PRESENCE_SERVER, u"Presence Server", 0, nullptr, 0),
    Row(ID_STATUS_AUTOMATION_SERVER, u"Automation Server", 0, nullptr, 0),
    kSeparator,
    Row(ID_STATUS_CONNECTION, u"IE Toolbar", 0, nullptr, 384),
    kSeparator,
    Row(ID_STATUS_RECONNECT, u"Reconnect", 551, u"Reconnect", 299),
    Row(ID_STATUS_RELOAD_LINES, u"Reload Phone Lines", 553, u"Reload Phone Lines", 300),
    Row(ID_STATUS_RELOAD_STATUS, u"Reload User Status", 556, u"Reload User Status", 219),
};
constexpr MenuRow kLanguageRows[] = {
    Row(ID_LANGUAGE_SUPPORTED, u"Supported Languages", 21044, u"Supported Languages", 0, ui::kMenuGrayed),
    kSeparator,
    Row(ID_LANGUAGE_DEFAULT, u"Default Language", 0, nullptr, 419),
    kSeparator,
};
// Submenu headings have no string id, so "Contact Us" or "Current Language: Default Language"
// cannot be localized through the table.
constexpr MenuRow kAboutRows[] = {
    Row(ID_ABOUT_HELP, u"Help", 447, u"Help", 311),
    Row(ID_ABOUT_HIDE, u"Hide Toolbar", 449, u"Hide Toolbar", 312),
    kSeparator,
    Row(ID_ABOUT_ONLINE, u"Parleon Desk Online", 451, u"Parleon Desk Online", 289),
    Sub(u"Contact Us", kContactUsRows),
    kSeparator,
    Row(ID_OPTIONS, u"Options", 458, u"Options", 301),
    Row(ID_ABOUT_FEEDBACK, u"Send Us Feedback", 462, u"Send Us Feedback", 314),
    kSeparator,
    Sub(u"Debug Logging", kDebugLoggingRows),
    Row(ID_ABOUT_REPORT, u"Report Problems", 506, u"Report Problems", 315),
    kSeparator,
    Sub(u"Auto Recovery", kRecoveryRows),
    Sub(u"Connection Status", kConnectionStatusRows),
    kSeparator,
    Sub(u"Current Language: Default Language", kLanguageRows),
    kSeparator,
    Row(ID_ABOUT_BOX, u"About Parleon Desk", 559, u"About Parleon Desk", 229),
};

// A resource: a bar whose one item, of that name, opens the popup of the rows.
struct ResourceTable {
  uint32_t id;
  const char16_t* bar;
  const MenuRow* rows;
  size_t size;
};
template <size_t N>
constexpr ResourceTable Resource(uint32_t id, const char16_t* bar, const MenuRow (&rows)[N]) {
  return {id, bar, rows, N};
}
// Overload for the rows computed by PresenceRows and ContactRows. It keeps only the pointer from
// data(), so the array passed must have static storage.
template <size_t N>
constexpr ResourceTable Resource(uint32_t id, const char16_t* bar, const std::array<MenuRow, N>& rows) {
  return {id, bar, rows.data(), N};
}
// Ids must be unique: FindResource would return the first of two equal ones, while Tables would
// append the rows of both to one list.
constexpr ResourceTable kResources[] = {
    Resource(IDR_CALL_MENU, u"CallMenu", kCallRows),         Resource(IDR_STATUS_MENU, u"StatusMenu", kStatusRows),
    Resource(IDR_LOCATION_MENU, u"Location", kLocationRows), Resource(IDR_QUICK_MENU, u"Quick", kQuickRows),
    Resource(IDR_SEARCH_MENU, u"autocomplete", kSearchRows), Resource(IDR_LINES_MENU, u"Lines", kLinesRows),
    Resource(IDR_SPEED_DIAL_MENU, u"Speed", kSpeedDialRows), Resource(IDR_ABOUT_MENU, u"About", kAboutRows),
};

const ResourceTable* FindResource(uint32_t id) {
  for (const ResourceTable& resource : kResources)
    if (resource.id == id) return &resource;
  return nullptr;
}

// Calls itself for submenus, so nesting may go as deep as the row tables do.
ui::Menu Popup(const MenuRow* rows, size_t size) {
  ui::Menu menu;
  for (const MenuRow& row : std::span(rows, size)) {
    ui::MenuItem item;
    if (!row.label) {
      item.flags = ui::kMenuSeparator;
    } else {
      item.text = row.label;
      item.command = row.command;
      item.flags = row.flags;
      if (row.popup) item.popup = std::make_unique<ui::Menu>(Popup(row.popup, row.popupSize));
    }
    // Moved because the item owns its submenu through a unique_ptr and cannot be copied.
    menu.items().push_back(std::move(item));
  }
  return menu;
}

std::unique_ptr<ui::Menu> BarWith(const char16_t* name, ui::Menu popup) {
  ui::MenuItem item;
  item.text = name;
  item.flags = ui::kMenuPopup;
  item.popup = std::make_unique<ui::Menu>(std::move(popup));
  auto resource = std::make_unique<ui::Menu>();
  resource->items().push_back(std::move(item));
  return resource;
}

// The table of a menu: its items with a text or a picture, submenus' items in their place.
void CollectTextRows(const MenuRow* rows, size_t size, std::vector<MenuTextRow>& table) {
  for (const MenuRow& row : std::span(rows, size)) {
    // Children go in at their heading's position: in the About menu "Email support" and "Phone
    // Support" follow the "Parleon Desk Online" row and come before "Options".
    if (row.popup) CollectTextRows(row.popup, row.popupSize, table);
    if (row.stringId || row.picture) table.push_back({row.command, row.stringId, row.text, row.picture});
  }
}

const std::map<uint32_t, std::vector<MenuTextRow>>& Tables() {
  // A function-local static is initialized once even if threads race for the first call, and is
  // const afterwards, so references into it stay valid until the program's static objects are
  // destroyed.
  static const std::map<uint32_t, std::vector<MenuTextRow>> tables = [] {
    std::map<uint32_t, std::vector<MenuTextRow>> built;
    for (const ResourceTable& resource : kResources) CollectTextRows(resource.rows, resource.size, built[resource.id]);
    return built;
  }();
  return tables;
}

}  // namespace

std::unique_ptr<ui::Menu> LoadToolbarMenu(uint32_t id) {
  // Handled before the lookup because kResources has no entry for this id.
  if (id == IDR_FLAG_MENU) {
    constexpr MenuRow kNoFilter[] = {Row(ID_FLAG_NO_FILTER, u"-- No Filter --", 0, nullptr, 0)};
    ui::Menu flags = Popup(kNoFilter, 1);
    for (const FlagCountry& country : FlagCountries()) {
      std::string label = country.label;
      // Each char is widened to one UTF-16 unit, which gives the right text only for ASCII labels.
      ui::AppendMenuItem(flags, static_cast<uint32_t>(country.command), std::u16string(label.begin(), label.end()));
    }
    return BarWith(u"Flag", std::move(flags));
  }
  const ResourceTable* resource = FindResource(id);
  return resource ? BarWith(resource->bar, Popup(resource->rows, resource->size)) : nullptr;
}

// Accepts null, so the result of LoadToolbarMenu can be passed straight in, even for an unknown
// id. The emptied bar is destroyed with the parameter.
std::unique_ptr<ui::Menu> FirstPopup(std::unique_ptr<ui::Menu> resource) {
  if (!resource || resource->items().empty() || !resource->items().front().popup) return nullptr;
  return std::move(resource->items().front().popup);
}

const std::vector<MenuTextRow>& MenuTextRows(uint32_t menuId) {
  // Static so that a reference to it can be returned; the flag menu and unknown ids end up here.
  static const std::vector<MenuTextRow> none;
  auto found = Tables().find(menuId);
  return found == Tables().end() ? none : found->second;
}

std::vector<uint32_t> MenuPictures(uint32_t menuId) {
  std::vector<uint32_t> pictures;
  for (const MenuTextRow& row : MenuTextRows(menuId)) {
    // Duplicates are kept: picture 316 appears four times for the About menu, once for each of
    // Error, Warn, Info and Debug.
    if (row.picture) pictures.push_back(row.picture);
  }
  if (menuId == IDR_SEARCH_MENU) {
    // The pictures of the status and location choices and of their hidden items. The search menu's
    // own Status and Location rows have picture 0 and no submenu, so the loop above does not find
    // these. They are written out here, so a picture changed in those two menus must be changed
    // here too. 289 is also the picture of Call Home and so appears twice.
    for (uint32_t picture : {219u, 220u, 221u, 218u, 325u, 290u, 289u, 323u, 322u}) pictures.push_back(picture);
  }
  return pictures;
}
