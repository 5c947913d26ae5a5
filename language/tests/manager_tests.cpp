/*
 * Tests the language manager from the pack files on disk to the delegates and the log. PackRoot
 * lays out a folder of packs, Manager wraps a manager working on it, and the tests build the list,
 * make a language current and look up its resources. Lookups depend on the current language and
 * hand back the caller's fallback when nothing is found. Delegates run on pool threads, so
 * recorded events are read after a wait, and log files are polled until the expected line appears.
 */
#include <gtest/gtest.h>

#include "platform/registry/registry.h"

#include <QApplication>
#include <QLabel>
#include <atomic>
#include <fstream>

#include "language/XkuLog.h"
#include "language/tests/test_support.h"
#include "platform/ui/window.h"

namespace language_test {
namespace {

using testing_support::ReadFile;

// German is spread over two packs and French has one. In file name order Client.DEU comes first,
// so German is language 0, French is 1, and Toolbar.DEU joins German as its second library.
const std::vector<std::string> kAllPacks = {"Client.DEU.dll", "Client.FRA.dll", "Toolbar.DEU.dll"};

TEST(LanguageList, OnePackPerLanguageFileMergedByLanguageInFileOrder) {
  PackRoot root(kAllPacks);
  // This name ends like a pack's, so it is the content that keeps it out of the list; the text
  // file below is kept out by its name.
  testing_support::WriteFile(root.packs() / "Readme.dll", "not a pack");
  testing_support::WriteFile(root.packs() / "Other.DEU.txt", "not matched by the mask");
  Manager m(root, false);
  ILanguageList* list = m->GetAvailableLanguages();
  ASSERT_EQ(list->GetCount(), 2);
  auto* german = static_cast<zvLanguageInfo*>(list->Get(0));
  EXPECT_EQ(german->GetLanguageId(), 0x0407);
  EXPECT_STREQ(german->GetAbbreviation(), "DEU");
  EXPECT_STRNE(german->GetEnglishName(), "");
  EXPECT_EQ(std::u16string(german->GetNativeName()), u"Deutsch (Deutschland)");
  ASSERT_EQ(german->GetResourceCount(), 2);
  EXPECT_EQ(std::filesystem::path(german->GetResourceLibrary(0)->fileName()).filename(), "Client.DEU.dll");
  EXPECT_EQ(std::filesystem::path(german->GetResourceLibrary(1)->fileName()).filename(), "Toolbar.DEU.dll");
  EXPECT_EQ(german->GetResourceLibrary(2), nullptr);
  EXPECT_EQ(list->Get(1)->GetLanguageId(), 0x040C);
  EXPECT_EQ(list->Get(-1), nullptr);
  EXPECT_EQ(list->Get(2), nullptr);
  // The lookup returns the list's own object, the same address Get gives, not a copy.
  EXPECT_EQ(list->FindLanguageInfo(0x040C), list->Get(1));
  EXPECT_EQ(list->FindLanguageInfo(0x0409), nullptr);

  // A rebuild starts without a current language; a mask with the other separator finds the same packs.
  ASSERT_TRUE(m->LoadLanguage(0x0407));
  // The extension is in capitals too, so the match must ignore case as well as accept the
  // backslash.
  std::string backslashed = root.packs().string() + "\\*.DLL";
  m->SetDllFullPath(backslashed.c_str());
  // This call rebuilds the list, which is why the earlier list and german pointers are not used
  // after it.
  EXPECT_EQ(m->GetAvailableLanguages()->GetCount(), 2);
  EXPECT_EQ(m->GetCurrentLanguageInfo(), nullptr);
}

TEST(LanguageList, NoPacksLeaveTheListEmptyAndLookupsOnDefaults) {
  PackRoot root;
  Manager m(root);
  EXPECT_EQ(m->GetAvailableLanguages()->GetCount(), 0);
  EXPECT_FALSE(m->LoadLanguage(0x0407));
  const char16_t* fallback = u"Built in";
  // Compares addresses: the caller's own pointer comes back, not a copy of its text.
  EXPECT_EQ(m->GetString(100, fallback), fallback);
}

TEST(LanguageList, AFailingPackStaysListedWithoutAModule) {
  PackRoot root({"Client.DEU.dll"});
  // Break the string table of an English pack; its manifest stays readable.
  std::string bytes = ReadFile(FixturePack("Client.ENU.dll"));
  size_t strings = bytes.find("strings");  // the name in the entry's local header; its data follows
  ASSERT_NE(strings, std::string::npos);
  // The name has 7 letters, so strings + 7 is the first byte behind it. Inverting 8 bytes there
  // spoils the entry's data but leaves the archive's directory alone, so the pack still opens and
  // its language can be read.
  for (size_t i = strings + 7; i < strings + 15 && i < bytes.size(); ++i) bytes[i] = static_cast<char>(~bytes[i]);
  testing_support::WriteFile(root.packs() / "Client.ENU.dll", bytes);

  Manager m(root);
  ILanguageList* list = m->GetAvailableLanguages();
  ASSERT_EQ(list->GetCount(), 2);
  auto* english = static_cast<zvLanguageInfo*>(list->FindLanguageInfo(0x0409));
  ASSERT_NE(english, nullptr);
  ASSERT_EQ(english->GetResourceCount(), 1);
  EXPECT_EQ(english->GetResourceLibrary(0)->module(), nullptr);
  // Loading succeeds because the language is listed, even though its only library has no module;
  // the lookups below then find nothing and return their fallbacks.
  EXPECT_TRUE(m->LoadLanguage(0x0409));
  const char16_t* fallback = u"Built in";
  EXPECT_EQ(m->GetString(100, fallback), fallback);
  EXPECT_EQ(m->GetBitmap(11, nullptr), nullptr);
}

TEST(LanguageManager, LoadLanguageTellsSubscribersOnAPoolThread) {
  PackRoot root(kAllPacks);
  Manager m(root);
  RecordingDelegate delegate;
  delegate.LanguageManagerEventSubscribe(m.manager);
  delegate.LanguageManagerEventSubscribe(m.manager);  // a second subscription adds nothing
  EXPECT_EQ(m->DelegateCount(), 1u);

  EXPECT_TRUE(m->LoadLanguage(0x0407));
  EXPECT_EQ(m->GetCurrentLanguageInfo()->GetLanguageId(), 0x0407);
  EXPECT_TRUE(m->LoadLanguageInList(0));  // the current one again: no event
  EXPECT_TRUE(m->LoadLanguageInList(1));
  EXPECT_TRUE(m->LoadLanguage(0x0409));   // not listed: the current language is dropped
  EXPECT_EQ(m->GetCurrentLanguageInfo(), nullptr);
  EXPECT_FALSE(m->LoadLanguage(0x0409));  // nothing current, nothing listed: no event
  EXPECT_FALSE(m->LoadLanguageInList(-1));
  ASSERT_TRUE(m->WaitForDelegates(10000));

  // Pairs of old and new id, with 0 for no language. The six load calls above give three events,
  // one for each real change of the current language.
  std::vector<std::pair<LANGID, LANGID>> expected = {{0, 0x0407}, {0x0407, 0x040C}, {0x040C, 0}};
  EXPECT_EQ(delegate.Events(), expected);
  EXPECT_EQ(delegate.lastManager, m.manager);
  // A delegate must expect to be called on a thread other than the one that loaded the language.
  for (auto id : delegate.Threads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(LanguageManager, StringsComeFromTheFirstLibraryThatHasThem) {
  PackRoot root(kAllPacks);
  Manager m(root);
  const char16_t* fallback = u"Default";
  EXPECT_EQ(m->GetString(100, fallback), fallback);  // no current language

  ASSERT_TRUE(m->LoadLanguage(0x0407));
  // The German libraries are asked in list order, Client.DEU before Toolbar.DEU; the cases cover a
  // text in the first, one only in the second, one in neither, and one too long.
  struct Case {
    UINT id;
    std::u16string text;
  } german[] = {
      {100, u"Hallo"},
      {101, u"Aus der Leiste"},  // empty in the first library: the next one has it
      {103, u"Nur in der Leiste"},
      {104, u"Zeile eins\nZeile \"zwei\" – Übung"},
      {102, std::u16string(511, u'x')},  // cut to 511 characters
      {999, u"Default"},
  };
  for (const auto& c : german) EXPECT_EQ(U(m->GetString(c.id, fallback)), c.text) << c.id;
  // Equal addresses, not just equal text: the manager keeps the string, so the caller must not
  // free it.
  EXPECT_EQ(m->GetString(100, fallback), m->GetString(100, fallback));  // cached
  EXPECT_EQ(m->GetString(999, fallback), fallback);

  ASSERT_TRUE(m->LoadLanguage(0x040C));
  EXPECT_EQ(U(m->GetString(100, fallback)), u"Bonjour");
  // 101 was looked up in German above. The French pack has no such string, so a cached German text
  // must not survive the change of language.
  EXPECT_EQ(m->GetString(101, fallback), fallback);
}

TEST(LanguageManager, MenusPicturesAndFlags) {
  PackRoot root(kAllPacks);
  Manager m(root);
  EXPECT_EQ(m->GetMenu(200, nullptr), nullptr);
  ASSERT_TRUE(m->LoadLanguage(0x0407));
  // The caller owns the menu, and likewise the images fetched below, hence the unique_ptr around
  // each result.
  std::unique_ptr<platform::ui::Menu> menu(m->GetMenu(200, nullptr));
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->FindCommand(32771)->text, u"&Öffnen");
  std::unique_ptr<platform::ui::Image> icon(m->GetIcon(5, nullptr));
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->width(), 32);
  std::unique_ptr<platform::ui::Image> cursor(m->GetCursor(6, nullptr));
  EXPECT_TRUE(cursor);
  std::unique_ptr<platform::ui::Image> fromToolbar(m->GetBitmap(201, nullptr));
  EXPECT_TRUE(fromToolbar);
  EXPECT_EQ(m->GetBitmap(999, nullptr), nullptr);

  ILanguageInfo* german = m->GetCurrentLanguageInfo();
  // Flags are held as plain pointers, unlike the pictures above, because the language object keeps
  // them and returns the same one again.
  HBITMAP flag = german->GetCountryFlag(200);  // only the second library has it
  ASSERT_NE(flag, nullptr);
  EXPECT_EQ(flag->height(), 12);
  // 201 is a bitmap of its own in the toolbar pack, as fetched above, yet the flag found for 200
  // comes back: once a flag is kept, the id no longer matters.
  EXPECT_EQ(german->GetCountryFlag(201), flag);  // the first flag found is kept
  HBITMAP mask = german->GetCountryFlagMask(12);
  ASSERT_NE(mask, nullptr);
  // The mask is kept apart from the flag; sharing one stored picture would return the flag here.
  EXPECT_NE(mask, flag);
  EXPECT_EQ(m->GetAvailableLanguages()->Get(1)->GetCountryFlagMask(12), nullptr);
}

// A dialog procedure that counts its initialisation messages. The parameter given to GetDialog
// arrives as lparam and must point to an int that outlives the call.
intptr_t RecordInit(HWND, uint32_t message, WPARAM, LPARAM lparam) {
  if (message == platform::ui::kMsgInitDialog) *reinterpret_cast<int*>(lparam) += 1;
  return 0;
}

TEST(LanguageManager, DialogsAreBuiltFromTheCurrentLanguagesTemplate) {
  // QApplication keeps references to argc and argv, so these must live as long as the application
  // object; static storage makes sure of that.
  static int argc = 1;
  static char name[] = "language_tests";
  static char* argv[] = {name, nullptr};
  static QApplication app(argc, argv);
  PackRoot root(kAllPacks);
  Manager m(root);
  int initCalls = 0;
  // Without a current language the empty fallback handle is returned and the procedure is not run;
  // a call here would make the count below 2.
  EXPECT_FALSE(m->GetDialog(100, HWND{}, &RecordInit, reinterpret_cast<LPARAM>(&initCalls), HWND{}));
  ASSERT_TRUE(m->LoadLanguage(0x0407));
  HWND dialog = m->GetDialog(100, HWND{}, &RecordInit, reinterpret_cast<LPARAM>(&initCalls), HWND{});
  ASSERT_TRUE(dialog);
  EXPECT_EQ(initCalls, 1);
  EXPECT_EQ(platform::ui::WidgetOf(dialog)->windowTitle(), QString::fromUtf8("Über"));
  auto* label = qobject_cast<QLabel*>(platform::ui::ControlOf(dialog, 1171));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), "Produktversion");
  platform::ui::DestroyWindow(dialog);
  // An invented handle that is only compared. The packs hold no dialog 101, so it must come back
  // unchanged.
  HWND fallback{12345};
  EXPECT_EQ(m->GetDialog(101, HWND{}, nullptr, 0, fallback), fallback);
}

