#include "testing/x/XFixture.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QImage>
// Xlib's macros (Status, None, Bool) last, after every header they would break.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "testing/fixtures.h"

namespace x_testing {
namespace {

constexpr const char* kXvfb = "/usr/bin/Xvfb";
constexpr const char* kTrayer = "/usr/bin/trayer";
constexpr const char* kXdotool = "/usr/bin/xdotool";
constexpr const char* kXclip = "/usr/bin/xclip";
// The display numbers an X server takes: its TCP port, 6000 + the number, must be a port.
constexpr int kLastDisplay = 65535 - 6000;
// Numbers that look free yet where Xvfb does not start (another process took it meanwhile, or Xvfb cannot run at
// all) are tried this many times at most: each start may wait for the server.
constexpr int kStartTries = 40;

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }  // a window may go while it is looked at

// Stops a helper politely, then for good.
void Stop(testing_support::Child& child) {
  child.Kill(SIGTERM);
  if (child.Wait(5000) < 0) {
    child.Kill(SIGKILL);
    child.Wait(5000);
  }
}

// Runs the action on a connection of its own to DISPLAY; false without one.
bool WithDisplay(const std::function<void(Display*)>& action) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  auto previous = XSetErrorHandler(IgnoreErrors);
  action(display);
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return true;
}

// The window's class hint as "name/class"; empty without one.
std::string ClassOf(Display* display, Window window) {
  XClassHint hint{};
  if (!XGetClassHint(display, window, &hint)) return "";
  std::string name = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
  if (hint.res_name) XFree(hint.res_name);
  if (hint.res_class) XFree(hint.res_class);
  return name;
}

// trayer's windows carry "trayer" in their class hint ("panel/trayer", "trayer/Trayer").
bool IsHostWindow(Display* display, Window window) {
  std::string name = ClassOf(display, window);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name.find("trayer") != std::string::npos;
}

// Below window, the mapped windows that carry a class other than the host's: windows of other programs.
void FindForeign(Display* display, Window window, std::vector<ScreenRect>& found) {
  Window rootReturn = None, parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) return;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
    if (!ClassOf(display, children[i]).empty() && !IsHostWindow(display, children[i])) {
      int x = 0, y = 0;
      Window child = None;
      XTranslateCoordinates(display, children[i], DefaultRootWindow(display), 0, 0, &x, &y, &child);
      found.push_back(ScreenRect{x, y, attributes.width, attributes.height});
      continue;
    }
    FindForeign(display, children[i], found);
  }
  if (children) XFree(children);
}

// The children of the root window, bottom first.
std::vector<Window> TopLevels(Display* display) {
  Window rootReturn = None, parent = None;
  Window* children = nullptr;
  unsigned int count = 0;
  std::vector<Window> windows;
  if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count)) return windows;
  windows.assign(children, children + count);
  if (children) XFree(children);
  return windows;
}

}  // namespace

VirtualDisplay::VirtualDisplay(int width, int height) {
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  // ZV_X_FIRST_DISPLAY names the first number to try, so that two suites on one machine start from their own
  // ranges; else processes of one run spread by their ids. From there the walk goes on to the first free number,
  // however many are taken (by this suite's other tests, another suite or displays left behind): a number whose
  // lock file is there is passed over without starting a server on it.
  int first = 100 + static_cast<int>(getpid() % 800);
  if (const char* chosen = std::getenv("ZV_X_FIRST_DISPLAY"); chosen && *chosen) first = std::atoi(chosen);
  first = std::clamp(first, 0, kLastDisplay);
  int starts = 0;
  for (int display = first; display <= kLastDisplay && starts < kStartTries && name_.empty(); ++display) {
    std::string number = std::to_string(display);
    if (access(("/tmp/.X" + number + "-lock").c_str(), F_OK) == 0) continue;
    ++starts;
    // -displayfd 1: the server writes the number once it accepts connections. -noreset: without it the server
    // resets when its last client leaves and refuses connections for a while.
    auto server = std::make_unique<testing_support::Child>(
        kXvfb, std::vector<std::string>{":" + number, "-displayfd", "1", "-noreset", "-nolisten", "tcp", "-screen",
                                        "0", screen},
        testing_support::Child::Lifetime::EndsWithStarter);
    if (server->pid() <= 0) break;
    std::string line;
    if (server->ReadLine(line, 20000) && line == number) {
      name_ = ":" + number;
      server_ = std::move(server);
    } else {
      Stop(*server);  // the number was taken: the server ended, or never got ready
    }
  }
  if (name_.empty()) {
    error_ = "Xvfb did not start (" + std::string(kXvfb) + ")";
    return;
  }
  if (const char* old = std::getenv("DISPLAY")) {
    hadDisplay_ = true;
    oldDisplay_ = old;
  }
  setenv("DISPLAY", name_.c_str(), 1);
}

