// Real SIP peers for the tests, each on a free loopback port in a private folder: kamailio as a registrar
// with digest authentication, and sipp running one scenario.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "testing/fixtures.h"

namespace zvsip_test {

int FreeUdpPort();
// The address the library's agents bind to (the adapter in use, else loopback).
std::string AgentAddress();

class Registrar {
 public:
  // Accepts any user whose password is password.
  Registrar(const std::filesystem::path& folder, const std::string& password);
  ~Registrar();
  bool Started() const { return started_; }
  std::string Uri() const { return "sip:127.0.0.1:" + std::to_string(port_); }
  const std::string& Failure() const { return failure_; }

 private:
  int port_;
  bool started_ = false;
  std::string failure_;
  std::unique_ptr<testing_support::Child> child_;
};

class Sipp {
 public:
  Sipp(const std::filesystem::path& folder, const std::string& scenario);
  int Port() const { return port_; }
  // Its exit status once the scenario ran through (0: every step passed).
  int Wait(int timeoutMs) { return child_->Wait(timeoutMs); }

 private:
  int port_;
  std::unique_ptr<testing_support::Child> child_;
};

}  // namespace zvsip_test
