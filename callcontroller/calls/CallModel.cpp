/*
 * Keeps a table of call rows in step with the telephony devices and turns user requests on a row
 * into device requests. Start-up initialises the session, picks and opens the devices, and only
 * then builds rows from the address data of the lines. A new call takes a free row with the same
 * device and address, and a consultation call is linked to the row it came from. The actions find
 * device and handles through the row, and the link and pending flags decide whether a transfer or
 * conference is set up or completed. Rows, the active line and the list selection are shared
 * state.
 */
#include "callcontroller/calls/CallModel.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "callcontroller/app/Trace.h"
#include "platform/base/base.h"
#include "platform/registry/registry.h"

namespace {

// Widens a 32-bit value to the type that %lx and %lu expect. Signed values are cast to uint32_t by
// the callers first, so -1 prints as ffffffff and is not sign-extended where long has 64 bits.
unsigned long Hex(uint32_t value) { return static_cast<unsigned long>(value); }

// Ignores case but not surrounding blanks, so "brel" matches "Brel" while "Brel " does not.
bool SameText(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The text without the blanks and control characters around it.
std::string Trimmed(const std::string& text) {
  // The cast to unsigned char matters: with a signed char, bytes from 0x80 up would be negative
  // and would be cut off as blanks. Text made only of blanks ends with begin equal to end and
  // gives an empty string.
  size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

// The provider texts that "Device" selects; none for a choice that names no provider.
std::vector<const char*> ProviderTextsFor(bool present, const std::string& choice) {
  // A missing registry value counts the same as "Brel" and accepts either of two provider texts.
  // Any other unknown choice gives an empty list, and InitLinePhone then skips the device scan and
  // falls back to the single configured line.
  if (!present || SameText(choice, "Brel")) return {kTavishBrelProviderText, kBrelProviderText};
  if (SameText(choice, "VX4.1")) return {kVx41ProviderText};
  return {};
}

// False covers both a key that cannot be opened and a value that cannot be read. InitLinePhone
// passes that on as "not present", which selects the default providers.
bool ReadProviderChoice(std::string& choice) {
  platform::RegKey key;
  if (platform::RegKey::Open(platform::RegRoot::LocalMachine, kProviderChoiceKey, platform::KEY_READ, key) !=
      platform::ERROR_SUCCESS)
    return false;
  return key.ReadString(kProviderChoiceValue, choice) == platform::ERROR_SUCCESS;
}

// The text lies inside the variable-sized record at an offset counted from its start, so the
// record's used and total sizes go along with the offset and size.
std::string ProviderText(const LINEDEVCAPS& caps) {
  return RecordText(&caps, caps.dwUsedSize, caps.dwTotalSize, caps.dwProviderInfoOffset, caps.dwProviderInfoSize,
                    kProviderTextLimit);
}

std::string AddressText(const LINEADDRESSCAPS& caps) {
  return RecordText(&caps, caps.dwUsedSize, caps.dwTotalSize, caps.dwAddressOffset, caps.dwAddressSize,
                    kAddressTextLimit);
}

// Three states count as held: a plain hold and the two holds that wait for a transfer or
// conference to be completed. HoldOrResume relies on this to resume a call that is parked behind a
// consultation.
bool IsHeldState(int32_t state) {
  return state == static_cast<int32_t>(LINECALLSTATE_ONHOLD) ||
         state == static_cast<int32_t>(LINECALLSTATE_ONHOLDPENDTRANSFER) ||
         state == static_cast<int32_t>(LINECALLSTATE_ONHOLDPENDCONF);
}

}  // namespace

// Gives MM:SS below one hour and HH:MM:SS from there on. 59 becomes "00:59", 3725 becomes
// "01:02:05", and 360000 becomes "100:00:00", since the width of two is a minimum. A negative
// span, as after the clock is set back, shows as "00:00".
std::string DurationText(int64_t seconds) {
  if (seconds < 0) seconds = 0;
  int64_t hours = seconds / 3600, minutes = seconds / 60 % 60, rest = seconds % 60;
  char text[48];
  if (hours > 0)
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes), static_cast<long long>(rest));
  else
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(minutes), static_cast<long long>(rest));
  return text;
}

// The session object exists from here on but is not initialised; StartTapiSession does that. The
// settings are held by reference and must outlive the model.
TCallModel::TCallModel(TFormSettings& settings)
    : TapiSession(std::make_unique<TTapiSession>()), settings_(settings) {}

// The session goes explicitly in the body, before the members are destroyed, because it holds a
// raw pointer to the mutex that CallMutex owns.
TCallModel::~TCallModel() {
  CallLV.Clear();
  if (TapiSession) TapiSession->ShutDown();
  TapiSession.reset();
}

// Creates the options on first use, so callers get a valid reference even when none were loaded.
// The method is const because the new object belongs to the settings and not to the model.
TSetupOptions& TCallModel::Options() const {
  if (!settings_.Options) settings_.Options = std::make_unique<TSetupOptions>();
  return *settings_.Options;
}

bool TCallModel::StandardTransConf() const { return Options().StandardTransConf != 0; }

// ---- line and phone start-up

bool TCallModel::StartTapiSession() {
  // Only the constructor creates a session here, so a start after StopTapiSession has dropped the
  // object ends in this branch.
  if (!TapiSession) {
    TapiStartFailed = true;
    return false;
  }
  // The mutex and its wait time are handed over before Initialize, so the session has them from
  // its first call. The session gets only a raw pointer; CallMutex stays the owner.
  CallMutex = platform::NamedMutex::Open(kCallMutexName);
  TapiSession->CallMutex = CallMutex.get();
  TapiSession->CallMutexWaitMs = CallMutexWaitMs;
  if (TapiSession->Initialize(kModuleInstance)) return true;
  TapiStartFailed = true;
  return false;
}

