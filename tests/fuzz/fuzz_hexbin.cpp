// The HEX converter on arbitrary text, in memory, in every kind of image mode.

#include "HexToBin.hpp"

#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize == 0) {
        return 0;
    }
    // The first byte picks the mode and whether the scan runs as for a written output.
    static constexpr int32_t kModes[] = {1, 4, 5, 0, 7};
    const int32_t nMode = kModes[pData[0] % 5];
    const bool bWrite = (pData[0] & 0x80) != 0;
    const std::string_view text(reinterpret_cast<const char*>(pData + 1), nSize - 1);

    C_CLHexToBin converter;
    converter.SetConsoleOutput(false);
    converter.SetMode(nMode, pData, nSize);
    std::vector<uint8_t> image;
    size_t nDataBytes = 0;
    const int nResult = converter.BuildImage(text, bWrite, image, nDataBytes);
    if (nResult != C_CLHexToBin::kOk && converter.GetLastMessage().empty()) {
        std::abort(); // every failure explains itself
    }
    return 0;
}
