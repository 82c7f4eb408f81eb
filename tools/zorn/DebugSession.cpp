/*
 * Stands in for the IDE's host services so the driver core can run from the command line. The
 * constructor installs a Host that collects the driver's output texts, and the destructor
 * uninitialises the driver before putting the previous host back. Open must come before breakpoint
 * calls: it hands the driver the addresses of m_pBpHead and m_dwHostPc, so the driver reads those
 * fields as they are when it looks, not as they were at Open. Breakpoint records live in a deque
 * and are chained through pNext from m_pBpHead, with the newest first.
 */
#include "DebugSession.hpp"

#include "CliOutput.hpp"

#include <charconv>
#include <cstdio>

namespace zorn::cli {

namespace {

constexpr uint32_t kHostMessage = 0x0400;
platform::WindowHandle const kHostWindow = reinterpret_cast<platform::WindowHandle>(1);

// Returns 0 for every call; Open passes its address to the driver.
uintptr_t IgnoreCallback(int, void*) {
    return 0;
}

// data and sfr share one prefix and are told apart only by offset: data is 0x00–0x7F and sfr is
// 0x80–0xFF.
constexpr MemorySpace kSpaces[] = {
    {"code", 0xFF000000, 0x0000, 0x10000}, {"xdata", 0x01000000, 0x0000, 0x10000},
    {"idata", 0xF3000000, 0x00, 0x100},    {"data", 0xF0000000, 0x00, 0x80},
    {"sfr", 0xF0000000, 0x80, 0x100},
};

} // namespace

const MemorySpace* FindSpace(const std::string& szName) {
    for (const MemorySpace& space : kSpaces) {
        if (szName == space.szName) {
            return &space;
        }
    }
    return nullptr;
}

bool ParseNumber(const std::string& szText, uint32_t dwMax, uint32_t& dwValue) {
    // Needs more than two characters, so "0x" alone is parsed as decimal and then rejected because
    // parsing stops at the 'x'.
    const bool bHex =
        szText.size() > 2 && szText[0] == '0' && (szText[1] == 'x' || szText[1] == 'X');
    const char* pFirst = szText.data() + (bHex ? 2 : 0);
    const char* pEnd = szText.data() + szText.size();
    uint32_t dwParsed = 0;
    const auto [pStop, error] = std::from_chars(pFirst, pEnd, dwParsed, bHex ? 16 : 10);
    // Rejects trailing text, empty digits, signs and values over dwMax. For example, "0x1F" with
    // dwMax 0xFFFF gives 31, and "12a" fails.
    if (error != std::errc() || pStop != pEnd || pFirst == pEnd || dwParsed > dwMax) {
        return false;
    }
    dwValue = dwParsed;
    return true;
}

int ResolveAddress(const std::string& szSpace, const std::string& szAddress,
                   const MemorySpace*& pSpace, uint32_t& dwAddress) {
    pSpace = FindSpace(szSpace);
    if (!pSpace) {
        return fail("unknown memory space \"" + szSpace + "\" (expected " + SpaceNames() + ")");
    }
    // Each space's range is half-open. For example, sfr rejects "0x7F" (below dwFirst 0x80) and
    // data rejects "0x80" (not below dwEnd 0x80).
    if (!ParseNumber(szAddress, 0xFFFF, dwAddress) || dwAddress < pSpace->dwFirst ||
        dwAddress >= pSpace->dwEnd) {
        return fail("address " + szAddress + " is not in " + pSpace->szName);
    }
    return 0;
}

std::string SpaceNames() {
    std::string szNames;
    for (const MemorySpace& space : kSpaces) {
        szNames += (szNames.empty() ? "" : ", ") + std::string(space.szName);
    }
    return szNames;
}

// Collects the output-window texts; message boxes and debugger output have no place here.
class DebugSession::Host final : public platform::HostServices {
public:
    void Sleep(uint32_t dwMilliseconds) override { platform::DefaultHost().Sleep(dwMilliseconds); }
    // -v shows the driver's texts as they come, its debug texts included.
    void DebugOutput(const char* szText) override { showVerbose(szText); }
    intptr_t SendMessageA(platform::WindowHandle, uint32_t, uintptr_t wParam,
                          intptr_t lParam) override {
        // Only connected and disconnected texts are kept, and any other message is dropped with 0
        // as its result.
        if (wParam == agdi::kMsgTextConnected || wParam == agdi::kMsgTextDisconnected) {
            szOutput += reinterpret_cast<const char*>(lParam);
            showVerbose(reinterpret_cast<const char*>(lParam));
        }
        return 0;
    }
    bool PostMessageA(platform::WindowHandle, uint32_t, uintptr_t, intptr_t) override {
        return true;
    }
    int MessageBoxA(platform::WindowHandle, const char* szText, const char*, uint32_t) override {
        szOutput += std::string(szText) + "\n";
        return platform::kIdOk;
    }

