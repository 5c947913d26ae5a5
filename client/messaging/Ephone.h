// The model of the user's desk phone that the tray window keeps from the call controller's line results and
// notices: the phone, its buttons, the directory number on each button and the calls on each number. It answers
// which button is free, which line to dial on and which call is active. GUI thread only; nothing is locked.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "client/messaging/CallInfo.h"

class ISIPoraClient;

// Call appearances of a directory number ("ButtonType").
enum ButtonType : int {
  BUTTON_TYPE_NONE = 0,
  BUTTON_TYPE_SINGLE_LINE = 1,
  BUTTON_TYPE_DUAL_LINE = 2,
  BUTTON_TYPE_QUAD_LINE = 4,
  BUTTON_TYPE_HEX_LINE = 6,
  BUTTON_TYPE_OCTO_LINE = 8,
};

// What a button does ("ButtonFunction"); 6 is accepted as well.
enum ButtonFunction : int {
  BUTTON_FUNCTION_CALL_HANDLING = 0,
  BUTTON_FUNCTION_MONITOR = 1,
  BUTTON_FUNCTION_INTERCOM = 2,
  BUTTON_FUNCTION_WATCH = 3,
  BUTTON_FUNCTION_OVERLAY = 4,
  BUTTON_FUNCTION_PARKSLOT = 5,
  BUTTON_FUNCTION_LAST = 6,
};

enum ForwardType : int { FORWARD_ALL = 0, FORWARD_BUSY = 1, FORWARD_NO_ANSWER = 2, FORWARD_NONE = 4 };

// The phone's status as the tray window records it; the model only stores it.
enum EPHONE_STATUS : int { EPHONE_STATUS_UNKNOWN = 0 };

// One directory number on a button, with the calls on it.
class EphoneDn {
 public:
  static constexpr size_t kMaxText = 4095;  // toString's text

  EphoneDn() = default;
  EphoneDn(const EphoneDn& other) { *this = other; }
  EphoneDn& operator=(const EphoneDn& other);
  virtual ~EphoneDn() = default;

  virtual void setID(int value) { id_ = value; }
  virtual void setNumber(const char* text) { Copy(number_, text); }
  virtual void setDisplayName(const char* text) { Copy(displayName_, text); }
  virtual void setLabel(const char* text) { Copy(label_, text); }
  virtual void setCfwdAll(const char* text) { Copy(cfwdAll_, text); }
  virtual void setCfwdBusy(const char* text) { Copy(cfwdBusy_, text); }
  virtual void setCfwdNoan(const char* text) { Copy(cfwdNoan_, text); }
  virtual void setIntercomTo(const char* text) { Copy(intercomTo_, text); }
  virtual void setParkSlot(bool value) { parkSlot_ = value; }
  virtual void setMonitoring(bool value) { monitoring_ = value; }
  virtual void setWatching(bool value) { watching_ = value; }
  virtual void setMainNumber(bool value) { mainNumber_ = value; }
  virtual void setType(int value) { type_ = value; }
  // 0 to 6 are kept; any other value is stored as 0.
  virtual void setFunction(int value);
  virtual void setActive(bool value) { active_ = value; }
  virtual void setLineInstance(int value) { lineInstance_ = value; }
  virtual int getID() const { return id_; }
  virtual const char* getNumber() const { return number_.c_str(); }
  virtual const char* getDisplayName() const { return displayName_.c_str(); }
  virtual const char* getLabel() const { return label_.c_str(); }
  virtual const char* getCfwdAll() const { return cfwdAll_.c_str(); }
  virtual const char* getCfwdBusy() const { return cfwdBusy_.c_str(); }
  virtual const char* getCfwdNoan() const { return cfwdNoan_.c_str(); }
  virtual const char* getIntercomTo() const { return intercomTo_.c_str(); }
  virtual int getType() const { return type_; }
  virtual int getFunction() const { return function_; }
  virtual bool isActive() const { return active_; }
  virtual bool isParkSlot() const { return parkSlot_; }
  virtual bool isMonitoring() const { return monitoring_; }
  virtual bool isWatching() const { return watching_; }
  virtual bool isMainNumber() const { return mainNumber_; }
  virtual int getLineInstance() const { return lineInstance_; }
  // Inserts or overwrites by call id; a null call or a call id of 0 is ignored.
  virtual void addCall(const CCallInfo* call);
  virtual void removeCall(int callId);
  virtual CCallInfo* getCall(int callId) { return calls_.get(callId); }
  // The first call (ascending call id) on that line, or null.
  virtual CCallInfo* getCallByLineID(int lineId);
  virtual void removeAllCalls() { calls_.removeAll(); }
  // Empty out first, then fill it in ascending call id.
  virtual void getAllCalls(std::vector<CCallInfo*>& out);
  virtual void getAllCalls(std::vector<CCallInfo>& out) const;
  virtual int getTotalCalls() const { return static_cast<int>(calls_.size()); }
  virtual const char* toString();
  virtual void clear() { removeAllCalls(); }

 private:
  static void Copy(std::string& field, const char* text) { field = text ? text : ""; }

