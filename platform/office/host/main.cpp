// zvmailhost [--version 11|12|14] [--store DIR] [--no-explorer] [--script FILE]: the mail client for add-ins.
// An explorer window with the folders Contacts, Inbox and Outbox of the store (contacts from its .vcf files,
// mails from its .eml files), a row per command bar drawn from the bars the add-ins build, and the events the
// add-ins listen to. It loads the add-ins registered for the user at start and takes them down at quit.
// Commands come from the script file, or one a line from standard input; answers go to standard output. It runs
// until "quit" or until its window is closed; the end of standard input ("input ended") only ends the reading, and
// ends the host when it has no window (--no-explorer). Every
// widget of a bar's control, and each entry of its menus, is named by the control's place in the dump ("3", "1.4"),
// so that a test finds it on the screen ("where"; a menu's entries while the menu is open).
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSocketNotifier>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QHBoxLayout>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>

#include "platform/base/base.h"
#include "platform/loop/thread_loop.h"
#include "platform/office/addin_host.h"
#include "platform/office/model.h"
#include "platform/ui/edit_window.h"
#include "platform/ui/gui_wake.h"
#include "platform/ui/keys.h"
#include "platform/ui/message_window.h"
#include "platform/ui/shell.h"
#include "platform/ui/subclass.h"

namespace {

using namespace platform;
using namespace platform::office;

void Log(const std::string& line) {
  static std::ofstream file(RootDir("log") / "zvmailhost.log", std::ios::app);
  file << line << std::endl;
  std::cerr << "zvmailhost: " << line << std::endl;
}

QString Q(const std::u16string& text) { return QString::fromStdU16String(text); }

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// "FN:" and the work "TEL" line of a vCard.
Ptr<ContactItem> ReadContact(const std::filesystem::path& path) {
  std::string name, work, any;
  std::istringstream lines(ReadAll(path));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string key = line.substr(0, colon), value = line.substr(colon + 1);
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (key == "FN") name = value;
    if (key.rfind("TEL", 0) == 0) {
      if (key.find("WORK") != std::string::npos && work.empty()) work = value;
      if (any.empty()) any = value;
    }
  }
  return com::MakeObject<ContactItem>(Utf16(name), Utf16(work.empty() ? any : work));
}

// A mail from an .eml file: its To and Subject headers and its body.
Ptr<MailItem> ReadMail(const std::filesystem::path& path, const SharedHooks& hooks) {
  Ptr<MailItem> mail = com::MakeObject<MailItem>(hooks);
  std::istringstream lines(ReadAll(path));
  bool body = false;
  std::string text;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (body) {
      text += line + "\n";
    } else if (line.empty()) {
      body = true;
    } else if (line.rfind("To: ", 0) == 0) {
      mail->SetTo(Utf16(line.substr(4)));
    } else if (line.rfind("Subject: ", 0) == 0) {
      mail->SetSubject(Utf16(line.substr(9)));
    }
  }
  mail->SetBody(Utf16(text));
  return mail;
}

class MailHost {
 public:
  MailHost(int major, std::filesystem::path store, bool withExplorer)
      : store_(std::move(store)),
        app_(com::MakeObject<Application>(major == 11   ? u"11.0.8217"
                                          : major == 12 ? u"12.0.6423.1000"
                                                        : u"14.0.4760.1000",
                                          withExplorer)),
        major_(major),
        addins_(Log) {
    app_->Hooks().changed = [this] { ScheduleRedraw(); };
    app_->Hooks().openPopup = [this](Control& popup) { OpenPopup(popup); };
    app_->Hooks().displayMail = [this](MailItem& mail) { Compose(mail); };
    app_->Hooks().mailChanged = [this](MailItem& mail) {
      for (const Composing& window : composing_) {
        if (window.mail.get() == &mail) Show(window);
      }
    };
    app_->Hooks().focus = [](Control& control) { Log("focus \"" + Utf8(control.Tag()) + "\""); };
    if (withExplorer) BuildWindow();
    if (major_ == 11) {
      // Before version 12 the bars are asked to update often: on a timer, on selection and pointer moves.
      updates_.setInterval(300);
      QObject::connect(&updates_, &QTimer::timeout, [this] { FireUpdate(); });
      updates_.start();
    }
  }

