#pragma once
// Boot scripts: INI-grammar files listing the steps that bring the emulator up. Each step
// section becomes a BootStep; [CPU] names the target family and [Version] the script format.

#include "CLString.hpp"
#include "IniFile.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

enum BootAction : int32_t {
    ACT_READ = 0,
    ACT_WRITE = 1,
    ACT_ERASE = 2,
    ACT_JUMP = 3,
    ACT_INITNAND = 4,
    ACT_RESETDEVICE = 5,
    ACT_SETNONMOUNT = 6,
    ACT_SENDCOMMAND = 7,
    ACT_LOWLEVELFORMAT = 8,
    ACT_CHIPERASE = 9,
    ACT_APPINIT = 10,
    ACT_SETAPPVARIABLE = 11,
    ACT_NANDFLASH = 12,
    ACT_ERASEALLBLK = 13,
    ACT_WRITESERIALNUMBER = 14,
    ACT_PROBE_FIRMWARE = 15,
    ACT_BACKUPSERIALNUMBER = 16,
    ACT_DELAYCOMMAND = 17,
    ACT_WRITEROMCODE = 18,
    ACT_HeaderWrite = 19,
    ACT_BootloaderWrite = 20,
    ACT_APPFORMAT = 21,
};

// "ACT_WRITE" and so on; null for a code outside the table.
const char* BootActionName(int32_t nActionType);

// The [CPU] value that names a CPU type ("KM40XX", ...); null when none does.
const char* BootCpuName(int32_t nCpuType);

// CPU types named by [CPU]; a script without a known one gets kCpuTypeDefault.
constexpr int32_t kCpuTypeKm40xx = 0;
constexpr int32_t kCpuTypeDefault = 14;

constexpr const char* kBootScriptVersion = "1.0";
constexpr size_t kMaxBootRegisters = 100;

struct BootStep {
    int32_t nActionType = 0;
    int32_t nChipType = 0;
    int32_t nDisabled = 0;
    int32_t nAutoEraseBeforeWrite = 0;
    uint32_t dwAddress = 0;
    int32_t nLength = 0;
    int32_t nReadBackVerify = 0;
    int32_t nCheckSumVerify = 0;
    int32_t nReadbackOption = 0;
    int32_t nChecksumOption = 0;
    int32_t nNorFlashManufacturer = 0;
    C_CLString szCommand;
    C_CLString szCodeFile;
    C_CLString szSectionName;
    C_CLString szChipTypeOption;
    C_CLString szRemark;
    C_CLString szAlias;
    C_CLString szDestFile;
    int32_t nDataLength = 4;
    int32_t nSwitchBlock = 0;
    int32_t nEnableBootWrite = 0;
    int32_t nBchCount = 0;
    int32_t nBadBlkCnt = 0;
    int32_t nBootCodeCnt = 0;
    int32_t nStartNumber = 0;
    uint32_t dwStartSerialAddr = 0;
    int32_t nIncreOrDecreNum = 1;
    int32_t nEndNumber = 0xFFFF;
    C_CLString szSerialNumChar;
    uint16_t wRegisterNum = 0;
    uint32_t dwRegAddress[kMaxBootRegisters] = {};
    uint32_t dwRegValue[kMaxBootRegisters] = {};
};

// Parses the script at szPath: sets *pnCpuType, appends the steps in file order and sets
// szMessage (empty when the version is accepted, the old-version text otherwise). False when the
// path is empty, the file cannot be loaded, or a step announces more registers than it may hold
// (over 100) or than it has keys for; then the list is unchanged and szMessage says why.
// This is the parser itself; callers go through ParseBootScript (ConfigAccess.hpp), which holds
// the configuration lock and keeps the message.
bool ParseBootScriptFile(const char* szPath, int32_t* pnCpuType, std::vector<BootStep>& steps,
                         C_CLString& szMessage);
// The same for a script already loaded; szPath only names it in messages.
bool ParseBootScriptDocument(const C_CLIniFile& ini, const char* szPath, int32_t* pnCpuType,
                             std::vector<BootStep>& steps, C_CLString& szMessage);
