/*
 * Keeps a phone in memory as buttons stored by id, each owning a directory number that in turn
 * owns its calls, and answers questions by walking that tree. Buttons are copied in, while the
 * lookup maps hold bare pointers into the button store and are good only as long as it is. The
 * index map has its own build step, to be run once buttons and indexes are set. Some walks end at
 * the total given to setTotalButtons and others at the number of stored buttons, so ids are
 * expected to run from 0 without gaps and the total to be set before calls are searched.
 */
#include "client/messaging/Ephone.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ipc/src/ISIPora.h"

namespace {

// The length of "CALL-HANDLING", the longest name, so that the numbers after it line up in the
// phone's text.
constexpr int kFunctionNameWidth = 13;

bool KeptFunction(int value) { return value >= BUTTON_FUNCTION_CALL_HANDLING && value <= BUTTON_FUNCTION_LAST; }

// The table ends at PARKSLOT, so the also accepted 6 comes out as the digit "6". Names are padded,
// never cut: "WATCH" gets eight spaces.
std::string FunctionName(int function) {
  static const char* const names[] = {"CALL-HANDLING", "MONITOR", "INTERCOM", "WATCH", "OVERLAY", "PARKSLOT"};
  std::string name = function >= 0 && function <= BUTTON_FUNCTION_PARKSLOT ? names[function] : std::to_string(function);
  name.resize(std::max<size_t>(name.size(), kFunctionNameWidth), ' ');
  return name;
}

std::string TypeName(int type) {
  switch (type) {
    case BUTTON_TYPE_NONE: return "none";
    case BUTTON_TYPE_SINGLE_LINE: return "single-line";
    case BUTTON_TYPE_DUAL_LINE: return "dual-line";
    case BUTTON_TYPE_QUAD_LINE: return "quad-line";
    case BUTTON_TYPE_HEX_LINE: return "hex-line";
    case BUTTON_TYPE_OCTO_LINE: return "octo-line";
    default: return std::to_string(type);
  }
}

// Takes the c_str() of a string, so text must not be null; it is the empty text that prints as
// "<null>".
const char* OrNull(const char* text) { return *text ? text : "<null>"; }

// Ringback counts as active, while offering and held calls do not. Both tests have the signature
// LastCallIn takes.
bool IsActiveState(int state) { return state == CALL_STATE_RINGBACK || state == CALL_STATE_CONNECTED; }
bool IsConnectedState(int state) { return state == CALL_STATE_CONNECTED; }

}  // namespace

// ---- directory number -------------------------------------------------------------------------------------------

EphoneDn& EphoneDn::operator=(const EphoneDn& other) {
  if (this == &other) return *this;
  setID(other.getID());
  setNumber(other.getNumber());
  setDisplayName(other.getDisplayName());
  setLabel(other.getLabel());
  setCfwdAll(other.getCfwdAll());
  setCfwdBusy(other.getCfwdBusy());
  setCfwdNoan(other.getCfwdNoan());
  setIntercomTo(other.getIntercomTo());
  setParkSlot(other.isParkSlot());
  setMonitoring(other.isMonitoring());
  setWatching(other.isWatching());
  setMainNumber(other.isMainNumber());
  setType(other.getType());
  setFunction(other.getFunction());
  setActive(other.isActive());
  setLineInstance(other.getLineInstance());
  // The calls are replaced, not merged: the old ones go first, then the source's are added from a
  // list of copies, so the two numbers share no call.
  removeAllCalls();
  std::vector<CCallInfo> calls;
  other.getAllCalls(calls);
  for (const CCallInfo& call : calls) addCall(&call);
  return *this;
}

void EphoneDn::setFunction(int value) { function_ = KeptFunction(value) ? value : BUTTON_FUNCTION_CALL_HANDLING; }

void EphoneDn::addCall(const CCallInfo* call) {
  if (!call || call->getCallID() == 0) return;
  calls_.add(*call);
}

