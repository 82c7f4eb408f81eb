/*
 * Drives the process-wide configuration functions through INI files in a temporary folder.
 * SetConfigFile selects and loads a file, and LoadSettings reads the tool settings from it. The
 * getters and the UI options reader and writer then work on that loaded document. Out-of-range
 * lookups are observed through the diagnostic sink, which DiagnosticRecorder installs for its
 * lifetime.
 */
#include "ConfigAccess.hpp"

#include "Diagnostics.hpp"

#include "../support/TempDir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using zorn::test::TempDir;

// Collects diagnostic reports while it lives.
class DiagnosticRecorder {
public:
    // The sink captures this, so the destructor removes it before reports is destroyed.
    DiagnosticRecorder() {
        SetDiagnosticSink([this](const DiagnosticReport& r) { reports.push_back(r.szCondition); });
    }
    ~DiagnosticRecorder() { SetDiagnosticSink(nullptr); }
    std::vector<std::string> reports;
};

// Chip types come from the key names under [ChipType]: 0x01 and 0X0A read as hex, 12 as decimal,
// and KM as 0. TableType is quoted hex, and VID is empty so a default applies.
const char* kToolConfig = "[USBTOOL]\nDEV_NUM=3\nDiskType=2\nTableType=\"0x10\"\nVID=\nPID=MY-PID\n"
                          "[ChipType]\n0x01=a\n12=b\n0X0A=c\nKM=d\n";

TEST(ConfigAccess, ToolConfiguration) {
    TempDir temp;
    ASSERT_TRUE(SetConfigFile(temp.write("zorn.ini", kToolConfig).c_str()));
    LoadSettings();
    EXPECT_EQ(GetDeviceNum(), 3);
    EXPECT_EQ(GetChipTypeList(), (std::vector<uint32_t>{1, 12, 10, 0}));
    const DiskSettings disk = GetDiskSettings();
    EXPECT_EQ(disk.nDiskType, 2);
    EXPECT_EQ(disk.nTableType, 16);
    EXPECT_STREQ(disk.szVid, "HELIXON");
    EXPECT_STREQ(disk.szPid, "MY-PID");

    EXPECT_EQ(GetChipTypeByIndex(0), 1u);
    EXPECT_EQ(GetChipTypeByIndex(2), 10u);
    DiagnosticRecorder recorder;
    // An index outside the list returns the index itself as uint32_t: 4 for a list of 4, and
    // 0xFFFFFFFF for -1. Each lookup also reports the bounds check.
    EXPECT_EQ(GetChipTypeByIndex(4), 4u);
    EXPECT_EQ(GetChipTypeByIndex(-1), static_cast<uint32_t>(-1));
    EXPECT_EQ(recorder.reports,
              (std::vector<std::string>(2, "(nPos >= 0 && nPos < piclsaKey->GetSize())")));

    // Without [ChipType] the list stays and every index gives 0.
    ASSERT_TRUE(SetConfigFile(temp.write("other.ini", "[USBTOOL]\nPID=\n").c_str()));
    LoadSettings();
    // LoadSettings leaves the old list of 4 in place, yet GetChipTypeByIndex reads the new
    // document and finds no key. An empty PID and a missing DEV_NUM fall back to defaults.
    EXPECT_EQ(GetChipTypeList().size(), 4u);
    EXPECT_EQ(GetChipTypeByIndex(0), 0u);
    EXPECT_STREQ(GetDiskSettings().szPid, "USB-MSDC_DISK_A");
    EXPECT_EQ(GetDeviceNum(), 0);

    // A missing file makes SetConfigFile fail and drops the loaded document.
    EXPECT_FALSE(SetConfigFile(temp.file("missing.ini").c_str()));
    EXPECT_EQ(GetChipTypeByIndex(0), 0u); // the previous document is gone
}

