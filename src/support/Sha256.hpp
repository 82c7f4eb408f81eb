#pragma once
// SHA-256, HMAC-SHA256 and PBKDF2-HMAC-SHA256, for settings that must not keep a secret in the
// clear.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

std::array<uint8_t, 32> Sha256(std::string_view bytes);

// HMAC-SHA256 of the message under the key.
std::array<uint8_t, 32> HmacSha256(std::string_view key, std::string_view message);

// The first 32 bytes PBKDF2 derives from a password and salt with HMAC-SHA256 (nIterations >= 1).
std::array<uint8_t, 32> Pbkdf2Sha256(std::string_view password, std::string_view salt,
                                     uint32_t nIterations);

// A digest as 64 lower-case hexadecimal digits.
std::string HexText(const std::array<uint8_t, 32>& digest);

// The digest as 64 lower-case hexadecimal digits.
std::string Sha256Hex(std::string_view bytes);
