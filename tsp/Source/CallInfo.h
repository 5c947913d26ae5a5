// The provider's call records and the line's locked call list, the line records, the mutex holder, the bounded
// text builder of the dumps and the writer of texts into telephony records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

#include "common/Lockable.h"
#include "platform/telephony/tapi.h"

// Text fields of the records: 79 characters and the NUL.
inline constexpr size_t kCallText = 80;
// Copies text into a fixed field; a longer text is cut at the last whole UTF-8 character that fits.
void CopyFieldText(char* field, size_t fieldSize, const char* text);
template <size_t N>
void CopyFieldText(char (&field)[N], const char* text) {
  CopyFieldText(field, N, text);
}

// The call reference of the record that stands for a conference as a whole.
inline constexpr int32_t kConferenceCallId = -2000;

enum CallCatalog : uint32_t {
  kCatalogNormal = 0,
  kCatalog1stPartyConf = 1,
  kCatalogConsultConf = 2,
  kCatalogConsultConf2 = 3,
  kCatalogConf = 4,
  kCatalog1stPartyTransfer = 5,
  kCatalogConsultTransfer = 6,
  kCatalog1stPartyBlindTransfer = 7,
  kCatalogAssociateWithBlindTransfer = 8,
};

enum DigitsType : uint32_t {
  kDigitsNone = 0,
  kDigitsPark = 1,
  kDigitsPickup = 2,
  kDigitsGroupPickup = 3,
  kDigitsForward = 4,
  kDigitsTransfer = 5,
};

class ZvSafeString;

struct TCallInfo {
  TCallInfo() { Reset(); }
  TCallInfo(HTAPICALL htCall, HDRVCALL hdCall, int32_t callId);

  void Reset();
  int32_t GetCallId() const { return m_callId; }
  uint32_t GetReason() const { return m_dwReason; }
  void SetDigitModes(uint32_t modes) { m_dwDigitModes = modes; }
  bool Is1stPartyConf() const { return m_callCatalog == kCatalog1stPartyConf; }
  bool IsConsultConf() const { return m_callCatalog == kCatalogConsultConf; }
  bool IsConsultConf2() const { return m_callCatalog == kCatalogConsultConf2; }
  bool Is1stPartyTransfer() const { return m_callCatalog == kCatalog1stPartyTransfer; }
  bool IsConsultTransfer() const { return m_callCatalog == kCatalogConsultTransfer; }
  bool Is1stPartyBlindTransfer() const { return m_callCatalog == kCatalog1stPartyBlindTransfer; }

  void AssociateCallId(int32_t callId);
  void SetDigits(const char* digits, uint32_t type);
  void SetParkDigits(const char* digits) { SetDigits(digits, kDigitsPark); }
  void SetPickupDigits(const char* digits) { SetDigits(digits, kDigitsPickup); }
  void SetGroupPickupDigits(const char* digits) { SetDigits(digits, kDigitsGroupPickup); }
  void SetForwardDigits(const char* digits) { SetDigits(digits, kDigitsForward); }
  void SetTransferDigits(const char* digits) { SetDigits(digits, kDigitsTransfer); }
  void ClearDigits();
  void SetDisplay(const char* text);

  const char* GetCatalogName() const;
  const char* GetDigitsTypeName() const;
  std::string ToString() const;
  void Dump() const;
  void DumpTo(ZvSafeString& out) const;

  int32_t m_lineInst;
  uint32_t m_dwOrigin;
  uint32_t m_dwReason;
  uint32_t m_dwCallState;
  int32_t m_callId;
  uint32_t m_digitsType;
  int32_t m_addressId;
  uint32_t m_dwCallType;  // 1: a shared line in use on another phone
  uint32_t m_dwDigitModes;
  uint32_t m_remoteMultiline;
  int32_t m_lankoState;
  char m_szDestAddress[kCallText];
  char m_szLineAddress[kCallText];
  char m_szDestName[kCallText];
  char m_szLineName[kCallText];
  char m_szDisplay[kCallText];
  char m_szRedirect[kCallText];
  char m_szDigits[kCallText];
  HDRVCALL m_hdConfCall;
  HDRVCALL m_hdConsultCall;
  HTAPICALL m_htCall;
  HDRVCALL m_hdCall;
  HDRVCALL m_hdParentCall;
  bool m_bCloseCalled;
  bool m_bEnded;
  uint32_t m_callCatalog;
};

// An owned re-entrant mutex: the holding thread may take it again. Built on a plain mutex and a condition
// variable, whose timed waits every thread checker understands.
class TMutex {
 public:
  TMutex() = default;
  TMutex(const TMutex&) = delete;
  TMutex& operator=(const TMutex&) = delete;

