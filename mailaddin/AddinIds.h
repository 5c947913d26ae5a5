// The mail add-in's classes, type library and interfaces, and the dispatch ids of IAddin's methods.
#pragma once

#include <cstdint>

#include "addincommon/RequestIds.h"
#include "platform/com/com.h"

namespace mailaddin {

using platform::com::Guid;

constexpr Guid kClsidAddin{0xC704648D, 0x6030, 0x47E9, {0xAD, 0xBA, 0x1E, 0x13, 0xB6, 0xA7, 0x84, 0xAE}};
constexpr Guid kClsidPropPage{0xBE1A7148, 0x9F02, 0x40F9, {0xAB, 0x5A, 0x5A, 0xD4, 0xE7, 0xD1, 0x1E, 0x62}};
constexpr Guid kClsidLitePage{0x21881BCB, 0x9F1E, 0x42CE, {0xBD, 0x5B, 0xED, 0x0E, 0x13, 0x37, 0x9A, 0x54}};
constexpr Guid kLibidAddin{0xEDDBDEA4, 0x5C07, 0x453F, {0xBE, 0x8C, 0x81, 0xD7, 0x38, 0x98, 0x43, 0x81}};

constexpr const char* kAddinProgId = "zvXKUToolbarOutlook";
constexpr const char* kAddinVersionedProgId = "zvXKUToolbarOutlook.1";
// The per-user add-in key (below HKCU) and its stale machine-wide copy (below HKLM) that registration removes.
constexpr const char* kAddinKey = "Software\\Microsoft\\Office\\Outlook\\Addins\\zvXKUToolbarOutlook";
constexpr const char* kAddinFriendlyName = "Parleon Desk";

// IAddin: the add-in's own dual interface, which the hub listeners and the worker threads call through the
// interface table; one payload text per call (the dispatch ids follow).
struct IAddin : platform::com::IDispatch {
  static constexpr Guid kIid{0xF8608145, 0xBB5A, 0x4A5A, {0xAE, 0x7E, 0x24, 0x4C, 0x6E, 0x02, 0x80, 0x93}};
  static bool Is(const Guid& iid) { return iid == kIid || IDispatch::Is(iid); }

 protected:
  ~IAddin() = default;
};
constexpr Guid kIidPropPage{0xC76C5E4D, 0xFDFF, 0x4756, {0xB9, 0x25, 0xB2, 0x98, 0x17, 0xCE, 0x62, 0x88}};
constexpr Guid kIidLitePage{0x067CA4E2, 0x556E, 0x47DD, {0x9E, 0xFA, 0xAD, 0xAA, 0xBB, 0x2C, 0x0D, 0x95}};

enum AddinDispid : int32_t {
  kDispProcessSIPObjectsReady = 1,
  kDispProcessSIPObjDisconnected = 2,
  kDispProcessSIPObjectsError = 3,
  kDispProcessLogQueryMessage = 4,
  kDispProcessUserContactQueryResult = 5,
  kDispProcessUserPhoneListQueryResult = 6,
  kDispProcessUserAccountQueryResult = 7,
  kDispProcessDirQueryResult = 8,
  kDispProcessCallContactQueryMessage = 9,
  kDispProcessSpeedQueryResult = 10,
  kDispProcessLineQuery = 11,
  kDispProcessPresenceUpdateResponseMessage = 12,
  kDispProcessPresenceUserInfoResponseMessage = 13,
  kDispProcessCallInfoLookup = 14,
  kDispProcessLineNotification = 15,
  kDispProcessTrackerNotification = 16,
  kDispProcessCallInfoMessage = 17,
  kDispProcessCallStateMessage = 18,
  kDispProcessLineSelect = 19,
  kDispProcessLineSelectRequest = 20,
  kDispProcessPhoneStatusMessage = 21,
  kDispProcessSpeedDialCreateSyncMessage = 22,
  kDispProcessSIPResponse = 23,
  kDispLocalizeGUI = 24,
  kDispSIPoraReconnect = 25,
  kDispQueryUserAccountInfo = 26,
  kDispProcessPhoneButtonInfoUpdateNotification = 27,
  kDispProcessDialPlanSyncNotification = 28,
  kDispProcessPresenceUserUpdateInfo = 29,
  kDispProcessSubscriptionState = 30,
  kDispProcessMAPISync = 31,
  kDispQueryPhonelines = 32,
  kDispRibbon_OnLoad = 33,
  kDispOnRibbon_ButtonAboutAction = 34,
  kDispOnRibbon_ButtonDialAction = 35,
  kDispOnRibbon_ButtonPickupAction = 36,
  kDispOnRibbon_ButtonForwardAction = 37,
  kDispOnRibbon_ButtonStatusAction = 38,
  kDispOnRibbon_ButtonLocationAction = 39,
  kDispOnRibbon_LoadImage = 42,
  kDispOnRibbonButton_GetImage = 44,
  kDispProcessCallInfoLogin = 45,
};

// The request base ids of the add-in (each followed by the instance's suffix) and the client's name.
struct addin_ids : RequestIds<kMailAddinRequestIds> {
  static constexpr const char* kClientName = "zvXKUOfficeToolbar";
};

// The payload kinds of the add-in's table (AddinMessageKinds).
enum AddinKind : int {
  kKindCallInfo = 1,
  kKindCallState = 2,
  kKindDirQueryResult = 3,
  kKindLogQueryResult = 4,
  kKindLineQueryResult = 5,
  kKindLineSelect = 6,
  kKindPresenceUpdateResponse = 12,
  kKindPresenceUserResponse = 17,
  kKindTrackerNotify = 20,
  kKindLineNotification = 21,
  kKindCallInfoLookup = 22,
  kKindLoginStatus = 23,
  kKindLineSelectedRequest = 24,
  kKindPhoneStatus = 25,
  kKindSpeedDialCreateSync = 26,
  kKindMapiNotification = 27,
  kKindButtonInfo = 28,
  kKindDialPlanSync = 29,
  kKindPresenceUpdateNotification = 30,
  kKindSubscriptionState = 31,
};

// The data sources a contact search reply carries.
constexpr int32_t kSourceCorporateDirectory = 1;
constexpr int32_t kSourcePersonalDirectory = 2;

// The page interfaces the mail client's option pages speak.
struct IPropertyPageSite : platform::com::IUnknown {
  static constexpr Guid kIid{0x0006307F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual platform::com::HRESULT OnStatusChange() = 0;

 protected:
  ~IPropertyPageSite() = default;
};

struct IPropertyPage : platform::com::IUnknown {
  static constexpr Guid kIid{0x0006307E, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual platform::com::HRESULT Dirty(bool* dirty) = 0;
  virtual platform::com::HRESULT GetPageInfo(std::u16string* helpFile, int32_t* helpContext) = 0;
  virtual platform::com::HRESULT Apply() = 0;
  // The page site; the page keeps its IPropertyPageSite.
  virtual platform::com::HRESULT SetClientSite(platform::com::IUnknown* site) = 0;

 protected:
  ~IPropertyPage() = default;
};

// The error-information question of the object model.
struct ISupportErrorInfo : platform::com::IUnknown {
  static constexpr Guid kIid{0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
  static bool Is(const Guid& iid) { return iid == kIid || IUnknown::Is(iid); }
  virtual platform::com::HRESULT InterfaceSupportsErrorInfo(const Guid& iid) = 0;

 protected:
  ~ISupportErrorInfo() = default;
};

}  // namespace mailaddin
