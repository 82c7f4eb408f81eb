/* Device description record of the Vltch7730 on-chip flash: 64 KiB of 1 KiB sectors. */
#include "FlashOS.h"

__attribute__((section("DevDscr"), used)) const struct FlashDevice FlashDevice = {
    FLASH_DRV_VERS,
    "Vltch7730",
    ONCHIP,
    0x08000000, /* DevAdr */
    0x00010000, /* szDev */
    1024,       /* szPage */
    0,          /* Res */
    0xFF,       /* valEmpty */
    300,        /* toProg */
    1000,       /* toErase */
    {
        {0x400, 0x000000},
        {SECTOR_END},
    },
};
