/*
 * Runs the registration tool and the script functions against a registry in a temporary root and
 * compares what they leave there. The RegsvrTest cases flatten all of HKLM into a set of strings,
 * so that a missing, extra or changed entry makes two sets differ. The ScriptTest case calls
 * RegisterScript and UnregisterScript directly on keys it has prepared. Each test gets its own
 * TempRoot from its fixture, so the order of the tests does not matter.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "platform/com/com.h"
#include "platform/registry/registry.h"
#include "testing/browser/host_client.h"
#include "testing/fixtures.h"

namespace {

using namespace platform;
using namespace platform::com;

// Every value below HKLM as "key|name|type|data", data in hex for binary values and as text otherwise; and
// every key as "key".
void Collect(const RegKey& key, const std::string& path, std::set<std::string>& out) {
  // The root has an empty path and gets no entry of its own.
  if (!path.empty()) out.insert(path);
  std::string name;
  RegValue value;
  // Enumeration ends at the first index that does not succeed, whatever the error code.
  for (uint32_t i = 0; key.EnumValue(i, name, &value) == ERROR_SUCCESS; ++i) {
    std::string data;
    if (value.type == REG_BINARY) {
      for (uint8_t byte : value.data) {
        // Room for two hex digits and the terminating zero; the byte 10 is written as "0a".
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        data += hex;
      }
    } else {
      data = RegValueText(value);
    }
    // A key's default value has an empty name, so its entry shows two bars in a row after the
    // path.
    out.insert(path + "|" + name + "|" + std::to_string(value.type) + "|" + data);
  }
  for (uint32_t i = 0; key.EnumKey(i, name) == ERROR_SUCCESS; ++i) {
    RegKey sub;
    // A subkey that does not open is left out together with its subtree. Paths grow without a
    // leading backslash: "" and "SOFTWARE" give "SOFTWARE", and from there "Classes" gives
    // "SOFTWARE\Classes".
    if (key.OpenSubKey(name, KEY_READ, sub) == ERROR_SUCCESS) Collect(sub, path.empty() ? name : path + "\\" + name, out);
  }
}

// The set is empty when HKLM does not open as well as when it holds nothing.
std::set<std::string> Registry() {
  std::set<std::string> out;
  RegKey root;
  if (RegKey::Open(RegRoot::LocalMachine, "", KEY_READ, root) == ERROR_SUCCESS) Collect(root, "", out);
  return out;
}

// Tells values from keys by the bar that Collect puts after a value's path, which works as long as
// no key name holds a bar.
std::set<std::string> WithoutKeys(const std::set<std::string>& all) {
  std::set<std::string> values;
  for (const auto& entry : all) {
    if (entry.find('|') != std::string::npos) values.insert(entry);
  }
  return values;
}

// Key names are compared without case: "Software" and "SOFTWARE" are one key, spelled as first made.
std::set<std::string> Lower(const std::set<std::string>& entries) {
  // Entries that differ only in case merge into one. Value names and data are lowered along with
  // the path, so a comparison through this function ignores case in them too.
  std::set<std::string> lowered;
  for (std::string entry : entries) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : entry) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    lowered.insert(entry);
  }
  return lowered;
}

class RegsvrTest : public ::testing::Test {
 protected:
  // Lives for the whole test body, so that successive runs of the tool and reads of the registry
  // meet the same state.
  testing_support::TempRoot root;
};

TEST_F(RegsvrTest, WritesExactlyTheProbesScriptAndUndoesIt) {
  std::string module = browser_testing::ProbeModule().string();
  const std::string clsid = browser_testing::kProbeBandClsid;
  const std::string lib = browser_testing::kProbeTypeLib;
  const std::string classes = "SOFTWARE\\Classes\\";
  const std::string ext = "Software\\Microsoft\\Internet Explorer\\Extensions\\" + clsid;
  // The third field is the value's type: 1 is REG_SZ and 3 is REG_BINARY.
  std::set<std::string> expected = {
      "Software\\Microsoft\\Internet Explorer\\Toolbar|" + clsid + "|3|",  // the empty binary value
      classes + "zvProbeBand.1||1|Probe Band",
      classes + "zvProbeBand.1\\CLSID||1|" + clsid,
      classes + "zvProbeBand||1|Probe Band Toolbar",
      classes + "zvProbeBand\\CLSID||1|" + clsid,
      classes + "zvProbeBand\\CurVer||1|zvProbeBand.1",
      classes + "CLSID\\" + clsid + "||1|Probe Band",
      classes + "CLSID\\" + clsid + "\\ProgID||1|zvProbeBand.1",
      classes + "CLSID\\" + clsid + "\\VersionIndependentProgID||1|zvProbeBand",
      classes + "CLSID\\" + clsid + "\\InprocServer32||1|" + module,
      classes + "CLSID\\" + clsid + "\\InprocServer32|ThreadingModel|1|Apartment",
      classes + "CLSID\\" + clsid + "\\TypeLib||1|" + lib,
      classes + "TypeLib\\" + lib + "\\1.0||1|ProbeBandLib",
      classes + "TypeLib\\" + lib + "\\1.0\\0\\linux64||1|" + module,
      classes + "TypeLib\\" + lib + "\\1.0\\FLAGS||1|0",
      ext + "||1|Probe Band",
      ext + "|BandClsid|1|" + clsid,
      ext + "|Clsid|1|{1FBA04EE-3024-11d2-8F1F-0000F87ABD16}",
      ext + "|Default Visible|1|Yes",
      ext + "|MenuStatusBar|1|Probe Band",
      ext + "|MenuText|1|Probe Band",
  };
  std::string output;
  ASSERT_EQ(browser_testing::RunRegsvr({module}, &output), 0) << output;
  std::set<std::string> written = Registry();
  // Only values are compared, because the list above names no keys; the one key that holds no
  // value is looked up separately below.
  EXPECT_EQ(Lower(WithoutKeys(written)), Lower(expected));
  // The empty key the script makes exists too.
  EXPECT_TRUE(written.count(classes + "CLSID\\" + clsid + "\\Programmable"));

  // Registering again changes nothing.
  ASSERT_EQ(browser_testing::RunRegsvr({module}, &output), 0) << output;
  // Stricter than the comparison above: keys count as well, and so does the spelling, since both
  // sets come from the same registry.
  EXPECT_EQ(Registry(), written);

  ASSERT_EQ(browser_testing::RunRegsvr({"/u", module}, &output), 0) << output;
  // What the script keeps (NoRemove) stays, empty; nothing of its own is left.
  std::set<std::string> kept = {"SOFTWARE",
                                "SOFTWARE\\Classes",
                                "SOFTWARE\\Classes\\CLSID",
                                "SOFTWARE\\Classes\\TypeLib",
                                "Software\\Microsoft",
                                "Software\\Microsoft\\Internet Explorer",
                                "Software\\Microsoft\\Internet Explorer\\Toolbar",
                                "Software\\Microsoft\\Internet Explorer\\Extensions"};
  // Keys are part of this comparison, so even an empty key left behind by the script would fail
  // it.
  EXPECT_EQ(Lower(Registry()), Lower(kept));
}

TEST_F(RegsvrTest, RefusesFilesThatAreNoPlugin) {
  std::string text = (root.path() / "notes.txt").string();
  testing_support::WriteFile(text, "just text\n");
  std::string noExports = browser_testing::NoExportsModule().string();
  // Code 2 covers both a file that does not load and one that lacks the wanted export, so the
  // mentions are what tells these cases apart. Each of them has to occur in the output.
  struct Case {
    std::vector<std::string> args;
    int code;
    std::vector<std::string> mentions;
  } cases[] = {
      {{text}, 2, {text, "no loadable plug-in"}},
      {{noExports}, 2, {noExports, "DllRegisterServer"}},
      {{"/u", noExports}, 2, {noExports, "DllUnregisterServer"}},
      {{(root.path() / "missing.so").string()}, 2, {"missing.so"}},
      {{}, 3, {"usage"}},
  };
  for (const auto& c : cases) {
    std::string output;
    EXPECT_EQ(browser_testing::RunRegsvr(c.args, &output), c.code) << output;
    for (const auto& mention : c.mentions) EXPECT_NE(output.find(mention), std::string::npos) << output;
  }
  // None of the refused runs may have written a value.
  EXPECT_TRUE(WithoutKeys(Registry()).empty());
}

class ScriptTest : public ::testing::Test {
 protected:
  testing_support::TempRoot root;
};

TEST_F(ScriptTest, ForceRemoveReplacesAKeysTreeAndKeysHoldingOthersValuesStay) {
  RegistrationScript script;
  // Three kinds of key are at work here: Vendor is never removed, Fresh is emptied before it is
  // written, and Shared is an ordinary key that may hold values of others. %MODULE% becomes the
  // path given to RegisterScript.
  script.roots.push_back({ScriptRoot::LocalMachine,
                          NoRemoveKey("Software\\Vendor")
                              .Key(ForceRemoveKey("Fresh").Text("Made", "%MODULE%"))
                              .Key(Key("Shared").Text("Mine", "1"))});
  RegKey stale;
  // Creating the deepest key makes its missing parents too, so Fresh already exists with a child
  // when the script runs.
  ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, "Software\\Vendor\\Fresh\\Stale", KEY_ALL_ACCESS, stale),
            ERROR_SUCCESS);
  RegKey shared;
  ASSERT_EQ(RegKey::Create(RegRoot::LocalMachine, "Software\\Vendor\\Shared", KEY_ALL_ACCESS, shared), ERROR_SUCCESS);
  // The script knows nothing of this value; it is what keeps Shared alive when the script is
  // undone.
  shared.WriteString("Theirs", "2");

  ASSERT_EQ(RegisterScript(script, "/opt/module.so"), S_OK);
  RegKey fresh;
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software\\Vendor\\Fresh", KEY_READ, fresh), ERROR_SUCCESS);
  std::string made;
  fresh.ReadString("Made", made);
  EXPECT_EQ(made, "/opt/module.so");
  EXPECT_NE(fresh.OpenSubKey("Stale", KEY_READ, stale), ERROR_SUCCESS);  // the old tree went

  ASSERT_EQ(UnregisterScript(script, "/opt/module.so"), S_OK);
  EXPECT_NE(RegKey::Open(RegRoot::LocalMachine, "Software\\Vendor\\Fresh", KEY_READ, fresh), ERROR_SUCCESS);
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software\\Vendor\\Shared", KEY_READ, shared), ERROR_SUCCESS);
  // Of Shared only the script's own value goes; the key and the foreign value stay.
  EXPECT_FALSE(shared.HasValue("Mine"));
  EXPECT_TRUE(shared.HasValue("Theirs"));
  // Undoing what is not there is no failure.
  EXPECT_EQ(UnregisterScript(script, "/opt/module.so"), S_OK);
}

}  // namespace
