#include "ToolsIni.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace zorn::cli {

namespace {

// One line of the file: where it starts, its text without the line end, and its full length.
struct Line {
    size_t nStart;
    std::string_view text;
    size_t nLength;
};

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Lines end in CR LF, LF or a lone CR (as old Mac editors leave them). A UTF-8 byte order mark
// in front of the first line is kept in the file but is no part of the line's text.
std::vector<Line> splitLines(const std::string& text) {
    std::vector<Line> lines;
    size_t nStart = 0;
    while (nStart < text.size()) {
        size_t nEnd = text.find_first_of("\r\n", nStart);
        nEnd = nEnd == std::string::npos ? text.size() : nEnd;
        size_t nNext = std::min(nEnd + 1, text.size());
        if (nEnd + 1 < text.size() && text[nEnd] == '\r' && text[nEnd + 1] == '\n') {
            ++nNext;
        }
        const size_t nSkip = nStart == 0 && text.starts_with(kUtf8Bom) ? kUtf8Bom.size() : 0;
        lines.push_back({nStart,
                         std::string_view(text).substr(nStart + nSkip, nEnd - nStart - nSkip),
                         nNext - nStart});
        nStart = nNext;
    }
    return lines;
}

bool endsWithLineEnd(const std::string& text) {
    return !text.empty() && (text.back() == '\n' || text.back() == '\r');
}

// What keeps a file without a [C51] section from being read: text that is no 8-bit text at all.
std::string missingSectionReason(const std::string& text) {
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
        return "TOOLS.INI is UTF-16 text; save it as ANSI or UTF-8 text and try again";
    }
    if (text.find('\0') != std::string::npos) {
        return "TOOLS.INI holds NUL bytes: it is not a text file";
    }
    return "TOOLS.INI has no [C51] section: is Keil C51 installed there?";
}

std::string_view trim(std::string_view text) {
    const auto space = [](char ch) { return ch == ' ' || ch == '\t'; };
    while (!text.empty() && space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

std::string upper(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char ch) { return char(std::toupper(ch)); });
    return result;
}

bool isHeader(std::string_view line) {
    line = trim(line);
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// The lines [first, end) of the [C51] section's body; first is 0 when there is no section.
struct Section {
    size_t nHeader = 0;
    size_t nFirst = 0;
    size_t nEnd = 0;
};

bool findC51(const std::vector<Line>& lines, Section& section) {
    for (size_t n = 0; n < lines.size(); ++n) {
        if (isHeader(lines[n].text) && upper(trim(lines[n].text)) == "[C51]") {
            section.nHeader = n;
            section.nFirst = n + 1;
            section.nEnd = section.nFirst;
            while (section.nEnd < lines.size() && !isHeader(lines[section.nEnd].text)) {
                ++section.nEnd;
            }
            return true;
        }
    }
    return false;
}

// Driver numbers above this are refused: the next one must still be a number µVision reads.
constexpr long kMaxDriverNumber = 999999;
constexpr long kNotADriverLine = -1;
constexpr long kNumberOutOfRange = -2;

// The number of a "TDRVn=" line, kNotADriverLine for any other line, kNumberOutOfRange for a
// number above kMaxDriverNumber.
long driverNumber(std::string_view line) {
    line = trim(line);
    if (upper(line.substr(0, 4)) != "TDRV") {
        return kNotADriverLine;
    }
    const size_t nEquals = line.find('=');
    const std::string_view digits = trim(line.substr(4, nEquals == line.npos ? 0 : nEquals - 4));
    long nNumber = 0;
    const auto [pEnd, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), nNumber);
    if (digits.empty() || pEnd != digits.data() + digits.size() || digits.front() == '-' ||
        digits.front() == '+') {
        return kNotADriverLine;
    }
    return error == std::errc::result_out_of_range || nNumber > kMaxDriverNumber ? kNumberOutOfRange
                                                                                 : nNumber;
}

