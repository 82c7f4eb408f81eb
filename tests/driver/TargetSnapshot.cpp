/*
 * Takes a snapshot of the emulator model without going through the driver, and judges a later
 * snapshot against two references. ReadTarget copies idata, the SFRs, two xdata windows, the start
 * of flash and the PC inside one WithState callback, then takes the run and bus state from Status.
 * CompareBeforeOrAfter accepts each byte and the PC if they equal either the before or the after
 * snapshot, and reports the first that equals neither.
 */
#include "TargetSnapshot.hpp"

#include <cstdio>

namespace zorn::driver_test {

namespace {

std::string Hex(uint32_t dwValue) {
    char szText[16];
    std::snprintf(szText, sizeof szText, "0x%X", dwValue);
    return szText;
}

} // namespace

TargetSnapshot ReadTarget(sim::VirtualEmulator& emulator) {
    TargetSnapshot target;
    emulator.WithState([&](sim::EmulatorState& state) {
        for (int n = 0; n < 256; ++n) {
            target.idata[n] = state.pCpu->ReadIdata(uint8_t(n));
        }
        for (int n = 0; n < 128; ++n) {
            target.sfr[n] = state.pCpu->ReadSfr(uint8_t(0x80 + n));
        }
        // The low window comes first and the 0x4000 window is appended after it; CompareServed
        // relies on this order.
        for (uint16_t w = 0; w < kSnapshotXdataLow; ++w) {
            target.xdata.push_back(state.pCpu->ReadXdata(w));
        }
        for (uint16_t w = 0; w < kSnapshotXdataSystem; ++w) {
            target.xdata.push_back(state.pCpu->ReadXdata(uint16_t(0x4000 + w)));
        }
        for (uint32_t dw = 0; dw < kSnapshotCode; ++dw) {
            target.code.push_back(state.flash.Read(dw));
        }
        target.wPc = state.pCpu->GetPc();
    });
    const sim::EmulatorStatus status = emulator.Status();
    target.bRunning = status.bRunning;
    target.bOnBus = status.bOnBus;
    return target;
}

std::string CompareBeforeOrAfter(const TargetSnapshot& now, const TargetSnapshot& before,
                                 const TargetSnapshot& after) {
    const auto check = [&](const char* szSpace, const auto& nowBytes, const auto& beforeBytes,
                           const auto& afterBytes) -> std::string {
        // The bound is now's size but before and after are indexed too, so all three snapshots
        // must come from ReadTarget with equal sizes.
        for (size_t n = 0; n < nowBytes.size(); ++n) {
            // If a byte was 0x00 and becomes 0x55, a current value of 0x00 or 0x55 passes and 0x12
            // is reported.
            if (nowBytes[n] != beforeBytes[n] && nowBytes[n] != afterBytes[n]) {
                return std::string(szSpace) + " " + Hex(uint32_t(n)) + " is " + Hex(nowBytes[n]) +
                       ", was " + Hex(beforeBytes[n]) + ", becomes " + Hex(afterBytes[n]);
            }
        }
        return "";
    };
    // All four checks run before any result is tested, and idata, sfr, xdata and code are then
    // reported in that order.
    for (std::string szDiff : {check("idata", now.idata, before.idata, after.idata),
                               check("sfr (from 0x80)", now.sfr, before.sfr, after.sfr),
                               check("xdata (index)", now.xdata, before.xdata, after.xdata),
                               check("code", now.code, before.code, after.code)}) {
        if (!szDiff.empty()) {
            return szDiff;
        }
    }
    // The PC follows the same either-or rule, checked only after every memory space agrees.
    if (now.wPc != before.wPc && now.wPc != after.wPc) {
        return "pc is " + Hex(now.wPc) + ", was " + Hex(before.wPc) + ", becomes " + Hex(after.wPc);
    }
    return "";
}

} // namespace zorn::driver_test
