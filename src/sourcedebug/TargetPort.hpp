#pragma once
// What the source engine needs from a target: memory by space, registers, single steps and runs
// to a set of code addresses. The CLI implements it on the driver core; the engine knows nothing
// of the emulator behind it.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zorn::sourcedebug {

enum class MemorySpace : uint8_t { Code, Xdata, Idata, Data, Sfr, Pdata };

// The registers the engine reads at a stop (R0-R7 of the bank PSW selects).
struct CoreRegisters {
    uint16_t wPc = 0;
    uint8_t nSp = 0, nA = 0, nB = 0, nPsw = 0;
    uint16_t wDptr = 0;
    uint8_t r[8] = {};
};

enum class RunEnd : uint8_t {
    Address, // stopped at one of the requested addresses
    Halted,  // Halt() from another thread
    Failed,  // the target did not answer
};

class TargetPort {
public:
    virtual ~TargetPort() = default;
    virtual bool Read(MemorySpace space, uint16_t wAddress, uint8_t* pBuffer, uint32_t nCount) = 0;
    virtual bool Write(MemorySpace space, uint16_t wAddress, const uint8_t* pBuffer,
                       uint32_t nCount) = 0;
    virtual bool ReadRegisters(CoreRegisters& regs) = 0;
    // Writes R0-R7 of the current bank, A, B, DPTR, PSW, SP and PC as given.
    virtual bool WriteRegisters(const CoreRegisters& regs) = 0;
    // Executes one instruction.
    virtual bool StepInstruction() = 0;
    // Runs until the PC reaches one of `stops` (at most 5: the emulator's 4 breakpoints and its
    // run-until address) or Halt() is called.
    virtual RunEnd RunTo(const std::vector<uint16_t>& stops) = 0;
    // Safe from any thread: ends the RunTo in progress, or makes the next one return Halted at
    // once when none is (a halt never gets lost between a check and the run's start).
    virtual void Halt() = 0;
    // Restarts the program from its reset address.
    virtual bool Reset() = 0;
    // Where what the target sends on its serial line goes (empty function: nowhere). Ports
    // without a serial line ignore it.
    virtual void SetSerialSink(std::function<void(std::string_view)> sink) { (void)sink; }
    // The words of the last failure, for the user.
    virtual std::string LastError() const { return {}; }
};

} // namespace zorn::sourcedebug