// The value of a "key=value" line, trimmed and in capitals, for comparing driver entries.
std::string valueOf(std::string_view line) {
    const size_t nEquals = line.find('=');
    return nEquals == line.npos ? std::string() : upper(trim(line.substr(nEquals + 1)));
}

ToolsIniEdit unchanged(const std::string& text) {
    ToolsIniEdit edit;
    edit.bOk = true;
    edit.text = text;
    return edit;
}

ToolsIniEdit failure(const std::string& text, std::string szError) {
    ToolsIniEdit edit = unchanged(text);
    edit.bOk = false;
    edit.szError = std::move(szError);
    return edit;
}

} // namespace

ToolsIniEdit AddDriverLine(const std::string& text) {
    const std::vector<Line> lines = splitLines(text);
    Section section;
    if (!findC51(lines, section)) {
        return failure(text, missingSectionReason(text));
    }
    long nHighest = -1;
    size_t nInsertAfter = section.nHeader;
    for (size_t n = section.nFirst; n < section.nEnd; ++n) {
        const long nNumber = driverNumber(lines[n].text);
        if (nNumber == kNumberOutOfRange) {
            return failure(text, "TOOLS.INI: the number of \"" + std::string(trim(lines[n].text)) +
                                     "\" is out of range (at most " +
                                     std::to_string(kMaxDriverNumber) + ")");
        }
        if (nNumber < 0) {
            continue;
        }
        if (upper(lines[n].text).find("ZORNLINK.DLL") != std::string::npos) {
            ToolsIniEdit edit = unchanged(text);
            edit.szLine = std::string(trim(lines[n].text));
            return edit;
        }
        nHighest = std::max(nHighest, nNumber);
        nInsertAfter = n;
    }
    if (nHighest < 0) {
        // Without any driver line, behind the last non-empty line of the section.
        for (size_t n = section.nFirst; n < section.nEnd; ++n) {
            if (!trim(lines[n].text).empty()) {
                nInsertAfter = n;
            }
        }
    }
    // The new line ends like the file's lines do.
    const std::string szEnd = text.find("\r\n") != std::string::npos || text.empty() ? "\r\n"
                              : text.find('\n') == std::string::npos                 ? "\r"
                                                                                     : "\n";
    ToolsIniEdit edit;
    edit.bOk = true;
    edit.bChanged = true;
    edit.szLine = "TDRV" + std::to_string(nHighest + 1) + "=" + kDriverEntry;
    const Line& after = lines[nInsertAfter];
    size_t nAt = after.nStart + after.nLength;
    edit.text = text.substr(0, nAt);
    if (nAt == text.size() && !text.empty() && !endsWithLineEnd(text)) {
        // Behind a last line without a line end, the new line becomes the last one, alike.
        edit.text += szEnd + edit.szLine;
    } else {
        edit.text += edit.szLine + szEnd + text.substr(nAt);
    }
    return edit;
}

ToolsIniEdit RemoveDriverLine(const std::string& text, const std::string& szLine) {
    const std::vector<Line> lines = splitLines(text);
    Section section;
    if (szLine.empty() || !findC51(lines, section)) {
        return unchanged(text);
    }
    // By its value: the user may have renumbered the line since.
    const std::string szValue = valueOf(szLine);
    for (size_t n = section.nFirst; n < section.nEnd; ++n) {
        if (driverNumber(lines[n].text) != kNotADriverLine && valueOf(lines[n].text) == szValue) {
            ToolsIniEdit edit;
            edit.bOk = true;
            edit.bChanged = true;
            edit.szLine = std::string(trim(lines[n].text));
            size_t nFrom = lines[n].nStart;
            const size_t nTo = nFrom + lines[n].nLength;
            if (nTo == text.size() && !endsWithLineEnd(text) && n > 0) {
                // A last line without a line end takes the line end before it along.
                const std::string_view before = lines[n - 1].text;
                nFrom = static_cast<size_t>(before.data() - text.data()) + before.size();
            }
            edit.text = text.substr(0, nFrom) + text.substr(nTo);
            return edit;
        }
    }
    return unchanged(text);
}

} // namespace zorn::cli
