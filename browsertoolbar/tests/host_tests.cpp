// The toolbar module registered by zvregsvr and loaded by the browser host (offscreen), as the browser loads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "addincommon/Configure.h"
#include "platform/registry/registry.h"
#include "testing/browser/host_client.h"
#include "testing/fixtures.h"

namespace {

using namespace browser_testing;

// The toolbar's class id, here used as the name of its value under Internet Explorer's Toolbar
// key. The registry paths of the registration test spell the same id out, so the two change
// together.
constexpr const char* kClsid = "{A6790AA5-C6C7-4BCF-A46D-0FDAC4EA90EB}";

std::filesystem::path ToolbarModule() { return testing_support::BinDir() / "zvXKUToolbarIE.so"; }

std::string Log() { return testing_support::ReadFile(Configure::GetIEToolbarLogFile()); }
// Reads the whole log again at each try, for up to 5 seconds, because the toolbar writes it from
// the host's process. A match anywhere in the file counts, so the order of lines is not checked.
bool LogHolds(const std::string& text) {
  return testing_support::WaitUntil([&] { return Log().find(text) != std::string::npos; }, 5000);
}

// Call this before the HostClient is built: the toolbar reports its mode as it is created in the
// host. The attributes go into the config element as given, quotes included, as in servermode="0".
// The Debug element turns on the log that LogHolds reads.
void WriteSettings(const std::string& attributes) {
  // No hub: nothing listens on port 1 of the loopback.
  platform::RegKey key;
  platform::RegKey::Create(platform::RegRoot::LocalMachine, "Software\\Kestrin Systems\\zvLocalSipServer",
                           platform::KEY_ALL_ACCESS, key);
  key.WriteDword("LSS Listening TCP Port", 1);
  std::filesystem::create_directories(std::filesystem::path(Configure::GetSettingsFilePath()).parent_path());
  testing_support::WriteFile(Configure::GetSettingsFilePath(),
                             "<XKU><Servers><config " + attributes + "/></Servers><Debug writelog=\"1\" level=\"5\"/></XKU>\n");
}

// One control of the toolbar. The name is "dial box", "line box" or a button's command number as
// text, such as "113"; state keeps the dump's words, such as visible and disabled; x is the left
// edge, used to put the controls in screen order.
struct Widget {
  std::string name, state;
  int x = 0;
};

// The toolbar's buttons and boxes as the dump shows them (the boxes' inner parts left out).
std::vector<Widget> ToolbarWidgets(const std::vector<std::string>& dump) {
  std::vector<Widget> widgets;
  // The two combo boxes have the same class, so only their order in the dump tells them apart: the
  // first is the dial box, a later one the line box.
  int boxes = 0;
  for (const auto& line : dump) {
    if (line.rfind("hwnd 0 ", 0) != 0) continue;
    std::string name = DumpField(line, "class");
    if (name == "ComboBoxEx32") name = boxes++ == 0 ? "dial box" : "line box";
    else if (name.rfind("ToolbarButton", 0) == 0) name = name.substr(13);
    else continue;
    Widget widget{name, DumpField(line, "state")};
    // Takes just the leading number of the geometry; x stays 0 if there is none.
    std::sscanf(DumpField(line, "geometry").c_str(), "%d", &widget.x);
    widgets.push_back(widget);
  }
  return widgets;
}

// The result points into the vector passed in, so keep that vector alive and unchanged while using
// it; a temporary would leave the pointer dangling. Null when no control has the name.
const Widget* Find(const std::vector<Widget>& widgets, const std::string& name) {
  for (const auto& widget : widgets) {
    if (widget.name == name) return &widget;
  }
  return nullptr;
}

// Registers the module before each test and writes a small page for the host to open. Each test
// then prepares the settings it wants and starts its own host, in that order.
class ToolbarInHost : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(std::filesystem::path(Configure::GetIEToolbarLogFile()).parent_path());
    std::string output;
    ASSERT_EQ(RunRegsvr({ToolbarModule().string()}, &output), 0) << output;
    page = (root.path() / "index.html").string();
    testing_support::WriteFile(page, "<html><head><title>Page</title></head><body><p>Text</p></body></html>\n");
  }
  testing_support::TempRoot root;
  std::string page;
};

