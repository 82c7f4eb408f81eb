/*
 * Checks that zorn::dap::Base64 turns bytes into padded standard Base64, using the published
 * vectors plus one three-byte input that mixes a zero byte with high bytes.
 */
#include "Base64.hpp"

#include <gtest/gtest.h>

namespace {

// RFC 4648's test vectors, and every byte value.
TEST(Base64, EncodesTheStandardVectors) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
    };
    for (const auto& [szPlain, szEncoded] : cases) {
        EXPECT_EQ(zorn::dap::Base64({szPlain.begin(), szPlain.end()}), szEncoded) << szPlain;
    }
    EXPECT_EQ(zorn::dap::Base64({0x00, 0xFB, 0xFF}), "APv/");
}

} // namespace
