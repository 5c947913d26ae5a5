/*
 * Helpers that print, escape, split and check the single-line texts test programs exchange, with a
 * lock around the printing.
 */
#include "testing/program_lines.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>

namespace testing_support {

namespace {
std::mutex outLock;
}

void SayLine(const std::string& line) {
  std::lock_guard<std::mutex> guard(outLock);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

std::string EscapeLine(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\0': out += "\\0"; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

// "a=1|b=2" gives "a=1\r\nb=2\r\n"; empty text gives an empty payload, and a trailing bar adds no
// line.
std::string PayloadOfPairs(const std::string& joined) {
  std::string text;
  std::stringstream in(joined);
  std::string pair;
  while (std::getline(in, pair, '|')) text += pair + "\r\n";
  return text;
}

std::vector<std::string> WordsOf(const std::string& line) {
  std::vector<std::string> words;
  std::stringstream in(line);
  std::string word;
  while (in >> word) words.push_back(word);
  return words;
}

// The end pointer must reach the terminator, so "12x" fails. On failure out keeps its old value.
bool Number(const std::string& text, int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || value < 0 || value > 0x7fffffff) return false;
  out = static_cast<int>(value);
  return true;
}

}  // namespace testing_support