// The order matters: shut the session down, take the mutex pointer away from it, and only then
// release the mutex. Otherwise the session would hold a pointer to a destroyed object.
bool TCallModel::StopTapiSession() {
  if (TapiSession) {
    TapiSession->ShutDown();
    TapiSession->CallMutex = nullptr;
  }
  CallMutex.reset();
  TapiSession.reset();
  return true;
}

// Reuses the existing session object and does not create one. The two flags tell the failures
// apart: if the session does not start, both are set; if it starts but a line or phone does not
// open, only LineStartFailed is set. The old mutex is released before StartTapiSession opens it
// anew.
bool TCallModel::RestartTapiSession() {
  TapiStartFailed = false;
  if (TapiSession) {
    TapiSession->ShutDown();
    TapiSession->CallMutex = nullptr;
  }
  CallMutex.reset();
  if (!StartTapiSession()) {
    TapiStartFailed = true;
    LineStartFailed = true;
    return false;
  }
  bool up = InitLinePhone();
  LineStartFailed = !up;
  return up;
}

// Succeeds only if the open request is accepted and the device object then reports itself open. A
// negative number means no phone is chosen and must be rejected before the cast, which would turn
// it into a huge device number.
bool TCallModel::OpenPhone(int32_t device) {
  if (!TapiSession || device < 0) return false;
  auto id = static_cast<uint32_t>(device);
  if (!TapiSession->OpenPhoneDevice(id, kOpenPhonePrivilege)) return false;
  TTapiPhoneDevice* phone = TapiSession->GetPhoneDevice(id);
  return phone && phone->m_bOpened;
}

// Builds the list of matching line devices, opens them, and loads the rows last, because the rows
// copy the line handle of the device. The device list has priority: the single configured line is
// opened only when no device matched. Returns false if a wanted line or phone did not open.
bool TCallModel::InitLinePhone() {
  if (!TapiSession) return false;
  std::string choice;
  bool present = ReadProviderChoice(choice);
  std::vector<const char*> providers = ProviderTextsFor(present, choice);

  // The list is rebuilt from nothing on each run, so a retry does not append to the devices found
  // earlier.
  settings_.LineDeviceCount = 0;
  settings_.LineDeviceIds.fill(kNoDevice);
  uint32_t lines = TapiSession->LineCount();
  if (!providers.empty()) {
    for (uint32_t id = 0; id < lines; ++id) {
      TTapiLineDevice* line = TapiSession->GetLineDevice(id);
      if (!line) continue;
      LINEDEVCAPS* caps = line->GetDeviceCaps();
      if (!caps) continue;
      GetDevCaps_DevSpecific(caps);
      std::string provider = ProviderText(*caps);
      TraceOut("Provider=%s", provider.c_str());
      bool matches = false;
      for (const char* text : providers) matches = matches || SameText(provider, text);
      // Matches beyond kMaxLineDevices are dropped, which keeps the index inside the fixed array.
      if (matches && settings_.LineDeviceCount < kMaxLineDevices)
        settings_.LineDeviceIds[static_cast<size_t>(settings_.LineDeviceCount++)] = static_cast<int32_t>(id);
    }
  }

  int opened = 0;
  bool lineOpened = false;
  if (settings_.LineDeviceCount > 0) {
    for (int i = 0; i < settings_.LineDeviceCount; ++i) {
      int32_t id = settings_.LineDeviceIds[static_cast<size_t>(i)];
      if (id >= 0 && TapiSession->OpenLineDevice(static_cast<uint32_t>(id), kOpenLinePrivileges, kOpenLineMediaModes))
        ++opened;
    }
  } else if (settings_.LineDevice >= 0) {
    lineOpened = TapiSession->OpenLineDevice(static_cast<uint32_t>(settings_.LineDevice), kOpenLinePrivileges,
                                             kOpenLineMediaModes);
  }
  bool phoneOpened = settings_.PhoneDevice >= 0 && OpenPhone(settings_.PhoneDevice);

  // It is all or nothing for the matched devices: with three found and two opened, no rows are
  // loaded and the result is false. With no device matched and no line configured the result stays
  // true, since nothing was asked for. A phone that fails makes the result false but leaves the
  // loaded rows in place.
  bool result = true;
  if (settings_.LineDeviceCount > 0) {
    if (opened == settings_.LineDeviceCount)
      LoadAllLineStatus();
    else
      result = false;
  } else if (lineOpened) {
    LoadLineStatus();
  } else if (settings_.LineDevice >= 0) {
    result = false;
  }
  if (phoneOpened)
    EnablePhoneStatusMessages();
  else if (settings_.PhoneDevice >= 0)
    result = false;
  return result;
}

// Ties the three parts together: the list index becomes the row's LineID, and the list item owns
// the row. The visible texts are copied before the row is moved into the item. SubItems must get
// all its columns here, because UpdateDurations writes to one by index without checking the size.
void TCallModel::AddRow(TCallInfo row) {
  int index = CallLV.Add();
  TCallListItem& item = *CallLV.Item(index);
  row.LineID = index;
  item.Caption = row.Name;
  item.SubItems = {row.Name, CallStatusDisplayName(row.Status), "", "", ""};
  item.ImageIndex = row.Status;
  item.StateIndex = 0;
  item.Data = std::make_unique<TCallInfo>(std::move(row));
  if (index == 0) CallLV.Focused = 0;
}

