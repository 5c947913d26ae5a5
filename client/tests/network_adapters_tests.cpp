// The adapters and the preferred-adapters dialog, with a scripted adapter list and the registry of a machine
// root of the test's own; the dialog's template comes from the client's own resources.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "client/shell/NetworkAdapters.h"
#include "client/support/Registry.h"
#include "language/ResourcePack.h"
#include "platform/base/base.h"
#include "platform/registry/registry.h"
#include "platform/ui/controls.h"
#include "platform/ui/tests/gui_app.h"
#include "testing/fixtures.h"

namespace {

using namespace platform::ui;

// The fixture creates this key and Preferred() reads from it, so it has to be the same key that
// SetReg writes "PreferredMacAddresses" to.
constexpr const char* kServerKey = "SOFTWARE\\Kestrin Systems\\zvLocalSipServer";

// The parameter last is both the card's index and the final byte of its MAC address, so cards stay
// distinct as long as it differs: 0xaf gives 00-1A-2B-3C-4D-AF, which is kUsb. The address and its
// mask are paired by position.
platform::NetworkAdapter Card(const std::string& name, uint8_t last, const std::string& address) {
  platform::NetworkAdapter card;
  card.name = name;
  card.index = last;
  card.mac = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, last};
  card.ipv4 = {address};
  card.ipv4Masks = {"255.255.255.0"};
  card.up = card.running = true;
  return card;
}

// Stands in for the system's adapter list. List() reads the members on every call, so a test may
// change cards or error after the fixture is built and the next enumeration sees it.
class ScriptedAdapters : public AdapterSource {
 public:
  uint32_t List(std::vector<platform::NetworkAdapter>& adapters) override {
    // The cards are handed over even when error is set, so the failure test also shows that a
    // caller drops a filled list once the result is not 0.
    adapters = cards;
    return error;
  }
  StringArray NameServers() override { return {"10.0.0.53"}; }
  // The order counts: adapters that are not preferred are expected in this order, and adapters[2]
  // is taken to be usb0.
  std::vector<platform::NetworkAdapter> cards = {Card("eth0", 0x01, "10.0.0.5"), Card("wlan0", 0x02, "192.168.1.7"),
                                                 Card("usb0", 0xaf, "172.16.0.9")};
  uint32_t error = 0;
};

// Reads the resources from the running program itself, so the test executable has to carry the
// client's templates, menus and strings.
std::unique_ptr<xku::ResourcePack> OwnResources() {
  return xku::ResourcePack::Open(platform::MainModulePath().string());
}

// A plain struct and not a gtest fixture class, so that a loop over cases can build a new one each
// round, with its own registry root, dialog and list of boxes.
struct AdaptersFixture {
  AdaptersFixture() {
    // Qt needs the application object before the first widget. The dialog member already exists
    // here, but its window is made only in Open().
    App();
    platform::RegKey key;
    // An EXPECT, because gtest's fatal assertions return from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(platform::RegKey::Create(platform::RegRoot::LocalMachine, kServerKey, platform::KEY_ALL_ACCESS, key),
              platform::ERROR_SUCCESS);
    SetAdapterSource(&source);
    // Answers each box at once with OK, so no test waits for a user, and keeps the call for the
    // test to check.
    SetMessageBoxAnswerer([this](const MessageBoxCall& call) {
      boxes.push_back(call);
      return kIdOk;
    });
    resources = OwnResources();
  }
  // Both hooks point into this object, one by the captured this and one by the address of source,
  // so they are withdrawn before the members go.
  ~AdaptersFixture() {
    SetMessageBoxAnswerer(nullptr);
    SetAdapterSource(nullptr);
  }
  static QApplication& App() { return platform::ui::testing::App(); }
  // A failed ASSERT leaves only this helper, not the test that called it. Call it before Open(),
  // which builds the rows from the stored value.
  void Prefer(const std::string& text) { ASSERT_EQ(SetReg("PreferredMacAddresses", text.c_str()), 0); }
  // Reads the registry and not the dialog, so it shows what was really saved.
  std::string Preferred() {
    std::string text;
    CRegistry::GetValue(HKEY_LOCAL_MACHINE, kServerKey, "PreferredMacAddresses", text);
    return text;
  }
  // False both without resources and when the window cannot be made, so one ASSERT_TRUE in a test
  // covers both.
  bool Open() { return resources && dialog.Create(resources.get()); }
  // The rows as "MAC" with a "+" for a checked one.
  std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    QWidget* list = dialog.List();
    for (int row = 0; row < ListGetItemCount(list); ++row) {
      // Column 1 holds the MAC address. Narrowing it character by character is enough because it
      // has only hexadecimal digits and dashes.
      std::u16string mac = ListGetItemText(list, row, 1);
      rows.push_back(std::string(mac.begin(), mac.end()) + (ListGetCheck(list, row) ? "+" : ""));
    }
    return rows;
  }
  // Members are destroyed in reverse order: the dialog goes before the resource pack it was
  // created from, and the root goes last. Keep this order when adding members.
  testing_support::TempRoot root;
  ScriptedAdapters source;
  std::unique_ptr<xku::ResourcePack> resources;
  std::vector<MessageBoxCall> boxes;
  CNetworkAdapters dialog;
};

