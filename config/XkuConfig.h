// The one implementation of the settings interface: every value lives in the shared block, never here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "common/Lockable.h"
#include "config/IXKUUtils.h"

namespace xku {
struct SharedConfig;
struct ConfigBlock;
struct XmlField;
}  // namespace xku
class TiXmlElement;

// The deliverable's scoped guard: locks at construction when asked, unlocks at destruction when it did.
class CSingleLock {
 public:
  // A null lock or lockNow false builds a guard that holds nothing. locked_ is set only after Lock
  // has returned, so the destructor releases exactly what was taken here.
  CSingleLock(CriticalSection* lock, bool lockNow) : lock_(lock), locked_(false) {
    if (lockNow && lock_) {
      lock_->Lock();
      locked_ = true;
    }
  }
  // There is no earlier release: the lock stays held until the guard leaves its scope, on return
  // and on exception alike. Testing locked_ also keeps a null lock_ from being dereferenced.
  virtual ~CSingleLock() {
    if (locked_) lock_->Unlock();
  }
  // Two guards with locked_ set for one Lock would unlock the section twice, so a guard can be
  // neither copied nor assigned.
  CSingleLock(const CSingleLock&) = delete;
  CSingleLock& operator=(const CSingleLock&) = delete;

 private:
  // Not owned: the critical section must outlive the guard.
  CriticalSection* lock_;
  bool locked_;
};

// load parses a file into a tree, then walks its sections and puts each known value in the shared
// block; save goes the other way and builds a new tree from the block. Both take lock_ first and
// the block's lock second, and code that needs both must keep that order or risk a deadlock. A
// table of fields in config/XkuFile.cpp decides what the file holds, so a setting without a line
// there is neither loaded nor saved.
class XkuConfig : public IXKUUtils {
 public:
  // Only a reference to shared is kept, so it must outlive this object.
  explicit XkuConfig(const xku::SharedConfig& shared);
  ~XkuConfig() override;

