/* Leaves known values in both xdata windows and in register bank 2, then spins, so a debugger
   can check what it reads against what the program did. */
#include <8051.h>

__xdata __at(0x0040) unsigned char lowWindow[4];
__xdata __at(0x4020) unsigned char systemWindow[4];

void spin(void)
{
    for (;;) {
    }
}

void main(void)
{
    lowWindow[0] = 0x11;
    lowWindow[1] = 0x22;
    lowWindow[2] = 0x33;
    lowWindow[3] = 0x44;
    systemWindow[0] = 0xA1;
    systemWindow[1] = 0xB2;
    PSW = 0x10; /* register bank 2 */
    __asm
        mov r3, #0x5a
        mov a, #0xa5
        mov b, #0x3c
        mov dptr, #0x1234
    __endasm;
    spin();
}
