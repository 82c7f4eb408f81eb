/* Calls tick() forever; tick() counts its calls in xdata 0x0200, where a debugger can watch. */
__xdata __at(0x0200) volatile unsigned char ticks;

void tick(void)
{
    ++ticks;
}

void main(void)
{
    ticks = 0;
    for (;;) {
        tick();
    }
}
