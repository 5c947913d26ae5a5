// The dialog templates the add-ins build in code: a control of a template, a dialog in the boxes' font, and
// the About box (dialog 285) both add-ins show with what it tells of the installation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/window.h"

platform::ui::ControlTemplate MakeControl(platform::ui::ControlKind kind, uint32_t id, std::u16string text, int x,
                                          int y, int width, int height, uint32_t style = 0);
// An empty dialog of the given size in dialog units, in the 8-point "MS Sans Serif" every box uses.
platform::ui::DialogTemplate SansSerifDialog(const char16_t* caption, int width, int height);

namespace about_box {

enum Control : uint32_t { kOk = 1, kLegalNotice = 218, kProductBuild = 220 };

// The texts a box starts with, before it is filled in: they differ between the add-ins.
struct StartTexts {
  const char16_t* productBuild;
  const char16_t* version;  // each module's version line
  const char16_t* date;     // each module's date line
  const char16_t* footer;   // a line left of OK; null for none
};
// The box with the logo, the product build, the legal notice, the four sibling modules (a label, the version
// and the date below it) and OK. The caller keeps the logo alive while the box lives.
platform::ui::DialogTemplate Template(const StartTexts& texts, const platform::ui::Image* logo);

// A text the box shows, by its control's id.
struct Text {
  uint32_t control;
  std::string text;
};
// What the box tells of the installation now: the product build, and each module's "Version: " and date.
std::vector<Text> InstallationTexts();

}  // namespace about_box
