// The telephony layer against the fake provider, loaded through the registry as the real one is.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "platform/base/base.h"
#include "platform/telephony/tests/tapi_fixture.h"
#include "testing/fixtures.h"
#include "testing/tapi/fake_protocol.h"
#include "testing/tapi/fake_tsp_control.h"

using tapi_test::Message;
using tapi_test::Session;
using testing_tapi::FakeTspControl;
using testing_tapi::TspiCall;
using Mode = FakeTspControl::Mode;

namespace {

// The call parameters the call controller sends: 176 bytes and an empty displayable address.
std::vector<uint8_t> ControllerCallParams() {
  // The block is the 176-byte record and one NUL at offset 176, so the address is present but
  // empty. MakeCallWithParams expects the provider to see that NUL widened to UTF-16: an address
  // of 2 bytes and a total of 178.
  std::vector<uint8_t> block(177, 0);
  auto* p = reinterpret_cast<LINECALLPARAMS*>(block.data());
  p->dwTotalSize = 177;
  p->dwBearerMode = LINEBEARERMODE_VOICE;
  p->dwMediaMode = LINEMEDIAMODE_INTERACTIVEVOICE;
  p->dwCallParamFlags = LINECALLPARAMFLAGS_IDLE;
  p->dwAddressMode = LINEADDRESSMODE_ADDRESSID;
  p->dwDisplayableAddressSize = 1;
  p->dwDisplayableAddressOffset = 176;
  return block;
}

// A forward list as the call controller builds it: one unconditional entry, number at both places.
std::vector<uint8_t> ControllerForwardList(const std::string& number) {
  // The size counts the NUL. For "2003" n is 5, so the block has 56 + 15 = 71 bytes: the caller
  // number at 56, the destination at 61, and 5 zero bytes left at the end.
  uint32_t n = static_cast<uint32_t>(number.size() + 1);
  std::vector<uint8_t> block(56 + 3 * n, 0);
  auto* list = reinterpret_cast<LINEFORWARDLIST*>(block.data());
  list->dwTotalSize = static_cast<uint32_t>(block.size());
  list->dwNumEntries = 1;
  LINEFORWARD& e = list->ForwardList[0];
  e.dwForwardMode = LINEFORWARDMODE_UNCOND;
  // Sizes and offsets are in bytes from the start of the list, not of the entry, so both numbers
  // lie behind the one entry inside dwTotalSize.
  e.dwCallerAddressSize = e.dwDestAddressSize = n;
  e.dwCallerAddressOffset = 56;
  e.dwDestAddressOffset = 56 + n;
  std::memcpy(block.data() + 56, number.c_str(), n);
  std::memcpy(block.data() + 56 + n, number.c_str(), n);
  return block;
}

// Base of the tests that talk to the fake provider. Members go in reverse order of declaration:
// the session shuts its applications down first, then the control goes, and the temporary root
// last. Keep that order when adding members, since the session's shutdown still needs the
// provider's side.
class TapiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The session already exists here, but its constructor makes no telephony call, so the script
    // is in place before a test initialises anything.
    control_ = std::make_unique<FakeTspControl>(tapi_test::kScript);
  }
  // Initialises, opens line 0 and waits for the fake to connect.
  void Start() {
    // The order matters: initialising is what makes the fake connect, and the wait makes sure that
    // a test can give it outcomes before the first request is sent.
    ASSERT_EQ(session_.InitLine(), 0);
    ASSERT_TRUE(control_->WaitConnected());
    ASSERT_EQ(session_.OpenLine(0), 0);
  }
  testing_support::TempRoot root_;
  std::unique_ptr<FakeTspControl> control_;
  Session session_;
};

// ---- asynchronous requests × outcomes

struct Fixture {
  explicit Fixture(Session& session) : s(session) {}
  Session& s;
  // Two separate calls made beforehand for rows with needsCall; in the other rows both stay 0.
  HCALL call = 0, second = 0;
  // The layer writes these when a reply comes, long after the request has returned, so they live
  // in the fixture and not in the lambda that issues the request. Zero means that nothing was
  // written.
  HCALL out1 = 0, out2 = 0, marker = 0;
  // Set by the non-directed park row alone; a non-null value tells the test to check the parked
  // address at the end. It points into parkBlock, which must not be resized after that.
  VARSTRING* park = nullptr;
  std::vector<uint8_t> params = ControllerCallParams(), forward = ControllerForwardList("2003");
  std::vector<uint8_t> parkBlock;
  // Sent as 12 raw bytes. The provider reports them as little-endian hex: 0 gives 00000000,
  // 0x780322A0 gives a0220378 and 22 gives 16000000.
  uint32_t feature[3] = {0, 0x780322A0, 22};
};

// One row of the request table: how to send a request and what the provider must have received.
// Rows are independent of the outcome, which the test sets separately.
struct RequestCase {
  // Becomes part of the test's name, so it must be unique in the table and hold just letters and
  // digits.
  const char* name;
  // The provider function the request ends in. Outcomes are set and recorded calls are looked up
  // under this string, and the coverage test compares it with the layer's source.
  const char* tspi;
  int newCalls;         // how many call handles the reply writes
  bool needsCall;
  // Returns what the API returned: a positive request id, or a negative error.
  std::function<int32_t(Fixture&)> issue;
  std::function<void(const TspiCall&)> checkCall;  // the arguments the provider saw
};

