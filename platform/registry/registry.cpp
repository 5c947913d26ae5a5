/*
 * Keeps a registry as a tree of folders: each key is a folder, and its values and original
 * spelling sit in one text file inside. A second tree under "protected" holds service-only values,
 * which take precedence over ordinary ones of the same name. A RegKey holds just a root, a path
 * and its access rights, and each operation finds the folders again through Locate and reloads the
 * files. Writers take StoreLock, load, change and replace a file whole, so readers work without a
 * lock. Access is checked twice: against the rights the key was opened with where an operation
 * names one, and against the folder modes.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/base/base.h"
#include "platform/registry/regtext.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Starts with a dot, which EncodeName escapes in key names, so no key folder can have this name.
constexpr char kValuesFile[] = ".key.reg";
constexpr size_t kMaxNameLength = 255;

// Folds ASCII letters only, independent of the locale; bytes of other characters stay as they are,
// so they compare by exact value.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }


bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    // Without the unsigned step, bytes from 0x80 up could be negative and would pass for control
    // characters.
    auto u = static_cast<unsigned char>(c);
    return u < 0x20 || u == 0x7f;
  });
}

// Splits a key path into its names; empty names (a leading or doubled backslash) are refused, one trailing
// backslash is allowed.
long SplitPath(std::string_view path, std::vector<std::string>& parts) {
  parts.clear();
  // "A\B\" gives A and B, while "\A" and "A\\B" fail on their empty name. An empty path, or a
  // single backslash, gives no names and means the root itself.
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  if (path.empty()) return ERROR_SUCCESS;
  size_t start = 0;
  for (;;) {
    size_t end = path.find('\\', start);
    std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || part.size() > kMaxNameLength || HasControl(part)) return ERROR_BAD_PATHNAME;
    parts.emplace_back(part);
    if (end == std::string_view::npos) return ERROR_SUCCESS;
    start = end + 1;
  }
}

// One folder name from a key name: folded to lower case, with '/', '%', odd bytes and a leading '.' escaped,
// so that names differing only in case share a folder and no name clashes with the store's own files.
std::string EncodeName(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    auto c = static_cast<unsigned char>(Fold(name[i]));
    // ".Net/X" becomes "%2enet%2fx". Escaping the leading dot also keeps the names "." and ".."
    // from leading out of the key's folder, and escaping '%' itself keeps the encoding reversible.
    if (c == '/' || c == '%' || c < 0x20 || c == 0x7f || (i == 0 && c == '.')) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// Accepts lower-case digits only, the form EncodeName writes.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Turns escapes back into bytes, so "%2enet" gives ".net"; a '%' without two digits behind it is
// copied as it is. The upper case lost in folding does not come back.
std::string DecodeName(std::string_view folder) {
  std::string out;
  for (size_t i = 0; i < folder.size(); ++i) {
    int high = i + 2 < folder.size() ? HexDigit(folder[i + 1]) : -1;
    int low = i + 2 < folder.size() ? HexDigit(folder[i + 2]) : -1;
    if (folder[i] == '%' && high >= 0 && low >= 0) {
      out += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      out += folder[i];
    }
  }
  return out;
}

fs::path StoreDir() { return RootDir("registry"); }

// Names go through EncodeName here, so callers pass them as SplitPath returns them. The ordinary
// root folder is made on the way, which lets a root be opened before it holds any key; the result
// of mkdir is ignored because the folder usually exists. The service tree is left to MakeKey.
fs::path KeyDir(RegRoot root, const std::vector<std::string>& parts, bool service) {
  fs::path dir = StoreDir();
  if (service) dir /= "protected";
  dir /= std::string(RegRootName(root));
  if (!service) ::mkdir(dir.c_str(), 0770);
  for (const auto& part : parts) dir /= EncodeName(part);
  return dir;
}

std::string FullPath(RegRoot root, std::string_view path) {
  std::string full(RegRootName(root));
  if (!path.empty()) full += '\\';
  full += path;
  return full;
}

bool InGroup(gid_t gid) {
  // Asked separately because getgroups need not include the effective group.
  if (getegid() == gid) return true;
  int count = getgroups(0, nullptr);
  if (count <= 0) return false;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  count = getgroups(count, groups.data());
  return count > 0 && std::find(groups.begin(), groups.begin() + count, gid) != groups.begin() + count;
}

// The folder's mode decides, for every caller alike (the system would let the super-user pass; the store
// keeps to what the mode says so that one rule holds for the service account and for users).
bool ModeAllows(const fs::path& path, unsigned bits) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // Just one class of bits counts, the first that fits: owner, group, then others. For a group
  // member and mode 0750 the shift is 3, so asking for 5 (read and search) succeeds and asking for
  // 3 (write and search) fails.
  unsigned shift = st.st_uid == geteuid() ? 6 : InGroup(st.st_gid) ? 3 : 0;
  return ((st.st_mode >> shift) & bits) == bits;
}

bool IsDir(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The values of one part of a key (ordinary or service-only) and the key's spelling.
struct Part {
  std::string fullPath;
  std::vector<regtext::Entry> values;
  bool exists = false;

  // Ignores case and returns a pointer into values, which is good only until the vector next grows
  // or shrinks.
  regtext::Entry* Find(std::string_view name) {
    for (auto& entry : values) {
      if (NamesEqual(entry.name, name)) return &entry;
    }
    return nullptr;
  }
};

// A folder without a readable values file gives an empty part rather than an error. Of the parsed
// text, only the first section counts.
Part LoadPart(const fs::path& dir) {
  Part part;
  std::ifstream in(dir / kValuesFile, std::ios::binary);
  if (!in) return part;
  std::stringstream text;
  text << in.rdbuf();
  regtext::Parsed parsed = regtext::Parse(text.str(), false);
  part.exists = true;
  if (parsed.sections.empty()) return part;
  part.fullPath = parsed.sections.front().path;
  for (auto& entry : parsed.sections.front().entries) {
    // Deletion marks have no meaning in a stored key, and of two entries with the same name the
    // first wins.
    if (entry.remove || part.Find(entry.name)) continue;
    part.values.push_back(std::move(entry));
  }
  return part;
}

// Writes a temporary file and renames it over the old one, so a reader sees either the old values
// or the new ones. Callers hold the StoreLock from loading to here; otherwise one writer's change
// could overwrite another's.
long WritePart(const fs::path& dir, const Part& part) {
  regtext::Section section;
  section.path = part.fullPath;
  section.entries = part.values;
  std::string text = regtext::FormatFile({section});
  // Made in the key's own folder because rename replaces a file in one step only within a file
  // system.
  std::string temp = (dir / ".key.reg.XXXXXX").string();
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return errno == EACCES || errno == EPERM ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT;
  // mkstemp creates the file for its owner alone, so it takes the folder's read and write bits
  // instead: 0770 gives 0660 and 0755 gives 0644.
  struct stat st {};
  ::stat(dir.c_str(), &st);
  ::fchmod(fd, st.st_mode & 0666);
  bool ok = true;
  for (size_t done = 0; ok && done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, which keeps the loop from running without end.
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  // The contents must reach the disk before the rename; otherwise a crash could leave the final
  // name on an incomplete file.
  ok = ok && ::fsync(fd) == 0;
  // The close stands first in the expression so that it happens even after an earlier failure.
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), (dir / kValuesFile).c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return ERROR_WRITE_FAULT;
  }
  // Syncing the folder makes the rename itself last through a crash. The new file is already in
  // place, so a failure here is not reported.
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);
    ::close(dirFd);
  }
  return ERROR_SUCCESS;
}

// Serialises the writers of every process on the store (readers need no lock: files are replaced whole).
class StoreLock {
 public:
  StoreLock() {
    // Each object opens the file anew, so flock also excludes other threads of this process. For
    // the same reason a function that holds a StoreLock must not call one that takes another: it
    // would wait for itself.
    fd_ = ::open((StoreDir() / ".lock").c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0664);
    if (fd_ >= 0) {
      while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
      }
    }
  }
  ~StoreLock() {
    // Closing the descriptor gives up the lock.
    if (fd_ >= 0) ::close(fd_);
  }
  StoreLock(const StoreLock&) = delete;
  StoreLock& operator=(const StoreLock&) = delete;
  bool Held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Makes the folders of a key and the keys above it; each new key gets its file with its spelling.
long MakeKey(RegRoot root, const std::vector<std::string>& parts, bool service, bool* created) {
  fs::path dir = KeyDir(root, {}, service);
  if (service) {
    // Made by the first service-only write (the installer's): writable by its account alone.
    ::mkdir((StoreDir() / "protected").c_str(), 0755);
    ::mkdir(dir.c_str(), 0755);
  }
  // Grows along with the folders. For "Software\Foo" the folders are software and software/foo,
  // and their files record the path up to "Software" and up to "Software\Foo".
  std::string spelled;
  if (created) *created = false;
  for (const auto& name : parts) {
    if (!spelled.empty()) spelled += '\\';
    spelled += name;
    fs::path next = dir / EncodeName(name);
    // A level that exists is left alone and so keeps its first spelling. If a later level fails,
    // the keys made above it stay.
    if (!IsDir(next)) {
      // Creating an entry in a folder takes write and search rights, 2 + 1.
      if (!ModeAllows(dir, 3)) return ERROR_ACCESS_DENIED;
      if (::mkdir(next.c_str(), service ? 0755 : 0770) != 0 && errno != EEXIST) {
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_WRITE_FAULT;
      }
      // The folder name has lost its upper case, so the spelling is kept in an otherwise empty
      // values file.
      Part part;
      part.fullPath = FullPath(root, spelled);
      if (long rc = WritePart(next, part); rc != ERROR_SUCCESS) return rc;
      if (created) *created = true;
    }
    dir = next;
  }
  return ERROR_SUCCESS;
}

// An empty name passes, and backslashes are allowed, unlike in key names.
bool ValidValueName(std::string_view name) { return name.size() <= 16383 && !HasControl(name); }

// Checks each folder from the top down, since removing an entry takes write and search rights on
// the folder that holds it. RemoveKey runs this before deleting, so a refusal found here leaves
// the tree whole. A missing folder has nothing to refuse.
long CheckTreeWritable(const fs::path& dir) {
  if (!IsDir(dir)) return ERROR_SUCCESS;
  if (!ModeAllows(dir, 3)) return ERROR_ACCESS_DENIED;
  std::error_code ec;
  for (const auto& child : fs::directory_iterator(dir, ec)) {
    if (child.is_directory(ec)) {
      if (long rc = CheckTreeWritable(child.path()); rc != ERROR_SUCCESS) return rc;
    }
  }
  return ERROR_SUCCESS;
}

}  // namespace

// The comparison for key, value and root names alike; it folds as EncodeName does, so names equal
// here share a folder.
bool NamesEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Fold(a[i]) != Fold(b[i])) return false;
  }
  return true;
}

// The numbers are Windows system error codes; a code not listed is put into the text itself, such
// as "Unknown error 9999."
std::string ErrorText(long code) {
  switch (code) {
    case 0: return "The operation completed successfully.";
    case 2: return "The system cannot find the file specified.";
    case 5: return "Access is denied.";
    case 6: return "The handle is invalid.";
    case 29: return "The system cannot write to the specified device.";
    case 30: return "The system cannot read from the specified device.";
    case 87: return "The parameter is incorrect.";
    case 123: return "The filename, directory name, or volume label syntax is incorrect.";
    case 161: return "The specified path is invalid.";
    case 234: return "More data is available.";
    case 259: return "No more data is available.";
    case 1018: return "Illegal operation attempted on a registry key that has been marked for deletion.";
    case 1051: return "A stop control has been sent to a service that other running services are dependent on.";
    case 1052: return "The requested control is not valid for this service.";
    case 1053: return "The service did not respond to the start or control request in a timely fashion.";
    case 1056: return "An instance of the service is already running.";
    case 1060: return "The specified service does not exist as an installed service.";
    case 1061: return "The service cannot accept control messages at this time.";
    case 1062: return "The service has not been started.";
    case 1063: return "The service process could not connect to the service controller.";
    case 1066: return "The service has returned a service-specific error code.";
    case 1067: return "The process terminated unexpectedly.";
    case 1072: return "The specified service has been marked for deletion.";
    case 1073: return "The specified service already exists.";
    default: {
      char text[64];
      std::snprintf(text, sizeof text, "Unknown error %ld.", code);
      return text;
    }
  }
}

std::string_view RegRootName(RegRoot root) {
  switch (root) {
    case RegRoot::Users: return "HKEY_USERS";
    case RegRoot::CurrentUser: return "HKEY_CURRENT_USER";
    case RegRoot::LocalMachine: break;
  }
  // Stands after the switch so that a value outside the enumeration also gets a name.
  return "HKEY_LOCAL_MACHINE";
}

// "hklm\Software\X" gives LocalMachine and "Software\X"; a root name alone gives an empty path.
// The rest of the path is not checked here, and root and path keep their values when the root is
// unknown.
bool ParseRegPath(std::string_view text, RegRoot& root, std::string& path) {
  size_t slash = text.find('\\');
  std::string_view head = text.substr(0, slash);
  static const struct {
    const char* name;
    RegRoot root;
  } kRoots[] = {{"HKEY_LOCAL_MACHINE", RegRoot::LocalMachine}, {"HKLM", RegRoot::LocalMachine},
                {"HKEY_USERS", RegRoot::Users},                {"HKU", RegRoot::Users},
                {"HKEY_CURRENT_USER", RegRoot::CurrentUser},   {"HKCU", RegRoot::CurrentUser}};
  for (const auto& known : kRoots) {
    if (NamesEqual(head, known.name)) {
      root = known.root;
      path = slash == std::string_view::npos ? std::string() : std::string(text.substr(slash + 1));
      return true;
    }
  }
  return false;
}

RegValue RegStringValue(std::string_view text, uint32_t type) {
  RegValue value{type, std::vector<uint8_t>(text.begin(), text.end())};
  // The closing zero is part of the data, so "ab" is stored as three bytes.
  value.data.push_back(0);
  return value;
}

// The lowest byte goes first whatever the host's order: 0x01020304 is stored as 04 03 02 01.
RegValue RegDwordValue(uint32_t v) {
  return RegValue{REG_DWORD, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)}};
}

// Each text ends in a zero and one more zero closes the list: "a" and "bc" give a 0 b c 0 0. An
// empty text inside the list would look like its end to RegValueTexts.
RegValue RegMultiStringValue(const std::vector<std::string>& texts) {
  RegValue value{REG_MULTI_SZ, {}};
  for (const auto& text : texts) {
    value.data.insert(value.data.end(), text.begin(), text.end());
    value.data.push_back(0);
  }
  value.data.push_back(0);
  return value;
}

std::string RegValueText(const RegValue& value) {
  // Stops at the first zero; data without one is taken whole.
  auto end = std::find(value.data.begin(), value.data.end(), uint8_t{0});
  return std::string(value.data.begin(), end);
}

std::vector<std::string> RegValueTexts(const RegValue& value) {
  std::vector<std::string> texts;
  auto it = value.data.begin();
  while (it != value.data.end()) {
    auto end = std::find(it, value.data.end(), uint8_t{0});
    if (end == it) break;  // the empty text closes the list
    texts.emplace_back(it, end);
    // The last text may lack its zero, and stepping past the end must then be avoided.
    it = end == value.data.end() ? end : end + 1;
  }
  return texts;
}

// ---- keys ---------------------------------------------------------------------------------------------------

long RegKey::Open(RegRoot root, std::string_view path, uint32_t access, RegKey& key) {
  // The key is closed first, so after any failure it stays closed.
  key.Close();
  std::vector<std::string> parts;
  if (long rc = SplitPath(path, parts); rc != ERROR_SUCCESS) return rc;
  fs::path dir = KeyDir(root, parts, false);
  if (!IsDir(dir)) return ERROR_FILE_NOT_FOUND;
  // Reading needs 5, read and search, on the folder; writing below needs 3, write and search. Only
  // the key's own ordinary folder is judged, not the service one.
  if ((access & (KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_NOTIFY)) && !ModeAllows(dir, 5)) {
    return ERROR_ACCESS_DENIED;
  }
  if ((access & (KEY_SET_VALUE | KEY_CREATE_SUB_KEY)) && !ModeAllows(dir, 3)) return ERROR_ACCESS_DENIED;
  key.open_ = true;
  key.root_ = root;
  key.access_ = access;
  // The stored spelling wins over the caller's: opening "SOFTWARE\foo" for a key created as
  // "Software\Foo" yields the latter. When the file gives no path under this root, the caller's
  // text is used without its trailing backslash.
  std::string full = LoadPart(dir).fullPath;
  std::string prefix = FullPath(root, "");
  if (full.size() > prefix.size() && NamesEqual(full.substr(0, prefix.size() + 1), prefix + "\\")) {
    key.path_ = full.substr(prefix.size() + 1);
  } else {
    key.path_ = std::string(path);
    if (!key.path_.empty() && key.path_.back() == '\\') key.path_.pop_back();
  }
  return ERROR_SUCCESS;
}

long RegKey::Create(RegRoot root, std::string_view path, uint32_t access, RegKey& key, bool* created) {
  key.Close();
  std::vector<std::string> parts;
  if (long rc = SplitPath(path, parts); rc != ERROR_SUCCESS) return rc;
  {
    // Held only while the folders are made and released at the end of the block; the Open that
    // follows is a read and needs no lock.
    StoreLock lock;
    if (!lock.Held()) return ERROR_ACCESS_DENIED;
    if (long rc = MakeKey(root, parts, false, created); rc != ERROR_SUCCESS) return rc;
  }
  return Open(root, path, access, key);
}

namespace {
// Avoids a leading or trailing backslash when either side is empty; SplitPath would refuse the
// leading one.
std::string Join(const std::string& base, std::string_view sub) {
  if (base.empty()) return std::string(sub);
  if (sub.empty()) return base;
  return base + "\\" + std::string(sub);
}
}  // namespace

long RegKey::OpenSubKey(std::string_view path, uint32_t access, RegKey& key) const {
  if (!open_) return ERROR_INVALID_HANDLE;
  // Join builds a new string before Open closes its target, so a key may be opened into the very
  // object it is called on.
  return Open(root_, Join(path_, path), access, key);
}

long RegKey::CreateSubKey(std::string_view path, uint32_t access, RegKey& key, bool* created) const {
  if (!open_) return ERROR_INVALID_HANDLE;
  // The right must come from this handle; the access argument only applies to the new key.
  if (!(access_ & KEY_CREATE_SUB_KEY)) return ERROR_ACCESS_DENIED;
  return Create(root_, Join(path_, path), access, key, created);
}

namespace {

// Where a key lives in both trees. With rc at ERROR_SUCCESS the ordinary folder was there, while
// serviceDir may still be missing.
struct Located {
  fs::path dir, serviceDir;
  long rc = ERROR_SUCCESS;
};

Located Locate(RegRoot root, const std::string& path) {
  Located where;
  std::vector<std::string> parts;
  where.rc = SplitPath(path, parts);
  if (where.rc != ERROR_SUCCESS) return where;
  where.dir = KeyDir(root, parts, false);
  where.serviceDir = KeyDir(root, parts, true);
  // The path was valid when the key was opened, so a missing folder means it has been deleted
  // since. A key made again under the same path is found again.
  if (!IsDir(where.dir)) where.rc = ERROR_KEY_DELETED;
  return where;
}

// The values of a key as readers see them: service-only values in place of ordinary ones of the same name.
std::vector<regtext::Entry> MergedValues(const Located& where) {
  // Ordinary values come first in their stored order, then the names that only the service part
  // has. With A=1, B=2 ordinary and B=9, C=3 service-only the result is A=1, B=9, C=3.
  Part ordinary = LoadPart(where.dir);
  Part service = LoadPart(where.serviceDir);
  std::vector<regtext::Entry> merged;
  for (auto& entry : ordinary.values) {
    regtext::Entry* shadow = service.Find(entry.name);
    merged.push_back(shadow ? *shadow : entry);
  }
  for (auto& entry : service.values) {
    if (!ordinary.Find(entry.name)) merged.push_back(entry);
  }
  return merged;
}

}  // namespace

long RegKey::GetValue(std::string_view name, RegValue& value) const {
  if (!open_) return ERROR_INVALID_HANDLE;
  if (!(access_ & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  Located where = Locate(root_, path_);
  if (where.rc != ERROR_SUCCESS) return where.rc;
  // The service folder is searched first, the same precedence MergedValues applies; value is
  // untouched when neither has the name.
  for (auto* dir : {&where.serviceDir, &where.dir}) {
    Part part = LoadPart(*dir);
    if (regtext::Entry* entry = part.Find(name)) {
      value = entry->value;
      return ERROR_SUCCESS;
    }
  }
  return ERROR_FILE_NOT_FOUND;
}

// Looks at the service part alone, so an ordinary value of the same name does not stand in for a
// missing one.
long RegKey::ReadServiceString(std::string_view name, std::string& out) const {
  if (!open_) return ERROR_INVALID_HANDLE;
  if (!(access_ & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  Located where = Locate(root_, path_);
  if (where.rc != ERROR_SUCCESS) return where.rc;
  Part part = LoadPart(where.serviceDir);
  regtext::Entry* entry = part.Find(name);
  if (!entry) return ERROR_FILE_NOT_FOUND;
  out = RegValueText(entry->value);
  return ERROR_SUCCESS;
}

// Looks at the ordinary part alone, even when a service-only value hides it from GetValue. The
// type is not checked, only the size: more than 4 bytes are refused, and fewer replace just the
// first bytes of out, so set it beforehand.
long RegKey::ReadOrdinaryDword(std::string_view name, uint32_t& out) const {
  if (!open_) return ERROR_INVALID_HANDLE;
  if (!(access_ & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  Located where = Locate(root_, path_);
  if (where.rc != ERROR_SUCCESS) return where.rc;
  Part part = LoadPart(where.dir);
  regtext::Entry* entry = part.Find(name);
  if (!entry) return ERROR_FILE_NOT_FOUND;
  if (entry->value.data.size() > 4) return ERROR_MORE_DATA;
  std::memcpy(&out, entry->value.data.data(), entry->value.data.size());
  return ERROR_SUCCESS;
}

// Also false when the key is closed, was deleted or was opened without the right to query.
bool RegKey::HasValue(std::string_view name) const {
  RegValue value;
  return GetValue(name, value) == ERROR_SUCCESS;
}

// Without data this only tells type and size. If the buffer is too small, nothing is copied: a
// size of 4 for a 10-byte value returns ERROR_MORE_DATA and sets size to 10, so the caller can try
// again.
long RegKey::QueryValue(std::string_view name, uint32_t* type, void* data, uint32_t* size) const {
  if (data && !size) return ERROR_INVALID_PARAMETER;
  RegValue value;
  if (long rc = GetValue(name, value); rc != ERROR_SUCCESS) return rc;
  if (type) *type = value.type;
  auto needed = static_cast<uint32_t>(value.data.size());
  long rc = ERROR_SUCCESS;
  if (data) {
    if (*size < needed) {
      rc = ERROR_MORE_DATA;
    } else if (needed > 0) {
      std::memcpy(data, value.data.data(), needed);
    }
  }
  if (size) *size = needed;
  return rc;
}

long RegKey::ReadDword(std::string_view name, uint32_t& out) const {
  uint8_t bytes[4];
  // Starts from the caller's value so that a shorter stored value leaves the remaining bytes
  // defined; out changes only on success.
  std::memcpy(bytes, &out, 4);
  uint32_t size = sizeof bytes;
  long rc = QueryValue(name, nullptr, bytes, &size);
  if (rc == ERROR_SUCCESS) std::memcpy(&out, bytes, 4);
  return rc;
}

// Does not insist on a string type; a caller that cares passes type and checks it.
long RegKey::ReadString(std::string_view name, std::string& out, uint32_t* type) const {
  RegValue value;
  long rc = GetValue(name, value);
  if (rc != ERROR_SUCCESS) return rc;
  if (type) *type = value.type;
  out = RegValueText(value);
  return ERROR_SUCCESS;
}

namespace {

// Auto follows the value: to the service part if the name is there already, else to the ordinary
// one. Service forces the service part.
enum class Target { Auto, Service };

// Sets (value given) or deletes (value null) one value under the store lock.
long Modify(RegRoot root, const std::string& path, std::string_view name, const RegValue* value, Target target) {
  // Taken before the files are loaded, so the change rests on the latest values and no other
  // writer's update is lost.
  StoreLock lock;
  if (!lock.Held()) return ERROR_ACCESS_DENIED;
  Located where = Locate(root, path);
  if (where.rc != ERROR_SUCCESS) return where.rc;
  Part ordinary = LoadPart(where.dir);
  Part service = LoadPart(where.serviceDir);
  bool toService = target == Target::Service || service.Find(name);
  // The key has no service folder yet, so the chain of folders is made and the part loaded again
  // to pick up the spelling MakeKey stored. The path was already split without error by Locate.
  if (toService && !IsDir(where.serviceDir)) {
    std::vector<std::string> parts;
    SplitPath(path, parts);
    if (long rc = MakeKey(root, parts, true, nullptr); rc != ERROR_SUCCESS) return rc;
    service = LoadPart(where.serviceDir);
  }
  const fs::path& dir = toService ? where.serviceDir : where.dir;
  Part& part = toService ? service : ordinary;
  // An Auto change to a service-only name is judged by the service folder's mode, so a caller
  // without rights there is refused instead of writing an ordinary value that stays hidden.
  if (!ModeAllows(dir, 3)) return ERROR_ACCESS_DENIED;
  // Empty for a root, which has no file of its own until a value is set, and for a key whose file
  // is missing.
  if (part.fullPath.empty()) part.fullPath = FullPath(root, path);
  regtext::Entry* entry = part.Find(name);
  if (value) {
    if (entry) {
      entry->value = *value;  // the name keeps its first spelling
    } else {
      part.values.push_back(regtext::Entry{std::string(name), *value, false});
    }
  } else {
    if (!entry) return ERROR_FILE_NOT_FOUND;
    // The entry's distance from the start of the vector gives the iterator that erase needs.
    part.values.erase(part.values.begin() + (entry - part.values.data()));
  }
  // The service part is written before the ordinary duplicate is dropped, so when a value is set
  // there is no moment at which neither file has the name.
  if (long rc = WritePart(dir, part); rc != ERROR_SUCCESS) return rc;
  // An ordinary value of the same name would come to light once the service-only one is gone: drop it.
  if (toService) {
    if (regtext::Entry* shadow = ordinary.Find(name); shadow && ModeAllows(where.dir, 3)) {
      ordinary.values.erase(ordinary.values.begin() + (shadow - ordinary.values.data()));
      return WritePart(where.dir, ordinary);
    }
  }
  return ERROR_SUCCESS;
}

}  // namespace

// The handle's right and the name are checked here; Modify then checks the folder's mode at the
// time of writing.
long RegKey::SetValue(std::string_view name, const RegValue& value) const {
  if (!open_) return ERROR_INVALID_HANDLE;
  if (!(access_ & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (!ValidValueName(name)) return ERROR_INVALID_PARAMETER;
  return Modify(root_, path_, name, &value, Target::Auto);
}

long RegKey::SetServiceValue(std::string_view name, const RegValue& value) const {
  if (!open_) return ERROR_INVALID_HANDLE;
  if (!(access_ & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  if (!ValidValueName(name)) return ERROR_INVALID_PARAMETER;
  return Modify(root_, path_, name, &value, Target::Service);
}

long RegKey::WriteDword(std::string_view name, uint32_t value) const { return SetValue(name, RegDwordValue(value)); }

long RegKey::WriteString(std::string_view name, std::string_view text, bool expand) const {
  // expand only selects the stored type; the text itself is kept unexpanded.
  return SetValue(name, RegStringValue(text, expand ? REG_EXPAND_SZ : REG_SZ));
}

long RegKey::DeleteValue(std::string_view name) const {
  if (!open_) return ERROR_INVALID_HANDLE;
  if (!(access_ & KEY_SET_VALUE)) return ERROR_ACCESS_DENIED;
  // With Auto a service-only value of this name is the one deleted, if there is one.
  return Modify(root_, path_, name, nullptr, Target::Auto);
}

long RegKey::EnumValue(uint32_t index, std::string& name, RegValue* value) const {
  if (!open_) return ERROR_INVALID_HANDLE;
  if (!(access_ & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  Located where = Locate(root_, path_);
  if (where.rc != ERROR_SUCCESS) return where.rc;
  // Loaded afresh for each index, so a value added or deleted between calls can shift the
  // positions. Count up from 0 until ERROR_NO_MORE_ITEMS.
  std::vector<regtext::Entry> values = MergedValues(where);
  if (index >= values.size()) return ERROR_NO_MORE_ITEMS;
  name = values[index].name;
  if (value) *value = values[index].value;
  return ERROR_SUCCESS;
}

namespace {

// Sub-key names as spelled, in folded-name order (a stable order for enumeration by index).
std::vector<std::string> SubKeys(const fs::path& dir) {
  std::vector<std::pair<std::string, std::string>> found;
  std::error_code ec;
  for (const auto& child : fs::directory_iterator(dir, ec)) {
    std::string folder = child.path().filename().string();
    // Names with a leading dot belong to the store, since EncodeName escapes that dot in key
    // names.
    if (folder.empty() || folder[0] == '.' || !child.is_directory(ec)) continue;
    std::string full = LoadPart(child.path()).fullPath;
    size_t slash = full.rfind('\\');
    std::string spelled = slash == std::string::npos ? std::string() : full.substr(slash + 1);
    // The stored spelling is believed only if it encodes to this very folder: "Foo" fits foo.
    // Otherwise the name is decoded from the folder, in lower case.
    if (EncodeName(spelled) != folder) spelled = DecodeName(folder);
    found.emplace_back(folder, spelled);
  }
  // The system lists a folder in no fixed order, so sorting is what gives an index a meaning
  // across calls.
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  for (auto& [folder, spelled] : found) names.push_back(std::move(spelled));
  return names;
}

}  // namespace

long RegKey::EnumKey(uint32_t index, std::string& name) const {
  if (!open_) return ERROR_INVALID_HANDLE;
  if (!(access_ & KEY_ENUMERATE_SUB_KEYS)) return ERROR_ACCESS_DENIED;
  Located where = Locate(root_, path_);
  if (where.rc != ERROR_SUCCESS) return where.rc;
  // Lists the ordinary tree alone, so a folder that exists only in the service tree does not
  // appear.
  std::vector<std::string> names = SubKeys(where.dir);
  if (index >= names.size()) return ERROR_NO_MORE_ITEMS;
  name = names[index];
  return ERROR_SUCCESS;
}

long RegKey::CountChildren(uint32_t* subKeys, uint32_t* values) const {
  if (!open_) return ERROR_INVALID_HANDLE;
  if (!(access_ & KEY_QUERY_VALUE)) return ERROR_ACCESS_DENIED;
  Located where = Locate(root_, path_);
  if (where.rc != ERROR_SUCCESS) return where.rc;
  // Counts with the same helpers that EnumKey and EnumValue use, so the numbers match what they
  // return while the store is unchanged.
  if (subKeys) *subKeys = static_cast<uint32_t>(SubKeys(where.dir).size());
  if (values) *values = static_cast<uint32_t>(MergedValues(where).size());
  return ERROR_SUCCESS;
}

namespace {

long RemoveKey(RegRoot root, const std::string& path, bool tree) {
  // An empty path would be the root itself, which cannot be removed.
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  StoreLock lock;
  if (!lock.Held()) return ERROR_ACCESS_DENIED;
  Located where = Locate(root, path);
  // For the caller the sub-key was simply not there; ERROR_KEY_DELETED is kept for a handle whose
  // own key has gone.
  if (where.rc == ERROR_KEY_DELETED) return ERROR_FILE_NOT_FOUND;
  if (where.rc != ERROR_SUCCESS) return where.rc;
  if (!tree && !SubKeys(where.dir).empty()) return ERROR_ACCESS_DENIED;
  // Both trees are checked in full before anything is removed. The parent must be writable too,
  // because the key's folder is an entry in it.
  for (const fs::path* dir : {&where.dir, &where.serviceDir}) {
    if (!IsDir(*dir)) continue;
    if (!ModeAllows(dir->parent_path(), 3)) return ERROR_ACCESS_DENIED;
    if (long rc = CheckTreeWritable(*dir); rc != ERROR_SUCCESS) return rc;
  }
  std::error_code ec;
  fs::remove_all(where.serviceDir, ec);
  fs::remove_all(where.dir, ec);
  return ec ? ERROR_WRITE_FAULT : ERROR_SUCCESS;
}

}  // namespace

// Changes this one key, in one of its two parts, and leaves the keys below it alone. The system
// lets only the folder's owner or the super-user do so.
long RegKey::SetMode(uint32_t mode, bool servicePart) const {
  if (!open_) return ERROR_INVALID_HANDLE;
  StoreLock lock;
  Located where = Locate(root_, path_);
  if (where.rc != ERROR_SUCCESS) return where.rc;
  const fs::path& dir = servicePart ? where.serviceDir : where.dir;
  if (!IsDir(dir)) return ERROR_FILE_NOT_FOUND;
  // The folder takes the whole mode, and the values file below takes its read and write bits: 0750
  // gives 0640. WritePart derives the same bits from the folder, so later writes keep them.
  if (::chmod(dir.c_str(), mode & 07777) != 0) return ERROR_ACCESS_DENIED;
  ::chmod((dir / kValuesFile).c_str(), mode & 0666);
  return ERROR_SUCCESS;
}

long RegKey::DeleteSubKey(std::string_view path) const {
  if (!open_) return ERROR_INVALID_HANDLE;
  // With an empty path Join would return this key's own path, and the key itself would be removed.
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  return RemoveKey(root_, Join(path_, path), false);
}

// Removes the sub-key with all keys below it, where DeleteSubKey refuses one that still has
// children.
long RegKey::DeleteTree(std::string_view path) const {
  if (!open_) return ERROR_INVALID_HANDLE;
  if (path.empty()) return ERROR_INVALID_PARAMETER;
  return RemoveKey(root_, Join(path_, path), true);
}

}  // namespace platform
