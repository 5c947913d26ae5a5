/*
 * Shows the add-in's About box as a modal dialog. Run builds the window from a template on first
 * use, places it over its owner and waits for the result. While the window is set up, the init
 * handler fills its controls from Texts, and the OK and close handlers end the wait.
 */
#include "mailaddin/AboutBox.h"

#include <QWidget>

#include "addincommon/DialogTemplates.h"
#include "addincommon/ToolbarResources.h"
#include "platform/base/utf.h"
#include "platform/ui/controls.h"
#include "platform/ui/popup.h"

namespace mailaddin {

namespace ui = platform::ui;

namespace {

constexpr uint32_t kLogoBitmap = 332;
constexpr intptr_t kClosed = 2;
constexpr const char* kLegalNoticeText =
    "Copyright (c) Kestrin Systems. All rights reserved.\r\n"
    "This program is protected by copyright law and international treaties. Unauthorized reproduction or "
    "distribution of this program, or any portion of it, may result in civil and criminal penalties.";

}  // namespace

std::vector<CDialogBoxAbout::Text> CDialogBoxAbout::Texts() {
  std::vector<Text> texts = about_box::InstallationTexts();
  // The notice goes in as the second entry, so InstallationTexts must return at least one; with an
  // empty list, begin() + 1 would be out of range.
  texts.insert(texts.begin() + 1, {kLegalNotice, kLegalNoticeText});
  return texts;
}

CDialogBoxAbout::CDialogBoxAbout() : m_map(&m_baseMap) {
  m_map.On(ui::kMsgInitDialog, [this](WPARAM, LPARAM) {
    for (const Text& entry : Texts()) {
      ui::SetControlText(ui::ControlOf(GetHandle(), entry.control), platform::Utf16FromUtf8(entry.text));
    }
    return intptr_t{1};
  });
  m_map.On(ui::kMsgClose, [this](WPARAM, LPARAM) {
    EndDialog(kClosed);
    return intptr_t{0};
  });
  m_map.OnCommand(kOk, [this](uint32_t) { EndDialog(kOk); });
}

// Destroyed here, while m_map and its handlers still exist for messages that the teardown may
// send.
CDialogBoxAbout::~CDialogBoxAbout() { Destroy(); }

bool CDialogBoxAbout::Create() {
  m_logo = LoadToolbarBitmap(kLogoBitmap);
  return CreateFromTemplate(about_box::Template({u"Product Build:", u"Version:", u"", nullptr}, m_logo.get()), HWND{});
}

intptr_t CDialogBoxAbout::Run(QWidget* owner) {
  if (!GetHandle() && !Create()) return -1;
  QWidget* box = GetWidget();
  if (!box) return -1;
  if (owner) {
    // Owned by the window the user was in (which is no window of this layer): modal to it, shown above it.
    box->setParent(owner->window(), box->windowFlags() | Qt::Dialog);
    const QRect area(owner->window()->mapToGlobal(QPoint(0, 0)), owner->window()->size());
    // An owner at (100, 100) sized 800 x 600 has its centre at (499, 399); a 300 x 200 box then
    // goes to (349, 299).
    box->move(area.center() - QPoint(box->width() / 2, box->height() / 2));
  }
  ui::MoveIntoWorkArea(box);
  return DoModal();
}

}  // namespace mailaddin
