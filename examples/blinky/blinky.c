/*
 * Blinky for the KM40xx family: toggles P1.0 and, between toggles, fills a table in xdata with
 * Fibonacci numbers and a running CRC-16/CCITT-FALSE over them, so a debugger reading xdata sees
 * the program working. Built with `sdcc -mmcs51`.
 */
#include <8051.h>

#define TABLE_SIZE 16

/* Results where a debugger finds them: xdata 0x0100. */
__xdata __at(0x0100) unsigned int fib[TABLE_SIZE];
__xdata __at(0x0140) unsigned int crc;
__xdata __at(0x0142) unsigned char rounds;

static unsigned int crc16_update(unsigned int value, unsigned char byte)
{
    unsigned char bit;
    value ^= (unsigned int)byte << 8;
    for (bit = 0; bit < 8; ++bit) {
        value = (value & 0x8000) ? (value << 1) ^ 0x1021 : value << 1;
    }
    return value;
}

static void delay(unsigned int count)
{
    while (count--) {
        __asm nop __endasm;
    }
}

void main(void)
{
    unsigned char i;
    rounds = 0;
    for (;;) {
        fib[0] = 0;
        fib[1] = 1;
        for (i = 2; i < TABLE_SIZE; ++i) {
            fib[i] = fib[i - 1] + fib[i - 2];
        }
        crc = 0xFFFF;
        for (i = 0; i < TABLE_SIZE; ++i) {
            crc = crc16_update(crc, fib[i] >> 8);
            crc = crc16_update(crc, fib[i] & 0xFF);
        }
        ++rounds;
        P1_0 = !P1_0;
        delay(1000);
    }
}
