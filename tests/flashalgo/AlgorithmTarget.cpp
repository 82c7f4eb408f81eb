/*
 * Runs single functions of a flash algorithm ELF on a unicorn Cortex-M3 engine against C++ models
 * of the flash controller, flash array and watchdog. The constructor maps the RAM regions, routes
 * the three peripheral windows to static callbacks that receive this object as user data, copies
 * the code and data sections in and installs code and interrupt hooks. call sets up the registers
 * and runs until the BKPT at the return stub fires, the instruction limit is reached or a callback
 * stops the run. Faults from any source land in current_ through stop, where the first one wins,
 * and call returns that record.
 */
#include "AlgorithmTarget.hpp"

#include <cstdio>
#include <stdexcept>

namespace zorn::test {
namespace {

// Size of every RAM region and peripheral register window, and the largest section that gets
// loaded.
constexpr uint32_t kRegionSize = 0x1000;
// Passed to uc_emu_start as the instruction count; a function still running at that point is
// reported as not returning.
constexpr uint64_t kInstructionLimit = 50'000'000;
constexpr uint32_t kBreakpointException = 7; // what unicorn reports for BKPT

// Formats without leading zeros, so 0x08000000 becomes "0x8000000", the form the tests compare
// against.
std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Turns a failing unicorn call into an exception that names the step.
void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) {
        throw std::runtime_error(std::string(what) + ": " + uc_strerror(err));
    }
}

} // namespace

// Loaded on first use and shared by all tests. As with any function-local static, if loading
// throws, the next call tries again.
const ElfImage& builtImage() {
    static const ElfImage image = ElfImage::load(ZORN_FLASHALGO_IMAGE);
    return image;
}

AlgorithmTarget::AlgorithmTarget(const ElfImage& image, uint32_t optionBytes)
    : flash(optionBytes), watchdog(optionBytes), image_(image) {
    // Thumb plus M-class mode, since a Cortex-M core runs only Thumb code.
    check(uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc_),
          "uc_open");
    check(uc_ctl_set_cpu_model(uc_, UC_CPU_ARM_CORTEX_M3), "cortex-m3 model");

    // The code regions are read and execute only. The stack region spans 0x20008000 to 0x20009000,
    // because the stack grows down from kStackTop.
    map(kReturnStub, kRegionSize, UC_PROT_READ | UC_PROT_EXEC);
    map(kCodeBase, kRegionSize, UC_PROT_READ | UC_PROT_EXEC);
    map(kBufferBase, kRegionSize, UC_PROT_READ | UC_PROT_WRITE);
    map(kDataBase, kRegionSize, UC_PROT_READ | UC_PROT_WRITE);
    map(kStackTop - kRegionSize, kRegionSize, UC_PROT_READ | UC_PROT_WRITE);
    // MMIO regions have no memory behind them: each access calls the matching callback with the
    // offset into the region.
    check(uc_mmio_map(uc_, FlashController::kFlashBase, FlashController::kFlashSize, onArrayRead,
                      this, onArrayWrite, this),
          "map flash array");
    check(uc_mmio_map(uc_, FlashController::kRegisterBase, kRegionSize, onFlashRegisterRead, this,
                      onFlashRegisterWrite, this),
          "map flash controller");
    check(uc_mmio_map(uc_, Watchdog::kRegisterBase, kRegionSize, onWatchdogRead, this,
                      onWatchdogWrite, this),
          "map watchdog");

    // 0xBE00 stored little-endian, the Thumb BKPT #0 instruction that the return address points
    // at.
    const uint8_t bkpt[] = {0x00, 0xBE};
    check(uc_mem_write(uc_, kReturnStub, bkpt, sizeof bkpt), "write return stub");
    for (const auto& [name, base] : {std::pair{"PrgCode", kCodeBase}, {"PrgData", kDataBase}}) {
        const ElfSection* section = image.section(name);
        // A missing section, or one larger than its 4 KiB region, throws, so a call never runs
        // half an image.
        if (section == nullptr || section->bytes.size() > kRegionSize) {
            throw std::runtime_error(std::string("image has no loadable ") + name);
        }
        check(uc_mem_write(uc_, base, section->bytes.data(), section->bytes.size()), name);
    }

    // The handle is not kept, and the hooks live until uc_close. A begin above the end makes
    // unicorn apply them to every address.
    uc_hook hook;
    check(uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(onCode), this, 1, 0),
          "code hook");
    check(uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(onInterrupt), this, 1, 0),
          "interrupt hook");
}