TEST(LanguageManager, FontsByLanguageAreCached) {
  // No packs are needed, since the font is chosen from the language id alone.
  PackRoot root;
  Manager m(root, false);
  struct Case {
    LANGID id;
    const char* face;
  } cases[] = {{1041, "SimSun"}, {2052, "SimSun"}, {1042, "Batang"}, {1033, "Times New Roman"}, {0, "Times New Roman"}};
  // 1041 (Japanese) and 2052 (simplified Chinese) share one face and 1042 (Korean) has its own;
  // 1033 and 0 show the default face.
  for (const auto& c : cases) {
    HFONT font = m->GetFont(c.id);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->faceName(), c.face) << c.id;
    // The second request gives the same object, so the manager owns the font and callers must not
    // delete it.
    EXPECT_EQ(m->GetFont(c.id), font);
  }
  // With no language loaded, the current font is the one for id 0.
  EXPECT_EQ(m->GetCurrentFont(), m->GetFont(0));
}

TEST(LanguageManager, SmallOperations) {
  // A language id holds the primary language in its low 10 bits and the sublanguage above them:
  // 0x0407 & 0x3FF is 7, and 0x0407 >> 10 is 1.
  EXPECT_EQ(ILanguageInfo::GetPrimaryLanguageId(0x0407), 7);
  PackRoot root({"Client.DEU.dll"});
  Manager m(root);
  EXPECT_EQ(m->GetAvailableLanguages()->Get(0)->GetSublanguageId(0x0407), 1);
  EXPECT_TRUE(m->IsSingleton());
  EXPECT_EQ(std::string(m->GetDllFullPath()), root.mask());
  // A null path is refused like the overlong one below; both leave the previous mask in force.
  m->SetDllFullPath(nullptr);
  m->SetDllFullPath(std::string(300, 'a').c_str());  // too long: refused
  EXPECT_EQ(std::string(m->GetDllFullPath()), root.mask());
  // Levels are clamped to 0 through 5 rather than refused: 9 becomes 5 and -3 becomes 0.
  for (auto [asked, set] : {std::pair{9, 5}, {-3, 0}, {3, 3}}) {
    m->SetDebugLevel(asked);
    EXPECT_EQ(xku::Log::Level(), set);
  }
  char english[256];
  EXPECT_EQ(IXKULanguage::GetLanguageEnglishName(0x0409, nullptr, 256), nullptr);
  ASSERT_EQ(IXKULanguage::GetLanguageEnglishName(0x0409, english, sizeof english), english);
  EXPECT_STRNE(english, "");
  // An unknown id still yields a name, built from its decimal value: 0x7777 is 30583.
  IXKULanguage::GetLanguageEnglishName(0x7777, english, sizeof english);
  EXPECT_STREQ(english, "30583 - ???");
  char16_t native[4];
  // The size counts char16_t units and includes the terminating zero, so 4 leaves room for the
  // first three letters of "Deutsch".
  IXKULanguage::GetLanguageNativeName(0x0407, native, 4);
  EXPECT_EQ(std::u16string(native), u"Deu");
  EXPECT_EQ(IXKULanguage::GetLangIdFromFile((root.packs() / "Client.DEU.dll").c_str()), 0x0407);
  EXPECT_EQ(IXKULanguage::GetLangIdFromFile(nullptr), 0);
}

