/*
 * Parses decimal and hexadecimal integers from C strings with results clamped to 32 bits, plus a
 * strict 64-bit form for configuration values. readMagnitude does the shared scan of blanks, sign,
 * optional 0x prefix and digits, and keeps an unsigned magnitude capped one past UINT32_MAX.
 * ReadSigned and ReadUnsigned turn that magnitude into their clamped results. The configuration
 * readers pick the base by searching for a hex prefix through configDigits and hand the rest to
 * those same readers, while ReadConfigExact uses std::from_chars and rejects any leftover text.
 */
#include "NumberText.hpp"

#include <charconv>
#include <string_view>
#include <system_error>

#include <cstring>
#include <limits>

namespace {

// The result of the shared scan: the sign seen and the digits' value, which readMagnitude stops
// growing at kCap so that it cannot wrap in 64 bits.
struct Magnitude {
    bool bNegative = false;
    uint64_t nValue = 0; // saturated just above UINT32_MAX
};

// Letters count from 10 in either case, and anything else gives 99, so the scan loop's test
// against the base stops on it for every base up to 36, including at the terminating NUL.
int digitValue(char ch) {
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    if (ch >= 'a' && ch <= 'z') {
        return ch - 'a' + 10;
    }
    if (ch >= 'A' && ch <= 'Z') {
        return ch - 'A' + 10;
    }
    return 99;
}

bool isBlank(char ch) {
    // True for space and the control characters from tab through carriage return: tab, line feed,
    // vertical tab, form feed and carriage return.
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}

Magnitude readMagnitude(const char* szText, int nBase) {
    Magnitude result;
    if (!szText) {
        return result;
    }
    const char* p = szText;
    while (isBlank(*p)) {
        ++p;
    }
    if (*p == '+' || *p == '-') {
        result.bNegative = *p == '-';
        ++p;
    }
    // The prefix is skipped only when a hex digit follows it; for "0x" alone or "0xg" the scan
    // reads the leading 0 and stops at the x, giving 0.
    if (nBase == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digitValue(p[2]) < 16) {
        p += 2;
    }
    // Capping at UINT32_MAX + 1 keeps the value exact up to the unsigned limit and still marks
    // anything larger as overflow: "99999999999" ends as 4294967296.
    constexpr uint64_t kCap = uint64_t{std::numeric_limits<uint32_t>::max()} + 1;
    for (; digitValue(*p) < nBase; ++p) {
        result.nValue =
            result.nValue * static_cast<uint64_t>(nBase) + static_cast<uint64_t>(digitValue(*p));
        if (result.nValue > kCap) {
            result.nValue = kCap;
        }
    }
    return result;
}

const char* configDigits(const char* szText, int& nBase) {
    nBase = 10;
    if (!szText) {
        return "";
    }
    // The prefix is searched for anywhere in the text, lower case first, so "0x" wins even when a
    // "0X" appears earlier.
    const char* szHex = std::strstr(szText, "0x");
    if (!szHex) {
        szHex = std::strstr(szText, "0X");
    }
    if (szHex) {
        nBase = 16;
        return szHex + 2;
    }
    return szText;
}

} // namespace

int HexDigitValue(char ch) {
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    if (ch >= 'a' && ch <= 'f') {
        return ch - 'a' + 10;
    }
    if (ch >= 'A' && ch <= 'F') {
        return ch - 'A' + 10;
    }
    return -1;
}

int32_t ReadSigned(const char* szText, int nBase) {
    const Magnitude m = readMagnitude(szText, nBase);
    if (m.bNegative) {
        // A magnitude of 2^31 or more, the cap included, clamps to INT32_MIN, so "-2147483648"
        // yields exactly that; smaller magnitudes are negated without overflow.
        return m.nValue >= uint64_t{1} << 31 ? std::numeric_limits<int32_t>::min()
                                             : -static_cast<int32_t>(m.nValue);
    }
    return m.nValue > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
               ? std::numeric_limits<int32_t>::max()
               : static_cast<int32_t>(m.nValue);
}

uint32_t ReadUnsigned(const char* szText, int nBase) {
    const Magnitude m = readMagnitude(szText, nBase);
    if (m.nValue > std::numeric_limits<uint32_t>::max()) {
        return std::numeric_limits<uint32_t>::max();
    }
    const auto nValue = static_cast<uint32_t>(m.nValue);
    // Negation is done modulo 2^32, so "-1" gives 4294967295; a capped magnitude was already
    // clamped above, whatever its sign.
    return m.bNegative ? static_cast<uint32_t>(0u - nValue) : nValue;
}

int32_t ReadConfigSigned(const char* szText) {
    int nBase = 10;
    // For " -0x1F" reading starts at "1F", so the result is 31: nothing before the prefix, a sign
    // included, is read.
    const char* szDigits = configDigits(szText, nBase);
    return ReadSigned(szDigits, nBase);
}

bool ReadConfigExact(const char* szText, int64_t& nValue) {
    // A null pointer reads as empty text, which the final test rejects.
    std::string_view text(szText ? szText : "");
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    int nBase = 10;
    bool bSignAllowed = true;
    // After a hex prefix or a '+', a following '-' is refused because from_chars would accept it
    // as a sign; "-12" stays valid while "+-12" and "0x-1" fail.
    if (text.starts_with("0x") || text.starts_with("0X")) {
        nBase = 16;
        text.remove_prefix(2);
        bSignAllowed = false;
    } else if (text.starts_with('+')) {
        text.remove_prefix(1);
        bSignAllowed = false;
    }
    if (!bSignAllowed && text.starts_with('-')) {
        return false;
    }
    const char* pEnd = text.data() + text.size();
    const auto [pStop, error] = std::from_chars(text.data(), pEnd, nValue, nBase);
    // Success needs at least one digit, a value within int64_t and a parse that reaches the
    // trimmed end; "12abc" stops early and fails.
    return !text.empty() && error == std::errc() && pStop == pEnd;
}

uint32_t ReadConfigUnsigned(const char* szText) {
    int nBase = 10;
    const char* szDigits = configDigits(szText, nBase);
    return ReadUnsigned(szDigits, nBase);
}