  void Start() { addins_.Start(static_cast<IApplication*>(app_.get())); }
  void Quit() {
    updates_.stop();
    addins_.Quit();
    if (auto explorer = app_->MainExplorer()) explorer->Bars()->DropTemporary();
    ui::SetUrlOpener(nullptr);
  }

  // One script line; the answer's lines.
  std::vector<std::string> Run(const std::string& line);

 private:
  void BuildWindow();
  void LoadFolder(const std::string& folder);
  void ScheduleRedraw();
  void Redraw();
  void AddControls(QToolBar* row, QMenu* menu, Controls& controls, const std::string& prefix = "");
  void OpenPopup(Control& popup);
  void Compose(MailItem& mail);
  // The class of the client's rich edits: version 14 has a newer one.
  std::u16string EditClass() const { return major_ >= 14 ? u"RICHEDIT60W" : u"RichEdit20W"; }
  // The combo widget of a control; before version 14 the client keeps a combo's edit window for good, from 14
  // on it makes both again each time the bar is drawn.
  QComboBox* ComboFor(const Ptr<Control>& control);
  // The combos' places on the screen become their controls' Left, Top, Width and Height, read anew at each
  // question.
  void PlaceCombos();
  bool SendNewest();
  void FireUpdate() {
    if (auto explorer = app_->MainExplorer()) explorer->Bars()->FireUpdate();
  }
  Ptr<Control> FindTag(const std::u16string& tag);
  std::vector<std::string> Where(const std::string& what);
  bool OpenMenuEntry(const std::string& path, QRect& box);
  Ptr<Control> FirstOfType(int32_t type);

  std::filesystem::path store_;
  Ptr<Application> app_;
  int major_;
  AddinHost addins_;
  QTimer updates_;
  // The messages that reached the edit windows' own procedures, "<kind> <wparam>"; it outlives the windows.
  std::vector<std::string> editLog_;
  std::unique_ptr<QMainWindow> window_;
  QTreeWidget* folders_ = nullptr;
  QListWidget* items_ = nullptr;
  QWidget* bars_ = nullptr;
  std::vector<Ptr<IUnknown>> folderItems_;
  // A compose window: the mail and the widgets that show it.
  struct Composing {
    QDialog* dialog;
    Ptr<MailItem> mail;
    QLineEdit *to, *subject;
    QPlainTextEdit* body;
    QListWidget* files;
  };
  static void Show(const Composing& window);
  std::vector<Composing> composing_;
  std::map<Control*, QComboBox*> combos_;         // the combos kept across redraws (before version 14)
  std::vector<std::pair<QComboBox*, Ptr<Control>>> shownCombos_;
  bool redrawPending_ = false;
  int boxAnswer_ = 1;
  ui::RecordingUrlOpener opens_;
};

