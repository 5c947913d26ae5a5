// Language packs come from files anyone may drop beside the programs: a zip archive, or an ELF file whose pack
// section holds one. The input is written to a file and opened as the programs open a pack; every entry the
// archive names is then loaded through the pack (the target lists the names with the zip library itself).
//
// An input that is no such file is the entries of a pack, which the target writes as an archive the way the
// pack tool does (deflated, each with its right checksum), so that the manifest, the string table, the menus,
// dialogs and pictures the fuzzer changes reach their readers rather than the archive's checksum test. Each entry
// is its name, a NUL, its length (two bytes, little-endian; what the input holds when it is shorter) and its
// bytes.
#include <unzip.h>
#include <zip.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "language/ResourcePack.h"
#include "testing/fixtures.h"

namespace {

// The entry names of a zip file; none for anything else.
std::vector<std::string> EntryNames(const std::string& path) {
  std::vector<std::string> names;
  unzFile zip = unzOpen64(path.c_str());
  if (!zip) return names;
  for (int rc = unzGoToFirstFile(zip); rc == UNZ_OK && names.size() < 64; rc = unzGoToNextFile(zip)) {
    // The library ends the name with a NUL only when it is shorter than the buffer.
    char name[256] = {};
    if (unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name - 1, nullptr, 0, nullptr, 0) == UNZ_OK)
      names.emplace_back(name);
  }
  unzClose(zip);
  return names;
}

// The id after "<kind>/" in an entry name.
bool IdOf(const std::string& name, const std::string& kind, uint32_t& id) {
  if (name.compare(0, kind.size() + 1, kind + "/") != 0) return false;
  const char* digits = name.c_str() + kind.size() + 1;
  char* end = nullptr;
  unsigned long value = std::strtoul(digits, &end, 10);
  if (end == digits) return false;
  id = static_cast<uint32_t>(value);
  return true;
}

bool IsPackFile(const uint8_t* data, size_t size) {
  return size >= 4 && (std::memcmp(data, "PK\x03\x04", 4) == 0 || std::memcmp(data, "\x7f" "ELF", 4) == 0);
}

// The archive of the entries the input holds, at most 64, written to path.
void WriteEntries(const std::string& path, const uint8_t* data, size_t size) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!zip) __builtin_trap();
  size_t at = 0;
  for (int entries = 0; at < size && entries < 64; ++entries) {
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(data + at, 0, size - at));
    if (!nul) break;
    const std::string name(reinterpret_cast<const char*>(data + at), size_t(nul - (data + at)));
    at = size_t(nul - data) + 1;
    size_t length = 0;
    if (at + 2 <= size) length = data[at] | size_t(data[at + 1]) << 8;
    at = std::min(size, at + 2);
    length = std::min(length, size - at);
    zip_fileinfo info{};
    if (zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                              Z_DEFAULT_COMPRESSION, 0) != ZIP_OK ||
        zipWriteInFileInZip(zip, data + at, static_cast<unsigned>(length)) != ZIP_OK ||
        zipCloseFileInZip(zip) != ZIP_OK)
      __builtin_trap();
    at += length;
  }
  if (zipClose(zip, nullptr) != ZIP_OK) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing_support::TempRoot root;
  static const std::string path = (root.path() / "pack.zvlp").string();
  if (IsPackFile(data, size)) {
    testing_support::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));
  } else {
    std::remove(path.c_str());
    WriteEntries(path, data, size);
  }
  xku::ResourcePack::LangIdOfFile(path);
  std::unique_ptr<xku::ResourcePack> pack = xku::ResourcePack::Open(path);
  if (!pack) return 0;
  pack->String(0);
  for (const std::string& name : EntryNames(path)) {
    uint32_t id = 0;
    if (IdOf(name, "menu", id)) pack->LoadMenu(id);
    if (IdOf(name, "dialog", id)) pack->LoadDialog(id);
    for (const char* kind : {"bitmap", "icon", "cursor"})
      if (IdOf(name, kind, id)) pack->LoadImage(kind, id);
  }
  return 0;
}
