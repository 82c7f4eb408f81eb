/*
 * Parses, creates and checks administrator password settings. FromSetting splits a setting into
 * its scheme, an optional iteration count, the salt and the digest. When any part is malformed,
 * the digest stays empty so that nothing matches. Matches derives an entry's digest in the same
 * form and compares every digit. Before hashing, both forms cut the entry to kMaxLength characters
 * and lowercase it.
 */
#include "AdminPassword.hpp"

#include "Sha256.hpp"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <random>

namespace {

// The password the administrator path has unless the setting names another. It is the published
// default, so it keeps the quick older form.
constexpr const char* kDefaultSetting =
    "sha256:5a6f726e4c696e6b2041646d696e2121:"
    "303c55135d1d8770dde221957ae0d5039c480a09667a77c848dc42523a9eea12";

constexpr std::string_view kSha256Scheme = "sha256:";
constexpr std::string_view kPbkdf2Scheme = "pbkdf2-sha256:";

std::string folded(std::string_view szPassword) {
    std::string szFolded;
    // The entry is cut before it is lowered, so "ADMINISTRATOR123" and "administrator12" fold to
    // the same text.
    for (char ch : szPassword.substr(0, AdminPassword::kMaxLength)) {
        szFolded += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return szFolded;
}

bool isHex(std::string_view szText) {
    for (char ch : szText) {
        if (!std::isxdigit(static_cast<unsigned char>(ch))) {
            return false;
        }
    }
    // An empty field does not count as hexadecimal, so an empty salt or digest is refused.
    return !szText.empty();
}

std::string hexBytes(std::string_view szHex) {
    std::string bytes;
    // Decodes two digits per byte and drops a trailing odd digit: "a1f" gives the single byte
    // 0xA1.
    for (size_t i = 0; i + 1 < szHex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(std::string(szHex.substr(i, 2)), nullptr, 16));
    }
    return bytes;
}

std::string pbkdf2Digest(std::string_view szPassword, std::string_view szSaltHex,
                         uint32_t nIterations) {
    return HexText(Pbkdf2Sha256(folded(szPassword), hexBytes(szSaltHex), nIterations));
}

// Cuts the text before the next ':' off szRest.
std::string_view nextField(std::string_view& szRest) {
    const size_t nColon = szRest.find(':');
    const std::string_view szField = szRest.substr(0, nColon);
    // With no colon left, the whole rest is the field and the rest becomes empty.
    szRest = nColon == std::string_view::npos ? std::string_view{} : szRest.substr(nColon + 1);
    return szField;
}

} // namespace

AdminPassword AdminPassword::FromSetting(std::string_view szSetting) {
    if (szSetting.empty()) {
        szSetting = kDefaultSetting;
    }
    AdminPassword password;
    uint32_t nIterations = 0;
    if (szSetting.starts_with(kPbkdf2Scheme)) {
        szSetting.remove_prefix(kPbkdf2Scheme.size());
        const std::string_view szCount = nextField(szSetting);
        const auto [pEnd, error] =
            std::from_chars(szCount.data(), szCount.data() + szCount.size(), nIterations);
        // The count must be digits only and lie in 1..kMaxIterations: "pbkdf2-sha256:200000:..."
        // passes, while a count of 0 or "20x" gives a password that matches nothing.
        if (error != std::errc{} || pEnd != szCount.data() + szCount.size() || nIterations == 0 ||
            nIterations > kMaxIterations) {
            return password;
        }
    } else if (szSetting.starts_with(kSha256Scheme)) {
        szSetting.remove_prefix(kSha256Scheme.size());
    } else {
        return password;
    }
    const std::string_view szSalt = nextField(szSetting);
    const std::string_view szDigest = szSetting;
    // A PBKDF2 salt is bytes, so it has whole pairs of digits.
    if (!isHex(szSalt) || (nIterations != 0 && szSalt.size() % 2 != 0) || !isHex(szDigest) ||
        szDigest.size() != 64) {
        return password;
    }
    password.m_nIterations = nIterations;
    password.m_szSalt = szSalt;
    password.m_szDigest = szDigest;
    // The stored digest is lowercased, whatever case the setting used.
    for (char& ch : password.m_szDigest) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return password;
}

std::string AdminPassword::MakeSetting(std::string_view szPassword, std::string_view szSaltHex) {
    return std::string(kPbkdf2Scheme) + std::to_string(kIterations) + ":" + std::string(szSaltHex) +
           ":" + pbkdf2Digest(szPassword, szSaltHex, kIterations);
}

std::string AdminPassword::NewSalt() {
    std::random_device random;
    std::string szSalt;
    // Sixteen random bytes, each written as two lower-case hex digits, make a 32-character salt.
    for (int i = 0; i < 16; ++i) {
        char sz[3];
        std::snprintf(sz, sizeof sz, "%02x", static_cast<unsigned>(random() & 0xFF));
        szSalt += sz;
    }
    return szSalt;
}

std::string AdminPassword::digestOf(std::string_view szEntry) const {
    if (m_nIterations == 0) {
        // The older form hashes the salt's hex text itself, followed by the folded entry; the
        // PBKDF2 form decodes the salt to bytes first.
        return Sha256Hex(m_szSalt + folded(szEntry));
    }
    return pbkdf2Digest(szEntry, m_szSalt, m_nIterations);
}

bool AdminPassword::Matches(std::string_view szEntry) const {
    if (m_szDigest.empty()) {
        return false;
    }
    const std::string szEntryDigest = digestOf(szEntry);
    // Every digit is looked at, whatever the first difference.
    unsigned nDifference = 0;
    for (size_t i = 0; i < m_szDigest.size(); ++i) {
        // Every XOR is ORed into nDifference, so the loop runs over the whole digest wherever the
        // first difference lies.
        nDifference |= static_cast<unsigned>(m_szDigest[i] ^ szEntryDigest[i]);
    }
    return nDifference == 0;
}
