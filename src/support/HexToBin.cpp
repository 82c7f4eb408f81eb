#include "HexToBin.hpp"

#include "AtomicFile.hpp"
#include "CLString.hpp"
#include "Crc16.hpp"
#include "NumberText.hpp"
#include "SystemError.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

constexpr uint8_t kRecordData = 0x00;
constexpr uint8_t kRecordEnd = 0x01;
constexpr uint8_t kRecordSegment = 0x02;
constexpr uint8_t kRecordLinear = 0x04;

struct ModeLayout {
    int32_t nMode;
    size_t nImageSize;
};

// Flash images of the chips: zero-filled, option bytes in the last four bytes.
constexpr ModeLayout kFlashModes[] = {
    {C_CLHexToBin::kMode16K, 0x4000},
    {C_CLHexToBin::kMode32K, 0x8000},
    {C_CLHexToBin::kMode6K, 0x1800},
};

const ModeLayout* flashMode(int32_t nMode) {
    for (const ModeLayout& layout : kFlashModes) {
        if (layout.nMode == nMode) {
            return &layout;
        }
    }
    return nullptr;
}

// Reads the bytes of a file; false when it cannot be opened. *pbShort tells whether fewer bytes
// arrived than the file's length promised.
bool readFile(const char* szPath, std::vector<uint8_t>& data, bool* pbShort) {
    std::FILE* pFile = std::fopen(szPath, "rb");
    if (!pFile) {
        return false;
    }
    std::fseek(pFile, 0, SEEK_END);
    const long nLength = std::ftell(pFile);
    std::rewind(pFile);
    uint8_t buffer[8192];
    size_t nRead = 0;
    while ((nRead = std::fread(buffer, 1, sizeof buffer, pFile)) > 0) {
        data.insert(data.end(), buffer, buffer + nRead);
    }
    *pbShort = std::ferror(pFile) || nLength < 0 || data.size() < static_cast<size_t>(nLength);
    std::fclose(pFile);
    return true;
}

// Characters as a text-mode stream counts them: a CR LF line end is one character.
size_t textCharacters(const std::vector<uint8_t>& data) {
    size_t nCount = data.size();
    for (size_t i = 1; i < data.size(); ++i) {
        if (data[i] == '\n' && data[i - 1] == '\r') {
            --nCount;
        }
    }
    return nCount;
}

// Cursor over the HEX text, reading two-digit bytes.
struct HexCursor {
    const std::vector<uint8_t>& text;
    size_t nPos = 0;

    bool readByte(uint8_t& value) {
        if (nPos + 2 > text.size()) {
            return false;
        }
        const int nHigh = HexDigitValue(static_cast<char>(text[nPos]));
        const int nLow = HexDigitValue(static_cast<char>(text[nPos + 1]));
        if (nHigh < 0 || nLow < 0) {
            return false;
        }
        value = static_cast<uint8_t>(nHigh << 4 | nLow);
        nPos += 2;
        return true;
    }

    int lineNumber(size_t nAt) const {
        return 1 + static_cast<int>(std::count(text.begin(), text.begin() + nAt, '\n'));
    }
};

std::string formatText(const char* szFormat, unsigned a, unsigned b, unsigned c) {
    C_CLString text;
    text.Format(szFormat, a, b, c);
    return text.Str();
}

} // namespace

void C_CLHexToBin::SetOutputPath(const char* szPath) {
    m_szOutputPath = szPath ? szPath : "";
}

void C_CLHexToBin::SetMode(int32_t nMode, const uint8_t* pOptionBytes, size_t nCount) {
    m_nMode = nMode;
    if (pOptionBytes) {
        std::memcpy(m_optionArea, pOptionBytes, std::min(nCount, kOptionAreaSize));
    }
}

void C_CLHexToBin::console(const char* szFormat, ...) const {
    if (!m_bConsole) {
        return;
    }
    va_list args;
    va_start(args, szFormat);
    std::vprintf(szFormat, args);
    va_end(args);
    std::fflush(stdout);
}

int C_CLHexToBin::fail(int nResult, std::string szMessage) {
    m_szLastMessage = std::move(szMessage);
    return nResult;
}

