#pragma once
// The driver option string µVision keeps with the project: "-S%d -B%d -O%d".

#include "DriverSettings.hpp"

#include <string>
#include <string_view>

namespace zorn::debugger {

// Resets the settings to their defaults, then takes each -S, -B and -O whose decimal number reads
// right behind the letter. Other letters, and numbers that do not read, leave the value alone.
void ParseOptionString(std::string_view szOptions, DriverSettings& settings);

std::string FormatOptionString(const DriverSettings& settings);

} // namespace zorn::debugger
