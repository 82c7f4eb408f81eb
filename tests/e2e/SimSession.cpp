/*
 * Wires one virtual emulator into a device source and a driver comm interface, and adds helpers
 * that build raw control blocks for code writes, memory reads, the flash checksum and run-state
 * polling. Connect must succeed before any helper is used, since every block goes to the selected
 * device. TickerImage turns the test program's Intel HEX into a 4 KiB flash image.
 */
#include "SimSession.hpp"

#include "CoreCpu.hpp"
#include "HexLoader.hpp"
#include "TickerProgram.hpp"

#include <algorithm>

namespace zorn::sim::e2e {

using protocol::CommandBlock;

// The members are built in their declaration order: the source needs the emulator, and the comm
// interface needs the source.
SimSession::SimSession(const EmulatorConfig& config)
    : emulator(std::make_shared<VirtualEmulator>(config, CoreCpuFactory())),
      source(std::make_shared<SimDeviceSource>(emulator)),
      comm(std::make_unique<protocol::VLCommInterface>(source)) {
    comm->DeviceManager().SetScsiIdentity("HELIXON", "USB-MSDC_DISK_A");
}

bool SimSession::Connect() {
    usb::VLDeviceManager& manager = comm->DeviceManager();
    // Short-circuits, so no selection is tried when enumeration fails or finds no device.
    return manager.Enumerate() && manager.GetCount() > 0 && manager.SelectByIndex(0);
}

int32_t SimSession::WriteCode(uint16_t wAddress, const std::vector<uint8_t>& bytes) {
    constexpr size_t kChunk = 8 * 512;
    // Writes in 4096-byte chunks, each padded with 0xFF to whole 512-byte sectors while the mode
    // word holds the true count. For example, 4100 bytes become one full chunk, then a 512-byte
    // block with a count of 4 at wAddress + 4096.
    for (size_t nDone = 0; nDone < bytes.size(); nDone += kChunk) {
        const size_t nBytes = std::min(kChunk, bytes.size() - nDone);
        std::vector<uint8_t> buffer((nBytes + 511) / 512 * 512, 0xFF);
        std::copy_n(bytes.begin() + nDone, nBytes, buffer.begin());
        CommandBlock block(protocol::kFamilyControl, 0x2A);
        block.Dword32(protocol::kByteAddress, uint32_t(wAddress + nDone))
            .Byte(protocol::kByteSpace, protocol::kSpaceCode)
            .Word16(protocol::kByteMode, uint16_t(nBytes));
        const int32_t nResult =
            comm->SendCommand(block, usb::kDirectionOut, buffer.data(), uint32_t(buffer.size()),
                              protocol::kDataTimeoutSeconds);
        // The first failing block ends the write, and the chunks already sent stay written.
        if (nResult != 0) {
            return nResult;
        }
    }
    return 0;
}

int32_t SimSession::ReadMemory(uint8_t nSpace, uint16_t wAddress, uint16_t nCount,
                               std::vector<uint8_t>& bytes) {
    // The buffer is rounded up to whole sectors and prefilled with 0xEE. Bytes are copied out
    // whatever the result, so any the transfer left untouched show up as 0xEE.
    std::vector<uint8_t> buffer((nCount + 511u) / 512u * 512u, 0xEE);
    CommandBlock block(protocol::kFamilyControl, 0x28);
    block.Dword32(protocol::kByteAddress, wAddress)
        .Byte(protocol::kByteSpace, nSpace)
        .Word16(protocol::kByteMode, nCount);
    const int32_t nResult =
        comm->SendCommand(block, usb::kDirectionIn, buffer.data(), uint32_t(buffer.size()),
                          protocol::kDataTimeoutSeconds);
    bytes.assign(buffer.begin(), buffer.begin() + nCount);
    return nResult;
}

int32_t SimSession::Checksum(uint8_t nLastPage, uint16_t& wCrc) {
    uint8_t reply[2] = {};
    CommandBlock block(protocol::kFamilyControl, 0x02);
    block.Byte(protocol::kByteCount, nLastPage);
    const int32_t nResult = comm->SendCommand(block, usb::kDirectionIn, reply, 2);
    // The reply is little-endian, so {0x34, 0x12} gives 0x1234. It starts zeroed, so a failed
    // query yields 0.
    wCrc = uint16_t(reply[0] | reply[1] << 8);
    return nResult;
}

bool SimSession::WaitHalted(int nPolls) {
    for (int n = 0; n < nPolls; ++n) {
        uint16_t wState = 0;
        if (comm->ReadState(protocol::kStateRun, wState) != 0) {
            return false;
        }
        // Halted means bit 4 set and bit 3 clear: 0x10 counts as halted, 0x18 does not. A failed
        // read ends the wait at once.
        if ((wState & 0x18) == 0x10) {
            return true;
        }
    }
    return false;
}

std::vector<uint8_t> TickerImage() {
    // Bytes the HEX file does not cover stay 0xFF. A load failure returns an empty vector, which
    // callers check for.
    std::vector<uint8_t> image(0x1000, 0xFF);
    const HexLoadResult result = loadIntelHex(kProgramHex, image);
    return result.ok ? image : std::vector<uint8_t>{};
}

} // namespace zorn::sim::e2e
