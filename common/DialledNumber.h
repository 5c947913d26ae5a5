// How much of a number a call carries: the call controller dials the first 20 characters of a number and drops
// the rest, so a client refuses a longer number where the user gave it rather than have a part of it dialled.
#pragma once

#include <cstddef>
#include <string_view>

constexpr size_t kDialledNumberCharacters = 20;
// What the user is told of a longer number (each component's language text for it falls back on this).
constexpr char16_t kNumberTooLongText[] = u"The number is too long: a call carries at most 20 digits";

// The characters (not bytes) of a UTF-8 number.
inline size_t NumberCharacters(std::string_view number) {
  size_t characters = 0;
  for (const char byte : number) characters += (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
  return characters;
}

// Whether more of the number would be dropped than dialled.
inline bool LongerThanDialled(std::string_view number) { return NumberCharacters(number) > kDialledNumberCharacters; }
