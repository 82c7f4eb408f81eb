/* Interface between a host debugger and a flash programming algorithm: the device description
 * record the host reads from the image, and the entry points it calls. */
#ifndef FLASHOS_H
#define FLASHOS_H

#include <stdint.h>

#define VERS 1
#define FLASH_DRV_VERS (0x0100 + VERS)

/* Device types */
#define UNKNOWN 0
#define ONCHIP 1
#define EXT8BIT 2
#define EXT16BIT 3
#define EXT32BIT 4
#define EXTSPI 5

#define SECTOR_NUM 512 /* sector table entries */
#define PAGE_MAX 65536 /* bytes per ProgramPage call */

struct FlashSectors {
    uint32_t szSector;   /* bytes per sector */
    uint32_t AddrSector; /* offset of the first sector of this size from DevAdr */
};

/* Closes the sector table. */
#define SECTOR_END 0xFFFFFFFF, 0xFFFFFFFF

struct FlashDevice {
    uint16_t Vers;     /* FLASH_DRV_VERS */
    char DevName[128]; /* zero-padded */
    uint16_t DevType;  /* ONCHIP, EXT8BIT, ... */
    uint32_t DevAdr;   /* device base address */
    uint32_t szDev;    /* device size in bytes */
    uint32_t szPage;   /* bytes per ProgramPage call */
    uint32_t Res;      /* reserved, 0 */
    uint8_t valEmpty;  /* content of erased flash */
    uint32_t toProg;   /* host time-out for one ProgramPage call, ms */
    uint32_t toErase;  /* host time-out for one sector erase, ms */
    struct FlashSectors sectors[SECTOR_NUM];
};

_Static_assert(sizeof(struct FlashDevice) == 4256, "FlashDevice record size");
_Static_assert(__builtin_offsetof(struct FlashDevice, toProg) == 152, "FlashDevice layout");
_Static_assert(__builtin_offsetof(struct FlashDevice, sectors) == 160, "FlashDevice layout");

/* Entry points; each returns 0 on success. */
int Init(uint32_t adr, uint32_t clk, uint32_t fnc);
int UnInit(uint32_t fnc);
int EraseChip(void);
int EraseSector(uint32_t adr);
int ProgramPage(uint32_t adr, uint32_t sz, unsigned char* buf);

#endif
