// The window messages that the hub clients' listeners post to the tray window, the quick-search combo and the IM
// windows. A message that carries an object posts it with platform::PostOwnedMessage; its handler takes it with
// platform::TakePostedObject of the type named here. lParam is 0 unless said otherwise.
#pragma once

#include <cstdint>

// Call notices, wParam a CallInfoMessage.
constexpr uint32_t WM_LINE_RINGBACK = 0x0637;
constexpr uint32_t WM_LINE_ONHOLD_PEND_TRANSFER = 0x0832;
constexpr uint32_t WM_LINE_OFFERING = 0x0a35;
constexpr uint32_t WM_LINE_IDLE = 0x0d29;
constexpr uint32_t WM_LINE_ONHOLD = 0x0d33;
constexpr uint32_t WM_LINE_CONFERENCED = 0x0d36;
constexpr uint32_t WM_LINE_DIALTONE = 0x0e13;
constexpr uint32_t WM_LINE_BUSY = 0x1c79;
constexpr uint32_t WM_LINE_ONHOLD_PEND_CONF = 0x25ab;
constexpr uint32_t WM_LINE_CONNECTED = 0x2a71;
// wParam a ButtonInfoMessage.
constexpr uint32_t WM_CALLCONTROLLER_BUTTONINFO = 0x1a52;

// Agents and lines up or down; no object.
constexpr uint32_t WM_CALLCONTROLLER_CONNECTED = 0x1a20;
constexpr uint32_t WM_CALLCONTROLLER_DISCONNECTED = 0x1a21;
constexpr uint32_t WM_CALLCONTROLLER_LINE_DISCONNECTED = 0x1a2c;
constexpr uint32_t WM_DATABASESERVER_CONNECTED = 0x1a22;
constexpr uint32_t WM_DATABASESERVER_DISCONNECTED = 0x1a23;
constexpr uint32_t WM_PRESENCESERVER_CONNECTED = 0x1a25;
constexpr uint32_t WM_PRESENCESERVER_DISCONNECTED = 0x1a26;
constexpr uint32_t WM_MOBILITYSERVER_CONNECTED = 0x1a27;
constexpr uint32_t WM_MOBILITYSERVER_DISCONNECTED = 0x1a28;
constexpr uint32_t WM_CALL_SUBSCRIPTION_TERMINATED = 0x1a2f;

// Directory results.
constexpr uint32_t WM_SPEED_DIAL_DIR_QUERY_RESULT = 0x1632;  // SpeedDialQueryResultMessage
constexpr uint32_t WM_RULE_DIR_QUERY_RESULT = 0x1633;        // RuleQueryResultMessage
constexpr uint32_t WM_COMBO_DIR_QUERY_RESULT = 0x1634;       // ComboQueryResultMessage, to the combo
constexpr uint32_t WM_CORPORATE_DIR_QUERY_RESULT = 0x1635;   // DirQueryResultMessage
constexpr uint32_t WM_PERSONAL_DIR_QUERY_RESULT = 0x1636;    // DirQueryResultMessage
constexpr uint32_t WM_LOGIN_QUERY_RESULT = 0x1637;           // LoginQueryResultMessage
constexpr uint32_t WM_GETCONTACT_QUERY_RESULT = 0x1638;      // ComboQueryResultMessage
constexpr uint32_t WM_GROUPLIST_QUERY_RESULT = 0x1a5d;       // GroupListResultMessage
// Line results, wParam a LineQueryResultV2.
constexpr uint32_t WM_LINE_QUERY_RESULT_V1 = 0x1a53;
constexpr uint32_t WM_LINE_QUERY_RESULT_V2 = 0x1a54;

// Requests of the add-ins and the client's popups.
constexpr uint32_t WM_CALLINFO_SHOWSMS = 0x1a1b;      // SMSMessage
constexpr uint32_t WM_CALLINFO_SHOWIM = 0x1a1c;       // CIMMessage
constexpr uint32_t WM_CALLINFO_SHOWOPTIONS = 0x1a1e;  // ShowOptionsMessage
constexpr uint32_t WM_LINEDIAL_REQUEST = 0x1a70;      // LineDialMessage
constexpr uint32_t WM_CALLINFO_LOOKUP_SUBSCRIPTION = 0x1a5e;
constexpr uint32_t WM_CALLINFO_LOGIN_SUBSCRIPTION = 0x1a5f;

// Responses, wParam the request's CSeq.
constexpr uint32_t WM_RESPONSE_OK = 0x1a56;
constexpr uint32_t WM_RESPONSE_ERROR = 0x1a55;
constexpr uint32_t WM_QUERY_REQUEST_RETRY = 0x1a71;
// A request refused with 401, 403, 404, 406 or 409: wParam the CSeq, lParam the status.
constexpr uint32_t WM_RESPONSE_REFUSED = 0x1a73;

// The tray client's connection.
constexpr uint32_t WM_SIP_CONNECTED = 0x1a24;
constexpr uint32_t WM_SIP_DISCONNECTED = 0x1a2b;
constexpr uint32_t WM_SIP_ERROR = 0x1a2a;
constexpr uint32_t WM_SIPORA_AUTHENTICATION_FAILED = 0x1a44;
constexpr uint32_t WM_SIPORA_INTERNAL_SERVER_ERROR = 0x1a45;
constexpr uint32_t WM_SIPORA_NOT_FOUND = 0x1a46;
constexpr uint32_t WM_SIPORA_CONFLICT = 0x1a47;
constexpr uint32_t WM_SIPORA_NETWORK_ERROR = 0x1a4a;
constexpr uint32_t WM_SIPORA_INVALID_ARGUMENT = 0x1a4b;

// IM windows.
constexpr uint32_t WM_IM_ENABLE = 0x1a4f;
constexpr uint32_t WM_IM_DISABLE = 0x1a50;
constexpr uint32_t WM_IM_MESSAGE_CONTENT = 0x1a5b;  // CIMMessage
constexpr uint32_t WM_IM_MESSAGE_STATUS = 0x1a4d;   // CIMMessageStatus
constexpr uint32_t WM_IM_MESSAGE_SENT = 0x1a72;
constexpr uint32_t WM_SIPORA_CANNOT_REACH_TARGET = 0x1a4c;
