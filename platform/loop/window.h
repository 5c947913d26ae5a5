// Windows of this process as 32-bit handles, and posting messages to them. A window's owner registers it
// with a function that queues a message onto the owner's thread; anyone may post through the handle until
// the owner unregisters it. Handles are never reused, so a stale handle can never reach a newer window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <typeinfo>

namespace platform {

using WindowHandle = uint32_t;  // 0 is no window

// Queues (message, wparam, lparam) for the window's thread; false when the queue refuses it.
using WindowPoster = std::function<bool(uint32_t message, uintptr_t wparam, intptr_t lparam)>;

// A new handle for a window whose messages poster queues; 0 when poster is empty or the handles ran out.
WindowHandle RegisterWindow(WindowPoster poster);
// The window is gone: later posts fail. When this returns no post to the window is still running, so the
// poster's queue may be destroyed.
void UnregisterWindow(WindowHandle window);
// Queues a message for the window without waiting for it to be handled; false for a gone or unknown
// window or when its queue refuses the message.
bool PostWindowMessage(WindowHandle window, uint32_t message, uintptr_t wparam = 0, intptr_t lparam = 0);
bool IsWindow(WindowHandle window);

namespace detail {
using PostedDeleter = void (*)(void* object);
bool PostOwned(WindowHandle window, uint32_t message, void* object, const std::type_info& type, PostedDeleter free,
               intptr_t lparam);
void* TakeOwned(WindowHandle window, uintptr_t wparam, const std::type_info& type);
}  // namespace detail

// Posts a message whose wparam carries a heap object. Once the post succeeds the object is the receiver's, which
// takes it with TakePostedObject; when the post fails it is deleted here. An object the receiver never takes is
// deleted when the window is unregistered, so nothing queued for a window outlives it.
template <typename T>
bool PostOwnedMessage(WindowHandle window, uint32_t message, std::unique_ptr<T> object, intptr_t lparam = 0) {
  if (!object) return false;
  if (!detail::PostOwned(window, message, object.get(), typeid(T),
                         [](void* posted) { delete static_cast<T*>(posted); }, lparam)) {
    return false;
  }
  object.release();  // the receiver's now
  return true;
}

// The object a PostOwnedMessage of type T to window carried in wparam; null when wparam carries none of that type
// (or it was taken already, or the window is gone).
template <typename T>
std::unique_ptr<T> TakePostedObject(WindowHandle window, uintptr_t wparam) {
  return std::unique_ptr<T>(static_cast<T*>(detail::TakeOwned(window, wparam, typeid(T))));
}

// Objects posted to window and not yet taken.
size_t PostedObjectsPending(WindowHandle window);

// Registers a window for as long as the object lives.
class WindowRegistration {
 public:
  explicit WindowRegistration(WindowPoster poster) : handle_(RegisterWindow(std::move(poster))) {}
  ~WindowRegistration() { UnregisterWindow(handle_); }
  WindowRegistration(const WindowRegistration&) = delete;
  WindowRegistration& operator=(const WindowRegistration&) = delete;
  WindowHandle handle() const { return handle_; }

 private:
  WindowHandle handle_;
};

}  // namespace platform
