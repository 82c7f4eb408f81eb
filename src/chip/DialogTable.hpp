#pragma once
// The driver's option dialogs as data: the nine Register Config dialogs (one per module: SETUPT,
// Km4002Dlg, ...), the administrator login, the two protection settings dialogs and the Flash
// Download Setup dialog. A row names a control of the dialog resource, what it edits and when it
// may be used; the engine (RegisterDialog.hpp) runs every dialog from its rows, and the Win32
// templates carry the same ids and captions.

#include <cstdint>
#include <span>

enum class ControlKind : uint8_t { Button, Check, Radio, Edit, Label };

// When a control is enabled, evaluated on the option record whenever the dialog refreshes.
enum class EnableRule : uint8_t {
    Always,
    Never,
    LvdOn,         // "LVD Enable" shown checked: LVD_EN is 0
    LvwOn,         // LVW_EN is 1
    Watchdog,      // WDT_EN is 1
    WdtReset,      // WDT_RST_EN is not 0
    ExternalClock, // FCK_MODE is 1 (KMC4001's external clock area)
    Protection,    // set by the protection area
};

// What a row edits besides the option record.
constexpr int8_t kEditsNothing = -1;
constexpr int8_t kEditsOptFlags = -2; // a bit of dwOptFlags; nValue is the bit number

struct ControlSpec {
    int nId;
    ControlKind kind;
    const char* szCaption;
    int8_t nByte;   // record byte, kEditsNothing or kEditsOptFlags
    uint8_t nValue; // radio: the code it stores; check box: the value stored when checked (the
                    // other of 0 and 1 when not); kEditsOptFlags: the bit number
    EnableRule enable = EnableRule::Always;
    bool bHidden = false;            // hidden from the start (and never shown by the engine)
    const char* szSetting = nullptr; // the name `zorn options --set` uses; null: not settable
    const char* szChoice = nullptr;  // radio: the value name for --set
};

enum class ProtectionForm : uint8_t { None, Radio, Administrator };

struct DialogDesign {
    int nResource;
    const char* szModule;
    const char* szCaption;
    ProtectionForm form;
    int nSettingsDialog;       // administrator form: 5011 or 5022
    bool bStartSectorEditable; // radio form: KMC4001 edits both sector fields
    bool bBootFollowsReset;    // save: WDT_BT_EN = (WDT_RST_EN != 0)
    bool bStoresLockFull;      // save: LOCK_FULL from the dialog's copy
    bool bLoadsPartialAsFull;  // LOCK_BYTE 1 with LOCK_FULL 1 opens as full, saved back as 1
    bool bClearsAtOpen;        // EC_MODE and WDT_RST_EN are set to 0 when the dialog opens
    std::span<const std::span<const ControlSpec>> controls;
};

// Register Config dialog ids every dialog shares.
namespace dlg {
constexpr int kOk = 1;
constexpr int kCancel = 2;
constexpr int kEncryptEnable = 1014;
constexpr int kFullEncrypt = 5007;
constexpr int kPartialEncrypt = 5008;
constexpr int kStartSector = 5009;
constexpr int kEndSector = 5010;
constexpr int kStartSectorLabel = 5040;
constexpr int kEndSectorLabel = 5041;
constexpr int kProtectionLabel = 5027;
constexpr int kProtectionSector = 5026;
// Administrator login (resource 5013).
constexpr int kLoginDialog = 5013;
constexpr int kPassword = 5020;
constexpr int kLogin = 5006;
// Protection settings (resources 5011 and 5022).
constexpr int kSettingsDialog = 5011;
constexpr int kSettingsDialogLvr = 5022;
constexpr int kSettingsPartial = 5021;
constexpr int kSettingsStart = 5009;
constexpr int kSettingsEnd = 5010;
constexpr int kSettings28V = 5032;
// Flash Download Setup.
constexpr int kFlashSetupDialog = 5002;
} // namespace dlg

// The Register Config dialog of a chip (nChipType 1..10); null for no chip.
const DialogDesign* FindRegisterDialog(uint32_t nChipType);
// The nine dialogs in resource order.
std::span<const DialogDesign> RegisterDialogs();
// The dialogs without a record: login, the two settings dialogs, Flash Download Setup.
const DialogDesign& LoginDialog();
const DialogDesign& SettingsDialog(int nResource);
const DialogDesign& FlashSetupDialog();
