#pragma once
// CRC-16/CCITT-FALSE: polynomial 0x1021, initial value 0xFFFF, most significant bit first, no
// reflection, no final XOR. Check value: 0x29B1 for "123456789".

#include <cstddef>
#include <cstdint>

constexpr uint16_t kCrc16CcittFalseInit = 0xFFFF;

// Continues `crc` over the bytes; start with kCrc16CcittFalseInit.
uint16_t Crc16CcittFalse(const uint8_t* pData, size_t nLength, uint16_t crc = kCrc16CcittFalseInit);
