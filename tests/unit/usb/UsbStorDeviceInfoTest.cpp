/*
 * Checks the USB storage helpers against scripted inputs. ParseUsbStorPath must split a device
 * path into instance and serial. LookupParentUsbDevice must walk an in-memory registry to find the
 * parent USB device's ids, hub, port and driver key. FillUsbStorDeviceInfo must combine both into
 * a candidate record. FakeRegistry stores every value under a "key|value" string, so a fixture can
 * seed the same maps the code under test reads. ParentLookupTest seeds two service entries before
 * each test and installs FakeHost through a scope object, so debug output can be checked.
 */
#include "UsbStorDeviceInfo.hpp"
#include "FakeHost.hpp"
#include "VLResult.hpp"

#include <gtest/gtest.h>

#include <map>

namespace zorn::usb {
namespace {

// A complete interface path; its third '#'-separated segment is the expected instance, and its
// serial is that segment's first 16 characters.
constexpr const char* kPath = "\\\\?\\usbstor#disk&ven_helixon&prod_usb-msdc_disk_a&rev_1.00#"
                              "0123456789abcdef&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
constexpr const char* kHardwareId = "USBSTOR\\DiskHELIXON_USB-MSDC_DISK_A_1.00";

// One parse expectation; szInstance and szSerial are only compared when bParsed is true.
struct PathCase {
    const char* szPath;
    bool bParsed;
    const char* szInstance;
    const char* szSerial;
};

TEST(UsbStorPathTest, InstanceAndSerial) {
    // The cases expect the instance to be the text between the '#' after "&rev_" and the next '#',
    // and the serial to be up to 16 characters after that first '#'. A path with no "&rev_", or no
    // second '#' after it, is rejected.
    const PathCase cases[] = {
        {kPath, true, "0123456789abcdef&0", "0123456789abcdef"},
        {"\\\\?\\usbstor#disk&ven_x&prod_y#0123456789abcdef&0#{guid}", false, "", ""},
        {"\\\\?\\usbstor#disk&rev_1.00#0123456789abcdef&0", false, "", ""},
        {"\\\\?\\usbstor#disk&rev_1.00", false, "", ""},
        // A serial shorter than 16: the 16 characters after '#' run on into the path.
        {"x&rev_1.00#ABC#{g}", true, "ABC", "ABC#{g}"},
    };
    for (const PathCase& c : cases) {
        UsbStorPath parts;
        // Streaming c.szPath names the failing input, since every case runs inside one test.
        EXPECT_EQ(ParseUsbStorPath(c.szPath, parts), c.bParsed) << c.szPath;
        if (c.bParsed) {
            EXPECT_EQ(parts.szInstance, c.szInstance);
            EXPECT_EQ(parts.szSerial, c.szSerial);
        }
    }
}

// An in-memory registry. KeyExists is true only when some string value is stored under the key, so
// a key holding only DWORDs or subkeys counts as absent.
class FakeRegistry final : public RegistryView {
public:
    bool KeyExists(const std::string& szKey) override {
        for (const auto& [name, value] : strings) {
            // rfind at position 0 is a prefix test, and the appended '|' keeps a key such as
            // "A\\Enum" from matching a stored "A\\Enum2|x".
            if (name.rfind(szKey + "|", 0) == 0) {
                return true;
            }
        }
        return false;
    }
    bool ReadString(const std::string& szKey, const std::string& szValue,
                    std::string& text) override {
        auto it = strings.find(szKey + "|" + szValue);
        if (it == strings.end()) {
            return false;
        }
        text = it->second;
        return true;
    }
    bool ReadDword(const std::string& szKey, const std::string& szValue,
                   uint32_t& dwValue) override {
        auto it = dwords.find(szKey + "|" + szValue);
        if (it == dwords.end()) {
            return false;
        }
        dwValue = it->second;
        return true;
    }
    std::vector<std::string> SubkeyNames(const std::string& szKey) override {
        auto it = subkeys.find(szKey);
        // Unknown keys enumerate as empty rather than failing.
        return it == subkeys.end() ? std::vector<std::string>{} : it->second;
    }

