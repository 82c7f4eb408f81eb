#pragma once
// Opening a file the user named as input (a HEX file, an INI file, a boot script and the code
// files it names, a manifest, a state file). Only a regular file is read: a folder, a pipe, a
// device or a socket is refused without waiting on it, and so is a file above the caller's size
// limit. The message names the file and says what is wrong, in one line.

#include <cstdint>
#include <cstdio>
#include <string>

// Text inputs (HEX files, INI files, boot scripts, manifests) are far below this.
constexpr uint64_t kTextInputLimit = 64ull << 20;

struct InputFileFailure {
    std::string szMessage; // "PATH: reason", e.g. "app.hex: is a folder, not a file"
    int nOsError = 0;      // the system error (SystemError.hpp), 0 when the file itself is wrong
};

// Opens the file for binary reading, positioned at its start, in blocking mode again. Returns
// nullptr and fills failure when it cannot be opened or is not a regular file of at most nMaxSize
// bytes; nSize receives its length otherwise.
std::FILE* OpenInputFile(const std::string& szPath, uint64_t nMaxSize, uint64_t& nSize,
                         InputFileFailure& failure);

// Reads the whole file the same way. False (and failure filled) when it cannot be opened, is not
// a regular file of at most nMaxSize bytes, or a read fails.
bool ReadInputFile(const std::string& szPath, uint64_t nMaxSize, std::string& contents,
                   InputFileFailure& failure);
