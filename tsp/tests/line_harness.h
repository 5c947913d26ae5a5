// A line device opened on the scripted call-control server, its events recorded as short texts.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "testing/lanko/ScriptedLankoServer.h"
#include "tsp/Source/LineDevice.h"
#include "tsp/tests/tsp_fixture.h"

namespace tsp_testing {

inline constexpr HTAPILINE kTestLine = 0x77;
inline constexpr uint32_t kTestDeviceId = 41;

// One configured line of Line1\Configuration.
struct ConfigLine {
  int n;
  uint32_t channelType = 1;
  uint32_t monitorType = 0;
  std::string number;
  uint32_t isActive = 1;
  uint32_t configured = 1;
  uint32_t shared = 0;
};
void SeedConfiguration(const std::vector<ConfigLine>& lines);
// The server data of a phone without audio on this port.
void SeedServer(uint16_t port);

// Events as texts: "NEWCALL", "CALLSTATE <state> <mode>", "CALLINFO <p1> <p2>", "ADDRESS <id>",
// "DEVSPEC <p1> <p2> <p3>", "CLOSE", "CREATE <device id>".
std::vector<std::string> EventTexts();
std::string EventText(const LineEventRecord& e);

// Two configured lines (numbers 1001 and 1002), the trace open and the scripted tone player in place.
class TwoLineTest : public TspTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

class LineHarness {
 public:
  // The trace (category 4 on) is where the barrier sees the line's progress.
  LineHarness(testing_lanko::ServerScript script, std::filesystem::path trace, bool open = true);
  ~LineHarness();
  bool Open();
  // Waits until the line has handled every call state the server sent so far.
  bool Barrier();
  testing_lanko::ScriptedLankoServer server;
  std::unique_ptr<TLineDevice> line;

 private:
  std::filesystem::path trace_;
};

}  // namespace tsp_testing
