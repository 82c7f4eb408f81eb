// The HEX converter on arbitrary input, in every kind of image mode, with and without output.

#include "FuzzTempDir.hpp"

#include "HexToBin.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    if (nSize == 0) {
        return 0;
    }
    // The first byte picks the mode and whether output is written.
    static constexpr int32_t kModes[] = {1, 4, 5, 3, 0, 7};
    const int32_t nMode = kModes[pData[0] % 6];
    const bool bWrite = (pData[0] & 0x80) != 0;
    const std::string input = WriteFuzzInput(pData + 1, nSize - 1, "input.hex");

    C_CLHexToBin converter;
    converter.SetConsoleOutput(false);
    converter.SetMode(nMode, pData, nSize);
    converter.SetOutputPath(FuzzTempPath("output.bin").c_str());
    uint32_t dwCrc = 0;
    const int nResult = converter.Convert(bWrite, input.c_str(), &dwCrc);
    if (nResult != C_CLHexToBin::kOk && converter.GetLastMessage().empty()) {
        std::abort(); // every failure explains itself
    }
    std::remove(FuzzTempPath("output.bin").c_str());
    return 0;
}
