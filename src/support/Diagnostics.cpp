/*
 * Routes failed-check reports to one process-wide sink guarded by a mutex. ReportDiagnostic copies
 * the sink under the lock and calls it after unlocking. With no sink set, it writes one formatted
 * line to the debugger output on Windows or to stderr elsewhere.
 */
#include "Diagnostics.hpp"

#include <cstdio>
#include <mutex>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

std::mutex sinkMutex;
DiagnosticSink currentSink;

void writeDefault(const DiagnosticReport& report) {
    char line[1024];
    std::snprintf(line, sizeof line, "%s(%d): check failed: %s\n", report.szUnit.c_str(),
                  report.nLine, report.szCondition.c_str());
#ifdef _WIN32
    OutputDebugStringA(line);
#else
    std::fputs(line, stderr);
#endif
}

} // namespace

void ReportDiagnostic(const char* szCondition, const char* szUnit, int nLine) {
    // Null texts become empty strings, so the report and the default line never hold a null
    // pointer.
    DiagnosticReport report{szCondition ? szCondition : "", szUnit ? szUnit : "", nLine};
    DiagnosticSink sink;
    {
        std::lock_guard lock(sinkMutex);
        // The copy lets the sink run outside the lock, so a sink may itself call
        // SetDiagnosticSink.
        sink = currentSink;
    }
    if (sink) {
        sink(report);
    } else {
        writeDefault(report);
    }
}

DiagnosticSink SetDiagnosticSink(DiagnosticSink sink) {
    std::lock_guard lock(sinkMutex);
    DiagnosticSink previous = std::move(currentSink);
    currentSink = std::move(sink);
    return previous;
}
