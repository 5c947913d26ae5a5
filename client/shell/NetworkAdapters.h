// The machine's network adapters as the client sees them (name, hardware address, addresses, name servers),
// and the dialog in which the user checks and orders the adapters the local SIP server prefers; their MAC
// texts are kept in "PreferredMacAddresses" of the server's key, joined by ";".
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "platform/net/net.h"
#include "platform/ui/message_window.h"

class IXKULanguage;
namespace xku {
class ResourcePack;
}

struct _IPINFO {
  std::string IpAddress;
  std::string IpMask;
};
using StringArray = std::vector<std::string>;
using CIpInfoArray = std::vector<_IPINFO>;

// Where adapters come from: the system, or a test's list.
class AdapterSource {
 public:
  virtual ~AdapterSource() = default;
  // 0 with the adapters (loopback ones left out), else an error code.
  virtual uint32_t List(std::vector<platform::NetworkAdapter>& adapters) = 0;
  virtual StringArray NameServers() = 0;
};
AdapterSource& SystemAdapterSource();
// The source EnumNetworkAdapters asks; null brings back the system's.
void SetAdapterSource(AdapterSource* source);

class CNetworkAdapter {
 public:
  // Fills the object from the record; false for none. Linux keeps no DHCP, WINS or lease data: those stay
  // empty or 0.
  bool SetupAdapterInfo(const platform::NetworkAdapter* record, const StringArray& nameServers = {});

  std::string GetAdapterName() const { return m_name; }
  std::string GetAdapterDescription() const { return m_description; }
  uint32_t GetAdapterIndex() const { return m_index; }
  uint32_t GetAdapterType() const { return m_type; }
  bool IsDhcpUsed() const { return m_dhcpEnabled != 0; }
  std::string GetDchpAddr() const { return m_dhcpServer; }
  bool IsWinsUsed() const { return m_winsUsed != 0; }
  std::string GetPrimaryWinsServer() const { return m_primaryWins; }
  std::string GetSecondaryWinsServer() const { return m_secondaryWins; }
  uint32_t GetLeaseObtained() const { return m_leaseObtained; }
  uint32_t GetLeaseExpired() const { return m_leaseExpires; }
  _IPINFO GetCurrentIpAddress() const { return m_current; }
  int GetNumIpAddrs() const { return static_cast<int>(m_addresses.size()); }
  std::string GetIpAddr(int i) const;
  std::string GetSubnetForIpAddr(int i) const;
  int GetNumDnsAddrs() const { return static_cast<int>(m_dns.size()); }
  std::string GetDnsAddr(int i) const;
  int GetNumGatewayAddrs() const { return static_cast<int>(m_gateways.size()); }
  std::string GetGatewayAddr(int i) const;
  // Two upper-case hex digits a byte, joined by separator (none: nothing between them).
  std::string GetAdapterAddress(const char* separator = nullptr) const;

  static std::string GetAdapterTypeString(uint32_t type);
  bool IsValiddAdapterType() const;
  // Leases are the system's business here: both report failure.
  bool ReleaseAddress() { return false; }
  bool RenewAddress() { return false; }

 private:
  std::string m_name, m_description, m_primaryWins, m_secondaryWins, m_dhcpServer;
  _IPINFO m_current{"0.0.0.0", "0.0.0.0"};
  uint32_t m_index = 0, m_type = 0, m_dhcpEnabled = 0, m_winsUsed = 0;
  StringArray m_dns;
  CIpInfoArray m_addresses;
  StringArray m_gateways;
  uint32_t m_leaseObtained = 0, m_leaseExpires = 0;
  uint8_t m_address[8] = {};
  uint32_t m_addressLength = 0;
};

// 0 with every adapter, else the error code with none.
uint32_t EnumNetworkAdapters(std::vector<CNetworkAdapter>& adapters);

struct MACAddress {
  std::string mac, name, address, other;
  bool flag = false;
};

constexpr uint32_t IDD_NETWORK_ADAPTERS = 382;
constexpr uint32_t IDC_ADAPTER_LIST = 1000;
constexpr uint32_t IDC_CHECK_ALL = 1150;
constexpr uint32_t IDC_BUTTON_MOVEUP = 1151;
constexpr uint32_t IDC_BUTTON_MOVEDOWN = 1152;
constexpr uint32_t IDC_BUTTON_ADAPTER_REFRESH = 1153;
constexpr uint32_t IDS_SELECT_ONE_ADAPTER = 30720;
constexpr uint32_t IDS_NETWORK_ADAPTER_OPTIONS = 30721;

class CNetworkAdapters : public platform::ui::MessageWindow {
 public:
  CNetworkAdapters();
  ~CNetworkAdapters() override;

  // The window from template 382 of the resource module, or from the template given; hidden.
  bool Create(xku::ResourcePack* module, HWND parent = HWND{});
  bool Create(const platform::ui::DialogTemplate& dialog, HWND parent = HWND{});
  void SetLanguage(IXKULanguage* language) { m_language = language; }

  static void getNetworkCard(const char* address, MACAddress& card);
  void addAllAdapters(const char* preferred);
  void addAllAdapters();
  static void getPreferredMACs(const char* text, std::vector<MACAddress>& list);
  static bool isAdded(const char* mac, const std::vector<MACAddress>& list);
  void addAdapter(const char* name, const char* mac, const char* address, const char* other);
  void removeAllAdapters();
  bool saveConfiguration();
  void SelectAndFocus(QWidget* list, int row);
  void moveItem(QWidget* list, int from, int to);

  QWidget* List() const;
  const std::vector<CNetworkAdapter>& Adapters() const { return m_adapters; }

 protected:
  const platform::ui::MessageMap& GetMessageMap() const override { return m_map; }
  virtual void OnInitDialog();
  virtual void OnOK();
  virtual void OnCancel() { OnOK(); }
  void OnClose() { OnOK(); }
  void OnButtonMoveup();
  void OnButtonMovedown();
  void OnCheckAll();
  void OnButtonAdapterRefresh() { addAllAdapters(); }
  void OnShowWindow(bool show);
  void OnDestroy() { removeAllAdapters(); }

  platform::ui::MessageMap m_map;

 private:
  std::u16string Text(uint32_t id, const char16_t* fallback);
  std::vector<CNetworkAdapter> m_adapters;
  std::list<MACAddress> m_records;  // a row's item data points at its record
  std::string m_preferred;
  IXKULanguage* m_language = nullptr;
};
