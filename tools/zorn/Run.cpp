// zorn run [--until ADDR] [--break ADDR...] [--timeout SECONDS] [--serial]: runs the target
// through the debugger core as the IDE's Go does, and reports where and why it stopped. A
// watcher thread plays the IDE's stop button: it stops the run at the timeout or on Ctrl-C.

#include "CliOutput.hpp"
#include "CommandRegistry.hpp"
#include "DebugSession.hpp"
#include "Json.hpp"
#include "RegisterText.hpp"
#include "RunTarget.hpp"
#include "SerialConsole.hpp"
#include "SimDeviceSource.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// The limit on user breakpoints; the refusal message says the emulator's fifth slot is kept for
// --until.
constexpr size_t kMaxBreakpoints = 4;

// Written by the SIGINT handler and polled by StopWatcher; sig_atomic_t is the type a handler may
// write. RunTarget clears it before each run.
volatile std::sig_atomic_t interrupted = 0;

void onInterrupt(int) {
    interrupted = 1;
}

// Stops the run from a second thread at the deadline or when the user presses Ctrl-C.
class StopWatcher {
public:
    // The thread starts at once. m_thread is declared last, so the mutex, condition variable and
    // flags are all built before Watch runs.
    StopWatcher(zorn::debugger::DriverContext& driver, double dTimeoutSeconds)
        : m_driver(driver), m_thread([this, dTimeoutSeconds] { Watch(dTimeoutSeconds); }) {}
    // m_bDone is set under the mutex before notifying, so a watcher between its check and its wait
    // cannot miss the wake-up. The join means that leaving scope always ends the thread.
    ~StopWatcher() {
        {
            std::lock_guard lock(m_mutex);
            m_bDone = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    bool TimedOut() const { return m_bTimedOut; }
    bool Interrupted() const { return m_bInterrupted; }

private:
    // Wakes every 20 ms to poll the Ctrl-C flag and the deadline, because a signal handler cannot
    // notify a condition variable. On either, it records which one happened, calls GoStep(1, ...)
    // once to stop the run and returns.
    void Watch(double dTimeoutSeconds) {
        using Clock = std::chrono::steady_clock;
        // With a zero timeout the deadline is computed but never checked.
        const bool bDeadline = dTimeoutSeconds > 0;
        const Clock::time_point deadline =
            Clock::now() + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(dTimeoutSeconds));
        std::unique_lock lock(m_mutex);
        while (!m_bDone) {
            m_wake.wait_for(lock, std::chrono::milliseconds(20));
            if (m_bDone) {
                break;
            }
            if (interrupted || (bDeadline && Clock::now() >= deadline)) {
                (interrupted ? m_bInterrupted : m_bTimedOut) = true;
                // The lock is released before GoStep so the destructor, which takes the same lock,
                // is not blocked while the driver stops the target.
                lock.unlock();
                m_driver.GoStep(1, 0, nullptr);
                return;
            }
        }
    }

    zorn::debugger::DriverContext& m_driver;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_bDone = false;
    std::atomic<bool> m_bTimedOut{false};
    std::atomic<bool> m_bInterrupted{false};
    std::thread m_thread;
};

} // namespace

// A number of seconds from 0 (no limit) to a year. NaN, infinities and larger values are refused:
// a deadline beyond the clock's range would end the run at once.
CLI::Validator zorn::cli::TimeoutSeconds() {
    // 365 days in seconds, 31536000, the figure the message names.
    constexpr double kMaxSeconds = 365.0 * 24 * 3600;
    return CLI::Validator(
        [](std::string& szText) -> std::string {
            double dSeconds = 0;
            // The negated range test also refuses NaN, for which every comparison is false; an
            // infinity exceeds kMaxSeconds.
            if (!CLI::detail::lexical_cast(szText, dSeconds) ||
                !(dSeconds >= 0 && dSeconds <= kMaxSeconds)) {
                return "--timeout wants seconds from 0 to 31536000, not \"" + szText + "\"";
            }
            return std::string();
        },
        "SECONDS");
}