TEST_F(ToolbarInHost, ShowsItsButtonsAndBoxesInOrderAndWaitsForTheHubDisabled) {
  WriteSettings("servermode=\"0\"");
  HostClient host({page});
  ASSERT_TRUE(host.ok());
  auto dump = host.Command("dump");
  EXPECT_EQ(DumpField(DumpLine(dump, "band 0"), "shown"), "1");
  std::vector<Widget> widgets = ToolbarWidgets(dump);
  std::vector<Widget> shown;
  for (const auto& widget : widgets) {
    if (widget.state.rfind("visible", 0) == 0 && widget.name != "118" && widget.name != "117") shown.push_back(widget);
  }
  // The dump's order need not be the order on the screen, so the controls are sorted by their left
  // edges before the comparison.
  std::stable_sort(shown.begin(), shown.end(), [](const Widget& a, const Widget& b) { return a.x < b.x; });
  std::vector<std::string> order;
  for (const auto& widget : shown) order.push_back(widget.name);
  EXPECT_EQ(order, (std::vector<std::string>{"113", "dial box", "103", "107", "line box"}));
  for (const char* hidden : {"129", "105", "106"}) {
    const Widget* widget = Find(widgets, hidden);
    // The button has to exist and be hidden; one missing from the dump fails here.
    ASSERT_NE(widget, nullptr) << hidden;
    EXPECT_EQ(widget->state.rfind("hidden", 0), 0u) << hidden;
  }
  // Until the hub answers: the call buttons and the line box disabled, the dial box open for typing.
  for (const char* name : {"103", "107", "line box"}) {
    EXPECT_NE(Find(widgets, name)->state.find("disabled"), std::string::npos) << name;
  }
  EXPECT_NE(Find(widgets, "dial box")->state.find(",enabled"), std::string::npos);
  EXPECT_NE(Find(widgets, "113")->state.find(",enabled"), std::string::npos);
  EXPECT_TRUE(LogHolds("OnCreate - local mode"));
  EXPECT_TRUE(LogHolds("constr - no language packs detected"));  // none installed: the built-in texts serve
  // The band's answers: the ideal width of its buttons, the chevron and a break.
  std::string info = DumpLine(dump, "info 0");
  // The width after "actual=" is in neither pattern, as it follows from the buttons; its height of
  // 30 is checked by the next one.
  EXPECT_NE(info.find("mask=0x3F min=20x30 max=0x-1 integral=1x1 actual="), std::string::npos) << info;
  // 0x180 is 0x80 | 0x100: DBIMF_USECHEVRON and DBIMF_BREAK.
  EXPECT_NE(info.find("x30 title= modeflags=0x180"), std::string::npos) << info;
  // The version banner of the module.
  EXPECT_TRUE(LogHolds("CMFToolbar::CMFToolbar - RELEASE MODE DLL Version: " ZV_SUITE_FILE_VERSION " - DLL path:" +
                       ToolbarModule().string()));

  // Closing the window must be enough to release the toolbar: the host logs the module's
  // unloading, the toolbar logs its destructor, and the process ends by itself with code 0.
  EXPECT_EQ(host.Ask("close"), "ok");
  EXPECT_TRUE(testing_support::WaitUntil(
      [] { return HostLog().find("unloaded " + ToolbarModule().string()) != std::string::npos; }, 10000))
      << HostLog();
  EXPECT_TRUE(LogHolds("CMFToolbar::~CMFToolbar starts"));
  EXPECT_EQ(host.child().Wait(20000), 0);
}

