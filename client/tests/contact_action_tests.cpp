// The contact actions against the in-memory personal-information store and the recording link opener: what each
// action finds, adds and shows, the box each missing piece gives, and the links the mail and search actions open.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/popups/ContactActions.h"
#include "testing/text_language.h"
#include "platform/office/pim.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_window.h"
#include "platform/ui/shell.h"
#include "testing/fixtures.h"

namespace {

namespace pim = platform::office::pim;
using Kind = pim::FolderKind;
using Record = pim::MemoryPim::Record;

// Answers message boxes with OK as long as it lives, so no action waits for a user, and keeps each
// call for the checks. The answerer holds this object's address and is one global setting: do not
// copy a Boxes, and do not let two overlap.
struct Boxes {
  Boxes() {
    platform::ui::SetMessageBoxAnswerer([this](const platform::ui::MessageBoxCall& call) {
      shown.push_back(call);
      return platform::ui::kIdOk;
    });
  }
  ~Boxes() { platform::ui::SetMessageBoxAnswerer(nullptr); }
  // Reduces the calls to their texts, in the order shown, so that a case can compare them with a
  // plain list. Caption and type are checked apart.
  std::vector<std::u16string> Texts() const {
    std::vector<std::u16string> texts;
    for (const auto& call : shown) texts.push_back(call.text);
    return texts;
  }
  std::vector<platform::ui::MessageBoxCall> shown;
};

// Makes the in-memory store the current one for its own lifetime. The member is built before the
// constructor's body runs and destroyed after the destructor's body, so the global pointer is
// withdrawn before the store goes away.
struct Store {
  Store() { pim::SetPim(&store); }
  ~Store() { pim::SetPim(nullptr); }
  pim::MemoryPim store;
};

// Every folder present with its items.
void FillAll(pim::MemoryPim& store) {
  // The failure cases start from this full set and take away one piece, so the box they get can be
  // traced to that piece.
  for (Kind kind : {Kind::kInbox, Kind::kCalendar, Kind::kContacts, Kind::kNotes, Kind::kTasks}) store.AddFolder(kind);
}

// Every case gets a new store, a new box recorder and a new action object, so filters and records
// of one case cannot reach the next. Expected lists left empty are checked too: they demand that
// no box, filter or record appears.
TEST(ContactActions, EachActionFindsAddsOrShowsAndEachMissingPieceHasItsBox) {
  using Act = std::function<void(CContactActions&)>;
  struct Case {
    const char* what;
    std::function<void(pim::MemoryPim&)> setUp;
    Act act;
    std::vector<std::u16string> boxes;
    // The search strings the store received, compared letter for letter.
    std::vector<std::string> filters;
    std::vector<Record> shown;  // the records displayed, not modal
  };
  // These named actions are shared by the cases that differ only in the state of the store.
  const Act contact = [](CContactActions& a) { a.ShowContactDetail("Ann Marie Lee"); };
  const Act task = [](CContactActions& a) { a.SetupTask(); };
  const Act reminder = [](CContactActions& a) { a.SetupReminder(); };
  const Act note = [](CContactActions& a) { a.TakeNote(); };
  const Act meeting = [](CContactActions& a) { a.SetupMeeting("Ann Lee"); };
  const Act lastMail = [](CContactActions& a) { a.ShowLastEmail("Ann Lee"); };
  // Gives a setup with one folder missing. The inner lambda captures the kind by value because it
  // is called long after this call has returned.
  auto without = [](Kind kind) {
    return [kind](pim::MemoryPim& s) {
      FillAll(s);
      s.folders.erase(kind);
    };
  };
  // Here the folder exists but yields no item list. That is a later step than finding the folder,
  // and it has a text of its own.
  auto noItems = [](Kind kind) {
    return [kind](pim::MemoryPim& s) {
      FillAll(s);
      s.folders[kind].withItems = false;
    };
  };
  // The name is split at its first blank, so "Ann Marie Lee" gives "Ann" and "Marie Lee".
  const Record annMarie{{"FirstName", "Ann"}, {"LastName", "Marie Lee"}};
  const Record bob{{"FirstName", "Bob"}, {"LastName", "Smith"}};
  const Case cases[] = {
      {"a three-word name: the first word and the rest", [&](pim::MemoryPim& s) {
         FillAll(s);
         // A decoy, added first: splitting at the last blank would find this record instead of the
         // expected one.
         s.AddRecord(Kind::kContacts, {{"FirstName", "Ann Marie"}, {"LastName", "Lee"}});
         s.AddRecord(Kind::kContacts, annMarie);
       },
       contact, {}, {"[FirstName]=\"Ann\" and [LastName]=\"Marie Lee\""}, {annMarie}},
      {"a one-word name is the last name", [&](pim::MemoryPim& s) {
         FillAll(s);
         s.AddRecord(Kind::kContacts, {{"FirstName", ""}, {"LastName", "Cher"}});
       },
       [](CContactActions& a) { a.ShowContactDetail("Cher"); }, {}, {"[FirstName]=\"\" and [LastName]=\"Cher\""},
       {{{"FirstName", ""}, {"LastName", "Cher"}}}},
      {"quotes in a name are doubled and cannot add a term", [&](pim::MemoryPim& s) {
         FillAll(s);
         // Bob is stored so that a wrong filter would show him. Undoubled, the quotes in the name
         // would end the LastName value after Smith and add a further FirstName term, and all
         // terms would match this record. Doubled, they stay part of one long last name that
         // nobody has.
         s.AddRecord(Kind::kContacts, bob);
       },
       [](CContactActions& a) { a.ShowContactDetail("Bob Smith\" and [FirstName]=\"Bob"); }, {},
       {"[FirstName]=\"Bob\" and [LastName]=\"Smith\"\" and [FirstName]=\"\"Bob\""}, {}},
      {"a contact not found shows nothing", FillAll, contact, {}, {"[FirstName]=\"Ann\" and [LastName]=\"Marie Lee\""},
       {}},
      {"no store", [](pim::MemoryPim& s) { s.Refuse(true); }, contact, {u"Unable to instantiate Outlook."}, {}, {}},
      {"no contacts folder", without(Kind::kContacts), contact, {u"Could not find default contacts folder."}, {}, {}},
      {"no contact items", noItems(Kind::kContacts), contact, {u"Unable to get Outlook Contact Items."}, {}, {}},
      {"a new task", FillAll, task, {}, {}, {{{"New", "1"}}}},
      {"no task folder", without(Kind::kTasks), task, {u"Could not find default task folder."}, {}, {}},
      {"no task items", noItems(Kind::kTasks), task, {u"Unable to get Task Items."}, {}, {}},
      {"a new appointment", FillAll, reminder, {}, {}, {{{"New", "1"}}}},
      {"no calendar for a reminder", without(Kind::kCalendar), reminder, {u"Could not find default calendar folder."},
       {}, {}},
      {"no appointment items", noItems(Kind::kCalendar), reminder, {u"Unable to get Appointment Items."}, {}, {}},
      {"a new note", FillAll, note, {}, {}, {{{"New", "1"}}}},
      {"no notes folder", without(Kind::kNotes), note, {u"Could not find default notes folder."}, {}, {}},
      {"no note items", noItems(Kind::kNotes), note, {u"Unable to get Note Items."}, {}, {}},
      {"a meeting asks the attendees to answer", FillAll, meeting, {}, {},
       {{{"New", "1"}, {"OptionalAttendees", "Ann Lee"}, {"ResponseRequested", "1"}}}},
      {"no calendar for a meeting", without(Kind::kCalendar), meeting, {u"Could not find default calendar folder."},
       {}, {}},
      {"no appointment items for a meeting", noItems(Kind::kCalendar), meeting,
       {u"Unable to get Appointments Items."}, {}, {}},
      {"the newest mail of the sender", [](pim::MemoryPim& s) {
         FillAll(s);
         // Bob's mail is the newest of all and Ann's older mail is stored before her newer one.
         // Only sender filter and sorting together lead to 2026-02-01.
         s.AddRecord(Kind::kInbox, {{"From", "Ann Lee"}, {"Received", "2026-01-02"}});
         s.AddRecord(Kind::kInbox, {{"From", "Bob"}, {"Received", "2026-03-01"}});
         s.AddRecord(Kind::kInbox, {{"From", "Ann Lee"}, {"Received", "2026-02-01"}});
       },
       lastMail, {}, {"[From]=\"Ann Lee\""}, {{{"From", "Ann Lee"}, {"Received", "2026-02-01"}}}},
      {"no inbox", without(Kind::kInbox), lastMail, {u"Could not find inbox folder."}, {}, {}},
      {"no inbox items", noItems(Kind::kInbox), lastMail, {u"Unable to access inbox items."}, {}, {}},
      {"a failure of the store shows its description, cut to 100 characters", [](pim::MemoryPim& s) {
         FillAll(s);
         // The German beginning has 32 characters with its trailing blank and 120 letters follow,
         // 152 in all. Cut to 100, the box keeps 68 of the letters.
         s.FailNextCall("Der Vorgang ist fehlgeschlagen: " + std::string(120, 'x'));
       },
       task, {u"Der Vorgang ist fehlgeschlagen: " + std::u16string(68, u'x')}, {}, {}},
  };
  for (const Case& c : cases) {
    Store store;
    Boxes boxes;
    // The store is prepared before the action object exists, so a refusing store or a missing
    // folder is in place however early it is looked at.
    c.setUp(store.store);
    CContactActions actions;
    c.act(actions);
    EXPECT_EQ(boxes.Texts(), c.boxes) << c.what;
    for (const auto& box : boxes.shown) {
      EXPECT_EQ(box.caption, u"Outlook Error") << c.what;
      EXPECT_EQ(box.type, platform::ui::kMbOk) << c.what;
    }
    EXPECT_EQ(store.store.filters, c.filters) << c.what;
    std::vector<Record> shown;
    for (const auto& s : store.store.shown) {
      // The modal flag is checked here, item by item, because the comparison below covers only the
      // records.
      shown.push_back(s.record);
      EXPECT_FALSE(s.modal) << c.what;
    }
    EXPECT_EQ(shown, c.shown) << c.what;
  }
}

TEST(ContactActions, TheLastMailIsLookedForAfterSortingByTimeReceivedNewestFirst) {
  Store store;
  FillAll(store.store);
  CContactActions actions;
  actions.ShowLastEmail("Ann Lee");
  // An ASSERT, since the next line reads the first element. The inbox is empty here, so the sort
  // is requested even when there is no mail to find.
  ASSERT_EQ(store.store.sorts.size(), 1u);
  EXPECT_EQ(store.store.sorts[0], std::make_pair(std::string("Received"), true));
}

// No Store is set up here, so the actions meet the default, which cannot be started. Without a
// language manager the box has its built-in English texts; with one, text 30695 gives the message
// and 30696 the caption.
TEST(ContactActions, TheSystemStoreIsMissingAndTheBoxesTakeTheLanguagesTexts) {
  Boxes boxes;
  CContactActions actions;
  actions.SetupTask();
  testing_support::TextLanguage german({{30695, u"Outlook fehlt."}, {30696, u"Outlook-Fehler"}});
  actions.SetLanguageManager(&german);
  // A different action on purpose: the missing store has the same box whichever action runs into
  // it.
  actions.TakeNote();
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_EQ(boxes.shown[0].text, u"Unable to instantiate Outlook.");
  EXPECT_EQ(boxes.shown[0].caption, u"Outlook Error");
  EXPECT_EQ(boxes.shown[1].text, u"Outlook fehlt.");
  EXPECT_EQ(boxes.shown[1].caption, u"Outlook-Fehler");
}

TEST(ContactActions, TheLinksOpenedForMailAndSearchAreEncoded) {
  testing_support::TempRoot root;
  platform::ui::RecordingUrlOpener opener;
  // The opener records the links instead of starting a program. It is a local object behind a
  // global pointer, so the pointer is taken back at the end of the test.
  platform::ui::SetUrlOpener(&opener);
  // In the expected links %22 is a quote, %20 a blank, %26 an ampersand and %3D an equals sign.
  // "Smith & Co=1" thus becomes Smith%20%26%20Co%3D1 and stays inside the value of q. In a mail
  // address the plus becomes %2B while the @ stays as it is.
  struct Case {
    const char* what;
    std::function<bool(CContactActions&)> act;
    std::vector<std::string> opened;  // nothing when the action refused
  } cases[] = {
      {"the combo's search quotes all three parts, the empty company too",
       [](CContactActions& a) { return a.SearchCombo("Ann Lee", "555 1234", ""); },
       {"https://www.google.com/search?q=%22Ann%20Lee%22%20OR%20%22555%201234%22%20OR%20%22%22"}},
      {"a company with & and = adds no key",
       [](CContactActions& a) { return a.SearchCombo("Ann", "", "Smith & Co=1"); },
       {"https://www.google.com/search?q=%22Ann%22%20OR%20%22%22%20OR%20%22Smith%20%26%20Co%3D1%22"}},
      {"the balloon's search: parts trimmed, an empty line 2 leaves a trailing OR",
       [](CContactActions& a) { return a.SearchBalloon("  Ann Lee ", "Acme", ""); },
       {"https://www.google.com/search?hl=en&lr=&q=Ann%20Lee%20OR%20Acme%20OR%20"}},
      {"a mail address", [](CContactActions& a) { return a.SendEmail("ann.lee@example.com"); },
       {"mailto:ann.lee@example.com"}},
      {"a mail address with a blank and a plus", [](CContactActions& a) { return a.SendEmail("a b+c@example.com"); },
       {"mailto:a%20b%2Bc@example.com"}},
      {"an address carrying a field is refused",
       [](CContactActions& a) { return a.SendEmail("ann@example.com?attach=/etc/passwd"); }, {}},
      {"an address with & is refused", [](CContactActions& a) { return a.SendEmail("a&b@example.com"); }, {}},
  };
  for (const Case& c : cases) {
    // The opener is shared by all cases, so the links of the one before have to go first.
    opener.calls.clear();
    CContactActions actions;
    bool opened = c.act(actions);
    std::vector<std::string> links;
    for (const auto& argv : opener.calls) {
      // The first element is the program and the second the link, so a link must arrive as one
      // argument, not split at a blank.
      ASSERT_EQ(argv.size(), 2u) << c.what;
      links.push_back(argv[1]);
    }
    EXPECT_EQ(links, c.opened) << c.what;
    // The action's answer must agree with what happened: true with a link opened, false with none.
    EXPECT_EQ(opened, !c.opened.empty()) << c.what;
  }

  // the search's address is a setting
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, CContactActions::kSettingsKey,
                                     platform::KEY_ALL_ACCESS, key),
            0);
  // The setting holds the address without its query; the search adds the question mark and q
  // itself. The object that uses it is made after the write.
  key.WriteString(CContactActions::kSearchAddressValue, "https://search.example.org/search");
  opener.calls.clear();
  CContactActions actions;
  actions.SearchCombo("A", "1", "C");
  ASSERT_EQ(opener.calls.size(), 1u);
  EXPECT_EQ(opener.calls[0][1], "https://search.example.org/search?q=%22A%22%20OR%20%221%22%20OR%20%22C%22");
  platform::ui::SetUrlOpener(nullptr);
}

}  // namespace
