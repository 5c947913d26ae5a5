/*
 * Runs instant-message windows, one for each conversation, and the list that finds them again.
 * Each window owns its own hub client, named after its instance number: what the user types is
 * added to the history and sent as a payload, and what the hub reports comes back as window
 * messages that the handlers registered in the constructor pass to the Process methods. The log-in
 * data and the sender must be set before the client is made and the dialog is initialised, as the
 * client's name and the sender line are built from them. Closing releases the client, leaves the
 * list and then deletes the window, while the list itself only holds plain pointers.
 */
#include "client/popups/IMDialog.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QScreen>
#include <QWidget>

#include <atomic>
#include <climits>
#include <memory>
#include <strings.h>

#include "client/messaging/EventMessages.h"
#include "client/messaging/Listeners.h"
#include "client/messaging/PayloadBuilder.h"
#include "client/messaging/WindowMessages.h"
#include "client/support/HubCredential.h"
#include "client/support/ZvLoggerUtil.h"
#include "config/IXKUUtils.h"
#include "config/XkuUtils.h"
#include "ipc/src/ISIPora.h"
#include "language/IXKULanguage.h"
#include "language/ResourcePack.h"
#include "platform/ui/controls.h"

using namespace platform::ui;

namespace {

// Only ever counted up, so it tells how many windows have been made, not how many are open. Client
// names and list lookups rely on a number not coming back after its window has closed.
std::atomic<int> g_instances{0};
// Where the next window is placed, and the size the placement was made for.
QPoint g_cascade(30, 30);
QSize g_placement;

std::u16string Wide(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size()));
}
QString Qt16(const std::u16string& text) { return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())); }

// A name as the status line shows it: at most 4095 characters.
std::u16string Shown(const std::string& name) {
  // The limit counts UTF-16 units, since it is applied after the conversion from UTF-8.
  return Wide(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).left(4095));
}

// The first bytes of a UTF-8 text, at most limit, never ending inside a character.
std::string CutUtf8(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte left out. While it is a continuation byte (binary 10xxxxxx) the
  // cut lies inside a character, so it moves back to that character's start: "aé" is 3 bytes, and
  // a limit of 2 gives "a". The result can thus be shorter than the limit.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The last bytes of a UTF-8 text, at most limit, never starting inside a character.
std::string TailUtf8(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // The mirror of CutUtf8: the start moves forward past continuation bytes. "éa" with a limit of 2
  // would begin at the second byte of "é", so only "a" is kept.
  size_t start = text.size() - limit;
  while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
  return text.substr(start);
}

std::string Utf8(const std::u16string& text) { return Qt16(text).toStdString(); }

}  // namespace

CIMDialog::CIMDialog(HWND parent) : m_imMap(&m_baseMap), m_parent(parent) {
  // The atomic increment returns the new value, so each window has a number of its own; it goes
  // into the hub client's name and is the key OnClose uses to leave the list.
  m_instance = ++g_instances;
  ZvLoggerUtil::Debug("[CIMDialog::CIMDialog]: Total instances: %d", m_instance);
  // For this message and the status one, wparam stands for a posted object, which the Process
  // method takes over and frees.
  m_imMap.On(WM_IM_MESSAGE_CONTENT, [this](WPARAM wparam, LPARAM) {
    ProcessMsgContent(wparam);
    return intptr_t{0};
  });
  m_imMap.On(WM_IM_MESSAGE_STATUS, [this](WPARAM wparam, LPARAM) {
    ProcessMsgStatus(wparam);
    return intptr_t{0};
  });
  m_imMap.On(WM_SIPORA_CANNOT_REACH_TARGET, [this](WPARAM, LPARAM) {
    ProcessSiporaCannotReachTarget();
    return intptr_t{0};
  });
  m_imMap.On(WM_IM_MESSAGE_SENT, [this](WPARAM, LPARAM) {
    ProcessMsgSent();
    return intptr_t{0};
  });
  m_imMap.On(WM_IM_ENABLE, [this](WPARAM, LPARAM) {
    Enable();
    return intptr_t{0};
  });
  m_imMap.On(WM_IM_DISABLE, [this](WPARAM, LPARAM) {
    Disable();
    return intptr_t{0};
  });
  m_imMap.On(kMsgInitDialog, [this](WPARAM, LPARAM) {
    OnInitDialog();
    return intptr_t{1};
  });
  m_imMap.On(kMsgShowWindow, [this](WPARAM show, LPARAM) {
    OnShowWindow(show != 0);
    return intptr_t{0};
  });
  m_imMap.On(kMsgClose, [this](WPARAM, LPARAM) {
    OnClose();
    return intptr_t{0};
  });
  m_imMap.On(kMsgCommand, [this](WPARAM wparam, LPARAM lparam) {
    // The low word names the control and the high word its notification; 0 is the button's click.
    // Other commands must go on to the default handling.
    uint32_t id = LowWord(wparam), code = HighWord(wparam);
    if (id == IDC_BUTTON_SEND && code == 0) {
      OnSend();
    } else if (id == IDC_EDIT_IMMSG && code == kEnChange) {
      OnChangeEditImmsg();
    } else {
      return DefWindowProc(kMsgCommand, wparam, lparam);
    }
    return intptr_t{0};
  });
}

