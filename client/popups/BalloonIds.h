// The call balloon's control, command, menu, string and picture ids.
#pragma once

#include <cstdint>

// The row's buttons; their clicks arrive as these commands and as "WM_LINK_CLICKED" with the id.
constexpr uint32_t IDC_BALLOON_HANGUP = 54333;
constexpr uint32_t IDC_BALLOON_ANSWER = 54334;
constexpr uint32_t IDC_BALLOON_HOLD = 54335;
constexpr uint32_t IDC_BALLOON_BUSY = 54336;
constexpr uint32_t IDC_BALLOON_RESUME = 54337;
constexpr uint32_t IDC_BALLOON_MENU = 54338;
constexpr uint32_t IDC_BALLOON_TRANSFER = 54340;
constexpr uint32_t IDC_BALLOON_CONFERENCE = 54341;
constexpr uint32_t IDC_BALLOON_FORWARD = 54342;

// The call menu (menu resource 307) and its commands.
constexpr uint32_t IDR_BALLOON_MENU = 307;
constexpr uint32_t ID_BALLOON_CALL_WORK = 32807;
constexpr uint32_t ID_BALLOON_CALL_WORK2 = 32808;
constexpr uint32_t ID_BALLOON_CALL_CELL = 32809;
constexpr uint32_t ID_BALLOON_CALL_HOME = 32810;
constexpr uint32_t ID_BALLOON_TAKE_NOTES = 32811;
constexpr uint32_t ID_BALLOON_FIND_COLLEGES = 32812;
constexpr uint32_t ID_BALLOON_SEND_EMAIL = 32813;
constexpr uint32_t ID_BALLOON_SEND_IM = 32814;
constexpr uint32_t ID_BALLOON_SEND_SMS = 32815;
constexpr uint32_t ID_BALLOON_OUTLOOK_DETAILS = 32816;
constexpr uint32_t ID_BALLOON_LAST_EMAIL = 32818;
constexpr uint32_t ID_BALLOON_WEB_SEARCH = 32819;
constexpr uint32_t ID_BALLOON_REMINDER = 32820;
constexpr uint32_t ID_BALLOON_MEETING = 32821;
constexpr uint32_t ID_BALLOON_TASK = 32822;

// The balloon's own icon and the menu button's picture (magenta is transparent).
constexpr uint32_t IDI_BALLOON = 238;
constexpr uint32_t IDB_BALLOON_MENU_BUTTON = 309;
