// A telephony session of a test thread: its loop, its application handles, and every message its
// callbacks got, with the thread each came on.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/loop/thread_loop.h"
#include "platform/telephony/tapi.h"

namespace tapi_test {

struct Message {
  uint32_t device, message;
  uintptr_t instance, p1, p2, p3;
  uint32_t thread;
};

extern const char* const kScript;  // two lines (the second with a bad offset) and a phone

class Session {
 public:
  Session();  // on the thread that will initialise
  ~Session();
  int32_t InitLine();
  int32_t InitPhone();
  int32_t OpenLine(uint32_t device = 0);
  void ShutdownAll();

  // Runs the loop until a message matches (it stays in the list); its index, or -1 on time-out.
  int WaitFor(const std::function<bool(const Message&)>& match, int timeoutMs = 5000);
  int WaitReply(uint32_t requestId, uint32_t message = LINE_REPLY, int timeoutMs = 5000);
  size_t Count(const std::function<bool(const Message&)>& match) const;
  // Makes a call with the fake's default behaviour and waits for its reply; 0 on failure.
  HCALL MakeCall(const char* number = "2002");

  platform::ThreadLoop loop;
  std::vector<Message> messages;
  HLINEAPP lineApp = 0;
  HPHONEAPP phoneApp = 0;
  uint32_t numLines = 0, numPhones = 0;
  HLINE line = 0;
  uint32_t thread;
};

}  // namespace tapi_test
