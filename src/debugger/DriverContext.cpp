/*
 * Holds one driver's state and handles AG_Init, the serial channel and the trace history. Init
 * splits its code into a group (high byte) and an item (low byte). Group 1 (Start) maps the
 * shadow, connects and clears breakpoint state. Group 3 stores µVision's handles or runs the flash
 * download items. Group 4 resets the target or uninitialises. Init and HistFunc run under
 * m_targetMutex and end with ApplyExitRule, so a lost link is turned into a freed shadow, a
 * disconnect and a link-lost message. A process-wide pointer names the active context for
 * µVision's context-free register view functions.
 */
#include "DriverContext.hpp"

#include "OptionString.hpp"

#include <cstdio>

namespace zorn::debugger {

namespace {

// The constructor sets this only when it is empty, and the destructor clears it only when it still
// names that context. Start overwrites it unconditionally, so the context that started last wins.
std::atomic<DriverContext*> activeContext{nullptr};

// Register view entry points µVision calls without a context: they serve the active one.
uint32_t ViewGetFunction(agdi::RegisterItem* pItem, int nCode) {
    // Without an active context the view reads 0.
    DriverContext* pContext = DriverContext::Active();
    return pContext ? pContext->ViewGet(pItem, nCode) : 0;
}

int ViewSetFunction(agdi::RegisterItem* pItem, void* pValue) {
    DriverContext* pContext = DriverContext::Active();
    return pContext ? pContext->ViewSet(pItem, pValue) : 0;
}

constexpr uint32_t kMapIdata = 0xF3000000;
constexpr uint32_t kMapXdata = 0x01000000;
constexpr uint32_t kMapCode = 0xFF000000;
constexpr uint16_t kAttrData = 6;
constexpr uint16_t kAttrCode = 3;

// Items of group 3 and the flash-download items.
constexpr uint8_t kItemMenu = 7;
constexpr uint8_t kItemDialogUpdate = 8;
constexpr uint8_t kItemActiveDialog = 9;
constexpr uint8_t kItemHostWindow = 10;
constexpr uint8_t kItemInstance = 11;
constexpr uint8_t kItemBreakpoints = 14;
constexpr uint8_t kItemHostPc = 15;
constexpr uint8_t kItemHostMessage = 17;
constexpr uint8_t kItemHostCallback = 18;
constexpr uint8_t kItemFlashPrepare = 19;
constexpr uint8_t kItemFlashProgram = 20;

} // namespace

DriverContext::DriverContext(std::shared_ptr<usb::DeviceSource> pSource)
    : m_comm(std::move(pSource)) {
    m_comm.SetShadow(&m_shadow);
    m_view.SetFunctions(&ViewGetFunction, &ViewSetFunction);
    m_stdout = [](const char* szText) { std::fputs(szText, stdout); };
    BuildMenu();
    DriverContext* pNone = nullptr;
    // Only the first context built takes the slot; later ones become active through Start.
    activeContext.compare_exchange_strong(pNone, this);
}

DriverContext::~DriverContext() {
    DriverContext* pSelf = this;
    activeContext.compare_exchange_strong(pSelf, nullptr);
}

DriverContext* DriverContext::Active() {
    return activeContext.load();
}

uintptr_t DriverContext::CallHost(int nCode, void* pArg) {
    uintptr_t dwResult = 0;
    // Until item 18 hands in the callback, every host call answers 0.
    if (m_pfnHostCallback) {
        m_run.Unlocked([&] { dwResult = m_pfnHostCallback(nCode, pArg); });
    }
    return dwResult;
}

void DriverContext::PrintHost(const char* szFormat, ...) {
    char szText[kPrintBufferSize];
    va_list args;
    va_start(args, szFormat);
    // A longer text is cut at the buffer's end.
    std::vsnprintf(szText, sizeof szText, szFormat, args);
    va_end(args);
    // The output window is told by wParam whether the text came while connected.
    const uintptr_t wParam = bConnected ? agdi::kMsgTextConnected : agdi::kMsgTextDisconnected;
    m_run.Unlocked([&] {
        platform::Host().SendMessageA(m_hwndHost, m_uHostMsg, wParam,
                                      reinterpret_cast<intptr_t>(szText));
    });
}

void DriverContext::PrintError(const char* szText) {
    PrintHost("*** Error: %s\n", szText);
}

void DriverContext::StandardOutput(const char* szFormat, ...) {
    char szText[kPrintBufferSize];
    va_list args;
    va_start(args, szFormat);
    std::vsnprintf(szText, sizeof szText, szFormat, args);
    va_end(args);
    // With the sink set to an empty function, the text is dropped.
    if (m_stdout) {
        m_stdout(szText);
    }
}

bool DriverContext::RunningRefuses(uint32_t dwFeature) const {
    // Example: while running, with features 0x63, a request for 0x01 is allowed, but a request for
    // 0x04 is refused; when not running, nothing is refused.
    return bRunning && !(m_dwFeatures & dwFeature);
}

void DriverContext::ApplyExitRule() {
    if (!bLinkLost) {
        return;
    }
    m_shadow.ShadowFreeAll();
    Disconnect();
    // The message is posted, not sent, so this returns without waiting for µVision.
    platform::Host().PostMessageA(m_hwndHost, m_uHostMsg, agdi::kMsgLinkLost, 0);
}

uint32_t DriverContext::Init(uint32_t nCode, void* pArg) {
    std::lock_guard lock(m_targetMutex);
    const uint16_t wCode = static_cast<uint16_t>(nCode);
    const uint8_t nItem = static_cast<uint8_t>(wCode);
    uint32_t dwResult = 0;
    // Example: nCode 0x0203 gives group 0x0200 and item 3, which reports feature bit 2; with
    // features 0x63 that bit is 0.
    switch (wCode & 0xFF00) {
    case kInitGroupStart:
        Start();
        break;
    case kInitGroupFeature:
        // Items outside 1 to 7 report 0.
        if (nItem >= 1 && nItem <= 7) {
            dwResult = (m_dwFeatures >> (nItem - 1)) & 1;
        }
        break;
    case kInitGroupHandles:
        dwResult = StoreHandle(nItem, pArg);
        break;
    case kInitGroupControl:
        // Other group 4 codes answer 0 and do nothing.
        if (wCode == kInitUninitialise) {
            Uninitialise();
        } else if (wCode == kInitReset) {
            dwResult = Reset();
        }
        break;
    default:
        break;
    }
    // After Uninitialise, bLinkLost is set, so this frees the shadow again and posts the link-lost
    // message.
    ApplyExitRule();
    return dwResult;
}

uint32_t DriverContext::StoreHandle(uint8_t nItem, void* pArg) {
    switch (nItem) {
    case kItemMenu:
        *static_cast<agdi::MenuEntry**>(pArg) = m_menu.data();
        break;
    case kItemDialogUpdate:
        *static_cast<agdi::UpdateFunction*>(pArg) = &DialogUpdate;
        break;
    case kItemActiveDialog:
        m_phwndActiveDlg = static_cast<platform::WindowHandle*>(pArg);
        break;
    case kItemHostWindow:
        m_hwndHost = pArg;
        break;
    case kItemInstance:
        m_pInstance = pArg;
        break;
    case kItemBreakpoints:
        m_ppBpHead = static_cast<agdi::BreakpointRecord**>(pArg);
        break;
    case kItemHostPc:
        m_pHostPc = static_cast<uint32_t*>(pArg);
        break;
    case kItemHostMessage:
        // The message number arrives as the pointer's value itself, not through it.
        m_uHostMsg = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(pArg));
        break;
    case kItemHostCallback:
        m_pfnHostCallback = reinterpret_cast<agdi::HostCallback>(pArg);
        break;
    case kItemFlashPrepare:
        // Only the flash items give a result of their own; every stored handle answers 0.
        return FlashPrepare();
    case kItemFlashProgram:
        return FlashProgram();
    default:
        break;
    }
    return 0;
}