const std::vector<RequestCase>& RequestCases() {
  // A function-local static is built on first use, so the table is ready whenever the test
  // instantiation asks for its size.
  static const std::vector<RequestCase> cases = {
      {"MakeCall", "TSPI_lineMakeCall", 1, false,
       [](Fixture& f) { return lineMakeCall(f.s.line, &f.out1, "2002", 0, nullptr); },
       [](const TspiCall& c) {
         EXPECT_EQ(c.Text("dest"), "2002");
         EXPECT_EQ(c.Text("params"), testing_tapi::kNone);
       }},
      {"MakeCallWithParams", "TSPI_lineMakeCall", 1, false,
       [](Fixture& f) {
         return lineMakeCall(f.s.line, &f.out1, "2002", 0, reinterpret_cast<LINECALLPARAMS*>(f.params.data()));
       },
       [](const TspiCall& c) {
         // bearer voice, interactive voice, IDLE, address id mode, address 0, an empty UTF-16 address
         EXPECT_EQ(c.Text("params"), "178/1/4/2/1/0/2");
       }},
      {"Dial", "TSPI_lineDial", 0, true, [](Fixture& f) { return lineDial(f.call, "5", 0); },
       [](const TspiCall& c) { EXPECT_EQ(c.Text("dest"), "5"); }},
      {"Answer", "TSPI_lineAnswer", 0, true, [](Fixture& f) { return lineAnswer(f.call, nullptr, 0); }, {}},
      {"Accept", "TSPI_lineAccept", 0, true, [](Fixture& f) { return lineAccept(f.call, "hi", 2); },
       [](const TspiCall& c) { EXPECT_EQ(c.Num("size"), 2u); }},
      {"Redirect", "TSPI_lineRedirect", 0, true, [](Fixture& f) { return lineRedirect(f.call, "2006", 0); },
       [](const TspiCall& c) { EXPECT_EQ(c.Text("dest"), "2006"); }},
      {"Drop", "TSPI_lineDrop", 0, true, [](Fixture& f) { return lineDrop(f.call, nullptr, 0); }, {}},
      {"Hold", "TSPI_lineHold", 0, true, [](Fixture& f) { return lineHold(f.call); }, {}},
      {"Unhold", "TSPI_lineUnhold", 0, true, [](Fixture& f) { return lineUnhold(f.call); }, {}},
      {"BlindTransfer", "TSPI_lineBlindTransfer", 0, true,
       [](Fixture& f) { return lineBlindTransfer(f.call, "2005", 0); },
       [](const TspiCall& c) { EXPECT_EQ(c.Text("dest"), "2005"); }},
      {"SetupTransfer", "TSPI_lineSetupTransfer", 1, true,
       [](Fixture& f) {
         // Passes the same parameter block as MakeCallWithParams. The new consultation call
         // arrives in out1, hence newCalls of 1.
         return lineSetupTransfer(f.call, &f.out1, reinterpret_cast<LINECALLPARAMS*>(f.params.data()));
       },
       {}},
      {"CompleteTransfer", "TSPI_lineCompleteTransfer", 0, true,
       [](Fixture& f) { return lineCompleteTransfer(f.call, f.second, nullptr, LINETRANSFERMODE_TRANSFER); },
       [](const TspiCall& c) { EXPECT_EQ(c.Num("mode"), LINETRANSFERMODE_TRANSFER); }},
      {"SetupConference", "TSPI_lineSetupConference", 2, true,
       [](Fixture& f) { return lineSetupConference(f.call, 0, &f.out1, &f.out2, 3, nullptr); },
       [](const TspiCall& c) { EXPECT_EQ(c.Num("parties"), 3u); }},
      {"PrepareAddToConference", "TSPI_linePrepareAddToConference", 1, true,
       [](Fixture& f) { return linePrepareAddToConference(f.call, &f.out1, nullptr); }, {}},
      {"AddToConference", "TSPI_lineAddToConference", 0, true,
       [](Fixture& f) { return lineAddToConference(f.call, f.second); },
       [](const TspiCall& c) { EXPECT_NE(c.Num("hdConsult"), c.Num("hdConf")); }},
      {"RemoveFromConference", "TSPI_lineRemoveFromConference", 0, true,
       [](Fixture& f) { return lineRemoveFromConference(f.call); }, {}},
      {"SwapHold", "TSPI_lineSwapHold", 0, true, [](Fixture& f) { return lineSwapHold(f.call, f.second); },
       [](const TspiCall& c) { EXPECT_NE(c.Num("hdHeld"), c.Num("hdActive")); }},
      {"ParkDirected", "TSPI_linePark", 0, true,
       [](Fixture& f) { return linePark(f.call, LINEPARKMODE_DIRECTED, "7001", nullptr); },
       [](const TspiCall& c) {
         // The directed form takes the address as an argument and gives no record to fill, so
         // f.park stays null and the final check of the parked address is skipped.
         EXPECT_EQ(c.Num("mode"), LINEPARKMODE_DIRECTED);
         EXPECT_EQ(c.Text("dir"), "7001");
       }},
      {"ParkNonDirected", "TSPI_linePark", 0, true,
       [](Fixture& f) {
         // The record is filled when the reply comes, so it has to outlast this lambda; parkBlock
         // in the fixture owns the bytes.
         f.parkBlock.assign(536, 0);
         f.park = reinterpret_cast<VARSTRING*>(f.parkBlock.data());
         f.park->dwTotalSize = 536;
         return linePark(f.call, LINEPARKMODE_NONDIRECTED, nullptr, f.park);
       },
       [](const TspiCall& c) {
         EXPECT_EQ(c.Num("mode"), LINEPARKMODE_NONDIRECTED);
         // Twice the application's 536 bytes: 2 x 536 = 1072.
         EXPECT_EQ(c.Num("nonDirSize"), 1072u);  // the host's own buffer, room for UTF-16
       }},
      {"Unpark", "TSPI_lineUnpark", 1, false, [](Fixture& f) { return lineUnpark(f.s.line, 0, &f.out1, "7001"); },
       [](const TspiCall& c) { EXPECT_EQ(c.Text("dest"), "7001"); }},
      {"Pickup", "TSPI_linePickup", 1, false,
       [](Fixture& f) { return linePickup(f.s.line, 0, &f.out1, "2003", nullptr); },
       [](const TspiCall& c) {
         // The null group id must reach the provider as absent, not as an empty string.
         EXPECT_EQ(c.Text("dest"), "2003");
         EXPECT_EQ(c.Text("group"), testing_tapi::kNone);
       }},
      {"Forward", "TSPI_lineForward", 0, false,
       [](Fixture& f) {
         // Hands over out1 for a consultation call, but newCalls is 0, so after success the test
         // does not look at it. After an error it must still be 0.
         return lineForward(f.s.line, 1, 0, reinterpret_cast<LINEFORWARDLIST*>(f.forward.data()), 0, &f.out1,
                            nullptr);
       },
       [](const TspiCall& c) {
         // Read as one entry, then its mode (1, unconditional), caller number and destination
         // number.
         EXPECT_EQ(c.Text("list"), "1:1,2003,2003");
         EXPECT_EQ(c.Num("all"), 1u);
       }},
      {"DevSpecificFeature", "TSPI_lineDevSpecificFeature", 0, false,
       [](Fixture& f) {
         // The size is 12 bytes, the whole array; the marker request sends just the first 4.
         return lineDevSpecificFeature(f.s.line, PHONEBUTTONFUNCTION_PRESSBUTTONWITHINFO, f.feature,
                                       sizeof f.feature);
       },
       [](const TspiCall& c) {
         EXPECT_EQ(c.Num("feature"), PHONEBUTTONFUNCTION_PRESSBUTTONWITHINFO);
         EXPECT_EQ(c.Text("data"), "00000000a022037816000000");
       }},
  };
  return cases;
}

