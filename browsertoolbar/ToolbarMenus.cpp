#include "browsertoolbar/ToolbarMenus.h"

#include <map>

#include "addincommon/Countries.h"
#include "browsertoolbar/ToolbarIds.h"
#include "platform/ui/menu_items.h"

namespace ui = platform::ui;
using namespace toolbar;

namespace {

struct ResourceRow {
  uint32_t command;  // 0 with no text: a separator
  const char16_t* text;
  uint32_t flags;
};

ui::MenuItem Item(const ResourceRow& row) {
  ui::MenuItem item;
  if (!row.text) {
    item.flags = ui::kMenuSeparator;
    return item;
  }
  item.text = row.text;
  item.command = row.command;
  item.flags = row.flags;
  return item;
}

constexpr ResourceRow kSeparator{0, nullptr, 0};

ui::Menu Popup(std::initializer_list<ResourceRow> rows) {
  ui::Menu menu;
  for (const ResourceRow& row : rows) menu.items().push_back(Item(row));
  return menu;
}

ui::MenuItem SubMenu(const char16_t* text, ui::Menu menu) {
  ui::MenuItem item;
  item.text = text;
  item.flags = ui::kMenuPopup;
  item.popup = std::make_unique<ui::Menu>(std::move(menu));
  return item;
}

// A resource: a bar whose one item opens the popup.
std::unique_ptr<ui::Menu> BarWith(const char16_t* name, ui::Menu popup) {
  auto resource = std::make_unique<ui::Menu>();
  resource->items().push_back(SubMenu(name, std::move(popup)));
  return resource;
}

ui::Menu AboutPopup() {
  ui::Menu about;
  auto add = [&](ResourceRow row) { about.items().push_back(Item(row)); };
  add({ID_ABOUT_HELP, u"Help", 0});
  add({ID_ABOUT_HIDE, u"Hide Toolbar", 0});
  add(kSeparator);
  add({ID_ABOUT_ONLINE, u"Parleon Desk Online", 0});
  about.items().push_back(SubMenu(u"Contact Us", Popup({{ID_ABOUT_EMAIL_SUPPORT, u"Email support", 0},
                                                        {ID_ABOUT_PHONE_SUPPORT, u"Phone Support", 0}})));
  add(kSeparator);
  add({ID_OPTIONS, u"Options", 0});
  add({ID_ABOUT_FEEDBACK, u"Send Us Feedback", 0});
  add(kSeparator);
  about.items().push_back(SubMenu(u"Debug Logging",
                                  Popup({{ID_DEBUG_FATAL, u"Fatal (Lowest: Log critical errors only)", 0},
                                         {ID_DEBUG_ERROR, u"Error", 0},
                                         {ID_DEBUG_WARN, u"Warn", 0},
                                         {ID_DEBUG_INFO, u"Info", 0},
                                         {ID_DEBUG_DEBUG, u"Debug", 0},
                                         {ID_DEBUG_TRACE, u"Trace (Highest: Log all general information)", 0},
                                         kSeparator,
                                         {ID_DEBUG_OFF, u"Disable Logging", 0}})));
  add({ID_ABOUT_REPORT, u"Report Problems", 0});
  add(kSeparator);
  about.items().push_back(SubMenu(u"Auto Recovery", Popup({{ID_RECOVERY_ON, u"On", 0}, {ID_RECOVERY_OFF, u"Off", 0}})));
  about.items().push_back(SubMenu(u"Connection Status", Popup({{ID_STATUS_LOCAL_SIP_SERVER, u"Local SIP Server", 0},
                                                               kSeparator,
                                                               {ID_STATUS_CALL_CONTROLLER, u"CallController Server", 0},
                                                               {ID_STATUS_DATABASE_SERVER, u"Database Server", 0},
                                                               {ID_STATUS_PRESENCE_SERVER, u"Presence Server", 0},
                                                               {ID_STATUS_AUTOMATION_SERVER, u"Automation Server", 0},
                                                               kSeparator,
                                                               {ID_STATUS_CONNECTION, u"IE Toolbar", 0},
                                                               kSeparator,
                                                               {ID_STATUS_RECONNECT, u"Reconnect", 0},
                                                               {ID_STATUS_RELOAD_LINES, u"Reload Phone Lines", 0},
                                                               {ID_STATUS_RELOAD_STATUS, u"Reload User Status", 0}})));
  add(kSeparator);
  about.items().push_back(SubMenu(u"Current Language: Default Language",
                                  Popup({{ID_LANGUAGE_SUPPORTED, u"Supported Languages", ui::kMenuGrayed},
                                         kSeparator,
                                         {ID_LANGUAGE_DEFAULT, u"Default Language", 0},
                                         kSeparator})));
  add(kSeparator);
  add({ID_ABOUT_BOX, u"About Parleon Desk", 0});
  return about;
}

const std::map<uint32_t, std::vector<MenuTextRow>>& Tables() {
  static const std::map<uint32_t, std::vector<MenuTextRow>> tables = {
      {IDR_CALL_MENU,
       {{ID_CALL_DIAL, 102, u"Dial", 208},
        {ID_CALL_FORWARD, 106, u"Forward", 251},
        {ID_CALL_HANGUP, 104, u"Hang Up", 253},
        {ID_CALL_PARK, 116, u"Park", 215},
        {ID_CALL_SETUP_CONFERENCE, 118, u"Setup Conference", 248},
        {ID_CALL_COMPLETE_CONFERENCE, 119, u"Complete Conference", 366},
        {ID_CALL_GROUP_PICKUP, 113, u"GrPkup", 286},
        {ID_CALL_DND, 117, u"Do Not Disturb", 416},  // composed with "Busy" when prepared
        {ID_CALL_HOLD, 107, u"Hold", 211},
        {ID_CALL_RESUME, 122, u"Resume", 298},
        {ID_CALL_SETUP_TRANSFER, 120, u"Setup Transfer", 212},
        {ID_CALL_COMPLETE_TRANSFER, 121, u"Complete Transfer", 364},
        {ID_CALL_FLASH, 114, u"Flash", 292},
        {ID_CALL_PICKUP, 105, u"Pickup", 217}}},
      {IDR_STATUS_MENU,
       {{ID_STATUS_BUSY, 355, u"Busy", 220},
        {ID_STATUS_AWAY, 354, u"Away", 221},
        {ID_STATUS_AVAILABLE, 352, u"Available", 219},
        {ID_STATUS_UNAVAILABLE, 353, u"Unavailable", 218},
        {ID_STATUS_HIDDEN, 356, u"Don't show my status", 325},
        {ID_STATUS_MORE, 357, u"More...", 0}}},
      {IDR_LOCATION_MENU,
       {{ID_LOCATION_HOME, 372, u"At Home", 289},
        {ID_LOCATION_WORK, 373, u"At Work", 290},
        {ID_LOCATION_ROAD, 374, u"On the Road", 323},
        {ID_LOCATION_VACATION, 375, u"On Vacation", 322},
        {ID_LOCATION_HIDDEN, 376, u"Don't show my location", 325},
        {ID_LOCATION_MORE, 357, u"More...", 0}}},
      {IDR_QUICK_MENU,
       {{ID_QUICK_CONTACT, 411, u"Contact", 0},
        {ID_QUICK_CALL_WORK, 412, u"Call Work", 439},
        {ID_QUICK_CALL_WORK2, 412, u"Call Work", 441},  // followed by " 2"
        {ID_QUICK_CALL_CELL, 413, u"Call Cell", 288},
        {ID_QUICK_CALL_HOME, 414, u"Call Home", 289},
        {ID_QUICK_TAKE_NOTE, 415, u"Take Call Notes", 302},
        {ID_QUICK_EMAIL, 417, u"Send e-mail", 282},
        {ID_QUICK_IM, 418, u"Send IM", 283},
        {ID_QUICK_SMS, 419, u"Send SMS", 284},
        {ID_QUICK_DETAIL, 420, u"Show Contact Detail", 319},
        {ID_QUICK_GOOGLE, 423, u"Search Google", 307},
        {ID_QUICK_REMINDER, 422, u"Setup Reminder", 308},
        {ID_QUICK_TASK, 421, u"Setup Task", 310}}},
      {IDR_SEARCH_MENU,
       {{ID_SEARCH_CONTACT, 411, u"Contact", 0},
        {ID_SEARCH_CALL_WORK, 412, u"Call Work", 439},
        {ID_SEARCH_CALL_WORK2, 412, u"Call Work", 441},  // followed by " 2"
        {ID_SEARCH_CALL_CELL, 413, u"Call Cell", 288},
        {ID_SEARCH_CALL_HOME, 414, u"Call Home", 289},
        {ID_SEARCH_NOTE, 415, u"Take Call Notes", 302},
        {ID_SEARCH_EMAIL, 417, u"Send e-mail", 282},
        {ID_SEARCH_IM, 418, u"Send IM", 283},
        {ID_SEARCH_SMS, 419, u"Send SMS", 284},
        {ID_SEARCH_DETAIL, 420, u"Show Contact Detail", 319},
        {ID_SEARCH_TASK, 421, u"Setup Task", 310},
        {ID_SEARCH_REMINDER, 422, u"Setup Reminder", 308},
        {ID_SEARCH_GOOGLE, 423, u"Search Google", 307},
        {ID_SEARCH_STATUS, 424, u"Status", 0},
        {ID_SEARCH_LOCATION, 425, u"Location", 0},
        {ID_SEARCH_MESSAGE, 426, u"Message", 359}}},
      {IDR_LINES_MENU,
       {{ID_LINES_RELOAD, 553, u"Reload Phone Lines", 300}, {ID_LINES_RELOAD_STATUS, 556, u"Reload User Status", 219}}},
      {IDR_SPEED_DIAL_MENU, {{ID_SPEED_DIAL_TITLE, 431, u"Speed Dial", 0}}},
      {IDR_ABOUT_MENU,
       {{ID_ABOUT_HELP, 447, u"Help", 311},
        {ID_ABOUT_HIDE, 449, u"Hide Toolbar", 312},
        {ID_ABOUT_ONLINE, 451, u"Parleon Desk Online", 289},
        {ID_ABOUT_EMAIL_SUPPORT, 0, nullptr, 282},
        {ID_ABOUT_PHONE_SUPPORT, 0, nullptr, 253},
        {ID_OPTIONS, 458, u"Options", 301},
        {ID_ABOUT_FEEDBACK, 462, u"Send Us Feedback", 314},
        {ID_DEBUG_FATAL, 478, u"Fatal (Lowest: Log critical errors only)", 377},
        {ID_DEBUG_ERROR, 480, u"Error", 316},
        {ID_DEBUG_WARN, 482, u"Warn", 316},
        {ID_DEBUG_INFO, 484, u"Info", 316},
        {ID_DEBUG_DEBUG, 488, u"Debug", 316},
        {ID_DEBUG_TRACE, 491, u"Trace (Highest: Log all general information)", 378},
        {ID_DEBUG_OFF, 495, u"Disable Logging", 376},
        {ID_ABOUT_REPORT, 506, u"Report Problems", 315},
        {ID_RECOVERY_ON, 517, u"On", 0},
        {ID_RECOVERY_OFF, 519, u"Off", 0},
        {ID_STATUS_CONNECTION, 0, nullptr, 384},
        {ID_STATUS_RECONNECT, 551, u"Reconnect", 299},
        {ID_STATUS_RELOAD_LINES, 553, u"Reload Phone Lines", 300},
        {ID_STATUS_RELOAD_STATUS, 556, u"Reload User Status", 219},
        {ID_LANGUAGE_SUPPORTED, 21044, u"Supported Languages", 0},
        {ID_LANGUAGE_DEFAULT, 0, nullptr, 419},
        {ID_ABOUT_BOX, 559, u"About Parleon Desk", 229}}},
  };
  return tables;
}

}  // namespace

