// The shell's open of links through a recording opener.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/registry/registry.h"
#include "platform/ui/shell.h"
#include "testing/fixtures.h"

namespace platform::ui {
namespace {

// Each row gets a fresh recorder, so an empty call list proves that a refused target was stopped
// before the opener. The expected texts show the encoding: a blank becomes %20, a quote %22 and
// the two UTF-8 bytes of ü %C3%BC, while a %20 or %26 already in the link stays as it is and is
// not encoded twice.
TEST(ShellOpen, OnlyWebAndMailLinksReachTheOpenerAsOneEncodedArgument) {
  struct Case {
    const char* target;
    // A null or empty verb counts as "open"; "print" is refused even for a link that would open.
    const char* verb;
    intptr_t result;
    const char* passed;  // null: the opener is not started
  } cases[] = {
      {"https://www.example.com/search?hl=en&q=Smith%20%26%20Co", "open", kShellOpened,
       "https://www.example.com/search?hl=en&q=Smith%20%26%20Co"},
      {"http://example.com/a b\"c", "open", kShellOpened, "http://example.com/a%20b%22c"},
      {"HTTP://example.com/\xC3\xBC", nullptr, kShellOpened, "HTTP://example.com/%C3%BC"},
      {"mailto:anna.berg@example.com", "", kShellOpened, "mailto:anna.berg@example.com"},
      {"file:///etc/passwd", "open", kShellFileNotFound, nullptr},
      {"          ", "open", kShellFileNotFound, nullptr},  // a balloon button's blank caption
      {"Answer", "open", kShellFileNotFound, nullptr},
      {"--help", "open", kShellFileNotFound, nullptr},
      {"javascript:alert(1)", "open", kShellFileNotFound, nullptr},
      {"https://example.com", "print", kShellNoAssociation, nullptr},
  };
  for (const auto& c : cases) {
    RecordingUrlOpener opener;
    SetUrlOpener(&opener);
    EXPECT_EQ(ShellExecute(HWND{}, c.verb, c.target, nullptr, nullptr, 0), c.result) << c.target;
    if (c.passed) {
      // An ASSERT, because the next line reads calls[0], which does not exist when nothing was
      // recorded.
      ASSERT_EQ(opener.calls.size(), 1u) << c.target;
      EXPECT_EQ(opener.calls[0], (std::vector<std::string>{"/usr/bin/xdg-open", c.passed}));
    } else {
      EXPECT_TRUE(opener.calls.empty()) << c.target;
    }
    // The recorder ends with this round of the loop, so it is taken out before it goes.
    SetUrlOpener(nullptr);
  }
  RecordingUrlOpener refusing;
  refusing.answer = false;
  SetUrlOpener(&refusing);
  // The bound of 32 is the Windows convention for ShellExecute: only a result above it means
  // success.
  EXPECT_LE(ShellExecute(HWND{}, "open", "https://example.com", nullptr, nullptr, 0), 32);
  EXPECT_LE(ShellExecute(HWND{}, "open", "https://example.com", "-x", nullptr, 0), 32);
  EXPECT_LE(ShellExecute(HWND{}, "open", nullptr, nullptr, nullptr, 0), 32);
  SetUrlOpener(nullptr);
}

// An application folder of the test's own (the ZV_APP_DIR it names) with a help file, and files beside it.
class LocalDocumentOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the folder's real name over the six X, so the pattern must be a writable
    // array and not a string literal.
    char pattern[] = "/tmp/zvshellXXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    base_ = pattern;
    // The blank in the name is deliberate test data: it has to come out of every accepted link as
    // %20.
    app_ = base_ / "Parleon Desk";
    std::filesystem::create_directories(app_ / "docs");
    // The environment belongs to the whole process, so the former value is kept for TearDown to
    // put back.
    if (const char* old = std::getenv("ZV_APP_DIR")) oldApp_ = old;
    setenv("ZV_APP_DIR", app_.c_str(), 1);
    Write(app_ / "XKUClient.chm");
    Write(app_ / "docs" / "guide.html");
    // The content is the same as that of the help files, so a refusal of this file can come only
    // from its name or its execute bits.
    Write(app_ / "zvPopup");
    ::chmod((app_ / "zvPopup").c_str(), 0755);
    Write(base_ / "outside.chm");
    // The path of the link lies inside the folder and its target outside, so a check of the path's
    // text alone would let it through.
    std::filesystem::create_symlink(base_ / "outside.chm", app_ / "linked.chm");
  }
  void TearDown() override {
    // An empty oldApp_ stands for a variable that was not set before.
    if (oldApp_.empty()) unsetenv("ZV_APP_DIR");
    else setenv("ZV_APP_DIR", oldApp_.c_str(), 1);
    // Placed here so that it also runs when a failed ASSERT has left the test early.
    SetUrlOpener(nullptr);
    std::error_code error;
    // With the error code, a failed removal is not thrown out of TearDown.
    std::filesystem::remove_all(base_, error);
  }
  // The temporary stream is closed at the end of the statement, so the file is written out before
  // the next step of SetUp.
  static void Write(const std::filesystem::path& path) { std::ofstream(path) << "help\n"; }