// A request of another function whose reply shows that earlier replies have come.
int32_t Marker(const RequestCase& c, Fixture& f) {
  // The marker must not go through the function under test, because the outcome set for that
  // function would hit the marker too and its reply might never come.
  if (std::string(c.tspi) != "TSPI_lineDevSpecificFeature")
    return lineDevSpecificFeature(f.s.line, 29, f.feature, 4);
  // An empty number is enough, as the reply alone matters. The handle goes to f.marker, so that
  // f.out1 still shows what the request under test wrote.
  return lineMakeCall(f.s.line, &f.marker, "", 0, nullptr);
}

// What the provider does with the request. CompleteZero leaves the fake's default, CompleteError
// accepts and then fails, ReturnError refuses in the call itself, and Late accepts but waits until
// the test completes it. CaseName indexes its names by these values, so both lists must keep the
// same order.
enum class Outcome { CompleteZero, CompleteError, ReturnError, Late };

// The parameter is an index into the table and not the row itself, which keeps it small and
// printable.
class RequestTest : public TapiTest, public ::testing::WithParamInterface<std::tuple<size_t, Outcome>> {};

// Sends one request under one outcome and counts its replies. A refused request must give its
// error at once and no reply; an accepted one must give exactly one reply, on the session's
// thread, with the right result. To prove that a reply is absent without waiting for a time-out,
// the test sends a marker request and waits for the marker's reply, which comes after earlier
// ones.
TEST_P(RequestTest, OneAnswerPerRequest) {
  const RequestCase& c = RequestCases()[std::get<0>(GetParam())];
  Outcome outcome = std::get<1>(GetParam());
  Start();
  Fixture f(session_);
  if (c.needsCall) {
    // Made before the outcome is set, so these calls run with the fake's default behaviour.
    f.call = session_.MakeCall("2002");
    f.second = session_.MakeCall("2004");
    ASSERT_NE(f.call, 0u);
    ASSERT_NE(f.second, 0u);
  }
  switch (outcome) {
    case Outcome::CompleteZero: break;
    case Outcome::CompleteError: ASSERT_TRUE(control_->SetOutcome(c.tspi, Mode::Complete, LINEERR_OPERATIONFAILED)); break;
    case Outcome::ReturnError: ASSERT_TRUE(control_->SetOutcome(c.tspi, Mode::Return, LINEERR_INVALCALLSTATE)); break;
    case Outcome::Late: ASSERT_TRUE(control_->SetOutcome(c.tspi, Mode::Late)); break;
  }
  // Calls recorded so far; waiting for one more makes sure that the record checked is the one this
  // request caused.
  size_t before = control_->Calls(c.tspi).size();
  int32_t result = c.issue(f);
  TspiCall seen;
  ASSERT_TRUE(control_->WaitForCall(c.tspi, &seen, before + 1));
  if (c.checkCall) c.checkCall(seen);
  if (outcome == Outcome::ReturnError) {
    // The provider's own error comes back unchanged and there is no request id, so no reply can
    // refer to it.
    EXPECT_EQ(result, LINEERR_INVALCALLSTATE);
  } else {
    ASSERT_GT(result, 0);
    // The id the application got is the same one the provider was given, so a completion can be
    // matched to the request without a translation.
    EXPECT_EQ(seen.Num("req"), static_cast<uint32_t>(result));
  }
  auto replies = [&] {
    // For a refused request the result is negative and becomes a large unsigned number here; the
    // count is then expected to be 0.
    return session_.Count([&](const Message& m) {
      return m.message == LINE_REPLY && m.p1 == static_cast<uint32_t>(result);
    });
  };
  if (outcome == Outcome::Late) {
    // Nothing yet; then the provider completes, twice: one reply.
    int32_t first = Marker(c, f);
    ASSERT_GT(first, 0);
    // Once the marker is answered, a premature reply to the late request would already be in the
    // list.
    ASSERT_GE(session_.WaitReply(static_cast<uint32_t>(first)), 0);
    EXPECT_EQ(replies(), 0u);
    ASSERT_TRUE(control_->Complete(static_cast<uint32_t>(result), 0));
    // The second completion carries a different result on purpose. The checks below want one reply
    // with result 0, so they would catch both a duplicate and a second result replacing the first.
    ASSERT_TRUE(control_->Complete(static_cast<uint32_t>(result), LINEERR_OPERATIONFAILED));
  }
  // A later request's reply comes after any reply of this one.
  int32_t marker = Marker(c, f);
  ASSERT_GT(marker, 0);
  ASSERT_GE(session_.WaitReply(static_cast<uint32_t>(marker)), 0);
  if (outcome == Outcome::ReturnError) {
    EXPECT_EQ(replies(), 0u);
    // A request that failed must leave the caller's handle untouched.
    EXPECT_EQ(f.out1, 0u);
    return;
  }
  ASSERT_EQ(replies(), 1u);
  // The reply is already in the list, so this just finds its index, which is compared with the
  // position of the call states below.
  int at = session_.WaitReply(static_cast<uint32_t>(result));
  // A reference into the vector. The waits further down may append messages and move the storage,
  // so use it only up to the result check; the index stays valid.
  const Message& reply = session_.messages[at];
  EXPECT_EQ(reply.thread, session_.thread);
  int32_t expected = outcome == Outcome::CompleteError ? LINEERR_OPERATIONFAILED : 0;
  // The parameter is pointer-sized and the error codes are negative 32-bit numbers. Cutting to 32
  // bits first makes the comparison hold whether or not the upper half is filled with the sign.
  EXPECT_EQ(static_cast<int32_t>(static_cast<uint32_t>(reply.p2)), expected);
  if (expected != 0) {
    EXPECT_EQ(f.out1, 0u);
    return;
  }
  if (c.newCalls > 0) {
    // The handle was written before the reply, and the new call's first state came after it.
    ASSERT_NE(f.out1, 0u);
    // With one new call the list holds out1 twice, which merely repeats the check; with two, as
    // for SetupConference, it covers both handles.
    for (HCALL h : {f.out1, c.newCalls > 1 ? f.out2 : f.out1}) {
      int state = session_.WaitFor([&](const Message& m) { return m.message == LINE_CALLSTATE && m.device == h; });
      ASSERT_GE(state, 0) << "no state for the new call";
      // List positions are arrival order. A state ahead of the reply would name a call that the
      // application has not yet been told about.
      EXPECT_GT(state, at);
      EXPECT_EQ(session_.messages[state].thread, session_.thread);
    }
  }
  if (f.park) {
    // The provider writes UTF-16, while the application must get a narrow string with its format
    // field saying so.
    ASSERT_EQ(f.park->dwStringFormat, STRINGFORMAT_ASCII);
    ASSERT_GT(f.park->dwStringSize, 0u);
    EXPECT_STREQ(reinterpret_cast<const char*>(f.parkBlock.data() + f.park->dwStringOffset), "7001");
  }
}

