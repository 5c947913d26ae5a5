/*
 * The registry wrappers are driven here against the one key that SetReg also writes to, with
 * results checked through the wrappers, through RegKey and from a second process. The fixture
 * creates that key before each of its tests, since none of the writers does so. The last test
 * leaves the fixture out, because it needs the key to be absent under a fresh root.
 */
#include <gtest/gtest.h>

#include "client/support/Registry.h"
#include "testing/fixtures.h"

namespace {

using namespace platform;
using testing_support::BinDir;
using testing_support::Child;
using testing_support::TempRoot;

constexpr const char* kKey = "SOFTWARE\\Kestrin Systems\\zvLocalSipServer";

class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    RegKey key;
    ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, kKey, KEY_ALL_ACCESS, key), ERROR_SUCCESS);
    key_ = key;
  }
  // Declared ahead of key_, so it is built first and destroyed after it.
  TempRoot root_;
  RegKey key_;
};

// Both SetValue overloads and the helper have to fail here. The probe comes last, so it would also
// notice a key left behind by a write that returned an error.
TEST_F(Registry, WritesUnderAMissingKeyFailAndCreateNothing) {
  const char* missing = "SOFTWARE\\Kestrin Systems\\NoSuchKey";
  EXPECT_NE(CRegistry::SetValue(HKEY_LOCAL_MACHINE, missing, "Text", "x", 0), 0);
  EXPECT_NE(CRegistry::SetValue(HKEY_LOCAL_MACHINE, missing, "Number", 5ul), 0);
  CRegistryHelper helper(HKEY_LOCAL_MACHINE, missing);
  EXPECT_NE(helper.SetStringValue("Text", "x", 0), 0);
  RegKey probe;
  EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, missing, KEY_READ, probe), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, NullArgumentsAreRefused) {
  EXPECT_EQ(CRegistry::SetValue(HKEY_LOCAL_MACHINE, kKey, nullptr, "x", 0), -1);
  EXPECT_EQ(CRegistry::SetValue(HKEY_LOCAL_MACHINE, kKey, "Text", nullptr, 0), -1);
  EXPECT_EQ(CRegistry::SetValue(HKEY_LOCAL_MACHINE, nullptr, "Text", "x", 0), -1);
}

// Each read starts from "stale" to show that a refused value clears the output. "Empty" ends with
// the same "" as the failures, so only the return value tells them apart.
TEST_F(Registry, TextReaderTakesPlainStringsOnly) {
  ASSERT_EQ(key_.WriteString("Empty", ""), ERROR_SUCCESS);
  ASSERT_EQ(key_.WriteString("Expand", "%HOME%\\x", true), ERROR_SUCCESS);
  ASSERT_EQ(key_.WriteDword("Number", 7), ERROR_SUCCESS);
  ASSERT_EQ(key_.WriteString("Long", std::string(5000, 'a')), ERROR_SUCCESS);
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {{"Empty", true}, {"Expand", false}, {"Number", false}, {"Missing", false}, {"Long", false}};
  for (const auto& c : cases) {
    std::string out = "stale";
    EXPECT_EQ(CRegistry::GetValue(HKEY_LOCAL_MACHINE, kKey, c.name, out), c.ok) << c.name;
    EXPECT_EQ(out, "") << c.name;
  }
  std::string out;
  EXPECT_FALSE(CRegistry::GetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing", "Empty", out));
}

TEST_F(Registry, NumberReaderReportsMissingValueAndKey) {
  ASSERT_EQ(key_.WriteDword("Port", 5067), ERROR_SUCCESS);
  unsigned long out = 99;
  EXPECT_EQ(CRegistry::GetValue(HKEY_LOCAL_MACHINE, kKey, "Port", &out), 0);
  EXPECT_EQ(out, 5067u);
  out = 99;
  long rc = CRegistry::GetValue(HKEY_LOCAL_MACHINE, kKey, "Missing", &out);
  EXPECT_NE(rc, 0);
  // A missing value gives an error other than -1, which this reader returns when the key itself is
  // missing. Either way the 99 becomes 0.
  EXPECT_NE(rc, -1);
  EXPECT_EQ(out, 0u);
  out = 99;
  EXPECT_EQ(CRegistry::GetValue(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing", "Port", &out), -1);
  EXPECT_EQ(out, 0u);
  CRegistryHelper helper(HKEY_LOCAL_MACHINE, kKey);
  EXPECT_EQ(helper.GetValue("Port", 1), 5067u);
  EXPECT_EQ(helper.GetValue("Missing", 1), 0u);  // the default only seeds the reader's output
}

TEST_F(Registry, WrittenValuesAreSeenByAnotherProcessAtOnce) {
  EXPECT_EQ(CRegistry::SetValue(HKEY_LOCAL_MACHINE, kKey, "PreferredMacAddresses", "00-11-22-33-44-55", 0), 0);
  EXPECT_EQ(SetReg("LSS Mode", 1ul), 0);
  // The child process reads the text back, which a value held only in this process would not
  // survive. SetReg names no key, so the later read under kKey proves where it writes.
  Child text(BinDir() / "zvreg", {"get", std::string("HKLM\\") + kKey, "PreferredMacAddresses"});
  EXPECT_TRUE(text.WaitForLine("00-11-22-33-44-55"));
  EXPECT_EQ(text.Wait(), 0);
  unsigned long mode = 0;
  EXPECT_EQ(CRegistry::GetValue(HKEY_LOCAL_MACHINE, kKey, "LSS Mode", &mode), 0);
  EXPECT_EQ(mode, 1u);
}

TEST(RegistryWriter, SetRegNeedsTheServersKey) {
  TempRoot root;
  EXPECT_NE(SetReg("LSS Mode", 0ul), 0);
  EXPECT_NE(SetReg("Text", "x"), 0);
  RegKey probe;
  EXPECT_NE(RegKey::Open(RegRoot::LocalMachine, kKey, KEY_READ, probe), ERROR_SUCCESS);
  EXPECT_EQ(__intToStr(-42), "-42");
}

}  // namespace
