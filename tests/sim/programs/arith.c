/* Integer and floating arithmetic through the compiler's library: 8/16/32-bit multiply, divide
   and modulo, signed and unsigned, shifts, BCD packing and single-precision float. */
#include <stdint.h>

#include "sim_done.h"

/* Every result is left in xdata so the harness can compare it between simulators once sim_done is
   reached. */
__xdata int32_t signed32[12];
__xdata uint32_t unsigned32[12];
__xdata int16_t signed16[8];
__xdata uint8_t bcd[8];
__xdata float floats[6];
__xdata int16_t float_ints[3];

/* Packs a value below 100 as two decimal digits, one per nibble: 59 becomes 0x59. The loop in main
   feeds it 7, 20, 33 and so on up to 98. */
static uint8_t to_bcd(uint8_t v)
{
    return (uint8_t)((v / 10) << 4 | (v % 10));
}

/* Inputs the compiler cannot fold away. */
__xdata volatile int32_t in_a = -123456789L, in_b = 98765L;
__xdata volatile uint32_t in_u = 0xF00DCAFEUL, in_v = 0x1234UL;
__xdata volatile int16_t in_x = -30000, in_y = 1234;
__xdata volatile float in_f = 3.25f, in_g = -0.125f;

void main(void)
{
    int32_t a = in_a, b = in_b;
    uint32_t u = in_u, v = in_v;
    int16_t x = in_x, y = in_y;
    float f = in_f, g = in_g;
    uint8_t i;

    signed32[0] = a * b;
    signed32[1] = a / b;
    signed32[2] = a % b;
    signed32[3] = b / -7;
    signed32[4] = a >> 5;
    signed32[5] = a << 3;
    signed32[6] = -a;
    signed32[7] = a + b * 3;
    /* x is widened before the multiply, so -30000 * 1234 = -37020000 is computed in 32 bits rather
       than overflowing 16. */
    signed32[8] = (int32_t)x * y;
    signed32[9] = a < b;
    signed32[10] = (a ^ b) & 0x7FFF00FFL;
    signed32[11] = a - (b | 0x0F0F);
    unsigned32[0] = u * v;
    unsigned32[1] = u / v;
    unsigned32[2] = u % v;
    unsigned32[3] = u >> 13;
    unsigned32[4] = u << 7;
    unsigned32[5] = u + v;
    unsigned32[6] = u - v * v;
    unsigned32[7] = u / 10;
    unsigned32[8] = u % 1000;
    unsigned32[9] = (u > v) + (u == v) * 2;
    unsigned32[10] = ~u;
    unsigned32[11] = (uint32_t)(uint16_t)y * 54321U;
    signed16[0] = x / y;
    signed16[1] = x % y;
    signed16[2] = x * 3;
    signed16[3] = x >> 3;
    /* The unsigned cast makes this a logical shift: -30000 is 0x8AD0, and shifting gives 0x115A
       (4442). signed16[3] keeps the sign and gets -3750. */
    signed16[4] = (int16_t)((uint16_t)x >> 3);
    signed16[5] = y / -5;
    /* The low byte of 1234 is 0xD2, which is -46 as int8_t; times -7 gives 322. */
    signed16[6] = (int8_t)y * (int8_t)-7;
    /* (uint8_t)1234 is 210, and 210 / 9 gives 23. */
    signed16[7] = (uint8_t)y / (uint8_t)9;
    for (i = 0; i < 8; i++)
        bcd[i] = to_bcd((uint8_t)(i * 13 + 7));
    floats[0] = f + g;
    floats[1] = f * g;
    floats[2] = f / g;
    floats[3] = f - 1000.5f;
    floats[4] = (float)a;
    floats[5] = (float)x / 7.0f;
    /* 3.25 * 100 gives 325, which fits int16_t. */
    float_ints[0] = (int16_t)(f * 100.0f);
    float_ints[1] = (int16_t)(floats[5]);
    float_ints[2] = f > g;
    sim_done();
}