// Adds one row for each call an address can hold at once, not one for each address. Rows of the
// same address therefore share the device, address and line handle, and InsertCall picks a free
// one among them. Returns false only if the device gives no capabilities.
bool TCallModel::AddLineRows(TTapiLineDevice& line, bool allLines) {
  LINEDEVCAPS* caps = line.GetDeviceCaps();
  if (!caps) return false;
  TDevCaps_DevSpecific device;
  ParseDevCaps_DevSpecific(GetDevCaps_DevSpecific(caps), device);
  uint32_t addresses = caps->dwNumAddresses;
  TAddressCaps_DevSpecific button;
  std::string mainNumber;
  std::string phoneNumber = Trimmed(Options().PhoneNumber);
  for (uint32_t a = 0; a < addresses; ++a) {
    std::string name;
    uint32_t slots = 1;
    if (LINEADDRESSCAPS* address = line.GetAddressCaps(a); address && address->dwAddressSize > 0) {
      name = AddressText(*address);
      // With two held calls and one pending hold allowed, the all-lines mode makes three rows and
      // the single-line mode two.
      slots = address->dwMaxNumOnHoldCalls + (allLines ? address->dwMaxNumOnHoldPendingCalls : 0);
      ParseAddressCaps_DevSpecific(GetAddressCaps_DevSpecific(address), button);
      if (a == 0) mainNumber = name;
    }
    // An address that reports zero, or that has no usable capabilities, still gets one row, so a
    // call on it has a place.
    if (slots < 1) slots = 1;
    // The empty check is needed because an address without a name would otherwise equal an unset
    // phone number and be marked as ACD.
    bool acd = allLines && !phoneNumber.empty() && strcasecmp(Trimmed(name).c_str(), phoneNumber.c_str()) == 0;
    for (uint32_t k = 0; k < slots; ++k) {
      TCallInfo row;
      row.BrelIP = device.ServerAddress;
      row.QueryType = 0;
      row.TAPIMode = 1;
      row.AutoSelectButton = allLines ? device.AutoLineButton : button.ButtonAutoLine;
      row.TotalButtonCount = static_cast<int32_t>(addresses);
      // In the all-lines mode every row carries the name of the device's first address; in the
      // single-line mode only the rows of address 0 do.
      if (allLines || a == 0) row.MainNumber = mainNumber;
      row.ButtonID = static_cast<int32_t>(a);
      row.ButtonDisplayName = button.ButtonDisplayName;
      row.ButtonLabel = button.ButtonLabel;
      row.ButtonIntercomTo = button.ButtonIntercomTo;
      row.ButtonCallForwardAll = button.ButtonCallForwardAll;
      row.ButtonCallForwardNoAnswer = button.ButtonCallForwardNoAnswer;
      row.ButtonCallForwardBusy = button.ButtonCallForwardBusy;
      row.ButtonType = button.ButtonType;
      row.ButtonFunction = button.ButtonFunction;
      row.ButtonLineInstance = button.ButtonLineInstance;
      row.ButtonIgnored = button.ButtonIgnored;
      // AddressNumber counts from one and is filled only in the all-lines mode, while AddressID
      // keeps the zero-based number that the device calls use.
      if (allLines) row.AddressNumber = static_cast<int32_t>(a) + 1;
      row.LineDeviceID = static_cast<int32_t>(line.m_dwDeviceID);
      row.AddressID = static_cast<int32_t>(a);
      row.PhoneDeviceID = allLines ? kNoDevice : settings_.PhoneDevice;
      row.Name = name;
      // Copied as a plain value, so rows must be rebuilt after a line device is reopened;
      // FindLineIndexByLineHandle compares against this copy.
      row.dwLineHandle = line.m_hLine;
      row.Status = csIdle;
      row.CallState = LINECALLSTATE_IDLE;
      if (acd) {
        row.ACD = true;
        TraceOut("%s will be an ACD Number", name.c_str());
      }
      AddRow(std::move(row));
    }
  }
  return true;
}

// Empties the table first, so a failed load leaves no old rows behind. The result says whether a
// device object was found, not whether it produced rows.
bool TCallModel::LoadAllLineStatus() {
  TraceOut("LoadAllLineStatus");
  ClearCallTable();
  if (!TapiSession) return false;
  bool found = false;
  for (int i = 0; i < settings_.LineDeviceCount; ++i) {
    int32_t id = settings_.LineDeviceIds[static_cast<size_t>(i)];
    TTapiLineDevice* line = id < 0 ? nullptr : TapiSession->GetLineDevice(static_cast<uint32_t>(id));
    // A device without an object is skipped and the others still load, so row indexes run on
    // without gaps and do not follow the device numbers.
    if (!line) continue;
    found = true;
    if (i == 0) line->SetStatusMessages(kLineStatusMessages, 0);
    if (!AddLineRows(*line, true)) continue;
    if (i == 0 && line->DevCaps() && line->DevCaps()->dwNumAddresses > 0) SetActiveLine(0);
  }
  return found;
}

// The counterpart of LoadAllLineStatus for the one configured line. The result is true once the
// device object is found, even if it yields no rows; the first row becomes active only if the
// device has addresses.
bool TCallModel::LoadLineStatus() {
  TraceOut("LoadLineStatus");
  ClearCallTable();
  if (!TapiSession || settings_.LineDevice < 0) return false;
  TTapiLineDevice* line = TapiSession->GetLineDevice(static_cast<uint32_t>(settings_.LineDevice));
  if (!line) return false;
  line->SetStatusMessages(kLineStatusMessages, 0);
  if (AddLineRows(*line, false) && line->DevCaps() && line->DevCaps()->dwNumAddresses > 0) SetActiveLine(0);
  return true;
}

bool TCallModel::EnablePhoneStatusMessages() {
  TTapiPhoneDevice* phone = TapiSession && settings_.PhoneDevice >= 0
                                ? TapiSession->GetPhoneDevice(static_cast<uint32_t>(settings_.PhoneDevice))
                                : nullptr;
  if (phone && phone->SetStatusMessages(kPhoneStatusMessages, 0, 0)) TraceOut("PhoneSetStatusMessages OK");
  return false;
}

