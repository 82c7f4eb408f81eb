#pragma once
// The emulator's state as a small versioned file: the chip, its flash, identity registers, the
// firmware and bus state, the image store, the breakpoint slots and the target's CPU state (PC,
// SFRs, idata, the xdata windows, run state). The file starts with a magic text and a version
// and ends with a CRC, so a damaged or foreign file is recognised before anything is used.

#include "EmulatorState.hpp"

#include <memory>
#include <string>
#include <vector>

namespace zorn::sim {

struct BusState;

constexpr uint32_t kStateFileVersion = 1;

std::vector<uint8_t> EncodeState(const EmulatorState& state, const BusState& bus);
// The state held in `bytes`, or nullptr with a message saying what is wrong with them.
std::unique_ptr<EmulatorState> DecodeState(const std::vector<uint8_t>& bytes,
                                           const TargetCpuFactory& makeCpu, BusState& bus,
                                           std::string& szError);

// Whole-file helpers. Reading a file that does not exist fails with bMissing set; anything but a
// regular file, or one far larger than any state, is refused before it is read, and a file that
// does not start like a state file is not read beyond its start.
bool ReadStateFile(const std::string& szPath, std::vector<uint8_t>& bytes, bool& bMissing,
                   std::string& szError);
// False with a message when something other than a regular file stands at the path (a folder, a
// device, a pipe), so that nothing is created beside it.
bool CheckStatePath(const std::string& szPath, std::string& szError);
// Replaces the file atomically, creating its folder when needed. On failure *pnError (when given)
// receives the system error.
bool WriteStateFile(const std::string& szPath, const std::vector<uint8_t>& bytes,
                    std::string& szError, int* pnError = nullptr);

// The per-user default: $XDG_STATE_HOME/zorn (or ~/.local/state/zorn) on POSIX,
// %LOCALAPPDATA%\zorn on Windows; the file is sim-state.bin. Empty when neither is known.
std::string DefaultStatePath();

} // namespace zorn::sim