std::string CaseName(const ::testing::TestParamInfo<RequestTest::ParamType>& info) {
  // Indexed by the value of Outcome, so a new outcome needs its name at the same position here.
  static const char* outcomes[] = {"CompleteZero", "CompleteError", "ReturnError", "Late"};
  return std::string(RequestCases()[std::get<0>(info.param)].name) + "_" +
         outcomes[static_cast<int>(std::get<1>(info.param))];
}

// Combines each row with each outcome: 23 rows by 4 outcomes give 92 tests. A new row is picked up
// through the table's size; a new outcome has to be added to the list of values.
INSTANTIATE_TEST_SUITE_P(Requests, RequestTest,
                         ::testing::Combine(::testing::Range<size_t>(0, RequestCases().size()),
                                            ::testing::Values(Outcome::CompleteZero, Outcome::CompleteError,
                                                              Outcome::ReturnError, Outcome::Late)),
                         CaseName);

// The provider functions the line layer's requests reach through the host's asynchronous path, read from the
// layer's source: the top-level functions that reach Host::Async (directly or through one another), and the
// provider functions they name.
std::set<std::string> AsynchronousRequestsOfTheLineLayer() {
  const std::string source =
      testing_support::ReadFile(std::filesystem::path(ZV_SOURCE_DIR) / "platform/telephony/line.cpp");
  std::map<std::string, std::string> bodies;  // top-level function -> its body
  // Finds the head of a definition that starts in the first column with a letter: the name before
  // the parenthesis, then an opening brace with no semicolon or other brace between. Indented code
  // and plain declarations do not match.
  const std::regex head(R"(^[A-Za-z][\w:<>*& ]*?\b(\w+)\([^;{]*\{)", std::regex::multiline);
  for (auto it = std::sregex_iterator(source.begin(), source.end(), head); it != std::sregex_iterator(); ++it) {
    // The match ends with the opening brace, so the scan starts just inside the body at depth 1
    // and stops one past the brace that brings the depth to 0. It counts brace characters wherever
    // they stand, so those in strings or comments of that source must balance.
    size_t at = static_cast<size_t>(it->position(0) + it->length(0));
    const size_t begin = at;
    for (int depth = 1; depth > 0 && at < source.size(); ++at)
      depth += source[at] == '{' ? 1 : source[at] == '}' ? -1 : 0;
    // Appends instead of assigning, so overloads that share a name pool their bodies.
    bodies[(*it)[1]] += source.substr(begin, at - begin);
  }
  std::set<std::string> reaching;
  // Repeats until a pass adds nothing, because a function may be visited before the helper it
  // calls. If a calls b and b calls Async, the first pass adds b, the second adds a, and the third
  // finds nothing new and ends the loop.
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [name, body] : bodies) {
      if (reaching.count(name)) continue;
      bool reaches = body.find("H().Async(") != std::string::npos;
      // Looks for the name as a whole word followed by a parenthesis or an angle bracket, so calls
      // of function templates count too, and a longer name that merely ends the same way does not.
      for (const std::string& other : reaching)
        reaches = reaches || std::regex_search(body, std::regex("\\b" + other + "\\s*[(<]"));
      if (reaches) grew = reaching.insert(name).second;
    }
  }
  std::set<std::string> named;
  // The opening quote is part of the pattern, so names that start with TUISPI_ and the phone
  // functions are left out.
  const std::regex provider("\"(TSPI_line\\w+)\"");
  for (const std::string& name : reaching) {
    const std::string& body = bodies[name];
    for (auto it = std::sregex_iterator(body.begin(), body.end(), provider); it != std::sregex_iterator(); ++it)
      named.insert((*it)[1]);
  }
  return named;
}

// Every request of the line layer that the provider answers later has a row, so that each is run with every
// outcome above.
TEST_F(TapiTest, RequestTableCoversEveryCase) {
  std::set<std::string> covered;
  for (const RequestCase& c : RequestCases()) covered.insert(c.tspi);
  const std::set<std::string> asynchronous = AsynchronousRequestsOfTheLineLayer();
  // Stops with a clear message when the source no longer has the form the patterns expect, rather
  // than listing the whole table as a difference.
  ASSERT_FALSE(asynchronous.empty()) << "the layer's requests were not found in its source";
  // Equality works both ways: a request without a row fails, and so does a row whose function is
  // no longer sent asynchronously. The 23 rows give 21 names, since MakeCall and Park have two
  // rows each.
  EXPECT_EQ(covered, asynchronous);
}

// A provider that returns 0 answers with success at once; a request never completed is dropped at close.
TEST_F(TapiTest, ReturnZeroRepliesOnceAndNeverCompletedIsDroppedAtClose) {
  Start();
  uint32_t block = 0;
  // Here the provider returns 0 instead of the request id. The application must still get a
  // positive id and a reply with result 0.
  ASSERT_TRUE(control_->SetOutcome("TSPI_lineDevSpecificFeature", Mode::Return, 0));
  int32_t zero = lineDevSpecificFeature(session_.line, 29, &block, 4);
  ASSERT_GT(zero, 0);
  int at = session_.WaitReply(static_cast<uint32_t>(zero));
  ASSERT_GE(at, 0);
  EXPECT_EQ(session_.messages[at].p2, 0u);

  ASSERT_TRUE(control_->SetOutcome("TSPI_lineHold", Mode::Never));
  HCALL call = session_.MakeCall();
  ASSERT_NE(call, 0u);
  int32_t never = lineHold(call);
  ASSERT_GT(never, 0);
  // Closes the line while the hold is still waiting for its answer, which is the state this part
  // is about.
  ASSERT_EQ(lineClose(session_.line), 0);
  EXPECT_TRUE(control_->Complete(static_cast<uint32_t>(never), 0));  // too late: the line is closed
  ASSERT_EQ(session_.OpenLine(0), 0);
  HCALL marker = session_.MakeCall();
  // This call's reply comes after the late completion was sent, so a reply to the old hold would
  // be in the list by now.
  ASSERT_NE(marker, 0u);
  EXPECT_EQ(session_.Count([&](const Message& m) { return m.message == LINE_REPLY && m.p1 == (uintptr_t)never; }), 0u);
  EXPECT_EQ(lineHold(call), LINEERR_INVALCALLHANDLE);  // the closed line's calls are gone
}