// Destroys the rows along with the list items, so row pointers taken earlier are invalid
// afterwards. ActiveLine 0 then names no row until a load adds one, and IsActiveLineValid keeps
// the actions off in the meantime.
bool TCallModel::ClearCallTable() {
  CallLV.Clear();
  ActiveLine = 0;
  return true;
}

bool TCallModel::RetryOpenAllLines() {
  ClearCallTable();
  return InitLinePhone();
}

// Closes the old device while its number is still in the settings, then drops its rows. The new
// number is stored even if opening fails, and a negative number just closes the line.
void TCallModel::ChangeLineDevice(int32_t device) {
  if (TapiSession && settings_.LineDevice >= 0)
    TapiSession->CloseLineDevice(static_cast<uint32_t>(settings_.LineDevice));
  ClearCallTable();
  settings_.LineDevice = device;
  if (device < 0) return;
  if (TapiSession &&
      TapiSession->OpenLineDevice(static_cast<uint32_t>(device), kOpenLinePrivileges, kOpenLineMediaModes))
    LoadLineStatus();
  else
    LogEvent(kEventError, "%s", kTelephonyDriversFailedText);
}

// Follows the same order as ChangeLineDevice but leaves the call table alone, since rows come from
// line devices.
void TCallModel::ChangePhoneDevice(int32_t device) {
  if (TapiSession && settings_.PhoneDevice >= 0)
    TapiSession->ClosePhoneDevice(static_cast<uint32_t>(settings_.PhoneDevice));
  settings_.PhoneDevice = device;
  if (device < 0) return;
  if (OpenPhone(device))
    EnablePhoneStatusMessages();
  else
    LogEvent(kEventError, "%s", kTelephonyDriversFailedText);
}

// ---- table operations

int TCallModel::FindLineByCall(HCALL call) const {
  // A handle of zero matches the first row without a call, so callers should pass a real handle
  // when they look for a call.
  return CallLV.Find([call](const TCallInfo& row) { return row.CallID == call; });
}

int TCallModel::FindLineByConferenceCall(HCALL call) const {
  // Rows without a conference hold zero here, so without this check a zero handle would match the
  // first of them.
  if (!call) return -1;
  return CallLV.Find([call](const TCallInfo& row) { return row.ConferenceCallID == call; });
}

int TCallModel::FindLineByButton(int32_t id) const {
  return CallLV.Find([id](const TCallInfo& row) { return row.ButtonID == id; });
}

int TCallModel::GetLinkedLine(int line) const {
  const TCallInfo* row = GetCallInfo(line);
  return row ? row->LinkedLine : -1;
}

int TCallModel::GetLineStatus(int line) const {
  const TCallInfo* row = GetCallInfo(line);
  // The zero for a missing row is csOffline, not csIdle.
  return row ? row->Status : 0;
}

int TCallModel::GetLineCallState(int line) const {
  const TCallInfo* row = GetCallInfo(line);
  return row ? row->CallState : static_cast<int>(LINECALLSTATE_UNKNOWN);
}

// Looks at the active line and not at the line an action was given. The actions use it as a
// general gate and check their own row separately.
bool TCallModel::IsActiveLineValid() const {
  const TCallInfo* row = GetCallInfo(ActiveLine);
  return row && row->LineDeviceID >= 0;
}

bool TCallModel::SetDialTexts(int line, const std::string& name, const std::string& title,
                              const std::string& company) {
  TCallInfo* row = GetCallInfo(line);
  if (!row) return false;
  row->DialName = name;
  row->DialTitle = title;
  row->DialCompany = company;
  return true;
}

// Holds the texts for an outgoing call that has no row yet; InsertCall hands them over when the
// call appears.
bool TCallModel::SetPendingCallTexts(const std::string& name, const std::string& title,
                                     const std::string& company) {
  PendingName = name;
  PendingTitle = title;
  PendingCompany = company;
  return true;
}

void TCallModel::SetBlindTransfer(int line, bool on) {
  if (TCallInfo* row = GetCallInfo(line)) row->BlindTransfer = on;
}
void TCallModel::SetTransferPending(int line, bool on) {
  if (TCallInfo* row = GetCallInfo(line)) row->TransferPending = on;
}
void TCallModel::SetConferencePending(int line, bool on) {
  if (TCallInfo* row = GetCallInfo(line)) row->ConferencePending = on;
}
bool TCallModel::IsBlindTransfer(int line) const {
  const TCallInfo* row = GetCallInfo(line);
  return row && row->BlindTransfer;
}
bool TCallModel::IsTransferPending(int line) const {
  const TCallInfo* row = GetCallInfo(line);
  return row && row->TransferPending;
}
bool TCallModel::IsConferencePending(int line) const {
  const TCallInfo* row = GetCallInfo(line);
  return row && row->ConferencePending;
}

