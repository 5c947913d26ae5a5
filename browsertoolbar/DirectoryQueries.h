// The toolbar's request ids; the requests themselves are those every add-in sends.
#pragma once

#include "addincommon/DirectoryQueries.h"

// Request base ids of the toolbar (followed by the instance's suffix).
namespace toolbar_ids {
constexpr const char* kSearchPersonal = "IETOOLBAR_SEARCH_PERSONAL_ID";
constexpr const char* kSearchCorporate = "IETOOLBAR_SEARCH_CORPORATE_ID";
constexpr const char* kUserAccountQuery = "IETOOLBAR_USER_ACCOUNT_QUERY_ID";
constexpr const char* kUserContactQuery = "IETOOLBAR_USER_CONTACT_QUERY_ID";
constexpr const char* kUserPhoneListQuery = "IETOOLBAR_USER_PHONE_LIST_QUERY_ID";
constexpr const char* kCallSearchCorporate = "IETOOLBAR_CALL_SEARCH_CORPORATE_ID";
constexpr const char* kCallSearchPersonal = "IETOOLBAR_CALL_SEARCH_PERSONAL_ID";
constexpr const char* kSpeedQuery = "IETOOLBAR_SPEEDQUERY_ID";
constexpr const char* kLineQuery = "IETOOLBAR_LINE_QUERY_ID";
}  // namespace toolbar_ids
