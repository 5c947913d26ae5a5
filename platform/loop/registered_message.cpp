/*
 * Gives each message name a number that stays the same for the life of the process. The first
 * request for a name takes the next free number, and later ones find it in a table guarded by one
 * lock; entries are never removed.
 */
#include "platform/loop/registered_message.h"

#include <map>
#include <mutex>
#include <string>

namespace platform {

namespace {

// Names compare without case, as the window system compares them.
struct CaseBlindLess {
  bool operator()(const std::string& a, const std::string& b) const {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
      unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
      // Only ASCII letters are folded; other bytes compare by value, whatever the locale.
      if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
      if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};

struct Table {
  std::mutex lock;
  std::map<std::string, uint32_t, CaseBlindLess> numbers;
  uint32_t next = kFirstRegisteredMessage;
};

Table& TheTable() {
  static Table* table = new Table;  // registrations may run from static constructors and destructors
  return *table;
}

}  // namespace

uint32_t RegisterWindowMessage(const char* name) {
  if (!name || !*name) return 0;
  Table& table = TheTable();
  std::lock_guard<std::mutex> guard(table.lock);
  auto found = table.numbers.find(name);
  if (found != table.numbers.end()) return found->second;
  // Once the range is used up new names get 0, while known names have already been answered above.
  if (table.next > kLastRegisteredMessage) return 0;
  uint32_t number = table.next++;
  table.numbers.emplace(name, number);
  return number;
}

}  // namespace platform
