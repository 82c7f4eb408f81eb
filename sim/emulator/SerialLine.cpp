#include "SerialLine.hpp"

#include "TargetCpu.hpp"

namespace zorn::sim {

void SerialLine::SetListener(Listener listener) {
    m_listener = std::move(listener);
    if (m_listener && !m_held.empty()) {
        const std::vector<uint8_t> held(m_held.begin(), m_held.end());
        m_held.clear();
        m_listener(held);
    }
}

void SerialLine::Send(std::span<const uint8_t> bytes) {
    m_toTarget.insert(m_toTarget.end(), bytes.begin(), bytes.end());
}

void SerialLine::Exchange(TargetCpu& cpu) {
    if (!m_toTarget.empty()) {
        cpu.ReceiveSerial(m_toTarget);
        m_toTarget.clear();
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
    while (m_held.size() > kHeldCapacity) {
        m_held.pop_front();
    }
}

} // namespace zorn::sim
