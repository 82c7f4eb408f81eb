/*
 * Provides the test session around the driver. Each session builds a virtual emulator with budget
 * pacing and loads a program image. It wraps the device source so that every SCSI request passes
 * the session's onRequest hook first, then creates the driver context. UvHost stands in for the
 * host window: it records sent and posted messages and answers message boxes from a queue. Driver
 * callbacks go to a static list and hook, because the callback is a plain function. Start
 * registers the window, message, callback, breakpoint head and host PC before starting. The
 * remaining helpers read and write through MemAcc, chain breakpoint records, and pick commands out
 * of the emulator's log.
 */
#include "UvHarness.hpp"

#include "BanksProgram.hpp"
#include "CoreCpu.hpp"
#include "HexLoader.hpp"
#include "RunsProgram.hpp"

namespace zorn::driver_test {

namespace {

// Start registers this handle, and SendMessageA and PostMessageA drop anything sent to any other
// window or message number.
platform::WindowHandle const kHostWindow = reinterpret_cast<platform::WindowHandle>(0x5150);

// The text is copied only for command callbacks, since other callbacks' pArg is not a string. The
// hook runs after the call is recorded, on the driver's calling thread, and every callback answers
// 0.
uintptr_t RecordCall(int nCode, void* pArg) {
    HostCall call{nCode, pArg, {}};
    if (nCode == agdi::kCallbackCommand) {
        call.szText = static_cast<const char*>(pArg);
    }
    UvSession::calls.push_back(call);
    if (UvSession::onCall) {
        UvSession::onCall(call);
    }
    return 0;
}

} // namespace

// Static because RecordCall has no session to reach, so one session at a time; the constructor and
// destructor clear them.
std::vector<HostCall> UvSession::calls;
std::function<void(const HostCall&)> UvSession::onCall;

intptr_t UvHost::SendMessageA(platform::WindowHandle hwnd, uint32_t uMsg, uintptr_t wParam,
                              intptr_t lParam) {
    if (hwnd != kHostWindow || uMsg != kHostMsg) {
        return 0;
    }
    // lParam is read as text only for the two text codes. onSend runs inside the send after
    // recording, so a hook already sees the message in the list.
    HostMessage message{wParam, {}, false};
    if (wParam == agdi::kMsgTextConnected || wParam == agdi::kMsgTextDisconnected) {
        message.szText = reinterpret_cast<const char*>(lParam);
    }
    messages.push_back(message);
    if (onSend) {
        onSend();
    }
    return 0;
}

// Answers true even for messages it ignores.
bool UvHost::PostMessageA(platform::WindowHandle hwnd, uint32_t uMsg, uintptr_t wParam, intptr_t) {
    if (hwnd == kHostWindow && uMsg == kHostMsg) {
        messages.push_back({wParam, {}, true});
    }
    return true;
}

int UvHost::MessageBoxA(platform::WindowHandle, const char* szText, const char* szCaption,
                        uint32_t) {
    boxes.push_back(std::string(szCaption) + "|" + szText);
    // Each box takes the next queued answer; with none queued it answers OK.
    if (answers.empty()) {
        return platform::kIdOk;
    }
    const int nAnswer = answers.front();
    answers.pop_front();
    return nAnswer;
}

std::vector<uintptr_t> UvHost::Params() const {
    std::vector<uintptr_t> params;
    for (const HostMessage& message : messages) {
        params.push_back(message.wParam);
    }
    return params;
}

namespace {

std::vector<uint8_t> ImageOf(const char* szHex) {
    std::vector<uint8_t> image(0x1000, 0xFF);
    // A failed parse gives an empty image rather than a partly filled one.
    return sim::loadIntelHex(szHex, image).ok ? image : std::vector<uint8_t>{};
}

} // namespace

std::vector<uint8_t> BanksImage() {
    return ImageOf(banks::kProgramHex);
}

std::vector<uint8_t> RunsImage() {
    return ImageOf(runs::kProgramHex);
}

// The emulator's device source, with every request shown to the session's hook first.
class HookedSource final : public usb::DeviceSource {
public:
    using Hook = std::function<void(const usb::ScsiRequest&)>;

