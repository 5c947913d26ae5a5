// Open-file and save-file boxes, as the call controller's dialogs ask for them: a caption, a filter of
// "description|pattern" pairs, a default extension and a starting file. Tests answer them in place of the user.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/ui/window.h"

namespace platform::ui {

struct FileBoxCall {
  bool save = false;
  std::u16string title;
  std::u16string filter;         // "Sounds (*.wav)|*.wav", pairs separated by "|"
  std::u16string defaultExt;     // added to a chosen name without extension (save boxes)
  std::u16string initialFile;    // the file the box starts at; may be empty
};

// Gives the chosen file, or nothing when the box was cancelled.
using FileBoxAnswerer = std::function<std::optional<std::u16string>(const FileBoxCall& call)>;
// Replaces the boxes shown to the user by answerer (an empty one brings the boxes back).
void SetFileBoxAnswerer(FileBoxAnswerer answerer);

// The chosen file; nothing when the user cancelled or there is no GUI application.
std::optional<std::u16string> GetOpenFileName(HWND owner, FileBoxCall call);
std::optional<std::u16string> GetSaveFileName(HWND owner, FileBoxCall call);

// The Qt form of a "description|pattern|..." filter: "description (pattern)" entries joined by ";;".
std::u16string QtFileFilter(const std::u16string& filter);

}  // namespace platform::ui