// Returns the row of a call, giving it one if it has none, or -1 if no free row fits the call's
// device and address. Example: row 0 holds call A and a consultation call B appears on the same
// address. B takes free row 1, row 0 gets B as its consult handle, and row 1 gets LinkedLine 0,
// which LineTransfer and LineConference later use to complete the operation.
int TCallModel::InsertCall(TTapiLineDevice* lineDevice, HCALL call, bool offering) {
  if (!lineDevice) return -1;
  uint32_t device = 0, address = 0;
  lineDevice->GetCallInfo(call, &device, &address);
  TraceOut("hCall=%lx DevId=%lx AddrID=%lx", Hex(call), Hex(device), Hex(address));
  auto matches = [&](const TCallInfo& row) {
    return row.LineDeviceID == static_cast<int32_t>(device) && row.AddressID == static_cast<int32_t>(address);
  };
  // A call already in the table keeps its row untouched, so repeated events do not reset its start
  // time, state or link.
  if (int known = CallLV.Find([&](const TCallInfo& row) { return row.CallID == call && matches(row); }); known >= 0)
    return known;

  int taken = -1;
  // A call that is not being offered prefers the active line if that is free, so an outgoing call
  // appears where the user is working. An offered call takes the first free row that matches.
  if (!offering) {
    if (const TCallInfo* row = GetCallInfo(ActiveLine); row && row->CallID == 0 && matches(*row)) taken = ActiveLine;
  }
  // The call a consultation was set up from may have reported its state before the reply that names the
  // consultation call (and so kept no handle or an old one), or not yet: the line, whose handles that reply wrote
  // before any event of the new call came, names it.
  const HCALL from = call == lineDevice->m_hCallConsult ? lineDevice->m_hCallConsultFrom : 0;
  auto consulting = [&](const TCallInfo& row) {
    return row.ConsultCallID == call || (from != 0 && row.CallID == from);
  };
  int partner = -1;
  // Both searches share the loop: the first free row is kept, while for the partner the last match
  // wins. The partner need not be on the same address, but it must hold a call, because an empty
  // row may still carry an old consult handle.
  for (int i = 0; i < CallLV.Count(); ++i) {
    const TCallInfo* row = CallLV.Row(i);
    if (!row) continue;
    if (taken < 0 && row->CallID == 0 && matches(*row)) taken = i;
    if (row->CallID != 0 && consulting(*row)) partner = i;
  }
  if (taken < 0) return -1;
  // Written also when the partner was found through the original call's handle, since its consult
  // handle may then be missing or old.
  if (TCallInfo* held = GetCallInfo(partner)) held->ConsultCallID = call;
  TCallInfo& row = *GetCallInfo(taken);
  row.CallID = call;
  row.StartTime = Now();
  row.Status = csIdle;
  row.CallState = LINECALLSTATE_IDLE;
  row.LinkedLine = partner;
  // The party texts come from three sources in order: the row's own dial texts, then those of the
  // linked row, then the pending texts. Each later source fills only a field that is still empty.
  row.PartyName = row.DialName;
  row.PartyTitle = row.DialTitle;
  row.PartyCompany = row.DialCompany;
  auto fill = [](std::string& place, const std::string& from) {
    if (place.empty()) place = from;
  };
  if (const TCallInfo* other = GetCallInfo(partner)) {
    fill(row.PartyName, other->DialName);
    fill(row.PartyTitle, other->DialTitle);
    fill(row.PartyCompany, other->DialCompany);
  }
  // An offered call must not take the pending texts, or an incoming caller would be shown with the
  // name meant for the next outgoing call. Taking a text clears it, so it serves one call; a field
  // that is already filled leaves its pending text waiting.
  if (!offering) {
    auto take = [](std::string& place, std::string& pending) {
      if (!place.empty()) return;
      place = pending;
      pending.clear();
    };
    take(row.PartyName, PendingName);
    take(row.PartyTitle, PendingTitle);
    take(row.PartyCompany, PendingCompany);
  }
  return taken;
}

// ---- look-ups

TTapiLineDevice* TCallModel::GetLineDevice(int line) const {
  const TCallInfo* row = GetCallInfo(line);
  TraceOut("[TSDIAppForm::GetLineDevice]: Count:%d, InpLine:%d, LineID:%d", CallLV.Count(), line,
           row ? row->LineDeviceID : -1);
  if (!row || !TapiSession || row->LineDeviceID < 0) return nullptr;
  return TapiSession->GetLineDevice(static_cast<uint32_t>(row->LineDeviceID));
}

int32_t TCallModel::GetLineAddressID(int line) const {
  const TCallInfo* row = GetCallInfo(line);
  return row ? row->AddressID : 0;
}

HCALL TCallModel::GetLineCallHandle(int line) const {
  const TCallInfo* row = GetCallInfo(line);
  return row ? row->CallID : 0;
}

// A row with a call answers from its own stored handle. A row without one first takes the line's
// current consultation handle and stores it, so this look-up can change the row.
HCALL TCallModel::GetLineConsultHandle(int line) {
  TCallInfo* row = GetCallInfo(line);
  if (!row) return 0;
  if (row->CallID == 0)
    if (TTapiLineDevice* device = GetLineDevice(line)) row->ConsultCallID = device->m_hCallConsult;
  return row->ConsultCallID;
}

// Like GetLineConsultHandle, but with StandardTransConf set the handle is refreshed from the line
// even when the row has a call.
HCALL TCallModel::GetLineConferenceHandle(int line) {
  TCallInfo* row = GetCallInfo(line);
  if (!row) return 0;
  if (StandardTransConf() || row->CallID == 0)
    if (TTapiLineDevice* device = GetLineDevice(line)) row->ConferenceCallID = device->m_hCallConference;
  return row->ConferenceCallID;
}

// Copies before clearing, so one call can fetch and consume the digits. A null place allows
// clearing without reading.
bool TCallModel::TakeLinePendingDigits(int line, std::string* place, bool clear) {
  TCallInfo* row = GetCallInfo(line);
  if (!row) return false;
  if (place) *place = row->DialExtension;
  if (clear) row->DialExtension.clear();
  return true;
}

int TCallModel::FindLineIndexByCallState(int32_t state) const {
  return CallLV.Find([state](const TCallInfo& row) { return row.CallState == state; });
}