  const char* GetConfigFileName() override;
  const char* GetRootName() override;
  short GetConfigSwitch() override;
  const char* GetConfigVersion() override;
  int GetInstanceCount() override;
  const char* GetConfigFilePath() override;
  bool SetConfigFileName(const char* name) override;
  // load calls this with the tag of the file's root element while it already holds the block's
  // lock. save later uses the stored name as the tag of the root it writes.
  bool SetRootName(const char* name) override;
  bool SetConfigSwitch(short value) override;
  bool SetConfigVersion(const char* version) override;
  bool SetConfigFilePath(const char* path) override;
  // Returns false for a null path, an exception or a failed write. The block's lock is held until
  // the new file has been renamed into place: each save first deletes leftover temp files, and
  // without the lock it could delete one that another process is still writing.
  bool save(const char* path) override;
  // The file is parsed before the block's lock is taken, so other processes don't wait for the
  // parsing, and a file that can't be read or has no root leaves the block as it was. True does
  // not mean that every value was taken: a section that throws is traced and skipped from there
  // on.
  bool load(const char* path) override;
  int GetShortNumberLength() override;
  int GetNationalNumberLength() override;
  int GetLongNumberLength() override;
  const char* GetCountryCode() override;
  const char* GetAreaCode() override;
  const char* GetExchangeCode() override;
  const char* GetOutsideLinePrefix() override;
  const char* GetInternationalPrefix() override;
  const char* GetLongDistancePrefix() override;
  void SetShortNumberLength(int length) override;
  bool SetShortNumberLengthText(const char* length) override;
  void SetNationalNumberLength(int length) override;
  bool SetNationalNumberLengthText(const char* length) override;
  void SetLongNumberLength(int length) override;
  bool SetLongNumberLengthText(const char* length) override;
  bool SetCountryCode(const char* code) override;
  bool SetAreaCode(const char* code) override;
  bool SetExchangeCode(const char* code) override;
  bool SetOutsideLinePrefix(const char* prefix) override;
  bool SetInternationalPrefix(const char* prefix) override;
  bool SetLongDistancePrefix(const char* prefix) override;
  bool GetServicesAutomatic() override;
  void SetServicesAutomatic(int value) override;
  const char* GetSipAddress() override;
  const char* GetSipPort() override;
  void SetSipAddress(const char* address) override;
  void SetSipPort(const char* port) override;
  void SetSipLoginName(const char* name) override;
  bool SetSIPPassword(const char* password) override;
  const char* GetSipLoginName() override;
  const char* GetSipPassword() override;
  const char* GetSmtpAddress() override;
  const char* GetSmtpPort() override;
  const char* GetSmtpAccount() override;
  const char* GetSmtpPassword() override;
  bool GetSmtpEnable() override;
  bool GetSmtpAuthentication() override;
  bool SetSmtpAddress(const char* address) override;
  bool SetSmtpPort(const char* port) override;
  bool SetSmtpAccount(const char* account) override;
  bool SetSMTPPassword(const char* password) override;
  // save leaves smtpenable and smtpauthentication out of the file. Loading a file without them
  // keeps the values the block has at that moment.
  bool SetSmtpEnable(int value) override;
  bool SetSmtpAuthentication(int value) override;
  const char* GetCallControllerAddress() override;
  const char* GetCallControllerPort() override;
  bool SetCallControllerAddress(const char* address) override;
  bool SetCallControllerPort(const char* port) override;
  const char* GetWebXmlAddress() override;
  const char* GetWebXmlPort() override;
  bool SetWebXmlAddress(const char* address) override;
  bool SetWebXmlPort(const char* port) override;
  const char* GetContactName() override;
  const char* GetContactCompany() override;
  const char* GetContactDepartment() override;
  const char* GetContactEmail() override;
  const char* GetContactBusinessPhone() override;
  const char* GetContactBusinessPhone2() override;
  const char* GetContactHomePhone() override;
  const char* GetContactMobilePhone() override;
  const char* GetContactSms() override;
  const char* GetContactIm() override;
  const char* GetContactVoicemail() override;
  const char* GetContactExtra1() override;
  const char* GetContactExtra2() override;
  // An empty contact text is saved as an element without text, and load leaves the block's value
  // alone for such an element. Loading a saved file therefore doesn't clear a name that the block
  // holds by then.
  void SetContactName(const char* text) override;
  void SetContactCompany(const char* text) override;
  void SetContactDepartment(const char* text) override;
  void SetContactEmail(const char* text) override;
  void SetContactBusinessPhone(const char* text) override;
  void SetContactBusinessPhone2(const char* text) override;
  void SetContactHomePhone(const char* text) override;
  void SetContactMobilePhone(const char* text) override;
  void SetContactSms(const char* text) override;
  void SetContactIm(const char* text) override;
  void SetContactVoicemail(const char* text) override;
  void SetContactExtra1(const char* text) override;
  void SetContactExtra2(const char* text) override;
  bool GetDisplayIncomingCall() override;
  bool GetDisplayOutgoingCall() override;
  bool GetDisplayOutlookLookup() override;
  bool GetDisplayDirectoryLookup() override;
  bool GetDisplayMinimizeOnDisconnect() override;
  bool GetDisplayOption1() override;
  bool GetDisplayOption2() override;
  bool GetUpdateAvailability() override;
  int GetIdleTime() override;
  const char* GetIdleStatus() override;
  bool GetCalendarSync() override;
  int GetCalendarPollingInterval() override;
  void SetDisplayIncomingCall(int value) override;
  void SetDisplayOutgoingCall(int value) override;
  void SetDisplayOutlookLookup(int value) override;
  void SetDisplayDirectoryLookup(int value) override;
  void SetDisplayMinimizeOnDisconnect(int value) override;
  void SetDisplayOption1(int value) override;
  void SetDisplayOption2(int value) override;
  void SetUpdateAvailability(int value) override;
  void SetIdleTime(int seconds) override;
  void SetIdleStatus(const char* status) override;
  void SetCalendarSync(int value) override;
  void SetCalendarPollingInterval(int interval) override;
  const char* GetMapiProfile() override;
  const char* GetMapiExtra1() override;
  const char* GetMapiPassword() override;
  const char* GetMapiExtra2() override;
  bool SetMapiProfile(const char* profile) override;
  bool SetMapiExtra1(const char* text) override;
  bool SetMAPIPassword(const char* password) override;
  bool SetMapiExtra2(const char* text) override;
  const char* GetSipServiceName() override;
  const char* GetCallControllerServiceName() override;
  void SetSipServiceName(const char* name) override;
  void SetCallControllerServiceName(const char* name) override;
  int GetAutoPrefixLength() override;
  void SetAutoPrefixLength(int length) override;
  bool SetAutoPrefixLengthText(const char* length) override;
  int GetBalloonTimeout() override;
  void SetBalloonTimeout(int timeout) override;
  bool SetBalloonTimeoutText(const char* timeout) override;
  int GetAutoRecoveryPollingInterval() override;
  bool GetAutoRecoveryEnable() override;
  void SetOptionsAutostart(int value) override;
  bool GetOptionsAutostart() override;
  void SetAutoRecoveryPollingInterval(int interval) override;
  bool SetAutoRecoveryPollingIntervalText(const char* interval) override;
  void SetAutoRecoveryEnable(int value) override;
  int GetDebugLogLevel() override;
  bool GetWriteLog() override;
  void SetDebugLogLevel(int level) override;
  bool SetDebugLogLevelText(const char* level) override;
  void SetWriteLog(int value) override;
  const char* ConvertNumber(const char* number) override;
  const char* ConvertDisplayNumber(const char* number) override;
  const char* FormatDisplayNumber(const char* number) override;
  const char* GetInstallPath() override;
  // load can also replace the install path, from the path attribute of Debug, but only with a text
  // that is not empty and fits the field whole.
  void SetInstallPathFromCommandLine() override;
  int GetUsersID() override;
  int GetLoginNumber2() override;
  int GetLoginNumber3() override;
  int GetLoginNumber4() override;
  const char* GetLoginText1() override;
  const char* GetLoginText2() override;
  const char* GetLoginText3() override;
  const char* GetLoginText4() override;
  void SetUsersID(int id) override;
  void SetLoginNumber2(int value) override;
  void SetLoginText1(const char* text) override;
  void SetLoginNumber3(int value) override;
  void SetLoginText2(const char* text) override;
  void SetLoginNumber4(int value) override;
  void SetLoginText3(const char* text) override;
  void SetLoginText4(const char* text) override;
  bool GetSipConnected() override;
  bool GetServerMode() override;
  bool GetLocalTapi() override;
  bool GetServersFlag1() override;
  bool GetServersFlag2() override;
  void SetSipConnected(int value) override;
  void SetServerMode(int value) override;
  void SetLocalTapi(int value) override;
  void SetServersFlag1(int value) override;
  void SetServersFlag2(int value) override;
  const char* GetCopyright() override;
  bool SetCopyright(const char* text) override;
  const char* GetSupportPhone() override;
  bool SetSupportPhone(const char* text) override;
  const char* GetSupportEmail() override;
  bool SetSupportEmail(const char* text) override;
  const char* GetHomePage() override;
  bool SetHomePage(const char* text) override;
  const char* GetReportProblemEmail() override;
  bool SetReportProblemEmail(const char* text) override;
  const char* GetFeedbackEmail() override;
  bool SetFeedbackEmail(const char* text) override;
  const char* GetIESidebarSettings() override;
  bool SetIESidebarSettings(const char* text) override;
  const char* GetIEToolbarSettings() override;
  bool SetIEToolbarSettings(const char* text) override;
  const char* GetOLToolbarSettings() override;
  bool SetOLToolbarSettings(const char* text) override;
  const char* GetOLViewSettings() override;
  bool SetOLViewSettings(const char* text) override;
  const char* GetLanguageName() override;
  // load does not come through here for the language name: it copies langName into the block and
  // writes the registry value itself, whatever a caller would choose for writeRegistry. A missing
  // langName empties both.
  bool SetLanguageName(const char* name, bool writeRegistry) override;
  const char* GetLanguageCode() override;
  bool SetLanguageCode(const char* code, bool writeRegistry) override;
  int GetLanguageId() override;
  // Unlike the name and code, a missing langId leaves block and registry alone on load. The
  // registry takes the number as unsigned, so -1 would be written there as 4294967295.
  bool SetLanguageId(int id, bool writeRegistry) override;
  const char* GetLanguagePacksPath() override;
  bool SetLanguagePacksPath(const char* path) override;
  int GetMapiOption() override;
  void SetMapiOption(int option) override;
  bool GetMapiEnabled() override;
  void SetMapiEnabled(int value) override;
  const char* GetPopupHotkey() override;
  void SetPopupHotkey(const char* text) override;
  const char* GetToolbarsHotkey() override;
  void SetToolbarsHotkey(const char* text) override;
  const char* GetSidebarsHotkey() override;
  void SetSidebarsHotkey(const char* text) override;