// The counterpart of local mode, where the dial box is open for typing before the hub answers.
TEST_F(ToolbarInHost, InServerModeTheDialBoxWaitsDisabledToo) {
  WriteSettings("servermode=\"1\"");
  HostClient host({page});
  ASSERT_TRUE(host.ok());
  std::vector<Widget> widgets = ToolbarWidgets(host.Command("dump"));
  ASSERT_NE(Find(widgets, "dial box"), nullptr);
  EXPECT_NE(Find(widgets, "dial box")->state.find("disabled"), std::string::npos);
  EXPECT_TRUE(LogHolds("OnCreate - server mode"));
}

TEST_F(ToolbarInHost, ComesUpWithoutItsSettingsFile) {
  // An earlier test may have left a settings file; removing one that is absent does no harm.
  std::filesystem::remove(Configure::GetSettingsFilePath());
  HostClient host({page});
  ASSERT_TRUE(host.ok());
  std::vector<Widget> widgets = ToolbarWidgets(host.Command("dump"));
  EXPECT_NE(Find(widgets, "113"), nullptr);
  EXPECT_NE(Find(widgets, "dial box"), nullptr);
  // The error is written before the missing file's defaults (no log) take over.
  EXPECT_TRUE(LogHolds("fails to load xku.xml"));
}

TEST_F(ToolbarInHost, RegistersItsClassesAndItsPlaceAmongTheToolbarsAndUnregistersOnlyWhatItWrote) {
  using namespace platform;
  RegKey toolbars;
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software\\Microsoft\\Internet Explorer\\Toolbar", KEY_READ, toolbars),
            ERROR_SUCCESS);
  RegValue listed;
  ASSERT_EQ(toolbars.GetValue(kClsid, listed), ERROR_SUCCESS);
  EXPECT_EQ(listed.type, REG_BINARY);
  // The entry lists the toolbar by its name alone: the binary value holds no bytes.
  EXPECT_TRUE(listed.data.empty());
  // An empty name means the key's default value. An empty value stands for the module's path,
  // which is known only at run time.
  struct Expected {
    const char* key;
    const char* name;
    const char* value;
  };
  const Expected written[] = {
      {"Software\\Microsoft\\Internet Explorer\\Extensions\\{A6790AA5-C6C7-4BCF-A46D-0FDAC4EA90EB}", "MenuText",
       "Parleon Desk"},
      {"Software\\Microsoft\\Internet Explorer\\Extensions\\{A6790AA5-C6C7-4BCF-A46D-0FDAC4EA90EB}", "Default Visible",
       "Yes"},
      {"Software\\Microsoft\\Internet Explorer\\Extensions\\{A6790AA5-C6C7-4BCF-A46D-0FDAC4EA90EB}", "Clsid",
       "{1FBA04EE-3024-11d2-8F1F-0000F87ABD16}"},
      {"SOFTWARE\\Classes\\CLSID\\{A6790AA5-C6C7-4BCF-A46D-0FDAC4EA90EB}\\InprocServer32", "",
       "" /* the module path */},
      {"SOFTWARE\\Classes\\CLSID\\{A6790AA5-C6C7-4BCF-A46D-0FDAC4EA90EB}\\TypeLib", "",
       "{84C94803-B5EC-4491-B2BE-7B113E013B77}"},
      {"SOFTWARE\\Classes\\CLSID\\{062A31C0-7D40-4C6F-9720-0ABDBB9DF796}\\TypeLib", "",
       "{379F2D95-8752-42DA-83D6-D4DD93D8959D}"},
      {"SOFTWARE\\Classes\\zvXKUToolbarIE.DHTMLEvents\\CurVer", "", "zvXKUToolbarIE.DHTMLEvents.1"},
      {"SOFTWARE\\Classes\\zvXKUToolbarIE", "", "Parleon Desk Toolbar"},
  };
  for (const Expected& e : written) {
    SCOPED_TRACE(std::string(e.key) + " " + e.name);
    RegKey key;
    ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, e.key, KEY_READ, key), ERROR_SUCCESS);
    std::string text;
    ASSERT_EQ(key.ReadString(e.name, text), ERROR_SUCCESS);
    EXPECT_EQ(text, *e.value ? std::string(e.value) : ToolbarModule().string());
  }

  std::string output;
  ASSERT_EQ(RunRegsvr({"/u", ToolbarModule().string()}, &output), 0) << output;
  // Asked through the key opened before unregistering, which still works because the key itself
  // stays.
  EXPECT_FALSE(toolbars.HasValue(kClsid));
  RegKey still;
  EXPECT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software\\Microsoft\\Internet Explorer\\Toolbar", KEY_READ, still),
            ERROR_SUCCESS);  // the list stays; only the toolbar's entry went
  RegKey gone;
  EXPECT_NE(RegKey::Open(RegRoot::LocalMachine,
                         "Software\\Microsoft\\Internet Explorer\\Extensions\\{A6790AA5-C6C7-4BCF-A46D-0FDAC4EA90EB}",
                         KEY_READ, gone),
            ERROR_SUCCESS);
  EXPECT_NE(RegKey::Open(RegRoot::LocalMachine, "SOFTWARE\\Classes\\CLSID\\{A6790AA5-C6C7-4BCF-A46D-0FDAC4EA90EB}",
                         KEY_READ, gone),
            ERROR_SUCCESS);
}

