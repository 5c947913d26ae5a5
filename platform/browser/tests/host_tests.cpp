// The browser host run as a child on the offscreen platform, with the probe band registered by zvregsvr.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "testing/browser/host_client.h"
#include "testing/fixtures.h"

namespace {

using namespace browser_testing;
using testing_support::WaitUntil;

// Whether the expected lines stand in the record in this order (other lines may come between them).
bool InOrder(const std::vector<std::string>& record, const std::vector<std::string>& expected) {
  // at counts the expected lines matched so far and moves on a whole-line match. For the record a,
  // x, b the expectation a, b ends at 2 and holds; b, a stops at 1 and fails. An empty expectation
  // holds for any record.
  size_t at = 0;
  for (const auto& line : record) {
    if (at < expected.size() && line == expected[at]) ++at;
  }
  return at == expected.size();
}

// Registers the probe band and writes two linked pages into a temporary root before each test, so
// a test only has to start a HostClient.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string output;
    // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs without the
    // registered probe.
    ASSERT_EQ(RunRegsvr({ProbeModule().string()}, &output), 0) << output;
    std::filesystem::remove(ProbeRecordPath());  // what zvregsvr's load of the module wrote
    pages = root.path() / "pages";
    std::filesystem::create_directories(pages);
    // Both links lead to the same page and differ in their target. Their texts, Second and Blank,
    // are the names the link command is given.
    testing_support::WriteFile(pages / "index.html",
                               "<html><head><title>Fixture</title></head><body><p>Fixture page text</p>\n"
                               "<a href=\"second.html\">Second</a> <a href=\"second.html\" target=\"_blank\">Blank</a>"
                               "</body></html>\n");
    testing_support::WriteFile(pages / "second.html",
                               "<html><head><title>Second</title></head><body><p>Second page</p></body></html>\n");
  }
  std::string Index() const { return (pages / "index.html").string(); }
  std::string Second() const { return "file://" + (pages / "second.html").string(); }

  testing_support::TempRoot root;
  std::filesystem::path pages;
};

TEST_F(HostTest, SitesTheRegisteredBandAndTakesItDownOnClose) {
  HostClient host({Index()});
  ASSERT_TRUE(host.ok());
  EXPECT_TRUE(InOrder(ProbeRecord(), {"probe#1 CreateInstance", "probe#1 SetSite window=ReBarWindow32",
                                      "probe#1 GetBandInfo id=0 mode=0 mask=0x7F", "probe#1 GetBandInfo DBIM_MINSIZE",
                                      "probe#1 GetBandInfo DBIM_MAXSIZE", "probe#1 GetBandInfo DBIM_INTEGRAL",
                                      "probe#1 GetBandInfo DBIM_ACTUAL", "probe#1 GetBandInfo DBIM_TITLE",
                                      "probe#1 GetBandInfo DBIM_MODEFLAGS", "probe#1 GetBandInfo DBIM_BKCOLOR",
                                      "probe#1 GetWindow", "probe#1 ShowDW true"}));
  // The probe was asked with mask 0x7F and the dump shows 0x3F, which is 0x7F without 0x40.
  auto dump = host.Command("dump");
  // The band's answers as the host keeps them: the background bit taken out of the mask.
  EXPECT_EQ(DumpLine(dump, "info 0"),
            "info 0 mask=0x3F min=20x30 max=0x-1 integral=1x1 actual=420x30 title= modeflags=0x180");
  EXPECT_EQ(DumpField(DumpLine(dump, "band 0"), "menu"), "Probe");  // "Probe Band", cut at the blank
  EXPECT_NE(DumpLine(dump, "hwnd 0").find("class=ProbeBandWindow"), std::string::npos);
  EXPECT_NE(DumpLine(dump, "hwnd 0").find("state=visible"), std::string::npos);

  EXPECT_EQ(host.Ask("close"), "ok");
  // The order matters: the module may be asked whether it can unload only after the band has let
  // go of its site and been destroyed, or the answer would not be S_OK.
  EXPECT_TRUE(InOrder(ProbeRecord(), {"probe#1 ShowDW false", "probe#1 CloseDW", "probe#1 SetSite null",
                                      "probe#1 destroyed", "module DllCanUnloadNow S_OK", "module unloaded"}));
  EXPECT_NE(HostLog().find("unloaded " + ProbeModule().string()), std::string::npos);
  EXPECT_EQ(host.child().Wait(20000), 0);  // the last window closed: the host ends
}

