#pragma once
// Connects the virtual emulator's serial line to this process's terminal while a run lasts:
// what the target transmits is written to standard output as it arrives, and (when asked)
// standard input is sent to the target's receiver.

#include "VirtualEmulator.hpp"

#include <memory>

namespace zorn::cli {

class SerialConsole {
public:
    SerialConsole(std::shared_ptr<sim::VirtualEmulator> pEmulator, bool bForwardInput);
    ~SerialConsole();
    SerialConsole(const SerialConsole&) = delete;
    SerialConsole& operator=(const SerialConsole&) = delete;

private:
    std::shared_ptr<sim::VirtualEmulator> m_pEmulator;
};

} // namespace zorn::cli