CIMDialog::~CIMDialog() {
  // The step's callback captures this window, so it must not outlive it.
  if (m_preTranslateStep) RemovePreTranslateStep(m_preTranslateStep);
  // Also covers a window that is destroyed without having gone through OnClose.
  ReleaseClient();
}

int CIMDialog::Instances() { return g_instances; }

std::string CIMDialog::ClientName() const {
  // Needs the host part from SetLogIn. The instance number keeps the names of several windows in
  // one program apart.
  return m_hostPart + "." + hub_names::kImClientPrefix + std::to_string(m_instance);
}

void CIMDialog::SetLogIn(const std::string& hostPart, const std::string& host, int port, const std::string& user,
                         const std::string& password) {
  m_hostPart = hostPart;
  m_host = host;
  m_port = port;
  m_user = user;
  m_password = password;
}

void CIMDialog::SetSender(const std::string& name, const std::string& address) {
  m_senderName = name;
  m_senderAddress = address;
  // This text is both the sender line that OnInitDialog writes and the key that the list's Find by
  // name compares, so that lookup has to be given the prefix as well as the address.
  m_sendAs = "Send as: " + address;
}

void CIMDialog::SetRecipient(const std::string& name, const std::string& address) {
  m_recipientName = name;
  m_recipientAddress = address;
}

bool CIMDialog::Create(xku::ResourcePack* module) {
  // Without a module or without the template the result is false and no window is made.
  auto dialog = module ? module->LoadDialog(kTemplateId) : nullptr;
  return dialog && Create(*dialog);
}

bool CIMDialog::Create(const DialogTemplate& dialog) {
  if (!CreateFromTemplate(dialog, m_parent)) return false;
  m_hWnd = MessageWindow::GetSafeHwnd();
  // Lets this window see key presses ahead of its controls, which is how Return can send instead
  // of reaching the input field. Registered only once the window exists, and taken back in the
  // destructor.
  m_preTranslateStep = AddPreTranslateStep(GetWidget(), [this](const KeyMessage& key) { return PreTranslateMessage(key); });
  return true;
}

QWidget* CIMDialog::Control(uint32_t id) const { return ControlOf(GetHandle(), id); }

void CIMDialog::SetControlText(uint32_t id, const std::u16string& text) {
  // A control absent from the template is passed over silently, so callers need no check of their
  // own.
  if (QWidget* control = Control(id)) platform::ui::SetControlText(control, text);
}

std::u16string CIMDialog::Text(uint32_t id, const char16_t* defaultText) const {
  if (!m_pLanguage) return defaultText;
  const char16_t* text = m_pLanguage->GetString(id, defaultText);
  return text ? text : defaultText;
}

// ---- window ----------------------------------------------------------------------------------------------------

void CIMDialog::OnInitDialog() {
  if (IXKUUtils* config = CreateUtilsObject()) {
    // The strings are copied into members before the configuration object is destroyed; null ones
    // become empty.
    config->load(config->GetConfigFilePath());
    m_contactName = config->GetContactName() ? config->GetContactName() : "";
    m_loginName = config->GetSipLoginName() ? config->GetSipLoginName() : "";
    DestroyUtilsObject(config);
  }
  m_typing = false;
  SetControlText(IDC_STATIC_SENDER, Wide(QString::fromStdString(m_sendAs)));
  // The counter's start is a literal here and in OnSend, while OnChangeEditImmsg computes it from
  // kMaxInput; a new limit has to be carried to all of these places.
  SetControlText(IDC_STATIC_REMAINING, u"3500");
  ShowWindow(true);
  if (QWidget* widget = GetWidget()) {
    widget->raise();
    widget->activateWindow();
  }
  Flash();
  MakeVisibleInTaskBar();
}

