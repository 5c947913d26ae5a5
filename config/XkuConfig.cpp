/*
 * Gives a process access to the configuration block that it shares with the other processes of the
 * machine. Getters read the block directly, while setters take its cross-process lock for the
 * change; the password setters also keep an encrypted text in step with the plain one. The number
 * conversions read their dialing rules from the block at each call and keep the result in the
 * object. Macros generate the accessors that touch a single field, and the rest are written out.
 * The block must be attached before an object is built, because the constructor already counts
 * itself in it.
 */
#include "config/XkuConfig.h"

#include <cstring>

#include "config/CipherKey.h"
#include "config/Blowfish.h"
#include "config/ConfigBlock.h"
#include "config/Location.h"
#include "config/NumberConversion.h"
#include "config/ProductRegistry.h"
#include "config/SmallServices.h"
#include "config/Trace.h"
#include "platform/base/base.h"

using xku::BlockLock;
using xku::ConfigBlock;
using xku::CopyText;

using xku::ParseDecimal;

// Counts the object in the shared block and, when the count rises from 0 to 1, stores the location
// and the path of the configuration file. The count spans processes, so an object built while
// another one lives anywhere on the machine leaves those fields alone.
XkuConfig::XkuConfig(const xku::SharedConfig& shared) : shared_(shared) {
  // Room for any usual number, so that a result pointer stays put across conversions.
  result_.reserve(256);
  displayResult_.reserve(256);
  // Taken before the count changes and kept to the end: two processes starting together cannot
  // both see 1, and the first one's fields are in place before the next constructor goes on.
  BlockLock hold(shared_);
  const int count = ++B().instanceCount;
  xku::Trace("<<XkuUtils>>XkuUtils Constructor - counter: %d", count);
  if (count == 1) {
    xku::Trace("<<XkuUtils>>XkuUtils Constructor - first instance - read TAPILocationInfo");
    const xku::TapiLocation location = xku::ReadTapiLocation();
    // These setters take the block's lock again, which works because it is recursive.
    SetCountryCode(location.countryCode.c_str());
    SetAreaCode(location.cityCode.c_str());
    SetConfigFilePath((platform::SystemDir() / "xku.xml").string().c_str());
  }
}

// Lowers the count and leaves the settings as they are. If the count drops to 0 while the block
// stays attached, the next object counts as the first again and overwrites the country code, the
// area code and the configuration file path.
XkuConfig::~XkuConfig() {
  BlockLock hold(shared_);
  const int count = --B().instanceCount;
  xku::Trace("<<XkuUtils>>XkuUtils Destructor - counter: %d", count);
}

// Neither pointer is tested here, so the object must be given a SharedConfig whose block is not
// null; AttachSharedConfig answers null when it cannot be had.
ConfigBlock& XkuConfig::B() const { return *shared_.block; }

// Runs a reader over several fields as one step, with setters of other processes kept out by the
// block's lock. The text getters hand out pointers into the block, so the reader must copy
// whatever it wants to keep before it returns.
void XkuConfig::ReadUnchanged(const std::function<void(IXKUUtils&)>& read) {
  // The object's own lock comes first and the block's second. Code that needs both must keep this
  // order, or two threads could each wait for the lock that the other holds.
  CSingleLock hold(&lock_, true);
  BlockLock block(shared_);
  read(*this);
}

// Plain operations of the table: each reads or writes one field. Writers take the block's lock so that a
// load or save in another process never sees half a change.
#define XKU_GET_TEXT(name, field) \
  const char* XkuConfig::name() { return xku::Terminated(B().field); }
// A flag is a byte in the block, and a value other than 0 reads as true.
#define XKU_GET_FLAG(name, field) \
  bool XkuConfig::name() { return B().field != 0; }
// Number and flag getters take no lock: they read one field, so two calls in a row may straddle a
// change made by another process. Use ReadUnchanged where several values must belong together.
#define XKU_GET_INT(name, field) \
  int XkuConfig::name() { return B().field; }
