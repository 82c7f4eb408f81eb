// The USB front's command block wrapper parser and Bulk-Only framing on arbitrary host bytes, in
// memory: the first 31 bytes are the wrapper, the rest the host's data-out phase. Whatever the
// host announces, the target never moves more than a command can need, and the residue and the
// data phase agree with the announced length.

#include "BulkOnlyTarget.hpp"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::span<const uint8_t> bytes(pData, nSize);
    const auto cbw = zorn::sim::ParseCbw(bytes.first(std::min(nSize, zorn::sim::kCbwLength)));
    if (!cbw) {
        return 0;
    }
    // A responder that answers as much as the block's byte 4 says, or fails on odd opcodes.
    zorn::sim::BulkOnlyTarget target([](const zorn::sim::EmuRequest& request) {
        if (request.dwLength > zorn::sim::kMaxDataPhase) {
            std::abort();
        }
        zorn::sim::EmuReply reply;
        if (request.pBlock[0] & 1) {
            return zorn::sim::CheckCondition(5, 0x20);
        }
        reply.dwTransferred = uint32_t(request.pBlock[request.nBlockLength - 1]) * 600;
        return reply;
    });
    std::vector<uint8_t> data(bytes.begin() + zorn::sim::kCbwLength, bytes.end());
    data.resize(zorn::sim::DataPhaseLength(*cbw));
    for (int nPass = 0; nPass < 2; ++nPass) { // after the attention and with it
        const zorn::sim::BotOutcome outcome = target.Run(*cbw, data);
        if (data.size() != zorn::sim::DataPhaseLength(*cbw) ||
            outcome.dwResidue > cbw->dwDataLength ||
            outcome.bStall != (cbw->dwDataLength > zorn::sim::kMaxDataPhase)) {
            std::abort();
        }
    }
    return 0;
}
