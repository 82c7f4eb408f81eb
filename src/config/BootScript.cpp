/*
 * Parses INI-form boot scripts into BootStep records and maps action and CPU codes back to their
 * names. ParseBootScriptFile loads the file and hands the document to ParseBootScriptDocument,
 * which walks its sections: [CPU] picks the CPU type through kCpuNames, and each section whose
 * name starts with "Step" goes through readStep. readStep looks every key up in kStepKeys through
 * a lower-case index, applyKey writes the value through the key's member pointer, and a
 * RegisterNum key consumes the keys after it as address and value pairs. Parsed steps are
 * collected apart and appended only once every step has been read; the version check comes last
 * and sets only the message.
 */
#include "BootScript.hpp"

#include "IniFile.hpp"

#include "Diagnostics.hpp"
#include "NumberText.hpp"
#include "Paths.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace {

// Indexed by BootAction value, so the order must follow the enum from ACT_READ to ACT_APPFORMAT.
constexpr const char* kActionNames[] = {
    "ACT_READ",
    "ACT_WRITE",
    "ACT_ERASE",
    "ACT_JUMP",
    "ACT_INITNAND",
    "ACT_RESETDEVICE",
    "ACT_SETNONMOUNT",
    "ACT_SENDCOMMAND",
    "ACT_LOWLEVELFORMAT",
    "ACT_CHIPERASE",
    "ACT_APPINIT",
    "ACT_SETAPPVARIABLE",
    "ACT_NANDFLASH",
    "ACT_ERASEALLBLK",
    "ACT_WRITESERIALNUMBER",
    "ACT_PROBE_FIRMWARE",
    "ACT_BACKUPSERIALNUMBER",
    "ACT_DELAYCOMMAND",
    "ACT_WRITEROMCODE",
    "ACT_HeaderWrite",
    "ACT_BootloaderWrite",
    "ACT_APPFORMAT",
};

struct CpuName {
    const char* szName;
    int32_t nCpuType;
};

// Searched front to back both ways: by name ignoring case in cpuTypeOf, by type in BootCpuName.
constexpr CpuName kCpuNames[] = {
    {"KM40XX", kCpuTypeKm40xx},
    {"HX1202A", 10},
    {"HX1204A", 11},
    {"HX1205A", 12},
    {"HX12xxA", 13},
    {"HX30xxx", 14},
    {"CPU_HX7300", 15},
    {"HX38xx", 16},
    {"HX12xxB", 17},
    {"HX1206A", 18},
};

// How a step key's value is read into its field.
enum class KeyKind { Decimal, HexUnsigned, HexSigned, Text, Path, RegisterCount };

// The kind selects which member pointer applyKey writes through; the others stay null, and
// RegisterCount uses none. HexSigned is the one kind that can use either pnField or pdwField.
struct StepKey {
    const char* szName;
    KeyKind kind;
    int32_t BootStep::*pnField = nullptr;
    uint32_t BootStep::*pdwField = nullptr;
    C_CLString BootStep::*pszField = nullptr;
};

constexpr StepKey dec(const char* szName, int32_t BootStep::*pnField) {
    return {szName, KeyKind::Decimal, pnField};
}
constexpr StepKey text(const char* szName, C_CLString BootStep::*pszField,
                       KeyKind kind = KeyKind::Text) {
    return {szName, kind, nullptr, nullptr, pszField};
}

