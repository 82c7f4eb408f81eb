#pragma once
// The 16-byte vendor command block. Multi-byte fields are big-endian; bytes a command does not
// name stay 0; every block the driver builds ends in the signature "HX", except raw blocks
// taken from a boot script.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zorn::protocol {

constexpr uint8_t kFamilyControl = 0xFD;
constexpr uint8_t kFamilyImage = 0xFF;
constexpr uint8_t kFamilyDeviceType = 0xF0;

// Byte positions.
constexpr size_t kByteFamily = 0;
constexpr size_t kByteOperation = 1;
constexpr size_t kByteAddress = 2;   // 32-bit address, bytes 2-5
constexpr size_t kByteAddress16 = 4; // 16-bit address of single-byte operations, bytes 4-5
constexpr size_t kByteAddress8 = 5;  // 8-bit address of identity-byte operations
constexpr size_t kByteSpace = 6;     // memory space code, target kind or mode
constexpr size_t kByteMode = 7;      // control mode / action; high byte of a 16-bit count
constexpr size_t kByteCount = 8;     // slot, page index or count
constexpr size_t kByteRegType = 9;   // register type of single-byte operations
constexpr size_t kByteSignature = 14;

class CommandBlock {
public:
    static constexpr size_t kSize = 16;

    // A signed block of the given family and operation.
    CommandBlock(uint8_t nFamily, uint8_t nOperation) {
        m_bytes[kByteFamily] = nFamily;
        m_bytes[kByteOperation] = nOperation;
        m_bytes[kByteSignature] = 'H';
        m_bytes[kByteSignature + 1] = 'X';
    }
    // An all-zero block without signature, filled byte by byte.
    CommandBlock() = default;

    CommandBlock& Byte(size_t nIndex, uint8_t nValue) {
        m_bytes[nIndex] = nValue;
        return *this;
    }
    CommandBlock& Word16(size_t nIndex, uint16_t wValue) {
        m_bytes[nIndex] = static_cast<uint8_t>(wValue >> 8);
        m_bytes[nIndex + 1] = static_cast<uint8_t>(wValue);
        return *this;
    }
    CommandBlock& Dword32(size_t nIndex, uint32_t dwValue) {
        Word16(nIndex, static_cast<uint16_t>(dwValue >> 16));
        return Word16(nIndex + 2, static_cast<uint16_t>(dwValue));
    }

    const uint8_t* Data() const { return m_bytes.data(); }
    const std::array<uint8_t, kSize>& Bytes() const { return m_bytes; }

private:
    std::array<uint8_t, kSize> m_bytes{};
};

} // namespace zorn::protocol