VirtualDisplay::~VirtualDisplay() {
  if (server_) Stop(*server_);
  if (name_.empty()) return;
  if (hadDisplay_) setenv("DISPLAY", oldDisplay_.c_str(), 1);
  else unsetenv("DISPLAY");
}

TrayHost::TrayHost(const std::string& edge) {
  trayer_ = std::make_unique<testing_support::Child>(
      kTrayer, std::vector<std::string>{"--edge", edge, "--align", "right", "--widthtype", "request", "--height",
                                        "32", "--SetDockType", "false", "--transparent", "false", "--tint",
                                        "0x404040"},
      testing_support::Child::Lifetime::EndsWithStarter);
  if (trayer_->pid() <= 0) {
    error_ = "trayer did not start (" + std::string(kTrayer) + ")";
    return;
  }
  std::string selection;
  testing_support::WaitUntil(
      [&] {
        WithDisplay([&](Display* display) {
          selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display));
          owner_ = XGetSelectionOwner(display, XInternAtom(display, selection.c_str(), False));
        });
        return owner_ != 0;
      },
      10000);
  if (!owner_) error_ = "trayer took no tray selection";
}

TrayHost::~TrayHost() {
  if (trayer_) Stop(*trayer_);
}

std::vector<ScreenRect> DockedIcons(const TrayHost& host) {
  std::vector<ScreenRect> found;
  if (!host.ok()) return found;
  WithDisplay([&](Display* display) {
    // The host's panel is a top-level window of its own beside the selection owner.
    for (Window window : TopLevels(display))
      if (IsHostWindow(display, window)) FindForeign(display, window, found);
  });
  return found;
}

namespace {

// A property of the window as its bytes (items of format bits each); false when it has none of that type.
bool ReadProperty(Display* display, Window window, const char* name, Atom type, std::string& bytes, int& format) {
  Atom actual = None;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  const bool read = XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 4096, False, type,
                                       &actual, &format, &items, &after, &data) == Success &&
                    data && actual == type;
  // Xlib hands 32-bit items as longs.
  if (read) bytes.assign(reinterpret_cast<char*>(data), items * (format == 32 ? sizeof(long) : format / 8));
  if (data) XFree(data);
  return read;
}

// The window's name as its UTF-8 _NET_WM_NAME, else its WM_NAME; empty without either.
std::string NameOf(Display* display, Window window) {
  std::string name;
  int format = 0;
  if (ReadProperty(display, window, "_NET_WM_NAME", XInternAtom(display, "UTF8_STRING", False), name, format))
    return name;
  char* plain = nullptr;
  if (XFetchName(display, window, &plain) && plain) {
    name = plain;
    XFree(plain);
  }
  return name;
}

int64_t PidOf(Display* display, Window window) {
  std::string bytes;
  int format = 0;
  if (!ReadProperty(display, window, "_NET_WM_PID", XA_CARDINAL, bytes, format) || format != 32 ||
      bytes.size() < sizeof(long))
    return -1;
  long pid = 0;
  std::memcpy(&pid, bytes.data(), sizeof pid);
  return pid;
}

}  // namespace

std::vector<TopWindow> MappedWindows(int64_t pid) {
  std::vector<TopWindow> found;
  WithDisplay([&](Display* display) {
    for (Window window : TopLevels(display)) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable) continue;
      if (PidOf(display, window) != pid) continue;
      found.push_back(TopWindow{window, NameOf(display, window),
                                ScreenRect{attributes.x, attributes.y, attributes.width, attributes.height}});
    }
  });
  return found;
}