int zorn::cli::RunTarget(const RunOptions& options) {
    using namespace zorn::cli;
    uint32_t dwUntil = 0;
    if (!options.szUntil.empty() && !ParseNumber(options.szUntil, 0xFFFF, dwUntil)) {
        return fail("--until wants a code address (0-0xFFFF), not \"" + options.szUntil + "\"");
    }
    // One breakpoint per address, however often it is named (as 0x62 and 98, say).
    std::vector<uint32_t> breaks;
    std::vector<std::string> names;
    for (const std::string& szBreak : options.breaks) {
        uint32_t dwAddress = 0;
        if (!ParseNumber(szBreak, 0xFFFF, dwAddress)) {
            return fail("--break wants a code address (0-0xFFFF), not \"" + szBreak + "\"");
        }
        // Duplicates are dropped by value, and the first spelling is kept for messages: "0x62"
        // then "98" leaves one breakpoint named 0x62.
        if (std::find(breaks.begin(), breaks.end(), dwAddress) == breaks.end()) {
            breaks.push_back(dwAddress);
            names.push_back(szBreak);
        }
    }
    // The limit counts distinct addresses, so five spellings of one address pass.
    if (breaks.size() > kMaxBreakpoints) {
        return fail("at most 4 breakpoints: the emulator's fifth slot is kept for --until");
    }
    DebugSession session;
    if (const int nExit = session.Open()) {
        return nExit;
    }
    zorn::debugger::DriverContext& driver = session.Driver();
    for (size_t n = 0; n < breaks.size(); ++n) {
        // Breakpoints are placed before the console and watcher start, so a refused one ends the
        // command before the target runs.
        if (!session.AddBreakpoint(uint16_t(breaks[n]))) {
            return fail("the breakpoint at " + names[n] + " was refused: " + session.TakeOutput());
        }
    }
    std::unique_ptr<SerialConsole> pConsole;
    if (options.bSerial) {
        auto pEmulator = zorn::sim::InstalledEmulator();
        if (!pEmulator) {
            return fail("the serial line is only on the virtual emulator (use --sim)");
        }
        // JSON keeps the line's text for its report: printed as it came it would break the JSON.
        pConsole = std::make_unique<SerialConsole>(pEmulator, options.bSerialInput,
                                                   options.bJson ? SerialConsole::Output::Keep
                                                                 : SerialConsole::Output::Print);
    }
    // Cleared before the handler goes in, so a Ctrl-C from an earlier run cannot stop this one;
    // the previous handler is restored once the run returns.
    interrupted = 0;
    const auto previousHandler = std::signal(SIGINT, onInterrupt);
    bool bTimedOut = false;
    bool bInterrupted = false;
    uint32_t dwRun = 0;
    {
        // The watcher exists only around the blocking GoStep. Its destructor joins the thread
        // before the handler is restored or the flags are used.
        StopWatcher watcher(driver, options.dTimeoutSeconds);
        // The until address fills the low 16 bits and 0xFF000000 the top byte. GoStep gets 3 when
        // --until is given and 4 otherwise.
        uint32_t dwTarget = 0xFF000000u | dwUntil;
        dwRun = driver.GoStep(options.szUntil.empty() ? 4 : 3, 0, &dwTarget);
        // The watcher's flags tell a forced stop apart from one the target reached itself.
        bTimedOut = watcher.TimedOut();
        bInterrupted = watcher.Interrupted();
    }
    std::signal(SIGINT, previousHandler);
    // The kept text is taken before the console is destroyed; in Print mode it is not used.
    const std::string szSerial = pConsole ? pConsole->Kept() : std::string();
    pConsole.reset();
    // A lost link fails the command even when GoStep returned 0.
    if (dwRun != 0 || driver.bLinkLost) {
        return fail("the run failed: " + session.TakeOutput());
    }
    const zorn::protocol::RegisterImage& regs = driver.WorkingRegisters();
    const uint32_t dwPc = regs.PC & 0xFFFF;
    // Checked in order: a timeout always wins, and an interrupt leaves "stopped" even at the until
    // address or a breakpoint. Until is tested before breakpoints, so a PC that is both reports
    // "until".
    const char* szReason = "stopped";
    if (bTimedOut) {
        szReason = "timeout";
    } else if (!bInterrupted && !options.szUntil.empty() && dwPc == dwUntil) {
        szReason = "until";
    } else if (!bInterrupted && std::find(breaks.begin(), breaks.end(), dwPc) != breaks.end()) {
        szReason = "breakpoint";
    }
    if (options.bJson) {
        Json json = {{"pc", dwPc}, {"reason", szReason}, {"regs", RegistersJson(regs)}};
        if (options.bSerial) {
            json["serial"] = szSerial;
        }
        PrintJson(json);
    } else if (options.bStopOnStderr) {
        std::fprintf(stderr, "stopped at 0x%04X (%s)\n", unsigned(dwPc), szReason);
    } else {
        // With --serial, a leading newline ends any unfinished line of serial text before the
        // report.
        std::printf("%sstopped at 0x%04X (%s)\n", options.bSerial ? "\n" : "", unsigned(dwPc),
                    szReason);
        PrintRegisters(regs);
    }
    return 0;
}

namespace {

void setup(CLI::App& app, zorn::cli::CommandAction& action) {
    auto pOptions = std::make_shared<zorn::cli::RunOptions>();
    CLI::App* pCommand = app.add_subcommand(
        "run", "Run the target until a breakpoint, the --until address, the timeout or Ctrl-C, "
               "then show where it stopped and the registers");
    pCommand->add_option("--until", pOptions->szUntil, "Run until this code address (go-until)");
    pCommand->add_option("--break", pOptions->breaks,
                         "Code address of a breakpoint for this run; up to 4, may be repeated");
    pCommand
        ->add_option("--timeout", pOptions->dTimeoutSeconds,
                     "Stop the target after this many seconds, up to a year (default: no limit)")
        ->check(zorn::cli::TimeoutSeconds());
    pCommand->add_flag("--json", pOptions->bJson,
                       "Print {pc, reason, regs} as JSON, with --serial also the line's text");
    pCommand->add_flag("--serial", pOptions->bSerial,
                       "Print what the target sends on its serial port while it runs (virtual "
                       "emulator only)");
    // As with the other commands, parsing only stores the action; RunTarget runs after the command
    // line has been fully accepted.
    pCommand->callback(
        [pOptions, &action] { action = [pOptions] { return zorn::cli::RunTarget(*pOptions); }; });
}

const zorn::cli::CommandRegistration registration{"run", setup};

} // namespace
