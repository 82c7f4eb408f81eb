#pragma once
// The one diagnostic reporter: argument checks report the failed condition's text, the source
// unit and the line. Reporting only informs (debugger output, or a sink a test installs); the
// checking code carries on with its own failure result.

#include <functional>
#include <string>

struct DiagnosticReport {
    std::string szCondition;
    std::string szUnit;
    int nLine = 0;
};

using DiagnosticSink = std::function<void(const DiagnosticReport&)>;

// Reports one failed check. Thread-safe.
void ReportDiagnostic(const char* szCondition, const char* szUnit, int nLine);

// Replaces where reports go (the default writes one line to the debugger output / stderr).
// Returns the previous sink. An empty sink restores the default.
DiagnosticSink SetDiagnosticSink(DiagnosticSink sink);

// Checks a condition; when it is false, reports the given text and yields false.
#define CL_CHECK_TEXT(cond, text)                                                                  \
    ((cond) ? true : (ReportDiagnostic((text), __FILE__, __LINE__), false))

// Checks a condition and reports its own source text, parenthesised, when it is false.
#define CL_CHECK(cond) CL_CHECK_TEXT(cond, "(" #cond ")")
