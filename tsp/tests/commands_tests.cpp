// The protocol commands of the line against a real phone protocol client registered with the scripted
// call-control server: what reaches the server, and the "LankoCmd>" trace line of each.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "phoneproto/ZvLanko.h"
#include "testing/lanko/ScriptedLankoServer.h"
#include "tsp/Source/LineDevice.h"
#include "tsp/Source/TspTrace.h"
#include "tsp/tests/tsp_fixture.h"

namespace {

using namespace tsp_testing;
using testing_lanko::Frame;
using testing_lanko::ScriptedLankoServer;
using testing_lanko::ServerScript;

// Message ids and fields as the server sees them.
constexpr uint32_t kKeypadButton = 0x3, kEnblocCall = 0x4, kStimulus = 0x5, kOnHook = 0x7, kSoftKeyEvent = 0x26;

// Reads a 32-bit field of the payload in the machine's own byte order. A payload too short for the
// field gives 0, so a missing field looks the same as a zero one. The copy avoids any demand on
// alignment.
uint32_t U32(const Frame& frame, size_t offset) {
  uint32_t v = 0;
  if (frame.payload.size() >= offset + 4) std::memcpy(&v, frame.payload.data() + offset, 4);
  return v;
}

// The commands of interest on the wire, in order: "soft key line call", "stimulus type line", "digits text",
// "key button".
std::vector<std::string> Wire(const ScriptedLankoServer& server, size_t from) {
  // The parameter from is an index into the server's list of received frames. Taking the list's
  // size before a command and passing it here leaves out what earlier commands sent. Ids other
  // than the four below are skipped, so the on-hook marker of Flush does not show up in the
  // result.
  std::vector<std::string> out;
  // Printed as signed, so a field of 0xFFFFFFFF reads "-1".
  auto n = [](uint32_t v) { return std::to_string(static_cast<int32_t>(v)); };
  const auto all = server.All();
  for (size_t i = from; i < all.size(); ++i) {
    const Frame& f = all[i];
    if (f.id == kSoftKeyEvent) out.push_back("soft " + n(U32(f, 4)) + " " + n(U32(f, 8)) + " " + n(U32(f, 12)));
    if (f.id == kStimulus) out.push_back("stimulus " + n(U32(f, 4)) + " " + n(U32(f, 8)));
    if (f.id == kEnblocCall)
      out.push_back("digits " + std::string(reinterpret_cast<const char*>(f.payload.data() + 4)));
    if (f.id == kKeypadButton) out.push_back("key " + n(U32(f, 4)));
  }
  return out;
}

ServerScript OneLine() {
  ServerScript script;
  script.lines = {{1, "1001", "Desk"}};
  return script;
}

// The client is given back through its own Release, so the smart pointer must not use delete on
// it.
struct ClientRelease {
  void operator()(ZvLanko* client) const { client->Release(); }
};

class Commands : public TspTest {
 protected:
  void SetUp() override {
    TspTest::SetUp();
    OpenTrace();
    line_ = std::make_unique<TLineDevice>("user", "phone", kPhonePassword, 1, 9);
  }
  void TearDown() override {
    // The order matters: the line first lets go of the client, then the client is released, and
    // the line goes last because the client still reports events to it.
    line_->SetProtocolClient(nullptr);
    client_.reset();  // its last events reach the line, which outlives it
    line_.reset();
    TspTest::TearDown();
  }
  void Register(ScriptedLankoServer& server) {
    // The client gets the line as the receiver of its events, while the fixture keeps the
    // ownership. The line is handed the client only after the connection stands.
    client_.reset(CreateZvLanko(line_.get()));
    ASSERT_TRUE(client_->ConnectToRouter("127.0.0.1", server.Port(), "SEP00AA", kLinePassword));
    line_->SetProtocolClient(client_.get());
  }
  // Sends a marker after the commands and waits for it, so that everything before it has arrived.
  void Flush(ScriptedLankoServer& server) {
    // Counts the markers already received and waits for one more. On the second call one marker is
    // there, so it waits for two; otherwise the old marker would end the wait at once.
    const size_t sent = server.Received(kOnHook).size() + 1;
    ASSERT_TRUE(client_->SendSimpleLankoMsg(kOnHook));
    ASSERT_TRUE(server.WaitFor(kOnHook, nullptr, 10000, sent));
  }
  std::unique_ptr<TLineDevice> line_;
  std::unique_ptr<ZvLanko, ClientRelease> client_;
};

TEST_F(Commands, EachSenderReachesTheServerAndTraces) {
  struct Case {
    const char* name;
    std::function<bool(TLineDevice&)> send;
    std::vector<std::string> wire;
    std::string trace;
  };
  // Two rows need care. "?55" is traced as "Can not SendDigits", yet the digits 55 go out and the
  // call returns true. In "4!" the exclamation mark is not a key but becomes soft key 24 for the
  // same line and call.
  const std::vector<Case> cases = {
      {"soft key", [](TLineDevice& l) { return l.SendSoftKey(1, 100, kSoftKeyHold, __FILE__, __LINE__); },
       {"soft 3 1 100"}, "LankoCmd> Send softkey Hold lineInst = 1 callRef = 100"},
      {"stimulus", [](TLineDevice& l) { return l.SendStimulusMsg(kStimulusLine, 2, __FILE__, __LINE__); },
       {"stimulus 9 2"}, "LankoCmd> SendStimulusMsg type=Line, lineInst = 2"},
      {"digits", [](TLineDevice& l) { return l.SendDigits("5551234", __FILE__, __LINE__); }, {"digits 5551234"},
       "LankoCmd> SendDigits '5551234'"},
      {"unfinished digits are sent all the same",
       [](TLineDevice& l) { return l.SendDigits("?55", __FILE__, __LINE__); }, {"digits 55"},
       "LankoCmd>Can not SendDigits '?55'"},
      {"key presses", [](TLineDevice& l) { return l.SendKeypadsEx(1, 7, "12", __FILE__, __LINE__); },
       {"key 1", "key 2"}, "LankoCmd> SendKeypadsEx lineInst=1  callId=7 '12'"},
      {"key presses with a flash", [](TLineDevice& l) { return l.SendKeypadsEx(1, 7, "4!", __FILE__, __LINE__); },
       {"key 4", "soft 24 1 7"}, "LankoCmd> SendKeypadsEx lineInst=1  callId=7 '4!'"},
  };
  // All rows share one registration, which is why each notes its starting point in the received
  // frames.
  ScriptedLankoServer server(OneLine());
  Register(server);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t from = server.All().size();
    EXPECT_TRUE(c.send(*line_));
    Flush(server);
    EXPECT_EQ(Wire(server, from), c.wire);
    EXPECT_NE(TraceText().find(c.trace), std::string::npos) << c.trace;
  }
}

