// zvreg: provisions and inspects the store from install steps, tests and the shell.
//
//   zvreg import [--protected] FILE|-        apply a .reg file (keys made as needed; nothing applied on a bad line)
//   zvreg export KEY [FILE]                  write KEY and its sub-keys as a .reg file (standard output by default)
//   zvreg get KEY NAME                       print one value (text, decimal number, hex bytes, one text a line)
//   zvreg set [--protected] KEY NAME TYPE DATA...   set one value, making the key when missing
//   zvreg delete KEY [NAME]                  delete one value, or the key with all below it
//   zvreg mode [--protected] KEY OCTAL       set who may write the key (its folder's mode)
//
// KEY is a full path such as "HKEY_LOCAL_MACHINE\SOFTWARE\Kestrin Systems\zvLocalSipServer" (or "HKLM\...").
// TYPE is REG_SZ, REG_EXPAND_SZ, REG_DWORD, REG_BINARY or REG_MULTI_SZ. --protected writes the service-only part.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/regtext.h"

using namespace platform;

namespace {

// Status 2 stands for something not found, such as a missing key, value or input file, which lets
// a script tell that from other failures.
int Fail(const std::string& what, long rc) {
  std::cerr << "zvreg: " << what << ": " << ErrorText(rc) << "\n";
  return rc == ERROR_FILE_NOT_FOUND ? 2 : 1;
}

int Usage() {
  std::cerr << "usage: zvreg import [--protected] FILE | export KEY [FILE] | get KEY NAME |\n"
               "       set [--protected] KEY NAME TYPE DATA... | delete KEY [NAME] | mode [--protected] KEY OCTAL\n";
  return 64;
}

// Prints its own message, so callers return status 64 without calling Fail.
bool SplitKey(const std::string& text, RegRoot& root, std::string& path) {
  if (ParseRegPath(text, root, path)) return true;
  std::cerr << "zvreg: not a key path: " << text << "\n";
  return false;
}

// Opens (or, with create, makes) the key a command line names; 0, or the exit status for the failure.
int OpenKeyArg(const std::string& text, uint32_t access, RegKey& key, bool create = false) {
  RegRoot root;
  std::string path;
  if (!SplitKey(text, root, path)) return 64;
  long rc = create ? RegKey::Create(root, path, access, key) : RegKey::Open(root, path, access, key);
  return rc == ERROR_SUCCESS ? 0 : Fail(text, rc);
}

// Stops at the first entry that fails and returns its error; the entries before it stay applied.
long ApplySection(const regtext::Section& section, bool toService) {
  RegRoot root;
  std::string path;
  if (!ParseRegPath(section.path, root, path)) return ERROR_BAD_PATHNAME;
  if (section.remove) {
    // The deletion starts from the root's own key, with the path of the tree given below it.
    RegKey top;
    RegKey::Open(root, "", KEY_ALL_ACCESS, top);
    long rc = top.DeleteTree(path);
    // A key that is already gone counts as deleted, so the same file can be imported again.
    return rc == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : rc;
  }
  RegKey key;
  if (long rc = RegKey::Create(root, path, KEY_ALL_ACCESS, key); rc != ERROR_SUCCESS) return rc;
  for (const auto& entry : section.entries) {
    // remove is tested first, so "name"=- goes through DeleteValue with --protected as well.
    long rc = entry.remove           ? key.DeleteValue(entry.name)
              : toService            ? key.SetServiceValue(entry.name, entry.value)
                                     : key.SetValue(entry.name, entry.value);
    // Deleting a value that is not there is no error, but a missing key or value in the other
    // calls still is.
    if (rc != ERROR_SUCCESS && !(entry.remove && rc == ERROR_FILE_NOT_FOUND)) return rc;
  }
  return ERROR_SUCCESS;
}

int Import(const std::vector<std::string>& args) {
  bool toService = !args.empty() && args[0] == "--protected";
  // The option makes it two arguments instead of one; the file is the last in both cases.
  if (args.size() != (toService ? 2u : 1u)) return Usage();
  const std::string& file = args.back();
  std::stringstream text;
  if (file == "-") {
    text << std::cin.rdbuf();
  } else {
    // Read in binary mode, so the bytes reach Parse as they are; Parse itself strips the '\r' of
    // Windows line ends.
    std::ifstream in(file, std::ios::binary);
    if (!in) return Fail(file, ERROR_FILE_NOT_FOUND);
    text << in.rdbuf();
  }
  // The whole file is parsed before the store is touched, so a bad line on the last row leaves the
  // store as it was.
  regtext::Parsed parsed = regtext::Parse(text.str(), true);
  if (parsed.errorLine != 0) {
    std::cerr << "zvreg: " << file << ":" << parsed.errorLine << ": " << parsed.error << "; nothing imported\n";
    return 65;
  }
  for (const auto& section : parsed.sections) {
    // Sections go in by their order in the file, so a deletion may come before the key is made
    // anew. An error from the store ends the import here, with the earlier sections already
    // applied.
    if (long rc = ApplySection(section, toService); rc != ERROR_SUCCESS) return Fail(section.path, rc);
  }
  return 0;
}

// Adds the key and then goes down into its sub-keys, so a parent comes before its children in the
// file.
void ExportKey(const RegKey& key, std::vector<regtext::Section>& out) {
  regtext::Section section;
  section.path = std::string(RegRootName(key.Root())) + (key.Path().empty() ? "" : "\\" + key.Path());
  regtext::Entry entry;
  // entry is used again for each value: EnumValue fills it, push_back copies it, and remove stays
  // false.
  for (uint32_t i = 0; key.EnumValue(i, entry.name, &entry.value) == ERROR_SUCCESS; ++i) {
    section.entries.push_back(entry);
  }
  // A root has an empty path and gets no section of its own, just those of the keys below it.
  if (!key.Path().empty()) out.push_back(std::move(section));
  std::string name;
  for (uint32_t i = 0; key.EnumKey(i, name) == ERROR_SUCCESS; ++i) {
    RegKey sub;
    if (key.OpenSubKey(name, KEY_READ, sub) == ERROR_SUCCESS) ExportKey(sub, out);
  }
}

int Export(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return Usage();
  RegKey key;
  if (int status = OpenKeyArg(args[0], KEY_READ, key); status != 0) return status;
  std::vector<regtext::Section> sections;
  ExportKey(key, sections);
  std::string text = regtext::FormatFile(sections);
  if (args.size() == 1) {
    std::cout << text;
    return 0;
  }
  // Opened after the key has been read, since trunc empties an existing file; a missing key leaves
  // that file as it was.
  std::ofstream out(args[1], std::ios::binary | std::ios::trunc);
  out << text;
  return out.good() ? 0 : Fail(args[1], ERROR_WRITE_FAULT);
}

int Get(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage();
  RegKey key;
  if (int status = OpenKeyArg(args[0], KEY_READ, key); status != 0) return status;
  RegValue value;
  if (long rc = key.GetValue(args[1], value); rc != ERROR_SUCCESS) return Fail(args[0] + "\\" + args[1], rc);
  switch (value.type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      std::cout << RegValueText(value) << "\n";
      break;
    case REG_MULTI_SZ:
      for (const auto& text : RegValueTexts(value)) std::cout << text << "\n";
      break;
    case REG_DWORD:
      // Just a REG_DWORD of exactly four bytes is printed as a number. Another size falls through
      // to the hex bytes, so none of them is hidden.
      if (value.data.size() == 4) {
        uint32_t number = 0;
        key.ReadDword(args[1], number);
        std::cout << number << "\n";
        break;
      }
      [[fallthrough]];
    default: {
      std::string hex;
      // Room for a comma, two digits and the closing NUL.
      char byte[4];
      for (size_t i = 0; i < value.data.size(); ++i) {
        // The first byte has no comma before it, so 01 02 prints as 01,02, a form that set takes
        // again for REG_BINARY.
        std::snprintf(byte, sizeof byte, i ? ",%02x" : "%02x", value.data[i]);
        hex += byte;
      }
      std::cout << hex << "\n";
    }
  }
  return 0;
}

// Turns the words after TYPE into a value and returns false for an unknown type, a wrong number of
// words or data that cannot be read.
bool MakeValue(const std::string& type, const std::vector<std::string>& data, RegValue& value) {
  if (type == "REG_SZ" || type == "REG_EXPAND_SZ") {
    if (data.size() != 1) return false;
    value = RegStringValue(data[0], type == "REG_SZ" ? REG_SZ : REG_EXPAND_SZ);
    return true;
  }
  if (type == "REG_MULTI_SZ") {
    // Takes any number of words, so none at all gives an empty list.
    value = RegMultiStringValue(data);
    return true;
  }
  if (type == "REG_DWORD") {
    if (data.size() != 1 || data[0].empty()) return false;
    char* end = nullptr;
    // Base 0 lets the prefix choose: 16, 0x10 and 020 all give 16.
    unsigned long long number = std::strtoull(data[0].c_str(), &end, 0);
    // strtoull accepts a minus sign and wraps around, so -18446744073709551615 would pass as 1
    // without the last check. The test of *end refuses characters left over, as in 12x.
    if (*end != '\0' || number > 0xFFFFFFFFull || data[0][0] == '-') return false;
    value = RegDwordValue(static_cast<uint32_t>(number));
    return true;
  }
  if (type == "REG_BINARY") {
    if (data.size() != 1) return false;
    // Wraps the data in a small file so that Parse reads the bytes by the same rules as an import.
    // The key line is there because a value before any key is an error; HKLM is not looked up.
    regtext::Parsed parsed = regtext::Parse("REGEDIT4\n[HKLM]\n@=hex:" + data[0] + "\n", true);
    if (parsed.errorLine != 0 || parsed.sections.empty() || parsed.sections[0].entries.empty()) return false;
    value = parsed.sections[0].entries[0].value;
    return true;
  }
  return false;
}

int Set(std::vector<std::string> args) {
  bool toService = !args.empty() && args[0] == "--protected";
  if (toService) args.erase(args.begin());
  // KEY, NAME and TYPE are the least. Whether DATA may be left out depends on the type and is
  // checked in MakeValue.
  if (args.size() < 3) return Usage();
  RegValue value;
  // Comes before the key is opened, because opening it here creates it; bad data must not leave an
  // empty key behind.
  if (!MakeValue(args[2], {args.begin() + 3, args.end()}, value)) {
    std::cerr << "zvreg: bad " << args[2] << " data\n";
    return 64;
  }
  RegKey key;
  if (int status = OpenKeyArg(args[0], KEY_ALL_ACCESS, key, true); status != 0) return status;
  long rc = toService ? key.SetServiceValue(args[1], value) : key.SetValue(args[1], value);
  return rc == ERROR_SUCCESS ? 0 : Fail(args[0] + "\\" + args[1], rc);
}

int Delete(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) return Usage();
  RegRoot root;
  std::string path;
  if (!SplitKey(args[0], root, path)) return 64;
  RegKey key;
  long rc;
  if (args.size() == 2) {
    // Opens without creating, so deleting a value under a missing key ends with status 2 and makes
    // no key.
    rc = RegKey::Open(root, path, KEY_ALL_ACCESS, key);
    if (rc == ERROR_SUCCESS) rc = key.DeleteValue(args[1]);
  } else {
    // As in ApplySection, a tree is deleted from the root's key; here, though, a missing key is
    // reported as a failure.
    rc = RegKey::Open(root, "", KEY_ALL_ACCESS, key);
    if (rc == ERROR_SUCCESS) rc = key.DeleteTree(path);
  }
  return rc == ERROR_SUCCESS ? 0 : Fail(args[0], rc);
}

