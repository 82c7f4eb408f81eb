/*
 * Turns the eight time fields into two fixed texts once, at construction, so the getters only hand
 * back stored strings. Now reads the local clock on Windows or POSIX.
 */
#include "CLTime.hpp"

#include "CLString.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <ctime>
#endif

C_CLTime::C_CLTime(const CLSystemTime& time) : m_time(time) {
    // 12-hour clock as the log shows it: 0 stays 0 and 12 stays 12.
    const int nHour = m_time.wHour > 12 ? m_time.wHour - 12 : m_time.wHour;
    // Hours 0 to 11 are AM. Hour 0 prints "AM 00", hour 12 prints "PM 12", and hour 13 prints "PM
    // 01".
    const char* szMarker = m_time.wHour < 12 ? "AM" : "PM";
    C_CLString text;
    text.Format("%04d/%02d/%02d %s %02d:%02d:%02d", m_time.wYear, m_time.wMonth, m_time.wDay,
                szMarker, nHour, m_time.wMinute, m_time.wSecond);
    m_szText = text.Str();
    // %02d pads only to two digits, so 7 ms gives ":07" while 123 ms gives ":123".
    text.Format("%s:%02d", m_szText.c_str(), m_time.wMilliseconds);
    m_szTextMs = text.Str();
}

#ifdef _WIN32
C_CLTime::C_CLTime(const _SYSTEMTIME& time)
    : C_CLTime(CLSystemTime{time.wYear, time.wMonth, time.wDayOfWeek, time.wDay, time.wHour,
                            time.wMinute, time.wSecond, time.wMilliseconds}) {}

C_CLTime C_CLTime::Now() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return C_CLTime(now);
}
#else
C_CLTime C_CLTime::Now() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    // tm counts years from 1900 and months from 0. Milliseconds are the nanoseconds divided down,
    // truncated.
    return C_CLTime(CLSystemTime{
        static_cast<uint16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
        static_cast<uint16_t>(local.tm_wday), static_cast<uint16_t>(local.tm_mday),
        static_cast<uint16_t>(local.tm_hour), static_cast<uint16_t>(local.tm_min),
        static_cast<uint16_t>(local.tm_sec), static_cast<uint16_t>(now.tv_nsec / 1000000)});
}
#endif
