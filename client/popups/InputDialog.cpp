/*
 * Wires the two buttons to their handlers, builds the window and turns the edit text into an int
 * on OK. SetIntParam has to be called before the user presses OK, since without a target the
 * dialog just closes with no number stored or posted.
 */
#include "client/popups/InputDialog.h"

#include <cstdlib>

#include "language/ResourcePack.h"
#include "platform/base/utf.h"
#include "platform/ui/controls.h"

using namespace platform::ui;

namespace {
constexpr uint32_t kOkButton = 1, kCancelButton = 2;
}

CInputDialog::CInputDialog(MessageWindow* parent) : m_inputMap(&m_baseMap), m_parent(parent) {
  m_inputMap.OnCommand(kOkButton, [this](uint32_t) { OnOK(); }).OnCommand(kCancelButton, [this](uint32_t) {
    OnCancel();
  });
}

bool CInputDialog::Create(xku::ResourcePack* module) {
  auto dialog = module ? module->LoadDialog(kTemplateId) : nullptr;
  return dialog && Create(*dialog);
}

bool CInputDialog::Create(const DialogTemplate& dialog) {
  return CreateFromTemplate(dialog, m_parent ? m_parent->GetHandle() : HWND{});
}

void CInputDialog::OnOK() {
  if (m_target) {
    QWidget* edit = ControlOf(GetHandle(), kGroupEdit);
    std::string text = edit ? platform::Utf8FromUtf16(GetControlText(edit)) : std::string();
    // A text that does not start with a number gives 0.
    *m_target = static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
    // The message carries the address and is handled later, so the int must outlive this dialog
    // until the parent has read it.
    if (m_parent) m_parent->PostMessage(WM_GROUP_PICKUP_ID, reinterpret_cast<WPARAM>(m_target), 0);
  }
  EndDialog(kOkButton);
}

void CInputDialog::OnCancel() { EndDialog(kCancelButton); }