void EphoneDn::removeCall(int callId) {
  if (calls_.size() > 0) calls_.remove(callId);
}

CCallInfo* EphoneDn::getCallByLineID(int lineId) {
  std::vector<CCallInfo*> calls;
  calls_.getAll(calls);
  for (CCallInfo* call : calls)
    if (call->getLineID() == lineId) return call;
  return nullptr;
}

void EphoneDn::getAllCalls(std::vector<CCallInfo*>& out) {
  out.clear();
  calls_.getAll(out);
}

void EphoneDn::getAllCalls(std::vector<CCallInfo>& out) const {
  out.clear();
  calls_.getAll(out);
}

// The returned text lives in description_ and is good only until the next toString on this number
// or its destruction. kMaxText limits the first line alone; the calls are appended afterwards
// without that limit.
const char* EphoneDn::toString() {
  char text[kMaxText + 1];
  std::snprintf(text, sizeof text,
                "%s [%s] { LineInst: %d, Label: %s, Type: %s, CfwdAll: %s, CfwdBusy: %s, CfwdNoan: %s, Intercom: %s }",
                FunctionName(function_).c_str(), number_.c_str(), lineInstance_, OrNull(label_.c_str()),
                TypeName(type_).c_str(), OrNull(cfwdAll_.c_str()), OrNull(cfwdBusy_.c_str()),
                OrNull(cfwdNoan_.c_str()), OrNull(intercomTo_.c_str()));
  description_ = text;
  std::vector<CCallInfo*> calls;
  getAllCalls(calls);
  if (!calls.empty()) {
    description_ += "\r\n";
    for (CCallInfo* call : calls) {
      description_ += "   ";
      description_ += call->toString();
      description_ += "\r\n";
    }
  }
  return description_.c_str();
}

// ---- button -------------------------------------------------------------------------------------------------------

EphoneButton& EphoneButton::operator=(const EphoneButton& other) {
  if (this == &other) return *this;
  setID(other.getID());
  // Copied directly because setFunction would also write the function into the number; setDn on
  // the next line brings over the number's own.
  function_ = other.function_;
  setDn(other.dn_);
  setMenuCommandID(other.getMenuCommandID());
  setIndex(other.getIndex());
  setInUse(other.isInUse());
  setHasCall(other.hasCall());
  return *this;
}

bool EphoneButton::hasCfwdOption() const {
  return *dn_.getCfwdAll() || *dn_.getCfwdBusy() || *dn_.getCfwdNoan();
}

// The first target set wins, in the order all, busy, no answer: with busy "200" and no answer
// "300" the result is FORWARD_BUSY. FORWARD_ALL is 0, so compare the result with FORWARD_NONE (4)
// and don't test it as a bool.
int EphoneButton::getForwardType() const {
  if (*dn_.getCfwdAll()) return FORWARD_ALL;
  if (*dn_.getCfwdBusy()) return FORWARD_BUSY;
  if (*dn_.getCfwdNoan()) return FORWARD_NO_ANSWER;
  return FORWARD_NONE;
}

// Unlike the number's own setter, which stores null as empty, null keeps the present target here.
// Pass "" to remove a forward.
void EphoneButton::setCfwdAll(const char* text) {
  if (text) dn_.setCfwdAll(text);
}
void EphoneButton::setCfwdBusy(const char* text) {
  if (text) dn_.setCfwdBusy(text);
}
void EphoneButton::setCfwdNoan(const char* text) {
  if (text) dn_.setCfwdNoan(text);
}

void EphoneButton::setFunction(int value) {
  function_ = KeptFunction(value) ? value : BUTTON_FUNCTION_CALL_HANDLING;
  dn_.setFunction(function_);
}

const char* EphoneButton::toString() {
  // Ids count from 0 but are shown from 1, so id 0 prints as "Button 1".
  description_ = "Button " + std::to_string(id_ + 1) + ": " + dn_.toString();
  return description_.c_str();
}

