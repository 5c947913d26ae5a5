/*
 * Drives the telephony API from a test thread and records what its callbacks deliver. The
 * constructor makes the session the thread's current one; the callback then appends each message
 * to its list, and the waits run the loop while they search that list by index. InitLine must come
 * before OpenLine, and OpenLine before MakeCall, because each uses the handle the one before
 * stored. An accepted request gives a positive id, which WaitReply matches against the reply's
 * first parameter.
 */
#include "platform/telephony/tests/tapi_fixture.h"

#include <chrono>

#include "platform/base/base.h"

namespace tapi_test {

const char* const kScript =
    "[line]\n"
    "ProviderInfo=Kestrin Brel Telephony Service Provider\n"
    "LineName=Kestrin Line 1\n"
    "DevSpecific=1;9;2;<null>;10.1.1.5\n"
    "Address=2001\n"
    "AddressDevSpecific=1;2;3;0;1;<null>;<null>;<null>;<null>;Line 1;Alice\n"
    "[line]\n"
    "ProviderInfo=Other provider\n"
    "LineName=Bad offset line\n"
    "DevSpecific=1;9;0;<null>;<null>\n"
    "BadOffset=1\n"
    "Address=3001\n"
    "[phone]\n"
    "ProviderInfo=Kestrin Brel Telephony Service Provider\n"
    "PhoneInfo=Kestrin Brel Phone Device\n"
    "PhoneName=Kestrin Brel Phone Device\n"
    "Display=Hello\n"
    "Rows=2\n"
    "Columns=20\n";

namespace {
// One session at a time can serve a thread, and a callback on a thread without one records
// nothing.
thread_local Session* current = nullptr;

void Callback(uint32_t device, uint32_t message, uintptr_t instance, uintptr_t p1, uintptr_t p2, uintptr_t p3) {
  if (current) current->messages.push_back({device, message, instance, p1, p2, p3, platform::CurrentThreadId()});
}
}  // namespace

Session::Session() : thread(platform::CurrentThreadId()) { current = this; }

Session::~Session() {
  // Shutdown comes before current is cleared, so the callback still has its session while the
  // handles are given up.
  ShutdownAll();
  current = nullptr;
}

int32_t Session::InitLine() { return lineInitialize(&lineApp, 0, &Callback, "zvtest", &numLines); }
int32_t Session::InitPhone() { return phoneInitialize(&phoneApp, 0, &Callback, "zvtest", &numPhones); }

int32_t Session::OpenLine(uint32_t device) {
  return lineOpen(lineApp, device, &line, TAPI_CURRENT_VERSION, 0, 0,
                  LINECALLPRIVILEGE_OWNER | LINECALLPRIVILEGE_MONITOR, LINEMEDIAMODE_INTERACTIVEVOICE, nullptr);
}

void Session::ShutdownAll() {
  if (lineApp) lineShutdown(lineApp);
  if (phoneApp) phoneShutdown(phoneApp);
  lineApp = phoneApp = 0;
}

int Session::WaitFor(const std::function<bool(const Message&)>& match, int timeoutMs) {
  // Kept across the loop's checks, so no message is matched twice in one wait. It starts at 0, so
  // a message that came before the wait also counts.
  size_t checked = 0;
  int found = -1;
  loop.RunUntil(
      [&] {
        for (; checked < messages.size(); ++checked)
          if (match(messages[checked])) {
            found = static_cast<int>(checked);
            return true;
          }
        return false;
      },
      timeoutMs);
  return found;
}

int Session::WaitReply(uint32_t requestId, uint32_t message, int timeoutMs) {
  return WaitFor([&](const Message& m) { return m.message == message && m.p1 == requestId; }, timeoutMs);
}

size_t Session::Count(const std::function<bool(const Message&)>& match) const {
  size_t n = 0;
  for (const Message& m : messages) n += match(m) ? 1 : 0;
  return n;
}

HCALL Session::MakeCall(const char* number) {
  HCALL call = 0;
  int32_t id = lineMakeCall(line, &call, number, 0, nullptr);
  if (id <= 0 || WaitReply(static_cast<uint32_t>(id)) < 0) return 0;
  return call;
}

}  // namespace tapi_test