void MailHost::BuildWindow() {
  window_ = std::make_unique<QMainWindow>();
  window_->setWindowTitle("Mail");
  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  bars_ = new QWidget;
  bars_->setLayout(new QVBoxLayout);
  bars_->layout()->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(bars_);
  auto* split = new QSplitter;
  folders_ = new QTreeWidget;
  folders_->setHeaderHidden(true);
  for (const char* name : {"Contacts", "Inbox", "Outbox"}) folders_->addTopLevelItem(new QTreeWidgetItem({name}));
  items_ = new QListWidget;
  items_->setContextMenuPolicy(Qt::CustomContextMenu);
  split->addWidget(folders_);
  split->addWidget(items_);
  layout->addWidget(split);
  window_->setCentralWidget(central);
  auto* tools = window_->menuBar()->addMenu("&Tools");
  QObject::connect(tools->addAction("&Options..."), &QAction::triggered, [this] { app_->FireOptionsPagesAdd(); });
  QObject::connect(folders_, &QTreeWidget::currentItemChanged, [this](QTreeWidgetItem* item) {
    if (item) LoadFolder(item->text(0).toStdString());
  });
  QObject::connect(items_, &QListWidget::currentRowChanged, [this](int row) {
    if (row < 0 || row >= static_cast<int>(folderItems_.size())) return;
    app_->MainExplorer()->Select({folderItems_[row]});
    if (major_ == 11) FireUpdate();
  });
  QObject::connect(items_, &QWidget::customContextMenuRequested, [this](const QPoint&) {
    if (major_ >= 14) app_->FireItemContextMenuDisplay(nullptr, app_->MainExplorer()->Selection().get());
  });
  window_->resize(900, 600);
  window_->show();
  folders_->setCurrentItem(folders_->topLevelItem(0));
}

void MailHost::LoadFolder(const std::string& folder) {
  items_->clear();
  folderItems_.clear();
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(store_ / folder, error)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  for (const auto& path : files) {
    if (folder == "Contacts" && path.extension() == ".vcf") {
      Ptr<ContactItem> contact = ReadContact(path);
      items_->addItem(Q(contact->FullName()));
      folderItems_.push_back(Ptr<IUnknown>(static_cast<IContactItem*>(contact.get())));
    } else if (folder != "Contacts" && path.extension() == ".eml") {
      Ptr<MailItem> mail = ReadMail(path, std::make_shared<HostHooks>());
      items_->addItem(Q(mail->Subject()));
      folderItems_.push_back(Ptr<IUnknown>(static_cast<IMailItem*>(mail.get())));
    }
  }
}

void MailHost::ScheduleRedraw() {
  if (redrawPending_ || !bars_) return;
  redrawPending_ = true;
  QTimer::singleShot(0, [this] { Redraw(); });
}

void MailHost::Redraw() {
  redrawPending_ = false;
  if (!bars_ || !app_->MainExplorer()) return;
  // The combos kept go on living outside the rows that go.
  for (auto& [control, combo] : combos_) {
    combo->hide();
    combo->setParent(nullptr);
  }
  shownCombos_.clear();
  while (QLayoutItem* old = bars_->layout()->takeAt(0)) {
    delete old->widget();
    delete old;
  }
  for (const auto& bar : app_->MainExplorer()->Bars()->Bars()) {
    if (!bar->Visible()) continue;
    auto* row = new QToolBar(Q(bar->Name()));
    AddControls(row, nullptr, *bar->Items().get());
    bars_->layout()->addWidget(row);
  }
  PlaceCombos();
}

void MailHost::PlaceCombos() {
  if (!window_) return;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  if (QLayout* layout = window_->layout()) layout->activate();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  for (auto& [combo, control] : shownCombos_) {
    QPoint at = combo->mapToGlobal(QPoint(0, 0));
    control->SetGeometry(at.x(), at.y(), combo->width(), combo->height());
    // From now on the control tells where its combo is when asked: the rows go on being laid out and shown
    // after this, and an add-in that compares an edit's place with its box's must see both as they are.
    QPointer<QComboBox> shown(combo);
    QMainWindow* window = window_.get();
    control->SetPlace([shown, window](int32_t& left, int32_t& top, int32_t& width, int32_t& height) {
      if (!shown || shown->window() != window) return false;
      const QPoint now = shown->mapToGlobal(QPoint(0, 0));
      left = now.x();
      top = now.y();
      width = shown->width();
      height = shown->height();
      return true;
    });
  }
}

