/*
 * Converts Intel HEX text into a flat image. Convert reads a file and ConvertText takes text in
 * memory; both reset per-run state through beginConversion and hand off to convertInput.
 * convertInput builds the image through BuildImage and scanRecords, overlays the option bytes in
 * flash modes, may write the file, and computes the CRC. Raw mode skips parsing and uses the input
 * bytes as the image. The image, record mask, upper address and last message are members, so they
 * outlive a call. Every failure passes through fail, so GetLastMessage can describe it.
 */
#include "HexToBin.hpp"

#include "HexRecord.hpp"

#include "AtomicFile.hpp"
#include "CLString.hpp"
#include "Crc16.hpp"
#include "InputFile.hpp"
#include "NumberText.hpp"
#include "Paths.hpp"
#include "SystemError.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

// Record type codes as the Intel HEX format defines them.
constexpr uint8_t kRecordData = 0x00;
constexpr uint8_t kRecordEnd = 0x01;
constexpr uint8_t kRecordSegment = 0x02;
constexpr uint8_t kRecordStartSegment = 0x03;
constexpr uint8_t kRecordLinear = 0x04;
constexpr uint8_t kRecordStartLinear = 0x05;

// Pairs a mode number with the fixed size of its flash image.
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

// Null means the mode has no fixed flash size; BuildImage and convertInput then size the image
// from the input.
const ModeLayout* flashMode(int32_t nMode) {
    for (const ModeLayout& layout : kFlashModes) {
        if (layout.nMode == nMode) {
            return &layout;
        }
    }
    return nullptr;
}

// Characters as a text-mode stream counts them: a CR LF line end is one character.
size_t textCharacters(std::string_view data) {
    // For example, "ab\r\ncd" is six bytes but five text characters.
    size_t nCount = data.size();
    for (size_t i = 1; i < data.size(); ++i) {
        if (data[i] == '\n' && data[i - 1] == '\r') {
            --nCount;
        }
    }
    return nCount;
}

// Formats up to three unsigned values; callers pass 0 for the ones the format does not use.
std::string formatText(const char* szFormat, unsigned a, unsigned b, unsigned c) {
    C_CLString text;
    text.Format(szFormat, a, b, c);
    return text.Str();
}

} // namespace

void C_CLHexToBin::SetOutputPath(const char* szPath) {
    // A null path becomes empty, and an empty path disables writing.
    m_szOutputPath = szPath ? szPath : "";
}

