#pragma once
// Connects the virtual emulator's serial line to this process's terminal while a run lasts:
// what the target transmits is written to standard output as it arrives (or kept, for a report
// at the end), and (when asked) standard input is sent to the target's receiver.

#include "VirtualEmulator.hpp"

#include <memory>
#include <mutex>
#include <string>

namespace zorn::cli {

class SerialConsole {
public:
    enum class Output { Print, Keep };

    SerialConsole(std::shared_ptr<sim::VirtualEmulator> pEmulator, bool bForwardInput,
                  Output output = Output::Print);
    ~SerialConsole();
    SerialConsole(const SerialConsole&) = delete;
    SerialConsole& operator=(const SerialConsole&) = delete;

    // What the target transmitted, with Output::Keep.
    std::string Kept() const;

private:
    std::shared_ptr<sim::VirtualEmulator> m_pEmulator;
    // The line's listener runs on whichever thread sends an emulator command.
    mutable std::mutex m_mutex;
    std::string m_kept;
};

} // namespace zorn::cli
