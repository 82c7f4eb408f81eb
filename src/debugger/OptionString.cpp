#include "OptionString.hpp"

#include <charconv>
#include <cstdio>

namespace zorn::debugger {

void ParseOptionString(std::string_view szOptions, DriverSettings& settings) {
    settings = DriverSettings{};
    size_t nPos = 0;
    while ((nPos = szOptions.find('-', nPos)) != std::string_view::npos) {
        // The walk goes on from the letter, which may itself start the next option.
        if (++nPos >= szOptions.size()) {
            break;
        }
        const char chLetter = szOptions[nPos];
        if (chLetter != 'S' && chLetter != 'B' && chLetter != 'O') {
            continue;
        }
        // A number out of the 32-bit range does not read either.
        int32_t nValue = 0;
        const char* pEnd = szOptions.data() + szOptions.size();
        if (std::from_chars(szOptions.data() + nPos + 1, pEnd, nValue).ec != std::errc{}) {
            continue;
        }
        if (chLetter == 'S') {
            settings.nOptS = nValue;
        } else if (chLetter == 'B') {
            settings.nOptB = nValue;
        } else {
            settings.dwOptFlags = static_cast<uint32_t>(nValue);
        }
    }
}

std::string FormatOptionString(const DriverSettings& settings) {
    char szText[48];
    std::snprintf(szText, sizeof szText, "-S%d -B%d -O%d", settings.nOptS, settings.nOptB,
                  static_cast<int>(settings.dwOptFlags));
    return szText;
}

} // namespace zorn::debugger
