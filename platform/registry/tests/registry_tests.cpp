/*
 * Checks the registry store through RegKey: opening and creating, spelling of names, roots, typed
 * reads, deletion, access rights, key modes and use by several processes. The fixture holds a
 * TempRoot for each test, and Make creates a key to start from. The last three tests also run
 * programs from BinDir as child processes, so those must be built first, and compare what the
 * children did with what RegKey reads here. Output variables are often preset to unlikely values,
 * so that a call that wrote nothing, or wrote when it should not, shows up.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "platform/registry/registry.h"
#include "testing/fixtures.h"

namespace {

using namespace platform;
using testing_support::BinDir;
using testing_support::Child;
using testing_support::TempRoot;

// Three levels deep, so creating it has to make the two keys above it as well.
constexpr char kLss[] = "SOFTWARE\\Kestrin Systems\\zvLocalSipServer";

class Registry : public ::testing::Test {
 protected:
  // Uses EXPECT because an ASSERT cannot stand in a function that returns a value. After a failure
  // the test therefore goes on with whatever key Create left.
  RegKey Make(std::string_view path, RegRoot root = RegRoot::LocalMachine) {
    RegKey key;
    EXPECT_EQ(RegKey::Create(root, path, KEY_ALL_ACCESS, key), ERROR_SUCCESS);
    return key;
  }
  TempRoot root_;
};

// Open must leave no trace of the keys it looked for; Create makes the missing levels and tells
// through its last argument whether the key is new.
TEST_F(Registry, OpenNeverCreates) {
  RegKey key;
  // Asks for write access too, which must not turn a failed open into a creation.
  EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, kLss, KEY_READ | KEY_WRITE, key), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(key.IsOpen());
  // Still missing after the failed open, and so is the key above it.
  EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, kLss, KEY_READ, key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "SOFTWARE", KEY_READ, key), ERROR_FILE_NOT_FOUND);

  bool created = false;
  ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, kLss, KEY_ALL_ACCESS, key, &created), ERROR_SUCCESS);
  EXPECT_TRUE(created);
  // The second Create finds the key of the first, so it succeeds as well but reports created as
  // false.
  ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, kLss, KEY_ALL_ACCESS, key, &created), ERROR_SUCCESS);
  EXPECT_FALSE(created);
  // key now stands for the parent, which the checks on sub-keys below depend on.
  EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "SOFTWARE\\Kestrin Systems", KEY_READ, key), ERROR_SUCCESS);

  // A sub-key opened relative to a key that exists, but is itself missing, is not made either.
  RegKey sub;
  EXPECT_EQ(key.OpenSubKey("zvLocalCallController", KEY_READ, sub), ERROR_FILE_NOT_FOUND);
  uint32_t subKeys = 9;
  ASSERT_EQ(key.CountChildren(&subKeys, nullptr), ERROR_SUCCESS);
  // The one sub-key is zvLocalSipServer. A 2 would mean that the failed OpenSubKey had made its
  // key, and the preset 9 that no count was written.
  EXPECT_EQ(subKeys, 1u);
}

TEST_F(Registry, BadPathsAreRefused) {
  RegKey key;
  // A leading backslash and a doubled one each leave an empty name in the path, and a line break
  // is not allowed in a name.
  for (const char* path : {"\\SOFTWARE", "SOFTWARE\\\\Kestrin", "a\nb"}) {
    EXPECT_EQ(RegKey::Create(RegRoot::LocalMachine, path, KEY_ALL_ACCESS, key), ERROR_BAD_PATHNAME) << path;
  }
  // Names that are odd on a file system are only names here.
  for (const char* path : {"a/b", ".DEFAULT", "..", "%41", "key.reg"}) {
    RegKey made = Make(path);
    // Path gives back the name as it was passed, with no trace of how it is stored.
    EXPECT_EQ(made.Path(), path);
    EXPECT_EQ(made.WriteDword("x", 1), ERROR_SUCCESS) << path;
  }
  // Made as one name, "a/b" must not have brought a key "a" into being.
  EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "a", KEY_READ, key), ERROR_FILE_NOT_FOUND);
  // "%41" stands for "A" in percent-encoding, so finding "A" would mean that the name had been
  // decoded on its way to the store.
  EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "A", KEY_READ, key), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, CaseBlindLookupsKeepTheSpelling) {
  RegKey made = Make(kLss);
  ASSERT_EQ(made.WriteString("LSS Mode", "x"), ERROR_SUCCESS);
  ASSERT_EQ(made.WriteDword("EmergencyLog", 1), ERROR_SUCCESS);

  // The last spelling ends in a backslash, which is accepted, unlike a leading or doubled one.
  for (const char* spelling : {"Software\\Kestrin Systems\\zvLocalSipServer", "software\\kestrin systems\\ZVLOCALSIPSERVER",
                               "SOFTWARE\\Kestrin Systems\\zvLocalSipServer\\"}) {
    RegKey key;
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, spelling, KEY_ALL_ACCESS, key), ERROR_SUCCESS) << spelling;
    // However the key was opened, Path returns the spelling it was created with.
    EXPECT_EQ(key.Path(), kLss);
    uint32_t mode = 0;
    EXPECT_EQ(key.ReadDword("emergencylog", mode), ERROR_SUCCESS);
    EXPECT_EQ(mode, 1u);
  }
  // Writing under another spelling replaces the value and keeps the first spelling of its name.
  ASSERT_EQ(made.WriteString("lss mode", "y"), ERROR_SUCCESS);
  std::string name;
  RegValue value;
  // Index 0 is still "LSS Mode" after the second write, so replacing a value keeps its place as
  // well as its name.
  ASSERT_EQ(made.EnumValue(0, name, &value), ERROR_SUCCESS);
  EXPECT_EQ(name, "LSS Mode");
  EXPECT_EQ(RegValueText(value), "y");
  // The two values written above have indexes 0 and 1. Finding one at index 2 would mean that "lss
  // mode" had been added as a value of its own.
  EXPECT_EQ(made.EnumValue(2, name), ERROR_NO_MORE_ITEMS);

  RegKey parent;
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "software\\KESTRIN SYSTEMS", KEY_READ, parent), ERROR_SUCCESS);
  ASSERT_EQ(parent.EnumKey(0, name), ERROR_SUCCESS);
  EXPECT_EQ(name, "zvLocalSipServer");
}

// The same value name under a similar path in two roots must hold two separate numbers, and
// ParseRegPath must tell the roots apart by name.
TEST_F(Registry, RootsAreSeparate) {
  RegKey lm = Make("Software\\Kestrin Systems\\zvLocalCallController\\Directory");
  RegKey users = Make(".DEFAULT\\Software\\Kestrin Systems\\zvLocalCallController\\Directory", RegRoot::Users);
  ASSERT_EQ(lm.WriteDword("DBQueryEnabled", 1), ERROR_SUCCESS);
  ASSERT_EQ(users.WriteDword("DBQueryEnabled", 0), ERROR_SUCCESS);
  // Preset to 7, which neither write uses, so a read that returned success without storing a
  // number would fail the checks below.
  uint32_t a = 7, b = 7;
  EXPECT_EQ(lm.ReadDword("DBQueryEnabled", a), ERROR_SUCCESS);
  EXPECT_EQ(users.ReadDword("DBQueryEnabled", b), ERROR_SUCCESS);
  EXPECT_EQ(a, 1u);
  EXPECT_EQ(b, 0u);
  RegRoot root;
  std::string path;
  // The root's name is matched without regard to case, while the path after it keeps its spelling.
  ASSERT_TRUE(ParseRegPath("hkey_users\\.DEFAULT\\Software", root, path));
  EXPECT_EQ(root, RegRoot::Users);
  EXPECT_EQ(path, ".DEFAULT\\Software");
  EXPECT_FALSE(ParseRegPath("HKEY_NOWHERE\\x", root, path));
}

// A number is read as at most four bytes of the value, whatever its type.
TEST_F(Registry, DwordReadsTakeShortValuesByteForByte) {
  RegKey key = Make(kLss);
  // The bytes land from the lowest upwards and the rest of the number keeps its 0xAA bytes. "12"
  // is 31 32 00 with its NUL, three bytes, so the result is 0xAA003231; "123" fills all four and
  // gives 0x00333231. "5067" needs five bytes and is refused with the number untouched.
  struct Case {
    const char* name;
    RegValue value;
    long rc;
    uint32_t expected;  // starting from 0xAAAAAAAA
  } cases[] = {
      {"dword", RegDwordValue(5067), ERROR_SUCCESS, 5067},
      {"short text", RegStringValue("12"), ERROR_SUCCESS, 0xAA003231},
      {"four-byte text", RegStringValue("123"), ERROR_SUCCESS, 0x00333231},
      {"long text", RegStringValue("5067"), ERROR_MORE_DATA, 0xAAAAAAAA},
      {"two bytes", RegValue{REG_BINARY, {0x34, 0x12}}, ERROR_SUCCESS, 0xAAAA1234},
      {"empty", RegValue{REG_BINARY, {}}, ERROR_SUCCESS, 0xAAAAAAAA},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(key.SetValue(c.name, c.value), ERROR_SUCCESS);
    // Preset afresh for each case, as bytes left by the case before would hide which ones the read
    // wrote.
    uint32_t out = 0xAAAAAAAA;
    EXPECT_EQ(key.ReadDword(c.name, out), c.rc) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
  uint32_t out = 3;
  EXPECT_EQ(key.ReadDword("missing", out), ERROR_FILE_NOT_FOUND);
  // A missing value leaves the caller's number alone, so a default put there beforehand survives.
  EXPECT_EQ(out, 3u);
}

TEST_F(Registry, StringReadsReportTheType) {
  RegKey key = Make(kLss);
  // The last argument makes the value REG_EXPAND_SZ. The read below returns %APPDATA% as written,
  // so expanding it is left to the caller.
  ASSERT_EQ(key.WriteString("TraceFile", "%APPDATA%\\zvLSS.log", true), ERROR_SUCCESS);
  ASSERT_EQ(key.WriteString("Empty", ""), ERROR_SUCCESS);
  std::string text = "old";
  uint32_t type = 0;
  ASSERT_EQ(key.ReadString("TraceFile", text, &type), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  EXPECT_EQ(text, "%APPDATA%\\zvLSS.log");
  ASSERT_EQ(key.ReadString("Empty", text, &type), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // text still holds the path from the read before, so this shows that an empty value clears it.
  EXPECT_EQ(text, "");

  // The size query and a buffer that is too short, as the system answers them.
  uint32_t size = 0;
  ASSERT_EQ(key.QueryValue("TraceFile", &type, nullptr, &size), ERROR_SUCCESS);
  // Nine characters of %APPDATA%, one backslash, nine of zvLSS.log and the closing NUL make 20.
  EXPECT_EQ(size, 20u);
  char small[8];
  size = sizeof small;
  // size goes in as the room in the buffer, 8, and comes back as the 20 bytes needed, so a caller
  // can retry with a larger buffer.
  EXPECT_EQ(key.QueryValue("TraceFile", nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 20u);
  // A buffer without a size is refused, as there would be no way to tell how much fits.
  EXPECT_EQ(key.QueryValue("TraceFile", nullptr, small, nullptr), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, ValuesOfEveryTypeSurviveTheFile) {
  RegKey key = Make(kLss);
  // Picks values that do not fit the simple text forms: quotes and backslashes in a name, line
  // breaks in a text, a REG_DWORD of two bytes, a type number without a name and a list of 100
  // bytes. Type and bytes must come back exactly.
  std::vector<std::pair<std::string, RegValue>> values = {
      {"", RegStringValue("default")},
      {"Quote \"and\" back\\slash", RegStringValue("C:\\Trace Log\\\"x\"")},
      {"Lines", RegStringValue("one\ntwo\r\n")},
      {"Expand", RegStringValue("%TEMP%", REG_EXPAND_SZ)},
      {"Multi", RegMultiStringValue({"a", "b c"})},
      {"Blob", RegValue{REG_BINARY, std::vector<uint8_t>(100, 0xfe)}},
      {"Odd dword", RegValue{REG_DWORD, {1, 2}}},
      {"Typeless", RegValue{0x4711, {9}}},
      {"Utf8 name \xc3\xa9", RegStringValue("\xc3\xa9t\xc3\xa9")},
  };
  for (const auto& [name, value] : values) ASSERT_EQ(key.SetValue(name, value), ERROR_SUCCESS) << name;
  // Reads back after the last write, so a later value that damaged an earlier one is found too.
  for (const auto& [name, value] : values) {
    RegValue back;
    ASSERT_EQ(key.GetValue(name, back), ERROR_SUCCESS) << name;
    EXPECT_EQ(back.type, value.type) << name;
    EXPECT_EQ(back.data, value.data) << name;
  }
  EXPECT_EQ(RegValueTexts(values[4].second), (std::vector<std::string>{"a", "b c"}));
  // A name has to fit on one line of the registry text, where a line break has no escape.
  EXPECT_EQ(key.SetValue("bad\nname", RegDwordValue(1)), ERROR_INVALID_PARAMETER);
}

TEST_F(Registry, DeleteValuesAndKeys) {
  RegKey top = Make("Software\\Kestrin Systems");
  RegKey leaf = Make("Software\\Kestrin Systems\\zvBrelTSP\\SetupInfo\\Line1");
  ASSERT_EQ(leaf.WriteDword("Configured1", 1), ERROR_SUCCESS);
  // Deletes under another spelling; the second call, with the original one, must then find
  // nothing.
  EXPECT_EQ(leaf.DeleteValue("configured1"), ERROR_SUCCESS);
  EXPECT_EQ(leaf.DeleteValue("Configured1"), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(leaf.HasValue("Configured1"));

  EXPECT_EQ(top.DeleteSubKey("zvBrelTSP"), ERROR_ACCESS_DENIED);  // it has sub-keys
  // A key without sub-keys can be deleted even though it may hold values, and the path may lead
  // down several levels.
  EXPECT_EQ(top.DeleteSubKey("zvBrelTSP\\SetupInfo\\Line1"), ERROR_SUCCESS);
  // leaf is still open, but its key is gone. Writing through it must fail and not bring the key
  // back.
  EXPECT_EQ(leaf.WriteDword("x", 1), ERROR_KEY_DELETED);
  EXPECT_EQ(top.DeleteTree("ZVBRELTSP"), ERROR_SUCCESS);
  // The second deletion reports a missing key; it is up to the caller whether that counts as an
  // error.
  EXPECT_EQ(top.DeleteTree("zvBrelTSP"), ERROR_FILE_NOT_FOUND);
  RegKey gone;
  EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software\\Kestrin Systems\\zvBrelTSP", KEY_READ, gone),
            ERROR_FILE_NOT_FOUND);
}

// What a RegKey may do is fixed by the access it was opened with, even where the key itself would
// allow more.
TEST_F(Registry, RightsAskedForAreChecked) {
  RegKey key = Make(kLss);
  RegKey reader;
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, kLss, KEY_READ, reader), ERROR_SUCCESS);
  EXPECT_EQ(reader.WriteDword("LSS Mode", 0), ERROR_ACCESS_DENIED);
  RegKey sub;
  EXPECT_EQ(reader.CreateSubKey("x", KEY_ALL_ACCESS, sub), ERROR_ACCESS_DENIED);
  RegKey writer;
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, kLss, KEY_SET_VALUE, writer), ERROR_SUCCESS);
  uint32_t out = 0;
  // "LSS Mode" was not written in this test, so a denied read, and not a missing value, shows that
  // the rights are checked before the lookup.
  EXPECT_EQ(writer.ReadDword("LSS Mode", out), ERROR_ACCESS_DENIED);
  // A RegKey that was not opened answers with an error of its own.
  EXPECT_EQ(RegKey().ReadDword("x", out), ERROR_INVALID_HANDLE);
}

// The key's mode says who may write it: a key an installer made read-only refuses writers and new sub-keys.
TEST_F(Registry, KeyModeRefusesWriters) {
  RegKey key = Make(kLss);
  ASSERT_EQ(key.WriteDword("LSS Mode", 1), ERROR_SUCCESS);
  // 0550 takes the write bits away from owner and group and leaves the read bits, so the reader
  // below still works.
  ASSERT_EQ(key.SetMode(0550), ERROR_SUCCESS);
  RegKey writer;
  EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, kLss, KEY_READ | KEY_WRITE, writer), ERROR_ACCESS_DENIED);
  // key was opened with full access before the mode changed, so the mode has to be checked again
  // at each write and not just on opening.
  EXPECT_EQ(key.WriteDword("LSS Mode", 0), ERROR_ACCESS_DENIED);
  RegKey sub;
  EXPECT_EQ(RegKey::Create(RegRoot::LocalMachine, std::string(kLss) + "\\New", KEY_ALL_ACCESS, sub),
            ERROR_ACCESS_DENIED);
  RegKey reader;
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, kLss, KEY_READ, reader), ERROR_SUCCESS);
  uint32_t mode = 9;
  EXPECT_EQ(reader.ReadDword("LSS Mode", mode), ERROR_SUCCESS);
  EXPECT_EQ(mode, 1u);
  // The same handle can still change the mode of a key that refuses writes, which is how the key
  // becomes writable again.
  ASSERT_EQ(key.SetMode(0770), ERROR_SUCCESS);
  EXPECT_EQ(key.WriteDword("LSS Mode", 0), ERROR_SUCCESS);
}

// Service-only values stay out of reach of whoever may write the ordinary key.
TEST_F(Registry, ServiceOnlyValuesRefuseOtherWriters) {
  RegKey key = Make(kLss);
  // An ordinary value of the same name is set first, to show that the service value takes its
  // place.
  ASSERT_EQ(key.WriteString("TraceFile", "/tmp/planted.log"), ERROR_SUCCESS);
  ASSERT_EQ(key.SetServiceValue("TraceFile", RegStringValue("zvLSS.log")), ERROR_SUCCESS);
  ASSERT_EQ(key.SetServiceValue("ClearLog", RegDwordValue(0)), ERROR_SUCCESS);
  // The service's part belongs to the service account: writable by nobody else.
  ASSERT_EQ(key.SetMode(0555, true), ERROR_SUCCESS);

  // Another spelling of the name must not get around the service value.
  EXPECT_EQ(key.WriteString("tracefile", "/etc/passwd"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(key.WriteDword("ClearLog", 1), ERROR_ACCESS_DENIED);
  EXPECT_EQ(key.DeleteValue("TraceFile"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(key.WriteDword("LSS Mode", 1), ERROR_SUCCESS);  // ordinary values stay writable

  std::string trace;
  ASSERT_EQ(key.ReadString("TraceFile", trace), ERROR_SUCCESS);
  EXPECT_EQ(trace, "zvLSS.log");
  uint32_t values = 0;
  ASSERT_EQ(key.CountChildren(nullptr, &values), ERROR_SUCCESS);
  // TraceFile, ClearLog and "LSS Mode".
  EXPECT_EQ(values, 3u);  // the planted copy was dropped when the service value was set
  RegKey top;
  // Opened with no rights asked for. The refusal below comes from the service part's mode, as the
  // same handle deletes the tree once the owner has write access again.
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "", 0, top), ERROR_SUCCESS);
  EXPECT_EQ(top.DeleteTree(kLss), ERROR_ACCESS_DENIED);
  ASSERT_EQ(key.SetMode(0755, true), ERROR_SUCCESS);
  EXPECT_EQ(top.DeleteTree(kLss), ERROR_SUCCESS);
}

// key stays open throughout, so its reads have to fetch what the other process wrote and not an
// older copy.
TEST_F(Registry, TwoProcessesSeeEachOthersWritesAtOnce) {
  RegKey key = Make(kLss);
  ASSERT_EQ(key.WriteString("LastServerStatus", "ServerState=256 Running"), ERROR_SUCCESS);
  Child get(BinDir() / "zvreg", {"get", std::string("HKLM\\") + kLss, "lastserverstatus"});
  EXPECT_TRUE(get.WaitForLine("ServerState=256 Running"));
  EXPECT_EQ(get.Wait(), 0);

  // Uses the root's full name where the call above used HKLM, and a hexadecimal number; both lead
  // to the same value that key reads.
  Child set(BinDir() / "zvreg", {"set", std::string("HKEY_LOCAL_MACHINE\\") + kLss, "LSS Mode", "REG_DWORD", "0x1"});
  ASSERT_EQ(set.Wait(), 0);
  uint32_t mode = 0;
  EXPECT_EQ(key.ReadDword("LSS Mode", mode), ERROR_SUCCESS);
  EXPECT_EQ(mode, 1u);

  Child missing(BinDir() / "zvreg", {"get", std::string("HKLM\\") + kLss, "nothing"});
  // Exit status 2 tells a missing value from other failures.
  EXPECT_EQ(missing.Wait(), 2);
}

// Writers in several processes, each setting its own value of one key again and again while this process
// reads the key: no write is lost (a writer re-reads its value at once), no read sees a torn file.
TEST_F(Registry, ConcurrentWritersNeverTearAKey) {
  // The writer program opens the key without creating it and exits with 2 when it is missing, so
  // the key must exist before the children start.
  RegKey key = Make(kLss);
  constexpr int kWriters = 4;
  constexpr int kWrites = 150;
  std::vector<std::unique_ptr<Child>> writers;
  for (int i = 0; i < kWriters; ++i) {
    writers.push_back(std::make_unique<Child>(BinDir() / "registry_test_writer",
                                              std::vector<std::string>{std::string("HKLM\\") + kLss,
                                                                       "Writer" + std::to_string(i),
                                                                       std::to_string(kWrites)}));
  }
  // seen and badReads are plain variables because just the reader thread uses them until join;
  // done is shared while both threads run and must be atomic.
  std::vector<uint32_t> seen(kWriters, 0);
  std::atomic<bool> done{false};
  int badReads = 0;
  std::thread reader([&] {
    while (!done) {
      for (int i = 0; i < kWriters; ++i) {
        uint32_t value = 0;
        long rc = key.ReadDword("Writer" + std::to_string(i), value);
        // Before a writer's first write its value is missing, which is allowed as long as seen[i]
        // is 0. With 40 seen, a later 39 or a missing value counts as a bad read.
        if (rc == ERROR_SUCCESS) {
          if (value < seen[i] || value > kWrites) ++badReads;  // each value only grows
          seen[i] = value;
        } else if (rc != ERROR_FILE_NOT_FOUND || seen[i] != 0) {
          ++badReads;  // a value once seen never goes missing
        }
      }
    }
  });
  for (auto& writer : writers) {
    // EXPECT and not ASSERT: returning here would destroy a thread that has not been joined, which
    // ends the whole test program.
    EXPECT_TRUE(writer->WaitForLine("done", 60000));
    // The writer exits with 3 when a write fails and with 4 when it does not read back its own
    // number.
    EXPECT_EQ(writer->Wait(), 0);
  }
  done = true;
  // badReads may be read only after this.
  reader.join();
  EXPECT_EQ(badReads, 0);
  for (int i = 0; i < kWriters; ++i) {
    uint32_t value = 0;
    EXPECT_EQ(key.ReadDword("Writer" + std::to_string(i), value), ERROR_SUCCESS);
    // A write lost to another process at the very end shows as a number below 150, or as a missing
    // value.
    EXPECT_EQ(value, static_cast<uint32_t>(kWrites));
  }
}

TEST_F(Registry, ZvregImportsAndExports) {
  // in.reg is written anew for each import below, while out.reg keeps the exported state for the
  // last step.
  std::string file = (root_.path() / "in.reg").string();
  testing_support::WriteFile(file,
                             "REGEDIT4\r\n\r\n"
                             "; provisioning of the hub's key\r\n"
                             "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrin Systems\\zvLocalSipServer]\r\n"
                             "\"LSS Mode\"=dword:00000001\r\n"
                             "\"System Domain\"=\"example.local\"\r\n"
                             "\"TraceFile\"=hex(2):7a,76,4c,53,\\\r\n  53,00\r\n"
                             "\"Gone\"=-\r\n\r\n"
                             "[HKEY_USERS\\.DEFAULT\\Software\\Kestrin Systems\\zvLocalCallController\\Main]\r\n"
                             "@=\"\"\r\n");
  Child import(BinDir() / "zvreg", {"import", file});
  // The file deletes "Gone", which was never there, and the import must still succeed.
  ASSERT_EQ(import.Wait(), 0);
  RegKey key;
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, kLss, KEY_READ, key), ERROR_SUCCESS);
  std::string text;
  uint32_t type = 0;
  ASSERT_EQ(key.ReadString("TraceFile", text, &type), ERROR_SUCCESS);
  // 7a 76 4c 53 from the first line and 53 from the continued one spell zvLSS; the 00 is the
  // closing NUL.
  EXPECT_EQ(text, "zvLSS");
  EXPECT_EQ(type, REG_EXPAND_SZ);
  RegKey main;
  ASSERT_EQ(RegKey::Open(RegRoot::Users, ".default\\software\\kestrin systems\\zvlocalcallcontroller\\main", KEY_READ,
                         main),
            ERROR_SUCCESS);
  // An empty text is still a value, so the default value exists although it holds no characters.
  EXPECT_TRUE(main.HasValue(""));

  std::string out = (root_.path() / "out.reg").string();
  Child exporter(BinDir() / "zvreg", {"export", "HKLM\\SOFTWARE", out});
  ASSERT_EQ(exporter.Wait(), 0);
  std::string exported = testing_support::ReadFile(out);
  // TraceFile comes out as hex(2) because just REG_SZ is written as quoted text, and on one line
  // because its six bytes fit.
  EXPECT_NE(exported.find("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrin Systems\\zvLocalSipServer]\n"
                          "\"LSS Mode\"=dword:00000001\n"
                          "\"System Domain\"=\"example.local\"\n"
                          "\"TraceFile\"=hex(2):7a,76,4c,53,53,00\n"),
            std::string::npos)
      << exported;

  // A file with a bad line is refused whole: nothing of it is applied.
  testing_support::WriteFile(file,
                             "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n\"a\"=dword:1\n\"b\"=dword:xyz\n");
  Child bad(BinDir() / "zvreg", {"import", file});
  EXPECT_EQ(bad.Wait(), 65);
  RegKey other;
  EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "SOFTWARE\\Other", KEY_READ, other), ERROR_FILE_NOT_FOUND);

  // Deleting a key through a file, then the exported file brings it back.
  testing_support::WriteFile(file, "REGEDIT4\n[-HKEY_LOCAL_MACHINE\\SOFTWARE\\Kestrin Systems]\n");
  Child remove(BinDir() / "zvreg", {"import", file});
  ASSERT_EQ(remove.Wait(), 0);
  // The file names the parent key, so the sub-key has to go with it.
  EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, kLss, KEY_READ, key), ERROR_FILE_NOT_FOUND);
  Child again(BinDir() / "zvreg", {"import", out});
  ASSERT_EQ(again.Wait(), 0);
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, kLss, KEY_READ, key), ERROR_SUCCESS);
  // The value comes from out.reg alone, as its key was deleted just before.
  EXPECT_EQ(key.ReadString("System Domain", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "example.local");
}

}  // namespace
