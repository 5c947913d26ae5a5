// REGEDIT4 text: the form of key files and of the files zvreg imports and exports.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry.h"

namespace platform::regtext {

struct Entry {
  std::string name;  // "" is the default value ("@")
  RegValue value;
  bool remove = false;  // "name"=-
};

struct Section {
  std::string path;  // full path with its root, as written between the brackets
  bool remove = false;  // [-path]
  std::vector<Entry> entries;
};

struct Parsed {
  std::vector<Section> sections;
  int errorLine = 0;  // first bad line (1-based), 0 when none
  std::string error;
};

// Parses REGEDIT4 text (the "Windows Registry Editor Version 5.00" header is taken too). Strict parsing stops
// at the first bad line; lenient parsing skips bad lines.
Parsed Parse(std::string_view text, bool strict);
// One section: "[path]" and its values, each on its own line.
std::string Format(const Section& section);
// A whole file: the header, then each section followed by an empty line.
std::string FormatFile(const std::vector<Section>& sections);

}  // namespace platform::regtext
