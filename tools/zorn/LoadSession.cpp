/*
 * Runs a flash load through the debugger driver from the command line. The constructor installs a
 * Host that sends the driver's window messages and message boxes to the console, then registers
 * the static Callback with the driver. Prepare settles the chip (from --chip, from the project
 * settings, or by reading the socket), loads the option words and cuts the program file into
 * blocks of at most 4 KB. Step runs one driver phase and times it, and OnCallback hands those
 * blocks to the driver and turns its progress records into a bar and step entries. Host, Callback
 * and the progress bar reach the session through the file-level activeSession pointer, which the
 * constructor sets and the destructor clears.
 */
#include "LoadSession.hpp"

#include "ChipIdentity.hpp"
#include "ChipOption.hpp"
#include "CliOutput.hpp"
#include "ConfigLookup.hpp"
#include "Json.hpp"
#include "MemoryFile.hpp"

#include "ConfigAccess.hpp"
#include "InputFile.hpp"
#include "Paths.hpp"
#include "ProjectHooks.hpp"
#include "ProjectState.hpp"

#include <cstdio>
#include <optional>

#ifdef _WIN32
#include <io.h>
// The Windows CRT names, mapped so that OnCallback can use the POSIX spelling on both platforms.
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace zorn::cli {

namespace {

constexpr uint32_t kHostMessage = 0x0400;
// A dummy non-null handle: Host ignores the window argument of every message it receives.
platform::WindowHandle const kHostWindow = reinterpret_cast<platform::WindowHandle>(1);
// Each block record handed to the driver covers at most this many contiguous bytes.
constexpr uint32_t kBlockBytes = 0x1000;
// Job codes of a progress record; any other job is treated as a percent update.
constexpr uint32_t kProgressOpen = 1;
constexpr uint32_t kProgressClose = 2;
constexpr int kBarWidth = 30;
// A binary image holds at most the 16-bit code space.
constexpr uint64_t kBinaryImageLimit = 0x10000;

// Callback is a plain function pointer with no context, so it finds its session here. While this
// is null, every callback returns 0.
LoadSession* activeSession = nullptr;

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

} // namespace

// Shows the driver's output-window texts as they come; keeps its debugger output.
class LoadSession::Host final : public platform::HostServices {
public:
    // m_pOut is stdout, or stderr when JSON output is requested (the constructor chooses).
    explicit Host(std::FILE* pOut) : m_pOut(pOut) {}
    // Delegates to the default host rather than to pPrevious.
    void Sleep(uint32_t dwMilliseconds) override { platform::DefaultHost().Sleep(dwMilliseconds); }
    void DebugOutput(const char* szText) override {
        if (CurrentVerbosity() == Verbosity::Verbose) {
            EndProgressLine();
            std::fputs(szText, stderr);
        }
    }
    // Only the connected and disconnected texts are printed. In quiet mode, texts that
    // IsDriverChatter matches are dropped, and any open progress bar is ended first so the text
    // starts on its own line.
    intptr_t SendMessageA(platform::WindowHandle, uint32_t, uintptr_t wParam,
                          intptr_t lParam) override {
        const auto* szText = reinterpret_cast<const char*>(lParam);
        if ((wParam == agdi::kMsgTextConnected || wParam == agdi::kMsgTextDisconnected) &&
            !(CurrentVerbosity() == Verbosity::Quiet && IsDriverChatter(szText))) {
            EndProgressLine();
            std::fputs(szText, m_pOut);
            std::fflush(m_pOut);
        }
        return 0;
    }
    // Posted messages are accepted and dropped.
    bool PostMessageA(platform::WindowHandle, uint32_t, uintptr_t, intptr_t) override {
        return true;
    }
    // Each box is printed as "caption: text" and answered with OK, so no prompt ever waits for a
    // user.
    int MessageBoxA(platform::WindowHandle, const char* szText, const char* szCaption,
                    uint32_t) override {
        EndProgressLine();
        std::fprintf(m_pOut, "%s: %s\n", szCaption, szText);
        return platform::kIdOk;
    }

    // The host that was in place before this session; the destructor puts it back.
    platform::HostServices* pPrevious = nullptr;

private:
    // Static because Host holds no session pointer; it goes through activeSession instead.
    static void EndProgressLine() {
        if (activeSession) {
            activeSession->EndProgressLine();
        }
    }
    std::FILE* m_pOut;
};

// Under JSON output the host writes to stderr, so stdout carries only the JSON document.
LoadSession::LoadSession(const LoadOptions& options)
    : m_options(options),
      m_pHost(std::make_unique<Host>(options.bJson || JsonRequested() ? stderr : stdout)) {
    // The host is installed before the DriverContext is created, so the driver sees this host from
    // the start.
    m_pHost->pPrevious = platform::SetHost(m_pHost.get());
    m_pDriver = std::make_unique<debugger::DriverContext>();
    m_pDriver->SetStandardOutput([](const char*) {});
    // Bring-up progress lines go to stderr unless quiet, after ending any open bar line.
    m_pDriver->SetBringUpProgress([this](const std::string& szWhat) {
        if (CurrentVerbosity() != Verbosity::Quiet) {
            EndProgressLine();
            std::fprintf(stderr, "%s\n", szWhat.c_str());
            std::fflush(stderr);
        }
    });
    // Set before the Init calls, so any callback made during initialisation already reaches this
    // session.
    activeSession = this;
    // Hands the driver kHostWindow, kHostMessage and the address of Callback.
    m_pDriver->Init(0x030A, kHostWindow);
    m_pDriver->Init(0x0311, reinterpret_cast<void*>(uintptr_t(kHostMessage)));
    m_pDriver->Init(0x0312, reinterpret_cast<void*>(&LoadSession::Callback));
}

// The driver is destroyed first, while activeSession and the host are still in place, so callbacks
// and messages during teardown still land here. Only then is the previous host restored.
LoadSession::~LoadSession() {
    m_pDriver.reset();
    activeSession = nullptr;
    platform::SetHost(m_pHost->pPrevious);
}

// Returns 0, or the exit code of the first failure. The chip comes from --chip, else from the
// project settings, else from the identity bytes of the chip in the socket.
int LoadSession::Prepare() {
    if (const int nExit = UseConfig(m_options.szConfDir, ConfigNeed::BringUp)) {
        return nExit;
    }
    if (!ChipFromProjectSettings(m_options.szChip)) {
        return kExitFailure;
    }
    if (m_options.szChip.empty()) {
        if (const int nExit = IdentifyChip()) {
            return nExit;
        }
    }
    const ChipInfo* pChip = FindChipOrFail(m_options.szChip);
    if (!pChip) {
        return kExitFailure;
    }
    // The table's spelling replaces the user's (the name may be given in any case).
    m_options.szChip = pChip->szDeviceName;
    ProjectState& project = Project();
    // Selected as µVision names it: two characters in front of the device name.
    SelectChipFromDeviceNames(project, std::string("xx") + pChip->szDeviceName, "");
    // MTP belongs to KM4025 only; PRam verification to KM4025, KM2012 and KM2022.
    const bool bHasMtp = project.nChipType == kChipKm4025;
    const bool bHasPram =
        bHasMtp || project.nChipType == kChipKm2012 || project.nChipType == kChipKm2022;
    // Example: --mtp16k on a KM2012 gives "… has no "MTP 16KB" mode (only KM4025 have it)". A
    // misused --verify-pram alone lists "KM4025, KM2012 and KM2022".
    if ((m_options.bMtp16k && !bHasMtp) || (m_options.bVerifyPram && !bHasPram)) {
        return fail(std::string(pChip->szDeviceName) + " has no " +
                    (m_options.bMtp16k && !bHasMtp ? "\"MTP 16KB\"" : "\"Verify PRam\"") +
                    " mode (only KM4025" + (m_options.bMtp16k ? "" : ", KM2012 and KM2022") +
                    " have it)");
    }
    // With a project folder, both switches and the option words come from its option file, so the
    // flags are refused.
    if (!m_options.szProjectDir.empty()) {
        if (m_options.bMtp16k || m_options.bVerifyPram) {
            return fail("--mtp16k and --verify-pram come from the project's option file when "
                        "--project-dir is given");
        }
        if (!IsDirectory(m_options.szProjectDir.c_str())) {
            return fail(m_options.szProjectDir + (PathExists(m_options.szProjectDir.c_str())
                                                      ? ": is not a folder"
                                                      : ": no such folder"));
        }
        const std::string szFile =
            CombinePath(m_options.szProjectDir.c_str(), debugger::kProjectOptionFile).Str();
        if (!PathExists(szFile.c_str())) {
            return fail(szFile + " does not exist (zorn options --create makes it)");
        }
        if (!SetConfigFile(szFile.c_str())) {
            return fail(ConfigReadFailure(szFile));
        }
        if (const std::string szProblem = debugger::LoadProjectOptions(project);
            !szProblem.empty()) {
            return fail(szProblem + " (" + szFile + ")");
        }
    } else {
        // Each switch is stored only for a chip that has it. The option words are the chip's
        // defaults, encoded from an empty UiOptRecord.
        if (bHasMtp) {
            project.bMtp16k = m_options.bMtp16k;
        }
        if (bHasPram) {
            project.bVerifyPram = m_options.bVerifyPram;
        }
        project.ccfg = EncodeOptionWords(project.nChipType, UiOptRecord{});
    }
    // Without a program file, preparation ends once the chip and options are set.
    if (m_options.szHex.empty()) {
        return 0;
    }
    // A binary image is the program from address 0, handed to the converter as the HEX text
    // of its bytes.
    std::optional<std::string> hexText;
    if (BinaryImage()) {
        std::string bytes;
        if (InputFileFailure failure;
            !ReadInputFile(m_options.szHex, kBinaryImageLimit, bytes, failure)) {
            return fail(failure.szMessage);
        }
        if (bytes.empty()) {
            return fail(m_options.szHex + ": holds no bytes");
        }
        // Taken by its name, HEX text would be flashed as the bytes of its characters.
        const bool bHexText =
            bytes.front() == ':' &&
            bytes.find_first_not_of("0123456789ABCDEFabcdef:\r\n") == std::string::npos;
        if (bHexText && m_options.szFormat.empty()) {
            return fail(m_options.szHex +
                        ": holds Intel HEX text, not a binary image (--format hex reads it)");
        }
        // The raw bytes become HEX text starting at address 0, so both formats go through the same
        // converter.
        hexText = HexText(0, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }
    C_CLHexToBin converter;
    // As at project load, flash also writes the image beside the HEX file; verify writes nothing
    // (and neither does the flash of an image, which would be written over itself).
    const std::string szBin =
        m_options.bWriteImage && !hexText ? ImagePathBeside(m_options.szHex) : "";
    if (debugger::ConvertProjectImage(project, m_options.szHex, szBin, converter, hexText) !=
        C_CLHexToBin::kOk) {
        return fail(converter.GetLastMessage());
    }
    // The blocks built below point into m_image, so it must not be reassigned or resized
    // afterwards.
    m_image = converter.GetImage();
    // µVision hands over what the HEX file holds, not the image's gaps.
    const std::vector<bool>& mask = converter.GetRecordMask();
    // The option bytes take the last four bytes of the flash: program bytes there would be
    // replaced without a word, and the chip would still verify.
    const ChipLayout& layout = SelectedLayout(project);
    // Bounded by the mask size, so a short image is checked only as far as it reaches. Example: an
    // option block at 0x3FFC checks 0x3FFC through 0x3FFF.
    for (uint32_t dwAddress = layout.wOptionBlock;
         dwAddress < layout.wOptionBlock + 4u && dwAddress < mask.size(); ++dwAddress) {
        if (mask[dwAddress]) {
            return fail(m_options.szHex + ": data at 0x" + Hex4(dwAddress) +
                        " overlaps the option block 0x" + Hex4(layout.wOptionBlock) + "-0x" +
                        Hex4(layout.wOptionBlock + 3u) + ", which holds the chip's options");
        }
    }
    // Splits each run of addresses the HEX file set into blocks of at most kBlockBytes and skips
    // the gaps. Example: 0x0000–0x17FF and 0x2000–0x20FF give (0x0000, 0x1000), (0x1000, 0x800)
    // and (0x2000, 0x100).
    for (uint32_t dwAddress = 0; dwAddress < mask.size();) {
        if (!mask[dwAddress]) {
            ++dwAddress;
            continue;
        }
        agdi::FlashBlockRecord block{dwAddress, 0, m_image.data() + dwAddress, 0};
        while (dwAddress < mask.size() && mask[dwAddress] && block.dwCount < kBlockBytes) {
            ++block.dwCount;
            ++dwAddress;
        }
        m_dwProgramBytes += block.dwCount;
        m_blocks.push_back(block);
    }
    // Each block carries the total byte count, 0x1900 in the example above.
    for (agdi::FlashBlockRecord& block : m_blocks) {
        block.dwTotal = m_dwProgramBytes;
    }
    return 0;
}

// An explicit --format wins; otherwise the file's extension decides.
bool LoadSession::BinaryImage() const {
    return m_options.szFormat.empty() ? FileExtension(m_options.szHex) == "bin"
                                      : m_options.szFormat == "bin";
}

// The emulator is disconnected before the reading is judged, so no failure leaves the connection
// open.
int LoadSession::IdentifyChip() {
    debugger::DriverContext& driver = *m_pDriver;
    if (driver.Connect() != 0) {
        return fail(NoEmulatorMessage());
    }
    const ChipReading chip = ReadChip(driver.Comm(), 0);
    driver.Disconnect();
    if (!chip.bFirmware) {
        return fail("no chip named, and the emulator has no firmware yet to read the chip's "
                    "identity with: give --chip (or run zorn bringup first)");
    }
    if (!chip.szName) {
        return fail("no chip named, and the chip in the socket cannot be told from its identity (" +
                    chip.Text() + "): give --chip");
    }
    m_options.szChip = chip.szName;
    if (CurrentVerbosity() != Verbosity::Quiet) {
        std::fprintf(stderr, "chip: %s\n", chip.Text().c_str());
    }
    return 0;
}

// The FlashProgram phase shows its own progress through OnCallback, which pushes step entries for
// the program and verify jobs. When the phase pushed entries, its failure marks the last of them
// failed instead of adding a new one. A step is recorded as skipped only when it also succeeded.
bool LoadSession::Step(const char* szName, uint32_t (debugger::DriverContext::*part)(),
                       bool bSkipped) {
    const auto start = std::chrono::steady_clock::now();
    const size_t nBefore = m_steps.size();
    // Programming and verification show their own progress.
    const bool bProgress = part == &debugger::DriverContext::FlashProgram;
    const bool bQuiet = CurrentVerbosity() == Verbosity::Quiet;
    if (!bProgress && !bSkipped && !bQuiet) {
        std::fprintf(stderr, "%s...\n", szName);
    }
    const bool bOk = (m_pDriver.get()->*part)() == 0;
    // A step that opened no progress display is recorded under its own name.
    if (m_steps.size() == nBefore) {
        m_steps.push_back({szName, bOk, MillisecondsSince(start), bSkipped && bOk});
        if (!bQuiet && m_steps.back().bSkipped) {
            std::fprintf(stderr, "%s: skipped\n", szName);
        } else if (!bQuiet && !bProgress) {
            std::fprintf(stderr, "%s: %s (%.0f ms)\n", szName, bOk ? "done" : "failed",
                         m_steps.back().dMilliseconds);
        }
    } else if (!bOk) {
        m_steps.back().bOk = false;
    }
    return bOk;
}

// Selects the code space first, because the checksum query reads from the current memory space.
bool LoadSession::ChipCrc(uint16_t& wCrc) {
    // Accepting any checksum turns the query into a plain read of the chip's value.
    m_pDriver->Comm().SetMemorySpace(protocol::kSpaceCode);
    return m_pDriver->Comm().VerifyChecksum(ChecksumLastPage(Project()), true, wCrc) == 0;
}

// Milliseconds are rounded to the nearest whole number, e.g. 12.6 becomes 13.
Json LoadSession::StepsJson() const {
    auto steps = Json::array();
    for (const LoadStep& step : m_steps) {
        steps.push_back({{"name", step.szName},
                         {"ok", step.bOk},
                         {"skipped", step.bSkipped},
                         {"ms", static_cast<int64_t>(step.dMilliseconds + 0.5)}});
    }
    return steps;
}

// Clears the program and verify flags, then runs FlashProgram, so the driver's flash sequence runs
// without those two jobs.
void LoadSession::Finish() {
    debugger::DriverSettings& settings = m_pDriver->Settings();
    settings.dwOptFlags &= ~(debugger::kOptProgram | debugger::kOptVerify);
    m_pDriver->FlashProgram();
}

// With bImage false, only --chip and --conf are registered.
void AddLoadOptions(CLI::App& command, LoadOptions& options, bool bImage) {
    AddChipOption(command, options.szChip,
                  "Chip device name (KMC4001 ... KM2022, any case); without one, the chip in "
                  "the socket as its identity bytes name it");
    command.add_option("--conf", options.szConfDir, kConfOptionHelp);
    if (!bImage) {
        return;
    }
    command
        .add_option("--format", options.szFormat,
                    "The program file's format: hex (Intel HEX) or bin (a raw image from "
                    "address 0); default: bin for a name ending in .bin, else hex")
        ->check(CLI::IsMember({"hex", "bin"}));
    command.add_option("--project-dir", options.szProjectDir,
                       "Folder whose Km40ProjCfg.ini gives the option words and the MTP 16KB / "
                       "Verify PRam switches (default: the chip's default options)");
    command.add_flag("--mtp16k", options.bMtp16k,
                     "KM4025 without --project-dir: the 16 KB (MTP) flash layout");
    command.add_flag("--verify-pram", options.bVerifyPram,
                     "KM4025, KM2012, KM2022 without --project-dir: accept a flash CRC that "
                     "differs (Verify PRam)");
}

// A static trampoline for the driver; it reaches the session only through activeSession.
uintptr_t LoadSession::Callback(int nCode, void* pArg) {
    return activeSession ? activeSession->OnCallback(nCode, pArg) : 0;
}

uintptr_t LoadSession::OnCallback(int nCode, void* pArg) {
    if (nCode == agdi::kCallbackFlashBlock) {
        // The next block after the one handed back, or the first for none; count 0 ends.
        static agdi::FlashBlockRecord end{};
        const auto* pCurrent = static_cast<const agdi::FlashBlockRecord*>(pArg);
        // pCurrent must point into m_blocks. Example: with 3 blocks, handing back &m_blocks[2]
        // gives nNext 3, so the end record comes back.
        const size_t nNext = pCurrent ? size_t(pCurrent - m_blocks.data()) + 1 : 0;
        agdi::FlashBlockRecord* pNext = nNext < m_blocks.size() ? &m_blocks[nNext] : &end;
        return reinterpret_cast<uintptr_t>(pNext);
    }
    if (nCode != agdi::kCallbackProgress) {
        return 0;
    }
    const auto& record = *static_cast<const agdi::ProgressRecord*>(pArg);
    // On a terminal the bar is redrawn in place with '\r'. Otherwise only the label is printed,
    // once, and percent records print nothing.
    const bool bTerminal = isatty(fileno(stderr)) != 0;
    const bool bShown = CurrentVerbosity() != Verbosity::Quiet;
    if (record.nJob == kProgressOpen) {
        m_szProgressLabel = record.szLabel ? record.szLabel : "";
        m_progressStart = std::chrono::steady_clock::now();
        // The entry is named "verify" only for the exact label "Verifying...", and "program" for
        // any other label.
        m_steps.push_back({m_szProgressLabel == "Verifying..." ? "verify" : "program", true, 0});
        if (!bTerminal && bShown) {
            std::fprintf(stderr, "%s\n", m_szProgressLabel.c_str());
        }
    } else if (record.nJob == kProgressClose) {
        // A close record with no open label is ignored.
        if (!m_szProgressLabel.empty()) {
            m_steps.back().dMilliseconds = MillisecondsSince(m_progressStart);
            EndProgressLine();
            m_szProgressLabel.clear();
        }
    } else if (bTerminal && bShown && !m_szProgressLabel.empty()) {
        // Example: 45% gives 45*30/100 = 13 '#' characters and 17 spaces.
        const int nFilled = int(record.nPercent) * kBarWidth / 100;
        std::fprintf(stderr, "\r%-13s [%s%s] %3u%%", m_szProgressLabel.c_str(),
                     std::string(size_t(nFilled), '#').c_str(),
                     std::string(size_t(kBarWidth - nFilled), ' ').c_str(), record.nPercent);
        m_bProgressLineOpen = true;
    }
    std::fflush(stderr);
    return 0;
}

// Writes a newline only while a bar line is open, so the next output starts on a fresh line.
void LoadSession::EndProgressLine() {
    if (m_bProgressLineOpen) {
        std::fputc('\n', stderr);
        m_bProgressLineOpen = false;
    }
}

} // namespace zorn::cli
