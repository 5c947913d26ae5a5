// The mail store's side of the tray window: the profile administration object it holds, the contact item a store
// search would give, and the phone-number match of such a search. Every call goes to the store's messaging entry
// points (platform/office/pim.h); on a machine without the store each fails at its first step.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A contact of the mail store, read as texts. The client reads only some of its fields; the others keep their
// places in the interface.
class IXKUContactItem {
 public:
  virtual ~IXKUContactItem() = default;
  virtual const char* GetField0() = 0;
  virtual const char* GetFirstName() = 0;
  virtual const char* GetLastName() = 0;
  virtual const char* GetCompanyName() = 0;
  virtual const char* GetDepartment() = 0;
  virtual const char* GetHomeTelephoneNumber() = 0;
  virtual const char* GetField6() = 0;
  virtual const char* GetBusinessTelephoneNumber() = 0;
  virtual const char* GetBusiness2TelephoneNumber() = 0;
  virtual const char* GetMobileTelephoneNumber() = 0;
  virtual const char* GetField10() = 0;
  virtual const char* GetEmail1Address() = 0;
  virtual const char* GetField12() = 0;
  virtual const char* GetField13() = 0;
  virtual const char* GetIMAddress() = 0;
  virtual const char* GetSMSAddress() = 0;
  virtual const char* GetField16() = 0;
  virtual const char* GetField17() = 0;
  virtual const char* GetField18() = 0;
  virtual const char* GetDisplayName() = 0;
};

// True when number equals one of the five others, letter case aside; false when any of the six is null.
bool MatchOutlookPhoneNumber(const char* number, const char* a, const char* b, const char* c, const char* d,
                             const char* e);

// Profile administration over a messaging session of the store. The default object never logs on.
class CMapiAdmin {
 public:
  CMapiAdmin() = default;
  CMapiAdmin(bool logon, unsigned long uiParam, char* profile, char* password, unsigned long flags);
  virtual ~CMapiAdmin();
  CMapiAdmin(const CMapiAdmin&) = delete;
  CMapiAdmin& operator=(const CMapiAdmin&) = delete;

  bool Logon(unsigned long uiParam, const char* profile, const char* password, unsigned long flags);
  bool GetPointers();
  bool IsLoggedOn() const { return m_loggedOn; }
  // The bytes as two lower-case hex digits each.
  static std::string ByteArrayToString(const unsigned char* bytes, int size);

 private:
  bool m_loggedOn = false;
  bool m_initialized = false;  // the store's messaging was started by Logon and is ended by the destructor
  uint32_t m_session = 0;
  std::vector<std::string> m_profiles;
};
