// The instance's identifier suffix: the first output of a Mersenne Twister (MT19937's generation and
// tempering) whose 624-word state starts from one seed word: word 0 is the seed with its lowest bit set, and
// each further word is the one before times 69069, modulo 2^32. Its text is the output as a signed decimal.
#pragma once

#include <cstdint>
#include <string>

namespace mailaddin {

uint32_t FirstSuffixOutput(uint32_t seedWord);
// "%d" of the output: possibly negative.
std::string SuffixText(uint32_t seedWord);
// The seed of a connection: the thread id mixed with the process id and the time, so that a second connection
// in the same thread (or another process with a thread of the same id) draws another suffix.
uint32_t MakeSuffixSeed();

}  // namespace mailaddin
