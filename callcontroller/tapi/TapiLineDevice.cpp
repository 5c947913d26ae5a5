/*
 * Drives one TAPI line: opens it, issues call, transfer, conference, park and forward requests on
 * it, and sends the provider's own feature codes. Most requests are asynchronous: the call returns
 * a positive request id or a negative error, Issued keeps that in m_dwReply, and the outcome
 * arrives later as a reply. Open has to succeed first, since it sets the handles and the version
 * the other methods use. The call handles m_hCall, m_hCallConsult and m_hCallConference are shared
 * state: one method has TAPI fill them and later ones act on them. Record blocks belong to the
 * object and are reused between queries.
 */
#include "callcontroller/tapi/TapiLineDevice.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "callcontroller/app/Trace.h"
#include "callcontroller/tapi/TapiBuffer.h"
#include "platform/base/base.h"

namespace {
bool HasText(const char* text) { return text && *text; }

// A text copied into a fixed room of a block, cut to leave its NUL.
void PutText(uint8_t* room, size_t size, const char* text) {
  // A null text leaves the room as it was, so callers pass a zeroed block. The size must be at
  // least 1, or size - 1 would wrap.
  if (!text) return;
  size_t n = std::min(std::strlen(text), size - 1);
  std::memcpy(room, text, n);
  room[n] = 0;
}

// Copied bytewise, so the place in the block need not be aligned; the value keeps the machine's
// byte order.
void PutWord(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }
}  // namespace

// The call-info block is allocated once and used for every call queried later. If the allocation
// fails it stays null, which GetCallInfo tests before using it.
TTapiLineDevice::TTapiLineDevice(TTapiSession* session) : TTapiDevice(session) {
  m_lpCallInfo = static_cast<LINECALLINFO*>(CheckAndReAllocBuffer(nullptr, kCallInfoSize));
}

// Park strings still waiting for a reply belong to this object as much as the record blocks do, so
// they are released here too.
TTapiLineDevice::~TTapiLineDevice() {
  for (auto& [id, text] : parkStrings_) FreeTapiBuffer(text);
  FreeTapiBuffer(m_lpDevCaps);
  FreeTapiBuffer(m_lpAddressCaps);
  FreeTapiBuffer(m_lpCallInfo);
}

// Keeps the immediate result of a request for the caller to read from m_dwReply and traces it when
// negative. Several methods return true whatever TAPI answered, so this is where a refused request
// shows.
int32_t TTapiLineDevice::Issued(const char* what, int32_t result) {
  m_dwReply = result;
  if (result < 0) TraceOut("%s failed: %08X", what, static_cast<uint32_t>(result));
  return result;
}

// Negotiates the version anew on each call and then reads the capabilities with it, so m_hLineApp
// and m_dwDeviceID must be set beforehand. The result stays owned by the object and is replaced by
// the next call.
LINEDEVCAPS* TTapiLineDevice::GetDeviceCaps() {
  m_dwAPIVersion = kTapiApiVersion;
  uint64_t extension = 0;
  lineNegotiateAPIVersion(m_hLineApp, m_dwDeviceID, kTapiLowVersion, kTapiHighVersion, &m_dwAPIVersion, &extension);
  // FetchRecord may free or move the old block, so its result has to be stored even when it is
  // null; otherwise the member would point to freed memory.
  m_lpDevCaps = FetchRecord(m_lpDevCaps, kDevCapsStartSize, [this](LINEDEVCAPS* caps) {
    return lineGetDevCaps(m_hLineApp, m_dwDeviceID, m_dwAPIVersion, 0, caps);
  });
  return m_lpDevCaps;
}

// Uses the version left by the last GetDeviceCaps. There is one block for all addresses: asking
// for address 1 overwrites or frees what was returned for address 0.
LINEADDRESSCAPS* TTapiLineDevice::GetAddressCaps(uint32_t addressId) {
  m_lpAddressCaps = FetchRecord(m_lpAddressCaps, kAddressCapsStartSize, [this, addressId](LINEADDRESSCAPS* caps) {
    return lineGetAddressCaps(m_hLineApp, m_dwDeviceID, addressId, m_dwAPIVersion, 0, caps);
  });
  return m_lpAddressCaps;
}

