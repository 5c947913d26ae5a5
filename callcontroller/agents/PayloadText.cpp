#include "callcontroller/agents/PayloadText.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::string_view kQueryKey = "Query";
constexpr std::string_view kPasswordPart = "password";
constexpr std::string_view kMaskedLiteral = "'***'";
constexpr std::string_view kMaskedValue = "****";
constexpr std::string_view kMaskedWords = "***";
constexpr std::string_view kPhoneEventPrefix = "Call.Phone.";

char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

bool ContainsWithoutCase(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (size_t at = 0; at + part.size() <= text.size(); ++at) {
    if (SameText(text.substr(at, part.size()), part)) return true;
  }
  return false;
}

// The place of the quote that closes the literal opened by the quote at open, or the text's end when it is
// not closed. A doubled quote inside a literal stands for the quote itself.
size_t LiteralEnd(std::string_view sql, size_t open) {
  const char quote = sql[open];
  size_t end = open + 1;
  while (end < sql.size()) {
    if (sql[end] == quote) {
      if (end + 1 < sql.size() && sql[end + 1] == quote) {
        end += 2;
        continue;
      }
      break;
    }
    ++end;
  }
  return end;
}

bool IsQuote(char c) { return c == '\'' || c == '"'; }

// Every '...' or "..." literal of an SQL text becomes '***'; an unclosed one is masked to the end.
std::string MaskLiterals(std::string_view value) {
  std::string out;
  for (size_t at = 0; at < value.size(); ++at) {
    if (!IsQuote(value[at])) {
      out += value[at];
      continue;
    }
    out += kMaskedLiteral;
    at = LiteralEnd(value, at);
  }
  return out;
}

// The bodies of the '...' and "..." literals of an SQL text, as written and with doubled quotes undone; an
// unclosed literal runs to the end.
std::vector<std::string> LiteralBodies(std::string_view sql) {
  std::vector<std::string> bodies;
  for (size_t at = 0; at < sql.size(); ++at) {
    const char quote = sql[at];
    if (!IsQuote(quote)) continue;
    const size_t end = LiteralEnd(sql, at);
    const std::string written(sql.substr(at + 1, end - at - 1));
    std::string meant;
    for (size_t i = 0; i < written.size(); ++i) {
      meant += written[i];
      if (written[i] == quote) ++i;  // inside a literal a quote only stands doubled
    }
    if (!written.empty()) bodies.push_back(written);
    if (meant != written && !meant.empty()) bodies.push_back(meant);
    at = end;
  }
  // The longer first, so that a body holding another is masked whole.
  std::sort(bodies.begin(), bodies.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return bodies;
}

bool WordCharacter(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string MaskLine(std::string_view line) {
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return std::string(line);
  std::string_view key = line.substr(0, eq);
  std::string head(line.substr(0, eq + 1));
  if (ContainsWithoutCase(key, kPasswordPart)) return head + std::string(kMaskedValue);
  if (SameText(key, kQueryKey)) return head + MaskLiterals(line.substr(eq + 1));
  return std::string(line);
}

}  // namespace

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

TStringList SplitPayloadLines(std::string_view text) {
  TStringList lines;
  size_t start = 0;
  size_t at = 0;
  while (at < text.size()) {
    char c = text[at];
    if (c != '\r' && c != '\n') {
      ++at;
      continue;
    }
    lines.emplace_back(text.substr(start, at - start));
    at += (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ? 2 : 1;
    start = at;
  }
  if (start < text.size()) lines.emplace_back(text.substr(start));
  return lines;
}

bool FindValue(const TStringList& list, std::string_view key, std::string& value) {
  for (const std::string& line : list) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    if (SameText(std::string_view(line).substr(0, eq), key)) {
      value = line.substr(eq + 1);
      return true;
    }
  }
  return false;
}

std::string ValueOf(const TStringList& list, std::string_view key) {
  std::string value;
  FindValue(list, key, value);
  return value;
}

std::string MaskedPayloadText(std::string_view text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    out += MaskLine(text.substr(start, end - start));
    size_t next = end;
    while (next < text.size() && (text[next] == '\r' || text[next] == '\n')) ++next;
    out.append(text.substr(end, next - end));
    start = next;
  }
  return out;
}

std::string MaskedQueryText(std::string_view sql) { return MaskLiterals(sql); }

std::string WithoutQueryLiterals(std::string_view text, std::string_view sql) {
  std::string out(text);
  for (const std::string& body : LiteralBodies(sql)) {
    for (size_t at = out.find(body); at != std::string::npos; at = out.find(body, at)) {
      size_t end = at + body.size();
      // Only where it stands as a whole word, so that a short literal does not eat into the words around it.
      bool whole = (at == 0 || !WordCharacter(out[at - 1]) || !WordCharacter(body.front())) &&
                   (end == out.size() || !WordCharacter(out[end]) || !WordCharacter(body.back()));
      if (!whole) {
        ++at;
        continue;
      }
      out.replace(at, body.size(), kMaskedWords);
      at += kMaskedWords.size();
    }
  }
  return out;
}

TPayloadText::TPayloadText(std::string_view kind) { Add("ViewClass", kind); }

TPayloadText& TPayloadText::Add(std::string_view key, std::string_view value) {
  text_.append(key);
  text_ += '=';
  for (char c : value) text_ += (c == '\r' || c == '\n') ? ' ' : c;
  text_ += "\r\n";
  return *this;
}

TPayloadText& TPayloadText::Add(std::string_view key, long long value) { return Add(key, std::to_string(value)); }

bool NamesPublicationEvent(std::string_view event) {
  if (event.size() <= kPhoneEventPrefix.size()) return false;
  if (!SameText(event.substr(0, kPhoneEventPrefix.size()), kPhoneEventPrefix)) return false;
  return event.substr(kPhoneEventPrefix.size()).find('*') == std::string_view::npos;
}
