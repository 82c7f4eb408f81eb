/* Every memory space and pointer kind: data, idata (indirect, upper 128 bytes), pdata (MOVX @Ri
   paged through P2), xdata, code, bit variables, SFR bits, and generic pointers. */
#include <stdint.h>
#include <string.h>

#include "sim_done.h"

/* These declarations name SFR addresses directly: P1 at 0x90, its bit 1 at 0x91, and B at 0xF0. */
__sfr __at(0x90) P1;
__sbit __at(0x91) P1_1;
__sfr __at(0xF0) B_REG;

__data uint8_t small[8];
__idata uint8_t upper[40];
__pdata uint8_t paged[32];
__xdata uint8_t external[64];
__xdata uint8_t copies[3][16];
__bit flag_a, flag_b, flag_c;
__xdata uint8_t summary[8];
static __code const uint8_t kPattern[16] = {1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 121, 98, 219, 61};

/* Takes a generic pointer, so the same loop reads data, idata, pdata, xdata and code memory
   depending on what each call passes. */
static uint8_t sum_generic(const uint8_t *p, uint8_t n)
{
    uint8_t s = 0;
    while (n--)
        s += *p++;
    return s;
}

void main(void)
{
    uint8_t i;
    for (i = 0; i < sizeof small; i++)
        small[i] = i * 7;
    for (i = 0; i < sizeof upper; i++)
        upper[i] = (uint8_t)(i ^ 0xA5);
    for (i = 0; i < sizeof paged; i++)
        paged[i] = kPattern[i & 15] + i;
    /* i % 40 and i & 31 wrap the 64 indexes into the smaller upper and paged arrays. */
    for (i = 0; i < sizeof external; i++)
        external[i] = upper[i % sizeof upper] + paged[i & 31];
    memcpy(copies[0], kPattern, 16);
    memcpy(copies[1], external + 8, 16);
    memset(copies[2], 0x5C, 16);
    flag_a = 1;
    /* small[3] is 21, so flag_b is 1 and flag_c is 1 ^ 1 = 0. */
    flag_b = small[3] > 20;
    flag_c = flag_a ^ flag_b;
    P1 = 0x3C;
    /* Writing 0 to bit 1 leaves P1 at 0x3C, since that bit is already clear in 0x3C. */
    P1_1 = flag_c;
    B_REG = P1;
    summary[0] = sum_generic(small, sizeof small);
    summary[1] = sum_generic(upper, sizeof upper);
    summary[2] = sum_generic(paged, sizeof paged);
    summary[3] = sum_generic(external, sizeof external);
    summary[4] = sum_generic(kPattern, sizeof kPattern);
    /* With the flags above, this gives 1 | 2 | 0 = 3. */
    summary[5] = flag_a | flag_b << 1 | flag_c << 2;
    summary[6] = P1;
    summary[7] = B_REG;
    sim_done();
}
