// The tray window's side of the mail store on the offscreen platform: what each operation gives on this machine,
// which has no store, and with the in-memory store and a recording messaging layer where the result depends on
// what the store answers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/shell/MapiAdmin.h"
#include "client/shell/MyTrayDlg.h"
#include "client/support/Registry.h"
#include "platform/base/utf.h"
#include "platform/office/pim.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_window.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/fixtures.h"

namespace {

namespace pim = platform::office::pim;
using namespace platform::ui;

// A messaging layer that answers every call with answer, lists its profiles and records the calls.
class RecordingMessaging : public pim::Messaging {
 public:
  long Initialize() override { return Record("Initialize"); }
  void Uninitialize() override { Record("Uninitialize"); }
  long Logon(unsigned long, const char* profile, const char*, unsigned long, uint32_t& session) override {
    // A successful answer hands out session 7, the number the log-on case later finds in "Release
    // 7"; with another answer the session is 0.
    session = answer == pim::kMessagingOk ? 7 : 0;
    // A null profile is recorded as empty text, since a std::string must not be built from a null
    // pointer.
    return Record(std::string("Logon ") + (profile ? profile : ""));
  }
  void ReleaseSession(uint32_t session) override { Record("Release " + std::to_string(session)); }
  long ProfileNames(std::vector<std::string>& names) override {
    // The names are handed over whatever answer holds, so a refused call still fills the list.
    names = profiles;
    return Record("ProfileNames");
  }
  long OpenEntry(uint32_t session, const std::vector<unsigned char>& entryId, unsigned long) override {
    // The record keeps the length of the entry id, not its bytes: session 7 with 48 bytes reads
    // "OpenEntry 7 48".
    return Record("OpenEntry " + std::to_string(session) + " " + std::to_string(entryId.size()));
  }

  long answer = pim::kMessagingOk;
  std::vector<std::string> profiles;
  std::string calls;

 private:
  long Record(const std::string& call) {
    // The brackets around the choice matter: without them the first call would add nothing, as the
    // call's name would belong to the second branch alone. Two calls give "Initialize,
    // ProfileNames".
    calls += (calls.empty() ? "" : ", ") + call;
    return answer;
  }
};

// A contact item whose every field reads as its slot number.
class NumberedContact : public IXKUContactItem {
 public:
  // Distinct numbers let the copy case tell which getter fed which field of the contact.
  const char* GetField0() override { return "0"; }
  const char* GetFirstName() override { return "1"; }
  const char* GetLastName() override { return "2"; }
  const char* GetCompanyName() override { return "3"; }
  const char* GetDepartment() override { return "4"; }
  const char* GetHomeTelephoneNumber() override { return "5"; }
  const char* GetField6() override { return "6"; }
  const char* GetBusinessTelephoneNumber() override { return "7"; }
  const char* GetBusiness2TelephoneNumber() override { return "8"; }
  const char* GetMobileTelephoneNumber() override { return "9"; }
  const char* GetField10() override { return "10"; }
  const char* GetEmail1Address() override { return "11"; }
  const char* GetField12() override { return "12"; }
  const char* GetField13() override { return "13"; }
  const char* GetIMAddress() override { return "14"; }
  const char* GetSMSAddress() override { return "15"; }
  const char* GetField16() override { return "16"; }
  const char* GetField17() override { return "17"; }
  const char* GetField18() override { return "18"; }
  // Null instead of a number: the copy case uses it to show that a null text empties the field it
  // is copied to.
  const char* GetDisplayName() override { return nullptr; }
};

// A tray window on the fixture's recording shell, made with an empty window handle.
class StoreTray : public CMyTrayDlg {
 public:
  explicit StoreTray(TrayShell& shell) : CMyTrayDlg(HWND{}, shell) {}
  // The hub client is stopped here, before the base class is taken down and while the shell passed
  // in still exists.
  ~StoreTray() override { StopHubClient(); }
};

// One window, store and messaging layer serve the whole case table, so what a case leaves in them
// is seen by the next unless the loop resets it.
class TrayOutlook : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::testing::App();
    // The answerer holds this fixture's pointer, so TearDown has to remove it before the fixture
    // goes. Answering OK at once keeps an operation from waiting for a user.
    SetMessageBoxAnswerer([this](const MessageBoxCall& call) {
      // Each box becomes "caption: text;", so one without a caption starts with the colon, as in
      // ": The store is read-only.;".
      boxes += platform::Utf8FromUtf16(call.caption) + ": " + platform::Utf8FromUtf16(call.text) + ";";
      return kIdOk;
    });
  }
  void TearDown() override {
    // The registered pointers lead to members of this fixture and must be withdrawn before those
    // are destroyed.
    pim::SetPim(nullptr);
    pim::SetMessaging(nullptr);
    SetMessageBoxAnswerer(nullptr);
  }
  // Gives the fields in the record's own iteration order with a space after each, which is why the
  // expected text ends in a space.
  static std::string Journal(const pim::MemoryPim::Record& record) {
    std::string text;
    for (const auto& [name, value] : record) text += name + "=" + value + " ";
    return text;
  }

  testing_support::TempRoot root_;
  // Declared before tray_, which is built with a reference to it; members are destroyed in reverse
  // order, so the shell outlives the window.
  RecordingTrayShell shell_;
  StoreTray tray_{shell_};
  std::string boxes;
  RecordingMessaging messaging_;
  // Not reset between cases: journal entries stay for the rest of the test.
  pim::MemoryPim store_;
};

