// A vanished emulator ends debugging; from then on every export answers at once.

#include "UvHarness.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace zorn::driver_test {
namespace {

// One export called after the link is lost, with the result it must return and whether it must
// post one more message.
struct LinkLostCase {
    const char* szName;
    std::function<uint64_t(debugger::DriverContext&)> call;
    uint64_t dwExpected;
    // When true, the call must add exactly one host message, and its wParam must be kMsgLinkLost.
    bool bExitRule;
};

// Arguments shared by the calls in kCases; they sit at file scope so the capture-less lambdas can
// use them.
uint32_t dwAddress = 0xFF000000;
uint8_t buffer[4];
agdi::MemoryRange range{};
agdi::BreakpointRecord record{};

// Memory and register accesses must return 1 and the others 0; only AG_Serial posts no further
// message.
const LinkLostCase kCases[] = {
    {"AG_MemAcc", [](auto& d) { return d.MemAcc(1, buffer, &range, 4); }, 1, true},
    {"AG_MemAtt", [](auto& d) { return d.MemAtt(2, 0, &range); }, 1, true},
    {"AG_AllReg", [](auto& d) { return d.AllReg(1, nullptr); }, 1, true},
    {"AG_RegAcc", [](auto& d) { return d.RegAcc(1, 0, buffer); }, 1, true},
    {"AG_BpInfo", [](auto& d) { return d.BpInfo(1, &dwAddress); }, 0, true},
    {"AG_BreakFunc",
     [](auto& d) { return uint64_t(uintptr_t(d.BreakFunc(1, 0, &dwAddress, &record))); }, 0, true},
    {"AG_GoStep", [](auto& d) { return d.GoStep(2, 1, &dwAddress); }, 0, true},
    {"AG_HistFunc", [](auto& d) { return d.HistFunc(3, 0, 0); }, 0, true},
    {"AG_Serial", [](auto& d) { return d.Serial(1, 0, 4, buffer); }, 0, false},
};

TEST(DriverLinkLost, AVanishedEmulatorEndsDebuggingAndEveryExportAnswersAtOnce) {
    UvSession uv;
    uv.Start();
    uv.emulator->Vanish();
    std::vector<uint8_t> bytes;
    // This read is the one that meets the missing emulator, and the test expects it to return 2.
    EXPECT_EQ(uv.Read(0x01000000, bytes, 16), 2u);
    ASSERT_EQ(uv.host.Params(),
              (std::vector<uintptr_t>{agdi::kMsgTextConnected, agdi::kMsgLinkLost}));
    EXPECT_TRUE(uv.host.messages[1].bPosted);
    EXPECT_FALSE(uv.driver->bConnected);
    // Losing the link also drops the shadowed memory, here page 0.
    EXPECT_FALSE(uv.driver->MemoryShadow().HasPage(0));
    // The emulator answers again from here on, so an empty log after the loop shows that the
    // driver itself sends nothing.
    uv.emulator->Reappear();
    uv.TakeLog();
    for (const LinkLostCase& c : kCases) {
        SCOPED_TRACE(c.szName);
        // The count taken before each call shows whether that call adds exactly one message.
        const size_t nBefore = uv.host.messages.size();
        EXPECT_EQ(c.call(*uv.driver), c.dwExpected);
        EXPECT_EQ(uv.host.messages.size(), nBefore + (c.bExitRule ? 1 : 0));
        if (c.bExitRule) {
            EXPECT_EQ(uv.host.messages.back().wParam, agdi::kMsgLinkLost);
        }
    }
    EXPECT_TRUE(uv.TakeLog().empty());
    // The register view does nothing either.
    auto* pView = static_cast<agdi::RegisterViewRegistration*>(uv.calls.at(0).pArg);
    uint8_t nValue = 1;
    EXPECT_EQ(pView->pfnSet(&pView->pItems[0], &nValue), 0);
    // A new start connects again.
    uv.driver->Init(0x0100, nullptr);
    EXPECT_TRUE(uv.driver->bConnected);
    EXPECT_FALSE(uv.driver->bLinkLost);
}

TEST(DriverSerial, HandsTheDataBackToTheHostWindow) {
    UvSession uv;
    uv.Start();
    uint8_t data[3] = {1, 2, 3};
    // While connected, serial data goes back to the host as a single kMsgSerial message.
    EXPECT_EQ(uv.driver->Serial(1, 0, 3, data), 0u);
    EXPECT_EQ(uv.host.Params(), std::vector<uintptr_t>{agdi::kMsgSerial});
}

} // namespace
} // namespace zorn::driver_test
