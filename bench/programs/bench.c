/* CPU-heavy workload for timing the 8051 core against ucsim: a sieve, CRC-32, a sort and
   32-bit arithmetic, repeated. Ends by calling sim_done(). Built with WITH_PERIPHERALS, the same
   work runs under Timer 0, 1 and 2 interrupts at two priority levels while the serial port
   transmits from its interrupt. */
#include <8052.h>
#include <stdint.h>

#define ROUNDS 20
#define PRIMES_UP_TO 4000
#define SORT_COUNT 80

__xdata uint8_t composite[PRIMES_UP_TO / 8 + 1];
__xdata uint8_t buffer[256];
__xdata int16_t values[SORT_COUNT];
__xdata uint32_t results[4];

void sim_done(void)
{
    for (;;)
        ;
}

static uint16_t sieve(void)
{
    uint16_t i, j, count = 0;
    for (i = 0; i < sizeof composite; i++)
        composite[i] = 0;
    for (i = 2; i < PRIMES_UP_TO; i++) {
        if (composite[i >> 3] & (1 << (i & 7)))
            continue;
        count++;
        for (j = i + i; j < PRIMES_UP_TO; j += i)
            composite[j >> 3] |= 1 << (j & 7);
    }
    return count;
}

static uint32_t crc32(void)
{
    uint32_t crc = 0xFFFFFFFFUL;
    uint16_t n;
    for (n = 0; n < sizeof buffer; n++) {
        uint8_t k;
        crc ^= buffer[n];
        for (k = 0; k < 8; k++)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320UL : crc >> 1;
    }
    return ~crc;
}

static void bubble_sort(void)
{
    uint8_t i, j;
    for (i = 0; i < SORT_COUNT - 1; i++)
        for (j = 0; j < SORT_COUNT - 1 - i; j++)
            if (values[j] > values[j + 1]) {
                int16_t t = values[j];
                values[j] = values[j + 1];
                values[j + 1] = t;
            }
}

#ifdef WITH_PERIPHERALS
__xdata volatile uint16_t interrupts[4];

void timer0_isr(void) __interrupt(1)
{
    ++interrupts[0];
}

void timer1_isr(void) __interrupt(3)
{
    ++interrupts[1];
}

void serial_isr(void) __interrupt(4)
{
    TI = 0;
    SBUF = (uint8_t)++interrupts[2];
}

void timer2_isr(void) __interrupt(5)
{
    TF2 = 0;
    ++interrupts[3];
}

/* Timer 0 every 1000 cycles, Timer 1 every 256 (high priority, also the baud clock), Timer 2
   every 500, the serial port sending a byte every 320 cycles. */
static void start_peripherals(void)
{
    TMOD = 0x21;
    TH0 = 0xFC;
    TH1 = 0x00;
    RCAP2H = 0xFE;
    RCAP2L = 0x0C;
    PCON |= 0x80;
    SCON = 0x50;
    PT1 = 1;
    IE = 0xBA; /* EA, ET2, ES, ET1, ET0 */
    TR0 = 1;
    TR1 = 1;
    TR2 = 1;
    SBUF = 0;
}
#endif

void main(void)
{
    uint8_t round;
    uint16_t i;
    uint32_t seed = 1;
#ifdef WITH_PERIPHERALS
    start_peripherals();
#endif
    for (round = 0; round < ROUNDS; round++) {
        for (i = 0; i < sizeof buffer; i++) {
            seed = seed * 1664525UL + 1013904223UL;
            buffer[i] = (uint8_t)(seed >> 24);
        }
        for (i = 0; i < SORT_COUNT; i++)
            values[i] = (int16_t)(buffer[i] * 131 - buffer[i + 1] * 257);
        results[0] += sieve();
        results[1] ^= crc32();
        bubble_sort();
        results[2] += values[0] - values[SORT_COUNT - 1];
        results[3] += seed / 12345UL + seed % 977UL;
    }
    sim_done();
}
