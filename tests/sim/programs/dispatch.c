/* Control flow as compilers produce it: dense switch statements (jump tables through
   JMP @A+DPTR), function pointer tables, and a table-driven state machine in code memory. */
#include <stdint.h>

#include "sim_done.h"

__xdata uint8_t trace[200];
__xdata uint16_t totals[4];

static uint8_t classify(uint8_t c)
{
    switch (c & 15) {
    case 0: return 3;
    case 1: return 1;
    case 2: return 4;
    case 3: return 1;
    case 4: return 5;
    case 5: return 9;
    case 6: return 2;
    case 7: return 6;
    case 8: return 5;
    case 9: return 3;
    case 10: return 5;
    case 11: return 8;
    default: return 0;
    }
}

static uint16_t op_add(uint16_t a, uint8_t b) __reentrant { return a + b; }
static uint16_t op_sub(uint16_t a, uint8_t b) __reentrant { return a - b; }
static uint16_t op_xor(uint16_t a, uint8_t b) __reentrant { return a ^ (b * 257); }
static uint16_t op_rot(uint16_t a, uint8_t b) __reentrant { return (a << (b & 7)) | (a >> (16 - (b & 7))); }

typedef uint16_t (*operation)(uint16_t, uint8_t) __reentrant;
static __code const operation kOperations[4] = {op_add, op_sub, op_xor, op_rot};

/* Next state for (state, input bit): a detector for the bit pattern 1011. */
static __code const uint8_t kTransitions[5][2] = {{0, 1}, {2, 1}, {0, 3}, {2, 4}, {2, 1}};

void main(void)
{
    uint8_t i, state = 0, found = 0;
    uint16_t value = 0x1234;
    for (i = 0; i < 200; i++) {
        uint8_t c = (uint8_t)(i * 37 + 5);
        trace[i] = classify(c);
        value = kOperations[c & 3](value, c);
        state = kTransitions[state][c >> 7];
        if (state == 4)
            found++;
    }
    totals[0] = value;
    totals[1] = found;
    totals[2] = state;
    sim_done();
}
