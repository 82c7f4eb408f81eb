/* Timer 2: 16-bit auto-reload with its interrupt at high priority beside a low-priority
   Timer 0 interrupt, then the capture mode (no T2EX pin) as a plain 16-bit timer polled. */
#include <8052.h>
#include <stdint.h>

#include "sim_done.h"

__xdata volatile uint16_t t2_ticks, t0_ticks;
__xdata uint8_t result[8];

void t0_isr(void) __interrupt(1)
{
    ++t0_ticks;
}

void t2_isr(void) __interrupt(5)
{
    TF2 = 0;
    ++t2_ticks;
}

void main(void)
{
    RCAP2H = 0xFF;
    RCAP2L = 0x00;
    TH2 = 0xFF;
    TL2 = 0x00;
    TMOD = 0x02;        /* Timer 0 mode 2, every 200 cycles */
    TH0 = 0x38;
    TL0 = 0x38;
    PT2 = 1;
    ET2 = 1;
    ET0 = 1;
    EA = 1;
    TR0 = 1;
    TR2 = 1;            /* T2CON = auto-reload */
    while (t2_ticks < 30)
        ;
    EA = 0;
    TR2 = 0;
    TR0 = 0;
    result[0] = TH2;
    result[1] = TL2;

    T2CON = 0x01;       /* capture mode: counts through 0xFFFF to 0 */
    TH2 = 0xFF;
    TL2 = 0xE0;
    TR2 = 1;
    while (!TF2)
        ;
    TR2 = 0;
    TF2 = 0;
    result[2] = TH2;
    result[3] = TL2;
    sim_done();
}
