#include "UvHarness.hpp"

#include "BanksProgram.hpp"
#include "CoreCpu.hpp"
#include "HexLoader.hpp"

namespace zorn::driver_test {

namespace {

platform::WindowHandle const kHostWindow = reinterpret_cast<platform::WindowHandle>(0x5150);

uint32_t RecordCall(int nCode, void* pArg) {
    HostCall call{nCode, pArg, {}};
    if (nCode == agdi::kCallbackCommand) {
        call.szText = static_cast<const char*>(pArg);
    }
    UvSession::calls.push_back(call);
    return 0;
}

} // namespace

std::vector<HostCall> UvSession::calls;

intptr_t UvHost::SendMessageA(platform::WindowHandle hwnd, uint32_t uMsg, uintptr_t wParam,
                              intptr_t lParam) {
    if (hwnd != kHostWindow || uMsg != kHostMsg) {
        return 0;
    }
    HostMessage message{wParam, {}, false};
    if (wParam == agdi::kMsgTextConnected || wParam == agdi::kMsgTextDisconnected) {
        message.szText = reinterpret_cast<const char*>(lParam);
    }
    messages.push_back(message);
    return 0;
}

bool UvHost::PostMessageA(platform::WindowHandle hwnd, uint32_t uMsg, uintptr_t wParam, intptr_t) {
    if (hwnd == kHostWindow && uMsg == kHostMsg) {
        messages.push_back({wParam, {}, true});
    }
    return true;
}

int UvHost::MessageBoxA(platform::WindowHandle, const char* szText, const char* szCaption,
                        uint32_t) {
    boxes.push_back(std::string(szCaption) + "|" + szText);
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

std::vector<uint8_t> BanksImage() {
    std::vector<uint8_t> image(0x1000, 0xFF);
    return sim::loadIntelHex(kProgramHex, image).ok ? image : std::vector<uint8_t>{};
}

UvSession::UvSession(bool bOnBus)
    : emulator(
          std::make_shared<sim::VirtualEmulator>(sim::EmulatorConfig{}, sim::CoreCpuFactory())),
      image(BanksImage()) {
    std::string szError;
    emulator->LoadProgram(image, szError);
    if (!bOnBus) {
        emulator->Vanish();
    }
    driver =
        std::make_unique<debugger::DriverContext>(std::make_shared<sim::SimDeviceSource>(emulator));
    driver->SetStandardOutput([this](const char* szText) { standardOutput += szText; });
    calls.clear();
}

UvSession::~UvSession() {
    calls.clear();
}

uint32_t UvSession::Start() {
    driver->Init(0x030A, kHostWindow);
    driver->Init(0x0311, reinterpret_cast<void*>(uintptr_t(kHostMsg)));
    driver->Init(0x0312, reinterpret_cast<void*>(&RecordCall));
    driver->Init(0x030E, &pBpHead);
    driver->Init(0x030F, &dwHostPc);
    return driver->Init(0x0100, nullptr);
}

bool UvSession::RunToSpin() {
    for (int n = 0; n < 5000; ++n) {
        if ((dwHostPc & 0xFFFF) == kAddress_spin) {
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
    bytes.assign(dwCount, 0xEE);
    agdi::MemoryRange range{};
    range.dwAddress = dwAddress;
    return driver->MemAcc(1, bytes.data(), &range, dwCount);
}

uint32_t UvSession::Write(uint32_t dwAddress, const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> buffer = bytes;
    agdi::MemoryRange range{};
    range.dwAddress = dwAddress;
    return driver->MemAcc(2, buffer.data(), &range, uint32_t(buffer.size()));
}

} // namespace zorn::driver_test
