/*
 * Turns the records of an AdapterSource into CNetworkAdapter objects and shows them as rows of a
 * check list, the preferred ones first. The dialog and getNetworkCard both go through
 * EnumNetworkAdapters, which asks the source set at that moment. Filling the list reads the stored
 * MAC texts, orders the rows by them and checks the matches; from then on row order and check
 * marks are the state the user edits, and saveConfiguration turns them back into the stored text.
 * Each row's item data points into m_records, so the rows have to go before the records.
 */
#include "client/shell/NetworkAdapters.h"

#include <QAbstractButton>
#include <QWidget>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "client/support/Registry.h"
#include "client/support/ZvLoggerUtil.h"
#include "language/IXKULanguage.h"
#include "language/ResourcePack.h"
#include "platform/ui/controls.h"

using namespace platform::ui;

namespace {

constexpr const char* kServerKey = "SOFTWARE\\Kestrin Systems\\zvLocalSipServer";
constexpr const char* kPreferredValue = "PreferredMacAddresses";

// List reports 0 in every case, so with this source an empty result means that no adapter was
// found, not that the query failed.
class SystemSource : public AdapterSource {
 public:
  uint32_t List(std::vector<platform::NetworkAdapter>& adapters) override {
    adapters = platform::ListNetworkAdapters();
    return 0;
  }
  StringArray NameServers() override { return platform::ResolverNameServers(); }
};

// Returned by reference so that SetAdapterSource can assign through it. The pointer is not owned:
// a source that is set must live until another one, or null, replaces it.
AdapterSource*& CurrentSource() {
  static AdapterSource* source = nullptr;
  return source;
}

// Compares byte by byte without regard to case, so "0a-1b" equals "0A-1B", but "0A:1B" does not,
// as separators must match. The casts are needed because toupper is undefined for negative char
// values.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// Widens each char on its own and decodes nothing, so it suits ASCII text such as MAC and IP
// addresses.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::string At(const StringArray& texts, int i) {
  return i >= 0 && i < static_cast<int>(texts.size()) ? texts[static_cast<size_t>(i)] : std::string();
}

}  // namespace

AdapterSource& SystemAdapterSource() {
  static SystemSource source;
  return source;
}

void SetAdapterSource(AdapterSource* source) { CurrentSource() = source; }

static AdapterSource& Source() { return CurrentSource() ? *CurrentSource() : SystemAdapterSource(); }

// Can be called again on the same object: the addresses are cleared and the hardware bytes zeroed
// before they are filled. Without a record the object keeps what it had.
bool CNetworkAdapter::SetupAdapterInfo(const platform::NetworkAdapter* record, const StringArray& nameServers) {
  if (!record) return false;
  m_name = record->name;
  m_description = record->name;  // the interface name is all the system tells
  m_index = static_cast<uint32_t>(record->index);
  m_type = record->mac.size() == 6 ? 6 : 1;  // Ethernet-like hardware, else "Other"
  m_addresses.clear();
  for (size_t i = 0; i < record->ipv4.size(); ++i) {
    m_addresses.push_back(_IPINFO{record->ipv4[i], i < record->ipv4Masks.size() ? record->ipv4Masks[i] : "0.0.0.0"});
  }
  m_current = m_addresses.empty() ? _IPINFO{"0.0.0.0", "0.0.0.0"} : m_addresses.front();
  // Cut to the eight bytes m_address can hold, so that the copy below stays inside it. A six-byte
  // MAC gives length 6 and leaves the last two bytes 0.
  m_addressLength = static_cast<uint32_t>(std::min<size_t>(record->mac.size(), sizeof m_address));
  std::fill(std::begin(m_address), std::end(m_address), 0);
  std::copy_n(record->mac.begin(), m_addressLength, m_address);
  m_dns = nameServers;
  return true;
}

std::string CNetworkAdapter::GetIpAddr(int i) const {
  return i >= 0 && i < GetNumIpAddrs() ? m_addresses[static_cast<size_t>(i)].IpAddress : std::string();
}

std::string CNetworkAdapter::GetSubnetForIpAddr(int i) const {
  return i >= 0 && i < GetNumIpAddrs() ? m_addresses[static_cast<size_t>(i)].IpMask : std::string();
}

std::string CNetworkAdapter::GetDnsAddr(int i) const { return At(m_dns, i); }
std::string CNetworkAdapter::GetGatewayAddr(int i) const { return At(m_gateways, i); }

// The bytes 0A 1B with "-" give "0A-1B". The dialog stores and compares the "-" form, so another
// separator there would no longer match saved preferences.
std::string CNetworkAdapter::GetAdapterAddress(const char* separator) const {
  std::string text;
  char pair[3];
  for (uint32_t i = 0; i < m_addressLength; ++i) {
    if (i > 0 && separator) text += separator;
    std::snprintf(pair, sizeof pair, "%02X", m_address[i]);
    text += pair;
  }
  return text;
}