TEST_F(TrayOutlook, EachOperationGivesItsResult) {
  struct Case {
    const char* what;
    std::function<std::string()> run;
    std::string expected;
  } const cases[] = {
      {"a journal entry without a store",
       [&] {
         tray_.CreateOutlookJournal("Call 1001", "unused", 5);
         return boxes;
       },
       "Outlook Error: Unable to instantiate Outlook.;"},
      {"a journal entry in the store",
       [&] {
         pim::SetPim(&store_);
         tray_.CreateOutlookJournal("Call 1001", "unused", 5);
         // Entry 0 is this case's own because no case before it registers the store; an earlier
         // case that writes a journal would shift it. The leading boxes text proves that no
         // message came up, and "unused" appears nowhere in the record.
         return boxes + Journal(store_.journals.at(0));
       },
       "Body=Parleon Office Categories=Phone Calls Closed=0 Duration=5 Saved=1 Start=12 Subject=Call 1001 "},
      {"a journal entry the store refuses",
       [&] {
         pim::SetPim(&store_);
         // Set just before the call under test, so that this call is the one refused; its text
         // comes back in the message box.
         store_.FailNextCall("The store is read-only.");
         tray_.CreateOutlookJournal("Call 1001", "unused", 5);
         return boxes;
       },
       ": The store is read-only.;"},
      {"profiles without messaging",
       [&] {
         return std::to_string(tray_.GetOutlookProfiles()) + " " + std::to_string(tray_.m_outlookProfiles.size());
       },
       "0 0"},
      {"profiles of the store",
       [&] {
         messaging_.profiles = {"Outlook", "Work"};
         pim::SetMessaging(&messaging_);
         bool found = tray_.GetOutlookProfiles();
         // The call list shows that the layer is closed again after the names are read. at(1)
         // throws if fewer than two profiles were taken over, which fails the test instead of
         // reading past the end.
         return std::to_string(found) + " " + tray_.m_outlookProfiles.at(1) + " | " + messaging_.calls;
       },
       "1 Work | Initialize, ProfileNames, Uninitialize"},
      {"a store without profiles",
       [&] {
         // The layer answers with success but its list is empty after the reset, and an empty list
         // counts as not found.
         pim::SetMessaging(&messaging_);
         return std::to_string(tray_.GetOutlookProfiles());
       },
       "0"},
      {"the program path without the class registration", [&] { return CMyTrayDlg::GetOutlookPath(); },
       "C:\\Program Files\\Microsoft Office\\Office\\Outlook.exe"},
      {"the program path from the class registration",
       [&] {
         // These keys stay for the rest of the test, so the case without the registration has to
         // come before this one.
         for (const char* key : {"Software\\Classes\\Outlook.Application\\CLSID",
                                 "Software\\Classes\\CLSID\\{0006F03A-0000-0000-C000-000000000046}\\LocalServer32"}) {
           platform::RegKey made;
           platform::RegKey::Create(platform::RegRoot::LocalMachine, key, platform::KEY_ALL_ACCESS, made);
         }
         // The lookup takes two steps: this value names the class id, and the LocalServer32 key
         // under that id holds the program path.
         CRegistry::SetValue(HKEY_LOCAL_MACHINE, "Software\\Classes\\Outlook.Application\\CLSID", "",
                             "{0006F03A-0000-0000-C000-000000000046}", 0);
         CRegistry::SetValue(HKEY_LOCAL_MACHINE,
                             "Software\\Classes\\CLSID\\{0006F03A-0000-0000-C000-000000000046}\\LocalServer32", "",
                             "/opt/mail/mailclient", 0);
         return CMyTrayDlg::GetOutlookPath();
       },
       "/opt/mail/mailclient"},
      {"the default administration object",
       [&] {
         pim::SetMessaging(&messaging_);
         { CMapiAdmin admin; }
         // Read after the inner block has ended, so calls from the destructor would show too;
         // neither end of a default object reaches the layer.
         return messaging_.calls;
       },
       ""},
      {"an administration object that logs on without messaging",
       [&] {
         CMapiAdmin admin(true, 0, nullptr, nullptr, 0);
         return std::to_string(admin.IsLoggedOn());
       },
       "0"},
      {"an administration object that logs on",
       [&] {
         pim::SetMessaging(&messaging_);
         char profile[] = "Work";
         std::string loggedOn;
         {
           // The block ends the object before the calls are read: "Release 7" and "Uninitialize"
           // come from its destructor, in that order.
           CMapiAdmin admin(true, 0, profile, nullptr, 0);
           loggedOn = std::to_string(admin.IsLoggedOn());
         }
         return loggedOn + " | " + messaging_.calls;
       },
       "1 | Initialize, Logon Work, ProfileNames, Release 7, Uninitialize"},
      {"bytes as hex",
       [] {
         // The bytes below 0x10 check the leading zero: 0x0f must give "0f", not "f".
         const unsigned char bytes[] = {0x00, 0x0f, 0xa0, 0xff};
         return CMapiAdmin::ByteArrayToString(bytes, 4);
       },
       "000fa0ff"},
      {"a number among the five, letter case aside",
       [] { return std::to_string(MatchOutlookPhoneNumber("ext 12", "1", "EXT 12", "3", "4", "5")); }, "1"},
      {"a number among none", [] { return std::to_string(MatchOutlookPhoneNumber("12", "1", "2", "3", "4", "5")); },
       "0"},
      {"a null fifth text", [] { return std::to_string(MatchOutlookPhoneNumber("1", "1", "2", "3", "4", nullptr)); },
       "0"},
      {"a null number", [] { return std::to_string(MatchOutlookPhoneNumber(nullptr, "", "", "", "", "")); }, "0"},
      {"a contact item copied",
       [] {
         NumberedContact item;
         ContactInfo contact;
         // Preset to show what the copy touches: the record id survives, while the display name is
         // overwritten by the item's null.
         contact.m_pkid = "kept";
         contact.m_displayName = "replaced";
         CMyTrayDlg::fillContactInfoFromXKUContactItem(&item, &contact);
         // The digits are the slots read: "5789" is home, business, second business and mobile
         // phone, with slot 6 passed over.
         return contact.m_firstName + contact.m_lastName + contact.m_company + contact.m_department + " " +
                contact.m_homePhone + contact.m_businessPhone + contact.m_businessPhone2 + contact.m_mobile + " " +
                contact.m_email + " " + contact.m_imAddress + " " + contact.m_smsAddress + " [" +
                contact.m_displayName + "] " + contact.m_dataSource + " " + contact.m_pkid;
       },
       "1234 5789 11 14 15 [] Outlook kept"},
      {"an entry id too short",
       [&] {
         pim::SetMessaging(&messaging_);
         // One byte below the shortest id that gets past the length check; the next case uses 40.
         const std::vector<unsigned char> id(39, 1);
         // The empty brackets show that the length is checked before the layer is called.
         return std::to_string(CMyTrayDlg::HrOpenContact(7, 39, id.data(), 0) == CMyTrayDlg::kInvalidArgument) +
                " [" + messaging_.calls + "]";
       },
       "1 []"},
      {"an entry id without messaging",
       [] {
         // Just long enough, so the result now comes from the absent messaging layer instead of
         // the length.
         const std::vector<unsigned char> id(40, 1);
         return std::to_string(CMyTrayDlg::HrOpenContact(7, 40, id.data(), 0) == pim::kMessagingNotInitialized);
       },
       "1"},
      {"an entry id opened by the store",
       [&] {
         pim::SetMessaging(&messaging_);
         const std::vector<unsigned char> id(48, 1);
         return std::to_string(CMyTrayDlg::HrOpenContact(7, 48, id.data(), 0)) + " " + messaging_.calls;
       },
       "0 OpenEntry 7 48"},
      {"the search with name and company",
       [&] {
         // Filled beforehand to show that a search without a result leaves both texts as they
         // were.
         std::string name = "n", company = "c";
         ContactInfo contact;
         bool found = tray_.SearchOutlookContact("1001", &name, &company, &contact, true);
         return std::to_string(found) + " " + name + company + " " + contact.m_dataSource;
       },
       "0 nc Unknown"},
      {"the search for a record",
       [&] {
         // The flag reads 1 afterwards although the contact is blank, so a caller cannot take it
         // alone as a sign of a match.
         bool found = true;
         ContactInfo contact = tray_.SearchOutlookContact("1001", &found);
         return std::to_string(found) + " " + contact.m_dataSource + " [" + contact.m_displayName + "]";
       },
       "1 Unknown []"},
      {"the search for a text",
       [&] {
         std::string out = "kept";
         // The returned text is a single space, not an empty one, and the out text keeps its
         // value.
         return "[" + tray_.SearchOutlookContact("1001", out) + "] " + out;
       },
       "[ ] kept"},
  };
  for (const Case& c : cases) {
    boxes.clear();
    // Assigning a fresh object clears answer, profiles and calls while the address stays the same,
    // so cases can keep registering &messaging_.
    messaging_ = RecordingMessaging();
    tray_.m_outlookProfiles.clear();
    // Each case starts with neither store nor messaging and registers what it needs; the cases
    // "without" one rely on this.
    pim::SetPim(nullptr);
    pim::SetMessaging(nullptr);
    EXPECT_EQ(c.run(), c.expected) << c.what;
  }
}

}  // namespace