// Rows of one device share the handle, so this gives the first row of that device and not the row
// of a particular call.
int TCallModel::FindLineIndexByLineHandle(HLINE handle) const {
  return CallLV.Find([handle](const TCallInfo& row) { return row.dwLineHandle == handle; });
}

// ---- call actions

void TCallModel::StoreExtension(TCallInfo* row, const std::string& extension) {
  if (row && !extension.empty()) row->DialExtension = extension;
}

void TCallModel::CopyDialTextsToParty(TCallInfo& row) {
  row.PartyName = row.DialName;
  row.PartyTitle = row.DialTitle;
  row.PartyCompany = row.DialCompany;
}

// Shared first half of LineDial and LineContinueDial: checks the active line, stores the
// extension, reads the state and replaces the dial texts. On a null result the caller must stop;
// the extension may have been stored by then, but the dial texts have not been touched.
TTapiLineDevice* TCallModel::TakeDialLine(int line, const std::string& name, const std::string& title,
                                          const std::string& company, const std::string& extension,
                                          int32_t& state) {
  if (!IsActiveLineValid()) return nullptr;
  StoreExtension(GetCallInfo(line), extension);
  state = GetLineCallState(line);
  TTapiLineDevice* device = GetLineDevice(line);
  if (!device || !GetCallInfo(line)) return nullptr;
  SetDialTexts(line, name, title, company);
  return device;
}

// Numbers are dialled as given: the transform changes nothing.
bool TCallModel::LineDial(int line, std::string number, std::string name, std::string title, std::string company,
                          std::string extension, bool) {
  int32_t state = 0;
  TTapiLineDevice* device = TakeDialLine(line, name, title, company, extension, state);
  if (!device) return false;
  TCallInfo* row = GetCallInfo(line);
  // The state picks one of four routes: a connected call is transferred to the number, dial tone
  // sends it on the existing call, a pending transfer or conference sends it on the consultation
  // call, and anything else starts a new call.
  if (state == static_cast<int32_t>(LINECALLSTATE_CONNECTED)) {
    LineTransfer(line, number, name, title, company, extension, false);
    return true;
  }
  if (state == static_cast<int32_t>(LINECALLSTATE_DIALTONE)) {
    CopyDialTextsToParty(*row);
    device->Dial(row->CallID, number.c_str());
    TraceOut("%d Dial %s", line, number.c_str());
  } else if (row->TransferPending || row->ConferencePending) {
    CopyDialTextsToParty(*row);
    HCALL consult = GetLineConsultHandle(line);
    device->Dial(consult, number.c_str());
    TraceOut("%d hConsult=%lu Dial %s", line, Hex(consult), number.c_str());
  } else {
    // The new call has no handle or row yet and may land on another row than this one, so the
    // texts also wait in the pending fields for InsertCall.
    SetPendingCallTexts(name, title, company);
    // Address 0 and the primary-line preference both go without an address argument; only a higher
    // address is named explicitly.
    if (Options().OutPreferPrimary)
      device->MakeCall(number.c_str());
    else if (row->AddressID > 0)
      device->MakeCall(number.c_str(), static_cast<uint32_t>(row->AddressID));
    else
      device->MakeCall(number.c_str());
    TraceOut("%d MakeCall %s", line, number.c_str());
  }
  return true;
}

bool TCallModel::LineContinueDial(int line, std::string number, std::string name, std::string title,
                                  std::string company, std::string extension, bool) {
  int32_t state = 0;
  TTapiLineDevice* device = TakeDialLine(line, name, title, company, extension, state);
  if (!device) return false;
  // Digits go out only on a connected call. In other states just the texts and the extension are
  // kept, and the result is still true.
  if (state == static_cast<int32_t>(LINECALLSTATE_CONNECTED)) device->Dial(GetCallInfo(line)->CallID, number.c_str());
  return true;
}

bool TCallModel::LineDialDigits(int line, std::string digits) {
  if (!IsActiveLineValid() || digits.empty()) return false;
  TTapiLineDevice* device = GetLineDevice(line);
  TCallInfo* row = GetCallInfo(line);
  if (!device || !row) return false;
  // While a transfer or conference is pending, the digits belong to the consultation call, not to
  // the held one.
  HCALL call = row->TransferPending || row->ConferencePending ? GetLineConsultHandle(line) : row->CallID;
  device->Dial(call, digits.c_str());
  TraceOut("%d Dial %s", line, digits.c_str());
  return true;
}

// Does one of three things. If the row is linked, its call is the consultation and the transfer is
// completed on the linked row. If the row itself has a transfer pending, both calls are known
// through that row and it is completed there. Otherwise a transfer is set up. So the same method
// is called twice, first to begin and then to finish; blind matters only for the set-up.
bool TCallModel::LineTransfer(int line, std::string number, std::string name, std::string title,
                              std::string company, std::string extension, bool blind) {
  if (!IsActiveLineValid()) return false;
  TCallInfo* row = GetCallInfo(line);
  StoreExtension(row, extension);
  TTapiLineDevice* device = GetLineDevice(line);
  if (!device || !row) return false;
  SetDialTexts(line, name, title, company);
  int linked = row->LinkedLine;
  if (linked >= 0) {
    // The wait blocks the calling thread for kSettleDelayMs before the completion is requested.
    platform::SleepMs(kSettleDelayMs);
    HCALL linkedCall = GetLineCallHandle(linked);
    // The first argument is the held call of the linked row. The second is this row's own call in
    // the standard mode, and otherwise the consult handle stored on the linked row. For row 1
    // linked to row 0, the standard mode passes the calls of rows 0 and 1.
    if (StandardTransConf())
      device->CompleteTransfer(linkedCall, row->CallID);
    else
      device->CompleteTransfer(linkedCall, GetLineConsultHandle(linked));
    if (TCallInfo* linkedRow = GetCallInfo(linked)) linkedRow->Transfered = true;
    SetTransferPending(linked, false);
    SetBlindTransfer(linked, false);
    TraceOut("%d CompleteTrans", linked);
    // Moves the selection back to the row of the original call, since this row's consultation has
    // done its part.
    SelectLine(linked);
  } else if (row->TransferPending) {
    platform::SleepMs(kSettleDelayMs);
    device->CompleteTransfer(row->CallID, GetLineConsultHandle(line));
    row->Transfered = true;
    row->TransferPending = false;
    row->BlindTransfer = false;
    TraceOut("%d CompleteTrans", line);
  } else {
    // The flag is raised before the device is asked, so state handling that runs during the
    // request already finds it set.
    row->TransferPending = true;
    if (blind) row->BlindTransfer = true;
    device->SetupTransfer(row->CallID, number.c_str());
    TraceOut("%d SetupTrans %s", line, number.c_str());
  }
  return true;
}

