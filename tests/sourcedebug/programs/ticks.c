/* A program for the source-level debugger's tests: timer 0 interrupts main's waiting loop, and
 * its handler calls a function, so the call stack runs through the interrupt. */
#include <8051.h>

volatile unsigned char ticks;
volatile unsigned char last_tick;
volatile unsigned int waited;
unsigned char done;

void note_tick(unsigned char tick)
{
    last_tick = tick;
}

void timer0_isr(void) __interrupt(1)
{
    ticks++;
    note_tick(ticks);
}

void main(void)
{
    TMOD = 0x02; /* timer 0 in mode 2: an interrupt every 256 cycles */
    TH0 = 0;
    ET0 = 1;
    EA = 1;
    TR0 = 1;
    while (ticks < 3) waited++;
    TR0 = 0;
    done = ticks;
    for (;;)
        ;
}
