// The provider module through the telephony layer's provider host: loading, counts, negotiation, opening and
// closing, and the main call flows against the scripted call-control server with the exact events and
// completions the host's tap records.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/telephony/tapi.h"
#include "tsp/tests/provider_host.h"

namespace tsp_testing {
namespace {

using Texts = std::vector<std::string>;
using testing_lanko::ServerScript;

// Short names for tap texts that recur in the flows below. BUSY and IDLE are the same
// device-specific event and differ only in its second number, 1 against 0, so a mix-up of the two
// shows as a failed comparison.
const std::string CI = "CALLINFO 0x0 0", AD0 = "ADDRESS 0", BUSY = "DEVSPEC 0x1d 1 0", IDLE = "DEVSPEC 0x1d 0 0",
                  NC = "NEWCALL", DONE = "COMPLETE 0";
// Builds the text of a call state event: S("IDLE") gives "CALLSTATE IDLE 0".
std::string S(const char* state, int mode = 0) { return std::string("CALLSTATE ") + state + " " + std::to_string(mode); }

class Provider : public HostedProvider {};

TEST_F(Provider, ReportsTheDevicesItsSettingsName) {
  struct Case {
    uint32_t numLines, numPhones;
    uint32_t lines, phones;
  };
  // Any number of configured lines is reported as one line device, so 5 becomes 1 while 0 stays 0.
  // Phones are reported as configured, 3 as 3.
  for (const Case& c : {Case{5, 3, 1, 3}, Case{0, 0, 0, 0}, Case{1, 1, 1, 1}}) {
    SCOPED_TRACE(std::to_string(c.numLines) + " lines, " + std::to_string(c.numPhones) + " phones");
    SeedProvider(c.numLines, c.numPhones);
    ASSERT_EQ(Init(), 0);
    EXPECT_EQ(numLines_, c.lines);
    EXPECT_EQ(numPhones_, c.phones);
    // The sessions must be closed before the next row, since the counts are taken from the
    // settings when the provider is initialized again.
    Shutdown();
  }
}

TEST_F(Provider, NegotiatesVersionsUpToItsOwn) {
  SeedProvider();
  ASSERT_EQ(Init(), 0);
  struct Case {
    const char* name;
    uint32_t low, high;
    int32_t result;
    uint32_t version;  // 0xEEEE: left as it was
  };
  // The agreed version is the lower of the caller's highest and the provider's 0x20002, provided
  // the caller's lowest does not exceed the latter. A highest of 0x30000 gives 0x20002, a highest
  // of 0x20000 gives 0x20000, and a lowest of 0x20003 is refused.
  const Case cases[] = {
      {"an older range up to a newer version", 0x10004, 0x30000, 0, 0x20002},
      {"a range below the provider's own", 0x10003, 0x20000, 0, 0x20000},
      {"a lowest version above the provider's own", 0x20003, 0x30000, LINEERR_INCOMPATIBLEAPIVERSION, 0xEEEE},
  };
  for (const char* entry : {"TSPI_lineNegotiateTSPIVersion", "TSPI_phoneNegotiateTSPIVersion"}) {
    // The entry point is looked up in the module already loaded by the host, so this works only
    // after Init.
    auto negotiate = Entry<tspi::NegotiateTSPIVersion>(entry);
    ASSERT_NE(negotiate, nullptr) << entry;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(entry) + ": " + c.name);
      // The value 0xEEEE is none of the expected versions, so finding it afterwards proves that a
      // refusal did not write to the caller's variable.
      uint32_t version = 0xEEEE;
      EXPECT_EQ(negotiate(0, c.low, c.high, &version), c.result);
      EXPECT_EQ(version, c.version);
    }
  }
  for (const char* entry : {"TSPI_lineNegotiateExtVersion", "TSPI_phoneNegotiateExtVersion"}) {
    SCOPED_TRACE(entry);
    auto negotiate = Entry<tspi::NegotiateExtVersion>(entry);
    ASSERT_NE(negotiate, nullptr);
    uint32_t version = 0xEEEE;
    // Extension version 0 stands for no extensions. A range of 0 to 5 can settle on it, while a
    // range of 1 to 5 asks for a real extension and is refused.
    EXPECT_EQ(negotiate(0, 0x20002, 0, 5, &version), 0);
    EXPECT_EQ(version, 0u);
    version = 0xEEEE;
    // The line's code for the phone too, as the provider has always answered.
    EXPECT_EQ(negotiate(0, 0x20002, 1, 5, &version), LINEERR_OPERATIONUNAVAIL);
    EXPECT_EQ(version, 0xEEEEu);
  }
}

// A line on the scripted server with two lines of two calls each, opened through the host.
class HostedLine : public HostedProvider {
 public:
  void SetUp() override {
    HostedProvider::SetUp();
    ServerScript script;
    script.lines = {{1, "1001", ""}, {2, "1002", ""}};
    // The server has to exist before the settings are written, because they need the port it
    // listens on; the provider reads them in Init and OpenLine, so those come last.
    server_ = std::make_unique<testing_lanko::ScriptedLankoServer>(script);
    SeedConfiguration({{1, 2, 0, "1001"}, {2, 2, 0, "1002"}});
    SeedServer(server_->Port());
    SeedProvider();
    ASSERT_EQ(Init(), 0);
    ASSERT_EQ(OpenLine(), 0);
    ASSERT_TRUE(server_->WaitFor(0x28));  // the reader runs
    // Besides waiting, this discards the start-up events, so that the first step of a test sees
    // only what it caused itself.
    Barrier(*server_);                    // the registration's events are through
  }
  void TearDown() override {
    // The provider disconnects while the server is still there to talk to. The base TearDown calls
    // Shutdown again, which finds cleared handles and does nothing.
    Shutdown();
    server_.reset();
    HostedProvider::TearDown();
  }

