/*
 * Builds a tabbed settings form by hand, loads it from the caller's records and writes the edits
 * back when it closes. The constructor runs BuildForm and then FillControls, in that order, since
 * filling needs the widgets and their connections. Edits stay in the widgets until FormClose,
 * which the OK button and the window's close button both go through; it parses the numbers first
 * and stores everything only if they are good. The phone number format is also stored on each
 * change, and device tests act on the shared TAPI session at once. List rows double as device,
 * flag and action numbers, so the order of the tables and of the rows matters throughout.
 */
#include "callcontroller/settings/OptionsDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "callcontroller/agents/QueryKeys.h"
#include "callcontroller/app/Trace.h"
#include "callcontroller/components/LdapSourceBrowser.h"
#include "callcontroller/settings/OptionsForm.h"
#include "callcontroller/settings/SoundPlayer.h"
#include "callcontroller/tapi/DevSpecific.h"
#include "callcontroller/tapi/TapiSession.h"
#include "platform/ui/file_box.h"
#include "platform/ui/message_window.h"

namespace ui = platform::ui;

namespace {

constexpr int kFormWidth = 492;
constexpr int kFormHeight = 445;
// Lower bound FormClose puts on both server timeouts: an entry of 2 is stored as 5, while 30 stays
// 30.
constexpr int kMinimumTimeout = 5;
constexpr uint32_t kLineOpenPrivileges = 4;  // owner
constexpr uint32_t kLineOpenMediaModes = 4;  // interactive voice
constexpr uint32_t kPhoneOpenPrivilege = 2;  // owner

// Entry i is ticked from and stored to entry i of GeneralFlags. A new text needs its flag at the
// same position there, and the array size there must grow with it.
const char* const kGeneralItems[] = {"Auto Conference Completion",
                                     "Auto Transfer Completion",
                                     "Minimize application when disconnected",
                                     "Bring application to the top when ringing",
                                     "Incoming - Perform directory look up",
                                     "Incoming - Flash window",
                                     "Incoming - Play sound",
                                     "Incoming - Show directory details",
                                     "Dialing - Use only the primary line",
                                     "Dialing - Use Enblock Dialing"};
// Only suggestions: the combo box is editable, and a stored format that is not listed here is
// still shown and kept.
const char* const kPhoneNumFormats[] = {"(###) ###-####", "###-###-####",   "(###) ####-####",
                                        "(##) ###-####",  "(##) ####-####", "(#) #######",
                                        "(#) ###-####",   "(#) ########",   "(#) ####-####"};
// RingOption holds the index into this list, 0 to 2, so a new order would change what stored
// options mean.
const char* const kRingOptions[] = {"None", "Ring Once", "Ring Continuous"};
// The index is the action number kept in Priorities. The list view holds the text instead, and
// FormClose looks the number up from it, so the texts must stay distinct. The constants below name
// positions in this table and must move with it.
const char* const kActions[] = {"None",
                                "Flash window",
                                "Play sound file",
                                "Pop up directory details",
                                "Forward to my voice mail",
                                "Forward to...",
                                "Web browse to....",
                                "Execute script...",
                                "Execute application...",
                                "Play sound ...",
                                "Play alerting pattern 1",
                                "Play alerting pattern 2",
                                "Play alerting pattern 3",
                                "Play alerting pattern 4",
                                "Play alerting pattern 5",
                                "Play alerting pattern 6",
                                "Play beep sound"};
// Must equal the number of entries above, because it bounds the index taken from a stored action.
constexpr int kActionCount = 17;
constexpr int kActionWebBrowse = 6;
constexpr int kActionScript = 7;
constexpr int kActionApplication = 8;
constexpr int kActionSound = 9;
// The six alerting patterns must stay next to each other: ActionPlayClick subtracts this constant
// to get an index into RingFiles.
constexpr int kActionFirstPattern = 10;
constexpr int kActionLastPattern = 15;
const char16_t* const kDatabaseFilter = u"Microsoft Access Database (*.mdb)|*.mdb";

// The records hold UTF-8 strings and Qt holds UTF-16; these two convert at the border between
// controls and records.
QString Q(const std::string& text) { return QString::fromStdString(text); }
std::string S(const QString& text) { return text.toStdString(); }

// The cursor of the application while an object lives.
class TCursorScope {
 public:
  // Qt keeps override cursors on a stack, so each set needs exactly one restore. Leaving the scope
  // gives it, also when an exception passes through, and scopes may nest.
  explicit TCursorScope(Qt::CursorShape shape) {
    if (QApplication::instance()) QApplication::setOverrideCursor(shape);
  }
  ~TCursorScope() {
    if (QApplication::instance()) QApplication::restoreOverrideCursor();
  }
  // A copy would restore the cursor twice for a single set.
  TCursorScope(const TCursorScope&) = delete;
  TCursorScope& operator=(const TCursorScope&) = delete;
};

// Hands back the widget it was given, with its own type, so that a control can be made, named and
// placed in one expression. The parent passed to the widget's constructor owns it, so nothing here
// has to be deleted by hand.
template <typename Widget>
Widget* Place(Widget* widget, const char* name, int x, int y, int width, int height) {
  widget->setObjectName(name);
  widget->setGeometry(x, y, width, height);
  return widget;
}

QLabel* Caption(QWidget* parent, const char* text, int x, int y, int width = 120) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(x, y, width, 18);
  return label;
}

QLineEdit* Edit(QWidget* parent, const char* name, int x, int y, int width) {
  return Place(new QLineEdit(parent), name, x, y, width, 22);
}

// A caption and its edit to the right of it.
QLineEdit* Field(QWidget* parent, const char* caption, const char* name, int x, int y, int width) {
  Caption(parent, caption, x, y + 2, 130);
  return Edit(parent, name, x + 132, y, width);
}

QPushButton* Button(QWidget* parent, const char* name, const char* text, int x, int y, int width = 90) {
  return Place(new QPushButton(text, parent), name, x, y, width, 25);
}

// A tree widget used as a flat table: no expanding, and one whole row selected at a time.
// SelectedRow relies on the single selection when it takes the first selected item.
QTreeWidget* ReportList(QWidget* parent, const char* name, std::initializer_list<const char*> columns, int x, int y,
                        int width, int height) {
  auto* list = Place(new QTreeWidget(parent), name, x, y, width, height);
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  QStringList titles;
  for (const char* column : columns) titles << column;
  list->setHeaderLabels(titles);
  return list;
}

// Gives null when no row is selected, and the callers have to allow for that.
QTreeWidgetItem* SelectedRow(QTreeWidget* list) {
  QList<QTreeWidgetItem*> selected = list->selectedItems();
  return selected.isEmpty() ? nullptr : selected.first();
}

