#include "platform/loop/window.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace {

struct WindowTable {
  // Posts hold the lock shared while they run the poster, so unregistering waits for them.
  std::shared_mutex lock;
  std::unordered_map<platform::WindowHandle, platform::WindowPoster> windows;
  uint32_t last = 0;
};

}  // namespace

// Libraries that compile this layer in would otherwise each keep a table of their own, and a window
// registered by the program could not be reached from a library. The one symbol that is visible lets the
// dynamic linker bind every copy to the same table.
extern "C" __attribute__((visibility("default"))) void* zv_platform_window_table() {
  // Never destroyed: library threads may still post while the program's statics are torn down at exit.
  static WindowTable* table = new WindowTable;
  return table;
}

namespace platform {
namespace {

WindowTable& Table() { return *static_cast<WindowTable*>(zv_platform_window_table()); }

}  // namespace

WindowHandle RegisterWindow(WindowPoster poster) {
  if (!poster) return 0;
  WindowTable& table = Table();
  std::unique_lock guard(table.lock);
  if (table.last == UINT32_MAX) return 0;  // never hand out a handle twice
  WindowHandle handle = ++table.last;
  table.windows.emplace(handle, std::move(poster));
  return handle;
}

void UnregisterWindow(WindowHandle window) {
  if (window == 0) return;
  WindowTable& table = Table();
  WindowPoster gone;
  {
    std::unique_lock guard(table.lock);
    auto it = table.windows.find(window);
    if (it == table.windows.end()) return;
    gone = std::move(it->second);
    table.windows.erase(it);
  }
  // gone is destroyed here, outside the lock, in case its captures unregister windows themselves.
}

bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  WindowTable& table = Table();
  std::shared_lock guard(table.lock);
  auto it = table.windows.find(window);
  if (it == table.windows.end()) return false;
  return it->second(message, wparam, lparam);
}

bool IsWindow(WindowHandle window) {
  WindowTable& table = Table();
  std::shared_lock guard(table.lock);
  return table.windows.count(window) != 0;
}

}  // namespace platform