// Opens the line only if the device can carry interactive voice calls. On a line already open it
// returns true at once and does not look at the device id given. The last two arguments are not
// used.
bool TTapiLineDevice::Open(HLINEAPP lineApp, uint32_t deviceId, uint32_t, uint32_t) {
  if (!lineApp) return false;
  if (m_bOpened) return true;
  m_hLineApp = lineApp;
  m_dwDeviceID = deviceId;
  m_dwReply = 0;
  m_dwAPIVersion = kTapiApiVersion;
  // Reads the handle and device id stored just above, and also settles the version that lineOpen
  // is given.
  LINEDEVCAPS* caps = GetDeviceCaps();
  if (caps && (caps->dwBearerModes & LINEBEARERMODE_VOICE) &&
      (caps->dwMediaModes & LINEMEDIAMODE_INTERACTIVEVOICE)) {
    // Owner privilege is needed to control calls, monitor privilege to see those that others own.
    // lineOpen answers at once, so 0 means success here and not a request id.
    if (lineOpen(m_hLineApp, m_dwDeviceID, &m_hLine, m_dwAPIVersion, 0, 0,
                 LINECALLPRIVILEGE_OWNER | LINECALLPRIVILEGE_MONITOR, LINEMEDIAMODE_INTERACTIVEVOICE,
                 nullptr) == 0) {
      m_bOpened = 1;
      return true;
    }
  }
  // A device that was not opened keeps no capabilities; the pointer is cleared so that the
  // destructor does not free the block a second time.
  FreeTapiBuffer(m_lpDevCaps);
  m_lpDevCaps = nullptr;
  return false;
}

// Closes the line and drops what was tied to it. Park results already moved to parkedAt_ stay
// readable through ParkedAt.
bool TTapiLineDevice::Close() {
  if (m_hLine) m_dwReply = lineClose(m_hLine);
  FreeTapiBuffer(m_lpDevCaps);
  m_lpDevCaps = nullptr;
  m_bOpened = 0;
  // No reply comes for a closed line's requests: their result strings go now.
  for (auto& [id, text] : parkStrings_) FreeTapiBuffer(text);
  parkStrings_.clear();
  return true;
}

bool TTapiLineDevice::ShowConfigDialog(uintptr_t owner) {
  lineConfigDialog(m_dwDeviceID, owner, nullptr);
  return true;
}

// Chooses which line and address state changes TAPI reports. It completes at once with 0 or an
// error, and that result goes to the debug output, not to m_dwReply.
bool TTapiLineDevice::SetStatusMessages(uint32_t lineStates, uint32_t addressStates) {
  if (!m_hLine || !m_bOpened) return false;
  platform::DebugOutput("<LineSetStatusMsg>");
  int32_t result = lineSetStatusMessages(m_hLine, lineStates, addressStates);
  if (result != 0) {
    char text[96];
    std::snprintf(text, sizeof text, "lineSetStatusMessages hLine=%lx error=%lx", static_cast<unsigned long>(m_hLine),
                  static_cast<unsigned long>(static_cast<uint32_t>(result)));
    platform::DebugOutput(text);
  }
  return result == 0;
}

// Returns the call's state, or 0 when there is no call or the query fails. It also claims
// ownership when another application holds the call, and the request methods below call it for
// that effect alone, before they act on the call.
uint32_t TTapiLineDevice::GetCallState(HCALL call) {
  if (!call) return 0;
  void* buffer = CheckAndReAllocBuffer(nullptr, sizeof(LINECALLSTATUS));
  if (!buffer) return 0;
  auto* status = static_cast<LINECALLSTATUS*>(buffer);
  uint32_t state = 0;
  if (lineGetCallStatus(call, status) == 0) {
    // The state returned is the one read before the privilege changes; the status is not read
    // again afterwards.
    if (!(status->dwCallPrivilege & LINECALLPRIVILEGE_OWNER)) {
      platform::DebugOutput("*** Taking over call ownership");
      lineSetCallPrivilege(call, LINECALLPRIVILEGE_OWNER);
    }
    state = status->dwCallState;
  }
  FreeTapiBuffer(buffer);
  return state;
}