// Relies on a link or a pending transfer being there; without one, LineTransfer would take its
// set-up path with an empty number. The empty texts also replace the row's dial texts.
bool TCallModel::LineCompleteTransfer(int line) { return LineTransfer(line, "", "", "", "", "", false); }

// Follows the scheme of LineTransfer: complete through the linked row, complete on the row itself,
// or set up. Completing on the row itself needs the pending flag and also the state
// LINECALLSTATE_ONHOLDPENDCONF; with the flag alone the set-up path is taken.
bool TCallModel::LineConference(int line, std::string number, std::string name, std::string title,
                                std::string company, std::string extension) {
  TraceOut("LineConference: LineID: %d, Number: %s\n", line, number.c_str());
  if (!IsActiveLineValid()) {
    TraceOut("LineConference:ActiveLineNotOK\n");
    return false;
  }
  TCallInfo* row = GetCallInfo(line);
  StoreExtension(row, extension);
  int32_t state = GetLineCallState(line);
  TTapiLineDevice* device = GetLineDevice(line);
  if (!device || !row) {
    TraceOut("LineConference:lpLineDevice is NULL\n");
    return false;
  }
  SetDialTexts(line, name, title, company);
  int linked = row->LinkedLine;
  TraceOut("LineConference:y=%d\n", linked);
  if (linked >= 0) {
    TraceOut("LineConference:CompleteConference\n");
    platform::SleepMs(kSettleDelayMs);
    // The conference handle belongs to the linked row, where the conference was set up, and not to
    // the row of the consultation call that is being added.
    HCALL conference = GetLineConferenceHandle(linked);
    if (StandardTransConf())
      device->CompleteConference(conference, row->CallID);
    else
      device->CompleteConference(conference, GetLineConsultHandle(linked));
    SetConferencePending(linked, false);
    TraceOut("%d CompleteConf", linked);
    row->PendConference = false;
    SelectLine(linked);
  } else if (row->ConferencePending && state == static_cast<int32_t>(LINECALLSTATE_ONHOLDPENDCONF)) {
    platform::SleepMs(kSettleDelayMs);
    device->CompleteConference(GetLineConferenceHandle(line), GetLineConsultHandle(line));
    row->ConferencePending = false;
    TraceOut("%d CompleteConf", line);
    row->PendConference = false;
  } else {
    row->ConferencePending = true;
    device->SetupConference(row->CallID, number.c_str(), StandardTransConf() ? 3 : 6);
    row->PendConference = true;
    TraceOut("LineSetupConference: LineID=%d Number=%s", line, number.c_str());
  }
  return true;
}

// Needs a linked row or a conference on pending hold, for the same reason as LineCompleteTransfer.
bool TCallModel::LineCompleteConference(int line) { return LineConference(line, "", "", "", "", ""); }

bool TCallModel::LineHold(int line) { return HoldOrResume(line, THoldRequest::Toggle); }
bool TCallModel::LineUnhold(int line) { return HoldOrResume(line, THoldRequest::ResumeOnly); }

// Toggle resumes a held call and holds one that is not; ResumeOnly does the first and never the
// second. True means the request was acceptable, not that the call changed its state.
bool TCallModel::HoldOrResume(int line, THoldRequest request) {
  const bool resumeOnly = request == THoldRequest::ResumeOnly;
  TraceOut("%s %d LineID %d", resumeOnly ? "LineUnhold" : "LineHold", line, settings_.LineDevice);
  if (!IsActiveLineValid()) return false;
  int32_t state = GetLineCallState(line);
  TTapiLineDevice* device = GetLineDevice(line);
  TraceOut("LineHold %d LineDev 0x%lx", line, Hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(device))));
  TCallInfo* row = GetCallInfo(line);
  if (!device || !row) return false;
  bool held = IsHeldState(state);
  // A member of a conference reports the conferenced state whether or not the conference is on
  // hold, so the state of the conference call decides. Without a conference handle the call counts
  // as not held.
  if (state == static_cast<int32_t>(LINECALLSTATE_CONFERENCED)) {
    HCALL conference = GetLineConferenceHandle(line);
    TraceOut("Hold/Unhold Conf CallHandle = 0x%lx", Hex(conference));
    if (conference) {
      auto conferenceState = static_cast<int32_t>(device->GetCallState(conference));
      TraceOut("Hold/Unhold Conf CallState = 0x%lx", Hex(static_cast<uint32_t>(conferenceState)));
      held = IsHeldState(conferenceState);
    }
  }
  if (held) {
    TraceOut("UnHold Call = %X\n", row->CallID);
    device->Unhold(row->CallID);
  } else if (resumeOnly) {
    // Resuming a call that is not held must not put it on hold.
    TraceOut("LineUnhold %d: the call is not held (state 0x%lx)", line, Hex(static_cast<uint32_t>(state)));
  } else {
    TraceOut("Hold Call = %X\n", row->CallID);
    device->Hold(row->CallID);
  }
  return true;
}

