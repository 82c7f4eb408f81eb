/* An endless loop with known stops for run-control tests: tick() counts calls, pair() holds two
   labelled instructions back to back, and every pass of the loop adds 3 to hits. */
#include <8051.h>

__data __at(0x30) volatile unsigned char hits;

void tick(void)
{
    hits++;
}

void pair(void)
{
    __asm
    _pair_first::
        inc _hits
    _pair_second::
        inc _hits
    __endasm;
}

void main(void)
{
    hits = 0;
    for (;;) {
        tick();
        pair();
    }
}
