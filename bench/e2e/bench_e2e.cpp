// What the desktop client adds to a call's two paths through the real suite, beside the same paths below it.
//
//   bench_e2e [calls]
//
// The whole suite as the end-to-end tests run it (zvPopup on a virtual display with trayer, starting the hub and
// the call controller as services, the provider at the scripted call-control server). Per call, timed:
//   dial:  from Return in the quick-search box (the number typed before) to the en-bloc digits at the server,
//          beside a plain hub client's "LineDial" to the same digits;
//   state: from the ring-out state the server sends to the call's balloon mapped on the display, beside a plain
//          subscriber of the phone's calls getting its "CallState".
// The desktop client's and the plain paths alternate call by call in one run (20 calls each by default). The
// goal: the desktop client's p50 and p99 at most twice the plain path's.
#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "testing/desktop/DesktopSuite.h"
#include "testing/fixtures.h"
#include "testing/hub/HubParty.h"
#include "testing/x/XFixture.h"

// Last: the X headers' macros (Status, None) would meet the names of the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;
using desktop_testing::DesktopSuite;
using hub_testing::Frame;
using hub_testing::FrameKind;
using hub_testing::HubParty;

constexpr int kStepMs = 15000;
constexpr double kGoal = 2.0;
constexpr int kChordMs = 1000;
// The quick-search box's title, before and after its first localisation.
constexpr char kQuickSearchTitle[] = "Enter (Name or )?Number";

double MsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct Stats {
  double p50 = 0, p99 = 0;
};

Stats Summarize(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  const size_t last = samples.size() - 1;
  return {samples[last / 2], samples[std::min(last, (samples.size() * 99 + 99) / 100 - 1)]};
}

// The display's top-level windows as they map: the benchmark's own connection, listening on the root.
class MapWatch {
 public:
  MapWatch() : display_(XOpenDisplay(nullptr)) {
    // A window may be gone before its name is read: that error is no reason to end the run.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (display_) XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  }
  ~MapWatch() {
    if (display_) XCloseDisplay(display_);
  }
  bool ok() const { return display_ != nullptr; }
  // Forgets what mapped so far.
  void Drain() {
    XSync(display_, False);
    while (XPending(display_)) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }
  // Waits until a top-level window maps; its name in name.
  bool WaitMapped(std::string& name, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MapNotify) {
          name = NameOf(event.xmap.window);
          return true;
        }
      }
      const int fd = ConnectionNumber(display_);
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(fd, &readable);
      timeval wait{0, 20000};
      select(fd + 1, &readable, nullptr, nullptr, &wait);
    }
    return false;
  }
  // A key pressed and released on the display, as the keyboard would.
  void Press(KeySym key) {
    const KeyCode code = XKeysymToKeycode(display_, key);
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XFlush(display_);
  }

 private:
  std::string NameOf(Window window) {
    char* name = nullptr;
    std::string text;
    if (XFetchName(display_, window, &name) && name) text = name;
    if (name) XFree(name);
    return text;
  }
  Display* display_;
};

