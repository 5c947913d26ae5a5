// How long a call's state takes from the call controller's NOTIFY to the add-ins' line boxes, beside a bare hub
// client subscribed to the same event.
//
//   bench_addins [notices]
//
// Five toolbars, each sited in a rebar of an offscreen window of this process as a browser window sites it, and
// the mail add-in connected to a mail client's objects in the same process (its calls from the read thread run
// on this thread's loop, as in the mail client) log in to zvLSS (started as a service in a private machine root);
// the scripted call controller answers their line queries and publishes CallState notices on the phone's event
// at 50 a second. Timed per notice: from the publication to the new text in each toolbar's line box, in the
// add-in's line box, and to the NOTIFY reaching a plain hub client (the floor). Each line box is stamped where
// its own text changes (the toolbar's combo box model, the add-in's control), not by a loop that looks at both.
// The goals: the toolbars' p99 at most 5 ms above the floor's; the add-in's p99 at most 5 ms above the floor's
// too, since the toolbars wait behind the add-in on the one window thread and a slow add-in slows them alike; and
// the add-in's p99 at most twice the toolbars'. A notice that did not reach every box fails every row. Printed
// too: the longest time one call of the add-in's listener held its connection's read thread.
#include <QAbstractItemModel>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "addincommon/Configure.h"
#include "bench/common/Verdict.h"
#include "addincommon/PhoneLine.h"
#include "browsertoolbar/StockBar.h"
#include "mailaddin/Addin.h"
#include "platform/browser/browser.h"
#include "platform/loop/thread_loop.h"
#include "platform/office/model.h"
#include "platform/ui/common_controls.h"
#include "platform/ui/window.h"
#include "testing/callcontroller/ScriptedController.h"
#include "testing/fixtures.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace cc_testing = callcontroller_testing;
namespace ls = line_state;

constexpr const char* kPhone = "SEP0001";
constexpr int kWindows = 5;
constexpr int kPerSecond = 50;
constexpr double kGoalMs = 5.0;
constexpr double kAddinGoalRatio = 2.0;

bool Pump(const std::function<bool()>& done, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return true;
}

void WriteSettings() {
  std::filesystem::create_directories(std::filesystem::path(Configure::GetIEToolbarLogFile()).parent_path());
  std::filesystem::create_directories(std::filesystem::path(Configure::GetSettingsFilePath()).parent_path());
  // Logging at ERROR only: the measured path is the toolbar's, not its log file's.
  testing_support::WriteFile(Configure::GetSettingsFilePath(),
                             "<XKU><Servers><sipaccount><siploginname>bench</siploginname>"
                             "<sippassword isEncrypted=\"0\">Sip-Word</sippassword></sipaccount>"
                             "<config servermode=\"0\"/></Servers><Debug writelog=\"1\" level=\"1\"/></XKU>\n");
}

// One browser window: an offscreen top window, its rebar, and the toolbar band sited in it.
class BrowserWindow {
 public:
  bool Open() {
    auto* widget = new QWidget;
    widget->resize(900, 80);
    window_ = platform::ui::AdoptWidget(widget);
    rebar_ = std::make_unique<platform::browser::Rebar>(window_);
    browser_ = platform::com::MakeObject<platform::browser::WebBrowser>(platform::browser::BrowserHost{});
    site_ = platform::com::MakeObject<platform::browser::BandSite>(rebar_->Window(), browser_,
                                                                   [](platform::com::IUnknown*, bool) {});
    band_ = platform::com::MakeObject<CStockBar>();
    if (band_->SetSite(static_cast<platform::browser::IOleWindow*>(site_.get())) != platform::com::S_OK) return false;
    platform::browser::RebarBandInfo info;
    info.mask = platform::browser::RBBIM_STYLE | platform::browser::RBBIM_CHILD | platform::browser::RBBIM_IDEALSIZE;
    info.style = platform::browser::RBBS_USECHEVRON | platform::browser::RBBS_BREAK;
    band_->GetWindow(&info.child);
    info.idealWidth = static_cast<uint32_t>(band_->Toolbar().GetIdealWidth());
    rebar_->AddBand(info);
    band_->ShowDW(true);
    toolbar().SetProcessingObserver([this](const char* method, Message*) {
      if (std::string(method) == "CMFToolbar::ProcessLineQuery") ++lineAnswers_;
    });
    // The line box's items live in its combo box: the stamp is taken as the toolbar puts the new text in.
    QWidget* outer = platform::ui::WidgetOf(toolbar().m_LineBox.GetHandle());
    auto* combo = outer ? outer->findChild<QComboBox*>(QStringLiteral("ComboBox")) : nullptr;
    if (!combo) return false;
    QAbstractItemModel* model = combo->model();
    QObject::connect(model, &QAbstractItemModel::rowsInserted, model, [this] { Stamp(); });
    QObject::connect(model, &QAbstractItemModel::dataChanged, model, [this] { Stamp(); });
    widget->show();
    return true;
  }
  // The text the next stamp waits for; forgets the last stamp.
  void Expect(const std::string& text) {
    expected_ = text;
    seen_.reset();
  }
  std::optional<Clock::time_point> Seen() const { return seen_; }
  void Close() {
    if (!band_) return;
    band_->ShowDW(false);
    band_->CloseDW(0);
    band_->SetSite(nullptr);
    rebar_->RemoveBand(band_->Toolbar().GetHandle());
    band_.Reset();
    site_.Reset();
    browser_.Reset();
    rebar_.reset();
    platform::ui::DestroyWindow(window_);
  }
  CMFToolbar& toolbar() { return band_->Toolbar(); }
  // Asks the controller for the phone's lines, which also subscribes the toolbar to the phone's event.
  void QueryLines() {
    PhoneSettingsRecord phone;
    phone.phoneName = kPhone;
    phone.serverAddress = "10.0.0.5";
    toolbar().m_Phones = {phone};
    if (toolbar().m_nConnectionStep == 0) toolbar().m_nConnectionStep = 5;
    toolbar().QueryPhonelines();
  }
  int LineAnswers() const { return lineAnswers_; }
  // The text of the line box's first entry.
  std::string LineText() {
    HWND box = toolbar().m_LineBox.GetHandle();
    if (platform::ui::ComboExGetCount(box) < 1) return {};
    platform::ui::ComboExItem item;
    platform::ui::ComboExGetItem(box, 0, item);
    return QString::fromStdU16String(item.text).toStdString();
  }