  // The call handle of the last call state the application was told of.
  HCALL LastCall() const {
    // For a call state message the device field carries the call handle. An incoming call has no
    // handle from a request of the application, so this search from the newest message backwards
    // is how a test gets hold of it.
    for (auto m = messages_.rbegin(); m != messages_.rend(); ++m)
      if (m->message == LINE_CALLSTATE) return m->device;
    return 0;
  }

  std::unique_ptr<testing_lanko::ScriptedLankoServer> server_;
  HCALL call_ = 0;  // the call the flow works on
  HCALL other_ = 0;       // the consultation call of a transfer or conference
  HCALL conference_ = 0;  // the conference call
};

// A UTF-16 text of a record's variable part, as UTF-8.
std::string WideField(const void* record, uint32_t size, uint32_t offset) {
  // Sizes are in bytes and include the terminating zero: 12 bytes are 5 characters and the
  // terminator. Below 2 bytes there is not even a terminator, and the subtraction in the next
  // statement would wrap around.
  if (size < 2) return "";
  // The application's copy of a device-specific area may lie at any offset.
  std::u16string text(size / 2 - 1, u'\0');
  std::memcpy(text.data(), static_cast<const uint8_t*>(record) + offset, text.size() * 2);
  return platform::telephony::Utf16ToUtf8(text.data(), text.size());
}

TEST_F(Provider, DescribesTheLineWithoutAServer) {
  const std::string line1 = "Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Line1";
  // Both settings come back in the device-specific text below: the version as its second field, 9,
  // and the address as its last. The line is never opened, so no connection is needed to describe
  // it.
  SeedRegistry({Text(line1, "BrelIPAddress", "10.1.1.1"), Dword(line1, "LankoVersion", 9)});
  SeedProvider();
  ASSERT_EQ(Init(), 0);
  auto devCaps = Entry<tspi::LineGetDevCaps>("TSPI_lineGetDevCaps");
  ASSERT_NE(devCaps, nullptr);
  std::vector<uint8_t> buffer(2048);
  auto* caps = reinterpret_cast<LINEDEVCAPS*>(buffer.data());
  // The caller states the capacity of its record here, and the provider must not write beyond it.
  // With 2048 bytes every text fits, which is why the needed and used sizes agree at the end.
  caps->dwTotalSize = static_cast<uint32_t>(buffer.size());
  ASSERT_EQ(devCaps(0, TAPI_CURRENT_VERSION, 0, caps), 0);
  EXPECT_EQ(WideField(caps, caps->dwDevSpecificSize, caps->dwDevSpecificOffset), "1;9;0;<null>;10.1.1.1");
  EXPECT_EQ(WideField(caps, caps->dwProviderInfoSize, caps->dwProviderInfoOffset),
            "Kestrin Brel Telephony Service Provider");
  EXPECT_EQ(WideField(caps, caps->dwLineNameSize, caps->dwLineNameOffset), "Kestrin Brel Line Device");
  EXPECT_EQ(caps->dwPermanentLineID, 1u << 16);
  EXPECT_EQ(caps->dwLineFeatures, 0x1Eu);
  EXPECT_EQ(caps->dwNeededSize, caps->dwUsedSize);
  // Only one line device is reported, so device 7 does not exist; the record from the successful
  // call is simply passed again.
  EXPECT_EQ(devCaps(7, TAPI_CURRENT_VERSION, 0, caps), LINEERR_BADDEVICEID);
}

