/*
 * Tests the process-wide host hook. Host() returns the installed HostServices and DefaultHost()
 * the platform's own; SetHost swaps in a host and returns the previous one, and ScopedHost
 * installs one for its lifetime.
 */
#include "HostServices.hpp"

#include <gtest/gtest.h>

namespace zorn::platform {
namespace {

class CountingHost final : public HostServices {
public:
    // Records calls instead of performing them: sleeps add up their milliseconds, and each debug
    // line counts once.
    void Sleep(uint32_t dwMilliseconds) override { dwSlept += dwMilliseconds; }
    void DebugOutput(const char*) override { ++nLines; }
    uint32_t dwSlept = 0;
    int nLines = 0;
};

TEST(HostServicesTest, InstalledHostServesUntilRestored) {
    HostServices& platformHost = Host();
    EXPECT_EQ(&platformHost, &DefaultHost());
    CountingHost host;
    {
        ScopedHost scope(host);
        Host().Sleep(1000);
        Host().Sleep(50);
        Host().DebugOutput("x");
        EXPECT_EQ(&Host(), &host);
    }
    EXPECT_EQ(host.dwSlept, 1050u);
    EXPECT_EQ(host.nLines, 1);
    EXPECT_EQ(&Host(), &platformHost);
}

TEST(HostServicesTest, SetHostReturnsThePreviousOneAndNullRestoresThePlatform) {
    CountingHost first;
    CountingHost second;
    EXPECT_EQ(SetHost(&first), &DefaultHost());
    EXPECT_EQ(SetHost(&second), &first);
    // Passing nullptr puts the platform host back, so later tests start from the default.
    EXPECT_EQ(SetHost(nullptr), &second);
    EXPECT_EQ(&Host(), &DefaultHost());
}

TEST(HostServicesTest, PlatformSleepReturns) {
    // On Windows 1 ms goes through the high-resolution waitable timer, or Sleep where there is
    // none.
    for (uint32_t dwMilliseconds : {0u, 1u, 1u, 2u}) {
        DefaultHost().Sleep(dwMilliseconds);
    }
}

} // namespace
} // namespace zorn::platform
