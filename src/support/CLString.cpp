/*
 * Wraps one std::string in a small string class whose position and count arguments are clamped or
 * rejected instead of throwing, and whose comparisons treat a null argument as empty text. The
 * free case-insensitive comparison does the byte walk, and CompareNoCase calls it. It folds only
 * 'A' to 'Z'. On Windows it leaves the byte after a double-byte lead byte unfolded. Format fills a
 * fixed series of growing buffers until one holds the whole text.
 */
#include "CLString.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Only ASCII A to Z are lowered; every other byte, including those of 0x80 and above, passes
// through unchanged.
unsigned char foldCase(unsigned char ch) {
    return (ch >= 'A' && ch <= 'Z') ? static_cast<unsigned char>(ch - 'A' + 'a') : ch;
}

// Lead bytes exist only on Windows, where the ANSI code page decides; elsewhere every byte stands
// alone.
bool isLeadByte(unsigned char ch) {
#ifdef _WIN32
    return IsDBCSLeadByte(ch) != 0;
#else
    (void)ch;
    return false;
#endif
}

int clamp(int nValue, int nHigh) {
    return nValue < 0 ? 0 : (nValue > nHigh ? nHigh : nValue);
}

} // namespace

// Stops at the first differing byte or at a NUL reached by both texts. Null arguments count as
// empty text. bTrail marks the byte after a lead byte, whose value must not be case-folded.
int CompareTextNoCase(const char* szA, const char* szB, size_t nCount) {
    const auto* a = reinterpret_cast<const unsigned char*>(szA ? szA : "");
    const auto* b = reinterpret_cast<const unsigned char*>(szB ? szB : "");
    bool bTrail = false;
    for (size_t i = 0; i < nCount; ++i) {
        // A trail byte of a double-byte character is no letter, whatever its value.
        const unsigned char ca = bTrail ? a[i] : foldCase(a[i]);
        const unsigned char cb = bTrail ? b[i] : foldCase(b[i]);
        if (ca != cb || ca == 0) {
            return static_cast<int>(ca) - static_cast<int>(cb);
        }
        // Decided from a alone, since up to here a and b are equal apart from case, and case never
        // changes a lead byte.
        bTrail = !bTrail && isLeadByte(a[i]);
    }
    return 0;
}

int CompareTextNoCase(const char* szA, const char* szB) {
    // The largest size_t is used as the count, so only the terminating NUL ends the comparison.
    return CompareTextNoCase(szA, szB, static_cast<size_t>(-1));
}

C_CLString& C_CLString::Append(const char* szText) {
    if (szText) {
        m_szText += szText;
    }
    return *this;
}

int C_CLString::Compare(const char* szOther) const {
    return std::strcmp(m_szText.c_str(), szOther ? szOther : "");
}

int C_CLString::CompareNoCase(const char* szOther) const {
    return CompareTextNoCase(m_szText.c_str(), szOther);
}

int C_CLString::Find(const char* szSub, int nStart) const {
    // A start equal to the length is allowed, so searching for "" at the end returns the length.
    if (!szSub || nStart < 0 || nStart > GetLength()) {
        return -1;
    }
    const size_t nPos = m_szText.find(szSub, static_cast<size_t>(nStart));
    return nPos == std::string::npos ? -1 : static_cast<int>(nPos);
}

int C_CLString::ReverseFind(char ch) const {
    const size_t nPos = m_szText.rfind(ch);
    return nPos == std::string::npos ? -1 : static_cast<int>(nPos);
}

C_CLString C_CLString::Left(int nCount) const {
    return C_CLString(m_szText.substr(0, static_cast<size_t>(clamp(nCount, GetLength()))));
}

C_CLString C_CLString::Right(int nCount) const {
    const int n = clamp(nCount, GetLength());
    // For "hello", Right(3) clamps n to 3 and takes substr(2), which gives "llo"; Right(9) gives
    // the whole text.
    return C_CLString(m_szText.substr(static_cast<size_t>(GetLength() - n)));
}

C_CLString C_CLString::Mid(int nFirst) const {
    return Mid(nFirst, GetLength());
}

C_CLString C_CLString::Mid(int nFirst, int nCount) const {
    // The start is clamped first, and the count is then clamped to what remains, so Mid(3, 99) on
    // "hello" gives "lo".
    const int nStart = clamp(nFirst, GetLength());
    const int n = clamp(nCount, GetLength() - nStart);
    return C_CLString(m_szText.substr(static_cast<size_t>(nStart), static_cast<size_t>(n)));
}

C_CLString& C_CLString::Trim(const char* szSet) {
    if (!szSet || m_szText.empty()) {
        return *this;
    }
    const size_t nFirst = m_szText.find_first_not_of(szSet);
    if (nFirst == std::string::npos) {
        m_szText.clear();
        return *this;
    }
    // A non-member character exists once nFirst is found, so find_last_not_of cannot return npos
    // here.
    m_szText = m_szText.substr(nFirst, m_szText.find_last_not_of(szSet) - nFirst + 1);
    return *this;
}

C_CLString& C_CLString::TrimLeft(char ch) {
    // When every character is ch, find_first_not_of returns npos and erase(0, npos) clears the
    // text.
    m_szText.erase(0, m_szText.find_first_not_of(ch));
    return *this;
}

C_CLString& C_CLString::TrimRight(char ch) {
    const size_t nLast = m_szText.find_last_not_of(ch);
    m_szText.erase(nLast == std::string::npos ? 0 : nLast + 1);
    return *this;
}

int C_CLString::Replace(const char* szOld, const char* szNew) {
    if (!szOld || !*szOld) {
        return 0;
    }
    const std::string szFrom = szOld;
    const std::string szTo = szNew ? szNew : "";
    int nCount = 0;
    for (size_t nPos = m_szText.find(szFrom); nPos != std::string::npos;
         nPos = m_szText.find(szFrom, nPos + szTo.size())) {
        m_szText.replace(nPos, szFrom.size(), szTo);
        ++nCount;
    }
    return nCount;
}

C_CLString& C_CLString::Format(const char* szFormat, ...) {
    // Growing buffers, tried in turn; what does not fit the last one is cut.
    static constexpr int kBufferSizes[] = {2048, 6144, 12288, 20480, 30720, kFormatLimit};
    std::vector<char> buffer;
    for (int nSize : kBufferSizes) {
        // One extra byte holds the NUL, so a result of exactly nSize characters counts as fitting.
        buffer.assign(static_cast<size_t>(nSize) + 1, '\0');
        va_list args;
        va_start(args, szFormat);
        const int nNeeded = std::vsnprintf(buffer.data(), buffer.size(), szFormat, args);
        va_end(args);
        // An encoding error leaves the string empty rather than keeping a partial buffer.
        if (nNeeded < 0) {
            buffer[0] = '\0';
            break;
        }
        // vsnprintf returns the full length without the NUL. If the last size is still too small,
        // the loop ends with the text cut to kFormatLimit characters.
        if (nNeeded <= nSize) {
            break;
        }
    }
    m_szText = buffer.data();
    return *this;
}
