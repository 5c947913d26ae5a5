/*
 * Seals byte strings under a key that belongs to the machine root and opens them again. Both
 * directions get the key from LoadOrMakeKey, which reads the key file or creates it, and then pass
 * the magic and the payload through one OpenSSL context in the same order. A blob is 32 bytes
 * longer than its text: 4 of magic, 12 of nonce and 16 of tag. Output arguments are assigned only
 * after the last step has succeeded, so a failure leaves the caller's old contents in place.
 */
#include "platform/crypt/crypt.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "platform/base/base.h"

namespace platform {

namespace {

// Must fit the cipher: EVP_aes_256_gcm reads 32 bytes from the key pointer and is not told a
// length.
constexpr size_t kKeySize = 32;
// The nonce length OpenSSL assumes for GCM, which is why no call sets it.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Marks the blob's layout (magic, nonce, sealed bytes, tag); also bound into the tag.
constexpr std::array<uint8_t, 4> kMagic = {'Z', 'V', 'P', '1'};

using Key = std::array<uint8_t, kKeySize>;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Cipher = std::unique_ptr<EVP_CIPHER_CTX, CipherFree>;

// Succeeds only when one read fills the whole key, so a file that is too short counts as no key.
bool ReadKey(const std::filesystem::path& path, Key& key) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ssize_t n = ::read(fd, key.data(), key.size());
  ::close(fd);
  return n == static_cast<ssize_t>(key.size());
}

// The first program to need the key makes it; a racing one finds the winner's key by the link that fails.
bool LoadOrMakeKey(Key& key) {
  std::filesystem::path path = MachineKeyPath();
  if (ReadKey(path, key)) return true;
  Key made;
  if (RAND_bytes(made.data(), static_cast<int>(made.size())) != 1) return false;
  std::filesystem::path temp = path;
  // Process and thread id keep racing makers off each other's temporary file, and O_EXCL refuses a
  // name that already exists.
  temp += ".tmp." + std::to_string(CurrentProcessId()) + "." + std::to_string(CurrentThreadId());
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  // The key is complete and flushed before it gets its final name, so a reader that finds the file
  // finds all 32 bytes.
  bool written = ::write(fd, made.data(), made.size()) == static_cast<ssize_t>(made.size()) && ::fsync(fd) == 0;
  ::close(fd);
  // Unlike a rename, link fails when the target exists. Replacing a key already in use would make
  // the blobs sealed with it unreadable.
  bool linked = written && ::link(temp.c_str(), path.c_str()) == 0;
  ::unlink(temp.c_str());
  if (linked) {
    key = made;
    return true;
  }
  // Also reached when writing failed; the call then succeeds only if another program's key is in
  // place by now.
  return ReadKey(path, key);
}

}  // namespace

std::filesystem::path MachineKeyPath() {
  std::filesystem::path dir = RootDir("keys");
  ::chmod(dir.c_str(), 0700);
  return dir / "machine.key";
}

bool ProtectData(std::string_view plain, std::vector<uint8_t>& blob) {
  Key key;
  if (!LoadOrMakeKey(key)) return false;
  std::array<uint8_t, kNonceSize> nonce;
  if (RAND_bytes(nonce.data(), static_cast<int>(nonce.size())) != 1) return false;
  Cipher ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce.data()) != 1) return false;
  std::vector<uint8_t> out(kMagic.begin(), kMagic.end());
  out.insert(out.end(), nonce.begin(), nonce.end());
  size_t head = out.size();
  // The text "1234" gives 16 + 4 + 16 = 36 bytes. Pointers into the buffer are taken only after
  // this, as resizing may move it.
  out.resize(head + plain.size() + kTagSize);
  int len = 0;
  // A null output marks the magic as associated data: the tag covers it, but it is not encrypted.
  // Opening has to feed the same bytes before the payload.
  if (EVP_EncryptUpdate(ctx.get(), nullptr, &len, kMagic.data(), static_cast<int>(kMagic.size())) != 1) return false;
  int sealed = 0;
  if (!plain.empty() &&
      EVP_EncryptUpdate(ctx.get(), out.data() + head, &sealed, reinterpret_cast<const uint8_t*>(plain.data()),
                        static_cast<int>(plain.size())) != 1) {
    return false;
  }
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + head + sealed, &len) != 1) return false;
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          out.data() + head + plain.size()) != 1) {
    return false;
  }
  blob = std::move(out);
  return true;
}

bool UnprotectData(const std::vector<uint8_t>& blob, std::vector<uint8_t>& plain) {
  const size_t head = kMagic.size() + kNonceSize;
  // The size test must come first, because the comparison and all later offsets rely on at least
  // 32 bytes; it also keeps sealedSize below from wrapping around.
  if (blob.size() < head + kTagSize || !std::equal(kMagic.begin(), kMagic.end(), blob.begin())) return false;
  Key key;
  if (!LoadOrMakeKey(key)) return false;
  Cipher ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), blob.data() + kMagic.size()) != 1) {
    return false;
  }
  size_t sealedSize = blob.size() - head - kTagSize;
  std::vector<uint8_t> out(sealedSize);
  int len = 0;
  if (EVP_DecryptUpdate(ctx.get(), nullptr, &len, kMagic.data(), static_cast<int>(kMagic.size())) != 1) return false;
  int opened = 0;
  if (sealedSize > 0 &&
      EVP_DecryptUpdate(ctx.get(), out.data(), &opened, blob.data() + head, static_cast<int>(sealedSize)) != 1) {
    return false;
  }
  std::array<uint8_t, kTagSize> tag;
  std::memcpy(tag.data(), blob.data() + head + sealedSize, kTagSize);
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag.data()) != 1) return false;
  // The tag is checked here. Until this succeeds the bytes in out are unverified, so they are not
  // handed to the caller any earlier.
  if (EVP_DecryptFinal_ex(ctx.get(), out.data() + opened, &len) != 1) return false;
  plain = std::move(out);
  return true;
}

}  // namespace platform
