#pragma once
// The virtual emulator's serial line to the target's UART, as a USB-serial cable on the real
// board: what the program transmits goes to the attached listener (a terminal, `zorn run
// --serial`), and what the listener sends is queued for the target's receiver. With no
// listener the bytes sent are kept, up to a limit, until one attaches.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <span>
#include <vector>

namespace zorn::sim {

class TargetCpu;

class SerialLine {
public:
    using Listener = std::function<void(std::span<const uint8_t>)>;
    static constexpr size_t kHeldCapacity = 4096;

    // Attaches the listener (an empty one detaches); it first gets what was held.
    void SetListener(Listener listener);
    // Bytes for the target's receiver, handed over at the next Exchange as far as the target
    // takes them. Takes as many as fit below kHeldCapacity and says how many: a sender waits
    // and sends the rest again, so a program that does not read holds its sender back.
    size_t Send(std::span<const uint8_t> bytes);
    // Moves the target's output to the listener and the queued input to the target.
    void Exchange(TargetCpu& cpu);
    // Bytes the target has transmitted in all.
    uint64_t BytesReceived() const { return m_nReceived; }

private:
    Listener m_listener;
    std::deque<uint8_t> m_held;
    std::vector<uint8_t> m_toTarget;
    uint64_t m_nReceived = 0;
};

} // namespace zorn::sim