TEST_F(ToolbarInHost, AttachesItsBehaviourToMarkedElementsOfThePage) {
  WriteSettings("servermode=\"0\"");
  HostClient host({page});
  ASSERT_TRUE(host.ok());
  // The behaviour is a second class of the module, with its own id. The trailing space separates
  // it from the tag and the optional colour added below.
  const std::string behavior = "behavior {062A31C0-7D40-4C6F-9720-0ABDBB9DF796} ";
  // Elements are numbered from 0 in the order they are attached, and the tag decides which set of
  // events each gets; "-" gets the general one.
  EXPECT_EQ(host.Ask(behavior + "BUTTON #ff0000"), "ok element 0 events=button");
  EXPECT_EQ(host.Ask(behavior + "A"), "ok element 1 events=anchor");
  EXPECT_EQ(host.Ask(behavior + "-"), "ok element 2 events=element");
  auto dump = host.Command("dump");
  EXPECT_EQ(DumpField(DumpLine(dump, "element 0"), "colour"), "#ff0000");

  // The number marking is not in this edition: the events have no main window to post to.
  EXPECT_EQ(host.Ask("element 0 click"), "ok");
  EXPECT_TRUE(LogHolds("CDHTMLEvents::PostDialMessage - m_hWndMain NULL"));
  // The answer is set before the menu opens, so the host picks 32923, Create Outlook Contact,
  // without a user. The dump then shows the items the menu offered.
  EXPECT_EQ(host.Ask("menu-answer 32923"), "ok");
  EXPECT_EQ(host.Ask("element 1 contextmenu"), "ok");
  dump = host.Command("dump");
  EXPECT_EQ(DumpLine(dump, "menu "),
            "menu Dial=32868|Transfer=32869|Conference=32870|Create Speed Dial=32922|Create Outlook Contact=32923");
  EXPECT_EQ(host.Ask("element 7 click"), "error no element 7");
  // No class is registered under this id; just the start of the reply is compared, not the wording
  // of the error.
  EXPECT_EQ(host.Ask("behavior {00000000-0000-0000-0000-0000000000AA} A").rfind("error", 0), 0u);
  // A new page takes the marked elements with the old one.
  EXPECT_EQ(host.Ask("open " + page), "ok");
  // Element 0 answered a click above; opening even the same file again drops it.
  EXPECT_EQ(host.Ask("element 0 click"), "error no element 0");
  EXPECT_EQ(host.Quit(), 0);
}

}  // namespace
