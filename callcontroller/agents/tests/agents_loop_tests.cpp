// A hub that takes the connection and never answers keeps a log-in waiting for seconds; the main loop must
// go on meanwhile.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "callcontroller/app/SDIAppForm.h"
#include "platform/registry/registry.h"
#include "testing/fixtures.h"

namespace {

// Listens on a loopback port the system picks; the kernel completes connections, nobody reads them.
class SilentListener {
 public:
  SilentListener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 && listen(fd_, 8) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  ~SilentListener() { close(fd_); }
  int Port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(AgentsAndTheMainLoop, APostedItemRunsWhileALogInWaitsForASilentHub) {
  testing_support::TempRoot root;
  SilentListener hub;
  ASSERT_NE(hub.Port(), 0);
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, "SOFTWARE\\Kestrin Systems\\zvLocalSipServer",
                                     platform::KEY_ALL_ACCESS, key),
            platform::ERROR_SUCCESS);
  key.WriteDword("LSS Listening TCP Port", static_cast<uint32_t>(hub.Port()));

  platform::MessageQueue loop;
  TSDIAppForm form(loop);
  ASSERT_TRUE(form.Agents);
  ASSERT_TRUE(testing_support::WaitUntil([&] { return form.Agents->Flags().CallControllerPending; }, 2000));
  EXPECT_TRUE(form.Agents->AttemptRunning());

  bool ran = false;
  auto posted = std::chrono::steady_clock::now();
  ASSERT_TRUE(form.PostToMain([&] { ran = true; }));
  platform::ThreadMessage message;
  while (!ran && std::chrono::steady_clock::now() - posted < std::chrono::seconds(2)) {
    ASSERT_TRUE(loop.Get(message, 100));
    if (message.id != 0) form.HandleMessage(message);
  }
  EXPECT_TRUE(ran);
  EXPECT_LT(std::chrono::steady_clock::now() - posted, std::chrono::milliseconds(100));
  // The log-in is still waiting on the silent hub.
  EXPECT_TRUE(form.Agents->AttemptRunning());
  EXPECT_TRUE(form.Close());
}

}  // namespace
