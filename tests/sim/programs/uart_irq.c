/* Interrupt-driven transmit: the serial interrupt (high priority) feeds SBUF from a buffer
   while a low-priority Timer 0 interrupt runs; Timer 1 makes the baud rate. SMOD is set: s51
   takes 16 Timer 1 overflows a bit also with SMOD clear, where the 8051 takes 32. */
#include <8052.h>
#include <stdint.h>

#include "sim_done.h"

static const char message[] = "Interrupt-driven UART, Timer 1 baud\r\n";
__xdata volatile uint8_t next_char, done_sending;
__xdata volatile uint16_t t0_ticks, tx_interrupts;

void t0_isr(void) __interrupt(1)
{
    ++t0_ticks;
}

void serial_isr(void) __interrupt(4)
{
    if (TI) {
        TI = 0;
        ++tx_interrupts;
        if (message[next_char])
            SBUF = message[next_char++];
        else
            done_sending = 1;
    }
}

void main(void)
{
    TMOD = 0x22;        /* Timer 1 and Timer 0 in mode 2 */
    TH1 = 0xFF;
    TL1 = 0xFF;
    PCON |= 0x80;
    SCON = 0x50;
    TH0 = 0x00;
    TL0 = 0x00;
    PS = 1;
    ES = 1;
    ET0 = 1;
    TR1 = 1;
    TR0 = 1;
    EA = 1;
    next_char = 1;
    SBUF = message[0];
    while (!done_sending)
        ;
    EA = 0;
    TR0 = 0;
    TR1 = 0;
    sim_done();
}
