#pragma once
// Turns an Intel HEX file into the flat flash image of a chip, places the option bytes at the end
// of the image, writes the image as a .bin file and computes its CRC-16/CCITT-FALSE.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class C_CLHexToBin {
public:
    // Convert() results. Every non-zero result leaves no output file behind.
    enum Result : int {
        kOk = 0,
        kInputFailed = 1,   // input cannot be opened
        kShortRead = 2,     // raw binary shorter than its reported length
        kSegmentRecord = 3, // extended segment address records are not supported
        kMalformed = 4,     // a line that is no well-formed record: no ':', a bad digit, a wrong
                            // length or checksum, an unknown type, a record after the end record
        kOutOfRange = 5,    // a data record reaches past the end of the image
        kMissingEnd = 6,    // no end-of-file record: the file was cut short
        kNoData = 7,        // an empty file, or one without data records
        kOutputIsInput = 8, // the output path names the input file (the same path, a link)
        kOutputFailed = -1, // the output file cannot be written
    };

    // Image modes: 1, 4 and 5 are the chips' flash images, 3 reads a raw binary; any other mode
    // sizes the image from the input (half its characters) and writes only the bytes read.
    static constexpr int32_t kMode16K = 1;
    static constexpr int32_t kModeRaw = 3;
    static constexpr int32_t kMode32K = 4;
    static constexpr int32_t kMode6K = 5;

    static constexpr size_t kOptionAreaSize = 256;
    static constexpr size_t kOptionBytesPlaced = 4;

    // An empty path (the default) writes no file: the image and its CRC are still made.
    void SetOutputPath(const char* szPath);
    // Sets the mode and copies up to 256 option bytes (only the first four reach the image).
    void SetMode(int32_t nMode, const uint8_t* pOptionBytes, size_t nCount);
    // 0 on success. *pdwCrc first receives the previous conversion's CRC and, on success in modes
    // 1, 3, 4 and 5 with output asked for, the new one.
    int Convert(bool bWriteOutput, const char* szInput, uint32_t* pdwCrc);
    // As Convert, with the HEX text already read; szName names it in messages.
    int ConvertText(bool bWriteOutput, std::string_view text, const char* szName, uint32_t* pdwCrc);

    // What Convert does between reading the input and writing the output: builds the mode's
    // image (without the option bytes) from HEX text in memory. nDataBytes counts the data bytes
    // read. Without output asked for, an extended linear address record ends the scan.
    int BuildImage(std::string_view text, bool bWriteOutput, std::vector<uint8_t>& image,
                   size_t& nDataBytes);

    // The progress and failure lines on standard output; on by default.
    void SetConsoleOutput(bool bOn) { m_bConsole = bOn; }
    // A clear description of the last failure (empty after a success): the file it concerns (the
    // input, or the output when that could not be written), then the reason.
    std::string GetLastMessage() const {
        return m_szLastFile.empty() || m_szLastMessage.empty()
                   ? m_szLastMessage
                   : m_szLastFile + ": " + m_szLastMessage;
    }
    // The reason alone, without the file.
    const std::string& GetLastReason() const { return m_szLastMessage; }
    // The system error (SystemError.hpp) of the last failure to open or write a file; 0 when the
    // last conversion failed for another reason or succeeded.
    int GetLastOsError() const { return m_nLastOsError; }
    // Size of the image built by the last successful conversion.
    size_t GetImageSize() const { return m_nImageSize; }
    // The image of the last successful conversion, and which of its bytes data records set.
    const std::vector<uint8_t>& GetImage() const { return m_image; }
    const std::vector<bool>& GetRecordMask() const { return m_recordMask; }
    uint32_t GetCrc() const { return m_dwCrc; }
    uint32_t GetUpperAddress() const { return m_dwUpperAddress; }

private:
    int fail(int nResult, std::string szMessage);
    // What every conversion starts with: the previous CRC handed out, the last failure forgotten.
    void beginConversion(const char* szName, uint32_t* pdwCrc);
    // Convert's work once the input is read.
    int convertInput(bool bWriteOutput, std::string_view input, uint32_t* pdwCrc);
    void console(const char* szFormat, ...) const
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;
    int scanRecords(std::string_view text, bool bWriteOutput, std::vector<uint8_t>& image,
                    size_t& nDataBytes);

    std::string m_szOutputPath;
    std::vector<uint8_t> m_image;
    std::vector<bool> m_recordMask;
    int32_t m_nMode = 0;
    uint8_t m_optionArea[kOptionAreaSize] = {};
    uint32_t m_dwCrc = 0;
    uint32_t m_dwUpperAddress = 0;
    bool m_bConsole = true;
    std::string m_szLastMessage;
    std::string m_szLastFile;
    int m_nLastOsError = 0;
    size_t m_nImageSize = 0;
};

// Where the image of a HEX file goes by default: "IN.hex" -> "IN.bin"; a name without an
// extension gets ".bin" appended.
std::string ImagePathBeside(const std::string& szHex);
