/*
 * Turns the memory commands' space, address and count into accesses on the target core and its
 * flash. Each request first passes a range check for its space, then moves one byte at a time
 * through the core's idata, SFR and xdata calls; code writes instead go to the flash in a single
 * Program call. The result is 0 or a sense code, and nothing is read or written when the range
 * check fails.
 */
#include "TargetMemory.hpp"

#include "EmulatorTypes.hpp"

namespace zorn::sim {

namespace {

constexpr uint8_t kSfrSbuf = 0x99;

struct SpaceRange {
    uint32_t dwFirst;
    uint32_t dwEnd;
};

// Each space's half-open range, with dwEnd one past its last address; false for a space number
// none of the cases names.
bool rangeOf(uint8_t nSpace, SpaceRange& range) {
    switch (nSpace) {
    case kSpaceData:
    case kSpaceIdata:
        range = {0x00, 0x100};
        return true;
    case kSpaceSfr:
        range = {0x80, 0x100};
        return true;
    case kSpaceCode:
    case kSpaceXdata:
        range = {0x0000, 0x10000};
        return true;
    default:
        return false;
    }
}

// 0 when [address, address + count) lies in the space, else the sense code to answer.
uint8_t checkRange(uint8_t nSpace, uint32_t dwAddress, uint32_t nCount) {
    SpaceRange range{};
    if (!rangeOf(nSpace, range)) {
        return kAscInvalidField;
    }
    // The address is checked against dwEnd before the count, so dwEnd - dwAddress cannot wrap and
    // address + count is never formed. Example: the SFR space at 0xF0 with 0x20 bytes has room for
    // only 0x10, so the answer is kAscAddressOutOfRange; a count of 0 at 0x100 passes.
    if (dwAddress < range.dwFirst || dwAddress > range.dwEnd || nCount > range.dwEnd - dwAddress) {
        return kAscAddressOutOfRange;
    }
    return 0;
}

uint8_t readByte(const EmulatorState& state, uint8_t nSpace, uint32_t dwAddress) {
    const TargetCpu& cpu = *state.pCpu;
    switch (nSpace) {
    case kSpaceData:
        // Direct addressing: below 0x80 the lower idata, from 0x80 on the SFRs; the idata space
        // reaches the upper idata at those same addresses.
        return dwAddress < 0x80 ? cpu.ReadIdata(uint8_t(dwAddress))
                                : cpu.ReadSfr(uint8_t(dwAddress));
    case kSpaceIdata:
        return cpu.ReadIdata(uint8_t(dwAddress));
    case kSpaceSfr:
        return cpu.ReadSfr(uint8_t(dwAddress));
    case kSpaceCode:
        return state.flash.Read(dwAddress);
    default:
        // Xdata outside the windows reads as 0, and writeByte drops writes there without an error.
        return InXdataWindow(dwAddress) ? cpu.ReadXdata(uint16_t(dwAddress)) : 0;
    }
}

// A host write to SBUF loads the transmitter as the program's own write does: one byte goes out.
void writeSfr(EmulatorState& state, uint8_t nSfr, uint8_t nValue) {
    state.pCpu->WriteSfr(nSfr, nValue);
    if (nSfr == kSfrSbuf) {
        ++state.nSerialBytesSent;
    }
}

void writeByte(EmulatorState& state, uint8_t nSpace, uint32_t dwAddress, uint8_t nValue) {
    TargetCpu& cpu = *state.pCpu;
    switch (nSpace) {
    case kSpaceData:
        if (dwAddress < 0x80) {
            cpu.WriteIdata(uint8_t(dwAddress), nValue);
        } else {
            writeSfr(state, uint8_t(dwAddress), nValue);
        }
        break;
    case kSpaceIdata:
        cpu.WriteIdata(uint8_t(dwAddress), nValue);
        break;
    case kSpaceSfr:
        writeSfr(state, uint8_t(dwAddress), nValue);
        break;
    default:
        if (InXdataWindow(dwAddress)) {
            cpu.WriteXdata(uint16_t(dwAddress), nValue);
        }
        break;
    }
}

} // namespace

uint8_t ReadTargetMemory(EmulatorState& state, uint8_t nSpace, uint32_t dwAddress, uint8_t* pOut,
                         uint32_t nCount) {
    if (const uint8_t nAsc = checkRange(nSpace, dwAddress, nCount)) {
        return nAsc;
    }
    for (uint32_t i = 0; i < nCount; ++i) {
        pOut[i] = readByte(state, nSpace, dwAddress + i);
    }
    return 0;
}

uint8_t WriteTargetMemory(EmulatorState& state, uint8_t nSpace, uint32_t dwAddress,
                          const uint8_t* pData, uint32_t nCount) {
    if (const uint8_t nAsc = checkRange(nSpace, dwAddress, nCount)) {
        return nAsc;
    }
    // After the range check, code goes to the flash in one Program call; a refusal there is
    // answered as an out-of-range address.
    if (nSpace == kSpaceCode) {
        return state.flash.Program(dwAddress, pData, nCount) ? 0 : kAscAddressOutOfRange;
    }
    for (uint32_t i = 0; i < nCount; ++i) {
        writeByte(state, nSpace, dwAddress + i, pData[i]);
    }
    return 0;
}

} // namespace zorn::sim