TEST(LanguageManager, DestroyDeletesSharedManagersAndIgnoresNull) {
  PackRoot root;
  IXKULanguage* none = nullptr;
  // A null manager is logged and otherwise ignored.
  DestroyXkuResourceManager(none);
  EXPECT_EQ(none, nullptr);
  IXKULanguage* shared = CreateXkuResourceManager(true, "<TEST>", 0, root.path().c_str());
  ASSERT_NE(shared, nullptr);
  // The pointer is passed by reference and cleared after the delete, so the host is not left
  // holding a dangling one.
  DestroyXkuResourceManager(shared);
  EXPECT_EQ(shared, nullptr);
}

TEST(LanguageManager, ProgramLanguageComesFromTheExecutable) {
  PackRoot root({"Client.DEU.dll"});
  Manager m(root, false);
  // Called before the list is built, so the program's own resources are taken in as a language
  // beside the packs.
  m->LookupExeLanguage();
  ILanguageList* list = m->GetAvailableLanguages();
  ASSERT_EQ(list->GetCount(), 2);
  // The program's language stands ahead of the pack's: 1033 at 0, German behind it.
  EXPECT_EQ(list->Get(0)->GetLanguageId(), 1033);
  ASSERT_TRUE(m->LoadLanguageInList(0));
  EXPECT_EQ(U(m->GetString(300, u"none")), u"Program only");
}

