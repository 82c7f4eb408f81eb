/* A program for the source-level debugger's tests: every kind of variable the debugger shows,
 * set to constants the tests expect, and a small call chain for the call stack. */
#include <8051.h>

struct point {
    int x;
    int y;
};

union word {
    unsigned int w;
    unsigned char b[2];
};

struct flags {
    unsigned int low : 3;
    unsigned int high : 5;
};

struct point origin = {3, -4};
int table[3] = {1, 2, 3};
int grid[2][3] = {{1, 2, 3}, {4, 5, 6}};
__xdata long big = 100000;
__xdata struct point far_point;
float ratio = 1.5;
char letter = 'A';
__bit flag;
static unsigned char counter;
__idata unsigned char ibuf[4] = {9, 8, 7, 6};
__code const char greeting[] = "Hi";
__xdata int *xptr;
char *gptr;
union word word;
struct flags bits;

int add(int a, int b)
{
    int sum = a + b;
    return sum;
}

int scale(struct point *p, int k)
{
    p->x = p->x * k;
    p->y = add(p->y, k);
    return p->x;
}

void main(void)
{
    int result;
    unsigned char i;
    far_point.x = 10;
    far_point.y = 20;
    xptr = &far_point.y;
    gptr = &letter;
    word.w = 0x1234;
    bits.low = 5;
    bits.high = 17;
    flag = 1;
    counter = 7;
    result = scale(&origin, 2);
    for (i = 0; i < 3; i++) {
        int doubled = table[i] * 2;
        table[i] = doubled;
    }
    counter = result;
    for (;;)
        ;
}
