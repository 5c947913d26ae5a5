#include "platform/loop/window.h"

#include <mutex>
#include <shared_mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace {

// An object that a post carries, until its receiver takes it.
struct PostedObject {
  platform::WindowHandle window = 0;
  std::type_index type = typeid(void);
  platform::detail::PostedDeleter free = nullptr;
};

struct WindowTable {
  // Posts hold the lock shared while they run the poster, so unregistering waits for them.
  std::shared_mutex lock;
  std::unordered_map<platform::WindowHandle, platform::WindowPoster> windows;
  uint32_t last = 0;
  std::mutex postedLock;  // taken alone or inside lock, never the other way round
  std::unordered_map<void*, PostedObject> posted;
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
  std::vector<PostedObject> untaken;
  std::vector<void*> objects;
  {
    std::unique_lock guard(table.lock);
    auto it = table.windows.find(window);
    if (it == table.windows.end()) return;
    gone = std::move(it->second);
    table.windows.erase(it);
    std::lock_guard postedGuard(table.postedLock);
    for (auto p = table.posted.begin(); p != table.posted.end();) {
      if (p->second.window == window) {
        objects.push_back(p->first);
        untaken.push_back(p->second);
        p = table.posted.erase(p);
      } else {
        ++p;
      }
    }
  }
  // Objects still queued for the window are freed, and gone is destroyed, outside the lock, in case their
  // destructors or its captures unregister windows themselves.
  for (size_t i = 0; i < objects.size(); ++i) untaken[i].free(objects[i]);
}

bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  WindowTable& table = Table();
  std::shared_lock guard(table.lock);
  auto it = table.windows.find(window);
  if (it == table.windows.end()) return false;
  return it->second(message, wparam, lparam);
}

namespace detail {

bool PostOwned(WindowHandle window, uint32_t message, void* object, const std::type_info& type, PostedDeleter free,
               intptr_t lparam) {
  WindowTable& table = Table();
  std::shared_lock guard(table.lock);
  auto it = table.windows.find(window);
  if (it == table.windows.end()) return false;
  {
    // Recorded before the post: the receiver may take it before the poster returns.
    std::lock_guard postedGuard(table.postedLock);
    table.posted[object] = PostedObject{window, std::type_index(type), free};
  }
  if (it->second(message, reinterpret_cast<uintptr_t>(object), lparam)) return true;
  std::lock_guard postedGuard(table.postedLock);
  table.posted.erase(object);  // refused: the caller still owns it
  return false;
}

void* TakeOwned(WindowHandle window, uintptr_t wparam, const std::type_info& type) {
  WindowTable& table = Table();
  std::lock_guard postedGuard(table.postedLock);
  void* object = reinterpret_cast<void*>(wparam);
  auto it = table.posted.find(object);
  if (it == table.posted.end() || it->second.window != window || it->second.type != std::type_index(type)) {
    return nullptr;
  }
  table.posted.erase(it);
  return object;
}

}  // namespace detail

size_t PostedObjectsPending(WindowHandle window) {
  WindowTable& table = Table();
  std::lock_guard postedGuard(table.postedLock);
  size_t count = 0;
  for (const auto& entry : table.posted) count += entry.second.window == window;
  return count;
}

bool IsWindow(WindowHandle window) {
  WindowTable& table = Table();
  std::shared_lock guard(table.lock);
  return table.windows.count(window) != 0;
}

}  // namespace platform