  int id_ = 0;
  int lineInstance_ = 0;
  bool active_ = false;
  bool parkSlot_ = false;
  bool monitoring_ = false;
  bool mainNumber_ = false;
  bool watching_ = false;
  std::string number_;
  std::string displayName_;
  std::string label_;
  std::string cfwdAll_;
  std::string cfwdBusy_;
  std::string cfwdNoan_;
  std::string intercomTo_;
  std::string description_;
  int type_ = BUTTON_TYPE_DUAL_LINE;
  int function_ = BUTTON_FUNCTION_CALL_HANDLING;
  CallInfoList calls_;
};

// One button of the phone, holding its directory number.
class EphoneButton {
 public:
  EphoneButton() = default;
  EphoneButton(const EphoneButton& other) { *this = other; }
  EphoneButton& operator=(const EphoneButton& other);

  virtual void clear() { dn_.clear(); }
  virtual bool isInUse() const { return inUse_; }
  virtual void setInUse(bool value) { inUse_ = value; }
  virtual bool hasCall() const { return hasCall_; }
  virtual void setHasCall(bool value) { hasCall_ = value; }
  virtual bool hasCfwdOption() const;
  virtual int getForwardType() const;
  virtual const char* getCfwdAll() const { return dn_.getCfwdAll(); }
  virtual const char* getCfwdBusy() const { return dn_.getCfwdBusy(); }
  virtual const char* getCfwdNoan() const { return dn_.getCfwdNoan(); }
  // A null target changes nothing.
  virtual void setCfwdAll(const char* text);
  virtual void setCfwdBusy(const char* text);
  virtual void setCfwdNoan(const char* text);

  int getID() const { return id_; }
  int getIndex() const { return index_; }
  unsigned getMenuCommandID() const { return menuCommandId_; }
  int getFunction() const { return function_; }
  EphoneDn* getDn() { return &dn_; }
  const EphoneDn* getDn() const { return &dn_; }
  void setID(int value) { id_ = value; }
  void setIndex(int value) { index_ = value; }
  void setMenuCommandID(unsigned value) { menuCommandId_ = value; }
  // 0 to 6 on the button and its number; any other value is stored as 0 on both.
  void setFunction(int value);
  void setDn(const EphoneDn& dn) { dn_ = dn; }
  const char* toString();

 private:
  int id_ = 0;
  int index_ = 0;
  unsigned menuCommandId_ = 0;
  bool inUse_ = false;
  bool hasCall_ = false;
  int function_ = BUTTON_FUNCTION_CALL_HANDLING;
  EphoneDn dn_;
  std::string description_;
};

// The user's phone.
class Ephone {
 public:
  static constexpr int kRuleWidth = 122;
  static constexpr int kButtonRuleWidth = 112;

  Ephone() = default;
  Ephone(const Ephone& other) { *this = other; }
  // Copies the phone's own values and adds the source's buttons; the pointer maps point into this phone.
  Ephone& operator=(const Ephone& other);
  virtual ~Ephone() { clear(); }

