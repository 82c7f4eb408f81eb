/*
 * Converts between byte runs and files: names ending in hex or ihx (any case) are read and written
 * as Intel HEX with 16-bit data records only, and any other name as raw bytes. Writing builds the
 * whole text first and hands it to WriteFileReplacing. Reading takes a size-limited regular file,
 * checks each record's length and checksum, and gathers consecutive data records into runs until
 * the end-of-file record.
 */
#include "MemoryFile.hpp"

#include "AtomicFile.hpp"
#include "InputFile.hpp"
#include "SystemError.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <sstream>

namespace zorn::cli {

namespace {

constexpr size_t kRecordBytes = 16;
// Far more than any memory space holds, even as HEX text.
constexpr uint64_t kMemoryFileLimit = 16u << 20;

// Builds one record line: the count, 16-bit address and type as hex, then the data bytes, then the
// two's-complement checksum of every byte before it. For one data byte 0x12 at 0x0000 the sum is
// 0x13 and the checksum 0xED; the end record (no data, type 1) sums to 1 and ends in FF.
std::string hexRecord(uint8_t nType, uint16_t wAddress, const uint8_t* pData, size_t nCount) {
    char szPart[16];
    std::snprintf(szPart, sizeof szPart, ":%02X%04X%02X", unsigned(nCount), wAddress, nType);
    std::string szLine = szPart;
    unsigned nSum = unsigned(nCount) + (wAddress >> 8) + (wAddress & 0xFF) + nType;
    for (size_t n = 0; n < nCount; ++n) {
        std::snprintf(szPart, sizeof szPart, "%02X", pData[n]);
        szLine += szPart;
        nSum += pData[n];
    }
    std::snprintf(szPart, sizeof szPart, "%02X\n", (0x100 - (nSum & 0xFF)) & 0xFF);
    return szLine + szPart;
}

int hexValue(char ch) {
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    // Setting bit 0x20 folds 'A'-'F' onto 'a'-'f'; digits were handled above, and any other
    // character lands outside the range and gives -1.
    ch = char(ch | 0x20);
    return ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
}

// One record's bytes (count, address, type, data, checksum); false when it is not a record.
bool recordBytes(const std::string& szLine, std::vector<uint8_t>& bytes) {
    // Eleven characters are the colon plus five bytes (count, two address bytes, type, checksum);
    // an even length after the colon also keeps n + 1 below inside the line.
    if (szLine.size() < 11 || szLine[0] != ':' || (szLine.size() - 1) % 2 != 0) {
        return false;
    }
    bytes.clear();
    unsigned nSum = 0;
    for (size_t n = 1; n < szLine.size(); n += 2) {
        const int nHigh = hexValue(szLine[n]);
        const int nLow = hexValue(szLine[n + 1]);
        if (nHigh < 0 || nLow < 0) {
            return false;
        }
        bytes.push_back(uint8_t(nHigh * 16 + nLow));
        nSum += bytes.back();
    }
    // Valid only when the count byte matches the data length and all bytes, checksum included, sum
    // to zero modulo 256.
    return bytes.size() == size_t(bytes[0]) + 5 && (nSum & 0xFF) == 0;
}

} // namespace

std::string FileExtension(const std::string& szPath) {
    const size_t nDot = szPath.find_last_of('.');
    // A dot with a separator after it belongs to a folder name, as in "a.d/b", so that path has no
    // extension.
    if (nDot == std::string::npos || szPath.find_first_of("\\/", nDot) != std::string::npos) {
        return "";
    }
    std::string szExtension = szPath.substr(nDot + 1);
    for (char& ch : szExtension) {
        ch = char(std::tolower(static_cast<unsigned char>(ch)));
    }
    return szExtension;
}

bool IsHexFileName(const std::string& szPath) {
    const std::string szExtension = FileExtension(szPath);
    return szExtension == "hex" || szExtension == "ihx";
}

std::string HexText(uint32_t dwAddress, const std::vector<uint8_t>& bytes) {
    std::string szText;
    for (size_t n = 0; n < bytes.size(); n += kRecordBytes) {
        // Each record's address is the start plus its offset, cut to 16 bits: 20 bytes from 0x0100
        // give 16 at 0x0100 and 4 at 0x0110, and no bytes give only the end record.
        szText += hexRecord(0, uint16_t(dwAddress + n), bytes.data() + n,
                            std::min(kRecordBytes, bytes.size() - n));
    }
    return szText + hexRecord(1, 0, nullptr, 0);
}

std::string SaveMemoryFile(const std::string& szPath, uint32_t dwAddress,
                           const std::vector<uint8_t>& bytes) {
    const std::string szText =
        IsHexFileName(szPath) ? HexText(dwAddress, bytes) : std::string(bytes.begin(), bytes.end());
    int nError = 0;
    if (!WriteFileReplacing(szPath.c_str(), szText.data(), szText.size(), &nError)) {
        return "cannot write " + szPath + ": " + SystemErrorText(nError);
    }
    return "";
}

std::string LoadMemoryFile(const std::string& szPath, std::vector<MemoryRun>& runs) {
    // A pipe or a device would never end, a folder has no bytes: regular files only.
    std::string szContent;
    if (InputFileFailure failure; !ReadInputFile(szPath, kMemoryFileLimit, szContent, failure)) {
        return failure.szMessage;
    }
    runs.clear();
    if (!IsHexFileName(szPath)) {
        runs.push_back({0, std::vector<uint8_t>(szContent.begin(), szContent.end())});
        return "";
    }
    std::istringstream lines(szContent);
    std::string szLine;
    std::vector<uint8_t> record;
    for (size_t nLine = 1; std::getline(lines, szLine); ++nLine) {
        if (!szLine.empty() && szLine.back() == '\r') {
            szLine.pop_back();
        }
        if (szLine.empty()) {
            continue;
        }
        if (!recordBytes(szLine, record)) {
            return szPath + ": line " + std::to_string(nLine) + " is not a valid HEX record";
        }
        const uint16_t wAddress = uint16_t(record[1] << 8 | record[2]);
        // The end record finishes reading; any lines after it are not looked at.
        if (record[3] == 1) {
            return "";
        }
        if (record[3] != 0) {
            return szPath + ": line " + std::to_string(nLine) +
                   ": only 16-bit data records are taken";
        }
        // A record may end exactly at 0xFFFF: 16 bytes at 0xFFF0 pass, 16 bytes at 0xFFF8 fail.
        if (size_t(wAddress) + record[0] > 0x10000) {
            return szPath + ": line " + std::to_string(nLine) + " reaches past 0xFFFF";
        }
        // A record that follows on from the last one extends its run.
        if (!runs.empty() && runs.back().dwAddress + runs.back().bytes.size() == wAddress) {
            runs.back().bytes.insert(runs.back().bytes.end(), record.begin() + 4, record.end() - 1);
        } else {
            runs.push_back({wAddress, std::vector<uint8_t>(record.begin() + 4, record.end() - 1)});
        }
    }
    return szPath + ": no end-of-file record";
}

} // namespace zorn::cli
