// µVision's Load against the virtual emulator: a project is loaded through EnumUv351, then
// AG_Init items 19 and 20 bring the emulator up, check the chip, erase, write the option
// registers, program the blocks the host hands over and verify the flash by its checksum.

#include "UvHarness.hpp"

#include "RunsProgram.hpp"

#include "CoreCpu.hpp"
#include "Crc16.hpp"
#include "OptionString.hpp"
#include "Paths.hpp"
#include "ProjectHooks.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace zorn::driver_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kToolConfig =
    "[USBTOOL]\nDEV_NUM=1\nRestartWait=5\n[ChipType]\n0x00=A\n0x01=B\n"
    "0x02=C\n0x03=D\n0x04=E\n0x05=F\n"
    "[KM40xxUIOpt]\nLVR_SEL=1\nWDT_EN=1\n";
constexpr const char* kBootScript = "[CPU]\nCPU = KM40XX\n[Version]\nVersion = 1.0\n"
                                    "[Step 1]\nActionType = 1\nChipType = 14\nRegisterNum = 1\n"
                                    "REG0_ADDRE = 0x4000\nREG0_VALUE = 0x5A\n"
                                    "[Step 2]\nActionType = 1\nChipType = 0\nCodeFile = fw.bin\n"
                                    "ReadBackVerify = 1\n"
                                    "[Step 3]\nActionType = 3\nAddress = 0\n";

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

struct LoadSetup {
    uint8_t nChip = 3;
    bool bFirmware = false;
    bool bMtp16k = false;
    bool bVerifyPram = false;
    uint32_t dwOptFlags = 0x700;
    uint32_t dwChunk = 0x1000;  // bytes per flash-parameter record
    uint32_t dwTotalCut = 0;    // announced total smaller than the real one by this much
    bool bEmptyProgram = false; // the first record already has count 0
    uint32_t nAway = 2;         // host searches the emulator misses while it restarts
    std::string szScript = kBootScript;
};

// Plays µVision: the host folder with conf and Code, a project folder with its HEX file, the
// project load, and the Load command's two items with the host's flash-parameter records.
class LoadHarness {
public:
    explicit LoadHarness(const LoadSetup& setup) : m_setup(setup) {
        WriteFile(m_host / "conf" / "zorn.ini", kToolConfig);
        WriteFile(m_host / "conf" / "Zorn.conf", setup.szScript);
        WriteFile(m_host / "Code" / "fw.bin", std::string(1300, 'F'));
        WriteFile(m_project / "prog.hex", runs::kProgramHex);
        WriteFile(m_project / "Km40ProjCfg.ini",
                  std::string(kToolConfig) + "WDT_BT_EN=" + (setup.bMtp16k ? "1" : "0") +
                      "\nWDT_RST_EN=" + (setup.bVerifyPram ? "1" : "0") + "\n");
        SetModulePathOverride(m_host.string().c_str());
        sim::EmulatorConfig config;
        config.nChip = setup.nChip;
        config.bFirmware = setup.bFirmware;
        config.nEnumerationsAway = setup.nAway;
        emulator = std::make_shared<sim::VirtualEmulator>(config, sim::CoreCpuFactory());
        driver = std::make_unique<debugger::DriverContext>(
            std::make_shared<sim::SimDeviceSource>(emulator));
        driver->SetStandardOutput([](const char*) {});
        active = this;
        driver->Init(0x030A, reinterpret_cast<void*>(0x5150));
        driver->Init(0x0311, reinterpret_cast<void*>(uintptr_t(kHostMsg)));
        driver->Init(0x0312, reinterpret_cast<void*>(&Callback));
    }
    ~LoadHarness() {
        active = nullptr;
        driver.reset();
        SetModulePathOverride(nullptr);
        fs::remove_all(m_root);
    }