// CopyText cuts a text that is too long and stores a null one as empty. This form has no result,
// so the caller does not learn of a cut.
#define XKU_SET_TEXT(name, field)      \
  void XkuConfig::name(const char* text) { \
    BlockLock hold(shared_);           \
    CopyText(B().field, text);         \
  }
// The result is a constant true; it does not report whether CopyText had to cut the text.
#define XKU_SET_TEXT_TRUE(name, field)     \
  bool XkuConfig::name(const char* text) { \
    BlockLock hold(shared_);               \
    CopyText(B().field, text);             \
    return true;                           \
  }
// Pass 0 or 1, as the block's layout asks: the value is narrowed to one byte and not normalized.
#define XKU_SET_FLAG(name, field)                  \
  void XkuConfig::name(int value) {                \
    BlockLock hold(shared_);                       \
    B().field = static_cast<uint8_t>(value);       \
  }
#define XKU_SET_FLAG_TRUE(name, field)             \
  bool XkuConfig::name(int value) {                \
    BlockLock hold(shared_);                       \
    B().field = static_cast<uint8_t>(value);       \
    return true;                                   \
  }
// Stores the number as given, without a range check; code that uses the field has to cope with
// zero and negative values.
#define XKU_SET_INT(name, field)   \
  void XkuConfig::name(int value) { \
    BlockLock hold(shared_);       \
    B().field = value;             \
  }
// From decimal text; nullIsZero: a null text stores 0 (true), otherwise it is refused (false, unchanged).
#define XKU_SET_INT_TEXT(name, field, nullIsZero)   \
  bool XkuConfig::name(const char* text) {          \
    if (text == nullptr && !(nullIsZero)) return false; \
    BlockLock hold(shared_);                        \
    B().field = ParseDecimal(text);                 \
    return true;                                    \
  }

// A pointer from a text getter leads into the shared block, not to a copy, so its text changes
// with the next write to that field, even one from another process. Copy it to keep it. The getter
// also writes: it zeroes the field's last byte before handing the field out.
XKU_GET_TEXT(GetConfigFileName, configFileName)
XKU_GET_TEXT(GetRootName, rootName)
short XkuConfig::GetConfigSwitch() { return B().configSwitch; }
XKU_GET_TEXT(GetConfigVersion, configVersion)
XKU_GET_INT(GetInstanceCount, instanceCount)
XKU_GET_TEXT(GetConfigFilePath, configFilePath)
XKU_SET_TEXT_TRUE(SetConfigFileName, configFileName)
XKU_SET_TEXT_TRUE(SetRootName, rootName)

bool XkuConfig::SetConfigSwitch(short value) {
  // Values above 1 are refused and leave the field unchanged; 1, 0 and negative values are stored.
  if (value > 1) return false;
  BlockLock hold(shared_);
  B().configSwitch = value;
  return true;
}