// True means that TAPI accepted the request, not that the call is connected. TAPI writes the new
// call's handle to m_hCall, so that member must outlive the request.
bool TTapiLineDevice::MakeCall(const char* number) {
  if (!m_bOpened) return false;
  return Issued("lineMakeCall", lineMakeCall(m_hLine, &m_hCall, number, 0, nullptr)) > 0;
}

bool TTapiLineDevice::MakeCall(const char* number, uint32_t addressId) {
  if (!m_bOpened) return false;
  // The parameters place the call on the given address. If the block cannot be allocated, params
  // is null and the call goes out as in the overload without an address.
  LINECALLPARAMS* params = CreateCallParams(nullptr, addressId);
  int32_t result = Issued("lineMakeCall", lineMakeCall(m_hLine, &m_hCall, number, 0, params));
  FreeTapiBuffer(params);
  return result > 0;
}

// True tells only that the line was open; whether TAPI took the request is seen in m_dwReply.
// Drop, Hold, Unhold, Redirect and BlindTransfer answer the same way.
bool TTapiLineDevice::Dial(HCALL call, const char* digits) {
  if (!m_bOpened) return false;
  GetCallState(call);
  Issued("lineDial", lineDial(call, digits, 0));
  return true;
}

bool TTapiLineDevice::Answer(HCALL call) {
  if (!m_bOpened) return false;
  Issued("lineAnswer", lineAnswer(call, nullptr, 0));
  // Makes the answered call the current one, so that a later Redirect or BlindTransfer, which take
  // no call, act on it.
  m_hCall = call;
  return true;
}

// Works on the current call in m_hCall, so the handle has to be in that member before this is
// called.
bool TTapiLineDevice::Accept() {
  if (!m_bOpened) return false;
  Issued("lineAccept", lineAccept(m_hCall, nullptr, 0));
  return true;
}

bool TTapiLineDevice::Drop(HCALL call) {
  if (!m_bOpened) return false;
  GetCallState(call);
  Issued("lineDrop", lineDrop(call, nullptr, 0));
  return true;
}

bool TTapiLineDevice::HangupCall(HCALL call) { return Drop(call); }

bool TTapiLineDevice::Hold(HCALL call) {
  if (!m_bOpened) return false;
  GetCallState(call);
  Issued("lineHold", lineHold(call));
  return true;
}

bool TTapiLineDevice::Unhold(HCALL call) {
  if (!m_bOpened) return false;
  GetCallState(call);
  Issued("lineUnhold", lineUnhold(call));
  return true;
}

bool TTapiLineDevice::Redirect(const char* number) {
  if (!m_bOpened) return false;
  GetCallState(m_hCall);
  Issued("lineRedirect", lineRedirect(m_hCall, number, 0));
  return true;
}

bool TTapiLineDevice::BlindTransfer(const char* number) {
  if (!m_bOpened) return false;
  GetCallState(m_hCall);
  Issued("lineBlindTransfer", lineBlindTransfer(m_hCall, number, 0));
  return true;
}

// Notes a number to be dialed later on the consultation call, cut to the size of PendingNumber.
// Transfer and conference share that buffer but have separate marks. Without a number only the
// mark is cleared and the old text stays, so the mark must be tested first.
void TTapiLineDevice::SetPending(const char* number, uint32_t& mark) {
  if (HasText(number)) {
    std::snprintf(PendingNumber, sizeof PendingNumber, "%s", number);
    mark = 1;
  } else {
    mark = 0;
  }
}

// Starts a consultation call for a transfer. The result points to the member m_hCallConsult, which
// conference and forward requests use as well, so a later one can change what the caller sees
// through it. Null is returned only when the line is not open.
HCALL* TTapiLineDevice::SetupTransfer(HCALL call, const char* number) {
  if (!m_bOpened) return nullptr;
  GetCallState(call);
  m_hCallConsultFrom = call;
  Issued("lineSetupTransfer", lineSetupTransfer(call, &m_hCallConsult, nullptr));
  SetPending(number, PendingXsferDialing);
  return &m_hCallConsult;
}

