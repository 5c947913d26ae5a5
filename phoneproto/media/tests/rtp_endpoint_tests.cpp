/*
 * Runs endpoints with their real audio threads over loopback, and feeds the receive ring with
 * hand-built packets. The far end is either a second endpoint, joined to the first as a Pair, or a
 * plain socket that shows and sends packets as they are on the wire. Devices, codecs, session and
 * remote address are set before Start, which gives a thread to each direction it can open; End or
 * Release takes the threads down again. Tests judge by callbacks, trace lines, datagrams and the
 * names of the process's threads, and sinks must outlive the threads that call them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>

#include "phoneproto/media/RtpRxRing.h"
#include "phoneproto/media/ZvRtpImp.h"
#include "phoneproto/media/ZvRtpThreads.h"
#include "phoneproto/media/tests/endpoint_test_support.h"
#include "phoneproto/media/tests/media_test_support.h"
#include "phoneproto/media/tests/rtp_peer.h"

namespace ps = platform::sound;
using Clock = std::chrono::steady_clock;
using endpoint_test::DataPacket;
using endpoint_test::Endpoint;
using endpoint_test::kFirstPort;
using endpoint_test::kLastPort;
using endpoint_test::MakeEndpoint;
using endpoint_test::RtpSink;

namespace {

// One source for all hand-built packets, so that a session sees them as a single stream.
constexpr uint32_t kSsrc = 0x11223344;

long Ms(Clock::duration d) { return long(std::chrono::duration_cast<std::chrono::milliseconds>(d).count()); }

// A mu-law WAV of the given milliseconds of a steady tone.
std::string ToneFile(const media_test::TracedRoot& root, const std::string& name, int ms) {
  // At 8000 samples a second a millisecond is 8 samples, so 200 ms make 1600.
  std::vector<int16_t> samples(size_t(ms) * 8);
  // Eight samples up and eight down give a square wave with a period of 16 samples, 500 Hz at this
  // rate.
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = int16_t((i % 16 < 8) ? 4000 : -4000);
  const std::string path = root.File(name);
  // The file holds 16-bit linear samples, mono.
  media_test::WriteSoundFile(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 8000, 1, samples);
  return path;
}

// Gives the tests a device table with one input and one output, and helpers that bring endpoints
// up to the point just before Start. An empty device name leaves its direction out.
class RtpEndpointTest : public ::testing::Test {
 protected:
  void SetUp() override { ps::WriteDeviceTable({"in virtual Mic", "out virtual Speaker"}); }
  // An endpoint on virtual channels, sending to the port, with the codec in both directions.
  Endpoint Running(RtpSink* sink, uint16_t remotePort, uint32_t code = 4, uint32_t packetTime = 20,
                   const char* play = "#100", const char* record = "#100") {
    Endpoint endpoint = MakeEndpoint(sink);
    // The answer is not looked at: "#100" is not in the table, so the lookup reports it as
    // missing, yet the name is kept and Start opens a channel on it.
    endpoint->SetSoundDevices(play, record);
    endpoint->SetCodec(false, code, packetTime, 0, 0);
    endpoint->SetCodec(true, code, packetTime, 0, 0);
    // OpenRtpSession answers 0 when it fails. This is an EXPECT because gtest's ASSERT macros
    // cannot be used in a function that returns a value.
    EXPECT_NE(endpoint->OpenRtpSession("127.0.0.1", kFirstPort, kLastPort), 0);
    endpoint->SetRemoteAddress("127.0.0.1", remotePort);
    return endpoint;
  }
  // A and B, not started yet, each sending to the other; A may leave out a direction.
  struct Pair {
    // Members are destroyed in reverse order, so both endpoints go before the sinks that their
    // threads call.
    RtpSink sinkA, sinkB;
    Endpoint a, b;
  };
  void MakePair(Pair& pair, const char* playA = "#100", const char* recordA = "#100") {
    // B opens first with remote port 0, because A's port is not known yet. A is then made with B's
    // port, and the last step points B at A. This has to be finished before Start, after which
    // SetRemoteAddress is refused.
    pair.b = Running(&pair.sinkB, 0);
    pair.a = Running(&pair.sinkA, pair.b->GetSession()->GetLocalDataPort(), 4, 20, playA, recordA);
    pair.b->SetRemoteAddress("127.0.0.1", pair.a->GetSession()->GetLocalDataPort());
  }
  media_test::TracedRoot root{5};
};

// Start returns how many directions it started and puts a reason in its argument: 0 for none, 1
// for the recording device, 2 for the playing device, 3 for an endpoint that was already started
// or ended, 4 for a missing session. Leaving out devices, codec or packet time is no error; there
// is just nothing to start.
TEST_F(RtpEndpointTest, StartReportsWhatItCouldStart) {
  struct Case {
    const char* name;
    bool session;
    const char* play;
    const char* record;
    // Here 4 is G.711 mu-law, 2 is A-law, 12 is G.729A, and 9 makes no codec, as
    // SettingsMakeTheirCapability shows.
    uint32_t code;
    uint32_t packetTime;
    int result;
    int error;
    // A prefix of a trace line, so a line may go on with details.
    const char* traced;
  };
  const Case cases[] = {
      {"no session", false, "#100", "#100", 4, 20, 0, 4, "Error : require m_udpSession != NULL"},
      {"no devices", true, nullptr, nullptr, 4, 20, 0, 0, "ZvRtpImp::Start() : ignore transmit & receive."},
      {"no codec made", true, "#100", "#100", 9, 20, 0, 0, "ZvRtpImp::Start() : don't create codec for recording"},
      {"no packet time", true, "#100", "#100", 4, 0, 0, 0, "ZvRtpImp::Start() : ignore transmit & receive."},
      {"record device missing", true, "#100", "Nope", 4, 20, 1, 1,
       "Codec\tCould not open sound channel \"Nope\" for recording"},
      {"play device missing", true, "Nope", "#100", 2, 20, 1, 2,
       "Codec\tCould not open sound channel \"Nope\" for playing"},
      {"both on devices", true, "Speaker", "Mic", 12, 20, 2, 0,
       "Codec\tOpened sound channel \"Mic\" for recording using 8x160 byte buffers."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RtpSink sink;
    Endpoint endpoint = MakeEndpoint(&sink);
    endpoint->SetUserData(77);
    if (c.session) endpoint->OpenRtpSession(nullptr, kFirstPort, kLastPort);
    endpoint->SetSoundDevices(c.play, c.record);
    endpoint->SetCodec(false, c.code, c.packetTime, 0, 0);
    endpoint->SetCodec(true, c.code, c.packetTime, 0, 0);
    // Begins at -1 so that a 0 written by Start can be told from a value left untouched.
    int error = -1;
    EXPECT_EQ(endpoint->Start(&error), c.result);
    EXPECT_EQ(error, c.error);
    EXPECT_TRUE(endpoint_test::AnyBeginsWith(root.Texts(), c.traced)) << c.traced;
    // A device that fails to open is also reported to the sink, once, with the user data set
    // above.
    if (c.error == 1 || c.error == 2) {
      std::lock_guard hold(sink.waiter.Lock());
      ASSERT_EQ(sink.errors.size(), 1u);
      EXPECT_EQ(sink.errors[0].first, c.error);
      EXPECT_EQ(sink.errors[0].second, c.error == 1 ? "Can not open recoder 'Nope'" : "Can not open player 'Nope'");
      EXPECT_EQ(sink.lastUserData, 77u);
      EXPECT_TRUE(root.Traced("fire_RtpError(..)"));
    }
    // Started once at most: a second Start of a running endpoint, or any Start after End, changes nothing.
    int again = -1;
    // Skipped when nothing was started, so the second Start is tried on running endpoints only.
    if (c.result > 0) {
      EXPECT_EQ(endpoint->Start(&again), 0);
      EXPECT_EQ(again, 3);
    }
    endpoint->End();
    EXPECT_EQ(endpoint->GetState(), ZvRtpImp::StateEnum_ended);
    EXPECT_EQ(endpoint->Start(&again), 0);
    EXPECT_EQ(again, 3);
  }
}

// A recording device that does not open costs its own direction only: Start still answers 1, names
// the failure in error, and the receive thread runs.
TEST_F(RtpEndpointTest, OnlyTheDirectionThatOpenedGetsAThread) {
  RtpSink sink;
  Endpoint endpoint = MakeEndpoint(&sink);
  endpoint->OpenRtpSession(nullptr, kFirstPort, kLastPort);
  endpoint->SetSoundDevices("#100", "Nope");
  endpoint->SetCodec(false, 4, 20, 0, 0);
  endpoint->SetCodec(true, 4, 20, 0, 0);
  int error = 0;
  ASSERT_EQ(endpoint->Start(&error), 1);
  EXPECT_EQ(error, 1);
  EXPECT_EQ(endpoint_test::ThreadsNamed("AudioThreadRx").size(), 1u);
  EXPECT_TRUE(endpoint_test::ThreadsNamed("AudioThreadTx").empty());
  endpoint->End();
  // The shorter prefix covers the Rx and the Tx threads.
  EXPECT_TRUE(endpoint_test::ThreadsGone("AudioThread"));
}

// Names match whatever their case, "#0" picks by index, and null or an empty name asks for no
// device and counts as found. "#1" fails for playing although the table has a second output,
// because that entry is the one without capabilities. A name that is not found is traced together
// with the devices there are.
TEST_F(RtpEndpointTest, SoundDevicesAreLookedUpAndStoredEvenWhenMissing) {
  ps::WriteDeviceTable({"in virtual Mic", "out virtual Speaker", "out virtual Broken nocaps"});
  struct Case {
    const char* play;
    const char* record;
    bool found;
    std::vector<std::string> traced;
  } cases[] = {
      {"speaker", "MIC", true, {}},
      {"#0", "#0", true, {}},
      {nullptr, "", true, {}},
      {"#100", nullptr, false, {"Error : can not get play device '#100'"}},
      {"#1", "#1", false,
       {"Error : can not get play device '#1'", "Error : can not get record device '#1'"}},
      {"Headset", nullptr, false,
       {"Error : can not get play device = 'Headset', #playDevices = 2", "\tPlayDev[0] = 'Speaker'",
        "\tPlayDev[1] = ??? with errcode = 6"}},
      {nullptr, "Headset", false,
       {"Error : can not get record device = 'Headset', #recordDevices = 1", "\tRecordDev[0] = 'Mic'"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.play ? c.play : "null") + "/" + (c.record ? c.record : "null"));
    // A trace of its own for each case, so that lines from earlier cases cannot satisfy this one.
    // The table is written again after the new root is made.
    media_test::TracedRoot traced;
    ps::WriteDeviceTable({"in virtual Mic", "out virtual Speaker", "out virtual Broken nocaps"});
    RtpSink sink;
    Endpoint endpoint = MakeEndpoint(&sink);
    EXPECT_EQ(endpoint->SetSoundDevices(c.play, c.record), c.found);
    for (const auto& line : c.traced) EXPECT_TRUE(traced.Traced(line)) << line;
  }
}

TEST(RtpEndpointCodecs, SettingsMakeTheirCapability) {
  struct Case {
    uint32_t code;
    uint32_t packetTime;
    const char* format;  // null: no capability
    unsigned txFrames;
    unsigned payloadType;
  } cases[] = {
      {2, 20, platform::kMediaFormatG711ALaw, 20, 8},  {3, 30, platform::kMediaFormatG711ALaw, 30, 8},
      {4, 20, platform::kMediaFormatG711uLaw, 20, 0},  {5, 10, platform::kMediaFormatG711uLaw, 10, 0},
      {12, 25, platform::kMediaFormatG729A, 2, 18},    {12, 20, platform::kMediaFormatG729A, 2, 18},
      {4, 300, platform::kMediaFormatG711uLaw, 256, 0}, {9, 20, nullptr, 0, 0},
      {0, 20, nullptr, 0, 0},                          {4, 0, nullptr, 0, 0},
      {12, 5, nullptr, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + "/" + std::to_string(c.packetTime));
    const auto capability = ZvRtpImp::CreateCapability({c.code, c.packetTime, 0});
    if (!c.format) {
      EXPECT_FALSE(capability);
      continue;
    }
    ASSERT_TRUE(capability);
    EXPECT_EQ(capability->GetMediaFormat().GetName(), c.format);
    EXPECT_EQ(capability->GetTxFramesInPacket(), c.txFrames);
    EXPECT_EQ(capability->GetPayloadType(), c.payloadType);
    // The receive count is compared for G.711 alone; for G.729A it is not held to the transmit
    // count.
    if (c.code != 12) {
      EXPECT_EQ(capability->GetRxFramesInPacket(), c.txFrames);
    }
    if (c.code == 3 || c.code == 5) {
      auto* g711 = dynamic_cast<H323_G711Capability*>(capability.get());
      ASSERT_TRUE(g711);
      EXPECT_EQ(g711->GetSpeed(), H323_G711Capability::At56k);
    }
  }
}

// Goes through the settings before Start and again after it. The order matters: the capture name
// is cleared before Start, so the later refusals and the empty name come from an endpoint that
// started without one.
TEST_F(RtpEndpointTest, SettingsThatHoldOnlyBeforeStart) {
  RtpSink sink;
  sink.version = 3;
  Endpoint endpoint = MakeEndpoint(&sink);
  EXPECT_TRUE(root.Traced("ZvRtpImp::ZvRtpImp : support callbackVer = 1, actual callbackVer = 3"));
  int supported = 0, owner = 0;
  EXPECT_EQ(endpoint->GetCallbackVersions(&supported, &owner), 1);
  EXPECT_EQ(supported, 1);
  EXPECT_EQ(owner, 3);

  EXPECT_TRUE(endpoint->EnableCapture(true)) << "before Start capture may be switched on without a name";
  EXPECT_TRUE(endpoint->SetCaptureFile("capture.wav", 1));
  char exact[11];  // as long as the name: no room for the terminator
  // Filled first, so that the zero found at the front must have been written by GetCaptureFile.
  // The name has 11 characters: 11 bytes are refused, 12 are just enough.
  std::memset(exact, 'x', sizeof exact);
  EXPECT_EQ(endpoint->GetCaptureFile(exact, sizeof exact), nullptr);
  EXPECT_EQ(exact[0], 0);
  char roomy[12];
  EXPECT_STREQ(endpoint->GetCaptureFile(roomy, sizeof roomy), "capture.wav");
  EXPECT_EQ(endpoint->GetCaptureFile(nullptr, 12), nullptr);
  EXPECT_EQ(endpoint->GetCaptureFile(roomy, 0), nullptr);
  EXPECT_TRUE(endpoint->SetCaptureFile("", 1));  // no name again
  endpoint->SetSoundBufferCount(0);
  endpoint->SetMute(true);
  EXPECT_TRUE(endpoint->GetMute());

  endpoint->OpenRtpSession(nullptr, kFirstPort, kLastPort);
  EXPECT_EQ(endpoint->OpenRtpSession(nullptr, kFirstPort, kLastPort), 0) << "one session";
  endpoint->SetSoundDevices("#100", "#100");
  // A codec for one direction only, which is why Start answers 1 although both devices are set.
  endpoint->SetCodec(false, 4, 20, 0, 0);
  ASSERT_EQ(endpoint->Start(nullptr), 1);
  EXPECT_FALSE(endpoint->SetCaptureFile("late.wav", 1));
  EXPECT_FALSE(endpoint->SetRemoteAddress("127.0.0.1", 5000));
  EXPECT_FALSE(endpoint->EnableCapture(true)) << "after Start only with a name";
  // Capture was switched on before Start, but without a name it does not stay on.
  EXPECT_FALSE(endpoint->IsCaptureEnabled());
  char name[8];
  // An empty name is no failure: the buffer comes back with an empty text, not null.
  EXPECT_STREQ(endpoint->GetCaptureFile(name, sizeof name), "");
  endpoint->End();
}

// The far end is a plain socket: what the endpoint sends, read as the wire carries it.
TEST_F(RtpEndpointTest, TheFirstPacketCarriesTheMarkerAndMuteSendsSilence) {
  // The silence bytes are the G.711 codes for a zero sample: 0xFF in mu-law and 0xD5 in A-law.
  struct Case {
    uint32_t code;
    unsigned payloadType;
    uint8_t silence;
  } cases[] = {{4, 0, 0xFF}, {2, 8, 0xD5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    // A far end of its own per case: packets the previous endpoint sent before its End took effect would
    // otherwise be read as this one's first.
    rtp_peer::Socket peer;
    ASSERT_TRUE(peer.Bound());
    RtpSink sink;
    Endpoint endpoint = Running(&sink, peer.Port(), c.code, 20, "", "#100");
    // Set before Start, so that the very first packet is silent already.
    endpoint->SetMute(true);
    ASSERT_EQ(endpoint->Start(nullptr), 1);
    std::vector<rtp_peer::Datagram> got;
    while (got.size() < 4) {
      // The time limit turns a missing packet into a failure instead of a hang.
      auto d = peer.Receive(3000);
      ASSERT_TRUE(d);
      got.push_back(*d);
    }
    endpoint->End();
    for (size_t i = 0; i < got.size(); ++i) {
      const auto& bytes = got[i].bytes;
      // An RTP header of 12 bytes, then 20 ms at 8000 samples a second with one byte per sample,
      // which is 160.
      ASSERT_EQ(bytes.size(), 12u + 160u);
      EXPECT_EQ(bytes[1] & 0x7f, c.payloadType);
      // The top bit of the second byte is the marker and the lower seven are the payload type. The
      // marker belongs to the first packet alone.
      EXPECT_EQ((bytes[1] & 0x80) != 0, i == 0) << "packet " << i;
      EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 12, bytes.end()), std::vector<uint8_t>(160, c.silence));
      if (i > 0) {
        // Bytes 4 to 7 are the timestamp, counted in samples. The unsigned difference stays 160
        // even where the 32-bit value wraps.
        EXPECT_EQ(rtp_peer::Be32(&bytes[4]) - rtp_peer::Be32(&got[i - 1].bytes[4]), 160u);
      }
    }
    std::lock_guard hold(sink.waiter.Lock());
    EXPECT_GE(sink.captures, 3) << "muted buffers are still shown (the first read has no time for the hook)";
    EXPECT_EQ(sink.lastCapture, std::vector<int16_t>(160, 0));
    // The trace of the thread: its start line, and the burst start of the first packet.
    EXPECT_TRUE(root.Traced("LogChan\tPrepare  TransmitAudioChannel "));
  }
  EXPECT_TRUE(root.Traced("H323RTP\tTransmit G.711-uLaw-64k thread started: rate=160 time=20ms size=20*8=160"));
  EXPECT_TRUE(root.Traced("H323RTP\tTransmit start of talk burst: 160"));
}

// Packets of another type are ignored until the eighth in a row, which makes its type the expected
// one and is itself played. A matching packet in between clears the count: without that, the three
// early mismatches would bring the switch at the fifth packet of the second run.
TEST_F(RtpEndpointTest, ReceivedPayloadTypesSwitchAfterEightMismatches) {
  rtp_peer::Socket peer;
  RtpSink sink;
  Endpoint endpoint = Running(&sink, peer.Port(), 4, 20, "#100", "");
  ASSERT_EQ(endpoint->Start(nullptr), 1);
  const uint16_t port = endpoint->GetSession()->GetLocalDataPort();
  uint16_t seq = 1;
  uint32_t ts = 0;
  auto send = [&](unsigned type, size_t bytes) {
    // Sequence number and timestamp move on with every packet, so the stream has no gaps that
    // could affect the result.
    peer.SendTo(port, DataPacket(type, seq++, ts += 160, kSsrc, std::vector<uint8_t>(bytes, 0xFF)));
  };
  // Waiting for the play count before sending more makes sure that the earlier packets have been
  // dealt with.
  auto playsReach = [&](int n) {
    return sink.waiter.WaitFor([&] { return sink.plays >= n; });
  };
  send(0, 160);
  ASSERT_TRUE(playsReach(1));
  for (int i = 0; i < 3; ++i) send(8, 160);
  send(0, 160);
  ASSERT_TRUE(playsReach(2));
  send(0, 0);  // an empty payload still reaches the decoder: a frame of silence
  ASSERT_TRUE(playsReach(3));
  for (int i = 0; i < 8; ++i) send(8, 160);
  ASSERT_TRUE(playsReach(4));
  send(8, 160);
  ASSERT_TRUE(playsReach(5));
  endpoint->End();

  // The trace is read after End, so the thread's closing line is in it.
  const auto texts = root.Texts();
  auto count = [&](const std::string& line) { return std::count(texts.begin(), texts.end(), line); };
  // Three from the first run and seven from the second; the eighth of that run is traced as the
  // switch instead.
  EXPECT_EQ(count("H323RTP\tPayload type mismatch: expected PCMU, got PCMA. Ignoring packet."), 3 + 7);
  EXPECT_EQ(count("H323RTP\tPayload type matched again PCMU"), 1);
  EXPECT_EQ(count("H323RTP\tResetting expected payload type to PCMA"), 1);
  EXPECT_EQ(count("H323RTP\tPayload type matched again PCMA"), 0) << "no mismatch came before it";
  EXPECT_EQ(count("H323RTP\tReceive G.711-uLaw-64k thread started."), 1);
  EXPECT_EQ(count("H323RTP\tReceive G.711-uLaw-64k thread ended"), 1);
  std::lock_guard hold(sink.waiter.Lock());
  EXPECT_EQ(sink.plays, 5);
}

// The paths are bits: 1 is the local side, 2 the far end, 3 both. Each path that plays the file to
// its end reports one finish; a cancelled path reports none, and cancelling 0 drops nothing.
TEST_F(RtpEndpointTest, InjectedFilesFinishOncePerPathAndCancelDropsOnlyItsPath) {
  struct Case {
    const char* name;
    uint32_t paths;
    uint32_t cancel;
    size_t finishes;
  } cases[] = {{"both paths", 3, 0, 2}, {"local cancelled", 3, 1, 1}, {"far end only", 2, 0, 1}};
  const std::string file = ToneFile(root, "tone.wav", 200);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pair pair;
    MakePair(pair);
    auto& [sinkA, sinkB, a, b] = pair;
    a->SetUserData(5);
    EXPECT_TRUE(a->InjectAudioFile(file.c_str(), c.paths, 42, 1, 0));  // queued before Start
    // Called while nothing is running, so the cancelled path has not played any of the file.
    a->CancelInjectAudio(c.cancel);
    // B starts first, so that it is listening when A's audio begins.
    ASSERT_EQ(b->Start(nullptr), 2);
    ASSERT_EQ(a->Start(nullptr), 2);
    ASSERT_TRUE(sinkA.waiter.WaitFor([&] { return sinkA.finished.size() >= c.finishes; }));
    // The longest path is through: a further finish would have come by now.
    ASSERT_TRUE(sinkB.waiter.WaitFor([&] { return sinkB.plays >= 25; }));
    a->End();
    b->End();
    std::lock_guard hold(sinkA.waiter.Lock());
    EXPECT_EQ(sinkA.finished.size(), c.finishes);
    // A finish carries the user data of the endpoint and the tag given with the file.
    for (const auto& f : sinkA.finished) EXPECT_EQ(f, std::make_pair(5u, 42u));
  }
}

// Stop asks the threads to end but does not wait for them, so the state is "stopping" and the test
// watches the thread list. B has to keep running meanwhile, since A's receive thread notices only
// when a packet arrives.
TEST_F(RtpEndpointTest, StopEndsTheThreadsAtTheirNextBuffer) {
  Pair pair;
  MakePair(pair);
  auto& [sinkA, sinkB, a, b] = pair;
  ASSERT_EQ(b->Start(nullptr), 2);
  ASSERT_EQ(a->Start(nullptr), 2);
  ASSERT_TRUE(sinkB.waiter.WaitFor([&] { return sinkB.plays >= 3; }));
  a->Stop();
  EXPECT_EQ(a->GetState(), ZvRtpImp::StateEnum_stopping);
  // A's transmit thread ends at its next buffer; its receive thread at the next packet that B sends.
  ASSERT_TRUE(root.After("ZvRtpImp::End()", 0).empty());
  const auto until = Clock::now() + std::chrono::seconds(5);
  // Four threads run at first, two for each endpoint; the wait is over when A's two are gone or
  // five seconds have passed.
  while (Clock::now() < until && endpoint_test::ThreadsNamed("AudioThread").size() > 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(endpoint_test::ThreadsNamed("AudioThread").size(), 2u) << "B's two remain";
  b->End();
  a->End();
  EXPECT_TRUE(endpoint_test::ThreadsGone("AudioThread"));
}

// End must not wait, under a lock, for threads whose hooks use the endpoint.
TEST_F(RtpEndpointTest, EndWhileBothHooksRunReturnsSoon) {
  Pair pair;
  MakePair(pair);
  auto& [sinkA, sinkB, a, b] = pair;
  ZvRtpImp* endpoint = a.get();
  // Set before Start, because the audio threads read it without a lock. The calls go back into the
  // endpoint from inside a hook, and the sleep keeps the threads in there longer, so that End is
  // likely to meet them at it.
  sinkA.duringHook = [endpoint] {
    endpoint->GetUserData();
    endpoint->IsCaptureEnabled();
    endpoint->GetMute();
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  };
  ASSERT_EQ(b->Start(nullptr), 2);
  ASSERT_EQ(a->Start(nullptr), 2);
  // Both hooks must have run several times, or End would not be tested against both.
  ASSERT_TRUE(sinkA.waiter.WaitFor([&] { return sinkA.plays >= 5 && sinkA.captures >= 5; }));
  const auto start = Clock::now();
  a->End();
  // A generous limit: an End that blocked the hooks it waits for would run into its thread
  // timeout.
  EXPECT_LT(Ms(Clock::now() - start), 2000);
  EXPECT_TRUE(root.Traced("ZvRtpImp::End()  delete thread 0"));
  EXPECT_TRUE(root.Traced("ZvRtpImp::End()  delete thread 1"));
  // This line would mean that End had given up waiting for the thread.
  EXPECT_FALSE(root.Traced("ZvRtpImp::End()  thread 0 still live."));
  b->End();
}

// Release has to do the work of End when the owner never called it, as the trace line at the end
// shows.
TEST_F(RtpEndpointTest, ReleaseWithoutEndLeavesNoThread) {
  Pair pair;
  MakePair(pair);
  auto& [sinkA, sinkB, a, b] = pair;
  ASSERT_EQ(b->Start(nullptr), 2);
  ASSERT_EQ(a->Start(nullptr), 2);
  ASSERT_TRUE(sinkA.waiter.WaitFor([&] { return sinkA.plays >= 3; }));
  EXPECT_EQ(endpoint_test::ThreadsNamed("AudioThread").size(), 4u);
  a.reset();  // Release alone
  b.reset();
  EXPECT_TRUE(endpoint_test::ThreadsGone("AudioThread"));
  EXPECT_TRUE(root.Traced("ZvRtpImp::End()"));
}

// Holds A's receive thread inside a play callback past the time End is willing to wait. End must
// still return, and the endpoint, with what the thread uses, must last until the thread is let go.
TEST_F(RtpEndpointTest, AThreadThatDoesNotEndInTimeIsLeftWithWhatItUses) {
  Pair pair;
  // Without a recording device A has just its receive thread, the one traced as thread 1.
  MakePair(pair, "#100", "");
  auto& [sinkA, sinkB, a, b] = pair;
  a->SetThreadEndWait(300);
  ASSERT_EQ(a->Start(nullptr), 1);
  // Set before B starts to send, so that the first audio A plays is already caught.
  sinkA.holdPlay = true;
  ASSERT_EQ(b->Start(nullptr), 2);
  ASSERT_TRUE(sinkA.waiter.WaitFor([&] { return sinkA.inPlay.load(); }));
  const auto start = Clock::now();
  a->End();
  EXPECT_LT(Ms(Clock::now() - start), 2000);
  EXPECT_TRUE(root.Traced("ZvRtpImp::End()  thread 1 still live."));
  EXPECT_TRUE(root.Traced("ZvRtpImp::End()  delete thread 1"));
  EXPECT_EQ(endpoint_test::ThreadsNamed("AudioThreadRx").size(), 2u) << "A's is left running, B's runs";
  // Gives up the last owner while the thread is still in the callback; from here on it is the
  // thread's end that deletes the endpoint.
  a.reset();
  EXPECT_TRUE(root.Traced("ZvRtpImp::Release() : an audio thread still runs, the endpoint goes when it ends"));
  sinkA.Unhold();
  // The deletion happens some time after Unhold, so the trace is polled for up to five seconds.
  const auto later = Clock::now() + std::chrono::seconds(5);
  while (!root.Traced("ZvRtpImp : the last audio thread ended, the endpoint is deleted") && Clock::now() < later)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(root.Traced("ZvRtpImp : the last audio thread ended, the endpoint is deleted"));
  b->End();
  // Checked before the pair goes out of scope, since the threads use its sinks.
  EXPECT_TRUE(endpoint_test::ThreadsGone("AudioThread"));
}

// ---- the receive ring, fed by a plain socket

// The peer sends from a loopback host of its own, and each session knows it as its far end: packets that other
// tests running at the same time still send to a port this one has just taken come from 127.0.0.1 and are ignored.
constexpr char kPeerHost[] = "127.0.0.2";

// Opens a session that knows the test's socket as its far end. The tests send first and build the
// ring afterwards, so that the first read finds the packets already queued.
class RxRingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(OpenFromPeer(session)); }
  bool OpenFromPeer(RTP_UDP& opened) {
    // The steps are chained so that the first failure ends them. The peer has to be bound before
    // its port can be given to the session as the remote one.
    platform::Ipv4Address local, far;
    return peer.Bound() && platform::Ipv4Address::Parse("127.0.0.1", local) &&
           platform::Ipv4Address::Parse(kPeerHost, far) && opened.Open(local, kFirstPort, kLastPort, 0xB0) &&
           opened.SetRemoteSocketInfo(far, peer.Port(), true);
  }
  // Sends the packets, then waits until the last one can be read without waiting.
  void SendAll(const std::vector<uint32_t>& timestamps) {
    uint16_t seq = 100;
    for (uint32_t ts : timestamps) peer.SendTo(session.GetLocalDataPort(), DataPacket(0, seq++, ts, kSsrc, {1, 2}));
    // Loopback delivers at once; a short pause lets the kernel queue them all.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::vector<uint32_t> Drain(RtpRxRing& ring, size_t count) {
    std::vector<uint32_t> got;
    // Asks for no more frames than the caller expects, because a read with nothing queued waits.
    // The frames belong to the ring and are not freed here.
    for (size_t i = 0; i < count; ++i) {
      RTP_DataFrame* frame = nullptr;
      if (!ring.ReadFrame(frame)) break;
      got.push_back(frame->GetTimestamp());
    }
    return got;
  }
  media_test::TracedRoot root{5};
  RTP_UDP session{1};
  rtp_peer::Socket peer{kPeerHost};
};

// 320 ms are 2560 timestamp units at 8000 a second. The last of the 150 packets is number 149, so
// the oldest that may stay is 16 steps of 160 before it, number 133. Numbers 0 to 132 are dropped
// and 17 remain.
TEST_F(RxRingTest, ABurstKeepsOnlyTheLast320Milliseconds) {
  std::vector<uint32_t> burst;
  for (uint32_t i = 0; i < 150; ++i) burst.push_back(1000 + 160 * i);
  SendAll(burst);
  RtpRxRing ring(session);
  RTP_DataFrame* frame = nullptr;
  ASSERT_TRUE(ring.ReadFrame(frame));
  EXPECT_EQ(frame->GetTimestamp(), 1000u + 160 * 133);
  EXPECT_EQ(frame->GetPayloadSize(), 2);
  EXPECT_TRUE(root.Traced("RTP_UDP\tDrop = 133pactket(s)."));
  // One of the 17 was handed out above, which leaves 16.
  const auto rest = Drain(ring, 16);
  ASSERT_EQ(rest.size(), 16u);
  EXPECT_EQ(rest.back(), 1000u + 160 * 149);
}

// Queued frames are measured against the newest one: a distance of exactly 2560 is kept, one more
// is dropped. In the last case 19840 - 20160 is -320, which as an unsigned 32-bit number is
// 4294966976, far over the limit, so both earlier frames go.
TEST_F(RxRingTest, StaleAndLateFramesGiveWay) {
  struct Case {
    const char* name;
    std::vector<uint32_t> timestamps;
    std::vector<uint32_t> handed;  // what the first call and the ones after it hand out
    const char* traced;            // null: no drop line
  } cases[] = {
      {"2560 behind stays", {10000, 12560}, {10000, 12560}, nullptr},
      {"2561 behind goes", {10000, 12561}, {12561}, "RTP_UDP\tDrop = 1pactket(s)."},
      {"three stale", {10000, 10001, 10002, 20000}, {20000}, "RTP_UDP\tDrop = 3pactket(s)."},
      // A late packet makes the difference to the queued ones wrap: they go until one is no later than it.
      {"late reordered", {20000, 20160, 19840}, {19840}, "RTP_UDP\tDrop = 2pactket(s)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new session for each case, so that no packet from the case before is left in its queue.
    RTP_UDP fresh{1};
    ASSERT_TRUE(OpenFromPeer(fresh));
    media_test::TracedRoot traced(5);
    uint16_t seq = 1;
    for (uint32_t ts : c.timestamps) peer.SendTo(fresh.GetLocalDataPort(), DataPacket(0, seq++, ts, kSsrc, {7}));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    RtpRxRing ring(fresh);
    EXPECT_EQ(Drain(ring, c.handed.size()), c.handed);
    if (c.traced)
      EXPECT_TRUE(traced.Traced(c.traced));
    else
      EXPECT_FALSE(endpoint_test::AnyBeginsWith(traced.Texts(), "RTP_UDP\tDrop = "));
    fresh.Close(true);
  }
}

// A read that waits on an empty session must come back with false when another thread closes it,
// since that is how a receive thread can be freed.
TEST_F(RxRingTest, AClosedSessionEndsTheRead) {
  RtpRxRing ring(session);
  std::thread closer([this] {
    // Gives the main thread time to be waiting inside ReadFrame before the session closes.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    session.Close(true);
  });
  RTP_DataFrame* frame = nullptr;
  EXPECT_FALSE(ring.ReadFrame(frame));
  // A std::thread that is destroyed without being joined ends the whole program.
  closer.join();
}

}  // namespace