// The codes, the prefixes and the national number length below are the dialing rules that RulesOf
// collects, so a change takes effect at the next conversion. The text forms of the three length
// setters accept null as 0: "10" stores 10, and both null and "abc" store 0.
XKU_SET_TEXT_TRUE(SetConfigVersion, configVersion)
XKU_SET_TEXT_TRUE(SetConfigFilePath, configFilePath)
XKU_GET_INT(GetShortNumberLength, shortNumberLength)
XKU_GET_INT(GetNationalNumberLength, nationalNumberLength)
XKU_GET_INT(GetLongNumberLength, longNumberLength)
XKU_GET_TEXT(GetCountryCode, countryCode)
XKU_GET_TEXT(GetAreaCode, areaCode)
XKU_GET_TEXT(GetExchangeCode, exchangeCode)
XKU_GET_TEXT(GetOutsideLinePrefix, outsideLinePrefix)
XKU_GET_TEXT(GetInternationalPrefix, internationalPrefix)
XKU_GET_TEXT(GetLongDistancePrefix, longDistancePrefix)
XKU_SET_INT(SetShortNumberLength, shortNumberLength)
XKU_SET_INT_TEXT(SetShortNumberLengthText, shortNumberLength, true)
XKU_SET_INT(SetNationalNumberLength, nationalNumberLength)
XKU_SET_INT_TEXT(SetNationalNumberLengthText, nationalNumberLength, true)
XKU_SET_INT(SetLongNumberLength, longNumberLength)
XKU_SET_INT_TEXT(SetLongNumberLengthText, longNumberLength, true)
XKU_SET_TEXT_TRUE(SetCountryCode, countryCode)
XKU_SET_TEXT_TRUE(SetAreaCode, areaCode)
XKU_SET_TEXT_TRUE(SetExchangeCode, exchangeCode)
XKU_SET_TEXT_TRUE(SetOutsideLinePrefix, outsideLinePrefix)
XKU_SET_TEXT_TRUE(SetInternationalPrefix, internationalPrefix)
XKU_SET_TEXT_TRUE(SetLongDistancePrefix, longDistancePrefix)
XKU_GET_FLAG(GetServicesAutomatic, servicesAutomatic)
XKU_SET_FLAG(SetServicesAutomatic, servicesAutomatic)
XKU_GET_TEXT(GetSipAddress, sipAddress)
XKU_GET_TEXT(GetSipPort, sipPort)
XKU_SET_TEXT(SetSipAddress, sipAddress)
XKU_SET_TEXT(SetSipPort, sipPort)

void XkuConfig::SetSipLoginName(const char* name) {
  if (name == nullptr) return;  // unlike the other texts, a null name keeps the old one
  BlockLock hold(shared_);
  CopyText(B().sipLoginName, name);
}

// Passwords do not use the plain text setters, because SetPassword has to change two fields
// together and refuses a text that those setters would cut.
bool XkuConfig::SetSIPPassword(const char* password) { return SetPassword(SipSlot(), password); }

// The password getters return the plain field; the encrypted one has no getter in this table.
XKU_GET_TEXT(GetSipLoginName, sipLoginName)
XKU_GET_TEXT(GetSipPassword, sipPassword)
XKU_GET_TEXT(GetSmtpAddress, smtpAddress)
XKU_GET_TEXT(GetSmtpPort, smtpPort)
XKU_GET_TEXT(GetSmtpAccount, smtpAccount)
XKU_GET_TEXT(GetSmtpPassword, smtpPassword)
XKU_GET_FLAG(GetSmtpEnable, smtpEnable)
XKU_GET_FLAG(GetSmtpAuthentication, smtpAuthentication)
XKU_SET_TEXT_TRUE(SetSmtpAddress, smtpAddress)
XKU_SET_TEXT_TRUE(SetSmtpPort, smtpPort)
XKU_SET_TEXT_TRUE(SetSmtpAccount, smtpAccount)

bool XkuConfig::SetSMTPPassword(const char* password) { return SetPassword(SmtpSlot(), password); }

