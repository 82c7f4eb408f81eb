#pragma once
// The records and codes µVision and the driver exchange through the plug-in interface, written
// from what the driver needs. Offsets are those of the 32-bit host (pointers of 4 bytes); the
// i686 build checks them. Fields the driver never touches are kept only as padding. The driver
// core and the exports both build on these; neither owns them.

#include <cstddef>
#include <cstdint>

namespace zorn::agdi {

// µVision's service callback and the functions the driver hands to it.
// Its answer is 32 bits wide on the 32-bit host; pointer-sized so that the callbacks that answer
// with a record (code 15) also work in the 64-bit test builds.
using HostCallback = uintptr_t (*)(int nCode, void* pArg);
using UpdateFunction = void (*)();

// Host callback codes.
constexpr int kCallbackProgress = 2;
constexpr int kCallbackRegisterView = 3;
constexpr int kCallbackCommand = 4;
constexpr int kCallbackFlashBlock = 15;

// wParam values of the messages to µVision's window (message number of AG_Init item 17).
constexpr uintptr_t kMsgSerial = 3;
constexpr uintptr_t kMsgLinkLost = 5;
constexpr uintptr_t kMsgTextConnected = 6;
constexpr uintptr_t kMsgTextDisconnected = 12;

// Address prefixes (top byte of a target address).
constexpr uint8_t kPrefixNone = 0x00;
constexpr uint8_t kPrefixXdata = 0x01;
constexpr uint8_t kPrefixData = 0xF0;
constexpr uint8_t kPrefixIdata = 0xF3;
constexpr uint8_t kPrefixXdataReadOnly = 0xFE;
constexpr uint8_t kPrefixCode = 0xFF;

// µVision's breakpoint record; the driver reads and writes only the named fields.
struct BreakpointRecord {
    BreakpointRecord* pNext; // null at the end of the list
    void* pHostLink;
    uint32_t dwFlags;   // bits 0-3 kind (0 execution, 1 and 2 conditional), bit 4 enabled
    uint32_t dwAddress; // code address with its prefix
    uint8_t hostFields1[20];
    uint32_t dwNumber;
    uint32_t dwPassCount;
    uint32_t dwTemporary; // 1 in the driver's own go-until record
    uint32_t dwHostField2;
    const char* szCommand; // or null
};
constexpr uint32_t kBpKindMask = 0x0F;
constexpr uint32_t kBpEnabled = 0x10;

// µVision's memory request record of AG_MemAcc and AG_MemAtt.
struct MemoryRange {
    union {
        uint32_t dwAddress;
        uint16_t* pAttribute; // AG_MemAtt code 2 answers here
    };
    uint32_t dwErrorAddress; // AG_MemAcc: error address; 0 when there was none
    uint32_t dwLength;
};

// Register view, handed over with callback code 3.
#pragma pack(push, 1)
struct RegisterGroup {
    uint8_t nZero;
    uint8_t nOne;
    const char* szName;
};

struct RegisterItem {
    uint8_t nOne;
    uint8_t nGroup;
    uint8_t nZero;
    uint16_t wId;
    char szName[16];
    uint8_t bPc;
    uint8_t nOneToo;
    uint8_t bChanged;
    uint8_t bRepaint;
    char szValue[32];
    uint32_t dwLastValue;
    uint32_t dwCleared;
};
#pragma pack(pop)

using RegisterGetFunction = uint32_t (*)(RegisterItem* pItem, int nCode);
using RegisterSetFunction = int (*)(RegisterItem* pItem, void* pValue);

struct RegisterViewRegistration {
    uint32_t nGroups;
    uint32_t nItems;
    RegisterGroup* pGroups;
    RegisterItem* pItems;
    RegisterGetFunction pfnGet;
    RegisterSetFunction pfnSet;
};

// Progress display, callback code 2.
struct ProgressRecord {
    uint32_t nJob; // 1 open, 2 close, 3 set position
    uint32_t nPercent;
    uint32_t nLow;
    uint32_t nHigh;
    const char* szLabel;
};

// One block of the program to download, callback code 15: the host hands the next record for
// the current one (null asks for the first). A count of 0 ends the list.
struct FlashBlockRecord {
    uint32_t dwStart;
    uint32_t dwCount;
    const uint8_t* pBytes;
    uint32_t dwTotal; // bytes of the whole download
};

// Serial data handed back to µVision with wParam 3.
struct SerialRecord {
    uint32_t nChannel;
    uint32_t nCount;
    uint32_t dwUnused[2];
    const void* pData;
};

// The extension menu and the record of a modeless dialog.
struct ModelessDialogRecord;
using DialogKillFunction = void (*)(ModelessDialogRecord* pRecord);

struct ModelessDialogRecord {
    uint32_t dwStatus; // µVision's; the driver only clears it
    uint32_t dwWindow; // the dialog's window handle while open, else 0
    uint32_t dwZero;
    int32_t rect[4]; // left, top, right, bottom when last closed; all -1 before
    UpdateFunction pfnUpdate;
    DialogKillFunction pfnKill;
    uint32_t dwZeroToo;
};

struct MenuEntry;
using MenuHandler = void (*)(MenuEntry* pEntry);

struct MenuEntry {
    int32_t nKind; // 1; -1 ends the table
    const char* szText;
    MenuHandler pfnHandler;
    uint32_t dwZero[2];
    ModelessDialogRecord* pDialog; // null for a modal entry
};

// The project record of EnumUv351: the driver rewrites its option string at shutdown.
struct ProjectRecord {
    uint8_t hostFields1[0x208];
    char szDevice1[0x104];
    char szDevice2[0x208];
    char szOptions[0x504];
    const char* szProjectFolder; // ends with a path separator
    char szOutputPath[0x104];    // output file path without extension
};

// The record of DllUv3Cap.
struct CapabilityRecord {
    uint8_t hostFields1[0x14];
    char* szOptions;
    const char* szProjectFile;
    uint8_t hostFields2[0x208 - 0x1C];
    char szDevice1[0x104];
    char szDevice2[0x104];
};

#if defined(__i386__) || defined(_M_IX86)
// Every field the driver reads or writes, where the 32-bit host puts it.
static_assert(offsetof(BreakpointRecord, pNext) == 0);
static_assert(offsetof(BreakpointRecord, pHostLink) == 4);
static_assert(offsetof(BreakpointRecord, dwFlags) == 8);
static_assert(offsetof(BreakpointRecord, dwAddress) == 12);
static_assert(offsetof(BreakpointRecord, dwNumber) == 36);
static_assert(offsetof(BreakpointRecord, dwPassCount) == 40);
static_assert(offsetof(BreakpointRecord, dwTemporary) == 44);
static_assert(offsetof(BreakpointRecord, szCommand) == 52);
static_assert(sizeof(BreakpointRecord) == 56);
static_assert(offsetof(MemoryRange, dwAddress) == 0);
static_assert(offsetof(MemoryRange, pAttribute) == 0);
static_assert(offsetof(MemoryRange, dwErrorAddress) == 4);
static_assert(offsetof(MemoryRange, dwLength) == 8);
static_assert(sizeof(MemoryRange) == 12);
static_assert(offsetof(RegisterGroup, nOne) == 1);
static_assert(offsetof(RegisterGroup, szName) == 2);
static_assert(sizeof(RegisterGroup) == 6);
static_assert(offsetof(RegisterItem, nGroup) == 1);
static_assert(offsetof(RegisterItem, wId) == 3);
static_assert(offsetof(RegisterItem, szName) == 5);
static_assert(offsetof(RegisterItem, bPc) == 21);
static_assert(offsetof(RegisterItem, bChanged) == 23);
static_assert(offsetof(RegisterItem, bRepaint) == 24);
static_assert(offsetof(RegisterItem, szValue) == 25);
static_assert(offsetof(RegisterItem, dwLastValue) == 57);
static_assert(offsetof(RegisterItem, dwCleared) == 61);
static_assert(offsetof(RegisterViewRegistration, nItems) == 4);
static_assert(offsetof(RegisterViewRegistration, pGroups) == 8);
static_assert(offsetof(RegisterViewRegistration, pItems) == 12);
static_assert(offsetof(RegisterViewRegistration, pfnGet) == 16);
static_assert(offsetof(RegisterViewRegistration, pfnSet) == 20);
static_assert(sizeof(RegisterViewRegistration) == 24);
static_assert(offsetof(ProgressRecord, nPercent) == 4);
static_assert(offsetof(ProgressRecord, nLow) == 8);
static_assert(offsetof(ProgressRecord, nHigh) == 12);
static_assert(offsetof(ProgressRecord, szLabel) == 16);
static_assert(sizeof(ProgressRecord) == 20);
static_assert(offsetof(FlashBlockRecord, dwCount) == 4);
static_assert(offsetof(FlashBlockRecord, pBytes) == 8);
static_assert(offsetof(FlashBlockRecord, dwTotal) == 12);
static_assert(sizeof(FlashBlockRecord) == 16);
static_assert(offsetof(SerialRecord, nCount) == 4);
static_assert(offsetof(SerialRecord, pData) == 16);
static_assert(sizeof(SerialRecord) == 20);
static_assert(offsetof(ModelessDialogRecord, dwWindow) == 4);
static_assert(offsetof(ModelessDialogRecord, dwZero) == 8);
static_assert(offsetof(ModelessDialogRecord, rect) == 12);
static_assert(offsetof(ModelessDialogRecord, pfnUpdate) == 28);
static_assert(offsetof(ModelessDialogRecord, pfnKill) == 32);
static_assert(offsetof(ModelessDialogRecord, dwZeroToo) == 36);
static_assert(sizeof(ModelessDialogRecord) == 40);
static_assert(offsetof(MenuEntry, szText) == 4);
static_assert(offsetof(MenuEntry, pfnHandler) == 8);
static_assert(offsetof(MenuEntry, dwZero) == 12);
static_assert(offsetof(MenuEntry, pDialog) == 20);
static_assert(sizeof(MenuEntry) == 24);
static_assert(offsetof(ProjectRecord, szDevice1) == 0x208);
static_assert(offsetof(ProjectRecord, szDevice2) == 0x30C);
static_assert(offsetof(ProjectRecord, szOptions) == 0x514);
static_assert(offsetof(ProjectRecord, szProjectFolder) == 0xA18);
static_assert(offsetof(ProjectRecord, szOutputPath) == 0xA1C);
static_assert(offsetof(CapabilityRecord, szOptions) == 0x14);
static_assert(offsetof(CapabilityRecord, szProjectFile) == 0x18);
static_assert(offsetof(CapabilityRecord, szDevice1) == 0x208);
static_assert(offsetof(CapabilityRecord, szDevice2) == 0x30C);
// The service callback answers 32 bits on the 32-bit host.
static_assert(sizeof(uintptr_t) == 4);
#endif
static_assert(sizeof(RegisterItem) == 65);

} // namespace zorn::agdi