    // m_pInner is declared before m_pBackend, so it is initialised first and *m_pInner is valid
    // here.
    HookedSource(std::shared_ptr<sim::SimDeviceSource> pInner, const Hook& hook)
        : m_pInner(std::move(pInner)),
          m_pBackend(std::make_shared<HookedBackend>(*m_pInner, hook)) {}
    std::unique_ptr<usb::C_VLUsbDeviceEnumerator>
    CreateEnumerator(const usb::tagVLSearchRequest& request) override {
        return m_pInner->CreateEnumerator(request);
    }
    std::shared_ptr<usb::ScsiBackend> Backend() override { return m_pBackend; }

private:
    class HookedChannel final : public usb::ScsiChannel {
    public:
        HookedChannel(std::unique_ptr<usb::ScsiChannel> pInner, const Hook& hook)
            : m_pInner(std::move(pInner)), m_hook(hook) {}
        usb::ScsiOutcome Execute(const usb::ScsiRequest& request) override {
            if (m_hook) {
                m_hook(request);
            }
            return m_pInner->Execute(request);
        }

    private:
        std::unique_ptr<usb::ScsiChannel> m_pInner;
        // A reference to the session's onRequest, so assigning the hook later also affects
        // channels already open.
        const Hook& m_hook;
    };
    class HookedBackend final : public usb::ScsiBackend {
    public:
        HookedBackend(sim::SimDeviceSource& inner, const Hook& hook)
            : m_inner(inner), m_hook(hook) {}
        std::unique_ptr<usb::ScsiChannel> Open(const std::string& szPath,
                                               uint32_t& dwOsError) override {
            // A failed open passes through as null, with dwOsError as the inner backend set it.
            std::unique_ptr<usb::ScsiChannel> pChannel = m_inner.Backend()->Open(szPath, dwOsError);
            return pChannel ? std::make_unique<HookedChannel>(std::move(pChannel), m_hook)
                            : nullptr;
        }

    private:
        sim::SimDeviceSource& m_inner;
        const Hook& m_hook;
    };

