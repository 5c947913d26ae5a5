// The dialog templates of the client's own resources (the option pages, the quick-search, group-id, compose and
// instant-message windows): every control its code looks up is there with its kind and style, and the windows
// made from them behave as those windows expect.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "language/ResourcePack.h"
#include "language/ResourceScript.h"
#include "platform/base/base.h"
#include "platform/ui/controls.h"
#include "platform/ui/message_window.h"
#include "platform/ui/tests/gui_app.h"

namespace {

using namespace platform::ui;
using platform::ui::testing::App;

// The pack is opened from the running program itself, so the test program has to carry the
// client's resources. The tests check the result before using it.
std::unique_ptr<xku::ResourcePack> ProgramResources() {
  return xku::ResourcePack::Open(platform::MainModulePath().string());
}

// The pointer leads into the dialog's own list, so the dialog must outlive it. The first match is
// returned, which is enough only while ids are unique within a dialog.
const ControlTemplate* FindControl(const DialogTemplate& dialog, uint32_t id) {
  for (const auto& control : dialog.controls) {
    if (control.id == id) return &control;
  }
  return nullptr;
}

// The windows look up their controls by number, so a control that was renumbered, changed in kind
// or lost its style would only show up when the window is used. This table catches it in the
// template.
TEST(ClientTemplates, EveryControlTheWindowsUseIsThereWithItsKindAndStyle) {
  using K = ControlKind;
  struct Case {
    uint32_t dialog, id;
    ControlKind kind;
    uint32_t style;  // bits that must be set
    std::u16string text;
  };
  // These are bits that can be combined: a field with digits | password accepts numbers only and
  // hides them.
  const uint32_t digits = kEsNumber, password = kEsPassword, readOnly = kEsReadOnly, lines = kEsMultiLine;
  // An id means something only together with its dialog: 1056 is the login name on page 138, the
  // idle timeout on page 140 and the message text in dialog 156. Fields the user fills in have
  // empty text in the template.
  const std::vector<Case> cases = {
      // the server page
      {138, 1213, K::Label, 0, u"Mode"}, {138, 1053, K::DropList, 0x3, u""},
      {138, 1147, K::Button, 0, u"Network Adaptor Options"}, {138, 1148, K::Button, 0, u"Brel TSP Wizard"},
      {138, 1130, K::GroupBox, 0, u"XKU Server Information"}, {138, 1132, K::Label, 0, u"XKU IP Address"},
      {138, 1046, K::Edit, 0, u""}, {138, 1133, K::Label, 0, u"SIP Port (UDP)"}, {138, 1047, K::Edit, digits, u""},
      {138, 1131, K::GroupBox, 0, u"XKU Server User Account"}, {138, 1134, K::Label, 0, u"Login Name"},
      {138, 1056, K::Edit, 0, u""}, {138, 1135, K::Label, 0, u"Password"}, {138, 1057, K::Edit, password, u""},
      {138, 1095, K::Button, 0, u"Login"}, {138, 1096, K::Button, 0, u"Reset"}, {138, 1097, K::Button, 0, u"Logout"},
      {138, 1214, K::GroupBox, 0, u"Server Status"}, {138, 1215, K::Label, 0, u"Call Controller"},
      {138, 1118, K::Label, 0, u"Unknown"}, {138, 1216, K::Label, 0, u"Directory Server Agent"},
      {138, 1119, K::Label, 0, u"Unknown"},
      // the general page
      {140, 1204, K::GroupBox, 0, u"Display Options"},
      {140, 1062, K::CheckBox, 0, u"Display Incoming Call Information"},
      {140, 1066, K::CheckBox, 0, u"Display Outgoing Call Information"},
      {140, 1065, K::CheckBox, 0, u"Hide Windows When Call Disconnected"},
      {140, 1205, K::GroupBox, 0, u"Database Options"}, {140, 1063, K::CheckBox, 0, u"Enable Directory Look up"},
      {140, 1064, K::CheckBox, 0, u"Enable Outlook Look up"}, {140, 1206, K::GroupBox, 0, u"Auto Lookup Options"},
      {140, 1207, K::Label, 0, u"Auto Prefix Length"}, {140, 1059, K::Edit, digits, u""},
      {140, 1208, K::Label, 0, u"(Must be at least  1)"}, {140, 1141, K::GroupBox, 0, u"Presence"},
      {140, 1067, K::CheckBox, 0, u"Update Availability on Login (restart required)"},
      {140, 1068, K::CheckBox, kWsDisabled, u"Synchronize Availability with Calendar"},
      {140, 1209, K::Label, 0, u"Idle Timeout"}, {140, 1056, K::Edit, digits, u""}, {140, 1210, K::Label, 0, u"(min.)"},
      {140, 1211, K::Label, 0, u"(0 to disable timeout)"}, {140, 1212, K::Label, 0, u"Idle Availability"},
      {140, 1139, K::DropList, 0x3, u""}, {140, 1083, K::CheckBox, 0, u"Start up with Windows"},
      // the contact page
      {137, 1185, K::GroupBox, 0, u"Contact Information"}, {137, 1029, K::Edit, 0, u""}, {137, 1030, K::Edit, 0, u""},
      {137, 1034, K::Edit, 0, u""}, {137, 1053, K::DropList, 0x3 | kCbsSort, u""}, {137, 1031, K::Edit, 0, u""},
      {137, 1056, K::Edit, 0, u""}, {137, 1032, K::Edit, 0, u""}, {137, 1033, K::Edit, 0, u""},
      {137, 1035, K::Edit, 0, u""}, {137, 1036, K::Edit, 0, u""}, {137, 1037, K::Edit, readOnly, u""},
      {137, 1057, K::Edit, digits, u""}, {137, 1142, K::Edit, digits | password, u""},
      {137, 1143, K::Edit, digits | password, u""}, {137, 1137, K::Button, 0, u"Update Contact Information"},
      {137, 1172, K::Label, 0, u"Name"}, {137, 1173, K::Label, 0, u"Company"}, {137, 1174, K::Label, 0, u"Department"},
      {137, 1175, K::Label, 0, u"Business Phone"}, {137, 1176, K::Label, 0, u"Business Phone 2"},
      {137, 1177, K::Label, 0, u"Home Phone"}, {137, 1178, K::Label, 0, u"Mobile Phone"},
      {137, 1179, K::Label, 0, u"Email"}, {137, 1180, K::Label, 0, u"SMS"}, {137, 1181, K::Label, 0, u"IM"},
      {137, 1182, K::Label, 0, u"Voicemail"}, {137, 1183, K::Label, 0, u"Tel Password"},
      {137, 1184, K::Label, 0, u"DISA Password"},
      // the quick-search dialog
      {148, 1001, K::DropList, kCbsDropDown | 0x10 | 0x200 | 0x40 | 0x400, u""},
      {148, 1, K::DefaultButton, 0, u"OK"}, {148, 2, K::Button, 0, u"Cancel"},
      // the group id
      {153, 1056, K::Edit, kEsRight | digits, u""},
      // the compose dialog
      {156, 1195, K::Label, 0, u"To:"}, {156, 1057, K::Edit, 0, u""}, {156, 1194, K::Label, 0, u"Subject:"},
      {156, 1058, K::Edit, 0, u""}, {156, 1196, K::Label, 0, u"Message:"}, {156, 1056, K::Edit, lines, u""},
      {156, 1193, K::Label, 0, u"160"}, {156, 1061, K::Button, 0, u"&Send"}, {156, 2, K::Button, 0, u"&Cancel"},
      // the instant-message window
      {362, 1056, K::Edit, lines, u""}, {362, 1057, K::Button, 0, u"Send"}, {362, 1092, K::Edit, lines | readOnly, u""},
      {362, 1087, K::Label, 0, u"Send as: Sender Address"}, {362, 1192, K::Label, 0, u""},
      {362, 1193, K::Label, kSsRight, u"4000"},
  };
  App();
  auto pack = ProgramResources();
  ASSERT_TRUE(pack);
  for (const Case& c : cases) {
    // A failure inside the loop is reported with the pair it belongs to, such as "138/1213".
    SCOPED_TRACE(std::to_string(c.dialog) + "/" + std::to_string(c.id));
    auto dialog = pack->LoadDialog(c.dialog);
    ASSERT_TRUE(dialog);
    const ControlTemplate* control = FindControl(*dialog, c.id);
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->kind, c.kind);
    // Only the listed bits are compared, so a control may have others as well, and a case with 0
    // accepts any style.
    EXPECT_EQ(control->style & c.style, c.style);
    EXPECT_EQ(control->text, c.text);
  }
  // A page's controls don't share an id (the code finds them by id).
  for (uint32_t id : {137u, 138u, 140u, 148u, 153u, 156u, 362u}) {
    auto dialog = pack->LoadDialog(id);
    ASSERT_TRUE(dialog) << id;
    for (size_t i = 0; i < dialog->controls.size(); ++i) {
      // Starting at i + 1 compares each pair once and never a control with itself. With a shared
      // id, FindControl would stop at the first of the two and the second could not be reached.
      for (size_t k = i + 1; k < dialog->controls.size(); ++k) {
        EXPECT_NE(dialog->controls[i].id, dialog->controls[k].id) << id << " " << dialog->controls[i].id;
      }
    }
  }
}