void CIMDialog::Show(bool toFront, bool minimize) {
  QWidget* widget = GetWidget();
  if (!widget) return;
  widget->setWindowTitle(QString::fromStdString(m_recipientName));
  // Minimizing comes first, so a call that asks for both minimize and toFront goes on to show and
  // raise the window.
  if (minimize) widget->showMinimized();
  Flash();
  if (toFront) {
    ShowWindow(true);
    widget->raise();
    widget->activateWindow();
  }
  MakeVisibleInTaskBar();
}

void CIMDialog::Flash() {
  // Asks for attention for 60 milliseconds; Qt does nothing when the window is already the active
  // one.
  if (QWidget* widget = GetWidget()) QApplication::alert(widget, 60);
}

void CIMDialog::MakeVisibleInTaskBar() {
  // A top-level window of its own, not a tool window: the task bar lists it.
  if (QWidget* widget = GetWidget(); widget && (widget->windowFlags() & Qt::Tool) == Qt::Tool) {
    widget->setWindowFlags(widget->windowFlags() & ~Qt::Tool);
  }
}

void CIMDialog::OnShowWindow(bool show) {
  QWidget* widget = GetWidget();
  if (!show || !widget) return;
  // As the count never falls, this branch serves only while a single window has been made; it
  // starts the cascade and records the size the screen check uses.
  if (g_instances <= 1) {
    g_cascade = QPoint(30, 30);
    g_placement = widget->size();
  } else {
    // Each further show moves the position on by 30 pixels both ways, a repeated show of the same
    // window included: 30,30, then 60,60, then 90,90.
    g_cascade += QPoint(30, 30);
  }
  QRect desktop = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
  // Starts over when the next corner leaves the primary screen or the recorded size no longer fits
  // it. On a 1920 by 1080 screen at 0,0 the last position is 1050,1050; the step to 1080,1080 is
  // outside and becomes 30,30. Without a screen the check is skipped.
  if (!desktop.isEmpty() && (g_placement.width() > desktop.width() || g_placement.height() > desktop.height() ||
                             !desktop.contains(g_cascade))) {
    g_cascade = QPoint(30, 30);
    g_placement = widget->size();
  }
  widget->move(g_cascade);
  widget->raise();
}

void CIMDialog::Enable() {
  // The same four controls as in Disable; one named only there would stay grey after a reconnect.
  for (uint32_t id : {IDC_EDIT_IMMSG, IDC_EDIT_HISTORY, IDC_STATIC_SENDER, IDC_BUTTON_SEND}) {
    if (QWidget* control = Control(id)) control->setEnabled(true);
  }
  // Takes away the disconnected text that Disable left.
  SetStatus(u"");
}

void CIMDialog::Disable() {
  for (uint32_t id : {IDC_EDIT_IMMSG, IDC_EDIT_HISTORY, IDC_STATIC_SENDER, IDC_BUTTON_SEND}) {
    if (QWidget* control = Control(id)) control->setEnabled(false);
  }
  SetStatus(Text(30949, u"Disconnected from Local SIP server"));
}

void CIMDialog::Localize() { SetControlText(IDC_BUTTON_SEND, Text(30942, u"Send")); }

void CIMDialog::SetStatus(const std::u16string& status) {
  m_status = status;
  SetControlText(IDC_STATIC_STATUS, status);
}

bool CIMDialog::PreTranslateMessage(const KeyMessage& message) {
  // Applies whichever control has the focus and whichever modifier keys are held; returning true
  // keeps the key from going any further.
  if (message.message == kMsgKeyDown && message.virtualKey == kVkReturn) {
    OnSend();
    return true;
  }
  return false;
}

// ---- escapes ---------------------------------------------------------------------------------------------------

std::string CIMDialog::EncodeStringWithSpecialChars(const std::string& text) { return EscapeMessageText(text); }
std::string CIMDialog::DecodeStringWithSpecialChars(const std::string& text) { return UnescapeMessageText(text); }