// ---- phone ----------------------------------------------------------------------------------------------------------

Ephone& Ephone::operator=(const Ephone& other) {
  if (this == &other) return *this;
  setAutoLineButton(other.getAutoLineButton());
  setBrelIP(other.getBrelIP());
  setID(other.getID());
  setMAC(other.getMAC());
  setMainNumber(other.getMainNumber());
  setUsername(other.getUsername());
  setPassword(other.getPassword());
  setSelectedButton(other.getSelectedButton());
  setLankoVersion(other.getLankoVersion());
  setStatus(other.getStatus());
  std::vector<EphoneButton> buttons;
  other.getAllButtons(buttons);
  // Goes through setButton so that the number and line instance entries point at this phone's
  // copies, not at the source's buttons.
  addButtons(buttons);
  return *this;
}

void Ephone::StoreButton(int buttonId, int function, const EphoneDn& dn) {
  EphoneButton button;
  button.setID(buttonId);
  button.setDn(dn);
  // Must follow setDn, which replaces the whole number and with it the function set on it.
  button.setFunction(function);
  buttons_[buttonId] = button;
}

void Ephone::setButton(const EphoneButton& button) {
  // A std::map keeps its elements in place when others are added, so &stored stays valid until the
  // button is removed. A container that moves its elements would break every pointer map.
  EphoneButton& stored = buttons_[button.getID()];
  stored = button;
  // Of two buttons with the same line instance or number, the one stored last is found.
  byLineInstance_[stored.getDn()->getLineInstance()] = &stored;
  setButtonNumber(stored.getID(), stored.getDn()->getNumber());
}

// Adds only the map entry. The button's own menu command id is untouched, and it is the one
// buildCommandIDMap reads when it starts the map afresh.
void Ephone::setButtonCommandID(int buttonId, unsigned commandId) {
  if (EphoneButton* button = getButton(buttonId)) byCommandId_[static_cast<int>(commandId)] = button;
}

void Ephone::setButtonNumber(int buttonId, const char* number) {
  EphoneButton* button = getButton(buttonId);
  if (button && number) byNumber_[number] = button;
}

void Ephone::addButtons(const std::vector<EphoneButton>& buttons) {
  for (const EphoneButton& button : buttons) setButton(button);
}