std::string CNetworkAdapter::GetAdapterTypeString(uint32_t type) {
  switch (type) {
    case 1: return "Other";
    case 6: return "Ethernet";
    case 9: return "Token Ring";
    case 15: return "FDDI";
    case 23: return "PPP";
    case 24: return "Loopback";
    case 28: return "SLIP";
    case 71: return "Ethernet Wireless On Vista";
  }
  // The longest text, with eight hex digits and a negative decimal of eleven characters, takes 45
  // characters, so 64 are enough.
  char text[64];
  std::snprintf(text, sizeof text, "Invalid Adapter Type 0x%x (%d)", type, static_cast<int>(type));
  return text;
}

// Narrower than GetAdapterTypeString: 71 has a name there but gives false here. The types
// SetupAdapterInfo sets, 6 and 1, both pass; the 0 of an object not yet filled does not.
bool CNetworkAdapter::IsValiddAdapterType() const {
  switch (m_type) {
    case 1: case 6: case 9: case 15: case 23: case 24: case 28: return true;
  }
  return false;
}

uint32_t EnumNetworkAdapters(std::vector<CNetworkAdapter>& adapters) {
  adapters.clear();
  std::vector<platform::NetworkAdapter> records;
  AdapterSource& source = Source();
  if (uint32_t error = source.List(records)) return error;
  // Asked once, after the list has succeeded, and given to each adapter alike, since the source
  // does not tell name servers by adapter.
  StringArray servers = source.NameServers();
  for (const auto& record : records) {
    CNetworkAdapter adapter;
    adapter.SetupAdapterInfo(&record, servers);
    adapters.push_back(std::move(adapter));
  }
  return 0;
}

// Cancel and close both end in OnOK, so each way out saves the choice and is held back while
// nothing is checked. The lambdas call the virtual handlers through this, so a derived dialog's
// overrides are used.
CNetworkAdapters::CNetworkAdapters() : m_map(&m_baseMap) {
  m_map.On(kMsgInitDialog, [this](WPARAM, LPARAM) { OnInitDialog(); return intptr_t{1}; })
      .OnCommand(IDC_BUTTON_MOVEUP, [this](uint32_t) { OnButtonMoveup(); })
      .OnCommand(IDC_CHECK_ALL, [this](uint32_t) { OnCheckAll(); })
      .OnCommand(IDC_BUTTON_MOVEDOWN, [this](uint32_t) { OnButtonMovedown(); })
      .OnCommand(IDC_BUTTON_ADAPTER_REFRESH, [this](uint32_t) { OnButtonAdapterRefresh(); })
      .OnCommand(kIdOk, [this](uint32_t) { OnOK(); })
      .OnCommand(kIdCancel, [this](uint32_t) { OnCancel(); })
      .On(kMsgDestroy, [this](WPARAM, LPARAM) { OnDestroy(); return intptr_t{0}; })
      .On(kMsgShowWindow, [this](WPARAM shown, LPARAM) { OnShowWindow(shown != 0); return intptr_t{0}; })
      .On(kMsgClose, [this](WPARAM, LPARAM) { OnClose(); return intptr_t{0}; });
}

// The window has to go while m_map, m_records and m_adapters still exist, as OnDestroy works on
// them; the base class's destructor runs only after they are gone.
CNetworkAdapters::~CNetworkAdapters() { Destroy(); }

bool CNetworkAdapters::Create(xku::ResourcePack* module, HWND parent) {
  if (!module) return false;
  auto dialog = module->LoadDialog(IDD_NETWORK_ADAPTERS);
  return dialog && Create(*dialog, parent);
}

bool CNetworkAdapters::Create(const DialogTemplate& dialog, HWND parent) { return CreateFromTemplate(dialog, parent); }

QWidget* CNetworkAdapters::List() const { return ControlOf(GetHandle(), IDC_ADAPTER_LIST); }

void CNetworkAdapters::OnInitDialog() {
  QWidget* list = List();
  // The new styles are added to those the list already has; the check boxes among them hold the
  // user's choice.
  ListSetExtendedStyle(list, ListGetExtendedStyle(list) | kLvsExCheckBoxes | kLvsExFullRowSelect |
                                 kLvsExHeaderDragDrop);
  // The addresses keep their widths; the name takes what they leave of the list (at most its own width), so that
  // every column lies inside the list.
  constexpr int kMacWidth = 150, kIpWidth = 90, kNameWidth = 250;
  const int inside = list ? list->contentsRect().width() : kNameWidth + kMacWidth + kIpWidth;
  // A list 400 wide leaves 400 - 150 - 90 = 160 for the name; one of 600 would leave 360 and is
  // held to 250, and one of 200 would leave -40 and gets 40.
  ListInsertColumn(list, 0, u"Name", kLvcfmtLeft, std::clamp(inside - kMacWidth - kIpWidth, 40, kNameWidth));
  ListInsertColumn(list, 1, u"MAC Address", kLvcfmtLeft, kMacWidth);
  ListInsertColumn(list, 2, u"IP Address", kLvcfmtLeft, kIpWidth);
  addAllAdapters();
}