// ---- hub client ------------------------------------------------------------------------------------------------

bool CIMDialog::SIPoraClient() {
  // Repeated calls keep the client already made, so this can be called before every connect.
  if (m_pSIPoraClient) return true;
  return MakeListenedClient(ClientName().c_str(), this, m_pSIPoraClient, m_pNetworkListener, m_pDataListener);
}

void CIMDialog::SIPoraConnect() {
  // Makes the client on first use. The host and port come from SetLogIn, which therefore has to be
  // called earlier.
  if (!m_pSIPoraClient && !SIPoraClient()) return;
  const std::string word = support::HubLogInWord();
  m_pSIPoraClient->ConnectTo(m_host.c_str(), m_port, word.c_str(), word.c_str());
}

void CIMDialog::SIPoraDisconnect() {
  // Closes only the connection: the client and its listeners stay, and a later SIPoraConnect uses
  // them again.
  if (m_pSIPoraClient) m_pSIPoraClient->CloseConnection();
}

void CIMDialog::ReleaseClient() { ReleaseListenedClient(m_pSIPoraClient, m_pNetworkListener, m_pDataListener); }

void CIMDialog::SendMsg(const std::string& text, const std::string& target) {
  if (!m_pSIPoraClient || text.empty() || target.empty()) return;
  // kMaxSend limits the bytes of the whole payload, names and tags included, not just those of the
  // typed text.
  std::string cut = CutUtf8(text, kMaxSend);
  // Sending belongs to another interface of the same client object, so the cast can give null, and
  // then nothing is sent.
  auto* sender = dynamic_cast<ISIPora*>(m_pSIPoraClient);
  ISIPoraUserAgent* agent = CreateSIPoraUserAgent();
  ISIPoraPayload* payload = CreateSIPoraPayload(4096);
  if (sender && agent && payload) {
    agent->SetName(target.c_str());
    // The length includes the terminating zero: "abc" goes out as 4 bytes.
    payload->SetData(cut.c_str(), static_cast<int>(cut.size()) + 1);
    int cseq = 0;
    sender->SendSIPoraMessage(agent, payload, &cseq, nullptr);
  }
  // Released one by one outside the block above, because one may have been created when the other
  // was not.
  if (agent) agent->Release();
  if (payload) payload->Release();
}

// ---- conversation ----------------------------------------------------------------------------------------------

void CIMDialog::AddMsg(const std::string& name, const std::string& text) {
  try {
    // Expects escaped text and decodes it for the history. The cut comes before the decoding, so
    // an escape of several bytes uses up that many of the limit.
    std::string line = DecodeStringWithSpecialChars(CutUtf8(text, kMaxInput));
    m_history += "[" + name + "]: " + line + "\r\n";
    // Drops the oldest text once the history passes its limit, so its first line may begin in the
    // middle.
    m_history = TailUtf8(m_history, kMaxHistory);
    if (QWidget* history = Control(IDC_EDIT_HISTORY)) {
      // The field shows line ends as they are typed.
      QString shown = QString::fromStdString(m_history);
      shown.replace("\r\n", "\n");
      platform::ui::SetControlText(history, Wide(shown));
      SetEditSel(history, INT_MAX, INT_MAX);  // scrolled to the end
    }
    // Runs for received messages too, so the user can answer without clicking into the field.
    if (QWidget* input = Control(IDC_EDIT_IMMSG)) input->setFocus();
    Flash();
  } catch (...) {
    platform::ui::MessageBox(GetHandle(), u"This message is too long", u"", kMbOk);
  }
}