// Two windows share one loaded module but not a band object, so closing one window must leave the
// other's band and the module in place.
TEST_F(HostTest, EachWindowHoldsItsOwnInstance) {
  HostClient host({Index()});
  ASSERT_TRUE(host.ok());
  EXPECT_EQ(host.Ask("newwindow"), "ok window 2");
  EXPECT_EQ(ProbeLines({"CreateInstance"}).size(), 2u);
  EXPECT_EQ(ProbeLines({"probe#2 ShowDW true"}).size(), 1u);
  EXPECT_EQ(host.Ask("close 1"), "ok");
  EXPECT_EQ(ProbeLines({"probe#1 destroyed"}).size(), 1u);
  EXPECT_TRUE(ProbeLines({"probe#2 destroyed"}).empty());
  EXPECT_EQ(ProbeLines({"module DllCanUnloadNow S_FALSE"}).size(), 1u);  // the second instance holds it
  EXPECT_TRUE(ProbeLines({"module unloaded"}).empty());
  EXPECT_EQ(DumpField(host.Command("dump").front(), "bands"), "1");
  EXPECT_EQ(host.Quit(), 0);
  // With the last instance gone the module is unloaded too, which closing window 1 did not bring
  // about.
  EXPECT_TRUE(InOrder(ProbeRecord(), {"probe#2 SetSite null", "probe#2 destroyed", "module unloaded"}));
}

TEST_F(HostTest, NavigationFiresItsEventsInOrderAndBlankLinksOpenAWindow) {
  // Started without a page, so that the open below is the navigation whose events are examined.
  HostClient host;
  ASSERT_TRUE(host.ok());
  EXPECT_EQ(host.Ask("open " + Index()), "ok");
  std::vector<int> ids;
  for (const auto& line : ProbeLines({"probe#1 Event "})) ids.push_back(std::stoi(line.substr(line.find("Event ") + 6)));
  // Gives the place of the first occurrence, or ids.size() for an id that never came. A missing
  // event therefore fails the comparisons that want it before 259.
  auto position = [&](int id) { return std::find(ids.begin(), ids.end(), id) - ids.begin(); };
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.front(), 250);
  EXPECT_EQ(ids.back(), 259);
  EXPECT_LT(position(252), position(259));
  // These must fall between the first 250 and the first 259; their order among themselves is left
  // open.
  for (int ignored : {102, 104, 106, 108, 113}) {
    EXPECT_GT(position(ignored), position(250)) << ignored;
    EXPECT_LT(position(ignored), position(259)) << ignored;
  }
  // The count of one also proves that the event is not fired twice for a single navigation.
  EXPECT_EQ(ProbeLines({"probe#1 Event 250 file://" + Index()}).size(), 1u);
  EXPECT_EQ(ProbeLines({"probe#1 Event 113 Fixture"}).size(), 1u);

  // A link in the same window navigates it; a _blank link asks first and opens a window with its own band.
  EXPECT_EQ(host.Ask("link Second"), "ok window 1");
  EXPECT_EQ(ProbeLines({"probe#1 Event 259 " + Second()}).size(), 1u);
  EXPECT_EQ(host.Ask("open " + Index()), "ok");
  EXPECT_EQ(host.Ask("link Blank"), "ok window 2");
  // One line in the whole record: neither the earlier opens nor the link in the same window raised
  // 251, only the _blank link did.
  EXPECT_EQ(ProbeLines({"probe#1 Event 251"}).size(), 1u);
  // The first window's band hears 251 before the second band exists, and the second band is shown
  // before its page begins to load, so it hears its own window's first navigation.
  EXPECT_TRUE(InOrder(ProbeRecord(), {"probe#1 Event 251", "probe#2 CreateInstance", "probe#2 ShowDW true",
                                      "probe#2 Event 250 " + Second(), "probe#2 Event 259 " + Second()}));
  EXPECT_EQ(DumpField(host.Command("dump window=2").front(), "url"), Second());
  EXPECT_EQ(host.Ask("link Nowhere"), "error no link Nowhere");
}

