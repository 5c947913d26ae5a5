// The problem report on the mail client's model: the mail shown first and filled in afterwards, its subject,
// body and recipient, and the archive of the suite's files read back with minizip (its entries, no copy left
// behind, no password in the settings' entry, the owner's rights only), and the archive gone at disconnection.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unzip.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "addin_fixture.h"
#include "platform/ui/message_window.h"

namespace {

using namespace addin_testing;
namespace fs = std::filesystem;

// The tests click the report button on a model of the mail client, then inspect the mail this
// creates and the zip written to the trace log folder. ConnectWithSources prepares the files to be
// packed, Report clicks and returns the newest mail, and ReadArchive unpacks the result for
// comparison. The order of these names is part of the check, and later tests rely on two
// positions: 4 is xku.xml and 8 is zvLSSTrace.log.
const char* const kEntryNames[] = {"zvMarlIETB.log",      "zvMarlIEExpBar.log", "zvMarlOLToolbar.log",
                                   "zvMarlOLView.log",    "xku.xml",            "zvPopup.log",
                                   "zvDialPlan.log",      "zvMapi.log",         "zvLSSTrace.log",
                                   "zvXKULanguage.log",   "zvLocalCallController.log"};

struct Entry {
  std::string name, bytes;
};

// The archive's entries in their order, as minizip reads them back.
std::vector<Entry> ReadArchive(const std::string& path) {
  std::vector<Entry> entries;
  unzFile zip = unzOpen64(path.c_str());
  // An archive that cannot be opened gives an empty list, which then fails the comparison of
  // names.
  if (!zip) return entries;
  // Ends on any code but UNZ_OK, so the end of the list and a read error both stop the walk,
  // keeping the entries read so far.
  for (int at = unzGoToFirstFile(zip); at == UNZ_OK; at = unzGoToNextFile(zip)) {
    char name[512];
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    Entry entry{name, {}};
    // An entry that will not open is still listed, with empty bytes, so the names stay complete
    // and the fault shows in the content checks.
    if (unzOpenCurrentFile(zip) == UNZ_OK) {
      char chunk[4096];
      // The read returns 0 at the end of the entry and a negative number on error; both end the
      // loop.
      for (int n; (n = unzReadCurrentFile(zip, chunk, sizeof chunk)) > 0;) entry.bytes.append(chunk, static_cast<size_t>(n));
      unzCloseCurrentFile(zip);
    }
    entries.push_back(entry);
  }
  unzClose(zip);
  return entries;
}

std::vector<std::string> Names(const std::vector<Entry>& entries) {
  std::vector<std::string> names;
  for (const Entry& entry : entries) names.push_back(entry.name);
  return names;
}

// Every file below the folder whose name ends in "_tmp".
std::vector<std::string> LeftCopies(const fs::path& folder) {
  std::vector<std::string> left;
  std::error_code error;
  // With the error code, a folder that cannot be opened gives the end iterator, and so an empty
  // list, instead of an exception.
  for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    // The length is tested first because size() is unsigned: for "ab", 2 - 4 would wrap to a huge
    // position and compare would throw.
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, "_tmp") == 0) left.push_back(it->path().string());
  }
  return left;
}

// Takes the date as people write it: 2009, 3, 7 is stored as 109, 2, 7. The other fields stay
// zero.
std::tm Date(int year, int month, int day) {
  std::tm date{};
  date.tm_year = year - 1900;
  date.tm_mon = month - 1;
  date.tm_mday = day;
  return date;
}