    // EnumUv351 code 2 with the chip's device name; builds the records from the image.
    int32_t LoadProject() {
        std::snprintf(m_record.szDevice1, sizeof m_record.szDevice1, "xx%s",
                      GetChipCatalogue()[m_setup.nChip - 1].szDeviceName);
        std::snprintf(m_record.szOptions, sizeof m_record.szOptions, "-S1 -B115200 -O%u",
                      m_setup.dwOptFlags);
        m_szFolder = m_project.string() + kPathSeparator;
        m_record.szProjectFolder = m_szFolder.c_str();
        std::snprintf(m_record.szOutputPath, sizeof m_record.szOutputPath, "%s",
                      (m_project / "prog").string().c_str());
        const int32_t nResult = debugger::ProjectHook(*driver, &m_record, 2);
        const std::string szBin = ReadFile(m_project / "prog.bin");
        image.assign(szBin.begin(), szBin.end());
        // The bytes the HEX records set, as µVision hands them over.
        C_CLHexToBin converter;
        converter.SetConsoleOutput(false);
        converter.SetOutputPath((m_root / "records.bin").string().c_str());
        converter.SetMode(C_CLHexToBin::kMode32K, nullptr, 0);
        converter.Convert(true, (m_project / "prog.hex").string().c_str(), nullptr);
        const std::vector<bool>& set = converter.GetRecordMask();
        for (uint32_t a = 0; a < set.size();) {
            if (!set[a] || m_setup.bEmptyProgram) {
                ++a;
                continue;
            }
            agdi::FlashBlockRecord block{a, 0, image.data() + a, 0};
            while (a < set.size() && set[a] && block.dwCount < m_setup.dwChunk) {
                ++block.dwCount;
                ++a;
            }
            dwProgramBytes += block.dwCount;
            m_blocks.push_back(block);
        }
        for (agdi::FlashBlockRecord& block : m_blocks) {
            block.dwTotal = dwProgramBytes - m_setup.dwTotalCut;
        }
        return nResult;
    }

    // The project option file as the user edits it: the tool configuration's keys and these.
    std::string WriteProjectOptions(const std::string& szKeys) {
        WriteFile(m_project / "Km40ProjCfg.ini", std::string(kToolConfig) + szKeys);
        return (m_project / "Km40ProjCfg.ini").string();
    }

    // Items 19 and then, when it succeeded, 20; the first non-zero result.
    uint32_t Load() {
        const uint32_t dwPrepare = driver->Init(0x0313, nullptr);
        return dwPrepare != 0 ? dwPrepare : driver->Init(0x0314, nullptr);
    }

    std::string Texts() const {
        std::string szAll;
        for (const HostMessage& message : host.messages) {
            szAll += message.szText;
        }
        return szAll;
    }
    // The project's own files, which a Load must never change.
    std::string ProjectFiles() const {
        return ReadFile(m_project / "prog.hex") + ReadFile(m_project / "Km40ProjCfg.ini") +
               ReadFile(m_project / "prog.bin");
    }
    // objcopy's binary of the project's HEX file, zero-padded to `nSize`; empty where objcopy
    // is not at hand.
    std::vector<uint8_t> ObjcopyImage(size_t nSize) const {
#ifdef _WIN32
        (void)nSize;
        return {};
#else
        const fs::path out = m_root / "objcopy.bin";
        const std::string szCommand = "objcopy -I ihex -O binary " +
                                      (m_project / "prog.hex").string() + " " + out.string() +
                                      " 2>/dev/null";
        if (std::system(szCommand.c_str()) != 0) {
            return {};
        }
        const std::string szBytes = ReadFile(out);
        std::vector<uint8_t> bytes(szBytes.begin(), szBytes.end());
        bytes.resize(nSize, 0x00);
        return bytes;
#endif
    }
    std::vector<uint8_t> Flash() const {
        return emulator->WithState([](sim::EmulatorState& s) { return s.flash.Bytes(); });
    }

    UvHost host;
    platform::ScopedHost scope{host};
    std::shared_ptr<sim::VirtualEmulator> emulator;
    std::unique_ptr<debugger::DriverContext> driver;
    std::vector<uint8_t> image;
    uint32_t dwProgramBytes = 0;
    std::vector<agdi::ProgressRecord> progress;
    std::vector<std::string> labels;

private:
    static uintptr_t Callback(int nCode, void* pArg) {
        LoadHarness& self = *active;
        if (nCode == agdi::kCallbackProgress) {
            const auto& record = *static_cast<agdi::ProgressRecord*>(pArg);
            self.progress.push_back(record);
            self.labels.push_back(record.szLabel ? record.szLabel : "");
            return 0;
        }
        if (nCode != agdi::kCallbackFlashBlock) {
            return 0;
        }
        static agdi::FlashBlockRecord end{};
        const auto* pCurrent = static_cast<agdi::FlashBlockRecord*>(pArg);
        const size_t nNext = pCurrent ? size_t(pCurrent - self.m_blocks.data()) + 1 : 0;
        return reinterpret_cast<uintptr_t>(nNext < self.m_blocks.size() ? &self.m_blocks[nNext]
                                                                        : &end);
    }

