/* Erase and program the Vltch7730 on-chip flash through its flash controller. The image is
 * position independent: the host loads it anywhere in RAM and points R9 at PrgData. */
#include "FlashOS.h"

typedef struct {
    volatile uint32_t ACR;
    volatile uint32_t KEYR;
    volatile uint32_t reserved08;
    volatile uint32_t SR;
    volatile uint32_t CR;
    volatile uint32_t AR;
    volatile uint32_t reserved18;
    volatile uint32_t OBR;
} FlashController;

typedef struct {
    volatile uint32_t KR;
    volatile uint32_t PR;
    volatile uint32_t RLR;
} Watchdog;

#define FLASH ((FlashController*)0x40022000)
#define IWDG ((Watchdog*)0x40003000)

#define FLASH_KEY1 0x45670123u
#define FLASH_KEY2 0xCDEF89ABu

#define SR_BSY (1u << 0)
#define SR_PGERR (1u << 2)
#define SR_WRPRTERR (1u << 4)

#define CR_PG (1u << 0)
#define CR_PER (1u << 1)
#define CR_MER (1u << 2)
#define CR_STRT (1u << 6)
#define CR_LOCK (1u << 7)

#define OBR_WDG_SW (1u << 2)

#define KR_ACCESS 0x5555u
#define KR_RELOAD 0xAAAAu

/* An unaligned host buffer is fine: Cortex-M3 loads unaligned words in hardware. */
typedef uint32_t __attribute__((aligned(1))) UnalignedWord;

/* Kept in PrgData proper (not .bss) so the host gets it as loadable bytes. */
__attribute__((section(".data.base_adr"))) uint32_t base_adr;

int Init(uint32_t adr, uint32_t clk, uint32_t fnc) {
    (void)clk;
    (void)fnc;
    base_adr = adr & ~0x7FFFFu;
    FLASH->ACR = 0;
    FLASH->KEYR = FLASH_KEY1;
    FLASH->KEYR = FLASH_KEY2;
    /* A hardware-started watchdog cannot be stopped: give it its longest period so the
     * programming loop, which does not reload it, gets through a page. */
    if ((FLASH->OBR & OBR_WDG_SW) == 0) {
        IWDG->KR = KR_ACCESS;
        IWDG->PR = 6;
        IWDG->RLR = 0xFFF;
    }
    /* A wrong key sequence earlier locks the controller until reset; erasing would then
     * silently do nothing, so say so here. */
    return (FLASH->CR & CR_LOCK) != 0;
}

int UnInit(uint32_t fnc) {
    (void)fnc;
    FLASH->CR |= CR_LOCK;
    return 0;
}

/* Returns 1 and clears the error flags when the last operation failed. */
static int takeErrors(void) {
    uint32_t status = FLASH->SR;
    if (status & (SR_PGERR | SR_WRPRTERR)) {
        FLASH->SR = status | SR_PGERR | SR_WRPRTERR;
        return 1;
    }
    return 0;
}

/* Starts the erase selected by modeBit and waits for it, reloading the watchdog all along:
 * an erase can outlast the watchdog's period. A refused erase (write-protected sector) is
 * reported, not passed off as done. */
static int runErase(uint32_t modeBit) {
    FLASH->CR |= CR_STRT;
    while (FLASH->SR & SR_BSY) {
        IWDG->KR = KR_RELOAD;
    }
    FLASH->CR &= ~modeBit;
    return takeErrors();
}

int EraseChip(void) {
    FLASH->CR |= CR_MER;
    return runErase(CR_MER);
}

int EraseSector(uint32_t adr) {
    FLASH->CR |= CR_PER;
    FLASH->AR = adr;
    return runErase(CR_PER);
}

int ProgramPage(uint32_t adr, uint32_t sz, unsigned char* buf) {
    volatile uint32_t* dst = (volatile uint32_t*)adr;
    volatile uint32_t* const end = (volatile uint32_t*)(adr + ((sz + 3) & ~3u));
    const UnalignedWord* src = (const UnalignedWord*)buf;
    if (dst == end) {
        return 0;
    }
    do {
        FLASH->CR |= CR_PG;
        *dst++ = *src++;
        __asm volatile("nop"); /* BSY rises one cycle after the store */
        while (FLASH->SR & SR_BSY) {
        }
        FLASH->CR &= ~CR_PG;
        if (takeErrors()) {
            return 1;
        }
    } while (dst != end);
    return 0;
}
