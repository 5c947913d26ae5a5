// Language packs: zip archives holding a manifest (the language id), a string table, menus and dialogs as
// resource-script fragments, and pictures as PNG. A program's own resources are the same archive placed in
// the "zv_langpack" section of its executable.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "language/ResourceScript.h"

namespace xku {

constexpr const char* kPackSection = "zv_langpack";
constexpr const char* kEmbeddedMagic = "ZVLP";

class ResourcePack {
 public:
  // Opens a pack file or an executable with embedded resources; null with a reason when it cannot.
  static std::unique_ptr<ResourcePack> Open(const std::string& path, std::string* error = nullptr);
  // The language id of a pack (only its manifest is read); 0 when the file holds no valid pack.
  static uint16_t LangIdOfFile(const std::string& path, std::string* error = nullptr);
  ~ResourcePack();
  ResourcePack(const ResourcePack&) = delete;
  ResourcePack& operator=(const ResourcePack&) = delete;

  uint16_t langId() const { return manifest_.langId; }
  const std::string& module() const { return manifest_.module; }
  // UTF-8 text of a string id; null when the pack has none.
  const std::string* String(uint32_t id) const;
  std::unique_ptr<platform::ui::Menu> LoadMenu(uint32_t id);
  std::unique_ptr<platform::ui::DialogTemplate> LoadDialog(uint32_t id);
  // kind is "bitmap", "icon" or "cursor".
  std::unique_ptr<platform::ui::Image> LoadImage(const std::string& kind, uint32_t id);

 private:
  struct Archive;
  ResourcePack() = default;
  bool ReadEntry(const std::string& name, std::string& bytes);
  std::unique_ptr<ResourceScript> ReadScriptEntry(const std::string& name);

  std::mutex lock_;  // the archive reads one entry at a time
  std::unique_ptr<Archive> archive_;
  ResourceScript manifest_;
  std::map<uint32_t, std::string> strings_;
};

// Writes the pack of a script; pictures are read relative to baseDir and must be PNG files.
bool WritePack(const ResourceScript& script, const std::string& baseDir, const std::string& path,
               std::string& error);
// A C++ source that places the pack bytes in the executable's pack section.
std::string EmbeddedPackSource(const std::string& packBytes);

}  // namespace xku
