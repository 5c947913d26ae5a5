// Objects that can be kept in hash containers by their own equality and hash, and containers that lock
// themselves so that each single look-up, insertion and removal is atomic.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

class Containable {
 public:
  virtual ~Containable() = default;
  virtual const char* ContainableType() const = 0;
  virtual size_t Hash() const = 0;
  // 0 when equal, 1 when different, -1 when other is of another type.
  virtual int CompareTo(const Containable& other) const = 0;
  bool IsEqual(const Containable& other) const { return CompareTo(other) == 0; }
};

// A bag of borrowed objects, duplicates allowed, found by equality.
class LockedHashBag {
 public:
  void Insert(Containable* object) {
    std::lock_guard guard(lock_);
    items_.emplace(object->Hash(), object);
  }
  // The first object equal to probe, or null.
  Containable* Find(const Containable& probe) const {
    std::lock_guard guard(lock_);
    auto it = FindLocked(probe);
    return it == items_.end() ? nullptr : it->second;
  }
  // Takes out the first object equal to probe and returns it (null when none).
  Containable* Remove(const Containable& probe) {
    std::lock_guard guard(lock_);
    auto it = FindLocked(probe);
    if (it == items_.end()) return nullptr;
    Containable* found = it->second;
    items_.erase(it);
    return found;
  }
  // Takes out exactly this object.
  bool RemoveReference(const Containable* object) {
    std::lock_guard guard(lock_);
    auto range = items_.equal_range(object->Hash());
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second == object) {
        items_.erase(it);
        return true;
      }
    }
    return false;
  }
  // Removes the first object equal to probe and deletes it.
  bool Destroy(const Containable& probe) {
    Containable* found = Remove(probe);
    delete found;
    return found != nullptr;
  }
  size_t Count() const {
    std::lock_guard guard(lock_);
    return items_.size();
  }
  // A copy of the contents, for iterating without the lock.
  std::vector<Containable*> Snapshot() const {
    std::lock_guard guard(lock_);
    std::vector<Containable*> all;
    for (auto& item : items_) all.push_back(item.second);
    return all;
  }

 private:
  using Items = std::unordered_multimap<size_t, Containable*>;
  Items::const_iterator FindLocked(const Containable& probe) const {
    auto range = items_.equal_range(probe.Hash());
    for (auto it = range.first; it != range.second; ++it) {
      if (it->second->IsEqual(probe)) return it;
    }
    return items_.end();
  }
  mutable std::mutex lock_;
  Items items_;
};

// A map of keys (owned copies) to values.
template <class Key, class Value, class Hash = std::hash<Key>, class Equal = std::equal_to<Key>>
class LockedHashMap {
 public:
  // False (and nothing changed) when the key is present.
  bool Insert(const Key& key, Value value) {
    std::lock_guard guard(lock_);
    return items_.emplace(key, std::move(value)).second;
  }
  std::optional<Value> Find(const Key& key) const {
    std::lock_guard guard(lock_);
    auto it = items_.find(key);
    if (it == items_.end()) return std::nullopt;
    return it->second;
  }
  bool Contains(const Key& key) const {
    std::lock_guard guard(lock_);
    return items_.count(key) != 0;
  }
  std::optional<Value> Remove(const Key& key) {
    std::lock_guard guard(lock_);
    auto it = items_.find(key);
    if (it == items_.end()) return std::nullopt;
    Value value = std::move(it->second);
    items_.erase(it);
    return value;
  }
  size_t Count() const {
    std::lock_guard guard(lock_);
    return items_.size();
  }
  std::vector<std::pair<Key, Value>> Snapshot() const {
    std::lock_guard guard(lock_);
    return {items_.begin(), items_.end()};
  }
  void Clear() {
    std::lock_guard guard(lock_);
    items_.clear();
  }

 private:
  mutable std::mutex lock_;
  std::unordered_map<Key, Value, Hash, Equal> items_;
};

}  // namespace platform
