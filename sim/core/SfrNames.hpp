#pragma once
// The SFRs every MCS-51 has, by name, for printing and comparing core states.

#include <array>
#include <cstdint>

namespace zorn::sim {

struct SfrName {
    const char* name;
    uint8_t address;
};

inline constexpr std::array<SfrName, 21> kStandardSfrs{{
    {"p0", 0x80},   {"sp", 0x81},   {"dpl", 0x82}, {"dph", 0x83}, {"pcon", 0x87}, {"tcon", 0x88},
    {"tmod", 0x89}, {"tl0", 0x8A},  {"tl1", 0x8B}, {"th0", 0x8C}, {"th1", 0x8D},  {"p1", 0x90},
    {"scon", 0x98}, {"sbuf", 0x99}, {"p2", 0xA0},  {"ie", 0xA8},  {"p3", 0xB0},   {"ip", 0xB8},
    {"psw", 0xD0},  {"acc", 0xE0},  {"b", 0xF0},
}};

} // namespace zorn::sim
