/*
 * Wraps one process-wide C_VLScriptFileParser behind plain functions, each of which takes a
 * recursive lock and makes one member call on that object. SetConfigFile loads an INI document.
 * LoadSettings then copies [ChipType] and [USBTOOL] into a cached chip-type list and disk
 * settings, which the getters hand out as copies. The [KM40xxUIOpt] options move between the
 * document and a 19-byte record through a key table that gives each key its record byte and
 * default.
 */
#include "ConfigAccess.hpp"

#include "Diagnostics.hpp"
#include "NumberText.hpp"

#include <iterator>
#include <mutex>

namespace {

// Record byte of each [KM40xxUIOpt] key with its default, in the order the keys are read and
// written (which is not the byte order).
struct UiOptKey {
    const char* szKey;
    size_t nByte;
    int32_t nDefault;
};

// Bytes 0 to 18 each appear once, so the read loops fill every byte of the record. Missing keys
// are created in this order on write, so VBB_EN (byte 18) lands before WDT_EN (byte 15).
constexpr UiOptKey kUiOptKeys[] = {
    {"LOCK_ENABLE", 0, 0},  {"LOCK_BYTE", 2, 0},   {"LOCK_FULL", 1, 1},  {"LOCK_START_SEC", 3, 0},
    {"LOCK_END_SEC", 4, 0}, {"LVD_EN", 5, 0},      {"LVW_EN", 6, 0},     {"LVR_SEL", 7, 0},
    {"LVW_SEL", 8, 0},      {"FCK_MODE", 9, 0},    {"EC_MODE", 10, 0},   {"XT_GF_CFG", 11, 0},
    {"XT_CUR_CFG", 12, 0},  {"SPEED2", 13, 0},     {"MCD_EN", 14, 0},    {"VBB_EN", 18, 0},
    {"WDT_EN", 15, 0},      {"WDT_RST_EN", 17, 0}, {"WDT_BT_EN", 16, 0},
};
// Checks only the count against kUiOptRecordSize, not that the byte positions are distinct.
static_assert(std::size(kUiOptKeys) == kUiOptRecordSize);

constexpr const char* kUiOptSection = "KM40xxUIOpt";

// A function-local static exists before its first use, whatever the order of static
// initialisation. Being recursive, it lets a thread that holds it call another of these functions.
std::recursive_mutex& configLock() {
    static std::recursive_mutex lock;
    return lock;
}

// Created on first use, destroyed at process exit without saving.
C_VLScriptFileParser& configObject() {
    static C_VLScriptFileParser parser;
    return parser;
}

// The auto return type drops references, so getters that return a const reference are copied while
// the lock is still held.
template <typename Call> auto withConfig(Call call) {
    std::lock_guard lock(configLock());
    return call(configObject());
}

} // namespace

bool C_VLScriptFileParser::SetConfigFile(const char* szPath) {
    // Load merges into what is already there, so clearing first makes the new file replace the old
    // document. The cached chip types and disk settings stay until LoadSettings runs.
    m_iniFile.Clear();
    m_iniFile.SetFilePath(szPath);
    return m_iniFile.Load();
}

void C_VLScriptFileParser::LoadSettings() {
    // Without a [ChipType] section the previous list is kept. Each key's name, not its value, is
    // read as the number.
    if (const C_CLStringArray* pKeys = m_iniFile.GetSectionKeys("ChipType")) {
        m_chipTypes.clear();
        for (const C_CLString& key : *pKeys) {
            m_chipTypes.push_back(ReadConfigUnsigned(key));
        }
    }
    m_diskSettings.nDiskType = m_iniFile.GetInt("USBTOOL", "DiskType", 0);
    m_diskSettings.nTableType = m_iniFile.GetInt("USBTOOL", "TableType", 0);
    m_diskSettings.szVid.SetText(m_iniFile.GetString("USBTOOL", "VID", ""));
    if (m_diskSettings.szVid.IsEmpty()) {
        m_diskSettings.szVid.SetText("HELIXON");
    }
    m_diskSettings.szPid.SetText(m_iniFile.GetString("USBTOOL", "PID", ""));
    if (m_diskSettings.szPid.IsEmpty()) {
        m_diskSettings.szPid.SetText("USB-MSDC_DISK_A");
    }
    const int32_t nWait = m_iniFile.GetInt("USBTOOL", "RestartWait", 0);
    // A missing, zero or negative RestartWait gives the DiskSettings default; for example,
    // RestartWait=-5 yields 30.
    m_diskSettings.nRestartWaitSeconds = nWait > 0 ? nWait : DiskSettings{}.nRestartWaitSeconds;
}

int32_t C_VLScriptFileParser::GetDeviceNum() const {
    return m_iniFile.GetInt("USBTOOL", "DEV_NUM", 0);
}

