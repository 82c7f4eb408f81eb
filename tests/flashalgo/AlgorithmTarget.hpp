// Runs the flash algorithm image on an emulated Cortex-M3 (unicorn) the way a host debugger
// does: PrgCode and PrgData copied to separate RAM areas, R9 at PrgData, a stack of its own and
// LR at a breakpoint that marks the return. The flash controller, flash array and watchdog are
// the models of DeviceModel.hpp.
#pragma once

#include "DeviceModel.hpp"
#include "ElfImage.hpp"

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unicorn/unicorn.h>

namespace zorn::test {

// The built Vltch7730.FLM, loaded once.
const ElfImage& builtImage();

struct CallResult {
    std::string fault; // empty when the function returned
    int32_t value = 0; // R0 on return
    uint64_t instructions = 0;
};

class AlgorithmTarget {
public:
    // Where the host puts things; deliberately apart, and not at the link addresses.
    static constexpr uint32_t kReturnStub = 0x20000000;
    static constexpr uint32_t kCodeBase = 0x20001000;
    static constexpr uint32_t kBufferBase = 0x20003000;
    static constexpr uint32_t kDataBase = 0x20006000;
    static constexpr uint32_t kStackTop = 0x20009000;

    AlgorithmTarget(const ElfImage& image, uint32_t optionBytes);
    ~AlgorithmTarget();
    AlgorithmTarget(const AlgorithmTarget&) = delete;
    AlgorithmTarget& operator=(const AlgorithmTarget&) = delete;

    CallResult call(std::string_view function, std::initializer_list<uint32_t> args = {});

    void writeBuffer(uint32_t offset, std::span<const uint8_t> bytes);
    uint32_t readData(uint32_t offset);

    FlashController flash;
    Watchdog watchdog;

private:
    static void onCode(uc_engine* uc, uint64_t address, uint32_t size, void* self);
    static void onInterrupt(uc_engine* uc, uint32_t number, void* self);
    static uint64_t onFlashRegisterRead(uc_engine*, uint64_t offset, unsigned size, void* self);
    static void onFlashRegisterWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value,
                                     void* self);
    static uint64_t onArrayRead(uc_engine*, uint64_t offset, unsigned size, void* self);
    static void onArrayWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value,
                             void* self);
    static uint64_t onWatchdogRead(uc_engine*, uint64_t offset, unsigned size, void* self);
    static void onWatchdogWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value,
                                void* self);

    void map(uint32_t base, uint32_t size, uint32_t permissions);
    void stop(std::string fault);
    void checkWordAccess(unsigned size, std::string_view what);

    const ElfImage& image_;
    uc_engine* uc_ = nullptr;
    CallResult current_;
    bool returned_ = false;
};

} // namespace zorn::test
