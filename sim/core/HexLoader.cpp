/*
 * Parses Intel HEX text into chunks held aside, and copies them into the memory span only after
 * all of the text parses and ends with an end record, so a failed load leaves memory untouched.
 * DecodeHexRecord turns each line into bytes: count, a two-byte offset, the type, then the data.
 * Address records set a base that is added to the offsets of later data records. loadIntelHexFile
 * reads the file under a size limit and puts the path in front of any error.
 */
#include "HexLoader.hpp"

#include "HexRecord.hpp"
#include "InputFile.hpp"

#include <cstdio>
#include <vector>

namespace zorn::sim {

namespace {

// The absolute address and bytes of one data record, kept until the whole text is accepted.
struct Chunk {
    uint64_t address;
    std::vector<uint8_t> data;
};

std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

} // namespace

HexLoadResult loadIntelHex(std::string_view text, std::span<uint8_t> memory) {
    HexLoadResult result;
    std::vector<Chunk> chunks;
    std::vector<uint8_t> bytes;
    uint32_t base = 0;
    // As in the flash image converter: end records may part files put one after the other; the
    // last record must be one.
    bool ended = false;
    int lineNumber = 0;
    text = WithoutTrailingPadding(text);
    // Puts the current line number into the error; result.ok stays false.
    auto failure = [&](const std::string& message) {
        result.error = "line " + std::to_string(lineNumber) + ": " + message;
        return result;
    };

    while (!text.empty()) {
        ++lineNumber;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line with no newline takes the rest of the text, which ends the loop.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        if (std::string error = DecodeHexRecord(line, bytes); !error.empty()) {
            return failure(error);
        }
        // Any record after an end record clears this, so only an end record in last place counts.
        ended = false;
        const uint8_t count = bytes[0];
        const uint32_t offset = static_cast<uint32_t>(bytes[1] << 8 | bytes[2]);
        const uint8_t type = bytes[3];
        const uint8_t* data = bytes.data() + 4;
        switch (type) {
        case 0x00: {
            // A linear base near 4 GB plus the offset and count passes 32 bits: count in 64.
            const uint64_t address = uint64_t(base) + offset;
            // Example: with 0x10000 bytes of memory, address 0xFFF0 and count 0x20 reach 0x10010,
            // so the record fails.
            if (address + count > memory.size()) {
                return failure("address " + hex(address) + "-" + hex(address + count - 1) +
                               " is outside code memory (0x0-" + hex(memory.size() - 1) + ")");
            }
            chunks.push_back({address, std::vector<uint8_t>(data, data + count)});
            break;
        }
        case 0x01:
            if (count != 0) {
                return failure("end-of-file record with data");
            }
            ended = true;
            break;
        case 0x02:
        case 0x04:
            if (count != 2) {
                return failure("address record needs 2 data bytes");
            }
            // Example: type 02 with data 12 34 gives base 0x12340; type 04 with 00 01 gives
            // 0x10000.
            base = static_cast<uint32_t>(data[0] << 8 | data[1]) << (type == 0x02 ? 4 : 16);
            break;
        case 0x03:
        case 0x05:
            break;
        default:
            return failure("unknown record type " + hex(type));
        }
    }
    if (!ended) {
        // The error names the line after the last one read.
        ++lineNumber;
        return failure("missing end-of-file record");
    }
    // Overlapping records: the later one wins, but `bytes` counts both.
    for (const Chunk& chunk : chunks) {
        std::copy(chunk.data.begin(), chunk.data.end(),
                  memory.begin() + static_cast<std::ptrdiff_t>(chunk.address));
        result.bytes += chunk.data.size();
    }
    result.ok = true;
    return result;
}

HexLoadResult loadIntelHexFile(const std::string& path, std::span<uint8_t> memory) {
    std::string text;
    InputFileFailure failure;
    if (!ReadInputFile(path, kTextInputLimit, text, failure)) {
        HexLoadResult result;
        result.error = failure.szMessage;
        return result;
    }
    HexLoadResult result = loadIntelHex(text, memory);
    if (!result.ok) {
        result.error = path + ": " + result.error;
    }
    return result;
}

} // namespace zorn::sim