EphoneButton* Ephone::Find(std::map<int, EphoneButton*>& map, int key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

// Uses find, as operator[] would create an empty button for an unknown id and so raise the stored
// count that other loops use as their limit.
EphoneButton* Ephone::getButton(int buttonId) {
  auto it = buttons_.find(buttonId);
  return it == buttons_.end() ? nullptr : &it->second;
}

EphoneButton* Ephone::getButtonByCommandID(unsigned commandId) {
  return Find(byCommandId_, static_cast<int>(commandId));
}

EphoneButton* Ephone::getButtonByNumber(const char* number) {
  // Must come before the lookup, since building the std::string key from null is undefined.
  if (!number) return nullptr;
  auto it = byNumber_.find(number);
  return it == byNumber_.end() ? nullptr : it->second;
}

EphoneButton* Ephone::getButtonByLineInstance(int lineInstance) { return Find(byLineInstance_, lineInstance); }

EphoneButton* Ephone::getButtonByIndex(int index) { return Find(byIndex_, index); }

void Ephone::getAllButtons(std::vector<EphoneButton>& out) const {
  // The count serves as the id limit: three buttons with ids 0, 1 and 2 are all reached.
  int stored = getActualButtonCount();
  for (int id = 0; id < stored; ++id) {
    auto it = buttons_.find(id);
    if (it != buttons_.end()) out.push_back(it->second);
  }
}

const char* Ephone::toString() {
  const std::string rule(kRuleWidth, '#');
  char line[512];
  description_ = "\r\n" + rule + "\r\n";
  std::snprintf(line, sizeof line, "  Brel Address      : %s\r\n", brelIp_.c_str());
  description_ += line;
  std::snprintf(line, sizeof line, "  Phone ID         : %s\r\n", username_.c_str());
  description_ += line;
  std::snprintf(line, sizeof line, "  Main Number      : %s\r\n", mainNumber_.c_str());
  description_ += line;
  std::snprintf(line, sizeof line, "  Auto-line Button : %d\r\n", autoLineButton_);
  description_ += line;
  std::snprintf(line, sizeof line, "  # Lines Acquired : %d\r\n", getActualButtonCount());
  description_ += line;
  description_ += "  " + std::string(kButtonRuleWidth, '-') + "\r\n";
  int stored = getActualButtonCount();
  for (int id = 0; id < stored; ++id) {
    if (EphoneButton* button = getButton(id)) {
      description_ += "  ";
      description_ += button->toString();
      description_ += "\r\n";
    }
  }
  description_ += rule;
  return description_.c_str();
}

// "Last" goes by button id, not by time. The break leaves only the inner loop, so each button
// offers its matching call with the lowest id and a later button replaces an earlier one: with
// matches on buttons 0 and 2, button 2's call is returned. Nothing is found while totalButtons_ is
// 0.
CCallInfo* Ephone::LastCallIn(bool (*wanted)(int state)) {
  CCallInfo* found = nullptr;
  for (int id = 0; id < totalButtons_; ++id) {
    EphoneButton* button = getButton(id);
    if (!button) continue;
    std::vector<CCallInfo*> calls;
    button->getDn()->getAllCalls(calls);
    for (CCallInfo* call : calls) {
      if (wanted(call->getCallState())) {
        found = call;
        break;
      }
    }
  }
  return found;
}

CCallInfo* Ephone::getLastActiveCall() { return LastCallIn(IsActiveState); }

CCallInfo* Ephone::getConnectedCall() { return LastCallIn(IsConnectedState); }

bool Ephone::hasAnyCallByCallState(int state) {
  for (int id = 0; id < totalButtons_; ++id) {
    EphoneButton* button = getButton(id);
    if (!button) continue;
    std::vector<CCallInfo*> calls;
    button->getDn()->getAllCalls(calls);
    for (CCallInfo* call : calls)
      if (call->getCallState() == state) return true;
  }
  return false;
}

// The calls go first, because the buttons can no longer be reached once clearAll has emptied the
// store.
void Ephone::clear() {
  int stored = getActualButtonCount();
  for (int id = 0; id < stored; ++id)
    if (EphoneButton* button = getButton(id)) button->clear();
  clearAll();
}

// The pointer maps are emptied before buttons_, so none of them ever points at a destroyed button.
void Ephone::clearAll() {
  byNumber_.clear();
  byCommandId_.clear();
  byLineInstance_.clear();
  byIndex_.clear();
  buttons_.clear();
}

// The lowest id wins. Monitor, intercom, watch and park slot buttons are passed over even when
// free; null means no button can take a call.
EphoneButton* Ephone::getIdleButton() {
  int stored = getActualButtonCount();
  for (int id = 0; id < stored; ++id) {
    EphoneButton* button = getButton(id);
    if (!button) continue;
    int function = button->getFunction();
    bool handlesCalls = function == BUTTON_FUNCTION_CALL_HANDLING || function == BUTTON_FUNCTION_OVERLAY;
    if (handlesCalls && !isButtonBusy(id)) return button;
  }
  return nullptr;
}

bool Ephone::isButtonBusy(int buttonId) {
  EphoneButton* button = getButton(buttonId);
  if (!button) return true;
  // The type value doubles as the number of calls the number can hold. With the in-use flag off, a
  // dual-line number (2) is free with one call and busy with two.
  return button->getDn()->getTotalCalls() >= button->getDn()->getType() && !button->isInUse();
}

// A call in any state counts, held ones too. This is not the opposite of isPhoneBusy: one call on
// a dual-line button makes the phone neither idle nor busy, and a phone without buttons is both.
bool Ephone::isPhoneIdle() {
  int stored = getActualButtonCount();
  for (int id = 0; id < stored; ++id) {
    EphoneButton* button = getButton(id);
    if (button && button->getDn()->getTotalCalls() > 0) return false;
  }
  return true;
}

bool Ephone::isPhoneBusy() {
  int stored = getActualButtonCount();
  for (int id = 0; id < stored; ++id)
    if (!isButtonBusy(id)) return false;
  return true;
}

// Takes a snapshot of the indexes: after a later setIndex it must run again, or the button is
// still found under its old index. For a shared index the highest button id wins.
void Ephone::buildIndexMap() {
  byIndex_.clear();
  for (int id = 0; id < totalButtons_; ++id)
    if (EphoneButton* button = getButton(id)) byIndex_[button->getIndex()] = button;
}

// Buttons that share a command id, such as the default 0, share one entry, which ends up with the
// highest button id.
void Ephone::buildCommandIDMap() {
  byCommandId_.clear();
  int stored = getActualButtonCount();
  for (int id = 0; id < stored; ++id)
    if (EphoneButton* button = getButton(id)) byCommandId_[static_cast<int>(button->getMenuCommandID())] = button;
}

// Tries the selected button, then the auto-line button, then the first idle one. The line id is
// the button's index plus its present calls, so index 4 with one call gives 5. The result is 0
// when no button is free.
int Ephone::getDialableLineID() {
  EphoneButton* selected = getButton(selectedButton_);
  if (selected && !isButtonBusy(selectedButton_)) return LineIdOf(*selected);
  int autoLine = getAutoLineButton();
  EphoneButton* autoButton = getButton(autoLine);
  if (autoButton && !isButtonBusy(autoLine)) return LineIdOf(*autoButton);
  EphoneButton* idle = getIdleButton();
  return idle ? LineIdOf(*idle) : 0;
}

int Ephone::getDialableAddressID() {
  EphoneButton* button = getDialableButton();
  return button ? button->getID() : 0;
}

// The plain index, without the calls that getDialableLineID adds.
int Ephone::getSelectedButtonLineID() {
  EphoneButton* button = getButton(selectedButton_);
  return button ? button->getIndex() : 0;
}

int Ephone::getAutoButtonLineID() {
  EphoneButton* button = getButton(getAutoLineButton());
  return button ? button->getIndex() : 0;
}

bool Ephone::dial(const char* /*number*/, int buttonId) {
  // A phone without stored buttons counts as busy, so it is turned down here too.
  if (isPhoneBusy()) return false;
  if (buttonId >= 0 && buttonId < totalButtons_) return getButton(buttonId) && !isButtonBusy(buttonId);
  return getDialableLineID() >= 0;
}

int Ephone::SendMessageRequest(const char* target, const char* text) {
  // The cast gives null for a null client as well, so the next check also covers a client that was
  // never set.
  ISIPora* sender = dynamic_cast<ISIPora*>(client_);
  if (!sender || !target || !text) return -1;
  ISIPoraUserAgent* to = CreateSIPoraUserAgent();
  ISIPoraPayload* payload = CreateSIPoraPayload(4096);
  int status = -1;
  if (to && payload) {
    to->SetName(target);
    // The length includes the closing NUL: "hello" is handed over as 6 bytes.
    payload->SetData(text, static_cast<int>(std::strlen(text)) + 1);
    int cseq = 0;
    status = sender->SendSIPoraMessage(to, payload, &cseq, nullptr);
  }
  // Each object is released on its own test, since one may exist when creating the other failed;
  // in that case status is still -1.
  if (to) to->Release();
  if (payload) payload->Release();
  return status;
}
