/*
 * Turns registry text into sections and entries and writes them back in the same form. Parse cuts
 * the text into lines, joins continued hex lists and passes value lines through ParseValueLine to
 * ParseData, which picks a reader by what follows the "=". Format goes the other way: AppendData
 * picks a quoted text, dword: or a hex list so that Parse gets back the same type and bytes. The
 * helpers share no state; the parsing ones return false on bad input, and Parse alone turns that
 * into an error with its line.
 */
#include "platform/registry/regtext.h"

#include <cstdio>

namespace platform::regtext {
namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Lower-cases just s, and just A to Z, so the prefix must be passed in lower case.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted text at the start of s (after its opening quote); advances s past the closing quote.
bool ParseQuoted(std::string_view& s, std::string& out) {
  // s must still begin with its opening quote. On success s is left after the closing one, which
  // lets the callers check what follows.
  if (s.empty() || s.front() != '"') return false;
  s.remove_prefix(1);
  out.clear();
  while (!s.empty()) {
    char c = s.front();
    s.remove_prefix(1);
    if (c == '"') return true;
    // A backslash escapes just a backslash or a quote. Before another character it stays in the
    // text, so C:\Trace reads the same as C:\\Trace.
    if (c == '\\' && !s.empty() && (s.front() == '\\' || s.front() == '"')) {
      c = s.front();
      s.remove_prefix(1);
    }
    out += c;
  }
  return false;
}

// A hexadecimal number of 1 to 8 digits that makes up all of s.
bool ParseHex32(std::string_view s, uint32_t& out) {
  // Eight digits fill 32 bits exactly, so this limit keeps the multiplication below from
  // overflowing.
  if (s.empty() || s.size() > 8) return false;
  out = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return false;
    out = out * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

bool ParseBytes(std::string_view s, std::vector<uint8_t>& out) {
  out.clear();
  s = Trim(s);
  // An empty list is valid: "hex:" alone gives a value with no bytes.
  if (s.empty()) return true;
  for (;;) {
    size_t comma = s.find(',');
    std::string_view item = Trim(s.substr(0, comma));
    uint32_t byte = 0;
    // One digit is enough for a byte. An empty item fails in ParseHex32, so 01,,02 is refused.
    if (item.size() > 2 || !ParseHex32(item, byte)) return false;
    out.push_back(static_cast<uint8_t>(byte));
    if (comma == std::string_view::npos) return true;
    s.remove_prefix(comma + 1);
    if (Trim(s).empty()) return true;  // a trailing comma
  }
}

// The data after "=": a quoted text, dword:, hex:, hex(N): or "-".
bool ParseData(std::string_view s, Entry& entry) {
  s = Trim(s);
  if (s == "-") {
    entry.remove = true;
    return true;
  }
  if (!s.empty() && s.front() == '"') {
    std::string text;
    // Only blanks may follow the closing quote, so "x" trailing is refused.
    if (!ParseQuoted(s, text) || !Trim(s).empty()) return false;
    entry.value = RegStringValue(text);
    return true;
  }
  if (StartsWithNoCase(s, "dword:")) {
    uint32_t value = 0;
    if (!ParseHex32(Trim(s.substr(6)), value)) return false;
    entry.value = RegDwordValue(value);
    return true;
  }
  if (StartsWithNoCase(s, "hex:")) {
    entry.value.type = REG_BINARY;
    return ParseBytes(s.substr(4), entry.value.data);
  }
  if (StartsWithNoCase(s, "hex(")) {
    size_t close = s.find("):");
    // For hex(7):61,00 close is 5, so one character from index 4, the 7, is read as the type. The
    // type is hexadecimal too, and hex(): fails because it has no digits.
    if (close == std::string_view::npos || !ParseHex32(s.substr(4, close - 4), entry.value.type)) return false;
    return ParseBytes(s.substr(close + 2), entry.value.data);
  }
  return false;
}

bool ParseValueLine(std::string_view line, Entry& entry) {
  // line must not be empty; Parse has already found a quote or '@' at its front.
  if (line.front() == '@') {
    entry.name.clear();
    line.remove_prefix(1);
  } else if (!ParseQuoted(line, entry.name)) {
    return false;
  }
  line = Trim(line);
  if (line.empty() || line.front() != '=') return false;
  return ParseData(line.substr(1), entry);
}

// Escapes the two characters that ParseQuoted unescapes. A line break would go out as it is and
// split the line, so PlainText keeps such values away from here.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// A REG_SZ whose bytes are one line of text and a single closing NUL is written as a quoted text.
bool PlainText(const RegValue& value) {
  if (value.type != REG_SZ || value.data.empty() || value.data.back() != 0) return false;
  for (size_t i = 0; i + 1 < value.data.size(); ++i) {
    uint8_t c = value.data[i];
    // A NUL before the last byte fails here as well, so a text with one inside goes out as hex and
    // keeps its length. Bytes from 0x80 up pass, which leaves UTF-8 text readable.
    if (c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

void AppendData(std::string& out, const RegValue& value) {
  if (PlainText(value)) {
    AppendQuoted(out, std::string_view(reinterpret_cast<const char*>(value.data.data()), value.data.size() - 1));
    return;
  }
  char buffer[32];
  // A REG_DWORD of another size does not fit dword: and goes out as hex(4): with its bytes
  // unchanged.
  if (value.type == REG_DWORD && value.data.size() == 4) {
    // The lowest byte comes first, whatever the host's order: cb 13 00 00 becomes dword:000013cb,
    // which is 5067.
    uint32_t v = static_cast<uint32_t>(value.data[0]) | static_cast<uint32_t>(value.data[1]) << 8 |
                 static_cast<uint32_t>(value.data[2]) << 16 | static_cast<uint32_t>(value.data[3]) << 24;
    std::snprintf(buffer, sizeof buffer, "dword:%08x", v);
    out += buffer;
    return;
  }
  if (value.type == REG_BINARY) {
    out += "hex:";
  } else {
    std::snprintf(buffer, sizeof buffer, "hex(%x):", value.type);
    out += buffer;
  }
  size_t lineStart = out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1;
  for (size_t i = 0; i < value.data.size(); ++i) {
    std::snprintf(buffer, sizeof buffer, "%02x", value.data[i]);
    out += buffer;
    if (i + 1 == value.data.size()) break;
    out += ',';
    // The name counts towards the width. After "Big"=hex: (10 characters) the first line takes 23
    // bytes, as 10 + 23 * 3 = 79 is the first length above 76; later lines start with two blanks
    // and take 25.
    if (out.size() - lineStart > 76) {
      out += "\\\n  ";
      lineStart = out.size() - 2;
    }
  }
}

}  // namespace

Parsed Parse(std::string_view text, bool strict) {
  Parsed result;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  bool headerSeen = false;
  auto fail = [&](size_t index, const char* why) {
    // Keeps just the first error. The returned strict tells the caller whether to stop or to skip
    // the line.
    if (result.errorLine == 0) {
      result.errorLine = static_cast<int>(index + 1);
      result.error = why;
    }
    return strict;
  };
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = Trim(lines[i]);
    if (line.empty() || line.front() == ';') continue;
    if (!headerSeen) {
      // Set before the check, so a missing header is reported once. In lenient parsing the line
      // then goes on to be read as a key or a value.
      headerSeen = true;
      if (line == "REGEDIT4" || line == "Windows Registry Editor Version 5.00") continue;
      if (fail(i, "the file does not begin with REGEDIT4")) break;
    }
    if (line.front() == '[') {
      // At least three characters leave a path that is not empty, which path.front() below needs.
      if (line.back() != ']' || line.size() < 3) {
        if (fail(i, "a key line must end with ']'")) break;
        continue;
      }
      Section section;
      std::string_view path = line.substr(1, line.size() - 2);
      if (path.front() == '-') {
        section.remove = true;
        path.remove_prefix(1);
      }
      section.path = std::string(path);
      result.sections.push_back(std::move(section));
      continue;
    }
    // A value: hex lists may continue over lines that end with a backslash.
    std::string joined(line);
    // Errors name the line where the value starts, not the last line joined to it.
    size_t first = i;
    // Looking for "=hex" keeps an unclosed text that ends in a backslash from swallowing the next
    // line. The inner ++i moves the outer loop on too, so joined lines are not read again as lines
    // of their own.
    while (!joined.empty() && joined.back() == '\\' && joined.find("=hex") != std::string::npos &&
           i + 1 < lines.size()) {
      joined.pop_back();
      joined += Trim(lines[++i]);
    }
    Entry entry;
    if (line.front() != '"' && line.front() != '@') {
      if (fail(first, "a value line must begin with '\"' or '@'")) break;
      continue;
    }
    if (!ParseValueLine(joined, entry)) {
      if (fail(first, "the value cannot be read")) break;
      continue;
    }
    if (result.sections.empty()) {
      if (fail(first, "a value comes before any key")) break;
      continue;
    }
    result.sections.back().entries.push_back(std::move(entry));
  }
  // A strict caller gets either the whole text or no sections, not the part before the bad line.
  if (strict && result.errorLine != 0) result.sections.clear();
  return result;
}

std::string Format(const Section& section) {
  std::string out = "[";
  if (section.remove) out += '-';
  out += section.path;
  out += "]\n";
  for (const Entry& entry : section.entries) {
    if (entry.name.empty()) {
      out += '@';
    } else {
      AppendQuoted(out, entry.name);
    }
    out += '=';
    if (entry.remove) {
      out += '-';
    } else {
      AppendData(out, entry.value);
    }
    out += '\n';
  }
  return out;
}

std::string FormatFile(const std::vector<Section>& sections) {
  std::string out = "REGEDIT4\n\n";
  for (const Section& section : sections) {
    out += Format(section);
    out += '\n';
  }
  return out;
}

}  // namespace platform::regtext
