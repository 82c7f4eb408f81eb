// AG_BpInfo, AG_BreakFunc and the bookkeeping behind them: the five hardware slots, the list of
// breakpoints currently set in the emulator, and the pass-count rule applied when the target
// halts. µVision owns the breakpoint records; the driver marks their state in the shadow's
// attribute words so that µVision can show it. An address holds one slot and counts as one user
// breakpoint however many records µVision keeps for it. Breakpoints are in the emulator only
// during a run: enabling one takes a slot, the run sets it and takes it out again.

#include "DriverContext.hpp"

#include <algorithm>
#include <cstdio>

namespace zorn::debugger {

namespace {

// Returned by BpInfoWork when the address has no shadow attribute word. The high bit lies above
// any 16-bit mark value that codes 1 and 7 return.
constexpr uint32_t kNoAttribute = 0x80000000;
// The state bits that codes 1 and 7 report. ClearMarks drops only the active and inactive bits, so
// kAttrBpHost survives a clear.
constexpr uint16_t kBpMarks = kAttrBpActive | kAttrBpHost | kAttrBpInactive;
// The kind of a plain execution breakpoint. Kinds 1 and 2 count as conditional in
// HasConditionalBreakpoints.
constexpr uint32_t kKindExecution = 0;
// The user gets four slots; the fifth is kept for the target of a go-until, which has its own
// bookkeeping (RunControl.cpp).
constexpr uint16_t kUserBreakpoints = 4;

uint32_t KindOf(const agdi::BreakpointRecord* pRecord) {
    return pRecord->dwFlags & agdi::kBpKindMask;
}

bool IsEnabled(const agdi::BreakpointRecord* pRecord) {
    return (pRecord->dwFlags & agdi::kBpEnabled) != 0;
}

bool IsEnabledExecution(const agdi::BreakpointRecord* pRecord) {
    return IsEnabled(pRecord) && KindOf(pRecord) == kKindExecution;
}

void Disable(agdi::BreakpointRecord* pRecord) {
    pRecord->dwFlags &= ~agdi::kBpEnabled;
}

// Swaps the wFrom bits for wTo only when some wFrom bit is set. Demoting active to inactive
// therefore leaves an unmarked word unmarked.
void ReplaceMark(uint16_t& wAttr, uint16_t wFrom, uint16_t wTo) {
    if (wAttr & wFrom) {
        wAttr = static_cast<uint16_t>((wAttr & ~wFrom) | wTo);
    }
}

void ClearMarks(uint16_t& wAttr) {
    wAttr &= static_cast<uint16_t>(~(kAttrBpActive | kAttrBpInactive));
}

} // namespace

// Walks µVision's list from *m_ppBpHead. A null head pointer means there is no list, so nothing is
// visited.
template <typename Visit> void DriverContext::ForEachBreakpoint(Visit visit) {
    for (agdi::BreakpointRecord* pRecord = m_ppBpHead ? *m_ppBpHead : nullptr; pRecord;) {
        // Read the link first: a visit never unlinks, but keeps the walk independent of it.
        agdi::BreakpointRecord* pNext = pRecord->pNext;
        visit(pRecord);
        pRecord = pNext;
    }
}

// Stops at zero, so an unmatched release cannot wrap the 16-bit count.
void DriverContext::DecrementBpCount() {
    if (m_wBpCount != 0) {
        --m_wBpCount;
    }
}

void DriverContext::WarnTooManyBreakpoints() {
    platform::Host().MessageBoxA(nullptr, "Break point number over than 4, please check...",
                                 "BP Warning", platform::kMbIconWarning | platform::kMbOk);
}

// Linear search by address. It returns the slot number stored in the entry, or kFreeSlot when no
// entry holds the address.
uint8_t DriverContext::SlotLookup(uint32_t dwAddress) const {
    for (const BreakpointSlot& slot : m_slots) {
        if (slot.dwAddress == dwAddress) {
            return slot.nSlot;
        }
    }
    return BreakpointSlot::kFreeSlot;
}

// The first entry that is free in both fields takes its own index as its slot number, so entry n
// always drives hardware slot n. When every entry is taken nothing is added; ClaimAddress keeps
// callers within four user slots.
void DriverContext::SlotAdd(uint32_t dwAddress) {
    for (size_t n = 0; n < m_slots.size(); ++n) {
        BreakpointSlot& slot = m_slots[n];
        if (slot.nSlot == BreakpointSlot::kFreeSlot &&
            slot.dwAddress == BreakpointSlot::kFreeAddress) {
            slot.nSlot = static_cast<uint8_t>(n);
            slot.dwAddress = dwAddress;
            return;
        }
    }
}

// Must uninstall before resetting the entry. UninstallAt reaches SetHwBreakpoint, which finds the
// slot number through this entry and would report the address missing once it is reset.
void DriverContext::SlotRemove(uint32_t dwAddress) {
    for (BreakpointSlot& slot : m_slots) {
        if (slot.dwAddress == dwAddress) {
            // Taken out of the emulator (during a run) while the entry still names the slot.
            UninstallAt(dwAddress);
            slot = BreakpointSlot{};
            return;
        }
    }
}

// An address that already holds a slot costs nothing, so a second record there succeeds without
// counting. With four distinct addresses claimed, a fifth fails, while claiming any of those four
// again still returns true.
bool DriverContext::ClaimAddress(uint32_t dwAddress) {
    if (SlotLookup(dwAddress) != BreakpointSlot::kFreeSlot) {
        return true;
    }
    if (m_wBpCount >= kUserBreakpoints) {
        return false;
    }
    ++m_wBpCount;
    SlotAdd(dwAddress);
    return true;
}

// Only an address that holds a slot decrements the count, so releasing it twice, or releasing an
// unclaimed address, leaves the count alone.
void DriverContext::ReleaseAddress(uint32_t dwAddress) {
    if (SlotLookup(dwAddress) != BreakpointSlot::kFreeSlot) {
        DecrementBpCount();
        SlotRemove(dwAddress);
    }
}

// Returns 0 with a host message when the address has no slot. The record's number is used only in
// the error text.
int DriverContext::SetHwBreakpoint(uint8_t nAction, const agdi::BreakpointRecord* pRecord) {
    const uint8_t nSlot = SlotLookup(pRecord->dwAddress);
    if (nSlot == BreakpointSlot::kFreeSlot) {
        PrintHost("bp 0x%x does not exits in tbl\r\n", pRecord->dwAddress);
        return 0;
    }
    return SetHwBreakpointAt(nAction, pRecord->dwAddress, nSlot, pRecord->dwNumber);
}

// A nonzero result from the link is a failure: it beeps, prints the address and returns 0. It
// returns 1 once the emulator accepts the change.
int DriverContext::SetHwBreakpointAt(uint8_t nAction, uint32_t dwAddress, uint8_t nSlot,
                                     uint32_t dwNumber) {
    if (m_comm.SetBreakpoint(dwAddress, nSlot, nAction) != 0) {
        platform::Host().MessageBeep(platform::kBeepDefault);
        char szText[kPrintBufferSize];
        std::snprintf(szText, sizeof szText, "Set BP%d Address:0x%x invalid.\n",
                      static_cast<int>(dwNumber), dwAddress);
        PrintError(szText);
        return 0;
    }
    return 1;
}

// Recounts enabled records per kind from scratch. A kind beyond the array's size is skipped rather
// than counted.
void DriverContext::CountBreakpointKinds() {
    m_nKindCounts.fill(0);
    ForEachBreakpoint([this](agdi::BreakpointRecord* pRecord) {
        if (IsEnabled(pRecord) && KindOf(pRecord) < m_nKindCounts.size()) {
            ++m_nKindCounts[KindOf(pRecord)];
        }
    });
}

// Reads the counts left by the last CountBreakpointKinds, which InstallBreakpoints refreshes
// first.
bool DriverContext::HasConditionalBreakpoints() const {
    return m_nKindCounts[1] != 0 || m_nKindCounts[2] != 0;
}

bool DriverContext::IsInstalled(uint32_t dwAddress) const {
    return std::any_of(
        m_installed.begin(), m_installed.end(),
        [dwAddress](const InstalledBreakpoint& entry) { return entry.dwAddress == dwAddress; });
}

// The entry is written only after the emulator accepts the breakpoint, so RemoveBreakpoints never
// clears a slot that was never set.
int DriverContext::InstallOne(const agdi::BreakpointRecord* pRecord) {
    if (!SetHwBreakpoint(kBpActionSet, pRecord)) {
        return 0;
    }
    // One entry per slot: there is always a free one.
    for (InstalledBreakpoint& entry : m_installed) {
        if (entry.dwAddress == BreakpointSlot::kFreeAddress) {
            entry = {pRecord->dwAddress, pRecord->dwNumber};
            break;
        }
    }
    return 1;
}

// Clears every entry at the address and ANDs the results. One failure yields 0, but each entry is
// still freed.
int DriverContext::UninstallAt(uint32_t dwAddress) {
    int nOk = 1;
    for (InstalledBreakpoint& entry : m_installed) {
        if (entry.dwAddress == dwAddress) {
            // The entry, not µVision's record, which may be gone by now.
            agdi::BreakpointRecord record{};
            record.dwAddress = entry.dwAddress;
            record.dwNumber = entry.dwNumber;
            nOk &= SetHwBreakpoint(kBpActionClear, &record);
            entry = InstalledBreakpoint{};
        }
    }
    return nOk;
}

// Stops at the first failure. Breakpoints set before it stay in m_installed, where
// RemoveBreakpoints can still find them.
int DriverContext::InstallBreakpoints() {
    CountBreakpointKinds();
    // Conditions are evaluated by single steps: nothing goes into the emulator.
    if (HasConditionalBreakpoints()) {
        return 1;
    }
    for (agdi::BreakpointRecord* pRecord = m_ppBpHead ? *m_ppBpHead : nullptr; pRecord;
         pRecord = pRecord->pNext) {
        if (!IsEnabledExecution(pRecord)) {
            continue;
        }
        // Records that share an address share its slot.
        if (!IsInstalled(pRecord->dwAddress) && !InstallOne(pRecord)) {
            return 0;
        }
    }
    return 1;
}

int DriverContext::RemoveBreakpoints() {
    int nOk = 1;
    for (const InstalledBreakpoint& entry : m_installed) {
        if (entry.dwAddress != BreakpointSlot::kFreeAddress) {
            nOk &= UninstallAt(entry.dwAddress);
        }
    }
    return nOk;
}

// Any enabled record of any kind counts here, while BpAt counts only execution records. BreakFunc
// uses this to decide whether an address keeps its slot.
bool DriverContext::BpAtAny(uint32_t dwAddress) {
    bool bFound = false;
    ForEachBreakpoint([&](agdi::BreakpointRecord* pRecord) {
        bFound = bFound || (IsEnabled(pRecord) && pRecord->dwAddress == dwAddress);
    });
    return bFound;
}

int DriverContext::BpAt(uint32_t dwAddress) {
    int nFound = 0;
    ForEachBreakpoint([&](agdi::BreakpointRecord* pRecord) {
        nFound |= IsEnabledExecution(pRecord) && pRecord->dwAddress == dwAddress ? 1 : 0;
    });
    return nFound;
}

// Returns 2 when no enabled execution breakpoint sits at the PC, 0 to keep running, and 1 to stop.
// Only the first matching record in list order counts. With a pass count of 3, the first hit
// leaves 2 and the second leaves 1, both returning 0; the third hit stops. The count then stays 1,
// so every later hit stops too.
int DriverContext::BpPassCheck(uint32_t dwPc) {
    agdi::BreakpointRecord* pHit = nullptr;
    ForEachBreakpoint([&](agdi::BreakpointRecord* pRecord) {
        if (!pHit && IsEnabledExecution(pRecord) && pRecord->dwAddress == dwPc) {
            pHit = pRecord;
        }
    });
    if (!pHit) {
        return 2;
    }
    if (pHit->dwPassCount != 1) {
        --pHit->dwPassCount;
        return 0;
    }
    // A record with a command hands it to µVision and returns 0, as for a count not yet exhausted,
    // instead of stopping.
    if (pHit->szCommand) {
        CallHost(agdi::kCallbackCommand, const_cast<char*>(pHit->szCommand));
        return 0;
    }
    return 1;
}

// Codes 5 and 6 act on the whole list and need no attribute word; every other code returns
// kNoAttribute when the address has none. The result is the marks for codes 1 and 7, a record
// count for 5 and 6, and 0 otherwise.
uint32_t DriverContext::BpInfoWork(uint16_t wCode, uint32_t dwAddress) {
    uint16_t* pAttr = nullptr;
    if (wCode != 5 && wCode != 6) {
        pAttr = m_shadow.ShadowAttr(dwAddress);
        if (!pAttr) {
            return kNoAttribute;
        }
    }
    uint32_t dwResult = 0;
    const auto atAddress = [dwAddress](const agdi::BreakpointRecord* pRecord) {
        return pRecord->dwAddress == dwAddress;
    };
    switch (wCode) {
    case 1:
    case 7:
        dwResult = *pAttr & kBpMarks;
        break;
    // Counts each enabled execution record, but demotes and frees only addresses still marked
    // active; the records stay enabled. Once a second record at the same address is reached, the
    // first has already cleared the active mark, so it is not released again.
    case 5: // demote every active execution breakpoint
        ForEachBreakpoint([&](agdi::BreakpointRecord* pRecord) {
            if (!IsEnabledExecution(pRecord)) {
                return;
            }
            ++dwResult;
            uint16_t* pMark = m_shadow.ShadowAttr(pRecord->dwAddress);
            if (pMark && (*pMark & kAttrBpActive)) {
                ReplaceMark(*pMark, kAttrBpActive, kAttrBpInactive);
                ReleaseAddress(pRecord->dwAddress);
            }
        });
        break;
    // Counts every execution record, enabled or not. Records whose address has no attribute word
    // keep their enabled flag and their slot.
    case 6: // kill every execution breakpoint
        ForEachBreakpoint([&](agdi::BreakpointRecord* pRecord) {
            if (KindOf(pRecord) != kKindExecution) {
                return;
            }
            ++dwResult;
            if (uint16_t* pMark = m_shadow.ShadowAttr(pRecord->dwAddress)) {
                ClearMarks(*pMark);
                ReleaseAddress(pRecord->dwAddress);
                Disable(pRecord);
            }
        });
        break;
    // Acts only when the address is marked inactive, and enables just one record. If the slot
    // cannot be claimed, for example when four other addresses already hold slots, every record at
    // the address is disabled and the user is warned.
    case 8: { // enable the first disabled breakpoint at the address
        if (!(*pAttr & kAttrBpInactive)) {
            break;
        }
        agdi::BreakpointRecord* pFirst = nullptr;
        ForEachBreakpoint([&](agdi::BreakpointRecord* pRecord) {
            if (!pFirst && atAddress(pRecord) && !IsEnabled(pRecord)) {
                pFirst = pRecord;
            }
        });
        if (!pFirst) {
            break;
        }
        if (!ClaimAddress(dwAddress)) {
            ForEachBreakpoint([&](agdi::BreakpointRecord* pRecord) {
                if (atAddress(pRecord)) {
                    Disable(pRecord);
                }
            });
            ReplaceMark(*pAttr, kAttrBpActive, kAttrBpInactive);
            WarnTooManyBreakpoints();
            break;
        }
        pFirst->dwFlags |= agdi::kBpEnabled;
        ReplaceMark(*pAttr, kAttrBpInactive, kAttrBpActive);
        break;
    }
    // Frees the slot first, then disables each enabled record at the address. After the first
    // record the mark swap does nothing.
    case 9: // disable
        if (!(*pAttr & kAttrBpActive)) {
            break;
        }
        ReleaseAddress(dwAddress);
        ForEachBreakpoint([&](agdi::BreakpointRecord* pRecord) {
            if (atAddress(pRecord) && IsEnabled(pRecord)) {
                Disable(pRecord);
                ReplaceMark(*pAttr, kAttrBpActive, kAttrBpInactive);
            }
        });
        break;
    // Records are disabled, not unlinked. The slot and marks are freed only when some record sits
    // at the address.
    case 10: { // kill
        bool bAny = false;
        ForEachBreakpoint([&](agdi::BreakpointRecord* pRecord) {
            if (atAddress(pRecord)) {
                bAny = true;
                Disable(pRecord);
            }
        });
        if (bAny) {
            ReleaseAddress(dwAddress);
            ClearMarks(*pAttr);
        }
        break;
    }
    // Claims one slot for the address as a whole. On failure every record there is disabled and
    // both marks cleared, so no record stays enabled without a slot.
    case 11: { // activate the enabled breakpoints at the address, all or none
        bool bAny = false;
        ForEachBreakpoint([&](agdi::BreakpointRecord* pRecord) {
            bAny = bAny || (atAddress(pRecord) && IsEnabled(pRecord));
        });
        if (!bAny) {
            break;
        }
        if (ClaimAddress(dwAddress)) {
            ReplaceMark(*pAttr, kAttrBpInactive, kAttrBpActive);
            break;
        }
        ForEachBreakpoint([&](agdi::BreakpointRecord* pRecord) {
            if (atAddress(pRecord)) {
                Disable(pRecord);
            }
        });
        ClearMarks(*pAttr);
        WarnTooManyBreakpoints();
        break;
    }
    default:
        break;
    }
    return dwResult;
}

// Under the target lock; a lost link returns 0 without touching any state. ApplyExitRule runs
// either way while the lock is held, and the host window is updated only after the lock is
// released.
uint32_t DriverContext::BpInfo(uint32_t nCode, uint32_t* pAddress) {
    uint32_t dwResult = 0;
    {
        std::lock_guard lock(m_targetMutex);
        if (!bLinkLost) {
            dwResult = BpInfoWork(static_cast<uint16_t>(nCode), pAddress ? *pAddress : 0);
        }
        ApplyExitRule();
    }
    platform::Host().UpdateWindow(m_hwndHost);
    return dwResult;
}

// Returns null when the link is lost, or when a code other than 5 finds no attribute word. Code 5
// passes the record back unless it is of kind 2. Codes 1 and 4 set the mark from the record's
// enabled flag, and code 2 disables the record. Every other code with an attribute word returns
// the record unchanged.
agdi::BreakpointRecord* DriverContext::BreakFunc(uint32_t nCode, uint32_t, uint32_t* pAddress,
                                                 agdi::BreakpointRecord* pRecord) {
    agdi::BreakpointRecord* pResult = nullptr;
    {
        std::lock_guard lock(m_targetMutex);
        const uint16_t wCode = static_cast<uint16_t>(nCode);
        uint16_t* pAttr =
            bLinkLost || wCode == 5 || !pAddress ? nullptr : m_shadow.ShadowAttr(*pAddress);
        if (bLinkLost) {
            pResult = nullptr;
        } else if (wCode == 5) {
            pResult = KindOf(pRecord) == 2 ? nullptr : pRecord;
        } else if (pAttr) {
            pResult = pRecord;
            if (wCode == 1 || wCode == 4) {
                ClearMarks(*pAttr);
                *pAttr |= IsEnabled(pRecord) ? kAttrBpActive : kAttrBpInactive;
            } else if (wCode == 2) {
                Disable(pRecord);
                // Another enabled record at the address keeps its slot and marks.
                const uint32_t dwAddress = *pAddress;
                if (!BpAtAny(dwAddress)) {
                    ReleaseAddress(dwAddress);
                    ClearMarks(*pAttr);
                }
            }
        }
        ApplyExitRule();
    }
    platform::Host().UpdateWindow(m_hwndHost);
    return pResult;
}

} // namespace zorn::debugger
