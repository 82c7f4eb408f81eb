/*
 * Holds every dialog design as constexpr tables. Shared groups of ControlSpec rows (buttons,
 * cache, encryption, LVD and LVW, watchdog, the two protection forms) and per-chip additions are
 * combined into Rows arrays. DialogDesign entries bind each Rows array to its resource, module,
 * caption and switches. The lookups at the end hand out pointers and references into these static
 * arrays, so callers may keep them. A chip reaches its Register Config dialog through
 * kDialogOfChip, and the non-register dialogs are built by plainDialog with no protection form.
 */
#include "DialogTable.hpp"

#include <array>

namespace {

using K = ControlKind;
using E = EnableRule;

// Record bytes by key.
constexpr int8_t kLockEnable = 0, kLockByte = 2, kLvdEn = 5, kLvwEn = 6, kLvrSel = 7, kLvwSel = 8,
                 kFckMode = 9, kEcMode = 10, kXtGfCfg = 11, kXtCurCfg = 12, kSpeed2 = 13,
                 kMcdEn = 14, kWdtEn = 15, kWdtBtEn = 16, kWdtRstEn = 17, kVbbEn = 18;

// OK and Cancel carry ids 1 and 2, the same numbers as kDialogOk and kDialogCancel; every dialog
// but the login begins with this group.
constexpr ControlSpec kButtons[] = {
    {dlg::kOk, K::Button, "OK", kEditsNothing, 0},
    {dlg::kCancel, K::Button, "Cancel", kEditsNothing, 0},
};
// The cache switches edit bits 0 to 2 of dwOptFlags rather than a record byte.
constexpr ControlSpec kCache[] = {
    {1013, K::Check, "Cache &Data", kEditsOptFlags, 0},
    {5001, K::Check, "Cache &Xdata", kEditsOptFlags, 1},
    {5002, K::Check, "Cache &Code", kEditsOptFlags, 2},
};
// Checked stores 1 in LOCK_ENABLE (byte 0); the caption is the only difference from the group
// below.
constexpr ControlSpec kEncrpt[] = {
    {dlg::kEncryptEnable, K::Check, "Encrpt Enable", kLockEnable, 1},
};
// Used only by the KM4032 and KM3001 dialogs (resources 5010 and 5014).
constexpr ControlSpec kEnableEncrypt[] = {
    {dlg::kEncryptEnable, K::Check, "Enable Encrypt", kLockEnable, 1},
};
// Never enabled, so the user cannot toggle it; it stores 0 when checked because the LvdOn rule
// treats LVD_EN 0 as the box shown checked. It has no setting name.
constexpr ControlSpec kLvd[] = {
    {1015, K::Check, "LVD Enable", kLvdEn, 0, E::Never},
};
// Enabled only while LVD is shown on; the setting name makes it settable from the CLI.
constexpr ControlSpec kLvwInterrupt[] = {
    {1016, K::Check, "LVW Interrupt En", kLvwEn, 1, E::LvdOn, false, "lvw-interrupt"},
};
// The four radios share record byte 7, each storing its own code; the lvr setting picks one by its
// choice name.
constexpr ControlSpec kLvr[] = {
    {5011, K::Radio, "2.8V", kLvrSel, 0, E::LvdOn, false, "lvr", "2.8V"},
    {5012, K::Radio, "3.0V", kLvrSel, 1, E::LvdOn, false, "lvr", "3.0V"},
    {5013, K::Radio, "3.5V", kLvrSel, 2, E::LvdOn, false, "lvr", "3.5V"},
    {5014, K::Radio, "3.8V", kLvrSel, 3, E::LvdOn, false, "lvr", "3.8V"},
};
// KM4015 and KM20x2: 3.0 V is code 0; 2.8 V (code 1) is reached through the settings dialog.
constexpr ControlSpec kLvrLow[] = {
    {5011, K::Radio, "2.8V", kLvrSel, 1, E::LvdOn, true, "lvr", "2.8V"},
    {5012, K::Radio, "3.0V", kLvrSel, 0, E::LvdOn, false, "lvr", "3.0V"},
    {5013, K::Radio, "3.5V", kLvrSel, 2, E::LvdOn, false, "lvr", "3.5V"},
    {5014, K::Radio, "3.8V", kLvrSel, 3, E::LvdOn, false, "lvr", "3.8V"},
};
// The LVW level radios share byte 8 and are enabled only while LVW_EN is 1.
constexpr ControlSpec kLvw[] = {
    {5015, K::Radio, "7V", kLvwSel, 0, E::LvwOn, false, "lvw", "7V"},
    {5016, K::Radio, "8V", kLvwSel, 1, E::LvwOn, false, "lvw", "8V"},
    {5017, K::Radio, "9V", kLvwSel, 2, E::LvwOn, false, "lvw", "9V"},
    {5018, K::Radio, "10V", kLvwSel, 3, E::LvwOn, false, "lvw", "10V"},
};
// The KM2002 LVW levels: codes 2 and 3 stay in the dialog but hidden, so only 4.2 V and 4.5 V can
// be clicked.
constexpr ControlSpec kLvw2002[] = {
    {5015, K::Radio, "4.2V", kLvwSel, 0, E::LvwOn, false, "lvw", "4.2V"},
    {5016, K::Radio, "4.5V", kLvwSel, 1, E::LvwOn, false, "lvw", "4.5V"},
    {5017, K::Radio, "9V", kLvwSel, 2, E::LvwOn, true, "lvw", "9V"},
    {5018, K::Radio, "10V", kLvwSel, 3, E::LvwOn, true, "lvw", "10V"},
};
// Always enabled; the WDT reset row below depends on WDT_EN through its Watchdog rule.
constexpr ControlSpec kWatchdog[] = {
    {1019, K::Check, "Watch-dog Enable", kWdtEn, 1, E::Always, false, "watchdog"},
};
// The boot row is hidden and enabled only while WDT_RST_EN is non-zero; designs with
// bBootFollowsReset write WDT_BT_EN from the reset switch on save.
constexpr ControlSpec kWdtReset[] = {
    {1021, K::Check, "WDT Reset Enable", kWdtRstEn, 1, E::Watchdog, false, "wdt-reset"},
    {1020, K::Check, "WDT Boot Enable", kWdtBtEn, 1, E::WdtReset, true},
};
// Both WDT rows are hidden and have no setting names, so the KM4015 dialog neither shows nor
// offers them.
constexpr ControlSpec kWdtResetHidden[] = {
    {1021, K::Check, "WDT Reset Enable", kWdtRstEn, 1, E::Watchdog, true},
    {1020, K::Check, "WDT Boot Enable", kWdtBtEn, 1, E::WdtReset, true},
};
// Radio form: full and partial protection are codes 0 and 1 of LOCK_BYTE (byte 2); the sector
// fields edit no record byte, and their enablement comes from the protection area.
constexpr ControlSpec kRadioProtection[] = {
    {dlg::kFullEncrypt, K::Radio, "Full Encrpt", kLockByte, 0, E::Protection},
    {dlg::kPartialEncrypt, K::Radio, "Partial Encrypt", kLockByte, 1, E::Protection},
    {dlg::kStartSectorLabel, K::Label, "Start Sector", kEditsNothing, 0},
    {dlg::kStartSector, K::Edit, "", kEditsNothing, 0, E::Protection},
    {dlg::kEndSectorLabel, K::Label, "End Sector", kEditsNothing, 0},
    {dlg::kEndSector, K::Edit, "", kEditsNothing, 0, E::Protection},
};
// Administrator form: only the label and one sector field are visible. The radios and the start
// and end rows are hidden from the start, and the engine never shows them.
constexpr ControlSpec kAdminProtection[] = {
    {dlg::kProtectionLabel, K::Label, "Full Encrypt", kEditsNothing, 0, E::Protection},
    {dlg::kProtectionSector, K::Edit, "", kEditsNothing, 0, E::Protection},
    {dlg::kFullEncrypt, K::Radio, "Full Encrpt", kLockByte, 0, E::Protection, true},
    {dlg::kPartialEncrypt, K::Radio, "Partial Encrypt", kLockByte, 1, E::Protection, true},
    {dlg::kStartSectorLabel, K::Label, "Start Sector", kEditsNothing, 0, E::Always, true},
    {dlg::kStartSector, K::Edit, "", kEditsNothing, 0, E::Protection, true},
    {dlg::kEndSectorLabel, K::Label, "End Sector", kEditsNothing, 0, E::Always, true},
    {dlg::kEndSector, K::Edit, "", kEditsNothing, 0, E::Protection, true},
};

// Per-dialog additions.
constexpr ControlSpec kClockKmc4001[] = {
    {5019, K::Radio, "Internal Fast Clk", kFckMode, 0, E::Always, false, "clock", "internal"},
    {5020, K::Radio, "External Fast Clk", kFckMode, 1, E::Always, false, "clock", "external"},
    {1017, K::Check, "SPD2 En", kSpeed2, 1, E::ExternalClock, false, "spd2"},
    {1018, K::Check, "MCD En", kMcdEn, 1, E::ExternalClock, false, "mcd"},
    {5021, K::Radio, "0-8MHz", kXtCurCfg, 2, E::ExternalClock, false, "xt-freq", "0-8MHz"},
    {5022, K::Radio, "4-12MHz", kXtCurCfg, 3, E::ExternalClock, false, "xt-freq", "4-12MHz"},
    {5023, K::Radio, "8-25MHz", kXtCurCfg, 0, E::ExternalClock, false, "xt-freq", "8-25MHz"},
    {5024, K::Radio, "25-48MHz", kXtCurCfg, 1, E::ExternalClock, false, "xt-freq", "25-48MHz"},
    {5025, K::Radio, "Unused", kXtGfCfg, 3, E::ExternalClock, false, "glitch-filter", "unused"},
    {5026, K::Radio, "10nS", kXtGfCfg, 2, E::ExternalClock, false, "glitch-filter", "10ns"},
    {5027, K::Radio, "15nS", kXtGfCfg, 1, E::ExternalClock, false, "glitch-filter", "15ns"},
    {5028, K::Radio, "20nS", kXtGfCfg, 0, E::ExternalClock, false, "glitch-filter", "20ns"},
    {5029, K::Radio, "Crystal Mode", kEcMode, 0, E::ExternalClock, false, "ext-clock-mode",
     "crystal"},
    {5030, K::Radio, "Oscillator Mode", kEcMode, 1, E::ExternalClock, false, "ext-clock-mode",
     "oscillator"},
};
// Reuses ids 5021 to 5024 and byte 12 of KMC4001's crystal range radios with other captions and
// codes; no dialog holds both groups.
constexpr ControlSpec kSystemClock[] = {
    {5021, K::Radio, "24MHz", kXtCurCfg, 0, E::Always, false, "system-clock", "24MHz"},
    {5022, K::Radio, "12MHz", kXtCurCfg, 1, E::Always, false, "system-clock", "12MHz"},
    {5023, K::Radio, " 6MHz", kXtCurCfg, 2, E::Always, false, "system-clock", "6MHz"},
    {5024, K::Radio, " 3MHz", kXtCurCfg, 3, E::Always, false, "system-clock", "3MHz"},
};
// Checked stores 1 in byte 18.
constexpr ControlSpec kVbb[] = {
    {1022, K::Check, "Vbb Disable", kVbbEn, 1, E::Always, false, "vbb-disable"},
};
// A check box on id 5019, which KMC4001 uses for a radio; checked stores 1 in EC_MODE (byte 10).
constexpr ControlSpec kVccMode[] = {
    {5019, K::Check, "VCC Mode", kEcMode, 1, E::Always, false, "vcc-mode"},
};
// Both rows edit byte 10: UnderVolProtect stores 0 when checked, and the hidden VCC Mode row on
// the same byte stays out of sight.
constexpr ControlSpec kUnderVoltage[] = {
    {1017, K::Check, "UnderVolProtect En", kEcMode, 0, E::Always, false, "undervoltage-protect"},
    {5019, K::Check, "Vcc Mode", kEcMode, 1, E::Always, true},
};
// ZORNK_MOD stores 1 in FCK_MODE (byte 9) when checked.
constexpr ControlSpec kZornkVcc[] = {
    {5029, K::Check, "ZORNK_MOD", kFckMode, 1, E::Always, false, "zornk-mod"},
    {5019, K::Check, "VCC Mode", kEcMode, 1, E::Always, false, "vcc-mode"},
};
// KM4025 reuses the WDT boot and reset bytes 16 and 17 for MTP 16KB and Verify PRam.
constexpr ControlSpec kMtp[] = {
    {5030, K::Check, "MTP 16KB", kWdtBtEn, 1, E::Always, false, "mtp16k"},
    {5031, K::Check, "Verify PRam", kWdtRstEn, 1, E::Always, false, "verify-pram"},
};
// Only ZORNK_MOD is visible and settable here; the MTP, PRam and VCC rows are hidden and have no
// setting names.
constexpr ControlSpec kKm2002[] = {
    {5029, K::Check, "ZORNK_MOD", kFckMode, 1, E::Always, false, "zornk-mod"},
    {5030, K::Check, "MTP 16KB", kWdtBtEn, 1, E::Always, true},
    {5031, K::Check, "Verify PRam", kWdtRstEn, 1, E::Always, true},
    {5019, K::Check, "VCC Mode", kEcMode, 1, E::Always, true},
};

using Rows = std::span<const ControlSpec>;

// A dialog's groups in the order DialogModel's constructor walks them, so of two rows with the
// same id the later one sets the starting state.
constexpr Rows k5000[] = {kButtons,     kCache, kEncrpt,   kLvd,      kLvwInterrupt,
                          kLvr,         kLvw,   kWatchdog, kWdtReset, kRadioProtection,
                          kClockKmc4001};
// As 5000, but with the system clock radios in place of the external clock area.
constexpr Rows k5006[] = {kButtons,    kCache, kEncrpt,   kLvd,      kLvwInterrupt,
                          kLvr,        kLvw,   kWatchdog, kWdtReset, kRadioProtection,
                          kSystemClock};
// Adds the Vbb switch and has no clock group.
constexpr Rows k5007[] = {kButtons,  kCache,    kEncrpt,          kLvd, kLvwInterrupt, kLvr, kLvw,
                          kWatchdog, kWdtReset, kRadioProtection, kVbb};
// KM4032: the administrator protection form with the VCC Mode switch.
constexpr Rows k5010[] = {kButtons, kCache, kEnableEncrypt, kLvd,      kLvwInterrupt,
                          kLvr,     kLvw,   kWatchdog,      kWdtReset, kAdminProtection,
                          kVccMode};
// KM3001: as KM4032, but with the undervoltage pair on byte 10.
constexpr Rows k5014[] = {kButtons,     kCache, kEnableEncrypt, kLvd,      kLvwInterrupt,
                          kLvr,         kLvw,   kWatchdog,      kWdtReset, kAdminProtection,
                          kUnderVoltage};
// KMEVK1 has no LVW interrupt or LVW level rows.
constexpr Rows k5015[] = {kButtons,  kCache,    kEncrpt,          kLvd,        kLvr,
                          kWatchdog, kWdtReset, kAdminProtection, kSystemClock};
// KM4015: the low LVR table, where 2.8 V is hidden, and both WDT rows hidden.
constexpr Rows k5020[] = {kButtons,        kCache,           kEncrpt,  kLvd,
                          kLvwInterrupt,   kLvrLow,          kLvw,     kWatchdog,
                          kWdtResetHidden, kAdminProtection, kZornkVcc};
// KM4025 has no WDT reset or boot rows, because kMtp takes their bytes 16 and 17.
constexpr Rows k5021[] = {kButtons, kCache,    kEncrpt,          kLvd,      kLvwInterrupt, kLvr,
                          kLvw,     kWatchdog, kAdminProtection, kZornkVcc, kMtp};
// KM2002: the low LVR table, its own LVW levels and extras, and no WDT reset rows.
constexpr Rows k5023[] = {kButtons, kCache,    kEncrpt,          kLvd,   kLvwInterrupt, kLvrLow,
                          kLvw2002, kWatchdog, kAdminProtection, kKm2002};

using F = ProtectionForm;
// resource, module, caption, form, settings dialog, start sector editable, boot follows reset,
// stores LOCK_FULL, loads partial-with-full-mirror as full, clears EC_MODE/WDT_RST_EN at open.
constexpr DialogDesign kRegisterDialogs[] = {
    {5000, "SETUPT", "KM40xx Register Config", F::Radio, 0, true, true, false, false, false, k5000},
    {5006, "Km4002Dlg", "KM4012 Register Config", F::Radio, 0, false, true, false, false, false,
     k5006},
    {5007, "Km4003Dlg", "KM4013 Register Config", F::Radio, 0, false, true, false, false, false,
     k5007},
    {5010, "Km4004Dlg", "KM4032 Register Config", F::Administrator, dlg::kSettingsDialog, false,
     true, true, true, false, k5010},
    {5014, "Km3001Dlg", "KM3001 Register Config", F::Administrator, dlg::kSettingsDialog, false,
     true, true, true, false, k5014},
    {5015, "Km4002LDlg", "KMEVK1 Register Config", F::Administrator, dlg::kSettingsDialog, false,
     true, true, false, false, k5015},
    {5020, "Km4015Dlg", "KM4015 Register Config", F::Administrator, dlg::kSettingsDialogLvr, false,
     true, false, false, false, k5020},
    {5021, "Km4025Dlg", "KM4025 Register Config", F::Administrator, dlg::kSettingsDialog, false,
     false, false, false, false, k5021},
    {5023, "Km2002Dlg", "KM2002 Register Config", F::Administrator, dlg::kSettingsDialogLvr, false,
     false, false, false, true, k5023},
};

// nChipType 1..10 to the dialog's row above.
constexpr int kDialogOfChip[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 8};

// The login has no OK button; Login and Cancel close it, and the password field starts empty like
// every edit field.
constexpr ControlSpec kLoginRows[] = {
    {dlg::kPassword, K::Edit, "", kEditsNothing, 0},
    {dlg::kLogin, K::Button, "Login", kEditsNothing, 0},
    {dlg::kCancel, K::Button, "Cancel", kEditsNothing, 0},
};
// None of these rows edits the record directly; the start field is never enabled, so only the end
// sector can be typed.
constexpr ControlSpec kSettingsRows[] = {
    {dlg::kSettingsPartial, K::Check, "Partial Encrypt", kEditsNothing, 1},
    {dlg::kSettingsStart, K::Edit, "", kEditsNothing, 0, E::Never},
    {dlg::kSettingsEnd, K::Edit, "", kEditsNothing, 0},
};
// The extra 2.8 V check box of resource 5022, for the dialogs whose 2.8 V LVR radio is hidden.
constexpr ControlSpec kSettingsLvrRows[] = {
    {dlg::kSettings28V, K::Check, "2.8V", kEditsNothing, 1},
};
// Flash Download Setup edits bits 8 to 10 of dwOptFlags, beside the cache bits 0 to 2.
constexpr ControlSpec kFlashSetupRows[] = {
    {5003, K::Check, "Erase Flash", kEditsOptFlags, 8},
    {5004, K::Check, "Program Flash", kEditsOptFlags, 9},
    {5005, K::Check, "Verify Flash", kEditsOptFlags, 10},
};
// Designs hold spans into these arrays, so they must have static storage like every table here.
constexpr Rows kLogin[] = {kLoginRows};
constexpr Rows kSettings[] = {kButtons, kSettingsRows};
constexpr Rows kSettingsLvr[] = {kButtons, kSettingsRows, kSettingsLvrRows};
constexpr Rows kFlashSetup[] = {kButtons, kFlashSetupRows};

// The dialogs outside the Register Config family: no protection form and none of its switches.
constexpr DialogDesign plainDialog(int nResource, const char* szModule, const char* szCaption,
                                   std::span<const std::span<const ControlSpec>> controls) {
    // Form None, settings dialog 0 and every switch false, so none of the Register Config save or
    // open switches is set.
    return {nResource, szModule, szCaption, F::None, 0,       false,
            false,     false,    false,     false,   controls};
}

constexpr DialogDesign kLoginDialog =
    plainDialog(dlg::kLoginDialog, "AdminLogin", "Administrator", kLogin);
// Index 0 is resource 5011 and index 1 is 5022; SettingsDialog picks by that.
constexpr DialogDesign kSettingsDialogs[] = {
    plainDialog(dlg::kSettingsDialog, "EncryptConfig", "Setting", kSettings),
    plainDialog(dlg::kSettingsDialogLvr, "Km4015EncryptDlg", "Setting", kSettingsLvr),
};
constexpr DialogDesign kFlashSetupDialog =
    plainDialog(dlg::kFlashSetupDialog, "SetupFD", "Flash Download Setup", kFlashSetup);

} // namespace

const DialogDesign* FindRegisterDialog(uint32_t nChipType) {
    // Valid chips are 1 to 10; 0 or anything larger gives null instead of indexing past
    // kDialogOfChip.
    if (nChipType == 0 || nChipType > std::size(kDialogOfChip)) {
        return nullptr;
    }
    // Chips 1 to 9 map to rows 0 to 8 in resource order, and chip 10 shares row 8, the KM2002
    // dialog.
    return &kRegisterDialogs[kDialogOfChip[nChipType - 1]];
}

std::span<const DialogDesign> RegisterDialogs() {
    // The span covers the whole static array, all nine designs.
    return kRegisterDialogs;
}

const DialogDesign& LoginDialog() {
    return kLoginDialog;
}

const DialogDesign& SettingsDialog(int nResource) {
    // Any resource other than 5022, including an unknown one, yields the 5011 design.
    return kSettingsDialogs[nResource == dlg::kSettingsDialogLvr ? 1 : 0];
}

const DialogDesign& FlashSetupDialog() {
    return kFlashSetupDialog;
}
