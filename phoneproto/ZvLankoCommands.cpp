// The commands and settings of the client core, the client interface that forwards to it, and the exports.
#include <algorithm>
#include <cstring>
#include <new>

#include "phoneproto/LankoPhone.h"
#include "phoneproto/LankoStationMessages.h"
#include "phoneproto/ZvLankoTapi.h"
#include "platform/base/base.h"

namespace {

// Builds the phone's commands as station messages, keeps the settings that a registration reads,
// and wraps a core object behind the exported client interface. A command fills the payload of a
// message wrapper and passes it to the core's socket. Device names, load name, capabilities and
// addresses are copied under m_settingsMutex, so they may be set from another thread than the one
// that registers. CreateZvLanko and CreateZvLankoPhone choose the core class of
// LankoCommonTemplate, and the object they return lives until Release.
constexpr const char* kKeypadKeys = "0123456789ABCD*#!";
constexpr int kFlashSoftKey = 24;
constexpr int kTransferSoftKey = 4;

// Copies at most limit bytes; strnlen stops there, so a longer text is cut rather than refused:
// "12345" with limit 3 gives "123". Null gives an empty string.
std::string Bounded(const char* text, size_t limit) {
  return text ? std::string(text, strnlen(text, limit)) : std::string();
}

}  // namespace

bool ZvLankoTapi::SendSimpleLankoMsg(uint32_t messageId) { return LANKO_SEND_CORE(LankoEmptyMessage(messageId)); }

bool ZvLankoTapi::SendDigits(const char* digits) {
  WrapperEnblocCallMessage message;
  char* out = message.payload().CalledParty;
  size_t kept = 0;
  // The limit of 23 counts characters read, not digits kept. Other characters are dropped without
  // an error, '*' among them: "9-555#" is stored as "9555#". A null text still sends the message,
  // with no digit stored.
  for (size_t i = 0; digits && digits[i] && i < 23; ++i)
    if ((digits[i] >= '0' && digits[i] <= '9') || digits[i] == '#') out[kept++] = digits[i];
  return LANKO_SEND_CORE(message);
}

bool ZvLankoTapi::SendSoftKey(int lineInstance, int callReference, int softKeyEvent) {
  WrapperSoftKeyEventMessage message;
  message.payload().SoftKeyEvent = softKeyEvent;
  message.payload().LineInstance = static_cast<uint32_t>(lineInstance);
  message.payload().CallReference = static_cast<uint32_t>(callReference);
  const bool sent = LANKO_SEND_CORE(message);
  // Raised for the transfer key whatever the send returned; the return value reports the send
  // alone.
  if (softKeyEvent == kTransferSoftKey) m_transferPending = true;
  return sent;
}

bool ZvLankoTapi::SendStimulusMsg(int stimulus, int stimulusInstance) {
  WrapperStimulusMessage message;
  message.payload().Stimulus = static_cast<uint32_t>(stimulus);
  message.payload().StimulusInstance = static_cast<uint32_t>(stimulusInstance);
  return LANKO_SEND_CORE(message);
}

bool ZvLankoTapi::IsSoftKeyInSet(int softKeySetIndex, int softKey) const {
  // Also catches the -1 that CallState2MainSoftkeySet returns for a call state without a soft key
  // set.
  if (softKeySetIndex < 0 || softKeySetIndex >= kSoftKeySets) return false;
  const uint8_t* set = m_softKeySets[softKeySetIndex];
  // The 16 bytes are the template indexes that StoreSoftKeySets copied. The key is compared as an
  // int, so a negative one or one above 255 is not found.
  return std::find(set, set + 16, softKey) != set + 16;
}

