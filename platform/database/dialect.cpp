// The Jet subset: a scan of the statement that knows literals, quoted names and comments, so that a TOP clause
// is found only where it is SQL and its LIMIT lands at the end of the same SELECT.
#include <algorithm>
#include <cctype>
#include <vector>

#include "platform/database/database.h"
#include "platform/database/internal.h"

namespace platform::database {

namespace {

bool WordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$'; }
bool WordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// End of the quoted part that starts at text[at] (its closing quote included; a doubled closing quote is part
// of the text); the end of text when it is not closed.
size_t QuotedEnd(std::string_view text, size_t at, char close) {
  size_t i = at + 1;
  while (i < text.size()) {
    if (text[i] == close) {
      if (close != ']' && i + 1 < text.size() && text[i + 1] == close) {
        i += 2;
        continue;
      }
      return i + 1;
    }
    ++i;
  }
  return text.size();
}

// Length of the word at text[at] (0 when none starts there).
size_t WordLength(std::string_view text, size_t at) {
  if (at >= text.size() || !WordStart(text[at])) return 0;
  size_t end = at + 1;
  while (end < text.size() && WordChar(text[end])) ++end;
  return end - at;
}

struct Edit {
  size_t at;
  size_t removed;
  std::string inserted;
};

}  // namespace

size_t SpaceAndComments(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    if (std::isspace(static_cast<unsigned char>(text[i]))) {
      ++i;
    } else if (text.substr(i, 2) == "--") {
      size_t end = text.find('\n', i);
      i = end == std::string_view::npos ? text.size() : end + 1;
    } else if (text.substr(i, 2) == "/*") {
      size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else {
      break;
    }
  }
  return i;
}

std::string TranslateJet(std::string_view sql) {
  std::vector<Edit> edits;
  // One pending limit per open parenthesis level (index 0: the statement itself).
  std::vector<std::string> pending(1);
  size_t lastEnd = 0;  // end of the last token that is not a blank or a comment
  auto closeScope = [&](size_t level) {
    if (!pending[level].empty()) {
      edits.push_back({lastEnd, 0, " LIMIT " + pending[level]});
      pending[level].clear();
    }
  };
  size_t i = 0;
  while (i < sql.size()) {
    size_t skip = SpaceAndComments(sql.substr(i));
    if (skip > 0) {
      i += skip;
      continue;
    }
    char c = sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      i = QuotedEnd(sql, i, c == '[' ? ']' : c);
    } else if (c == '(') {
      pending.emplace_back();
      ++i;
    } else if (c == ')') {
      if (pending.size() > 1) {
        closeScope(pending.size() - 1);
        pending.pop_back();
      }
      ++i;
    } else if (c == ';' && pending.size() == 1) {
      closeScope(0);
      ++i;
    } else if (size_t length = WordLength(sql, i); length > 0) {
      std::string_view word = sql.substr(i, length);
      i += length;
      lastEnd = i;
      if (!EqualNoCase(word, "select")) continue;
      // SELECT [DISTINCT | ALL] TOP n
      size_t at = i + SpaceAndComments(sql.substr(i));
      size_t next = WordLength(sql, at);
      if (EqualNoCase(sql.substr(at, next), "distinct") || EqualNoCase(sql.substr(at, next), "all")) {
        at += next;
        at += SpaceAndComments(sql.substr(at));
        next = WordLength(sql, at);
      }
      if (!EqualNoCase(sql.substr(at, next), "top")) continue;
      size_t number = at + next;
      number += SpaceAndComments(sql.substr(number));
      size_t digits = number;
      while (digits < sql.size() && std::isdigit(static_cast<unsigned char>(sql[digits]))) ++digits;
      if (digits == number || (digits < sql.size() && WordChar(sql[digits]))) continue;
      if (!pending.back().empty()) continue;  // a second TOP in one scope is left to SQLite
      size_t after = digits + SpaceAndComments(sql.substr(digits));
      // "TOP n PERCENT" has no LIMIT form: leave it as written.
      if (EqualNoCase(sql.substr(after, WordLength(sql, after)), "percent")) continue;
      pending.back() = std::string(sql.substr(number, digits - number));
      edits.push_back({at, after - at, ""});
      i = after;
      continue;
    } else {
      ++i;
    }
    lastEnd = i;
  }
  while (pending.size() > 1) pending.pop_back();  // unbalanced parentheses: SQLite will say so
  closeScope(0);

  std::string out;
  out.reserve(sql.size() + 16 * edits.size());
  size_t from = 0;
  // Edits were recorded in text order, except that a scope's LIMIT can share its place with nothing else.
  std::vector<Edit> ordered = edits;
  std::stable_sort(ordered.begin(), ordered.end(), [](const Edit& a, const Edit& b) { return a.at < b.at; });
  for (const Edit& edit : ordered) {
    if (edit.at < from) continue;
    out.append(sql.substr(from, edit.at - from));
    out.append(edit.inserted);
    from = edit.at + edit.removed;
  }
  out.append(sql.substr(from));
  return out;
}

}  // namespace platform::database