  std::filesystem::path base_, app_;
  std::string oldApp_;
};

// However an accepted link is written, the opener gets one form of it: a lower-case scheme, no
// host, the dots resolved and blanks encoded.
TEST_F(LocalDocumentOpen, OnlyANonProgramFileInsideTheApplicationFolderReachesTheOpener) {
  const std::string app = FileLink(app_.string());  // "file:///tmp/zvshell.../Parleon%20Desk"
  const std::string help = app + "/XKUClient.chm";
  struct Case {
    std::string link;
    std::string passed;  // empty: refused, the opener is not started
  } cases[] = {
      {help, help},
      {"FILE://localhost" + app.substr(7) + "/docs/guide.html", app + "/docs/guide.html"},
      {app + "/docs/../XKUClient.chm", help},  // resolved to a file inside
      {"file://" + app_.string() + "/XKUClient.chm", help},  // a blank as it is: encoded for the opener
      {app + "/docs", ""},                                   // a folder
      {app + "/missing.chm", ""},
      {app + "/zvPopup", ""},                                // a program of the suite
      {app + "/linked.chm", ""},                             // a link to a file outside
      {app + "/../outside.chm", ""},
      {FileLink((base_ / "outside.chm").string()), ""},
      {"file:///etc/passwd", ""},
      {"file://otherhost" + help.substr(7), ""},
      {help + "?page=1", ""},
      {help + "#intro", ""},
      {app + "/XKUClient.chm%00.txt", ""},
      {app + "/XKUClient.chm%2", ""},
      {"file:XKUClient.chm", ""},
  };
  for (const auto& c : cases) {
    RecordingUrlOpener opener;
    SetUrlOpener(&opener);
    EXPECT_EQ(ShellExecute(HWND{}, "open", c.link.c_str(), nullptr, nullptr, 1),
              c.passed.empty() ? kShellFileNotFound : kShellOpened)
        << c.link;
    if (c.passed.empty()) {
      EXPECT_TRUE(opener.calls.empty()) << c.link;
    } else {
      ASSERT_EQ(opener.calls.size(), 1u) << c.link;
      EXPECT_EQ(opener.calls[0], (std::vector<std::string>{"/usr/bin/xdg-open", c.passed})) << c.link;
    }
  }
  // Slashes and the tilde stay, since the whole path is encoded and not a single value.
  EXPECT_EQ(FileLink("/opt/a b/\xC3\xBC~x.chm"), "file:///opt/a%20b/%C3%BC~x.chm");
}

// PercentEncode takes its text as one value inside a link, so unlike FileLink it also encodes the
// slash, along with &, =, ? and #, which would otherwise divide the link.
TEST(ShellOpen, ValuesAreEncodedForALink) {
  EXPECT_EQ(PercentEncode("Smith & Co"), "Smith%20%26%20Co");
  EXPECT_EQ(PercentEncode("a-b.c_d~e"), "a-b.c_d~e");
  // Encoding goes byte by byte: the euro sign is E2 82 AC in UTF-8 and gives three escapes.
  EXPECT_EQ(PercentEncode("\"x\"=?/#\xE2\x82\xAC"), "%22x%22%3D%3F%2F%23%E2%82%AC");
  EXPECT_EQ(PercentEncode(""), "");
}

