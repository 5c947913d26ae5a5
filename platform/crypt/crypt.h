// Machine-scope data protection: a byte string sealed so that any program of this machine root that may read
// the root's key file can open it again, and nothing else can read or alter it unnoticed.
//
// Sealing is AES-256-GCM with a random 96-bit nonce per blob; the 256-bit key lives in the key file
// RootDir("keys")/"machine.key" (mode 0600), made on first use.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace platform {

std::filesystem::path MachineKeyPath();

// False when the key file cannot be read or made.
bool ProtectData(std::string_view plain, std::vector<uint8_t>& blob);
// False for a blob that this machine root did not seal, or one that was altered.
bool UnprotectData(const std::vector<uint8_t>& blob, std::vector<uint8_t>& plain);

}  // namespace platform