// Several keys write one field (Address and StartAddress, Length and AppSize, CommandID and
// ChipSubType, CodeFile and CodeSrcFile); the one read last in the section wins.
const StepKey kStepKeys[] = {
    dec("ActionType", &BootStep::nActionType),
    dec("ChipType", &BootStep::nChipType),
    dec("Disabled", &BootStep::nDisabled),
    dec("AutoEraseBeforeWrite", &BootStep::nAutoEraseBeforeWrite),
    {"Address", KeyKind::HexUnsigned, nullptr, &BootStep::dwAddress},
    {"StartAddress", KeyKind::HexSigned, nullptr, &BootStep::dwAddress},
    dec("Length", &BootStep::nLength),
    {"AppSize", KeyKind::HexSigned, &BootStep::nLength},
    dec("ReadBackVerify", &BootStep::nReadBackVerify),
    dec("CheckSumVerify", &BootStep::nCheckSumVerify),
    dec("ReadbackOption", &BootStep::nReadbackOption),
    dec("ChecksumOption", &BootStep::nChecksumOption),
    dec("NorFlashManufacturer", &BootStep::nNorFlashManufacturer),
    text("CommandID", &BootStep::szCommand),
    text("ChipSubType", &BootStep::szCommand),
    text("CodeFile", &BootStep::szCodeFile, KeyKind::Path),
    text("CodeSrcFile", &BootStep::szCodeFile, KeyKind::Path),
    text("ChipTypeOption", &BootStep::szChipTypeOption),
    text("Remark", &BootStep::szRemark),
    text("ActionAlias", &BootStep::szAlias),
    text("CodeDestFile", &BootStep::szDestFile, KeyKind::Path),
    dec("DataLength", &BootStep::nDataLength),
    dec("SwitchBlock", &BootStep::nSwitchBlock),
    dec("EnableBootWrite", &BootStep::nEnableBootWrite),
    dec("BCHCount", &BootStep::nBchCount),
    dec("BadBlkCnt", &BootStep::nBadBlkCnt),
    dec("BootCodeCnt", &BootStep::nBootCodeCnt),
    dec("StartNumber", &BootStep::nStartNumber),
    {"StartSerialAddr", KeyKind::HexUnsigned, nullptr, &BootStep::dwStartSerialAddr},
    dec("IncreOrDecreNum", &BootStep::nIncreOrDecreNum),
    dec("EndNumber", &BootStep::nEndNumber),
    text("SerialNumChar", &BootStep::szSerialNumChar),
    {"RegisterNum", KeyKind::RegisterCount},
};

// Key names are ASCII and compare ignoring case: an index by their lower-case form finds one
// in a single lookup (every key of every step is looked up).
std::string lowerAscii(std::string_view text) {
    // Only A to Z are lowered and every other byte is kept, so non-ASCII names must match exactly.
    std::string lower(text);
    for (char& ch : lower) {
        if (ch >= 'A' && ch <= 'Z') {
            ch = static_cast<char>(ch - 'A' + 'a');
        }
    }
    return lower;
}

const StepKey* findStepKey(const char* szKey) {
    // Built once, on the first call; each StepKey is stored under its lower-case name.
    static const std::unordered_map<std::string, const StepKey*> index = [] {
        std::unordered_map<std::string, const StepKey*> keys;
        for (const StepKey& key : kStepKeys) {
            keys.emplace(lowerAscii(key.szName), &key);
        }
        return keys;
    }();
    const auto found = index.find(lowerAscii(szKey));
    return found == index.end() ? nullptr : found->second;
}

// Code files: a bare name lives in the Code folder; ".\" and "..\" paths are relative to the
// folder that holds it (the host folder); anything else is taken as written.
C_CLString resolveCodePath(const C_CLString& value) {
    if (value.IsEmpty()) {
        return value;
    }
    const std::string& szValue = value.Str();
    // With no separator the name goes in the host Code folder: "boot.bin" becomes HostCodeFolder()
    // + kPathSeparator + "boot.bin".
    if (szValue.find_first_of("\\/") == std::string::npos) {
        return C_CLString(HostCodeFolder().Str() + kPathSeparator + szValue);
    }
    // rfind at position 0 tests only whether the value starts with the prefix; such a value is
    // combined whole with the directory part of the host Code folder.
    for (const char* szPrefix : {".\\", "./", "..\\", "../"}) {
        if (szValue.rfind(szPrefix, 0) == 0) {
            return CombinePath(GetDirPart(HostCodeFolder().GetText()), value);
        }
    }
    // Any other value with a separator, such as a full path, is kept as written.
    return value;
}

