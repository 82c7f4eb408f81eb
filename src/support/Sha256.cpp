/*
 * Implements SHA-256 and builds HMAC and single-block PBKDF2 on top of it. compress runs the
 * 64-round transform on one 64-byte block. Hasher buffers input into such blocks, and its Finish
 * appends the padding and bit length and reads the state out big-endian. KeyedHmac absorbs the
 * padded key into an inner and an outer Hasher once, and each Mac works on copies of them, so
 * Pbkdf2Sha256 pays for the key blocks only once across all its iterations. HexText and Sha256Hex
 * turn a digest into lower-case hex.
 */
#include "Sha256.hpp"

#include <algorithm>
#include <cstdio>

namespace {

// One constant per round, indexed by the round number in compress.
constexpr uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

uint32_t rotr(uint32_t x, int n) {
    // Callers pass only shift counts between 2 and 25, so neither shift reaches 32.
    return (x >> n) | (x << (32 - n));
}

void compress(std::array<uint32_t, 8>& state, const uint8_t* pBlock) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i) {
        // Each 4 bytes form one big-endian word; the remaining 48 schedule words are derived from
        // these 16.
        w[i] = uint32_t(pBlock[4 * i]) << 24 | uint32_t(pBlock[4 * i + 1]) << 16 |
               uint32_t(pBlock[4 * i + 2]) << 8 | pBlock[4 * i + 3];
    }
    for (int i = 16; i < 64; ++i) {
        const uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
    for (int i = 0; i < 64; ++i) {
        const uint32_t t1 =
            h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[i] + w[i];
        const uint32_t t2 =
            (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
        h = g;
        g = f;
        f = e;
        e = d + t1;
        d = c;
        c = b;
        b = a;
        a = t1 + t2;
    }
    // The working values are added back into the state modulo 2^32, chaining this block onto the
    // earlier ones.
    const uint32_t add[8] = {a, b, c, d, e, f, g, h};
    for (int i = 0; i < 8; ++i) {
        state[i] += add[i];
    }
}

// SHA-256 fed in pieces; copied, it carries on from where the copy was made.
class Hasher {
public:
    void Add(std::string_view bytes) {
        for (char ch : bytes) {
            // A full 64-byte block is compressed at once and the buffer reused, so at most 63
            // bytes ever wait.
            m_block[m_nPending++] = uint8_t(ch);
            if (m_nPending == m_block.size()) {
                compress(m_state, m_block.data());
                m_nPending = 0;
            }
        }
        m_nTotal += bytes.size();
    }
    std::array<uint8_t, 32> Finish() {
        // The bit count is taken before padding, since the padding goes through Add and raises
        // m_nTotal.
        const uint64_t nBits = m_nTotal * 8;
        Add(std::string_view("\x80", 1));
        // Zeros run until 56 bytes are pending, which leaves 8 for the length. A 3-byte message
        // pads into one block, while 60 bytes spill into a second.
        while (m_nPending != 56) {
            Add(std::string_view("\0", 1));
        }
        char length[8];
        for (int i = 0; i < 8; ++i) {
            length[i] = char(nBits >> (56 - 8 * i));
        }
        Add(std::string_view(length, sizeof length));
        std::array<uint8_t, 32> digest{};
        for (int i = 0; i < 32; ++i) {
            // Each state word is written out with its most significant byte first.
            digest[i] = uint8_t(m_state[i / 4] >> (24 - 8 * (i % 4)));
        }
        return digest;
    }

private:
    std::array<uint32_t, 8> m_state = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    std::array<uint8_t, 64> m_block{};
    // The bytes in m_block not yet compressed; Add keeps this below 64 whenever it returns.
    size_t m_nPending = 0;
    // Every byte given to Add, including the padding once Finish has run.
    uint64_t m_nTotal = 0;
};

std::string_view asText(const std::array<uint8_t, 32>& digest) {
    return std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size());
}

// HMAC keyed once: the inner and outer hashers after their key blocks, copied for each message.
class KeyedHmac {
public:
    explicit KeyedHmac(std::string_view key) {
        std::array<uint8_t, 64> block{};
        // A key longer than 64 bytes is replaced by its 32-byte digest; shorter keys are
        // zero-padded to one block.
        if (key.size() > block.size()) {
            const auto digest = Sha256(key);
            std::copy(digest.begin(), digest.end(), block.begin());
        } else {
            std::copy(key.begin(), key.end(), block.begin());
        }
        std::string inner(64, '\0'), outer(64, '\0');
        for (size_t i = 0; i < block.size(); ++i) {
            inner[i] = char(block[i] ^ 0x36);
            outer[i] = char(block[i] ^ 0x5c);
        }
        // Each pad is exactly one block, so both hashers have already compressed it and hold no
        // pending bytes.
        m_inner.Add(inner);
        m_outer.Add(outer);
    }
    std::array<uint8_t, 32> Mac(std::string_view message) const {
        // Finish changes a hasher, so only copies are finished; the keyed originals stay reusable,
        // which is what lets Mac be const.
        Hasher inner = m_inner;
        inner.Add(message);
        Hasher outer = m_outer;
        outer.Add(asText(inner.Finish()));
        return outer.Finish();
    }

private:
    Hasher m_inner;
    Hasher m_outer;
};

} // namespace

std::array<uint8_t, 32> Sha256(std::string_view bytes) {
    Hasher hasher;
    hasher.Add(bytes);
    return hasher.Finish();
}

std::array<uint8_t, 32> HmacSha256(std::string_view key, std::string_view message) {
    return KeyedHmac(key).Mac(message);
}

std::array<uint8_t, 32> Pbkdf2Sha256(std::string_view password, std::string_view salt,
                                     uint32_t nIterations) {
    const KeyedHmac hmac(password);
    // One output block: the salt followed by the block number 1.
    std::array<uint8_t, 32> u = hmac.Mac(std::string(salt) + std::string("\0\0\0\1", 4));
    // The result starts as the first U, and each later U is the MAC of the one before it, XORed
    // in; an nIterations of 0 gives the same as 1.
    std::array<uint8_t, 32> result = u;
    for (uint32_t n = 1; n < nIterations; ++n) {
        u = hmac.Mac(asText(u));
        for (size_t i = 0; i < result.size(); ++i) {
            result[i] ^= u[i];
        }
    }
    return result;
}

std::string HexText(const std::array<uint8_t, 32>& digest) {
    std::string szHex;
    for (uint8_t byte : digest) {
        char sz[3];
        // The three-byte buffer holds two hex digits and the terminator.
        std::snprintf(sz, sizeof sz, "%02x", byte);
        szHex += sz;
    }
    return szHex;
}

std::string Sha256Hex(std::string_view bytes) {
    return HexText(Sha256(bytes));
}
