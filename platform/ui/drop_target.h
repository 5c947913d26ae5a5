// A window that takes dropped text: the target hears a drag entering (with the text when the data carries
// plain text), moving over it and leaving, and the drop with its text; its answers are drop effects.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ui/window.h"

namespace platform::ui {

constexpr uint32_t kDropEffectNone = 0;
constexpr uint32_t kDropEffectCopy = 1;
constexpr uint32_t kDropEffectMove = 2;

class TextDropTarget {
 public:
  virtual ~TextDropTarget() = default;
  // hasText: the data carries plain text (then text holds it, UTF-8). x and y are in the window's coordinates.
  virtual uint32_t DragEnter(bool hasText, const std::string& text, int x, int y) = 0;
  virtual uint32_t DragOver(int x, int y) = 0;
  virtual void DragLeave() = 0;
  virtual uint32_t Drop(bool hasText, const std::string& text, int x, int y) = 0;
};

// The window takes drops for the target (not owned; revoke before it goes). False when it is no window.
bool RegisterTextDropTarget(HWND window, TextDropTarget* target);
bool RevokeTextDropTarget(HWND window);

}  // namespace platform::ui