void DriverContext::Start() {
    activeContext = this;
    bLinkLost = false;
    // Example: from 0 this gives 0x63; any of bits 2, 3 and 4 that an earlier session set are
    // cleared.
    m_dwFeatures = (m_dwFeatures | kFeaturesAtStart) & ~kFeaturesClearedAtStart;
    bConnected = false;
    // Three address spaces are mapped, each with its own size and attribute; the code space takes
    // kAttrCode and the other two kAttrData.
    m_shadow.ShadowMap(kMapIdata, 0x100, kAttrData);
    m_shadow.ShadowMap(kMapXdata, 0x8000, kAttrData);
    m_shadow.ShadowMap(kMapCode, 0x8000, kAttrCode);
    // A failed connection is not reported here: the first memory access that fails ends
    // debugging.
    if (Connect() == 0) {
        // The register view is registered only after a successful connect.
        CallHost(agdi::kCallbackRegisterView, m_view.Registration());
    }
    // Nothing of an earlier session's breakpoints is kept: µVision enables the ones it keeps
    // again.
    m_slots.fill(BreakpointSlot{});
    m_wBpCount = 0;
    m_installed.fill(InstalledBreakpoint{});
    m_nKindCounts.fill(0);
    m_tempTarget = BreakpointSlot{};
    CallHost(agdi::kCallbackCommand, const_cast<char*>("U $\n"));
    // A zero count makes the next history query (code 3) load the table again.
    m_nHistCount = 0;
}

