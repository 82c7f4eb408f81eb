// The virtual emulator's command decoder on arbitrary command sequences against a fresh chip.
// Each command is: a length byte (6 to 16 block bytes), the block, a direction byte (bit 0: data
// out), a 16-bit data-phase length and, for data out, its bytes. Blocks and data buffers are
// allocated at their exact sizes, so a read past either is caught.

#include "CoreCpu.hpp"
#include "EmulatorCommands.hpp"

#include <cstdlib>
#include <cstring>
#include <vector>

using namespace zorn::sim;

namespace {

struct Input {
    const uint8_t* p;
    size_t n;

    uint8_t Byte() {
        if (n == 0) {
            return 0;
        }
        --n;
        return *p++;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    EmulatorState state(*FindChip(kDefaultChipType), CoreCpuFactory());
    // Runs advance a few instructions per poll, so a sequence stays quick.
    Pacing pacing;
    pacing.mode = Pacing::Mode::Budget;
    pacing.nBudget = 64;
    state.run.SetPacing(pacing);
    Input in{pData, nSize};
    for (int nCommand = 0; nCommand < 32 && in.n > 0; ++nCommand) {
        const uint8_t nBlockLength = static_cast<uint8_t>(6 + in.Byte() % 11);
        std::vector<uint8_t> block(nBlockLength);
        for (uint8_t& byte : block) {
            byte = in.Byte();
        }
        const bool bOut = (in.Byte() & 1) != 0;
        const uint32_t dwLength = static_cast<uint32_t>(in.Byte() << 8 | in.Byte()) % 0x2001;
        std::vector<uint8_t> data(dwLength);
        if (bOut) {
            for (uint8_t& byte : data) {
                byte = in.Byte();
            }
        }
        const EmuRequest request{
            block.data(), nBlockLength, bOut, data.empty() ? nullptr : data.data(), dwLength, 2};
        const EmuReply reply = DecodeCommand(state, request);
        if (reply.dwTransferred > dwLength) {
            std::abort(); // never more than the data phase holds
        }
    }
    return 0;
}
