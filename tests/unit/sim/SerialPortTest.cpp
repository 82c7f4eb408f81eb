// The core's serial port in mode 1 beyond what the s51 cross-check covers: receiving typed
// bytes, SBUF as two registers, and a byte in transmission surviving a save and restore of the
// core's hidden state.

#include "I8051Core.hpp"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace {

using zorn::sim::BreakpointMap;
using zorn::sim::I8051Core;
using zorn::sim::SerialPort;
using zorn::sim::StopReason;

// Timer 1 in mode 2 reloading 0xFF with SMOD set: one bit every 16 machine cycles.
#define BAUD_SETUP                                                                                 \
    0x75, 0x89, 0x20, 0x75, 0x8D, 0xFF, 0x75, 0x8B, 0xFF, 0x75, 0x87, 0x80, 0xD2, 0x8E

class SerialFixture {
public:
    explicit SerialFixture(std::initializer_list<uint8_t> program) : m_code(program) {
        core.setCode(m_code);
    }
    // Runs until the PC reaches `address`.
    bool runTo(uint16_t address, I8051Core& target) {
        BreakpointMap end;
        end.set(address);
        return target.run(100000, &end) == StopReason::breakpoint;
    }
    I8051Core core;

private:
    std::vector<uint8_t> m_code;
};

TEST(SerialPort, TypedBytesArriveInSbufWithRiOneAfterTheOther) {
    SerialFixture f({
        0x75, 0x98, 0x50, // 00: MOV SCON,#50h (mode 1, receiver on)
        BAUD_SETUP,       // 03
        0x78, 0x30,       // 11: MOV R0,#30h
        0x30, 0x98, 0xFD, // 13: JNB RI,$
        0xA6, 0x99,       // 16: MOV @R0,SBUF
        0xC2, 0x98,       // 18: CLR RI
        0x08,             // 1A: INC R0
        0x80, 0xF6,       // 1B: SJMP 13h
    });
    const uint8_t typed[] = {'o', 'k', '!'};
    f.core.serialPort().receive(typed);
    f.core.run(20000);
    EXPECT_EQ(f.core.readIdata(0x30), 'o');
    EXPECT_EQ(f.core.readIdata(0x31), 'k');
    EXPECT_EQ(f.core.readIdata(0x32), '!');
    EXPECT_EQ(f.core.readIdata(0x33), 0);
    EXPECT_EQ(f.core.readSfr(I8051Core::kSbuf), '!'); // reading SBUF gives the last byte received
}

TEST(SerialPort, NothingIsReceivedWhileTheReceiverIsOff) {
    SerialFixture f({0x75, 0x98, 0x40, BAUD_SETUP, 0x80, 0xFE}); // mode 1, REN clear; SJMP $
    const uint8_t typed[] = {'x'};
    f.core.serialPort().receive(typed);
    f.core.run(5000);
    EXPECT_EQ(f.core.readSfr(I8051Core::kScon) & 0x01, 0);
    EXPECT_EQ(f.core.readSfr(I8051Core::kSbuf), 0);
}

TEST(SerialPort, InputBeyondItsCapacityIsLeftWithTheSender) {
    SerialFixture f({0x75, 0x98, 0x40, BAUD_SETUP, 0x80, 0xFE}); // receiver off: nothing is read
    const std::vector<uint8_t> typed(SerialPort::kInputCapacity + 100, 'x');
    EXPECT_EQ(f.core.serialPort().receive(typed), SerialPort::kInputCapacity);
    f.core.run(5000);
    EXPECT_EQ(f.core.serialPort().receive(typed), 0u);
}

TEST(SerialPort, AByteInTransmissionCompletesAfterTheCoreIsSavedAndRestored) {
    const std::initializer_list<uint8_t> program = {
        0x75,       0x98, 0x40, // 00: MOV SCON,#40h (mode 1)
        BAUD_SETUP,             // 03
        0x75,       0x99, 'K',  // 11: MOV SBUF,#'K'
        0x30,       0x99, 0xFD, // 14: JNB TI,$
        0x80,       0xFE,       // 17: SJMP $
    };
    SerialFixture first(program);
    first.core.run(20); // well inside the 160-cycle frame
    ASSERT_TRUE(first.core.serialPort().busy());
    EXPECT_TRUE(first.core.serialPort().takeOutput().empty());
    EXPECT_EQ(first.core.readSfr(I8051Core::kSbuf), 0); // writing SBUF does not change what reads

    SerialFixture second(program);
    second.core.setPc(first.core.pc());
    for (int address = 0x80; address < 0x100; ++address) {
        second.core.writeSfr(uint8_t(address), first.core.readSfr(uint8_t(address)));
    }
    second.core.restoreHiddenState(first.core.saveHiddenState());
    ASSERT_TRUE(second.runTo(0x17, second.core));
    EXPECT_EQ(second.core.serialPort().takeOutput(), std::vector<uint8_t>{'K'});
    EXPECT_NE(second.core.readSfr(I8051Core::kScon) & 0x02, 0); // TI
}

TEST(Core, ACycleLimitStopsAtTheFirstInstructionThatReachesIt) {
    SerialFixture f({0x00, 0x00, 0x02, 0x00, 0x00}); // NOP, NOP, LJMP 0
    EXPECT_EQ(f.core.run(1000, nullptr, false, 3), StopReason::limit);
    EXPECT_EQ(f.core.cycles(), 4u); // NOP, NOP, then the two-cycle LJMP crosses the limit
    EXPECT_EQ(f.core.pc(), 0);
}

} // namespace