int C_CLHexToBin::scanRecords(const std::vector<uint8_t>& text, bool bWriteOutput,
                              std::vector<uint8_t>& image, size_t& nDataBytes) {
    HexCursor cursor{text};
    while (true) {
        // Everything up to a ':' is skipped: line ends, checksums, any other text.
        while (cursor.nPos < text.size() && text[cursor.nPos] != ':') {
            ++cursor.nPos;
        }
        if (cursor.nPos >= text.size()) {
            return kOk;
        }
        const size_t nRecordStart = cursor.nPos++;
        auto malformed = [&] {
            return fail(kMalformed,
                        formatText("malformed record on line %u of the HEX file",
                                   static_cast<unsigned>(cursor.lineNumber(nRecordStart)), 0, 0));
        };
        uint8_t header[4] = {};
        for (uint8_t& byte : header) {
            if (!cursor.readByte(byte)) {
                return malformed();
            }
        }
        const uint8_t nCount = header[0];
        const uint32_t nAddress = static_cast<uint32_t>(header[1]) << 8 | header[2];
        switch (header[3]) {
        case kRecordData: {
            // The extended linear address only matters when it moves data out of the image:
            // such a program does not fit the chip, and that is worth an error.
            const uint64_t nStart = uint64_t{m_dwUpperAddress} + nAddress;
            if (nStart + nCount > image.size()) {
                return fail(kOutOfRange,
                            formatText("data record at address 0x%04X (%u bytes) reaches past the "
                                       "end of the %u-byte image",
                                       static_cast<unsigned>(nStart), nCount,
                                       static_cast<unsigned>(image.size())));
            }
            for (uint8_t j = 0; j < nCount; ++j) {
                if (!cursor.readByte(image[nStart + j])) {
                    return malformed();
                }
                m_recordMask[nStart + j] = true;
            }
            nDataBytes += nCount;
            break;
        }
        case kRecordEnd:
            console("文件结束记录!\n");
            break;
        case kRecordSegment:
            console("不支持扩展段地址记录!\n");
            return fail(kSegmentRecord, "extended segment address records are not supported");
        case kRecordLinear: {
            uint8_t upper[2] = {};
            if (!cursor.readByte(upper[0]) || !cursor.readByte(upper[1])) {
                return malformed();
            }
            m_dwUpperAddress = ((static_cast<uint32_t>(upper[0]) << 8 | upper[1]) + nAddress) << 16;
            console("支持扩展线性地址记录!\n");
            if (!bWriteOutput) {
                return kOk;
            }
            break;
        }
        default:
            break;
        }
    }
}

int C_CLHexToBin::Convert(bool bWriteOutput, const char* szInput, uint32_t* pdwCrc) {
    if (pdwCrc) {
        *pdwCrc = m_dwCrc;
    }
    m_szLastMessage.clear();
    m_nLastOsError = 0;
    m_dwUpperAddress = 0;
    console("请输入HEX格式文件名：\n");
    const bool bRaw = m_nMode == kModeRaw;
    const char* szPath = szInput ? szInput : "";

    std::vector<uint8_t> input;
    bool bShort = false;
    if (!readFile(szPath, input, &bShort)) {
        m_nLastOsError = LastFileError();
        if (!bRaw) {
            console("打开文件%s失败!\n", szPath);
        }
        return fail(kInputFailed, std::string("cannot open input file ") + szPath + ": " +
                                      SystemErrorText(m_nLastOsError));
    }

    const ModeLayout* pFlash = flashMode(m_nMode);
    std::vector<uint8_t> image;
    size_t nDataBytes = 0;
    if (bRaw) {
        if (bShort) {
            return fail(kShortRead, std::string("cannot read all of ") + szPath);
        }
        image = std::move(input);
    } else {
        image.assign(pFlash ? pFlash->nImageSize : textCharacters(input) / 2, pFlash ? 0x00 : 0xFF);
        m_recordMask.assign(image.size(), false);
        const int nResult = scanRecords(input, bWriteOutput, image, nDataBytes);
        if (nResult != kOk) {
            return nResult;
        }
    }
    if (pFlash) {
        std::memcpy(image.data() + image.size() - kOptionBytesPlaced, m_optionArea,
                    kOptionBytesPlaced);
    }
    if (!bRaw) {
        console("请输入保存的BIN格式文件名：\n");
    }
    if (!bWriteOutput) {
        m_nImageSize = image.size();
        m_image = std::move(image);
        return kOk;
    }

    if (!bRaw) {
        // Records may overlap, so the count of data bytes read can exceed the image.
        const size_t nWrite = pFlash ? image.size() : std::min(nDataBytes, image.size());
        int nError = 0;
        if (!WriteFileReplacing(m_szOutputPath.c_str(), image.data(), nWrite, &nError)) {
            console("打开文件%s失败!\n", m_szOutputPath.c_str());
            console("打开文件%d失败!\n", nError);
            m_nLastOsError = nError;
            return fail(kOutputFailed, "cannot write output file " + m_szOutputPath + ": " +
                                           SystemErrorText(nError));
        }
    }
    if (bRaw || pFlash) {
        // The length is a 16-bit quantity here; every flash image fits.
        m_dwCrc = Crc16CcittFalse(image.data(), static_cast<uint16_t>(image.size()));
        if (pdwCrc) {
            *pdwCrc = m_dwCrc;
        }
    }
    m_nImageSize = image.size();
    m_image = std::move(image);
    return kOk;
}
