// The peripheral models themselves: the algorithm tests are only as good as these.
#include "DeviceModel.hpp"

#include <gtest/gtest.h>

namespace zorn::test {
namespace {

using Flash = FlashController;

// A sequence of KEYR writes and whether the controller should end up unlocked.
struct KeyCase {
    std::vector<uint32_t> keys;
    bool unlocked;
};

class UnlockSequence : public ::testing::TestWithParam<KeyCase> {};

// Also proves that a locked controller ignores CR: writeArray returns true only if the CR_PG write
// was taken.
TEST_P(UnlockSequence, OnlyTheTwoKeysInOrderUnlock) {
    Flash flash(0);
    for (uint32_t key : GetParam().keys) {
        flash.writeRegister(Flash::KEYR, key);
    }
    EXPECT_EQ(!flash.locked(), GetParam().unlocked);
    // A locked controller ignores CR, so it cannot be put into programming mode.
    flash.writeRegister(Flash::CR, Flash::CR_PG);
    EXPECT_EQ(flash.writeArray(0, 4, 0), GetParam().unlocked);
}

// The second KEY1 case fails because a repeated KEY1, arriving while the second key is expected,
// triggers the lockout.
INSTANTIATE_TEST_SUITE_P(Keys, UnlockSequence,
                         ::testing::Values(KeyCase{{Flash::KEY1, Flash::KEY2}, true},
                                           KeyCase{{Flash::KEY2, Flash::KEY1}, false},
                                           KeyCase{{Flash::KEY1}, false},
                                           KeyCase{{Flash::KEY1, 0}, false},
                                           KeyCase{{Flash::KEY1, Flash::KEY1, Flash::KEY2}, false},
                                           // a wrong key locks the controller until reset
                                           KeyCase{{0, Flash::KEY1, Flash::KEY2}, false}));

TEST(FlashModel, BusyForTheSetNumberOfPollsAndErrorsClearOnWritingOne) {
    Flash flash(0);
    flash.writeRegister(Flash::KEYR, Flash::KEY1);
    flash.writeRegister(Flash::KEYR, Flash::KEY2);
    // With two busy polls, the first two SR reads after the operation show BSY and the third shows
    // the result.
    flash.busyPolls = 2;
    flash.writeRegister(Flash::CR, Flash::CR_PG);
    ASSERT_TRUE(flash.writeArray(0, 4, 0x12345678));
    EXPECT_EQ(flash.readRegister(Flash::SR), Flash::SR_BSY);
    EXPECT_EQ(flash.readRegister(Flash::SR), Flash::SR_BSY);
    EXPECT_EQ(flash.readRegister(Flash::SR), 0u);
    // Word 0 now holds 0x12345678, so this program is flagged with PGERR once its two busy polls
    // are used up.
    ASSERT_TRUE(flash.writeArray(0, 4, 0)); // not erased
    flash.readRegister(Flash::SR);
    flash.readRegister(Flash::SR);
    EXPECT_EQ(flash.readRegister(Flash::SR), Flash::SR_PGERR);
    // Writing a 1 to WRPRTERR leaves PGERR set, because each error bit is cleared only by writing
    // a 1 to that bit.
    flash.writeRegister(Flash::SR, Flash::SR_WRPRTERR);
    EXPECT_EQ(flash.readRegister(Flash::SR), Flash::SR_PGERR);
    flash.writeRegister(Flash::SR, Flash::SR_PGERR);
    EXPECT_EQ(flash.readRegister(Flash::SR), 0u);
}

TEST(WatchdogModel, ExpiresAfterItsPeriodUnlessReloaded) {
    // At option bytes 0 the watchdog runs from reset, so the idle model must expire exactly on
    // tick 16380 and never before it.
    constexpr int kDefaultPeriod = 4 * 0xFFF; // instructions at prescaler /4, reload 0xFFF
    Watchdog reloaded(0);
    Watchdog idle(0);
    for (int i = 0; i < 3 * kDefaultPeriod; ++i) {
        reloaded.tick();
        idle.tick();
        // Reloading every 1000 ticks stays well inside the 16380-tick period, so the reloaded
        // model never expires.
        if (i % 1000 == 0) {
            reloaded.writeRegister(Watchdog::KR, 0xAAAA);
        }
        ASSERT_EQ(idle.expired(), i + 1 >= kDefaultPeriod) << i;
    }
    EXPECT_FALSE(reloaded.expired());

    Watchdog softwareStarted(4); // option bit 2 set: off until software starts it
    for (int i = 0; i < 3 * kDefaultPeriod; ++i) {
        softwareStarted.tick();
    }
    EXPECT_FALSE(softwareStarted.expired());
}

} // namespace
} // namespace zorn::test
