/*
 * Finds a version text by walking raw ELF bytes: ReadVersionNote takes the whole file into memory,
 * ParseVersionNote goes through the section headers, and FindInNotes searches each note section
 * until one matches. On false, version is left as it was.
 */
#include "addincommon/VersionNote.h"

#include <cstring>
#include <fstream>
#include <vector>

namespace {

constexpr uint32_t kSectionNote = 7;

// Little-endian whatever the host, and free of alignment needs: bytes 78 56 give 0x5678.
uint64_t Get(const uint8_t* p, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | p[i];
  return value;
}
uint64_t Pad4(uint64_t n) { return (n + 3) & ~uint64_t(3); }

// Walks the notes of one section; true when ours is among them.
bool FindInNotes(const uint8_t* notes, uint64_t size, std::string& version) {
  // The size stored in a note counts the name's closing NUL, so 8 here.
  const size_t nameLength = std::strlen(kVersionNoteName) + 1;
  uint64_t at = 0;
  // The checks below keep at no larger than size, so this subtraction cannot wrap.
  while (size - at >= 12) {
    const uint64_t nameSize = Get(notes + at, 4), descSize = Get(notes + at + 4, 4), type = Get(notes + at + 8, 4);
    at += 12;
    if (Pad4(nameSize) > size - at) return false;
    const uint8_t* name = notes + at;
    at += Pad4(nameSize);
    if (Pad4(descSize) > size - at) return false;
    const uint8_t* desc = notes + at;
    at += Pad4(descSize);
    if (type == kVersionNoteType && nameSize == nameLength && std::memcmp(name, kVersionNoteName, nameLength) == 0) {
      // The text ends at its first NUL, or with the descriptor when it has none.
      const uint8_t* end = static_cast<const uint8_t*>(std::memchr(desc, 0, descSize));
      version.assign(reinterpret_cast<const char*>(desc), end ? size_t(end - desc) : size_t(descSize));
      return true;
    }
  }
  return false;
}

}  // namespace

bool ParseVersionNote(const uint8_t* data, size_t size, std::string& version) {
  constexpr size_t kHeaderSize = 64, kSectionHeaderSize = 64;
  if (!data || size < kHeaderSize || std::memcmp(data, "\x7f" "ELF", 4) != 0 || data[4] != 2 || data[5] != 1)
    return false;
  const uint64_t sectionTable = Get(data + 0x28, 8);
  const uint64_t entrySize = Get(data + 0x3A, 2);
  const uint64_t count = Get(data + 0x3C, 2);
  // Dividing avoids a product that could overflow, and the minimum entry size rules out division
  // by zero.
  if (entrySize < kSectionHeaderSize || sectionTable > size || count > (size - sectionTable) / entrySize) return false;
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* section = data + sectionTable + i * entrySize;
    if (Get(section + 4, 4) != kSectionNote) continue;
    const uint64_t offset = Get(section + 0x18, 8), length = Get(section + 0x20, 8);
    // A section reaching past the file is passed over; later ones still count.
    if (offset > size || length > size - offset) continue;
    if (FindInNotes(data + offset, length, version)) return true;
  }
  return false;
}

bool ReadVersionNote(const std::string& path, std::string& version, size_t maxBytes) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return false;
  const std::streamoff length = in.tellg();
  if (length <= 0 || uint64_t(length) > maxBytes) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(length));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), length)) return false;
  return ParseVersionNote(bytes.data(), bytes.size(), version);
}
