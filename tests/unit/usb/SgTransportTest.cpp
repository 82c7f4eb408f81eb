// What the Linux transport tells the user when the kernel or the node's permissions refuse.

#include "SgTransport.hpp"

#include <gtest/gtest.h>

#include <cerrno>

namespace zorn::usb {
namespace {

TEST(SgTransportTest, RefusalsAreExplained) {
    const struct {
        uint32_t dwOsError;
        const char* szExpected;
    } cases[] = {
        {EPERM, "the kernel refused the vendor command (EPERM): the device node was not opened "
                "read-write"},
        {ENODEV, "No such device"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TransportErrorText(c.dwOsError), c.szExpected);
    }
    // The node, what is missing and how to get it.
    const std::string szText = NoAccessText("/dev/sg3");
    for (const char* szPart : {"/dev/sg3: permission denied", "read-write", "plugdev"}) {
        EXPECT_NE(szText.find(szPart), std::string::npos) << szPart;
    }
}

TEST(SgTransportTest, AMissingNodeIsNoAccessProblem) {
    SgBackend backend;
    uint32_t dwOsError = 0;
    EXPECT_EQ(backend.Open("/nonexistent/sg9", dwOsError), nullptr);
    EXPECT_EQ(dwOsError, uint32_t(ENOENT));
    EXPECT_EQ(backend.AccessProblem(), "");
}

} // namespace
} // namespace zorn::usb