  void Create() { state_ = std::make_unique<State>(); }
  void Close() { state_.reset(); }
  void Lock();
  // True unless the wait timed out.
  bool TryLock(uint32_t timeoutMs);
  void Unlock();

 private:
  struct State {
    std::mutex lock;
    std::condition_variable released;
    std::thread::id owner;
    uint32_t depth = 0;
  };
  std::unique_ptr<State> state_;
};

// Holds a TMutex for a stretch of work.
class TMutexGuard {
 public:
  explicit TMutexGuard(TMutex& mutex) : mutex_(mutex) { mutex_.Lock(); }
  ~TMutexGuard() { mutex_.Unlock(); }
  TMutexGuard(const TMutexGuard&) = delete;
  TMutexGuard& operator=(const TMutexGuard&) = delete;

 private:
  TMutex& mutex_;
};

class TCallInfoList : public ILockable {
 public:
  TCallInfoList();
  ~TCallInfoList() override;
  TCallInfoList(const TCallInfoList&) = delete;
  TCallInfoList& operator=(const TCallInfoList&) = delete;

  void Lock() override { mutex_.Lock(); }
  void Unlock() override { mutex_.Unlock(); }

  // The list's copy of the record; a record of the same htCall (when not 0) or hdCall answers instead.
  TCallInfo* insert(const TCallInfo& record, const char* file, int line, const char* tag);
  void remove(HDRVCALL hdCall);
  void RemoveByHtCall(HTAPICALL htCall, const char* file, int line, const char* tag);
  void RemoveAll();
  bool IsEmpty();
  int GetCount();
  TCallInfo* GetAt(int position);

  TCallInfo* FindByHtCall(HTAPICALL htCall);
  TCallInfo* FindByHdCall(HDRVCALL hdCall);
  TCallInfo* FindByCallId(int32_t callId, int32_t addressId);
  TCallInfo* FindByState(uint32_t stateMask, int32_t addressId);
  TCallInfo* FindLocalByState(uint32_t stateMask, int32_t addressId);
  TCallInfo* FindActiveOnAddress(int32_t addressId);
  TCallInfo* FindDigitMonitoring();
  void Dump();

 private:
  TMutex mutex_;
  std::vector<std::unique_ptr<TCallInfo>> calls_;
};

// A bounded text: at most capacity + 4 characters, followed by guard bytes that must stay zero.
class ZvSafeString {
 public:
  ZvSafeString(int capacity, bool strict);
  ZvSafeString(const ZvSafeString&) = delete;
  ZvSafeString& operator=(const ZvSafeString&) = delete;

  void Assign(const char* text);
  void Append(const char* text);
  void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const char* c_str();
  size_t length() const { return length_; }
  size_t limit() const { return limit_; }

 private:
  void CheckGuards() const;

  size_t capacity_;
  size_t limit_;
  std::vector<char> buffer_;
  size_t length_ = 0;
  bool strict_;
};

// Places text, as UTF-16, into the variable part of a telephony record; needed always grows by its size.
bool AppendTapiString(void* record, const char* text, uint32_t* sizeField, uint32_t* offsetField,
                      uint32_t* neededSize);
template <typename Record>
bool AppendTapiString(Record* record, const char* text, uint32_t* sizeField, uint32_t* offsetField) {
  return AppendTapiString(static_cast<void*>(record), text, sizeField, offsetField, &record->dwNeededSize);
}

// One line of the phone; position in the line table = address id.
struct LankoLineInfo {
  std::string ToString();

  uint32_t lineInstance = 0;
  uint32_t addressId = 0;
  uint32_t maxCalls = 0;
  uint32_t numCalls = 0;
  bool m_bShared = false;
  bool m_bEnabled = false;
  bool autoLine = false;
  std::string dirNumber;
  std::string displayName;
  uint32_t channels = 0;
  uint32_t monitorType = 0;
  uint32_t lineInstance2 = 0;
  uint32_t inactive = 0;
  std::string label;
  std::string displayName2;
  std::string forwardAll, forwardBusy, forwardNoAnswer;
  std::string extraNumber;
  std::string textForm;
};

// A monitor or park line.
struct SpecialLine {
  SpecialLine() = default;
  SpecialLine(const std::string& number, uint32_t instance, uint32_t configured);
  std::string number;
  int32_t numberValue = 0;
  uint32_t lineInstance = 0;
  uint32_t active = 0;
  uint32_t configured = 0;
};
