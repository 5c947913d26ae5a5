// The line protocol of the test peers' programs (commands on standard input, one a line; what happened on
// standard output, one a line), shared by them.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

// Writes one line to standard output and flushes it; lines of several threads never mix.
void SayLine(const std::string& line);
// CR, LF, NUL and the backslash written as \r, \n, \0 and \\: a text that fits on one line.
std::string EscapeLine(const std::string& bytes);
// "k=v|k=v" as a payload text, each pair a CR LF line.
std::string PayloadOfPairs(const std::string& joined);
// The words of a line, split at blanks.
std::vector<std::string> WordsOf(const std::string& line);
// A word that is a whole non-negative decimal number that fits an int, in out.
bool Number(const std::string& text, int& out);

}  // namespace testing_support