TopWindow WaitNewWindow(int64_t pid, const std::vector<TopWindow>& before, int ms) {
  TopWindow found;
  testing_support::WaitUntil(
      [&] {
        for (const TopWindow& window : MappedWindows(pid)) {
          auto same = [&](const TopWindow& had) { return had.id == window.id; };
          if (std::none_of(before.begin(), before.end(), same)) {
            found = window;
            return true;
          }
        }
        return false;
      },
      ms);
  return found;
}

struct MapRecorder::State {
  Display* display = nullptr;
  XErrorHandler previousHandler = nullptr;
  int wake = -1;  // an eventfd that ends the reading thread
  mutable std::mutex lock;
  mutable std::condition_variable mapped;
  std::vector<Mapping> mappings;  // guarded by lock
  std::thread reader;

  void Read() {
    const Window root = DefaultRootWindow(display);
    pollfd watched[] = {{ConnectionNumber(display), POLLIN, 0}, {wake, POLLIN, 0}};
    while (true) {
      while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        // The root's substructure: its children, the top-level windows. What the window shows is read at once,
        // while it is most likely still there.
        if (event.type != MapNotify || event.xmap.event != root) continue;
        Mapping mapping{event.xmap.window, PidOf(display, event.xmap.window), NameOf(display, event.xmap.window)};
        {
          std::lock_guard<std::mutex> hold(lock);
          mappings.push_back(std::move(mapping));
        }
        mapped.notify_all();
      }
      if (::poll(watched, 2, -1) < 0 && errno != EINTR) return;
      if (watched[1].revents) return;
    }
  }
};

MapRecorder::MapRecorder() : state_(std::make_unique<State>()) {
  state_->wake = ::eventfd(0, EFD_CLOEXEC);
  if (state_->wake < 0) return;
  state_->display = XOpenDisplay(nullptr);
  if (!state_->display) {
    ::close(state_->wake);
    return;
  }
  // A window may go before it is read: that error must not end the test (the handler is the process's).
  state_->previousHandler = XSetErrorHandler(IgnoreErrors);
  XSelectInput(state_->display, DefaultRootWindow(state_->display), SubstructureNotifyMask);
  // Listening before the constructor returns: nothing mapped later is missed.
  XSync(state_->display, False);
  state_->reader = std::thread([state = state_.get()] { state->Read(); });
}

MapRecorder::~MapRecorder() {
  if (!state_->display) return;
  const uint64_t one = 1;
  while (::write(state_->wake, &one, sizeof one) < 0 && errno == EINTR) {
  }
  state_->reader.join();
  ::close(state_->wake);
  XCloseDisplay(state_->display);
  XSetErrorHandler(state_->previousHandler);
}

bool MapRecorder::ok() const { return state_->display != nullptr; }

std::vector<MapRecorder::Mapping> MapRecorder::Mappings() const {
  std::lock_guard<std::mutex> hold(state_->lock);
  return state_->mappings;
}

bool MapRecorder::WaitMappings(const std::function<bool(const Mapping&)>& condition, size_t count, int ms) const {
  std::unique_lock<std::mutex> hold(state_->lock);
  return state_->mapped.wait_for(hold, std::chrono::milliseconds(ms), [&] {
    return static_cast<size_t>(std::count_if(state_->mappings.begin(), state_->mappings.end(), condition)) >= count;
  });
}

bool StackedAbove(uint64_t window, uint64_t other) {
  int at = -1, otherAt = -1;
  WithDisplay([&](Display* display) {
    const std::vector<Window> stack = TopLevels(display);  // bottom first
    for (size_t i = 0; i < stack.size(); ++i) {
      if (stack[i] == window) at = static_cast<int>(i);
      if (stack[i] == other) otherAt = static_cast<int>(i);
    }
  });
  return at >= 0 && otherAt >= 0 && at > otherAt;
}

bool HasInputFocus(uint64_t window) {
  bool focused = false;
  WithDisplay([&](Display* display) {
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    // None and PointerRoot are no windows; a focus inside the window is walked up to it.
    const Window root = DefaultRootWindow(display);
    while (focus != None && focus != PointerRoot && focus != root && !focused) {
      focused = focus == window;
      Window rootReturn = None, parent = None;
      Window* children = nullptr;
      unsigned int count = 0;
      if (!XQueryTree(display, focus, &rootReturn, &parent, &children, &count)) break;
      if (children) XFree(children);
      focus = parent;
    }
  });
  return focused;
}

