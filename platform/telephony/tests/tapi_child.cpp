// A second process of the same machine root: "session" initialises, makes a call and reports its reply;
// "request <number> <party>" asks the registered recipient to make a call.
#include <cstdio>
#include <cstring>

#include "platform/telephony/tests/tapi_fixture.h"

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "request") == 0) {
    std::printf("result %d\n", tapiRequestMakeCall(argv[2], "zvtest", argv[3], ""));
    return 0;
  }
  if (argc < 2 || std::strcmp(argv[1], "session") != 0) return 2;
  tapi_test::Session session;
  if (session.InitLine() != 0 || session.OpenLine(0) != 0) return 3;
  std::printf("lines %u\n", session.numLines);
  std::fflush(stdout);
  HCALL call = 0;
  int32_t id = lineMakeCall(session.line, &call, "2002", 0, nullptr);
  int at = id > 0 ? session.WaitReply(static_cast<uint32_t>(id)) : -1;
  if (at < 0) return 4;
  std::printf("reply %u\n", static_cast<uint32_t>(session.messages[at].p2));
  std::fflush(stdout);
  return call != 0 ? 0 : 5;
}
