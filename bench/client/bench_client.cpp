// What the desktop client's listeners cost on the read thread, beside what one request costs on the hub.
//
//   bench_client [iterations]
//
// Times, in one run: the parse and post of a two-row "DirQueryResult" and of a "CallInfo" notice by the tray
// client's listener (the object taken and freed as its handler would), and the round trip of a MESSAGE through
// the hub (zvLSS started as a service in a private machine root) to a party that answers it. The goal: the
// listener's work below a tenth of the round trip.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "client/messaging/DirectoryResults.h"
#include "client/messaging/LineMessages.h"
#include "client/messaging/Listeners.h"
#include "client/messaging/WindowMessages.h"
#include "client/shell/MyTrayDlg.h"
#include "ipc/src/ISIPora.h"
#include "platform/loop/window.h"
#include "testing/hub/HubFixture.h"
#include "testing/hub/HubParty.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Stats {
  double p50Us = 0, p95Us = 0;
};

Stats Summarize(std::vector<double> samples) {
  if (samples.empty()) return {};
  std::sort(samples.begin(), samples.end());
  return {samples[samples.size() / 2], samples[samples.size() * 95 / 100]};
}

template <typename Work>
Stats Time(int iterations, Work work) {
  std::vector<double> samples;
  samples.reserve(static_cast<size_t>(iterations));
  for (int i = 0; i < iterations; ++i) {
    auto start = Clock::now();
    work(i);
    samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return Summarize(std::move(samples));
}

// A tray window whose handler takes each posted object and frees it.
class DrainedWindow {
 public:
  DrainedWindow()
      : registration_([this](uint32_t message, uintptr_t wparam, intptr_t) {
          std::lock_guard<std::mutex> guard(lock_);
          posted_.push_back({message, wparam});
          return true;
        }) {}
  platform::WindowHandle handle() const { return registration_.handle(); }
  size_t Drain() {
    std::vector<std::pair<uint32_t, uintptr_t>> posted;
    {
      std::lock_guard<std::mutex> guard(lock_);
      posted.swap(posted_);
    }
    for (const auto& [message, wparam] : posted) {
      if (message == WM_GETCONTACT_QUERY_RESULT) platform::TakePostedObject<ComboQueryResultMessage>(handle(), wparam);
      if (message == WM_LINE_OFFERING) platform::TakePostedObject<CallInfoMessage>(handle(), wparam);
    }
    return posted.size();
  }

 private:
  std::mutex lock_;
  std::vector<std::pair<uint32_t, uintptr_t>> posted_;
  platform::WindowRegistration registration_;
};

class NamedAgent {
 public:
  explicit NamedAgent(const char* name) : agent_(CreateSIPoraUserAgent()) { agent_->SetName(name); }
  ~NamedAgent() { agent_->Release(); }
  ISIPoraUserAgent* get() const { return agent_; }

 private:
  ISIPoraUserAgent* agent_;
};

class TextPayload {
 public:
  explicit TextPayload(const std::string& text) : payload_(CreateSIPoraPayload(4096)) {
    payload_->SetData(text.c_str(), static_cast<int>(text.size()) + 1);
  }
  ~TextPayload() { payload_->Release(); }
  ISIPoraPayload* get() const { return payload_; }

 private:
  ISIPoraPayload* payload_;
};

const char* const kTwoRows =
    "ViewClass=DirQueryResult\r\nId=zvPopup_FreeToolbar.GETCONTACT\r\nPage=1\r\nTotalResults=2\r\nTotalPages=1\r\n"
    "PKID#1=17\r\nDisplayName#1=Smith, Anna\r\nCompany#1=Kestrin\r\nDepartment#1=Sales\r\nBusinessPhone#1=1001\r\n"
    "MobilePhone#1=0170123456\r\nEmail#1=anna.smith@example.com\r\nPhonePassword#1=secret\r\n"
    "PKID#2=18\r\nDisplayName#2=Jones, Bob\r\nCompany#2=Kestrin\r\nDepartment#2=Support\r\nBusinessPhone#2=1002\r\n"
    "MobilePhone#2=0170654321\r\nEmail#2=bob.jones@example.com\r\nPhonePassword#2=secret\r\n"
    "Count=2\r\nStatus=Success\r\n";

const char* const kCallInfo =
    "ViewClass=CallInfo\r\nphone_id=SEP001\r\ncall_id=42\r\ncall_state=2\r\nis_conferenced=0\r\nis_conference=0\r\n"
    "is_transfered=0\r\nline_id=1\r\naddress_id=0\r\nId=42\r\ncall_type=Inbound\r\ncalled_number=1001\r\n"
    "called_name=Anna Smith\r\ncaller_name=Bob Jones\r\ncaller_number=1002\r\norigin=1\r\nButtonID=1\r\n"
    "RemoteMultiline=0\r\n";

}  // namespace

