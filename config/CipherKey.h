// The key of the password fields' cipher: one key for every process of the machine.
#pragma once

#include <string>

namespace xku {

// The key from the key file "xku.key" in the machine's system directory (its first line, 1 to 56 bytes),
// trusted only when no user outside its owner and group may read or write it; the shipped key when the
// file is absent or not trusted, so that files written with the shipped key stay readable.
std::string CipherKey();

}  // namespace xku
