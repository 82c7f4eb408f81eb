#include "SerialPort.hpp"

#include <algorithm>
#include <utility>

namespace zorn::sim {

bool SerialPort::Shifter::advance(unsigned divisor) {
    if (++ticks < divisor) {
        return false;
    }
    ticks = 0;
    if (++bits < kFrameBits) {
        return false;
    }
    bits = 0;
    return true;
}

void SerialPort::write(uint8_t value, uint8_t scon) {
    if ((scon & kModeMask) != kMode1) {
        return;
    }
    m_transmitByte = value;
    m_transmitting = true;
    m_transmitter = {};
}

void SerialPort::clock(bool transmitter, bool receiver, unsigned divisor, uint8_t& scon,
                       uint8_t& sbuf, uint64_t overflows) {
    // Overflows only matter while a frame is under way or can start.
    while (overflows-- > 0 && clockOnce(transmitter, receiver, divisor, scon, sbuf)) {
    }
}

// One overflow; false when nothing shifted, so the overflows after it change nothing either.
bool SerialPort::clockOnce(bool transmitter, bool receiver, unsigned divisor, uint8_t& scon,
                           uint8_t& sbuf) {
    bool shifted = false;
    if (transmitter && m_transmitting) {
        shifted = true;
        if (m_transmitter.advance(divisor)) {
            m_transmitting = false;
            m_output.push_back(m_transmitByte);
            scon |= kTi;
        }
    }
    if (!receiver) {
        return shifted;
    }
    // A new frame starts only when the program has taken the last byte, so typed input waits
    // on the line instead of overrunning the buffer.
    if (!m_receiving) {
        if (!receiverReady(scon) || m_input.empty()) {
            return shifted;
        }
        m_receiving = true;
        m_receiver = {};
    }
    if (m_receiver.advance(divisor)) {
        m_receiving = false;
        sbuf = m_input.front();
        m_input.pop_front();
        scon = static_cast<uint8_t>(scon | kRi | kRb8); // the stop bit lands in RB8
    }
    return true;
}

uint64_t SerialPort::overflowsToFrameEnd(bool transmitter, bool receiver, unsigned divisor,
                                         uint8_t scon) const {
    uint64_t next = 0;
    auto consider = [&](uint64_t overflows) {
        next = next ? std::min(next, overflows) : overflows;
    };
    if (transmitter && m_transmitting) {
        consider(m_transmitter.overflowsLeft(divisor));
    }
    if (receiver && m_receiving) {
        consider(m_receiver.overflowsLeft(divisor));
    } else if (receiver && receiverReady(scon) && !m_input.empty()) {
        consider(uint64_t{kFrameBits} * divisor);
    }
    return next;
}

std::vector<uint8_t> SerialPort::takeOutput() {
    return std::exchange(m_output, {});
}

std::array<uint8_t, SerialPort::kStateSize> SerialPort::saveState() const {
    return {m_transmitting, m_transmitByte, static_cast<uint8_t>(m_transmitter.ticks),
            static_cast<uint8_t>(m_transmitter.bits)};
}

// Counts beyond a frame (a damaged file) are clamped so every shift still ends.
void SerialPort::restoreState(const std::array<uint8_t, kStateSize>& state) {
    m_transmitting = state[0] != 0;
    m_transmitByte = state[1];
    m_transmitter.ticks = state[2] < 32 ? state[2] : 0;
    m_transmitter.bits = state[3] < kFrameBits ? state[3] : 0;
}

void SerialPort::reset() {
    m_transmitting = false;
    m_receiving = false;
    m_transmitter = {};
    m_receiver = {};
}

} // namespace zorn::sim
