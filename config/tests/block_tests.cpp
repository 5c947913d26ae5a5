/*
 * Drives configuration objects in this process and in helper processes to check the block they
 * share: how long it lives, what a new one holds, and how setters treat text, numbers, passwords
 * and language values. Each test opens a temporary root before it makes an object, so the root
 * outlives the object and the block starts fresh. A value set through one object is then read
 * through another, or through the same one after the block was replaced. The language tests also
 * look at the registry, which the setters write on request.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

#include "config/ConfigBlock.h"
#include "config/XkuUtils.h"
#include "config/tests/config_fixture.h"
#include "platform/base/base.h"
#include "platform/registry/registry.h"
#include "platform/shm/shm.h"
#include "testing/fixtures.h"

namespace {

using testing_support::BinDir;
using testing_support::Child;
using testing_support::TempRoot;

using xku_test::Config;
using xku_test::Create;

// A second process with its own configuration object, driven line by line over its input and
// output. Destroying the Peer ends the test's hold on that process.
class Peer {
 public:
  Peer() : child_(BinDir() / "xku_test_peer", {}) {}
  // Sends a command and waits for its answer line.
  bool Ask(const std::string& command, const std::string& answer) {
    // The newline ends the command; the wait that follows keeps the two processes in step, so what
    // the test does next happens after the peer has answered.
    child_.Send(command + "\n");
    return child_.WaitForLine(answer);
  }
  Child& child() { return child_; }

 private:
  Child child_;
};

// The peer makes the block and fills it before this process joins, so the name and the count of 2
// seen here must come from shared memory and not from a local copy.
TEST(SharedBlockTest, TwoProcessesShareOneBlock) {
  TempRoot root;
  Peer peer;
  ASSERT_TRUE(peer.Ask("create", "created"));
  ASSERT_TRUE(peer.Ask("set-contact Alice Example", "ok"));

  Config config = Create();
  ASSERT_TRUE(config);
  EXPECT_STREQ(config->GetContactName(), "Alice Example");
  EXPECT_EQ(config->GetInstanceCount(), 2);

  config->SetContactName("Bob");
  EXPECT_TRUE(peer.Ask("get", "contact=Bob count=2 profile=Outlook"));
  // Gives up this process's object. The peer still holds one, so the block and "Bob" stay and the
  // count drops from 2 to 1.
  config.reset();
  EXPECT_TRUE(peer.Ask("get", "contact=Bob count=1 profile=Outlook"));
}

TEST(SharedBlockTest, LastToLeaveEndsTheGenerationEvenByDying) {
  TempRoot root;
  {
    Peer first, second;
    ASSERT_TRUE(first.Ask("create", "created"));
    ASSERT_TRUE(first.Ask("set-contact Alice", "ok"));
    ASSERT_TRUE(second.Ask("create", "created"));
    ASSERT_TRUE(second.Ask("get", "contact=Alice count=2 profile=Outlook"));
    // One leaves in order, the other is killed with its object still alive: the block goes with them.
    first.child().Send("exit\n");
    // Waiting for the exit before asking makes the count of 1 certain; without it the first peer
    // might still be counted.
    EXPECT_EQ(first.child().Wait(), 0);
    EXPECT_TRUE(second.Ask("get", "contact=Alice count=1 profile=Outlook"));
    // SIGKILL runs no destructors, so this process cannot take its own object off the count.
    second.child().Kill(SIGKILL);
    second.child().Wait();
  }
  Peer next;
  ASSERT_TRUE(next.Ask("create", "created"));
  // The empty name and a count of 1 show a new block. Had the old one survived the kill, "Alice"
  // would still be there and the count would be 2.
  EXPECT_TRUE(next.Ask("get", "contact= count=1 profile=Outlook"));
}

TEST(SharedBlockTest, InstanceCountHoldsUnderConcurrentProcesses) {
  TempRoot root;
  Config config = Create();
  Peer a, b;
  ASSERT_TRUE(a.Ask("create", "created"));
  ASSERT_TRUE(b.Ask("create", "created"));
  // Both commands go out without waiting for an answer, so the peers' work can overlap the loop of
  // 300 create and destroy pairs below.
  a.child().Send("churn 300\n");
  b.child().Send("churn 300\n");
  for (int i = 0; i < 300; ++i) DestroyUtilsObject(CreateUtilsObject());
  ASSERT_TRUE(a.child().WaitForLine("churned", 60000));
  ASSERT_TRUE(b.child().WaitForLine("churned", 60000));
  // One object here and one in each peer remain. An update of the count lost between processes
  // would leave a number other than 3.
  EXPECT_EQ(config->GetInstanceCount(), 3);
}

TEST(SharedBlockTest, BlockIsClosedToOtherUsers) {
  TempRoot root;
  Config config = Create();
  struct stat info {};
  const auto segment = platform::RootDir("run/shm") / "xku.config.seg";
  ASSERT_EQ(::stat(segment.c_str(), &info), 0) << segment;
  // S_IRWXO covers the read, write and execute bits of users outside the owner and group; all
  // three must be clear.
  EXPECT_EQ(info.st_mode & S_IRWXO, 0u);
}

// The block is mapped by every process of the machine, and one that keeps not to the library may fill a text
// field to its end: a save and a getter read the text within its field all the same.
TEST(SharedBlockTest, ATextLeftUnterminatedByAnotherProcessIsReadWithinItsField) {
  TempRoot root;
  Config c = Create();
  ASSERT_TRUE(c);
  // Attaches to the same segment by name, so the test can write the fields directly, past the
  // setters that would cut and terminate the text.
  auto segment = platform::SharedSegment::Attach("xku.config", sizeof(xku::ConfigBlock));
  ASSERT_TRUE(segment);
  auto& block = *static_cast<xku::ConfigBlock*>(segment->data());
  // Fills the whole field, including the byte a terminator would take. A reader that trusted the
  // terminator would run on into the bytes behind it.
  std::memset(block.contactName, 'n', sizeof block.contactName);
  std::memset(block.contactCompany, 'c', sizeof block.contactCompany);
  const std::string path = (root.path() / "saved.xml").string();
  ASSERT_TRUE(c->save(path.c_str()));
  const std::string saved = testing_support::ReadFile(path);
  // The brackets on both sides make the match exact: 255 characters between the tags, not the
  // start of a longer run.
  EXPECT_NE(saved.find('>' + std::string(255, 'n') + '<'), std::string::npos);
  EXPECT_NE(saved.find('>' + std::string(255, 'c') + '<'), std::string::npos);
  EXPECT_EQ(std::string(c->GetContactName()), std::string(255, 'n'));
  EXPECT_EQ(std::string(c->GetContactCompany()), std::string(255, 'c'));
}

TEST(SharedBlockTest, FirstObjectOfAllReadsTheLocationAndFilePath) {
  TempRoot root;
  Config config = Create();
  EXPECT_EQ(config->GetConfigFilePath(), (platform::SystemDir() / "xku.xml").string());
  config->SetCountryCode("49");
  // Changes the path in the block without loading or saving a file, so the later return to the
  // default can come from a new block alone.
  config->SetConfigFilePath("/elsewhere/xku.xml");
  {
    Config second = Create();  // not the first: nothing replaced
    EXPECT_STREQ(second->GetCountryCode(), "49");
  }
  // This was the last object, so the block ends here and the next Create is a first one again: the
  // country code goes from "49" back to "1".
  config.reset();
  config = Create();
  EXPECT_STREQ(config->GetCountryCode(), "1");
  EXPECT_STREQ(config->GetAreaCode(), "111");
  EXPECT_EQ(config->GetConfigFilePath(), (platform::SystemDir() / "xku.xml").string());
}

// No file is loaded here, so these values are what creation itself puts into a new block. Other
// tests rely on some of them, such as "localhost" for a call controller address that was never
// read.
TEST(SharedBlockTest, FreshBlockHoldsTheDefaults) {
  TempRoot root;
  Config c = Create();
  EXPECT_STREQ(c->GetRootName(), "zvXKUParleon");
  EXPECT_STREQ(c->GetConfigVersion(), "1.0.1");
  EXPECT_STREQ(c->GetConfigFileName(), "xku.xml");
  EXPECT_STREQ(c->GetMapiProfile(), "Outlook");
  EXPECT_STREQ(c->GetCallControllerAddress(), "localhost");
  EXPECT_STREQ(c->GetCallControllerPort(), "5067");
  EXPECT_STREQ(c->GetWebXmlPort(), "80");
  EXPECT_STREQ(c->GetSipServiceName(), "zvLocalSipServer");
  EXPECT_STREQ(c->GetCallControllerServiceName(), "zvLocalCallController");
  EXPECT_STREQ(c->GetIdleStatus(), "Idle");
  EXPECT_STREQ(c->GetOutsideLinePrefix(), "8");
  EXPECT_STREQ(c->GetInternationalPrefix(), "011");
  EXPECT_STREQ(c->GetInstallPath(), "C:\\Program Files\\Kestrin Systems\\Kestrin Parleon Office\\");
  EXPECT_EQ(c->GetIdleTime(), 900);
  EXPECT_EQ(c->GetBalloonTimeout(), 10000);
  EXPECT_EQ(c->GetCalendarPollingInterval(), 6000);
  EXPECT_EQ(c->GetAutoRecoveryPollingInterval(), 10000);
  EXPECT_EQ(c->GetDebugLogLevel(), 2);
  EXPECT_EQ(c->GetNationalNumberLength(), 10);
  EXPECT_EQ(c->GetAutoPrefixLength(), 2);
  EXPECT_EQ(c->GetUsersID(), 1);
  EXPECT_TRUE(c->GetServerMode());
  EXPECT_FALSE(c->GetLocalTapi());
  EXPECT_FALSE(c->GetServicesAutomatic());
  EXPECT_FALSE(c->GetWriteLog());
  EXPECT_FALSE(c->GetSipConnected());
  EXPECT_TRUE(c->GetSmtpEnable());
  EXPECT_TRUE(c->GetMapiEnabled());
  EXPECT_STREQ(c->GetContactName(), "");
  EXPECT_STREQ(c->GetSipPassword(), "");
}

// Null does not mean the same to every text setter: it empties the contact name but leaves the SIP
// login name as it was.
TEST(SettersTest, NullTextsAndSwitches) {
  TempRoot root;
  Config c = Create();
  c->SetContactName("Alice");
  c->SetContactName(nullptr);
  EXPECT_STREQ(c->GetContactName(), "");
  c->SetSipLoginName("alice");
  c->SetSipLoginName(nullptr);
  EXPECT_STREQ(c->GetSipLoginName(), "alice");

  EXPECT_TRUE(c->SetConfigSwitch(1));
  // A refused value leaves the earlier one in place, so the switch still reads 1. The negative
  // value after it is accepted.
  EXPECT_FALSE(c->SetConfigSwitch(2));
  EXPECT_EQ(c->GetConfigSwitch(), 1);
  EXPECT_TRUE(c->SetConfigSwitch(-4));
  EXPECT_EQ(c->GetConfigSwitch(), -4);
}

// Text is read as far as it makes a number: "12abc" gives 12, leading blanks and a minus sign are
// taken, "none" gives 0, and a value too large stops at 2147483647. Null is 0 for the national
// number length but is refused for the balloon timeout.
TEST(SettersTest, NumbersFromText) {
  TempRoot root;
  Config c = Create();
  EXPECT_TRUE(c->SetNationalNumberLengthText("12abc"));
  EXPECT_EQ(c->GetNationalNumberLength(), 12);
  EXPECT_TRUE(c->SetNationalNumberLengthText(nullptr));
  EXPECT_EQ(c->GetNationalNumberLength(), 0);
  EXPECT_TRUE(c->SetBalloonTimeoutText("  -250"));
  EXPECT_EQ(c->GetBalloonTimeout(), -250);
  EXPECT_FALSE(c->SetBalloonTimeoutText(nullptr));
  EXPECT_EQ(c->GetBalloonTimeout(), -250);
  EXPECT_TRUE(c->SetDebugLogLevelText("99999999999"));
  EXPECT_EQ(c->GetDebugLogLevel(), 2147483647);
  EXPECT_TRUE(c->SetAutoPrefixLengthText("none"));
  EXPECT_EQ(c->GetAutoPrefixLength(), 0);
}

TEST(SettersTest, OverlongTextIsCutToItsFieldOnACharacterBoundary) {
  TempRoot root;
  Config c = Create();
  // Set before the long name, so that a name written past its own field could show up as damage
  // here.
  c->SetContactCompany("next field");
  c->SetContactName(std::string(300, 'n').c_str());
  EXPECT_EQ(std::strlen(c->GetContactName()), 255u);
  EXPECT_STREQ(c->GetContactCompany(), "next field");
  // 254 ASCII bytes and a two-byte character do not fit 255: the character goes whole.
  c->SetContactName((std::string(254, 'a') + "\xC3\xA9").c_str());
  EXPECT_EQ(std::string(c->GetContactName()), std::string(254, 'a'));
  // This field is larger than the contact name's: 800 characters are cut to 767, not to 255.
  c->SetIEToolbarSettings(std::string(800, 's').c_str());
  EXPECT_EQ(std::strlen(c->GetIEToolbarSettings()), 767u);
}

TEST(PasswordTest, SettersKeepPlainAndEncryptedForms) {
  TempRoot root;
  Config c = Create();
  EXPECT_TRUE(c->SetSIPPassword("s1p-secret"));
  EXPECT_STREQ(c->GetSipPassword(), "s1p-secret");
  EXPECT_TRUE(c->SetSMTPPassword("mail"));
  // An empty password is a valid value that clears the old one, and null does the same for the
  // MAPI password below.
  EXPECT_TRUE(c->SetSMTPPassword(""));
  EXPECT_STREQ(c->GetSmtpPassword(), "");
  EXPECT_TRUE(c->SetMAPIPassword("mapi"));
  EXPECT_TRUE(c->SetMAPIPassword(nullptr));
  EXPECT_STREQ(c->GetMapiPassword(), "");
}

TEST(PasswordTest, PasswordWhoseCipherCannotBeKeptIsRefusedWhole) {
  TempRoot root;
  Config c = Create();
  ASSERT_TRUE(c->SetSIPPassword("old"));
  // The enciphered form sets the limit. Padding adds at least one byte and fills up to eight, and
  // each byte takes two digits: 247 characters become 248 bytes and 496 digits, while 248 become
  // 256 bytes and 512 digits.
  const std::string fits(247, 'p'), tooLong(248, 'p');
  EXPECT_TRUE(c->SetSMTPPassword(fits.c_str()));
  EXPECT_EQ(c->GetSmtpPassword(), fits);
  EXPECT_FALSE(c->SetSIPPassword(tooLong.c_str()));
  // A refusal must not leave a new plain text beside an old cipher, so the previous password still
  // stands. Ordinary texts are cut instead.
  EXPECT_STREQ(c->GetSipPassword(), "old");
  EXPECT_FALSE(c->SetSMTPPassword(std::string(300, 'q').c_str()));
  EXPECT_EQ(c->GetSmtpPassword(), fits);
}

constexpr char kProductKey[] = "Software\\Kestrin Systems\\Parleon Office";

TEST(LanguageTest, MissingProductKeyIsNeitherWrittenNorCreated) {
  TempRoot root;
  Config c = Create();
  // The setter reports success and the block takes the value although there is no key to write to.
  EXPECT_TRUE(c->SetLanguageId(0x0409, true));
  EXPECT_EQ(c->GetLanguageId(), 0x0409);
  EXPECT_TRUE(c->SetLanguageName("German", true));
  EXPECT_STREQ(c->GetLanguageName(), "German");
  platform::RegKey key;
  EXPECT_EQ(platform::RegKey::Open(platform::RegRoot::LocalMachine, kProductKey, platform::KEY_READ, key),
            platform::ERROR_FILE_NOT_FOUND);
}

TEST(LanguageTest, SettersWriteTheProductKeyOnlyWhenAsked) {
  TempRoot root;
  platform::RegKey key;
  // The key has to exist beforehand, because the setters do not create it.
  ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, kProductKey, platform::KEY_ALL_ACCESS, key),
            platform::ERROR_SUCCESS);
  Config c = Create();
  EXPECT_TRUE(c->SetLanguageId(0x0407, false));
  EXPECT_TRUE(c->SetLanguageCode("DEU", false));
  EXPECT_FALSE(key.HasValue("LanguageID"));
  EXPECT_FALSE(key.HasValue("LanguageCode"));

  EXPECT_TRUE(c->SetLanguageId(0x0407, true));
  EXPECT_TRUE(c->SetLanguageCode("DEU", true));
  EXPECT_TRUE(c->SetLanguageName("German", true));
  platform::RegValue value;
  ASSERT_EQ(key.GetValue("LanguageID", value), platform::ERROR_SUCCESS);
  EXPECT_EQ(value.type, platform::REG_DWORD);
  uint32_t id = 0;
  EXPECT_EQ(key.ReadDword("LanguageID", id), platform::ERROR_SUCCESS);
  EXPECT_EQ(id, 0x0407u);
  std::string text;
  uint32_t type = 0;
  EXPECT_EQ(key.ReadString("LanguageCode", text, &type), platform::ERROR_SUCCESS);
  EXPECT_EQ(text, "DEU");
  EXPECT_EQ(type, platform::REG_SZ);
  // Registry value names ignore case, so the lower-case spelling finds the value too.
  EXPECT_EQ(key.ReadString("languageenglishname", text), platform::ERROR_SUCCESS);
  EXPECT_EQ(text, "German");
}

TEST(ExportsTest, DestroyOfNullDoesNothing) {
  TempRoot root;
  DestroyUtilsObject(nullptr);
  Config c = Create();
  // The count of 1 shows that destroying null left nothing behind that the next object would be
  // counted on top of.
  EXPECT_EQ(c->GetInstanceCount(), 1);
}

}  // namespace
