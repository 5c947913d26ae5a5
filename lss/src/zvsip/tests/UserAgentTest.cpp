// Registration of the library's user agents at kamailio as registrar, and the requests an agent refuses at
// once.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "lss/src/zvsip/ZvSip.h"
#include "lss/src/zvsip/tests/SipPeers.h"
#include "testing/fixtures.h"

namespace {

using zvsip_test::AgentAddress;
using zvsip_test::FreeUdpPort;

using zvsip_test::Party;
using zvsip_test::Recorder;

// Registration -------------------------------------------------------------------------------------------------

Recorder* registrationRecorder = nullptr;

struct RegistrationCase {
  const char* name;
  const char* password;
  const char* realm;  // the realm the agent gives credentials for; empty: any
  const char* outcome;
};

class RegistrationTest : public ::testing::TestWithParam<RegistrationCase> {};

TEST_P(RegistrationTest, RegistrarDecidesOnTheCredentials) {
  testing_support::TempRoot root;
  zvsip_test::Registrar registrar(root.path(), "secret");
  if (!registrar.Started()) GTEST_SKIP() << "kamailio cannot run here: " << registrar.Failure();

  Recorder recorder;
  registrationRecorder = &recorder;
  {
    Party alice("alice", GetParam().password, GetParam().realm);
    ASSERT_TRUE(alice.ok);
    int taken = alice.agent->Register(
        registrar.Uri().c_str(),
        [](IZvSipRegistration* r) {
          registrationRecorder->Add(std::string("accepted ") + r->GetUser() + " " +
                                    static_cast<const char*>(r->GetUserData()));
        },
        [](IZvSipRegistration*) { registrationRecorder->Add("terminated"); },
        [](int status, IZvSipRegistration* r, void*) {
          registrationRecorder->Add("error " + std::to_string(status) + " " + r->GetUser());
        },
        const_cast<char*>("data"), 0, 0, 0);
    ASSERT_EQ(0, taken);
    EXPECT_TRUE(recorder.WaitFor(GetParam().outcome)) << recorder.All();
    // Exactly one outcome, and nothing more while the registration stands.
    ASSERT_EQ(0, alice.agent->Shutdown(0, 5));
    EXPECT_EQ(1, recorder.Count(GetParam().outcome)) << recorder.All();
  }
  registrationRecorder = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Credentials, RegistrationTest,
                         ::testing::Values(RegistrationCase{"Accepted", "secret", "", "accepted alice data"},
                                           RegistrationCase{"AcceptedInItsRealm", "secret", "ZVTEST",
                                                            "accepted alice data"},
                                           RegistrationCase{"Refused", "wrong", "", "error 11 alice"},
                                           // The registrar challenges for "zvtest" (compared without case):
                                           // an agent of another realm gives it no credentials.
                                           RegistrationCase{"OtherRealm", "secret", "example.org", "error 11 alice"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A registration that stood ends once a refresh is refused: the registrar came back with another password.
TEST(RegistrationEndTest, ARefusedRefreshEndsTheRegistration) {
  testing_support::TempRoot root;
  auto registrar = std::make_unique<zvsip_test::Registrar>(root.path(), "secret", 2);
  if (!registrar->Started()) GTEST_SKIP() << "kamailio cannot run here: " << registrar->Failure();
  int port = registrar->Port();
  std::string uri = registrar->Uri();

  Recorder recorder;
  registrationRecorder = &recorder;
  {
    Party alice("alice", "secret");
    ASSERT_TRUE(alice.ok);
    ASSERT_EQ(0, alice.agent->Register(
                     uri.c_str(), [](IZvSipRegistration*) { registrationRecorder->Add("accepted"); },
                     [](IZvSipRegistration*) { registrationRecorder->Add("terminated"); },
                     [](int status, IZvSipRegistration*, void*) {
                       registrationRecorder->Add("error " + std::to_string(status));
                     },
                     nullptr, 0, 0, 0));
    ASSERT_TRUE(recorder.WaitFor("accepted")) << recorder.All();
    registrar.reset();
    registrar = std::make_unique<zvsip_test::Registrar>(root.path(), "changed", 2, port);
    ASSERT_TRUE(registrar->Started()) << registrar->Failure();
    EXPECT_TRUE(recorder.WaitFor("terminated")) << recorder.All();
    ASSERT_EQ(0, alice.agent->Shutdown(0, 5));
    EXPECT_EQ("accepted\nterminated\n", recorder.All());
  }
  registrationRecorder = nullptr;
}

// The registrar counts as started only once kamailio itself holds its port, not when another program does.
TEST(RegistrarPeerTest, APortAnotherProgramHoldsIsNotTakenForTheRegistrars) {
  testing_support::TempRoot root;
  int held = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);  // not handed down to kamailio
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(0, bind(held, reinterpret_cast<sockaddr*>(&address), size));
  ASSERT_EQ(0, getsockname(held, reinterpret_cast<sockaddr*>(&address), &size));
  zvsip_test::Registrar registrar(root.path(), "secret", 3600, ntohs(address.sin_port));
  if (registrar.Failure() == "kamailio is not installed") GTEST_SKIP() << registrar.Failure();
  EXPECT_FALSE(registrar.Started());
  close(held);
}

// A registrar whose main process was killed, as after a stop that did not end it in time, still leaves none of
// its workers running.
TEST(RegistrarPeerTest, NoWorkerOutlivesTheRegistrar) {
  testing_support::TempRoot root;
  const std::string config = (root.path() / "kamailio.cfg").string();
  auto workers = [&] {
    std::vector<pid_t> found;
    for (pid_t pid : zvsip_test::ProcessesWithArgument(config)) {
      // The main process is this one's child; the field after the command (in parentheses) is the state.
      std::string stat = testing_support::ReadFile("/proc/" + std::to_string(pid) + "/stat");
      size_t end = stat.rfind(')');
      if (end != std::string::npos && std::stol(stat.substr(end + 4)) != getpid()) found.push_back(pid);
    }
    return found;
  };
  {
    zvsip_test::Registrar registrar(root.path(), "secret");
    if (!registrar.Started()) GTEST_SKIP() << registrar.Failure();
    ASSERT_TRUE(testing_support::WaitUntil([&] { return !workers().empty(); }));
    std::vector<pid_t> started = workers();
    for (pid_t pid : zvsip_test::ProcessesWithArgument(config)) {
      if (std::find(started.begin(), started.end(), pid) == started.end()) kill(pid, SIGKILL);
    }
  }
  EXPECT_TRUE(zvsip_test::ProcessesWithArgument(config).empty());
}

TEST(UserAgentTest, RequestsAreRefusedAtOnceWhenTheyCannotBeSent) {
  IZvSipUserAgent* agent = ZvSipCreateSipUserAgent();
  IZvSipEvent* event = ZvSipCreateSipEvent("presence");
  auto never = [](IZvSipDialog*, void*) { ADD_FAILURE() << "callback of a refused request"; };
  // Not started yet.
  EXPECT_EQ(ZVSIP_STATUS_NOT_STARTED, agent->EstablishDialog("sip:bob@127.0.0.1", never, never, 0, nullptr, 0,
                                                             nullptr, 0));
  int port = FreeUdpPort();
  EXPECT_EQ(ZVSIP_STATUS_BAD_ARGUMENT, agent->SetIdentity("not a uri", "", "", 0, port, 1, 0, "", port, 0));
  std::string uri = "sip:carol@127.0.0.1:" + std::to_string(port);
  ASSERT_EQ(0, agent->SetIdentity(uri.c_str(), "pw", "", 0, port, 1, 0, "", port, 0));
  ASSERT_EQ(0, agent->Start());
  // The port is the agent's once Start has returned: nobody can take it meanwhile.
  EXPECT_FALSE(ZvSipIsPortAvailForUA(port));
  EXPECT_EQ(ZVSIP_STATUS_BAD_ARGUMENT, agent->EstablishDialog("", never, never, 0, nullptr, 0, nullptr, 0));
  EXPECT_EQ(ZVSIP_STATUS_BAD_ARGUMENT, agent->SendSipSubscribe("sip:bob@127.0.0.1", nullptr, nullptr, nullptr,
                                                               nullptr));
  EXPECT_EQ(ZVSIP_STATUS_BAD_ARGUMENT, agent->SendDialogMessage(nullptr, nullptr, nullptr, nullptr, nullptr));
  // A port in use cannot carry a second agent.
  IZvSipUserAgent* second = ZvSipCreateSipUserAgent();
  ASSERT_EQ(0, second->SetIdentity(uri.c_str(), "pw", "", 0, port, 1, 0, "", port, 0));
  EXPECT_TRUE(testing_support::WaitUntil([&] { return !ZvSipIsPortAvailForUA(port); }, 5000));
  EXPECT_EQ(ZVSIP_STATUS_NETWORK, second->Start());
  // A start refused for its port leaves the agent to be started on another.
  int started = -1;
  for (int i = 0; i < 5 && started != 0; ++i) {
    int other = FreeUdpPort();
    std::string otherUri = "sip:carol@127.0.0.1:" + std::to_string(other);
    ASSERT_EQ(0, second->SetIdentity(otherUri.c_str(), "pw", "", 0, other, 1, 0, "", other, 0));
    started = second->Start();
  }
  EXPECT_EQ(0, started);
  EXPECT_EQ(0, second->Shutdown(0, 5));
  second->Release();
  event->Release();
  EXPECT_EQ(0, agent->Shutdown(0, 5));
  EXPECT_EQ(ZVSIP_STATUS_NOT_STARTED, agent->EstablishDialog("sip:bob@127.0.0.1", never, never, 0, nullptr, 0,
                                                             nullptr, 0));
  agent->Release();
}

}  // namespace