QComboBox* MailHost::ComboFor(const Ptr<Control>& control) {
  if (auto found = combos_.find(control.get()); found != combos_.end()) return found->second;
  auto* box = new QComboBox;
  if (control->Type() == kControlComboBox) {
    ui::EditEvents events;
    Ptr<Control> held = control;
    std::vector<std::string>* log = &editLog_;
    events.reached = [log](uint32_t message, WPARAM wparam) {
      const char* kind = message == ui::kMsgKeyDown   ? "keydown"
                         : message == ui::kMsgKeyUp   ? "keyup"
                         : message == ui::kMsgChar    ? "char"
                         : message == ui::kMsgKillFocus ? "killfocus"
                                                      : nullptr;
      if (kind) log->push_back(std::string(kind) + " " + std::to_string(wparam));
    };
    events.edited = [held](const std::u16string& text) { held->TypeText(text); };
    events.enter = [held](const std::u16string& text) { held->CommitText(text); };
    events.focusLost = [held] { held->DropTyping(); };
    box->setEditable(true);
    HWND edit = ui::CreateEditWindow(box, EditClass(), events);
    box->setLineEdit(qobject_cast<QLineEdit*>(ui::WidgetOf(edit)));
    box->setInsertPolicy(QComboBox::NoInsert);
    box->setProperty("edit", edit.id);
  }
  if (major_ < 14) combos_[control.get()] = box;
  return box;
}

void MailHost::AddControls(QToolBar* row, QMenu* menu, Controls& controls, const std::string& prefix) {
  bool group = false;
  int position = 0;
  for (const auto& control : controls.Items()) {
    const QString path = QString::fromStdString(prefix + std::to_string(++position));
    if (control->BeginGroup()) group = true;
    if (!control->Visible()) continue;
    if (group) {
      row ? row->addSeparator() : menu->addSeparator();
      group = false;
    }
    Ptr<Control> held = control;
    QString caption = Q(control->Caption()).replace("&", "");
    if (control->Type() == kControlPopup) {
      auto* popup = new QMenu(caption.isEmpty() ? " " : caption, row ? static_cast<QWidget*>(row) : menu);
      AddControls(nullptr, popup, *control->Items().get(), path.toStdString() + ".");
      if (row) {
        auto* button = new QToolButton;
        button->setObjectName(path);
        button->setText(caption);
        button->setMenu(popup);
        button->setPopupMode(QToolButton::InstantPopup);
        row->addWidget(button);
      } else {
        QAction* entry = menu->addMenu(popup);
        entry->setEnabled(control->Enabled());
        entry->setObjectName(path);
      }
    } else if (control->IsCombo()) {
      QComboBox* box = ComboFor(held);
      box->clear();
      box->setObjectName(path);
      // The add-in's width, not the one the box was placed at: the placed one grows with the longest text shown.
      if (control->WidthSet() > 0) box->setFixedWidth(control->WidthSet());
      for (int32_t i = 1; i <= control->ListCount(); ++i) box->addItem(Q(control->List(i)));
      box->setCurrentIndex(control->ListIndex() - 1);
      if (box->isEditable()) box->setEditText(Q(control->Text()));
      box->setEnabled(control->Enabled());
      box->setToolTip(Q(control->TooltipText()));
      box->disconnect(SIGNAL(activated(int)));
      QObject::connect(box, QOverload<int>::of(&QComboBox::activated), [held](int index) { held->Choose(index + 1); });
      if (row) {
        // A holder of the row's own, so that a kept combo outlives the row.
        auto* holder = new QWidget;
        auto* layout = new QHBoxLayout(holder);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(box);
        box->show();
        row->addWidget(holder);
        shownCombos_.push_back({box, held});
      }
    } else {
      // A face id names one of the mail client's own pictures, which this host has not: a button shows the
      // picture the add-in pasted, or its caption alone.
      QAction* action = row ? row->addAction(caption) : menu->addAction(caption);
      action->setEnabled(control->Enabled());
      action->setToolTip(Q(control->TooltipText()));
      const Bitmap& picture = control->PictureBitmap();
      if (control->Style() == kButtonIconAndCaption && picture.width > 0 &&
          picture.pixels.size() == static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height)) {
        QImage image(reinterpret_cast<const uchar*>(picture.pixels.data()), picture.width, picture.height,
                     picture.width * 4, QImage::Format_ARGB32);
        action->setIcon(QIcon(QPixmap::fromImage(image.copy())));
      }
      QObject::connect(action, &QAction::triggered, [held] { held->Click(); });
      action->setObjectName(path);
      if (row) row->widgetForAction(action)->setObjectName(path);
    }
  }
}