// These two flag setters return a constant true, while the other flag setters return nothing.
XKU_SET_FLAG_TRUE(SetSmtpEnable, smtpEnable)
XKU_SET_FLAG_TRUE(SetSmtpAuthentication, smtpAuthentication)
XKU_GET_TEXT(GetCallControllerAddress, callControllerAddress)
XKU_GET_TEXT(GetCallControllerPort, callControllerPort)
XKU_SET_TEXT_TRUE(SetCallControllerAddress, callControllerAddress)
XKU_SET_TEXT_TRUE(SetCallControllerPort, callControllerPort)
XKU_GET_TEXT(GetWebXmlAddress, webXmlAddress)
XKU_GET_TEXT(GetWebXmlPort, webXmlPort)
XKU_SET_TEXT_TRUE(SetWebXmlAddress, webXmlAddress)
XKU_SET_TEXT_TRUE(SetWebXmlPort, webXmlPort)
XKU_GET_TEXT(GetContactName, contactName)
XKU_GET_TEXT(GetContactCompany, contactCompany)
XKU_GET_TEXT(GetContactDepartment, contactDepartment)
XKU_GET_TEXT(GetContactEmail, contactEmail)
XKU_GET_TEXT(GetContactBusinessPhone, contactBusinessPhone)
XKU_GET_TEXT(GetContactBusinessPhone2, contactBusinessPhone2)
XKU_GET_TEXT(GetContactHomePhone, contactHomePhone)
XKU_GET_TEXT(GetContactMobilePhone, contactMobilePhone)
XKU_GET_TEXT(GetContactSms, contactSms)
XKU_GET_TEXT(GetContactIm, contactIm)
XKU_GET_TEXT(GetContactVoicemail, contactVoicemail)
XKU_GET_TEXT(GetContactExtra1, contactExtra1)
XKU_GET_TEXT(GetContactExtra2, contactExtra2)
XKU_SET_TEXT(SetContactName, contactName)
XKU_SET_TEXT(SetContactCompany, contactCompany)
XKU_SET_TEXT(SetContactDepartment, contactDepartment)
XKU_SET_TEXT(SetContactEmail, contactEmail)
XKU_SET_TEXT(SetContactBusinessPhone, contactBusinessPhone)
XKU_SET_TEXT(SetContactBusinessPhone2, contactBusinessPhone2)
XKU_SET_TEXT(SetContactHomePhone, contactHomePhone)
XKU_SET_TEXT(SetContactMobilePhone, contactMobilePhone)
XKU_SET_TEXT(SetContactSms, contactSms)
XKU_SET_TEXT(SetContactIm, contactIm)
XKU_SET_TEXT(SetContactVoicemail, contactVoicemail)
XKU_SET_TEXT(SetContactExtra1, contactExtra1)
XKU_SET_TEXT(SetContactExtra2, contactExtra2)
XKU_GET_FLAG(GetDisplayIncomingCall, displayIncomingCall)
XKU_GET_FLAG(GetDisplayOutgoingCall, displayOutgoingCall)
XKU_GET_FLAG(GetDisplayOutlookLookup, displayOutlookLookup)
XKU_GET_FLAG(GetDisplayDirectoryLookup, displayDirectoryLookup)
XKU_GET_FLAG(GetDisplayMinimizeOnDisconnect, displayMinimizeOnDisconnect)
XKU_GET_FLAG(GetDisplayOption1, displayOption1)
XKU_GET_FLAG(GetDisplayOption2, displayOption2)
XKU_GET_FLAG(GetUpdateAvailability, updateAvailability)
XKU_GET_INT(GetIdleTime, idleTime)
XKU_GET_TEXT(GetIdleStatus, idleStatus)
XKU_GET_FLAG(GetCalendarSync, calendarSync)
XKU_GET_INT(GetCalendarPollingInterval, calendarPollingInterval)
XKU_SET_FLAG(SetDisplayIncomingCall, displayIncomingCall)
XKU_SET_FLAG(SetDisplayOutgoingCall, displayOutgoingCall)
XKU_SET_FLAG(SetDisplayOutlookLookup, displayOutlookLookup)
XKU_SET_FLAG(SetDisplayDirectoryLookup, displayDirectoryLookup)
XKU_SET_FLAG(SetDisplayMinimizeOnDisconnect, displayMinimizeOnDisconnect)
XKU_SET_FLAG(SetDisplayOption1, displayOption1)
XKU_SET_FLAG(SetDisplayOption2, displayOption2)
XKU_SET_FLAG(SetUpdateAvailability, updateAvailability)
XKU_SET_INT(SetIdleTime, idleTime)
XKU_SET_TEXT(SetIdleStatus, idleStatus)
XKU_SET_FLAG(SetCalendarSync, calendarSync)
XKU_SET_INT(SetCalendarPollingInterval, calendarPollingInterval)
XKU_GET_TEXT(GetMapiProfile, mapiProfile)
XKU_GET_TEXT(GetMapiExtra1, mapiExtra1)
XKU_GET_TEXT(GetMapiPassword, mapiPassword)
XKU_GET_TEXT(GetMapiExtra2, mapiExtra2)
XKU_SET_TEXT_TRUE(SetMapiProfile, mapiProfile)
XKU_SET_TEXT_TRUE(SetMapiExtra1, mapiExtra1)

