#pragma once
// Strict Intel HEX reader for the core's code memory. Every record's length and checksum is
// checked, and every data byte must land inside the memory; the first fault is reported with
// its line number and the memory is left untouched.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zorn::sim {

struct HexLoadResult {
    bool ok = false;
    std::string error;     // "line N: ..." when not ok
    std::size_t bytes = 0; // data bytes stored
};

// Stores the data records of `text` at memory[address]. Accepts record types 00 (data),
// 01 (end of file, required, last), 02 and 04 (segment / linear base) and 03/05 (start
// address, ignored); LF or CRLF line ends, blank lines skipped.
HexLoadResult loadIntelHex(std::string_view text, std::span<uint8_t> memory);

// The same for a file; an unreadable file is an error naming it.
HexLoadResult loadIntelHexFile(const std::string& path, std::span<uint8_t> memory);

} // namespace zorn::sim
