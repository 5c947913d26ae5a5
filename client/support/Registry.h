// The desktop client's registry access: a static reader and writer, a key-bound helper and the local SIP
// server's writer. Nothing here creates a key: a value is written only under a key its component has made.
#pragma once

#include <string>

#include "platform/registry/registry.h"
#include "platform/ui/foreground.h"

using HKEY = platform::RegRoot;
inline constexpr HKEY HKEY_LOCAL_MACHINE = platform::RegRoot::LocalMachine;
inline constexpr HKEY HKEY_USERS = platform::RegRoot::Users;

class CRegistry {
 public:
  // The text of a REG_SZ value (up to its first NUL); false and an empty output when key or value is missing,
  // the value is of another type or longer than the reader's buffer.
  static bool GetValue(HKEY root, const char* subKey, const char* name, std::string& out);
  // At most 4 bytes; 0 when read, -1 when the key cannot be opened, else the system status (out is then 0).
  static long GetValue(HKEY root, const char* subKey, const char* name, unsigned long* out);
  // -1 for a null argument or a key that cannot be opened; the key is never created.
  static long SetValue(HKEY root, const char* subKey, const char* name, const char* text, int expandable);
  static long SetValue(HKEY root, const char* subKey, const char* name, unsigned long value);

  // The underlying reader: 0 only for a REG_SZ value; size is in and out (bytes, NUL included).
  static long ReadString(HKEY root, const char* subKey, const char* name, char* buffer, unsigned long* size);

  static constexpr unsigned long kTextBufferSize = 4096;
};

class CRegistryHelper {
 public:
  CRegistryHelper(HKEY root, const char* subKey) : root_(root), subKey_(subKey ? subKey : "") {}
  unsigned long GetValue(const char* name, unsigned long defaultValue);
  std::string GetStringValue(const char* name, const char* defaultValue);
  long SetStringValue(const char* name, const char* text, int expandable);

 private:
  HKEY root_;
  std::string subKey_;
};

// Writers for the local SIP server's own key (opened, never created). The open status, else the write status.
long SetReg(const char* name, unsigned long value);
long SetReg(const char* name, const char* text);

std::string __intToStr(long value);

// The window the user works in, of any program; none when there is none or it is the tray host.
void getForeGroundWindow(platform::ui::ForeignWindow& window);

// A key wrapper offered beside the reader.
class CRegistryKey {
 public:
  CRegistryKey() = default;
  ~CRegistryKey() { Close(); }
  CRegistryKey(const CRegistryKey&) = delete;
  CRegistryKey& operator=(const CRegistryKey&) = delete;

  long Open(HKEY parent, const char* subKey, uint32_t access = platform::KEY_ALL_ACCESS);
  long Create(HKEY parent, const char* subKey, uint32_t access = platform::KEY_ALL_ACCESS, bool* created = nullptr);
  long Close();
  bool IsOpen() const { return key_.IsOpen(); }

  long QueryValue(unsigned long& out, const char* name) const;
  long QueryValue(std::string& out, const char* name, bool expand = false) const;
  long QueryValue(void* data, const char* name, unsigned long* size) const;
  long SetValue(const char* text, const char* name, bool expandable = false) const;
  static long SetValue(HKEY parent, const char* subKey, const char* text, const char* name);
  long SetKeyValue(const char* subKey, const char* text, const char* name) const;
  long RecurseDeleteKey(const char* subKey) const;
  long DeleteSubKey(const char* subKey) const;
  long RegEnumStringValues(std::vector<std::string>& names, std::vector<std::string>* data) const;
  long GetCountChildren(unsigned long& subKeys, unsigned long& values) const;

 private:
  platform::RegKey key_;
};