    std::string szOutput;
    platform::HostServices* pPrevious = nullptr;

private:
    static void showVerbose(const char* szText) {
        if (CurrentVerbosity() == Verbosity::Verbose) {
            std::fputs(szText, stderr);
        }
    }
};

DebugSession::DebugSession() : m_pHost(std::make_unique<Host>()) {
    // SetHost returns the host it replaces, which is kept for the destructor to restore.
    m_pHost->pPrevious = platform::SetHost(m_pHost.get());
    m_pDriver = std::make_unique<debugger::DriverContext>();
    // The device search reports to standard output, which belongs to the command's own output.
    m_pDriver->SetStandardOutput([](const char*) {});
}

DebugSession::~DebugSession() {
    // The driver is uninitialised and destroyed while this Host is still installed, so anything it
    // reports on the way out still reaches this session.
    m_pDriver->Init(debugger::kInitUninitialise, nullptr);
    m_pDriver.reset();
    platform::SetHost(m_pHost->pPrevious);
}

int DebugSession::Open() {
    m_pDriver->Init(0x030A, kHostWindow);
    m_pDriver->Init(0x0311, reinterpret_cast<void*>(uintptr_t(kHostMessage)));
    m_pDriver->Init(0x0312, reinterpret_cast<void*>(&IgnoreCallback));
    m_pDriver->Init(0x030E, &m_pBpHead);
    m_pDriver->Init(0x030F, &m_dwHostPc);
    m_pDriver->Init(debugger::kInitGroupStart, nullptr);
    if (!m_pDriver->bConnected) {
        return fail(NoEmulatorMessage());
    }
    return 0;
}

bool DebugSession::AddBreakpoint(uint16_t wAddress) {
    // A deque keeps existing elements in place on emplace_back, so the pNext links and m_pBpHead
    // stay valid as records are added.
    agdi::BreakpointRecord& record = m_breakpoints.emplace_back();
    record.dwFlags = agdi::kBpEnabled; // an execution breakpoint
    record.dwAddress = 0xFF000000u | wAddress;
    // Counts every record ever added, removed ones included, so numbers start at 1 and are not
    // reused.
    record.dwNumber = uint32_t(m_breakpoints.size());
    record.dwPassCount = 1;
    record.pNext = m_pBpHead;
    m_pBpHead = &record;
    uint32_t dwAddress = record.dwAddress;
    m_pDriver->BreakFunc(1, 0, &dwAddress, &record);
    m_pDriver->BpInfo(11, &dwAddress);
    // The result is read back from the record after the driver has had it.
    return (record.dwFlags & agdi::kBpEnabled) != 0;
}

void DebugSession::RemoveBreakpoint(uint16_t wAddress) {
    // Walking links instead of records lets the head and inner records be unlinked the same way,
    // and only the first match is removed.
    for (agdi::BreakpointRecord** ppLink = &m_pBpHead; *ppLink; ppLink = &(*ppLink)->pNext) {
        agdi::BreakpointRecord* pRecord = *ppLink;
        if (pRecord->dwAddress == (0xFF000000u | wAddress)) {
            uint32_t dwAddress = pRecord->dwAddress;
            m_pDriver->BreakFunc(2, 0, &dwAddress, pRecord);
            *ppLink = pRecord->pNext; // the record stays in the deque, out of the list
            return;
        }
    }
}

std::string DebugSession::TakeOutput() {
    std::string szOutput;
    // Swapping leaves the host's buffer empty, so the next call returns only newer text.
    szOutput.swap(m_pHost->szOutput);
    return szOutput;
}

} // namespace zorn::cli