bool XkuConfig::SetMAPIPassword(const char* password) { return SetPassword(MapiSlot(), password); }

// Unlike the number lengths above, the text forms for the prefix length, balloon timeout, polling
// interval and log level refuse null: they return false and keep the old number. An empty text is
// not null and stores 0.
XKU_SET_TEXT_TRUE(SetMapiExtra2, mapiExtra2)
XKU_GET_TEXT(GetSipServiceName, sipServiceName)
XKU_GET_TEXT(GetCallControllerServiceName, callControllerServiceName)
XKU_SET_TEXT(SetSipServiceName, sipServiceName)
XKU_SET_TEXT(SetCallControllerServiceName, callControllerServiceName)
XKU_GET_INT(GetAutoPrefixLength, autoPrefixLength)
XKU_SET_INT(SetAutoPrefixLength, autoPrefixLength)
XKU_SET_INT_TEXT(SetAutoPrefixLengthText, autoPrefixLength, false)
XKU_GET_INT(GetBalloonTimeout, balloonTimeout)
XKU_SET_INT(SetBalloonTimeout, balloonTimeout)
XKU_SET_INT_TEXT(SetBalloonTimeoutText, balloonTimeout, false)
XKU_GET_INT(GetAutoRecoveryPollingInterval, autoRecoveryPollingInterval)
XKU_GET_FLAG(GetAutoRecoveryEnable, autoRecoveryEnable)
XKU_SET_FLAG(SetOptionsAutostart, optionsAutostart)
XKU_GET_FLAG(GetOptionsAutostart, optionsAutostart)
XKU_SET_INT(SetAutoRecoveryPollingInterval, autoRecoveryPollingInterval)
XKU_SET_INT_TEXT(SetAutoRecoveryPollingIntervalText, autoRecoveryPollingInterval, false)
XKU_SET_FLAG(SetAutoRecoveryEnable, autoRecoveryEnable)
XKU_GET_INT(GetDebugLogLevel, debugLogLevel)
XKU_GET_FLAG(GetWriteLog, writeLog)
XKU_SET_INT(SetDebugLogLevel, debugLogLevel)
XKU_SET_INT_TEXT(SetDebugLogLevelText, debugLogLevel, false)
XKU_SET_FLAG(SetWriteLog, writeLog)
XKU_GET_TEXT(GetInstallPath, installPath)

void XkuConfig::SetInstallPathFromCommandLine() {
  // The program path stands in for the command line: it is the folder of the running program we want.
  const std::string directory = xku::InstallDirFromCommandLine(platform::MainModulePath().string());
  // The folder is worked out before the lock is taken, so other processes wait only for the check
  // and the copy. The field has 256 bytes including its terminator, so a folder of 255 bytes still
  // fits and one of 256 is refused.
  BlockLock hold(shared_);
  // A cut path would name another folder: keep the old one instead.
  if (directory.size() >= sizeof B().installPath) {
    xku::Trace("<<XkuUtils>>installation directory too long - kept: %s", B().installPath);
    return;
  }
  // The check above guarantees that this copy is not cut.
  CopyText(B().installPath, directory.c_str());
}