// ---- records

TEST_F(TapiTest, DevCapsFollowTheNeededSizeRule) {
  Start();
  // 268 bytes is just the fixed part of the record. The call still succeeds: the fixed fields are
  // filled, the variable areas are left out with size 0, and dwNeededSize tells how much room the
  // full record takes.
  std::vector<uint8_t> block(268, 0);
  auto* caps = reinterpret_cast<LINEDEVCAPS*>(block.data());
  caps->dwTotalSize = 268;
  ASSERT_EQ(lineGetDevCaps(session_.lineApp, 0, TAPI_CURRENT_VERSION, 0, caps), 0);
  EXPECT_GT(caps->dwNeededSize, 268u);
  EXPECT_EQ(caps->dwUsedSize, 268u);
  EXPECT_EQ(caps->dwProviderInfoSize, 0u);
  EXPECT_EQ(caps->dwDevSpecificSize, 0u);
  EXPECT_EQ(caps->dwBearerModes, LINEBEARERMODE_VOICE);

  uint32_t needed = caps->dwNeededSize;
  // Asks again with exactly the size reported before; needed and used must then agree, and the
  // variable areas must be there.
  block.assign(needed, 0);
  caps = reinterpret_cast<LINEDEVCAPS*>(block.data());
  caps->dwTotalSize = needed;
  ASSERT_EQ(lineGetDevCaps(session_.lineApp, 0, TAPI_CURRENT_VERSION, 0, caps), 0);
  EXPECT_EQ(caps->dwNeededSize, needed);
  EXPECT_EQ(caps->dwUsedSize, needed);
  ASSERT_GT(caps->dwProviderInfoSize, 0u);
  // The name has 39 characters, and the stored size of 40 includes its NUL, so the comparison
  // covers the terminator as well.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block.data() + caps->dwProviderInfoOffset),
                        caps->dwProviderInfoSize),
            std::string("Kestrin Brel Telephony Service Provider", 40));
  std::u16string devSpecific = u"1;9;2;<null>;10.1.1.5";
  // The device-specific area stays in UTF-16 while the names are converted: 21 characters and a
  // NUL make 22 units, or 44 bytes.
  ASSERT_EQ(caps->dwDevSpecificSize, (devSpecific.size() + 1) * 2);
  EXPECT_EQ(std::memcmp(block.data() + caps->dwDevSpecificOffset, devSpecific.c_str(), caps->dwDevSpecificSize), 0);
  EXPECT_EQ(caps->dwStringFormat, STRINGFORMAT_ASCII);

  // A provider offset outside its record: that area is left out, the rest is there.
  block.assign(1024, 0);
  caps = reinterpret_cast<LINEDEVCAPS*>(block.data());
  caps->dwTotalSize = 1024;
  // Device 1 is the script's second line, the one with BadOffset=1. The line name is checked too,
  // to show that the rest of the record survives.
  ASSERT_EQ(lineGetDevCaps(session_.lineApp, 1, TAPI_CURRENT_VERSION, 0, caps), 0);
  EXPECT_EQ(caps->dwDevSpecificSize, 0u);
  EXPECT_EQ(caps->dwDevSpecificOffset, 0u);
  ASSERT_GT(caps->dwLineNameSize, 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + caps->dwLineNameOffset), "Bad offset line");

  // Smaller than the fixed part, so the call fails, yet it still reports the minimum of 268. The
  // buffer itself keeps its 1024 bytes; just the declared size is lowered.
  caps->dwTotalSize = 100;
  EXPECT_EQ(lineGetDevCaps(session_.lineApp, 0, TAPI_CURRENT_VERSION, 0, caps), LINEERR_STRUCTURETOOSMALL);
  EXPECT_EQ(caps->dwNeededSize, 268u);
}

TEST_F(TapiTest, CallInfoCarriesTheAppsLineAndUtf8CallerId) {
  Start();
  // Returns the provider's handle, which is not the application's. The application learns its own
  // handle from the message that offers the call.
  uint32_t hd = control_->IncomingCall(0, "Bob 2002");
  ASSERT_NE(hd, 0u);
  int offering = session_.WaitFor([](const Message& m) {
    return m.message == LINE_CALLSTATE && m.p1 == LINECALLSTATE_OFFERING;
  });
  ASSERT_GE(offering, 0);
  HCALL call = session_.messages[offering].device;
  EXPECT_EQ(session_.messages[offering].p3, LINECALLPRIVILEGE_OWNER);
  std::vector<uint8_t> block(1348, 0);
  auto* info = reinterpret_cast<LINECALLINFO*>(block.data());
  info->dwTotalSize = 1348;
  ASSERT_EQ(lineGetCallInfo(call, info), 0);
  // The record must name the line handle that the application opened, not the provider's handle
  // for the line.
  EXPECT_EQ(info->hLine, session_.line);
  EXPECT_EQ(info->dwOrigin, LINECALLORIGIN_EXTERNAL);
  ASSERT_GT(info->dwCallerIDSize, 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + info->dwCallerIDOffset), "Bob 2002");
  ASSERT_EQ(info->dwDevSpecificSize, 4u);  // "0" in UTF-16 with its NUL, unchanged
  std::vector<uint8_t> status(56, 0);
  reinterpret_cast<LINECALLSTATUS*>(status.data())->dwTotalSize = 56;
  ASSERT_EQ(lineGetCallStatus(call, reinterpret_cast<LINECALLSTATUS*>(status.data())), 0);
  EXPECT_EQ(reinterpret_cast<LINECALLSTATUS*>(status.data())->dwCallState, LINECALLSTATE_OFFERING);

  // tapi/line is the host's own id.
  std::vector<uint8_t> id(64, 0);
  auto* var = reinterpret_cast<VARSTRING*>(id.data());
  var->dwTotalSize = 64;
  ASSERT_EQ(lineGetID(session_.line, 0, 0, LINECALLSELECT_LINE, var, "tapi/line"), 0);
  EXPECT_EQ(var->dwStringFormat, STRINGFORMAT_BINARY);
  ASSERT_EQ(var->dwStringSize, 4u);
  // The result is 4 binary bytes that hold the device id, 0 for the line this session opened.
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(id.data() + var->dwStringOffset), 0u);
}

