// The host's windows and its script: one command a line, one answer a line (a dump's lines end with "end").
#include <QApplication>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>

#include <sstream>

#include "platform/base/base.h"
#include "platform/browser/host/host.h"
#include "platform/registry/registry.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/message_window.h"
#include "platform/ui/subclass.h"

namespace browser_host {

using namespace platform;
using namespace platform::browser;

namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "u", "5", "f2", "enter", "escape", "tab", "space", "backspace": the Qt key and its text.
bool KeyOf(const std::string& name, int& key, QString& text) {
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0]))) {
    char c = name[0];
    key = std::isdigit(static_cast<unsigned char>(c)) ? Qt::Key_0 + (c - '0') : Qt::Key_A + (std::tolower(c) - 'a');
    text = QString(QChar(c));
    return true;
  }
  static const std::pair<const char*, int> kNamed[] = {
      {"enter", Qt::Key_Return}, {"escape", Qt::Key_Escape}, {"tab", Qt::Key_Tab},     {"space", Qt::Key_Space},
      {"backspace", Qt::Key_Backspace}, {"left", Qt::Key_Left}, {"right", Qt::Key_Right}, {"up", Qt::Key_Up},
      {"down", Qt::Key_Down}, {"home", Qt::Key_Home}, {"end", Qt::Key_End}, {"delete", Qt::Key_Delete}};
  for (const auto& [known, code] : kNamed) {
    if (name == known) {
      key = code;
      if (code == Qt::Key_Space) text = " ";
      return true;
    }
  }
  if (name.size() >= 2 && name[0] == 'f' && std::isdigit(static_cast<unsigned char>(name[1]))) {
    int number = std::atoi(name.c_str() + 1);
    if (number >= 1 && number <= 24) {
      key = Qt::Key_F1 + number - 1;
      return true;
    }
  }
  return false;
}

void SendKeyEvent(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, const QString& text, bool repeat,
                  QWidget* fallback) {
  QWidget* target = QApplication::focusWidget();
  if (!target) target = fallback;
  if (!target) return;
  QKeyEvent event(type, key, modifiers, 0, 0, 0, text, repeat);
  QApplication::sendEvent(target, &event);
}

// A menu as the dump shows it: "text=command" per item, "-" for a separator, a popup's items in braces after
// its text.
std::string MenuText(const ui::Menu& menu) {
  std::string items;
  for (const auto& item : menu.items()) {
    std::string text = item.flags & ui::kMenuSeparator ? "-" : QString::fromStdU16String(item.text).toStdString();
    items += (items.empty() ? "" : "|") + text + (item.command ? "=" + std::to_string(item.command) : "");
    if (item.popup) items += "{" + MenuText(*item.popup) + "}";
  }
  return items;
}

// The band's toolbar button of that command; null when it has none.
QWidget* ButtonOf(const LoadedBand& band, uint32_t command) {
  QWidget* window = ui::WidgetOf(band.window);
  return window ? window->findChild<QWidget*>(QStringLiteral("ToolbarButton%1").arg(command)) : nullptr;
}

// The inner lists of the band's extended combo boxes in the order of their creation (a toolbar's dial box, then
// its line box). A module's controls are its own copy of the layer's: they are reached as the Qt widgets they are.
std::vector<QComboBox*> CombosOf(const LoadedBand& band) {
  std::vector<QComboBox*> combos;
  QWidget* window = ui::WidgetOf(band.window);
  if (!window) return combos;
  for (QWidget* child : window->findChildren<QWidget*>(QStringLiteral("ComboBoxEx32"))) {
    if (auto* inner = child->findChild<QComboBox*>(QStringLiteral("ComboBox"))) combos.push_back(inner);
  }
  return combos;
}

}  // namespace

Host::Host(bool answerPopups) {
  // Programs that ask which browser version runs read this value; a machine without it gets the host's.
  RegKey versions;
  if (RegKey::Create(RegRoot::LocalMachine, kVersionVectorKey, KEY_ALL_ACCESS, versions) == ERROR_SUCCESS &&
      !versions.HasValue("IE")) {
    versions.WriteString("IE", "11.0000");
  }
  ui::SetKeyAccelerator([this](const ui::KeyMessage& message) {
    for (auto& window : windows_) {
      if (LoadedBand* band = window->FocusedBand()) {
        auto input = com::Query<IInputObject>(band->band.get());
        if (input && input->TranslateAcceleratorIO(&message) == com::S_OK) return true;
      }
    }
    return false;
  });
  if (answerPopups) AnswerPopups();
}

