/*
 * Settings are kept as text lines in an INI file, and a store object holds a lower-cased copy of
 * one section. Building a store parses the file into that copy, and lookups then read the copy
 * without going back to disk. A change goes the other way: under the lock file the lines are
 * loaded afresh, one entry is replaced or added, the whole text is written to a temporary file and
 * renamed over the store, and then the copy is updated. The load has to happen after the lock is
 * taken, or a change saved by another process in between would be lost.
 */
#include "platform/ptlib/config.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/base/base.h"

namespace platform {

namespace {

// Folds ASCII letters by hand, so the result does not depend on the process locale; other bytes
// pass unchanged.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  return out;
}

std::string Trim(std::string_view text) {
  // The carriage return counts as blank because getline removes just the line feed, so lines of a
  // CRLF file still carry it.
  size_t b = text.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(" \t\r");
  return std::string(text.substr(b, e - b + 1));
}

bool StartsWith(std::string_view text, std::string_view head) {
  return text.size() >= head.size() && Lower(text.substr(0, head.size())) == Lower(head);
}

// An INI file as lines, so that a change keeps every other line as it was.
struct IniFile {
  std::vector<std::string> lines;

  // A file that cannot be opened yields no lines, so a missing store reads as empty and the first
  // save creates it.
  static IniFile Load(const std::filesystem::path& path) {
    IniFile ini;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) ini.lines.push_back(line);
    return ini;
  }

  static bool IsSection(const std::string& line, std::string* name) {
    std::string t = Trim(line);
    // The length test comes first because front and back are undefined on an empty string. "[
    // Audio ]" gives the name "Audio".
    if (t.size() < 2 || t.front() != '[' || t.back() != ']') return false;
    if (name) *name = Trim(std::string_view(t).substr(1, t.size() - 2));
    return true;
  }

  std::map<std::string, std::string> Section(std::string_view section) const {
    std::map<std::string, std::string> out;
    bool inside = false;
    for (const auto& line : lines) {
      std::string name;
      if (IsSection(line, &name)) {
        inside = Lower(name) == Lower(section);
        continue;
      }
      size_t eq = line.find('=');
      // The split is at the first equals sign, so "a = b=c" gives key "a" and value "b=c". Of
      // duplicate keys emplace keeps the first, which is also the one that Set rewrites.
      if (inside && eq != std::string::npos) out.emplace(Lower(Trim(line.substr(0, eq))), Trim(line.substr(eq + 1)));
    }
    return out;
  }

  void Set(std::string_view section, std::string_view key, std::string_view value) {
    const std::string entry = std::string(key) + "=" + std::string(value);
    bool inside = false;
    size_t insertAt = std::string::npos;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string name;
      if (IsSection(lines[i], &name)) {
        // The search ends with the first section of this name. If the key stands just in a later
        // section of the same name, the new entry lands before it and wins when read.
        if (inside) break;
        inside = Lower(name) == Lower(section);
        if (inside) insertAt = i + 1;
        continue;
      }
      if (!inside) continue;
      size_t eq = lines[i].find('=');
      if (eq != std::string::npos && Lower(Trim(lines[i].substr(0, eq))) == Lower(key)) {
        lines[i] = entry;
        return;
      }
      // Blank lines do not move the insertion point, so a new key joins the last entry and the gap
      // before the next header stays below it.
      if (!Trim(lines[i]).empty()) insertAt = i + 1;
    }
    if (insertAt == std::string::npos) {
      lines.push_back("[" + std::string(section) + "]");
      lines.push_back(entry);
    } else {
      lines.insert(lines.begin() + static_cast<long>(insertAt), entry);
    }
  }

  // Replaces the store in one step, so a reader sees the old text or the new one. The temporary
  // name is the same for each writer of a store, so the caller must hold the FileLock.
  bool Save(const std::filesystem::path& path) const {
    std::filesystem::path temp = path;
    temp += ".tmp";
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    // A short write counts as failure. The sync comes before the rename, so that a crash cannot
    // leave the store's name on data that did not reach the disk.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) std::filesystem::remove(temp);
    return ok;
  }
};

// Serialises writers of one store across processes (the lock file stays beside the store).
class FileLock {
 public:
  explicit FileLock(const std::filesystem::path& path) {
    std::filesystem::path lock = path;
    // The lock needs a file of its own: Save renames a new file over the store, and a lock on the
    // old one would not stop a process that opens the new one.
    lock += ".lock";
    // Without close-on-exec, a program started meanwhile would inherit the descriptor and keep the
    // lock after this object is gone.
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~FileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace

std::filesystem::path ConfigStore::FileFor(std::string_view application) {
  if (StartsWith(application, "HKEY_LOCAL_MACHINE\\") || StartsWith(application, "HKEY_CURRENT_USER\\"))
    return RootDir("config") / (SafeFileName(application) + ".ini");
  return SystemDir() / "WIN.INI";
}

ConfigStore::ConfigStore(std::string_view application, std::string_view section)
    : file_(FileFor(application)), section_(section) {
  // No lock is needed to read, as Save swaps in a complete file. Later changes by other objects do
  // not show in this copy.
  values_ = IniFile::Load(file_).Section(section_);
}

bool ConfigStore::HasKey(std::string_view key) const { return values_.count(Lower(key)) != 0; }

std::string ConfigStore::GetString(std::string_view key, std::string_view fallback) const {
  auto it = values_.find(Lower(key));
  return it == values_.end() ? std::string(fallback) : it->second;
}

long ConfigStore::GetInteger(std::string_view key, long fallback) const {
  auto it = values_.find(Lower(key));
  if (it == values_.end()) return fallback;
  // Reads leading digits: "12abc" gives 12, and "abc" gives 0 rather than the fallback.
  return std::strtol(it->second.c_str(), nullptr, 10);
}

bool ConfigStore::SetString(std::string_view key, std::string_view value) {
  // A line break in a value would make keys of its own.
  if (key.empty() || key.find_first_of("=\r\n[") != std::string_view::npos ||
      value.find_first_of("\r\n") != std::string_view::npos)
    return false;
  FileLock lock(file_);
  if (!lock.Held()) return false;
  IniFile ini = IniFile::Load(file_);
  ini.Set(section_, key, value);
  if (!ini.Save(file_)) return false;
  values_[Lower(key)] = std::string(value);
  return true;
}

}  // namespace platform