 private:
  HWND window_{};
  std::unique_ptr<platform::browser::Rebar> rebar_;
  platform::com::Ptr<platform::browser::WebBrowser> browser_;
  platform::com::Ptr<platform::browser::BandSite> site_;
  platform::com::Ptr<CStockBar> band_;
  int lineAnswers_ = 0;
  std::string expected_;
  std::optional<Clock::time_point> seen_;

  void Stamp() {
    if (!seen_ && !expected_.empty() && LineText() == expected_) seen_ = Clock::now();
  }
};

// The mail client: its objects, with the add-in connected to them as at the client's start. The toolbars and the
// add-in share one copy of the add-ins' common code here (one log front end); both log errors only.
class MailClient {
 public:
  bool Open() {
    app_ = platform::com::MakeObject<platform::office::Application>(u"14.0.4760.1000", true);
    addin_ = platform::com::MakeObject<mailaddin::CAddin>();
    addin_->SetInvokeObserver([this](int32_t id, const std::string&) {
      if (id == mailaddin::kDispProcessLineQuery) ++lineAnswers_;
    });
    // Every change of a control is told to the host: the stamp is taken as the add-in changes its line box.
    auto& hooks = app_->Hooks();
    hooks.changed = [this, before = hooks.changed] {
      if (before) before();
      if (!seen_ && !expected_.empty() && addin_ && LineText() == expected_) seen_ = Clock::now();
    };
    return addin_->OnConnection(static_cast<platform::office::IApplication*>(app_.get()),
                                platform::office::kConnectAtStartup, nullptr) == platform::com::S_OK &&
           addin_->LineBox();
  }
  void Close() {
    if (!addin_) return;
    addin_->OnDisconnection(platform::office::kDisconnectHostShutdown);
    addin_.Reset();
    app_.Reset();
  }
  mailaddin::CAddin& addin() { return *addin_.get(); }
  void QueryLines() {
    PhoneSettingsRecord phone;
    phone.phoneName = kPhone;
    phone.serverAddress = "10.0.0.5";
    addin_->m_Phones = {phone};
    if (addin_->m_nConnectionStep == 0) addin_->m_nConnectionStep = 5;
    addin_->QueryPhonelines();
  }
  int LineAnswers() const { return lineAnswers_; }
  void Expect(const std::string& text) {
    expected_ = text;
    seen_.reset();
  }
  std::optional<Clock::time_point> Seen() const { return seen_; }
  // The text of the line box's first item.
  std::string LineText() {
    const auto& box = addin_->LineBox();
    if (!box || box->ListCount() < 1) return {};
    return platform::office::Utf8(box->List(1));
  }
  // The longest call of the add-in's data listener since the last time asked, in milliseconds.
  double TakeLongestReadThreadHoldMs() {
    return addin_->m_pDataListener ? addin_->m_pDataListener->TakeLongestCallMicroseconds() / 1000.0 : 0.0;
  }

 private:
  platform::com::Ptr<platform::office::Application> app_;
  platform::com::Ptr<mailaddin::CAddin> addin_;
  int lineAnswers_ = 0;
  std::string expected_;
  std::optional<Clock::time_point> seen_;
};