void applyKey(BootStep& step, const StepKey& key, const char* szValue) {
    switch (key.kind) {
    case KeyKind::Decimal:
        step.*key.pnField = ReadSigned(szValue, 10);
        break;
    case KeyKind::HexUnsigned:
        step.*key.pdwField = ReadUnsigned(szValue, 16);
        break;
    case KeyKind::HexSigned: {
        const int32_t nValue = ReadSigned(szValue, 16);
        if (key.pnField) {
            step.*key.pnField = nValue;
        } else {
            // A negative result wraps when stored unsigned: -1 is stored as 0xFFFFFFFF.
            step.*key.pdwField = static_cast<uint32_t>(nValue);
        }
        break;
    }
    case KeyKind::Text:
        (step.*key.pszField).SetText(szValue);
        break;
    case KeyKind::Path:
        step.*key.pszField = resolveCodePath(C_CLString(szValue));
        break;
    case KeyKind::RegisterCount:
        break; // handled by the caller, which owns the key position
    }
}

std::string stepPrefix(const char* szPath, const char* szSection) {
    return std::string("Script file: \"") + szPath + "\", section [" + szSection + "]: ";
}

// Reads one step section into `step`. False (with szMessage) when the register list cannot be
// read within the section and the arrays.
bool readStep(const C_CLIniFile& ini, const char* szSection, const char* szPath, BootStep& step,
              C_CLString& szMessage) {
    // Resetting first means a key missing from this section keeps BootStep's default (nDataLength
    // 4, nEndNumber 0xFFFF, ...), never a value of the step read before.
    step = BootStep{};
    step.szSectionName.SetText(szSection);
    const C_CLStringArray& keys = *ini.GetSectionKeys(szSection);
    const size_t nKeys = keys.size();
    std::string szRegisterProblem;
    for (size_t i = 0; i < nKeys; ++i) {
        const char* szValue = ini.GetString(szSection, keys[i], "");
        const StepKey* pKey = findStepKey(keys[i]);
        // Keys outside kStepKeys are ignored.
        if (!pKey) {
            continue;
        }
        if (pKey->kind != KeyKind::RegisterCount) {
            applyKey(step, *pKey, szValue);
            continue;
        }
        // The whole number counts: cutting it to 16 bits would turn 65636 into 100.
        const int32_t nCount = ReadSigned(szValue, 10);
        // The arrays hold 100 registers, and the pairs must be keys of this section.
        const size_t nFollowing = nKeys - i - 1;
        std::string szProblem;
        // E.g. RegisterNum 101 or -1 fails here.
        if (nCount < 0 || nCount > static_cast<int32_t>(kMaxBootRegisters)) {
            szProblem = "RegisterNum " + std::to_string(nCount) + " is outside 0 to " +
                        std::to_string(kMaxBootRegisters) + " (the registers a step can hold).";
        } else if (nFollowing < 2u * static_cast<size_t>(nCount)) {
            szProblem = "RegisterNum " + std::to_string(nCount) + " needs " +
                        std::to_string(2 * nCount) + " register keys, but only " +
                        std::to_string(nFollowing) + " follow.";
        }
        // The pairs are taken by position; each must carry its register's name, or the value
        // would silently land in (or stay out of) the wrong slot.
        step.wRegisterNum = static_cast<uint16_t>(nCount);
        for (int32_t j = 0; szProblem.empty() && j < nCount; ++j) {
            const struct {
                const char* szSuffix;
                uint32_t* pdwSlot;
            } pair[] = {{"ADDRE", &step.dwRegAddress[j]}, {"VALUE", &step.dwRegValue[j]}};
            for (const auto& half : pair) {
                const std::string szExpected = "REG" + std::to_string(j) + "_" + half.szSuffix;
                // The key is consumed from the outer loop's position; the count check above keeps
                // i within the keys.
                const C_CLString& key = keys[++i];
                if (key.CompareNoCase(szExpected.c_str()) != 0) {
                    szProblem =
                        "register key " + key.Str() + " where " + szExpected + " was expected.";
                    --i; // read as a key of its own (it may say the step is disabled)
                    break;
                }
                *half.pdwSlot = ReadUnsigned(ini.GetString(szSection, key, ""), 16);
            }
        }
        // Only the last problem found in the section is kept; a later valid RegisterNum key does
        // not clear it, and values already stored stay in the arrays behind the count of 0.
        if (!szProblem.empty()) {
            szRegisterProblem = szProblem;
            step.wRegisterNum = 0;
        }
    }
    // A disabled step never runs, so its register list cannot stop the script; it is dropped.
    if (!szRegisterProblem.empty() && step.nDisabled == 0) {
        szMessage.SetText((stepPrefix(szPath, szSection) + szRegisterProblem).c_str());
        return false;
    }
    return true;
}

