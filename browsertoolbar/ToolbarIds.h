// The toolbar's fixed numbers: its classes and type library, its window messages by name, its button commands
// and its resources.
#pragma once

#include <cstdint>

#include "addincommon/HubSession.h"

namespace toolbar {

constexpr const char* kStockBarClsid = "{A6790AA5-C6C7-4BCF-A46D-0FDAC4EA90EB}";
constexpr const char* kBehaviorClsid = "{062A31C0-7D40-4C6F-9720-0ABDBB9DF796}";
constexpr const char* kDhtmlEventsClsid = "{3B198582-5DF4-4E13-B4DE-6DBF66DD922E}";
constexpr const char* kBrowserToolbarLibId = "{84C94803-B5EC-4491-B2BE-7B113E013B77}";
// The TypeLib value the page-highlighting classes register.
constexpr const char* kHighlightTypeLib = "{379F2D95-8752-42DA-83D6-D4DD93D8959D}";
// The browser's own extension handler that shows a band.
constexpr const char* kBandExtensionHandler = "{1FBA04EE-3024-11d2-8F1F-0000F87ABD16}";
// The suite's explorer bar, shown by getdirectory.
constexpr const char* kExplorerBarClsid = "{89796427-6c3d-4710-951f-9dfb0d702da8}";
constexpr const char* kBandName = "Parleon Desk";

// Messages posted to the reflection window, each (but the language change) with a payload object.
enum ReflectionMessage : uint32_t {
  WM_PAYLOAD_LINE_QUERY = 2291,
  WM_PAYLOAD_LOG_QUERY = 2376,
  WM_PAYLOAD_TRACKER_NOTIFICATION = 2379,
  WM_PAYLOAD_USER_CONTACT_QUERY_RESULT = 2380,
  WM_PAYLOAD_PRESENCE_UPDATE_RESPONSE = 2401,
  WM_PAYLOAD_PHONE_BUTTON_INFO_UPDATE = 2422,
  WM_PAYLOAD_LINE_NOTIFICATION = 2590,
  WM_PAYLOAD_SPEED_DIAL_CREATE_SYNC = 3158,
  WM_PAYLOAD_USER_PHONE_LIST_QUERY_RESULT = 3369,
  WM_PAYLOAD_PRESENCE_USER_UPDATE_INFO = 3380,
  WM_PAYLOAD_LINE_SELECT_REQUEST = 3478,
  WM_PAYLOAD_CALL_CONTACT_QUERY = 3555,
  WM_LANGUAGE_PREFERENCE_CHANGED = 3578,
  WM_PAYLOAD_SUBSCRIPTION_STATE = 4678,
  WM_PAYLOAD_PHONE_STATUS = 5895,
  WM_PAYLOAD_CALL_INFO_LOOKUP = 6147,
  WM_PAYLOAD_CALL_INFO_LOGIN = 6148,
  WM_PAYLOAD_DIR_QUERY = 6159,
  WM_PAYLOAD_SPEED_QUERY = 6755,
  WM_PAYLOAD_SIP_RESPONSE = 7147,
  WM_PAYLOAD_PRESENCE_USER_INFO_RESPONSE = 7480,
  WM_PAYLOAD_CALL_INFO = 7837,
  WM_PAYLOAD_CALL_STATE = 10135,
  WM_PAYLOAD_USER_ACCOUNT_QUERY_RESULT = 10159,
};

// Messages of the toolbar window's own map.
enum ToolbarMessage : uint32_t {
  WM_LINEBOX_SELECT = 1181,
  WM_DIALBOX_SELECT_CHANGE = 1209,
  WM_DIALBOX_DIAL = 1273,
  WM_DIALBOX_DROPDOWN = 1378,
  WM_DIALBOX_MENU_DIAL = 1533,
  WM_DIALBOX_HANGUP = 1538,
  WM_DIALBOX_TEXT_CHANGE = 1975,
  WM_DIALBOX_SELECT_OK = 2280,
  WM_TAPI_SESSION_CLOSED = 2601,
  WM_BROWSER_BEFORE_NAVIGATE2 = 2658,
  WM_MAPI_SYNC = 3368,
  WM_BROWSER_NEW_WINDOW2 = 4279,
  WM_SIP_OBJ_DISCONNECTED = 6131,
  WM_DIAL_PLAN_SYNC = 6658,
  WM_SIP_OBJ_ERROR = 6706,
  WM_SIP_OBJ_READY = 6941,
  WM_RESET_SIP_OBJ = 8638,
  WM_CONNECTION_NOTICE = 8640,  // from the recovery thread: a connection step and its status line
  WM_BROWSER_DOCUMENT_COMPLETE = 8923,
  WM_HIGHLIGHT_ACTION = 9157,
  WM_BROWSER_NAVIGATE_COMPLETE2 = 10889,
};

constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_NOTIFY = 0x004E;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_DROPFILES = 0x0233;
constexpr uint32_t OCM_BASE = 0x2000;
constexpr uint32_t OCM_COMMAND = OCM_BASE + WM_COMMAND;

// Button commands.
enum Command : uint32_t {
  ID_ABOUT = 113,
  ID_DIALBOX_PLACE = 118,
  ID_DIAL = 103,
  ID_RESUME = 129,
  ID_HOLD = 105,
  ID_HANGUP = 106,
  ID_ANSWER = 107,
  ID_LINEBOX_PLACE = 117,
  // Commands of the enable list that this edition has no buttons for.
  ID_TRANSFER = 110,
  ID_CONFERENCE = 112,
  ID_PARK = 123,
  ID_PICKUP = 111,
  ID_FORWARD = 127,
  ID_DND = 108,
  ID_ACTION = 115,
  ID_PRESENCE_STATUS = 128,
  ID_PRESENCE_LOCATION = 131,
};

// Resources: button pictures and their masks, the dial box's and line box's icons and pictures, menus.
enum Resource : uint32_t {
  IDB_ABOUT = 229, IDB_ABOUT_MASK = 374,
  IDB_DIAL = 208,
  IDB_RESUME = 298, IDB_RESUME_MASK = 351,
  IDB_HOLD = 211, IDB_HOLD_MASK = 257,
  IDB_HANGUP = 253, IDB_HANGUP_MASK = 285,
  IDB_ANSWER = 214,
  IDB_CONNECTED_MARK = 380, IDB_DISCONNECTED_MARK = 381,
  IDR_ABOUT_MENU = 259,
};

// The hub session: the "Connection Status" items of the About menu, the speed-dial menu and its picture.
enum HubMenu : uint32_t {
  ID_STATUS_LOCAL_SIP_SERVER = 32891,
  ID_STATUS_CALL_CONTROLLER = 32892,
  ID_STATUS_DATABASE_SERVER = 32893,
  ID_STATUS_PRESENCE_SERVER = 32894,
  ID_STATUS_CONNECTION = 32895,
  ID_STATUS_AUTOMATION_SERVER = 32925,
  ID_OPTIONS = 32787,
  IDR_SPEED_DIAL_MENU = 337,
  IDB_SPEED_DIAL = 336,
};

// The server types of the status flags and the parties of the hub, as every add-in names them.
using ::ServerType;
using ::kServerNone;
using ::kServerLocalSip;
using ::kServerPresence;
using ::kServerCallController;
using ::kServerDatabase;
using ::kServerAutomation;
using ::kServerDesktopClient;
namespace parties = ::hub_parties;

// The phone lines and the call actions.
enum LineMessage : uint32_t {
  WM_RELOAD_PHONE_LINES = 8641,  // from the reload thread: the query is the window thread's to make
};
enum LineCommand : uint32_t {
  ID_ACTION_BUTTON = 125,
  IDB_ACTION_EMAIL = 282,
  IDB_ACTION_IM = 283,
  IDB_ACTION_SMS = 284,
};

}  // namespace toolbar