    std::shared_ptr<sim::SimDeviceSource> m_pInner;
    std::shared_ptr<HookedBackend> m_pBackend;
};

// A fixed instruction budget a poll: the tests count polls and commands, not time.
static sim::EmulatorConfig countedPollsConfig() {
    sim::EmulatorConfig config;
    // Budget pacing gives a fixed instruction budget per poll, so counts in tests do not depend on
    // timing.
    config.pacing.mode = sim::Pacing::Mode::Budget;
    return config;
}

UvSession::UvSession(bool bOnBus, const std::vector<uint8_t>& program)
    : emulator(std::make_shared<sim::VirtualEmulator>(countedPollsConfig(), sim::CoreCpuFactory())),
      image(program) {
    std::string szError;
    // A load error is ignored here; an empty image from a failed parse is still passed in.
    emulator->LoadProgram(image, szError);
    if (!bOnBus) {
        emulator->Vanish();
    }
    driver = std::make_unique<debugger::DriverContext>(std::make_shared<HookedSource>(
        std::make_shared<sim::SimDeviceSource>(emulator), onRequest));
    driver->SetStandardOutput([this](const char* szText) { standardOutput += szText; });
    // Clears callbacks left by an earlier session.
    calls.clear();
}

UvSession::~UvSession() {
    calls.clear();
    onCall = nullptr;
}

// The registrations must come before Init(0x0100), because starting already sends messages and
// makes callbacks.
uint32_t UvSession::Start() {
    driver->Init(0x030A, kHostWindow);
    driver->Init(0x0311, reinterpret_cast<void*>(uintptr_t(kHostMsg)));
    driver->Init(0x0312, reinterpret_cast<void*>(&RecordCall));
    driver->Init(0x030E, &pBpHead);
    driver->Init(0x030F, &dwHostPc);
    return driver->Init(0x0100, nullptr);
}

// Checks before stepping, so a PC already at spin needs no step. It gives up after 5000 single
// steps and compares only the low 16 bits.
bool UvSession::RunToSpin() {
    for (int n = 0; n < 5000; ++n) {
        if ((dwHostPc & 0xFFFF) == banks::kAddress_spin) {
            return true;
        }
        driver->GoStep(2, 1, nullptr);
    }
    return false;
}

std::vector<sim::CommandRecord> UvSession::TakeLog() {
    std::vector<sim::CommandRecord> log = emulator->Log();
    emulator->ClearLog();
    return log;
}

uint32_t UvSession::Read(uint32_t dwAddress, std::vector<uint8_t>& bytes, uint32_t dwCount) {
    // The 0xEE fill makes bytes the driver did not write visible.
    bytes.assign(dwCount, 0xEE);
    agdi::MemoryRange range{};
    range.dwAddress = dwAddress;
    return driver->MemAcc(1, bytes.data(), &range, dwCount);
}

uint32_t UvSession::Write(uint32_t dwAddress, const std::vector<uint8_t>& bytes) {
    // Copied because MemAcc takes a writable buffer.
    std::vector<uint8_t> buffer = bytes;
    agdi::MemoryRange range{};
    range.dwAddress = dwAddress;
    return driver->MemAcc(2, buffer.data(), &range, uint32_t(buffer.size()));
}

agdi::BreakpointRecord& UvSession::AddBreakpoint(uint16_t wAddress, uint32_t dwPassCount,
                                                 uint32_t dwKind, const char* szCommand,
                                                 bool bEnabled) {
    // Records are chained in insertion order through pNext from pBpHead, and numbered from 1.
    agdi::BreakpointRecord& record = breakpoints.emplace_back();
    record.dwFlags = dwKind | (bEnabled ? agdi::kBpEnabled : 0);
    record.dwAddress = 0xFF000000u | wAddress;
    record.dwNumber = uint32_t(breakpoints.size());
    record.dwPassCount = dwPassCount;
    record.szCommand = szCommand;
    if (breakpoints.size() == 1) {
        pBpHead = &record;
    } else {
        breakpoints[breakpoints.size() - 2].pNext = &record;
    }
    uint32_t dwAddress = record.dwAddress;
    // The breakpoint is handed to the driver first, then announced with BpInfo(11) only when
    // enabled.
    driver->BreakFunc(1, 0, &dwAddress, &record);
    if (bEnabled) {
        driver->BpInfo(11, &dwAddress);
    }
    return record;
}

uint8_t UvSession::TargetSfr(uint8_t nAddress) {
    return emulator->WithState(
        [&](sim::EmulatorState& state) { return state.pCpu->ReadSfr(nAddress); });
}

uint8_t UvSession::TargetData(uint8_t nAddress) {
    return emulator->WithState(
        [&](sim::EmulatorState& state) { return state.pCpu->ReadIdata(nAddress); });
}

bool IsControl(const sim::CommandRecord& record, uint8_t nMode) {
    return record.Family() == protocol::kFamilyControl && record.Operation() == 0x00 &&
           record.block[protocol::kByteMode] == nMode;
}

bool IsPcRead(const sim::CommandRecord& record) {
    return record.Family() == protocol::kFamilyControl && record.Operation() == 0x03 &&
           record.block[protocol::kByteMode] == protocol::kStateProgramCounter;
}

std::vector<BreakpointCommand> BreakpointCommands(const std::vector<sim::CommandRecord>& log) {
    std::vector<BreakpointCommand> commands;
    for (const sim::CommandRecord& record : log) {
        if (record.Family() == protocol::kFamilyControl && record.Operation() == 0x01) {
            // The address is big-endian in bytes 2 to 5; for example FF 00 01 00 gives 0xFF000100.
            const uint32_t dwAddress = uint32_t(record.block[2]) << 24 |
                                       uint32_t(record.block[3]) << 16 |
                                       uint32_t(record.block[4]) << 8 | record.block[5];
            commands.push_back(
                {dwAddress, record.block[protocol::kByteCount], record.block[protocol::kByteMode]});
        }
    }
    return commands;
}

size_t CountControl(const std::vector<sim::CommandRecord>& log, uint8_t nMode) {
    size_t nCount = 0;
    for (const sim::CommandRecord& record : log) {
        nCount += IsControl(record, nMode) ? 1 : 0;
    }
    return nCount;
}

} // namespace zorn::driver_test