    static inline LoadHarness* active = nullptr;
    LoadSetup m_setup;
    fs::path m_root = fs::temp_directory_path() /
                      ("zorn-load-" +
                       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::path m_host = m_root / "uv4";
    fs::path m_project = m_root / "project";
    std::string m_szFolder;
    agdi::ProjectRecord m_record{};
    std::vector<agdi::FlashBlockRecord> m_blocks;
};

// One character per command of the log, to compare whole sequences at a glance.
char Letter(const sim::CommandRecord& r) {
    if (r.nBlockLength == 6) {
        return 'Q'; // INQUIRY, when the emulator is opened
    }
    switch (r.Family() << 8 | r.Operation()) {
    case 0xF001:
        return 'T'; // device-type query
    case 0xFD00:
        return char('0' + r.block[7]); // ControlTarget(mode)
    case 0xFD01:
        return 'B'; // SetBreakpoint
    case 0xFD02:
        return 'C'; // checksum query
    case 0xFD04:
        return r.block[9] == 1 ? 'I' : 'R'; // identity byte / byte at
    case 0xFD05:
        return r.block[9] == 4 ? 'O' : r.block[9] == 1 ? 'D' : 'M';
    case 0xFD20:
        return 'E'; // erase
    case 0xFD2A:
        return r.block[6] == 5 ? 'W' : r.block[13] || r.block[12] ? 'F' : 'G';
    case 0xFF2A:
        return 'F'; // firmware image
    case 0xFF28:
        return 'V'; // image read-back
    case 0xFDFF:
        return 'r'; // reset
    case 0xFDFE:
        return 'a'; // alternate reset
    case 0xFFFF:
        return r.block[6] ? 'N' : 'J'; // EnterMode / jump
    default:
        return '?';
    }
}

std::string Sequence(const std::vector<sim::CommandRecord>& log) {
    std::string szLetters;
    for (const sim::CommandRecord& record : log) {
        szLetters += Letter(record);
    }
    return szLetters;
}

struct FlowCase {
    const char* szName;
    LoadSetup setup;
    const char* szSequence; // the command log after the project load
};

class LoadFlow : public ::testing::TestWithParam<FlowCase> {};

// Connect: Q (INQUIRY); bring-up: T, the script (G F V J) and Q when the emulator is back, then
// 6, [N] a [N] r; chip check: I I [R] R B(0,1,2) r; erase: E [a] O O O [M]; item 20: r, W (the
// program), W (option block), C, D, B(0,0,2), 7.
TEST_P(LoadFlow, SendsTheCommandsOfTheFlow) {
    const FlowCase& c = GetParam();
    LoadHarness load(c.setup);
    ASSERT_EQ(load.LoadProject(), 8051);
    load.emulator->ClearLog();
    const bool bProgramOnly = !(c.setup.dwOptFlags & 0x200) && (c.setup.dwOptFlags & 0x400);
    if (bProgramOnly) {
        // The chip was programmed before: verification alone checks it.
        std::string szError;
        ASSERT_TRUE(load.emulator->LoadProgram(load.image, szError)) << szError;
        load.emulator->ClearLog();
    }
    ASSERT_EQ(load.Load(), 0u) << load.Texts();
    EXPECT_EQ(Sequence(load.emulator->Log()), c.szSequence) << load.Texts();
    if (c.setup.dwOptFlags & 0x200) {
        // Only the HEX records and the option block were programmed into the erased chip: it
        // holds objcopy's image of the HEX file with the option block in its last four bytes.
        std::vector<uint8_t> flash = load.Flash();
        flash.resize(load.image.size());
        EXPECT_EQ(flash, load.image);
        std::vector<uint8_t> expected = load.ObjcopyImage(load.image.size());
        if (!expected.empty()) {
            const CcfgBlock& ccfg = load.driver->Project().ccfg;
            for (size_t i = 0; i < 4; ++i) {
                expected[expected.size() - 4 + i] = uint8_t(ccfg.wValue[i]);
            }
            EXPECT_EQ(flash, expected);
            if (!c.setup.bVerifyPram) {
                EXPECT_EQ(load.driver->Project().wFlashCrc,
                          Crc16CcittFalse(expected.data(), expected.size()));
            }
        }
    }
    const std::string szTexts = load.Texts();
    EXPECT_EQ(szTexts.find("device is connecting...\n"), 0u) << szTexts;
    EXPECT_EQ(szTexts.find("Flash Erase Done.\nWrite Ccfg Parameters Done.\n") != std::string::npos,
              (c.setup.dwOptFlags & 0x100) != 0)
        << szTexts;
    char szDone[96];
    std::snprintf(
        szDone, sizeof szDone, "Flash Verify Done: %u bytes verified OK, CrcVal:0x%04x.\n",
        (c.setup.dwOptFlags & 0x200) ? load.dwProgramBytes : 0u, load.driver->Project().wFlashCrc);
    EXPECT_EQ(szTexts.find(szDone) != std::string::npos, (c.setup.dwOptFlags & 0x400) != 0)
        << szTexts;
    EXPECT_FALSE(load.driver->bConnected);
}

INSTANTIATE_TEST_SUITE_P(
    Chips, LoadFlow,
    ::testing::Values(
        FlowCase{"KM4013AllOn", {}, "QTGFVJQ6arIIRBrEOOOrWWCDB7"},
        FlowCase{"KM4013WithFirmware", {.bFirmware = true}, "QT6arIIRBrEOOOrWWCDB7"},
        FlowCase{"EraseOff", {.bFirmware = true, .dwOptFlags = 0x600}, "QT6arIIRBrrWWCDB7"},
        FlowCase{"ProgramOffVerifyOn", {.bFirmware = true, .dwOptFlags = 0x400}, "QT6arIIRBrrCDB7"},
        FlowCase{"AllOff", {.bFirmware = true, .dwOptFlags = 0}, "QT6arIIRBrr7"},
        FlowCase{"KM3001", {.nChip = 5, .bFirmware = true}, "QT6arIIRBrEaOOOrWWCDB7"},
        FlowCase{"KM4025", {.nChip = 8, .bFirmware = true}, "QT6NaNrIIRBrEOOOrWWCDB7"},
        FlowCase{"KM4025Mtp16k",
                 {.nChip = 8, .bFirmware = true, .bMtp16k = true},
                 "QT6NaNrIIRBrEOOOMrWWCDB7"},
        FlowCase{"KM4025VerifyPram",
                 {.nChip = 8, .bFirmware = true, .bVerifyPram = true},
                 "QT6NaNrIIRBrEOOOrWWCDB7"},
        FlowCase{"KM2012", {.nChip = 9, .bFirmware = true}, "QT6NaNrIIRRBrEOOOMrWWCDB7"},
        FlowCase{"KM4012", {.nChip = 2, .bFirmware = true}, "QT6arIIRBrEaOOOrWWCDB7"}),
    [](const auto& info) { return std::string(info.param.szName); });

TEST(Load, ProgressFollowsTheHostsChunksAndNeverPassesAHundred) {
    struct ChunkCase {
        uint32_t dwChunk;
        uint32_t dwTotalCut;
        bool bEmpty;
    };
    for (const ChunkCase& c : {ChunkCase{7, 0, false}, ChunkCase{1000, 0, false},
                               ChunkCase{1000, 500, false}, ChunkCase{4096, 0, true}}) {
        SCOPED_TRACE(c.dwChunk);
        LoadHarness load({.bFirmware = true,
                          .dwOptFlags = c.bEmpty ? 0x600u : 0x700u,
                          .dwChunk = c.dwChunk,
                          .dwTotalCut = c.dwTotalCut,
                          .bEmptyProgram = c.bEmpty});
        ASSERT_EQ(load.LoadProject(), 8051);
        if (c.bEmpty) {
            // Without erase the chip keeps its program; only the option block is added.
            std::string szError;
            ASSERT_TRUE(load.emulator->LoadProgram(load.image, szError)) << szError;
        }
        ASSERT_EQ(load.Load(), 0u) << load.Texts();
        ASSERT_GE(load.progress.size(), 3u);
        EXPECT_EQ(load.progress.front().nJob, 1u);
        EXPECT_EQ(load.labels.front(), "Loading...");
        uint32_t nLast = 0;
        for (const agdi::ProgressRecord& record : load.progress) {
            EXPECT_LE(record.nPercent, 100u);
            EXPECT_EQ(record.nHigh, 100u);
            if (record.nJob == 3) {
                EXPECT_GE(record.nPercent, nLast);
                nLast = record.nPercent;
            }
        }
        const std::string szBytes =
            "Flash Write Done: " + std::to_string(load.dwProgramBytes) + " bytes programmed.\n";
        EXPECT_NE(load.Texts().find(szBytes), std::string::npos) << load.Texts();
        // The blocks of a program written in 7-byte records ORed into each other would not verify.
        EXPECT_NE(load.Texts().find("Flash Verify Done"), std::string::npos) << load.Texts();
        if (c.bEmpty) {
            EXPECT_EQ(load.dwProgramBytes, 0u);
        }
    }
}

// The user protects the chip, then edits the option file to take the protection off and mistypes
// another value. The reload refuses the file; the Load that follows must neither flash the words
// of the file before the edit (locking the chip) nor report success.
TEST(Load, ARefusedOptionFileLeavesNothingToFlash) {
    LoadHarness load({.bFirmware = true});
    load.WriteProjectOptions("LOCK_ENABLE=1\n");
    ASSERT_EQ(load.LoadProject(), 8051);
    ASSERT_EQ(load.Load(), 0u) << load.Texts();
    const std::vector<uint8_t> locked = load.Flash();
    EXPECT_EQ(locked[0x7FFF], 0xFF);

    const std::string szFile = load.WriteProjectOptions("LOCK_ENABLE=0\nLVW_SEL=4\n");
    ASSERT_EQ(load.LoadProject(), 8051);
    const std::string szError = "*** Error: Programming failed. No option words to write: option "
                                "LVW_SEL=4 does not fit its field (0 to 3) in " +
                                szFile + "\n";
    load.emulator->ClearLog();
    load.host.messages.clear();
    EXPECT_EQ(load.Load(), 1u);
    EXPECT_EQ(load.Texts(), szError);
    EXPECT_EQ(Sequence(load.emulator->Log()), "");
    // Item 20 on its own programs nothing either.
    EXPECT_NE(load.driver->Init(0x0314, nullptr), 0u);
    EXPECT_EQ(Sequence(load.emulator->Log()).find('W'), std::string::npos)
        << Sequence(load.emulator->Log());
    EXPECT_NE(load.Texts().find(szError + szError), std::string::npos) << load.Texts();
    EXPECT_EQ(load.Flash(), locked);

    // Mended, the file loads and flashes again.
    load.WriteProjectOptions("LOCK_ENABLE=0\nLVW_SEL=3\n");
    ASSERT_EQ(load.LoadProject(), 8051);
    ASSERT_EQ(load.Load(), 0u) << load.Texts();
    EXPECT_EQ(load.Flash()[0x7FFF], 0x00);
}

TEST(Load, ASecondDownloadReadsNeitherConfigurationNorScriptAgain) {
    LoadHarness load({});
    ASSERT_EQ(load.LoadProject(), 8051);
    ASSERT_EQ(load.Load(), 0u) << load.Texts();
    // Gone or broken now: a second Load in the same process does not look at them.
    fs::remove(fs::path(GetModulePath().Str()) / "conf" / "Zorn.conf");
    fs::remove(fs::path(GetModulePath().Str()) / "conf" / "zorn.ini");
    load.emulator->ClearLog();
    ASSERT_EQ(load.Load(), 0u) << load.Texts();
    EXPECT_EQ(Sequence(load.emulator->Log()), "QT6arIIRBrEOOOrWWCDB7");
}

TEST(Load, AStepTheDriverDoesNotRunFailsTheBringUpByName) {
    // The unsupported step stands first, so nothing of the firmware is touched.
    LoadSetup setup;
    setup.szScript =
        "[Version]\nVersion = 1.0\n[Step 0]\nActionType = 2\nActionAlias = Erase all\n" +
        std::string(kBootScript).substr(std::string(kBootScript).find("[Step 1]"));
    LoadHarness first(setup);
    ASSERT_EQ(first.LoadProject(), 8051);
    EXPECT_EQ(first.Load(), 1u);
    EXPECT_NE(first.Texts().find("*** Boot script step 1 (ACT_ERASE, Erase all) has an action this "
                                 "driver does not run"),
              std::string::npos)
        << first.Texts();
    EXPECT_NE(first.Texts().find("*** Error: Programming failed. Device in programming socket does "
                                 "not response.\n"),
              std::string::npos);
    EXPECT_EQ(Sequence(first.emulator->Log()), "QT7");
    EXPECT_FALSE(first.emulator->Status().bFirmware);
}

TEST(Load, AnEmulatorThatNeverComesBackEndsTheWait) {
    // The jump restarts the emulator, which then stays away longer than bring-up waits.
    LoadHarness load({.nAway = 1000});
    ASSERT_EQ(load.LoadProject(), 8051);
    EXPECT_EQ(load.Load(), 1u);
    EXPECT_NE(load.Texts().find("*** The emulator did not come back within 5 s"), std::string::npos)
        << load.Texts();
}

TEST(Load, ACorruptedFirmwareReadBackStopsTheBringUpWithItsDump) {
    LoadHarness load({});
    ASSERT_EQ(load.LoadProject(), 8051);
    // Commands: Q T G F V: the fifth reads the firmware back.
    load.emulator->AddFault({.nCommand = 5, .kind = sim::FaultKind::CorruptReadBack});
    EXPECT_EQ(load.Load(), 1u);
    EXPECT_NE(load.Texts().find("*** Boot script step 2 (ACT_WRITE) failed with result 0x2001.\n"),
              std::string::npos)
        << load.Texts();
    const fs::path dump = fs::path(GetModulePath().Str()) / "log" / "Zorn_RWCmpErrLog.bin";
    ASSERT_TRUE(fs::exists(dump));
    EXPECT_EQ(fs::file_size(dump), 1536u); // the 1300-byte firmware's three sectors
    EXPECT_FALSE(load.emulator->Status().bFirmware);
}

// What the Load reports when one command fails; null where the flow goes on regardless, empty
// where it fails without a word (the emulator cannot be opened).
const char* ExpectedFailure(const sim::CommandRecord& r, bool bFirst) {
    switch (Letter(r)) {
    case 'Q':
        // Opening it again after the restart is retried by the next search.
        return bFirst ? "" : nullptr;
    case 'G':
    case 'F':
    case 'V':
    case 'J':
        return "*** Error: Programming failed. Device in programming socket does not response.\n";
    case 'I':
        return r.block[5] == 0 ? "*** No Device\n" : "*** Target not found\n";
    case 'R':
        return (r.block[4] << 8 | r.block[5]) == 0x4004 ? "*** Target match error.\n" : nullptr;
    case 'B':
        return r.block[8] == 1 ? "*** Error: Programming failed. This device is not supported\n"
                               : nullptr;
    case 'E':
        return "*** Error: Flash Erase failed.\n";
    case 'O':
    case 'M':
        return "*** Error: Write Ccfg Parameters failed.\n";
    case 'W':
        return "*** Error: Flash Write Failed at ";
    case 'C':
        return "*** Error: Flash Verify Failed at 0000\n";
    default:
        return nullptr;
    }
}

TEST(Load, EachCommandFailingInTurnIsReportedAndNeverHangs) {
    for (const uint8_t nChip : {uint8_t{3}, uint8_t{9}}) {
        std::vector<sim::CommandRecord> clean;
        {
            LoadHarness load({.nChip = nChip});
            ASSERT_EQ(load.LoadProject(), 8051);
            load.emulator->ClearLog();
            ASSERT_EQ(load.Load(), 0u) << load.Texts();
            clean = load.emulator->Log();
        }
        for (const sim::FaultKind kind : {sim::FaultKind::OsFailure, sim::FaultKind::ScsiStatus}) {
            for (uint32_t n = 1; n <= clean.size(); ++n) {
                SCOPED_TRACE(testing::Message() << "chip " << int(nChip) << " command " << n << " '"
                                                << Letter(clean[n - 1]) << "' kind " << int(kind));
                LoadHarness load({.nChip = nChip});
                ASSERT_EQ(load.LoadProject(), 8051);
                const std::string szProjectFiles = load.ProjectFiles();
                // Every try of the command fails; the transport tries 3 times.
                load.emulator->AddFault({.nCommand = n, .kind = kind, .nFailedTries = 3});
                const uint32_t dwResult = load.Load();
                const char* szExpected = ExpectedFailure(clean[n - 1], n == 1);
                if (szExpected) {
                    EXPECT_NE(dwResult, 0u);
                    EXPECT_NE(load.Texts().find(szExpected), std::string::npos) << load.Texts();
                    EXPECT_EQ(load.Texts().find("Flash Verify Done"), std::string::npos);
                } else {
                    EXPECT_EQ(dwResult, 0u) << load.Texts();
                }
                EXPECT_EQ(load.ProjectFiles(), szProjectFiles);
            }
        }
    }
}

} // namespace
} // namespace zorn::driver_test