    std::map<std::string, std::string> strings;
    std::map<std::string, uint32_t> dwords;
    std::map<std::string, std::vector<std::string>> subkeys;
};

// The service key's Count value and its numbered string values "0", "1", ... list device instance
// paths. kEnum keeps its trailing backslash so an instance path can be appended directly.
constexpr const char* kService = "SYSTEM\\CurrentControlSet\\services\\USBSTOR\\Enum";
constexpr const char* kEnum = "SYSTEM\\CurrentControlSet\\Enum\\";

class ParentLookupTest : public ::testing::Test {
protected:
    // The first entry's serial component never matches the queries below. The second entry's
    // component 0123456789ABCDEF is matched against lowercase queries.
    ParentLookupTest() {
        m_registry.dwords[std::string(kService) + "|Count"] = 2;
        AddParent("0", "USB\\VID_0781&PID_5567\\4C530001", "{36fc}\\0007", "Port_#0002.Hub_#0001");
        AddParent("1", "USB\\VID_1D6B&PID_0A01\\0123456789ABCDEF", "{36fc}\\0011",
                  "Port_#0004.Hub_#0003");
    }

    void AddParent(const std::string& szIndex, const std::string& szInstancePath,
                   const std::string& szDriver, const std::string& szLocation) {
        // The numbered service value points at the instance path, and Driver and
        // LocationInformation go under the Enum key built from that same path.
        m_registry.strings[std::string(kService) + "|" + szIndex] = szInstancePath;
        const std::string szKey = kEnum + szInstancePath;
        m_registry.strings[szKey + "|Driver"] = szDriver;
        m_registry.strings[szKey + "|LocationInformation"] = szLocation;
    }

