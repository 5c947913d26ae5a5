#include "mailaddin/AboutBox.h"

#include <QWidget>

#include "addincommon/Configure.h"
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

// One module's line of the box: its label, then its version and its date to the right, one above the other.
struct ModuleRow {
  const char16_t* label;
  uint32_t versionControl, dateControl;
};
constexpr ModuleRow kModuleRows[] = {
    {u"IE Toolbar", 213, 221},
    {u"IE Explorer Bar", 214, 222},
    {u"Outlook Toolbar", 215, 223},
    {u"Outlook View", 216, 224},
};

ui::ControlTemplate MakeControl(ui::ControlKind kind, uint32_t id, std::u16string text, int x, int y, int width,
                                int height, uint32_t style = 0) {
  ui::ControlTemplate control;
  control.kind = kind;
  control.id = id;
  control.text = std::move(text);
  control.x = x;
  control.y = y;
  control.width = width;
  control.height = height;
  control.style = style;
  return control;
}

}  // namespace

std::vector<CDialogBoxAbout::Text> CDialogBoxAbout::Texts() {
  return {
      {kProductBuild, "Product Build: " + Configure::GetProductBuild()},
      {kLegalNotice, kLegalNoticeText},
      {213, "Version: " + Configure::GetIEToolbarVersion()},
      {221, Configure::GetIEToolbarCreationDate()},
      {214, "Version: " + Configure::GetIEExpbarVersion()},
      {222, Configure::GetIEExpbarCreationDate()},
      {215, "Version: " + Configure::GetOLToolbarVersion()},
      {223, Configure::GetOLToolbarCreationDate()},
      {216, "Version: " + Configure::GetOLViewVersion()},
      {224, Configure::GetOLViewCreationDate()},
  };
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

CDialogBoxAbout::~CDialogBoxAbout() { Destroy(); }

bool CDialogBoxAbout::Create() {
  using K = ui::ControlKind;
  m_logo = LoadToolbarBitmap(kLogoBitmap);
  ui::DialogTemplate dialog;
  dialog.caption = u"About Kestrin Parleon Desk";
  dialog.fontFace = "MS Sans Serif";
  dialog.fontSize = 8;
  dialog.width = 260;
  dialog.height = 200;
  ui::ControlTemplate logo = MakeControl(K::Picture, 0, u"", 7, 7, 40, 40);
  logo.picture = m_logo.get();
  dialog.controls = {MakeControl(K::DefaultButton, kOk, u"OK", 203, 179, 50, 14), logo,
                     MakeControl(K::Label, kProductBuild, u"Product Build:", 55, 7, 198, 8),
                     MakeControl(K::Edit, kLegalNotice, u"", 7, 120, 246, 52, ui::kEsMultiLine | ui::kEsReadOnly)};
  int top = 24;
  for (const ModuleRow& row : kModuleRows) {
    dialog.controls.push_back(MakeControl(K::Label, 0, row.label, 55, top, 60, 8));
    dialog.controls.push_back(MakeControl(K::Label, row.versionControl, u"Version:", 120, top, 133, 8));
    dialog.controls.push_back(MakeControl(K::Label, row.dateControl, u"", 120, top + 10, 133, 8));
    top += 22;
  }
  return CreateFromTemplate(dialog, HWND{});
}

intptr_t CDialogBoxAbout::Run(QWidget* owner) {
  if (!GetHandle() && !Create()) return -1;
  QWidget* box = GetWidget();
  if (!box) return -1;
  if (owner) {
    // Owned by the window the user was in (which is no window of this layer): modal to it, shown above it.
    box->setParent(owner->window(), box->windowFlags() | Qt::Dialog);
    const QRect area(owner->window()->mapToGlobal(QPoint(0, 0)), owner->window()->size());
    box->move(area.center() - QPoint(box->width() / 2, box->height() / 2));
  }
  ui::MoveIntoWorkArea(box);
  return DoModal();
}

}  // namespace mailaddin