uint32_t C_VLScriptFileParser::GetChipTypeByIndex(int32_t nIndex) const {
    const C_CLStringArray* piclsaKey = m_iniFile.GetSectionKeys("ChipType");
    if (!piclsaKey) {
        return 0;
    }
    const int32_t nPos = nIndex;
    // An out-of-range index is reported and then returned as if it were a chip type: index 7 with
    // three keys returns 7.
    if (!CL_CHECK_TEXT(nPos >= 0 && nPos < static_cast<int32_t>(piclsaKey->size()),
                       "(nPos >= 0 && nPos < piclsaKey->GetSize())")) {
        return static_cast<uint32_t>(nIndex);
    }
    return ReadConfigUnsigned((*piclsaKey)[static_cast<size_t>(nPos)]);
}

int C_VLScriptFileParser::ReadUiOptions(uint8_t* pRecord) const {
    if (!CL_CHECK(pRecord != nullptr)) {
        return 0;
    }
    // Values are cut to a byte, so 300 is stored as 44. The record must hold kUiOptRecordSize
    // bytes.
    for (const UiOptKey& key : kUiOptKeys) {
        pRecord[key.nByte] =
            static_cast<uint8_t>(m_iniFile.GetInt(kUiOptSection, key.szKey, key.nDefault));
    }
    return 1;
}

int C_VLScriptFileParser::ReadUiOptionTexts(std::string* pTexts) const {
    if (!CL_CHECK(pTexts != nullptr)) {
        return 0;
    }
    for (const UiOptKey& key : kUiOptKeys) {
        // A null default tells a missing key from an empty value: a missing LOCK_FULL gives "1",
        // while LOCK_FULL= gives an empty text.
        const char* szValue = m_iniFile.GetString(kUiOptSection, key.szKey, nullptr);
        pTexts[key.nByte] = szValue ? szValue : std::to_string(key.nDefault);
        std::erase(pTexts[key.nByte], '"'); // as the number readers take them
    }
    return 1;
}

bool C_VLScriptFileParser::WriteUiOptions(const uint8_t* pRecord) {
    if (!pRecord) {
        return false;
    }
    // SetInt with bCreate adds missing keys and the section. The document in memory keeps the new
    // values even when Save then fails.
    for (const UiOptKey& key : kUiOptKeys) {
        if (!m_iniFile.SetInt(kUiOptSection, key.szKey, pRecord[key.nByte], true)) {
            return false;
        }
    }
    // A failed save keeps the file as it was; the caller must not claim the record is stored.
    return m_iniFile.Save();
}

bool C_VLScriptFileParser::ParseBootScript(const char* szPath, int32_t* pnCpuType,
                                           std::vector<BootStep>& steps) {
    // m_szLastMessage is passed in to receive the parser's message, which GetLastParserMessage
    // reads back.
    return ParseBootScriptFile(szPath, pnCpuType, steps, m_szLastMessage);
}

bool SetConfigFile(const char* szPath) {
    return withConfig([&](C_VLScriptFileParser& config) { return config.SetConfigFile(szPath); });
}

void LoadSettings() {
    withConfig([](C_VLScriptFileParser& config) { config.LoadSettings(); });
}

int32_t GetDeviceNum() {
    return withConfig([](C_VLScriptFileParser& config) { return config.GetDeviceNum(); });
}

uint32_t GetChipTypeByIndex(int32_t nIndex) {
    return withConfig(
        [&](C_VLScriptFileParser& config) { return config.GetChipTypeByIndex(nIndex); });
}

int ReadUiOptions(uint8_t* pRecord) {
    return withConfig([&](C_VLScriptFileParser& config) { return config.ReadUiOptions(pRecord); });
}

int ReadUiOptionTexts(std::string* pTexts) {
    return withConfig(
        [&](C_VLScriptFileParser& config) { return config.ReadUiOptionTexts(pTexts); });
}

// Reads only the constant table, so it takes no lock. Any nByte of 19 or more gives null.
const char* UiOptKeyName(size_t nByte) {
    for (const UiOptKey& key : kUiOptKeys) {
        if (key.nByte == nByte) {
            return key.szKey;
        }
    }
    return nullptr;
}

bool WriteUiOptions(const uint8_t* pRecord) {
    return withConfig([&](C_VLScriptFileParser& config) { return config.WriteUiOptions(pRecord); });
}

bool ParseBootScript(const char* szPath, int32_t* pnCpuType, std::vector<BootStep>& steps) {
    return withConfig([&](C_VLScriptFileParser& config) {
        return config.ParseBootScript(szPath, pnCpuType, steps);
    });
}

C_CLString GetLastConfigFileError() {
    return withConfig([](C_VLScriptFileParser& config) { return config.GetLastFileError(); });
}

C_CLString GetLastParserMessage() {
    return withConfig([](C_VLScriptFileParser& config) { return config.GetLastMessage(); });
}

DiskSettings GetDiskSettings() {
    return withConfig([](C_VLScriptFileParser& config) { return config.GetDiskSettings(); });
}

std::vector<uint32_t> GetChipTypeList() {
    return withConfig([](C_VLScriptFileParser& config) { return config.GetChipTypes(); });
}
