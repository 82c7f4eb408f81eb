/*
 * Formats a register image as one text block or one JSON object. Both walk the same kSfrs table,
 * so the named byte registers come out in the same order in each form. R0-R7 of the current bank
 * follow separately.
 */
#include "RegisterText.hpp"

#include <cstdio>

namespace zorn::cli {

namespace {

struct NamedSfr {
    const char* szName;
    uint8_t protocol::RegisterImage::*pValue;
};

// Member pointers let both printers read every field through one loop, so a new row here appears
// in both outputs.
constexpr NamedSfr kSfrs[] = {
    {"a", &protocol::RegisterImage::A},     {"b", &protocol::RegisterImage::B},
    {"psw", &protocol::RegisterImage::PSW}, {"sp", &protocol::RegisterImage::SP},
    {"dpl", &protocol::RegisterImage::DPL}, {"dph", &protocol::RegisterImage::DPH},
};

} // namespace

void PrintRegisters(const protocol::RegisterImage& regs) {
    std::printf("pc=0x%04X", unsigned(regs.PC & 0xFFFF));
    for (const NamedSfr& sfr : kSfrs) {
        std::printf(" %s=0x%02X", sfr.szName, regs.*sfr.pValue);
    }
    // Bits 3 and 4 of PSW select the bank: PSW 0x18 gives bank 3.
    std::printf("\nbank %d:", (regs.PSW >> 3) & 3);
    for (int n = 0; n < 8; ++n) {
        std::printf(" r%d=0x%02X", n, regs.R[n]);
    }
    std::printf("\n");
}

Json RegistersJson(const protocol::RegisterImage& regs) {
    auto json = Json::object();
    for (const NamedSfr& sfr : kSfrs) {
        json[sfr.szName] = regs.*sfr.pValue;
    }
    constexpr const char* kBankNames[] = {"r0", "r1", "r2", "r3", "r4", "r5", "r6", "r7"};
    for (int n = 0; n < 8; ++n) {
        json[kBankNames[n]] = regs.R[n];
    }
    return json;
}

} // namespace zorn::cli
