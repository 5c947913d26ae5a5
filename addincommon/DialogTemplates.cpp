/*
 * Builds dialog templates in memory, among them the About box. One table ties each module's label
 * to the ids of its version and date controls and to the functions that fetch those two values.
 * Template lays the rows out with the caller's start texts; InstallationTexts walks the same table
 * and returns the current values by control id. Sharing the table keeps the ids of both in step.
 */
#include "addincommon/DialogTemplates.h"

#include <utility>

#include "addincommon/Configure.h"
#include "platform/ui/controls.h"

namespace ui = platform::ui;

ui::ControlTemplate MakeControl(ui::ControlKind kind, uint32_t id, std::u16string text, int x, int y, int width,
                                int height, uint32_t style) {
  // Fields not named here keep their defaults, so a picture's image has to be set on the result.
  return {.kind = kind, .text = std::move(text), .id = id, .x = x, .y = y, .width = width, .height = height,
          .style = style};
}

ui::DialogTemplate SansSerifDialog(const char16_t* caption, int width, int height) {
  ui::DialogTemplate dialog;
  dialog.caption = caption;
  dialog.fontFace = "MS Sans Serif";
  dialog.fontSize = 8;
  dialog.width = width;
  dialog.height = height;
  return dialog;
}

namespace about_box {
namespace {

// One module's line of the box: its label, then its version and its date to the right, one above the other.
struct ModuleRow {
  const char16_t* label;
  uint32_t versionControl, dateControl;
  std::string (*version)();
  std::string (*date)();
};
// The ids must be unique within the box, because InstallationTexts addresses the controls by them.
// A further row also needs room above the legal notice.
const ModuleRow kModuleRows[] = {
    {u"IE Toolbar", 213, 221, Configure::GetIEToolbarVersion, Configure::GetIEToolbarCreationDate},
    {u"IE Explorer Bar", 214, 222, Configure::GetIEExpbarVersion, Configure::GetIEExpbarCreationDate},
    {u"Outlook Toolbar", 215, 223, Configure::GetOLToolbarVersion, Configure::GetOLToolbarCreationDate},
    {u"Outlook View", 216, 224, Configure::GetOLViewVersion, Configure::GetOLViewCreationDate},
};

}  // namespace

ui::DialogTemplate Template(const StartTexts& texts, const ui::Image* logo) {
  using K = ui::ControlKind;
  ui::DialogTemplate dialog = SansSerifDialog(u"About Kestrin Parleon Desk", 260, 200);
  ui::ControlTemplate picture = MakeControl(K::Picture, 0, u"", 7, 7, 40, 40);
  // Only the pointer is stored.
  picture.picture = logo;
  dialog.controls = {MakeControl(K::DefaultButton, kOk, u"OK", 203, 179, 50, 14), picture,
                     MakeControl(K::Label, kProductBuild, texts.productBuild, 55, 7, 198, 8),
                     MakeControl(K::Edit, kLegalNotice, u"", 7, 120, 246, 52, ui::kEsMultiLine | ui::kEsReadOnly)};
  // The rows start at 24, 46, 68 and 90. The last date line ends at 108, clear of the legal notice
  // at 120.
  int top = 24;
  for (const ModuleRow& row : kModuleRows) {
    dialog.controls.push_back(MakeControl(K::Label, 0, row.label, 55, top, 60, 8));
    dialog.controls.push_back(MakeControl(K::Label, row.versionControl, texts.version, 120, top, 133, 8));
    dialog.controls.push_back(MakeControl(K::Label, row.dateControl, texts.date, 120, top + 10, 133, 8));
    top += 22;
  }
  if (texts.footer) dialog.controls.push_back(MakeControl(K::Label, 0, texts.footer, 7, 181, 190, 8));
  return dialog;
}

std::vector<Text> InstallationTexts() {
  // The functions are called anew each time. The legal notice gets no text here, so filling it is
  // left to the caller.
  std::vector<Text> texts = {{kProductBuild, "Product Build: " + Configure::GetProductBuild()}};
  for (const ModuleRow& row : kModuleRows) {
    texts.push_back({row.versionControl, "Version: " + row.version()});
    texts.push_back({row.dateControl, row.date()});
  }
  return texts;
}

}  // namespace about_box
