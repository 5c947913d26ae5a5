/*
 * Keeps call records in a list that owns them, guarded by a re-entrant mutex, and turns them into
 * trace text. A record enters through insert, which copies it to the heap; callers then work on
 * the list's own copy through the pointer that insert or a lookup returns, and that pointer is
 * good until the record is removed. The list methods take the mutex themselves, yet the returned
 * pointer is not covered by it, so work that spans several calls must hold the list's Lock.
 * Records write their dumps into the bounded text builder, which aborts the process when its guard
 * bytes are touched. The remaining functions place texts in telephony records and fill line
 * records.
 */
#include "tsp/Source/CallInfo.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "tsp/Source/NameTables.h"
#include "tsp/Source/TspTrace.h"

namespace {

// Appends one formatted piece to a bounded buffer, cut to the room left.
void AppendBounded(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void AppendBounded(char* buffer, size_t size, const char* format, ...) {
  const size_t used = std::strlen(buffer);
  // The buffer must already be terminated, as strlen finds the place to write. With size 1000 and
  // 999 characters used, only the NUL fits, so the piece is dropped whole.
  if (used + 1 >= size) return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer + used, size - used, format, args);
  va_end(args);
}

}  // namespace

// A null text is stored as an empty one. Bytes after the new NUL keep their old content, so a
// caller that wants the whole field blank clears it first, as SetDisplay does.
void CopyFieldText(char* field, size_t fieldSize, const char* text) {
  if (fieldSize == 0) return;
  const char* t = text ? text : "";
  size_t length = std::strlen(t);
  if (length > fieldSize - 1) {
    // The byte at t[length] is the first one left out; if it is a continuation byte, the cut
    // splits a character. With a field of 4 and the bytes 61 62 C3 A9, length becomes 3, t[3] is
    // A9, so length drops to 2, where C3 ends the loop and the field holds "ab".
    length = fieldSize - 1;
    // Never end inside a character: step back over its continuation bytes and its lead byte.
    while (length > 0 && (static_cast<unsigned char>(t[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(field, t, length);
  field[length] = '\0';
}

// ---- TCallInfo ------------------------------------------------------------------------------------------

TCallInfo::TCallInfo(HTAPICALL htCall, HDRVCALL hdCall, int32_t callId) {
  // Reset comes first because the fields have no initialisers of their own; the lines below then
  // overwrite just the three handles and the call id.
  Reset();
  m_htCall = htCall;
  // A new call is its own parent. Code that follows m_hdParentCall therefore has to check that it
  // did not arrive back at the same record.
  m_hdCall = m_hdParentCall = hdCall;
  m_callId = callId;
}

// Gives every field its starting value and releases nothing, since the handles are plain numbers.
// A new field must be added here, or both constructors leave it undefined.
void TCallInfo::Reset() {
  m_lineInst = -1;
  m_dwOrigin = LINECALLORIGIN_UNKNOWN;
  m_dwReason = 0;
  m_dwCallState = LINECALLSTATE_UNKNOWN;
  // -1 marks a record that has no call reference yet; a lookup by call id -1 finds such records,
  // so the value is part of the protocol between the list and its users.
  m_callId = -1;
  m_digitsType = kDigitsNone;
  m_addressId = -1;
  m_dwCallType = 0;
  m_dwDigitModes = 0;
  m_remoteMultiline = 0;
  m_lankoState = -1;
  for (char* text : {m_szDestAddress, m_szLineAddress, m_szDestName, m_szLineName, m_szDisplay, m_szRedirect,
                     m_szDigits})
    std::memset(text, 0, kCallText);
  m_hdConfCall = m_hdConsultCall = 0;
  m_htCall = 0;
  m_hdCall = m_hdParentCall = 0;
  m_bCloseCalled = m_bEnded = false;
  m_callCatalog = kCatalogNormal;
}

void TCallInfo::AssociateCallId(int32_t callId) {
  char middle[64] = "";
  // The old id is put into text before it is overwritten, and the trailing "re" joins the next
  // word: going from 12 to 15 traces "(preCallId = 12) reassociates with callId = 15", a first id
  // just "associates".
  if (m_callId != -1) std::snprintf(middle, sizeof middle, "(preCallId = %d) re", m_callId);
  m_callId = callId;
  TSP_TRACE(TRACE_DEVICE, "TspController> ExistedHTAPI hdCall = %d %sassociates with callId = %d, lineInst = %d, "
            "addressID = %d", m_hdCall, middle, callId, m_lineInst, m_addressId);
}

// The type is stored even when digits is null or empty, so m_digitsType alone does not prove that
// there are digits to send.
void TCallInfo::SetDigits(const char* digits, uint32_t type) {
  TSP_TRACE(TRACE_DEVICE, "SetDigits = %s", digits ? digits : "");
  CopyFieldText(m_szDigits, digits);
  m_digitsType = type;
}

// Text and type are reset together, because ToString decides by the type whether to show the
// digits.
void TCallInfo::ClearDigits() {
  TSP_TRACE(TRACE_DEVICE, "ClearDigits");
  std::memset(m_szDigits, 0, sizeof m_szDigits);
  m_digitsType = kDigitsNone;
}

void TCallInfo::SetDisplay(const char* text) {
  // Null means no change and keeps the old display; an empty text blanks it.
  if (!text) return;
  std::memset(m_szDisplay, 0, sizeof m_szDisplay);
  CopyFieldText(m_szDisplay, text);
}

// The array is indexed by CallCatalog, so its order must follow the enum's values; a value past
// the end, such as 9, yields "?".
const char* TCallInfo::GetCatalogName() const {
  static const char* const names[] = {"normal", "1stPartyConf", "consultConf", "consultConf2", "Conf",
                                      "1stPartyTransfer", "consultTransfer", "1stPartyBlindTransfer",
                                      "associateWithBlindTransfer"};
  return m_callCatalog < std::size(names) ? names[m_callCatalog] : "?";
}

// Indexed by DigitsType in the same way. Type 0 gives an empty name, which ToString never prints
// because it skips that type.
const char* TCallInfo::GetDigitsTypeName() const {
  static const char* const names[] = {"", "park#", "pickup#", "gpickup#", "forward#", "transf#"};
  return m_digitsType < std::size(names) ? names[m_digitsType] : "digitsTypeUnknow";
}

// Builds a one-line summary, adding catalog and digits only when they differ from their defaults.
// Handles appear here in decimal but in hexadecimal in both dumps: a handle shown as 4096 here
// reads 1000 there.
std::string TCallInfo::ToString() const {
  char text[1000] = "";
  AppendBounded(text, sizeof text, "hdCall = %d, addressID=%d, lineInst=%d, callId=%d, callState=%s, lankoState=%s",
                m_hdCall, m_addressId, m_lineInst, m_callId, GetLineCallStateName(m_dwCallState),
                GetLankoCallStateName(m_lankoState));
  if (m_callCatalog != kCatalogNormal) AppendBounded(text, sizeof text, ", catalog=%s", GetCatalogName());
  if (m_digitsType != kDigitsNone) AppendBounded(text, sizeof text, ", %s=%s", GetDigitsTypeName(), m_szDigits);
  return text;
}

// Traces each field as its own message and prints the call state as a raw hexadecimal value, where
// DumpTo prints its name.
void TCallInfo::Dump() const {
  TSP_TRACE(TRACE_DEVICE, "*******   Entering TCallInfo::Dump()   **********\n");
  TSP_TRACE(TRACE_DEVICE, "=========================\n");
  TSP_TRACE(TRACE_DEVICE, "hdParentCall = %x\n", m_hdParentCall);
  TSP_TRACE(TRACE_DEVICE, "htCall = %x\n", m_htCall);
  TSP_TRACE(TRACE_DEVICE, "hdCall = %x\n", m_hdCall);
  TSP_TRACE(TRACE_DEVICE, "hdConsultCall = %x\n", m_hdConsultCall);
  TSP_TRACE(TRACE_DEVICE, "hdConfCall = %x\n", m_hdConfCall);
  TSP_TRACE(TRACE_DEVICE, "CallID = %d\n", m_callId);
  TSP_TRACE(TRACE_DEVICE, "AddressID = %d\n", m_addressId);
  TSP_TRACE(TRACE_DEVICE, "CallState = %x\n", m_dwCallState);
  TSP_TRACE(TRACE_DEVICE, "DestAddress = %s\n", m_szDestAddress);
  TSP_TRACE(TRACE_DEVICE, "LineAddress = %s\n", m_szLineAddress);
  TSP_TRACE(TRACE_DEVICE, "LineID = %d\n", m_lineInst);
  TSP_TRACE(TRACE_DEVICE, "Origin = %x\n", m_dwOrigin);
  TSP_TRACE(TRACE_DEVICE, "CallType = %x\n", m_dwCallType);
  TSP_TRACE(TRACE_DEVICE, "=========================\n");
  TSP_TRACE(TRACE_DEVICE, "********  Leaving TCallInfo::Dump()    ***********\n");
}

void TCallInfo::DumpTo(ZvSafeString& out) const {
  // Clearing first makes each call replace what out held, which lets TCallInfoList::Dump reuse one
  // buffer for all its records.
  out.Assign("");
  out.AppendFormat("    hdCall = %x, hdParent = %x, Catalog = %s\n", m_hdCall, m_hdParentCall, GetCatalogName());
  out.AppendFormat("    CallID = %d, LineID = %d, lankoCalState=%s\n", m_callId, m_lineInst,
                   GetLankoCallStateName(m_lankoState));
  out.AppendFormat("    htCall = %x\n", m_htCall);
  out.AppendFormat("    hdConsultCall = %x\n", m_hdConsultCall);
  out.AppendFormat("    hdConfCall = %x\n", m_hdConfCall);
  out.AppendFormat("    AddressID = %d, CallState = LINECALLSTATE_%s\n", m_addressId,
                   GetLineCallStateName(m_dwCallState));
  out.AppendFormat("    DestAddress = %s\n", m_szDestAddress);
  out.AppendFormat("    LineAddress = %s\n", m_szLineAddress);
  out.AppendFormat("    Origin = %x\n", m_dwOrigin);
  out.AppendFormat("    CallType = %x\n", m_dwCallType);
  out.AppendFormat("    CloseCalled = %x\n", m_bCloseCalled ? 1u : 0u);
  out.AppendFormat("    RemoteMultiline = %x\n", m_remoteMultiline);
}

// ---- TMutex ---------------------------------------------------------------------------------------------

void TMutex::Lock() {
  // Before Create and after Close there is no state, and Lock then returns without holding
  // anything.
  if (!state_) return;
  std::unique_lock guard(state_->lock);
  const auto me = std::this_thread::get_id();
  // The inner lock is held just while owner and depth are read or changed; ownership itself lives
  // in those two fields. The predicate passes when nobody holds the mutex or this thread already
  // does, which is what makes it re-entrant.
  state_->released.wait(guard, [&] { return state_->depth == 0 || state_->owner == me; });
  state_->owner = me;
  ++state_->depth;
}

bool TMutex::TryLock(uint32_t timeoutMs) {
  if (!state_) return true;  // a failed wait counts as obtained, as it always has
  std::unique_lock guard(state_->lock);
  const auto me = std::this_thread::get_id();
  // The predicate is tested before any waiting, so a timeout of 0 is a single attempt. On a
  // timeout neither owner nor depth has changed, and the caller must not call Unlock for it.
  if (!state_->released.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                 [&] { return state_->depth == 0 || state_->owner == me; }))
    return false;
  state_->owner = me;
  ++state_->depth;
  return true;
}

void TMutex::Unlock() {
  if (!state_) return;
  std::unique_lock guard(state_->lock);
  if (state_->depth == 0 || state_->owner != std::this_thread::get_id()) return;  // not this thread's
  // Each successful Lock or TryLock needs its own Unlock: at depth 2 the first call only lowers it
  // to 1 and the thread remains the owner.
  if (--state_->depth == 0) {
    state_->owner = std::thread::id();
    // The inner lock is let go before the wake-up, so a woken thread does not run straight into
    // it.
    guard.unlock();
    state_->released.notify_all();
  }
}

// ---- TCallInfoList --------------------------------------------------------------------------------------

TCallInfoList::TCallInfoList() { mutex_.Create(); }

// Close destroys the mutex state, so no other thread may still be using or waiting for the list
// when it is destroyed.
TCallInfoList::~TCallInfoList() {
  calls_.clear();
  mutex_.Close();
}

// Stores a copy and returns a pointer to it. Records are held by unique_ptr, so the pointer stays
// valid when the vector grows. The trace is written before the duplicate checks and thus also
// appears for a record that is then turned down.
TCallInfo* TCallInfoList::insert(const TCallInfo& record, const char* file, int line, const char* tag) {
  TspTrace(TspTraceLocation(1, file, line), TRACE_DEVICE, "TspController> %s *** Insert call %s", tag ? tag : "",
           record.ToString().c_str());
  // One hold covers both checks and the push, so two threads cannot add the same handle. The Find
  // calls inside take the mutex again, which works because it is re-entrant.
  TMutexGuard guard(mutex_);
  // Calls that TAPI has not named yet all carry htCall 0: only a real handle must be unique.
  if (record.m_htCall != 0) {
    if (TCallInfo* present = FindByHtCall(record.m_htCall)) {
      TSP_TRACE(TRACE_DEVICE, "TspController>  Error in TCallInfoList::insert  because htCall = %x exist",
                record.m_htCall);
      return present;
    }
  }
  // Unlike htCall, a driver handle of 0 gets no exemption: a second record with hdCall 0 is
  // answered with the first one.
  if (TCallInfo* present = FindByHdCall(record.m_hdCall)) {
    TSP_TRACE(TRACE_DEVICE, "TspController> Error in TCallInfoList::insert  because hdCall = %x exist",
              record.m_hdCall);
    return present;
  }
  calls_.push_back(std::make_unique<TCallInfo>(record));
  return calls_.back().get();
}

// Destroys the record, so pointers to it from insert or a lookup become invalid. An unknown handle
// does nothing.
void TCallInfoList::remove(HDRVCALL hdCall) {
  TMutexGuard guard(mutex_);
  for (auto it = calls_.begin(); it != calls_.end(); ++it) {
    if ((*it)->m_hdCall != hdCall) continue;
    TSP_TRACE(TRACE_DEVICE, "TCallInfoList::remove call : htCall = %x  hdCall = %x callId = %d", (*it)->m_htCall,
              (*it)->m_hdCall, (*it)->m_callId);
    calls_.erase(it);
    // The loop must end here because erase invalidates the iterator; one pass is enough as insert
    // admits each hdCall once.
    return;
  }
}

// Only the first match goes. Several calls can carry htCall 0, so a caller passing 0 removes the
// oldest of them.
void TCallInfoList::RemoveByHtCall(HTAPICALL htCall, const char* file, int line, const char* tag) {
  TMutexGuard guard(mutex_);
  for (auto it = calls_.begin(); it != calls_.end(); ++it) {
    if ((*it)->m_htCall != htCall) continue;
    TspTrace(TspTraceLocation(1, file, line), TRACE_DEVICE, "TspController> %s *** remove call : htCall = %x  %s",
             tag ? tag : "", htCall, (*it)->ToString().c_str());
    // The trace above reads the record and so has to come before the erase.
    calls_.erase(it);
    return;
  }
}

void TCallInfoList::RemoveAll() {
  TMutexGuard guard(mutex_);
  if (!calls_.empty()) TSP_TRACE(TRACE_DEVICE, "Warning : still have some call");
  calls_.clear();
}

bool TCallInfoList::IsEmpty() {
  TMutexGuard guard(mutex_);
  return calls_.empty();
}

// The number can be out of date as soon as the guard is released, unless the caller holds the
// list's Lock around the call and its use.
int TCallInfoList::GetCount() {
  TMutexGuard guard(mutex_);
  return static_cast<int>(calls_.size());
}

// Positions follow insertion order and shift down after a removal, so a loop over GetCount and
// GetAt needs the list locked throughout. A position outside the list gives null.
TCallInfo* TCallInfoList::GetAt(int position) {
  TMutexGuard guard(mutex_);
  if (position < 0 || static_cast<size_t>(position) >= calls_.size()) return nullptr;
  return calls_[static_cast<size_t>(position)].get();
}

namespace {
// Returns the earliest inserted record that matches, or null. It takes no lock, so the caller must
// hold the mutex.
template <typename List, typename Match>
TCallInfo* FirstMatch(List& calls, Match match) {
  for (auto& call : calls)
    if (match(*call)) return call.get();
  return nullptr;
}
// An address of -1 means any address.
bool OnAddress(const TCallInfo& call, int32_t addressId) { return addressId == -1 || call.m_addressId == addressId; }
}  // namespace

TCallInfo* TCallInfoList::FindByHtCall(HTAPICALL htCall) {
  TMutexGuard guard(mutex_);
  return FirstMatch(calls_, [&](const TCallInfo& c) { return c.m_htCall == htCall; });
}

TCallInfo* TCallInfoList::FindByHdCall(HDRVCALL hdCall) {
  TMutexGuard guard(mutex_);
  return FirstMatch(calls_, [&](const TCallInfo& c) { return c.m_hdCall == hdCall; });
}

// With callId -1 this finds the oldest record still waiting for its call reference.
TCallInfo* TCallInfoList::FindByCallId(int32_t callId, int32_t addressId) {
  TMutexGuard guard(mutex_);
  return FirstMatch(calls_, [&](const TCallInfo& c) { return c.m_callId == callId && OnAddress(c, addressId); });
}

// The mask may join several states, and one shared bit is enough to match.
TCallInfo* TCallInfoList::FindByState(uint32_t stateMask, int32_t addressId) {
  TMutexGuard guard(mutex_);
  return FirstMatch(calls_,
                    [&](const TCallInfo& c) { return (c.m_dwCallState & stateMask) && OnAddress(c, addressId); });
}

// Leaves out records with call type 1, the calls in use on another phone.
TCallInfo* TCallInfoList::FindLocalByState(uint32_t stateMask, int32_t addressId) {
  TMutexGuard guard(mutex_);
  return FirstMatch(calls_, [&](const TCallInfo& c) {
    return c.m_dwCallType != 1 && (c.m_dwCallState & stateMask) && OnAddress(c, addressId);
  });
}

// Here an addressId of -1 is no wildcard: it matches only records without an address. Records
// without a call reference and the conference's own record are passed over.
TCallInfo* TCallInfoList::FindActiveOnAddress(int32_t addressId) {
  TMutexGuard guard(mutex_);
  return FirstMatch(calls_, [&](const TCallInfo& c) {
    return c.m_addressId == addressId && c.m_callId != -1 && c.m_callId != kConferenceCallId;
  });
}

TCallInfo* TCallInfoList::FindDigitMonitoring() {
  TMutexGuard guard(mutex_);
  return FirstMatch(calls_, [](const TCallInfo& c) { return c.m_dwDigitModes != 0; });
}

void TCallInfoList::Dump() {
  TMutexGuard guard(mutex_);
  TSP_TRACE(TRACE_DEVICE, "*******   Entering TCallInfoList::Dump()   **********\n");
  if (!calls_.empty()) {
    // One buffer serves all records. The mutex stays held for the whole loop, so count and the
    // positions remain true.
    ZvSafeString text(8192, false);
    const size_t count = calls_.size();
    for (size_t n = 1; n <= count; ++n) {
      calls_[n - 1]->DumpTo(text);
      TSP_TRACE(TRACE_DEVICE, "===================> #%zu / %zu\n%s", n, count, text.c_str());
    }
  }
  TSP_TRACE(TRACE_DEVICE, "********  Leaving TCallInfoList::Dump()    ***********\n");
}

// ---- ZvSafeString ---------------------------------------------------------------------------------------

ZvSafeString::ZvSafeString(int capacity, bool strict)
    : capacity_(capacity < 0 ? 0 : static_cast<size_t>(capacity)),
      limit_(capacity_ + 4),
      buffer_(capacity_ + 15, '\0'),
      strict_(strict) {}

// The clearing covers the text and the byte at the limit but not the guards, so damage to a guard
// byte is still there for CheckGuards to find. The text must not point into this buffer, as it is
// wiped before it is copied.
void ZvSafeString::Assign(const char* text) {
  length_ = 0;
  std::memset(buffer_.data(), 0, limit_ + 1);
  Append(text);
}

void ZvSafeString::Append(const char* text) {
  if (text) {
    const size_t room = limit_ - length_;
    // strnlen reads at most room bytes, so an overlong text is cut and a full buffer takes
    // nothing. Null adds nothing but still has the guards checked.
    const size_t n = strnlen(text, room);
    std::memcpy(buffer_.data() + length_, text, n);
    length_ += n;
    buffer_[length_] = '\0';
  }
  CheckGuards();
}

void ZvSafeString::AppendFormat(const char* format, ...) {
  if (length_ < limit_) {
    va_list args;
    va_start(args, format);
    // The size passed includes the byte for the NUL at the limit.
    const int n = std::vsnprintf(buffer_.data() + length_, limit_ - length_ + 1, format, args);
    va_end(args);
    // vsnprintf returns the length the whole piece would have had, hence the clamp. With a limit
    // of 14 and 12 characters used, a piece of 5 writes 2, returns 5, and length_ becomes 14, not
    // 17.
    if (n > 0) length_ = std::min(limit_, length_ + static_cast<size_t>(n));
    buffer_[length_] = '\0';
  }
  CheckGuards();
}

const char* ZvSafeString::c_str() {
  CheckGuards();
  buffer_[limit_] = '\0';
  return buffer_.data();
}

// For capacity 10 the limit is 14 and the buffer has 25 bytes: text in 0 to 13, its last possible
// NUL at 14, guards in 15 to 24. A non-zero guard aborts the process.
void ZvSafeString::CheckGuards() const {
  // The byte at the limit holds the text's end; the guards follow it.
  for (size_t i = limit_ + 1; i < buffer_.size(); ++i)
    if (buffer_[i] != '\0') std::abort();
  // Strict mode also demands zeros from capacity - 1 up to the limit, so with capacity 10 a text
  // may have 9 characters; a tenth aborts.
  if (strict_ && capacity_ > 0)
    for (size_t i = capacity_ - 1; i <= limit_ && i < buffer_.size(); ++i)
      if (buffer_[i] != '\0') std::abort();
}

// ---- AppendTapiString -----------------------------------------------------------------------------------

bool AppendTapiString(void* record, const char* text, uint32_t* sizeField, uint32_t* offsetField,
                      uint32_t* neededSize) {
  const std::u16string wide = platform::telephony::Utf8ToUtf16(text ? text : "");
  // The size counts the terminating NUL: "abc" takes (3 + 1) * 2 = 8 bytes. It is added to the
  // needed size even when the text does not fit, so the client can learn how large a record to
  // supply.
  const uint32_t bytes = static_cast<uint32_t>((wide.size() + 1) * sizeof(char16_t));
  *neededSize += bytes;
  auto* header = static_cast<uint32_t*>(record);  // dwTotalSize, dwNeededSize, dwUsedSize
  const uint32_t total = header[0];
  const uint32_t used = header[2];
  // Testing total < used first keeps the unsigned subtraction from wrapping. With total 100, used
  // 96 and 8 bytes wanted, only 4 are left, so the call fails and the size and offset fields stay
  // untouched.
  if (total < used || total - used < bytes) return false;
  std::memcpy(static_cast<uint8_t*>(record) + used, wide.c_str(), bytes);
  *sizeField = bytes;
  *offsetField = used;
  // Moves the free position behind this text, so the next call appends after it.
  header[2] = used + bytes;
  return true;
}

// ---- line records ---------------------------------------------------------------------------------------

std::string LankoLineInfo::ToString() {
  // The lambda takes its argument by reference because it returns a pointer into that string; a
  // copy would be gone before snprintf reads it.
  auto shown = [](const std::string& text) { return text.empty() ? "<null>" : text.c_str(); };
  char text[1024];
  std::snprintf(text, sizeof text, "%d;%d;%d;%d;%d;%s;%s;%s;%s;%s;%s", channels, monitorType, lineInstance,
                inactive, autoLine ? 1 : 0, shown(forwardAll), shown(forwardBusy), shown(forwardNoAnswer),
                shown(extraNumber), shown(label), shown(displayName));
  // The text, cut at 1023 characters, is also kept in the record, which is why this method is not
  // const.
  textForm = text;
  return textForm;
}

// strtol stops at the first character that is no digit: "12a" gives 12, "007" gives 7 and an empty
// text 0. The text form is kept beside it and preserves leading zeros.
SpecialLine::SpecialLine(const std::string& lineNumber, uint32_t instance, uint32_t isConfigured)
    : number(lineNumber),
      numberValue(static_cast<int32_t>(std::strtol(lineNumber.c_str(), nullptr, 10))),
      lineInstance(instance),
      configured(isConfigured) {}