TEST_F(HostTest, TheBandDrivesTheBrowser) {
  HostClient host({Index()});
  ASSERT_TRUE(host.ok());
  // Text dropped on the band that begins with probe: is a command to the probe, which then calls
  // the browser object as a real band would.
  EXPECT_EQ(host.Ask("drop-text 0 probe:navigate second.html"), "ok copy");
  // The drop is answered for itself, so the end of the navigation is waited for and not taken as
  // done.
  ASSERT_TRUE(WaitForProbe({"probe#1 Event 259 " + Second()}));
  // The band passes the bare name second.html, yet the event carries the full address: the name is
  // resolved against the page being shown.
  EXPECT_TRUE(InOrder(ProbeRecord(), {"probe#1 calls Stop", "probe#1 calls Navigate second.html",
                                      "probe#1 Event 250 " + Second()}));
  EXPECT_NE(HostLog().find("window 1: stop"), std::string::npos);
  EXPECT_EQ(DumpField(host.Command("dump").front(), "url"), Second());

  // Its own bar hides and shows; another class is only noted.
  EXPECT_EQ(host.Ask(std::string("drop-text 0 probe:showbar ") + kProbeBandClsid + " 0"), "ok copy");
  // A dump is a picture of one moment, so it is taken anew after each change.
  auto dump = host.Command("dump");
  EXPECT_EQ(DumpField(DumpLine(dump, "band 0"), "shown"), "0");
  EXPECT_EQ(DumpLine(dump, "view 0"), "view 0 text=Probe Band checked=0");  // its View menu item follows
  EXPECT_NE(DumpLine(dump, "hwnd 0").find("state=hidden"), std::string::npos);
  EXPECT_EQ(ProbeLines({"probe#1 ShowDW false"}).size(), 1u);
  EXPECT_EQ(host.Ask(std::string("drop-text 0 probe:showbar ") + kProbeBandClsid + " 1"), "ok copy");
  dump = host.Command("dump");
  EXPECT_EQ(DumpField(DumpLine(dump, "band 0"), "shown"), "1");
  EXPECT_NE(DumpLine(dump, "hwnd 0").find("state=visible"), std::string::npos);
  // A well-formed class id that belongs to no band. The drop still succeeds, the log notes the id,
  // and the probe's own bar stays shown.
  EXPECT_EQ(host.Ask("drop-text 0 probe:showbar {89796427-6c3d-4710-951f-9dfb0d702da8} 1"), "ok copy");
  EXPECT_NE(HostLog().find("ShowBrowserBar {89796427-6c3d-4710-951f-9dfb0d702da8} names no bar here - ignored"),
            std::string::npos);
  EXPECT_EQ(DumpField(DumpLine(host.Command("dump"), "band 0"), "shown"), "1");
}

