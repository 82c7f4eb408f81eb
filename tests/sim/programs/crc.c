/* CRC-16/CCITT-FALSE bitwise and through a code-memory table (MOVC), CRC-32 bitwise, over a
   fixed text and a pseudo-random xdata buffer. */
#include <stdint.h>

#include "sim_done.h"

static __code const char kCheck[] = "123456789";

__xdata uint8_t buffer[512];
__xdata uint16_t table16[256];
__xdata struct {
    uint16_t check16;
    uint16_t bitwise16;
    uint16_t table16;
    uint32_t check32;
    uint32_t buffer32;
} results;

static uint16_t crc16_bitwise(const uint8_t __xdata *p, uint16_t n)
{
    uint16_t crc = 0xFFFF;
    while (n--) {
        uint8_t i;
        /* Each byte is xored into the high byte of the register. The eight shifts then apply the
           polynomial 0x1021 whenever the top bit leaves. */
        crc ^= (uint16_t)(*p++) << 8;
        for (i = 0; i < 8; i++)
            crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    }
    return crc;
}

static uint16_t crc16_code(const char __code *p, uint8_t n)
{
    uint16_t crc = 0xFFFF;
    while (n--) {
        uint8_t i;
        /* The uint8_t cast keeps a byte above 0x7F from spreading sign bits into the high byte if
           char is signed. Reading through a __code pointer fetches the text from code memory. */
        crc ^= (uint16_t)(uint8_t)(*p++) << 8;
        for (i = 0; i < 8; i++)
            crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
    }
    return crc;
}

static uint16_t crc16_table(const uint8_t __xdata *p, uint16_t n)
{
    uint16_t crc = 0xFFFF;
    while (n--)
        crc = (crc << 8) ^ table16[(uint8_t)(crc >> 8) ^ *p++];
    return crc;
}

/* The reflected CRC-32: each byte enters the low bits, the register shifts right with 0xEDB88320,
   and the result is inverted. The generic pointer lets main pass both the code text and the xdata
   buffer. */
static uint32_t crc32(const uint8_t *p, uint16_t n)
{
    uint32_t crc = 0xFFFFFFFFUL;
    while (n--) {
        uint8_t i;
        crc ^= *p++;
        for (i = 0; i < 8; i++)
            crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320UL : crc >> 1;
    }
    return ~crc;
}

void main(void)
{
    uint16_t i;
    uint16_t seed = 0xACE1;
    for (i = 0; i < sizeof buffer; i++) {
        /* A linear congruential step modulo 65536. The high byte of each state fills the buffer,
           so the 512 bytes are the same on every run. */
        seed = seed * 25173 + 13849;
        buffer[i] = seed >> 8;
    }
    for (i = 0; i < 256; i++) {
        /* Entry i is the register after byte i has gone through the same eight steps crc16_bitwise
           applies, starting from i << 8. */
        uint16_t c = i << 8;
        uint8_t b;
        for (b = 0; b < 8; b++)
            c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
        table16[i] = c;
    }
    /* "123456789" is the usual check text: CRC-16/CCITT-FALSE gives 0x29B1 and CRC-32 gives
       0xCBF43926. */
    results.check16 = crc16_code(kCheck, 9);
    results.bitwise16 = crc16_bitwise(buffer, sizeof buffer);
    /* The same buffer is hashed bitwise and by table, so the two results must be equal. */
    results.table16 = crc16_table(buffer, sizeof buffer);
    results.check32 = crc32((const uint8_t *)kCheck, 9);
    results.buffer32 = crc32(buffer, sizeof buffer);
    sim_done();
}
