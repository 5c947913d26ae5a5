/*
 * Checks the configuration file in both directions: what a save writes, and how a load treats
 * saved, hand-written, damaged and incomplete documents. Most tests set values through the object,
 * write a file by save or as text, load it, and compare the getters with what should have been
 * kept, replaced or emptied. Since loads change the shared block, values are first set to
 * something else wherever an unchanged one could pass for a loaded one. Other tests cover the copy
 * without passwords, the registry values written by a load, and a process killed in the middle of
 * saving.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <memory>
#include <string>
#include <tinyxml.h>

#include "config/Blowfish.h"
#include "config/XkuUtils.h"
#include "config/tests/config_fixture.h"
#include "platform/registry/registry.h"
#include "testing/fixtures.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;


// Gives each test a temporary root and one object whose block and file live under it.
class FileTest : public ::testing::Test {
 protected:
  // Returns a copy of the text, because the getter's pointer leads into the block, which a load
  // may rewrite.
  std::string Path() const { return config_->GetConfigFilePath(); }
  // Loads a document given as text from the configuration file path.
  bool LoadText(const std::string& xml) {
    // Replaces whatever an earlier save left at this path, so a test that needs the saved text
    // must read it first.
    WriteFile(Path(), xml);
    return config_->load(Path().c_str());
  }

  // Declared before the object so that it is set up first and removed last; the object finds its
  // block and file path through this root.
  testing_support::TempRoot root_;
  xku_test::Config config_{xku_test::Create()};
};

// Sets values in every part of the file, many unlike the defaults, such as server mode and MAPI
// switched off. Ampersands, angle brackets and quotes are included to test escaping. A failed
// assertion in here leaves this function but not the test that called it.
void FillEverySection(IXKUUtils& c) {
  c.SetContactName("Alice & Bob <Sales>");
  c.SetContactVoicemail("8000");
  c.SetSipAddress("sip.example.test");
  c.SetSipLoginName("alice");
  ASSERT_TRUE(c.SetSIPPassword("s1p \"secret\""));
  c.SetServerMode(0);
  c.SetLocalTapi(1);
  c.SetSmtpAddress("smtp.example.test");
  ASSERT_TRUE(c.SetSMTPPassword("smtp-pass"));
  c.SetCallControllerPort("6000");
  c.SetWebXmlAddress("http://web.example.test/x");
  c.SetMapiOption(3);
  c.SetMapiEnabled(0);
  c.SetMapiProfile("Work");
  ASSERT_TRUE(c.SetMAPIPassword("mapi-pass"));
  c.SetServicesAutomatic(1);
  c.SetSipServiceName("sipsvc");
  c.SetOptionsAutostart(0);
  c.SetDisplayIncomingCall(0);
  c.SetBalloonTimeout(4321);
  c.SetIdleTime(60);
  c.SetIdleStatus("Away from desk");
  c.SetAutoPrefixLength(5);
  c.SetAutoRecoveryEnable(0);
  c.SetAutoRecoveryPollingInterval(777);
  c.SetCalendarSync(0);
  c.SetCalendarPollingInterval(12345);
  c.SetWriteLog(1);
  c.SetDebugLogLevel(5);
  c.SetCopyright("(c) test");
  c.SetSupportPhone("+1 555 0100");
  c.SetHomePage("http://home.example.test");
  // False keeps the language values out of the registry, so filling the object touches nothing but
  // the block.
  c.SetLanguageName("German", false);
  c.SetLanguageId(0x0407, false);
  c.SetLanguageCode("DEU", false);
  c.SetLanguagePacksPath("/opt/packs");
  c.SetIEToolbarSettings("ie=1;x=2");
  c.SetOLViewSettings("view");
  c.SetPopupHotkey("Ctrl+Alt+P");
  c.SetSidebarsHotkey("Ctrl+Alt+S");
}

TEST_F(FileTest, SaveLoadGivesTheSameSettings) {
  FillEverySection(*config_);
  ASSERT_TRUE(config_->save(Path().c_str()));
  // Kept for the comparison at the end, where a save after the load must give the same bytes.
  const std::string first = ReadFile(Path());

  // Other values everywhere, then the file brings the saved ones back.
  config_->SetContactName("x");
  config_->SetSipLoginName("x");
  config_->SetSIPPassword("x");
  config_->SetSMTPPassword("x");
  config_->SetMAPIPassword("x");
  config_->SetServerMode(1);
  config_->SetBalloonTimeout(1);
  config_->SetIdleStatus("x");
  config_->SetDebugLogLevel(0);
  config_->SetLanguageId(1, false);
  config_->SetPopupHotkey("x");
  config_->SetServicesAutomatic(0);
  config_->SetMapiOption(0);
  ASSERT_TRUE(config_->load(Path().c_str()));

  EXPECT_STREQ(config_->GetContactName(), "Alice & Bob <Sales>");
  EXPECT_STREQ(config_->GetSipLoginName(), "alice");
  EXPECT_STREQ(config_->GetSipPassword(), "s1p \"secret\"");
  EXPECT_STREQ(config_->GetSmtpPassword(), "smtp-pass");
  EXPECT_STREQ(config_->GetMapiPassword(), "mapi-pass");
  EXPECT_FALSE(config_->GetServerMode());
  EXPECT_EQ(config_->GetBalloonTimeout(), 4321);
  EXPECT_STREQ(config_->GetIdleStatus(), "Away from desk");
  EXPECT_EQ(config_->GetDebugLogLevel(), 5);
  EXPECT_EQ(config_->GetLanguageId(), 0x0407);
  EXPECT_STREQ(config_->GetPopupHotkey(), "Ctrl+Alt+P");
  EXPECT_TRUE(config_->GetServicesAutomatic());
  EXPECT_EQ(config_->GetMapiOption(), 3);

  // The next save writes the same file.
  ASSERT_TRUE(config_->save(Path().c_str()));
  // Equal bytes also mean that the same password enciphers to the same digits each time and that
  // the file holds nothing that changes from one save to the next.
  EXPECT_EQ(ReadFile(Path()), first);
}

// Every value the file keeps, each through its own setter and getter: a load must bring each back into its
// own field, not a neighbour's.
struct TextValue {
  // The getter's name. It also serves as the text that is saved, so a value that lands in the
  // wrong field names the field it came from.
  const char* label;
  void (*set)(IXKUUtils&, const char*);
  // The text getters share one signature, so a pointer to the member is enough. Setters need a
  // function around them, as some take a second argument.
  const char* (IXKUUtils::*get)();
};
// Flags and numbers share this shape; the getter is wrapped so that both kinds come back as int.
struct NumberValue {
  const char* label;
  void (*set)(IXKUUtils&, int);
  int (*get)(IXKUUtils&);
};

// Writes one table row from a setter and getter pair. The lambdas capture nothing, which lets them
// convert to plain function pointers.
#define XKU_TEXT(setter, getter) {#getter, [](IXKUUtils& c, const char* v) { c.setter(v); }, &IXKUUtils::getter}
// Turns the getter's answer into exactly 0 or 1, so it can be compared with the value that was
// set.
#define XKU_FLAG(setter, getter) \
  {#getter, [](IXKUUtils& c, int v) { c.setter(v); }, [](IXKUUtils& c) { return c.getter() ? 1 : 0; }}
#define XKU_NUMBER(setter, getter) \
  {#getter, [](IXKUUtils& c, int v) { c.setter(v); }, [](IXKUUtils& c) { return c.getter(); }}

// Passwords are missing here because the file holds them enciphered; they have tests of their own.
// A new text kept in the file needs a row here to be covered. The language rows are written out to
// pass false and stay clear of the registry.
const TextValue kTextValues[] = {
    XKU_TEXT(SetContactName, GetContactName),
    XKU_TEXT(SetContactCompany, GetContactCompany),
    XKU_TEXT(SetContactDepartment, GetContactDepartment),
    XKU_TEXT(SetContactBusinessPhone, GetContactBusinessPhone),
    XKU_TEXT(SetContactBusinessPhone2, GetContactBusinessPhone2),
    XKU_TEXT(SetContactMobilePhone, GetContactMobilePhone),
    XKU_TEXT(SetContactHomePhone, GetContactHomePhone),
    XKU_TEXT(SetContactEmail, GetContactEmail),
    XKU_TEXT(SetContactSms, GetContactSms),
    XKU_TEXT(SetContactIm, GetContactIm),
    XKU_TEXT(SetContactVoicemail, GetContactVoicemail),
    XKU_TEXT(SetSipAddress, GetSipAddress),
    XKU_TEXT(SetSipPort, GetSipPort),
    XKU_TEXT(SetSipLoginName, GetSipLoginName),
    XKU_TEXT(SetSmtpAddress, GetSmtpAddress),
    XKU_TEXT(SetSmtpPort, GetSmtpPort),
    XKU_TEXT(SetSmtpAccount, GetSmtpAccount),
    XKU_TEXT(SetCallControllerAddress, GetCallControllerAddress),
    XKU_TEXT(SetCallControllerPort, GetCallControllerPort),
    XKU_TEXT(SetWebXmlAddress, GetWebXmlAddress),
    XKU_TEXT(SetWebXmlPort, GetWebXmlPort),
    XKU_TEXT(SetMapiProfile, GetMapiProfile),
    XKU_TEXT(SetSipServiceName, GetSipServiceName),
    XKU_TEXT(SetCallControllerServiceName, GetCallControllerServiceName),
    XKU_TEXT(SetIdleStatus, GetIdleStatus),
    XKU_TEXT(SetCopyright, GetCopyright),
    XKU_TEXT(SetSupportPhone, GetSupportPhone),
    XKU_TEXT(SetSupportEmail, GetSupportEmail),
    XKU_TEXT(SetHomePage, GetHomePage),
    XKU_TEXT(SetReportProblemEmail, GetReportProblemEmail),
    XKU_TEXT(SetFeedbackEmail, GetFeedbackEmail),
    {"GetLanguageName", [](IXKUUtils& c, const char* v) { c.SetLanguageName(v, false); }, &IXKUUtils::GetLanguageName},
    {"GetLanguageCode", [](IXKUUtils& c, const char* v) { c.SetLanguageCode(v, false); }, &IXKUUtils::GetLanguageCode},
    XKU_TEXT(SetLanguagePacksPath, GetLanguagePacksPath),
    XKU_TEXT(SetIEToolbarSettings, GetIEToolbarSettings),
    XKU_TEXT(SetIESidebarSettings, GetIESidebarSettings),
    XKU_TEXT(SetOLToolbarSettings, GetOLToolbarSettings),
    XKU_TEXT(SetOLViewSettings, GetOLViewSettings),
    XKU_TEXT(SetPopupHotkey, GetPopupHotkey),
    XKU_TEXT(SetToolbarsHotkey, GetToolbarsHotkey),
    XKU_TEXT(SetSidebarsHotkey, GetSidebarsHotkey),
};

// The order matters to the test below, which gives a row its value by position: the first row gets
// 0, the second 1, and so on. SMTP enable and authentication are not listed, since a save does not
// write them.
const NumberValue kFlagValues[] = {
    XKU_FLAG(SetServerMode, GetServerMode),
    XKU_FLAG(SetLocalTapi, GetLocalTapi),
    XKU_FLAG(SetMapiEnabled, GetMapiEnabled),
    XKU_FLAG(SetServicesAutomatic, GetServicesAutomatic),
    XKU_FLAG(SetOptionsAutostart, GetOptionsAutostart),
    XKU_FLAG(SetDisplayIncomingCall, GetDisplayIncomingCall),
    XKU_FLAG(SetDisplayOutgoingCall, GetDisplayOutgoingCall),
    XKU_FLAG(SetDisplayMinimizeOnDisconnect, GetDisplayMinimizeOnDisconnect),
    XKU_FLAG(SetDisplayDirectoryLookup, GetDisplayDirectoryLookup),
    XKU_FLAG(SetDisplayOutlookLookup, GetDisplayOutlookLookup),
    XKU_FLAG(SetUpdateAvailability, GetUpdateAvailability),
    XKU_FLAG(SetAutoRecoveryEnable, GetAutoRecoveryEnable),
    XKU_FLAG(SetCalendarSync, GetCalendarSync),
    XKU_FLAG(SetWriteLog, GetWriteLog),
};

// Rows get 1000, 1001 and so on by position, so no two numbers in the file are equal.
const NumberValue kNumberValues[] = {
    XKU_NUMBER(SetMapiOption, GetMapiOption),
    XKU_NUMBER(SetBalloonTimeout, GetBalloonTimeout),
    XKU_NUMBER(SetIdleTime, GetIdleTime),
    XKU_NUMBER(SetAutoPrefixLength, GetAutoPrefixLength),
    XKU_NUMBER(SetAutoRecoveryPollingInterval, GetAutoRecoveryPollingInterval),
    XKU_NUMBER(SetCalendarPollingInterval, GetCalendarPollingInterval),
    XKU_NUMBER(SetDebugLogLevel, GetDebugLogLevel),
    {"GetLanguageId", [](IXKUUtils& c, int v) { c.SetLanguageId(v, false); },
     [](IXKUUtils& c) { return c.GetLanguageId(); }},
};

#undef XKU_TEXT
#undef XKU_FLAG
#undef XKU_NUMBER

TEST_F(FileTest, EveryKeptValueComesBackIntoItsOwnField) {
  // Saved: each text its own label, flags alternating, each number its own; then all overwritten.
  for (const TextValue& v : kTextValues) v.set(*config_, v.label);
  int i = 0;
  // Alternating values reveal a mix-up between neighbouring rows. Two flags an even distance apart
  // carry the same value and would not be told apart.
  for (const NumberValue& v : kFlagValues) v.set(*config_, i++ % 2);
  i = 0;
  for (const NumberValue& v : kNumberValues) v.set(*config_, 1000 + i++);
  ASSERT_TRUE(config_->save(Path().c_str()));
  for (const TextValue& v : kTextValues) v.set(*config_, "overwritten");
  i = 0;
  // The opposite of what was saved: the first row gets 1, the second 0. A flag the load passes
  // over therefore fails the check.
  for (const NumberValue& v : kFlagValues) v.set(*config_, 1 - i++ % 2);
  // Lies outside the saved range from 1000 up, so a number left over from here cannot pass for a
  // loaded one.
  for (const NumberValue& v : kNumberValues) v.set(*config_, 7);

  ASSERT_TRUE(config_->load(Path().c_str()));
  // The inner parentheses are needed because a call binds tighter than the member pointer
  // operator.
  for (const TextValue& v : kTextValues) EXPECT_STREQ(((*config_).*v.get)(), v.label);
  i = 0;
  for (const NumberValue& v : kFlagValues) EXPECT_EQ(v.get(*config_), i++ % 2) << v.label;
  i = 0;
  for (const NumberValue& v : kNumberValues) EXPECT_EQ(v.get(*config_), 1000 + i++) << v.label;
}

TEST_F(FileTest, AttributesByTheirRules) {
  config_->SetIdleStatus("kept status");
  config_->SetSupportPhone("old phone");
  // Both switches are turned off first, so that finding them on afterwards proves the load read
  // them.
  config_->SetSmtpEnable(0);
  config_->SetSmtpAuthentication(0);
  const std::string installPath = config_->GetInstallPath();
  // Read but never written; a missing text attribute empties its value unless it is the idle status; the
  // installation folder is taken only whole and not empty.
  ASSERT_TRUE(LoadText(R"(<r><Servers><smtp smtpenable="1" smtpauthentication="3"/></Servers>
    <Options><display/></Options><About><Support email="help@example.test"/></About><Debug path=""/></r>)"));
  EXPECT_TRUE(config_->GetSmtpEnable());
  // The attribute holds "3": a positive number other than 1 counts as on too.
  EXPECT_TRUE(config_->GetSmtpAuthentication());
  EXPECT_STREQ(config_->GetIdleStatus(), "kept status");
  EXPECT_STREQ(config_->GetSupportPhone(), "");
  EXPECT_STREQ(config_->GetSupportEmail(), "help@example.test");
  EXPECT_EQ(config_->GetInstallPath(), installPath);

  // Too long for its field. Where a setter would cut a long text, the load drops this one, because
  // a shortened path would name another folder.
  ASSERT_TRUE(LoadText("<r><Debug path=\"" + std::string(300, 'x') + "\"/></r>"));
  EXPECT_EQ(config_->GetInstallPath(), installPath);
  ASSERT_TRUE(LoadText(R"(<r><Debug path="/opt/parleon/"/></r>)"));
  EXPECT_STREQ(config_->GetInstallPath(), "/opt/parleon/");
}

// Looks at the saved file twice: as raw text, to see what must not appear anywhere in it, and as
// parsed XML, to see its structure.
TEST_F(FileTest, SavedFileHoldsNoPlainPasswordAndNoReadOnlyAttributes) {
  FillEverySection(*config_);
  ASSERT_TRUE(config_->save(Path().c_str()));
  const std::string xml = ReadFile(Path());
  EXPECT_EQ(xml.find("smtp-pass"), std::string::npos);
  EXPECT_EQ(xml.find("mapi-pass"), std::string::npos);
  // The attribute can be left out, because a load takes a password without it as enciphered.
  EXPECT_EQ(xml.find("isEncrypted"), std::string::npos);
  EXPECT_EQ(xml.find("smtpenable"), std::string::npos);
  EXPECT_EQ(xml.find("smtpauthentication"), std::string::npos);
  // Even with enciphered passwords the file must give users outside the owner and group no access.
  EXPECT_EQ(std::filesystem::status(Path()).permissions() & std::filesystem::perms::others_all,
            std::filesystem::perms::none);

  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(Path().c_str()));
  ASSERT_NE(doc.FirstChild(), nullptr);
  EXPECT_NE(doc.FirstChild()->ToComment(), nullptr);  // the rights notice comes first
  TiXmlHandle root(doc.FirstChildElement());
  EXPECT_STREQ(doc.FirstChildElement()->Value(), "zvXKUParleon");
  EXPECT_STREQ(doc.FirstChildElement()->Attribute("version"), "1.0.1");
  // Hotkeys sits directly under the root, which is also where a load looks for it. The handle
  // passes a missing step on as null, so this fails cleanly instead of crashing.
  EXPECT_NE(root.FirstChild("Hotkeys").FirstChild("Popup").ToElement(), nullptr);
  const char* sip = root.FirstChild("Servers").FirstChild("sipaccount").FirstChild("sippassword").FirstChild().ToText()->Value();
  // Each block of eight bytes takes 16 digits. The password here has 12 characters, is padded to
  // 16 bytes and so gives 32 digits.
  EXPECT_EQ(std::string(sip).size() % 16, 0u);
}

TEST_F(FileTest, HandWrittenFileLoadsByItsRules) {
  // These starting values show what the load does with each: the company, name, level and hotkey
  // must survive it, while the toolbar settings must be emptied.
  config_->SetContactCompany("kept company");
  config_->SetContactName("kept name");
  config_->SetDebugLogLevel(4);
  config_->SetIEToolbarSettings("to be emptied");
  config_->SetSidebarsHotkey("old");
  // Breaks the usual layout on purpose: another root name and version, a comment ahead of the
  // contact values, unknown elements, a repeated login name, flags that are not 0 or 1, and
  // hotkeys in the wrong place.
  const std::string xml = R"(<?xml version="1.0"?>
<!-- written by hand -->
<otherRoot version="9">
  <Contact><!-- a comment first hides every contact value --><name>ignored</name><company>ignored</company></Contact>
  <Unknown><name>nothing</name></Unknown>
  <Servers>
    <sipaccount>
      <siploginname>first</siploginname>
      <siploginname>carol &amp; co</siploginname>
      <sippassword isEncrypted="0">pl&lt;ain</sippassword>
    </sipaccount>
    <unknownserver/>
    <config servermode="abc" localtapi="5"/>
  </Servers>
  <Options>
    <display incomingcall="5" outgoingcall="0" outlooklookup="-2" directorylookup="x" balloontimeout="12abc"/>
  </Options>
  <Debug writelog="1"/>
  <Settings>
    <IEToolbarSettings></IEToolbarSettings>
    <Hotkeys><Sidebars>inside settings</Sidebars></Hotkeys>
  </Settings>
</otherRoot>
)";
  ASSERT_TRUE(LoadText(xml));
  // The root element may have any name; the store takes it over and uses it for the next save.
  EXPECT_STREQ(config_->GetRootName(), "otherRoot");
  EXPECT_STREQ(config_->GetContactName(), "kept name");
  EXPECT_STREQ(config_->GetContactCompany(), "kept company");
  // Of two elements with the same name the later one wins, and the entity is read back as a plain
  // ampersand.
  EXPECT_STREQ(config_->GetSipLoginName(), "carol & co");
  EXPECT_STREQ(config_->GetSipPassword(), "pl<ain");
  // Text that is no number counts as 0, so "abc" turns server mode off although it is on by
  // default.
  EXPECT_FALSE(config_->GetServerMode());
  EXPECT_TRUE(config_->GetLocalTapi());
  EXPECT_TRUE(config_->GetDisplayIncomingCall());
  EXPECT_FALSE(config_->GetDisplayOutgoingCall());
  // Negative numbers count as off: "-2" is false, while "5" for incoming calls is true.
  EXPECT_FALSE(config_->GetDisplayOutlookLookup());
  EXPECT_FALSE(config_->GetDisplayDirectoryLookup());
  EXPECT_EQ(config_->GetBalloonTimeout(), 12);
  EXPECT_TRUE(config_->GetWriteLog());
  EXPECT_EQ(config_->GetDebugLogLevel(), 4);  // no level attribute: unchanged
  // An element that is present but empty clears its value, unlike an element that is absent, which
  // leaves it alone.
  EXPECT_STREQ(config_->GetIEToolbarSettings(), "");
  EXPECT_STREQ(config_->GetSidebarsHotkey(), "old");  // Hotkeys belongs beside Settings, not inside

  // The next save writes the root under the loaded name and the plain password enciphered.
  ASSERT_TRUE(config_->save(Path().c_str()));
  const std::string saved = ReadFile(Path());
  // The name comes from the loaded file but the version does not: "9" is replaced by the store's
  // own.
  EXPECT_NE(saved.find("<otherRoot version=\"1.0.1\">"), std::string::npos) << saved;
  // Searches for the escaped form, since that is how the password would appear in the file if it
  // were written plainly.
  EXPECT_EQ(saved.find("pl&lt;ain"), std::string::npos);
  ASSERT_TRUE(LoadText("<r><Hotkeys><Sidebars>at root</Sidebars></Hotkeys></r>"));
  EXPECT_STREQ(config_->GetSidebarsHotkey(), "at root");
}

TEST_F(FileTest, PasswordElements) {
  // Gives the SMTP password a value, so that finding it empty later is the work of the empty
  // element.
  ASSERT_TRUE(config_->SetSMTPPassword("before"));
  // Enciphered with the store's own key, so the load can read it like a password the store had
  // saved.
  const std::string cipher = xku::BlowFishHexEncrypt("kz7parle9", "from file");
  // Without isEncrypted the text counts as encrypted; an empty element empties both forms.
  ASSERT_TRUE(LoadText("<r><Servers><sipaccount><sippassword>" + cipher +
                       "</sippassword></sipaccount><smtp><smtppassword/></smtp></Servers>"
                       "<Mapi><mapipassword isEncrypted=\"1\">" + cipher + "</mapipassword></Mapi></r>"));
  EXPECT_STREQ(config_->GetSipPassword(), "from file");
  EXPECT_STREQ(config_->GetSmtpPassword(), "");
  EXPECT_STREQ(config_->GetMapiPassword(), "from file");
}

// The copy that may leave the machine: no password in either form, every other value as the file has it.
TEST_F(FileTest, TheCopyWithoutPasswordsKeepsEverythingElse) {
  FillEverySection(*config_);
  ASSERT_TRUE(config_->save(Path().c_str()));
  const std::string copy = Path() + "_copy";
  ASSERT_TRUE(CopySettingsWithoutPasswords(Path().c_str(), copy.c_str()));
  const std::string saved = ReadFile(Path()), copied = ReadFile(copy);
  // Compares all permission bits, not just those of other users: exactly read and write for the
  // owner, nothing for the group.
  EXPECT_EQ(std::filesystem::status(copy).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // A second object over the same block, which still holds the three passwords. They read empty
  // below because loading the copy clears them.
  const auto copyConfig = xku_test::Create();
  ASSERT_TRUE(copyConfig->load(copy.c_str()));
  EXPECT_STREQ(copyConfig->GetSipPassword(), "");
  EXPECT_STREQ(copyConfig->GetSmtpPassword(), "");
  EXPECT_STREQ(copyConfig->GetMapiPassword(), "");
  EXPECT_STREQ(copyConfig->GetSipLoginName(), "alice");
  EXPECT_STREQ(copyConfig->GetContactName(), "Alice & Bob <Sales>");
  EXPECT_EQ(copyConfig->GetBalloonTimeout(), 4321);
  TiXmlDocument doc;
  ASSERT_TRUE(doc.LoadFile(Path().c_str()));
  // Takes the enciphered SIP password out of the original, to search for those very digits in both
  // files.
  const char* cipher =
      TiXmlHandle(doc.FirstChildElement()).FirstChild("Servers").FirstChild("sipaccount").FirstChild("sippassword")
          .FirstChild().ToText()->Value();
  // Shows that the search text does occur in the original, so not finding it in the copy means
  // something.
  EXPECT_NE(saved.find(cipher), std::string::npos);
  EXPECT_EQ(copied.find(cipher), std::string::npos);

  // A hand-written file: plain passwords, one in an unexpected place, and flagged values of any name.
  WriteFile(Path(), "<r><Servers><sipaccount><sippassword isEncrypted=\"0\">plain-sip</sippassword>"
                    "<siploginname>bob</siploginname></sipaccount></Servers>"
                    "<Settings><mapipassword>plain-mapi</mapipassword><token isEncrypted=\"1\">ABCD</token>"
                    "</Settings></r>");
  ASSERT_TRUE(CopySettingsWithoutPasswords(Path().c_str(), copy.c_str()));
  const std::string hand = ReadFile(copy);
  // Passwords are removed by element name wherever they stand, as with the one under Settings, and
  // any element flagged as encrypted loses its text whatever its name.
  for (const char* secret : {"plain-sip", "plain-mapi", "ABCD"}) EXPECT_EQ(hand.find(secret), std::string::npos) << hand;
  EXPECT_NE(hand.find("<siploginname>bob</siploginname>"), std::string::npos) << hand;

  // Nothing to copy from: no copy.
  std::filesystem::remove(copy);
  WriteFile(Path(), "not settings");
  EXPECT_FALSE(CopySettingsWithoutPasswords(Path().c_str(), copy.c_str()));
  EXPECT_FALSE(CopySettingsWithoutPasswords((Path() + ".missing").c_str(), copy.c_str()));
  EXPECT_FALSE(std::filesystem::exists(copy));
}

// Twenty digits make ten bytes, which is no whole number of blocks, so deciphering throws. The
// rest of Servers is then skipped, and the address keeps its default "localhost". Contact comes
// after the failure and is still read.
TEST_F(FileTest, UndecipherablePasswordEndsItsSectionOnly) {
  ASSERT_TRUE(LoadText(R"(<r>
  <Servers>
    <smtp><smtppassword>0123456789ABCDEF0123</smtppassword></smtp>
    <callcontroller><ccaddress>not read</ccaddress></callcontroller>
  </Servers>
  <Contact><name>read</name></Contact>
</r>)"));
  EXPECT_STREQ(config_->GetCallControllerAddress(), "localhost");
  EXPECT_STREQ(config_->GetContactName(), "read");
}

TEST_F(FileTest, LanguageValuesReachTheRegistry) {
  platform::RegKey key;
  // A load writes the language to the product key only if that key is already there.
  ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, "Software\\Kestrin Systems\\Parleon Office",
                                     platform::KEY_ALL_ACCESS, key),
            platform::ERROR_SUCCESS);
  // Without a Localization element the load writes nothing, so the values found further down come
  // from the second load.
  ASSERT_TRUE(LoadText("<r><Contact/></r>"));
  EXPECT_FALSE(key.HasValue("LanguageID"));
  EXPECT_FALSE(key.HasValue("LanguageEnglishName"));

  ASSERT_TRUE(LoadText(R"(<r><Localization><CurrentLanguage langName="French" langId="1036" langCode="FRA"/></Localization></r>)"));
  uint32_t id = 0;
  std::string text;
  EXPECT_EQ(key.ReadDword("LanguageID", id), platform::ERROR_SUCCESS);
  EXPECT_EQ(id, 1036u);
  EXPECT_EQ(key.ReadString("LanguageEnglishName", text), platform::ERROR_SUCCESS);
  EXPECT_EQ(text, "French");
  EXPECT_EQ(key.ReadString("LanguageCode", text), platform::ERROR_SUCCESS);
  EXPECT_EQ(text, "FRA");

  // Missing name and code are written empty; a missing id leaves the id alone.
  ASSERT_TRUE(LoadText("<r><Localization><CurrentLanguage/></Localization></r>"));
  EXPECT_STREQ(config_->GetLanguageName(), "");
  // The empty element clears the name and code, but the id stays at 1036 from the load before, in
  // the block as well as in the registry.
  EXPECT_EQ(config_->GetLanguageId(), 1036);
  EXPECT_EQ(key.ReadString("LanguageEnglishName", text), platform::ERROR_SUCCESS);
  EXPECT_EQ(text, "");
  EXPECT_EQ(key.ReadDword("LanguageID", id), platform::ERROR_SUCCESS);
  EXPECT_EQ(id, 1036u);
}

TEST_F(FileTest, FailuresLeaveTheBlockAsItWas) {
  config_->SetContactName("unchanged");
  EXPECT_FALSE(config_->load((root_.path() / "missing.xml").c_str()));
  // Cut off inside an element. The name "half" must not reach the block, so a document has to
  // parse as a whole before any of it is applied.
  EXPECT_FALSE(LoadText("<r><Contact><name>half"));
  // Well formed as far as it goes, but without a root element there are no settings to read.
  EXPECT_FALSE(LoadText("<!-- only a comment -->"));
  EXPECT_FALSE(config_->load(nullptr));
  // Checked once after all the failed loads, so it answers for each of them.
  EXPECT_STREQ(config_->GetContactName(), "unchanged");
  EXPECT_FALSE(config_->save(nullptr));
  // A save does not create missing folders; it reports failure.
  EXPECT_FALSE(config_->save((root_.path() / "no" / "such" / "folder" / "xku.xml").c_str()));
}

// A reader must find either the old file or the new one, never a part of one, even when the writer
// dies at an arbitrary moment.
TEST_F(FileTest, ProcessKilledWhileSavingLeavesTheFileWhole) {
  FillEverySection(*config_);
  ASSERT_TRUE(config_->save(Path().c_str()));
  // Each round kills the peer at a moment nobody controls, so several rounds give more chances to
  // hit a save half-way through.
  for (int round = 0; round < 3; ++round) {
    testing_support::Child peer(testing_support::BinDir() / "xku_test_peer", {});
    peer.Send("create\nsave-loop\n");
    // Waits until the peer reports that it is saving; a kill before that would interrupt nothing.
    ASSERT_TRUE(peer.WaitForLine("saving"));
    peer.Kill(SIGKILL);
    peer.Wait();
    // A name the peer does not write, so the one read after the load must come from the file.
    config_->SetContactName("neither");
    ASSERT_TRUE(config_->load(Path().c_str())) << ReadFile(Path());
    const std::string name = config_->GetContactName();
    // Either name is right, since the kill may fall before or after a save completes. Any other
    // means a broken file or one that was not read.
    EXPECT_TRUE(name == "first" || name == "second") << name;
    // The peer shares this block and so saves the password set here along with its own name; a
    // file cut short would have lost it.
    EXPECT_STREQ(config_->GetSipPassword(), "s1p \"secret\"");
  }
  // A save after the deaths clears what they left half-way.
  ASSERT_TRUE(config_->save(Path().c_str()));
  size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(Path()).parent_path())) {
    // A name other than this would be a leftover from an interrupted save.
    EXPECT_EQ(entry.path().filename(), "xku.xml");
    ++files;
  }
  // Without this count an empty folder would pass the loop above.
  EXPECT_EQ(files, 1u);
}

}  // namespace