  virtual void setID(int value) { id_ = value; }
  virtual void setMainNumber(const char* text) { Copy(mainNumber_, text); }
  virtual void setBrelIP(const char* text) { Copy(brelIp_, text); }
  virtual void setMAC(const char* text) { Copy(mac_, text); }
  virtual void setUsername(const char* text) { Copy(username_, text); }
  virtual void setPassword(const char* text) { Copy(password_, text); }
  virtual void setLankoVersion(int value) { lankoVersion_ = value; }
  virtual void setStatus(EPHONE_STATUS value) { status_ = value; }
  virtual void setCallHandling(int buttonId, const EphoneDn& dn) { StoreButton(buttonId, BUTTON_FUNCTION_CALL_HANDLING, dn); }
  virtual void setMonitoring(int buttonId, const EphoneDn& dn) { StoreButton(buttonId, BUTTON_FUNCTION_MONITOR, dn); }
  virtual void setWatching(int buttonId, const EphoneDn& dn) { StoreButton(buttonId, BUTTON_FUNCTION_WATCH, dn); }
  virtual void setOverlay(int buttonId, const EphoneDn& dn) { StoreButton(buttonId, BUTTON_FUNCTION_OVERLAY, dn); }
  // Stores a copy under its id and maps its line instance and number to the stored button.
  virtual void setButton(const EphoneButton& button);
  virtual void setButtonCommandID(int buttonId, unsigned commandId);
  virtual void setButtonNumber(int buttonId, const char* number);
  virtual void setTotalButtons(int value) { totalButtons_ = value; }
  // A negative button number is stored as 0.
  virtual void setAutoLineButton(int value) { autoLineButton_ = value < 0 ? 0 : value; }
  virtual void setSelectedButton(int value) { selectedButton_ = value; }
  virtual void addButtons(const std::vector<EphoneButton>& buttons);
  virtual int getID() const { return id_; }
  virtual const char* getMainNumber() const { return mainNumber_.c_str(); }
  virtual const char* getBrelIP() const { return brelIp_.c_str(); }
  virtual const char* getMAC() const { return mac_.c_str(); }
  virtual const char* getUsername() const { return username_.c_str(); }
  virtual const char* getPassword() const { return password_.c_str(); }
  virtual int getLankoVersion() const { return lankoVersion_; }
  virtual EPHONE_STATUS getStatus() const { return status_; }
  virtual EphoneButton* getButton(int buttonId);
  virtual EphoneButton* getButtonByCommandID(unsigned commandId);
  virtual EphoneButton* getButtonByNumber(const char* number);
  virtual EphoneButton* getButtonByLineInstance(int lineInstance);
  virtual EphoneButton* getButtonByIndex(int index);
  // Appends a copy of each button with id 0 up to (stored buttons - 1) that exists; out is not emptied.
  virtual void getAllButtons(std::vector<EphoneButton>& out) const;
  virtual int getTotalButtons() const { return totalButtons_; }
  virtual int getAutoLineButton() const { return autoLineButton_ > 0 ? autoLineButton_ : 0; }
  virtual int getSelectedButton() const { return selectedButton_; }
  virtual const char* toString();
  virtual CCallInfo* getLastActiveCall();
  virtual CCallInfo* getConnectedCall();
  virtual bool hasAnyCallByCallState(int state);
  virtual bool hasOfferingCalls() { return hasAnyCallByCallState(CALL_STATE_OFFERING); }
  virtual bool hasHeldCalls() { return hasAnyCallByCallState(CALL_STATE_ONHOLD); }
  virtual bool hasRingbackCalls() { return hasAnyCallByCallState(CALL_STATE_RINGBACK); }
  virtual bool hasConnectedCalls() { return hasAnyCallByCallState(CALL_STATE_CONNECTED); }
  // Clears the calls of every button, then every map.
  virtual void clear();
  virtual EphoneButton* getIdleButton();
  virtual EphoneButton* getDialableButton() { return getButton(selectedButton_); }
  // A button that does not exist counts as busy.
  virtual bool isButtonBusy(int buttonId);
  virtual bool isPhoneIdle();
  virtual bool isPhoneBusy();
  virtual void buildIndexMap();
  virtual void buildCommandIDMap();
  virtual void setSIPoraClient(ISIPoraClient* client) { client_ = client; }
  virtual ISIPoraClient* getSIPoraClient() const { return client_; }
  virtual int getDialableLineID();
  virtual int getDialableAddressID();
  virtual int getSelectedButtonLineID();
  virtual int getAutoButtonLineID();
  virtual int getActualButtonCount() const { return static_cast<int>(buttons_.size()); }
  virtual bool dial(const char* number, int buttonId);
  // The tray window sends call actions to the call controller itself; these do nothing.
  virtual void answer() {}
  virtual void hold() {}
  virtual void resume() {}
  virtual void hangup() {}
  virtual void setupTransfer() {}
  virtual void completeTransfer() {}
  virtual void setupConference() {}
  virtual void completeConference() {}
  virtual void pickup() {}
  virtual void groupPickup() {}
  virtual void park() {}
  virtual void groupPark() {}
  virtual void redial() {}
  virtual void DND(int /*buttonId*/) {}
  virtual void DND() {}
  virtual void cancelDND() {}
  virtual void forwardAll() {}
  virtual void forward() {}
  virtual void cancelForwardAll(int /*buttonId*/) {}
  virtual void cancelForwardAll() {}
  virtual std::vector<CCallInfo>* conferenceList() { return nullptr; }
  virtual void join() {}
  virtual void selectCall() {}
  virtual void selectButton() {}
  virtual void sendDigits() {}
  // Empties the five maps.
  virtual void clearAll();

  // One MESSAGE with text to the named target through the lent client; the library's status, or -1 when
  // nothing was sent.
  int SendMessageRequest(const char* target, const char* text);

 private:
  static void Copy(std::string& field, const char* text) { field = text ? text : ""; }
  void StoreButton(int buttonId, int function, const EphoneDn& dn);
  static EphoneButton* Find(std::map<int, EphoneButton*>& map, int key);
  // Line id of a button: its index plus the calls on its number.
  static int LineIdOf(EphoneButton& button) { return button.getIndex() + button.getDn()->getTotalCalls(); }
  CCallInfo* LastCallIn(bool (*wanted)(int state));

  std::map<int, EphoneButton> buttons_;
  std::map<std::string, EphoneButton*> byNumber_;
  std::map<int, EphoneButton*> byCommandId_;
  std::map<int, EphoneButton*> byLineInstance_;
  std::map<int, EphoneButton*> byIndex_;
  int id_ = 0;
  int lankoVersion_ = 3;
  int totalButtons_ = 0;
  int autoLineButton_ = 0;
  int selectedButton_ = 0;
  std::string mainNumber_;
  std::string brelIp_;
  std::string mac_;
  std::string username_;
  std::string password_;
  EPHONE_STATUS status_ = EPHONE_STATUS_UNKNOWN;
  std::string description_;
  ISIPoraClient* client_ = nullptr;
};
