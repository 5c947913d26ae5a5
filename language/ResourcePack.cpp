/*
 * Reads language packs from a zip file or from a section of a 64-bit ELF file, and writes new
 * ones. Archive hides where the bytes come from: it opens a plain zip by path, or copies an
 * embedded pack into memory and gives minizip callbacks over that copy. ResourcePack::Open parses
 * the manifest and the string table at once and keeps them, while menus, dialogs and pictures are
 * read from the archive at each request, under a lock. Text entries are resource-script fragments,
 * so ParseResourceScript reads them too. WritePack builds the same entry names that the loaders
 * look up.
 */
#include "language/ResourcePack.h"

#include <elf.h>
#include <unzip.h>
#include <zip.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace xku {
namespace {

constexpr const char* kManifest = "manifest";
constexpr const char* kStrings = "strings";
constexpr size_t kMaxEntry = 64u << 20;  // no pack entry is near this; it bounds what a bad file can cost

// An empty file succeeds with empty bytes; WritePack then refuses it at the PNG signature check.
bool ReadWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// ---- archives held in memory (the section of an executable) -----------------------------------------------
struct MemoryFile {
  const std::string* bytes;
  uint64_t position = 0;
};

// The opaque pointer is Archive::memory, which is borrowed and must outlive the stream. The
// MemoryFile made here is deleted by MemoryClose.
voidpf ZCALLBACK MemoryOpen(voidpf opaque, const void*, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  return new MemoryFile{static_cast<const std::string*>(opaque)};
}
uLong ZCALLBACK MemoryRead(voidpf, voidpf stream, void* buffer, uLong size) {
  auto* file = static_cast<MemoryFile*>(stream);
  // A read that reaches the end is cut short instead of failing: with 10 bytes left, a request for
  // 64 copies 10 and returns 10.
  uint64_t left = file->bytes->size() - std::min<uint64_t>(file->position, file->bytes->size());
  uLong count = static_cast<uLong>(std::min<uint64_t>(size, left));
  std::memcpy(buffer, file->bytes->data() + file->position, count);
  file->position += count;
  return count;
}
uLong ZCALLBACK MemoryWrite(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T ZCALLBACK MemoryTell(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->position; }
long ZCALLBACK MemorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* file = static_cast<MemoryFile*>(stream);
  uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0
                  : origin == ZLIB_FILEFUNC_SEEK_CUR ? file->position
                                                     : file->bytes->size();
  // A target past the end is refused and leaves the position alone, so MemoryRead starts inside
  // the bytes or exactly at their end. In a pack of 100 bytes, position 100 is accepted and 101
  // gives -1.
  if (base + offset > file->bytes->size()) return -1;
  file->position = base + offset;
  return 0;
}
int ZCALLBACK MemoryClose(voidpf, voidpf stream) {
  delete static_cast<MemoryFile*>(stream);
  return 0;
}
int ZCALLBACK MemoryError(voidpf, voidpf) { return 0; }

// Reads size bytes at offset; false when the file is shorter.
bool ReadAt(std::ifstream& in, uint64_t offset, void* out, size_t size) {
  // A failed read leaves the stream in an error state in which seekg does nothing, so the state is
  // cleared to make each call independent of the last.
  in.clear();
  in.seekg(static_cast<std::streamoff>(offset));
  return static_cast<bool>(in.read(static_cast<char*>(out), static_cast<std::streamsize>(size)));
}

// The pack embedded in an ELF executable or library: its section holds the magic, the length and the pack.
// Only the headers and that section are read.
bool EmbeddedPack(const std::string& file, std::string& pack) {
  std::ifstream in(file, std::ios::binary);
  Elf64_Ehdr header;
  if (!in || !ReadAt(in, 0, &header, sizeof header)) return false;
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_shentsize != sizeof(Elf64_Shdr)) {
    return false;
  }
  auto section = [&](size_t index, Elf64_Shdr& out) {
    return ReadAt(in, header.e_shoff + index * sizeof(Elf64_Shdr), &out, sizeof out);
  };
  // Section headers hold names as offsets into a string table, which is itself a section, at index
  // e_shstrndx. It has to be loaded before a section can be found by name.
  Elf64_Shdr names;
  if (!section(header.e_shstrndx, names) || names.sh_size > kMaxEntry) return false;
  std::string nameTable(names.sh_size, '\0');
  if (!ReadAt(in, names.sh_offset, nameTable.data(), nameTable.size())) return false;
  for (size_t i = 0; i < header.e_shnum; ++i) {
    Elf64_Shdr candidate;
    // The name offset must lie inside the table. The terminator that std::string adds then stops
    // strcmp even when the last name in the file has none.
    if (!section(i, candidate) || candidate.sh_name >= nameTable.size()) return false;
    if (std::strcmp(nameTable.c_str() + candidate.sh_name, kPackSection) != 0) continue;
    char head[8];
    // A NOBITS section occupies no bytes in the file, so there is nothing to read. The check for 8
    // bytes also keeps sh_size - 8 below from wrapping around.
    if (candidate.sh_type == SHT_NOBITS || candidate.sh_size < 8 || !ReadAt(in, candidate.sh_offset, head, 8)) {
      return false;
    }
    // The header is 4 magic bytes followed by a 4-byte length, lowest byte first as
    // EmbeddedPackSource writes it. The length may be less than the rest of the section but not
    // more.
    uint32_t length = 0;
    std::memcpy(&length, head + 4, 4);
    if (std::memcmp(head, kEmbeddedMagic, 4) != 0 || length > candidate.sh_size - 8 || length > kMaxEntry) {
      return false;
    }
    pack.resize(length);
    return ReadAt(in, candidate.sh_offset + 8, pack.data(), length);
  }
  return false;
}