// The login and server fields belong to the block, not to the object: what one process stores here
// is what the others read.
XKU_GET_INT(GetUsersID, usersId)
XKU_GET_INT(GetLoginNumber2, loginNumber2)
XKU_GET_INT(GetLoginNumber3, loginNumber3)
XKU_GET_INT(GetLoginNumber4, loginNumber4)
XKU_GET_TEXT(GetLoginText1, loginText1)
XKU_GET_TEXT(GetLoginText2, loginText2)
XKU_GET_TEXT(GetLoginText3, loginText3)
XKU_GET_TEXT(GetLoginText4, loginText4)
XKU_SET_INT(SetUsersID, usersId)
XKU_SET_INT(SetLoginNumber2, loginNumber2)
XKU_SET_TEXT(SetLoginText1, loginText1)
XKU_SET_INT(SetLoginNumber3, loginNumber3)
XKU_SET_TEXT(SetLoginText2, loginText2)
XKU_SET_INT(SetLoginNumber4, loginNumber4)
XKU_SET_TEXT(SetLoginText3, loginText3)
XKU_SET_TEXT(SetLoginText4, loginText4)
XKU_GET_FLAG(GetSipConnected, sipConnected)
XKU_GET_FLAG(GetServerMode, serverMode)
XKU_GET_FLAG(GetLocalTapi, localTapi)
XKU_GET_FLAG(GetServersFlag1, serversFlag1)
XKU_GET_FLAG(GetServersFlag2, serversFlag2)
XKU_SET_FLAG(SetSipConnected, sipConnected)
XKU_SET_FLAG(SetServerMode, serverMode)
XKU_SET_FLAG(SetLocalTapi, localTapi)
XKU_SET_FLAG(SetServersFlag1, serversFlag1)
XKU_SET_FLAG(SetServersFlag2, serversFlag2)
XKU_GET_TEXT(GetCopyright, copyright)
XKU_SET_TEXT_TRUE(SetCopyright, copyright)
XKU_GET_TEXT(GetSupportPhone, supportPhone)
XKU_SET_TEXT_TRUE(SetSupportPhone, supportPhone)
XKU_GET_TEXT(GetSupportEmail, supportEmail)
XKU_SET_TEXT_TRUE(SetSupportEmail, supportEmail)
XKU_GET_TEXT(GetHomePage, homePage)
XKU_SET_TEXT_TRUE(SetHomePage, homePage)
XKU_GET_TEXT(GetReportProblemEmail, reportProblemEmail)
XKU_SET_TEXT_TRUE(SetReportProblemEmail, reportProblemEmail)
XKU_GET_TEXT(GetFeedbackEmail, feedbackEmail)
XKU_SET_TEXT_TRUE(SetFeedbackEmail, feedbackEmail)
XKU_GET_TEXT(GetIESidebarSettings, ieSidebarSettings)
XKU_SET_TEXT_TRUE(SetIESidebarSettings, ieSidebarSettings)
XKU_GET_TEXT(GetIEToolbarSettings, ieToolbarSettings)
XKU_SET_TEXT_TRUE(SetIEToolbarSettings, ieToolbarSettings)
XKU_GET_TEXT(GetOLToolbarSettings, olToolbarSettings)
XKU_SET_TEXT_TRUE(SetOLToolbarSettings, olToolbarSettings)
XKU_GET_TEXT(GetOLViewSettings, olViewSettings)
XKU_SET_TEXT_TRUE(SetOLViewSettings, olViewSettings)
XKU_GET_TEXT(GetLanguageName, languageName)

bool XkuConfig::SetLanguageName(const char* name, bool writeRegistry) {
  {
    // The inner scope releases the block's lock before the registry is touched, so that a slow
    // registry write does not hold up other processes.
    BlockLock hold(shared_);
    CopyText(B().languageName, name);
  }
  // The registry gets the whole name, even where the block's field had to cut it. The write's
  // result is dropped: the setter returns true also when the key is missing, and the block then
  // holds the new name alone.
  if (writeRegistry) xku::WriteProductString("LanguageEnglishName", name ? name : "");  // null counts as empty
  return true;
}

XKU_GET_TEXT(GetLanguageCode, languageCode)

