/*
 * Blinky for the KM40xx family. It greets on the serial port (mode 1, 4800 baud from Timer 1 at
 * a 12 MHz clock), blinks P1.0 from a 1 ms Timer 0 interrupt, echoes what it receives, and in
 * its main loop fills a table in xdata with Fibonacci numbers and a running CRC-16/CCITT-FALSE
 * over them, so a debugger reading xdata sees the program working. Built with `sdcc -mmcs51`.
 */
#include <8051.h>

#define TABLE_SIZE 16

/* Results where a debugger finds them: xdata 0x0100. */
__xdata __at(0x0100) unsigned int fib[TABLE_SIZE];
__xdata __at(0x0140) unsigned int crc;
__xdata __at(0x0142) unsigned char rounds;
/* Milliseconds since start, counted by the Timer 0 interrupt. */
__xdata __at(0x0144) volatile unsigned long milliseconds;

#define TIMER0_RELOAD (65536u - 1000u) /* 1000 machine cycles: 1 ms at 12 MHz */
#define BLINK_MS 250

static const char greeting[] = "Hello from the KM40xx blinky!\r\n";

void timer0_isr(void) __interrupt(1)
{
    static unsigned int blink;
    TH0 = TIMER0_RELOAD >> 8;
    TL0 = TIMER0_RELOAD & 0xFF;
    ++milliseconds;
    if (++blink == BLINK_MS) {
        blink = 0;
        P1_0 = !P1_0;
    }
}

static void uart_send(char c)
{
    SBUF = c;
    while (!TI)
        ;
    TI = 0;
}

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
    const char *p;
    rounds = 0;
    milliseconds = 0;

    TMOD = 0x21; /* Timer 1: 8-bit auto-reload baud clock; Timer 0: 16-bit tick */
    TH1 = 0xF3;  /* 12 MHz / 192 / 13 = 4808 baud with SMOD */
    TL1 = 0xF3;
    PCON |= 0x80;
    SCON = 0x50; /* mode 1, receiver on */
    TR1 = 1;
    TH0 = TIMER0_RELOAD >> 8;
    TL0 = TIMER0_RELOAD & 0xFF;
    ET0 = 1;
    EA = 1;
    TR0 = 1;
    for (p = greeting; *p; ++p) {
        uart_send(*p);
    }

    for (;;) {
        if (RI) {
            RI = 0;
            uart_send(SBUF);
        }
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
        delay(1000);
    }
}