// Missing is kept apart from Broken because Open accepts a pack without a string table but not one
// whose table is damaged.
enum class EntryRead { Ok, Missing, Broken };

void Fail(std::string* error, const std::string& why) {
  if (error) *error = why;
}

}  // namespace

// The open zip handle uses both memory and functions.opaque, which points at memory, so an Archive
// must stay at one address while it is open. The destructor closes the handle before the members
// go away.
struct ResourcePack::Archive {
  std::string memory;  // the pack bytes when it came from an executable
  zlib_filefunc64_def functions{};
  unzFile zip = nullptr;
  ~Archive() {
    if (zip) unzClose(zip);
  }

  bool Open(const std::string& path) {
    std::string magic;
    {
      std::ifstream in(path, std::ios::binary);
      char head[4] = {};
      if (!in.read(head, 4)) return false;
      magic.assign(head, 4);
    }
    // These four bytes start a zip's first local file header. Files that begin otherwise are tried
    // as an ELF file with an embedded pack.
    if (magic == "PK\x03\x04") {
      zip = unzOpen64(path.c_str());
      return zip != nullptr;
    }
    if (!EmbeddedPack(path, memory)) return false;
    functions.zopen64_file = &MemoryOpen;
    functions.zread_file = &MemoryRead;
    functions.zwrite_file = &MemoryWrite;
    functions.ztell64_file = &MemoryTell;
    functions.zseek64_file = &MemorySeek;
    functions.zclose_file = &MemoryClose;
    functions.zerror_file = &MemoryError;
    functions.opaque = &memory;
    // The name is only passed on to MemoryOpen, which ignores it.
    zip = unzOpen2_64("memory", &functions);
    return zip != nullptr;
  }

  // Locating, opening and reading an entry all move the handle's single current entry, so two
  // reads must not overlap. The size limit is checked before the buffer is allocated, and it also
  // keeps the byte count within an int.
  EntryRead Read(const std::string& name, std::string& bytes) {
    if (unzLocateFile(zip, name.c_str(), 1) != UNZ_OK) return EntryRead::Missing;
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK ||
        info.uncompressed_size > kMaxEntry || unzOpenCurrentFile(zip) != UNZ_OK) {
      return EntryRead::Broken;
    }
    bytes.resize(info.uncompressed_size);
    int got = bytes.empty() ? 0 : unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
    // The close checks the entry's checksum.
    bool whole = unzCloseCurrentFile(zip) == UNZ_OK && got == static_cast<int>(bytes.size());
    return whole ? EntryRead::Ok : EntryRead::Broken;
  }
};

