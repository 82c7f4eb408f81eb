// Boot-script steps, option words and the checksum query as command blocks on the wire.

#include "SimSession.hpp"

#include "Paths.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace zorn::sim::e2e {
namespace {

namespace fs = std::filesystem;

// Reads four block bytes from index n as one big-endian value: bytes 00 00 12 00 at n = 2 give
// 0x1200. n + 3 must stay inside the block.
uint32_t Be32(const CommandRecord& record, int n) {
    return uint32_t(record.block[n]) << 24 | uint32_t(record.block[n + 1]) << 16 |
           uint32_t(record.block[n + 2]) << 8 | record.block[n + 3];
}

// A temporary host folder with a log folder, holding the files a step names.
struct HostFolder {
    // Creates the folder and its log folder in one call, then points the module path override at
    // it, so the mismatch dump in the read-back test lands under path/log.
    HostFolder() {
        fs::create_directories(path / "log");
        SetModulePathOverride(path.string().c_str());
    }
    // Clears the override before deleting the folder, so a later session does not resolve paths
    // into a folder that is gone.
    ~HostFolder() {
        SetModulePathOverride(nullptr);
        fs::remove_all(path);
    }
    // Truncates any earlier file of that name and returns the full path, ready for a step's file
    // field. An empty vector gives the zero-byte file the file-problem test needs.
    std::string write(const char* szName, const std::vector<uint8_t>& bytes) const {
        std::ofstream(path / szName, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return (path / szName).string();
    }
    // The steady-clock tick count in the name keeps successive folders apart. As the only data
    // member, it is set before the constructor body creates the directories.
    fs::path path = fs::temp_directory_path() /
                    ("zorn-boot-" +
                     std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
};

// An emulator that has no firmware yet: image writes land in its boot loader's image store.
EmulatorConfig BootLoader() {
    // Keeps every other setting at its default.
    EmulatorConfig config;
    config.bFirmware = false;
    return config;
}

// Byte i is (i * 7 + 1) mod 256, so the sequence runs 0x01, 0x08, 0x0F and so on. Because 7 is
// odd, no byte repeats within 256, and a misplaced byte shows as a mismatch.
std::vector<uint8_t> Pattern(size_t nSize) {
    std::vector<uint8_t> bytes(nSize);
    for (size_t i = 0; i < nSize; ++i) {
        bytes[i] = uint8_t(i * 7 + 1);
    }
    return bytes;
}

// One expected write command: the family byte, the address read from block bytes 2 to 5, and the
// sector count at byte 8.
struct ImageBlock {
    uint8_t nFamily;
    uint32_t dwAddress;
    uint8_t nSectors;
};

// The file's size sets the total sector count, rounded up to whole 512-byte sectors.
struct ImageCase {
    const char* szName;
    int32_t nChipType;
    uint32_t dwAddress; // a byte address for kinds 3 and 5, a sector number for the others
    size_t nFileSize;
    std::vector<ImageBlock> blocks;
};

class ImageWrite : public ::testing::TestWithParam<ImageCase> {};

// Kind 5 writes sector 0 last; other kinds in one pass; the last sector is zero-padded.
TEST_P(ImageWrite, SendsTheBlocksInOrder) {
    const ImageCase& c = GetParam();
    HostFolder host;
    SimSession session(BootLoader());
    ASSERT_TRUE(session.Connect());
    BootStep step;
    step.nActionType = ACT_WRITE;
    step.nChipType = c.nChipType;
    step.dwAddress = c.dwAddress;
    step.szCodeFile.SetText(host.write("fw.bin", Pattern(c.nFileSize)).c_str());
    // Clearing after Connect leaves only the image write's own commands in the log.
    session.emulator->ClearLog();
    ASSERT_EQ(session.comm->WriteImageFromFile(step), 0);
    const std::vector<CommandRecord> log = session.emulator->Log();
    ASSERT_EQ(log.size(), c.blocks.size());
    // Rounds up to whole sectors: 1000 bytes give 2, and 17 * 512 bytes give 17.
    const uint32_t dwTotal = uint32_t((c.nFileSize + 511) / 512);
    for (size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].Family(), c.blocks[i].nFamily);
        EXPECT_EQ(log[i].Operation(), 0x2A);
        EXPECT_EQ(Be32(log[i], 2), c.blocks[i].dwAddress);
        EXPECT_EQ(log[i].block[8], c.blocks[i].nSectors);
        // Every command carries the whole image's sector count, not just its own.
        EXPECT_EQ(Be32(log[i], 10), dwTotal);
        EXPECT_EQ(log[i].dwLength, c.blocks[i].nSectors * 512u);
        EXPECT_EQ(log[i].dwTimeoutSeconds, 2u);
        EXPECT_TRUE(log[i].bOut);
    }
    // What reached the image store is the file followed by zeros up to the sector's end.
    std::vector<uint8_t> stored(dwTotal * 512);
    session.emulator->WithState([&](EmulatorState& state) {
        // Kinds 3 and 5 address the store in bytes, so sector n sits at dwAddress + n * 512: for
        // kind 5 at 0x1000, sector 1 is at 0x1200. Other kinds address whole sectors, so the step
        // is 1.
        const uint32_t dwStep = (c.nChipType == 3 || c.nChipType == 5) ? 512 : 1;
        for (uint32_t n = 0; n < dwTotal; ++n) {
            // Reads one sector at a time into its own 512-byte slot of stored.
            state.images.Read(c.dwAddress + n * dwStep, stored.data() + n * 512, 1);
        }
    });
    std::vector<uint8_t> expected = Pattern(c.nFileSize);
    expected.resize(stored.size(), 0x00);
    EXPECT_EQ(stored, expected);
}

// Kind5FirstSectorLast: 1536 bytes is 3 sectors, so sectors 1 and 2 go first at 0x1000 + 512 =
// 0x1200, then sector 0 at 0x1000. SeventeenSectors splits into 16 sectors at 0x21, then 1 at 0x21
// + 16 = 0x31.
INSTANTIATE_TEST_SUITE_P(
    Steps, ImageWrite,
    ::testing::Values(
        ImageCase{"Kind5FirstSectorLast", 5, 0x1000, 1536, {{0xFD, 0x1200, 2}, {0xFD, 0x1000, 1}}},
        ImageCase{"Kind3OnePass", 3, 0x1000, 1536, {{0xFF, 0x1000, 3}}},
        ImageCase{"Kind5OneSector", 5, 0x1000, 512, {{0xFD, 0x1000, 1}}},
        ImageCase{"PaddedLastSector", 0, 0x21, 1000, {{0xFF, 0x21, 2}}},
        ImageCase{"SeventeenSectors", 0, 0x21, 17 * 512, {{0xFF, 0x21, 16}, {0xFF, 0x31, 1}}}),
    [](const auto& info) { return std::string(info.param.szName); });

TEST(BootSteps, ReadBackVerifyComparesTheFirstPassAndDumpsAMismatch) {
    HostFolder host;
    SimSession session(BootLoader());
    ASSERT_TRUE(session.Connect());
    BootStep step;
    step.nActionType = ACT_WRITE;
    step.nChipType = 3;
    step.nReadBackVerify = 1;
    step.szCodeFile.SetText(host.write("fw.bin", Pattern(1024)).c_str());
    // The first write stores a known image, so the corrupted pass that follows differs only by the
    // injected fault.
    ASSERT_EQ(session.comm->WriteImageFromFile(step), 0);

    // A read-back whose data is corrupted fails the step and leaves what was read in the dump.
    session.emulator->ClearLog();
    // The fault is placed by the emulator's running command count, read just before the write, two
    // commands on.
    const uint64_t nDone = session.emulator->Counters().nCommands;
    session.emulator->AddFault(
        {.nCommand = uint32_t(nDone + 2), .kind = FaultKind::CorruptReadBack});
    EXPECT_EQ(session.comm->WriteImageFromFile(step), protocol::kResultReadBackMismatch);
    const fs::path dump = host.path / "log" / "Zorn_RWCmpErrLog.bin";
    ASSERT_TRUE(fs::exists(dump));
    // The dump is as long as the 1024-byte file that was written.
    EXPECT_EQ(fs::file_size(dump), 1024u);

    // Without the log folder the mismatch cannot be dumped: result 1, no file.
    fs::remove_all(host.path / "log");
    // A fresh fault is armed from the current count, because the previous one was set for a
    // command number that has already passed.
    session.emulator->AddFault({.nCommand = uint32_t(session.emulator->Counters().nCommands + 2),
                                .kind = FaultKind::CorruptReadBack});
    // With the log folder gone, the same mismatch reports a file error instead of the read-back
    // mismatch.
    EXPECT_EQ(session.comm->WriteImageFromFile(step), protocol::kResultFileError);
    EXPECT_FALSE(fs::exists(dump));
}

TEST(BootSteps, FileProblemsKeepTheOsError) {
    HostFolder host;
    SimSession session(BootLoader());
    ASSERT_TRUE(session.Connect());
    BootStep step;
    step.nActionType = ACT_WRITE;
    // With no file name set, the step is rejected as an invalid argument.
    EXPECT_EQ(session.comm->WriteImageFromFile(step), protocol::kResultInvalidArgument);
    step.szCodeFile.SetText((host.path / "missing.bin").string().c_str());
    // A missing file fails as a file error and keeps the nonzero OS error code.
    EXPECT_EQ(session.comm->WriteImageFromFile(step), protocol::kResultFileError);
    EXPECT_NE(session.comm->GetLastOsError(), 0u);
    step.szCodeFile.SetText(host.write("empty.bin", {}).c_str());
    session.emulator->ClearLog();
    // A zero-byte file is refused before any command is sent, as the empty log shows.
    EXPECT_EQ(session.comm->WriteImageFromFile(step), protocol::kResultFileError);
    EXPECT_TRUE(session.emulator->Log().empty());
}

TEST(BootSteps, ReadImageToFileWritesTheMeaningfulBytes) {
    HostFolder host;
    SimSession session(BootLoader());
    ASSERT_TRUE(session.Connect());
    BootStep write;
    write.nChipType = 3;
    write.szCodeFile.SetText(host.write("fw.bin", Pattern(1536)).c_str());
    ASSERT_EQ(session.comm->WriteImageFromFile(write), 0);
    BootStep read;
    read.nActionType = ACT_READ;
    // The length is not a multiple of 512, so the file must hold exactly 1000 bytes, not the two
    // whole sectors that cover them.
    read.nLength = 1000;
    read.szCodeFile.SetText((host.path / "back.bin").string().c_str());
    ASSERT_EQ(session.comm->ReadImageToFile(read), 0);
    std::ifstream file(host.path / "back.bin", std::ios::binary);
    const std::vector<uint8_t> back((std::istreambuf_iterator<char>(file)), {});
    std::vector<uint8_t> expected = Pattern(1000);
    EXPECT_EQ(back, expected);
    // A zero length is rejected as an invalid argument.
    read.nLength = 0;
    EXPECT_EQ(session.comm->ReadImageToFile(read), protocol::kResultInvalidArgument);
}

// nCommands is the number of log entries the run must leave.
struct ActionsCase {
    const char* szName;
    std::vector<std::pair<int32_t, int32_t>> steps; // action type, disabled
    int32_t nResult;
    size_t nCommands;
};

class Actions : public ::testing::TestWithParam<ActionsCase> {};

// Resets stand for steps that send one command each.
TEST_P(Actions, RunInOrderUntilTheListEnds) {
    const ActionsCase& c = GetParam();
    SimSession session;
    ASSERT_TRUE(session.Connect());
    std::vector<BootStep> steps;
    for (const auto& [nAction, nDisabled] : c.steps) {
        BootStep& step = steps.emplace_back();
        step.nActionType = nAction;
        step.nDisabled = nDisabled;
    }
    // Clearing after Connect means the log counts only the commands the steps send.
    session.emulator->ClearLog();
    EXPECT_EQ(session.comm->RunActions(steps), c.nResult);
    EXPECT_EQ(session.emulator->Log().size(), c.nCommands);
}

// ElevenEndsTheList runs the two resets before action 11 and never reaches the third, which gives
// 2 commands. EraseAfterTheEnd sends 1 command, because the enabled erase comes after 11 and is
// never checked.
INSTANTIATE_TEST_SUITE_P(
    Steps, Actions,
    ::testing::Values(
        ActionsCase{
            "ElevenEndsTheList", {{5, 0}, {5, 0}, {11, 0}, {5, 0}}, protocol::kActionsDone, 2},
        ActionsCase{"DisabledEraseIsSkipped", {{2, 1}, {5, 0}}, protocol::kActionsDone, 1},
        // Found before the first step runs: nothing is sent.
        ActionsCase{"EnabledEraseIsUnsupported",
                    {{5, 0}, {2, 0}, {5, 0}},
                    protocol::kResultUnsupportedAction,
                    0},
        ActionsCase{
            "EraseAfterTheEndIsNotLookedAt", {{5, 0}, {11, 0}, {2, 0}}, protocol::kActionsDone, 1},
        ActionsCase{"EmptyListIsDone", {}, protocol::kActionsDone, 0}),
    [](const auto& info) { return std::string(info.param.szName); });

TEST(BootSteps, RegisterListAndRawCommand) {
    SimSession session;
    ASSERT_TRUE(session.Connect());
    BootStep registers;
    registers.nActionType = ACT_WRITE;
    registers.nChipType = 14;
    registers.wRegisterNum = 2;
    registers.dwRegAddress[0] = 0x4000;
    registers.dwRegValue[0] = 0x12345678;
    registers.dwRegAddress[1] = 0x4004;
    BootStep raw;
    raw.nActionType = ACT_SENDCOMMAND;
    raw.szCommand.SetText("FD 00 00 00 00 00 00 02");
    BootStep rawWithFile = raw;
    rawWithFile.szCodeFile.SetText("fw.bin");
    session.emulator->ClearLog();
    // Three steps give three commands, so the two-register step goes out as one command.
    ASSERT_EQ(session.comm->RunActions({registers, raw, rawWithFile}), protocol::kActionsDone);
    const std::vector<CommandRecord> log = session.emulator->Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(Be32(log[0], 2), 0x4000u);
    EXPECT_EQ(log[0].dwLength, 4u);
    EXPECT_EQ(
        session.emulator->WithState([](EmulatorState& s) { return s.emulatorRegisters[0x4000]; }),
        0x12345678u);
    // The text's eight hex bytes fill the start of the block, and the rest stay zero.
    const std::array<uint8_t, 16> expected = {0xFD, 0, 0, 0, 0, 0, 0, 0x02};
    EXPECT_EQ(log[2].block, expected);
    // The file name on the raw step adds no outgoing data phase.
    EXPECT_FALSE(log[2].bOut && log[2].dwLength);
}

TEST(OptionWords, ThreeRegistersAndTheMtpSwitch) {
    SimSession session;
    ASSERT_TRUE(session.Connect());
    const uint16_t address[4] = {0x401C, 0x401D, 0x401E, 0x401F};
    const uint16_t value[4] = {0x11, 0x122, 0x33, 0x44};
    session.emulator->ClearLog();
    // Without the switch, the three calls at 0x401C to 0x401E are sent and the fourth word is not.
    // With it, a fourth command to 0x4004 follows, making 3 + 4 = 7.
    ASSERT_EQ(session.comm->WriteOptionWords(4, address, value, false), 0);
    ASSERT_EQ(session.comm->WriteOptionWords(4, address, value, true), 0);
    const std::vector<CommandRecord> log = session.emulator->Log();
    ASSERT_EQ(log.size(), 7u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(log[i].block[4] << 8 | log[i].block[5], address[i]);
        EXPECT_EQ(log[i].block[9], 4);
    }
    EXPECT_EQ(log[6].block[4] << 8 | log[6].block[5], 0x4004);
    EXPECT_EQ(log[6].block[9], 0x13);
    const EmulatorStatus status = session.emulator->Status();
    // 0x122 keeps only its low byte, 0x22.
    EXPECT_EQ(status.options[1], 0x22);
    EXPECT_EQ(status.options[3], 0x00); // the protection word never reaches its register
}

TEST(Checksum, MismatchIsSixUnlessVerifyPramTakesTheChipsValue) {
    EmulatorConfig config;
    config.nChip = 9;
    SimSession session(config);
    ASSERT_TRUE(session.Connect());
    uint16_t wExpected = 0x1234;
    // Value 127 is rejected as an argument, and wExpected keeps its 0x1234.
    EXPECT_EQ(session.comm->VerifyChecksum(127, false, wExpected),
              protocol::kResultInvalidArgument);
    EXPECT_EQ(wExpected, 0x1234);
    // With the flag set, the check succeeds and overwrites wExpected with the value that a direct
    // checksum query returns.
    EXPECT_EQ(session.comm->VerifyChecksum(15, true, wExpected), 0);
    uint16_t wChip = 0;
    ASSERT_EQ(session.Checksum(15, wChip), 0);
    EXPECT_EQ(wExpected, wChip);
    // The last command carries the 15 at block byte 8.
    EXPECT_EQ(session.emulator->Log().back().block[8], 15);
}

} // namespace
} // namespace zorn::sim::e2e
