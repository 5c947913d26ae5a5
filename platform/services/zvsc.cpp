// zvsc: creates, deletes, starts, stops and queries services.
//
//   zvsc create [--display TEXT] [--start auto|demand|disabled] [--account NAME] [--depend NAME]...
//               NAME PROGRAM [ARGUMENT...]
//   zvsc delete NAME | start NAME | stop NAME | query NAME
//
// Failures are printed as "[SC] <operation> FAILED <code>:" followed by the system's text; the exit status is
// then 1 (64 for a bad command line).
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "platform/services/services.h"

using namespace platform;

namespace {

int Usage() {
  std::cerr << "usage: zvsc create [--display TEXT] [--start auto|demand|disabled] [--account NAME]"
               " [--depend NAME]... NAME PROGRAM [ARGUMENT...]\n"
               "       zvsc delete|start|stop|query NAME\n";
  return 64;
}

// Both outcomes go to standard output, while Usage writes to standard error. The return value is
// the process's exit status, so main returns it unchanged.
int Result(const char* operation, long rc) {
  if (rc == ERROR_SUCCESS) {
    std::cout << "[SC] " << operation << " SUCCESS\n";
    return 0;
  }
  std::cout << "[SC] " << operation << " FAILED " << rc << ":\n\n" << ErrorText(rc) << "\n";
  return 1;
}

// The state number indexes the table directly. Slot 0 is an empty string so that 1 gives STOPPED
// and 4 gives RUNNING; 8 and above fall outside the table and give UNKNOWN.
const char* StateName(uint32_t state) {
  static const char* const kNames[] = {"",        "STOPPED",          "START_PENDING",  "STOP_PENDING",
                                       "RUNNING", "CONTINUE_PENDING", "PAUSE_PENDING", "PAUSED"};
  return state < 8 ? kNames[state] : "UNKNOWN";
}

// The name comes as a view, which need not end in a null character, so printf gets its length
// explicitly.
void Print(std::string_view name, const ServiceStatus& s) {
  std::printf("SERVICE_NAME: %.*s\n", static_cast<int>(name.size()), name.data());
  // The label depends on an exact match: a type that has further bits set besides the own-process
  // one prints as WIN32. The hexadecimal number still shows all the bits.
  std::printf("        TYPE               : %x  %s\n", s.serviceType,
              s.serviceType == SERVICE_WIN32_OWN_PROCESS ? "WIN32_OWN_PROCESS" : "WIN32");
  std::printf("        STATE              : %u  %s\n", s.currentState, StateName(s.currentState));
  std::printf("        WIN32_EXIT_CODE    : %u  (0x%x)\n", s.win32ExitCode, s.win32ExitCode);
  std::printf("        SERVICE_EXIT_CODE  : %u  (0x%x)\n", s.serviceSpecificExitCode, s.serviceSpecificExitCode);
  std::printf("        CHECKPOINT         : 0x%x\n", s.checkPoint);
  std::printf("        WAIT_HINT          : 0x%x\n", s.waitHint);
  std::printf("        PID                : %u\n", s.processId);
}

int Create(const std::vector<std::string>& args) {
  ServiceConfig config;
  size_t i = 0;
  // Options are read as pairs until a word does not begin with "--". For "--start auto web
  // /bin/web -v" i moves from 0 to 2, so the name is args[2], the program args[3] and the
  // arguments start at args[4]. The bound on i + 1 guarantees that a value exists.
  for (; i + 1 < args.size() && args[i].rfind("--", 0) == 0; i += 2) {
    const std::string& option = args[i];
    const std::string& value = args[i + 1];
    if (option == "--display") {
      config.displayName = value;
    } else if (option == "--account") {
      config.account = value;
    } else if (option == "--depend") {
      // Repeated --depend options add up in the order given; for the other options the last one
      // wins.
      config.dependencies.push_back(value);
    } else if (option == "--start" && (value == "auto" || value == "demand" || value == "disabled")) {
      // The condition above has admitted only three words, so the last branch can only mean
      // "disabled".
      config.startType = value == "auto" ? SERVICE_AUTO_START : value == "demand" ? SERVICE_DEMAND_START : SERVICE_DISABLED;
    } else {
      return Usage();
    }
  }
  // Name and program must both be left. This check also catches an option without a value, as in a
  // lone "--display", and keeps the indexing and the iterator arithmetic below within args.
  if (args.size() < i + 2) return Usage();
  config.name = args[i];
  std::error_code ec;
  // A relative program path is resolved against the directory zvsc runs in, so the stored
  // configuration does not depend on another process's directory.
  config.program = std::filesystem::absolute(args[i + 1], ec).string();
  config.arguments.assign(args.begin() + static_cast<long>(i) + 2, args.end());
  return Result("CreateService", CreateService(config));
}

}  // namespace

int main(int argc, char** argv) {
  // Requiring a word after the command means args is never empty below.
  if (argc < 3) return Usage();
  std::string command = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  // Create goes first because it alone takes a variable number of words; the commands after it
  // take exactly one name.
  if (command == "create") return Create(args);
  if (args.size() != 1) return Usage();
  const std::string& name = args[0];
  if (command == "delete") return Result("DeleteService", DeleteService(name));
  if (command == "start") {
    long rc = StartService(name);
    if (rc != ERROR_SUCCESS) return Result("StartService", rc);
    ServiceStatus status;
    QueryServiceStatus(name, status);
    Print(name, status);
    return 0;
  }
  if (command == "stop") {
    ServiceStatus status;
    // The control call fills in the status itself, so no separate query follows a stop.
    long rc = ControlService(name, SERVICE_CONTROL_STOP, &status);
    if (rc != ERROR_SUCCESS) return Result("ControlService", rc);
    Print(name, status);
    return 0;
  }
  if (command == "query") {
    ServiceStatus status;
    long rc = QueryServiceStatus(name, status);
    if (rc != ERROR_SUCCESS) return Result("QueryServiceStatus", rc);
    Print(name, status);
    return 0;
  }
  return Usage();
}