// Sends the text key by key and stops at the first key that is unknown, not allowed or not sent.
// Keys before it have already gone out by then: "12x" sends 1 and 2 and returns false. Line and
// call are used for the flash key alone.
bool ZvLankoTapi::SendKeypadsAndFlash(int lineInstance, int callReference, const char* digits, bool flashAllowed,
                                      int delayMs) {
  if (!digits || !*digits) return false;
  LANKO_TRACE(3, m_instanceName + " SendKeypads : " + Bounded(digits, 200));
  for (const char* c = digits; *c; ++c) {
    // The loop condition keeps the terminating zero away from strchr, which would otherwise find
    // it at the end of the key list.
    const char* found = std::strchr(kKeypadKeys, *c);
    if (!found) return false;
    bool sent;
    if (*c == '!') {
      if (!flashAllowed) return false;
      sent = SendSoftKey(lineInstance, callReference, kFlashSoftKey);
    } else {
      WrapperKeypadButtonMessage key;
      // The position in kKeypadKeys is the button code, so the order of that string must not
      // change: '7' gives 7, 'A' gives 10, '*' gives 14 and '#' gives 15.
      key.payload().KeypadButton = static_cast<uint32_t>(found - kKeypadKeys);
      sent = LANKO_SEND_CORE(key);
    }
    if (!sent) return false;
    // Pauses between keys but not after the last one: three keys with a delay of 100 sleep twice.
    // The calling thread is blocked meanwhile.
    if (delayMs > 0 && c[1]) platform::SleepMs(static_cast<uint32_t>(delayMs));
  }
  return true;
}

bool ZvLankoTapi::SendOffHookWithCgpn(int lineInstance, const char* callingParty, const char* voiceMailbox) {
  WrapperOffHookWithCgpnMessage message;
  // Both texts are cut to 23 characters before they are stored, and null becomes an empty text.
  StoreLankoText(message.payload().CallingPartyNumber, Bounded(callingParty, 23));
  StoreLankoText(message.payload().CgpnVoiceMailbox, Bounded(voiceMailbox, 23));
  message.payload().LineInstance = lineInstance;
  return LANKO_SEND_CORE(message);
}

void ZvLankoTapi::SendDeviceToUserData(IUserAndDeviceDataVersion1* data) {
  if (!data) return;
  // This copy of the shared pointer keeps the socket alive through the write, even if the core
  // lets go of it meanwhile. Without an open connection the data is dropped without a report.
  const auto socket = Socket();
  if (!socket || !socket->IsOpen()) return;
  // Only the header and the data actually copied go out, whatever length the caller's object claims.
  const UserAndDeviceDataVersion1 message = BuildUserAndDeviceData(LankoId::DeviceToUserDataVersion1IdMessage, *data);
  socket->WriteFrame(reinterpret_cast<const uint8_t*>(&message), message.WireSize(), "\n" + message.Dump(),
                     __FILE__, __LINE__);
}

void ZvLankoTapi::SetPlayDevice(const char* device) {
  std::lock_guard guard(m_settingsMutex);
  m_playDevice = device ? device : "";
}

void ZvLankoTapi::SetRecordDevice(const char* device) {
  std::lock_guard guard(m_settingsMutex);
  m_recordDevice = device ? device : "";
}

// Fewer than two buffers are raised to two, so 0 and 1 both become 2.
void ZvLankoTapi::SetSoundBufferCount(unsigned count) { m_soundBufferCount = std::max(count, 2u); }

void ZvLankoTapi::SetNatAddress(const char* address) {
  uint8_t parsed[4];
  // Parsed into a local buffer first, so a text that fails to parse cannot leave half an address
  // in m_natAddress.
  if (address && *address && platform::ParseIpv4(address, parsed)) {
    std::lock_guard guard(m_settingsMutex);
    std::memcpy(m_natAddress, parsed, 4);
    // PhoneAddress tests this flag without the lock and then takes the lock to copy, so the
    // address and the flag must be written in the same locked section.
    m_natAddressSet = true;
    LANKO_TRACE(2, std::string("NAT address ") + address);
    return;
  }
  // An address that is no IPv4 address switches the public address off rather than announcing a wrong one.
  m_natAddressSet = false;
  LANKO_TRACE(2, "Doen't use NAT address ");
}