bool TTapiLineDevice::CompleteTransfer(HCALL call) { return CompleteTransfer(call, m_hCallConsult); }

bool TTapiLineDevice::CompleteTransfer(HCALL call, HCALL consult) {
  if (!m_bOpened) return false;
  GetCallState(call);
  // The null stands for the conference handle, which is not needed because the mode asks for a
  // plain transfer and not for a three-way call.
  Issued("lineCompleteTransfer", lineCompleteTransfer(call, consult, nullptr, LINETRANSFERMODE_TRANSFER));
  return true;
}

// Begins a conference from an existing call: TAPI fills in both the conference handle and the
// first consultation call. CompleteConference without a consultation handle later joins these two.
HCALL* TTapiLineDevice::SetupConference(HCALL call, const char* number, uint32_t parties) {
  if (!m_bOpened) return nullptr;
  GetCallState(call);
  m_hCallConsultFrom = call;
  Issued("lineSetupConference",
         lineSetupConference(call, m_hLine, &m_hCallConference, &m_hCallConsult, parties, nullptr));
  SetPending(number, PendingConferDialing);
  return &m_hCallConsult;
}

// Prepares one more party for a running conference. The new consultation call replaces the
// previous handle in m_hCallConsult, so the earlier party should have been joined by then.
HCALL* TTapiLineDevice::AddToConference(HCALL conference, const char* number) {
  if (!m_bOpened) return nullptr;
  GetCallState(conference);
  m_hCallConsultFrom = conference;
  Issued("linePrepareAddToConference", linePrepareAddToConference(conference, &m_hCallConsult, nullptr));
  SetPending(number, PendingConferDialing);
  return &m_hCallConsult;
}

bool TTapiLineDevice::CompleteConference(HCALL conference, HCALL consult) {
  if (!m_bOpened) return false;
  // Both calls are needed for the join, so ownership is claimed for each of them.
  GetCallState(conference);
  GetCallState(consult);
  Issued("lineAddToConference", lineAddToConference(conference, consult));
  return true;
}

// The argument is not used; the handles stored by SetupConference and AddToConference decide which
// calls are joined.
bool TTapiLineDevice::CompleteConference(HCALL) { return CompleteConference(m_hCallConference, m_hCallConsult); }

bool TTapiLineDevice::DropFromConference(HCALL call) {
  if (!m_bOpened) return false;
  // With no call there is nothing to remove: the answer is true, and m_dwReply keeps the result of
  // the request before.
  if (!call) return true;
  GetCallState(call);
  Issued("lineRemoveFromConference", lineRemoveFromConference(call));
  return true;
}

// Takes the last party to be the call in m_hCallConsult, the handle most recently set up for
// consultation.
bool TTapiLineDevice::DropLastFromConference() {
  if (!m_bOpened) return false;
  if (m_hCallConsult) {
    GetCallState(m_hCallConsult);
    Issued("lineRemoveFromConference", lineRemoveFromConference(m_hCallConsult));
  }
  return true;
}

// With an address the call is parked there. Without one the switch picks the place and reports it
// in a string, which ReplyArrived later moves to where ParkedAt finds it under the request id. The
// string argument is not filled.
bool TTapiLineDevice::Park(HCALL call, const char* address, std::string*) {
  if (!m_bOpened || !call) return false;
  if (HasText(address)) {
    Issued("linePark", linePark(call, LINEPARKMODE_DIRECTED, address, nullptr));
    return true;
  }
  auto* text = static_cast<VARSTRING*>(CheckAndReAllocBuffer(nullptr, kParkStringSize));
  if (!text) return false;
  text->dwStringFormat = STRINGFORMAT_ASCII;
  text->dwStringSize = kParkStringRoom;
  // The room for the text begins right behind the fixed part, so kParkStringSize must cover
  // sizeof(VARSTRING) plus kParkStringRoom. The block's total size was already set by
  // CheckAndReAllocBuffer.
  text->dwStringOffset = sizeof(VARSTRING);
  int32_t result = Issued("linePark", linePark(call, LINEPARKMODE_NONDIRECTED, nullptr, text));
  if (result > 0) {
    // The string is filled when the request completes, which may be before this line: keep it until the
    // reply is handled.
    parkStrings_[static_cast<uint32_t>(result)] = text;
  } else {
    FreeTapiBuffer(text);
  }
  return true;
}

