#pragma once
// The library's text value: single-byte text in the host's ANSI code page, owned and deep-copied.

#include <cstddef>
#include <string>

class I_CLString {
public:
    virtual const char* GetText() const = 0;
    virtual void SetText(const char* szText) = 0;
    virtual void Empty() = 0;
    virtual ~I_CLString() = default;
};

class C_CLString : public I_CLString {
public:
    C_CLString() = default;
    C_CLString(const char* szText) { SetText(szText); }
    C_CLString(const std::string& szText) : m_szText(szText) {}
    C_CLString(const C_CLString&) = default;
    C_CLString& operator=(const C_CLString&) = default;
    ~C_CLString() override = default;

    const char* GetText() const override { return m_szText.c_str(); }
    void SetText(const char* szText) override { m_szText = szText ? szText : ""; }
    void Empty() override { m_szText.clear(); }

    const std::string& Str() const { return m_szText; }
    operator const char*() const { return m_szText.c_str(); }

    C_CLString& Append(const char* szText);
    C_CLString& operator+=(const char* szText) { return Append(szText); }

    // Exact, byte for byte; <0, 0 or >0 like strcmp.
    int Compare(const char* szOther) const;
    // Ignoring case of the code page's letters; double-byte characters compare their trail byte
    // unchanged.
    int CompareNoCase(const char* szOther) const;

    int GetLength() const { return static_cast<int>(m_szText.size()); }
    bool IsEmpty() const { return m_szText.empty(); }

    int Find(const char* szSub, int nStart = 0) const;
    int ReverseFind(char ch) const;

    // Counts are clamped to 0...length, so Left(-1) is empty.
    C_CLString Left(int nCount) const;
    C_CLString Right(int nCount) const;
    C_CLString Mid(int nFirst) const;
    C_CLString Mid(int nFirst, int nCount) const;

    // Removes every character of the set from both ends.
    C_CLString& Trim(const char* szSet);
    C_CLString& TrimLeft(char ch);
    C_CLString& TrimRight(char ch);

    // Replaces every occurrence; returns how many were replaced.
    int Replace(const char* szOld, const char* szNew);

    // printf-style; the result is cut to kFormatLimit characters.
    C_CLString& Format(const char* szFormat, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

    static constexpr int kFormatLimit = 43008;

private:
    std::string m_szText;
};

// Case-insensitive comparison of two single-byte texts by the same rule as CompareNoCase.
int CompareTextNoCase(const char* szA, const char* szB);
// Like CompareTextNoCase over at most nCount bytes.
int CompareTextNoCase(const char* szA, const char* szB, size_t nCount);