bool XkuConfig::SetLanguageCode(const char* code, bool writeRegistry) {
  {
    BlockLock hold(shared_);
    CopyText(B().languageCode, code);
  }
  // WriteProductString refuses a null text without writing, so null is passed on as an empty text;
  // otherwise the registry would keep the old code while the block's field is emptied.
  if (writeRegistry) xku::WriteProductString("LanguageCode", code ? code : "");
  return true;
}

XKU_GET_INT(GetLanguageId, languageId)

bool XkuConfig::SetLanguageId(int id, bool writeRegistry) {
  {
    BlockLock hold(shared_);
    B().languageId = id;
  }
  // The registry value is unsigned, so a negative id wraps around: -1 is written as 4294967295,
  // while the block keeps -1.
  if (writeRegistry) xku::WriteProductNumber("LanguageID", static_cast<uint32_t>(id));
  return true;
}

XKU_GET_TEXT(GetLanguagePacksPath, languagePacksPath)
XKU_SET_TEXT_TRUE(SetLanguagePacksPath, languagePacksPath)
XKU_GET_INT(GetMapiOption, mapiOption)
XKU_SET_INT(SetMapiOption, mapiOption)
XKU_GET_FLAG(GetMapiEnabled, mapiEnabled)
XKU_SET_FLAG(SetMapiEnabled, mapiEnabled)
XKU_GET_TEXT(GetPopupHotkey, popupHotkey)
XKU_SET_TEXT(SetPopupHotkey, popupHotkey)
XKU_GET_TEXT(GetToolbarsHotkey, toolbarsHotkey)
XKU_SET_TEXT(SetToolbarsHotkey, toolbarsHotkey)
XKU_GET_TEXT(GetSidebarsHotkey, sidebarsHotkey)
XKU_SET_TEXT(SetSidebarsHotkey, sidebarsHotkey)

#undef XKU_GET_TEXT
#undef XKU_GET_FLAG
#undef XKU_GET_INT
#undef XKU_SET_TEXT
#undef XKU_SET_TEXT_TRUE
#undef XKU_SET_FLAG
#undef XKU_SET_FLAG_TRUE
#undef XKU_SET_INT
#undef XKU_SET_INT_TEXT

// ---- passwords ----------------------------------------------------------------------------------------------

XkuConfig::PasswordSlot XkuConfig::SipSlot() {
  // The values are matched to the members of PasswordSlot by position, so their order must follow
  // its declaration. The widths are taken here, where the fields are still arrays; SetPassword
  // sees only pointers and could not measure them. The slot points into the shared block and is
  // valid only while that stays attached.
  ConfigBlock& b = B();
  return {"SetSIPPassword", "<<XkuUtils>>SIP pwd encryption flag not found\n", b.sipReadEncrypted, b.sipPassword,
          sizeof b.sipPassword, b.sipPasswordEncrypted, sizeof b.sipPasswordEncrypted};
}

XkuConfig::PasswordSlot XkuConfig::SmtpSlot() {
  // Here the plain field is as wide as the encrypted one, 512 bytes, whereas the SIP and MAPI
  // slots have 256 bytes for the plain text.
  ConfigBlock& b = B();
  return {"SetSMTPPassword", "<<XkuUtils>>can't read SMTP pwd encryption flag\n", b.smtpReadEncrypted,
          b.smtpPassword, sizeof b.smtpPassword, b.smtpPasswordEncrypted, sizeof b.smtpPasswordEncrypted};
}

XkuConfig::PasswordSlot XkuConfig::MapiSlot() {
  ConfigBlock& b = B();
  return {"SetMAPIPassword", "<<XkuUtils>>can't read MAPI pwd encryption flag\n", b.mapiReadEncrypted,
          b.mapiPassword, sizeof b.mapiPassword, b.mapiPasswordEncrypted, sizeof b.mapiPasswordEncrypted};
}