bool Xdotool(const std::vector<std::string>& args) {
  testing_support::Child tool(kXdotool, args);
  return tool.pid() > 0 && tool.Wait(20000) == 0;
}

bool XdotoolThenEvents(const std::vector<std::string>& args, int ms) {
  bool done = Xdotool(args);
  QDeadlineTimer deadline(ms);
  while (!deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done;
}

bool CloseWindow(uint64_t window) {
  bool sent = false;
  WithDisplay([&](Display* display) {
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    Atom* taken = nullptr;
    int count = 0;
    bool takesIt = false;
    if (XGetWMProtocols(display, window, &taken, &count)) {
      takesIt = std::find(taken, taken + count, deleteWindow) != taken + count;
      XFree(taken);
    }
    if (!takesIt) return;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XFlush(display);
  });
  return sent;
}

std::vector<uint64_t> VisibleWindowsNamed(const std::string& name) {
  // xdotool matches a regular expression: every character of the name stands for itself.
  std::string pattern = "^";
  for (char c : name) {
    if (std::strchr("\\^$.|?*+()[]{}", c)) pattern += '\\';
    pattern += c;
  }
  pattern += '$';
  testing_support::Child tool(kXdotool, {"search", "--onlyvisible", "--name", pattern});
  std::vector<uint64_t> windows;
  if (tool.pid() <= 0) return windows;
  const std::string found = tool.ReadToEnd(20000);
  tool.Wait(20000);  // 1 when nothing matches
  for (const std::string& line : testing_support::SplitLines(found, "\n")) {
    if (!line.empty()) windows.push_back(std::stoull(line));
  }
  return windows;
}

bool SetClipboardText(const std::string& text) {
  char path[] = "/tmp/zvclipXXXXXX";
  int fd = ::mkstemp(path);
  if (fd < 0) return false;
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  bool owned = false;
  if (written) {
    // xclip forks a server of the selection and its first process ends.
    testing_support::Child xclip(kXclip, {"-selection", "clipboard", "-i", path});
    owned = xclip.pid() > 0 && xclip.Wait(10000) == 0;
  }
  ::unlink(path);
  // The server of the selection takes it after its first process has ended: the old owner may answer meanwhile.
  return owned && testing_support::WaitUntil([&] { return ClipboardText() == text; }, 5000);
}

std::string ClipboardText() {
  testing_support::Child xclip(kXclip, {"-o", "-selection", "clipboard"});
  if (xclip.pid() <= 0) return "";
  std::string text = xclip.ReadToEnd(10000);
  return xclip.Wait(10000) == 0 ? text : "";
}

ScreenGrab GrabScreen() {
  ScreenGrab grab;
  WithDisplay([&](Display* display) {
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, root, &attributes)) return;
    XImage* image = XGetImage(display, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return;
    grab.width = attributes.width;
    grab.height = attributes.height;
    grab.pixels.reserve(static_cast<size_t>(grab.width) * grab.height);
    for (int y = 0; y < grab.height; ++y) {
      for (int x = 0; x < grab.width; ++x) grab.pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    }
    XDestroyImage(image);
  });
  return grab;
}

uint32_t ScreenPixel(int x, int y) {
  uint32_t pixel = 0;
  WithDisplay([&](Display* display) {
    if (XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap)) {
      pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
      XDestroyImage(image);
    }
  });
  return pixel;
}

std::filesystem::path KeepGrab(const ScreenGrab& grab, const std::string& suffix) {
  if (grab.empty()) return {};
  std::string name = "grab";
  if (const auto* test = ::testing::UnitTest::GetInstance()->current_test_info()) {
    name = std::string(test->test_suite_name()) + "." + test->name();
  }
  // A parameterised test's names hold "/": one file name all the same.
  std::replace(name.begin(), name.end(), '/', '_');
  std::filesystem::path path = testing_support::TestOutputDir() / (name + suffix + ".png");
  QImage image(grab.width, grab.height, QImage::Format_RGB32);
  for (int y = 0; y < grab.height; ++y) {
    for (int x = 0; x < grab.width; ++x) image.setPixel(x, y, 0xFF000000u | grab.At(x, y));
  }
  return image.save(QString::fromStdString(path.string()), "PNG") ? path : std::filesystem::path();
}

}  // namespace x_testing
