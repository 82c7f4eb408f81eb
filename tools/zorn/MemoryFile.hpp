#pragma once
// Memory contents to and from files: Intel HEX for names ending in .hex or .ihx (any case), raw
// binary for any other name.

#include <cstdint>
#include <string>
#include <vector>

namespace zorn::cli {

// A run of bytes at an address.
struct MemoryRun {
    uint32_t dwAddress = 0;
    std::vector<uint8_t> bytes;
};

// The name's extension in lower case ("hex" for "a/B.HEX"); empty for none.
std::string FileExtension(const std::string& szPath);
bool IsHexFileName(const std::string& szPath);

// The bytes from dwAddress as Intel HEX text: data records of 16 bytes, then the end record.
std::string HexText(uint32_t dwAddress, const std::vector<uint8_t>& bytes);

// Writes the bytes from dwAddress, replacing the file only once it is complete. "" or the error.
std::string SaveMemoryFile(const std::string& szPath, uint32_t dwAddress,
                           const std::vector<uint8_t>& bytes);

// The file's contents: a HEX file's data records as runs at their own 16-bit addresses, a binary
// file as one run at 0. "" or the error.
std::string LoadMemoryFile(const std::string& szPath, std::vector<MemoryRun>& runs);

} // namespace zorn::cli