// Enumerates afresh and needs no dialog. The card is written only on a match, so the caller should
// pass an empty one to tell "not found" from an earlier result.
void CNetworkAdapters::getNetworkCard(const char* address, MACAddress& card) {
  // No address is the local hub's answer: it is reached through loopback, which is no adapter of the list (an
  // adapter without an address is one that is down, never the one in use).
  if (!address || !*address) return;
  std::vector<CNetworkAdapter> adapters;
  EnumNetworkAdapters(adapters);
  for (const auto& adapter : adapters) {
    // Only an adapter's first address is compared; the first adapter that matches wins.
    if (SameText(adapter.GetIpAddr(0), address)) {
      card.address = adapter.GetIpAddr(0);
      card.mac = adapter.GetAdapterAddress("-");
      card.name = adapter.GetAdapterDescription();
      return;
    }
  }
}

void CNetworkAdapters::addAllAdapters() {
  std::string preferred;
  CRegistry::GetValue(HKEY_LOCAL_MACHINE, kServerKey, kPreferredValue, preferred);
  addAllAdapters(preferred.c_str());
}

// Rows come in two passes. With "B;A" stored and the adapters A, B and C present, the list shows B
// and A checked, then C unchecked. A stored MAC with no adapter present gets no row, so the next
// save drops it.
void CNetworkAdapters::addAllAdapters(const char* preferred) {
  removeAllAdapters();
  uint32_t result = EnumNetworkAdapters(m_adapters);
  m_preferred = preferred ? preferred : "";
  std::vector<MACAddress> wanted;
  if (preferred && *preferred) getPreferredMACs(preferred, wanted);
  for (size_t i = 0; i < wanted.size(); ++i) {
    ZvLoggerUtil::Debug("[CNetworkAdapters::addAllAdapters]: Preferred Adapter #%d: %s (%s)", static_cast<int>(i + 1),
                        wanted[i].mac.c_str(), wanted[i].flag ? "TRUE" : "FALSE");
  }
  if (result != 0) return;
  for (auto& entry : wanted) {
    if (entry.flag) continue;
    for (const auto& adapter : m_adapters) {
      std::string mac = adapter.GetAdapterAddress("-");
      ZvLoggerUtil::Debug("[CNetworkAdapters::addAllAdapters]: '%s' == '%s'", mac.c_str(), entry.mac.c_str());
      // The loop does not stop at a match, so adapters that share a MAC are all added and checked.
      if (!SameText(mac, entry.mac)) continue;
      addAdapter(adapter.GetAdapterDescription().c_str(), mac.c_str(), adapter.GetIpAddr(0).c_str(), "");
      // addAdapter appends, so the row just made is the last one.
      ListSetCheck(List(), ListGetItemCount(List()) - 1, true);
      entry.flag = true;
      ZvLoggerUtil::Debug("[CNetworkAdapters::addAllAdapters]: '%s' is added", mac.c_str());
    }
  }
  for (const auto& adapter : m_adapters) {
    std::string mac = adapter.GetAdapterAddress("-");
    if (isAdded(mac.c_str(), wanted)) continue;
    addAdapter(adapter.GetAdapterDescription().c_str(), mac.c_str(), adapter.GetIpAddr(0).c_str(), "");
  }
}

// Empty parts are skipped: "A;;B" and "A;B;" both give A and B. The flags start false and are set
// once a row has been added for the MAC.
void CNetworkAdapters::getPreferredMACs(const char* text, std::vector<MACAddress>& list) {
  list.clear();
  if (!text) return;
  std::string all = text;
  size_t start = 0;
  while (start <= all.size()) {
    size_t end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    if (end > start) list.push_back(MACAddress{all.substr(start, end - start), "", "", "", false});
    start = end + 1;
  }
}

// Tells whether the entry's flag is set, not whether the MAC is in the list: a listed MAC with a
// false flag counts as not added. The first entry that matches decides.
bool CNetworkAdapters::isAdded(const char* mac, const std::vector<MACAddress>& list) {
  if (!mac) return false;
  for (const auto& entry : list) {
    if (SameText(entry.mac, mac)) return entry.flag;
  }
  return false;
}

