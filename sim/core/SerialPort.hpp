#pragma once
// The 8051 serial port in mode 1 (8 data bits, one start and one stop bit, baud rate from a
// timer): what the program writes to SBUF is shifted out and collected as output bytes; bytes
// given as input are shifted in and land in SBUF with RI. The core drives it with the overflows
// of the timer that makes the baud rate; 16 overflows (32 with SMOD clear on Timer 1) are one
// bit, and a frame is ten bits. Other modes are not modelled: a byte written in them is dropped.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace zorn::sim {

class SerialPort {
public:
    // SCON bits.
    static constexpr uint8_t kRi = 0x01;
    static constexpr uint8_t kTi = 0x02;
    static constexpr uint8_t kRb8 = 0x04;
    static constexpr uint8_t kRen = 0x10;
    static constexpr uint8_t kModeMask = 0xC0;
    static constexpr uint8_t kMode1 = 0x40;
    static constexpr unsigned kFrameBits = 10;

    // The program wrote `value` to SBUF.
    void write(uint8_t value, uint8_t scon);
    // `overflows` overflows of the baud-rate timer, counted toward the transmitter and/or the
    // receiver; `divisor` overflows make one bit. Sets TI and RI in `scon` and fills `sbuf`
    // (the receive buffer) as frames complete.
    void clock(bool transmitter, bool receiver, unsigned divisor, uint8_t& scon, uint8_t& sbuf,
               uint64_t overflows);
    // Overflows of the baud-rate timer until the next frame of the given directions completes
    // and sets TI or RI; 0 when none is under way or waiting to start.
    uint64_t overflowsToFrameEnd(bool transmitter, bool receiver, unsigned divisor,
                                 uint8_t scon) const;

    // Something to shift: the core ticks its timers and this port while it is.
    bool busy() const { return m_transmitting || !m_input.empty(); }

    // Bytes transmitted since the last call.
    std::vector<uint8_t> takeOutput();
    // Bytes for the receiver; each arrives once the receiver is enabled and RI is clear, one
    // frame time after the previous. Takes as many as fit below kInputCapacity and says how many:
    // the sender keeps the rest, as a cable with flow control does for a program that does not
    // read.
    static constexpr std::size_t kInputCapacity = 4096;
    std::size_t receive(std::span<const uint8_t> bytes) {
        const std::size_t nTaken = std::min(bytes.size(), kInputCapacity - m_input.size());
        m_input.insert(m_input.end(), bytes.begin(), bytes.begin() + long(nTaken));
        return nTaken;
    }

    void reset();

    // The transmitter's progress, which no SFR shows, for saving a stopped target. The
    // receiver's is not kept: its input lives only as long as the line's listener.
    static constexpr std::size_t kStateSize = 4;
    std::array<uint8_t, kStateSize> saveState() const;
    void restoreState(const std::array<uint8_t, kStateSize>& state);

private:
    struct Shifter {
        unsigned ticks = 0;
        unsigned bits = 0;
        // One more overflow; true when the frame is complete.
        bool advance(unsigned divisor);
        // Overflows until `advance` reports the frame complete (a restored count at or past
        // the divisor finishes its bit on the next overflow).
        uint64_t overflowsLeft(unsigned divisor) const {
            const uint64_t toBit = ticks < divisor ? divisor - ticks : 1;
            return toBit + uint64_t{kFrameBits - 1 - bits} * divisor;
        }
    };

    // A receiver frame can start: mode 1, enabled, and the last byte taken.
    static bool receiverReady(uint8_t scon) {
        return (scon & kModeMask) == kMode1 && (scon & kRen) && !(scon & kRi);
    }
    bool clockOnce(bool transmitter, bool receiver, unsigned divisor, uint8_t& scon, uint8_t& sbuf);

    bool m_transmitting = false;
    uint8_t m_transmitByte = 0;
    Shifter m_transmitter;
    bool m_receiving = false;
    Shifter m_receiver;
    std::deque<uint8_t> m_input;
    std::vector<uint8_t> m_output;
};

} // namespace zorn::sim