TEST_F(HostTest, ANarrowBandShowsItsChevronWhosePushReachesTheBandsSubclass) {
  // Registered before the host starts, so that it comes up with two bands.
  RegisterBand(kProbeOtherBandClsid, ProbeModule().string(), "Other");
  HostClient host({Index()});
  ASSERT_TRUE(host.ok());
  auto dump = host.Command("dump");
  ASSERT_EQ(DumpField(dump.front(), "bands"), "2");
  // The order of the two bands is not assumed: the probe is found by its class id, and with two
  // bands 1 - probe is the other index.
  int probe = DumpField(DumpLine(dump, "band 0"), "clsid") == kProbeBandClsid ? 0 : 1;
  int other = 1 - probe;
  EXPECT_EQ(DumpField(DumpLine(dump, "band " + std::to_string(probe)), "chevron"), "0");
  // At the starting width the band has room, so there is no chevron to push and the command is
  // refused.
  EXPECT_EQ(host.Ask("chevron " + std::to_string(probe)), "error band " + std::to_string(probe) + " shows no chevron");

  // Takes the rebar below the probe's ideal width, the condition under which Layout turns a
  // chevron on.
  EXPECT_EQ(host.Ask("width 300"), "ok");
  dump = host.Command("dump");
  std::string band = DumpLine(dump, "band " + std::to_string(probe));
  EXPECT_EQ(DumpField(band, "chevron"), "1");
  EXPECT_EQ(host.Ask("chevron " + std::to_string(probe)), "ok");
  auto pushed = ProbeLines({"probe#1 Chevron band=" + std::to_string(probe) + " rect="});
  ASSERT_EQ(pushed.size(), 1u);
  // The rectangle the notification carries is the chevron's on the screen.
  std::string screen = DumpField(band, "chevronscreen");  // x,y,w,h
  int x, y, w, h, l, t, r, b;
  // An ASSERT, because with fewer than four numbers read the remaining variables would be compared
  // uninitialised.
  ASSERT_EQ(std::sscanf(screen.c_str(), "%d,%d,%d,%d", &x, &y, &w, &h), 4);
  // The 5 skips "rect=". The probe writes left, top, right, bottom, whereas the dump gives x, y,
  // width, height.
  ASSERT_EQ(std::sscanf(pushed[0].substr(pushed[0].find("rect=") + 5).c_str(), "%d,%d,%d,%d", &l, &t, &r, &b), 4);
  EXPECT_EQ(l, x);
  EXPECT_EQ(t, y);
  // The right edge lies one past the last pixel: a chevron 14 wide at x 286 ends at 300.
  EXPECT_EQ(r, x + w);
  EXPECT_EQ(b, y + h);

  // The other band's chevron is not the probe's: the host handles it.
  EXPECT_EQ(host.Ask("chevron " + std::to_string(other)), "ok");
  EXPECT_TRUE(ProbeLines({"Chevron band=" + std::to_string(other)}).empty());
  // The host answers this push with a menu of its own, which the dump names by band.
  EXPECT_EQ(DumpLine(host.Command("dump"), "menu"), "menu chevron band " + std::to_string(other) + " (host)");
}

TEST_F(HostTest, KeysPassTheHooksThenTheFocusedBandThenTheWidget) {
  HostClient host({Index()});
  ASSERT_TRUE(host.ok());
  EXPECT_EQ(host.Ask("focus 0"), "ok");
  EXPECT_EQ(host.Ask("key a"), "ok");
  EXPECT_EQ(host.Ask("key z"), "ok");  // the probe's own key: the edit never sees it
  auto dump = host.Command("dump");
  std::string edit;
  for (const auto& line : dump) {
    if (line.find("class=ProbeEdit") != std::string::npos) edit = line;
  }
  // The blank after the a is part of the check: had the edit also received the z, the text would
  // read az.
  EXPECT_NE(edit.find("text=a "), std::string::npos) << edit;
  // Each key goes to the hook first and then to the band's accelerator. 0x41 and 0x5A are the
  // virtual keys of A and Z, which equal their capital letters in ASCII.
  EXPECT_TRUE(InOrder(ProbeRecord(), {"probe#1 Hook code=0 vk=0x41 flags=0x1 ctrl=0",
                                      "probe#1 TranslateAcceleratorIO msg=0x100 vk=0x41",
                                      "probe#1 Hook code=0 vk=0x5A flags=0x1 ctrl=0",
                                      "probe#1 TranslateAcceleratorIO msg=0x100 vk=0x5A"}));

  // Ctrl+U held: one first press, repeats with bit 30, the release with bits 30 and 31.
  EXPECT_EQ(host.Ask("key ctrl+u hold 3"), "ok");
  auto presses = ProbeLines({"probe#1 Hook code=0 vk=0x55 flags=0x1 ctrl=1"});
  EXPECT_EQ(presses.size(), 1u);
  EXPECT_EQ(ProbeLines({"probe#1 Hook code=0 vk=0x55 flags=0x40000001 ctrl=1"}).size(), 3u);
  // 0xC0000001 is bits 31 and 30 with a repeat count of 1. The pattern ends before ctrl=, so the
  // state of Ctrl at the release is left open.
  EXPECT_EQ(ProbeLines({"probe#1 Hook code=0 vk=0x55 flags=0xC0000001"}).size(), 1u);

  // Outside the band the band's accelerator is not asked, but its hook still hears the key.
  EXPECT_EQ(host.Ask("focus page"), "ok");
  // Earlier keys already left such lines in the record, so the count is compared before and after
  // the key, not with zero.
  size_t asked = ProbeLines({"TranslateAcceleratorIO"}).size();
  EXPECT_EQ(host.Ask("key b"), "ok");
  EXPECT_EQ(ProbeLines({"TranslateAcceleratorIO"}).size(), asked);
  EXPECT_EQ(ProbeLines({"probe#1 Hook code=0 vk=0x42"}).size(), 2u);  // down and up
}

