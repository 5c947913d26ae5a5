// The process-wide trace: a level, one output stream and the line format that every traced statement shares.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

class TextFile;

namespace trace {

// Lines of this level or lower are written; at level 0 nothing is.
void SetLevel(int level);
int Level();
bool CanTrace(int level);

// The stream that lines go to: a text file (not owned; the caller detaches it before deleting it), or none for
// the standard error stream. A size-limited file is asked to check its limit before each line.
void SetStream(TextFile* file);
// Sends later lines to the standard error stream when file is the current stream; returns once no line is
// being written to it.
void DetachStream(TextFile* file);

// Writes one line: local time, thread name, thread id, source position and text, separated by tabs. The text
// is written as it is, never interpreted as a format.
void Write(int level, std::string_view sourceFile, int sourceLine, std::string_view text);

// The columns in front of the text, as Write puts them (for tests and for stream headers).
std::string LinePrefix(std::string_view sourceFile, int sourceLine);

// Two hexadecimal digits per byte, 16 bytes a line with an extra blank in the middle, each line indented by
// two blanks and followed by the printable characters of its bytes ('.' for the others).
std::string HexDump(const uint8_t* bytes, size_t length);

// Records a failed assertion in the trace: "Assertion fail: ", the text, the source unit and the line. It never
// stops the program.
void Assertion(std::string_view text, std::string_view unit, int line);

}  // namespace trace
}  // namespace platform