// Kept to 39 characters; RegisterPhone puts the name into its alarm text, so a change shows at the
// next phone registration.
void ZvLankoTapi::SetLoadName(const char* loadName) {
  std::lock_guard guard(m_settingsMutex);
  m_loadName = Bounded(loadName, 39);
}

void ZvLankoTapi::SetCapabilities(const int32_t* codes) {
  std::lock_guard guard(m_settingsMutex);
  m_capabilities.clear();
  for (size_t k = 0; codes && codes[k] != 0 && k < 20; ++k) m_capabilities.push_back(codes[k]);
  // The list is later handed on as a bare pointer without a length, so it must end with a 0 of its
  // own. Null or an empty list leaves just this 0, and two codes give three entries.
  m_capabilities.push_back(0);
}

std::vector<int32_t> ZvLankoTapi::Capabilities() const {
  // Returns a copy made under the lock, so the caller can walk it while SetCapabilities replaces
  // the list.
  std::lock_guard guard(m_settingsMutex);
  return m_capabilities;
}

void ZvLankoTapi::SetBindingIP(const char* address) {
  std::lock_guard guard(m_settingsMutex);
  // RunRegistration copies this before it connects, so a change does not move an existing
  // connection. Null clears it.
  m_bindingIP = address ? address : "";
}

int ZvLankoTapi::GetCallbackVersion() const { return std::min(m_callbackVersion.load(), kSupportedCallbackVersion); }

void ZvLankoTapi::SetName(const char* name) {
  std::lock_guard guard(m_settingsMutex);
  // ConnectPhone uses this name for the instance and thread names. Printed cuts the joined text to
  // 99 characters, so a name of 99 loses its end to the prefix.
  m_name = Bounded(name, 99);
}

int ZvLankoTapi::GetCallbackVersions(int* supported, int* callbackVersion) const {
  if (supported) *supported = kSupportedCallbackVersion;
  // This is the callback's own version without the library's upper limit, while the return value
  // is the lower of the two. Either pointer may be null.
  if (callbackVersion) *callbackVersion = m_callbackVersion;
  return GetCallbackVersion();
}

// The client interface over one core object that it holds.
template <class Core, class Interface>
class LankoCommonTemplate final : public Interface {
 public:
  explicit LankoCommonTemplate(ZvLankoEvent* callback) : core_(callback) {}
  // The core is torn down before the object goes, while it is still whole: its reader may be handing over a
  // message to it until then.
  ~LankoCommonTemplate() override { core_.TearDown(); }