TEST(Delegates, ADestroyedOrUnsubscribedDelegateIsNoLongerCalled) {
  PackRoot root(kAllPacks);
  Manager m(root);
  // On the heap so that it can be destroyed in the middle of the test, while the manager still
  // lives.
  auto gone = std::make_unique<RecordingDelegate>();
  RecordingDelegate left, staying;
  gone->LanguageManagerEventSubscribe(m.manager);
  left.LanguageManagerEventSubscribe(m.manager);
  staying.LanguageManagerEventSubscribe(m.manager);
  ASSERT_EQ(m->DelegateCount(), 3u);
  // The delegate's destructor unsubscribes it; no explicit call is needed before destruction.
  gone.reset();
  left.LanguageManagerEventUnsubscribe();
  EXPECT_EQ(m->DelegateCount(), 1u);
  ASSERT_TRUE(m->LoadLanguage(0x0407));
  // The delegate that stayed proves the event was fired, so an empty list in the other one means
  // it was skipped.
  ASSERT_EQ(staying.WaitFor(1).size(), 1u);
  ASSERT_TRUE(m->WaitForDelegates(10000));
  EXPECT_TRUE(left.Events().empty());
}

// Unsubscribes itself and the other delegate while the signal fires.
class LeavingDelegate : public zvLanguageDelegate {
 public:
  // Runs on a pool thread in the middle of the signal's round of calls, so it removes the slot
  // being called and one still waiting for its turn.
  void OnLanguagePreferenceChanged(IXKULanguage*, zvLanguageEventArg*) override {
    ++calls;
    LanguageManagerEventUnsubscribe();
    if (other) other->LanguageManagerEventUnsubscribe();
  }
  // Atomic because a pool thread increments it while the test thread reads it.
  std::atomic<int> calls{0};
  zvLanguageDelegate* other = nullptr;
};