const std::string kEth = "00-1A-2B-3C-4D-01", kWlan = "00-1A-2B-3C-4D-02", kUsb = "00-1A-2B-3C-4D-AF";

TEST(NetworkAdapters, PreferredAdaptersComeFirstCheckedInTheirOrder) {
  struct Case {
    const char* name;
    std::string preferred;
    std::vector<std::string> rows;
  };
  // Rows follow the preferred entries and not the adapters: kUsb;kEth gives those two checked,
  // then kWlan as the remaining one, while an entry given twice gives two rows. Empty entries and
  // unknown addresses give none.
  const std::vector<Case> cases = {
      {"none preferred", "", {kEth, kWlan, kUsb}},
      {"two in their order", kUsb + ";" + kEth, {kUsb + "+", kEth + "+", kWlan}},
      {"lower case matches", "00-1a-2b-3c-4d-af", {kUsb + "+", kEth, kWlan}},
      {"doubled separators and a trailing one", ";;" + kWlan + ";;;", {kWlan + "+", kEth, kUsb}},
      {"an entry twice gives two rows", kEth + ";" + kEth, {kEth + "+", kEth + "+", kWlan, kUsb}},
      {"an adapter that is gone is not shown", "00-00-00-00-00-99;" + kWlan, {kWlan + "+", kEth, kUsb}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdaptersFixture f;
    f.Prefer(c.preferred);
    ASSERT_TRUE(f.Open());
    EXPECT_EQ(f.Rows(), c.rows);
    QWidget* list = f.dialog.List();
    EXPECT_EQ(ListGetColumnCount(list), 3);
    // The addresses at their widths, and every column inside the list.
    EXPECT_EQ(ListGetColumnWidth(list, 1), 150);
    EXPECT_EQ(ListGetColumnWidth(list, 2), 90);
    EXPECT_LE(ListGetColumnWidth(list, 0) + 150 + 90, list->contentsRect().width());
    // With the 240 pixels of the two address columns, a first column above 100 means that the list
    // must be more than 340 wide inside.
    EXPECT_GT(ListGetColumnWidth(list, 0), 100);
    EXPECT_EQ(ListGetItemText(list, 0, 2).empty(), false);  // the address column
  }
}

// OK, Cancel and closing the window share one rule: the checked rows are saved and the dialog
// goes, or, with none checked, it asks and stays open.
TEST(NetworkAdapters, ClosingSavesTheCheckedRowsInUpperCaseOrAsksForOne) {
  struct Case {
    const char* name;
    std::string preferred;
    uint32_t command;  // OK, Cancel or the window's close
    std::string saved;
    bool box;
  };
  // The first case stores usb in lower case and expects kUsb;kEth, so the saved text is written
  // anew from the rows and not copied from the old value.
  const std::vector<Case> cases = {
      {"OK saves in row order, upper case", "00-1a-2b-3c-4d-af;" + kEth, uint32_t(kIdOk), kUsb + ";" + kEth, false},
      {"Cancel saves like OK", kWlan, uint32_t(kIdCancel), kWlan, false},
      {"closing the window saves too", kWlan + ";" + kEth, kMsgClose, kWlan + ";" + kEth, false},
      {"nothing checked keeps the value and asks", "", uint32_t(kIdOk), "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdaptersFixture f;
    f.Prefer(c.preferred);
    ASSERT_TRUE(f.Open());
    // Shown first, since the visibility checked below is what tells a closed dialog from one that
    // stayed.
    f.dialog.ShowWindow(true);
    // The window's close is no command id, so it goes through the widget, while OK and Cancel are
    // sent as commands.
    if (c.command == kMsgClose) f.dialog.GetWidget()->close();
    else f.dialog.SendMessage(kMsgCommand, c.command, 0);
    EXPECT_EQ(f.Preferred(), c.saved);
    EXPECT_EQ(f.dialog.IsWindowVisible(), c.box);  // a saved dialog is closed, else it stays
    ASSERT_EQ(f.boxes.size(), c.box ? 1u : 0u);
    if (c.box) {
      EXPECT_EQ(f.boxes[0].text, u"Please select at least one adapter");
      EXPECT_EQ(f.boxes[0].caption, u"Network Adapter Options");
    }
  }
}

// One dialog is carried through all steps, so each expectation builds on the rows, checks and
// selection left by the step before.
TEST(NetworkAdapters, MovesKeepChecksAndTheEndsOnlySelect) {
  AdaptersFixture f;
  f.Prefer(kWlan);
  ASSERT_TRUE(f.Open());
  QWidget* list = f.dialog.List();
  f.dialog.SendMessage(kMsgCommand, IDC_BUTTON_MOVEUP, 0);  // nothing selected: nothing moves
  EXPECT_EQ(f.Rows(), (std::vector<std::string>{kWlan + "+", kEth, kUsb}));
  f.dialog.ShowWindow(true);  // selects row 0
  EXPECT_EQ(ListGetNextSelected(list), 0);
  f.dialog.SendMessage(kMsgCommand, IDC_BUTTON_MOVEUP, 0);
  EXPECT_EQ(f.Rows(), (std::vector<std::string>{kWlan + "+", kEth, kUsb}));
  EXPECT_EQ(ListGetNextSelected(list), 0);
  // The selection moves along with the row, so the second command moves the same adapter again:
  // kWlan goes from row 0 to 1 to 2.
  f.dialog.SendMessage(kMsgCommand, IDC_BUTTON_MOVEDOWN, 0);
  f.dialog.SendMessage(kMsgCommand, IDC_BUTTON_MOVEDOWN, 0);
  EXPECT_EQ(f.Rows(), (std::vector<std::string>{kEth, kUsb, kWlan + "+"}));
  EXPECT_EQ(ListGetNextSelected(list), 2);
  EXPECT_EQ(ListGetFocusedRow(list), 2);
  f.dialog.SendMessage(kMsgCommand, IDC_BUTTON_MOVEDOWN, 0);  // the last row only stays selected
  EXPECT_EQ(f.Rows(), (std::vector<std::string>{kEth, kUsb, kWlan + "+"}));
  EXPECT_EQ(ListGetNextSelected(list), 2);
  // Checks kEth in row 0, so OK saves rows 0 and 2 and leaves out the unchecked kUsb between them.
  ListSetCheck(list, 0, true);
  f.dialog.SendMessage(kMsgCommand, uint32_t(kIdOk), 0);
  EXPECT_EQ(f.Preferred(), kEth + ";" + kWlan);

  // Select All checks and clears every row; Refresh forgets what was not saved.
  auto* all = qobject_cast<QAbstractButton*>(ControlOf(f.dialog.GetHandle(), IDC_CHECK_ALL));
  ASSERT_NE(all, nullptr);
  // Two of the three rows are checked at this point; the first click checks the third as well and
  // the second click clears all three.
  all->click();
  EXPECT_EQ(f.Rows(), (std::vector<std::string>{kEth + "+", kUsb + "+", kWlan + "+"}));
  all->click();
  EXPECT_EQ(f.Rows(), (std::vector<std::string>{kEth, kUsb, kWlan}));
  // The cleared checks were never saved, so the list is built again from the stored kEth;kWlan,
  // with kUsb last and unchecked.
  f.dialog.SendMessage(kMsgCommand, IDC_BUTTON_ADAPTER_REFRESH, 0);
  EXPECT_EQ(f.Rows(), (std::vector<std::string>{kEth + "+", kWlan + "+", kUsb}));
}

TEST(NetworkAdapters, AFailedEnumerationLeavesTheListEmpty) {
  AdaptersFixture f;
  // Any value but 0 would do; it must come back unchanged from EnumNetworkAdapters.
  f.source.error = 232;
  f.Prefer(kEth);
  ASSERT_TRUE(f.Open());
  EXPECT_TRUE(f.Rows().empty());
  std::vector<CNetworkAdapter> adapters;
  EXPECT_EQ(EnumNetworkAdapters(adapters), 232u);
  EXPECT_TRUE(adapters.empty());
  // An empty list has no checked row, so OK asks and leaves the stored preference as it was. A
  // failed enumeration does not wipe it.
  f.dialog.SendMessage(kMsgCommand, uint32_t(kIdOk), 0);
  EXPECT_EQ(f.boxes.size(), 1u);
  EXPECT_EQ(f.Preferred(), kEth);
}

TEST(NetworkAdapters, AnAdapterTellsItsAddressesAndTheCardOfAnAddressIsFound) {
  AdaptersFixture f;
  std::vector<CNetworkAdapter> adapters;
  ASSERT_EQ(EnumNetworkAdapters(adapters), 0u);
  ASSERT_EQ(adapters.size(), 3u);
  const CNetworkAdapter& usb = adapters[2];
  EXPECT_EQ(usb.GetAdapterName(), "usb0");
  EXPECT_EQ(usb.GetAdapterAddress(), "001A2B3C4DAF");
  EXPECT_EQ(usb.GetAdapterAddress(":"), "00:1A:2B:3C:4D:AF");
  EXPECT_EQ(usb.GetIpAddr(0), "172.16.0.9");
  EXPECT_EQ(usb.GetSubnetForIpAddr(0), "255.255.255.0");
  // The card has one address, so index 1 is past the end and gives an empty text, as does the
  // negative index below.
  EXPECT_EQ(usb.GetIpAddr(1), "");
  EXPECT_EQ(usb.GetCurrentIpAddress().IpAddress, "172.16.0.9");
  EXPECT_EQ(usb.GetNumDnsAddrs(), 1);
  EXPECT_EQ(usb.GetDnsAddr(0), "10.0.0.53");
  EXPECT_EQ(usb.GetDnsAddr(-1), "");
  EXPECT_EQ(usb.GetGatewayAddr(0), "");
  EXPECT_FALSE(usb.IsDhcpUsed());
  EXPECT_EQ(usb.GetLeaseObtained(), 0u);
  EXPECT_EQ(usb.GetAdapterType(), 6u);
  EXPECT_TRUE(usb.IsValiddAdapterType());
  EXPECT_FALSE(CNetworkAdapter().SetupAdapterInfo(nullptr));
  CNetworkAdapter empty;
  EXPECT_EQ(empty.GetAdapterAddress("-"), "");
  EXPECT_EQ(empty.GetCurrentIpAddress().IpMask, "0.0.0.0");

  // Known types give a fixed name. An unknown one is shown in hexadecimal and decimal, as 144 is
  // 0x90.
  struct Type {
    uint32_t type;
    const char* text;
  } types[] = {{1, "Other"}, {6, "Ethernet"}, {9, "Token Ring"}, {15, "FDDI"}, {23, "PPP"}, {24, "Loopback"},
               {28, "SLIP"}, {71, "Ethernet Wireless On Vista"}, {144, "Invalid Adapter Type 0x90 (144)"}};
  for (const auto& t : types) EXPECT_EQ(CNetworkAdapter::GetAdapterTypeString(t.type), t.text);

  // The "kept" texts are markers: if a lookup that finds nothing writes to the card, they are
  // gone.
  MACAddress card{"kept", "kept", "kept", "", false};
  CNetworkAdapters::getNetworkCard("10.0.0.99", card);  // no such address: unchanged
  EXPECT_EQ(card.mac, "kept");
  CNetworkAdapters::getNetworkCard(nullptr, card);
  EXPECT_EQ(card.mac, "kept");
  CNetworkAdapters::getNetworkCard("192.168.1.7", card);
  EXPECT_EQ(card.mac, kWlan);
  EXPECT_EQ(card.name, "wlan0");
  EXPECT_EQ(card.address, "192.168.1.7");
  // The local hub names no address: an adapter that is down, without one, is not taken for the adapter in use.
  platform::NetworkAdapter down = Card("ifb0", 0x77, "");
  // Card() always makes one address entry, here an empty text. Clearing the list leaves the
  // adapter with no entry at all.
  down.ipv4.clear();
  down.ipv4Masks.clear();
  down.up = down.running = false;
  // Put in front, so a search that takes the first adapter it meets would pick this one.
  f.source.cards.insert(f.source.cards.begin(), down);
  MACAddress local{"kept", "kept", "kept", "", false};
  CNetworkAdapters::getNetworkCard("", local);
  EXPECT_EQ(local.mac, "kept");

  std::vector<MACAddress> parsed;
  CNetworkAdapters::getPreferredMACs("a;;b;", parsed);
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[1].mac, "b");
  // isAdded needs both a match, in any case, and the flag: "A" finds the flagged "a", while "b" is
  // in the list without its flag and counts as not added.
  parsed[0].flag = true;
  EXPECT_TRUE(CNetworkAdapters::isAdded("A", parsed));
  EXPECT_FALSE(CNetworkAdapters::isAdded("b", parsed));
  EXPECT_FALSE(CNetworkAdapters::isAdded(nullptr, parsed));
}

// Uses the machine's real adapters, which works because each fixture withdraws its scripted source
// at its end. A machine without adapters passes with an empty loop.
TEST(NetworkAdapters, TheSystemsAdaptersHaveNoLoopback) {
  std::vector<CNetworkAdapter> adapters;
  ASSERT_EQ(EnumNetworkAdapters(adapters), 0u);
  for (const auto& adapter : adapters) {
    EXPECT_NE(adapter.GetAdapterName(), "lo");
    EXPECT_NE(adapter.GetAdapterType(), 24u);
    EXPECT_EQ(adapter.GetNumIpAddrs() > 0, !adapter.GetIpAddr(0).empty());
  }
}

TEST(ClientResources, TheProgramCarriesItsTemplatesMenusAndPictures) {
  platform::ui::testing::App();
  auto pack = OwnResources();
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->module(), "zvPopup");
  for (uint32_t id : {100u, 102u, 331u, 382u}) EXPECT_TRUE(pack->LoadDialog(id)) << id;
  auto adapters = pack->LoadDialog(382);
  ASSERT_TRUE(adapters);
  // Compared by position, so moving a control within the template fails this test even when its id
  // and kind stay the same.
  std::vector<std::pair<uint32_t, ControlKind>> expected = {
      {1186, ControlKind::Label},  {1000, ControlKind::ListView}, {1150, ControlKind::CheckBox},
      {1151, ControlKind::Button}, {1152, ControlKind::Button},   {1153, ControlKind::Button},
      {1, ControlKind::DefaultButton}, {2, ControlKind::Button}};
  ASSERT_EQ(adapters->controls.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(adapters->controls[i].id, expected[i].first);
    EXPECT_EQ(adapters->controls[i].kind, expected[i].second);
  }
  auto progress = pack->LoadDialog(331);
  ASSERT_TRUE(progress);
  // Compared with the whole constant, so every bit of the style has to be set and not just one of
  // them.
  EXPECT_EQ(progress->controls[0].style & kSsRight, kSsRight);

  auto tray = pack->LoadMenu(129);
  ASSERT_TRUE(tray);
  ASSERT_EQ(tray->items().size(), 1u);
  ASSERT_TRUE(tray->items()[0].popup);
  const auto& items = tray->items()[0].popup->items();
  // Positions count separators and submenus as well as commands: item 4 is a separator and item 16
  // opens a submenu, so inserting an entry shifts the indexes below.
  ASSERT_EQ(items.size(), 21u);
  EXPECT_EQ(items[15].command, 32775u);
  EXPECT_EQ(items[20].command, 32780u);
  EXPECT_TRUE(items[4].flags & kMenuSeparator);
  EXPECT_EQ(items[16].popup->items().size(), 5u);
  for (uint32_t bitmap : {277u, 258u, 178u, 257u, 273u, 272u, 279u, 181u, 175u, 179u, 182u, 289u, 290u, 177u, 259u,
                          400u, 326u, 282u}) {
    auto picture = pack->LoadImage("bitmap", bitmap);
    ASSERT_TRUE(picture) << bitmap;
    EXPECT_EQ(picture->width(), 16);
  }
  auto balloon = pack->LoadMenu(307);
  ASSERT_TRUE(balloon);
  EXPECT_EQ(balloon->items()[0].popup->items().size(), 16u);  // twelve commands, four separators
  for (uint32_t icon : {238u, 335u}) EXPECT_TRUE(pack->LoadImage("icon", icon)) << icon;
  ASSERT_NE(pack->String(30721), nullptr);
  // The same text as the caption of the box that asks for an adapter.
  EXPECT_EQ(*pack->String(30721), "Network Adapter Options");
}

}  // namespace
