// The TOOLS.INI editor of `zorn keil install` on arbitrary text, in memory: adding the driver's
// line and removing it again gives back the original bytes, and a refused edit changes nothing.

#include "ToolsIni.hpp"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    const std::string text(reinterpret_cast<const char*>(pData), nSize);
    const zorn::cli::ToolsIniEdit added = zorn::cli::AddDriverLine(text);
    if (!added.bOk || !added.bChanged) {
        if (added.text != text) {
            std::abort();
        }
        return 0;
    }
    const zorn::cli::ToolsIniEdit removed = zorn::cli::RemoveDriverLine(added.text, added.szLine);
    if (!removed.bChanged || removed.text != text) {
        std::abort();
    }
    return 0;
}