int main(int argc, char** argv) {
  int iterations = argc > 1 ? std::atoi(argv[1]) : 2000;
  if (iterations <= 0) {
    std::fprintf(stderr, "usage: bench_client [iterations]\n");
    return 2;
  }

  DrainedWindow window;
  CMyTrayDlg tray;
  tray.m_hWnd = window.handle();
  NamedAgent client(hub_names::kTrayClient), directory(hub_names::kDatabaseServer),
      controller(hub_names::kCallController);
  ISIPoraEvent* phoneEvent = CreateSIPoraEvent("Call.Phone.SEP001");
  MyDataListener data(&tray, nullptr);
  TextPayload rows(kTwoRows), call(kCallInfo);
  size_t posts = 0;
  Stats dir = Time(iterations, [&](int i) {
    data.OnMessage(directory.get(), rows.get(), i);
    posts += window.Drain();
  });
  Stats notice = Time(iterations, [&](int i) {
    data.OnNotification(controller.get(), phoneEvent, call.get(), i);
    posts += window.Drain();
  });
  phoneEvent->Release();
  if (posts != static_cast<size_t>(2 * iterations)) {
    std::fprintf(stderr, "the listener posted %zu objects, not %d\n", posts, 2 * iterations);
    return 1;
  }

  Stats trip;
  {
    hub_testing::HubService hub;
    if (!hub.Ready()) {
      std::fprintf(stderr, "hub: not ready: %s\n", hub.Status().c_str());
      return 1;
    }
    hub_testing::HubParty asker("bench_asker");
    hub_testing::HubParty answerer("bench_answerer", {.rules = {.answerMessages = 200}});
    if (!asker.LogInAuthorized(hub.Port()) || !answerer.LogInAuthorized(hub.Port())) {
      std::fprintf(stderr, "hub: the two clients could not log in\n");
      return 1;
    }
    int lost = 0;
    trip = Time(std::min(iterations, 1000), [&](int) {
      hub_testing::Sent sent = asker.Message("bench_answerer", kCallInfo);
      if (!sent.ok() || !asker.WaitResponse(sent.cseq, 200)) ++lost;
    });
    if (lost) std::printf("hub: %d round trips lost\n", lost);
  }

  std::printf("%-48s %10s %10s\n", "", "p50 (us)", "p95 (us)");
  std::printf("%-48s %10.1f %10.1f\n", "listener: two-row DirQueryResult, parse and post", dir.p50Us, dir.p95Us);
  std::printf("%-48s %10.1f %10.1f\n", "listener: CallInfo notice, parse and post", notice.p50Us, notice.p95Us);
  std::printf("%-48s %10.1f %10.1f\n", "hub: MESSAGE round trip", trip.p50Us, trip.p95Us);
  double worst = std::max(dir.p50Us, notice.p50Us);
  bool met = trip.p50Us > 0 && worst < 0.1 * trip.p50Us;
  std::printf("listener p50 / round trip p50 = %.3f (goal below 0.1): %s\n", trip.p50Us > 0 ? worst / trip.p50Us : 0.0,
              met ? "met" : "NOT met");
  return 0;
}
