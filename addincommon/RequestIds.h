// The base ids of the directory and line requests an add-in sends (each followed by the instance's suffix); a
// reply carries its request's id back, and the listener routes it by that id. Both add-ins send the same
// requests, each under ids of its own.
#pragma once

struct RequestIdSet {
  const char *searchPersonal, *searchCorporate, *userAccountQuery, *userContactQuery, *userPhoneListQuery,
      *callSearchCorporate, *callSearchPersonal, *speedQuery, *lineQuery;
};

inline constexpr RequestIdSet kToolbarRequestIds{
    "IETOOLBAR_SEARCH_PERSONAL_ID",       "IETOOLBAR_SEARCH_CORPORATE_ID",      "IETOOLBAR_USER_ACCOUNT_QUERY_ID",
    "IETOOLBAR_USER_CONTACT_QUERY_ID",    "IETOOLBAR_USER_PHONE_LIST_QUERY_ID", "IETOOLBAR_CALL_SEARCH_CORPORATE_ID",
    "IETOOLBAR_CALL_SEARCH_PERSONAL_ID",  "IETOOLBAR_SPEEDQUERY_ID",            "IETOOLBAR_LINE_QUERY_ID"};

// The mail add-in's call searches are dotted where every other id is underscored.
inline constexpr RequestIdSet kMailAddinRequestIds{
    "OUTLOOKTOOLBAR_SEARCH_PERSONAL_ID", "OUTLOOKTOOLBAR_SEARCH_CORPORATE_ID", "OUTLOOKTOOLBAR_USER_ACCOUNT_QUERY_ID",
    "OUTLOOKTOOLBAR_USER_CONTACT_QUERY_ID", "OUTLOOKTOOLBAR_USER_PHONE_LIST_QUERY_ID",
    "OUTLOOKTOOLBAR.CALL.SEARCH.CORPORATE", "OUTLOOKTOOLBAR.CALL.SEARCH.PERSONAL", "OUTLOOKTOOLBAR_SPEEDQUERY_ID",
    "OUTLOOKTOOLBAR_LINEQUERY_ID"};

// A set under the constant names the add-ins' code uses (toolbar_ids::kSpeedQuery, addin_ids::kLineQuery).
template <const RequestIdSet& ids>
struct RequestIds {
  static constexpr const char *kSearchPersonal = ids.searchPersonal, *kSearchCorporate = ids.searchCorporate,
                              *kUserAccountQuery = ids.userAccountQuery, *kUserContactQuery = ids.userContactQuery,
                              *kUserPhoneListQuery = ids.userPhoneListQuery;
  static constexpr const char *kCallSearchCorporate = ids.callSearchCorporate,
                              *kCallSearchPersonal = ids.callSearchPersonal, *kSpeedQuery = ids.speedQuery,
                              *kLineQuery = ids.lineQuery;
};