TEST(Delegates, DelegatesMayLeaveWhileTheSignalFires) {
  PackRoot root(kAllPacks);
  Manager m(root);
  LeavingDelegate leaving;
  RecordingDelegate after;
  // Set before the first load, because the callback reads it on another thread.
  leaving.other = &after;
  // Subscribed first and so called first; that lets it remove the second delegate before that one
  // has its turn.
  leaving.LanguageManagerEventSubscribe(m.manager);
  after.LanguageManagerEventSubscribe(m.manager);
  ASSERT_TRUE(m->LoadLanguage(0x0407));
  // Nobody is subscribed by the time of the second change, so the count of calls stays at 1.
  ASSERT_TRUE(m->LoadLanguage(0x040C));
  ASSERT_TRUE(m->WaitForDelegates(10000));
  EXPECT_EQ(leaving.calls, 1);
  EXPECT_TRUE(after.Events().empty());
  EXPECT_EQ(m->DelegateCount(), 0u);
}

TEST(LanguageManager, LookupsStaySafeWhileTheListIsRebuilt) {
  PackRoot root(kAllPacks);
  Manager m(root);
  std::atomic<bool> done{false};
  std::atomic<int> menus{0};
  std::thread reader([&] {
    while (!done) {
      // A lookup during a rebuild may find no current language and give null; only real menus are
      // counted. Each one belongs to this thread and is freed at the end of the round.
      std::unique_ptr<platform::ui::Menu> menu(m->GetMenu(200, nullptr));
      if (menu) ++menus;
      // Only the call itself is exercised. The pointer is not followed, since the main thread may
      // rebuild the list at the same time.
      ILanguageInfo* info = m->GetCurrentLanguageInfo();
      (void)info;
    }
  });
  // Each round rebuilds the list, which drops the current language, and then loads it again, so
  // the reader meets both states.
  for (int i = 0; i < 8; ++i) {
    m->GetAvailableLanguages();
    m->LoadLanguage(0x0407);
  }
  // The reader may not have won the lock during the loads; one lookup after the last must succeed.
  int before = menus.load();
  EXPECT_TRUE(testing_support::WaitUntil([&] { return menus.load() > before; }));
  // Set only after the wait, or the reader could stop before its lookup that has to succeed.
  done = true;
  reader.join();
  EXPECT_GT(menus.load(), 0);
}

