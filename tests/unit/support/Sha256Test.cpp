// SHA-256, HMAC-SHA256 and PBKDF2-HMAC-SHA256 against the published test vectors (FIPS 180-2,
// RFC 4231, RFC 7914) and Python's hashlib, including keys and messages that cross a block.

#include "Sha256.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Three inputs: the empty input (padding alone), a short one and 1000 bytes that span many 64-byte
// blocks.
TEST(Sha256, DigestsOfTheStandardVectors) {
    const struct {
        std::string bytes;
        const char* szDigest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {std::string(1000, 'a'),
         "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    for (const auto& c : cases) {
        // Only the size is printed on failure, because the 1000-byte input would flood the output.
        EXPECT_EQ(Sha256Hex(c.bytes), c.szDigest) << c.bytes.size();
    }
}

TEST(Sha256, HmacAndPbkdf2) {
    // A 20-byte key, shorter than a 64-byte block, is used directly.
    EXPECT_EQ(HexText(HmacSha256(std::string(20, '\x0b'), "Hi There")),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    // A key longer than a block is hashed first.
    EXPECT_EQ(HexText(HmacSha256(std::string(131, '\xaa'),
                                 "Test Using Larger Than Block-Size Key - Hash Key First")),
              "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
    // PBKDF2 with the salt "salt" and a 32-byte key. A 64-character password exactly fills a
    // block, which is the boundary just below the length at which HMAC hashes the key.
    const struct {
        std::string password;
        uint32_t nIterations;
        const char* szKey;
    } cases[] = {
        {"password", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
        {"password", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
        {std::string(64, 'p'), 2,
         "da45f9b3e39e006a52e97a707dfbc480b65073637b7289176bf8f8f00628b83c"},
    };
    // HexText gives lower-case digits, matching the expected strings.
    for (const auto& c : cases) {
        EXPECT_EQ(HexText(Pbkdf2Sha256(c.password, "salt", c.nIterations)), c.szKey)
            << c.password.size() << " " << c.nIterations;
    }
}

} // namespace