  // The object frees itself, so it must have been made with new, as the two Create functions do,
  // and the pointer is dead afterwards.
  void Release() override { delete this; }
  bool ConnectToRouter(const char* server, int port, const char* userName, const char* password) override {
    return core_.ConnectToRouter(server, port, userName, password);
  }
  bool SendSimpleLankoMsg(uint32_t id) override { return core_.SendSimpleLankoMsg(id); }
  bool SendDigits(const char* digits) override { return core_.SendDigits(digits); }
  // Flash is not allowed here, so '!' makes the call fail; the other keys carry no line or call,
  // which is why zeros will do.
  bool SendKeypads(const char* digits) override { return core_.SendKeypadsAndFlash(0, 0, digits, false, 0); }
  bool SendSoftKey(int line, int call, int key) override { return core_.SendSoftKey(line, call, key); }
  bool SendStimulusMsg(int stimulus, int instance) override { return core_.SendStimulusMsg(stimulus, instance); }
  bool IsSoftKeyInCallState(int callState, int key) override {
    // Goes from the call state to its set and then to the key: state 1 searches set 4, and state 0
    // has no set and gives false.
    return core_.IsSoftKeyInSet(CallState2MainSoftkeySet(callState), key);
  }
  bool IsSoftKeyInSet(int set, int key) override { return core_.IsSoftKeyInSet(set, key); }
  bool SendKeypadsEx(int line, int call, const char* digits) override {
    return core_.SendKeypadsAndFlash(line, call, digits, true, 0);
  }
  bool SetPlayDevice(const char* device) override {
    // The name is only stored, not tried, so true says nothing about whether such a device exists.
    core_.SetPlayDevice(device);
    return true;
  }
  bool SetRecordDevice(const char* device) override {
    core_.SetRecordDevice(device);
    return true;
  }
  void SetSoundBufferCount(unsigned count) override { core_.SetSoundBufferCount(count); }
  void SetMediaFlag(uint8_t flag) override { core_.SetMediaFlag(flag); }
  uint8_t GetMediaFlag() override { return core_.GetMediaFlag(); }
  bool InjectAudioFile(int first, const char* file, int paths, int option1, int option2) override {
    return core_.InjectAudioFile(first, file, paths, option1, option2, 0);
  }
  bool InjectTone(int first, int tone, int duration, int paths) override {
    return core_.InjectTone(first, tone, duration, paths);
  }
  bool StopInjectAudio(int first) override { return core_.StopInjectAudio(first); }
  void CancelInjectAudio(int first, int paths) override { core_.CancelInjectAudio(first, paths); }
  void SetNatAddress(const char* address) override { core_.SetNatAddress(address); }
  void SetLoadName(const char* loadName) override { core_.SetLoadName(loadName); }
  void SetCapabilities(const int32_t* codes) override { core_.SetCapabilities(codes); }
  void SetReadTimeout(int ms) override { core_.SetReadTimeout(ms); }
  void SetCallbackVersion(int version) override { core_.SetCallbackVersion(version); }
  bool InjectAudioFileEx(int first, const char* file, int paths, int option1, int option2, int option3) override {
    return core_.InjectAudioFile(first, file, paths, option1, option2, option3);
  }
  bool SendOffHookWithCgpn(int line, const char* callingParty, const char* voiceMailbox) override {
    return core_.SendOffHookWithCgpn(line, callingParty, voiceMailbox);
  }
  bool SendKeypadsAndFlash(int line, int call, const char* digits, int delayMs) override {
    return core_.SendKeypadsAndFlash(line, call, digits, true, delayMs);
  }
  void SetBindingIP(const char* address) override { core_.SetBindingIP(address); }
  void SetProtocolVersion(int version) override { core_.SetProtocolVersion(version); }
  int GetCallbackVersion() override { return core_.GetCallbackVersion(); }
  void SetName(const char* name) override { core_.SetName(name); }
  void SetServerVersion(int version) override { core_.SetServerVersion(version); }
  void SendDeviceToUserData(IUserAndDeviceDataVersion1* data) override { core_.SendDeviceToUserData(data); }
  int GetCallbackVersions(int* supported, int* callbackVersion) override {
    return core_.GetCallbackVersions(supported, callbackVersion);
  }

 private:
  // Held by value, so its destructor runs after the body of this object's destructor has called
  // TearDown.
  Core core_;
};

using ZvLankoImp = LankoCommonTemplate<ZvLankoTapi, ZvLanko>;
using ZvLankoPhoneImp = LankoCommonTemplate<LankoPhone, ZvLankoPhone>;

extern "C" {

// Null means that the memory for the object could not be had. A null callback is accepted by the
// core, which then counts it as version 1.
ZV_LANKO_EXPORT ZvLanko* CreateZvLanko(ZvLankoEvent* callback) { return new (std::nothrow) ZvLankoImp(callback); }

ZV_LANKO_EXPORT ZvLankoPhone* CreateZvLankoPhone(ZvLankoEvent* callback) {
  return new (std::nothrow) ZvLankoPhoneImp(callback);
}

ZV_LANKO_EXPORT int32_t CallState2MainSoftkeySet(int32_t callState) {
  // Indexed by call state, with -1 for states that have no set: state 5 gives set 1 and state 10
  // gives set 5. States below 0 or above 13 also give -1.
  static constexpr int32_t kSets[] = {-1, 4, 0, 8, 3, 1, 8, 8, 2, -1, 5, -1, 8, -1};
  return callState >= 0 && callState < static_cast<int32_t>(std::size(kSets)) ? kSets[callState] : -1;
}
}
