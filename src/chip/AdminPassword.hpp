#pragma once
// The administrator password that opens partial code protection in the administrator-form
// dialogs. It is a setting, kept only as a salted SHA-256 digest ("sha256:SALT:DIGEST", both in
// hexadecimal) of the password with its letters in lower case, so that the comparison ignores
// case and the password itself is stored nowhere. An entry is compared by its first 15
// characters.

#include <string>
#include <string_view>

class AdminPassword {
public:
    static constexpr size_t kMaxLength = 15;

    // The password a setting describes; an empty setting gives the default password. A setting
    // that is not of the form above matches no entry.
    static AdminPassword FromSetting(std::string_view szSetting);
    // The setting for a password (at most kMaxLength characters) with the given salt.
    static std::string MakeSetting(std::string_view szPassword, std::string_view szSaltHex);
    // A fresh random salt (16 bytes, hexadecimal).
    static std::string NewSalt();

    bool Matches(std::string_view szEntry) const;

private:
    std::string m_szSalt;
    std::string m_szDigest; // empty: nothing matches
};