 // Runs read under the locks that load holds, in load's order.
  void ReadUnchanged(const std::function<void(IXKUUtils&)>& read);

 private:
  xku::ConfigBlock& B() const;
  // One of the three passwords as load treats it.
  struct PasswordSlot {
    const char* setter;             // names the operation in traces
    const char* missingFlagTrace;   // when the element has no isEncrypted attribute
    // Must refer to the flag in the block itself, since LoadPassword compares its address to
    // recognise the SIP slot. save writes no isEncrypted attribute, so load relies on the flag
    // being 1 from the load before to read such a password as enciphered.
    uint8_t& readEncrypted;
    char* plain;
    // Counts the terminating null: a width of 32 takes at most 31 characters, and load refuses a
    // longer password instead of cutting it.
    size_t plainWidth;
    // Also the slot's identity: LoadField picks the slot whose pointer equals the address of the
    // field named in the table. A pointer to a copy would match nothing, and the password would be
    // skipped silently.
    char* encrypted;
    size_t encryptedWidth;
  };
  // LoadPassword calls this for text marked as not enciphered, with the block's lock already held,
  // and does not look at the result.
  bool SetPassword(const PasswordSlot& slot, const char* password);
  // Takes the sections in a fixed order, not the file's, and only the first element of each name
  // directly below the root. Each has its own try block, so a password that fails to decrypt in
  // Servers ends that section but not Options; values read before the failure stay.
  void LoadSections(TiXmlElement* root);
  // Calls itself with a longer path for each level: from "Servers", a child sip gives
  // "Servers/sip", where the child sipaddress matches a table line and goes to LoadField. Unknown
  // elements are skipped with all they contain. When an element occurs twice, the later one
  // overwrites the values of the earlier.
  void LoadElement(TiXmlElement* element, const std::string& path);
  // The field's kind decides what a missing value does: it either keeps the block's value or
  // empties it. A flag becomes 1 only for a number above 0, so "2" gives 1 and "-1" gives 0.
  void LoadField(const xku::XmlField& field, TiXmlElement* element);
  // An element without text empties both forms of the password. Enciphered text is decrypted
  // first, and both forms are stored only if both fit, so the pair stays matched. A decryption
  // that throws leaves both as they were and ends the section.
  void LoadPassword(TiXmlElement* element, const PasswordSlot& slot);
  PasswordSlot SipSlot();
  PasswordSlot SmtpSlot();
  PasswordSlot MapiSlot();

  // Taken before the block's lock and held for the whole call, parsing included.
  CriticalSection lock_;        // orders load and save of this object
  std::string result_;          // ConvertNumber and ConvertDisplayNumber
  std::string displayResult_;   // FormatDisplayNumber
  // Not owned; save and load build their BlockLock from it.
  const xku::SharedConfig& shared_;
};
