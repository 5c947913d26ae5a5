// Blowfish (16 rounds, ECB) and the hexadecimal text form that the password fields use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace xku {

class Blowfish {
 public:
  // Key bytes are used cyclically; more than 56 bytes are cut to 56. An empty key throws
  // std::invalid_argument("Incorrect key length").
  explicit Blowfish(std::string_view key);
  // Enciphers or deciphers a buffer in place, block by block. A length of 0 or not a multiple of 8 throws
  // std::invalid_argument("Incorrect buffer length").
  void Encrypt(uint8_t* data, size_t length) const;
  void Decrypt(uint8_t* data, size_t length) const;

  void EncryptBlock(uint32_t& left, uint32_t& right) const;
  void DecryptBlock(uint32_t& left, uint32_t& right) const;

 private:
  uint32_t F(uint32_t x) const;
  void Rounds(uint32_t& left, uint32_t& right, bool reverse) const;
  uint32_t p_[18];
  uint32_t s_[4][256];
};

// The password texts: upper-case hex digits of the enciphered, zero-padded text. Both answer the empty text
// (after a debug report) for an empty key or text, a key above 56 bytes or a text above their limit;
// decryption of a digit count that is not a positive multiple of 16 throws "Incorrect buffer length".
std::string BlowFishHexEncrypt(std::string_view key, const char* text);
std::string BlowFishHexDecrypt(std::string_view key, const char* hex);

// Longest text that encrypts (and the longest digit string that decrypts).
inline constexpr size_t kMaxPlainForCipher = 256;
inline constexpr size_t kMaxCipherDigits = 512;
// Digits that a text of this length encrypts to: the text with at least one zero byte, padded to blocks.
inline constexpr size_t CipherDigitsFor(size_t length) { return (length + 8 - length % 8) * 2; }

}  // namespace xku