TEST_F(TapiTest, DialogsAndStatusMessagesReachTheProvider) {
  Start();
  // Arbitrary-looking masks on purpose: both must arrive bit for bit, each in its own argument.
  ASSERT_EQ(lineSetStatusMessages(session_.line, 0x40630, 0x60), 0);
  TspiCall call;
  ASSERT_TRUE(control_->WaitForCall("TSPI_lineSetStatusMessages", &call));
  EXPECT_EQ(call.Num("lineStates"), 0x40630u);
  EXPECT_EQ(call.Num("addressStates"), 0x60u);
  ASSERT_EQ(lineConfigDialog(1, 0x1234, nullptr), 0);
  ASSERT_TRUE(control_->WaitForCall("TUISPI_lineConfigDialog", &call));
  EXPECT_EQ(call.Num("device"), 1u);
  EXPECT_EQ(call.Num("owner"), 0x1234u);
  // A null device class reaches the provider as absent.
  EXPECT_EQ(call.Text("class"), testing_tapi::kNone);
  // The script defines devices 0 and 1, so 9 must be turned down.
  EXPECT_EQ(lineConfigDialog(9, 0, nullptr), LINEERR_BADDEVICEID);
  ASSERT_EQ(session_.InitPhone(), 0);
  ASSERT_EQ(phoneConfigDialog(0, 0, "tapi/phone"), 0);
  ASSERT_TRUE(control_->WaitForCall("TUISPI_phoneConfigDialog", &call));
  EXPECT_EQ(call.Text("class"), "tapi/phone");
}

// ---- events

TEST_F(TapiTest, EventsFromTheProvidersThreadUnderItsLockWhileTwoThreadsSendRequests) {
  // Checks that provider events and requests from two other threads can overlap without losing a
  // reply. Two senders run while the provider fires a storm of events; afterwards the session's
  // loop must deliver a reply for each accepted request, and the event tap must show the storm
  // coming from another thread.
  Start();
  HCALL call = session_.MakeCall();
  ASSERT_NE(call, 0u);
  platform::telephony::StartEventTap();
  // sent counts accepted requests, which is the number of replies to expect; sending counts the
  // threads that have finished their first round.
  std::atomic<int> sent{0}, sending{0};
  std::atomic<bool> stop{false};
  auto sender = [&](bool holdCalls) {
    uint32_t block = 0;
    bool first = true;
    do {
      // One thread holds the call and the other sends line requests, so two different paths run at
      // once; both also read the call's status in between.
      int32_t id = holdCalls ? lineHold(call) : lineDevSpecificFeature(session_.line, 29, &block, 4);
      if (id > 0) ++sent;
      std::vector<uint8_t> status(56, 0);
      reinterpret_cast<LINECALLSTATUS*>(status.data())->dwTotalSize = 56;
      lineGetCallStatus(call, reinterpret_cast<LINECALLSTATUS*>(status.data()));
      // Counted before the cap is tested, so a thread that leaves in its first round is still
      // counted and the wait below can reach 2.
      if (std::exchange(first, false)) ++sending;
      // The cap is shared by both threads and bounds the number of replies the loop has to deliver
      // afterwards.
      if (sent > 400) break;
    } while (!stop);
  };
  // Until both joins are done the checks must not return early, because destroying a running
  // std::thread ends the process. That is why the wait uses EXPECT and the storm's result is kept
  // and checked after the joins.
  std::thread a(sender, false), b(sender, true);
  // The storm starts once both threads send: on a fast machine it could be over before either began.
  EXPECT_TRUE(testing_support::WaitUntil([&] { return sending == 2; }, 5000));
  bool stormed = control_->Storm(300);
  stop = true;
  a.join();
  b.join();
  EXPECT_TRUE(stormed);
  int total = sent;
  ASSERT_GT(total, 0);
  EXPECT_TRUE(session_.loop.RunUntil(
      [&] {
        // The extra one is the reply of the MakeCall at the start, which is in the list but not in
        // sent.
        return session_.Count([](const Message& m) { return m.message == LINE_REPLY; }) >= static_cast<size_t>(total) + 1;
      },
      20000));
  for (const Message& m : session_.messages) ASSERT_EQ(m.thread, session_.thread);
  // The tap saw the provider's thread, not ours, fire the storm.
  size_t fromProvider = 0;
  // Counts just the storm's events that were fired off the session's thread; at least the 300
  // asked for must be there.
  for (const auto& r : platform::telephony::TakeEventTap())
    if (r.kind == platform::telephony::TapKind::LineEvent && r.message == LINE_DEVSPECIFICFEATURE && r.param1 == 29 &&
        r.threadId != session_.thread)
      ++fromProvider;
  EXPECT_GE(fromProvider, 300u);
}

TEST_F(TapiTest, LineCreateReachesTheAppAndANewSessionSeesTheNewCount) {
  Start();
  EXPECT_EQ(session_.numLines, 2u);
  uint32_t id = control_->AddLine();
  ASSERT_EQ(id, 2u);
  int at = session_.WaitFor([](const Message& m) { return m.message == LINE_CREATE; });
  ASSERT_GE(at, 0);
  EXPECT_EQ(session_.messages[at].p1, 2u);
  // The new line serves the session that heard of it, before any new initialisation.
  std::vector<uint8_t> block(1024, 0);
  auto* caps = reinterpret_cast<LINEDEVCAPS*>(block.data());
  caps->dwTotalSize = 1024;
  ASSERT_EQ(lineGetDevCaps(session_.lineApp, id, TAPI_CURRENT_VERSION, 0, caps), 0);
  ASSERT_GT(caps->dwLineNameSize, 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + caps->dwLineNameOffset), "Added line 1");
  HLINE added = 0;
  EXPECT_EQ(lineOpen(session_.lineApp, id, &added, TAPI_CURRENT_VERSION, 0, 0, LINECALLPRIVILEGE_OWNER,
                     LINEMEDIAMODE_INTERACTIVEVOICE, nullptr),
            0);
  EXPECT_NE(added, 0u);
  // numLines is written at initialisation, so seeing 3 lines takes a shutdown and a new InitLine.
  session_.ShutdownAll();
  ASSERT_EQ(session_.InitLine(), 0);
  EXPECT_EQ(session_.numLines, 3u);
}

