// A conversation window for instant messages with one other party over the hub, and the list of open ones. Each
// window logs in to the hub as a client of its own ("<host part>.zvPopup_IM<instance>"), sends the typed text as an
// "IMMessage" to the other party's agent name, tells it while the user types ("IMMessageStatus"), shows what the
// other party sends and answers the first message with a 200.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/messaging/ListenerOwner.h"
#include "platform/loop/window.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_window.h"

class CIMDialogList;
class IXKULanguage;
class ISIPoraClient;
class MyDataListener;
class MyNetworkListener;
class QWidget;
namespace xku {
class ResourcePack;
}

class CIMDialog : public platform::ui::MessageWindow, public ImListenerOwner {
 public:
  platform::WindowHandle ListenerWindow() const override { return GetSafeHwnd(); }
  int ListenerInstance() const override { return m_instance; }
  static constexpr uint32_t kTemplateId = 362;
  static constexpr uint32_t IDC_EDIT_IMMSG = 1056;
  static constexpr uint32_t IDC_BUTTON_SEND = 1057;
  static constexpr uint32_t IDC_STATIC_SENDER = 1087;
  static constexpr uint32_t IDC_EDIT_HISTORY = 1092;
  static constexpr uint32_t IDC_STATIC_STATUS = 1192;
  static constexpr uint32_t IDC_STATIC_REMAINING = 1193;
  static constexpr int kMaxInput = 3500;
  static constexpr int kMaxHistory = 70000;
  static constexpr int kMaxSend = 4096;

  explicit CIMDialog(HWND parent = HWND{});
  ~CIMDialog() override;

  // The window from template 362 of the resource module, or from the template given.
  bool Create(xku::ResourcePack* module);
  bool Create(const platform::ui::DialogTemplate& dialog);

  void Show(bool toFront, bool minimize);
  void Flash();
  void MakeVisibleInTaskBar();
  void AddMsg(const std::string& name, const std::string& text);
  void SendMsg(const std::string& text, const std::string& target);
  void SetStatus(const std::u16string& status);
  const std::u16string& GetStatus() const { return m_status; }
  void Enable();
  void Disable();
  void Localize();
  const std::string& getRecipientName() const { return m_recipientName; }

  // The window's hub client: made with its two listeners, logged in, logged out.
  bool SIPoraClient();
  void SIPoraConnect();
  void SIPoraDisconnect();

  static std::string EncodeStringWithSpecialChars(const std::string& text);
  static std::string DecodeStringWithSpecialChars(const std::string& text);

  // Enter in the window sends as the Send button does.
  bool PreTranslateMessage(const platform::ui::KeyMessage& message);
  void OnSend();
  void OnChangeEditImmsg();
  void OnClose();

  // The window's end of the conversation, as its creator sets it.
  void SetLanguageManager(IXKULanguage* language) { m_pLanguage = language; }
  void SetLogIn(const std::string& hostPart, const std::string& host, int port, const std::string& user,
                const std::string& password);
  void SetSender(const std::string& name, const std::string& address);
  void SetRecipient(const std::string& name, const std::string& address);
  void SetList(CIMDialogList* list) { m_pList = list; }
  const std::string& GetSenderAddress() const { return m_senderAddress; }
  const std::string& GetRecipientAddress() const { return m_recipientAddress; }
  const std::string& GetHistory() const { return m_history; }
  std::string ClientName() const;
  QWidget* Control(uint32_t id) const;

  static int Instances();

  // The handle the client's listeners post to: the window's once it has one.
  platform::WindowHandle GetSafeHwnd() const { return m_hWnd; }
  platform::WindowHandle m_hWnd = 0;
  int m_instance = 0;
  std::string m_sendAs;  // the sender text of static 1087, which the list's name search compares

 protected:
  const platform::ui::MessageMap& GetMessageMap() const override { return m_imMap; }
  void OnInitDialog();
  void OnShowWindow(bool show);
  void ProcessMsgContent(WPARAM wparam);
  void ProcessMsgStatus(WPARAM wparam);
  void ProcessSiporaCannotReachTarget();
  void ProcessMsgSent();
  platform::ui::MessageMap m_imMap;

 private:
  std::u16string Text(uint32_t id, const char16_t* defaultText) const;
  void SendStatus(bool typing);
  void SetControlText(uint32_t id, const std::u16string& text);
  void ReleaseClient();

  IXKULanguage* m_pLanguage = nullptr;
  std::u16string m_status;
  bool m_typing = false;
  ISIPoraClient* m_pSIPoraClient = nullptr;
  MyNetworkListener* m_pNetworkListener = nullptr;
  MyDataListener* m_pDataListener = nullptr;
  std::string m_hostPart, m_host, m_user, m_password;
  int m_port = 0;
  std::string m_senderName, m_senderAddress, m_recipientName, m_recipientAddress;
  CIMDialogList* m_pList = nullptr;
  bool m_firstMessage = true;
  std::string m_history;
  std::string m_contactName, m_loginName;
  HWND m_parent;
  uint32_t m_preTranslateStep = 0;
};

class CIMDialogList {
 public:
  void Add(CIMDialog* window) { m_windows.push_back(window); }
  CIMDialog* At(int index) const;
  int Size() const { return static_cast<int>(m_windows.size()); }
  // The window whose recipient address is a and whose sender address is b (exact).
  CIMDialog* Find(const std::string& a, const std::string& b, int& index) const;
  // The window whose recipient address is b, letter case aside (a is only logged).
  CIMDialog* FindMe(const std::string& a, const std::string& b, int& index) const;
  // The window whose sender text is name, letter case aside.
  CIMDialog* Find(const std::string& name, int& index) const;
  int Find(int instance) const;
  void Remove(CIMDialog* window);
  void Remove(int instance);
  void Localize();

 private:
  std::vector<CIMDialog*> m_windows;
};
