// Choosing the emulator a command works with, from the attached ones and --probe / ZORN_PROBE.

#include "ProbeChoice.hpp"

#include <gtest/gtest.h>

namespace {

// ChooseProbe picks one serial from those attached, by serial first and then by plain index. With
// no --probe it succeeds only with zero or one attached, leaving the serial empty. A digit string
// that equals a serial picks that serial, not an index, and a signed index is refused.
TEST(ProbeChoice, NamesOneAttachedEmulatorOrRefusesToGuess) {
    const std::vector<std::string> two = {"ZS0001", "17"};
    const struct {
        const char* szName;
        std::vector<std::string> serials;
        const char* szProbe;
        bool bOk;
        const char* szResult; // the serial chosen, or the message
    } kCases[] = {
        {"none attached, none named", {}, "", true, ""},
        {"one attached, none named", {"ZS0001"}, "", true, ""},
        {"two attached, none named", two, "", false,
         "2 emulators are attached; choose one with --probe SERIAL|INDEX or ZORN_PROBE "
         "(attached: 0 ZS0001, 1 17)"},
        {"by serial", two, "ZS0001", true, "ZS0001"},
        {"by index", two, "0", true, "ZS0001"},
        {"a serial of digits before an index", two, "17", true, "17"},
        {"index past the end", two, "2", false, "no emulator \"2\" (attached: 0 ZS0001, 1 17)"},
        {"unknown serial", {"ZS0001"}, "ZS9", false, "no emulator \"ZS9\" (attached: 0 ZS0001)"},
        {"named, none attached", {}, "0", false, "no emulator \"0\" (none is attached)"},
        {"index with a sign", two, "+1", false, "no emulator \"+1\" (attached: 0 ZS0001, 1 17)"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.szName);
        // Starting from "stale" proves that a success with nothing named clears the serial to "".
        std::string szSerial = "stale";
        std::string szError;
        // ASSERT stops the case when success is wrong, because otherwise the wrong output would be
        // compared.
        ASSERT_EQ(zorn::cli::ChooseProbe(c.serials, c.szProbe, szSerial, szError), c.bOk);
        // A success is judged by the chosen serial, a failure by the message text.
        EXPECT_EQ(c.bOk ? szSerial : szError, c.szResult);
    }
}

} // namespace