// An unknown name leaves nCurrent.
int32_t cpuTypeOf(const char* szValue, int32_t nCurrent) {
    for (const CpuName& cpu : kCpuNames) {
        if (CompareTextNoCase(cpu.szName, szValue) == 0) {
            return cpu.nCpuType;
        }
    }
    return nCurrent;
}

bool versionAccepted(const char* szVersion, const std::vector<BootStep>& steps) {
    // The version kBootScriptVersion (ignoring case) is accepted and any other non-empty version
    // refused; a script with no version passes only while no step uses an action after
    // ACT_APPINIT.
    if (CompareTextNoCase(szVersion, kBootScriptVersion) == 0) {
        return true;
    }
    if (*szVersion != '\0') {
        return false;
    }
    // Every step of the list is checked, including any the caller's vector already held.
    for (const BootStep& step : steps) {
        if (step.nActionType > ACT_APPINIT) {
            return false;
        }
    }
    return true;
}

} // namespace

const char* BootActionName(int32_t nActionType) {
    constexpr int32_t nNames = static_cast<int32_t>(std::size(kActionNames));
    // Negative and too-large codes give null instead of reading outside the table.
    return nActionType >= 0 && nActionType < nNames ? kActionNames[nActionType] : nullptr;
}

const char* BootCpuName(int32_t nCpuType) {
    for (const CpuName& cpu : kCpuNames) {
        if (cpu.nCpuType == nCpuType) {
            return cpu.szName;
        }
    }
    return nullptr;
}

bool ParseBootScriptFile(const char* szPath, int32_t* pnCpuType, std::vector<BootStep>& steps,
                         C_CLString& szMessage) {
    // A null or empty path fails the check and returns false before any file is opened.
    if (!CL_CHECK_TEXT(!((!(szPath)) || ((szPath)[0] == '\0')),
                       "!((!(lpszCfgFile))||((lpszCfgFile)[0]=='\\0'))")) {
        return false;
    }
    C_CLIniFile ini(szPath);
    if (!ini.Load()) {
        // One line: the reason the document gives on a line of its own follows on this one.
        std::string szWhy = ini.GetLastError();
        std::replace(szWhy.begin(), szWhy.end(), '\n', ' ');
        szMessage.Format("Script file: \"%s\": %s", szPath, szWhy.c_str());
        return false;
    }
    return ParseBootScriptDocument(ini, szPath, pnCpuType, steps, szMessage);
}

bool ParseBootScriptDocument(const C_CLIniFile& ini, const char* szPath, int32_t* pnCpuType,
                             std::vector<BootStep>& steps, C_CLString& szMessage) {
    // Kept when there is no [CPU] section or it names no known CPU.
    int32_t nCpuType = kCpuTypeDefault;
    std::vector<BootStep> parsed;
    for (const C_CLString& section : ini.GetSectionNames()) {
        if (section.CompareNoCase("CPU") == 0) {
            nCpuType = cpuTypeOf(ini.GetString("CPU", "CPU", ""), nCpuType);
        } else if (CompareTextNoCase(section, "Step", 4) == 0) {
            BootStep step;
            if (!readStep(ini, section, szPath, step, szMessage)) {
                // The first refused step ends the parse with readStep's message; *pnCpuType and
                // steps are left as they were.
                return false;
            }
            parsed.push_back(std::move(step));
        }
    }
    if (pnCpuType) {
        *pnCpuType = nCpuType;
    }
    steps.insert(steps.end(), std::make_move_iterator(parsed.begin()),
                 std::make_move_iterator(parsed.end()));
    if (versionAccepted(ini.GetString("Version", "Version", ""), steps)) {
        szMessage.Empty();
    } else {
        szMessage.Format("Script file: \"%s\" is old version (LatestVer:%s),\nSorry! This "
                         "application is not compatible with your script file version.\nPlease "
                         "contact with Helixon.",
                         szPath, kBootScriptVersion);
    }
    return true;
}