// Finishes an undirected park. Ids of other requests are not in parkStrings_ and are passed over.
// The block is freed on success and failure alike, but only a successful reply with a usable
// string leaves an entry for ParkedAt.
void TTapiLineDevice::ReplyArrived(uint32_t requestId, int32_t result) {
  auto it = parkStrings_.find(requestId);
  if (it == parkStrings_.end()) return;
  VARSTRING* text = it->second;
  // Offset and size come back from the provider, so they are checked against the block. The sum is
  // made in 64 bits: 0xFFFFFFFF plus 2 would wrap to 1 and pass.
  if (result == 0 && text->dwStringSize > 0 && text->dwStringOffset >= sizeof(VARSTRING) &&
      static_cast<uint64_t>(text->dwStringOffset) + text->dwStringSize <= kParkStringSize) {
    const char* start = reinterpret_cast<const char*>(text) + text->dwStringOffset;
    parkedAt_[requestId] = std::string(start, strnlen(start, text->dwStringSize));
  }
  FreeTapiBuffer(text);
  parkStrings_.erase(it);
}

// An empty text means that the reply has not come, that the park failed or that the id is unknown.
std::string TTapiLineDevice::ParkedAt(uint32_t requestId) const {
  auto it = parkedAt_.find(requestId);
  return it == parkedAt_.end() ? std::string() : it->second;
}

HCALL TTapiLineDevice::Unpark(uint32_t addressId, const char* address) {
  if (!m_bOpened) return 0;
  Issued("lineUnpark", lineUnpark(m_hLine, addressId, &m_hCall, address));
  return m_hCall;
}

HCALL TTapiLineDevice::Pickup(uint32_t addressId, const char* destination, const char* groupId) {
  if (!m_bOpened) return 0;
  Issued("linePickup", linePickup(m_hLine, addressId, &m_hCall, destination, groupId));
  return m_hCall;
}

// Builds a list with one unconditional entry whose caller and destination address are both the
// number. For "1234" n is 5: the caller address lies at kForwardListFixed, the destination 5 bytes
// further, and the last 5 bytes stay zero. The number must not be null.
std::vector<uint8_t> TTapiLineDevice::ForwardList(const char* number) {
  uint32_t n = static_cast<uint32_t>(std::strlen(number) + 1);
  std::vector<uint8_t> list(kForwardListFixed + 3 * n, 0);
  auto* header = reinterpret_cast<LINEFORWARDLIST*>(list.data());
  header->dwTotalSize = static_cast<uint32_t>(list.size());
  header->dwNumEntries = 1;
  LINEFORWARD& entry = header->ForwardList[0];
  entry.dwForwardMode = LINEFORWARDMODE_UNCOND;
  entry.dwCallerAddressSize = n;
  entry.dwCallerAddressOffset = kForwardListFixed;
  entry.dwDestCountryCode = 0;
  entry.dwDestAddressSize = n;
  entry.dwDestAddressOffset = kForwardListFixed + n;
  std::memcpy(list.data() + kForwardListFixed, number, n);
  std::memcpy(list.data() + kForwardListFixed + n, number, n);
  return list;
}

bool TTapiLineDevice::Forward(bool off, uint32_t addressId, const char* number, uint32_t) {
  if (!m_bOpened) return false;
  std::vector<uint8_t> list;
  if (!off && number) list = ForwardList(number);
  // A null list tells TAPI to cancel forwarding, so off and a missing number have the same effect.
  // An empty but non-null number still builds a list.
  auto* forward = list.empty() ? nullptr : reinterpret_cast<const LINEFORWARDLIST*>(list.data());
  // Forwarding starts from no call, so a source left by an earlier transfer or conference must not
  // stay paired with the consultation handle.
  m_hCallConsultFrom = 0;
  return Issued("lineForward", lineForward(m_hLine, 1, addressId, forward, 0, &m_hCallConsult, nullptr)) >= 0;
}