std::unique_ptr<ResourcePack> ResourcePack::Open(const std::string& path, std::string* error) {
  std::unique_ptr<ResourcePack> pack(new ResourcePack);
  pack->archive_ = std::make_unique<Archive>();
  if (!pack->archive_->Open(path)) {
    Fail(error, "not a language pack: " + path);
    return nullptr;
  }
  std::string text, why;
  // The language id 0 means that the manifest had no LANGUAGE statement, and such a pack is
  // refused.
  if (pack->archive_->Read(kManifest, text) != EntryRead::Ok || !ParseResourceScript(text, pack->manifest_, why) ||
      pack->manifest_.langId == 0) {
    Fail(error, "the pack has no valid manifest: " + path + (why.empty() ? "" : " (" + why + ")"));
    return nullptr;
  }
  // No lock is needed here, because the pack has not been handed to a caller yet.
  EntryRead strings = pack->archive_->Read(kStrings, text);
  if (strings != EntryRead::Missing) {
    ResourceScript table;
    if (strings == EntryRead::Broken || !ParseResourceScript(text, table, why)) {
      Fail(error, "the string table of " + path + " is not valid (" + why + ")");
      return nullptr;
    }
    pack->strings_ = std::move(table.strings);
  }
  return pack;
}

uint16_t ResourcePack::LangIdOfFile(const std::string& path, std::string* error) {
  Archive archive;
  std::string text, why;
  ResourceScript manifest;
  if (!archive.Open(path) || archive.Read(kManifest, text) != EntryRead::Ok ||
      !ParseResourceScript(text, manifest, why)) {
    Fail(error, "no language pack manifest in " + path);
    return 0;
  }
  return manifest.langId;
}

// Defined here because Archive is an incomplete type in the header, and unique_ptr needs the full
// type to delete it.
ResourcePack::~ResourcePack() = default;

bool ResourcePack::ReadEntry(const std::string& name, std::string& bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  return archive_->Read(name, bytes) == EntryRead::Ok;
}

// Takes no lock, since strings_ does not change after Open. The returned pointer stays valid as
// long as the pack lives.
const std::string* ResourcePack::String(uint32_t id) const {
  auto found = strings_.find(id);
  return found == strings_.end() ? nullptr : &found->second;
}

std::unique_ptr<ResourceScript> ResourcePack::ReadScriptEntry(const std::string& name) {
  std::string text, why;
  auto script = std::make_unique<ResourceScript>();
  if (!ReadEntry(name, text) || !ParseResourceScript(text, *script, why)) return nullptr;
  return script;
}

std::unique_ptr<platform::ui::Menu> ResourcePack::LoadMenu(uint32_t id) {
  auto script = ReadScriptEntry("menu/" + std::to_string(id));
  // The entry's name and the id inside its text are separate, so an entry "menu/5" whose text
  // defines another menu gives null.
  if (!script || !script->menus.count(id)) return nullptr;
  return std::make_unique<platform::ui::Menu>(script->menus[id]);
}

std::unique_ptr<platform::ui::DialogTemplate> ResourcePack::LoadDialog(uint32_t id) {
  auto script = ReadScriptEntry("dialog/" + std::to_string(id));
  if (!script || !script->dialogs.count(id)) return nullptr;
  return std::make_unique<platform::ui::DialogTemplate>(script->dialogs[id]);
}

std::unique_ptr<platform::ui::Image> ResourcePack::LoadImage(const std::string& kind, uint32_t id) {
  std::string bytes;
  if (!ReadEntry(kind + "/" + std::to_string(id) + ".png", bytes)) return nullptr;
  return platform::ui::Image::FromEncoded(bytes);
}