AlgorithmTarget::~AlgorithmTarget() {
    uc_close(uc_);
}

void AlgorithmTarget::map(uint32_t base, uint32_t size, uint32_t permissions) {
    check(uc_mem_map(uc_, base, size, permissions), "uc_mem_map");
}

CallResult AlgorithmTarget::call(std::string_view function, std::initializer_list<uint32_t> args) {
    const ElfSymbol* symbol = image_.symbol(function);
    const ElfSection* code = image_.section("PrgCode");
    if (symbol == nullptr || code == nullptr) {
        return {"no function " + std::string(function)};
    }
    // Relocates the symbol from its link address to the copy: the Thumb bit is cleared, PrgCode's
    // address subtracted and kCodeBase added. A symbol at 0x45 in a section linked at 0 runs from
    // 0x20001044 and is started as 0x20001045.
    const uint32_t entry = kCodeBase + (symbol->value & ~1u) - code->addr;

    // Clears R0 to R12 so that no value from a previous call leaks into this one; the arguments
    // are then filled in from R0 upward.
    for (int index = UC_ARM_REG_R0; index <= UC_ARM_REG_R12; ++index) {
        const uint32_t zero = 0;
        uc_reg_write(uc_, index, &zero);
    }
    int argument = UC_ARM_REG_R0;
    for (uint32_t value : args) {
        uc_reg_write(uc_, argument++, &value);
    }
    // R9 points at PrgData, the stack starts empty at kStackTop, and LR carries the Thumb bit so
    // that a return lands on the stub.
    uint32_t staticBase = kDataBase;
    uint32_t stack = kStackTop;
    uint32_t link = kReturnStub | 1;
    uc_reg_write(uc_, UC_ARM_REG_R9, &staticBase);
    uc_reg_write(uc_, UC_ARM_REG_SP, &stack);
    uc_reg_write(uc_, UC_ARM_REG_LR, &link);

    // Reset on each call so that the counts and faults of an earlier call don't carry over.
    current_ = {};
    returned_ = false;
    const uc_err err = uc_emu_start(uc_, entry | 1, 0, 0, kInstructionLimit);
    // A fault recorded by a callback takes precedence over unicorn's own error, and both take
    // precedence over the missing-return message. R0 is read only after a clean return.
    if (current_.fault.empty() && err != UC_ERR_OK) {
        uint32_t pc = 0;
        uc_reg_read(uc_, UC_ARM_REG_PC, &pc);
        current_.fault = std::string(uc_strerror(err)) + " at pc " + hex(pc);
    }
    if (current_.fault.empty() && !returned_) {
        current_.fault = "no return within the instruction limit";
    }
    if (current_.fault.empty()) {
        uc_reg_read(uc_, UC_ARM_REG_R0, &current_.value);
    }
    return current_;
}

void AlgorithmTarget::writeBuffer(uint32_t offset, std::span<const uint8_t> bytes) {
    check(uc_mem_write(uc_, kBufferBase + offset, bytes.data(), bytes.size()), "write buffer");
}

// Assembles a little-endian word from PrgData; the tests use it to read the words Init leaves at
// R9 and R9 + 4.
uint32_t AlgorithmTarget::readData(uint32_t offset) {
    uint8_t bytes[4] = {};
    check(uc_mem_read(uc_, kDataBase + offset, bytes, sizeof bytes), "read PrgData");
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
}