// The targets that ShellExecute would encode arrive here unchanged, blanks and shell characters
// included, as a single entry of the argument list. A launcher that is empty or relative gives
// kShellNoAssociation, an empty target kShellFileNotFound.
TEST(LauncherOpen, TheTargetGoesAsItIsToALauncherAtAnAbsolutePath) {
  struct Case {
    const char* launcher;
    const char* target;
    intptr_t result;
  } cases[] = {
      {"/usr/bin/xdg-open", "mailto:a@example.com?subject=Support Request for Parleon Desk", kShellOpened},
      {"/opt/site/open", "/opt/parleon/XKUClient.chm", kShellOpened},
      {"/usr/bin/xdg-open", "mailto:x@example.com;rm -rf ~?subject=$(id)", kShellOpened},
      {"xdg-open", "https://example.com", kShellNoAssociation},  // looked up nowhere: never started
      {"", "https://example.com", kShellNoAssociation},
      {"/usr/bin/xdg-open", "", kShellFileNotFound},
  };
  for (const auto& c : cases) {
    RecordingUrlOpener opener;
    SetUrlOpener(&opener);
    EXPECT_EQ(OpenWithLauncher(c.launcher, c.target), c.result) << c.target;
    // The result and the recorded calls are checked together, so a refusal that still started the
    // launcher would fail in the else branch.
    if (c.result == kShellOpened) {
      ASSERT_EQ(opener.calls.size(), 1u);
      EXPECT_EQ(opener.calls[0], (std::vector<std::string>{c.launcher, c.target}));
    } else {
      EXPECT_TRUE(opener.calls.empty()) << c.launcher;
    }
    SetUrlOpener(nullptr);
  }
  RecordingUrlOpener refusing;
  refusing.answer = false;
  SetUrlOpener(&refusing);
  // Launcher and target are both acceptable here, so the result comes from the opener's answer of
  // false.
  EXPECT_EQ(OpenWithLauncher("/usr/bin/xdg-open", "https://example.com"), kShellNoAssociation);
  SetUrlOpener(nullptr);
}

// The opener is the suite's "Launcher" setting of a machine root of the test's own, else the desktop's; one that is
// missing, or no absolute path, opens nothing and says so in the result.
TEST(ShellOpen, TheOpenerIsTheSuitesLauncherSettingElseTheDesktopsAndAMissingOneOpensNothing) {
  // One root serves all rows, so each call of setLauncher has to replace what the row before it
  // left.
  testing_support::TempRoot root;
  // A failed ASSERT returns from the lambda only, and compiles only because the lambda returns
  // nothing.
  auto setLauncher = [](const char* path) {
    RegKey key;
    ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, "Software\\Kestrin Systems\\Parleon Office", KEY_ALL_ACCESS, key),
              ERROR_SUCCESS);
    // Null removes the value instead of writing an empty one, so that the first row runs with no
    // setting at all.
    if (path) ASSERT_EQ(key.WriteString("Launcher", path), ERROR_SUCCESS);
    else key.DeleteValue("Launcher");
  };
  struct Case {
    const char* setting;  // null: none
    const char* started;  // null: nothing is started
    intptr_t result;
  } const cases[] = {
      {nullptr, "/usr/bin/xdg-open", kShellOpened},
      {"/opt/site/open", "/opt/site/open", kShellOpened},
      {"open-link", nullptr, kShellNoAssociation},
  };
  for (const auto& c : cases) {
    setLauncher(c.setting);
    // OpenerProgram hands out the setting unchecked, "open-link" included; the refusal of a
    // relative path shows only in the result of ShellExecute.
    EXPECT_EQ(OpenerProgram(), c.setting ? c.setting : "/usr/bin/xdg-open");
    RecordingUrlOpener opener;
    SetUrlOpener(&opener);
    EXPECT_EQ(ShellExecute(HWND{}, "open", "mailto:a@example.com", nullptr, nullptr, 1), c.result);
    SetUrlOpener(nullptr);
    if (c.started) {
      ASSERT_EQ(opener.calls.size(), 1u);
      EXPECT_EQ(opener.calls[0], (std::vector<std::string>{c.started, "mailto:a@example.com"}));
    } else {
      EXPECT_TRUE(opener.calls.empty());
    }
  }
  // The desktop's own start of an opener that is not there.
  setLauncher((root.path() / "no-opener").c_str());
  // The last round left no recorder in place, so this call tries a real start. The path is
  // absolute and passes the check that stopped "open-link"; it fails because no such file is
  // there.
  EXPECT_EQ(ShellExecute(HWND{}, "open", "mailto:a@example.com", nullptr, nullptr, 1), kShellNoAssociation);
}

}  // namespace
}  // namespace platform::ui