void CIMDialog::OnSend() {
  QWidget* input = Control(IDC_EDIT_IMMSG);
  std::string text = input ? Utf8(GetControlText(input)) : "";
  if (!text.empty()) {
    // The field gives line breaks as LF; the other party's window shows CR LF.
    std::string typed;
    for (char c : text) {
      // Adds a CR only where none stands before the LF: "a", LF, "b" becomes "a", CR, LF, "b",
      // while an existing CR LF is left as it is.
      if (c == '\n' && (typed.empty() || typed.back() != '\r')) typed += '\r';
      typed += c;
    }
    // AddMsg decodes what it is given, so the typed text is escaped first; otherwise an escape
    // sequence the user typed literally would show up decoded. The payload below takes the text
    // without this escaping.
    AddMsg(m_senderName, EncodeStringWithSpecialChars(typed));
    if (input) platform::ui::SetControlText(input, u"");
    PayloadBuilder message("IMMessage");
    message.Add("Id", "0")
        .Add("Agent-ID", "0")
        .Add("RecipientName", m_recipientName)
        .Add("RecipientAddress", m_recipientAddress)
        .Add("SenderName", m_senderName)
        .Add("SenderAddress", m_senderAddress)
        .Add("MessageText", typed);
    // A payload that could not be built is not sent, though the text is already in the history by
    // then.
    if (message.ok()) SendMsg(message.text(), m_recipientAddress);
  }
  SetStatus(Text(30950, u"Message has been sent to [") + Shown(m_recipientName) + u"]");
  m_typing = false;
  SetControlText(IDC_STATIC_REMAINING, u"3500");
  if (input) input->setFocus();
}

void CIMDialog::SendStatus(bool typing) {
  PayloadBuilder status("IMMessageStatus");
  status.Add("Id", "")
      .Add("Agent-ID", "")
      .Add("RecipientName", m_recipientName)
      .Add("RecipientAddress", m_recipientAddress)
      .Add("SenderName", m_senderName)
      .Add("SenderAddress", m_senderAddress)
      .Add("MessageText", typing ? "is typing..." : "<null>");
  if (status.ok()) SendMsg(status.text(), m_recipientAddress);
}

void CIMDialog::OnChangeEditImmsg() {
  QWidget* input = Control(IDC_EDIT_IMMSG);
  if (!input) return;
  QString text = Qt16(GetControlText(input));
  if (!text.isEmpty()) m_typing = false;
  if (!m_typing) {
    SendStatus(!text.isEmpty());
    m_typing = true;
  }
  // Counts UTF-16 units, so a character outside the basic plane, such as an emoji, takes two.
  if (text.size() > kMaxInput) {
    SetStatus(Text(30948, u"Message is too long and will be truncated"));
    int keep = kMaxInput;
    // If the last unit kept is the first half of a pair, its second half would be cut off, so one
    // unit less is kept and the counter then shows 1 instead of 0.
    if (text.at(keep - 1).isHighSurrogate()) --keep;  // never half a character
    platform::ui::SetControlText(input, Wide(text.left(keep)));
    SetEditSel(input, INT_MAX, INT_MAX);
    text = text.left(keep);
  }
  // Computed from the shortened text, so it cannot go below zero.
  SetControlText(IDC_STATIC_REMAINING, Wide(QString::number(kMaxInput - text.size())));
}

void CIMDialog::ProcessMsgContent(WPARAM wparam) {
  // Takes ownership of the posted object, which is freed on every way out of this method; null
  // means there is nothing to handle.
  std::unique_ptr<CIMMessage> message = platform::TakePostedObject<CIMMessage>(MessageWindow::GetSafeHwnd(), wparam);
  if (!message) return;
  // The hub names the sender; the text's own sender fields count for nothing here.
  if (message->extra != m_recipientAddress) return;
  Show(true, false);
  AddMsg(message->SenderName, message->MessageText);
  SetStatus(u"");
  // Without a client the flag stays set, so a later message can still be answered.
  if (!m_firstMessage || !m_pSIPoraClient) return;
  // Only the first message handled with a client is answered from here: an empty payload goes to
  // the sender the hub named, under that message's own cseq.
  if (auto* sender = dynamic_cast<ISIPora*>(m_pSIPoraClient)) {
    ISIPoraUserAgent* agent = CreateSIPoraUserAgent();
    ISIPoraPayload* empty = CreateSIPoraPayload(4096);
    agent->SetName(message->extra.c_str());
    sender->SendSIPoraResponse(agent, 200, empty, message->cseq, nullptr);
    agent->Release();
    empty->Release();
    ZvLoggerUtil::Debug("[CIMDialog::ProcessMsgContent]: Response sent to %s (cseq=%d)", message->extra.c_str(),
                        message->cseq);
  }
  // Cleared even when the client lacks the sending interface, so the answer is not tried again.
  m_firstMessage = false;
}

