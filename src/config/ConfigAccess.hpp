#pragma once
// The process-wide configuration object and the plain functions the driver calls on it. Every
// function holds one process-wide recursive lock for its whole run, so callers never interleave
// and a thread may re-enter.

#include "BootScript.hpp"
#include "IniFile.hpp"

#include "CLString.hpp"
#include "Paths.hpp" // GetModulePath(): the host folder, needs no lock

#include <cstddef>
#include <cstdint>
#include <vector>

struct DiskSettings {
    int32_t nDiskType = 0;
    int32_t nTableType = 0;
    C_CLString szVid;
    C_CLString szPid;
    // How long bring-up waits for the emulator to come back after its firmware download.
    int32_t nRestartWaitSeconds = 30;
};

// The 19 option bytes of [KM40xxUIOpt]; byte positions are the key table's order.
constexpr size_t kUiOptRecordSize = 19;

// Owns the current configuration document and what was read from it. One exists per process,
// created on first use (see the functions below); tests may build their own.
class C_VLScriptFileParser {
public:
    bool SetConfigFile(const char* szPath);
    void LoadSettings();
    int32_t GetDeviceNum() const;
    uint32_t GetChipTypeByIndex(int32_t nIndex) const;
    int ReadUiOptions(uint8_t* pRecord) const;
    int ReadUiOptionTexts(std::string* pTexts) const;
    bool WriteUiOptions(const uint8_t* pRecord);
    bool ParseBootScript(const char* szPath, int32_t* pnCpuType, std::vector<BootStep>& steps);

    const DiskSettings& GetDiskSettings() const { return m_diskSettings; }
    const std::vector<uint32_t>& GetChipTypes() const { return m_chipTypes; }
    const C_CLString& GetLastMessage() const { return m_szLastMessage; }
    C_CLString GetLastFileError() const { return C_CLString(m_iniFile.GetLastError()); }

private:
    C_CLIniFile m_iniFile;
    DiskSettings m_diskSettings;
    std::vector<uint32_t> m_chipTypes;
    C_CLString m_szLastMessage;
};

// Clears the document, names the file and loads it; true when the load succeeded.
bool SetConfigFile(const char* szPath);
// Fills the chip-type list from [ChipType] and the disk settings from [USBTOOL].
void LoadSettings();
int32_t GetDeviceNum();
// The number written in the name of the nIndex-th key of [ChipType]; 0 without that section; an
// index out of range is reported as a diagnostic and returned unchanged.
uint32_t GetChipTypeByIndex(int32_t nIndex);
// Reads [KM40xxUIOpt] into the 19-byte record; 1 (0 for a null record).
int ReadUiOptions(uint8_t* pRecord);
// The values of [KM40xxUIOpt] as the file writes them (without quotes), in record byte order (19
// texts; a missing key gives its default); 1 (0 for a null array).
int ReadUiOptionTexts(std::string* pTexts);
// The [KM40xxUIOpt] key of record byte nByte ("LOCK_ENABLE", ...); null past the record.
const char* UiOptKeyName(size_t nByte);
// Writes the record into [KM40xxUIOpt] and saves the document; false when the file could not be
// written (it is then unchanged).
bool WriteUiOptions(const uint8_t* pRecord);
// Parses a boot script (see ParseBootScriptFile) and keeps its message as the last message.
bool ParseBootScript(const char* szPath, int32_t* pnCpuType, std::vector<BootStep>& steps);
// The boot-script parser's last message.
C_CLString GetLastParserMessage();
// Why the configuration document last failed to load or save (its first line is the usual
// text, the system's reason follows on the next).
C_CLString GetLastConfigFileError();
// Copies of what LoadSettings read.
DiskSettings GetDiskSettings();
std::vector<uint32_t> GetChipTypeList();
