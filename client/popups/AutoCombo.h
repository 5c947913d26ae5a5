// The quick-search combo: the dial box of the quick-search dialog. The user types a number (digits only, any text
// for a group pickup) and confirms it; the confirmation runs the call action the tray window left pending, which
// the combo sends to the call controller through its own hub client "zvPopup_QuickSearch". Its drop-down list
// shows directory entries that arrive for that client, in owner-drawn rows.
#pragma once

#include <QPointer>
#include <QWidget>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client/messaging/ContactRecords.h"
#include "client/messaging/ListenerOwner.h"
#include "client/popups/ContactActions.h"
#include "platform/loop/window.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_window.h"

class CCallInfo;
class Ephone;
class IXKULanguage;
class IXKUUtils;
class ISIPoraClient;
class MyDataListener;
class MyNetworkListener;
class QFont;
namespace platform::ui {
struct DrawItemData;
}
namespace xku {
class ResourcePack;
}

// What a number chosen in the combo is used for.
enum CallActionType {
  CALL_ACTION_DIAL = 0,
  CALL_ACTION_TRANSFER = 5,
  CALL_ACTION_CONFERENCE = 6,
  CALL_ACTION_FORWARD = 7,
  CALL_ACTION_PICKUP = 8,
  CALL_ACTION_GROUP_PICKUP = 9,
  CALL_ACTION_PARK = 10,
};

// The colours of the list rows.
enum AutoComboColor {
  AUTOCOMBO_NAME = 0,             // first column, row not selected
  AUTOCOMBO_COMPANY = 1,          // second column, row not selected
  AUTOCOMBO_NAME_SELECTED = 2,    // first column, selected row
  AUTOCOMBO_COMPANY_SELECTED = 3, // second column, selected row
  AUTOCOMBO_BACK_SELECTED = 4,    // background of the selected row
};

// Text tests of typed numbers. Characters count as signed bytes: none of 128 and above is a digit.
bool isDigit(std::string text);          // not empty, and every character '0' to '9'
bool isNumber(char c);
bool isByPassed(std::string& text);      // removes the leading spaces; then starts with '+' or '.'
bool isPhoneNumber(std::string& text);   // starts with a digit, else isByPassed
bool isAPhoneNumber(const std::string& text);  // every character a digit (an empty text is one)

// Icon resources by a contact's texts (case-blind; others give the last row's icon).
int UserStatusIcon(const std::string& status);
int UserStatusIconMenu(const std::string& status);
int UserDirectoryIcon(const std::string& source);
int UserLocationIcon(const std::string& location);
// A menu item's state for a text: 3 (grayed and disabled) when it is blank, else 0.
int itemState(const std::string& text);

// One entry of the result list. Copies share the icons, which live as long as the combo's resources.
struct ItemData {
  std::string displayName, company, email, homePhone, cellPhone, workPhone, imUserId, imNetwork, voipUserId,
      voipNetwork, sms, status, message, location, firstName, lastName, spare, work2Phone;
  std::shared_ptr<const platform::ui::Image> statusIcon, directoryIcon;
  bool hasStatusIcon = false;
  bool hasDirectoryIcon = false;
};

class CAutoCombo : public platform::ui::MessageWindow, public ComboListenerOwner {
 public:
  platform::WindowHandle ListenerWindow() const override { return GetSafeHwnd(); }
  static constexpr uint32_t kControlId = 1001;
  static constexpr int kDroppedWidth = 300;
  static constexpr int kTextIndent = 35;
  static constexpr int kPayloadBuffer = 8192;

  CAutoCombo();
  ~CAutoCombo() override;

  // Takes over the dialog's combo control id; TRUE always, as the dialog expects.
  bool SubclassDlgItem(uint32_t id, platform::ui::MessageWindow* parent, bool showDetails, int offset);
  void SetFontEx(const char* face, bool flag);
  void ResetContent();

  void SIPoraInit();
  void SIPoraConnect(const char* host, int port, const char* user, const char* password);
  void SIPoraDisconnect();
  void SIPoraClear();
  void DestroyMapi();
  // Called by the client's network listener on its read thread: the hub admitted the log-in (the held requests
  // go out through client), or the connection ended first (they are dropped).
  void SendHeldRequests(ISIPoraClient* client) override;
  void DropHeldRequests() override;

  void setEphone(Ephone* phone) { m_pEphone = phone; }
  Ephone* getEphone() const { return m_pEphone; }
  void SetLanguageManager(IXKULanguage* language) { m_pLanguage = language; }
  // Where the row icons come from; none by default (rows then show no icons).
  void SetResourceModule(xku::ResourcePack* module) { m_resources = module; }

