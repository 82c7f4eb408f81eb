#pragma once
// Reads SDCC's debug file, in the form sdcc 4.x writes ("$1_0$" scopes, "DA5d" arrays) and the
// older one ("$1$0$" scopes). Unknown records are counted and skipped; malformed lines are
// reported by number and skipped, so one bad line never hides the rest of the program.

#include "CdbModel.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace zorn::sourcedebug {

CdbProgram ReadCdb(std::string_view text, std::vector<CdbProblem>& problems);

// Parses one type text such as "{4}DA2d,SI:S" (tests and the fuzz target use it).
TypePtr ParseCdbType(std::string_view text, const std::string& szModule, std::string& szError);

} // namespace zorn::sourcedebug
