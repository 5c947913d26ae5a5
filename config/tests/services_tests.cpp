/*
 * Exercises the services around the configuration object: date formatting, the install folder, log
 * settings, the exported password setters and the choice of cipher key. Tests that touch xku.xml
 * make a TempRoot first and only then create the object or call an exported function. Several of
 * them tell the configuration block in memory from the file by changing one and then reading or
 * loading the other.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "config/Blowfish.h"
#include "config/SmallServices.h"
#include "config/XkuUtils.h"
#include "config/tests/config_fixture.h"
#include "platform/base/base.h"
#include "testing/fixtures.h"

namespace {

using testing_support::ReadFile;
using testing_support::TempRoot;
using testing_support::WriteFile;

using xku_test::Config;
using xku_test::Create;

// Worked out at each call, after the test has made its TempRoot, instead of being kept in a
// constant.
std::string FilePath() { return (platform::SystemDir() / "xku.xml").string(); }

TEST(LocaleDateTimeTest, FormatsInTheUserLocaleWithoutTouchingTheProcessLocale) {
  ::setenv("LC_ALL", "C", 1);
  // Copied into a string because a later setlocale call may overwrite the text its pointer refers
  // to.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  char out[64];
  // The hour changes from a 12-hour to a 24-hour clock: 12 AM becomes 00 and 1 PM becomes 13,
  // while 12:30 PM stays 12.
  EXPECT_EQ(GetCurrentLocaleDateTime("12/31/2009 12:05:00 AM", out, sizeof out), 0);
  EXPECT_STREQ(out, "12/31/09 00:05:00");
  EXPECT_EQ(GetCurrentLocaleDateTime("1/2/2010 1:00:00 PM", out, sizeof out), 0);
  EXPECT_STREQ(out, "01/02/10 13:00:00");
  EXPECT_EQ(GetCurrentLocaleDateTime("1/2/2010 12:30:00 PM", out, sizeof out), 0);
  EXPECT_STREQ(out, "01/02/10 12:30:00");
  EXPECT_EQ(std::setlocale(LC_ALL, nullptr), before);
}

TEST(LocaleDateTimeTest, Failures) {
  char out[8] = "xxxxxxx";
  // The return code names the cause: 1 for null text, 2 for text that does not parse, 3 for a null
  // or zero-sized buffer.
  EXPECT_EQ(GetCurrentLocaleDateTime(nullptr, out, sizeof out), 1);
  EXPECT_EQ(GetCurrentLocaleDateTime("12/31/2009 12:05:00 XM", out, sizeof out), 2);
  EXPECT_EQ(GetCurrentLocaleDateTime("12/31/2009 12:05:00 AM", nullptr, 64), 3);
  EXPECT_EQ(GetCurrentLocaleDateTime("12/31/2009 12:05:00 AM", out, 0), 3);
  // A small buffer gets what fits and its terminator, nothing beyond.
  ::setenv("LC_ALL", "C", 1);
  // Size 6 leaves room for five characters and the terminator at index 5. The x at index 6 must
  // survive this call and the failed ones before it.
  EXPECT_EQ(GetCurrentLocaleDateTime("12/31/2009 12:05:00 AM", out, 6), 0);
  EXPECT_STREQ(out, "12/31");
  EXPECT_EQ(out[7], '\0');
  EXPECT_EQ(out[6], 'x');
}

// The folder keeps its trailing separator, whether backslash or slash; text without a separator
// comes back whole.
TEST(InstallPathTest, FolderFromTheCommandLine) {
  const struct {
    const char* commandLine;
    const char* folder;
  } cases[] = {
      {"\"C:\\Program Files\\App\\app.exe\"", "C:\\Program Files\\App\\"},
      {"C:\\App\\app.exe", "C:\\App\\"},  // the first character goes only when it is a quotation mark
      {"/opt/parleon/bin/popup", "/opt/parleon/bin/"},
      {"popup", "popup"},
  };
  for (const auto& c : cases) EXPECT_EQ(xku::InstallDirFromCommandLine(c.commandLine), c.folder) << c.commandLine;

  TempRoot root;
  Config config(CreateUtilsObject());
  config->SetInstallPathFromCommandLine();
  // parent_path() drops the final separator, so it is added back for the comparison.
  EXPECT_EQ(config->GetInstallPath(), platform::MainModulePath().parent_path().string() + "/");
}

TEST(LogSettingsTest, SetLogFileNameCreatesAMissingFileAndKeepsADamagedOne) {
  TempRoot root;
  ASSERT_FALSE(std::filesystem::exists(FilePath()));
  EXPECT_TRUE(SetLogFileName("ZVXKUCallInfo.log"));
  // Searched without the closing bracket, so attributes may follow the tag name.
  EXPECT_NE(ReadFile(FilePath()).find("<zvXKUParleon"), std::string::npos);

  // The elements are never closed, so this is not well-formed XML. The call still returns true but
  // must leave the file's content as it is.
  WriteFile(FilePath(), "<zvXKUParleon><Contact><name>half-written");
  EXPECT_TRUE(SetLogFileName("ZVXKUCallInfo.log"));
  EXPECT_EQ(ReadFile(FilePath()), "<zvXKUParleon><Contact><name>half-written");
  EXPECT_STREQ(GetLogPath(), "");
  EXPECT_FALSE(IsEnableLogging());
  EXPECT_TRUE(SetDebugHeader(nullptr));
}

TEST(LogSettingsTest, SetLogPathSavesTheBlock) {
  TempRoot root;
  EXPECT_EQ(SetLogPath("/var/log/parleon"), 1);
  EXPECT_TRUE(std::filesystem::exists(FilePath()));
}

TEST(PasswordExportTest, GoesThroughTheFile) {
  TempRoot root;
  // Called before this test has any configuration object; the exported function has to reach the
  // block by itself.
  SetSIPPassword("exported");
  SetMAPIPassword(nullptr);  // nothing at all happens
  Config config(CreateUtilsObject());
  EXPECT_STREQ(config->GetSipPassword(), "exported");  // still in the block
  // Changes the block but not the file, so the load that follows can only bring back "exported" if
  // the export had saved it.
  config->SetSIPPassword("changed");
  ASSERT_TRUE(config->load(config->GetConfigFilePath()));
  EXPECT_STREQ(config->GetSipPassword(), "exported");
  // The exported calls leave no instance of their own counted.
  EXPECT_EQ(config->GetInstanceCount(), 1);
}

TEST(CipherKeyTest, ProtectedKeyFileReplacesTheShippedKey) {
  TempRoot root;
  Config config(CreateUtilsObject());
  const auto keyFile = platform::SystemDir() / "xku.key";
  // Saves first, so the text read is that of the current password and key. 13 is the length of
  // "<sippassword>", which puts start on the first character of the value.
  const auto passwordText = [&] {
    config->save(config->GetConfigFilePath());
    const std::string xml = ReadFile(FilePath());
    const size_t start = xml.find("<sippassword>") + 13;
    return xml.substr(start, xml.find("</sippassword>") - start);
  };
  ASSERT_TRUE(config->SetSIPPassword("secret"));
  EXPECT_EQ(passwordText(), xku::BlowFishHexEncrypt("kz7parle9", "secret"));

  // A key file that others may read is not trusted.
  WriteFile(keyFile, "site-key-2\n");
  ::chmod(keyFile.c_str(), 0644);
  ASSERT_TRUE(config->SetSIPPassword("secret"));
  EXPECT_EQ(passwordText(), xku::BlowFishHexEncrypt("kz7parle9", "secret"));

  ::chmod(keyFile.c_str(), 0640);
  ASSERT_TRUE(config->SetSIPPassword("secret"));
  // The expected key has no line break although the key file ends with one. Mode 0640 differs from
  // 0644 only in the read bit for others.
  EXPECT_EQ(passwordText(), xku::BlowFishHexEncrypt("site-key-2", "secret"));
  // Replaces the password in the block only; "secret" can then come back only by decrypting the
  // saved file with the key from the key file.
  config->SetSIPPassword("other");
  ASSERT_TRUE(config->load(config->GetConfigFilePath()));
  EXPECT_STREQ(config->GetSipPassword(), "secret");
}

}  // namespace