// The first visible window of that name, as xdotool finds it; empty when none shows.
std::string WindowNamed(const std::string& name) {
  testing_support::Child search("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "^" + name + "$"});
  std::string line;
  const bool found = search.ReadLine(line, 5000);
  search.Wait(5000);
  return found ? line : std::string();
}

bool IsState(const Frame& f, int state) {
  return f.kind == FrameKind::kNotify && f.Text().find("ViewClass=CallState\r\n") != std::string::npos &&
         f.Text().find("\r\ncall_state=" + std::to_string(state) + "\r\n") != std::string::npos;
}

class Bench {
 public:
  bool Start() {
    if (!suite_.Start()) return Fail("the suite did not start: " + suite_.Failure());
    if (!suite_.WaitLinesAcquired()) return Fail("the lines were not acquired");
    // The display is the suite's own, up now.
    watch_ = std::make_unique<MapWatch>();
    if (!watch_->ok()) return Fail("no display connection");
    if (!party_.LogInAuthorized(suite_.HubPort())) return Fail("the plain client did not log in");
    const auto subscribed = party_.Subscribe("zvCallController", std::string("Call.Phone.") + desktop_testing::kPhoneName);
    if (!subscribed.ok() || !party_.WaitResponse(subscribed.cseq, 200, nullptr, kStepMs))
      return Fail("the plain subscriber was not granted the phone's calls");
    // The phone takes calls once its line has come up at the server: a dial that is refused is tried again.
    const std::string number = "5550000";
    for (int attempt = 0; attempt < 30; ++attempt) {
      party_.Message("zvCallController", "ViewClass=LineDial\r\nline_id=-1\r\nNumber=" + number + "\r\n");
      if (suite_.Server().WaitLine("command enbloc " + number, 3000)) return HangUp();
    }
    return Fail("the first call never reached the server");
  }

  bool DesktopCall(const std::string& number) {
    // A hot key is a chord of the keys pressed within a second of its first (the client's chord timer): the last
    // call's chord, which began with its Pause, must be over before this Pause starts one of its own. The client
    // tells nothing when it ends, so the run keeps the pace.
    std::this_thread::sleep_until(lastPause_ + std::chrono::milliseconds(kChordMs + 100));
    lastPause_ = Clock::now();
    x_testing::Xdotool({"key", "Pause"});
    std::string box;
    if (!testing_support::WaitUntil([&] { return !(box = WindowNamed(kQuickSearchTitle)).empty(); }, kStepMs))
      return Fail("the quick-search box did not show for " + number + "; the log's end: " +
                  suite_.Log().substr(suite_.Log().size() > 3000 ? suite_.Log().size() - 3000 : 0));
    x_testing::Xdotool({"windowfocus", "--sync", box});
    x_testing::Xdotool({"type", "--delay", "20", number});
    const auto pressed = Clock::now();
    watch_->Press(XK_Return);
    if (!suite_.Server().WaitLine("command enbloc " + number, kStepMs)) return Fail("no digits from the box");
    desktopDial_.push_back(MsSince(pressed));
    watch_->Drain();
    const auto sent = Clock::now();
    if (!suite_.Server().Command("state ringout")) return Fail("the server did not send ring-out");
    // The call's balloon is the window that maps next.
    if (!watch_->WaitMapped(balloonName_, kStepMs)) return Fail("no balloon for " + number);
    desktopState_.push_back(MsSince(sent));
    return HangUp();
  }

  bool PlainCall(const std::string& number) {
    const auto dialled = Clock::now();
    party_.Message("zvCallController", "ViewClass=LineDial\r\nline_id=-1\r\nNumber=" + number + "\r\n");
    if (!suite_.Server().WaitLine("command enbloc " + number, kStepMs)) return Fail("no digits from the client");
    plainDial_.push_back(MsSince(dialled));
    const size_t before = party_.Count([](const Frame& f) { return IsState(f, kRingBack); });
    const auto sent = Clock::now();
    if (!suite_.Server().Command("state ringout")) return Fail("the server did not send ring-out");
    if (!party_.WaitCount([](const Frame& f) { return IsState(f, kRingBack); }, before + 1, kStepMs))
      return Fail("no CallState for " + number);
    plainState_.push_back(MsSince(sent));
    return HangUp();
  }

  void Report() const {
    const Stats dd = Summarize(desktopDial_), pd = Summarize(plainDial_);
    const Stats ds = Summarize(desktopState_), ps = Summarize(plainState_);
    std::printf("%-46s %8s %8s\n", "path (ms)", "p50", "p99");
    std::printf("%-46s %8.2f %8.2f\n", "dial: Return in the quick-search box", dd.p50, dd.p99);
    std::printf("%-46s %8.2f %8.2f\n", "dial: plain client's LineDial", pd.p50, pd.p99);
    std::printf("%-46s %8.2f %8.2f\n", "state: ring-out to the balloon mapped", ds.p50, ds.p99);
    std::printf("%-46s %8.2f %8.2f\n", "state: ring-out to the plain CallState", ps.p50, ps.p99);
    auto ratio = [](double desk, double plain) { return plain > 0 ? desk / plain : 0; };
    std::printf("ratios (desktop / plain): dial p50 %.2f p99 %.2f, state p50 %.2f p99 %.2f (goal <= %.1f)\n",
                ratio(dd.p50, pd.p50), ratio(dd.p99, pd.p99), ratio(ds.p50, ps.p50), ratio(ds.p99, ps.p99), kGoal);
    const bool met = ratio(dd.p50, pd.p50) <= kGoal && ratio(dd.p99, pd.p99) <= kGoal &&
                     ratio(ds.p50, ps.p50) <= kGoal && ratio(ds.p99, ps.p99) <= kGoal;
    std::printf("goal %s over %zu calls each (the last balloon's window: \"%s\")\n", met ? "met" : "not met",
                desktopDial_.size(), balloonName_.c_str());
  }
  const std::string& Failure() const { return failure_; }

 private:
  static constexpr int kRingBack = 0x20, kIdle = 0x1;
  // The server puts the phone on hook; the call is over once the controller reports it idle.
  bool HangUp() {
    const size_t before = party_.Count([](const Frame& f) { return IsState(f, kIdle); });
    if (!suite_.Server().Command("state onhook")) return Fail("the server did not hang up");
    if (!party_.WaitCount([](const Frame& f) { return IsState(f, kIdle); }, before + 1, kStepMs))
      return Fail("the call did not end");
    return true;
  }
  bool Fail(const std::string& why) {
    failure_ = why;
    return false;
  }

  DesktopSuite suite_;
  std::unique_ptr<MapWatch> watch_;
  HubParty party_{"zvBenchPlainClient"};
  std::vector<double> desktopDial_, plainDial_, desktopState_, plainState_;
  std::string failure_;
  std::string balloonName_;
  Clock::time_point lastPause_{};
};

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  Bench bench;
  bool ok = bench.Start();
  for (int i = 0; ok && i < calls; ++i) {
    ok = bench.DesktopCall(std::to_string(5551000 + i)) && bench.PlainCall(std::to_string(5552000 + i));
  }
  if (!ok) {
    std::fprintf(stderr, "bench_e2e: %s\n", bench.Failure().c_str());
    return 1;
  }
  bench.Report();
  return 0;
}
