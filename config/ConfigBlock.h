// The configuration block that every process of the machine shares, and the process's attachment to it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {
class NamedMutex;
}

namespace xku {

// Fixed layout: texts are NUL-terminated in fixed-width fields (the width counts the terminator, whose last
// byte stays zero at all times), flags hold 0 or 1.
struct ConfigBlock {
  char rootName[256];
  char configVersion[256];
  char configFilePath[256];
  char configFileName[256];
  char countryCode[256];
  char areaCode[256];
  char exchangeCode[256];
  char outsideLinePrefix[256];
  char internationalPrefix[256];
  char longDistancePrefix[256];
  char smtpAddress[256];
  char smtpPort[256];
  char smtpAccount[256];
  char smtpPassword[512];
  char smtpPasswordEncrypted[512];
  uint8_t smtpReadEncrypted;
  uint8_t mapiReadEncrypted;
  uint8_t mapiEnabled;
  uint8_t smtpAuthentication;
  int32_t mapiOption;
  char callControllerAddress[256];
  char callControllerPort[256];
  char webXmlAddress[256];
  char webXmlPort[256];
  char mapiProfile[256];
  char mapiExtra1[256];
  char mapiPassword[256];
  char mapiPasswordEncrypted[512];
  char mapiExtra2[256];
  char sipServiceName[256];
  char callControllerServiceName[256];
  int32_t instanceCount;
  int16_t configSwitch;
  uint8_t smtpEnable;
  uint8_t sipReadEncrypted;
  int32_t shortNumberLength;
  int32_t nationalNumberLength;
  int32_t longNumberLength;
  int32_t autoPrefixLength;
  int32_t usersId;
  int32_t loginNumber3;
  int32_t loginNumber2;
  int32_t loginNumber4;
  char loginText1[256];
  char loginText2[256];
  char loginText3[256];
  char loginText4[256];
  char contactName[256];
  char contactCompany[256];
  char contactDepartment[256];
  char contactEmail[256];
  char contactBusinessPhone[256];
  char contactBusinessPhone2[256];
  char contactMobilePhone[256];
  char contactHomePhone[256];
  char contactSms[256];
  char contactIm[256];
  char contactVoicemail[256];
  char sipLoginName[256];
  char sipPassword[256];
  char sipPasswordEncrypted[512];
  char contactExtra1[256];
  char contactExtra2[256];
  char sipAddress[256];
  char sipPort[256];
  char installPath[256];
  uint8_t serverMode;
  uint8_t localTapi;
  uint8_t serversFlag1;
  uint8_t serversFlag2;
  uint8_t sipConnected;
  uint8_t optionsAutostart;
  uint8_t servicesAutomatic;
  uint8_t displayIncomingCall;
  uint8_t displayOutgoingCall;
  uint8_t displayOutlookLookup;
  uint8_t displayDirectoryLookup;
  uint8_t displayMinimizeOnDisconnect;
  uint8_t displayOption1;
  uint8_t displayOption2;
  uint8_t updateAvailability;
  uint8_t calendarSync;
  int32_t balloonTimeout;
  int32_t idleTime;
  char idleStatus[256];
  int32_t calendarPollingInterval;
  uint8_t writeLog;
  uint8_t autoRecoveryEnable;
  int32_t debugLogLevel;
  int32_t autoRecoveryPollingInterval;
  char copyright[256];
  char supportPhone[256];
  char supportEmail[256];
  char homePage[256];
  char reportProblemEmail[256];
  char feedbackEmail[256];
  char ieToolbarSettings[768];
  char ieSidebarSettings[768];
  char olToolbarSettings[768];
  char olViewSettings[768];
  char languageName[256];
  char languageCode[256];
  int32_t languageId;
  char languagePacksPath[256];
  char popupHotkey[256];
  char toolbarsHotkey[256];
  char sidebarsHotkey[256];
};

// The compiled-in defaults that start every generation of the block.
void FillDefaults(ConfigBlock& block);

// Copies text into a field, cut to the field (on a character boundary of UTF-8) so that its terminator
// fits; a null text counts as empty. Returns false when the text had to be cut.
bool CopyText(char* field, size_t width, const char* text);
template <size_t N>
bool CopyText(char (&field)[N], const char* text) {
  return CopyText(field, N, text);
}
// A text field as this process reads it. Every process of the machine maps the block and may have filled a
// field to its end: the text ends at the field's end however the field reads. FieldText copies it; Terminated
// zeroes the field's last byte again (which this library's writers always leave zero) and returns the field
// itself, for the getters that hand out the field.
std::string FieldText(const char* field, size_t width);
template <size_t N>
std::string FieldText(const char (&field)[N]) {
  return FieldText(field, N);
}
const char* Terminated(char* field, size_t width);
template <size_t N>
const char* Terminated(char (&field)[N]) {
  return Terminated(field, N);
}
// Length of the longest prefix of text that fits width - 1 bytes without splitting a character.
size_t FittingLength(std::string_view text, size_t width);

// The process's view of the shared block of the current machine root: attached on first use (so that a host
// that sets its machine root at start gets the block of that root) and kept until the library leaves the
// process, which ends the generation when it was the last. Null when the block cannot be had.
struct SharedConfig {
  ConfigBlock* block;
  platform::NamedMutex* lock;  // one lock across processes for every change of the block
};
const SharedConfig* AttachSharedConfig();

// Holds the block's lock for a scope (recursive, so setters run inside load).
class BlockLock {
 public:
  explicit BlockLock(const SharedConfig& shared);
  ~BlockLock();
  BlockLock(const BlockLock&) = delete;
  BlockLock& operator=(const BlockLock&) = delete;

 private:
  platform::NamedMutex* lock_;
  bool held_;
};

}  // namespace xku
