// Assisted telephony: make-call requests from any process of the machine root reach the one registered
// recipient, as LINE_REQUEST on its thread; it takes them with lineGetRequest.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <thread>

#include "platform/base/base.h"
#include "platform/telephony/client.h"

namespace platform::telephony {
namespace {

constexpr size_t kMaxQueued = 64;

std::filesystem::path RequestSocketPath() { return RuntimeDir() / "tapi-requests"; }

// Returns false when the path and its terminating zero don't fit sun_path. Where that array has
// 108 bytes, as on Linux, a path of 107 characters passes and one of 108 fails.
bool MakeAddress(sockaddr_un& address) {
  std::string path = RequestSocketPath().string();
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

}  // namespace

struct Host::Receiver {
  int fd = -1;
  int wake[2] = {-1, -1};
  std::thread thread;
  uint32_t app = 0;
  // The order matters: the byte in the pipe wakes the thread from poll, and join waits for it,
  // before the descriptors it polls are closed. An fd of -1 means this object has no claim to the
  // socket file, so the file then stays.
  ~Receiver() {
    if (thread.joinable()) {
      char stop = 1;
      (void)!write(wake[1], &stop, 1);
      thread.join();
    }
    if (fd >= 0) {
      close(fd);
      std::error_code ignored;
      std::filesystem::remove(RequestSocketPath(), ignored);
    }
    for (int w : wake)
      if (w >= 0) close(w);
  }
};

bool Host::StartRecipient(uint32_t app) {
  auto receiver = std::make_shared<Receiver>();
  receiver->app = app;
  sockaddr_un address;
  std::error_code ignored;
  std::filesystem::create_directories(RuntimeDir(), ignored);
  if (!MakeAddress(address)) return false;
  receiver->fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (receiver->fd < 0 || pipe2(receiver->wake, O_CLOEXEC) != 0) return false;
  if (bind(receiver->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    // A socket left by a recipient that is gone is taken over; a live one keeps its place.
    int probe = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // A datagram connect succeeds if some process still has a socket bound at the path; for a file
    // left without its socket it is refused.
    bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (probe >= 0) close(probe);
    if (live) {
      // fd goes back to -1 so that ~Receiver doesn't remove the socket file, which belongs to the
      // live recipient.
      close(receiver->fd);
      receiver->fd = -1;
      return false;
    }
    // The old file has to go first, because bind fails as long as the path exists.
    std::filesystem::remove(RequestSocketPath(), ignored);
    if (bind(receiver->fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      close(receiver->fd);
      receiver->fd = -1;
      return false;
    }
  }
  Receiver* r = receiver.get();
  // The thread gets the plain pointer: a shared_ptr held by the thread would keep the Receiver
  // alive, and the destructor that stops the thread would not run. The pointer stays valid because
  // that destructor joins.
  receiver->thread = std::thread([this, r] {
    for (;;) {
      pollfd fds[2] = {{r->fd, POLLIN, 0}, {r->wake[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // The wake pipe is looked at before the socket, so a stop wins over datagrams still waiting
      // there.
      if (fds[1].revents) return;
      LINEREQMAKECALL request;
      ssize_t n = recv(r->fd, &request, sizeof request, 0);
      if (!ReadMakeCallRequest(&request, n, request)) continue;
      std::lock_guard guard(lock);
      auto app = Find<App>(r->app, Kind::LineApp);
      // The request is dropped if the application is gone, is not (or not yet) marked as
      // recipient, or already has 64 queued. The sender learns nothing of this, since its sendto
      // has finished by then.
      if (!app || !app->recipient || app->requests.size() >= kMaxQueued) continue;
      app->requests.push_back(request);
      Deliver(*app, 0, LINE_REQUEST, app->registrationInstance, LINEREQUESTMODE_MAKECALL, 0, 0, app->handle,
              Kind::LineApp);
    }
  });
  std::lock_guard guard(lock);
  receiver_ = receiver;
  return true;
}

// The receiver passes the same object as bytes and request, which is why the copy is memmove and
// not memcpy. A recv error (-1) or a short datagram fails the size test and leaves request as it
// was. The last byte of each text is forced to zero because the sender may have filled the whole
// field.
bool ReadMakeCallRequest(const void* bytes, ssize_t size, LINEREQMAKECALL& request) {
  if (size != static_cast<ssize_t>(sizeof request)) return false;
  std::memmove(&request, bytes, sizeof request);
  request.szDestAddress[sizeof request.szDestAddress - 1] = 0;
  request.szAppName[sizeof request.szAppName - 1] = 0;
  request.szCalledParty[sizeof request.szCalledParty - 1] = 0;
  request.szComment[sizeof request.szComment - 1] = 0;
  return true;
}

void Host::StopRecipient() {
  std::shared_ptr<Receiver> gone;
  {
    std::lock_guard guard(lock);
    gone.swap(receiver_);
  }
  // gone ends its thread here, outside the lock the thread takes.
}

}  // namespace platform::telephony

using namespace platform::telephony;

extern "C" {

// The host's lock is taken in short blocks and let go around StartRecipient and StopRecipient,
// since both take it themselves and std::mutex can't be locked twice by one thread. Registering
// again just replaces the instance value that later LINE_REQUEST messages carry; unregistering an
// application that isn't the recipient succeeds without doing anything.
int32_t lineRegisterRequestRecipient(HLINEAPP hLineApp, uint32_t dwRegistrationInstance, uint32_t dwRequestMode,
                                     uint32_t bEnable) {
  if (dwRequestMode != LINEREQUESTMODE_MAKECALL) return LINEERR_INVALREQUESTMODE;
  {
    std::lock_guard guard(H().lock);
    auto app = H().Find<App>(hLineApp, Kind::LineApp);
    if (!app) return LINEERR_INVALAPPHANDLE;
    if (bEnable && app->recipient) {
      app->registrationInstance = dwRegistrationInstance;
      return 0;
    }
    if (!bEnable && !app->recipient) return 0;
  }
  if (!bEnable) {
    {
      std::lock_guard guard(H().lock);
      // Cleared before the receiver is stopped, so a datagram read in between is dropped by the
      // thread and not queued.
      if (auto app = H().Find<App>(hLineApp, Kind::LineApp)) app->recipient = false;
    }
    H().StopRecipient();
    return 0;
  }
  if (!H().StartRecipient(hLineApp)) {
    platform::DebugOutput("Telephony: another program takes the make-call requests\n");
    return LINEERR_OPERATIONFAILED;
  }
  std::lock_guard guard(H().lock);
  // Looked up afresh, because the lock was free while the receiver started and the application may
  // have closed.
  auto app = H().Find<App>(hLineApp, Kind::LineApp);
  if (!app) return LINEERR_INVALAPPHANDLE;
  app->recipient = true;
  app->registrationInstance = dwRegistrationInstance;
  return 0;
}

// Hands out one request per call, oldest first, and takes it off the queue. The buffer must have
// room for a whole LINEREQMAKECALL.
int32_t lineGetRequest(HLINEAPP hLineApp, uint32_t dwRequestMode, void* lpRequestBuffer) {
  if (dwRequestMode != LINEREQUESTMODE_MAKECALL) return LINEERR_INVALREQUESTMODE;
  if (!lpRequestBuffer) return LINEERR_INVALPOINTER;
  std::lock_guard guard(H().lock);
  auto app = H().Find<App>(hLineApp, Kind::LineApp);
  if (!app) return LINEERR_INVALAPPHANDLE;
  if (!app->recipient) return LINEERR_NOTREGISTERED;
  if (app->requests.empty()) return LINEERR_NOREQUEST;
  std::memcpy(lpRequestBuffer, &app->requests.front(), sizeof(LINEREQMAKECALL));
  app->requests.pop_front();
  return 0;
}

// Needs no application handle, as the request travels through the socket. The address must be
// present, non-empty and short enough for its field; the other texts may be null, which leaves
// their fields empty, and are cut when too long.
int32_t tapiRequestMakeCall(const char* lpszDestAddress, const char* lpszAppName, const char* lpszCalledParty,
                            const char* lpszComment) {
  if (!lpszDestAddress) return TAPIERR_INVALPOINTER;
  if (!*lpszDestAddress || std::strlen(lpszDestAddress) >= sizeof(LINEREQMAKECALL::szDestAddress))
    return TAPIERR_INVALDESTADDRESS;
  LINEREQMAKECALL request{};
  auto copy = [](char* to, size_t size, const char* from) {
    // The request starts zeroed and the last byte isn't written, so the text stays terminated: a
    // field of 40 bytes takes at most 39 characters.
    if (from) std::strncpy(to, from, size - 1);
  };
  copy(request.szDestAddress, sizeof request.szDestAddress, lpszDestAddress);
  copy(request.szAppName, sizeof request.szAppName, lpszAppName);
  copy(request.szCalledParty, sizeof request.szCalledParty, lpszCalledParty);
  copy(request.szComment, sizeof request.szComment, lpszComment);
  sockaddr_un address;
  if (!MakeAddress(address)) return TAPIERR_NOREQUESTRECIPIENT;
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return TAPIERR_NOREQUESTRECIPIENT;
  // Without MSG_DONTWAIT the caller would block while the recipient's socket is full; with it the
  // send fails with EAGAIN, reported below as a full queue.
  ssize_t sent = sendto(fd, &request, sizeof request, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&address),
                        sizeof address);
  // Saved before close, which may change errno.
  int error = errno;
  close(fd);
  if (sent == static_cast<ssize_t>(sizeof request)) return 0;
  return error == EAGAIN ? TAPIERR_REQUESTQUEUEFULL : TAPIERR_NOREQUESTRECIPIENT;
}

}  // extern "C"
