// The virtual emulator's strict HEX loader on arbitrary text. Random text almost never carries a
// right checksum, so the loader would stop at the first record: every record line is mended
// first (its checksum, and on request its byte count), so the fuzzer reaches the address
// arithmetic of deep records.

#include "HexLoader.hpp"
#include "NumberText.hpp"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Rewrites the byte count (when asked) and the checksum of a line ":" + hex digits.
void mendRecord(std::string& line, bool bCount) {
    const size_t nEnd = line.size() - (!line.empty() && line.back() == '\r' ? 1 : 0);
    if (nEnd < 11 || line[0] != ':' || (nEnd - 1) % 2 != 0) {
        return;
    }
    std::vector<uint8_t> bytes;
    for (size_t i = 1; i < nEnd; i += 2) {
        const int nHigh = HexDigitValue(line[i]);
        const int nLow = HexDigitValue(line[i + 1]);
        if (nHigh < 0 || nLow < 0) {
            return;
        }
        bytes.push_back(static_cast<uint8_t>(nHigh << 4 | nLow));
    }
    if (bCount && bytes.size() - 5 <= 0xFF) {
        bytes[0] = static_cast<uint8_t>(bytes.size() - 5);
    }
    uint8_t nSum = 0;
    for (size_t i = 0; i + 1 < bytes.size(); ++i) {
        nSum = static_cast<uint8_t>(nSum + bytes[i]);
    }
    bytes.back() = static_cast<uint8_t>(-nSum);
    char szByte[3];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(szByte, sizeof szByte, "%02X", bytes[i]);
        line.replace(1 + 2 * i, 2, szByte);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize == 0) {
        return 0;
    }
    // The first byte: mend byte counts too (bit 0); a small memory instead of 64 KB (bit 1).
    const bool bCount = (pData[0] & 1) != 0;
    static std::vector<uint8_t> memory(0x10000);
    const size_t nMemory = (pData[0] & 2) != 0 ? 0x1800 : memory.size();
    const std::string input(reinterpret_cast<const char*>(pData + 1), nSize - 1);
    std::string text;
    text.reserve(input.size());
    size_t nStart = 0;
    while (nStart <= input.size()) {
        size_t nEnd = input.find('\n', nStart);
        const bool bLast = nEnd == std::string::npos;
        std::string line = input.substr(nStart, bLast ? std::string::npos : nEnd - nStart);
        mendRecord(line, bCount);
        text += line;
        if (bLast) {
            break;
        }
        text += '\n';
        nStart = nEnd + 1;
    }
    zorn::sim::loadIntelHex(text, std::span<uint8_t>(memory.data(), nMemory));
    return 0;
}
