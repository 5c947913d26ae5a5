// The directory components' tests: a private slapd with the directory fixture and the test thread's loop, which
// runs the components' hand-overs.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/loop/thread_loop.h"
#include "testing/fixtures.h"
#include "testing/ldap/PrivateSlapd.h"

namespace ldap_test {

class SlapdTest : public ::testing::Test {
 protected:
  void StartSlapd(ldap_testing::SlapdOptions options = {}) {
    if (!ldap_testing::PrivateSlapd::Installed()) GTEST_SKIP() << "slapd is not installed";
    slapd_ = std::make_unique<ldap_testing::PrivateSlapd>(root_.path() / ("slapd" + std::to_string(++servers_)),
                                                          options);
    ASSERT_TRUE(slapd_->Ready());
  }

  testing_support::TempRoot root_;
  platform::ThreadLoop loop_;
  std::unique_ptr<ldap_testing::PrivateSlapd> slapd_;
  int servers_ = 0;
};

}  // namespace ldap_test
