#include "SourceTarget.hpp"

#include "CliOutput.hpp"
#include "SimDeviceSource.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace zorn::cli {

namespace {

constexpr std::chrono::seconds kHaltRepeatTime{1};
constexpr std::chrono::milliseconds kHaltRepeatInterval{10};

uint32_t Prefix(sourcedebug::MemorySpace space) {
    switch (space) {
    case sourcedebug::MemorySpace::Code:
        return 0xFF000000;
    case sourcedebug::MemorySpace::Xdata:
    case sourcedebug::MemorySpace::Pdata:
        return 0x01000000;
    case sourcedebug::MemorySpace::Idata:
        return 0xF3000000;
    case sourcedebug::MemorySpace::Data:
    case sourcedebug::MemorySpace::Sfr:
        return 0xF0000000;
    }
    return 0xF0000000;
}

} // namespace

// The source engine's target on the driver core: user breakpoints are kept in the IDE's
// breakpoint list as the IDE keeps them, and a fifth stop is the run-until address.
class SourceTarget::DriverPort final : public sourcedebug::TargetPort {
public:
    explicit DriverPort(DebugSession& session) : m_session(session), m_driver(session.Driver()) {}
    ~DriverPort() override { SetSerialSink({}); }

    bool Read(sourcedebug::MemorySpace space, uint16_t wAddress, uint8_t* pBuffer,
              uint32_t nCount) override {
        agdi::MemoryRange range{};
        if (!Address(space, wAddress, range.dwAddress)) {
            return false;
        }
        return m_driver.MemAcc(1, pBuffer, &range, nCount) == 0 && !m_driver.bLinkLost;
    }
    bool Write(sourcedebug::MemorySpace space, uint16_t wAddress, const uint8_t* pBuffer,
               uint32_t nCount) override {
        agdi::MemoryRange range{};
        if (!Address(space, wAddress, range.dwAddress)) {
            return false;
        }
        std::vector<uint8_t> bytes(pBuffer, pBuffer + nCount);
        m_bRegistersFresh = false; // a write of an SFR or a register bank changes them
        return m_driver.MemAcc(2, bytes.data(), &range, nCount) == 0 && !m_driver.bLinkLost;
    }
    bool ReadRegisters(sourcedebug::CoreRegisters& regs) override {
        if (!m_bRegistersFresh && (m_driver.AllReg(1, nullptr) != 0 || m_driver.bLinkLost)) {
            return false;
        }
        m_bRegistersFresh = true;
        const protocol::RegisterImage& image = m_driver.WorkingRegisters();
        regs.wPc = uint16_t(image.PC);
        regs.nSp = image.SP;
        regs.nA = image.A;
        regs.nB = image.B;
        regs.nPsw = image.PSW;
        regs.wDptr = uint16_t(image.DPH << 8 | image.DPL);
        std::copy(std::begin(image.R), std::end(image.R), regs.r);
        return true;
    }
    bool WriteRegisters(const sourcedebug::CoreRegisters& regs) override {
        m_bRegistersFresh = false;
        for (uint32_t n = 0; n < 8; ++n) {
            uint8_t nValue = regs.r[n];
            m_driver.RegAcc(2, n, &nValue);
        }
        const uint8_t sfr[] = {regs.nSp, uint8_t(regs.wDptr), uint8_t(regs.wDptr >> 8)};
        return Write(sourcedebug::MemorySpace::Sfr, 0x81, sfr, 3) &&
               Write(sourcedebug::MemorySpace::Sfr, 0xD0, &regs.nPsw, 1) &&
               Write(sourcedebug::MemorySpace::Sfr, 0xE0, &regs.nA, 1) &&
               Write(sourcedebug::MemorySpace::Sfr, 0xF0, &regs.nB, 1);
    }
    bool StepInstruction() override {
        m_driver.GoStep(2, 1, nullptr);
        m_bRegistersFresh = !m_driver.bLinkLost; // the step's end has read them
        return !m_driver.bLinkLost;
    }
    sourcedebug::RunEnd RunTo(const std::vector<uint16_t>& stops) override {
        const size_t nBreakpoints = std::min<size_t>(stops.size(), 4);
        SyncBreakpoints({stops.begin(), stops.begin() + long(nBreakpoints)});
        // Halt() sets the flag before it looks at m_bInRun, this the other way round: either
        // the run does not start, or Halt() sees it and stops it.
        m_bInRun = true;
        if (!m_bHalted) {
            if (stops.size() > 4) {
                uint32_t dwUntil = 0xFF000000u | stops[4];
                m_driver.GoStep(3, 0, &dwUntil);
            } else {
                m_driver.GoStep(4, 0, nullptr);
            }
        }
        m_bInRun = false;
        m_bHalted = false;
        if (m_driver.bLinkLost) {
            m_bRegistersFresh = false;
            return sourcedebug::RunEnd::Failed;
        }
        m_bRegistersFresh = true; // the run's end has read them
        const uint16_t wPc = uint16_t(m_driver.WorkingRegisters().PC);
        if (std::find(stops.begin(), stops.end(), wPc) != stops.end()) {
            return sourcedebug::RunEnd::Address;
        }
        return sourcedebug::RunEnd::Halted;
    }
    void Halt() override {
        m_bHalted = true;
        // The driver forgets a stop that comes before its run call has begun: while a run is
        // under way the stop is sent again until it has ended (for a second at most).
        const auto deadline = std::chrono::steady_clock::now() + kHaltRepeatTime;
        while (m_bInRun && std::chrono::steady_clock::now() < deadline) {
            m_driver.GoStep(1, 0, nullptr);
            std::this_thread::sleep_for(kHaltRepeatInterval);
        }
    }
    bool Reset() override {
        m_bRegistersFresh = false;
        m_driver.Init(debugger::kInitReset, nullptr);
        return !m_driver.bLinkLost;
    }
    void SetSerialSink(std::function<void(std::string_view)> sink) override {
        auto pEmulator = sim::InstalledEmulator();
        if (!pEmulator) {
            return;
        }
        if (!sink) {
            pEmulator->SetSerialListener({});
            return;
        }
        pEmulator->SetSerialListener([sink = std::move(sink)](std::span<const uint8_t> bytes) {
            sink(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        });
    }
    std::string LastError() const override {
        return m_driver.bLinkLost ? "the emulator no longer answers" : std::string();
    }

private:
    bool Address(sourcedebug::MemorySpace space, uint16_t wAddress, uint32_t& dwAddress) {
        if (space == sourcedebug::MemorySpace::Pdata) {
            // One page of xdata, the page P2 selects.
            uint8_t nPage = 0;
            if (!Read(sourcedebug::MemorySpace::Sfr, 0xA0, &nPage, 1)) {
                return false;
            }
            wAddress = uint16_t(nPage << 8 | (wAddress & 0xFF));
        }
        dwAddress = Prefix(space) | wAddress;
        return true;
    }

    void SyncBreakpoints(const std::vector<uint16_t>& wanted) {
        for (auto it = m_set.begin(); it != m_set.end();) {
            if (std::find(wanted.begin(), wanted.end(), *it) == wanted.end()) {
                m_session.RemoveBreakpoint(*it);
                it = m_set.erase(it);
            } else {
                ++it;
            }
        }
        for (uint16_t wAddress : wanted) {
            if (std::find(m_set.begin(), m_set.end(), wAddress) == m_set.end()) {
                m_session.AddBreakpoint(wAddress);
                m_set.push_back(wAddress);
            }
        }
    }

    DebugSession& m_session;
    debugger::DriverContext& m_driver;
    std::vector<uint16_t> m_set;
    // The driver's register image holds what the target has: read at the end of every run and
    // step, and kept until something may change them.
    bool m_bRegistersFresh = false;
    std::atomic<bool> m_bHalted{false}; // a halt the next or current run has not yet taken
    std::atomic<bool> m_bInRun{false};
};

SourceTarget::SourceTarget() = default;
SourceTarget::~SourceTarget() {
    m_pPort.reset();
    m_pSession.reset();
}

int SourceTarget::Open(const LoadOptions& options) {
    if (const int nExit = FlashUnlessHeld(options, m_bFlashed)) {
        return nExit;
    }
    m_pSession = std::make_unique<DebugSession>();
    if (const int nExit = m_pSession->Open()) {
        return nExit;
    }
    m_pPort = std::make_unique<DriverPort>(*m_pSession);
    return 0;
}

sourcedebug::TargetPort& SourceTarget::Port() {
    return *m_pPort;
}

} // namespace zorn::cli
