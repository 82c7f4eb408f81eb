/*
 * Checks that the registers and memory the driver serves match a TargetSnapshot taken straight
 * from the emulator model. CompareServed first reads R0-R7, A, DPTR and PC through RegAcc, then
 * each listed SFR as one byte through MemAcc, then the idata, both xdata windows and the start of
 * code as blocks. The first difference or failed read stops the walk and comes back as text built
 * by Mismatch and Hex; an empty string means everything agreed.
 */
#include "TargetMirror.hpp"

#include <cstdio>
#include <cstring>

namespace zorn::driver_test {

namespace {

// Must match the 0x4000 base ReadTarget uses for the second xdata window, or the blocks below
// compare different addresses.
constexpr uint16_t kXdataSystem = 0x4000;
// The SFRs the driver's registers come from, and a port and the interrupt enable besides.
constexpr uint8_t kServedSfrs[] = {0x80, 0x81, 0x82, 0x83, 0xA8, 0xD0, 0xE0, 0xF0};
// AG_RegAcc numbers: R0-R7, A, DPTR, PC.
constexpr uint32_t kRegA = 20;
constexpr uint32_t kRegDptr = 24;
constexpr uint32_t kRegPc = 0x500;

// Sixteen bytes hold "0x", eight hex digits and the terminator, so any uint32_t fits.
std::string Hex(uint32_t dwValue) {
    char szText[16];
    std::snprintf(szText, sizeof szText, "0x%X", dwValue);
    return szText;
}

std::string Mismatch(const std::string& szWhat, uint32_t dwServed, uint32_t dwTarget) {
    return szWhat + ": driver " + Hex(dwServed) + ", target " + Hex(dwTarget);
}

// Reads a block through AG_MemAcc and compares it with the target's bytes.
std::string CompareBlock(UvSession& uv, uint32_t dwAddress, const uint8_t* pTarget,
                         uint32_t dwCount) {
    std::vector<uint8_t> bytes;
    // A failed read leaves the 0xEE fill in place, so a failure is reported instead of comparing
    // that fill as bytes.
    if (const uint32_t dwResult = uv.Read(dwAddress, bytes, dwCount)) {
        return "read " + Hex(dwAddress) + " failed with " + Hex(dwResult);
    }
    for (uint32_t n = 0; n < dwCount; ++n) {
        if (bytes[n] != pTarget[n]) {
            return Mismatch("byte " + Hex(dwAddress + n), bytes[n], pTarget[n]);
        }
    }
    return "";
}

std::string CompareRegister(UvSession& uv, uint32_t nRegister, uint32_t dwTarget) {
    uint32_t dwValue = 0;
    if (const uint32_t dwResult = uv.driver->RegAcc(1, nRegister, &dwValue)) {
        return "register " + Hex(nRegister) + " read failed with " + Hex(dwResult);
    }
    // RegAcc fills a 32-bit slot, so R0-R7 and A are compared on their low byte and DPTR on its
    // low 16 bits. The PC is compared in full, including its 0xFF000000 space.
    if (nRegister < 8 || nRegister == kRegA) {
        dwValue &= 0xFF;
    } else if (nRegister == kRegDptr) {
        dwValue &= 0xFFFF;
    }
    return dwValue == dwTarget ? "" : Mismatch("register " + Hex(nRegister), dwValue, dwTarget);
}

} // namespace

std::string CompareServed(UvSession& uv, const TargetSnapshot& target) {
    // The masked PSW value is used unshifted as the idata offset of R0, so the mask must keep the
    // bank bits in place; with bank 1, R0-R7 are idata 8 to 15.
    const uint8_t nBank = target.sfr[protocol::kSfrPsw - 0x80] & protocol::kPswBankMask;
    // DPTR is DPH as the high byte and DPL as the low byte.
    const uint32_t dwDptr =
        uint32_t(target.sfr[protocol::kSfrDph - 0x80]) << 8 | target.sfr[protocol::kSfrDpl - 0x80];
    const struct {
        uint32_t nRegister;
        uint32_t dwTarget;
    } registers[] = {{0, target.idata[nBank + 0]},
                     {1, target.idata[nBank + 1]},
                     {2, target.idata[nBank + 2]},
                     {3, target.idata[nBank + 3]},
                     {4, target.idata[nBank + 4]},
                     {5, target.idata[nBank + 5]},
                     {6, target.idata[nBank + 6]},
                     {7, target.idata[nBank + 7]},
                     {kRegA, target.sfr[protocol::kSfrAcc - 0x80]},
                     {kRegDptr, dwDptr},
                     {kRegPc, 0xFF000000u | target.wPc}};
    for (const auto& r : registers) {
        if (std::string szDiff = CompareRegister(uv, r.nRegister, r.dwTarget); !szDiff.empty()) {
            return szDiff;
        }
    }
    // The snapshot's sfr array starts at 0x80, so SFR 0xD0 is sfr[0x50].
    for (const uint8_t nSfr : kServedSfrs) {
        const uint32_t dwAddress = 0xF0000000u | nSfr;
        if (std::string szDiff = CompareBlock(uv, dwAddress, &target.sfr[nSfr - 0x80], 1);
            !szDiff.empty()) {
            return szDiff;
        }
    }
    const struct {
        uint32_t dwAddress;
        const uint8_t* pTarget;
        uint32_t dwCount;
    } blocks[] = {
        {0xF0000000, target.idata.data(), 0x80},
        {0xF3000000, target.idata.data(), 0x100},
        {0x01000000, target.xdata.data(), kSnapshotXdataLow},
        {0x01000000u | kXdataSystem, target.xdata.data() + kSnapshotXdataLow, kSnapshotXdataSystem},
        {0xFF000000, target.code.data(), kSnapshotCode}};
    // The 0xF0000000 block covers only the lower 0x80 idata bytes, while 0xF3000000 covers all
    // 0x100. The second xdata block starts kSnapshotXdataLow into the snapshot because ReadTarget
    // appends the system window after the low one.
    for (const auto& b : blocks) {
        if (std::string szDiff = CompareBlock(uv, b.dwAddress, b.pTarget, b.dwCount);
            !szDiff.empty()) {
            return szDiff;
        }
    }
    return "";
}

} // namespace zorn::driver_test