// Stores a password as plain and encrypted text, or changes neither when it is too long or cannot
// be encrypted. The three public setters differ only in the slot they pass. Exceptions derived
// from std::exception end here and become false, so that they do not reach the caller of a setter.
bool XkuConfig::SetPassword(const PasswordSlot& slot, const char* password) {
  try {
    const std::string_view text = password ? std::string_view(password) : std::string_view();
    // Null and empty both clear the password. This case skips the cipher, whose empty result
    // counts as a failure further down.
    if (text.empty()) {
      BlockLock hold(shared_);
      CopyText(slot.plain, slot.plainWidth, "");
      CopyText(slot.encrypted, slot.encryptedWidth, "");
      return true;
    }
    // Cutting either text would keep a password other than the one given: refuse it whole.
    if (text.size() >= slot.plainWidth || xku::CipherDigitsFor(text.size()) >= slot.encryptedWidth) {
      // Both limits leave room for a terminator: a 256-byte plain field takes at most 255 bytes,
      // and the cipher's digits must likewise stay below the width of their field. The trace names
      // the setter and the length, not the password.
      xku::Trace("<<XkuUtils>>XkuConfig::%s refused: password too long (%zu characters)", slot.setter, text.size());
      return false;
    }
    // Encrypting comes before the lock and before the first copy, so a failure or an exception
    // here leaves the old pair of texts whole.
    const std::string cipher = xku::BlowFishHexEncrypt(xku::CipherKey(), password);
    if (cipher.empty()) return false;
    // One lock covers both copies, so a process that reads under the lock never finds a new plain
    // text beside an old encrypted one.
    BlockLock hold(shared_);
    CopyText(slot.plain, slot.plainWidth, password);
    CopyText(slot.encrypted, slot.encryptedWidth, cipher.c_str());
    return true;
  } catch (const std::exception&) {
    // The trace carries the setter's name alone, which the slot brings along for this purpose.
    xku::Trace("<<XkuUtils>>XkuConfig::%s exception", slot.setter);
    return false;
  }
}

// ---- number conversion --------------------------------------------------------------------------------------

namespace {
// Copies the dialing rules out of the block for one conversion. FieldText stops at the end of a
// field even if another process has overwritten its terminator, so the copies are bounded whatever
// the block holds.
xku::DialingRules RulesOf(const ConfigBlock& b) {
  using xku::FieldText;
  // The order must follow the members of DialingRules: the first six are all strings, so two
  // swapped ones would still compile and dial wrong numbers.
  return {FieldText(b.countryCode),         FieldText(b.areaCode),           FieldText(b.exchangeCode),
          FieldText(b.outsideLinePrefix),   FieldText(b.internationalPrefix), FieldText(b.longDistancePrefix),
          b.nationalNumberLength};
}


// Keeps a conversion's result in the object's result text; null for a conversion that failed.
const char* Keep(std::string& into, const std::optional<std::string>& converted) {
  // A failed conversion leaves the earlier result in place, so a pointer handed out before still
  // reads the old text.
  if (!converted) return nullptr;
  // Assigning reuses the 256 characters reserved by the constructor. A longer result may move the
  // buffer and leave earlier pointers dangling.
  into = *converted;
  return into.c_str();
}

}  // namespace

// The result lives in result_, which ConvertDisplayNumber uses as well: the next successful call
// of either replaces the text behind the returned pointer. The argument may be that pointer
// itself, because it is copied into a string before the result is assigned.
const char* XkuConfig::ConvertNumber(const char* number) {
  return number ? Keep(result_, xku::ConvertNumber(RulesOf(B()), number)) : nullptr;
}

// Null comes back for a null number; the conversion itself always yields a text, as parts that are
// absent just stay empty.
const char* XkuConfig::ConvertDisplayNumber(const char* number) {
  return number ? Keep(result_, xku::ConvertDisplayNumber(RulesOf(B()), number)) : nullptr;
}

// Has a result text of its own, so a number formatted for display stays readable while the same
// object converts another one for dialing.
const char* XkuConfig::FormatDisplayNumber(const char* number) {
  return number ? Keep(displayResult_, xku::FormatDisplayNumber(RulesOf(B()), number)) : nullptr;
}