void C_CLHexToBin::SetMode(int32_t nMode, const uint8_t* pOptionBytes, size_t nCount) {
    m_nMode = nMode;
    if (pOptionBytes) {
        // Only the first nCount bytes (at most 256) are overwritten; the rest keep earlier values
        // or zero. A null pointer leaves the whole area as it was.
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
    // Flushing makes each progress line appear at once, even when stdout is a pipe.
    std::fflush(stdout);
}

// Stores the message and passes the result through, so callers can write return fail(...).
int C_CLHexToBin::fail(int nResult, std::string szMessage) {
    m_szLastMessage = std::move(szMessage);
    return nResult;
}

int C_CLHexToBin::scanRecords(std::string_view text, bool bWriteOutput, std::vector<uint8_t>& image,
                              size_t& nDataBytes) {
    std::vector<uint8_t> bytes;
    unsigned nLine = 0;
    // Files put one after the other (a boot loader, then its application) hold end records
    // between their parts: the last record must be one, so a file cut short is still noticed.
    bool bEnded = false;
    bool bAnyRecord = false;
    bool bAnyData = false;
    // Prefixes the message with the line number that nLine holds at the moment of failure.
    auto failAt = [&](int nResult, const std::string& szReason) {
        return fail(nResult, "line " + std::to_string(nLine) + " of the HEX file: " + szReason);
    };
    // Trimming padding first keeps it from counting as lines, so the end-record check sees the
    // real last record.
    text = WithoutTrailingPadding(text);
    while (!text.empty()) {
        ++nLine;
        // Lines are split on LF only; a CR left before it is stripped below.
        const size_t nEnd = text.find('\n');
        std::string_view line = text.substr(0, nEnd);
        text = nEnd == std::string_view::npos ? std::string_view{} : text.substr(nEnd + 1);
        // CR LF line ends and trailing blanks are layout, not content.
        while (!line.empty() &&
               (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
            line.remove_suffix(1);
        }
        if (line.empty()) {
            continue;
        }
        if (std::string szError = DecodeHexRecord(line, bytes); !szError.empty()) {
            return failAt(kMalformed, szError);
        }
        bAnyRecord = true;
        // Any record clears bEnded, so records after an end record pass only if another end record
        // comes last.
        bEnded = false;
        const uint8_t nCount = bytes[0];
        const uint32_t nAddress = static_cast<uint32_t>(bytes[1]) << 8 | bytes[2];
        const uint8_t* pData = bytes.data() + 4;
        switch (bytes[3]) {
        case kRecordData: {
            // The extended linear address only matters when it moves data out of the image:
            // such a program does not fit the chip, and that is worth an error.
            const uint64_t nStart = uint64_t{m_dwUpperAddress} + nAddress;
            if (nStart + nCount > image.size()) {
                return failAt(kOutOfRange,
                              formatText("data record at address 0x%04X (%u bytes) reaches past "
                                         "the end of the %u-byte image",
                                         static_cast<unsigned>(nStart), nCount,
                                         static_cast<unsigned>(image.size())));
            }
            std::copy(pData, pData + nCount, image.begin() + static_cast<ptrdiff_t>(nStart));
            // The mask uses the same indexes as the image and marks which bytes data records set.
            std::fill_n(m_recordMask.begin() + static_cast<ptrdiff_t>(nStart), nCount, true);
            // Overlapping records are counted again, so this total can exceed the bytes actually
            // set.
            nDataBytes += nCount;
            bAnyData = bAnyData || nCount > 0;
            break;
        }
        case kRecordEnd:
            if (nCount != 0) {
                return failAt(kMalformed, "end-of-file record with data");
            }
            console("文件结束记录!\n");
            bEnded = true;
            break;
        case kRecordSegment:
            console("不支持扩展段地址记录!\n");
            return failAt(kSegmentRecord, "extended segment address records are not supported");
        case kRecordLinear:
            if (nCount != 2) {
                return failAt(kMalformed, "address record needs 2 data bytes");
            }
            // The two data bytes, plus the record's own address field, become bits 16 to 31 of
            // later addresses. For example, data 0x0001 with address field 0 gives 0x10000.
            m_dwUpperAddress = ((static_cast<uint32_t>(pData[0]) << 8 | pData[1]) + nAddress) << 16;
            console("支持扩展线性地址记录!\n");
            // Without output asked for, the first such record ends the scan with success, before
            // the end-record and data checks run.
            if (!bWriteOutput) {
                return kOk;
            }
            break;
        case kRecordStartSegment:
        case kRecordStartLinear:
            break; // a start address means nothing to a flash image
        default:
            return failAt(kMalformed, formatText("unknown record type 0x%02X", bytes[3], 0, 0));
        }
    }
    // The checks run in this order, so a file holding only an end record is reported as having no
    // data records.
    if (!bAnyRecord) {
        return fail(kNoData, "the HEX file is empty");
    }
    if (!bEnded) {
        // The missing record is blamed on the line after the last one.
        ++nLine;
        return failAt(kMissingEnd, "missing end-of-file record (is the file cut short?)");
    }
    if (!bAnyData) {
        return fail(kNoData, "the HEX file holds no data records");
    }
    return kOk;
}

int C_CLHexToBin::BuildImage(std::string_view text, bool bWriteOutput, std::vector<uint8_t>& image,
                             size_t& nDataBytes) {
    const ModeLayout* pFlash = flashMode(m_nMode);
    // The reset keeps one conversion's extended address from shifting the next one's data.
    m_dwUpperAddress = 0;
    nDataBytes = 0;
    // Flash modes get a fixed, zero-filled image. Other modes get a 0xFF-filled image of half the
    // text characters, since every byte takes two hex digits; for example, 100 characters give 50
    // bytes.
    image.assign(pFlash ? pFlash->nImageSize : textCharacters(text) / 2, pFlash ? 0x00 : 0xFF);
    m_recordMask.assign(image.size(), false);
    return scanRecords(text, bWriteOutput, image, nDataBytes);
}

void C_CLHexToBin::beginConversion(const char* szName, uint32_t* pdwCrc) {
    // The previous CRC is handed out before anything can fail, so the caller receives it even when
    // this conversion fails.
    if (pdwCrc) {
        *pdwCrc = m_dwCrc;
    }
    m_szLastMessage.clear();
    m_szLastFile = szName ? szName : "";
    m_nLastOsError = 0;
    m_dwUpperAddress = 0;
}

int C_CLHexToBin::Convert(bool bWriteOutput, const char* szInput, uint32_t* pdwCrc) {
    beginConversion(szInput, pdwCrc);
    console("请输入HEX格式文件名：\n");
    const bool bRaw = m_nMode == kModeRaw;
    // A null input becomes an empty path, which ReadInputFile refuses with its own message.
    const char* szPath = szInput ? szInput : "";

    std::string input;
    InputFileFailure failure;
    // Raw binaries are also read under the text-input size limit.
    if (!ReadInputFile(szPath, kTextInputLimit, input, failure)) {
        m_nLastOsError = failure.nOsError;
        if (!bRaw) {
            console("打开文件%s失败!\n", szPath);
        }
        return fail(kInputFailed, failure.szReason);
    }
    // The check runs only when a file will be written; raw mode never writes, so it skips the
    // check.
    if (!bRaw && bWriteOutput && SameFile(szPath, m_szOutputPath.c_str())) {
        return fail(kOutputIsInput, "the output " + m_szOutputPath + " is the input file itself");
    }
    return convertInput(bWriteOutput, input, pdwCrc);
}

int C_CLHexToBin::ConvertText(bool bWriteOutput, std::string_view text, const char* szName,
                              uint32_t* pdwCrc) {
    beginConversion(szName, pdwCrc);
    return convertInput(bWriteOutput, text, pdwCrc);
}

int C_CLHexToBin::convertInput(bool bWriteOutput, std::string_view input, uint32_t* pdwCrc) {
    const bool bRaw = m_nMode == kModeRaw;
    const ModeLayout* pFlash = flashMode(m_nMode);
    std::vector<uint8_t> image;
    size_t nDataBytes = 0;
    // In raw mode the input bytes are the image, and nDataBytes stays 0.
    if (bRaw) {
        image.assign(input.begin(), input.end());
    } else {
        const int nResult = BuildImage(input, bWriteOutput, image, nDataBytes);
        if (nResult != kOk) {
            return nResult;
        }
    }
    if (pFlash) {
        // The option bytes go in after the data records, so they replace whatever data landed in
        // the last four bytes. Every flash image is at least 0x1800 bytes long.
        std::memcpy(image.data() + image.size() - kOptionBytesPlaced, m_optionArea,
                    kOptionBytesPlaced);
    }
    if (!bRaw) {
        console("请输入保存的BIN格式文件名：\n");
    }
    // Without output asked for, the image is kept but no CRC is computed, so m_dwCrc keeps its
    // previous value.
    if (!bWriteOutput) {
        m_nImageSize = image.size();
        m_image = std::move(image);
        return kOk;
    }

    // Raw mode and an empty output path write nothing, but the CRC below is still computed.
    if (!bRaw && !m_szOutputPath.empty()) {
        // Records may overlap, so the count of data bytes read can exceed the image.
        const size_t nWrite = pFlash ? image.size() : std::min(nDataBytes, image.size());
        int nError = 0;
        if (!WriteFileReplacing(m_szOutputPath.c_str(), image.data(), nWrite, &nError)) {
            console("打开文件%s失败!\n", m_szOutputPath.c_str());
            console("打开文件%d失败!\n", nError);
            m_nLastOsError = nError;
            m_szLastFile.clear(); // the message names the output, not the input
            return fail(kOutputFailed, "cannot write output file " + m_szOutputPath + ": " +
                                           SystemErrorText(nError));
        }
    }
    // Only raw and flash modes get a CRC; other modes leave m_dwCrc as it was.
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

std::string ImagePathBeside(const std::string& szHex) {
    // Both separators are searched, and a dot before the last separator belongs to a folder. For
    // example, "dir.v2/app" becomes "dir.v2/app.bin", and "a/app.hex" becomes "a/app.bin".
    const size_t nSlash = szHex.find_last_of("\\/");
    const size_t nDot = szHex.rfind('.');
    const bool bHasExtension =
        nDot != std::string::npos && (nSlash == std::string::npos || nDot > nSlash);
    return (bHasExtension ? szHex.substr(0, nDot) : szHex) + ".bin";
}