void MailHost::OpenPopup(Control& popup) {
  Log("open popup \"" + Utf8(popup.Tag()) + "\"");
}

// The window shows what the mail holds now, and again after each change the add-in makes while it is open.
void MailHost::Show(const Composing& window) {
  window.to->setText(Q(window.mail->To()));
  window.subject->setText(Q(window.mail->Subject()));
  window.body->setPlainText(Q(window.mail->Body()));
  window.files->clear();
  for (const auto& file : window.mail->Files()->entries) window.files->addItem(Q(file.displayName));
}

void MailHost::Compose(MailItem& mail) {
  auto* dialog = new QDialog(window_.get());
  dialog->setWindowTitle("Untitled - Message");
  auto* form = new QFormLayout(dialog);
  auto* to = new QLineEdit;
  auto* subject = new QLineEdit;
  auto* body = new QPlainTextEdit;
  auto* files = new QListWidget;
  files->setMaximumHeight(60);
  ui::CreateClassWindow(body, EditClass());
  auto* send = new QPushButton("&Send");
  form->addRow("To:", to);
  form->addRow("Subject:", subject);
  form->addRow("Attached:", files);
  form->addRow(body);
  form->addRow(send);
  Ptr<MailItem> held(&mail);
  composing_.push_back({dialog, held, to, subject, body, files});
  Show(composing_.back());
  QObject::connect(send, &QPushButton::clicked, [this, dialog, held, to, subject, body] {
    held->SetTo(to->text().toStdU16String());
    held->SetSubject(subject->text().toStdU16String());
    held->SetBody(body->toPlainText().toStdU16String());
    for (auto it = composing_.begin(); it != composing_.end(); ++it) {
      if (it->dialog == dialog) {
        composing_.erase(it);
        break;
      }
    }
    // Nothing leaves the machine: the mail goes into the Outbox folder as a file.
    std::filesystem::create_directories(store_ / "Outbox");
    std::ofstream(store_ / "Outbox" / ("mail-" + std::to_string(::getpid()) + "-" +
                                       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) +
                                       ".eml"))
        << held->EmlText();
    dialog->deleteLater();
  });
  dialog->show();
}

bool MailHost::SendNewest() {
  if (composing_.empty()) return false;
  QDialog* dialog = composing_.back().dialog;
  for (auto* button : dialog->findChildren<QPushButton*>()) button->click();
  return true;
}

Ptr<Control> MailHost::FindTag(const std::u16string& tag) {
  if (!app_->MainExplorer()) return {};
  std::function<Ptr<Control>(Controls&)> find = [&](Controls& controls) -> Ptr<Control> {
    for (const auto& control : controls.Items()) {
      if (control->Tag() == tag) return control;
      if (auto items = control->Items()) {
        if (auto found = find(*items.get())) return found;
      }
    }
    return {};
  };
  for (const auto& bar : app_->MainExplorer()->Bars()->Bars()) {
    if (auto found = find(*bar->Items().get())) return found;
  }
  return {};
}