// topLevelItem returns null for a row that does not exist, so asking for row 0 of an empty list
// does nothing.
void SelectRow(QTreeWidget* list, int row) {
  if (QTreeWidgetItem* item = list->topLevelItem(row)) {
    list->setCurrentItem(item);
    item->setSelected(true);
  }
}

}  // namespace

// ---- the form ---------------------------------------------------------------------------------------------

TOptionsForm::TOptionsForm(QWidget* owner, TOptionsDlg& dialog) : QDialog(owner), dialog_(dialog) {
  // The filter sits on the application rather than on the form because key events go to the
  // focused child, which the form's own filter would not see. A QApplication must therefore exist
  // before the form is made.
  qApp->installEventFilter(this);
}

TOptionsForm::~TOptionsForm() { qApp->removeEventFilter(this); }

// The window's close button stores the settings just as OK does. When FormClose returns false, the
// event is ignored and the form stays open for a correction; otherwise done() ends the exec() call
// in ShowModal.
void TOptionsForm::closeEvent(QCloseEvent* event) {
  if (!dialog_.FormClose()) {
    event->ignore();
    return;
  }
  event->accept();
  done(QDialog::Accepted);
}

// There is no cancel button: Esc closes nothing.
void TOptionsForm::reject() {}

bool TOptionsForm::eventFilter(QObject* watched, QEvent* event) {
  // Key preview: F1 on its release, anywhere in the dialog.
  if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1 &&
      !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
    // The filter sees the events of the whole application, including objects that are not widgets,
    // for which the cast gives null. isAncestorOf holds only within one window, so a message box
    // opened over the form does not match.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && (widget == this || isAncestorOf(widget))) {
      dialog_.HelpBtnClick();
      // Swallowing the event keeps it from being offered to the parent widgets in turn, where this
      // filter would meet it again and call for help more than once.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// Path of the OK button. The settings are stored before the form closes, and a refused number
// leaves it open.
void TOptionsForm::Accept() {
  if (dialog_.FormClose()) done(QDialog::Accepted);
}

// ---- building ---------------------------------------------------------------------------------------------

TOptionsDlg::TOptionsDlg(QWidget* owner, TTapiSession* tapiSession, int32_t lineDevice, int32_t& phoneDevice,
                         int32_t& lineDeviceCount, std::array<int32_t, kMaxLineDevices>& lineDeviceIds,
                         TSetupOptions& options, TQDServerInfo& primaryServer, TQDServerInfo& secondaryServer,
                         std::string& callLogPath, std::string& dirCorporatePath, std::string& dirPersonalPath,
                         platform::database::Table* logTable, platform::database::Table* dirCorporateTable,
                         platform::database::Table* dirPersonalTable)
    : HelpContext([](uint32_t context) { TraceOut("Help context %u", context); }),
      LdapSourceBrowser(std::make_unique<TLdapSourceBrowser>()),
      tapiSession_(tapiSession),
      lineDevice_(lineDevice),
      phoneDevice_(phoneDevice),
      lineDeviceCount_(lineDeviceCount),
      lineDeviceIds_(lineDeviceIds),
      options_(options),
      primaryServer_(primaryServer),
      secondaryServer_(secondaryServer),
      callLogPath_(callLogPath),
      dirCorporatePath_(dirCorporatePath),
      dirPersonalPath_(dirPersonalPath),
      logTable_(logTable),
      dirCorporateTable_(dirCorporateTable),
      dirPersonalTable_(dirPersonalTable),
      referencePath_(callLogPath),
      form_(std::make_unique<TForm>()) {
  LdapSourceBrowser->LdapPort = 0;
  LdapSourceBrowser->TimeOutInSecond = 60;
  // The order is fixed: FillControls writes to widgets that BuildForm creates. The signals are
  // already connected by then, so filling also runs some of the handlers.
  BuildForm(owner);
  FillControls();
}

TOptionsDlg::~TOptionsDlg() {
  if (form_->handle) ui::DestroyWindow(form_->handle);
}

QDialog* TOptionsDlg::Form() const { return form_->form; }

void TOptionsDlg::ShowModal() {
  QDialog* form = form_->form;
  // Puts the middle of the form on the middle of the screen. On a 1920 by 1080 screen at the
  // origin the centres are (959, 539) and (245, 222), so the top left corner goes to (714, 317).
  if (QScreen* screen = form->screen()) form->move(screen->geometry().center() - form->rect().center());
  // Runs a nested event loop until done() is called. By then FormClose has stored the edits, and
  // the caller can read the public flags.
  form->exec();
}

void TOptionsDlg::BuildForm(QWidget* owner) {
  TForm& f = *form_;
  f.form = new TOptionsForm(owner, *this);
  // The adopted window's handle serves as owner for the message boxes, the file boxes and the
  // device configuration dialogs, so it must be there before a handler can run.
  f.handle = ui::AdoptWidget(f.form);
  QDialog* form = f.form;
  form->setObjectName("OptionsDlg");
  form->setWindowTitle("Setup Options");
  // The size is fixed because every control is placed by coordinates; there are no layouts that
  // could follow a resize.
  form->setFixedSize(kFormWidth, kFormHeight);
  form->setSizeGripEnabled(false);

  f.pages = Place(new QTabWidget(form), "PageControl", 4, 4, 484, 396);
  // addTab takes ownership of the page. The order of these calls sets the tab indexes, from
  // General at 0 to Servers at 6, and both the op constants and the help contexts depend on it, so
  // a new page in the middle shifts all that follow.
  auto page = [&](const char* name, const char* caption) {
    auto* widget = new QWidget;
    widget->setObjectName(name);
    f.pages->addTab(widget, caption);
    return widget;
  };

  // " General "
  QWidget* general = page("GeneralPage", " General ");
  f.GeneralCLB = Place(new QListWidget(general), "GeneralCLB", 8, 8, 462, 178);
  for (const char* text : kGeneralItems) {
    auto* item = new QListWidgetItem(text, f.GeneralCLB);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // A list item shows its check box only once it has a check state, so an explicit Unchecked is
    // needed even for the starting value.
    item->setCheckState(Qt::Unchecked);
  }
  Caption(general, "Phone Number Format:", 8, 196, 140);
  f.PhoneNumFormatCB = Place(new QComboBox(general), "PhoneNumFormatCB", 8, 214, 220, 24);
  f.PhoneNumFormatCB->setEditable(true);
  // Without this, pressing Enter would add the typed format to the drop-down list.
  f.PhoneNumFormatCB->setInsertPolicy(QComboBox::NoInsert);
  for (const char* text : kPhoneNumFormats) f.PhoneNumFormatCB->addItem(text);
  Caption(general, "Ring Option When Busy:", 250, 196, 160);
  f.RingOptionCB = Place(new QComboBox(general), "RingOptionCB", 250, 214, 220, 24);
  for (const char* text : kRingOptions) f.RingOptionCB->addItem(text);
  auto* sound = Place(new QGroupBox(" Sound ", general), "SoundGroup", 8, 246, 462, 56);
  Caption(sound, "Location:", 8, 24, 60);
  f.SoundFileEdit = Edit(sound, "SoundFileEdit", 70, 22, 270);
  f.SoundBrowse = Button(sound, "SoundBrowseBtn", "...", 346, 21, 40);
  f.SoundPlay = Button(sound, "SoundPlayBtn", "Play", 392, 21, 60);
  auto* voiceMail = Place(new QGroupBox(" Voice Mail ", general), "VoiceMailGroup", 8, 306, 462, 56);
  Caption(voiceMail, "Phone:", 8, 24, 50);
  f.VMPhoneEdit = Edit(voiceMail, "VMPhoneEdit", 60, 22, 150);
  Caption(voiceMail, "Login Digits:", 222, 24, 80);
  f.VMLoginEdit = Edit(voiceMail, "VMLoginEdit", 304, 22, 148);
  // Hides the digits on screen only; text() still returns what was typed, and that is what
  // FormClose stores.
  f.VMLoginEdit->setEchoMode(QLineEdit::Password);

  // " Telephone "
  QWidget* telephone = page("TelephonePage", " Telephone ");
  Caption(telephone, "To use a line, mark the checkbox next to it.", 8, 8, 360);
  // Ticks and highlight mean different things here: the ticked rows are the lines to use, while
  // the highlighted row is the one that Setup and Test act on.
  f.LineDevCLB = Place(new QListWidget(telephone), "LineDevCLB", 8, 28, 360, 130);
  f.LineSetup = Button(telephone, "LineSetup", "Driver Setup...", 376, 28, 96);
  f.LineTest = Button(telephone, "LineTest", "Test Line...", 376, 60, 96);
  Caption(telephone, "Phone Number:", 8, 168, 100);
  f.EDPhoneNumber = Edit(telephone, "EDPhoneNumber", 110, 166, 200);
  Caption(telephone, "Highlight the phone device you want to use.", 8, 200, 360);
  f.PhoneDevLB = Place(new QListWidget(telephone), "PhoneDevLB", 8, 220, 360, 130);
  f.PhoneSetup = Button(telephone, "PhoneSetup", "Driver Setup...", 376, 220, 96);
  f.PhoneTest = Button(telephone, "PhoneTest", "Test Phone...", 376, 252, 96);

  // " Dialing Plan " (hidden)
  QWidget* dialing = page("DialingPlanPage", " Dialing Plan ");
  // This page and the next are built and filled although their tabs are hidden, because FormClose
  // rebuilds the stored dial plan and priorities from their controls. Leaving the controls out
  // would lose those settings.
  f.AreaCodeEdit = Field(dialing, "Local Area Code:", "AreaCodeEdit", 8, 8, 80);
  f.OfficeCodeEdit = Field(dialing, "Local Office Code:", "OfficeCodeEdit", 8, 34, 80);
  f.DialOutPrefixEdit = Field(dialing, "Dial Out Prefix:", "DialOutPrefixEdit", 8, 60, 80);
  f.LDPrefixEdit = Field(dialing, "Long Distance Prefix:", "LDPrefixEdit", 240, 8, 80);
  f.MinLDEdit = Field(dialing, "Long Distance Length:", "MinLDEdit", 240, 34, 80);
  // Columns 0 to 3 carry Match, Delete, Prefix and Name of a rule. The handlers and FormClose
  // address them by number, so the column order must not change on its own.
  f.DialPlanLV = ReportList(dialing, "DialPlanLV", {"Digits", "Delete", "Prefix", "Description"}, 8, 92, 462, 170);
  f.DialPlanMatch = Field(dialing, "Digits to match on:", "DialPlanMatch", 8, 270, 120);
  f.DialPlanDel = Field(dialing, "Num digits to delete:", "DialPlanDel", 8, 296, 120);
  f.DialPlanPrefix = Field(dialing, "Prefix With:", "DialPlanPrefix", 8, 322, 120);
  f.DialPlanAdd = Button(dialing, "DialPlanAdd", "Add", 380, 270);
  f.DialPlanRemove = Button(dialing, "DialPlanRemove", "Remove", 380, 300);

  // " Call Priority " (hidden)
  QWidget* priority = page("CallPriorityPage", " Call Priority ");
  // Column 1 shows the action's text and column 2 its parameter; the row's position is the index
  // into Priorities.
  f.PriorityLV = ReportList(priority, "PriorityLV", {"Priority", "Action", "Parameter"}, 8, 8, 462, 200);
  Caption(priority, "Action:", 8, 218, 60);
  f.ActionCB = Place(new QComboBox(priority), "ActionCB", 80, 216, 250, 24);
  for (const char* text : kActions) f.ActionCB->addItem(text);
  Caption(priority, "Parameter:", 8, 248, 70);
  f.ActionEdit = Edit(priority, "ActionEdit", 80, 246, 250);
  f.ActionPlay = Button(priority, "ActionPlay", "Play", 340, 245, 60);
  f.ActionBrowse = Button(priority, "ActionBrowse", "...", 408, 245, 40);
  f.PriorityHandleCKB = Place(new QCheckBox("Enable Call Priority Handling", priority), "PriorityHandleCKB", 8, 284,
                              300, 20);
  f.PriorityFwdCKB = Place(new QCheckBox("Enable Call Forwarding Actions", priority), "PriorityFwdCKB", 8, 310, 300, 20);

  // " Directory "
  QWidget* directory = page("DirectoryPage", " Directory ");
  Caption(directory, "Corporate:", 8, 14, 70);
  f.DirCorporateLocationEdit = Edit(directory, "DirCorporateLocationEdit", 80, 12, 340);
  f.DirCorporateBrowse = Button(directory, "DirCorporateBrowseBtn", "...", 428, 11, 40);
  Caption(directory, "Personal:", 8, 46, 70);
  f.DirPersonalLocationEdit = Edit(directory, "DirPersonalLocationEdit", 80, 44, 340);
  f.DirPersonalBrowse = Button(directory, "DirPersonalBrowseBtn", "...", 428, 43, 40);

  // " Call Log "
  QWidget* callLog = page("CallLogPage", " Call Log ");
  Caption(callLog, "Location:", 8, 14, 70);
  f.LogLocationEdit = Edit(callLog, "LogLocationEdit", 80, 12, 340);
  f.LogBrowse = Button(callLog, "LogBrowseBtn", "...", 428, 11, 40);
  f.LogAllInCKB = Place(new QCheckBox("Log all incoming calls", callLog), "LogAllInCKB", 8, 48, 300, 20);
  f.LogAllOutCKB = Place(new QCheckBox("Log all outgoing calls", callLog), "LogAllOutCKB", 8, 74, 300, 20);
  f.BackupBtn = Button(callLog, "BackupBtn", "Backup...", 8, 110);
  f.RestoreBtn = Button(callLog, "RestoreBtn", "Restore...", 102, 110);
  f.RepairBtn = Button(callLog, "RepairBtn", "Repair", 196, 110);
  f.CompactBtn = Button(callLog, "CompactBtn", "Compact", 290, 110);
  f.EmptyLogBtn = Button(callLog, "EmptyLogBtn", "Empty Log", 384, 110, 86);

  // " Servers "
  QWidget* servers = page("ServersPage", " Servers ");
  // Both server groups share this layout. The reference parameters put the new widgets into the
  // right TForm fields, and the suffix keeps the object names apart, as in HostEdit and HostEdit2.
  auto serverBox = [&](const char* title, const char* group, int y, const char* suffix, QLineEdit*& host,
                       QLineEdit*& port, QCheckBox*& secure, QLineEdit*& timeout) {
    auto* box = Place(new QGroupBox(title, servers), group, 8, y, 462, 100);
    auto name = [&](const char* base) { return QString(base) + suffix; };
    Caption(box, "Host:", 8, 24, 50);
    host = Edit(box, "", 60, 22, 240);
    // Edit takes a plain character pointer, so the name joined with the suffix is set afterwards
    // in place of the empty one.
    host->setObjectName(name("HostEdit"));
    Caption(box, "Port:", 312, 24, 40);
    port = Edit(box, "", 352, 22, 100);
    port->setObjectName(name("PortEdit"));
    secure = Place(new QCheckBox("Secure Connection", box), "", 60, 60, 200, 20);
    secure->setObjectName(name("SecureCKB"));
    Caption(box, "Timeout:", 290, 62, 60);
    timeout = Edit(box, "", 352, 60, 100);
    timeout->setObjectName(name("TimeoutEdit"));
  };
  serverBox(" Primary Server ", "PrimaryGroup", 8, "", f.HostEdit, f.PortEdit, f.SecureCKB, f.TimeoutEdit);
  serverBox(" Secondary Server ", "SecondaryGroup", 118, "2", f.HostEdit2, f.PortEdit2, f.SecureCKB2, f.TimeoutEdit2);

  // The two buttons are children of the form, not of a page, and so stay visible whichever tab is
  // open.
  f.OKBtn = Button(form, "OKBtn", "&OK", 328, 410, 75);
  // Enter pressed in an edit clicks the default button, which means it stores the settings and
  // closes the form.
  f.OKBtn->setDefault(true);
  f.HelpBtn = Button(form, "HelpBtn", "&Help", 410, 410, 75);

  QObject::connect(f.OKBtn, &QPushButton::clicked, form, [this] { form_->form->Accept(); });
  QObject::connect(f.HelpBtn, &QPushButton::clicked, form, [this] { HelpBtnClick(); });
  // The form is the context object of these connections, so they end with it and no handler runs
  // for a form that is gone.
  auto on = [form](QPushButton* button, auto handler) { QObject::connect(button, &QPushButton::clicked, form, handler); };
  on(f.LineSetup, [this] { LineSetupClick(); });
  on(f.LineTest, [this] { LineTestClick(); });
  on(f.PhoneSetup, [this] { PhoneSetupClick(); });
  on(f.PhoneTest, [this] { PhoneTestClick(); });
  on(f.SoundBrowse, [this] { SoundBrowseClick(); });
  on(f.SoundPlay, [this] { SoundPlayClick(); });
  on(f.LogBrowse, [this] { LogBrowseClick(); });
  on(f.DirCorporateBrowse, [this] { DirCorporateBrowseClick(); });
  on(f.DirPersonalBrowse, [this] { DirPersonalBrowseClick(); });
  on(f.DialPlanAdd, [this] { DialPlanAddClick(); });
  on(f.DialPlanRemove, [this] { DialPlanRemoveClick(); });
  on(f.ActionPlay, [this] { ActionPlayClick(); });
  on(f.ActionBrowse, [this] { ActionBrowseClick(); });
  on(f.BackupBtn, [this] { BackupClick(); });
  on(f.RestoreBtn, [this] { RestoreClick(); });
  on(f.RepairBtn, [this] { RepairClick(); });
  on(f.CompactBtn, [this] { CompactClick(); });
  on(f.EmptyLogBtn, [this] { EmptyLogClick(); });
  // currentRowChanged also fires for the arrow keys and for changes made by code, so the buttons
  // follow the highlight however it moves.
  QObject::connect(f.PhoneDevLB, &QListWidget::currentRowChanged, form, [this](int) { PhoneDevLBClick(); });
  QObject::connect(f.LineDevCLB, &QListWidget::currentRowChanged, form, [this](int) { UpdateDeviceButtons(); });
  QObject::connect(f.DialPlanLV, &QTreeWidget::itemSelectionChanged, form, [this] { DialPlanLVSelect(); });
  // textEdited comes from typing only. Loading the edit from a newly selected row therefore does
  // not write back to the list.
  QObject::connect(f.DialPlanDel, &QLineEdit::textEdited, form, [this](const QString& text) {
    if (QTreeWidgetItem* row = SelectedRow(form_->DialPlanLV)) row->setText(1, text);
  });
  QObject::connect(f.DialPlanPrefix, &QLineEdit::textEdited, form, [this](const QString& text) {
    if (QTreeWidgetItem* row = SelectedRow(form_->DialPlanLV)) row->setText(2, text);
  });
  QObject::connect(f.PriorityLV, &QTreeWidget::itemSelectionChanged, form, [this] { PriorityLVSelect(); });
  // activated is raised by the user's choice, not by setCurrentIndex. Otherwise selecting another
  // row would run ActionCBChange and wipe that row's parameter.
  QObject::connect(f.ActionCB, &QComboBox::activated, form, [this](int) { ActionCBChange(); });
  // Unlike the dial plan edits, this one uses textChanged, because text set by code must reach the
  // row too: a file picked with Browse and the starting text from ActionCBChange.
  QObject::connect(f.ActionEdit, &QLineEdit::textChanged, form, [this](const QString& text) {
    if (QTreeWidgetItem* row = SelectedRow(form_->PriorityLV)) row->setText(2, text);
  });
}

// ---- filling ------------------------------------------------------------------------------------------------

namespace {

// One list of pointers serves both loading and storing, so the two directions cannot drift apart.
// The pointers lead into the record passed in and are good only as long as it lives.
std::array<bool*, 10> GeneralFlags(TSetupOptions& o) {
  return {&o.AutoConference, &o.AutoTransfer,    &o.AutoMinimize,    &o.AutoRestore,      &o.DirLookup,
          &o.IncomingFlash,  &o.IncomingSound,   &o.IncomingDetails, &o.OutPreferPrimary, &o.EnBlockDialing};
}

// A text of a capabilities record, cut to a label's length.
template <typename Caps>
std::string CapsText(const Caps* caps, uint32_t offset, uint32_t size) {
  // A template because the line and phone records are unrelated types that share these two size
  // fields. TAPI places such texts in the variable part of the record and gives their offset and
  // size.
  return RecordText(caps, caps->dwUsedSize, caps->dwTotalSize, offset, size, kDeviceLabelLimit);
}

// The first text that is not empty, else the device's number from 1 after the word.
std::string Label(std::initializer_list<std::string> texts, const char* word, int index) {
  for (const std::string& text : texts)
    if (!text.empty()) return text;
  return word + std::to_string(index + 1);
}

std::string LineLabel(TTapiLineDevice* line, int index) {
  LINEDEVCAPS* caps = line ? line->GetDeviceCaps() : nullptr;
  // A device without capabilities still gets a label. Leaving it out would shift the rows, and the
  // row number is used as the device number.
  if (!caps) return Label({}, "Line ", index);
  return Label({CapsText(caps, caps->dwLineNameOffset, caps->dwLineNameSize),
                CapsText(caps, caps->dwProviderInfoOffset, caps->dwProviderInfoSize)},
               "Line ", index);
}

// The provider information wins over the phone's name.
std::string PhoneLabel(TTapiPhoneDevice* phone, int index) {
  PHONECAPS* caps = phone ? phone->GetPhoneCaps() : nullptr;
  if (!caps) return Label({}, "Phone ", index);
  return Label({CapsText(caps, caps->dwProviderInfoOffset, caps->dwProviderInfoSize),
                CapsText(caps, caps->dwPhoneNameOffset, caps->dwPhoneNameSize)},
               "Phone ", index);
}

}  // namespace

void TOptionsDlg::FillControls() {
  // The destructor takes the busy cursor away again at the end of the method. The method is meant
  // to run once, from the constructor: a second run would append every row and every entry of
  // openedLines_ again.
  TCursorScope starting(Qt::BusyCursor);
  TForm& f = *form_;
  TSetupOptions& o = options_;

  // 1. General.
  std::array<bool*, 10> flags = GeneralFlags(o);
  for (int i = 0; i < static_cast<int>(flags.size()); ++i)
    f.GeneralCLB->item(i)->setCheckState(*flags[i] ? Qt::Checked : Qt::Unchecked);
  // Exact and case-sensitive, so a format that merely resembles a listed one is not replaced by
  // it.
  int format = f.PhoneNumFormatCB->findText(Q(o.PhoneNumFormat), Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (format >= 0) {
    f.PhoneNumFormatCB->setCurrentIndex(format);
  } else {
    // Index -1 empties the box, so the stored text has to be set after it. The handler that stores
    // the format is connected only near the end of this method; if it were active here, the
    // emptied box would overwrite the format before it was read.
    f.PhoneNumFormatCB->setCurrentIndex(-1);
    f.PhoneNumFormatCB->setEditText(Q(o.PhoneNumFormat));
  }
  // A value out of range, say 7 with three entries, becomes 1, "Ring Once". The caller's record is
  // changed here already, while loading.
  if (o.RingOption < 0 || o.RingOption >= f.RingOptionCB->count()) o.RingOption = 1;
  f.RingOptionCB->setCurrentIndex(o.RingOption);
  // 2.
  f.SoundFileEdit->setText(Q(o.SoundFile));
  f.VMPhoneEdit->setText(Q(o.VMPhone));
  f.VMLoginEdit->setText(Q(o.VMLogin));
  // 3. Pages.
  f.pages->setTabVisible(opDialingPlan, false);
  // A hidden tab keeps its index, whereas a removed one would shift the later pages away from
  // their op constants and help contexts.
  f.pages->setTabVisible(opCallPriority, false);
  f.pages->setTabVisible(opCallLog, true);
  f.pages->setTabVisible(opServers, true);
  f.pages->setCurrentIndex(opGeneral);
  // 4.
  f.AreaCodeEdit->setText(Q(o.AreaCode));
  f.OfficeCodeEdit->setText(Q(o.OfficeCode));
  f.DialOutPrefixEdit->setText(Q(o.OutsideLine));
  f.LDPrefixEdit->setText(Q(o.LongDistance));
  f.MinLDEdit->setText(QString::number(o.MinLongDistance));
  f.LogLocationEdit->setText(Q(callLogPath_));
  f.DirCorporateLocationEdit->setText(Q(dirCorporatePath_));
  f.DirPersonalLocationEdit->setText(Q(dirPersonalPath_));
  f.LogAllInCKB->setChecked(o.LogIncoming);
  f.LogAllOutCKB->setChecked(o.LogOutgoing);
  f.PriorityHandleCKB->setChecked(o.PriorityHandling);
  f.PriorityFwdCKB->setChecked(o.PriorityForwarding);
  // 5. Servers.
  f.HostEdit->setText(Q(primaryServer_.Host));
  f.PortEdit->setText(Q(primaryServer_.Port));
  f.TimeoutEdit->setText(QString::number(primaryServer_.Timeout));
  f.SecureCKB->setChecked(primaryServer_.Secure);
  f.HostEdit2->setText(Q(secondaryServer_.Host));
  f.PortEdit2->setText(Q(secondaryServer_.Port));
  f.TimeoutEdit2->setText(QString::number(secondaryServer_.Timeout));
  f.SecureCKB2->setChecked(secondaryServer_.Secure);
  f.EDPhoneNumber->setText(Q(o.PhoneNumber));
  // 6. Dial plan.
  for (const auto& rule : o.DialPlan) {
    // A null entry gets no row, and so it drops out of the plan when FormClose rebuilds it.
    if (!rule) continue;
    new QTreeWidgetItem(f.DialPlanLV, {Q(rule->Match), QString::number(rule->Delete), Q(rule->Prefix), Q(rule->Name)});
  }
  // The selection signal runs DialPlanLVSelect, which loads the first rule into the edits below
  // the list.
  SelectRow(f.DialPlanLV, 0);
  // 7. Priorities.
  for (size_t i = 0; i < o.Priorities.size(); ++i) {
    int action = o.Priorities[i].Action;
    // A number outside 0 to 16 is shown as "None", and FormClose then stores 0 in its place.
    const char* text = action >= 0 && action < kActionCount ? kActions[action] : kActions[0];
    new QTreeWidgetItem(f.PriorityLV, {QString::number(i), text, Q(o.Priorities[i].Parameter)});
  }
  SelectRow(f.PriorityLV, 0);
  // 8.
  UpdateActionControls();
  // 9. Devices.
  int lines = tapiSession_ ? static_cast<int>(tapiSession_->LineCount()) : 0;
  // Row i must be device i of the session: SelectedLine, the ticks below and FormClose all use the
  // row as the device number. Without a session the list stays empty.
  for (int i = 0; i < lines; ++i) {
    auto* item = new QListWidgetItem(Q(LineLabel(tapiSession_->GetLineDevice(i), i)), f.LineDevCLB);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  // This extra first row moves the phones down by one, so device 0 is on row 1.
  new QListWidgetItem("No Phone Device", f.PhoneDevLB);
  int phones = tapiSession_ ? static_cast<int>(tapiSession_->PhoneCount()) : 0;
  for (int i = 0; i < phones; ++i) new QListWidgetItem(Q(PhoneLabel(tapiSession_->GetPhoneDevice(i), i)), f.PhoneDevLB);
  // 10.
  int phoneEntry = phoneDevice_ + 1;
  // A stored -1 selects row 0 and device 1 selects row 2. With two phones, a stored 5 would ask
  // for row 6, which is past the last row 2, so row 0 is taken and FormClose will store -1.
  f.PhoneDevLB->setCurrentRow(phoneEntry < 0 || phoneEntry > phones ? 0 : phoneEntry);
  // 11.
  int listed = std::clamp<int32_t>(lineDeviceCount_, 0, kMaxLineDevices);
  int firstChecked = -1;
  // The count was clamped to the size of the id array, so a wrong count cannot carry the loop past
  // its end.
  for (int k = 0; k < listed; ++k) {
    int32_t id = lineDeviceIds_[k];
    // Recorded before the range check on purpose of the later comparison: with two lines present
    // and stored ids 0 and 5, only row 0 is ticked, FormClose gathers {0}, and the difference from
    // {0, 5} sets LinesChanged.
    openedLines_.push_back(id);
    if (id < 0 || id >= f.LineDevCLB->count()) continue;
    f.LineDevCLB->item(id)->setCheckState(Qt::Checked);
    if (firstChecked < 0) firstChecked = id;
  }
  // Highlights the first stored line that exists, so Setup and Test begin on a line in use; with
  // none, the first row is taken.
  if (firstChecked >= 0) f.LineDevCLB->setCurrentRow(firstChecked);
  else if (f.LineDevCLB->count() > 0) f.LineDevCLB->setCurrentRow(0);
  // 12.
  UpdateDeviceButtons();
  // The format is stored at once on every change, from here on.
  QObject::connect(f.PhoneNumFormatCB, &QComboBox::currentTextChanged, f.form,
                   [this](const QString& text) { options_.PhoneNumFormat = S(text); });
  // 13.
  ReopenDirectories = ReopenCallLog = LinesChanged = false;
}

// Setup and Test need a highlighted device, so each pair is on only while its list has one; the
// ticks play no part.
void TOptionsDlg::UpdateDeviceButtons() {
  TForm& f = *form_;
  bool line = SelectedLine() >= 0;
  f.LineSetup->setEnabled(line);
  f.LineTest->setEnabled(line);
  bool phone = SelectedPhone() >= 0;
  f.PhoneSetup->setEnabled(phone);
  f.PhoneTest->setEnabled(phone);
}

void TOptionsDlg::PhoneDevLBClick() { UpdateDeviceButtons(); }

// The highlighted row is the device number; an empty list gives -1.
int TOptionsDlg::SelectedLine() const { return form_->LineDevCLB->currentRow(); }

// Undoes the shift made by the "No Phone Device" row: that row gives -1 and no row at all gives
// -2. Callers must test for 0 or more rather than compare with -1.
int TOptionsDlg::SelectedPhone() const { return form_->PhoneDevLB->currentRow() - 1; }

void TOptionsDlg::UpdateActionControls() {
  TForm& f = *form_;
  int a = f.ActionCB->currentIndex();
  // Play starts at 9, Browse covers the file actions 7 to 9, and the parameter is open for 5 to 9.
  // For action 6 only the edit is enabled; with no action chosen the index is -1 and all three are
  // off.
  f.ActionPlay->setEnabled(a >= kActionSound);
  f.ActionBrowse->setEnabled(a >= kActionScript && a < kActionFirstPattern);
  f.ActionEdit->setEnabled(a >= 5 && a < kActionFirstPattern);
}

// ---- storing ------------------------------------------------------------------------------------------------

bool TOptionsDlg::FormClose() {
  TForm& f = *form_;
  TSetupOptions& o = options_;
  // Every number is read before anything is written, so a bad one leaves the records as they were.
  int minLongDistance = 0, timeout = 0, timeout2 = 0;
  // One number per dial plan row, in row order; the storing loop below picks them up by the same
  // row index.
  std::vector<int> deletes;
  try {
    // ReadWholeNumber reports bad text by throwing std::invalid_argument. The first bad entry ends
    // the reading, so one message is shown at a time.
    minLongDistance = ReadWholeNumber(S(f.MinLDEdit->text()));
    timeout = ReadWholeNumber(S(f.TimeoutEdit->text()));
    timeout2 = ReadWholeNumber(S(f.TimeoutEdit2->text()));
    for (int row = 0; row < f.DialPlanLV->topLevelItemCount(); ++row)
      deletes.push_back(ReadWholeNumber(S(f.DialPlanLV->topLevelItem(row)->text(1))));
  } catch (const std::invalid_argument& error) {
    Box(error.what(), kOptionsBoxCaption, ui::kMbOk | ui::kMbIconError);
    return false;
  }

  // 1.
  std::array<bool*, 10> flags = GeneralFlags(o);
  // The reverse of the loading loop, over the same pointer list; a partly checked state would
  // count as off.
  for (int i = 0; i < static_cast<int>(flags.size()); ++i) *flags[i] = f.GeneralCLB->item(i)->checkState() == Qt::Checked;
  o.PhoneNumber = S(f.EDPhoneNumber->text());
  o.PhoneNumFormat = S(f.PhoneNumFormatCB->currentText());
  o.RingOption = f.RingOptionCB->currentIndex();
  o.SoundFile = S(f.SoundFileEdit->text());
  o.VMPhone = S(f.VMPhoneEdit->text());
  o.VMLogin = S(f.VMLoginEdit->text());
  o.AreaCode = S(f.AreaCodeEdit->text());
  o.OfficeCode = S(f.OfficeCodeEdit->text());
  o.OutsideLine = S(f.DialOutPrefixEdit->text());
  o.LongDistance = S(f.LDPrefixEdit->text());
  // From here on the parsed numbers are used, not the edits' texts, so storing cannot fail halfway
  // on a number.
  o.MinLongDistance = minLongDistance;
  // 2.
  callLogPath_ = S(f.LogLocationEdit->text());
  dirCorporatePath_ = S(f.DirCorporateLocationEdit->text());
  dirPersonalPath_ = S(f.DirPersonalLocationEdit->text());
  o.LogIncoming = f.LogAllInCKB->isChecked();
  o.LogOutgoing = f.LogAllOutCKB->isChecked();
  o.PriorityHandling = f.PriorityHandleCKB->isChecked();
  o.PriorityForwarding = f.PriorityFwdCKB->isChecked();
  // 3.
  primaryServer_.Host = S(f.HostEdit->text());
  primaryServer_.Port = S(f.PortEdit->text());
  primaryServer_.Timeout = std::max(timeout, kMinimumTimeout);
  primaryServer_.Secure = f.SecureCKB->isChecked();
  secondaryServer_.Host = S(f.HostEdit2->text());
  secondaryServer_.Port = S(f.PortEdit2->text());
  secondaryServer_.Timeout = std::max(timeout2, kMinimumTimeout);
  secondaryServer_.Secure = f.SecureCKB2->isChecked();
  // 4.
  o.DialPlan.clear();
  // The rules are made anew from the rows, in the order shown. The old TDialPlanInfo objects are
  // gone after the clear, so no pointer to one may be kept across a close of the dialog.
  for (int row = 0; row < f.DialPlanLV->topLevelItemCount(); ++row) {
    QTreeWidgetItem* item = f.DialPlanLV->topLevelItem(row);
    auto rule = std::make_unique<TDialPlanInfo>();
    rule->Match = S(item->text(0));
    rule->Delete = deletes[static_cast<size_t>(row)];
    rule->Prefix = S(item->text(2));
    rule->Name = S(item->text(3));
    o.DialPlan.push_back(std::move(rule));
  }
  // Repeats the size of the vector and has to be refreshed whenever the vector changes.
  o.DialPlanCount = static_cast<int32_t>(o.DialPlan.size());
  // 5.
  for (int row = 0; row < f.PriorityLV->topLevelItemCount() && row < static_cast<int>(o.Priorities.size()); ++row) {
    QTreeWidgetItem* item = f.PriorityLV->topLevelItem(row);
    // Turns the text back into its number through the combo box, whose rows follow kActions: "Play
    // alerting pattern 1" gives 10.
    o.Priorities[static_cast<size_t>(row)].Action = f.ActionCB->findText(item->text(1), Qt::MatchExactly);
    o.Priorities[static_cast<size_t>(row)].Parameter = S(item->text(2));
  }
  // 6.
  phoneDevice_ = f.PhoneDevLB->currentRow() - 1;
  // 7. At most eight lines; the main form re-opens them when the list differs from the one it had.
  std::vector<int32_t> lines;
  // Rows are gathered from the top, so if too many are ticked the lowest device numbers win and
  // the rest are left out.
  for (int i = 0; i < f.LineDevCLB->count() && static_cast<int>(lines.size()) < kMaxLineDevices; ++i) {
    if (f.LineDevCLB->item(i)->checkState() == Qt::Checked) lines.push_back(i);
  }
  // Clears every slot first, or a shorter list would leave old ids behind it: going from {0, 3, 5}
  // to {3} must leave 3 followed by kNoDevice alone.
  lineDeviceIds_.fill(kNoDevice);
  for (size_t k = 0; k < lines.size(); ++k) lineDeviceIds_[k] = lines[k];
  lineDeviceCount_ = static_cast<int32_t>(lines.size());
  // The comparison includes the order. The ticked rows come in ascending order, so lines opened as
  // {2, 0} count as changed even when the same two are still ticked.
  if (lines != openedLines_) LinesChanged = true;
  return true;
}

// ---- help, devices, files, sounds -----------------------------------------------------------------------

void TOptionsDlg::HelpBtnClick() {
  // Each page has its own help context, the base plus the tab index, so the Servers page asks for
  // the base plus 6. The callback may be empty, in which case nothing happens.
  if (HelpContext) HelpContext(kOptionsHelpContext + static_cast<uint32_t>(form_->pages->currentIndex()));
}

void TOptionsDlg::Box(const std::string& text, const std::string& caption, uint32_t type) {
  ui::MessageBox(form_->handle, Q(text).toStdU16String(), Q(caption).toStdU16String(), type);
}

// Null stands for no highlighted row or no session. A result that is not null thus also proves
// that tapiSession_ can be used, which the test handlers rely on.
TTapiLineDevice* TOptionsDlg::SelectedLineDevice() const {
  int line = SelectedLine();
  return line >= 0 && tapiSession_ ? tapiSession_->GetLineDevice(line) : nullptr;
}

TTapiPhoneDevice* TOptionsDlg::SelectedPhoneDevice() const {
  int phone = SelectedPhone();
  return phone >= 0 && tapiSession_ ? tapiSession_->GetPhoneDevice(phone) : nullptr;
}

// The device is closed and opened again under the busy cursor; the result box tells whether it opened.
void TOptionsDlg::TestDevice(bool selected, const std::function<bool()>& reopen, const std::string& kind) {
  // With nothing selected, reopen must not run, because the callbacks use the device pointer
  // without a check of their own.
  if (!selected) return;
  bool opened;
  {
    // The inner block ends the wait cursor before the result box opens; otherwise it would stay on
    // over the box until the user closed it.
    TCursorScope busy(Qt::WaitCursor);
    opened = reopen();
  }
  // The kind "line" gives "This line device is OK." under the title "Line Test Result". It must
  // not be empty, since substr(1) would then throw.
  Box("This " + kind + " device is " + (opened ? "OK." : "not responding."),
      std::string(1, static_cast<char>(std::toupper(kind[0]))) + kind.substr(1) + " Test Result",
      ui::kMbOk | ui::kMbIconInformation);
}

void TOptionsDlg::LineSetupClick() {
  if (TTapiLineDevice* device = SelectedLineDevice()) device->ShowConfigDialog(form_->handle.id);
}

void TOptionsDlg::PhoneSetupClick() {
  if (TTapiPhoneDevice* device = SelectedPhoneDevice()) device->ShowConfigDialog(form_->handle.id);
}

void TOptionsDlg::LineTestClick() {
  TTapiLineDevice* device = SelectedLineDevice();
  // The lambda captures by reference, which is fine because TestDevice calls it before returning.
  // Nothing closes the line afterwards, so one that opened stays open after the test.
  TestDevice(device != nullptr, [&] {
    device->Close();
    return tapiSession_->OpenLineDevice(SelectedLine(), kLineOpenPrivileges, kLineOpenMediaModes);
  }, "line");
}

void TOptionsDlg::PhoneTestClick() {
  TTapiPhoneDevice* device = SelectedPhoneDevice();
  // Within the lambda, the order around && matters: the device's flag says something about this
  // test only after the open call has run.
  TestDevice(device != nullptr, [&] {
    device->Close();
    // The device's own flag tells whether the phone opened: the session's answer is also true for a phone
    // whose capabilities could be read but which did not open.
    return tapiSession_->OpenPhoneDevice(SelectedPhone(), kPhoneOpenPrivilege) && device->m_bOpened != 0;
  }, "phone");
}

namespace {

// An open-file box with the read-only check hidden; the chosen file replaces the edit's text.
void BrowseInto(HWND owner, QLineEdit* edit, const char16_t* title, const char16_t* filter, bool startAtFile) {
  ui::FileBoxCall call;
  call.title = title;
  call.filter = filter;
  // Only when asked for does the box start from the path now in the edit; the two directory
  // buttons leave it out.
  if (startAtFile) call.initialFile = edit->text().toStdU16String();
  // No value means that no file was chosen, and the edit keeps its text. For ActionEdit, setText
  // also raises textChanged, which carries the path into the selected priority row.
  if (auto chosen = ui::GetOpenFileName(owner, call)) edit->setText(QString::fromStdU16String(*chosen));
}

}  // namespace

void TOptionsDlg::SoundBrowseClick() {
  BrowseInto(form_->handle, form_->SoundFileEdit, u"Browse for sound", u"Sounds (*.wav)|*.wav", true);
}
// Plays the file named in the edit now, so a choice can be heard before it is stored.
void TOptionsDlg::SoundPlayClick() { PlaySoundAsync(S(form_->SoundFileEdit->text())); }
void TOptionsDlg::LogBrowseClick() {
  BrowseInto(form_->handle, form_->LogLocationEdit, u"Browse for call log database", kDatabaseFilter, true);
}
void TOptionsDlg::DirCorporateBrowseClick() {
  BrowseInto(form_->handle, form_->DirCorporateLocationEdit, u"Browse for directory database", kDatabaseFilter, false);
}
void TOptionsDlg::DirPersonalBrowseClick() {
  BrowseInto(form_->handle, form_->DirPersonalLocationEdit, u"Browse for directory database", kDatabaseFilter, false);
}

// ---- dial plan and priorities (pages hidden) ------------------------------------------------------------

void TOptionsDlg::DialPlanLVSelect() {
  TForm& f = *form_;
  QTreeWidgetItem* row = SelectedRow(f.DialPlanLV);
  // Without a selection, as after the last row is removed, the edits keep their former text.
  if (!row) return;
  f.DialPlanMatch->setText(row->text(0));
  f.DialPlanDel->setText(row->text(1));
  f.DialPlanPrefix->setText(row->text(2));
}

void TOptionsDlg::DialPlanAddClick() {
  TForm& f = *form_;
  // The new rule starts with 0 digits to delete, a number FormClose can read. The description in
  // the last column has no edit on this page and stays empty for a new row.
  auto* row = new QTreeWidgetItem(f.DialPlanLV, {"xxxxxxxxxx", "0", "", ""});
  // Drops the former selection so that the new row alone is selected; its selection signal then
  // loads the starting values into the edits.
  f.DialPlanLV->clearSelection();
  f.DialPlanLV->setCurrentItem(row);
  row->setSelected(true);
}

// Deleting an item also takes it out of its list, and deleting null, when no row is selected, does
// nothing.
void TOptionsDlg::DialPlanRemoveClick() { delete SelectedRow(form_->DialPlanLV); }

void TOptionsDlg::PriorityLVSelect() {
  TForm& f = *form_;
  QTreeWidgetItem* row = SelectedRow(f.PriorityLV);
  if (!row) return;
  int action = f.ActionCB->findText(row->text(1), Qt::MatchExactly);
  // A text that is not in the box falls back to "None"; index -1 would leave the box blank.
  f.ActionCB->setCurrentIndex(action < 0 ? 0 : action);
  // This raises textChanged, whose handler writes column 2 of the selected row. That is the row
  // being read, so it receives its own text back.
  f.ActionEdit->setText(row->text(2));
  // Needed here because setCurrentIndex does not run ActionCBChange, which would otherwise set the
  // buttons.
  UpdateActionControls();
}

void TOptionsDlg::ActionCBChange() {
  TForm& f = *form_;
  int a = f.ActionCB->currentIndex();
  if (QTreeWidgetItem* row = SelectedRow(f.PriorityLV)) row->setText(1, f.ActionCB->currentText());
  // A parameter belongs to its action, so a new choice drops the old one. The row follows through
  // textChanged, and web browsing starts with the scheme already typed.
  f.ActionEdit->setText(a == kActionWebBrowse ? "http://" : "");
  UpdateActionControls();
}

void TOptionsDlg::ActionPlayClick() {
  TForm& f = *form_;
  int a = f.ActionCB->currentIndex();
  // The patterns play from the options' RingFiles, not from the edit, which is disabled for them:
  // pattern 3 is action 12 and reads RingFiles[2].
  if (a >= kActionFirstPattern && a <= kActionLastPattern) PlaySoundAsync(options_.RingFiles[a - kActionFirstPattern]);
  else if (a == kActionSound) PlaySoundAsync(S(f.ActionEdit->text()));
}

void TOptionsDlg::ActionBrowseClick() {
  TForm& f = *form_;
  // Each file action brings its own title and filter. For the other actions UpdateActionControls
  // keeps the Browse button off, and the default branch does nothing.
  switch (f.ActionCB->currentIndex()) {
    case kActionScript:
      BrowseInto(f.handle, f.ActionEdit, u"Browse for script", u"Scripts (*.BAS)|*.bas", true);
      break;
    case kActionApplication:
      BrowseInto(f.handle, f.ActionEdit, u"Browse for application", u"Applications (*.exe)|*.exe", true);
      break;
    case kActionSound:
      BrowseInto(f.handle, f.ActionEdit, u"Browse for sound", u"Sounds (*.wav)|*.wav", true);
      break;
    default:
      break;
  }
}