// A window made from one of the program's templates; its commands end a modal run.
class TemplateWindow : public MessageWindow {
 public:
  // Qt needs an application object before the first widget, so App() comes first. If the pack or
  // the dialog cannot be loaded, made stays false, which is why each test checks it before asking
  // for controls.
  explicit TemplateWindow(uint32_t id) {
    App();
    auto pack = ProgramResources();
    if (auto dialog = pack ? pack->LoadDialog(id) : nullptr) made = CreateFromTemplate(*dialog, HWND{});
  }
  QWidget* Control(uint32_t id) { return ControlOf(GetHandle(), id); }
  bool made = false;
};

// Checks what the user meets before any code of the real windows has run: which controls are
// hidden or disabled, what the lists contain, and the titles.
TEST(ClientTemplates, WindowsMadeFromThemStartAsTheirCodeExpects) {
  TemplateWindow server(138), general(140), contact(137), search(148), im(362), compose(156);
  for (auto* window : {&server, &general, &contact, &search, &im, &compose}) ASSERT_TRUE(window->made);
  // Qt reports a control as visible only when its window is shown too. Without this call Logout
  // would look hidden for the wrong reason and the check on Reset would fail.
  server.ShowWindow(true);
  EXPECT_FALSE(server.Control(1097)->isVisible());  // Logout shares Reset's place and starts hidden
  EXPECT_TRUE(server.Control(1096)->isVisible());
  QWidget* mode = server.Control(1053);
  // The list entries come with the template, as nothing here adds them. Their number is asserted
  // first so that the indexes below exist.
  ASSERT_EQ(ComboGetCount(mode), 2);
  EXPECT_EQ(ComboGetText(mode, 0), u"Use Local TAPI Driver");
  EXPECT_EQ(ComboGetText(mode, 1), u"Use XKU Server for extended features");

  general.ShowWindow(true);
  EXPECT_FALSE(general.Control(1068)->isEnabled());
  EXPECT_TRUE(general.Control(1067)->isEnabled());
  QWidget* idle = general.Control(1139);
  ASSERT_EQ(ComboGetCount(idle), 3);
  EXPECT_EQ(ComboGetText(idle, 0), u"Away");
  EXPECT_EQ(ComboGetText(idle, 2), u"Unavailable");

  contact.ShowWindow(true);  // the department field shows, the group list in its place does not
  EXPECT_TRUE(contact.Control(1034)->isVisible());
  EXPECT_FALSE(contact.Control(1053)->isVisible());

  EXPECT_EQ(search.GetWidget()->windowTitle(), "Enter Name or Number");
  // Unlike the three pages above, this window was never shown, so being made from its template
  // must not bring it up by itself.
  EXPECT_FALSE(search.IsWindowVisible());
  // The table above lists this control as a DropList, but its style makes it one the user can also
  // type into.
  EXPECT_TRUE(qobject_cast<QComboBox*>(search.Control(1001))->isEditable());
  EXPECT_TRUE(im.GetWidget()->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_EQ(im.GetWidget()->windowTitle(), "Recipient Name - Instant Message");
  EXPECT_EQ(compose.GetWidget()->windowTitle(), "Text (SMS) Message");
}

// The keys are sent to the edit field, not to a button, and still have to end the dialog. The
// results 1 and 2 are the same numbers that OK and Cancel have as ids in the quick-search dialog.
TEST(ClientTemplates, TheGroupIdWindowIsAToolWindowThatEnterAcceptsAndEscapeCancels) {
  struct Case {
    const char* name;
    int key;
    intptr_t result;
  } cases[] = {{"Enter", Qt::Key_Return, 1}, {"Escape", Qt::Key_Escape, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TemplateWindow group(153);
    ASSERT_TRUE(group.made);
    // The type has to be masked out and compared as a whole, because Qt::Tool shares bits with
    // other window types and the flags also hold hints.
    EXPECT_EQ(group.GetWidget()->windowFlags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(group.GetWidget()->windowTitle(), "Group ID");
    // DoModal does not return until the dialog ends, so the key press is queued beforehand and
    // runs once the dialog's event loop starts. sendEvent delivers it at once, so the event can
    // live on the stack.
    QTimer::singleShot(0, [&] {
      QWidget* field = group.Control(1056);
      field->setFocus();
      QKeyEvent press(QEvent::KeyPress, c.key, Qt::NoModifier);
      QCoreApplication::sendEvent(field, &press);
    });
    // If the key has no effect, the run ends after three seconds with -5, which matches neither
    // result, so the test fails and does not hang. When the guard goes at the end of the pass, its
    // timer is dropped with it and cannot reach a window that no longer exists.
    QObject guard;  // ends a run the key did not end
    QTimer::singleShot(3000, &guard, [&] { group.EndDialog(-5); });
    EXPECT_EQ(group.DoModal(), c.result);
  }
}

// Every picture the popups load by id is in the program's resources: the quick-search action menu's and result
// rows' icons, and the call balloon's menu button.
TEST(ClientTemplates, ThePicturesThePopupsLoadAreThere) {
  App();
  auto pack = ProgramResources();
  ASSERT_TRUE(pack);
  const uint32_t icons[] = {220, 206, 209, 207, 235, 227, 236, 329, 356, 355, 354, 352, 357,  // the action menu
                            205, 203, 204, 192, 351, 241, 226, 353, 221};                       // the rows
  for (uint32_t id : icons) {
    auto icon = pack->LoadImage("icon", id);
    ASSERT_TRUE(icon) << id;
    // Finding the entry is not enough: a picture that cannot be decoded would be null here.
    EXPECT_FALSE(icon->image().isNull()) << id;
  }
  auto button = pack->LoadImage("bitmap", 309);
  ASSERT_TRUE(button);
  // The mask removes the alpha byte, so only the red, green and blue parts are compared.
  EXPECT_EQ(button->image().pixel(0, 0) & 0xFFFFFF, 0xFF00FFu);  // the button's transparent colour around the glyph
}

// The texts as this platform's font draws them: no label, check box, button or group title of any dialog of the
// script is cut off by its control.
TEST(ClientTemplates, NoTextOfAnyDialogIsClippedByItsControl) {
  App();
  // The script supplies the list of dialog ids and their number; the windows measured below are
  // made from the program's resources.
  std::ifstream file(ZV_CLIENT_SCRIPT);
  ASSERT_TRUE(file) << ZV_CLIENT_SCRIPT;
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  xku::ResourceScript script;
  std::string error;
  ASSERT_TRUE(xku::ParseResourceScript(text, script, error)) << error;
  ASSERT_EQ(script.dialogs.size(), 11u);  // every DIALOG of the script
  // Gives the caption as it is drawn: "&Send" becomes "Send", and a doubled "&&" becomes one "&".
  // The pairs are parked as \x01 first, since removing the single marks would otherwise take them
  // too.
  auto shown = [](QString caption) { return caption.replace("&&", "\x01").remove('&').replace('\x01', '&'); };
  int checked = 0;
  for (const auto& [id, unused] : script.dialogs) {
    TemplateWindow window(id);
    ASSERT_TRUE(window.made) << id;
    // The search also goes into nested widgets. One that is none of the four kinds below keeps an
    // empty caption and is passed over.
    for (QWidget* control : window.GetWidget()->findChildren<QWidget*>()) {
      QString caption;
      int room = control->width(), needed = 0;
      // Measured with the control's own font, which need not be the same for every dialog.
      const QFontMetrics metrics(control->font());
      if (auto* label = qobject_cast<QLabel*>(control)) {
        caption = label->text();
        needed = metrics.horizontalAdvance(caption);
      } else if (auto* box = qobject_cast<QCheckBox*>(control)) {
        caption = box->text();
        // The size hint already includes the box and the gap beside it, so nothing is added by
        // hand as for buttons and group titles.
        needed = box->sizeHint().width();
      } else if (auto* button = qobject_cast<QPushButton*>(control)) {
        caption = button->text();
        needed = metrics.horizontalAdvance(shown(caption)) + 6;  // the button's frame and a little air
      } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        caption = group->title();
        needed = metrics.horizontalAdvance(shown(caption)) + 16;  // the title sits in from the frame's corner
      }
      if (caption.trimmed().isEmpty()) continue;
      ++checked;
      EXPECT_LE(needed, room) << "dialog " << id << ": \"" << caption.toStdString() << "\" needs " << needed
                              << " px and has " << room;
    }
  }
  // Without this the test would also pass if no control were recognised and nothing had been
  // measured.
  EXPECT_GT(checked, 70);
}

}  // namespace