  // The line context and the pending action, set by the quick-search dialog before each use.
  void SetAction(CallActionType action) { m_action = action; }
  CallActionType GetAction() const { return m_action; }
  void SetLineContext(int lineId, int addressId, const std::string& phoneId);
  int GetLineId() const { return m_lineID; }
  int GetAddressId() const { return m_addressID; }
  void SetAutoPrefixLength(int length) { m_autoPrefixLength = length; }
  int GetAutoPrefixLength() const { return m_autoPrefixLength; }

  // Enter (key down) runs the pending processing and goes no further.
  bool PreTranslateMessage(const platform::ui::KeyMessage& message);
  bool OnNotify(WPARAM, LPARAM, intptr_t*) { return false; }
  void OnRButtonDown() {}
  // The processing of a confirmed entry: a number is sent at once by the pending action, anything else opens the
  // action menu of the selected entry, whose command comes back to OnMenu through the main window.
  virtual void ProcessComboBox();
  void OnMenu(unsigned id);
  // The server-mode flag (1: server mode); the menu build reads it again from the configuration.
  void SetServerMode(int mode) { m_serverMode = mode; }
  int GetServerMode() const { return m_serverMode; }

  // The contact actions of the menu.
  void CallMenuShowContactDetail(const char* name);
  void CallMenuSetupTask();
  void CallMenuSetupReminder();
  void CallMenuTakeNote();
  void CallMenuSearchGoogle(const char* name, const char* workPhone, const char* company);

  // The result list.
  void AddString(const std::string& displayName, const std::string& company, const std::string& email,
                 const std::string& homePhone, const std::string& workPhone, const std::string& work2Phone,
                 const std::string& cellPhone, const std::string& imUserId, const std::string& imNetwork,
                 const std::string& voipUserId, const std::string& voipNetwork, const std::string& sms,
                 const std::string& status, const std::string& message, const std::string& location,
                 int statusIcon, int directoryIcon);
  void AddString(const std::string& firstName, const std::string& lastName, const std::string& company,
                 const std::string& email, const std::string& homePhone, const std::string& workPhone,
                 const std::string& work2Phone, const std::string& cellPhone, const std::string& imUserId,
                 const std::string& imNetwork, const std::string& voipUserId, const std::string& voipNetwork,
                 const std::string& sms, const std::string& status, const std::string& message,
                 const std::string& location, int statusIcon, int directoryIcon);
  int GetCount() const { return static_cast<int>(m_items.size()); }
  int GetCurSel() const;
  virtual void DrawItem(const platform::ui::DrawItemData& item);
  void OnCloseUp();
  void ProcessComboDirQueryResult(WPARAM wparam, LPARAM lparam);
  void SetColor(uint32_t colour, AutoComboColor index);
  uint32_t GetColor(AutoComboColor index) const { return m_colors[index]; }
  bool CorporateComplete() const { return m_corporateComplete != 0; }
  bool PersonalComplete() const { return m_personalComplete != 0; }

  // One field of an entry (a negative index: the selected one); std::out_of_range for an index naming none.
  std::string GetFirstName(int index) const { return Item(index).firstName; }
  std::string GetLastName(int index) const { return Item(index).lastName; }
  std::string GetDisplayName(int index) const { return Item(index).displayName; }
  std::string GetCompany(int index) const { return Item(index).company; }
  std::string GetEmail(int index) const { return Item(index).email; }
  std::string GetHomePhone(int index) const { return Item(index).homePhone; }
  std::string GetWorkPhone(int index) const { return Item(index).workPhone; }
  std::string GetWork2Phone(int index) const { return Item(index).work2Phone; }
  std::string GetCellPhone(int index) const { return Item(index).cellPhone; }
  std::string GetIMUserID(int index) const { return Item(index).imUserId; }
  std::string GetIMNetwork(int index) const { return Item(index).imNetwork; }
  std::string GetVoIPUserID(int index) const { return Item(index).voipUserId; }
  std::string GetVoIPNetwork(int index) const { return Item(index).voipNetwork; }
  std::string GetSMS(int index) const { return Item(index).sms; }
  std::string GetStatus(int index) const { return Item(index).status; }
  std::string GetMessageA(int index) const { return Item(index).message; }
  std::string GetLocation(int index) const { return Item(index).location; }

  // The call-control requests, each one MESSAGE that nobody answers.
  void DialNoLineId(const char* number);
  void TransferNoLineId(const char* number);
  void ConferenceNoLineId(const char* number);
  void ForwardNoLineId(const char* number);
  void Pickup(const char* number);
  void GroupPickup(const char* number);
  void Park(const char* number);
  void StartSMSSession(const char* address, const char* name);
  void StartIMSession(const char* senderAddress, const char* senderName, const char* recipientAddress,
                      const char* recipientName);
  void DialPlanTransform(const char* number);
  void TransferPlanTransform(const char* number) { TransferNoLineId(number); }
  void ConferencePlanTransform(const char* number) { ConferenceNoLineId(number); }
  void ForwardPlanTransform(const char* number) { ForwardNoLineId(number); }
  static int getDialableLineID(Ephone* phone);
  void ResetFlag();

