/*
 * Runs the quick-search dialog as a thin shell around the combo, which does the real work.
 * Creation loads a template, and the dialog's init message then attaches the combo to the control
 * in it. From there OK and the menu commands are handed to the combo, as are line context,
 * language and hub connection. The hub calls stop every exception here and log it, so a caller
 * learns nothing of a failure.
 */
#include "client/popups/AutoComboDlg.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include "client/support/ZvLoggerUtil.h"
#include "config/XkuUtils.h"
#include "language/IXKULanguage.h"
#include "language/ResourcePack.h"
#include "platform/ui/controls.h"

using namespace platform::ui;

namespace {

// The usual dialog ids of OK and Cancel, used both to find the buttons and as the dialog's result.
constexpr uint32_t kOkButton = 1, kCancelButton = 2;
constexpr int kSecondColumnOffset = 125;

}  // namespace

// Only stores the parent and fills the message map; the window comes with Create. The handlers
// capture this, so the object must stay at its address.
CAutoComboDlg::CAutoComboDlg(HWND parent) : m_dialogMap(&m_baseMap), m_parentWindow(parent) {
  SetLogFileName("ZVXKUCallInfo.log");
  m_dialogMap.On(kMsgInitDialog, [this](WPARAM, LPARAM) { return intptr_t{OnInitDialog() ? 1 : 0}; })
      .OnCommand(kOkButton, [this](uint32_t) { OnOK(); })
      .OnCommand(kCancelButton, [this](uint32_t) { OnCancel(); })
      .OnCommandRange(kFirstMenuCommand, kLastMenuCommand, [this](uint32_t id) { OnMenu(id); });
}

CAutoComboDlg::~CAutoComboDlg() {
  // The combo's window lives inside the dialog's: it goes first.
  SIPoraClear();
  // SIPoraClear does nothing once the combo has no window, so it has to run before this.
  m_combo.Destroy();
  Destroy();
}

bool CAutoComboDlg::Create(xku::ResourcePack* module) {
  // Module and icon are stored before the dialog is created, because OnInitDialog uses both. A
  // missing icon is tolerated; a missing module or template makes Create return false.
  m_module = module;
  if (module) m_icon = module->LoadImage("icon", kIconId);
  auto dialog = module ? module->LoadDialog(kTemplateId) : nullptr;
  return dialog && Create(*dialog);
}

bool CAutoComboDlg::Create(const DialogTemplate& dialog) { return CreateFromTemplate(dialog, m_parentWindow); }

bool CAutoComboDlg::OnInitDialog() {
  QWidget* widget = GetWidget();
  if (widget && m_icon) widget->setWindowIcon(QIcon(QPixmap::fromImage(m_icon->image())));
  m_combo.SetResourceModule(m_module);
  m_combo.SubclassDlgItem(CAutoCombo::kControlId, this, true, kSecondColumnOffset);
  m_combo.SetFontEx("Tahoma", true);
  // The combo has a control only after SubclassDlgItem, so the focus cannot be set earlier.
  if (QWidget* control = m_combo.Control()) {
    control->activateWindow();
    control->setFocus();
  }
  BringToFront();
  return true;
}

// The window manager gives the focus to the window it is asked to activate, whoever has the foreground.
void CAutoComboDlg::BringToFront() {
  QWidget* widget = GetWidget();
  if (!widget) return;
  if (QScreen* screen = widget->screen()) {
    QRect area = screen->availableGeometry();
    // Centres on the part of the screen that panels leave free. An area of 1920 by 1040 at 0,0 has
    // its centre at 959,519, so a dialog of 400 by 200 moves to 759,419.
    widget->move(area.center() - QPoint(widget->width() / 2, widget->height() / 2));
  }
  widget->raise();
  widget->activateWindow();
  widget->setFocus();
  QApplication::alert(widget, 1);
}

void CAutoComboDlg::SetLanguageManager(IXKULanguage* language) {
  m_pLanguage = language;
  m_combo.SetLanguageManager(language);
}

void CAutoComboDlg::Localize() {
  // Without a language manager nothing changes, not even the title, which is a fixed text. The
  // button captions need the created window, since they are found through its handle.
  if (!m_pLanguage) return;
  auto text = [this](unsigned id, const char16_t* fallback) -> std::u16string {
    const char16_t* found = m_pLanguage->GetString(id, fallback);
    return found ? found : fallback;
  };
  if (QWidget* ok = ControlOf(GetHandle(), kOkButton)) SetControlText(ok, text(30105, u"OK"));
  if (QWidget* cancel = ControlOf(GetHandle(), kCancelButton)) SetControlText(cancel, text(30157, u"Cancel"));
  if (QWidget* widget = GetWidget()) widget->setWindowTitle(QStringLiteral("Enter Number"));
}

void CAutoComboDlg::SetLine(int lineId, const std::string& phoneId) {
  // The address id is no parameter: the one the dialog holds at this moment goes along with the
  // line.
  m_combo.SetLineContext(lineId, m_addressID, phoneId);
}

void CAutoComboDlg::ResetContent() {
  m_combo.ResetContent();
  m_combo.ResetFlag();
  if (QWidget* control = m_combo.Control()) {
    control->raise();
    control->activateWindow();
    control->setFocus();
  }
  // Passes the dialog's prefix length to the combo again at each reset.
  m_combo.SetAutoPrefixLength(m_prefixLength);
}

void CAutoComboDlg::OnOK() {
  // Runs before the dialog ends, while the combo's text can still be read.
  m_combo.ProcessComboBox();
  EndDialog(kOkButton);
}

void CAutoComboDlg::OnCancel() { EndDialog(kCancelButton); }

void CAutoComboDlg::SIPoraConnect(const char* host, int port, const char* user, const char* password) {
  try {
    m_combo.SIPoraConnect(host, port, user, password);
  } catch (...) {
    ZvLoggerUtil::Fatal("[CAutoComboDlg::SIPoraConnect]: *** FATAL ERROR");
  }
}

void CAutoComboDlg::SIPoraDisconnect() {
  try {
    m_combo.SIPoraDisconnect();
  } catch (...) {
    ZvLoggerUtil::Fatal("[CAutoComboDlg::SIPoraDisconnect]: *** FATAL ERROR");
  }
}

void CAutoComboDlg::SIPoraInit() {
  try {
    m_combo.SIPoraInit();
  } catch (...) {
    ZvLoggerUtil::Fatal("[CAutoComboDlg::SIPoraInit]: *** FATAL ERROR");
  }
}

void CAutoComboDlg::SIPoraClear() {
  try {
    if (m_combo.GetSafeHwnd()) m_combo.SIPoraClear();
  } catch (...) {
    ZvLoggerUtil::Fatal("[CAutoComboDlg::SIPoraClear]: *** FATAL ERROR");
  }
}
