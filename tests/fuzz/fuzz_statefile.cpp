// The virtual emulator's state-file decoder on arbitrary bytes. A file with a wrong magic,
// version or checksum is refused at once, so the input is mended first: either it patches a
// valid encoded state (bit 0 of the first byte: 3-byte patches, offset and value) or it is taken
// as a whole body behind the right magic and version; the checksum is then made to fit.

#include "CoreCpu.hpp"
#include "Crc16.hpp"
#include "StateFile.hpp"
#include "VirtualEmulator.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace zorn::sim;

namespace {

constexpr int kSmallestChip = 5; // KM3001, 6 KB

const std::vector<uint8_t>& validState() {
    static const std::vector<uint8_t> bytes = [] {
        // The chip with the smallest flash keeps each run quick.
        const EmulatorState state(*FindChip(kSmallestChip), CoreCpuFactory());
        return EncodeState(state, BusState{});
    }();
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize == 0) {
        return 0;
    }
    const std::vector<uint8_t>& valid = validState();
    // Kept across runs: the file is rebuilt in place instead of in fresh memory each time.
    static std::vector<uint8_t> bytes;
    if ((pData[0] & 1) != 0) {
        bytes.assign(valid.begin(), valid.end());
        for (size_t i = 1; i + 3 <= nSize; i += 3) {
            bytes[(pData[i] << 8 | pData[i + 1]) % bytes.size()] = pData[i + 2];
        }
        // Bit 1: cut the file short at the last patch's offset.
        if ((pData[0] & 2) != 0 && nSize >= 4) {
            bytes.resize((pData[nSize - 3] << 8 | pData[nSize - 2]) % bytes.size());
        }
    } else {
        // The magic text and version as a valid file has them, then the input.
        const size_t nHead = 12;
        bytes.assign(valid.begin(), valid.begin() + nHead);
        bytes.insert(bytes.end(), pData + 1, pData + nSize);
        bytes.resize(bytes.size() + 2);
    }
    if (bytes.size() >= 2) {
        const size_t nBody = bytes.size() - 2;
        const uint16_t wCrc = Crc16CcittFalse(bytes.data(), nBody);
        bytes[nBody] = static_cast<uint8_t>(wCrc);
        bytes[nBody + 1] = static_cast<uint8_t>(wCrc >> 8);
    }
    BusState bus;
    std::string szError;
    const auto pState = DecodeState(bytes, CoreCpuFactory(), bus, szError);
    if (!pState && szError.empty()) {
        std::abort(); // a refused file says why
    }
    if (pState) {
        // What was accepted encodes to a file that decodes to the same state. When the encoding
        // is the input itself, decoding it again is the decode just done.
        const std::vector<uint8_t> encoded = EncodeState(*pState, bus);
        if (encoded == bytes) {
            return 0;
        }
        BusState busAgain;
        const auto pAgain = DecodeState(encoded, CoreCpuFactory(), busAgain, szError);
        if (!pAgain || EncodeState(*pAgain, busAgain) != encoded) {
            std::abort();
        }
    }
    return 0;
}
