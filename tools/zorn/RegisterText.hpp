#pragma once
// The core registers as the register commands print them: one text form, one JSON object.

#include "Json.hpp"
#include "RegisterImage.hpp"

namespace zorn::cli {

// "pc=0x0062 a=0x00 ..." and the bank line, to standard output.
void PrintRegisters(const protocol::RegisterImage& regs);
// The "regs" object: a, b, psw, sp, dpl, dph and r0-r7 of the selected bank.
Json RegistersJson(const protocol::RegisterImage& regs);

} // namespace zorn::cli
