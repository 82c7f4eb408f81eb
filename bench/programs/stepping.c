/* What the debugger benchmark steps through: a long line of straight code, a line that calls a
 * function, and the loop around them. */

volatile int a, b, c, d;

int spread(int x)
{
    int i;
    int sum = 0;
    for (i = 0; i < 8; i++) {
        sum += x;
    }
    return sum;
}

void main(void)
{
    for (;;) {
        a = b + 1; b = a ^ 0x55; c = a - b; d = c + a; a = d << 1; b = a | c; c = b & 15; d = a + b + c;
        a = spread(b);
    }
}
