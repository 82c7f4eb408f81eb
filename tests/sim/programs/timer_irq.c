/* Timer 0 (mode 1, low priority) and Timer 1 (mode 2, high priority) interrupts. The Timer 0
   handler runs long enough for Timer 1 to interrupt it: a nested interrupt. */
#include <8052.h>
#include <stdint.h>

#include "sim_done.h"

__xdata volatile uint16_t t0_ticks, t1_ticks, nested, t1_in_main;
__xdata volatile uint8_t in_t0;
__xdata uint8_t trace[64];
__xdata volatile uint8_t trace_len;

void t0_isr(void) __interrupt(1)
{
    uint8_t i;
    TH0 = 0xFC;
    TL0 = 0x00;
    in_t0 = 1;
    if (trace_len < sizeof trace)
        trace[trace_len++] = 0x10;
    for (i = 0; i < 60; i++)
        ;
    ++t0_ticks;
    in_t0 = 0;
}

void t1_isr(void) __interrupt(3)
{
    ++t1_ticks;
    if (in_t0)
        ++nested;
    else
        ++t1_in_main;
    if (trace_len < sizeof trace)
        trace[trace_len++] = in_t0 ? 0x31 : 0x30;
}

void main(void)
{
    TMOD = 0x21;      /* T1 mode 2, T0 mode 1 */
    TH0 = 0xFC;
    TL0 = 0x00;
    TH1 = 0x00;
    TL1 = 0x00;
    PT1 = 1;          /* Timer 1 high priority */
    ET0 = 1;
    ET1 = 1;
    EA = 1;
    TR0 = 1;
    TR1 = 1;
    while (t0_ticks < 20)
        ;
    EA = 0;
    TR0 = 0;
    TR1 = 0;
    sim_done();
}