TEST_F(TapiTest, ADeallocatedCallHearsNothingAndIsClosedWhenIdle) {
  Start();
  HCALL call = session_.MakeCall();
  ASSERT_NE(call, 0u);
  // Asked for while the application's handle is still valid; afterwards the provider's handle is
  // the one way left to steer this call.
  uint32_t madeHd = control_->DriverCall(call);
  ASSERT_NE(madeHd, 0u);
  ASSERT_EQ(lineDeallocateCall(call), 0);  // still proceeding: let go at once
  EXPECT_EQ(lineDrop(call, nullptr, 0), LINEERR_INVALCALLHANDLE);
  // Messages from this index on came after the call was let go, and none of them may carry its
  // handle.
  size_t before = session_.messages.size();
  uint32_t incoming = control_->IncomingCall(0, "x");
  ASSERT_NE(incoming, 0u);
  ASSERT_TRUE(control_->CallState(madeHd, LINECALLSTATE_CONNECTED));
  // This second call serves as a marker. Its state is sent after the same state for the released
  // call, so once it arrives, a message for the released call would have arrived too.
  ASSERT_TRUE(control_->CallState(incoming, LINECALLSTATE_CONNECTED));
  ASSERT_GE(session_.WaitFor([&](const Message& m) {
    return m.message == LINE_CALLSTATE && m.p1 == LINECALLSTATE_CONNECTED;
  }), 0);
  for (size_t i = before; i < session_.messages.size(); ++i) EXPECT_NE(session_.messages[i].device, call);
  ASSERT_TRUE(control_->CallState(madeHd, LINECALLSTATE_IDLE));
  session_.loop.RunPending();
  TspiCall closed;
  // Each poll waits 10 ms at most, so the loop gets to run between polls and can carry out the
  // close that the idle state asks for.
  ASSERT_TRUE(session_.loop.RunUntil([&] { return control_->WaitForCall("TSPI_lineCloseCall", &closed, 1, 10); }, 5000));
  EXPECT_EQ(closed.Num("hdCall"), madeHd);
}

// ---- errors