// ---- the command table, the menus and their items, presence, the About box ----
namespace toolbar {

// The toolbar's full command set (this edition creates buttons for some of them only).
enum ButtonCommand : uint32_t {
  CMD_DIAL = 103, CMD_DIRECTORY = 104, CMD_HOLD = 105, CMD_HANGUP = 106, CMD_ANSWER = 107, CMD_PARK = 108,
  CMD_PICKUP = 110, CMD_SETUP_TRANSFER = 111, CMD_FORWARD = 112, CMD_ABOUT = 113, CMD_SETUP_CONFERENCE = 115,
  CMD_STATUS = 119, CMD_GROUP_PICKUP = 123, CMD_HIGHLIGHT = 124, CMD_ACTION = 125, CMD_LOCATION = 126,
  CMD_COMPLETE_TRANSFER = 127, CMD_COMPLETE_CONFERENCE = 128, CMD_RESUME = 129, CMD_CANCEL_FORWARD = 131,
};

// Notification codes the toolbar window hears beside the toolbar control's (common_controls.h).
constexpr int32_t kCbenBeginEdit = -804;
constexpr int32_t kCbenEndEditA = -805;
constexpr int32_t kRbnChevronPushed = -841;
constexpr int32_t kTtnGetDispInfoA = -520;

enum MenuResource : uint32_t {
  IDR_CALL_MENU = 231, IDR_STATUS_MENU = 258, IDR_SEARCH_MENU = 271, IDR_LINES_MENU = 295,
  IDR_LOCATION_MENU = 321, IDR_QUICK_MENU = 358, IDR_FLAG_MENU = 386,
};

enum MenuItemId : uint32_t {
  // call menu
  ID_CALL_DIAL = 32804, ID_CALL_FORWARD = 32772, ID_CALL_HANGUP = 32773, ID_CALL_PARK = 32774,
  ID_CALL_SETUP_CONFERENCE = 32794, ID_CALL_COMPLETE_CONFERENCE = 32879, ID_CALL_GROUP_PICKUP = 32796,
  ID_CALL_DND = 32797, ID_CALL_HOLD = 32798, ID_CALL_RESUME = 32820, ID_CALL_SETUP_TRANSFER = 32800,
  ID_CALL_COMPLETE_TRANSFER = 32880, ID_CALL_FLASH = 32801, ID_CALL_PICKUP = 32805,
  // status and location menus
  ID_STATUS_BUSY = 32788, ID_STATUS_AWAY = 32789, ID_STATUS_AVAILABLE = 32790, ID_STATUS_UNAVAILABLE = 32791,
  ID_STATUS_HIDDEN = 32853, ID_STATUS_MORE = 32847,
  ID_LOCATION_HOME = 32848, ID_LOCATION_WORK = 32849, ID_LOCATION_ROAD = 32850, ID_LOCATION_VACATION = 32851,
  ID_LOCATION_HIDDEN = 32852, ID_LOCATION_MORE = 32878,
  // quick-action menu
  ID_QUICK_CONTACT = 32816, ID_QUICK_CALL_WORK = 32821, ID_QUICK_CALL_WORK2 = 32934, ID_QUICK_CALL_CELL = 32822,
  ID_QUICK_CALL_HOME = 32823, ID_QUICK_TAKE_NOTE = 32824, ID_QUICK_EMAIL = 32826, ID_QUICK_IM = 32827,
  ID_QUICK_SMS = 32828, ID_QUICK_DETAIL = 32829, ID_QUICK_GOOGLE = 32832, ID_QUICK_REMINDER = 32833,
  ID_QUICK_TASK = 32835,
  // search-result menu
  ID_SEARCH_CONTACT = 32857, ID_SEARCH_CALL_WORK = 32807, ID_SEARCH_CALL_WORK2 = 32935, ID_SEARCH_CALL_CELL = 32809,
  ID_SEARCH_CALL_HOME = 32808, ID_SEARCH_NOTE = 32863, ID_SEARCH_EMAIL = 32814, ID_SEARCH_IM = 32866,
  ID_SEARCH_SMS = 32815, ID_SEARCH_DETAIL = 32860, ID_SEARCH_TASK = 32861, ID_SEARCH_REMINDER = 32862,
  ID_SEARCH_GOOGLE = 32864, ID_SEARCH_STATUS = 32856, ID_SEARCH_LOCATION = 32817, ID_SEARCH_MESSAGE = 32865,
  // lines menu
  ID_LINES_RELOAD = 32818, ID_LINES_RELOAD_STATUS = 32924,
  // speed-dial and flag menus
  ID_SPEED_DIAL_TITLE = 32855, ID_FLAG_NO_FILTER = 32901,
  // About menu
  ID_ABOUT_HELP = 32836, ID_ABOUT_HIDE = 32837, ID_ABOUT_ONLINE = 32838, ID_ABOUT_EMAIL_SUPPORT = 32858,
  ID_ABOUT_PHONE_SUPPORT = 32859, ID_ABOUT_FEEDBACK = 32842, ID_ABOUT_REPORT = 32845,
  ID_DEBUG_FATAL = 32888, ID_DEBUG_ERROR = 32883, ID_DEBUG_WARN = 32884, ID_DEBUG_INFO = 32882,
  ID_DEBUG_DEBUG = 32886, ID_DEBUG_TRACE = 32887, ID_DEBUG_OFF = 32881,
  ID_RECOVERY_ON = 32889, ID_RECOVERY_OFF = 32890,
  ID_STATUS_RECONNECT = 32896, ID_STATUS_RELOAD_LINES = 32932, ID_STATUS_RELOAD_STATUS = 32933,
  ID_LANGUAGE_SUPPORTED = 32929, ID_LANGUAGE_DEFAULT = 32930, ID_ABOUT_BOX = 32846,
  ID_LANGUAGE_FIRST = 40000,
};

// Positions in the About menu and in its sub-menus.
enum AboutPosition : uint32_t {
  POS_CONTACT_US = 4, POS_DEBUG_LOGGING = 9, POS_AUTO_RECOVERY = 12, POS_CONNECTION_STATUS = 13, POS_LANGUAGE = 15,
  POS_LANGUAGE_ITEMS = 4,
};

// Dialogs and the pictures of the About box.
enum DialogResource : uint32_t { IDD_ABOUT = 285, IDD_STATUS_LOCATION = 317, IDB_LOGO = 358 };

}  // namespace toolbar