// Keeps only the first fault, so a later stop during the same run cannot hide its cause.
void AlgorithmTarget::stop(std::string fault) {
    if (current_.fault.empty()) {
        current_.fault = std::move(fault);
    }
    uc_emu_stop(uc_);
}

void AlgorithmTarget::checkWordAccess(unsigned size, std::string_view what) {
    // The controller and watchdog registers accept only 4-byte accesses; any other size stops the
    // run.
    if (size != 4) {
        stop(std::to_string(size) + "-byte access to the " + std::string(what));
    }
}

void AlgorithmTarget::onCode(uc_engine*, uint64_t address, uint32_t, void* self) {
    auto& target = *static_cast<AlgorithmTarget*>(self);
    // The stub instruction is neither counted nor ticked, so the instruction count covers only the
    // algorithm.
    if (address == kReturnStub) {
        return; // the breakpoint is the host's, not the algorithm's
    }
    ++target.current_.instructions;
    // One watchdog tick per executed instruction; when the watchdog expires, the call ends as a
    // watchdog reset.
    target.watchdog.tick();
    if (target.watchdog.expired()) {
        target.stop("watchdog reset");
    }
}

void AlgorithmTarget::onInterrupt(uc_engine* uc, uint32_t number, void* self) {
    auto& target = *static_cast<AlgorithmTarget*>(self);
    uint32_t pc = 0;
    uc_reg_read(uc, UC_ARM_REG_PC, &pc);
    // Only a breakpoint exception at the stub counts as a return; any other exception, or a BKPT
    // anywhere else, is a fault.
    if (number == kBreakpointException && (pc & ~1u) == kReturnStub) {
        target.returned_ = true;
        uc_emu_stop(uc);
        return;
    }
    target.stop("exception " + std::to_string(number) + " at pc " + hex(pc));
}

uint64_t AlgorithmTarget::onFlashRegisterRead(uc_engine*, uint64_t offset, unsigned size,
                                              void* self) {
    auto& target = *static_cast<AlgorithmTarget*>(self);
    target.checkWordAccess(size, "flash controller");
    return target.flash.readRegister(static_cast<uint32_t>(offset));
}

void AlgorithmTarget::onFlashRegisterWrite(uc_engine*, uint64_t offset, unsigned size,
                                           uint64_t value, void* self) {
    auto& target = *static_cast<AlgorithmTarget*>(self);
    target.checkWordAccess(size, "flash controller");
    target.flash.writeRegister(static_cast<uint32_t>(offset), static_cast<uint32_t>(value));
}

// Array reads are allowed at any size, unlike reads from the register windows.
uint64_t AlgorithmTarget::onArrayRead(uc_engine*, uint64_t offset, unsigned size, void* self) {
    return static_cast<AlgorithmTarget*>(self)->flash.readArray(static_cast<uint32_t>(offset),
                                                                size);
}

void AlgorithmTarget::onArrayWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value,
                                   void* self) {
    auto& target = *static_cast<AlgorithmTarget*>(self);
    // A write the model refuses, such as one to locked flash, stops the run with the absolute
    // address: offset 0 gives "bus error: flash write at 0x8000000".
    if (!target.flash.writeArray(static_cast<uint32_t>(offset), size,
                                 static_cast<uint32_t>(value))) {
        target.stop("bus error: flash write at " + hex(FlashController::kFlashBase + offset));
    }
}

uint64_t AlgorithmTarget::onWatchdogRead(uc_engine*, uint64_t offset, unsigned size, void* self) {
    auto& target = *static_cast<AlgorithmTarget*>(self);
    target.checkWordAccess(size, "watchdog");
    return target.watchdog.readRegister(static_cast<uint32_t>(offset));
}

void AlgorithmTarget::onWatchdogWrite(uc_engine*, uint64_t offset, unsigned size, uint64_t value,
                                      void* self) {
    auto& target = *static_cast<AlgorithmTarget*>(self);
    target.checkWordAccess(size, "watchdog");
    target.watchdog.writeRegister(static_cast<uint32_t>(offset), static_cast<uint32_t>(value));
}

} // namespace zorn::test