class ProblemReport : public AddinFixture {
 protected:
  // The folder must exist before a test connects or writes sources into it.
  void SetUp() override { fs::create_directories(Configure::GetTraceLogFolder()); }
  // Connects with a SIP password in the settings and every source of the archive on disk (each log holding its
  // own name), but the ones left out.
  void ConnectWithSources(const std::vector<std::string>& leftOut = {}) {
    Settings settings;
    settings.sipLogin = "ann";
    settings.sipPassword = "Sip-Secret-9";
    settings.debugLevel = 5;
    Connect(14, settings);
    // A fixed date keeps the subject the same on whatever day the tests run.
    addin->SetLocalDateSource([] { return Date(2009, 3, 7); });
    for (const std::string& source : CAddin::ProblemReportSources()) {
      const std::string name = fs::path(source).filename().string();
      bool skip = false;
      for (const std::string& out : leftOut) skip = skip || out == name;
      if (skip) {
        // Removed rather than just not written, since the file may already exist after connecting.
        fs::remove(source);
      } else if (name != "xku.xml" && !fs::exists(source)) {  // the add-in's own log is being written
        // The content names its own file, so an entry packed from the wrong source is noticed. The
        // settings file is never replaced here, because its real content is checked later.
        testing_support::WriteFile(source, "log of " + name + "\n");
      }
    }
  }
  // Joined without a separator, so GetTraceLogFolder has to return a path that ends in one.
  std::string Archive() const { return Configure::GetTraceLogFolder() + "XKUProblemReport.zip"; }
  Ptr<MailItem> Report() {
    Ptr<Control> item = Tagged(u"ReportProblemTag");
    EXPECT_TRUE(item);
    if (item) item->Click();
    // Returns the newest mail, or an empty pointer if there is none. If a click created nothing,
    // an earlier mail would come back, so a test that makes two reports compares the pointers.
    return app->Mails().empty() ? Ptr<MailItem>() : app->Mails().back();
  }
};

TEST_F(ProblemReport, TheMailOpensFirstAndThenShowsItsFieldsAndTheArchiveOfTheElevenFiles) {
  ConnectWithSources();
  std::vector<std::string> atDisplay, changes;
  // The hooks must be set before the click. They hold references to this test's local vectors and
  // must not run once it has returned.
  app->Hooks().displayMail = [&](MailItem& mail) {
    atDisplay = {Utf8(mail.To()), Utf8(mail.Subject()), Utf8(mail.Body())};
  };
  app->Hooks().mailChanged = [&](MailItem& mail) {
    // Sorts each change by whether the mail already has an attachment, so the last one tells
    // whether the archive came after the fields.
    changes.push_back(mail.Files()->entries.empty() ? "fields" : "attachment");
  };
  Ptr<MailItem> mail = Report();
  ASSERT_TRUE(mail);
  EXPECT_TRUE(mail->Displayed());
  EXPECT_EQ(atDisplay, (std::vector<std::string>{"", "", ""}));  // shown before anything was set
  ASSERT_FALSE(changes.empty());
  EXPECT_EQ(changes.back(), "attachment");  // every field, then the archive, reached the open window

  EXPECT_EQ(Utf8(mail->Subject()), "Problem Report for XKU Toolbar 3/7/2009");
  EXPECT_EQ(Utf8(mail->To()), "problems@example.com");
  const std::string body = Utf8(mail->Body());
  // rfind with position 0 can match only at the start, so this asks that the body begins with the
  // text.
  EXPECT_EQ(body.rfind("This Report Problem form can be used to report a problem with the Kestrin Parleon Office "
                       "product to the Kestrin development team.\n\n ", 0), 0u);
  EXPECT_NE(body.find("\n-\tOutlook Version: Newer than Outlook2007 14.0.4760.1000\n"), std::string::npos);
  ASSERT_EQ(mail->Files()->entries.size(), 1u);
  const auto& attached = mail->Files()->entries[0];
  EXPECT_EQ(Utf8(attached.displayName), "XKUProblemReport.zip");
  EXPECT_EQ(Utf8(attached.source), Archive());
  EXPECT_EQ(attached.type, 1);
  EXPECT_EQ(attached.position, 0);

  const std::vector<Entry> entries = ReadArchive(Archive());
  EXPECT_EQ(Names(entries), std::vector<std::string>(std::begin(kEntryNames), std::end(kEntryNames)));
  for (const Entry& entry : entries) {
    // These two have no fixed content: the add-in writes its own log while the test runs, and the
    // settings are examined separately below.
    if (entry.name == "xku.xml" || entry.name == "zvMarlOLToolbar.log") continue;
    EXPECT_EQ(entry.bytes, "log of " + entry.name + "\n");
  }
  EXPECT_TRUE(LeftCopies(root.path()).empty()) << testing::PrintToString(LeftCopies(root.path()));

  // The settings' entry: the settings without the password, neither plain nor in the file's cipher.
  const std::string settings = testing_support::ReadFile(Configure::GetSettingsFilePath());
  const size_t open = settings.find("<sippassword>"), close = settings.find("</sippassword>");
  ASSERT_NE(open, std::string::npos) << settings;
  // The opening tag is 13 characters long, so open + 13 is the first character of the value and
  // close - open - 13 its length.
  const std::string cipher = settings.substr(open + 13, close - open - 13);
  // An empty string is found in every text, so without this check the search for the cipher below
  // would prove nothing.
  ASSERT_FALSE(cipher.empty());
  // Position 4 is xku.xml, as the comparison of names above expects; at() throws if the archive is
  // shorter.
  const std::string& packed = entries.at(4).bytes;
  // The login name and address must be present, so that the missing password cannot be explained
  // by an empty or cut entry.
  EXPECT_NE(packed.find("<siploginname>ann</siploginname>"), std::string::npos) << packed;
  EXPECT_NE(packed.find("problems@example.com"), std::string::npos);
  EXPECT_EQ(packed.find(cipher), std::string::npos) << packed;
  EXPECT_EQ(packed.find("Sip-Secret-9"), std::string::npos);

  struct stat info {};
  ASSERT_EQ(::stat(Archive().c_str(), &info), 0);
  // The mask drops the file type and special bits; 0600 leaves read and write to the owner and
  // nothing to others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(ProblemReport, WithoutTheHubsTraceTheArchiveHoldsTenEntriesAndTheBodyIsTheSame) {
  ConnectWithSources();
  Ptr<MailItem> whole = Report();
  ASSERT_TRUE(whole);
  // Taken away between the two reports, so the only difference between them is this one source.
  fs::remove(Configure::GetLSSTraceLogFile());
  Ptr<MailItem> again = Report();  // a second report makes the archive again under the same name
  ASSERT_TRUE(again);
  EXPECT_NE(whole.get(), again.get());
  std::vector<std::string> expected(std::begin(kEntryNames), std::end(kEntryNames));
  // Position 8 is zvLSSTrace.log; the other ten names must keep their order without a gap or an
  // empty entry.
  expected.erase(expected.begin() + 8);
  EXPECT_EQ(Names(ReadArchive(Archive())), expected);
  EXPECT_EQ(again->Body(), whole->Body());
  EXPECT_TRUE(LeftCopies(root.path()).empty());
}

