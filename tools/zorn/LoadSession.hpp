#pragma once
// The CLI's stand-in for µVision's Load command: it builds the flash image as a project load does,
// hands the driver core the host handles, serves the program blocks (callback 15) and shows the
// progress (callback 2), so `zorn flash`, `erase`, `verify` and `bringup` run exactly the flow of
// AG_Init items 19 and 20.

#include "DriverContext.hpp"
#include "HexToBin.hpp"

#include <CLI/CLI.hpp>
#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace zorn::cli {

struct LoadOptions {
    std::string szChip;
    std::string szHex;        // empty: no image (erase, bring-up)
    std::string szFormat;     // "hex", "bin", or empty: by the file's extension
    std::string szProjectDir; // Km40ProjCfg.ini with the option record; empty: chip defaults
    std::string szConfDir;    // conf folder with zorn.ini and Zorn.conf; empty: the host's
    bool bMtp16k = false;     // without a project: KM4025's 16 KB layout
    bool bVerifyPram = false; // without a project: accept a flash CRC that differs
    bool bJson = false;       // driver texts go to stderr, stdout keeps the JSON
    bool bWriteImage = false; // the image goes beside the HEX file as NAME.bin
};

struct LoadStep {
    std::string szName;
    bool bOk = false;
    double dMilliseconds = 0;
    bool bSkipped = false; // run with its work switched off
};

// Programs `options.szHex` unless the chip already holds it, quietly (failures are printed as
// errors): 0 or the exit code. `bFlashed` tells whether it programmed.
int FlashUnlessHeld(const LoadOptions& options, bool& bFlashed);

// --chip and --conf; with bImage also --project-dir, --mtp16k and --verify-pram.
void AddLoadOptions(CLI::App& command, LoadOptions& options, bool bImage);

class LoadSession {
public:
    explicit LoadSession(const LoadOptions& options);
    ~LoadSession();

    // Selects the chip, reads the options and converts the HEX file: 0, or the exit code after
    // the error is printed.
    int Prepare();
    // The chip Prepare() selected, named or identified.
    const std::string& Chip() const { return m_options.szChip; }
    debugger::DriverContext& Driver() { return *m_pDriver; }
    ProjectState& Project() { return m_pDriver->Project(); }
    const std::vector<uint8_t>& Image() const { return m_image; }
    uint32_t ProgramBytes() const { return m_dwProgramBytes; }

    // Runs one part of the flow as a timed step; false when it failed. A part whose work is
    // switched off still runs (the flow needs it) but is reported as skipped.
    bool Step(const char* szName, uint32_t (debugger::DriverContext::*part)(),
              bool bSkipped = false);
    // The flash CRC the chip reports over the pages the download verifies; false when the query
    // fails.
    bool ChipCrc(uint16_t& wCrc);
    // Ends the download as item 20 does with programming and verification off.
    void Finish();
    const std::vector<LoadStep>& Steps() const { return m_steps; }
    // The steps for --json: [{name, ok, skipped, ms}].
    nlohmann::ordered_json StepsJson() const;

private:
    class Host;
    // Names the chip in the socket from its identity bytes: 0, or the exit code.
    int IdentifyChip();
    // The program file is a raw image rather than Intel HEX.
    bool BinaryImage() const;
    static uintptr_t Callback(int nCode, void* pArg);
    uintptr_t OnCallback(int nCode, void* pArg);

    LoadOptions m_options;
    std::unique_ptr<Host> m_pHost;
    std::unique_ptr<debugger::DriverContext> m_pDriver;
    std::vector<uint8_t> m_image;
    // The program blocks µVision would hand over: the HEX records' bytes in runs of up to 4 KB.
    std::vector<agdi::FlashBlockRecord> m_blocks;
    uint32_t m_dwProgramBytes = 0;
    std::vector<LoadStep> m_steps;
    // Ends a progress bar's line, so that the next text starts on a line of its own.
    void EndProgressLine();

    std::string m_szProgressLabel;
    bool m_bProgressLineOpen = false;
    std::chrono::steady_clock::time_point m_progressStart;
};

} // namespace zorn::cli