void Host::AnswerPopups() {
  ui::SetPopupMenuAnswerer([this](const ui::Menu& menu, uint32_t, int, int) {
    lastMenu = MenuText(menu);
    return menuAnswer_;
  });
  ui::SetMessageBoxAnswerer([this](const ui::MessageBoxCall& call) {
    Log("message box: " + QString::fromStdU16String(call.caption).toStdString() + "|" +
        QString::fromStdU16String(call.text).toStdString());
    return boxAnswer_;
  });
}

Host::~Host() {
  CloseAll();
  if (other_) ui::DestroyWindow(otherHandle_);
  ui::SetKeyAccelerator(nullptr);
  ui::SetPopupMenuAnswerer(nullptr);
  ui::SetMessageBoxAnswerer(nullptr);
}

BrowserWindow* Host::NewWindow() {
  windows_.push_back(std::make_unique<BrowserWindow>(*this, ++lastNumber_));
  BrowserWindow* window = windows_.back().get();
  window->Open();
  return window;
}

BrowserWindow* Host::Window(int number) {
  for (auto& window : windows_) {
    if (window->Number() == number) return window.get();
  }
  return nullptr;
}

BrowserWindow* Host::Current() { return windows_.empty() ? nullptr : windows_.back().get(); }

bool Host::CloseWindow(int number) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it) {
    if ((*it)->Number() != number) continue;
    std::unique_ptr<BrowserWindow> window = std::move(*it);
    windows_.erase(it);
    window->Close();
    window.reset();
    for (const auto& path : com::FreeUnusedLibraries()) Log("unloaded " + path.string());
    if (windows_.empty() && !quit_) {
      quit_ = true;
      QCoreApplication::exit(0);  // as the "quit" command: whatever a band left shown
    }
    return true;
  }
  return false;
}

void Host::CloseAll() {
  while (!windows_.empty()) {
    std::unique_ptr<BrowserWindow> window = std::move(windows_.back());
    windows_.pop_back();
    window->Close();
  }
  for (const auto& path : com::FreeUnusedLibraries()) Log("unloaded " + path.string());
}