// The entry of a menu of the bars that is open on the screen, by its control's path.
bool MailHost::OpenMenuEntry(const std::string& path, QRect& box) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* menu = qobject_cast<QMenu*>(top);
    if (!menu || !menu->isVisible()) continue;
    for (QAction* action : menu->actions()) {
      if (action->objectName().toStdString() != path || !action->isVisible()) continue;
      const QRect entry = menu->actionGeometry(action);
      box = QRect(menu->mapToGlobal(entry.topLeft()), entry.size());
      return true;
    }
  }
  return false;
}

Ptr<Control> MailHost::FirstOfType(int32_t type) {
  if (!app_->MainExplorer()) return {};
  for (const auto& bar : app_->MainExplorer()->Bars()->Bars()) {
    for (const auto& control : bar->Items()->Items()) {
      if (control->Type() == type) return control;
    }
  }
  return {};
}

// "where control PATH" (the widget of the bar's control at the dump's path) or "where item N" (the folder's item
// N): "ok x,y,w,h" on the screen, and for a box or a button the text it shows.
std::vector<std::string> MailHost::Where(const std::string& what) {
  if (!window_) return {"error no window"};
  QCoreApplication::processEvents();  // a redraw that is due has made the widgets
  std::istringstream words(what);
  std::string kind, name;
  words >> kind >> name;
  QRect box;
  std::string shown;
  if (kind == "item") {
    QListWidgetItem* item = items_->item(std::atoi(name.c_str()) - 1);
    if (!item) return {"error no item " + name};
    box = items_->visualItemRect(item);
    box.moveTopLeft(items_->viewport()->mapToGlobal(box.topLeft()));
    shown = item->text().toStdString();
  } else if (kind == "control") {
    QWidget* widget = bars_->findChild<QWidget*>(QString::fromStdString(name));
    if (widget && widget->isVisible()) {
      box = QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
      if (auto* combo = qobject_cast<QComboBox*>(widget)) shown = combo->currentText().toStdString();
      if (auto* button = qobject_cast<QAbstractButton*>(widget)) shown = button->text().toStdString();
    } else if (!OpenMenuEntry(name, box)) {
      return {"error no control " + name};
    }
  } else {
    return {"error where " + what};
  }
  std::string answer = "ok " + std::to_string(box.x()) + "," + std::to_string(box.y()) + "," +
                       std::to_string(box.width()) + "," + std::to_string(box.height());
  return {shown.empty() ? answer : answer + " " + shown};
}

