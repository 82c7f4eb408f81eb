#pragma once
// Reading numbers from text the way the C library's atoi/strtol/strtoul do, but with results
// saturated at the 32-bit limits instead of depending on the width of `long`.

#include <cstdint>

// The value of one hexadecimal digit (0-9, a-f, A-F), or -1 for any other character.
int HexDigitValue(char ch);

// Optional leading blanks and sign, then digits of the base (16 also accepts a "0x" prefix) up
// to the first other character; no digits gives 0. Saturates at INT32_MIN / INT32_MAX.
int32_t ReadSigned(const char* szText, int nBase);

// As ReadSigned, but unsigned: a leading "-" gives the two's complement, magnitudes above
// UINT32_MAX saturate.
uint32_t ReadUnsigned(const char* szText, int nBase);

// Configuration numbers: when the text contains "0x" (looked for first) or else "0X", what follows
// the first occurrence is read as hexadecimal, otherwise the whole text as decimal.
int32_t ReadConfigSigned(const char* szText);
// The whole text (blanks around it allowed) as one configuration number: decimal with an optional
// sign, or hexadecimal after "0x". False when anything else is in it or it lies beyond 64 bits.
bool ReadConfigExact(const char* szText, int64_t& nValue);
uint32_t ReadConfigUnsigned(const char* szText);