TEST_F(ProblemReport, TheSubjectCarriesTheLocalDateWithoutLeadingZeros) {
  struct Case {
    std::tm date;
    const char* subject;
  };
  const Case cases[] = {
      {Date(2009, 3, 7), "Problem Report for XKU Toolbar 3/7/2009"},
      {Date(2010, 12, 31), "Problem Report for XKU Toolbar 12/31/2010"},
      {Date(2011, 1, 1), "Problem Report for XKU Toolbar 1/1/2011"},
  };
  for (const Case& c : cases) EXPECT_EQ(CAddin::ProblemReportSubject(c.date), c.subject);
}

TEST_F(ProblemReport, TheModuleLineNamesEachModuleWithItsVersionAndEndsBeforeTheSuggestions) {
  // numbered starts empty and is filled below, while unknown already holds 13 empty strings.
  std::vector<std::string> numbered, unknown(13);
  // Gives "1.0" to "13.0", a different version for each position, so two swapped modules would
  // show in the line.
  for (int i = 1; i <= 13; ++i) numbered.push_back(std::to_string(i) + ".0");
  struct Case {
    std::vector<std::string> versions;
    const char* line;
  };
  const Case cases[] = {
      {numbered,
       "XKU modules' version: zvXKUToolbarIE.dll (1.0), zvXKUAppsIE.dll(2.0), zvXKUToolbarOutlook.dll(3.0), "
       "zvXKUOutlookView.dll(4.0), zvLSS.exe (5.0), zvSIPora.dll (6.0), zvSIP.dll(7.0), zvPopup.exe(8.0), "
       "xkuUtils.dll(9.0), XkuDialPlan.dll(10.0), XkuMapi.dll(11.0), QDZVTLR.exe(12.0), zvXKULanguage.dll(13.0)"},
      {unknown,
       "XKU modules' version: zvXKUToolbarIE.dll (), zvXKUAppsIE.dll(), zvXKUToolbarOutlook.dll(), "
       "zvXKUOutlookView.dll(), zvLSS.exe (), zvSIPora.dll (), zvSIP.dll(), zvPopup.exe(), xkuUtils.dll(), "
       "XkuDialPlan.dll(), XkuMapi.dll(), QDZVTLR.exe(), zvXKULanguage.dll()"},
  };
  for (const Case& c : cases) {
    const std::string body = CAddin::ProblemReportBody("Debian GNU/Linux 12", "11.0", "Outlook2007 12.0", c.versions);
    // Searches for the neighbouring lines and the closing words together with the module line, so
    // nothing may stand between them. An unknown version leaves empty brackets, and the spaces
    // before some brackets are part of the expected text.
    EXPECT_NE(body.find(std::string("\n-\tOS Version: Debian GNU/Linux 12\n-\tIE Version: 11.0\n-\tOutlook Version: "
                                    "Outlook2007 12.0\n-\t") +
                        c.line + "\n\nYour suggestions are very important to the XKU development team.\nThank you"),
              std::string::npos)
        << body;
  }
}

