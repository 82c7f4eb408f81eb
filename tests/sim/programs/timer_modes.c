/* Timers 0 and 1 polled in every mode: 13-bit mode 0, 16-bit mode 1, 8-bit auto-reload
   mode 2, Timer 0 split in two by mode 3, the gate opened and closed by the INT0 pin's latch,
   and counter mode, whose idle input never counts. */
#include <8052.h>
#include <stdint.h>

#include "sim_done.h"

__xdata uint8_t result[32];

static void wait_tf0(void)
{
    while (!TF0)
        ;
    TF0 = 0;
}

void main(void)
{
    uint8_t n = 0, i;

    TMOD = 0x00;            /* mode 0: TH0 counts every 32 cycles */
    TH0 = 0xFE;
    TL0 = 0xF0;             /* upper bits of TL0 are dropped at the first prescaler wrap */
    TR0 = 1;
    wait_tf0();
    TR0 = 0;
    result[n++] = TH0;
    result[n++] = TL0;

    TMOD = 0x01;            /* mode 1 */
    TH0 = 0xFF;
    TL0 = 0x80;
    TR0 = 1;
    wait_tf0();
    TR0 = 0;
    result[n++] = TH0;
    result[n++] = TL0;

    TMOD = 0x02;            /* mode 2: three overflows */
    TH0 = 0xF0;
    TL0 = 0xF0;
    TR0 = 1;
    for (i = 0; i < 3; i++)
        wait_tf0();
    TR0 = 0;
    result[n++] = TL0;

    TMOD = 0x03;            /* mode 3: TL0 with TR0/TF0, TH0 with TR1/TF1 */
    TL0 = 0xC0;
    TH0 = 0x80;
    TR0 = 1;
    TR1 = 1;
    wait_tf0();
    while (!TF1)
        ;
    TF1 = 0;
    TR0 = 0;
    TR1 = 0;
    result[n++] = TH0;
    result[n++] = TL0;

    TMOD = 0x09;            /* gate: runs only while INT0 is high */
    TH0 = 0;
    TL0 = 0;
    P3_2 = 0;
    TR0 = 1;
    for (i = 0; i < 10; i++)
        ;
    result[n++] = TL0;      /* still 0: the gate is closed */
    P3_2 = 1;
    IE0 = 0;                /* ucsim latches INT0 from the low pin; the core keeps it idle */
    for (i = 0; i < 10; i++)
        ;
    TR0 = 0;
    result[n++] = TL0;

    TMOD = 0x50;            /* Timer 1 as a counter of its idle input, mode 1 */
    TH1 = 0x12;
    TL1 = 0x34;
    TR1 = 1;
    for (i = 0; i < 10; i++)
        ;
    TR1 = 0;
    result[n++] = TH1;
    result[n++] = TL1;

    TMOD = 0x10;            /* Timer 1 mode 1 */
    TH1 = 0xFF;
    TL1 = 0xF0;
    TR1 = 1;
    while (!TF1)
        ;
    TR1 = 0;
    TF1 = 0;
    result[n++] = TL1;
    sim_done();
}
