/*
 * The program the debug adapter tests debug: a nested struct at a known xdata address, a call
 * with line information, a greeting on the serial port (mode 1, Timer 1) and an endless loop
 * that keeps the target busy. The tests find lines by the markers in the comments.
 */
#include <8051.h>

struct point {
    int x;
    int y;
};

struct shape {
    unsigned char kind;
    struct point corner[2];
};

__xdata __at(0x0100) struct shape box;
int total;
volatile unsigned long spins;

static void uart_send(char c)
{
    SBUF = c;
    while (!TI)
        ;
    TI = 0;
}

static void say(const char *text)
{
    while (*text)
        uart_send(*text++);
}

int area(void)
{
    int width = box.corner[1].x - box.corner[0].x; /* AREA_WIDTH */
    int height = box.corner[1].y - box.corner[0].y; /* AREA_HEIGHT */
    return width * height;
}

void main(void)
{
    TMOD = 0x20;
    TH1 = 0xFD;
    TL1 = 0xFD;
    SCON = 0x50;
    TR1 = 1;
    box.kind = 3; /* MAIN_FIRST */
    box.corner[0].x = 1;
    box.corner[0].y = 2;
    box.corner[1].x = 4;
    box.corner[1].y = 6;
    say("dap\r\n");
    total = area(); /* MAIN_CALL */
    total += 1; /* MAIN_AFTER */
    for (;;)
        ++spins; /* MAIN_LOOP */
}
