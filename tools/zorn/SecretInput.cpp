/*
 * Reads one line of standard input, prompting on stderr and turning echo off only when that input
 * is a terminal; EchoOff restores the saved terminal or console mode when destroyed, so
 * ReadSecretLine holds it in an optional that lasts exactly as long as the read.
 */
#include "SecretInput.hpp"

#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <windows.h>
#else
#include <termios.h>
#include <unistd.h>
#endif

namespace zorn::cli {

namespace {

// Terminal echo off for its lifetime; nothing when standard input is no terminal.
class EchoOff {
public:
    EchoOff() {
#ifdef _WIN32
        m_hInput = GetStdHandle(STD_INPUT_HANDLE);
        m_bOff = GetConsoleMode(m_hInput, &m_dwMode) &&
                 SetConsoleMode(m_hInput, m_dwMode & ~DWORD(ENABLE_ECHO_INPUT));
#else
        if (tcgetattr(STDIN_FILENO, &m_saved) == 0) {
            termios quiet = m_saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            // ECHONL keeps the newline echoed so the cursor moves on after Enter; the Windows
            // branch prints that newline in the destructor instead.
            quiet.c_lflag |= ECHONL;
            m_bOff = tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
        }
#endif
    }
    ~EchoOff() {
        if (!m_bOff) {
            return;
        }
#ifdef _WIN32
        SetConsoleMode(m_hInput, m_dwMode);
        std::fputc('\n', stderr); // the Enter that was not echoed
#else
        tcsetattr(STDIN_FILENO, TCSANOW, &m_saved);
#endif
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    bool m_bOff = false;
#ifdef _WIN32
    HANDLE m_hInput = nullptr;
    DWORD m_dwMode = 0;
#else
    termios m_saved{};
#endif
};

} // namespace

bool InputIsTerminal() {
#ifdef _WIN32
    DWORD dwMode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &dwMode) != 0;
#else
    return isatty(STDIN_FILENO) != 0;
#endif
}

std::optional<std::string> ReadSecretLine(const char* szPrompt) {
    std::optional<EchoOff> echoOff;
    if (InputIsTerminal()) {
        std::fputs(szPrompt, stderr);
        std::fflush(stderr);
        echoOff.emplace();
    }
    std::string szLine;
    // A final line without a line end is still returned; only end of input with nothing read gives
    // none.
    if (!std::getline(std::cin, szLine) && szLine.empty()) {
        return std::nullopt;
    }
    if (!szLine.empty() && szLine.back() == '\r') {
        szLine.pop_back();
    }
    return szLine;
}

} // namespace zorn::cli