uint32_t DriverContext::Reset() {
    // Before item 10 gives the host window, or after the link is lost, nothing is reset and 0 is
    // returned.
    if (bLinkLost || !m_hwndHost) {
        return 0;
    }
    const int32_t nReset = m_comm.ResetDevice(false);
    // The reset moves the PC and sets the SFRs back: nothing read before it still holds.
    InvalidateAfterRun();
    const bool bPcRead = ReadProgramCounter();
    // µVision's PC is left unchanged when the read failed.
    if (m_pHostPc && bPcRead) {
        *m_pHostPc = m_dwCurPc;
    }
    CallHost(agdi::kCallbackCommand, const_cast<char*>("U $\n"));
    m_nHistCount = 0;
    // The host PC and the disassembly are still updated before a failure is reported.
    if (nReset != 0 || !bPcRead) {
        PrintError("Reset failed.");
        return 1;
    }
    return 0;
}

void DriverContext::Uninitialise() {
    // A run on another thread may have breakpoints set; none may stay in the emulator.
    if (bConnected) {
        // This must come before Disconnect, which clears bConnected.
        RemoveBreakpoints();
    }
    Disconnect();
    bLinkLost = true;
    for (agdi::MenuEntry& entry : m_menu) {
        // Only entries with a dialog whose window is open and that has a kill function are closed.
        if (entry.nKind != -1 && entry.pDialog && entry.pDialog->dwWindow &&
            entry.pDialog->pfnKill) {
            entry.pDialog->pfnKill(entry.pDialog);
        }
    }
    m_shadow.ShadowFreeAll();
    // The second Disconnect does nothing, since bConnected is already false.
    Disconnect();
    if (m_pProjectRecord) {
        // The options string is cut to the record's field size.
        std::snprintf(m_pProjectRecord->szOptions, sizeof m_pProjectRecord->szOptions, "%s",
                      FormatOptionString(m_settings).c_str());
    }
}

uint32_t DriverContext::Serial(uint32_t nCode, uint32_t nChannel, uint32_t nCount, void* pData) {
    if (bLinkLost) {
        return 0;
    }
    // Only code 1 reaches µVision; every other code is dropped and every call answers 0.
    if (static_cast<uint16_t>(nCode) == 1) {
        agdi::SerialRecord record{nChannel, nCount, {0, 0}, pData};
        // SendMessage waits for µVision to handle the message, so the record on the stack stays
        // valid throughout.
        platform::Host().SendMessageA(m_hwndHost, m_uHostMsg, agdi::kMsgSerial,
                                      reinterpret_cast<intptr_t>(&record));
    }
    return 0;
}

uint32_t DriverContext::HistFunc(uint32_t nCode, int32_t nIndex, int32_t nDirection) {
    std::lock_guard lock(m_targetMutex);
    // The emulator keeps no trace: this fixed table is all the history there is.
    static constexpr uint32_t kHistory[] = {0x0000, 0x0047, 0x0049, 0x004B, 0x004C, 0x0050,
                                            0x0050, 0x0050, 0x0050, 0x0050, 0x0050};
    uint32_t dwResult = 0;
    // A lost link maps every code to the default case, which answers 0.
    switch (bLinkLost ? ~0u : nCode) {
    case 0:
        if (m_nHistCount != 0) {
            // Example: with 10 entries, index 3 forward gives 4 and back gives 2; index 10 forward
            // and index 0 back both give 0.
            if (nDirection != 0) {
                dwResult = nIndex < m_nHistCount ? uint32_t(nIndex + 1) : 0;
            } else {
                dwResult = nIndex > 0 ? uint32_t(nIndex - 1) : 0;
            }
        }
        break;
    case 1:
        if (nIndex >= 0 && nIndex < int32_t(m_history.size())) {
            // Example: index 2 gives 0xFF000049 once the table is loaded.
            dwResult = 0xFF000000u | m_history[size_t(nIndex)];
        }
        break;
    case 3:
        // While the target runs, the count is reported as 0 and the table is not loaded.
        if (!bRunning) {
            if (m_nHistCount == 0) {
                std::copy(std::begin(kHistory), std::end(kHistory), m_history.begin());
                m_nHistCount = 10;
            }
            dwResult = uint32_t(m_nHistCount);
        }
        break;
    default:
        break;
    }
    ApplyExitRule();
    return dwResult;
}

} // namespace zorn::debugger