// Register is not called here, so the line has no client. Each sender must return false and leave
// a "Can not" trace with the same details as a successful one.
TEST_F(Commands, WithoutAClientNothingIsSent) {
  EXPECT_FALSE(line_->SendSoftKey(1, 100, kSoftKeyEndCall, __FILE__, __LINE__));
  EXPECT_FALSE(line_->SendStimulusMsg(kStimulusLine, 1, __FILE__, __LINE__));
  EXPECT_FALSE(line_->SendDigits("123", __FILE__, __LINE__));
  EXPECT_FALSE(line_->SendKeypadsEx(1, 100, "1", __FILE__, __LINE__));
  const std::string trace = TraceText();
  for (const char* text : {"LankoCmd>Can not Send softkey EndCall lineInst = 1 callRef = 100",
                           "LankoCmd>Can not SendStimulusMsg type=Line, lineInst = 1",
                           "LankoCmd>Can not SendDigits '123'",
                           "LankoCmd>Can not SendKeypadsEx lineInst=1  callId=100 '1'"})
    EXPECT_NE(trace.find(text), std::string::npos) << text;
}

TEST_F(Commands, SpeakerOnlyWhenAskedForOnAPhoneWithoutAudio) {
  struct Case {
    const char* name;
    bool turnSpeaker, softPhone, localMode;
    std::vector<std::string> wire;
  };
  const std::vector<Case> cases = {
      {"asked for", true, false, true, {"soft 2 0 2013471392"}},
      {"not asked for", false, false, true, {}},
      {"soft phone", true, true, true, {}},
  };
  ScriptedLankoServer server(OneLine());
  Register(server);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t from = server.All().size();
    line_->m_bTurnSpeaker = c.turnSpeaker;
    line_->m_bSoftPhone = c.softPhone;
    TspProvider().localMode = c.localMode;
    line_->TurnOnSpeaker(__FILE__, __LINE__);
    // For the rows that expect nothing, the marker is the proof: once it has arrived, an earlier
    // soft key would have arrived too.
    Flush(server);
    EXPECT_EQ(Wire(server, from), c.wire);
  }
  EXPECT_NE(TraceText().find("LankoCmd> Turn on speaker by Send softkey NewCall lineInst = 0 callRef = 2013471392"),
            std::string::npos);
  // Pins the constant to its bit pattern; the wire and the trace show the same value in decimal.
  EXPECT_EQ(static_cast<uint32_t>(kSpeakerOnCallRef), 0x780322A0u);
}

}  // namespace
