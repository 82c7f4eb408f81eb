// Models of the Vltch7730 peripherals the flash algorithm drives: the flash controller with its
// 64 KiB flash array, and the independent watchdog. They see the bus accesses the emulated CPU
// makes and behave as the hardware does, including what it refuses.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zorn::test {

using RegisterWrite = std::pair<uint32_t, uint32_t>; // register offset, value

class FlashController {
public:
    static constexpr uint32_t kRegisterBase = 0x40022000;
    static constexpr uint32_t kFlashBase = 0x08000000;
    static constexpr uint32_t kFlashSize = 0x10000;
    static constexpr uint32_t kPageSize = 0x400;
    static constexpr uint32_t kPageCount = kFlashSize / kPageSize;

    // Register offsets and bits.
    static constexpr uint32_t ACR = 0x00, KEYR = 0x04, SR = 0x0C, CR = 0x10, AR = 0x14, OBR = 0x1C;
    static constexpr uint32_t SR_BSY = 1u << 0, SR_PGERR = 1u << 2, SR_WRPRTERR = 1u << 4;
    static constexpr uint32_t CR_PG = 1u << 0, CR_PER = 1u << 1, CR_MER = 1u << 2,
                              CR_STRT = 1u << 6, CR_LOCK = 1u << 7;
    static constexpr uint32_t KEY1 = 0x45670123, KEY2 = 0xCDEF89AB;

    explicit FlashController(uint32_t optionBytes);

    uint32_t readRegister(uint32_t offset);
    void writeRegister(uint32_t offset, uint32_t value);
    uint32_t readArray(uint32_t offset, unsigned size) const;
    // False when the bus rejects the write: not in programming mode, or not one aligned word.
    bool writeArray(uint32_t offset, unsigned size, uint32_t value);

    bool locked() const { return (cr_ & CR_LOCK) != 0; }
    uint32_t acr() const { return acr_; }
    uint32_t cr() const { return cr_; }
    uint32_t sr() const { return sr_; }

    // Test controls.
    uint32_t busyPolls = 0; // SR reads that show BSY after an operation starts
    std::bitset<kPageCount> protectedPages;
    std::array<uint8_t, kFlashSize> array;
    std::vector<RegisterWrite> writes; // every register write, in order

private:
    void startErase();

    const uint32_t obr_;
    uint32_t acr_ = 0x30;
    uint32_t cr_ = CR_LOCK;
    uint32_t sr_ = 0;
    uint32_t ar_ = 0;
    uint32_t busyLeft_ = 0;
    bool keyAccepted_ = false; // first key seen, second expected
    bool keyLockout_ = false;  // a wrong key locks the controller until reset
};

class Watchdog {
public:
    static constexpr uint32_t kRegisterBase = 0x40003000;
    static constexpr uint32_t KR = 0x00, PR = 0x04, RLR = 0x08;

    // Option byte bit 2 clear: the watchdog runs from reset and cannot be stopped.
    explicit Watchdog(uint32_t optionBytes) : running_((optionBytes & 4) == 0) {}

    uint32_t readRegister(uint32_t offset) const;
    void writeRegister(uint32_t offset, uint32_t value);
    // One CPU instruction's worth of time; the counter ticks every 4 << PR of them.
    void tick();

    bool expired() const { return expired_; }

    std::vector<RegisterWrite> writes; // every write except reloads, in order

private:
    bool running_;
    bool expired_ = false;
    bool writeEnabled_ = false;
    uint32_t pr_ = 0;
    uint32_t rlr_ = 0xFFF;
    uint32_t counter_ = 0xFFF;
    uint32_t prescale_ = 0;
};

} // namespace zorn::test
