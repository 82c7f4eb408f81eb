#pragma once
// One Intel HEX record line, decoded and checked: the shared core of the flash-image converter
// and the virtual emulator's program loader.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Decodes a record line (without its line end) into count, address high, address low, type,
// data..., checksum. Returns "" or what is wrong with it: no ':', a bad digit, a byte count that
// does not match the line, a wrong checksum.
std::string DecodeHexRecord(std::string_view line, std::vector<uint8_t>& bytes);

// The text of a HEX file without the padding some writers leave after the last record: Ctrl-Z
// (the old end-of-file mark), NUL bytes and blank space, in any mix.
std::string_view WithoutTrailingPadding(std::string_view text);
