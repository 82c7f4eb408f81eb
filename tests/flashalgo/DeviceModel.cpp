/*
 * Simulates the flash controller and the watchdog as register files that the emulated CPU's bus
 * accesses drive. The flash controller logs every register write and ignores CR until the KEYR
 * unlock sequence succeeds. Erases and word programs complete at once, while SR shows BSY for
 * busyPolls further reads. Protected pages and non-erased words set SR error bits instead of
 * changing the array. The watchdog counts down from its reload value on each tick() call and
 * latches expired once the counter reaches zero.
 */
#include "DeviceModel.hpp"

#include <algorithm>

namespace zorn::test {

FlashController::FlashController(uint32_t optionBytes) : obr_(optionBytes) {
    array.fill(0xFF);
}

// Not const because each SR read made while an operation is pending uses up one busy poll. With
// busyPolls 2, the first two reads show BSY and the third does not.
uint32_t FlashController::readRegister(uint32_t offset) {
    switch (offset) {
    case ACR:
        return acr_;
    case SR:
        if (busyLeft_ > 0) {
            --busyLeft_;
            return sr_ | SR_BSY;
        }
        return sr_;
    case CR:
        return cr_;
    case AR:
        return ar_;
    case OBR:
        return obr_;
    default:
        return 0;
    }
}

void FlashController::writeRegister(uint32_t offset, uint32_t value) {
    writes.emplace_back(offset, value);
    switch (offset) {
    case ACR:
        acr_ = value;
        break;
    case KEYR:
        // Once the controller is unlocked, or after a lockout, key writes are ignored. Any value
        // other than the expected next key sets the lockout, and no register write clears it.
        if (!locked() || keyLockout_) {
            break;
        }
        if (!keyAccepted_ && value == KEY1) {
            keyAccepted_ = true;
        } else if (keyAccepted_ && value == KEY2) {
            keyAccepted_ = false;
            cr_ &= ~CR_LOCK;
        } else {
            keyLockout_ = true;
        }
        break;
    case SR:
        sr_ &= ~(value & (SR_PGERR | SR_WRPRTERR));
        break;
    case CR:
        if (locked()) {
            break; // CR ignores writes until unlocked
        }
        cr_ = value & (CR_PG | CR_PER | CR_MER | CR_LOCK); // STRT only triggers
        if ((value & CR_LOCK) != 0) {
            keyAccepted_ = false;
        } else if ((value & CR_STRT) != 0 && busyLeft_ == 0) {
            startErase();
        }
        break;
    case AR:
        ar_ = value;
        break;
    default:
        break;
    }
}

void FlashController::startErase() {
    uint32_t first = 0;
    uint32_t count = 0;
    if ((cr_ & CR_MER) != 0) {
        count = kPageCount;
    } else if ((cr_ & CR_PER) != 0 && ar_ - kFlashBase < kFlashSize) {
        first = (ar_ - kFlashBase) / kPageSize;
        count = 1;
    }
    for (uint32_t page = first; page < first + count; ++page) {
        if (protectedPages[page]) {
            sr_ |= SR_WRPRTERR; // nothing is erased when any page is protected
            count = 0;
        }
    }
    std::fill_n(array.begin() + first * kPageSize, count * kPageSize, uint8_t{0xFF});
    busyLeft_ = busyPolls;
}

uint32_t FlashController::readArray(uint32_t offset, unsigned size) const {
    uint32_t value = 0;
    // Offsets index the array, not bus addresses. Bytes past the end are skipped, so their places
    // in the result stay zero.
    for (unsigned i = 0; i < size && offset + i < kFlashSize; ++i) {
        value |= uint32_t{array[offset + i]} << (8 * i);
    }
    return value;
}

bool FlashController::writeArray(uint32_t offset, unsigned size, uint32_t value) {
    if ((cr_ & CR_PG) == 0 || size != 4 || offset % 4 != 0) {
        return false;
    }
    if (protectedPages[offset / kPageSize]) {
        sr_ |= SR_WRPRTERR;
    } else if (readArray(offset, 4) != 0xFFFFFFFF) {
        sr_ |= SR_PGERR;
    } else {
        for (unsigned i = 0; i < 4; ++i) {
            array[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    }
    // The bus still accepted the word when an error flag was set, so BSY is shown and the return
    // stays true.
    busyLeft_ = busyPolls;
    return true;
}

uint32_t Watchdog::readRegister(uint32_t offset) const {
    switch (offset) {
    case PR:
        return pr_;
    case RLR:
        return rlr_;
    default:
        return 0;
    }
}

void Watchdog::writeRegister(uint32_t offset, uint32_t value) {
    // A reload refreshes the counter and withdraws PR/RLR write access, and it is not logged.
    if (offset == KR && value == 0xAAAA) {
        counter_ = rlr_;
        writeEnabled_ = false;
        return;
    }
    writes.emplace_back(offset, value);
    switch (offset) {
    case KR:
        writeEnabled_ = value == 0x5555;
        running_ = running_ || value == 0xCCCC;
        break;
    case PR:
        if (writeEnabled_) {
            pr_ = value & 7;
        }
        break;
    case RLR:
        if (writeEnabled_) {
            rlr_ = value & 0xFFF;
        }
        break;
    default:
        break;
    }
}

void Watchdog::tick() {
    // The counter steps once every 4 << PR ticks, with PR above 6 treated as 6. At PR 0 that is 4
    // ticks per step, so the default reload of 0xFFF expires after 16380 ticks.
    if (!running_ || expired_ || ++prescale_ < (4u << std::min(pr_, 6u))) {
        return;
    }
    prescale_ = 0;
    expired_ = counter_ == 0 || --counter_ == 0;
}

} // namespace zorn::test