    FakeRegistry m_registry;
    testing::FakeHost m_host;
    // Declared after m_host so the host exists before the scope installs it, and the scope is
    // destroyed first.
    platform::ScopedHost m_scope{m_host};
};

TEST_F(ParentLookupTest, MatchesTheSerialComponentIgnoringCase) {
    // With 10, entry "1" is found. VID_1D6B gives 0x1D6B, PID_0A01 gives 0x0A01, and
    // "Port_#0004.Hub_#0003" gives port 4 and hub 3.
    const ParentUsbDevice parent = LookupParentUsbDevice(m_registry, "0123456789abcdef&0", 10);
    EXPECT_EQ(parent.wVid, 0x1D6B);
    EXPECT_EQ(parent.wPid, 0x0A01);
    EXPECT_EQ(parent.wPort, 4);
    EXPECT_EQ(parent.wHub, 3);
    EXPECT_EQ(parent.szDriverKey, "{36fc}\\0011");
    ASSERT_EQ(m_host.debugLines.size(), 1u);
    // Ids are printed in lowercase hex without leading zeros (PID 0x0A01 appears as 0xa01), so the
    // exact text is part of the contract.
    EXPECT_EQ(m_host.debugLines[0], "[HXUSB]Found Hub/Port ! ParentID: 0123456789abcdef&0 "
                                    "Driver: {36fc}\\0011 VID: 0x1d6b PID: 0xa01 Hub: 3 Port: 4");
}

TEST_F(ParentLookupTest, MatchesByParentIdPrefixAndReadsMixedCaseIds) {
    // A mixed-case Vid_/Pid_ entry whose instance carries no serial. The match must come from its
    // ParentIdPrefix "7&1F3C&0" being a case-insensitive prefix of the query "7&1f3c&0&0".
    AddParent("2", "USB\\Vid_04B4&Pid_1004\\6&2a8b&0&1", "{36fc}\\0012", "Port_#0001.Hub_#0002");
    m_registry.strings[std::string(kEnum) + "USB\\Vid_04B4&Pid_1004\\6&2a8b&0&1|ParentIdPrefix"] =
        "7&1F3C&0";
    // Count must be raised, or entry "2" is never read.
    m_registry.dwords[std::string(kService) + "|Count"] = 3;
    const ParentUsbDevice parent = LookupParentUsbDevice(m_registry, "7&1f3c&0&0", 10);
    EXPECT_EQ(parent.wVid, 0x04B4);
    EXPECT_EQ(parent.wPid, 0x1004);
    EXPECT_EQ(parent.wHub, 2);
}

TEST_F(ParentLookupTest, EntriesPastNineAreNamedInDecimal) {
    // Fillers 2..9 push the match to index "10", which is only reached if the index is written as
    // decimal text.
    for (int i = 2; i < 10; ++i) {
        AddParent(std::to_string(i), "USB\\VID_0000&PID_0000\\X" + std::to_string(i), "", "");
    }
    AddParent("10", "USB\\VID_ABCD&PID_1234\\SERIAL10", "{36fc}\\0020", "");
    m_registry.dwords[std::string(kService) + "|Count"] = 11;
    EXPECT_EQ(LookupParentUsbDevice(m_registry, "serial10&0", 10).wVid, 0xABCD);
}

TEST_F(ParentLookupTest, OlderSystemsUseTheMixedCasePatternOnlyAndNoLocation) {
    // With 5, the entry is still found, as the returned Driver key shows, but VID/PID stay
    // kUnknownId and the hub stays unknown too.
    const ParentUsbDevice parent = LookupParentUsbDevice(m_registry, "0123456789abcdef&0", 5);
    EXPECT_EQ(parent.wVid, kUnknownId); // "VID_" does not match "Vid_"
    EXPECT_EQ(parent.wHub, kUnknownId);
    EXPECT_EQ(parent.szDriverKey, "{36fc}\\0011");
}

TEST_F(ParentLookupTest, NoMatchLeavesTheNumbersUnknown) {
    // An unmatched serial, and then a missing Count, both leave the ids unknown and write no debug
    // line.
    EXPECT_EQ(LookupParentUsbDevice(m_registry, "FFFF&0", 10).wVid, kUnknownId);
    m_registry.dwords.clear();
    EXPECT_EQ(LookupParentUsbDevice(m_registry, "0123456789abcdef&0", 10).wPid, kUnknownId);
    EXPECT_TRUE(m_host.debugLines.empty());
}

TEST_F(ParentLookupTest, CandidateRecord) {
    C_VLUsbDeviceInfo info;
    int32_t nStatus = 0;
    // With an empty list and 10, the serial comes from the path, the path and hardware id are
    // copied, the VID comes from the parent lookup, and nStatus stays 0.
    ASSERT_TRUE(FillUsbStorDeviceInfo(info, kPath, kHardwareId, {}, m_registry, 10, nStatus));
    EXPECT_EQ(info.szSerialNumber, "0123456789abcdef");
    EXPECT_EQ(info.szDevicePath, kPath);
    EXPECT_EQ(info.szHardwareId, kHardwareId);
    EXPECT_EQ(info.wVid, 0x1D6B);
    EXPECT_EQ(nStatus, 0);
    // This path has no "&rev_", so parsing fails and the fill returns false.
    EXPECT_FALSE(FillUsbStorDeviceInfo(info, "\\\\?\\usbstor#disk#x#y", kHardwareId, {}, m_registry,
                                       10, nStatus));
}

TEST_F(ParentLookupTest, OlderSystemsSkipDisksThatAreNotInstalled) {
    // With 5, the disk is also looked up in the USBSTOR Enum tree: its subkey is matched among the
    // listed names ("Other" comes first), and its instance key must carry a HardwareID.
    const std::string szBase = "SYSTEM\\CurrentControlSet\\Enum\\USBSTOR";
    const std::string szSubkey = "Disk&Ven_HELIXON&Prod_USB-MSDC_DISK_A&Rev_1.00";
    const std::string szKey = szBase + "\\" + szSubkey + "\\0123456789abcdef&0";
    m_registry.subkeys[szBase] = {"Other", szSubkey};
    m_registry.strings[szKey + "|HardwareID"] = kHardwareId;

    C_VLUsbDeviceInfo info;
    int32_t nStatus = 0;
    // ConfigFlags 0 lets the fill succeed with the status untouched.
    m_registry.dwords[szKey + "|ConfigFlags"] = 0;
    EXPECT_TRUE(FillUsbStorDeviceInfo(info, kPath, kHardwareId, {}, m_registry, 5, nStatus));
    EXPECT_EQ(nStatus, 0);

    // ConfigFlags 0x20 makes the fill fail and report kResultInstallProblem.
    m_registry.dwords[szKey + "|ConfigFlags"] = 0x20;
    EXPECT_FALSE(FillUsbStorDeviceInfo(info, kPath, kHardwareId, {}, m_registry, 5, nStatus));
    EXPECT_EQ(nStatus, kResultInstallProblem);

    nStatus = 0;
    // Without a HardwareID, the disk is rejected without setting any status.
    m_registry.strings.erase(szKey + "|HardwareID");
    EXPECT_FALSE(FillUsbStorDeviceInfo(info, kPath, kHardwareId, {}, m_registry, 5, nStatus));
    EXPECT_EQ(nStatus, 0);
}

} // namespace
} // namespace zorn::usb
