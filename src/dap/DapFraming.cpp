/*
 * Reads and writes the framing of each message. ReadFrame pulls header lines through ReadLine,
 * keeps only Content-Length, and stops at the empty line that ends the block. It then reads
 * exactly that many body bytes, and Frame builds the same form for output. A clean end before any
 * header is End, and every other break is Malformed with its reason in szError.
 */
#include "DapFraming.hpp"

#include <cctype>
#include <charconv>

namespace zorn::dap {

namespace {

// Header names compare without regard to case. The cast through unsigned char keeps tolower
// defined for bytes above 127.
std::string Lower(std::string szText) {
    for (char& c : szText) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return szText;
}

std::string Trim(const std::string& szText) {
    const auto nFirst = szText.find_first_not_of(" \t");
    if (nFirst == std::string::npos) {
        return {};
    }
    return szText.substr(nFirst, szText.find_last_not_of(" \t") - nFirst + 1);
}

// A header line without its line end; false when the stream ends first. A line longer than any
// real header is cut short so that a stream of garbage cannot grow it without bound.
bool ReadLine(std::istream& in, std::string& szLine, bool& bTooLong) {
    constexpr std::size_t kMaxLine = 1024;
    szLine.clear();
    bTooLong = false;
    // A bare LF ends a line as well as CR LF; a CR anywhere else stays in the line.
    for (int c = in.get(); c != std::char_traits<char>::eof(); c = in.get()) {
        if (c == '\n') {
            if (!szLine.empty() && szLine.back() == '\r') {
                szLine.pop_back();
            }
            return true;
        }
        // Characters past the limit are still read and dropped, so the stream stays in step and
        // the caller learns of it through bTooLong once the line ends.
        if (szLine.size() < kMaxLine) {
            szLine.push_back(static_cast<char>(c));
        } else {
            bTooLong = true;
        }
    }
    return false;
}

} // namespace

ReadStatus ReadFrame(std::istream& in, std::string& szBody, std::string& szError) {
    std::string szLine;
    bool bTooLong = false;
    bool bAnyHeader = false;
    bool bHaveLength = false;
    std::size_t nLength = 0;
    while (true) {
        if (!ReadLine(in, szLine, bTooLong)) {
            // A stream that ends with nothing, or with only blank lines, since the last message is
            // a normal end. A partial line or a partial header block is not.
            if (!bAnyHeader && szLine.empty()) {
                return ReadStatus::End;
            }
            szError = "the stream ended inside a message header";
            return ReadStatus::Malformed;
        }
        if (bTooLong) {
            szError = "a header line is too long";
            return ReadStatus::Malformed;
        }
        if (szLine.empty()) {
            if (!bAnyHeader) {
                continue; // blank lines between messages carry nothing
            }
            break;
        }
        bAnyHeader = true;
        const auto nColon = szLine.find(':');
        if (nColon == std::string::npos) {
            szError = "a header line has no ':': \"" + szLine + "\"";
            return ReadStatus::Malformed;
        }
        if (Lower(Trim(szLine.substr(0, nColon))) != "content-length") {
            continue; // Content-Type and others say nothing we need
        }
        const std::string szValue = Trim(szLine.substr(nColon + 1));
        const char* pEnd = szValue.data() + szValue.size();
        // from_chars takes no sign, no text after the digits and no value beyond size_t, so "-1",
        // "12abc" and huge numbers all fail here.
        const auto [pStop, error] = std::from_chars(szValue.data(), pEnd, nLength);
        if (szValue.empty() || error != std::errc{} || pStop != pEnd) {
            szError = "Content-Length is not a number: \"" + szValue + "\"";
            return ReadStatus::Malformed;
        }
        // Checked before the body is allocated, against a limit of 16 MiB.
        if (nLength > kMaxBodyBytes) {
            szError = "Content-Length " + szValue + " is more than this adapter accepts";
            return ReadStatus::Malformed;
        }
        // A repeated Content-Length replaces the earlier one.
        bHaveLength = true;
    }
    if (!bHaveLength) {
        szError = "a message header has no Content-Length";
        return ReadStatus::Malformed;
    }
    szBody.assign(nLength, '\0');
    in.read(szBody.data(), static_cast<std::streamsize>(nLength));
    // gcount tells how many bytes arrived; fewer than nLength means the peer closed in the middle
    // of the body.
    if (static_cast<std::size_t>(in.gcount()) != nLength) {
        szError = "the stream ended inside a message body";
        return ReadStatus::Malformed;
    }
    return ReadStatus::Message;
}

std::string Frame(const std::string& szBody) {
    // Example: the body "{}" becomes "Content-Length: 2\r\n\r\n{}".
    return "Content-Length: " + std::to_string(szBody.size()) + "\r\n\r\n" + szBody;
}

} // namespace zorn::dap
