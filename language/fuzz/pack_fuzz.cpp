// Language packs come from files anyone may drop beside the programs: a zip archive, or an ELF file whose pack
// section holds one. The input is written to a file and opened as the programs open a pack; every entry the
// archive names is then loaded through the pack (the target lists the names with the zip library itself).
#include <unzip.h>

#include <cstdint>
#include <cstdlib>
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
    char name[256];
    if (unzGetCurrentFileInfo64(zip, nullptr, name, sizeof name, nullptr, 0, nullptr, 0) == UNZ_OK)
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static testing_support::TempRoot root;
  static const std::string path = (root.path() / "pack.zvlp").string();
  testing_support::WriteFile(path, std::string(reinterpret_cast<const char*>(data), size));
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