cc_testing::Call Outgoing(int state, int callId) {
  cc_testing::Call call;
  call.phone = kPhone;
  call.lineId = 10;
  call.buttonId = 1;
  call.state = state;
  call.callId = callId;
  call.type = "Outbound";
  call.callerNumber = "2001";
  call.calledName = "Bob";
  call.calledNumber = "5551234";
  return call;
}

// A call's life, and the text the line box shows at each step.
struct Step {
  int state;
  const char* text;
};
const Step kCycle[] = {{ls::kDialTone, "2001 Dial Tone... - Line 2001"},
                       {ls::kRingBack, "Ring back... - Bob [5551234] - Line 2001"},
                       {ls::kConnected, "Connected... - Bob [5551234] - Line 2001"},
                       {ls::kIdle, "2001 - Idle"}};

struct Stats {
  double p50Ms = 0, p99Ms = 0;
};

Stats Summarize(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[std::min(samples.size() - 1, samples.size() * 99 / 100)]};
}

double MsSince(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

int Run(int notices) {
  testing_support::TempRoot root;
  hub_testing::HubService hub;
  if (!hub.Ready()) {
    std::fprintf(stderr, "hub: not ready: %s\n", hub.Status().c_str());
    return 1;
  }
  WriteSettings();

  cc_testing::ScriptedController cc;
  std::vector<cc_testing::LineAnswer> lines{cc_testing::Button(0, 1, kPhone)};
  lines[0]
      .Set("LineID", "10")
      .Set("ButtonID", "1")
      .Set("Name", "2001")
      .Set("ButtonFunction", "0")
      .Set("ButtonLabel", "")
      .Set("AutoSelectButton", "-1");
  cc.SetButtons(lines);

  // The add-in's calls from other threads run on this thread's loop, woken through Qt's event queue.
  platform::ThreadLoop loop;
  loop.SetWake([&loop] { QMetaObject::invokeMethod(QCoreApplication::instance(), [&loop] { loop.RunPending(); },
                                                   Qt::QueuedConnection); });
  MailClient mail;
  if (!mail.Open()) {
    std::fprintf(stderr, "the mail add-in could not build its bar\n");
    return 1;
  }

  std::vector<std::unique_ptr<BrowserWindow>> windows;
  for (int i = 0; i < kWindows; ++i) {
    windows.push_back(std::make_unique<BrowserWindow>());
    if (!windows.back()->Open()) {
      std::fprintf(stderr, "window %d: the band could not be sited\n", i);
      return 1;
    }
  }
  auto closeAll = [&] {
    for (auto& window : windows) window->Close();
    mail.Close();
  };
  if (!Pump([&] {
        return mail.addin().m_bLocalSipServerUp &&
               std::all_of(windows.begin(), windows.end(), [](auto& w) { return w->toolbar().m_bLocalSipServerUp; });
      }, 20000) ||
      !cc.LogIn(hub.Port())) {
    std::fprintf(stderr, "the toolbars or the controller could not log in\n");
    closeAll();
    return 1;
  }
  for (auto& window : windows) window->QueryLines();
  mail.QueryLines();
  if (!Pump([&] {
        return mail.LineAnswers() >= 1 && mail.LineText() == "2001 - Idle" &&
               std::all_of(windows.begin(), windows.end(), [](auto& w) {
                 return w->LineAnswers() >= 1 && w->LineText() == "2001 - Idle";
               });
      }, 20000)) {
    std::fprintf(stderr, "the toolbars or the add-in did not show the phone's line (add-in: \"%s\")\n",
                 mail.LineText().c_str());
    closeAll();
    return 1;
  }

  // The floor: a plain client subscribed to the phone's event, stamping each NOTIFY as it comes.
  hub_testing::HubParty floor("bench_floor");
  std::atomic<int64_t> floorStamp{0};
  std::atomic<int> floorCount{0};
  floor.SetObserver([&](const hub_testing::Frame& frame) {
    if (frame.kind != hub_testing::FrameKind::kNotify) return;
    floorStamp = Clock::now().time_since_epoch().count();
    ++floorCount;
  });
  const std::string event = std::string(cc_testing::kPhoneEventPrefix) + kPhone;
  if (!floor.LogInAuthorized(hub.Port())) {
    std::fprintf(stderr, "floor: could not log in\n");
    closeAll();
    return 1;
  }
  hub_testing::Sent subscribed = floor.Subscribe(cc_testing::kCallController, event);
  if (!subscribed.ok() || !floor.WaitResponse(subscribed.cseq, 200, nullptr, 5000)) {
    std::fprintf(stderr, "floor: the subscription was not accepted\n");
    closeAll();
    return 1;
  }

  // The log-in and the line query held the read thread while this thread was busy opening the windows.
  const double setupHoldMs = mail.TakeLongestReadThreadHoldMs();
  std::vector<double> toolbarMs, addinMs, floorMs;
  int lost = 0;
  const auto period = std::chrono::microseconds(1000000 / kPerSecond);
  auto next = Clock::now();
  for (int n = 0; n < notices; ++n) {
    const Step& step = kCycle[n % 4];
    const int callId = 100 + n / 4;
    // Paced at 50 a second; the window thread keeps running its events while it waits.
    Pump([&] { return Clock::now() >= next; }, 1000);
    next += period;
    const int floorBefore = floorCount;
    for (auto& window : windows) window->Expect(step.text);
    mail.Expect(step.text);
    const auto start = Clock::now();
    if (!cc.PublishToPhone(kPhone, cc_testing::CallText("CallState", Outgoing(step.state, callId))).ok()) {
      ++lost;
      continue;
    }
    // The window thread runs the toolbars' and the add-in's work until each has stamped its own change.
    bool all = Pump([&] {
      return mail.Seen() &&
             std::all_of(windows.begin(), windows.end(), [](auto& w) { return w->Seen().has_value(); });
    }, 2000);
    bool floorSeen = Pump([&] { return floorCount > floorBefore; }, 2000);
    if (!all || !floorSeen) {
      ++lost;
      if (lost == 1 && !all) std::fprintf(stderr, "not shown: \"%s\" (first box: \"%s\", add-in: \"%s\")\n",
                                          step.text, windows[0]->LineText().c_str(), mail.LineText().c_str());
      continue;
    }
    for (auto& window : windows) toolbarMs.push_back(MsSince(start, *window->Seen()));
    addinMs.push_back(MsSince(start, *mail.Seen()));
    floorMs.push_back(MsSince(start, Clock::time_point(Clock::duration(floorStamp.load()))));
  }
  const double longestHoldMs = mail.TakeLongestReadThreadHoldMs();
  closeAll();

  Stats bar = Summarize(toolbarMs), bare = Summarize(floorMs), addin = Summarize(addinMs);
  bench::Verdict verdict;
  const bool lostAny = lost > 0 || toolbarMs.empty() || addinMs.empty();
  std::printf("%d CallState notices at %d a second, %d browser windows and one mail client, %d lost\n", notices,
              kPerSecond, kWindows, lost);
  std::printf("%-46s %9s %9s %10s %12s %8s\n", "", "p50 (ms)", "p99 (ms)", "p99 ratio", "p99 - floor", "met");
  std::printf("%-46s %9.3f %9.3f %10s %12s %8s\n", "floor: bare hub client, NOTIFY received", bare.p50Ms,
              bare.p99Ms, "1.00", "-", "-");
  auto row = [&](const char* what, const Stats& side) {
    char ratio[32], diff[32];
    std::snprintf(ratio, sizeof ratio, "%.2f", bare.p99Ms > 0 ? side.p99Ms / bare.p99Ms : 0.0);
    std::snprintf(diff, sizeof diff, "%+.3f ms", side.p99Ms - bare.p99Ms);
    std::printf("%-46s %9.3f %9.3f %10s %12s %8s\n", what, side.p50Ms, side.p99Ms, ratio, diff,
                verdict.Row(what, side.p99Ms - bare.p99Ms <= kGoalMs, lostAny));
  };
  row("toolbar: line-box text updated (5 windows)", bar);
  row("mail add-in: line-box item updated", addin);
  std::printf("add-in p99 / toolbar p99: %.2f (goal <= %.0f: %s)\n", bar.p99Ms > 0 ? addin.p99Ms / bar.p99Ms : 0.0,
              kAddinGoalRatio, verdict.Row("add-in against the toolbars", addin.p99Ms <= kAddinGoalRatio * bar.p99Ms,
                                           lostAny));
  std::printf("longest hold of the add-in's IPC read thread: %.3f ms over the notices (%.3f ms while logging in)\n",
              longestHoldMs, setupHoldMs);
  std::printf("goals: the toolbars' and the add-in's p99 each at most %.0f ms above the floor's p99; add-in p99 at "
              "most %.0f times the toolbars' p99\n", kGoalMs, kAddinGoalRatio);
  return verdict.Finish();
}

}  // namespace

int main(int argc, char** argv) {
  int notices = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (notices <= 0) {
    std::fprintf(stderr, "usage: bench_addins [notices]\n");
    return bench::kExitUsage;
  }
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  char name[] = "bench_addins";
  char* qtArgv[] = {name, nullptr};
  auto* app = new QApplication(qtArgc, qtArgv);
  int status = Run(notices);
  delete app;
  return status;
}
