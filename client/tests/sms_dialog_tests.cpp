// The text-message compose window on the offscreen platform, its list, and its e-mail through the scripted SMTP
// server with the settings of the test's machine root.
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>

#include "client/popups/SMSDialog.h"
#include "config/IXKUUtils.h"
#include "config/XkuUtils.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/registry/registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/fixtures.h"
#include "testing/smtp/ScriptedSmtpServer.h"

namespace {

using namespace platform::ui;

// Tests the compose window: the length limits of its texts, the hand-over on Enter, the list of
// open dialogs and the mail it sends. This class keeps what SendSMS is given in place of sending
// it, so that Enter can be tested without a mail server. Window bundles a machine root, the
// resources and one such dialog, and Text and Type read and fill its controls as UTF-8. The mail
// test goes past the hook and calls SendSmtpEmail itself, after ConfigureMail has stored the
// scripted server's port.
class RecordingSMSDialog : public CSMSDialog {
 public:
  std::vector<std::string> sent;  // name, e-mail, recipient, message, subject

 protected:
  void SendSMS(const std::string& name, const std::string& email, const std::string& recipient,
               const std::string& message, const std::string& subject) override {
    sent = {name, email, recipient, message, subject};
  }
};

std::string Text(CSMSDialog& dialog, uint32_t id) {
  std::u16string text = GetControlText(dialog.Control(id));
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

void Type(CSMSDialog& dialog, uint32_t id, const std::string& text) {
  // The text is kept in a named variable, as the pointer utf16 gives is valid only as long as the
  // string lives.
  QString typed = QString::fromStdString(text);
  SetControlText(dialog.Control(id), std::u16string(reinterpret_cast<const char16_t*>(typed.utf16()),
                                                    static_cast<size_t>(typed.size())));
}

XkuContact Contact(const char* mobile, const char* business) {
  XkuContact contact;
  contact.setDisplayName("Ann Lee");
  contact.setMobilePhone(mobile);
  contact.setBusinessPhone(business);
  contact.setEmail("ann@sms.test");
  return contact;
}

struct Window {
  testing_support::TempRoot root;
  std::unique_ptr<xku::ResourcePack> resources = xku::ResourcePack::Open(platform::MainModulePath().string());
  RecordingSMSDialog dialog;
  // Runs after the members are made, so the dialog's constructor has to do without the
  // application; its widget comes with Create.
  Window() { platform::ui::testing::App(); }
};

// The mail settings of the configuration file, as the options store them.
void ConfigureMail(const std::string& server, int port, const std::string& account) {
  IXKUUtils* config = CreateUtilsObject();
  ASSERT_NE(config, nullptr);
  // The settings have to go through the file, because the dialog is never handed this object,
  // which is destroyed before the mail is sent.
  config->load(config->GetConfigFilePath());
  config->SetSmtpAddress(server.c_str());
  config->SetSmtpPort(std::to_string(port).c_str());
  config->SetSmtpAccount(account.c_str());
  config->SetSMTPPassword("s3cret");
  config->SetContactName("Desk User");
  config->SetContactEmail("desk@example.test");
  config->save(config->GetConfigFilePath());
  DestroyUtilsObject(config);
}

}  // namespace

TEST(SmsDialogTest, SubjectAndMessageStayWithinTheBudget) {
  Window w;
  w.dialog.SetRecipient("5551234@sms.test");
  w.dialog.SetMessage("hello");
  ASSERT_TRUE(w.dialog.Create(w.resources.get()));
  EXPECT_NE(w.dialog.Icon(), nullptr);
  EXPECT_EQ(Text(w.dialog, CSMSDialog::IDC_EDIT_TO), "5551234@sms.test");
  EXPECT_EQ(Text(w.dialog, CSMSDialog::IDC_EDIT_MESSAGE), "hello");

  // The mobile number is preferred, and the business one stands in when it is empty. Both subjects
  // have 17 characters, 7 + 3 + 7, so either row leaves 157 - 17 - 12 = 128 for the message.
  struct Row {
    const char *mobile, *business, *subject;
  } rows[] = {{"5551234", "5550000", "Ann Lee - 5551234"}, {"", "5550000", "Ann Lee - 5550000"}};
  for (const Row& row : rows) {
    w.dialog.SetContact(Contact(row.mobile, row.business));
    w.dialog.UpdateFields();
    EXPECT_EQ(Text(w.dialog, CSMSDialog::IDC_EDIT_SUBJECT), row.subject);
    EXPECT_EQ(w.dialog.GetBudget(), 157 - 17 - 12);
    EXPECT_EQ(Text(w.dialog, CSMSDialog::IDC_STATIC_BUDGET), "128");
  }

  // The label shows what is left: 128 - 100 = 28. The 200 characters after that are cut to the 128
  // allowed, leaving 0.
  Type(w.dialog, CSMSDialog::IDC_EDIT_MESSAGE, std::string(100, 'm'));
  EXPECT_EQ(Text(w.dialog, CSMSDialog::IDC_STATIC_BUDGET), "28");
  Type(w.dialog, CSMSDialog::IDC_EDIT_MESSAGE, std::string(200, 'm'));
  EXPECT_EQ(Text(w.dialog, CSMSDialog::IDC_EDIT_MESSAGE), std::string(128, 'm'));
  EXPECT_EQ(Text(w.dialog, CSMSDialog::IDC_STATIC_BUDGET), "0");

  Type(w.dialog, CSMSDialog::IDC_EDIT_SUBJECT, std::string(60, 's'));
  EXPECT_EQ(Text(w.dialog, CSMSDialog::IDC_EDIT_SUBJECT), std::string(50, 's'));
  // The subject counts with the 50 characters it was cut to, so the message may have 95.
  EXPECT_EQ(w.dialog.GetBudget(), 157 - 50 - 12);
  EXPECT_EQ(Text(w.dialog, CSMSDialog::IDC_STATIC_BUDGET), "95");
  // Characters, not bytes: a subject of 50 accented letters is not cut.
  std::string accented;
  for (int i = 0; i < 50; ++i) accented += "\xc3\xa9";
  Type(w.dialog, CSMSDialog::IDC_EDIT_SUBJECT, accented);
  EXPECT_EQ(Text(w.dialog, CSMSDialog::IDC_EDIT_SUBJECT), accented);
}

TEST(SmsDialogTest, EnterHandsTheTextsToTheSendHookAndCloses) {
  Window w;
  CSMSDialogList list;
  CSMSDialog other;
  list.Add(&other);
  list.Add(&w.dialog);
  // With the list set the dialog takes itself out as it closes, leaving only the other one at
  // index 0.
  w.dialog.SetList(&list);
  ASSERT_TRUE(w.dialog.Create(w.resources.get()));
  w.dialog.SetContact(Contact("5551234", ""));
  w.dialog.UpdateFields();
  Type(w.dialog, CSMSDialog::IDC_EDIT_TO, "5551234@sms.test");
  Type(w.dialog, CSMSDialog::IDC_EDIT_MESSAGE, "see you at ten");
  EXPECT_TRUE(w.dialog.IsWindowVisible());
  // The key reaches the window that has the focus.
  w.dialog.GetWidget()->activateWindow();
  w.dialog.Control(CSMSDialog::IDC_EDIT_MESSAGE)->setFocus();
  ASSERT_TRUE(platform::ui::testing::PumpUntil(
      [&] { return QApplication::focusWidget() == w.dialog.Control(CSMSDialog::IDC_EDIT_MESSAGE); }));
  QTest::keyClick(w.dialog.Control(CSMSDialog::IDC_EDIT_MESSAGE), Qt::Key_Return);
  // Name and e-mail come from the contact, recipient and message from the controls, and the
  // subject is what UpdateFields put together.
  EXPECT_EQ(w.dialog.sent, (std::vector<std::string>{"Ann Lee", "ann@sms.test", "5551234@sms.test", "see you at ten",
                                                     "Ann Lee - 5551234"}));
  EXPECT_FALSE(w.dialog.IsWindowVisible());
  EXPECT_EQ(list.Size(), 1);
  EXPECT_EQ(list.At(0), &other);
}

TEST(SmsDialogTest, ListKeepsDialogsByDistinctIds) {
  CSMSDialog a, b, c, d;
  CSMSDialogList list;
  for (CSMSDialog* dialog : {&a, &b, &c}) list.Add(dialog);
  EXPECT_EQ(a.GetId(), 1);
  EXPECT_EQ(c.GetId(), 3);
  // Find turns an id into an index, or -1, while Remove takes an id and At an index. Remove
  // ignores ids that are not in the list.
  EXPECT_EQ(list.Find(2), 1);
  EXPECT_EQ(list.Find(9), -1);
  list.Remove(-1);
  list.Remove(9);
  EXPECT_EQ(list.Size(), 3);
  list.Remove(1);
  // A dialog added after a removal gets an id of its own, so that removing it by id takes no other.
  list.Add(&d);
  // The list now holds ids 2, 3 and 4. Had the new id been taken from the size, it would have been
  // 3, the same as c, and Remove(3) could have hit either. As it is, c goes and d moves to index
  // 1.
  EXPECT_EQ(d.GetId(), 4);
  list.Remove(3);
  EXPECT_EQ(list.Find(4), 1);
  EXPECT_EQ(list.At(0), &b);
  EXPECT_EQ(list.At(2), nullptr);
  EXPECT_EQ(list.At(-1), nullptr);
}

TEST(SmsDialogTest, MailGoesToTheConfiguredPortAsOneEscapedHtmlPart) {
  struct Row {
    bool allowPlain;  // the machine's setting
    // An account is configured in both rows, yet without the machine's setting no login is tried
    // and the mail goes out all the same.
    int logins;
  } rows[] = {{false, 0}, {true, 1}};
  for (const Row& row : rows) {
    Window w;
    smtp_testing::ScriptedSmtpServer server;
    ConfigureMail("127.0.0.1", server.Port(), "mailer");
    if (row.allowPlain) {
      platform::RegKey key;
      platform::RegKey::Create(platform::RegRoot::LocalMachine, "SOFTWARE\\Kestrin Systems\\Parleon Office\\Mail",
                               platform::KEY_ALL_ACCESS, key);
      key.WriteDword("AllowPlainAuthentication", 1);
    }
    EXPECT_EQ(w.dialog.SendSmtpEmail("unused", "Ann Lee", "ann@example.test", "<b>hi</b> & \"bye\""), 0);
    ASSERT_TRUE(server.WaitSessions(1));
    EXPECT_EQ(server.Count("AUTH"), row.logins);
    ASSERT_EQ(server.Messages().size(), 1u);
    const std::string mail = server.Messages()[0];
    EXPECT_NE(mail.find("From: \"Desk User\" <desk@example.test>\r\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("To: \"Ann Lee\" <ann@example.test>\r\n"), std::string::npos);
    EXPECT_NE(mail.find("Subject:  \r\n"), std::string::npos);
    EXPECT_EQ(mail.find("multipart"), std::string::npos);
    EXPECT_NE(mail.find("Content-Type: text/html;\r\n\tcharset=\"utf-8\"\r\n"), std::string::npos);
    // The typed brackets, ampersand and quotes appear as entities, so a mail reader shows them as
    // text instead of taking them as HTML.
    EXPECT_NE(mail.find("<html><body>&lt;b&gt;hi&lt;/b&gt; &amp; &quot;bye&quot;<br></body></html>"), std::string::npos)
        << mail;
  }
}
