/*
 * Holds the output state that every command shares: whether JSON was asked for, whether a JSON
 * document already went out, the verbosity, and the last failure message. fail() writes to stderr,
 * prints a JSON failure document when none went out yet, and records the message. PrintJsonOutcome
 * later reads those flags and LastFailure, so a --json run that printed nothing still ends with a
 * document. The other helpers build the no-emulator and config-read messages, format hex, and
 * check the final flush.
 */
#include "CliOutput.hpp"

#include "ConfigAccess.hpp"
#include "Json.hpp"

#include "DeviceSource.hpp"
#include "Paths.hpp"
#include "SimDeviceSource.hpp"
#include "SystemError.hpp"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>

namespace zorn::cli {

namespace {

bool jsonRequested = false;
bool jsonPrinted = false;
std::atomic<Verbosity> g_verbosity{Verbosity::Normal};
std::mutex g_lastFailureLock;
// Written by fail() and read by LastFailure(), both under g_lastFailureLock.
std::string g_szLastFailure;

} // namespace

void SetJsonRequested(bool bJson) {
    jsonRequested = bJson;
}

bool JsonRequested() {
    return jsonRequested;
}

void SetVerbosity(Verbosity verbosity) {
    g_verbosity = verbosity;
}

Verbosity CurrentVerbosity() {
    return g_verbosity;
}

bool IsDriverChatter(const char* szText) {
    static constexpr const char* kChatter[] = {
        "*** Successful:",       "device is connecting", "Flash Erase Done",
        "Write Ccfg Parameters", "Flash Write Done",     "Flash Verify Done",
    };
    for (const char* szPrefix : kChatter) {
        // Only the prefix's own length is compared, so "*** Successful: 1" matches "***
        // Successful:".
        if (std::strncmp(szText, szPrefix, std::strlen(szPrefix)) == 0) {
            return true;
        }
    }
    return false;
}

void PrintJson(const Json& json) {
    // Seeding "schema" and "ok" first puts them first in the ordered document; update() then sets
    // the caller's members, with "ok" defaulting to true when the caller gives none.
    Json document = {{"schema", kJsonSchema}, {"ok", json.value("ok", true)}};
    document.update(json);
    std::printf("%s\n", JsonText(document).c_str());
    jsonPrinted = true;
}

void PrintJsonDocument(Json json, const std::string& szError) {
    json["ok"] = szError.empty();
    if (!szError.empty()) {
        json["error"] = szError;
    }
    PrintJson(json);
}

void NoteJsonPrinted() {
    jsonPrinted = true;
}

void PrintResult(const Json& json, const std::string& szText) {
    if (jsonRequested) {
        PrintJson(json);
    } else if (!szText.empty()) {
        std::printf("%s\n", szText.c_str());
    }
}

void PrintJsonFailure(const std::string& message) {
    // Once any document has been printed, later failures go only to stderr.
    if (jsonRequested && !jsonPrinted) {
        PrintJson({{"ok", false}, {"error", message}});
    }
}

void PrintJsonOutcome(int nExit) {
    if (!jsonRequested || jsonPrinted) {
        return;
    }
    if (nExit == 0) {
        // Exit 0 gives {"schema": 1, "ok": true}; exit 3 with no fail() message gives "exit code
        // 3" as the error.
        PrintJson(Json::object());
    } else {
        const std::string szFailure = LastFailure();
        PrintJsonFailure(szFailure.empty() ? "exit code " + std::to_string(nExit) : szFailure);
    }
}

int fail(const std::string& message) {
    std::fprintf(stderr, "zorn: error: %s\n", message.c_str());
    PrintJsonFailure(message);
    std::lock_guard lock(g_lastFailureLock);
    g_szLastFailure = message;
    return kExitFailure;
}

std::string LastFailure() {
    std::lock_guard lock(g_lastFailureLock);
    return g_szLastFailure;
}

std::string DriverProblem() {
#ifdef __linux__
    // The emulator's disk is reached through its SCSI generic node, which only the sg driver makes.
    if (!sim::SimRequested() && !IsDirectory("/sys/class/scsi_generic")) {
        return "the sg driver is not loaded (load it with: sudo modprobe sg)";
    }
#endif
    return "";
}

std::string NoEmulatorMessage() {
    if (sim::SimRequested()) {
        return "no emulator found: the virtual emulator is not on the bus";
    }
    if (const std::string szDriver = DriverProblem(); !szDriver.empty()) {
        return "no emulator found: " + szDriver;
    }
    const std::string szProblem = usb::CurrentDeviceSource()->Backend()->AccessProblem();
    return szProblem.empty() ? "no emulator found (try --sim for the virtual emulator)"
                             : "no emulator found: " + szProblem;
}

std::string ConfigReadFailure(const std::string& szFile) {
    // The document's text is the usual first line, then (when there is one) the file and the
    // system's reason.
    const std::string szError = GetLastConfigFileError().Str();
    const size_t nBreak = szError.find('\n');
    // For "cannot read\n/etc/zorn.ini: no such file", only the part after the first line break is
    // kept; without a break, the file name is put in front of the whole text.
    return nBreak != std::string::npos ? szError.substr(nBreak + 1)
                                       : "cannot read " + szFile + ": " + szError;
}

std::string Hex4(unsigned nValue) {
    char szText[8];
    // The value is masked to 16 bits first, so 0x12345 prints "2345".
    std::snprintf(szText, sizeof szText, "%04X", nValue & 0xFFFF);
    return szText;
}

int FinishOutput(int nExit) {
    // A long text (a help page) fails in the middle, at a write whose errno is still here; the
    // flush below then has nothing left to fail with.
    const int nEarlier = errno;
    errno = 0;
    std::cout.flush();
    const bool bFlushed = std::fflush(stdout) == 0;
    if (errno == 0) {
        errno = nEarlier;
    }
    const int nError = errno;
    // The error flags of stdout and cout stay set after a failed earlier write, so output lost in
    // the middle is caught even when this last flush succeeds.
    if (bFlushed && !std::ferror(stdout) && !std::cout.fail()) {
        return nExit;
    }
    // The system's reason is added only when errno named one.
    fail("cannot write the output" +
         (nError ? ": " + SystemErrorText(LastFileError()) : std::string()));
    return kExitFailure;
}

} // namespace zorn::cli