void CNetworkAdapters::addAdapter(const char* name, const char* mac, const char* address, const char* other) {
  if (!name || !mac || !address || !other) return;
  QWidget* list = List();
  if (!list) return;
  // The record must be stored before its address is taken for the item data. m_records is a
  // std::list because its elements stay in place as more are added; a vector could move them and
  // leave the rows pointing at freed memory.
  m_records.push_back(MACAddress{mac, name, address, other, false});
  int row = ListInsertItem(list, ListGetItemCount(list), Wide(name));
  ListSetItemText(list, row, 1, Wide(mac));
  ListSetItemText(list, row, 2, Wide(address));
  ListSetItemData(list, row, reinterpret_cast<uintptr_t>(&m_records.back()));
}

// Rows first, since their item data points at the records cleared next.
void CNetworkAdapters::removeAllAdapters() {
  ListDeleteAllItems(List());
  m_records.clear();
  m_adapters.clear();
}

// Joins the checked rows from top to bottom, so row order is the order of preference. With nothing
// checked it returns false and leaves the stored value as it was.
bool CNetworkAdapters::saveConfiguration() {
  QWidget* list = List();
  std::string text;
  for (int row = 0; row < ListGetItemCount(list); ++row) {
    if (!ListGetCheck(list, row)) continue;
    const auto* record = reinterpret_cast<const MACAddress*>(ListGetItemData(list, row));
    if (record) text += record->mac + ";";
  }
  if (text.empty()) return false;
  text.pop_back();
  SetReg(kPreferredValue, text.c_str());
  return true;
}

void CNetworkAdapters::SelectAndFocus(QWidget* list, int row) {
  if (!list) return;
  list->setFocus();
  ListSelectRow(list, row);
  ListEnsureVisible(list, row);
}

// Deleting comes first, so "to" counts in the shortened list: moving B from 1 to 2 in A B C D
// leaves A C D, and the insert gives A C B D. The check mark goes with the deleted row, so the
// record's flag carries it over; the record itself stays in m_records.
void CNetworkAdapters::moveItem(QWidget* list, int from, int to) {
  auto* record = reinterpret_cast<MACAddress*>(ListGetItemData(list, from));
  if (!record) return;
  record->flag = ListGetCheck(list, from);
  ListDeleteItem(list, from);
  int row = ListInsertItem(list, to, Wide(record->name));
  ListSetItemText(list, row, 1, Wide(record->mac));
  ListSetItemText(list, row, 2, Wide(record->address));
  ListSetItemData(list, row, reinterpret_cast<uintptr_t>(record));
  ListSetCheck(list, row, record->flag);
  SelectAndFocus(list, row);
}

void CNetworkAdapters::OnButtonMoveup() {
  QWidget* list = List();
  int row = ListGetNextSelected(list);
  if (row < 0) return;
  // The top row cannot go higher; it is only selected again and the focus returns from the button
  // to the list.
  if (row == 0) SelectAndFocus(list, 0);
  else moveItem(list, row, row - 1);
}

void CNetworkAdapters::OnButtonMovedown() {
  QWidget* list = List();
  int row = ListGetNextSelected(list);
  if (row < 0) return;
  int last = ListGetItemCount(list) - 1;
  // Stopping at the last row keeps row + 1 a valid place for moveItem.
  if (row == last) SelectAndFocus(list, last);
  else moveItem(list, row, row + 1);
}

// Each row takes the box's state, so clearing the box unchecks rows the user had checked singly.
void CNetworkAdapters::OnCheckAll() {
  QWidget* box = ControlOf(GetHandle(), IDC_CHECK_ALL);
  auto* check = qobject_cast<QAbstractButton*>(box);
  bool all = check && check->isChecked();
  QWidget* list = List();
  for (int row = 0; row < ListGetItemCount(list); ++row) ListSetCheck(list, row, all);
}

// Selecting row 0 gives the move buttons a row to work on from the start.
void CNetworkAdapters::OnShowWindow(bool) { SelectAndFocus(List(), 0); }

// The fallback serves when there is no language object or it gives null. It must not be null
// itself, as a string is built from it.
std::u16string CNetworkAdapters::Text(uint32_t id, const char16_t* fallback) {
  if (m_language) {
    if (const char16_t* text = m_language->GetString(id, fallback)) return text;
  }
  return fallback;
}

// The dialog ends only after a save; otherwise the message is shown and the window stays open for
// another try.
void CNetworkAdapters::OnOK() {
  if (saveConfiguration()) {
    EndDialog(kIdOk);
    return;
  }
  MessageBox(GetHandle(), Text(IDS_SELECT_ONE_ADAPTER, u"Please select at least one adapter"),
             Text(IDS_NETWORK_ADAPTER_OPTIONS, u"Network Adapter Options"), kMbOk);
}
