// What the desktop client adds to a call's two paths through the real suite, beside the same paths below it.
//
//   bench_e2e [calls]
//
// The whole suite as the end-to-end tests run it (zvPopup on a virtual display with trayer, starting the hub and
// the call controller as services, the provider at the scripted call-control server). Per call, timed:
//   dial:  from Return in the quick-search box (the number typed before) to the en-bloc digits at the server,
//          beside a plain hub client's "LineDial" to the same digits;
//   state: from the ring-out state the server sends to the call's ring-back balloon mapped on the display (the
//          window of the ring-back balloon's title, with the client's log naming the call's number after the
//          ring-out), beside a plain subscriber of the phone's calls getting its "CallState" and then mapping a
//          bare window of the toolkit the client draws with, of the last balloon's size: no window of the client
//          can map faster than the toolkit maps a bare one.
// The desktop client's and the plain paths alternate call by call in one run (100 calls each by default), the
// side that goes first turning each round, at one pace: every call's timed step comes the same time after the
// last hang-up (the quiet the client's hot-key chord needs, then the time the desktop call took to open its box
// and type the number). The goal: the desktop client's p50 and p99 at most twice the plain path's.
#include <sys/select.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <QApplication>
#include <QWidget>

#include "bench/common/Verdict.h"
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
// Enough calls that a few milliseconds more per dial show and that the p99 is not one call: of 100 calls it is
// the second slowest, so that a single call the loaded machine stalls (both kinds of call meet such stalls, some
// 50 to 190 ms) decides nothing.
constexpr int kDefaultCalls = 100;
// The ring-back balloon's title for a called number without a name; the "Dialing..." balloon comes before it.
constexpr char kRingBackTitle[] = "Unknown";
// The quick-search box's title, before and after its first localisation.
constexpr char kQuickSearchTitle[] = "Enter (Name or )?Number";
// A desktop dial slower than this has its share of the client's log printed.
constexpr double kSlowDialMs = 50;
// The plain path's bare window.
constexpr char kFloorTitle[] = "zvBenchBareWindow";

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

