/* The serial port in mode 1 with Timer 1 as its baud-rate generator (mode 2, SMOD set),
   transmitting by polling TI. */
#include <8052.h>
#include <stdint.h>

#include "sim_done.h"

static const char message[] = "Hello from the polled UART\r\n";
__xdata uint8_t sent;

void main(void)
{
    const char *p;
    TMOD = 0x20;
    TH1 = 0xFE;
    TL1 = 0xFE;
    PCON |= 0x80;       /* SMOD: 16 overflows a bit */
    SCON = 0x50;        /* mode 1, receiver enabled */
    TR1 = 1;
    for (p = message; *p; ++p) {
        SBUF = *p;
        while (!TI)
            ;
        TI = 0;
        ++sent;
    }
    sim_done();
}
