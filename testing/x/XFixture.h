// The X fixture of the GUI tests: a private virtual X server (Xvfb), trayer as the tray host, xdotool and xclip
// against it, and a grab of the whole screen written as a PNG beside the test's output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {
class Child;
}

namespace x_testing {

// Starts Xvfb on the first display number that is free (a number another server holds makes it exit at once;
// the next is tried), points DISPLAY at it and stops the server when it goes.
class VirtualDisplay {
 public:
  explicit VirtualDisplay(int width = 800, int height = 600);
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;
  bool ok() const { return !name_.empty(); }
  const std::string& name() const { return name_; }  // ":N"
  const std::string& error() const { return error_; }

 private:
  std::unique_ptr<testing_support::Child> server_;
  std::string name_, error_, oldDisplay_;
  bool hadDisplay_ = false;
};

// trayer on DISPLAY as the screen's notification area at the right end of that edge ("top" or "bottom"), ready
// once it owns the system tray selection.
class TrayHost {
 public:
  explicit TrayHost(const std::string& edge = "top");
  ~TrayHost();
  TrayHost(const TrayHost&) = delete;
  TrayHost& operator=(const TrayHost&) = delete;
  bool ok() const { return owner_ != 0; }
  const std::string& error() const { return error_; }
  // The window that owns the tray selection.
  uint64_t owner() const { return owner_; }

 private:
  std::unique_ptr<testing_support::Child> trayer_;
  uint64_t owner_ = 0;
  std::string error_;
};

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
  int centreX() const { return x + width / 2; }
  int centreY() const { return y + height / 2; }
};

// The icons docked in the tray host: the windows of other programs inside its window, in screen coordinates.
std::vector<ScreenRect> DockedIcons(const TrayHost& host);

// A mapped window at the top of the window tree: its id, its name (the window's text) and its place.
struct TopWindow {
  uint64_t id = 0;
  std::string name;
  ScreenRect rect;
};
// The mapped top-level windows of the process with that id (by their _NET_WM_PID), bottom first.
std::vector<TopWindow> MappedWindows(int64_t pid);
// Waits up to ms for a top-level window of the process to map that is none of those it had (a menu or box that
// the input opened); the first such window, or one with an id of 0 when none mapped. A count of its windows would
// not grow when one of them (a progress window on its own timer) goes while the new one comes.
TopWindow WaitNewWindow(int64_t pid, const std::vector<TopWindow>& before, int ms);

// Records from its start every mapping of a top-level window on DISPLAY, with the window's process and name as
// they were when it mapped: a window that shows only for a moment is seen however late it is looked for, where a
// poll of what is mapped now could miss it. Made before the program whose windows it is to see.
class MapRecorder {
 public:
  struct Mapping {
    uint64_t id = 0;
    int64_t pid = -1;  // _NET_WM_PID; -1 when the window had none or went before it was read
    std::string name;
  };
  MapRecorder();
  ~MapRecorder();
  MapRecorder(const MapRecorder&) = delete;
  MapRecorder& operator=(const MapRecorder&) = delete;
  bool ok() const;
  // The mappings so far, the first first.
  std::vector<Mapping> Mappings() const;
  // Waits up to ms until at least count of the mappings so far are ones the condition holds for.
  bool WaitMappings(const std::function<bool(const Mapping&)>& condition, size_t count, int ms) const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Whether the first of two top-level windows lies above the second (false when either is not one).
bool StackedAbove(uint64_t window, uint64_t other);

// Whether what is typed goes to that window: the keyboard's focus is on it or on a window inside it. A program's
// window takes the focus only once the program has seen it mapped, so keys typed as soon as it maps may go
// elsewhere.
bool HasInputFocus(uint64_t window);

// Runs xdotool with these arguments against DISPLAY; true when it exits with 0.
bool Xdotool(const std::vector<std::string>& args);
// The same, then the GUI thread's events for about ms, so that the input has reached the program's windows.
bool XdotoolThenEvents(const std::vector<std::string>& args, int ms = 20);
// Asks the window's program to close it, as a window manager does for its close button (WM_DELETE_WINDOW); false
// when the window does not take that message.
bool CloseWindow(uint64_t window);
// The mapped windows whose name (the caption a window manager would show) is exactly name, as xdotool finds them.
std::vector<uint64_t> VisibleWindowsNamed(const std::string& name);
// The text of the CLIPBOARD selection as xclip reads it; empty when there is none.
std::string ClipboardText();
// Makes xclip the owner of the CLIPBOARD selection with exactly these bytes (it serves them in the background
// until another program takes the selection); true once xclip reads them back.
bool SetClipboardText(const std::string& text);

// A grab of the root window.
struct ScreenGrab {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row
  uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  bool empty() const { return pixels.empty(); }
};
ScreenGrab GrabScreen();
// One pixel of the screen (0xRRGGBB); 0 without a display.
uint32_t ScreenPixel(int x, int y);
// Writes the grab as a PNG named after the running test into the test output folder (TestOutputDir); the file's
// path, empty when it could not be written.
std::filesystem::path KeepGrab(const ScreenGrab& grab, const std::string& suffix = "");

}  // namespace x_testing
