// What the desktop client's listeners cost on the read thread, beside a bare reader doing the same work.
//
//   bench_client [iterations]
//
// Times, in one run and in turns: the parse and post of a two-row "DirQueryResult" and of a "CallInfo" notice by
// the tray client's listener (the object taken and freed as its handler would), and the same texts read by a bare
// reader: split into its Name=Value lines, the rows' keys grouped by their "#n", the result posted to the same
// window as an owned object and taken back. What each side posted is checked against the text it read (the rows'
// names and numbers, the call's id, state and caller): a wrong or missing object fails the run. The goal: the
// listener's p50 within twice the bare reader's.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "bench/common/Verdict.h"
#include "client/messaging/DirectoryResults.h"
#include "client/messaging/LineMessages.h"
#include "client/messaging/Listeners.h"
#include "client/messaging/WindowMessages.h"
#include "client/shell/MyTrayDlg.h"
#include "ipc/src/ISIPora.h"
#include "platform/loop/window.h"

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

// The bare reader's result: the text's Name=Value lines, and the rows' values by their "#n".
struct BareText {
  std::vector<std::pair<std::string, std::string>> values;
  std::map<int, std::vector<std::pair<std::string, std::string>>> rows;
};
constexpr uint32_t kBareMessage = 0x7ff0;  // a number none of the client's window messages uses

void BareRead(platform::WindowHandle window, const char* text) {
  auto read = std::make_unique<BareText>();
  for (const char* line = text; *line;) {
    const char* end = std::strstr(line, "\r\n");
    if (!end) end = line + std::strlen(line);
    if (const char* equals = static_cast<const char*>(std::memchr(line, '=', static_cast<size_t>(end - line)))) {
      std::string name(line, equals), value(equals + 1, end);
      size_t hash = name.find('#');
      if (hash != std::string::npos) {
        read->rows[std::atoi(name.c_str() + hash + 1)].emplace_back(name.substr(0, hash), value);
      } else {
        read->values.emplace_back(std::move(name), std::move(value));
      }
    }
    line = *end ? end + 2 : end;
  }
  platform::PostOwnedMessage(window, kBareMessage, std::move(read));
}

// A tray window whose handler takes each posted object and frees it.
class DrainedWindow {
 public:
  size_t bareRows = 0;  // the rows the bare reader's results carried
  size_t wrong = 0;     // objects whose content is not what the text said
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
      if (message == WM_GETCONTACT_QUERY_RESULT) {
        auto result = platform::TakePostedObject<ComboQueryResultMessage>(handle(), wparam);
        wrong += !result || !RowsAsSent(*result);
      } else if (message == WM_LINE_OFFERING) {
        auto call = platform::TakePostedObject<CallInfoMessage>(handle(), wparam);
        wrong += !call || call->call_id != 42 || call->call_state != 2 || call->caller_number != "1002";
      } else if (message == kBareMessage) {
        auto read = platform::TakePostedObject<BareText>(handle(), wparam);
        bareRows += read ? read->rows.size() : 0;
        wrong += !read || read->values.empty() || read->values.front().first != "ViewClass";
      } else {
        ++wrong;
      }
    }
    return posted.size();
  }

 private:
  // The two rows of kTwoRows, in their order.
  static bool RowsAsSent(const ComboQueryResultMessage& result) {
    const ContactInfo* first = result.contacts.get(0);
    const ContactInfo* second = result.contacts.get(1);
    return result.contacts.count() == 2 && first && second && first->m_displayName == "Smith, Anna" &&
           first->m_businessPhone == "1001" && second->m_displayName == "Jones, Bob" &&
           second->m_businessPhone == "1002";
  }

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
    return bench::kExitUsage;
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
  // Each iteration times the listener and the bare reader on the same text, the first of the two turning.
  std::vector<double> samples[4];
  auto timed = [&](std::vector<double>& into, auto work) {
    auto start = Clock::now();
    work();
    posts += window.Drain();
    into.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  };
  for (int i = 0; i < iterations; ++i) {
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == (i % 2 == 0)) {
        timed(samples[0], [&] { data.OnMessage(directory.get(), rows.get(), i); });
        timed(samples[1], [&] { data.OnNotification(controller.get(), phoneEvent, call.get(), i); });
      } else {
        timed(samples[2], [&] { BareRead(window.handle(), kTwoRows); });
        timed(samples[3], [&] { BareRead(window.handle(), kCallInfo); });
      }
    }
  }
  phoneEvent->Release();
  bench::Verdict verdict;
  const bool lost = posts != static_cast<size_t>(4 * iterations) ||
                    window.bareRows != static_cast<size_t>(2 * iterations) || window.wrong > 0;
  if (lost) {
    std::printf("%zu objects posted (%zu of them wrong) and %zu rows read, not %d and %d\n", posts, window.wrong,
                window.bareRows, 4 * iterations, 2 * iterations);
  }
  Stats dir = Summarize(samples[0]), notice = Summarize(samples[1]), bareDir = Summarize(samples[2]),
        bareNotice = Summarize(samples[3]);

  constexpr double kGoal = 2.0;
  std::printf("%-40s %10s %10s %10s %10s %8s %8s %5s\n", "", "p50 (us)", "p95 (us)", "bare p50", "bare p95",
              "p50 x", "goal", "met");
  for (auto [what, ours, bare] : {std::tuple{"two-row DirQueryResult, parse and post", dir, bareDir},
                                  std::tuple{"CallInfo notice, parse and post", notice, bareNotice}}) {
    double ratio = bare.p50Us > 0 ? ours.p50Us / bare.p50Us : 0.0;
    std::printf("%-40s %10.2f %10.2f %10.2f %10.2f %8.2f %8.1f %5s\n", what, ours.p50Us, ours.p95Us, bare.p50Us,
                bare.p95Us, ratio, kGoal, verdict.Row(what, ratio <= kGoal, lost));
  }
  std::printf("%d iterations, listener and bare reader in turns; goal: listener p50 <= %.0fx the bare reader's\n",
              iterations, kGoal);
  return verdict.Finish();
}
