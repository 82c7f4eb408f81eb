#pragma once
// Adding and removing the driver's target-driver line in the [C51] section of µVision's
// TOOLS.INI. The file is edited as bytes: every other line, its line end and its position stay
// exactly as they were.

#include <string>

namespace zorn::cli {

// The value of the driver's line, after "TDRVn=".
inline constexpr const char* kDriverEntry = "BIN\\ZornLink.dll (\"ZORN Emulator\")";

struct ToolsIniEdit {
    bool bOk = false;      // false: `szError` says why, the text is unchanged
    bool bChanged = false; // the text differs from the input
    std::string text;
    std::string szLine; // the driver's line without its line end ("TDRV9=BIN\...")
    std::string szError;
};

// Adds "TDRVn=" + kDriverEntry behind the last target-driver line of [C51], n one above the
// highest number in use there. A [C51] section that already names ZornLink.dll is left alone; a
// number too large to count on from fails.
ToolsIniEdit AddDriverLine(const std::string& text);

// Removes the target-driver line of [C51] whose value is that of `szLine` (as AddDriverLine made
// it), whatever its number is now; `szLine` of the result is the line removed. Text without such
// a line is unchanged.
ToolsIniEdit RemoveDriverLine(const std::string& text, const std::string& szLine);

} // namespace zorn::cli
