#include "AdminPassword.hpp"

#include "Sha256.hpp"

#include <cctype>
#include <cstdio>
#include <random>

namespace {

// The password the administrator path has unless the setting names another.
constexpr const char* kDefaultSetting =
    "sha256:5a6f726e4c696e6b2041646d696e2121:"
    "303c55135d1d8770dde221957ae0d5039c480a09667a77c848dc42523a9eea12";

std::string digest(std::string_view szSalt, std::string_view szPassword) {
    std::string szFolded(szSalt);
    for (char ch : szPassword.substr(0, AdminPassword::kMaxLength)) {
        szFolded += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return Sha256Hex(szFolded);
}

bool isHex(std::string_view szText) {
    for (char ch : szText) {
        if (!std::isxdigit(static_cast<unsigned char>(ch))) {
            return false;
        }
    }
    return !szText.empty();
}

} // namespace

AdminPassword AdminPassword::FromSetting(std::string_view szSetting) {
    if (szSetting.empty()) {
        szSetting = kDefaultSetting;
    }
    AdminPassword password;
    constexpr std::string_view kScheme = "sha256:";
    if (szSetting.substr(0, kScheme.size()) != kScheme) {
        return password;
    }
    szSetting.remove_prefix(kScheme.size());
    const size_t nColon = szSetting.find(':');
    if (nColon == std::string_view::npos) {
        return password;
    }
    const std::string_view szSalt = szSetting.substr(0, nColon);
    const std::string_view szDigest = szSetting.substr(nColon + 1);
    if (isHex(szSalt) && isHex(szDigest) && szDigest.size() == 64) {
        password.m_szSalt = szSalt;
        password.m_szDigest = szDigest;
        for (char& ch : password.m_szDigest) {
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        }
    }
    return password;
}

std::string AdminPassword::MakeSetting(std::string_view szPassword, std::string_view szSaltHex) {
    return "sha256:" + std::string(szSaltHex) + ":" + digest(szSaltHex, szPassword);
}

std::string AdminPassword::NewSalt() {
    std::random_device random;
    std::string szSalt;
    for (int i = 0; i < 16; ++i) {
        char sz[3];
        std::snprintf(sz, sizeof sz, "%02x", static_cast<unsigned>(random() & 0xFF));
        szSalt += sz;
    }
    return szSalt;
}

bool AdminPassword::Matches(std::string_view szEntry) const {
    if (m_szDigest.empty()) {
        return false;
    }
    const std::string szEntryDigest = digest(m_szSalt, szEntry);
    // Every digit is looked at, whatever the first difference.
    unsigned nDifference = 0;
    for (size_t i = 0; i < m_szDigest.size(); ++i) {
        nDifference |= static_cast<unsigned>(m_szDigest[i] ^ szEntryDigest[i]);
    }
    return nDifference == 0;
}