std::unique_ptr<ui::Menu> LoadToolbarMenu(uint32_t id) {
  switch (id) {
    case IDR_CALL_MENU:
      return BarWith(u"CallMenu", Popup({{ID_CALL_DIAL, u"Dial", 0},
                                          {ID_CALL_FORWARD, u"Forward", 0},
                                          {ID_CALL_HANGUP, u"Hangup", 0},
                                          {ID_CALL_PARK, u"Park", 0},
                                          {ID_CALL_SETUP_CONFERENCE, u"Setup Conference", 0},
                                          {ID_CALL_COMPLETE_CONFERENCE, u"Complete Conference", 0},
                                          {ID_CALL_GROUP_PICKUP, u"Group Pickup", 0},
                                          {ID_CALL_DND, u"DND [Busy]", 0},
                                          {ID_CALL_HOLD, u"Hold", 0},
                                          {ID_CALL_RESUME, u"Resume", 0},
                                          {ID_CALL_SETUP_TRANSFER, u"Setup Transfer", 0},
                                          {ID_CALL_COMPLETE_TRANSFER, u"Complete Transfer", 0},
                                          {ID_CALL_FLASH, u"Flash", ui::kMenuGrayed},
                                          {ID_CALL_PICKUP, u"Pickup", 0}}));
    case IDR_STATUS_MENU:
      return BarWith(u"StatusMenu", Popup({{ID_STATUS_BUSY, u"Busy", 0},
                                            {ID_STATUS_AWAY, u"Away", 0},
                                            {ID_STATUS_AVAILABLE, u"Available", 0},
                                            {ID_STATUS_UNAVAILABLE, u"Unavailable", 0},
                                            kSeparator,
                                            {ID_STATUS_HIDDEN, u"Don't show my status", 0},
                                            kSeparator,
                                            {ID_STATUS_MORE, u"More...", 0}}));
    case IDR_LOCATION_MENU:
      return BarWith(u"Location", Popup({{ID_LOCATION_HOME, u"At Home", 0},
                                          {ID_LOCATION_WORK, u"At Work", 0},
                                          {ID_LOCATION_ROAD, u"On the Road", 0},
                                          {ID_LOCATION_VACATION, u"On Vacation", 0},
                                          kSeparator,
                                          {ID_LOCATION_HIDDEN, u"Don't show my location", 0},
                                          kSeparator,
                                          {ID_LOCATION_MORE, u"More...", 0}}));
    case IDR_QUICK_MENU:
      return BarWith(u"Quick", Popup({{ID_QUICK_CONTACT, u"Contact", ui::kMenuGrayed},
                                       kSeparator,
                                       {ID_QUICK_CALL_WORK, u"Call Work", 0},
                                       {ID_QUICK_CALL_WORK2, u"Call Work 2", 0},
                                       {ID_QUICK_CALL_CELL, u"Call Cell", 0},
                                       {ID_QUICK_CALL_HOME, u"Call Home", 0},
                                       kSeparator,
                                       {ID_QUICK_TAKE_NOTE, u"Take Call Notes", 0},
                                       kSeparator,
                                       {ID_QUICK_EMAIL, u"Send Email", 0},
                                       {ID_QUICK_IM, u"Send IM", 0},
                                       {ID_QUICK_SMS, u"Send SMS", 0},
                                       kSeparator,
                                       {ID_QUICK_DETAIL, u"Show Contact Detail", 0},
                                       {ID_QUICK_GOOGLE, u"Search Google", 0},
                                       kSeparator,
                                       {ID_QUICK_REMINDER, u"Setup Reminder", 0},
                                       {ID_QUICK_TASK, u"Setup Task", 0}}));
    case IDR_SEARCH_MENU:
      return BarWith(u"autocomplete", Popup({{ID_SEARCH_CONTACT, u"Contact", ui::kMenuGrayed},
                                              kSeparator,
                                              {ID_SEARCH_CALL_WORK, u"Call &Work", 0},
                                              {ID_SEARCH_CALL_WORK2, u"Call Work 2", 0},
                                              {ID_SEARCH_CALL_CELL, u"Call &Cell", 0},
                                              {ID_SEARCH_CALL_HOME, u"Call &Home", 0},
                                              kSeparator,
                                              {ID_SEARCH_NOTE, u"Take &Note", 0},
                                              kSeparator,
                                              {ID_SEARCH_EMAIL, u"Send &Email", 0},
                                              {ID_SEARCH_IM, u"Send &IM", 0},
                                              {ID_SEARCH_SMS, u"Send &SMS", 0},
                                              kSeparator,
                                              {ID_SEARCH_DETAIL, u"Show Contact &Detail", 0},
                                              {ID_SEARCH_TASK, u"Setup &Task", 0},
                                              {ID_SEARCH_REMINDER, u"Setup &Reminder", 0},
                                              {ID_SEARCH_GOOGLE, u"Search &Google", 0},
                                              kSeparator,
                                              {ID_SEARCH_STATUS, u"Stat&us", ui::kMenuGrayed},
                                              {ID_SEARCH_LOCATION, u"&Location", ui::kMenuGrayed},
                                              {ID_SEARCH_MESSAGE, u"&Message", ui::kMenuGrayed}}));
    case IDR_LINES_MENU:
      return BarWith(u"Lines", Popup({{ID_LINES_RELOAD, u"Reload Phone Lines", 0},
                                       {ID_LINES_RELOAD_STATUS, u"Reload User Status", 0}}));
    case IDR_SPEED_DIAL_MENU:
      return BarWith(u"Speed", Popup({{ID_SPEED_DIAL_TITLE, u"Speed Dial", ui::kMenuGrayed}, kSeparator}));
    case IDR_FLAG_MENU: {
      ui::Menu flags = Popup({{ID_FLAG_NO_FILTER, u"-- No Filter --", 0}});
      for (const FlagCountry& country : FlagCountries()) {
        std::string label = country.label;
        ui::AppendMenuItem(flags, static_cast<uint32_t>(country.command), std::u16string(label.begin(), label.end()));
      }
      return BarWith(u"Flag", std::move(flags));
    }
    case IDR_ABOUT_MENU:
      return BarWith(u"About", AboutPopup());
  }
  return nullptr;
}

std::unique_ptr<ui::Menu> FirstPopup(std::unique_ptr<ui::Menu> resource) {
  if (!resource || resource->items().empty() || !resource->items().front().popup) return nullptr;
  return std::move(resource->items().front().popup);
}

const std::vector<MenuTextRow>& MenuTextRows(uint32_t menuId) {
  static const std::vector<MenuTextRow> none;
  auto found = Tables().find(menuId);
  return found == Tables().end() ? none : found->second;
}

std::vector<uint32_t> MenuPictures(uint32_t menuId) {
  std::vector<uint32_t> pictures;
  for (const MenuTextRow& row : MenuTextRows(menuId)) {
    if (row.picture) pictures.push_back(row.picture);
  }
  if (menuId == IDR_SEARCH_MENU) {
    for (uint32_t picture : {219u, 220u, 221u, 218u, 325u, 290u, 289u, 323u, 322u}) pictures.push_back(picture);
  }
  return pictures;
}