std::vector<std::string> Host::Run(const std::string& line) {
  std::istringstream in(line);
  std::string command;
  in >> command;
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  // "window=N" anywhere names the window; without it the newest one.
  BrowserWindow* window = Current();
  for (auto it = words.begin(); it != words.end(); ++it) {
    if (it->rfind("window=", 0) == 0) {
      window = Window(std::atoi(it->c_str() + 7));
      words.erase(it);
      break;
    }
  }
  std::string rest;
  for (const auto& word : words) rest += (rest.empty() ? "" : " ") + word;
  auto number = [&](size_t index, int fallback) {
    return index < words.size() ? std::atoi(words[index].c_str()) : fallback;
  };

  if (command.empty()) return {"error empty command"};
  if (command == "quit") {
    quit_ = true;
    return {"ok"};
  }
  if (command == "newwindow") {
    BrowserWindow* made = NewWindow();
    if (!rest.empty()) made->Navigate(rest);
    return {"ok window " + std::to_string(made->Number())};
  }
  if (command == "menu-answer") {
    AnswerPopups();
    menuAnswer_ = static_cast<uint32_t>(number(0, 0));
    return {"ok"};
  }
  if (command == "box-answer") {
    AnswerPopups();
    boxAnswer_ = number(0, 1);
    return {"ok"};
  }
  if (!window) return {"error no such window"};
  if (command == "open") {
    if (rest.empty()) return {"error open needs an address"};
    return {window->Navigate(rest) ? "ok" : "error cannot show " + rest};
  }
  if (command == "link") return {window->FollowLink(rest)};
  if (command == "behavior") {
    // behavior CLSID TAG [COLOUR]; a tag "-" stands for an element without one.
    if (words.size() < 2) return {"error behavior needs a class and a tag"};
    std::string tag = words[1] == "-" ? std::string() : words[1];
    return {window->AttachBehavior(words[0], tag, words.size() > 2 ? words[2] : std::string())};
  }
  if (command == "element") {
    if (words.size() < 2) return {"error element needs a number and an event"};
    return {window->FireElement(number(0, -1), words[1])};
  }
  if (command == "close") {
    int which = words.empty() ? window->Number() : number(0, 0);
    return {CloseWindow(which) ? "ok" : "error no such window"};
  }
  if (command == "width") {
    int width = number(0, 0);
    if (width <= 0) return {"error width needs pixels"};
    window->SetWidth(width);
    return {"ok"};
  }
  if (command == "chevron" || command == "drop-text") {
    int index = number(0, -1);
    if (index < 0 || static_cast<size_t>(index) >= window->Bands().size()) return {"error no band " + rest};
    LoadedBand& band = *window->Bands()[index];
    if (command == "chevron") {
      int rebarIndex = window->Rebar().IndexOf(band.window);
      if (rebarIndex < 0 || !window->Rebar().ChevronShown(static_cast<uint32_t>(rebarIndex))) {
        return {"error band " + std::to_string(index) + " shows no chevron"};
      }
      window->Rebar().PushChevron(static_cast<uint32_t>(rebarIndex));
      return {"ok"};
    }
    QWidget* target = ui::WidgetOf(band.window);
    if (!target) return {"error band " + std::to_string(index) + " has no window"};
    std::string text = rest.substr(std::min(rest.size(), words[0].size() + 1));
    QMimeData data;
    data.setText(QString::fromStdString(text));
    // Over the band's window, past its first child.
    QPointF at(target->width() - 4, target->height() / 2);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDragMoveEvent over(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &over);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return {std::string("ok ") + (drop.isAccepted() && drop.dropAction() == Qt::CopyAction ? "copy" : "none")};
  }
  if (command == "command") {
    // command BAND ID [arrow]: the notice the band's toolbar control sends its owner for a click on its button ID
    // (on the button's drop-down arrow), also for a command the band shows no button for: a toolbar's menus and
    // accelerators reach such commands only. A menu's own WM_COMMAND (no control named) is no click of the
    // toolbar: its owner does not reflect it to the toolbar's command handler.
    int index = number(0, -1);
    if (index < 0 || static_cast<size_t>(index) >= window->Bands().size()) return {"error no band " + rest};
    if (words.size() < 2) return {"error command needs a band and an id"};
    const HWND toolbar = window->Bands()[index]->window;
    QWidget* widget = ui::WidgetOf(toolbar);
    if (!widget || widget->objectName() != QStringLiteral("ToolbarWindow32")) {
      return {"error band " + words[0] + " is no toolbar"};
    }
    const HWND owner{widget->property("ownerHandle").toUInt()};
    if (!ui::WidgetOf(owner)) return {"error band " + words[0] + " has no owner"};
    const auto id = static_cast<uint32_t>(number(1, 0));
    if (words.size() > 2 && words[2] == "arrow") {
      ui::ToolbarNotify notice{{toolbar, 0, ui::kTbnDropDown}, id, 0, 0};
      ui::SendMessageTo(owner, ui::kMsgNotify, 0, reinterpret_cast<LPARAM>(&notice));
    } else {
      ui::SendMessageTo(owner, ui::kMsgCommand, ui::MakeWParam(id, 0), static_cast<LPARAM>(toolbar.id));
    }
    return {"ok"};
  }
  if (command == "press" || command == "select" || command == "settext" || command == "limit") {
    // press BAND ID [arrow]: a left click on the toolbar button (on its drop-down arrow), as the mouse gives it;
    // select BAND COMBO ENTRY: the user's choice of an entry (-1: none chosen, as a program clears it);
    // settext BAND COMBO TEXT: the edit's text as a program sets it; limit BAND COMBO CHARS.
    int index = number(0, -1);
    if (index < 0 || static_cast<size_t>(index) >= window->Bands().size()) return {"error no band " + rest};
    LoadedBand& band = *window->Bands()[index];
    if (words.size() < 2) return {"error " + command + " needs more"};
    if (command == "press") {
      const auto id = static_cast<uint32_t>(number(1, 0));
      QWidget* button = ButtonOf(band, id);
      if (!button) return {"error band " + words[0] + " has no button " + words[1]};
      if (!button->isVisible()) return {"error button " + words[1] + " is hidden"};
      if (!button->isEnabled()) return {"error button " + words[1] + " is disabled"};
      const bool arrow = words.size() > 2 && words[2] == "arrow";
      QPointF at(arrow ? button->width() - 4 : button->width() / 2, button->height() / 2);
      QMouseEvent down(QEvent::MouseButtonPress, at, button->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
      QApplication::sendEvent(button, &down);
      QMouseEvent up(QEvent::MouseButtonRelease, at, button->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                     Qt::NoModifier);
      QApplication::sendEvent(button, &up);
      return {"ok"};
    }
    std::vector<QComboBox*> combos = CombosOf(band);
    const int which = number(1, -1);
    if (which < 0 || static_cast<size_t>(which) >= combos.size()) {
      return {"error band " + words[0] + " has no combo " + words[1]};
    }
    QComboBox* combo = combos[static_cast<size_t>(which)];
    if (command == "limit" || command == "settext") {
      QLineEdit* edit = combo->lineEdit();
      if (!edit) return {"error combo " + words[1] + " has no edit"};
      if (command == "limit") {
        const int characters = number(2, 0);
        edit->setMaxLength(characters > 0 ? characters : 32767);
        return {"ok"};
      }
      // The text is the rest of the line past the band and the combo.
      size_t at = 0;
      for (int skipped = 0; skipped < 2 && at != std::string::npos; ++skipped) {
        at = rest.find(' ', at);
        if (at != std::string::npos) ++at;
      }
      edit->setText(QString::fromStdString(at == std::string::npos ? "" : rest.substr(at)));
      return {"ok"};
    }
    const int entry = number(2, -2);
    if (entry < -1 || entry >= combo->count()) return {"error combo " + words[1] + " has no entry " + rest};
    combo->setCurrentIndex(entry);
    if (entry < 0) {
      if (combo->lineEdit()) combo->lineEdit()->clear();
      return {"ok"};
    }
    Q_EMIT combo->activated(entry);
    return {"ok"};
  }
  if (command == "key") {
    if (words.empty()) return {"error key needs a key"};
    std::string spec = Lower(words[0]);
    int repeats = words.size() >= 3 && words[1] == "hold" ? number(2, 0) : 0;
    Qt::KeyboardModifiers modifiers;
    std::vector<int> held;
    size_t plus;
    while ((plus = spec.find('+')) != std::string::npos) {
      std::string modifier = spec.substr(0, plus);
      spec = spec.substr(plus + 1);
      if (modifier == "ctrl") {
        modifiers |= Qt::ControlModifier;
        held.push_back(Qt::Key_Control);
      } else if (modifier == "shift") {
        modifiers |= Qt::ShiftModifier;
        held.push_back(Qt::Key_Shift);
      } else if (modifier == "alt") {
        modifiers |= Qt::AltModifier;
        held.push_back(Qt::Key_Alt);
      } else {
        return {"error unknown modifier " + modifier};
      }
    }
    int key = 0;
    QString text;
    if (!KeyOf(spec, key, text)) return {"error unknown key " + spec};
    if (modifiers != Qt::NoModifier) text.clear();
    QWidget* fallback = window->Main();
    Qt::KeyboardModifiers down;
    for (int modifier : held) {
      down |= modifier == Qt::Key_Control ? Qt::ControlModifier : modifier == Qt::Key_Shift ? Qt::ShiftModifier : Qt::AltModifier;
      SendKeyEvent(QEvent::KeyPress, modifier, down, QString(), false, fallback);
    }
    SendKeyEvent(QEvent::KeyPress, key, modifiers, text, false, fallback);
    for (int i = 0; i < repeats; ++i) {
      SendKeyEvent(QEvent::KeyRelease, key, modifiers, text, true, fallback);
      SendKeyEvent(QEvent::KeyPress, key, modifiers, text, true, fallback);
    }
    SendKeyEvent(QEvent::KeyRelease, key, modifiers, text, false, fallback);
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
      Qt::KeyboardModifier bit =
          *it == Qt::Key_Control ? Qt::ControlModifier : *it == Qt::Key_Shift ? Qt::ShiftModifier : Qt::AltModifier;
      SendKeyEvent(QEvent::KeyRelease, *it, down, QString(), false, fallback);
      down &= ~bit;
    }
    return {"ok"};
  }
  if (command == "focus") {
    // Puts the keyboard focus into a band (its UIActivateIO) or, with "page", into the page view.
    if (rest == "page") {
      window->Main()->findChild<QWidget*>("PageView")->setFocus();
      return {"ok"};
    }
    int index = number(0, -1);
    if (index < 0 || static_cast<size_t>(index) >= window->Bands().size()) return {"error no band " + rest};
    auto input = com::Query<IInputObject>(window->Bands()[index]->band.get());
    if (!input) return {"error band takes no focus"};
    input->UIActivateIO(true, nullptr);
    return {"ok"};
  }
  if (command == "activate") {
    // activate other: a window of another program becomes the active one; activate: this browser window.
    // The activation that a closed window hands on is had first, so that it cannot follow this one.
    QCoreApplication::processEvents();
    QWidget* chosen = window->Main();
    if (rest == "other") {
      if (!other_) {
        other_ = new QWidget;
        other_->setObjectName("OtherWindow");
        other_->resize(200, 100);
        otherHandle_ = ui::AdoptWidget(other_);
      }
      chosen = other_;
    }
    chosen->show();
    chosen->activateWindow();
    QApplication::setActiveWindow(chosen);
    return {"ok"};
  }
  if (command == "close-balloons") {
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() == "XkuBalloonW") top->close();
    }
    return {"ok"};
  }
  if (command == "dump") {
    std::vector<std::string> out;
    window->Dump(out);
    // The balloons shown, of any window: the window they belong to, then their title and text lines.
    int shown = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (top->objectName() != "XkuBalloonW" || !top->isVisible()) continue;
      QWidget* parent = top->parentWidget() ? top->parentWidget()->window() : nullptr;
      std::string owner = parent ? parent->objectName().toStdString() : "none";
      for (auto& each : windows_) {
        if (parent && each->Main() == parent) owner = "window" + std::to_string(each->Number());
      }
      const std::string n = std::to_string(shown++);
      out.push_back("balloon " + n + " parent=" + owner);
      out.push_back("balloon-title " + n + " " + top->windowTitle().toStdString());
      out.push_back("balloon-text " + n + " " + top->accessibleDescription().toStdString());
    }
    // The menus and boxes shown for the user (the script answers none): each with its place on the screen, a
    // menu's items with theirs.
    auto rectText = [](const QRect& r) {
      return std::to_string(r.x()) + "," + std::to_string(r.y()) + "," + std::to_string(r.width()) + "," +
             std::to_string(r.height());
    };
    int popups = 0, boxes = 0;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (!top->isVisible() || top->objectName() == "XkuBalloonW") continue;
      if (auto* menu = qobject_cast<QMenu*>(top)) {
        const std::string n = std::to_string(popups++);
        std::string items;
        int k = 0;
        for (QAction* action : menu->actions()) {
          const std::string text = action->isSeparator() ? "-" : action->text().toStdString();
          items += (items.empty() ? "" : "|") + text;
          out.push_back("popup-item " + n + " " + std::to_string(k++) + " screen=" +
                        rectText(menu->actionGeometry(action).translated(menu->geometry().topLeft())) + " text=" + text);
        }
        out.push_back("popup " + n + " screen=" + rectText(menu->frameGeometry()) + " items=" + items);
        continue;
      }
      bool browser = top == other_;
      for (auto& each : windows_) browser = browser || each->Main() == top;
      if (browser || top->windowTitle().isEmpty()) continue;
      const std::string n = std::to_string(boxes++);
      out.push_back("box " + n + " screen=" + rectText(top->frameGeometry()) +
                    " title=" + top->windowTitle().toStdString());
      for (QPushButton* button : top->findChildren<QPushButton*>()) {
        if (!button->isVisible()) continue;
        out.push_back("box-button " + n + " screen=" +
                      rectText(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())) +
                      " text=" + button->text().toStdString());
      }
    }
    out.push_back("menu " + lastMenu);
    // The thread that runs the windows (and every command of the script).
    out.push_back("ui-thread " + std::to_string(platform::CurrentThreadId()));
    out.push_back("end");
    return out;
  }
  if (command == "screenshot") {
    if (rest.empty()) return {"error screenshot needs a file"};
    QApplication::processEvents();
    QPixmap picture = window->Main()->grab();
    return {picture.save(QString::fromStdString(rest), "PNG") ? "ok" : "error cannot write " + rest};
  }
  return {"error unknown command " + command};
}

}  // namespace browser_host