TEST_F(TapiTest, UnknownAndClosedHandles) {
  Start();
  HCALL call = session_.MakeCall();
  // Kept in a local because the OpenLine row below passes session_.line to the API again.
  HLINE closed = session_.line;
  ASSERT_EQ(lineClose(closed), 0);
  // The calls are made while the array is built, from top to bottom, and compared afterwards.
  // Where a null record is passed, the expected error is about the handle or the device, so those
  // are checked first.
  struct Case {
    const char* what;
    int32_t result, expected;
  } cases[] = {
      {"shutdown of an unknown app", lineShutdown(0x7FFFFFF0), LINEERR_INVALAPPHANDLE},
      {"caps of an unknown app", lineGetDevCaps(0x7FFFFFF0, 0, TAPI_CURRENT_VERSION, 0, nullptr), LINEERR_INVALAPPHANDLE},
      {"caps of an unknown device", lineGetDevCaps(session_.lineApp, 9, TAPI_CURRENT_VERSION, 0, nullptr),
       LINEERR_BADDEVICEID},
      {"open of an unknown device", session_.OpenLine(9), LINEERR_BADDEVICEID},
      {"close of a closed line", lineClose(closed), LINEERR_INVALLINEHANDLE},
      {"request on a closed line", lineDevSpecificFeature(closed, 29, nullptr, 0), LINEERR_INVALLINEHANDLE},
      {"call of a closed line", lineDrop(call, nullptr, 0), LINEERR_INVALCALLHANDLE},
      {"unknown call", lineHold(0x7FFFFFF1), LINEERR_INVALCALLHANDLE},
      {"a line handle as a call", lineHold(closed), LINEERR_INVALCALLHANDLE},
      {"unknown phone", phoneClose(0x7FFFFFF2), PHONEERR_INVALPHONEHANDLE},
      {"request mode", lineRegisterRequestRecipient(session_.lineApp, 1, 2, 1), LINEERR_INVALREQUESTMODE},
      {"no request", lineGetRequest(session_.lineApp, LINEREQUESTMODE_MAKECALL, &call), LINEERR_NOTREGISTERED},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;
}

// Uses no fixture, since each case needs a registry, control and session of its own. One module
// that fails is enough to fail initialisation, even after a working one.
TEST(TapiLoadTest, ModulesThatCannotServeFailInitialisation) {
  struct Case {
    const char* what;
    std::vector<std::string> modules;
    // What the fake's own initialisation returns; it is non-zero in just one case, where that same
    // error must reach the application.
    int32_t initResult;
    int32_t expected;
  };
  std::string fake = FakeTspControl::ModulePath().string();
  const Case cases[] = {
      {"relative path", {"libzvFakeTsp.so"}, 0, LINEERR_NODRIVER},
      {"missing module", {(FakeTspControl::ModulePath().parent_path() / "libzvNoSuchTsp.so").string()}, 0,
       LINEERR_NODRIVER},
      {"not a provider", {(testing_support::BinDir() / "platform_telephony_tests").string()}, 0, LINEERR_NODRIVER},
      {"failing providerInit", {fake}, LINEERR_OPERATIONFAILED, LINEERR_OPERATIONFAILED},
      {"second module fails", {fake, "relative.so"}, 0, LINEERR_NODRIVER},
  };
  for (const Case& c : cases) {
    testing_support::TempRoot root;
    FakeTspControl control(tapi_test::kScript);
    // Replaces the list of providers after the control is made and before InitLine, which is when
    // the modules are loaded.
    FakeTspControl::RegisterProviders(c.modules);
    FakeTspControl::SetInitResult(c.initResult);
    Session session;
    EXPECT_EQ(session.InitLine(), c.expected) << c.what;
    // A failed initialisation must leave the handle at 0, so the session's shutdown has nothing to
    // close.
    EXPECT_EQ(session.lineApp, 0u) << c.what;
  }
  // No loop on the calling thread: events would have nowhere to go.
  testing_support::TempRoot root;
  FakeTspControl control(tapi_test::kScript);
  int32_t result = 0;
  // A fresh thread has no loop. The result is read after the join, so no further synchronisation
  // is needed.
  std::thread([&] {
    HLINEAPP app = 0;
    uint32_t n = 0;
    result = lineInitialize(&app, 0, [](uint32_t, uint32_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t) {}, "x", &n);
  }).join();
  EXPECT_EQ(result, LINEERR_OPERATIONFAILED);
}

// ---- phone

TEST_F(TapiTest, PhoneCapsIdRequestsAndState) {
  ASSERT_EQ(session_.InitPhone(), 0);
  ASSERT_TRUE(control_->WaitConnected());
  EXPECT_EQ(session_.numPhones, 1u);
  std::vector<uint8_t> block(1220, 0);
  auto* caps = reinterpret_cast<PHONECAPS*>(block.data());
  caps->dwTotalSize = 1220;
  ASSERT_EQ(phoneGetDevCaps(session_.phoneApp, 0, TAPI_CURRENT_VERSION, 0, caps), 0);
  EXPECT_EQ(caps->dwDisplayNumColumns, 20u);
  EXPECT_STREQ(reinterpret_cast<const char*>(block.data() + caps->dwPhoneNameOffset), "Kestrin Brel Phone Device");
  HPHONE phone = 0;
  ASSERT_EQ(phoneOpen(session_.phoneApp, 0, &phone, TAPI_CURRENT_VERSION, 0, 0, PHONEPRIVILEGE_OWNER), 0);
  std::vector<uint8_t> id(64, 0);
  auto* var = reinterpret_cast<VARSTRING*>(id.data());
  var->dwTotalSize = 64;
  ASSERT_EQ(phoneGetID(phone, var, "tapi/phone"), 0);
  // The phone's id is read as 16 bits, unlike the 4-byte id that the line test gets for
  // "tapi/line".
  EXPECT_EQ(*reinterpret_cast<uint16_t*>(id.data() + var->dwStringOffset), 0u);
  std::vector<uint8_t> display(1048, 0);
  var = reinterpret_cast<VARSTRING*>(display.data());
  var->dwTotalSize = 1048;
  ASSERT_EQ(phoneGetDisplay(phone, var), 0);
  // Compares just the first 5 characters, so whatever follows the text in the display area does
  // not matter.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(display.data() + var->dwStringOffset), 5), "Hello");
  int32_t ring = phoneSetRing(phone, 2, 0x4000);
  ASSERT_GT(ring, 0);
  // Phone requests are answered with PHONE_REPLY, so the default message of WaitReply would not
  // match.
  int at = session_.WaitReply(static_cast<uint32_t>(ring), PHONE_REPLY);
  ASSERT_GE(at, 0);
  EXPECT_EQ(session_.messages[at].p2, 0u);
  uint32_t mode = 0, volume = 0;
  ASSERT_EQ(phoneGetRing(phone, &mode, &volume), 0);
  EXPECT_EQ(mode, 2u);
  ASSERT_TRUE(control_->PhoneEvent(0, PHONE_STATE, PHONESTATE_DISPLAY, 0, 0));
  at = session_.WaitFor([](const Message& m) { return m.message == PHONE_STATE; });
  ASSERT_GE(at, 0);
  // The event was sent for device 0, and the application must see its own handle for the phone.
  EXPECT_EQ(session_.messages[at].device, phone);
  EXPECT_EQ(session_.messages[at].p1, PHONESTATE_DISPLAY);
}

// ---- other processes

TEST_F(TapiTest, AChildProcessLoadsTheProviderThroughTheRegistry) {
  // The child runs its own telephony session and its provider connects back to this test's
  // control. Nothing is initialised in this process, so the connection and the recorded call can
  // come from the child alone. The waits are longer to allow for its start.
  testing_support::Child child(testing_support::BinDir() / "tapi_test_child", {"session"});
  ASSERT_TRUE(control_->WaitConnected(10000));
  TspiCall made;
  ASSERT_TRUE(control_->WaitForCall("TSPI_lineMakeCall", &made, 1, 10000));
  EXPECT_EQ(made.Text("dest"), "2002");
  ASSERT_TRUE(child.WaitForLine("lines 2"));
  ASSERT_TRUE(child.WaitForLine("reply 0"));
  EXPECT_EQ(child.Wait(), 0);
}

TEST_F(TapiTest, MakeCallRequestFromAnotherProcessReachesTheRecipient) {
  Start();
  // 14277 is the registration's own instance value. The message must carry it back, not the 0
  // given to lineInitialize.
  ASSERT_EQ(lineRegisterRequestRecipient(session_.lineApp, 14277, LINEREQUESTMODE_MAKECALL, 1), 0);
  testing_support::Child child(testing_support::BinDir() / "tapi_test_child", {"request", "2002", "Bob"});
  ASSERT_TRUE(child.WaitForLine("result 0"));
  int at = session_.WaitFor([](const Message& m) { return m.message == LINE_REQUEST; });
  ASSERT_GE(at, 0);
  EXPECT_EQ(session_.messages[at].instance, 14277u);
  EXPECT_EQ(session_.messages[at].p1, LINEREQUESTMODE_MAKECALL);
  LINEREQMAKECALL request{};
  ASSERT_EQ(lineGetRequest(session_.lineApp, LINEREQUESTMODE_MAKECALL, &request), 0);
  EXPECT_STREQ(request.szDestAddress, "2002");
  EXPECT_STREQ(request.szCalledParty, "Bob");
  // The first read took the request out, so a second finds none, though the recipient is still
  // registered.
  EXPECT_EQ(lineGetRequest(session_.lineApp, LINEREQUESTMODE_MAKECALL, &request), LINEERR_NOREQUEST);
  EXPECT_EQ(child.Wait(), 0);
  ASSERT_EQ(lineRegisterRequestRecipient(session_.lineApp, 14277, LINEREQUESTMODE_MAKECALL, 0), 0);
  // With the last recipient gone the request is refused at once.
  EXPECT_EQ(tapiRequestMakeCall("2002", "x", "Bob", ""), TAPIERR_NOREQUESTRECIPIENT);
  // There is no recipient here either, so this shows that the empty address is reported first.
  EXPECT_EQ(tapiRequestMakeCall("", "x", "Bob", ""), TAPIERR_INVALDESTADDRESS);
}

}  // namespace