TEST(ConfigAccess, UiOptionsDefaultsAndLowByte) {
    TempDir temp;
    ASSERT_TRUE(SetConfigFile(temp.write("p.ini", "[Other]\nx=1\n").c_str()));
    uint8_t record[kUiOptRecordSize];
    // With no [KM40xxUIOpt] section every byte is 0 except record[1], the LOCK_FULL slot, which
    // defaults to 1.
    EXPECT_EQ(ReadUiOptions(record), 1);
    std::vector<uint8_t> expected(kUiOptRecordSize, 0);
    expected[1] = 1;
    EXPECT_EQ(std::vector<uint8_t>(record, record + kUiOptRecordSize), expected);

    ASSERT_TRUE(SetConfigFile(
        temp.write("q.ini", "[KM40xxUIOpt]\nLOCK_START_SEC=300\nVBB_EN=0x7\nLOCK_FULL=0\n")
            .c_str()));
    EXPECT_EQ(ReadUiOptions(record), 1);
    // Each value keeps only its low byte, so LOCK_START_SEC 300 (0x12C) is stored as 0x2C, which
    // is 44. Hex 0x7 lands in record[18], the VBB_EN slot.
    EXPECT_EQ(record[3], 44);
    EXPECT_EQ(record[18], 7);
    EXPECT_EQ(record[1], 0);
}

TEST(ConfigAccess, WriteUiOptionsAppendsTheSectionInWriteOrder) {
    TempDir temp;
    // The file's own bytes and line ends stay; the new section follows them.
    const std::string path = temp.write("p.ini", "[Other]\r\nx=1\r\n\r\n");
    ASSERT_TRUE(SetConfigFile(path.c_str()));
    uint8_t record[kUiOptRecordSize];
    // Each byte gets the distinct value 100+i, so the output shows which slot each key came from.
    // Keys are not written in slot order: VBB_EN from slot 18 comes before the WDT keys from slots
    // 15, 17 and 16.
    for (size_t i = 0; i < kUiOptRecordSize; ++i) {
        record[i] = static_cast<uint8_t>(100 + i);
    }
    EXPECT_TRUE(WriteUiOptions(record));
    // A null record is refused, and the file shows only the one section written above.
    EXPECT_FALSE(WriteUiOptions(nullptr));
    EXPECT_EQ(TempDir::read(path),
              "[Other]\r\nx=1\r\n\r\n[KM40xxUIOpt]\r\nLOCK_ENABLE=100\r\nLOCK_BYTE=102\r\n"
              "LOCK_FULL=101\r\nLOCK_START_SEC=103\r\nLOCK_END_SEC=104\r\nLVD_EN=105\r\n"
              "LVW_EN=106\r\nLVR_SEL=107\r\nLVW_SEL=108\r\nFCK_MODE=109\r\nEC_MODE=110\r\n"
              "XT_GF_CFG=111\r\nXT_CUR_CFG=112\r\nSPEED2=113\r\nMCD_EN=114\r\nVBB_EN=118\r\n"
              "WDT_EN=115\r\nWDT_RST_EN=117\r\nWDT_BT_EN=116\r\n\r\n");
    uint8_t back[kUiOptRecordSize] = {};
    ASSERT_TRUE(SetConfigFile(path.c_str()));
    // Reading the written section back yields the same bytes, so writing and reading use the same
    // key-to-slot mapping.
    ReadUiOptions(back);
    EXPECT_EQ(std::vector<uint8_t>(back, back + kUiOptRecordSize),
              std::vector<uint8_t>(record, record + kUiOptRecordSize));
}

TEST(ConfigAccess, WriteUiOptionsToAnUnwritableFileFails) {
    TempDir temp;
    // The file's own bytes and line ends stay; the new section follows them.
    const std::string path = temp.write("p.ini", "[Other]\r\nx=1\r\n\r\n");
    ASSERT_TRUE(SetConfigFile(path.c_str()));
    // The file is replaced by a folder after it was loaded, so the write fails while the loaded
    // document still exists.
    std::filesystem::remove(path);
    std::filesystem::create_directory(path); // now nothing can be written there
    const uint8_t record[kUiOptRecordSize] = {};
    EXPECT_FALSE(WriteUiOptions(record));
    EXPECT_TRUE(std::filesystem::is_directory(path));
}

} // namespace