TEST(LanguageLog, AFileWithoutALanguageIdSaysWhy) {
  PackRoot root({"Client.DEU.dll"});
  std::filesystem::path log = root.path() / "Trace Log" / "zvXkuLanguage.log";
  std::filesystem::path notAPack = root.path() / "notes.dll";
  testing_support::WriteFile(notAPack, "plain text");
  struct Case {
    std::string file;
    std::string line;
  };
  const Case cases[] = {
      {(root.path() / "missing.dll").string(),
       "LanguageList::GetLangIdFromFile - GetFileVersionInfoSize failed - not a valid language dll"},
      {notAPack.string(), "LanguageList::GetLangIdFromFile - GetFileVersionInfo failed - file name:" + notAPack.string()},
  };
  {
    // The manager keeps the log open, so the failures have to happen while it lives; the static
    // function has no manager of its own.
    Manager m(root);
    for (const Case& c : cases) EXPECT_EQ(IXKULanguage::GetLangIdFromFile(c.file.c_str()), 0) << c.file;
  }
  for (const Case& c : cases) {
    // Polls the file instead of reading it once, so a line that arrives a little later still
    // counts.
    EXPECT_TRUE(testing_support::WaitUntil([&] { return ReadFile(log).find(c.line) != std::string::npos; })) << c.line;
  }
}

TEST(LanguageLog, LinesCarryTheHostPrefixAndFollowTheLevel) {
  PackRoot root({"Client.DEU.dll"});
  std::filesystem::path log = root.path() / "Trace Log" / "zvXkuLanguage.log";
  {
    // Managers share one log, which stays open until the last is destroyed: the inner one ends
    // first and the log remains usable, and only after the outer scope does Open fail.
    Manager first(root);
    {
      Manager second(root);
      EXPECT_TRUE(xku::Log::Open());
    }
    EXPECT_TRUE(xku::Log::Open());  // one manager left: the log stays open
    // Runs before the level is set to 3, so its debug lines are still written and can be looked
    // for below.
    first->LoadLanguage(0x0407);
    // Level 3 lets information lines through and holds back debug lines.
    first->SetDebugLevel(3);
    xku::Log::Info("info line at level three");
    xku::Log::Debug("debug line at level three");
  }
  EXPECT_FALSE(xku::Log::Open());
  ASSERT_TRUE(testing_support::WaitUntil([&] { return ReadFile(log).find("info line at level three") != std::string::npos; }));
  std::string text = ReadFile(log);
  EXPECT_NE(text.find("<TEST>[DEBUG]<"), std::string::npos);
  EXPECT_NE(text.find("[+]CZvXKULanguage::LoadLanguage - langId: 1031 - broadcastNotification:true"), std::string::npos);
  EXPECT_NE(text.find("[-]CZvXKULanguage::LoadLanguage"), std::string::npos);
  EXPECT_EQ(text.find("debug line at level three"), std::string::npos);
}

TEST(LanguageLog, WithoutAFolderTheLogGoesUnderTheRecordedAppPath) {
  PackRoot root({"Client.DEU.dll"});
  std::filesystem::path install = root.path() / "install";
  platform::RegKey key;
  ASSERT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine,
                                     "Software\\Kestrin Systems\\zvLocalCallController", platform::KEY_ALL_ACCESS, key),
            platform::ERROR_SUCCESS);
  // Recorded before the manager is created, because the manager looks for its log folder when it
  // starts.
  ASSERT_EQ(key.WriteString("AppPath", install.string()), platform::ERROR_SUCCESS);
  // The empty last argument means that no log folder is given, which sends the manager to the
  // recorded path.
  IXKULanguage* manager = CreateXkuResourceManager(true, "<TEST>", 0, "");
  ASSERT_NE(manager, nullptr);
  xku::Log::Info("under the recorded folder");
  DestroyXkuResourceManager(manager);
  std::filesystem::path log = install / "Trace Log" / "zvXkuLanguage.log";
  EXPECT_TRUE(testing_support::WaitUntil(
      [&] { return ReadFile(log).find("under the recorded folder") != std::string::npos; }));
}

}  // namespace
}  // namespace language_test
