/*
 * Exercises sealing and opening with the key file of a temporary machine root, from the making of
 * the key through altered blobs to concurrent first use. Each test starts with a fresh TempRoot
 * and therefore without a key.
 */
#include "platform/crypt/crypt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <thread>
#include <vector>

#include "testing/fixtures.h"

namespace {

using namespace platform;
using testing_support::TempRoot;

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(MachineProtection, RoundTripsAndMakesAPrivateKeyOnce) {
  TempRoot root;
  EXPECT_FALSE(std::filesystem::exists(MachineKeyPath()));
  for (std::string plain : {std::string(), std::string("1234"), std::string(1000, '7')}) {
    std::vector<uint8_t> blob, back;
    ASSERT_TRUE(ProtectData(plain, blob));
    // Searching for an empty string succeeds at position 0, so the check makes sense only for
    // non-empty text.
    if (!plain.empty()) {
      EXPECT_EQ(Text(blob).find(plain), std::string::npos);
    }
    ASSERT_TRUE(UnprotectData(blob, back));
    EXPECT_EQ(Text(back), plain);
  }
  struct stat st {};
  ASSERT_EQ(::stat(MachineKeyPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);
}

TEST(MachineProtection, SameTextSealsDifferentlyEachTime) {
  TempRoot root;
  std::vector<uint8_t> a, b;
  ASSERT_TRUE(ProtectData("1234", a));
  ASSERT_TRUE(ProtectData("1234", b));
  // The nonce is random and stored in the blob, so equal text under one key still gives different
  // bytes.
  EXPECT_NE(a, b);
}

TEST(MachineProtection, RefusesAlteredForeignAndShortBlobs) {
  TempRoot root;
  std::vector<uint8_t> blob;
  ASSERT_TRUE(ProtectData("5551234", blob));
  std::vector<std::vector<uint8_t>> bad;
  // One position in each part of the 39-byte blob: 0 is in the magic, 5 in the nonce (4 to 15), 17
  // in the sealed text (16 to 22) and the last in the tag.
  for (size_t i : {size_t{0}, size_t{5}, size_t{17}, blob.size() - 1}) {
    std::vector<uint8_t> altered = blob;
    altered[i] ^= 0x01;
    bad.push_back(altered);
  }
  // Twenty bytes hold magic and nonce but stay below the 32-byte minimum.
  bad.push_back(std::vector<uint8_t>(blob.begin(), blob.begin() + 20));
  bad.push_back({});
  bad.push_back({'1', '2', '3', '4'});
  for (const auto& b : bad) {
    std::vector<uint8_t> plain{'k'};
    EXPECT_FALSE(UnprotectData(b, plain));
    EXPECT_EQ(Text(plain), "k");  // left as it was
  }
  TempRoot other;  // another machine root has another key
  std::vector<uint8_t> plain;
  EXPECT_FALSE(UnprotectData(blob, plain));
}

TEST(MachineProtection, RacingFirstUsersShareOneKey) {
  TempRoot root;
  std::vector<std::vector<uint8_t>> blobs(6);
  std::vector<std::thread> threads;
  // A failed ProtectData needs no check here: its blob stays empty and is refused below.
  for (auto& blob : blobs) threads.emplace_back([&blob] { ProtectData("42", blob); });
  for (auto& t : threads) t.join();
  for (const auto& blob : blobs) {
    std::vector<uint8_t> plain;
    ASSERT_TRUE(UnprotectData(blob, plain));
    EXPECT_EQ(Text(plain), "42");
  }
}

}  // namespace