std::string Trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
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
  // Waits until a top-level window of that name (less the spaces a balloon pads its title with) maps; the time it
  // was seen in when.
  // Between its looks, idle runs (the benchmark's own window's toolkit) and the wait is short.
  bool WaitMapped(const std::string& name, Clock::time_point& when, int timeoutMs,
                  const std::function<void()>& idle = nullptr) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Clock::now() < deadline) {
      while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MapNotify && Trimmed(NameOf(event.xmap.window)) == name) {
          when = Clock::now();
          XWindowAttributes attributes{};
          if (XGetWindowAttributes(display_, event.xmap.window, &attributes)) {
            width_ = attributes.width;
            height_ = attributes.height;
          }
          return true;
        }
      }
      if (idle) idle();
      const int fd = ConnectionNumber(display_);
      fd_set readable;
      FD_ZERO(&readable);
      FD_SET(fd, &readable);
      timeval wait{0, idle ? 1000 : 20000};
      select(fd + 1, &readable, nullptr, nullptr, &wait);
    }
    return false;
  }
  // The size of the window WaitMapped saw last.
  int width() const { return width_; }
  int height() const { return height_; }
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
  int width_ = 0, height_ = 0;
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
    app_ = std::make_unique<QApplication>(appArgc_, appArgv_);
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
    // call's chord, which began with its Pause before the last hang-up, is over when the pace lets this one start.
    const auto paced = Pace();
    x_testing::Xdotool({"key", "Pause"});
    std::string box;
    if (!testing_support::WaitUntil([&] { return !(box = WindowNamed(kQuickSearchTitle)).empty(); }, kStepMs))
      return Fail("the quick-search box did not show for " + number + "; the log's end: " +
                  suite_.Log().substr(suite_.Log().size() > 3000 ? suite_.Log().size() - 3000 : 0));
    x_testing::Xdotool({"windowfocus", "--sync", box});
    x_testing::Xdotool({"type", "--delay", "20", number});
    const size_t beforeReturn = suite_.Log().size();
    const auto pressed = Clock::now();
    leadIn_ = pressed - paced;
    watch_->Press(XK_Return);
    if (!suite_.Server().WaitLine("command enbloc " + number, kStepMs)) return Fail("no digits from the box");
    desktopDial_.push_back(MsSince(pressed));
    // A dial far slower than the others keeps what the client logged meanwhile, to see where the time went.
    if (desktopDial_.back() > kSlowDialMs) {
      const std::string log = suite_.Log();
      slowDials_ += "call " + std::to_string(desktopDial_.size()) + ", " + std::to_string(desktopDial_.back()) +
                    " ms from Return to the digits; the client's log meanwhile:\n" +
                    log.substr(beforeReturn, std::min<size_t>(log.size() - beforeReturn, 4000)) + "\n";
    }
    // The "Dialing..." balloon may map after the ring-out is sent: only the ring-back balloon's title counts.
    watch_->Drain();
    const size_t logged = suite_.Log().size();
    const auto sent = Clock::now();
    if (!suite_.Server().Command("state ringout")) return Fail("the server did not send ring-out");
    Clock::time_point mapped;
    if (!watch_->WaitMapped(kRingBackTitle, mapped, kStepMs)) return Fail("no ring-back balloon for " + number);
    desktopState_.push_back(std::chrono::duration<double, std::milli>(mapped - sent).count());
    balloonWidth_ = watch_->width();
    balloonHeight_ = watch_->height();
    // The balloon is this call's: the client handled the ring-back of this number.
    if (!testing_support::WaitUntil([&] { return RingBackLogged(logged, number); }, kStepMs))
      return Fail("the ring-back balloon that mapped is not the one of " + number);
    return HangUp();
  }

  bool PlainCall(const std::string& number) {
    // The same pace as the desktop call: the same quiet after the last hang-up and the same lead-in.
    Pace();
    std::this_thread::sleep_for(leadIn_);
    const auto dialled = Clock::now();
    party_.Message("zvCallController", "ViewClass=LineDial\r\nline_id=-1\r\nNumber=" + number + "\r\n");
    if (!suite_.Server().WaitLine("command enbloc " + number, kStepMs)) return Fail("no digits from the client");
    plainDial_.push_back(MsSince(dialled));
    const size_t before = party_.Count([](const Frame& f) { return IsState(f, kRingBack); });
    const auto sent = Clock::now();
    if (!suite_.Server().Command("state ringout")) return Fail("the server did not send ring-out");
    if (!party_.WaitCount([](const Frame& f) { return IsState(f, kRingBack); }, before + 1, kStepMs))
      return Fail("no CallState for " + number);
    // Then a bare window of the balloon's size, made and shown as the balloon is, mapped.
    watch_->Drain();
    {
      QWidget floor(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                                 Qt::WindowStaysOnTopHint);
      floor.setWindowTitle(kFloorTitle);
      floor.resize(balloonWidth_, balloonHeight_);
      floor.show();
      Clock::time_point mapped;
      if (!watch_->WaitMapped(kFloorTitle, mapped, kStepMs, [] { QApplication::processEvents(); }))
        return Fail("the bare window did not map");
      plainState_.push_back(std::chrono::duration<double, std::milli>(mapped - sent).count());
    }
    QApplication::processEvents();
    return HangUp();
  }

  int Report() const {
    if (!slowDials_.empty()) std::fprintf(stderr, "slow desktop dials:\n%s", slowDials_.c_str());
    const Stats dd = Summarize(desktopDial_), pd = Summarize(plainDial_);
    const Stats ds = Summarize(desktopState_), ps = Summarize(plainState_);
    std::printf("%-50s %8s %8s\n", "path (ms)", "p50", "p99");
    std::printf("%-50s %8.2f %8.2f\n", "dial: Return in the quick-search box", dd.p50, dd.p99);
    std::printf("%-50s %8.2f %8.2f\n", "dial: plain client's LineDial", pd.p50, pd.p99);
    std::printf("%-50s %8.2f %8.2f\n", "state: ring-out to the balloon mapped", ds.p50, ds.p99);
    std::printf("%-50s %8.2f %8.2f\n", "state: the plain CallState, a bare window mapped", ps.p50, ps.p99);
    // Which call was the slowest of each path: the p99 of a few dozen calls is that one call.
    auto slowest = [](const std::vector<double>& samples) {
      const auto at = std::max_element(samples.begin(), samples.end());
      return at == samples.end() ? std::string("-")
                                 : "call " + std::to_string(at - samples.begin() + 1) + " (" +
                                       std::to_string(*at).substr(0, std::to_string(*at).find('.') + 3) + " ms)";
    };
    std::printf("slowest: desktop dial %s, plain dial %s, balloon %s, bare window %s\n",
                slowest(desktopDial_).c_str(), slowest(plainDial_).c_str(), slowest(desktopState_).c_str(),
                slowest(plainState_).c_str());
    auto ratio = [](double desk, double plain) { return plain > 0 ? desk / plain : 0; };
    std::printf("ratios (desktop / plain): dial p50 %.2f p99 %.2f, state p50 %.2f p99 %.2f (goal <= %.1f)\n",
                ratio(dd.p50, pd.p50), ratio(dd.p99, pd.p99), ratio(ds.p50, ps.p50), ratio(ds.p99, ps.p99), kGoal);
    bench::Verdict verdict;
    const char* dialMet = verdict.Row("dial", ratio(dd.p50, pd.p50) <= kGoal && ratio(dd.p99, pd.p99) <= kGoal);
    const char* stateMet = verdict.Row("state", ratio(ds.p50, ps.p50) <= kGoal && ratio(ds.p99, ps.p99) <= kGoal);
    std::printf("goal met: dial %s, state %s; over %zu calls each, the sides in turn, every timed step %d ms after "
                "the last hang-up plus the desktop call's lead-in (last %.0f ms)\n", dialMet, stateMet,
                desktopDial_.size(), kChordMs + 100, std::chrono::duration<double, std::milli>(leadIn_).count());
    return verdict.Finish();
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
    hungUp_ = Clock::now();
    return true;
  }
  // Waits out the quiet after the last hang-up; when it ended.
  Clock::time_point Pace() {
    std::this_thread::sleep_until(hungUp_ + std::chrono::milliseconds(kChordMs + 100));
    return Clock::now();
  }
  // The client's log, from offset on, has its ring-back handling and then a line with the number.
  bool RingBackLogged(size_t offset, const std::string& number) const {
    const std::string log = suite_.Log();
    const size_t ringBack = log.find("[CMyTrayDlg::ProcessLineRingBack]", offset);
    return ringBack != std::string::npos && log.find(number, ringBack) != std::string::npos;
  }
  bool Fail(const std::string& why) {
    failure_ = why;
    return false;
  }

  DesktopSuite suite_;
  std::unique_ptr<MapWatch> watch_;
  // The toolkit of the bare window, on the suite's display (gone before the suite).
  int appArgc_ = 1;
  char appName_[10] = "bench_e2e";
  char* appArgv_[2] = {appName_, nullptr};
  std::unique_ptr<QApplication> app_;
  int balloonWidth_ = 300, balloonHeight_ = 120;  // the last ring-back balloon's; a first guess before one
  HubParty party_{"zvBenchPlainClient"};
  std::vector<double> desktopDial_, plainDial_, desktopState_, plainState_;
  std::string failure_;
  std::string slowDials_;
  Clock::time_point hungUp_{};
  Clock::duration leadIn_{};
};

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : kDefaultCalls;
  if (argc > 2 || calls < 1) {
    std::fprintf(stderr, "usage: bench_e2e [calls]\n");
    return bench::kExitUsage;
  }
  Bench bench;
  bool ok = bench.Start();
  // The desktop call goes first in even rounds (the plain call's first lead-in is the desktop call's).
  for (int i = 0; ok && i < calls; ++i) {
    const std::string desktop = std::to_string(5551000 + i), plain = std::to_string(5552000 + i);
    ok = i % 2 == 0 ? bench.DesktopCall(desktop) && bench.PlainCall(plain)
                    : bench.PlainCall(plain) && bench.DesktopCall(desktop);
  }
  if (!ok) {
    std::fprintf(stderr, "bench_e2e: %s\n", bench.Failure().c_str());
    return 1;
  }
  return bench.Report();
}
