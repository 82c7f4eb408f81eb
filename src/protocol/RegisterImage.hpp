#pragma once
// The 8051 core registers as the debugger keeps them on the host.

#include <cstdint>

namespace zorn::protocol {

struct RegisterImage {
    uint8_t R[8] = {}; // R0-R7 of the bank PSW selects
    uint32_t PC = 0;   // offset in the low 16 bits, code prefix 0xFF in the top byte
    uint8_t SP = 0;
    uint8_t PSW = 0;
    uint8_t B = 0;
    uint8_t A = 0;
    uint8_t DPL = 0;
    uint8_t DPH = 0;

    bool operator==(const RegisterImage&) const = default;
};

// SFR addresses of the core registers.
constexpr uint8_t kSfrSp = 0x81;
constexpr uint8_t kSfrDpl = 0x82;
constexpr uint8_t kSfrDph = 0x83;
constexpr uint8_t kSfrPsw = 0xD0;
constexpr uint8_t kSfrAcc = 0xE0;
constexpr uint8_t kSfrB = 0xF0;
// PSW bits 3-4 select the register bank; the bank's 8 bytes start at data offset (PSW & 0x18).
constexpr uint8_t kPswBankMask = 0x18;

} // namespace zorn::protocol