TEST_F(Provider, AStructureBelowItsFixedPartGetsOnlyItsSize) {
  SeedProvider();
  ASSERT_EQ(Init(), 0);
  struct Case {
    const char* name;
    uint32_t total;
    std::function<int32_t(HostedProvider&, void*)> fetch;
    int32_t result;
    uint32_t needed;  // 0: more than the fixed part
  };
  // The three sizes are 4-byte fields at offsets 0, 4 and 8. A record of 100 bytes can take the
  // needed size of 268 but not the structure, one of exactly 268 succeeds without its texts, and
  // one of 8 bytes is too short for the three sizes, so even the needed size stays unwritten.
  const Case cases[] = {
      {"device capabilities of 100 bytes", 100,
       [](HostedProvider& h, void* r) {
         return h.Entry<tspi::LineGetDevCaps>("TSPI_lineGetDevCaps")(0, TAPI_CURRENT_VERSION, 0,
                                                                     static_cast<LINEDEVCAPS*>(r));
       },
       LINEERR_STRUCTURETOOSMALL, 268},
      {"device capabilities of exactly the fixed part", 268,
       [](HostedProvider& h, void* r) {
         return h.Entry<tspi::LineGetDevCaps>("TSPI_lineGetDevCaps")(0, TAPI_CURRENT_VERSION, 0,
                                                                     static_cast<LINEDEVCAPS*>(r));
       },
       0, 0},
      {"phone capabilities of 100 bytes", 100,
       [](HostedProvider& h, void* r) {
         return h.Entry<tspi::PhoneGetDevCaps>("TSPI_phoneGetDevCaps")(0, TAPI_CURRENT_VERSION, 0,
                                                                       static_cast<PHONECAPS*>(r));
       },
       PHONEERR_STRUCTURETOOSMALL, 196},
      {"a header that does not fit is not written", 8,
       [](HostedProvider& h, void* r) {
         return h.Entry<tspi::LineGetDevCaps>("TSPI_lineGetDevCaps")(0, TAPI_CURRENT_VERSION, 0,
                                                                     static_cast<LINEDEVCAPS*>(r));
       },
       LINEERR_STRUCTURETOOSMALL, 0xA5A5A5A5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The caller's record is exactly total bytes: the sanitizer sees any write past it.
    std::vector<uint8_t> record(c.total, 0xA5);
    uint32_t total = c.total;
    std::memcpy(record.data(), &total, 4);
    EXPECT_EQ(c.fetch(*this, record.data()), c.result);
    uint32_t needed;
    std::memcpy(&needed, record.data() + 4, 4);
    if (c.needed)
      EXPECT_EQ(needed, c.needed);
    else
      EXPECT_GT(needed, c.total) << "the texts did not fit";
    if (c.result == 0) {
      uint32_t used;
      std::memcpy(&used, record.data() + 8, 4);
      // For the record of exactly 268 bytes the used size is 268, while the needed size checked
      // above is larger by the texts that were left out.
      EXPECT_EQ(used, c.total) << "no text was written";
    }
  }
}

// One step of a flow: a request of the application (its result: kAccepted for a request id, else the error it
// returns) or a message of the server (kServer), the tap texts that follow and the commands the phone sends.
constexpr int64_t kAccepted = 1, kServer = 2;
// The result also selects how a step is checked. Errors are negative, so the markers 1 and 2
// cannot be mistaken for one; kAccepted stands for any positive request id and not for the id 1.
struct Step {
  std::function<int64_t(HostedLine&)> act;
  int64_t result;
  Texts events;
  Texts commands = {};
};
struct Flow {
  const char* name;
  std::vector<Step> steps;
};

// A message that could not be sent gives 0 instead of kServer, so the step fails at its result and
// not only through missing events.
Step Server(std::function<bool(testing_lanko::ScriptedLankoServer&)> send, Texts events, Texts commands = {}) {
  return {[send](HostedLine& h) -> int64_t { return send(*h.server_) ? kServer : 0; }, kServer, std::move(events),
          std::move(commands)};
}
Step State(int line, int call, int state, Texts events) {
  // The numbers are captured by value because the step runs long after this function has returned.
  return Server([=](testing_lanko::ScriptedLankoServer& s) { return s.SendCallState(line, call, state); },
                std::move(events));
}

class Flows : public HostedLine, public ::testing::WithParamInterface<Flow> {};
// The test framework finds this function by the type of its argument and prints the flow's name
// instead of the bytes of the structure.
void PrintTo(const Flow& flow, std::ostream* out) { *out << flow.name; }

// Every step is settled before the next begins: the request or server message goes out, an
// accepted request waits for its reply, and Barrier collects the events up to its mark. The same
// barrier returns the ids of completed requests, which must be exactly the accepted one, or none
// after a refusal or a server message.
TEST_P(Flows, GiveTheirEventsAndOneReplyPerRequest) {
  const Flow& flow = GetParam();
  for (size_t i = 0; i < flow.steps.size(); ++i) {
    const Step& step = flow.steps[i];
    SCOPED_TRACE("step " + std::to_string(i + 1));
    // The server's list of commands grows over the whole flow, so remembering its length lets the
    // step compare only its own part.
    const size_t commandsBefore = server_->Commands().size();
    const int64_t result = step.act(*this);
    std::vector<uint32_t> completed;
    if (step.result == kAccepted) {
      // This must stop the test on an error, because a negative code turned into an unsigned
      // request id would make the wait below run to its time limit.
      ASSERT_GT(result, 0) << "accepted with its request id";
      EXPECT_EQ(WaitReply(static_cast<uint32_t>(result)), 0);
      EXPECT_EQ(Replies(static_cast<uint32_t>(result)), 1u) << "one reply";
    } else {
      EXPECT_EQ(result, step.result);
    }
    EXPECT_EQ(Barrier(*server_, &completed), step.events);
    if (step.result == kAccepted) {
      EXPECT_EQ(completed, std::vector<uint32_t>{static_cast<uint32_t>(result)});
    } else {
      EXPECT_TRUE(completed.empty()) << "a refusal is not completed";
    }
    // The wait ends once enough commands have arrived or 3 seconds have passed. Its outcome is not
    // checked here, since a missing command shows in the comparison below, as does a surplus one
    // that has already arrived.
    server_->WaitForCommands(commandsBefore + step.commands.size(), 3000);
    const Texts all = server_->Commands();
    EXPECT_EQ(Texts(all.begin() + static_cast<long>(commandsBefore), all.end()), step.commands);
  }
}

// One line and one phone can each be open once. The test mixes calls through the host with calls
// straight to the provider's entry points, because made-up handles have to reach the provider
// itself.
TEST_F(HostedLine, OpensOnceAndClosesOnlyWhatIsOpen) {
  HLINE second = 0;
  EXPECT_EQ(lineOpen(lineApp_, 0, &second, TAPI_CURRENT_VERSION, 0, 0, LINECALLPRIVILEGE_OWNER,
                     LINEMEDIAMODE_INTERACTIVEVOICE, nullptr),
            LINEERR_OPERATIONUNAVAIL);
  auto open = Entry<tspi::LineOpen>("TSPI_lineOpen");
  auto close = Entry<tspi::LineClose>("TSPI_lineClose");
  ASSERT_TRUE(open && close);
  // An unknown handle leaves the open line's count alone: a further open is still refused.
  EXPECT_EQ(close(0x7777), LINEERR_INVALCALLHANDLE);
  EXPECT_EQ(close(0), LINEERR_INVALCALLHANDLE);
  HDRVLINE hdLine = 0;
  // Had one of the failed closes above lowered the count of open lines, this open would succeed.
  // The driver handle stays 0, so a refused open hands out nothing.
  EXPECT_EQ(open(0, 0x7778, &hdLine, TAPI_CURRENT_VERSION, nullptr), LINEERR_OPERATIONUNAVAIL);
  EXPECT_EQ(hdLine, 0u);

  HPHONE phone = 0;
  ASSERT_EQ(phoneOpen(phoneApp_, 0, &phone, TAPI_CURRENT_VERSION, 0, 0, PHONEPRIVILEGE_OWNER), 0);
  HPHONE phone2 = 0;
  EXPECT_EQ(phoneOpen(phoneApp_, 0, &phone2, TAPI_CURRENT_VERSION, 0, 0, PHONEPRIVILEGE_OWNER),
            PHONEERR_OPERATIONUNAVAIL);
  auto phoneOpenEntry = Entry<tspi::PhoneOpen>("TSPI_phoneOpen");
  auto phoneCloseEntry = Entry<tspi::PhoneClose>("TSPI_phoneClose");
  ASSERT_TRUE(phoneOpenEntry && phoneCloseEntry);
  // The phone follows the same rule as the line but answers with its own error code, and the open
  // that follows checks that the failed close did not release the phone.
  EXPECT_EQ(phoneCloseEntry(0x7779), PHONEERR_INVALPHONEHANDLE);
  HDRVPHONE hdPhone = 0;
  EXPECT_EQ(phoneOpenEntry(0, 0x777A, &hdPhone, TAPI_CURRENT_VERSION, nullptr), PHONEERR_OPERATIONUNAVAIL);
  EXPECT_EQ(phoneClose(phone), 0);
  EXPECT_EQ(phoneCloseEntry(phone), PHONEERR_INVALPHONEHANDLE) << "closed already";
  ASSERT_EQ(phoneOpen(phoneApp_, 0, &phone, TAPI_CURRENT_VERSION, 0, 0, PHONEPRIVILEGE_OWNER), 0) << "open again";

  EXPECT_EQ(lineClose(line_), 0);
  line_ = 0;
  // With nothing open, a failing close must not disturb the count either, or the reopening below
  // could go wrong.
  EXPECT_EQ(close(0x7777), LINEERR_INVALCALLHANDLE);
  EXPECT_EQ(OpenLine(), 0) << "open again after the close";
}

TEST_F(HostedLine, EntryPointsWithoutBehaviourRefuseRequestsTheyCannotComplete) {
  auto swapHold = Entry<tspi::LineSwapHold>("TSPI_lineSwapHold");
  ASSERT_NE(swapHold, nullptr);
  // Events left over from opening the line are thrown away, so the later check for an empty tap
  // covers only the calls made here.
  TakeTap();
  // A request with an id is either refused by its return value or completed later, never both. If
  // the provider completed request 41 as well, a completion text would appear in the tap.
  EXPECT_EQ(swapHold(41, 1, 2), LINEERR_OPERATIONUNAVAIL);
  auto setGain = reinterpret_cast<int32_t (*)(DRV_REQUESTID, HDRVPHONE, uint32_t, uint32_t)>(Symbol("TSPI_phoneSetGain"));
  ASSERT_NE(setGain, nullptr);
  EXPECT_EQ(setGain(42, 1, PHONEHOOKSWITCHDEV_HANDSET, 5), PHONEERR_OPERATIONUNAVAIL);
  auto dropOnClose = reinterpret_cast<int32_t (*)(HDRVCALL)>(Symbol("TSPI_lineDropOnClose"));
  ASSERT_NE(dropOnClose, nullptr);
  EXPECT_EQ(dropOnClose(1), 0) << "a synchronous one answers 0";
  EXPECT_TRUE(TakeTap().empty()) << "nothing is completed";
  // The phone's setters that work complete at once.
  HPHONE phone = 0;
  ASSERT_EQ(phoneOpen(phoneApp_, 0, &phone, TAPI_CURRENT_VERSION, 0, 0, PHONEPRIVILEGE_OWNER), 0);
  // Unlike the calls above, this goes through the host, which assigns the request id and reports
  // the result as a PHONE_REPLY, not as a LINE_REPLY.
  const int32_t id = phoneSetRing(phone, 0, 0x4000);
  ASSERT_GT(id, 0);
  EXPECT_EQ(WaitReply(static_cast<uint32_t>(id), PHONE_REPLY), 0);
  EXPECT_EQ(Replies(static_cast<uint32_t>(id), PHONE_REPLY), 1u);
}

// The entry points without behaviour each keep their own trace line and exit dump.
TEST_F(HostedLine, EntryPointsWithoutBehaviourTraceTheirOwnLines) {
  using Terminal = int32_t (*)(DRV_REQUESTID, HDRVLINE, uint32_t, HDRVCALL, uint32_t, uint32_t, uint32_t, uint32_t);
  using Provider = int32_t (*)(uintptr_t, uintptr_t, uint32_t);
  using Handle = int32_t (*)(uintptr_t);
  using Media = int32_t (*)(HDRVLINE, uint32_t);
  using Status = int32_t (*)(HDRVPHONE, uint32_t, uint32_t, uint32_t);
  // A row gives the call, its result and two pieces of trace: the entry point's own line and the
  // end of its dump, which states the returned value.
  struct Case {
    const char* name;
    std::function<int32_t(void*)> call;
    int32_t result;
    const char* traceLine;  // nullptr: none
    const char* returning;
  };
  // Most arguments differ from one another, so swapped parameters would show, and values such as
  // 0x2A printed as 2A prove that handles are written in hexadecimal. The expected lines are
  // deliberately uneven: one has a prefix, one names the media modes before the line, one lists no
  // parameters, and the last row has no line at all.
  const Case cases[] = {
      {"TSPI_lineSetTerminal", [](void* f) { return reinterpret_cast<Terminal>(f)(51, 0x2A, 1, 0x3B, 4, 5, 0x6C, 1); },
       LINEERR_OPERATIONUNAVAIL,
       "TSPI_lineSetTerminal:hdLine=2A,dwAddressID=1,hdCall=3B,dwSelect=4,dwTerminalModes=5,dwTerminalID=6C,"
       "bEnable=1\n",
       "  returning LINEERR_OPERATIONUNAVAIL (0x"},
      {"TSPI_lineDropOnClose", [](void* f) { return reinterpret_cast<Handle>(f)(0xBEEF); }, 0,
       "TSPIAPI TSPI_lineDropOnClose:hdCall=BEEF\n", "  returning No_Implement (0x0)\n"},
      {"TSPI_lineSetDefaultMediaDetection", [](void* f) { return reinterpret_cast<Media>(f)(0x11, 0x22); }, 0,
       "TSPI_lineSetDefaultMediaDetection:dwMediaModes=22,hdLine=11\n", "  returning 0x0\n"},
      {"TSPI_providerFreeDialogInstance", [](void* f) { return reinterpret_cast<Handle>(f)(7); }, 0,
       "TSPI_providerFreeDialogInstance:\n", "  returning No_Implement (0x0)\n"},
      {"TUISPI_providerRemove", [](void* f) { return reinterpret_cast<Provider>(f)(0, 0x1234, 9); }, 0,
       "TUISPI_providerRemove:hwndOwner=1234,dwPermanentProviderID=9\n", "  returning No_Implement (0x0)\n"},
      {"TSPI_phoneSetStatusMessages", [](void* f) { return reinterpret_cast<Status>(f)(1, 2, 3, 4); }, 0, nullptr,
       "  returning No_Implement (0x0)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    void* entry = Symbol(c.name);
    ASSERT_NE(entry, nullptr);
    // The trace file already holds what SetUp caused, so only the text added after this length is
    // searched.
    const size_t before = TraceText().size();
    EXPECT_EQ(c.call(entry), c.result);
    const std::string trace = TraceText().substr(before);
    if (c.traceLine)
      EXPECT_NE(trace.find(c.traceLine), std::string::npos) << trace;
    else
      EXPECT_EQ(trace.find(std::string(c.name) + ":"), std::string::npos) << trace;
    // The dump is required in every row, including the one without a trace line. That row's check
    // looks for the name followed by a colon, which the "()" of the dump does not match.
    EXPECT_NE(trace.find(std::string(c.name) + "()\n  in parameters:\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(c.returning), std::string::npos) << trace;
  }
}

TEST_F(HostedLine, CompletesWhatItAcceptsOnceAndRefusesWithoutCompleting) {
  // Entry points are called directly so that the test picks the request id itself, including 0,
  // which asks for no completion.
  auto feature = Entry<tspi::LineDevSpecificFeature>("TSPI_lineDevSpecificFeature");
  using CompleteCall = int32_t (*)(DRV_REQUESTID, HDRVCALL, uint32_t*, uint32_t, uint32_t);
  auto completeCall = reinterpret_cast<CompleteCall>(Symbol("TSPI_lineCompleteCall"));
  ASSERT_TRUE(feature && completeCall);
  uint32_t block = 0;
  struct Case {
    const char* name;
    std::function<int32_t()> request;
    int32_t result;
    Texts tap;
  };
  // Feature 29 is 0x1D, the number seen in the resulting event. With id 0 the call returns 0 and
  // only the event follows; with id 7 it returns 7 and a completion comes after the event. The
  // last row gets the error about its mode although no call has been made in this test.
  const Case cases[] = {
      {"no request id and success: nothing to complete", [&] { return feature(0, line_, 29, &block, 4); }, 0,
       {"DEVSPEC 0x1d 0 0"}},
      {"a request id and success: completed, the id returned", [&] { return feature(7, line_, 29, &block, 4); }, 7,
       {"DEVSPEC 0x1d 0 0", DONE}},
      {"an unknown feature: refused, not completed",
       [&] { return feature(8, line_, 0x1234, &block, sizeof block); },
       LINEERR_INVALFEATURE, {}},
      {"a completion mode other than the callback", [&] { return completeCall(9, 1, nullptr, 1, 0); },
       LINEERR_INVALCALLCOMPLMODE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptying the tap before each request keeps a late completion of the previous row's setup out
    // of this row's comparison.
    TakeTap();
    EXPECT_EQ(c.request(), c.result);
    EXPECT_EQ(TakeTap(), c.tap);
  }
}

TEST_F(HostedLine, AnswersItsAddressesAndDisplay) {
  std::vector<uint8_t> buffer(4096);
  auto* caps = reinterpret_cast<LINEADDRESSCAPS*>(buffer.data());
  caps->dwTotalSize = static_cast<uint32_t>(buffer.size());
  ASSERT_EQ(lineGetAddressCaps(lineApp_, 0, 0, TAPI_CURRENT_VERSION, 0, caps), 0);
  EXPECT_EQ(caps->dwMaxNumOnHoldCalls, 2u);
  EXPECT_EQ(WideField(caps, caps->dwDevSpecificSize, caps->dwDevSpecificOffset),
            "2;0;1;0;1;<null>;<null>;<null>;<null>;<null>;<null>");
  // The address reaches the application as narrow text because the host converts it, while the
  // device-specific part checked above stays in UTF-16 as the provider wrote it.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(caps) + caps->dwAddressOffset), "1001");
  caps->dwTotalSize = static_cast<uint32_t>(buffer.size());
  EXPECT_EQ(lineGetAddressCaps(lineApp_, 0, 2, TAPI_CURRENT_VERSION, 0, caps), LINEERR_INVALADDRESSID);

  HPHONE phone = 0;
  ASSERT_EQ(phoneOpen(phoneApp_, 0, &phone, TAPI_CURRENT_VERSION, 0, 0, PHONEPRIVILEGE_OWNER), 0);
  const std::string prompt = "Call 5551234 from reception";
  ASSERT_TRUE(server_->SendPrompt(1, 0, prompt));
  // The prompt travels through the server's connection, so without this wait the display could be
  // read before the line had handled it.
  Barrier(*server_);
  std::vector<uint8_t> display(300);
  auto* text = reinterpret_cast<VARSTRING*>(display.data());
  text->dwTotalSize = static_cast<uint32_t>(display.size());
  ASSERT_EQ(phoneGetDisplay(phone, text), 0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(text) + text->dwStringOffset), prompt);

  // The provider's own record: the text at offset 24 in 162 bytes; a smaller record gets only the size.
  auto getDisplay = Entry<tspi::PhoneGetDisplay>("TSPI_phoneGetDisplay");
  ASSERT_NE(getDisplay, nullptr);
  // The size is 24 bytes before the text plus 162 bytes for it, 186 in all, so a write beyond the
  // record would leave the buffer.
  std::vector<uint8_t> record(186, 0xA5);
  auto* own = reinterpret_cast<VARSTRING*>(record.data());
  own->dwTotalSize = 186;
  ASSERT_EQ(getDisplay(phone, own), 0);
  EXPECT_EQ(own->dwUsedSize, 186u);
  EXPECT_EQ(own->dwStringOffset, 24u);
  EXPECT_EQ(own->dwStringSize, 162u);
  // The string size covers the whole 162-byte field and not just the text in it. The prompt has 27
  // characters, so its own 56 bytes, terminator included, are passed here instead.
  EXPECT_EQ(WideField(own, 2 * static_cast<uint32_t>(prompt.size() + 1), 24), prompt);
  std::vector<uint8_t> small(100, 0xA5);
  auto* tooSmall = reinterpret_cast<VARSTRING*>(small.data());
  tooSmall->dwTotalSize = 100;
  // A record that is too small is not an error for this entry point: it returns 0 and the caller
  // learns of the shortage only from the needed size.
  ASSERT_EQ(getDisplay(phone, tooSmall), 0);
  EXPECT_EQ(tooSmall->dwNeededSize, 186u);
  EXPECT_EQ(tooSmall->dwUsedSize, 0xA5A5A5A5u) << "nothing else written";
  EXPECT_EQ(getDisplay(0x7777, own), PHONEERR_INVALPHONEHANDLE);
}

TEST_F(HostedLine, CallStatusFollowsTheCallsState) {
  const int32_t id = lineMakeCall(line_, &call_, "5551234", 0, nullptr);
  ASSERT_GT(id, 0);
  // The call handle may be used only after the reply, as a call made through the host is set up
  // asynchronously.
  ASSERT_EQ(WaitReply(static_cast<uint32_t>(id)), 0);
  struct Case {
    int lankoState;
    uint32_t state, mode, features, features2;  // the host hands the provider a zeroed record: 0 is left alone
  };
  // The rows take one call through its states in this order, from dial tone over ringing and
  // connected to held. The first row is also where the server's number 50 for the call first
  // appears.
  for (const Case& c : {Case{1, LINECALLSTATE_DIALTONE, 1, 0xC0, 0}, Case{3, LINECALLSTATE_RINGBACK, 0, 0x90, 8},
                        Case{5, LINECALLSTATE_CONNECTED, 1, 0x30888EA, 0},
                        Case{8, LINECALLSTATE_ONHOLD, 0, 0x8000000, 0}}) {
    SCOPED_TRACE(c.lankoState);
    ASSERT_TRUE(server_->SendCallState(1, 50, c.lankoState));
    // The status is kept by the provider and changes only when it has handled the server's
    // message, so the query must come after the barrier.
    Barrier(*server_);
    LINECALLSTATUS status{};
    status.dwTotalSize = sizeof status;
    ASSERT_EQ(lineGetCallStatus(call_, &status), 0);
    EXPECT_EQ(status.dwCallState, c.state);
    EXPECT_EQ(status.dwCallStateMode, c.mode);
    EXPECT_EQ(status.dwCallFeatures, c.features);
    EXPECT_EQ(status.dwCallFeatures2, c.features2);
  }
}

int64_t MakeCall(HostedLine& h, const char* number) {
  // The handle is written into the fixture, which outlives the step, because the host may fill it
  // in after this call has returned and later steps work on it.
  return lineMakeCall(h.line_, &h.call_, number, 0, nullptr);
}

Step Request(std::function<int64_t(HostedLine&)> request, Texts events, Texts commands = {}) {
  return {std::move(request), kAccepted, std::move(events), std::move(commands)};
}
// The events and commands are left empty, so a refusal must neither change a call's state nor send
// anything to the server.
Step Refusal(std::function<int64_t(HostedLine&)> request, int32_t code) { return {std::move(request), code, {}}; }

const std::string DISPLAY = "CALLINFO 0x100000 0";

// A made call on line 1 that the server numbered 50 and connected.
std::vector<Step> ConnectedCall() {
  // The number is not sent with the request: taking the line sends a softkey, and only the
  // server's start tone makes the phone send "enbloc 5551234". States 1, 3 and 5 then bring dial
  // tone, ringback and connected, and the completion belongs to the first step, long before the
  // call is connected.
  return {Request([](HostedLine& h) { return MakeCall(h, "5551234"); }, {S("UNKNOWN"), DONE}, {"softkey 2 1 0"}),
          State(1, 50, 1, {S("DIALTONE"), AD0, AD0, BUSY}),
          Server([](testing_lanko::ScriptedLankoServer& s) { return s.SendStartTone(33, 1, 50); }, {},
                 {"enbloc 5551234"}),
          State(1, 50, 3, {S("RINGBACK"), CI, BUSY}),
          State(1, 50, 5, {S("CONNECTED"), BUSY})};
}
// The first list is taken by value and extended, so flows can share the steps of a connected call
// without affecting each other.
std::vector<Step> Then(std::vector<Step> first, const std::vector<Step>& more) {
  first.insert(first.end(), more.begin(), more.end());
  return first;
}

// The flows are built at program start from the texts and helpers above, which therefore have to
// be defined earlier in this file. Each flow gets a fresh server and line, so call number 50 can
// appear in many of them. The same server state can give different events: state 8 means ONHOLD
// after a hold request, ONHOLDPENDTRANSFER during a transfer and ONHOLDPENDCONF while a conference
// is set up.
const Flow kFlows[] = {
    {"MakeCall", Then(ConnectedCall(), {State(1, 50, 2, {S("IDLE"), AD0, AD0, IDLE})})},
    {"IncomingAndAnswer",
     {State(1, 60, 4, {NC, CI, S("OFFERING"), IDLE}),
      Request([](HostedLine& h) { return lineAnswer(h.call_ = h.LastCall(), nullptr, 0); }, {DONE},
              {"softkey 11 1 60"}),
      State(1, 60, 5, {S("CONNECTED"), BUSY}),
      State(1, 60, 2, {S("IDLE"), AD0, AD0, IDLE})}},
    {"Busy",
     {Request([](HostedLine& h) { return MakeCall(h, "5551234"); }, {S("UNKNOWN"), DONE}, {"softkey 2 1 0"}),
      State(1, 50, 1, {S("DIALTONE"), AD0, AD0, BUSY}),
      State(1, 50, 6, {S("BUSY"), BUSY}),
      Request([](HostedLine& h) { return lineDrop(h.call_, nullptr, 0); }, {DONE}, {"softkey 9 1 50"}),
      State(1, 50, 2, {S("IDLE"), AD0, AD0, IDLE})}},
    {"HoldAndResume",
     Then(ConnectedCall(),
          {Request([](HostedLine& h) { return lineHold(h.call_); }, {DONE}, {"softkey 3 1 50"}),
           State(1, 50, 8, {S("ONHOLD"), IDLE}),
           Refusal([](HostedLine& h) { return lineHold(h.call_); }, LINEERR_INVALCALLSTATE),
           Request([](HostedLine& h) { return lineUnhold(h.call_); }, {DONE}, {"softkey 10 1 50"}),
           State(1, 50, 5, {S("CONNECTED"), BUSY}),
           Refusal([](HostedLine& h) { return lineUnhold(h.call_); }, LINEERR_INVALCALLSTATE)})},
    {"Transfer",
     Then(ConnectedCall(),
          {Request([](HostedLine& h) { return lineSetupTransfer(h.call_, &h.other_, nullptr); }, {DONE},
                   {"softkey 4 0 0"}),
           State(1, 50, 8, {S("ONHOLDPENDTRANSFER"), IDLE}),
           Server([](testing_lanko::ScriptedLankoServer& s) { return s.SendPromptCode(1, 50, 4); },
                  {S("ONHOLDPENDTRANSFER"), S("DIALTONE"), AD0, AD0, DISPLAY}),
           State(1, 51, 1, {S("DIALTONE"), AD0, AD0, BUSY}),
           Request([](HostedLine& h) { return lineDial(h.other_, "2002", 0); }, {DONE},
                   {"keypad 2", "keypad 0", "keypad 0", "keypad 2"}),
           State(1, 51, 5, {S("CONNECTED"), BUSY}),
           Request([](HostedLine& h) { return lineCompleteTransfer(h.call_, h.other_, nullptr, LINETRANSFERMODE_TRANSFER); },
                   {DONE}, {"softkey 4 0 0"})})},
    {"Conference",
     Then(ConnectedCall(),
          {Request([](HostedLine& h) { return lineSetupConference(h.call_, 0, &h.conference_, &h.other_, 3, nullptr); },
                   {DONE}, {"softkey 13 0 0"}),
           State(1, 50, 8, {S("CONFERENCED"), S("ONHOLDPENDCONF"), S("DIALTONE"), AD0, AD0, CI, BUSY}),
           State(1, 51, 1, {S("DIALTONE"), AD0, AD0, BUSY}),
           State(1, 51, 5, {S("CONNECTED"), BUSY}),
           Request([](HostedLine& h) { return lineAddToConference(h.conference_, h.other_); },
                   {S("CONFERENCED"), S("CONNECTED"), DONE}, {"softkey 13 0 0"}),
           // A party of the conference can be held like a connected call.
           Request([](HostedLine& h) { return lineHold(h.call_); }, {DONE}, {"softkey 3 1 50"})})},
    {"RefusalsAreNotCompleted",
     {Refusal(
          [](HostedLine& h) {
            // The parameters are valid except for one field, so the error code tells which check
            // refused the call. Here it is the bearer mode, while the media mode is the one that
            // succeeds elsewhere.
            LINECALLPARAMS params{};
            params.dwTotalSize = sizeof params;
            params.dwBearerMode = 0x10;  // data
            params.dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
            return lineMakeCall(h.line_, &h.call_, "5551234", 0, &params);
          },
          LINEERR_INVALBEARERMODE),
      Refusal(
          [](HostedLine& h) {
            LINECALLPARAMS params{};
            params.dwTotalSize = sizeof params;
            params.dwBearerMode = LINEBEARERMODE_VOICE;
            // The bearer mode is voice this time, which passes, and only the media mode is wrong.
            params.dwMediaMode = 0x10;  // data modem
            return lineMakeCall(h.line_, &h.call_, "5551234", 0, &params);
          },
          LINEERR_INVALMEDIAMODE),
      Refusal(
          [](HostedLine& h) {
            LINECALLPARAMS params{};
            params.dwTotalSize = sizeof params;
            params.dwBearerMode = LINEBEARERMODE_VOICE;
            params.dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
            // Both modes are acceptable here, so nothing but the flag can cause the refusal. After
            // these three refusals the flow makes an ordinary call, which shows that none of them
            // left a half-made call behind.
            params.dwCallParamFlags = LINECALLPARAMFLAGS_SECURE;
            return lineMakeCall(h.line_, &h.call_, "5551234", 0, &params);
          },
          LINEERR_INVALCALLPARAMS),
      Request([](HostedLine& h) { return MakeCall(h, "5551234"); }, {S("UNKNOWN"), DONE}, {"softkey 2 1 0"}),
      State(1, 50, 1, {S("DIALTONE"), AD0, AD0, BUSY}),
      State(1, 50, 3, {S("RINGBACK"), CI, BUSY}),
      // Resuming while a call of the phone's own rings back.
      Refusal([](HostedLine& h) { return lineUnhold(h.call_); }, LINEERR_CALLUNAVAIL),
      Refusal([](HostedLine& h) { return lineHold(h.call_); }, LINEERR_INVALCALLSTATE)}},
    {"ParkWithoutANumberUsesTheParkKey",
     Then(ConnectedCall(),
          {Request([](HostedLine& h) { return linePark(h.call_, LINEPARKMODE_DIRECTED, "", nullptr); }, {DONE},
                   {"softkey 14 0 0"})})},
    {"SwapHoldIsRefused",
     Then(ConnectedCall(), {Refusal([](HostedLine& h) { return lineSwapHold(h.call_, h.call_); },
                                    LINEERR_OPERATIONUNAVAIL)})},
};

// The flow's name becomes the end of the test's name, as in
// Host/Flows.GiveTheirEventsAndOneReplyPerRequest/Transfer. Names must therefore be unique and
// contain only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Host, Flows, ::testing::ValuesIn(kFlows),
                         [](const ::testing::TestParamInfo<Flow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tsp_testing
