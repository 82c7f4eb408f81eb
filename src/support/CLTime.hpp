/*
 * Holds a local time stamp as the eight SYSTEMTIME fields. It builds from a CLSystemTime on any
 * OS, or from a _SYSTEMTIME on Windows. Both text forms are computed by the constructor. The
 * getters return the stored fields and texts unchanged, so an object never changes after it is
 * built.
 */
#pragma once
// The library's time stamp: the eight fields of a Windows SYSTEMTIME and two ready-made texts.

#include <cstdint>
#include <string>

#ifdef _WIN32
// Declared only, so this header needs no windows.h; the converting constructor reads the fields in
// the source file.
struct _SYSTEMTIME;
#endif

// The fields in SYSTEMTIME order; used to build a C_CLTime on any OS.
struct CLSystemTime {
    uint16_t wYear = 0;
    uint16_t wMonth = 0;
    uint16_t wDayOfWeek = 0;
    uint16_t wDay = 0;
    uint16_t wHour = 0;
    uint16_t wMinute = 0;
    uint16_t wSecond = 0;
    uint16_t wMilliseconds = 0;
};

// A read-only view; implementations return the pointers from GetText and GetTextMs, which stay
// valid only while the object lives.
class I_CLTime {
public:
    virtual uint16_t GetYear() const = 0;
    virtual uint16_t GetMonth() const = 0;
    virtual uint16_t GetDayOfWeek() const = 0;
    virtual uint16_t GetDay() const = 0;
    virtual uint16_t GetHour() const = 0;
    virtual uint16_t GetMinute() const = 0;
    virtual uint16_t GetSecond() const = 0;
    virtual uint16_t GetMilliseconds() const = 0;
    virtual const char* GetText() const = 0;
    virtual const char* GetTextMs() const = 0;
    virtual ~I_CLTime() = default;
};

class C_CLTime : public I_CLTime {
public:
    explicit C_CLTime(const CLSystemTime& time);
#ifdef _WIN32
    explicit C_CLTime(const _SYSTEMTIME& time);
#endif

    // The local time, milliseconds included.
    static C_CLTime Now();

    uint16_t GetYear() const override {
        return m_time.wYear;
    }
    uint16_t GetMonth() const override {
        return m_time.wMonth;
    }
    uint16_t GetDayOfWeek() const override {
        return m_time.wDayOfWeek;
    }
    uint16_t GetDay() const override {
        return m_time.wDay;
    }
    uint16_t GetHour() const override {
        return m_time.wHour;
    }
    uint16_t GetMinute() const override {
        return m_time.wMinute;
    }
    uint16_t GetSecond() const override {
        return m_time.wSecond;
    }
    uint16_t GetMilliseconds() const override {
        return m_time.wMilliseconds;
    }
    // "2021/08/31 PM 01:05:09"
    const char* GetText() const override {
        return m_szText.c_str();
    }
    // "2021/08/31 PM 01:05:09:07"
    const char* GetTextMs() const override {
        return m_szTextMs.c_str();
    }

private:
    // Kept exactly as given; no field is range-checked, and the texts print whatever values
    // arrive.
    CLSystemTime m_time;
    // Filled once by the constructor; m_szTextMs is this text plus ":" and the milliseconds.
    std::string m_szText;
    std::string m_szTextMs;
};