int Mode(std::vector<std::string> args) {
  bool servicePart = !args.empty() && args[0] == "--protected";
  if (servicePart) args.erase(args.begin());
  if (args.size() != 2) return Usage();
  char* end = nullptr;
  // Base 8 with or without a leading zero: 750 and 0750 both give rwxr-x---.
  unsigned long mode = std::strtoul(args[1].c_str(), &end, 8);
  // strtoul stops at once on an empty argument, where *end is '\0' too, so emptiness needs its own
  // test. 07777 covers the permission bits with the three special bits above them.
  if (args[1].empty() || *end != '\0' || mode > 07777) return Usage();
  RegKey key;
  // Asks for no rights, so a key whose mode refuses writers can still be opened here and made
  // writable again.
  if (int status = OpenKeyArg(args[0], 0, key); status != 0) return status;
  long rc = key.SetMode(static_cast<uint32_t>(mode), servicePart);
  return rc == ERROR_SUCCESS ? 0 : Fail(args[0], rc);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  // Drops the program name and the command, so each command counts its arguments from 0.
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "import") return Import(args);
  if (command == "export") return Export(args);
  if (command == "get") return Get(args);
  if (command == "set") return Set(args);
  if (command == "delete") return Delete(args);
  if (command == "mode") return Mode(args);
  return Usage();
}
