/* Deep recursion with frames on the stack: Fibonacci, Ackermann, Towers of Hanoi, and a
   recursive descent evaluator over a code-memory expression. */
#include <stdint.h>

#include "sim_done.h"

__xdata uint16_t fib_results[14];
__xdata uint16_t ackermann_result;
__xdata uint16_t hanoi_moves;
__xdata uint8_t hanoi_log[64];
__xdata int16_t expression_value;

/* __reentrant keeps each call's arguments and locals on the stack, so nested calls do not
   overwrite each other. fib(13) = 233 is the largest value stored. */
static uint16_t fib(uint8_t n) __reentrant
{
    return n < 2 ? n : fib(n - 1) + fib(n - 2);
}

/* ackermann(2, 3) is 9, reached through many nested calls. */
static uint16_t ackermann(uint16_t m, uint16_t n) __reentrant
{
    if (m == 0)
        return n + 1;
    if (n == 0)
        return ackermann(m - 1, 1);
    return ackermann(m - 1, ackermann(m, n - 1));
}

static void hanoi(uint8_t n, uint8_t from, uint8_t to, uint8_t via) __reentrant
{
    if (n == 0)
        return;
    hanoi(n - 1, from, via, to);
    /* hanoi(6) makes 63 moves, so & 63 keeps the index within the 64-byte log without wrapping.
       Each entry puts from in the high nibble and to in the low one; the first is 0x12. */
    hanoi_log[hanoi_moves++ & 63] = (uint8_t)(from << 4 | to);
    hanoi(n - 1, via, to, from);
}

static __code const char kExpression[] = "(7*(3+4)-18/(1+2))*2-(5-(2*3))";
/* position is the cursor shared by factor, product and sum. main resets it to 0 before evaluating. */
static uint8_t position;

/* Declared ahead because factor calls sum for a parenthesised part, which makes the three
   functions mutually recursive. */
static int16_t sum(void) __reentrant;

static int16_t factor(void) __reentrant
{
    int16_t v = 0;
    if (kExpression[position] == '(') {
        position++;
        v = sum();
        /* Steps over the closing parenthesis without checking it. */
        position++; /* ')' */
        return v;
    }
    /* Reads a multi-digit decimal number. */
    while (kExpression[position] >= '0' && kExpression[position] <= '9')
        v = v * 10 + (kExpression[position++] - '0');
    return v;
}

static int16_t product(void) __reentrant
{
    int16_t v = factor();
    for (;;) {
        char op = kExpression[position];
        if (op == '*') {
            position++;
            v *= factor();
        } else if (op == '/') {
            position++;
            /* Integer division truncates; here 18 / (1+2) is 6. */
            v /= factor();
        } else {
            return v;
        }
    }
}

/* sum calls product, which calls factor, so * and / bind tighter than + and -. The expression
   evaluates to (49 - 6) * 2 - (5 - 6) = 87. */
static int16_t sum(void) __reentrant
{
    int16_t v = product();
    for (;;) {
        char op = kExpression[position];
        if (op == '+') {
            position++;
            v += product();
        } else if (op == '-') {
            position++;
            v -= product();
        } else {
            return v;
        }
    }
}

void main(void)
{
    uint8_t i;
    for (i = 0; i < 14; i++)
        fib_results[i] = fib(i);
    ackermann_result = ackermann(2, 3);
    hanoi(6, 1, 3, 2);
    position = 0;
    expression_value = sum();
    sim_done();
}
