// A byte buffer that grows on demand and never shrinks, zero-filling what it adds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform {

class PBYTEArray {
 public:
  explicit PBYTEArray(size_t size = 0) : bytes_(size, 0) {}
  virtual ~PBYTEArray() = default;

  size_t GetSize() const { return bytes_.size(); }
  // Grows to at least size bytes; false only when memory cannot be had.
  bool SetMinSize(size_t size) {
    if (size <= bytes_.size()) return true;
    try {
      bytes_.resize(size, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  uint8_t* GetPointer() { return bytes_.data(); }
  const uint8_t* GetPointer() const { return bytes_.data(); }
  uint8_t& operator[](size_t i) { return bytes_[i]; }
  uint8_t operator[](size_t i) const { return bytes_[i]; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace platform