bool TTapiLineDevice::Forward(bool off, const char* number) { return Forward(off, 0, number, 0); }
// The empty number gives a forward entry whose addresses hold just a NUL; CancelDND sends no list
// at all.
bool TTapiLineDevice::SetDND() { return Forward(false, ""); }
bool TTapiLineDevice::CancelDND() { return Forward(true, ""); }

// Reads the call's record into the shared block. True says only that the block exists; the query's
// own result is in m_dwReply, which GetCallReference tests as well.
bool TTapiLineDevice::GetCallInfo(HCALL call, uint32_t* deviceId, uint32_t* addressId) {
  if (!m_lpCallInfo) return false;
  // Set again before each query, since TAPI takes the room it may fill from this field.
  m_lpCallInfo->dwTotalSize = kCallInfoSize;
  m_dwReply = lineGetCallInfo(call, m_lpCallInfo);
  // When the record names another device, this line's own id is put in its place. The address is
  // then set to 0, because an address id has meaning only within its device.
  if (m_lpCallInfo->dwLineDeviceID != m_dwDeviceID) {
    m_lpCallInfo->dwLineDeviceID = m_dwDeviceID;
    m_lpCallInfo->dwAddressID = 0;
  }
  if (deviceId) *deviceId = m_lpCallInfo->dwLineDeviceID;
  if (addressId) *addressId = m_lpCallInfo->dwAddressID;
  return true;
}

uint32_t TTapiLineDevice::GetCallReference(HCALL call) {
  if (!GetCallInfo(call, nullptr, nullptr) || m_dwReply != 0) return 0;
  return m_lpCallInfo->dwCallID;
}

// Returns true if at least one text was copied. Name and display are emptied first, while number
// keeps what the caller had in it when the record holds none. Any of the three may be null.
bool TTapiLineDevice::GetCallerID(HCALL call, std::string* number, std::string* name, std::string* display) {
  if (name) name->clear();
  if (display) display->clear();
  if (!GetCallInfo(call, nullptr, nullptr)) return false;
  const LINECALLINFO& info = *m_lpCallInfo;
  const auto* base = reinterpret_cast<const char*>(m_lpCallInfo);
  bool copied = false;
  // Testing the offset first keeps the subtraction from wrapping. If the block were 1000 bytes,
  // offset 990 would allow a size of up to 10 and offset 1000 none.
  auto copy = [&](std::string* place, uint32_t size, uint32_t offset) {
    if (!place || size == 0) return;
    // Only what lies inside the record that TAPI filled.
    if (offset >= kCallInfoSize || size > kCallInfoSize - offset) return;
    *place = std::string(base + offset, strnlen(base + offset, size));
    copied = true;
  };
  // The text wanted is the other party's: the called one if this side placed the call, otherwise
  // the caller.
  if (info.dwOrigin == LINECALLORIGIN_OUTBOUND) {
    copy(number, info.dwCalledIDSize, info.dwCalledIDOffset);
    copy(name, info.dwCalledIDNameSize, info.dwCalledIDNameOffset);
  } else {
    copy(number, info.dwCallerIDSize, info.dwCallerIDOffset);
    copy(name, info.dwCallerIDNameSize, info.dwCallerIDNameOffset);
  }
  copy(display, info.dwDisplaySize, info.dwDisplayOffset);
  return copied;
}

// Prepares a voice call on one address. A buffer passed in may be freed and replaced, so the
// caller must go on with the returned pointer and release that one.
LINECALLPARAMS* TTapiLineDevice::CreateCallParams(LINECALLPARAMS* buffer, uint32_t addressId) {
  auto* params = static_cast<LINECALLPARAMS*>(CheckAndReAllocBuffer(buffer, kCallParamsSize));
  if (!params) return nullptr;
  params->dwBearerMode = LINEBEARERMODE_VOICE;
  params->dwMinRate = 0;
  params->dwMaxRate = 0;
  params->dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
  params->dwCallParamFlags = LINECALLPARAMFLAGS_IDLE;
  params->dwAddressMode = LINEADDRESSMODE_ADDRESSID;
  params->dwAddressID = addressId;
  // The displayable address is the single zero byte behind the struct, an empty text.
  // kCallParamsSize must therefore be larger than sizeof(LINECALLPARAMS).
  params->dwDisplayableAddressSize = 1;
  params->dwDisplayableAddressOffset = sizeof(LINECALLPARAMS);
  return params;
}

