// The file version that every module of the suite carries as an ELF note (name "Parleon", type 1, the dotted
// version text), put there by the build's zv_file_version. It is read from the file's bytes; the file is never
// loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr const char* kVersionNoteName = "Parleon";
constexpr uint32_t kVersionNoteType = 1;

// The version text of a 64-bit little-endian ELF image held in data; false when it has no such note. Every
// offset and size is checked against size.
bool ParseVersionNote(const uint8_t* data, size_t size, std::string& version);
// The same for a file; false when it cannot be read or is larger than maxBytes.
bool ReadVersionNote(const std::string& path, std::string& version, size_t maxBytes = size_t(512) << 20);
