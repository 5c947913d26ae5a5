// The hub's small registry layer: each call opens an existing key, does one thing and closes it. Keys are never
// created here; the installation makes them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry/registry.h"

// The hub's key, and the sub-key that holds its passwords (readable by the service account only).
constexpr const char* kLssKeyPath = "SOFTWARE\\Kestrin Systems\\zvLocalSipServer";
constexpr const char* kLssSecretsKeyPath = "SOFTWARE\\Kestrin Systems\\zvLocalSipServer\\Secrets";

// The result of the write, or -1 when path, name (or text) is null or the key cannot be opened for writing.
long RegWriteDword(platform::RegRoot root, const char* path, const char* name, uint32_t value);
long RegWriteString(platform::RegRoot root, const char* path, const char* name, const char* text, bool expand);
// At most 4 bytes of the value; the result of the read, -1 when the key cannot be opened.
long RegReadDword(platform::RegRoot root, const char* path, const char* name, uint32_t& out);
// The same from the ordinary part of the key alone: a service-only value of the name is not seen.
long RegReadOrdinaryDword(platform::RegRoot root, const char* path, const char* name, uint32_t& out);
// True only when the value exists and is REG_SZ; out receives the text whatever the type.
bool RegReadString(platform::RegRoot root, const char* path, const char* name, std::string& out);
// 0 when RegReadString succeeds and the text fits the buffer with its terminator (or the buffer is null).
long RegReadStringToBuffer(platform::RegRoot root, const char* path, const char* name, char* buffer, int size);

class RegistryKey {
 public:
  explicit RegistryKey(std::string path, platform::RegRoot root = platform::RegRoot::LocalMachine)
      : root_(root), path_(std::move(path)) {}
  uint32_t ReadDword(const char* name, uint32_t defaultValue) const;
  long WriteDword(const char* name, uint32_t value) const;

 private:
  platform::RegRoot root_;
  std::string path_;
};