TEST_F(ProblemReport, DisconnectionDeletesTheArchiveItMade) {
  ConnectWithSources();
  ASSERT_TRUE(Report());
  ASSERT_TRUE(fs::exists(Archive()));
  addin->OnDisconnection(kDisconnectHostShutdown);
  EXPECT_FALSE(fs::exists(Archive()));
  // Confirms through the add-in's log that the deletion was its own act on disconnecting.
  EXPECT_NE(testing_support::ReadFile(Configure::GetOLToolbarLogFile())
                .find("CAddin::~CAddin: delete problem report zip file - deleted"),
            std::string::npos);

  // An archive the add-in did not make stays.
  testing_support::WriteFile(Archive(), "someone else's");
  // This connection makes no report, so the file of the same name is not one it created and must
  // survive.
  Connect(14);
  addin->OnDisconnection(kDisconnectHostShutdown);
  EXPECT_TRUE(fs::exists(Archive()));
}

TEST_F(ProblemReport, WithoutTheLogFolderTheMailKeepsWhatWasSetAndNoArchiveIsLeft) {
  Settings settings;
  // With no address configured the recipient stays empty, but the mail is still opened and gets
  // its subject.
  settings.reportProblemEmail = "";
  settings.writeLog = false;  // no log in the folder that is taken away
  Connect(12, settings);
  addin->SetLocalDateSource([] { return Date(2009, 3, 7); });
  // Removed only after connecting, so the failure strikes when the report tries to make its
  // archive.
  fs::remove_all(Configure::GetTraceLogFolder());
  // "Yes" to the question asked with logging off.
  platform::ui::SetMessageBoxAnswerer([](const platform::ui::MessageBoxCall&) { return platform::ui::kIdYes; });
  Ptr<MailItem> mail = Report();
  // Takes the answerer away again before any assertion can leave the test, so it cannot answer
  // later message boxes.
  platform::ui::SetMessageBoxAnswerer(nullptr);
  ASSERT_TRUE(mail);
  EXPECT_TRUE(mail->Displayed());
  EXPECT_EQ(Utf8(mail->To()), "");
  EXPECT_EQ(Utf8(mail->Subject()), "Problem Report for XKU Toolbar 3/7/2009");
  EXPECT_FALSE(fs::exists(Archive()));
  // Searches the whole test folder, so a copy made somewhere other than the missing log folder
  // would be found too.
  EXPECT_TRUE(LeftCopies(root.path()).empty());
}

}  // namespace
