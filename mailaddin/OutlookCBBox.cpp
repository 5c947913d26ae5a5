/*
 * Finds the edit window that the mail client creates for the dial box and filters its keys.
 * CBTProc notices a rich edit being created and posts its handle to the manager's hidden window;
 * OnNewXKUOlHelper then offers it to the registered boxes, and the first whose VerifyWindow
 * accepts it subclasses it. From then on TextboxWndProc receives the edit's messages, finds the
 * box again by handle and calls the add-in or the previous procedure. The manager holds plain
 * pointers, so a box registers in Attach and leaves in its destructor. The last functions tie the
 * box and its drop-down to the add-in.
 */
#include "mailaddin/OutlookCBBox.h"

#include <QApplication>
#include <QFontDatabase>
#include <QWidget>

#include <strings.h>

#include <algorithm>
#include <memory>
#include <string>

#include "addincommon/AddinLog.h"
#include "mailaddin/Addin.h"
#include "platform/base/base.h"
#include "platform/ui/keys.h"

namespace mailaddin {

namespace ui = platform::ui;

namespace {

constexpr const char* kManagerClass = "XKUOlCBBoxMgrSnk";
constexpr const char* kManagerWindowName = "XKUOlCBBoxMgrWnd";
constexpr const char16_t* kEditClasses[] = {u"RichEdit20W", u"RICHEDIT60W"};

// The one owner of the manager. Register fills it and Unregister empties it, so it can be null at
// other times and callers test for that.
std::unique_ptr<COutlookCBBoxMgr>& Manager() {
  static std::unique_ptr<COutlookCBBoxMgr> manager;
  return manager;
}

// The comparison ignores case, so "richedit20w" matches too; both names become UTF-8 because
// strcasecmp takes char strings.
bool IsEditClass(const std::u16string& name) {
  std::string narrow = platform::office::Utf8(name);
  return std::any_of(std::begin(kEditClasses), std::end(kEditClasses), [&](const char16_t* edit) {
    return strcasecmp(narrow.c_str(), platform::office::Utf8(edit).c_str()) == 0;
  });
}

}  // namespace

// ---- the box ----------------------------------------------------------------------------------------------
COutlookCBBox::~COutlookCBBox() {
  // The edit gets its procedure back while the box is still registered: after Unregister,
  // TextboxWndProc would no longer find a box for the edit's messages.
  Unsubclass();
  COutlookCBBoxMgr::Unregister(this);
  m_spComboBox = {};
}

void COutlookCBBox::Attach(const platform::com::Ptr<platform::office::ICommandBarControl>& comboBox) {
  COutlookCBBoxMgr::Register(this);
  // Must come before m_hEdit is cleared, since Unsubclass needs the old handle to remove the
  // procedure.
  Unsubclass();
  m_hEdit = HWND{};
  m_spComboBox = comboBox;
}

bool COutlookCBBox::VerifyWindow(HWND candidate) {
  try {
    // Before version 14 the client makes the edit once; later versions make it again and again.
    int major = m_pAddin ? m_pAddin->OutlookMajorVersion() : 0;
    // Without an add-in the version counts as 0, so an edit once taken is kept as with the older
    // clients.
    if (major < 14 && m_hEdit) return false;
    ui::ControlRect rect;
    if (!ui::GetWindowRect(candidate, rect)) return false;
    if (!m_spComboBox) return false;
    const int32_t left = m_spComboBox->Left(), width = m_spComboBox->Width();
    const int32_t top = m_spComboBox->Top(), height = m_spComboBox->Height();
    // A control at left 100, top 50, 120 wide and 22 high has its centre at (160, 61). An edit
    // from (102, 52) to (218, 70) contains it and is accepted. The comparison is strict: a centre
    // on the edit's border does not count.
    const int32_t x = left + width / 2, y = top + height / 2;
    if (x > rect.left && x < rect.right && y > rect.top && y < rect.bottom) return true;
    ui::ControlRect parent;
    if (!ui::GetWindowRect(ui::GetParent(candidate), parent)) return false;
    // For the same control the parent must lie within 100 to 220 across and 50 to 72 down, here
    // with the borders included.
    return parent.left >= left && parent.top >= top && parent.right <= left + width && parent.bottom <= top + height;
  } catch (...) {
    LogFatal("COutlookCBBox::VerifyWindow exception");
    return false;
  }
}

void COutlookCBBox::Subclass(HWND edit) {
  // An earlier edit that is still there gets its own procedure back: no one answers for it any more.
  Unsubclass();
  // Set before the procedure is installed, because TextboxWndProc finds the box by this handle.
  // The lambda captures the handle and not the box, so each message looks up the box afresh.
  m_hEdit = edit;
  m_prevWndProc = ui::SubclassWindow(edit, [edit](uint32_t message, WPARAM wparam, LPARAM lparam,
                                                  const ui::WindowProcedure& previous) {
    return TextboxWndProc(edit, message, wparam, lparam, previous);
  });
}

void COutlookCBBox::Unsubclass() {
  // Zero means not subclassed, which makes a repeated call harmless. m_hEdit stays as it is;
  // Attach and Subclass replace it themselves.
  if (m_prevWndProc) ui::RemoveSubclass(m_hEdit, m_prevWndProc);
  m_prevWndProc = 0;
}

// ---- the manager ------------------------------------------------------------------------------------------
COutlookCBBoxMgr* COutlookCBBoxMgr::Instance() { return Manager().get(); }

COutlookCBBoxMgr::COutlookCBBoxMgr() {
  m_baseMap.On(WM_NEWEDITWINDOW, [this](WPARAM wparam, LPARAM) {
    OnNewXKUOlHelper(HWND{static_cast<uint32_t>(wparam)});
    return intptr_t{0};
  });
  // Hidden for good: it only takes the posts of the hook. Without a GUI there are no windows to hear of.
  if (QApplication::instance()) {
    auto* window = new QWidget;
    window->setWindowTitle(kManagerWindowName);
    window->setObjectName(kManagerWindowName);
    window->resize(600, 200);
    if (Attach(window)) ui::SetClassName(GetHandle(), platform::office::Utf16(kManagerClass));
  }
  // Comes last, so the message handler and the window are in place before the hook can report a
  // new edit.
  SetHook();
}

COutlookCBBoxMgr::~COutlookCBBoxMgr() {
  // The hook goes before the window, so no creation is posted to a window that is being destroyed.
  if (m_hook) ui::UnhookThreadCreationHook(m_hook);
  m_hook = 0;
  Destroy();
}

void COutlookCBBoxMgr::SetHook() {
  if (m_hook) return;
  m_hook = ui::SetThreadCreationHook(&COutlookCBBoxMgr::CBTProc);
  // A failure leaves m_hook at 0: boxes can still register, but the hook reports no edits to them.
  if (!m_hook) platform::DebugOutput("SetHook: SetWindowsHookEx Windows.\n");
}

void COutlookCBBoxMgr::Register(COutlookCBBox* box) {
  if (!box) return;
  if (!Manager()) Manager() = std::make_unique<COutlookCBBoxMgr>();
  auto& boxes = Manager()->m_boxes;
  // Attach may run again for the same box, so it is added only when it is not in the list yet.
  if (std::find(boxes.begin(), boxes.end(), box) == boxes.end()) boxes.push_back(box);
}

void COutlookCBBoxMgr::Unregister(COutlookCBBox* box) {
  if (!Manager()) return;
  auto& boxes = Manager()->m_boxes;
  boxes.erase(std::remove(boxes.begin(), boxes.end(), box), boxes.end());
  // Destroys the list that boxes refers to, along with the hook and the window, so nothing may use
  // the reference after this.
  if (boxes.empty()) Manager().reset();
}

COutlookCBBox* COutlookCBBoxMgr::FindBox(HWND edit) const {
  for (COutlookCBBox* box : m_boxes) {
    if (box->EditWindow() == edit) return box;
  }
  return nullptr;
}

void COutlookCBBoxMgr::OnNewXKUOlHelper(HWND window) {
  for (COutlookCBBox* box : m_boxes) {
    // A window that no box accepts is left alone; many rich edits are not the dial box's.
    if (!box->VerifyWindow(window)) continue;
    LogDebug("COutlookCBBoxMgr::OnNewXKUOlHelper - found combo textbox - hook it - window handle:%x", window.id);
    box->Subclass(window);
    return;
  }
}

intptr_t COutlookCBBoxMgr::CBTProc(int code, WPARAM wparam, LPARAM lparam, const ui::CreationHookNext& next) {
  if (code != ui::kHcbtCreateWnd) return next(code, wparam, lparam);
  HWND window{static_cast<uint32_t>(wparam)};
  const auto* data = reinterpret_cast<const ui::CreateWindowData*>(lparam);
  // The creation data names the class directly; without it the window itself is asked.
  std::u16string name = data && data->className ? std::u16string(data->className) : ui::GetClassName(window, 1024);
  if (name.empty()) return next(code, wparam, lparam);
  LogDebug("hook - CBTProc - class name:%s", platform::office::Utf8(name).c_str());
  if (!IsEditClass(name)) return next(code, wparam, lparam);
  // The rest of the chain runs first and its result is returned unchanged, so this hook does not
  // decide whether a window is created.
  intptr_t result = next(code, wparam, lparam);
  // The window is not made yet: the manager looks at it once its creation is over.
  if (COutlookCBBoxMgr* manager = Instance()) manager->PostMessage(WM_NEWEDITWINDOW, wparam, 0);
  return result;
}

// ---- the edit's keys --------------------------------------------------------------------------------------
namespace {

std::string EditText(HWND edit) { return platform::office::Utf8(ui::GetWindowText(edit)); }

// The caret's column: the selection's start less the start of the caret's line; -1 without a window.
int CaretColumn(HWND edit) {
  if (!ui::IsWindow(edit)) return -1;
  uint32_t start = 0;
  ui::SendMessageTo(edit, ui::kMsgEmGetSel, reinterpret_cast<WPARAM>(&start), 0);
  // Index -1 asks for the line that holds the caret. A selection start of 12 in a line that starts
  // at 10 gives column 2.
  intptr_t line = ui::SendMessageTo(edit, ui::kMsgEmLineIndex, static_cast<WPARAM>(-1), 0);
  return static_cast<int>(start) - static_cast<int>(line);
}

}  // namespace

// A path returns either the previous procedure's result, and the edit behaves as usual, or a
// nonzero value without calling it, and the edit does not see the message. One key press arrives
// as key down, character and key up, so a key may need handling in more than one case: Enter acts
// on key down and its '\r' is dropped as a character.
intptr_t TextboxWndProc(HWND edit, uint32_t message, WPARAM wparam, LPARAM lparam,
                        const ui::WindowProcedure& previous) {
  COutlookCBBoxMgr* manager = COutlookCBBoxMgr::Instance();
  COutlookCBBox* box = manager ? manager->FindBox(edit) : nullptr;
  if (!box) {
    LogError("TextboxWndProc: edit == NULL");
    return 1;
  }
  CAddin* addin = box->Addin();
  auto pass = [&] { return previous(message, wparam, lparam); };
  constexpr intptr_t kSwallowed = 1;
  switch (message) {
    case ui::kMsgKillFocus: {
      LogDebug("kill focus");
      // The control receives the edit's text before the edit itself handles the loss of focus.
      if (const auto& combo = box->ComboBox()) combo->SetText(ui::GetWindowText(edit));
      return pass();
    }
    case ui::kMsgKeyDown:
      LogDebug("key down");
      switch (wparam) {
        case ui::kVkReturn:
          LogDebug("begin Enter key press processing");
          if (!addin) {
            LogDebug("end Enter key press processing");
            return pass();
          }
          // While the list is open Enter does not dial, yet it is still kept from the edit.
          if (!addin->PopupCtrl().IsDroppedDown()) addin->ProcessDirNumEnter();
          return kSwallowed;
        case ui::kVkEscape:
          if (addin) addin->ProcessDirNumEscape();
          return kSwallowed;
        case ui::kVkDown:
          return kSwallowed;
        default:
          return pass();
      }
    case ui::kMsgKeyUp:
      LogDebug("key up");
      switch (wparam) {
        case ui::kVkDelete:
          LogDebug("delete key pressed");
          LogDebug("text got preprocess: %s", EditText(edit).c_str());
          if (addin) LogDebug("hook - after calling ProcessDirNumKeypress");
          return pass();
        case ui::kVkDown:
          LogDebug("begin processing Down Arrow key");
          LogDebug("end processing Down Arrow key");
          return kSwallowed;
        default:
          return pass();
      }
    case ui::kMsgChar: {
      LogDebug("text got preprocess: %s", EditText(edit).c_str());
      LogDebug("char index: %s", std::to_string(CaretColumn(edit)).c_str());
      const uint32_t character = static_cast<uint32_t>(wparam);
      if (character == '\r') return kSwallowed;
      // '5', Backspace and Tab reach the edit; 'a', '+' or a space falls through and is dropped.
      if ((character >= '0' && character <= '9') || character == '\b' || character == '\t') return pass();
      return kSwallowed;
    }
    default:
      return pass();
  }
}

// ---- the add-in's side ------------------------------------------------------------------------------------
void CAddin::PrepareDialBox() {
  // The box needs the add-in before an edit is offered to it, as VerifyWindow asks it for the
  // client's version.
  m_OutlookCBBox.SetAddin(this);
  // The stock GUI font; without a GUI there is no window to make.
  if (QApplication::instance()) {
    m_PopupCtrl.Create(m_hParentWnd, 520, 200, QFontDatabase::systemFont(QFontDatabase::GeneralFont));
  }
}

// The control must be set by now: with an empty one VerifyWindow turns down every window.
void CAddin::AttachDialBox() { m_OutlookCBBox.Attach(m_spCmdComboNumber); }

void CAddin::SetDropDownPosition(int32_t& x, int32_t& y) {
  x = y = 0;
  try {
    ui::ControlRect edit;
    if (OutlookMajor() >= 14 && ui::GetWindowRect(m_OutlookCBBox.EditWindow(), edit)) {
      // An edit at (102, 52) gives (100, 50). With a control height of 22, y then ends at 50 + 22
      // - 1 = 71, so the list overlaps the box's last pixel row.
      x = edit.left - 2;
      y = edit.top - 2;
    } else if (m_spCmdComboNumber) {
      // Also from version 14 on while the edit is not found yet: the box's own place.
      x = m_spCmdComboNumber->Left();
      y = m_spCmdComboNumber->Top();
    }
    if (m_spCmdComboNumber) y += m_spCmdComboNumber->Height() - 1;
  } catch (...) {
    LogFatal("SetDropDownPosition exception");
  }
  // Runs after an exception as well, with the coordinates reached so far, which start from 0.
  m_PopupCtrl.SetPosition(x, y);
}

}  // namespace mailaddin