TEST_F(HostTest, TheBandsMenusAndBoxesAreAnsweredByScript) {
  HostClient host({Index()});
  ASSERT_TRUE(host.ok());
  // The answer is set before the drop that opens the menu, so the menu finds it waiting and needs
  // no user.
  EXPECT_EQ(host.Ask("menu-answer 32869"), "ok");
  EXPECT_EQ(host.Ask("drop-text 0 probe:menu"), "ok copy");
  // back() works because the drop is answered only after the probe has recorded the choice.
  EXPECT_EQ(ProbeRecord().back(), "probe#1 menu chose 32869");
  EXPECT_EQ(DumpLine(host.Command("dump"), "menu"), "menu Dial=32868|-|Transfer=32869");
  // An answer of 0 stands for a menu closed without a choice, and the probe records it as 0.
  EXPECT_EQ(host.Ask("menu-answer 0"), "ok");  // dismissed
  host.Ask("drop-text 0 probe:menu");
  EXPECT_EQ(ProbeRecord().back(), "probe#1 menu chose 0");

  EXPECT_EQ(host.Ask("box-answer 7"), "ok");
  EXPECT_EQ(host.Ask("drop-text 0 probe:box"), "ok copy");
  EXPECT_EQ(ProbeRecord().back(), "probe#1 box answered 7");
  EXPECT_NE(HostLog().find("message box: Probe|Delete it?"), std::string::npos);
}

TEST_F(HostTest, DroppedTextReachesTheBandsDropTarget) {
  HostClient host({Index()});
  ASSERT_TRUE(host.ok());
  // Everything after the band index is the text, blanks included, and it must reach the band whole
  // both on entering and on dropping.
  EXPECT_EQ(host.Ask("drop-text 0 call 555 0100"), "ok copy");
  EXPECT_TRUE(InOrder(ProbeRecord(), {"probe#1 DragEnter text=call 555 0100", "probe#1 Drop text=call 555 0100"}));
}

TEST_F(HostTest, AScreenshotShowsTheBand) {
  HostClient host({Index()});
  ASSERT_TRUE(host.ok());
  std::string file = (root.path() / "shot.png").string();
  EXPECT_EQ(host.Ask("screenshot " + file), "ok");
  int x, y, w, h;
  // The inwindow field is x, y, width, height relative to the window, which matches the pixel
  // coordinates of the screenshot.
  ASSERT_EQ(std::sscanf(DumpField(DumpLine(host.Command("dump"), "band 0"), "inwindow").c_str(), "%d,%d,%d,%d", &x, &y,
                        &w, &h),
            4);
  QImage shot(QString::fromStdString(file));
  ASSERT_FALSE(shot.isNull());
  // Right of the probe's edit, inside its window: the band's own colour, not the window's background.
  QRgb inside = shot.pixel(x + w - 10, y + h / 2);
  // The mask drops the alpha byte, as QRgb is laid out 0xAARRGGBB and the expected colour holds
  // red, green and blue only.
  EXPECT_EQ(inside & 0xFFFFFF, kProbeBandColour);
  EXPECT_NE(shot.pixel(x + w - 10, y + h + 40) & 0xFFFFFF, kProbeBandColour);  // the page below
}

TEST_F(HostTest, WritesTheVersionVectorOnlyWhenMissing) {
  using namespace platform;
  {
    // The first run finds no value and has to write one. The inner scope ends this host before the
    // key is opened and changed.
    HostClient host;
    ASSERT_TRUE(host.ok());
    EXPECT_EQ(host.Quit(), 0);
  }
  RegKey key;
  ASSERT_EQ(RegKey::Open(RegRoot::LocalMachine, "Software\\Microsoft\\Internet Explorer\\Version Vector", KEY_ALL_ACCESS,
                         key),
            ERROR_SUCCESS);
  std::string version;
  key.ReadString("IE", version);
  // Which version is written is not pinned down, only that there is one.
  EXPECT_FALSE(version.empty());
  // Now a value is present, and the second run must leave it as it stands.
  key.WriteString("IE", "6.0000");
  {
    HostClient host;
    ASSERT_TRUE(host.ok());
    EXPECT_EQ(host.Quit(), 0);
  }
  key.ReadString("IE", version);
  EXPECT_EQ(version, "6.0000");
}