void CIMDialog::ProcessMsgStatus(WPARAM wparam) {
  std::unique_ptr<CIMMessageStatus> status =
      platform::TakePostedObject<CIMMessageStatus>(MessageWindow::GetSafeHwnd(), wparam);
  if (!status) return;
  // Compares the untranslated words SendStatus writes; only the text shown is translated. Any
  // other text leaves the status line as it was.
  if (status->MessageText == "is typing...") {
    SetStatus(u"[" + Shown(status->SenderName) + u"] " + Text(30951, u"is typing") + u"...");
  } else if (status->MessageText == "<null>") {
    SetStatus(u"");
  }
}

void CIMDialog::ProcessSiporaCannotReachTarget() {
  SetStatus(Text(30945, u"Cannot reach") + Shown(m_recipientName) +
            Text(30946, u" or this user is not available at this time"));
}

void CIMDialog::ProcessMsgSent() {
  SetStatus(Text(30950, u"Message has been sent to [") + Shown(m_recipientName) + u"]");
}

void CIMDialog::OnClose() {
  // The client and its listeners go in every case, so that nothing posts to a window that is gone.
  ReleaseClient();
  // The list holds plain pointers, so the entry has to go before the queued deletion runs. As that
  // deletion uses delete, the window must have been created with new.
  if (m_pList) m_pList->Remove(m_instance);
  EndDialog(kIdCancel);
  // The window goes once its close has run to its end.
  QMetaObject::invokeMethod(qApp, [this] { delete this; }, Qt::QueuedConnection);
}

// ---- list ------------------------------------------------------------------------------------------------------

CIMDialog* CIMDialogList::At(int index) const {
  // An index out of range, a negative one included, gives null.
  return index >= 0 && index < Size() ? m_windows[static_cast<size_t>(index)] : nullptr;
}

CIMDialog* CIMDialogList::Find(const std::string& a, const std::string& b, int& index) const {
  for (int i = 0; i < Size(); ++i) {
    CIMDialog* window = m_windows[static_cast<size_t>(i)];
    // Both addresses must match exactly, upper and lower case included. The index is written only
    // on a match, so callers must go by the returned pointer.
    if (window->GetRecipientAddress() == a && window->GetSenderAddress() == b) {
      index = i;
      return window;
    }
  }
  return nullptr;
}

CIMDialog* CIMDialogList::FindMe(const std::string& a, const std::string& b, int& index) const {
  ZvLoggerUtil::Debug("[CIMDialogList::FindMe]: %s, %s", a.c_str(), b.c_str());
  for (int i = 0; i < Size(); ++i) {
    CIMDialog* window = m_windows[static_cast<size_t>(i)];
    // Unlike Find, this ignores case and compares only the second address, with the window's
    // recipient; the first is just logged.
    if (strcasecmp(window->GetRecipientAddress().c_str(), b.c_str()) == 0) {
      index = i;
      return window;
    }
  }
  return nullptr;
}

CIMDialog* CIMDialogList::Find(const std::string& name, int& index) const {
  for (int i = 0; i < Size(); ++i) {
    CIMDialog* window = m_windows[static_cast<size_t>(i)];
    // Compares the whole sender line, prefix included, ignoring case.
    if (strcasecmp(window->m_sendAs.c_str(), name.c_str()) == 0) {
      index = i;
      return window;
    }
  }
  return nullptr;
}

int CIMDialogList::Find(int instance) const {
  for (int i = 0; i < Size(); ++i) {
    if (m_windows[static_cast<size_t>(i)]->m_instance == instance) return i;
  }
  // Here -1 means not found, and Remove by number relies on it.
  return -1;
}

void CIMDialogList::Remove(CIMDialog* window) {
  for (auto it = m_windows.begin(); it != m_windows.end(); ++it) {
    if (*it == window) {
      // Takes out the pointer only; the window is not deleted. The return matters, because erase
      // makes the iterator invalid.
      m_windows.erase(it);
      return;
    }
  }
}

void CIMDialogList::Remove(int instance) {
  int index = Find(instance);
  // An unknown number is ignored, so closing a window that was never listed, or was already
  // removed, does no harm.
  if (index >= 0) m_windows.erase(m_windows.begin() + index);
}

void CIMDialogList::Localize() {
  for (CIMDialog* window : m_windows) window->Localize();
}
