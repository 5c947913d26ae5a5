/*
 * Checks the block cipher against known results, then the text functions built on it, which turn a
 * password into upper-case hex digits and back. The cipher works in place on two 32-bit halves or
 * on a buffer of whole eight-byte blocks and throws on bad lengths. The text functions answer an
 * empty string for most input they cannot convert, but let the exception for a partial block
 * through.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "config/Blowfish.h"

namespace {

// Reads eight hex digits starting at the given position as one 32-bit half, most significant digit
// first: position 8 of "0123456789ABCDEF" gives 0x89ABCDEF.
uint32_t Word(const std::string& hex, size_t at) { return static_cast<uint32_t>(std::stoul(hex.substr(at, 8), nullptr, 16)); }

// Takes two digits per byte. Zero bytes are kept, so sixteen zeros make a key of eight bytes and
// not an empty one.
std::string Bytes(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// Published test vectors of the cipher: key, plain block, cipher block.
struct Vector {
  std::string key;  // raw key bytes
  const char* plain;
  const char* cipher;
};

TEST(BlowfishTest, MatchesPublishedVectors) {
  const Vector vectors[] = {
      {Bytes("0000000000000000"), "0000000000000000", "4EF997456198DD78"},
      {Bytes("FFFFFFFFFFFFFFFF"), "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {Bytes("3000000000000000"), "1000000000000001", "7D856F9A613063F2"},
      {Bytes("1111111111111111"), "1111111111111111", "2466DD878B963C9D"},
      {Bytes("0123456789ABCDEF"), "1111111111111111", "61F9C3802281B096"},
      {Bytes("FEDCBA9876543210"), "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"abcdefghijklmnopqrstuvwxyz", "424C4F5746495348", "324ED0FEF413A203"},
      {"Who is John Galt?", "FEDCBA9876543210", "CC91732B8022F684"},
  };
  for (const Vector& v : vectors) {
    SCOPED_TRACE(v.plain);
    xku::Blowfish cipher(v.key);
    uint32_t left = Word(v.plain, 0), right = Word(v.plain, 8);
    // Works in place, so the decryption below starts from the cipher halves just checked and must
    // lead back to the plain ones.
    cipher.EncryptBlock(left, right);
    EXPECT_EQ(left, Word(v.cipher, 0));
    EXPECT_EQ(right, Word(v.cipher, 8));
    cipher.DecryptBlock(left, right);
    EXPECT_EQ(left, Word(v.plain, 0));
    EXPECT_EQ(right, Word(v.plain, 8));
  }
}

TEST(BlowfishTest, RefusesEmptyKeyAndPartialBlocks) {
  try {
    xku::Blowfish cipher("");
    FAIL() << "an empty key was taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Incorrect key length");
  }
  xku::Blowfish cipher("key");
  uint8_t buffer[10] = {};
  // Zero is refused although it divides by eight, and 10 is one block and two bytes over.
  for (size_t length : {size_t{0}, size_t{10}}) {
    try {
      cipher.Encrypt(buffer, length);
      FAIL() << "a buffer of " << length << " bytes was taken";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Incorrect buffer length");
    }
  }
}

// The file tests encipher with this same key text to build passwords that the store can read; the
// two must stay equal.
constexpr char kKey[] = "kz7parle9";

TEST(HexCipherTest, PadsEveryTextWithAtLeastOneZeroByte) {
  // Three characters are padded to 8 bytes, which is 16 digits. Eight already fill a block, so the
  // required zero byte opens a second one: 16 bytes, 32 digits.
  EXPECT_EQ(xku::BlowFishHexEncrypt(kKey, "abc").size(), 16u);
  EXPECT_EQ(xku::BlowFishHexEncrypt(kKey, "abcdefgh").size(), 32u);
  const std::string hex = xku::BlowFishHexEncrypt(kKey, "secret");
  EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
}

TEST(HexCipherTest, RoundTripsEveryLengthUpTo255) {
  for (size_t length = 1; length <= 255; ++length) {
    std::string text;
    // Gives printable characters from '!' to 'z', never a zero byte, which would end the text
    // early. Adding the length makes the texts differ from one round to the next.
    for (size_t i = 0; i < length; ++i) text += static_cast<char>('!' + (i * 7 + length) % 90);
    const std::string hex = xku::BlowFishHexEncrypt(kKey, text.c_str());
    ASSERT_EQ(hex.size(), xku::CipherDigitsFor(length));
    ASSERT_EQ(xku::BlowFishHexDecrypt(kKey, hex.c_str()), text) << length;
  }
}

TEST(HexCipherTest, AnswersEmptyForWhatItCannotConvert) {
  const std::string tooLongText(257, 'x');
  // One byte more than the 56 that Blowfish accepts as a key.
  const std::string longKey(57, 'k');
  EXPECT_EQ(xku::BlowFishHexEncrypt("", "abc"), "");
  EXPECT_EQ(xku::BlowFishHexEncrypt(kKey, ""), "");
  EXPECT_EQ(xku::BlowFishHexEncrypt(kKey, nullptr), "");
  EXPECT_EQ(xku::BlowFishHexEncrypt(longKey, "abc"), "");
  EXPECT_EQ(xku::BlowFishHexEncrypt(kKey, tooLongText.c_str()), "");
  // 256 characters still encrypt, to 528 digits, which decryption refuses as too long.
  const std::string text256(256, 'y');
  const std::string hex = xku::BlowFishHexEncrypt(kKey, text256.c_str());
  EXPECT_EQ(hex.size(), 528u);
  EXPECT_EQ(xku::BlowFishHexDecrypt(kKey, hex.c_str()), "");
}

TEST(HexCipherTest, ReadsOnlyUpperCaseDigits) {
  const std::string hex = xku::BlowFishHexEncrypt(kKey, "Password1");
  std::string lower = hex;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Makes sure the digits contain a letter; with none, lowering the case would change nothing and
  // the check below would prove nothing.
  ASSERT_NE(lower, hex);
  EXPECT_NE(xku::BlowFishHexDecrypt(kKey, lower.c_str()), "Password1");
}

TEST(HexCipherTest, DecryptionOfPartialBlocksThrows) {
  // Twenty digits are ten bytes, one block and a rest of two.
  EXPECT_THROW(xku::BlowFishHexDecrypt(kKey, "0123456789ABCDEF0123"), std::invalid_argument);
  // Deciphered bytes without a zero byte: the result stops at the end of the bytes.
  EXPECT_LE(xku::BlowFishHexDecrypt(kKey, "0123456789ABCDEF").size(), 8u);
}

TEST(HexCipherTest, KeyChangesTheCipher) {
  EXPECT_NE(xku::BlowFishHexEncrypt(kKey, "secret"), xku::BlowFishHexEncrypt("otherkey", "secret"));
  EXPECT_NE(xku::BlowFishHexDecrypt("otherkey", xku::BlowFishHexEncrypt(kKey, "secret").c_str()), "secret");
}

}  // namespace