  // The handle the hub client's listeners post to: the combo's window once it has one.
  platform::WindowHandle GetSafeHwnd() const { return m_hWnd; }
  platform::WindowHandle m_hWnd = 0;
  // The combo control's widget; null before SubclassDlgItem.
  QWidget* Control() const { return m_control.data(); }

  ContactInfo m_selectedContact;

 protected:
  const platform::ui::MessageMap& GetMessageMap() const override { return m_comboMap; }
  void OnEditChange();
  void OnSelChange();
  void OnSetFocus();
  void OnKillFocus();
  void OnCloseList();
  // Reports a notification to the dialog's command routing.
  void NotifyParent(uint32_t code);
  platform::ui::MessageMap m_comboMap;

 private:
  enum class Sender { kDial, kSMS, kIM };
  void ProcessNumber(std::string number);
  void ShowActionMenu();
  void ReloadServerMode();
  void CloseParent();
  void Box(unsigned textId, const char16_t* text, unsigned captionId, const char16_t* caption);
  CContactActions& Actions();
  const ItemData& Item(int index) const;
  void AppendItem(ItemData item, int statusIcon, int directoryIcon);
  std::shared_ptr<const platform::ui::Image> LoadIcon(int id);
  std::string WindowText() const;
  void SetWindowText(const std::string& text);
  void CaretToEnd();
  void OnNotification(uint32_t code);
  // Sends the text to target through the hub client (the lock held); the checked senders reconnect first.
  void Send(const char* target, const std::string& text, const Sender* checked);
  void SIPoraInitLocked();
  // A transfer or conference set-up of kind, and a pickup of type.
  void SetupCall(const char* kind, const char* number);
  void PickupOf(const char* type, const char* number);
  void StartSession(const char* kind, const std::string& recipientName, const std::string& recipientAddress,
                    const std::string& senderName, const std::string& senderAddress, Sender sender);

  Ephone* m_pEphone = nullptr;
  std::vector<ItemData> m_items;
  // Guards the hub client, its listeners and the stored log-in values: the tray window's reconnect worker
  // connects on its own thread while the GUI thread sends or clears.
  mutable std::recursive_mutex m_clientLock;
  // A dial or session start made while the hub has not yet admitted a new log-in waits here for the admission
  // instead of holding the GUI thread; the read thread sends it. The read thread takes this lock only, never
  // m_clientLock, so it never waits for a GUI thread that is closing the client.
  struct HeldRequest {
    std::string target, text;
    const char* tag;
  };
  std::mutex m_heldLock;
  std::condition_variable m_heldSent;
  std::vector<HeldRequest> m_held;
  std::string m_host, m_user, m_password;
  int m_port = 0;
  std::vector<int> m_rowMap;  // list row -> entry; grows with the entries
  int16_t m_secondColumnOffset = 0;
  int16_t m_savedSelection = 0;
  int16_t m_textIndent = kTextIndent;
  bool m_showDetails = false;
  std::array<uint32_t, 5> m_colors;
  std::unique_ptr<QFont> m_font;
  ItemData m_current;
  int m_corporateComplete = 0, m_personalComplete = 0, m_searchPending = 0;
  std::string m_typedText;
  std::string m_lastAccepted;
  ISIPoraClient* m_pSIPoraClient = nullptr;
  MyNetworkListener* m_pNetworkListener = nullptr;
  MyDataListener* m_pDataListener = nullptr;
  IXKUUtils* m_pConfig = nullptr;
  void* m_mapiSession = nullptr;  // the mail client's log-on: nothing of the client assigns it
  void* m_mapiFolder = nullptr;
  IXKULanguage* m_pLanguage = nullptr;
  std::string m_phoneId;
  int m_autoPrefixLength = 2;
  int m_droppedWidth = kDroppedWidth;
  int m_lineID = 1;
  int m_addressID = 0;
  int m_serverMode = 0;
  CallActionType m_action = CALL_ACTION_DIAL;
  CContactActions m_contactActions;

  platform::ui::MessageWindow* m_parent = nullptr;
  QPointer<QWidget> m_control;
  uint32_t m_controlId = 0;
  uint32_t m_preTranslateStep = 0;
  xku::ResourcePack* m_resources = nullptr;
  std::vector<std::shared_ptr<const platform::ui::Image>> m_icons;  // loaded once per id
  std::vector<int> m_iconIds;
};