// True says the request was passed on; whether the call was really answered shows in the later
// call states.
bool TCallModel::LineAnswer(int line) {
  if (!IsActiveLineValid()) return false;
  TTapiLineDevice* device = GetLineDevice(line);
  TCallInfo* row = GetCallInfo(line);
  if (!device || !row) return false;
  device->Answer(row->CallID);
  TraceOut("%d Answer", line);
  return true;
}

bool TCallModel::LineDrop(int line) {
  TraceOut("[+] LineDrop");
  TraceOut("     >> LineDrop: lineID=%lx", Hex(static_cast<uint32_t>(settings_.LineDevice)));
  if (!IsActiveLineValid()) return false;
  TraceOut("     >> LineDrop: x=%lx", Hex(static_cast<uint32_t>(line)));
  int32_t state = GetLineCallState(line);
  TTapiLineDevice* device = GetLineDevice(line);
  TraceOut("     >> LineDrop lpDevice=%lx", Hex(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(device))));
  TCallInfo* row = GetCallInfo(line);
  if (!device || !row) return false;
  TraceOut("     >> LineDrop callstate=%lx", Hex(static_cast<uint32_t>(state)));
  // A conferenced party is only taken out of the conference, while in other states the call is
  // hung up. LineHangup does not make this distinction.
  if (state == static_cast<int32_t>(LINECALLSTATE_CONFERENCED)) {
    TraceOut("     >> LineDrop CallHandle=%lx", Hex(row->CallID));
    device->DropFromConference(row->CallID);
  } else {
    device->HangupCall(row->CallID);
  }
  return true;
}

// Hangs up the row's call in whatever state it is; the state only changes the trace text.
bool TCallModel::LineHangup(int line) {
  TraceOut("[+] LineHangup");
  if (!IsActiveLineValid()) return false;
  TTapiLineDevice* device = GetLineDevice(line);
  TCallInfo* row = GetCallInfo(line);
  if (!device || !row) return false;
  TraceOut("     >> Linehangup: x=%lx", Hex(static_cast<uint32_t>(line)));
  if (row->CallState == static_cast<int32_t>(LINECALLSTATE_CONFERENCED))
    TraceOut("     >> LineHangup when Conference: callHandle=%lx", Hex(row->CallID));
  else
    TraceOut("     >> LineHangup: callHandle=%lx", Hex(row->CallID));
  device->HangupCall(row->CallID);
  TraceOut("[-] LineHangup");
  return true;
}

// ---- the window's view of the lines

int TCallModel::SetActiveLine(int line) {
  if (TCallListItem* old = CallLV.Item(ActiveLine)) old->StateIndex = 0;
  TraceOut("ActiveLine %d --> %d", ActiveLine, line);
  ActiveLine = line;
  if (TCallListItem* item = CallLV.Item(line)) {
    item->StateIndex = 1;
    CallLV.Selected = line;
  }
  return ActiveLine;
}

void TCallModel::SelectLine(int line) {
  if (!GetCallInfo(line)) return;
  // Compared before the selection changes, so the focus follows only if it was on the selected
  // row; a focus the user moved elsewhere stays there.
  bool focusedIsSelected = CallLV.Focused == CallLV.Selected;
  CallLV.Selected = line;
  if (focusedIsSelected) CallLV.Focused = line;
  SyncActiveLine();
}

void TCallModel::SyncActiveLine() {
  // With nothing selected the active line stays as it is, so clearing the selection does not leave
  // the actions without a line.
  int line = CallLV.Selected >= 0 ? CallLV.Selected : ActiveLine;
  if (line != ActiveLine) SetActiveLine(line);
}

// Each state counts from its own start time, so the display begins again when a call goes from
// ringing to connected or on hold. In other states the text is left untouched.
void TCallModel::FormatDuration(const TCallInfo& row, std::string& text) const {
  TDateTime start;
  switch (static_cast<uint32_t>(row.CallState)) {
    case LINECALLSTATE_OFFERING: start = row.OfferTime; break;
    case LINECALLSTATE_RINGBACK: start = row.RingbackTime; break;
    case LINECALLSTATE_CONNECTED:
    case LINECALLSTATE_CONFERENCED: start = row.ConnectedTime; break;
    case LINECALLSTATE_ONHOLD:
    case LINECALLSTATE_ONHOLDPENDCONF:
    case LINECALLSTATE_ONHOLDPENDTRANSFER: start = row.HoldStart; break;
    default: return;
  }
  // Whole seconds of the span, counted from milliseconds so that a span of exact seconds is not cut short.
  auto milliseconds = static_cast<int64_t>(std::llround((Now() - start) * kSecondsPerDay * 1000.0));
  text = DurationText(milliseconds / 1000);
}

void TCallModel::UpdateDurations() {
  if (CallLV.Count() == 0) return;
  // The text starts empty, so a row in a state without a duration has its old time cleared. An
  // unchanged text is not written again.
  auto write = [this](TCallListItem& item, const TCallInfo& row) {
    std::string text;
    FormatDuration(row, text);
    if (item.SubItems[kDurationColumn] != text) item.SubItems[kDurationColumn] = text;
  };
  for (int i = 0; i < CallLV.Count(); ++i) {
    TCallListItem* item = CallLV.Item(i);
    if (item && item->Data) write(*item, *item->Data);
  }
  if (const TCallInfo* active = GetCallInfo(ActiveLine))
    if (TCallListItem* item = CallLV.Item(active->LineID); item && item->Data) write(*item, *active);
  ++CallLV.Repaints;
}
