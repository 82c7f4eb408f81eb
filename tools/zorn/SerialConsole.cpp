#include "SerialConsole.hpp"

#include <chrono>
#include <cstdio>
#include <thread>

namespace zorn::cli {

namespace {

constexpr std::chrono::milliseconds kFullLineWait{5};

} // namespace

SerialConsole::SerialConsole(std::shared_ptr<sim::VirtualEmulator> pEmulator, bool bForwardInput,
                             Output output)
    : m_pEmulator(std::move(pEmulator)) {
    if (output == Output::Keep) {
        m_pEmulator->SetSerialListener([this](std::span<const uint8_t> bytes) {
            std::lock_guard lock(m_mutex);
            m_kept.append(bytes.begin(), bytes.end());
        });
    } else {
        m_pEmulator->SetSerialListener([](std::span<const uint8_t> bytes) {
            std::fwrite(bytes.data(), 1, bytes.size(), stdout);
            std::fflush(stdout);
        });
    }
    if (bForwardInput) {
        // A blocking read of standard input cannot be cancelled portably, so the reader is left
        // to the end of the process; it holds the emulator only while handing a byte over.
        // A full line (the target does not read) holds the reader back rather than growing.
        std::thread([pWeak = std::weak_ptr(m_pEmulator)] {
            for (int nByte = std::getchar(); nByte != EOF; nByte = std::getchar()) {
                const uint8_t byte = static_cast<uint8_t>(nByte);
                for (;;) {
                    const auto pEmulator = pWeak.lock();
                    if (!pEmulator) {
                        return;
                    }
                    if (pEmulator->SendSerial({&byte, 1}) == 1) {
                        break;
                    }
                    std::this_thread::sleep_for(kFullLineWait);
                }
            }
        }).detach();
    }
}

SerialConsole::~SerialConsole() {
    m_pEmulator->SetSerialListener({});
    std::fflush(stdout);
}

std::string SerialConsole::Kept() const {
    std::lock_guard lock(m_mutex);
    return m_kept;
}

} // namespace zorn::cli
