// Cross-check of the HEX converter against binutils' objcopy on sdcc-built code and on a HEX file
// that objcopy itself wrote.

#include "Crc16.hpp"
#include "HexToBin.hpp"

#include "TempDir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

using zorn::test::TempDir;

// A nonzero exit status fails the test. As a fatal failure in a helper, it ends only this helper,
// not the calling test.
void run(const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// objcopy's flat binary of a HEX file, zero-filled to the image size, options at the end.
std::string referenceImage(const TempDir& temp, const std::string& hex, size_t nSize,
                           const std::string& options) {
    const std::string bin = temp.file("objcopy.bin");
    // objcopy writes the binary with gaps between records filled with zeros.
    run(std::string(ZORN_OBJCOPY) + " -I ihex -O binary --gap-fill 0 " + hex + " " + bin);
    std::string image = TempDir::read(bin);
    // The program must leave the last 4 bytes free. For mode 1, sized 0x4000, the options go at
    // 0x3FFC to 0x3FFF after zero padding.
    EXPECT_LE(image.size(), nSize - 4);
    image.resize(nSize, '\0');
    image.replace(nSize - 4, 4, options);
    return image;
}

std::string convert(const TempDir& temp, const std::string& hex, int32_t nMode,
                    const std::string& options, uint32_t& dwCrc) {
    C_CLHexToBin converter;
    converter.SetConsoleOutput(false);
    // The mode selects the image size, and the option bytes are handed in with their count.
    converter.SetMode(nMode, reinterpret_cast<const uint8_t*>(options.data()), options.size());
    converter.SetOutputPath(temp.file("zorn.bin").c_str());
    // Convert returns 0 on success and fills dwCrc. On failure the converter's last message is
    // shown.
    EXPECT_EQ(converter.Convert(true, hex.c_str(), &dwCrc), 0) << converter.GetLastMessage();
    return TempDir::read(temp.file("zorn.bin"));
}

TEST(HexObjcopy, SdccProgramInEveryImageMode) {
    const std::string options("\x5A\x0F\xF0\xA5", 4);
    const struct {
        int32_t nMode;
        size_t nSize;
    } modes[] = {{1, 0x4000}, {4, 0x8000}, {5, 0x1800}};
    for (const auto& mode : modes) {
        TempDir temp;
        const std::string expected = referenceImage(temp, ZORN_BLINKY_HEX, mode.nSize, options);
        uint32_t dwCrc = 0;
        const std::string image = convert(temp, ZORN_BLINKY_HEX, mode.nMode, options, dwCrc);
        EXPECT_TRUE(image == expected) << "mode " << mode.nMode;
        // The reported CRC is CRC-16/CCITT-FALSE over the whole expected image, padding and
        // options included.
        EXPECT_EQ(dwCrc, Crc16CcittFalse(reinterpret_cast<const uint8_t*>(expected.data()),
                                         expected.size()));
    }
}

TEST(HexObjcopy, HexWrittenByObjcopy) {
    TempDir temp;
    std::string data(0x3000, '\0');
    // A fixed seed and the top byte of each step make the same 0x3000 bytes on every run.
    uint32_t seed = 12345;
    for (char& ch : data) {
        seed = seed * 1103515245u + 12345u;
        ch = static_cast<char>(seed >> 24);
    }
    const std::string raw = temp.write("data.raw", data);
    const std::string hex = temp.file("data.hex");
    // objcopy writes the data as HEX records starting at address 0x100.
    run(std::string(ZORN_OBJCOPY) + " -I binary -O ihex --change-addresses 0x0100 " + raw + " " +
        hex);
    const std::string options("\x01\x02\x03\x04", 4);
    // The expected image is 0x100 zero bytes, the data, 0xEFC zero bytes and the 4 option bytes:
    // 0x100 + 0x3000 + 0xEFC + 4 = 0x4000.
    const std::string expected = std::string(0x100, '\0') + data +
                                 std::string(0x4000 - 0x100 - data.size() - 4, '\0') + options;
    uint32_t dwCrc = 0;
    EXPECT_TRUE(convert(temp, hex, 1, options, dwCrc) == expected);
}

} // namespace
