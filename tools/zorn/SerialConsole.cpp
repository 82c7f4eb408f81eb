#include "SerialConsole.hpp"

#include <cstdio>
#include <thread>

namespace zorn::cli {

SerialConsole::SerialConsole(std::shared_ptr<sim::VirtualEmulator> pEmulator, bool bForwardInput)
    : m_pEmulator(std::move(pEmulator)) {
    m_pEmulator->SetSerialListener([](std::span<const uint8_t> bytes) {
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
    });
    if (bForwardInput) {
        // A blocking read of standard input cannot be cancelled portably, so the reader is left
        // to the end of the process; it holds the emulator only while handing a byte over.
        std::thread([pWeak = std::weak_ptr(m_pEmulator)] {
            for (int nByte = std::getchar(); nByte != EOF; nByte = std::getchar()) {
                const uint8_t byte = static_cast<uint8_t>(nByte);
                if (auto pEmulator = pWeak.lock()) {
                    pEmulator->SendSerial({&byte, 1});
                } else {
                    return;
                }
            }
        }).detach();
    }
}

SerialConsole::~SerialConsole() {
    m_pEmulator->SetSerialListener({});
    std::fflush(stdout);
}

} // namespace zorn::cli