TEST_F(HostTest, ABadRegistrationIsLoggedShowsNoBandAndTheHostRunsOn) {
  std::string text = (root.path() / "text.so").string();
  testing_support::WriteFile(text, "no module\n");
  // Each case gets one stage further than the one before: no file, a file that is no module, a
  // module without the export, a class without a factory, and a band that refuses its site.
  struct Case {
    const char* clsid;
    std::string module;
    std::string logged;
  } cases[] = {
      {"{5A1C0F3E-0B7D-4E0A-9C35-1D2A6B7E8F31}", (root.path() / "missing.so").string(), "does not exist - no band"},
      {"{5A1C0F3E-0B7D-4E0A-9C35-1D2A6B7E8F32}", text, "cannot be loaded"},
      {"{5A1C0F3E-0B7D-4E0A-9C35-1D2A6B7E8F33}", NoExportsModule().string(), "lacks the export DllGetClassObject"},
      {kProbeUnservedClsid, ProbeModule().string(), "has no factory"},
      {kProbeRefusingSiteClsid, ProbeModule().string(), "SetSite failed (0x80004005) - no band"},
  };
  for (const auto& c : cases) RegisterBand(c.clsid, c.module, "Bad");
  // A listed toolbar that is not shown by default, and a value that names no class.
  RegisterBand("{5A1C0F3E-0B7D-4E0A-9C35-1D2A6B7E8F34}", ProbeModule().string(), "Hidden");
  {
    platform::RegKey key;
    platform::RegKey::Open(platform::RegRoot::LocalMachine,
                           "Software\\Microsoft\\Internet Explorer\\Extensions\\{5A1C0F3E-0B7D-4E0A-9C35-1D2A6B7E8F34}",
                           platform::KEY_ALL_ACCESS, key);
    // The module itself is good, so this value alone keeps the band out.
    key.WriteString("Default Visible", "No");
    platform::RegKey::Open(platform::RegRoot::LocalMachine, "Software\\Microsoft\\Internet Explorer\\Toolbar",
                           platform::KEY_ALL_ACCESS, key);
    // An entry whose name cannot be read as a class id must be logged and passed over, not stop
    // the listing.
    key.SetValue("not-a-class", platform::RegValue{platform::REG_BINARY, {}});
  }

  HostClient host;
  ASSERT_TRUE(host.ok());
  std::string log = HostLog();
  for (const auto& c : cases) {
    EXPECT_NE(log.find(std::string("band ") + c.clsid + ": "), std::string::npos) << c.clsid;
    EXPECT_NE(log.find(c.logged), std::string::npos) << c.logged;
  }
  EXPECT_NE(log.find("{5A1C0F3E-0B7D-4E0A-9C35-1D2A6B7E8F34}: not visible by default - no band"), std::string::npos);
  EXPECT_NE(log.find("band not-a-class: not a class id - no band"), std::string::npos);
  // The band that refused its site was let go.
  EXPECT_EQ(ProbeLines({"refusing#", " SetSite window=ReBarWindow32"}).size(), 1u);
  // One SetSite and one destroyed line: the refused object was neither tried again nor kept alive
  // by the host.
  EXPECT_EQ(ProbeLines({"refusing#", " destroyed"}).size(), 1u);

  auto dump = host.Command("dump");
  // Failed registrations leave no gap, so the good band is the only one and has index 0.
  EXPECT_EQ(DumpField(dump.front(), "bands"), "1");
  EXPECT_EQ(DumpField(DumpLine(dump, "band 0"), "clsid"), kProbeBandClsid);
  // A navigation after all the failures shows that the host still works and the remaining band
  // still hears its events.
  EXPECT_EQ(host.Ask("open " + Index()), "ok");
  EXPECT_EQ(ProbeLines({"probe#1 Event 259"}).size(), 1u);
  EXPECT_EQ(host.Quit(), 0);
}

}  // namespace
