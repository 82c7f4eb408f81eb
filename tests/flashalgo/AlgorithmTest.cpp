// Vltch7730.FLM at work: each entry point run on an emulated Cortex-M3 against the models of
// the flash controller and watchdog.
#include "AlgorithmTarget.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <optional>

namespace zorn::test {
namespace {

using Flash = FlashController;

// Option bit 2 picks the watchdog kind: clear (this value, or 0xFFFFFFFB) means hardware, set (4
// or 0xFFFFFFFF) means software.
constexpr uint32_t kHardwareWatchdog = 0; // option bit 2 clear: watchdog always on
constexpr uint32_t kSoftwareWatchdog = 4;
constexpr uint32_t kFlash = Flash::kFlashBase;
// Longer than the watchdog's longest period (4096 ticks at /256, one tick per instruction in
// the model), let alone its default one: every poll costs at least three instructions.
constexpr uint32_t kLongBusyPolls = 400'000;
// 4096 * 256 = 1,048,576 instructions, the model's longest period at one tick per instruction.
constexpr uint64_t kLongestWatchdogPeriod = 4096 * 256;

// Runs Init with the flash base, a clock and a function code, and expects a clean return with 0.
// Failures are only EXPECTs, so the caller still gets the target to inspect.
std::unique_ptr<AlgorithmTarget> initialised(uint32_t optionBytes = kHardwareWatchdog) {
    auto target = std::make_unique<AlgorithmTarget>(builtImage(), optionBytes);
    const CallResult result = target->call("Init", {kFlash, 8'000'000, 1});
    EXPECT_EQ(result.fault, "");
    EXPECT_EQ(result.value, 0);
    return target;
}

// Gives bytes 3, 10, 17 and so on, wrapping modulo 256, so a misplaced or shifted byte shows up in
// a comparison.
std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return bytes;
}

// Copies from the model's array; offset plus size must stay within it.
std::vector<uint8_t> flashBytes(const AlgorithmTarget& target, uint32_t offset, uint32_t size) {
    return {target.flash.array.begin() + offset, target.flash.array.begin() + offset + size};
}

// Keeps only writes to CR and AR, so the expected sequences leave out writes to every other
// register.
std::vector<RegisterWrite> controlWrites(const AlgorithmTarget& target) {
    std::vector<RegisterWrite> writes;
    std::copy_if(target.flash.writes.begin(), target.flash.writes.end(), std::back_inserter(writes),
                 [](const RegisterWrite& write) {
                     return write.first == Flash::CR || write.first == Flash::AR;
                 });
    return writes;
}

// --- Init and UnInit ---

struct InitCase {
    uint32_t adr;
    uint32_t base;
};

class InitBase : public ::testing::TestWithParam<InitCase> {};

// Init must unlock the controller and store 0 at R9 and a base derived from adr at R9 + 4. The
// cases agree with clearing the low 19 bits of adr, so 0x0807FFFF gives 0x08000000 and 0x12345678
// gives 0x12300000.
TEST_P(InitBase, UnlocksAndKeepsTheBaseAtR9Plus4) {
    AlgorithmTarget target(builtImage(), kSoftwareWatchdog);
    const CallResult result = target.call("Init", {GetParam().adr, 72'000'000, 2});
    ASSERT_EQ(result.fault, "");
    EXPECT_EQ(result.value, 0);
    EXPECT_FALSE(target.flash.locked());
    EXPECT_EQ(target.flash.acr(), 0u);
    EXPECT_EQ(target.readData(4), GetParam().base);
    EXPECT_EQ(target.readData(0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Addresses, InitBase,
                         ::testing::Values(InitCase{0x08000000, 0x08000000},
                                           InitCase{0x0807FFFF, 0x08000000},
                                           InitCase{0x08080000, 0x08080000},
                                           InitCase{0x12345678, 0x12300000}));

struct WatchdogCase {
    uint32_t optionBytes;
    std::vector<RegisterWrite> writes;
};

class InitWatchdog : public ::testing::TestWithParam<WatchdogCase> {};

// A hardware watchdog gets KR, PR and RLR written for the longest period (PR 6 with RLR 0xFFF); a
// software watchdog gets no writes at all.
TEST_P(InitWatchdog, StretchesOnlyAWatchdogThatCannotBeStopped) {
    auto target = initialised(GetParam().optionBytes);
    EXPECT_EQ(target->watchdog.writes, GetParam().writes);
}

const std::vector<RegisterWrite> kLongestPeriod = {
    {Watchdog::KR, 0x5555}, {Watchdog::PR, 6}, {Watchdog::RLR, 0xFFF}};

// 0xFFFFFFFB differs from 0xFFFFFFFF only in bit 2, so this pair shows that no other option bit
// changes the outcome.
INSTANTIATE_TEST_SUITE_P(OptionBytes, InitWatchdog,
                         ::testing::Values(WatchdogCase{kHardwareWatchdog, kLongestPeriod},
                                           WatchdogCase{0xFFFFFFFB, kLongestPeriod},
                                           WatchdogCase{kSoftwareWatchdog, {}},
                                           WatchdogCase{0xFFFFFFFF, {}}));

// When the unlock keys don't take, Init must return 1 rather than fault, and the controller stays
// locked.
TEST(Init, ReportsAControllerThatStaysLocked) {
    AlgorithmTarget target(builtImage(), kSoftwareWatchdog);
    target.flash.writeRegister(Flash::KEYR, 0); // an earlier wrong key: locked until reset
    const CallResult result = target.call("Init", {kFlash, 0, 1});
    ASSERT_EQ(result.fault, "");
    EXPECT_EQ(result.value, 1);
    EXPECT_TRUE(target.flash.locked());
}

TEST(UnInit, LocksTheFlash) {
    auto target = initialised();
    const CallResult result = target->call("UnInit", {1});
    ASSERT_EQ(result.fault, "");
    EXPECT_EQ(result.value, 0);
    EXPECT_TRUE(target->flash.locked());
}

class LockedFlash : public ::testing::TestWithParam<bool> {};

// The parameter picks the path to a locked controller: true runs Init and then UnInit, false never
// unlocks at all. Either way, the first programming write to the flash base raises a bus error and
// the array keeps its erased 0xFF.
TEST_P(LockedFlash, ProgrammingFaultsAndChangesNothing) {
    const bool lockedAgain = GetParam();
    auto target = lockedAgain ? initialised(kSoftwareWatchdog)
                              : std::make_unique<AlgorithmTarget>(builtImage(), kSoftwareWatchdog);
    if (lockedAgain) {
        ASSERT_EQ(target->call("UnInit", {1}).fault, "");
    }
    target->writeBuffer(0, pattern(8));
    const CallResult result =
        target->call("ProgramPage", {kFlash, 8, AlgorithmTarget::kBufferBase});
    EXPECT_EQ(result.fault, "bus error: flash write at 0x8000000");
    EXPECT_EQ(flashBytes(*target, 0, Flash::kFlashSize),
              std::vector<uint8_t>(Flash::kFlashSize, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(NeverUnlockedOrLockedAgain, LockedFlash, ::testing::Bool());

// --- Erasing ---

TEST(EraseChip, OutlastsTheWatchdogByReloadingIt) {
    // The array is zeroed so that the erase shows, the write log is cleared so that only
    // EraseChip's writes are compared, and the controller stays busy for 400,000 polls. Getting
    // past 1,048,576 instructions without a watchdog reset shows that the wait reloads the
    // watchdog.
    auto target = initialised(kHardwareWatchdog);
    target->flash.array.fill(0x00);
    target->flash.writes.clear();
    target->flash.busyPolls = kLongBusyPolls;
    const CallResult result = target->call("EraseChip");
    ASSERT_EQ(result.fault, "");
    EXPECT_EQ(result.value, 0);
    EXPECT_GT(result.instructions, kLongestWatchdogPeriod);
    EXPECT_EQ(flashBytes(*target, 0, Flash::kFlashSize),
              std::vector<uint8_t>(Flash::kFlashSize, 0xFF));
    // Mass erase is selected, then started with STRT, and afterwards CR is cleared.
    EXPECT_EQ(controlWrites(*target),
              (std::vector<RegisterWrite>{{Flash::CR, Flash::CR_MER},
                                          {Flash::CR, Flash::CR_MER | Flash::CR_STRT},
                                          {Flash::CR, 0}}));
}

struct SectorCase {
    uint32_t adr;
    uint32_t page;
};

class EraseSector : public ::testing::TestWithParam<SectorCase> {};

// Only the page holding adr is erased, while AR receives adr unchanged. The cases agree with 1 KiB
// pages: 0xA37 / 0x400 = 2, and 0xFFFC / 0x400 = 63, the last page.
TEST_P(EraseSector, ErasesTheWholeSectorAroundTheAddress) {
    auto target = initialised(kHardwareWatchdog);
    target->flash.array.fill(0x00);
    target->flash.writes.clear();
    target->flash.busyPolls = kLongBusyPolls;
    const CallResult result = target->call("EraseSector", {GetParam().adr});
    ASSERT_EQ(result.fault, "");
    EXPECT_EQ(result.value, 0);
    std::vector<uint8_t> expected(Flash::kFlashSize, 0x00);
    std::fill_n(expected.begin() + GetParam().page * Flash::kPageSize, Flash::kPageSize, 0xFF);
    EXPECT_EQ(flashBytes(*target, 0, Flash::kFlashSize), expected);
    EXPECT_EQ(controlWrites(*target),
              (std::vector<RegisterWrite>{{Flash::CR, Flash::CR_PER},
                                          {Flash::AR, GetParam().adr},
                                          {Flash::CR, Flash::CR_PER | Flash::CR_STRT},
                                          {Flash::CR, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Addresses, EraseSector,
                         ::testing::Values(SectorCase{kFlash, 0}, SectorCase{kFlash + 0x3FF, 0},
                                           SectorCase{kFlash + 0xA37, 2},
                                           SectorCase{kFlash + 0xFFFC, 63}));

struct RefusedEraseCase {
    const char* function;
    uint32_t adr;
};

class RefusedErase : public ::testing::TestWithParam<RefusedEraseCase> {};

// Page 3 is protected. EraseSector on 0xC00, which lies inside it, and EraseChip both must return
// 1, leave SR cleared to 0 and change no byte.
TEST_P(RefusedErase, IsReportedAndTheErrorCleared) {
    auto target = initialised();
    target->flash.array.fill(0x00);
    target->flash.protectedPages.set(3);
    const CallResult result = target->call(GetParam().function, {GetParam().adr});
    ASSERT_EQ(result.fault, "");
    EXPECT_EQ(result.value, 1);
    EXPECT_EQ(target->flash.sr(), 0u);
    EXPECT_EQ(flashBytes(*target, 0, Flash::kFlashSize),
              std::vector<uint8_t>(Flash::kFlashSize, 0x00));
}

INSTANTIATE_TEST_SUITE_P(ProtectedSector, RefusedErase,
                         ::testing::Values(RefusedEraseCase{"EraseSector", kFlash + 0xC00},
                                           RefusedEraseCase{"EraseChip", 0}),
                         [](const auto& info) { return std::string(info.param.function); });

TEST(Watchdog, BitesAWaitThatDoesNotReloadIt) {
    // ProgramPage's wait does not reload the watchdog; a controller busy that long resets the
    // chip. This keeps the erase cases above honest.
    auto target = initialised(kHardwareWatchdog);
    target->flash.busyPolls = kLongBusyPolls;
    target->writeBuffer(0, pattern(4));
    const CallResult result =
        target->call("ProgramPage", {kFlash, 4, AlgorithmTarget::kBufferBase});
    EXPECT_EQ(result.fault, "watchdog reset");
}

// --- Programming ---

struct ProgramCase {
    uint32_t offset;       // from the flash base
    uint32_t sz;           // as passed
    uint32_t bufferOffset; // odd: an unaligned host buffer
    uint32_t programmed;   // bytes that land in flash
};

class ProgramPage : public ::testing::TestWithParam<ProgramCase> {};

// sz is rounded up to whole words: 5 programs 8 bytes, 3 programs 4 and 0 programs nothing. The
// pattern is one word longer than a page so that a rounded-up word still has source bytes, and
// buffer offset 1 makes the source unaligned. The 0xFC00 case ends exactly at 0x10000, the end of
// page 63.
TEST_P(ProgramPage, ProgramsWholeWords) {
    const ProgramCase& c = GetParam();
    auto target = initialised();
    target->flash.busyPolls = 3;
    const auto data = pattern(Flash::kPageSize + 4);
    target->writeBuffer(c.bufferOffset, data);
    const CallResult result = target->call(
        "ProgramPage", {kFlash + c.offset, c.sz, AlgorithmTarget::kBufferBase + c.bufferOffset});
    ASSERT_EQ(result.fault, "");
    EXPECT_EQ(result.value, 0);
    std::vector<uint8_t> expected(Flash::kFlashSize, 0xFF);
    std::copy_n(data.begin(), c.programmed, expected.begin() + c.offset);
    EXPECT_EQ(flashBytes(*target, 0, Flash::kFlashSize), expected);
    // CR must be back at 0 once programming is done.
    EXPECT_EQ(target->flash.cr(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ProgramPage,
                         ::testing::Values(ProgramCase{0, 5, 0, 8}, ProgramCase{0x800, 3, 0, 4},
                                           ProgramCase{0x400, 1024, 0, 1024},
                                           ProgramCase{0xFC00, 1024, 1, 1024},
                                           ProgramCase{0x10, 0, 0, 0}));

struct ProgramErrorCase {
    const char* name;
    std::optional<uint32_t> protectedPage;
    std::optional<uint32_t> dirtyOffset; // a word already programmed
    uint32_t offset;
    uint32_t programmedWords; // before the failing one
};

class ProgramPageError : public ::testing::TestWithParam<ProgramErrorCase> {};

// Programming stops at the first failing word, returns 1 and clears SR, while the words before it
// stay programmed. WriteProtected starts at 0x3F8 with page 1 (from 0x400) protected, so 0x3F8 and
// 0x3FC land: 2 words. NotErased starts at 0x200 with 0x20C already zero, so 0x200, 0x204 and
// 0x208 land: 3 words.
TEST_P(ProgramPageError, StopsAtTheFailingWordAndClearsTheError) {
    const ProgramErrorCase& c = GetParam();
    auto target = initialised();
    if (c.protectedPage) {
        target->flash.protectedPages.set(*c.protectedPage);
    }
    if (c.dirtyOffset) {
        // Zeroing the word marks it as already programmed, and the test expects programming over
        // it to fail.
        std::fill_n(target->flash.array.begin() + *c.dirtyOffset, 4, 0x00);
    }
    // The snapshot includes the dirty word, so the expected bytes keep it.
    const auto before = flashBytes(*target, 0, Flash::kFlashSize);
    const auto data = pattern(Flash::kPageSize);
    target->writeBuffer(0, data);
    const CallResult result = target->call(
        "ProgramPage", {kFlash + c.offset, Flash::kPageSize, AlgorithmTarget::kBufferBase});
    ASSERT_EQ(result.fault, "");
    EXPECT_EQ(result.value, 1);
    EXPECT_EQ(target->flash.sr(), 0u);
    std::vector<uint8_t> expected = before;
    std::copy_n(data.begin(), 4 * c.programmedWords, expected.begin() + c.offset);
    EXPECT_EQ(flashBytes(*target, 0, Flash::kFlashSize), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ProgramPageError,
    ::testing::Values(ProgramErrorCase{"WriteProtected", 1, std::nullopt, 0x400 - 8, 2},
                      ProgramErrorCase{"NotErased", std::nullopt, 0x20C, 0x200, 3}),
    [](const auto& info) { return std::string(info.param.name); });

// Both runs have the controller never busy. The difference between the 256-word run and the 1-word
// run, divided by 255, is the cost of one word. It must divide evenly, meaning every word costs
// the same, and must stay at 20 or below.
TEST(ProgramPageCost, InstructionsPerWord) {
    auto countFor = [](uint32_t words) {
        auto target = initialised();
        target->writeBuffer(0, pattern(4 * words));
        const CallResult result =
            target->call("ProgramPage", {kFlash, 4 * words, AlgorithmTarget::kBufferBase});
        EXPECT_EQ(result.fault, "");
        return result.instructions;
    };
    const uint64_t one = countFor(1);
    const uint64_t page = countFor(256);
    const uint64_t perWord = (page - one) / 255;
    EXPECT_EQ((page - one) % 255, 0u);
    std::cout << "ProgramPage: " << perWord << " instructions per programmed word, " << page
              << " for a 1 KiB page, controller never busy\n";
    EXPECT_LE(perWord, 20u);
}

} // namespace
} // namespace zorn::test
