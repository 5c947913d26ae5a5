// A compose window for a short text message to a contact (recipient, subject and message within a budget of
// characters), the list of open ones, and a short HTML e-mail through the user's configured mail server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "client/messaging/ContactRecords.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_window.h"

class CSMSDialogList;
class QWidget;
namespace xku {
class ResourcePack;
}

// An edit control of the compose window; it adds nothing of its own to the edit.
class CSMSEdit {
 public:
  bool SubclassDlgItem(uint32_t id, platform::ui::MessageWindow* parent);
  QWidget* GetWidget() const { return m_control; }

 private:
  QWidget* m_control = nullptr;
};

class CSMSDialog : public platform::ui::MessageWindow {
 public:
  static constexpr uint32_t kTemplateId = 156;
  static constexpr uint32_t kIconId = 238;
  static constexpr uint32_t IDC_EDIT_MESSAGE = 1056;
  static constexpr uint32_t IDC_EDIT_TO = 1057;
  static constexpr uint32_t IDC_EDIT_SUBJECT = 1058;
  static constexpr uint32_t IDC_BUTTON_SEND = 1061;
  static constexpr uint32_t IDC_STATIC_BUDGET = 1193;
  static constexpr int kBudget = 157;
  static constexpr int kSubjectLimit = 50;

  explicit CSMSDialog(HWND parent = HWND{});
  ~CSMSDialog() override;

  // The window from template 156 of the resource module, or from the template given.
  bool Create(xku::ResourcePack* module);
  bool Create(const platform::ui::DialogTemplate& dialog);

  // Subject, e-mail address, name and budget from the contact record.
  void UpdateFields();
  // A short HTML mail to the recipient through the configured server; the first text is not read. Nothing is
  // reported to the user; the result is the sender's (0 when sent).
  int SendSmtpEmail(const std::string& unused, const std::string& recipientName, const std::string& recipientAddress,
                    const std::string& message);

  void SetContact(const XkuContact& contact) { m_contact = contact; }
  void SetRecipient(const std::string& recipient) { m_recipient = recipient; }
  void SetMessage(const std::string& message) { m_message = message; }
  void SetList(CSMSDialogList* list) { m_pList = list; }
  void SetId(int id) { m_id = id; }
  int GetId() const { return m_id; }
  int GetBudget() const { return m_budget; }
  const std::string& GetSubject() const { return m_subject; }
  QWidget* Control(uint32_t id) const;
  const platform::ui::Image* Icon() const { return m_icon.get(); }

  // Enter anywhere in the window sends as the Send button does.
  bool PreTranslateMessage(const platform::ui::KeyMessage& message);
  void OnSend();
  void OnChangeMessage();
  void OnChangeSubject();

  // The mail server settings as initialisation reads them from the configuration.
  struct MailSettings {
    std::string server, port, account, password, senderAddress, senderName;
  };
  const MailSettings& Settings() const { return m_settings; }

 protected:
  // What sending a text message does: nothing yet.
  virtual void SendSMS(const std::string& name, const std::string& email, const std::string& recipient,
                       const std::string& message, const std::string& subject);
  const platform::ui::MessageMap& GetMessageMap() const override { return m_smsMap; }
  void OnInitDialog();
  platform::ui::MessageMap m_smsMap;

 private:
  void ReadSettings();
  void ShowBudget();
  std::string Text(uint32_t id) const;
  void SetText(uint32_t id, const std::string& text);

  HWND m_parent;
  MailSettings m_settings;
  std::string m_recipient, m_message;
  std::string m_subject, m_email, m_name;
  int m_budget = kBudget;
  CSMSDialogList* m_pList = nullptr;
  std::unique_ptr<platform::ui::Image> m_icon;
  int m_id = 0;
  XkuContact m_contact;
  CSMSEdit m_editTo, m_editSubject, m_editMessage;
  uint32_t m_preTranslateStep = 0;
};

class CSMSDialogList {
 public:
  // Gives the dialog the id list size + 1 (or one above the largest id in the list) and appends it.
  void Add(CSMSDialog* dialog);
  // The index of the dialog with the id, or -1.
  int Find(int id) const;
  void Remove(int id);
  CSMSDialog* At(int index) const;
  int Size() const { return static_cast<int>(m_dialogs.size()); }

 private:
  std::vector<CSMSDialog*> m_dialogs;
};