// ---- device-specific features

bool TTapiLineDevice::Feature(uint32_t code, const char* text) {
  if (!m_bOpened) return false;
  // TAPI takes a writable block, hence the copy. The size leaves out the NUL: "123" is sent as 3
  // bytes, and a null text as a null block of size 0.
  std::string block = text ? text : "";
  int32_t result = Issued("lineDevSpecificFeature",
                          lineDevSpecificFeature(m_hLine, code, text ? block.data() : nullptr,
                                                 static_cast<uint32_t>(block.size())));
  char line[64];
  std::snprintf(line, sizeof line, "**** lineDevSpecificFeature() returned %lx",
                static_cast<unsigned long>(static_cast<uint32_t>(result)));
  platform::DebugOutput(line);
  return result >= 0;
}

bool TTapiLineDevice::FeatureDevSpecific(uint32_t code, void* block, uint32_t size) {
  return Issued("lineDevSpecificFeature", lineDevSpecificFeature(m_hLine, code, block, size)) >= 0;
}

// Sends the text in a block of fixed size, filled up with zeros; a longer text is cut so that a
// NUL remains.
bool TTapiLineDevice::FeaturePressButton(const char* text) {
  if (!text) return false;
  std::vector<uint8_t> block(kPressButtonTextBlock, 0);
  PutText(block.data(), block.size(), text);
  return FeatureDevSpecific(PHONEBUTTONFUNCTION_PRESSBUTTON, block.data(), kPressButtonTextBlock);
}

// The id takes bytes 0 to 3 and the text starts at 4, so kPressButtonIdBlock must hold at least 4
// + kButtonTextRoom bytes.
bool TTapiLineDevice::FeaturePressButton(uint32_t id, const char* text) {
  uint8_t block[kPressButtonIdBlock] = {};
  PutWord(block, id);
  PutText(block + 4, kButtonTextRoom, text);
  return FeatureDevSpecific(PHONEBUTTONFUNCTION_PRESSBUTTON, block, sizeof block);
}

bool TTapiLineDevice::FeaturePressButton(uint32_t lineInstance, uint32_t callRef, uint32_t buttonId) {
  TraceOut("[TTapiLineDevice::FeaturePressButtonWithInfo]: PHONEBUTTONFUNCTION_PRESSBUTTONWITHINFO");
  TraceOut("[TTapiLineDevice::FeaturePressButtonWithInfo]: ButtonID:%d, LineID:%d, CallID:%d",
           static_cast<int>(buttonId), static_cast<int>(lineInstance), static_cast<int>(callRef));
  // The provider gets three words in this order, 12 bytes in all; the trace above lists them in
  // another order.
  uint32_t block[3] = {lineInstance, callRef, buttonId};
  return FeatureDevSpecific(PHONEBUTTONFUNCTION_PRESSBUTTONWITHINFO, block, sizeof block);
}

// Sends the same block layout as the button overload but returns TAPI's result itself, so the
// caller can match the request id with its reply.
int32_t TTapiLineDevice::FeaturePressLankoSoftKey(uint32_t lineInstance, uint32_t callRef, uint32_t softKeyId) {
  TraceOut("[TTapiLineDevice::FeaturePressButtonWithInfo]: PHONEBUTTONFUNCTION_PRESSBUTTONWITHINFO");
  TraceOut("[TTapiLineDevice::FeaturePressButtonWithInfo]: lankoSoftKeyID:%d, lankoLineInstance:%d, lankoCallRef:%d",
           static_cast<int>(softKeyId), static_cast<int>(lineInstance), static_cast<int>(callRef));
  uint32_t block[3] = {lineInstance, callRef, softKeyId};
  return Issued("lineDevSpecificFeature",
                lineDevSpecificFeature(m_hLine, PHONEBUTTONFUNCTION_PRESSBUTTONWITHINFO, block, sizeof block));
}