// ---- writing ----------------------------------------------------------------------------------------------
bool WritePack(const ResourceScript& script, const std::string& baseDir, const std::string& path,
               std::string& error) {
  // Open refuses a manifest with language id 0, so such a pack could not be read back.
  if (script.langId == 0) {
    error = "the script has no LANGUAGE statement";
    return false;
  }
  std::map<std::string, std::string> entries;
  std::string manifest = "LANGUAGE " + std::to_string(script.langId) + "\n";
  if (!script.module.empty()) {
    ResourceScript quoted;
    quoted.strings[0] = script.module;
    // The table holds a single string, so its first and last quotes enclose exactly that text;
    // quotes inside it are escaped and lie between them. A module named a"b becomes MODULE "a\"b".
    std::string table = StringTableText(quoted.strings);  // reuse its quoting of the text
    size_t open = table.find('"');
    manifest += "MODULE " + table.substr(open, table.rfind('"') - open + 1) + "\n";
  }
  entries[kManifest] = manifest;
  entries[kStrings] = StringTableText(script.strings);
  for (const auto& [id, text] : script.menuTexts) entries["menu/" + std::to_string(id)] = text;
  for (const auto& [id, text] : script.dialogTexts) entries["dialog/" + std::to_string(id)] = text;
  for (const auto& image : script.images) {
    // A relative name is joined to baseDir: "logo.png" with baseDir "res" is read from
    // "res/logo.png".
    std::string file = image.file.empty() || image.file[0] == '/' ? image.file : baseDir + "/" + image.file;
    std::string bytes;
    if (!ReadWholeFile(file, bytes)) {
      error = "cannot read " + file;
      return false;
    }
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
      error = file + " is not a PNG file";
      return false;
    }
    entries[image.kind + "/" + std::to_string(image.id) + ".png"] = bytes;
  }

  // The archive is built beside the target and renamed at the end, so a failed write leaves an
  // existing pack at path untouched.
  std::string temporary = path + ".tmp";
  zipFile zip = zipOpen64(temporary.c_str(), APPEND_STATUS_CREATE);
  if (!zip) {
    error = "cannot create " + temporary;
    return false;
  }
  bool ok = true;
  // The manifest first, so that a reader finds the language at the start of the archive.
  std::vector<std::string> order{kManifest};
  for (const auto& entry : entries) {
    if (entry.first != kManifest) order.push_back(entry.first);
  }
  for (const auto& name : order) {
    const std::string& bytes = entries[name];
    zip_fileinfo info{};  // fixed (zero) times: the same script gives the same pack
    // PNG data is already deflated, so pictures are stored as they are and the text entries are
    // compressed.
    bool png = name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0;
    ok = zipOpenNewFileInZip64(zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, png ? 0 : Z_DEFLATED,
                               png ? 0 : Z_DEFAULT_COMPRESSION, 0) == ZIP_OK &&
         zipWriteInFileInZip(zip, bytes.data(), static_cast<unsigned>(bytes.size())) == ZIP_OK &&
         zipCloseFileInZip(zip) == ZIP_OK;
    if (!ok) break;
  }
  // zipClose stands first in the condition so that it runs after a failed entry too; it releases
  // the handle.
  ok = zipClose(zip, nullptr) == ZIP_OK && ok;
  if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    error = "cannot write " + path;
    return false;
  }
  return true;
}

std::string EmbeddedPackSource(const std::string& packBytes) {
  std::string out =
      "// Generated from the program's resource script: its own language resources.\n"
      "#include <cstdint>\n"
      "__attribute__((used, section(\"" + std::string(kPackSection) + "\"), aligned(1)))\n"
      "const unsigned char zvProgramLanguagePack[] = {\n  'Z', 'V', 'L', 'P',";
  uint32_t length = static_cast<uint32_t>(packBytes.size());
  // The length goes out lowest byte first: 300 is written as 44, 1, 0, 0.
  for (int i = 0; i < 4; ++i) out += " " + std::to_string((length >> (8 * i)) & 0xFF) + ",";
  for (size_t i = 0; i < packBytes.size(); ++i) {
    if (i % 24 == 0) out += "\n ";
    out += " " + std::to_string(static_cast<unsigned char>(packBytes[i])) + ",";
  }
  return out + "\n};\n";
}

}  // namespace xku
