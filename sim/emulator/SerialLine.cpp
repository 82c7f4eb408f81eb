/*
 * Carries serial bytes both ways between a listener and the target core. Exchange is the only
 * place the core is touched: input waits in m_toTarget until then, and output with no listener
 * waits in m_held.
 */
#include "SerialLine.hpp"

#include "TargetCpu.hpp"

#include <algorithm>

namespace zorn::sim {

void SerialLine::SetListener(Listener listener) {
    m_listener = std::move(listener);
    if (m_listener && !m_held.empty()) {
        // The held bytes are copied out and cleared before the listener is called, so each held
        // byte is delivered once.
        const std::vector<uint8_t> held(m_held.begin(), m_held.end());
        m_held.clear();
        m_listener(held);
    }
}

size_t SerialLine::Send(std::span<const uint8_t> bytes) {
    // Keeps m_toTarget at kHeldCapacity or less. For example, with 4000 queued, an offer of 200
    // takes 96.
    const size_t nTaken = std::min(bytes.size(), kHeldCapacity - m_toTarget.size());
    m_toTarget.insert(m_toTarget.end(), bytes.begin(), bytes.begin() + long(nTaken));
    return nTaken;
}

void SerialLine::Exchange(TargetCpu& cpu) {
    if (!m_toTarget.empty()) {
        const size_t nTaken = cpu.ReceiveSerial(m_toTarget);
        // Only the bytes the core reports as taken are removed; the rest stay at the front for the
        // next Exchange.
        m_toTarget.erase(m_toTarget.begin(), m_toTarget.begin() + long(nTaken));
    }
    const std::vector<uint8_t> output = cpu.TakeSerialOutput();
    if (output.empty()) {
        return;
    }
    m_nReceived += output.size();
    if (m_listener) {
        m_listener(output);
        return;
    }
    m_held.insert(m_held.end(), output.begin(), output.end());
    // The oldest bytes are dropped first, so the last 4096 bytes of output survive.
    while (m_held.size() > kHeldCapacity) {
        m_held.pop_front();
    }
}

} // namespace zorn::sim