bool TTapiLineDevice::FeatureDND(uint32_t lineInstance, uint32_t callRef) {
  return FeaturePressButton(lineInstance, callRef, kDndButtonId);
}
bool TTapiLineDevice::FeatureDND() { return FeaturePressButton("22"); }
// Logon and logoff share one code and differ only in whether a text is sent, so a null text here
// acts as a logoff. Forward on and off work the same way.
bool TTapiLineDevice::FeatureLogon(const char* text) { return Feature(PHONEBUTTONFUNCTION_LOGON, text); }
bool TTapiLineDevice::FeatureLogoff() { return Feature(PHONEBUTTONFUNCTION_LOGON, nullptr); }
bool TTapiLineDevice::FeatureMakeBusy() { return Feature(PHONEBUTTONFUNCTION_MAKEBUSY, nullptr); }
bool TTapiLineDevice::FeatureClosed() { return Feature(PHONEBUTTONFUNCTION_CLOSED, nullptr); }

// The block holds the first flag at 0, the id at 4, the text from 8 and the second flag at 60. The
// text thus has at most 52 bytes before it would run into that flag, and the block needs at least
// 64.
bool TTapiLineDevice::FeatureExt(uint32_t id, const char* text, bool first, bool second) {
  uint8_t block[kExtFeatureBlock] = {};
  PutWord(block, first ? 1 : 0);
  PutWord(block + 4, id);
  PutText(block + 8, kButtonTextRoom, text);
  PutWord(block + 60, second ? 1 : 0);
  return FeatureDevSpecific(PHONEBUTTONFUNCTION_EXTENDED, block, sizeof block);
}

bool TTapiLineDevice::FeatureForwardOn(const char* number) { return Feature(PHONEBUTTONFUNCTION_FORWARD, number); }
bool TTapiLineDevice::FeatureForwardOff() { return Feature(PHONEBUTTONFUNCTION_FORWARD, nullptr); }
bool TTapiLineDevice::SetMute(bool) { return Feature(PHONEBUTTONFUNCTION_MUTE, nullptr); }
bool TTapiLineDevice::SetSpeaker(bool on) {
  return Feature(on ? PHONEBUTTONFUNCTION_SPEAKERON : PHONEBUTTONFUNCTION_SPEAKEROFF, nullptr);
}

void TTapiLineDevice::Dump() const {
  const std::string stars(37, '*');
  TraceOut("%s", stars.c_str());
  TraceOut("m_hLineApp = %X", m_hLineApp);
  TraceOut("m_hLine = %X", m_hLine);
  TraceOut("m_dwDeviceID = %X", m_dwDeviceID);
  TraceOut("m_dwReply = %X", static_cast<uint32_t>(m_dwReply));
  TraceOut("m_dwIndex = %X", m_dwIndex);
  TraceOut("m_hCall = %X", m_hCall);
  TraceOut("m_hCallOffering = %X", m_hCallOffering);
  TraceOut("m_hCallConference = %X", m_hCallConference);
  TraceOut("m_hCallConsult = %X", m_hCallConsult);
  TraceOut("m_dwAPIVersion = %X", m_dwAPIVersion);
  TraceOut("m_bOpened = %X", m_bOpened);
  // Pointers are cut to their low 32 bits to match %X, so on a 64-bit system the traced value is
  // only part of the address.
  TraceOut("m_lpTapiSession = %X", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_lpTapiSession)));
  TraceOut("m_dwCallState = %X", m_dwCallState);
  TraceOut("PendingXsferDialing = %X", PendingXsferDialing);
  TraceOut("PendingConferDialing = %X", PendingConferDialing);
  TraceOut("m_lpCallInfo = %X", static_cast<uint32_t>(reinterpret_cast<uintptr_t>(m_lpCallInfo)));
  TraceOut("%s", stars.c_str());
}