std::vector<std::string> MailHost::Run(const std::string& line) {
  std::istringstream words(line);
  std::string command, rest;
  words >> command;
  std::getline(words, rest);
  if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
  auto explorer = app_->MainExplorer();
  if (command == "quit") return {"ok quit"};
  if (command == "dump") {
    std::vector<std::string> out;
    if (explorer) {
      for (const auto& bar : explorer->Bars()->Bars()) {
        out.push_back("bar " + Utf8(bar->Name()) + (bar->Visible() ? " visible" : " hidden"));
        for (auto& control : DumpControls(*bar->Items().get())) out.push_back(control);
      }
    } else {
      out.push_back("no explorer");
    }
    out.push_back("end");
    return out;
  }
  if (command == "balloons" || command == "close-balloons") {
    // The add-ins' balloons on the screen: "balloon TITLE|TEXT" each.
    std::vector<std::string> out;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() != "XkuBalloonW" || !top->isVisible()) continue;
      if (command == "close-balloons") {
        top->close();
      } else {
        out.push_back("balloon " + top->windowTitle().toStdString() + "|" +
                      top->accessibleDescription().toStdString());
      }
    }
    if (command == "close-balloons") return {"ok close-balloons"};
    out.push_back("end");
    return out;
  }
  if (!explorer && command != "mails" && command != "deliver") return {"error no explorer"};
  if (command == "where") return Where(rest);
  if (command == "folder") {
    for (int i = 0; i < folders_->topLevelItemCount(); ++i) {
      if (folders_->topLevelItem(i)->text(0).toStdString() == rest) {
        folders_->setCurrentItem(folders_->topLevelItem(i));
        return {"ok folder " + rest};
      }
    }
    return {"error no folder " + rest};
  }
  if (command == "select" || command == "rightclick") {
    int index = std::atoi(rest.c_str());
    if (index < 1 || index > items_->count()) return {"error no item " + rest};
    items_->setCurrentRow(index - 1);
    if (command == "rightclick") emit items_->customContextMenuRequested(QPoint());
    return {"ok " + command + " " + rest};
  }
  if (command == "update") {
    FireUpdate();
    return {"ok update"};
  }
  if (command == "options") {
    app_->FireOptionsPagesAdd();
    return {"ok options"};
  }
  if (command == "click") {
    Ptr<Control> control = FindTag(Utf16(rest));
    if (!control) return {"error no control " + rest};
    if (!control->Visible() || !control->Enabled()) return {"error control " + rest + " is hidden or disabled"};
    if (control->Type() == kControlPopup) {
      control->OpenPopup();
    } else {
      control->Click();
    }
    return {"ok click " + rest};
  }
  if (command == "type" || command == "choose") {
    Ptr<Control> box = FirstOfType(command == "type" ? kControlComboBox : kControlDropdown);
    if (!box) return {"error no box"};
    if (command == "type") {
      box->CommitText(Utf16(rest));
    } else {
      box->Choose(std::atoi(rest.c_str()));
    }
    return {"ok " + command};
  }
  if (command == "send") return {SendNewest() ? "ok send" : "error no mail being written"};
  if (command == "compose") {
    // The newest compose window as it shows: "to", "subject", "attached" for each file, "body" for each line.
    if (composing_.empty()) return {"error no mail being written"};
    const Composing& window = composing_.back();
    std::vector<std::string> out{"to " + window.to->text().toStdString(),
                                 "subject " + window.subject->text().toStdString()};
    for (int i = 0; i < window.files->count(); ++i) out.push_back("attached " + window.files->item(i)->text().toStdString());
    for (const QString& line : window.body->toPlainText().split('\n')) out.push_back("body " + line.toStdString());
    out.push_back("end");
    return out;
  }
  if (command == "new-mail") {
    app_->CreateItem(0);
    if (app_->Mails().empty()) return {"error no mail"};
    app_->Mails().back()->Display();
    return {"ok new-mail"};
  }
  if (command == "editbox") {
    // The dial box's edit: its handle, its place on the screen and its text.
    Ptr<Control> box = FirstOfType(kControlComboBox);
    if (!box) return {"error no box"};
    for (auto& [combo, control] : shownCombos_) {
      if (control.get() != box.get() || !combo->lineEdit()) continue;
      QLineEdit* edit = combo->lineEdit();
      QPoint at = edit->mapToGlobal(QPoint(0, 0));
      return {"editbox " + std::to_string(combo->property("edit").toUInt()) + " " + std::to_string(at.x()) + " " +
              std::to_string(at.y()) + " " + std::to_string(edit->width()) + " " + std::to_string(edit->height()) +
              " text=" + edit->text().toStdString()};
    }
    return {"error no edit"};
  }
  if (command == "edit-log") {
    std::vector<std::string> out = editLog_;
    editLog_.clear();
    out.push_back("end");
    return out;
  }
  if (command == "unfocus") {
    folders_->setFocus();
    return {"ok unfocus"};
  }
  if (command == "mails") {
    std::vector<std::string> out;
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(store_ / "Outbox", error)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) out.push_back("mail " + name);
    out.push_back("end");
    return out;
  }
  if (command == "deliver") {
    std::filesystem::path from(rest);
    std::error_code error;
    std::filesystem::create_directories(store_ / "Inbox", error);
    if (!std::filesystem::copy_file(from, store_ / "Inbox" / from.filename(),
                                    std::filesystem::copy_options::overwrite_existing, error)) {
      return {"error cannot deliver " + rest};
    }
    if (folders_ && folders_->currentItem() && folders_->currentItem()->text(0) == "Inbox") LoadFolder("Inbox");
    return {"ok deliver"};
  }
  if (command == "box-answer") {
    boxAnswer_ = std::atoi(rest.c_str());
    int answer = boxAnswer_;
    ui::SetMessageBoxAnswerer([answer](const ui::MessageBoxCall& call) {
      Log("box \"" + Utf8(call.caption) + "\": " + Utf8(call.text));
      return answer;
    });
    return {"ok box-answer"};
  }
  if (command == "record-opens") {
    // From now on what the add-ins open goes to a record instead of the desktop's opener.
    ui::SetUrlOpener(&opens_);
    return {"ok record-opens"};
  }
  if (command == "opens") {
    // "open ARGUMENT..." for each start of the opener recorded.
    std::vector<std::string> out;
    for (const auto& call : opens_.calls) {
      std::string line = "open";
      for (const auto& argument : call) line += " " + argument;
      out.push_back(line);
    }
    out.push_back("end");
    return out;
  }
  if (command == "screenshot" && window_) {
    return {window_->grab().save(QString::fromStdString(rest)) ? "ok screenshot" : "error screenshot"};
  }
  return {"error unknown command " + command};
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  int major = 12;
  bool withExplorer = true;
  std::filesystem::path store = RootDir("mail");
  std::string script;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--version" && i + 1 < argc) {
      major = std::atoi(argv[++i]);
    } else if (arg == "--store" && i + 1 < argc) {
      store = argv[++i];
    } else if (arg == "--no-explorer") {
      withExplorer = false;
    } else if (arg == "--script" && i + 1 < argc) {
      script = argv[++i];
    } else {
      std::cerr << "usage: zvmailhost [--version 11|12|14] [--store DIR] [--no-explorer] [--script FILE]" << std::endl;
      return 3;
    }
  }
  if (major != 11 && major != 12 && major != 14) {
    std::cerr << "zvmailhost: --version takes 11, 12 or 14" << std::endl;
    return 3;
  }
  // Other threads' calls into the add-ins run on this thread's loop, between Qt's events. The wake outlives the
  // loop, which stops calling it as it goes.
  std::unique_ptr<platform::ui::GuiWake> wake;
  ThreadLoop loop;
  wake = std::make_unique<platform::ui::GuiWake>([&loop] { loop.RunPending(); });
  loop.SetWake([&wake] { wake->Wake(); });
  MailHost host(major, store, withExplorer);
  host.Start();
  std::cout << "ready" << std::endl;

  auto answer = [](const std::vector<std::string>& lines) {
    for (const auto& line : lines) std::cout << line << std::endl;
  };
  int status = 0;
  if (!script.empty()) {
    std::ifstream file(script);
    if (!file) {
      std::cerr << "zvmailhost: cannot read " << script << std::endl;
      status = 3;
    }
    for (std::string line; std::getline(file, line);) {
      if (line.empty()) continue;
      QCoreApplication::processEvents();
      loop.RunPending();
      answer(host.Run(line));
      if (line == "quit") break;
    }
    QCoreApplication::processEvents();
  } else {
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string buffer;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
      char chunk[1024];
      ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
      if (n <= 0) {
        // Input has ended (started from a desktop, or with "&"): the window stays until it is closed; without
        // one there is nothing left to show.
        input.setEnabled(false);
        std::cout << "input ended" << std::endl;
        if (!withExplorer) QCoreApplication::quit();
        return;
      }
      buffer.append(chunk, static_cast<size_t>(n));
      for (size_t end; (end = buffer.find('\n')) != std::string::npos;) {
        std::string line = buffer.substr(0, end);
        buffer.erase(0, end + 1);
        if (line.empty()) continue;
        answer(host.Run(line));
        if (line == "quit") QCoreApplication::quit();
      }
    });
    application.exec();
  }
  host.Quit();
  return status;
}
