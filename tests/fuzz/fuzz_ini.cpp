// The INI loader on arbitrary input: load, read every key as each type, save and load again.

#include "FuzzTempDir.hpp"

#include "IniFile.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::string path = WriteFuzzInput(pData, nSize, "input.ini");
    C_CLIniFile ini(path.c_str());
    if (!ini.Load()) {
        std::abort(); // the file exists and is readable
    }
    for (const C_CLString& section : ini.GetSectionNames()) {
        const C_CLStringArray* pKeys = ini.GetSectionKeys(section);
        for (const C_CLString& key : *pKeys) {
            ini.GetInt(section, key, 0);
            ini.GetUInt(section, key, 0);
            ini.GetDouble(section, key, "0");
        }
    }
    // The saved form must load back to the same entries.
    if (!ini.Save()) {
        std::abort();
    }
    C_CLIniFile again(path.c_str());
    if (!again.Load()) {
        std::abort();
    }
    for (const C_CLString& section : ini.GetSectionNames()) {
        const C_CLStringArray* pKeys = ini.GetSectionKeys(section);
        for (const C_CLString& key : *pKeys) {
            if (again.GetString(section, key, nullptr) == nullptr && !section.IsEmpty()) {
                std::abort();
            }
        }
    }
    return 0;
}
