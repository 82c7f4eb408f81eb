/*
 * Decodes one Intel HEX record line into bytes and checks it, returning "" on success or the
 * reason it fails. A helper also trims trailing padding from whole HEX texts.
 */
#include "HexRecord.hpp"

#include "NumberText.hpp"

#include <cstdio>

namespace {

std::string checksumMismatch(uint8_t nFound, uint8_t nExpected) {
    char szText[64];
    std::snprintf(szText, sizeof szText, "checksum mismatch (record has 0x%02X, expected 0x%02X)",
                  nFound, nExpected);
    return szText;
}

} // namespace

std::string DecodeHexRecord(std::string_view line, std::vector<uint8_t>& bytes) {
    if (line.front() != ':') {
        return "a record must start with ':'";
    }
    const std::string_view digits = line.substr(1);
    // Ten digits is the smallest record: count, two address bytes, type and checksum, with no
    // data.
    if (digits.size() < 10 || digits.size() % 2 != 0) {
        return "record too short or odd number of hex digits";
    }
    bytes.clear();
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int nHigh = HexDigitValue(digits[i]);
        const int nLow = HexDigitValue(digits[i + 1]);
        if (nHigh < 0 || nLow < 0) {
            return "invalid hex digit";
        }
        bytes.push_back(static_cast<uint8_t>(nHigh << 4 | nLow));
    }
    // Five framing bytes surround the data, so a count of 0x02 needs seven bytes in all.
    if (bytes.size() != bytes[0] + 5u) {
        return "byte count " + std::to_string(bytes[0]) + " does not match the record length";
    }
    uint8_t nSum = 0;
    for (uint8_t byte : bytes) {
        nSum = static_cast<uint8_t>(nSum + byte);
    }
    // All bytes, checksum included, must sum to zero mod 256. The expected checksum is therefore
    // the stored one minus the excess sum.
    if (nSum != 0) {
        return checksumMismatch(bytes.back(), static_cast<uint8_t>(bytes.back() - nSum));
    }
    return "";
}

std::string_view WithoutTrailingPadding(std::string_view text) {
    // The explicit length of 6 keeps the embedded NUL in the set of trimmed characters.
    const size_t nLast = text.find_last_not_of(std::string_view("\x1A\0\r\n \t", 6));
    // When the text is all padding, npos gives an empty result.
    return text.substr(0, nLast == std::string_view::npos ? 0 : nLast + 1);
}
