// The INI reader on arbitrary text, in memory: read every key as each type; the saved form must
// load back to itself, so a save loses and moves nothing that the first load kept.

#include "IniFile.hpp"

#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    C_CLIniFile ini;
    ini.LoadText(std::string_view(reinterpret_cast<const char*>(pData), nSize));
    for (const C_CLString& section : ini.GetSectionNames()) {
        for (const C_CLString& key : *ini.GetSectionKeys(section)) {
            ini.GetInt(section, key, 0);
            ini.GetUInt(section, key, 0);
            ini.GetDouble(section, key, "0");
        }
    }
    const std::string saved = ini.SaveText();
    C_CLIniFile again;
    again.LoadText(saved);
    if (again.SaveText() != saved) {
        std::abort();
    }
    for (const C_CLString& section : ini.GetSectionNames()) {
        for (const C_CLString& key : *ini.GetSectionKeys(section)) {
            if (again.GetString(section, key, nullptr) == nullptr) {
                std::abort();
            }
        }
    }
    return 0;
}
