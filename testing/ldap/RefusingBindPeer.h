// A scripted LDAP server on 127.0.0.1 (a port the system picks) for what slapd cannot be made to do: it answers
// the first bind of every connection with protocol error (2) when the bind asks for version 3, and with success
// otherwise, and ends every search with success and no entries. It records the version of each bind.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace ldap_testing {

class RefusingBindPeer {
 public:
  RefusingBindPeer();
  ~RefusingBindPeer();
  RefusingBindPeer(const RefusingBindPeer&) = delete;
  RefusingBindPeer& operator=(const RefusingBindPeer&) = delete;

  int Port() const { return port_; }
  // The protocol version of each bind received, in order.
  std::vector<int> BindVersions();

 private:
  void Serve();
  void Talk(int fd);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<int> versions_;
  std::thread thread_;
};

}  // namespace ldap_testing
