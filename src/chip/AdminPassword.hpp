#pragma once
// The administrator password that opens partial code protection in the administrator-form
// dialogs. It is a setting that keeps only a salted digest of the password with its letters in
// lower case, so that the comparison ignores case and the password itself is stored nowhere. An
// entry is compared by its first 15 characters. The setting names its kind:
//   "pbkdf2-sha256:ITERATIONS:SALT:DIGEST"  PBKDF2-HMAC-SHA256, how every new password is stored
//   "sha256:SALT:DIGEST"                    one salted SHA-256, as older settings hold it
// (SALT and DIGEST in hexadecimal).

#include <cstdint>
#include <string>
#include <string_view>

class AdminPassword {
public:
    static constexpr size_t kMaxLength = 15;
    // What a new password costs to derive: slow enough to make guessing a stolen setting dear,
    // quick enough for one login.
    static constexpr uint32_t kIterations = 200000;
    // A stored count above this is refused rather than left to stall a login.
    static constexpr uint32_t kMaxIterations = 10000000;

    // The password a setting describes; an empty setting gives the default password. A setting
    // that is not of one of the forms above matches no entry.
    static AdminPassword FromSetting(std::string_view szSetting);
    // The setting for a password (at most kMaxLength characters) with the given salt
    // (hexadecimal), derived with kIterations.
    static std::string MakeSetting(std::string_view szPassword, std::string_view szSaltHex);
    // A fresh random salt (16 bytes, hexadecimal).
    static std::string NewSalt();

    bool Matches(std::string_view szEntry) const;

private:
    std::string digestOf(std::string_view szEntry) const;

    uint32_t m_nIterations = 0; // 0: the one salted SHA-256 of older settings
    std::string m_szSalt;       // hexadecimal
    std::string m_szDigest;     // empty: nothing matches
};
