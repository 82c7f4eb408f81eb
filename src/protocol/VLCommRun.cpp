// Running the target: start it, then poll its run state until it halts. The first polls follow
// one another at once, so that a breakpoint close ahead costs no sleep; after that the thread
// sleeps a millisecond between polls, which keeps a long run near idle on the host while a
// halt is still seen within about a millisecond.

#include "VLCommInterface.hpp"

#include "HostServices.hpp"

namespace zorn::protocol {

namespace {

constexpr int kImmediatePolls = 16;
constexpr uint32_t kPollSleepMilliseconds = 1;
// After a stop request the halt normally shows at the next poll; these are for a slow device.
constexpr int kStopGracePolls = 100;
constexpr uint16_t kRunStateMask = 0x18;
constexpr uint16_t kRunStateHalted = 0x10;

} // namespace

int32_t VLCommInterface::RunTarget(const std::atomic<bool>* pStopRequest) {
    // A target that did not start has nothing to wait for: polling would see it halted where
    // it was and pass that off as the end of a run.
    if (const int32_t nStart = ControlTarget(kControlRun); nStart != kResultOk) {
        return nStart;
    }
    int nPolls = 0;
    int nGraceLeft = kStopGracePolls;
    for (;;) {
        uint16_t wState = 0;
        const int32_t nResult = ReadState(kStateRun, wState);
        if (nResult != kResultOk) {
            return nResult;
        }
        if ((wState & kRunStateMask) == kRunStateHalted) {
            return kResultOk;
        }
        if (pStopRequest && pStopRequest->load()) {
            // The stop's own halt may have gone out just before the run command; one more
            // makes sure the target is not left running.
            if (nGraceLeft == kStopGracePolls) {
                ControlTarget(kControlHalt);
            }
            if (nGraceLeft-- == 0) {
                return kResultStillRunning;
            }
        }
        if (++nPolls > kImmediatePolls) {
            platform::Host().Sleep(kPollSleepMilliseconds);
        }
    }
}

} // namespace zorn::protocol
