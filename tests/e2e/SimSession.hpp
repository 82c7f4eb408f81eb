#pragma once
// One virtual emulator on its own device source, reached through a VLCommInterface exactly as
// the driver reaches real hardware: discovery, selection, command blocks.

#include "SimDeviceSource.hpp"
#include "VLCommInterface.hpp"

#include <memory>
#include <vector>

namespace zorn::sim::e2e {

// The emulator the sessions use unless a test asks for another: it runs a fixed number of
// instructions a poll, so tests that count polls do not depend on the time that passes.
inline EmulatorConfig CountedPollsConfig() {
    EmulatorConfig config;
    config.pacing.mode = Pacing::Mode::Budget;
    return config;
}

class SimSession {
public:
    explicit SimSession(const EmulatorConfig& config = CountedPollsConfig());

    // Enumerates and selects the first emulator found; false when none is.
    bool Connect();

    // Writes code through the memory-write blocks (kind 5 framing), 8 sectors per block.
    int32_t WriteCode(uint16_t wAddress, const std::vector<uint8_t>& bytes);
    // Reads `nCount` bytes of a memory space through one read block.
    int32_t ReadMemory(uint8_t nSpace, uint16_t wAddress, uint16_t nCount,
                       std::vector<uint8_t>& bytes);
    // The flash checksum over pages 0..nLastPage, as the device computes it.
    int32_t Checksum(uint8_t nLastPage, uint16_t& wCrc);
    // Polls the run state until halted, at most `nPolls` times; true when it halted.
    bool WaitHalted(int nPolls);

    std::shared_ptr<VirtualEmulator> emulator;
    std::shared_ptr<SimDeviceSource> source;
    std::unique_ptr<protocol::VLCommInterface> comm;
};

// The sdcc-built test program as a flash image (0xFF where it has no bytes).
std::vector<uint8_t> TickerImage();

} // namespace zorn::sim::e2e
