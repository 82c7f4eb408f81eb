/*
 * RegisterDialog keeps its own copy of the option record in m_record, edits it as controls are
 * pressed, and encodes it into m_block at Load and at Save; rows bound to kEditsOptFlags edit the
 * caller's dwOptFlags directly through a reference. Load comes first, then Open applies the
 * open-time clears and paints every control through RefreshRows and RefreshProtection. Command
 * routes each control to Press and repaints. Save applies the save rules and returns the record;
 * the administrator path writes its result into m_record and m_nLockFull.
 */
#include "RegisterDialog.hpp"

#include <string>

namespace {

constexpr size_t kLockEnable = 0, kLockFull = 1, kLockByte = 2, kStartSec = 3, kEndSec = 4,
                 kLvdEn = 5, kLvwEn = 6, kLvrSel = 7, kFckMode = 9, kEcMode = 10, kWdtEn = 15,
                 kWdtBtEn = 16, kWdtRstEn = 17;
constexpr uint8_t kLvr28Code = 1; // 2.8 V on the dialogs whose settings dialog offers it
constexpr uint8_t kLvr38Code = 3;

} // namespace

// dwOptFlags and password are held by reference, so both must outlive the dialog.
RegisterDialog::RegisterDialog(const DialogDesign& design, uint32_t nChipType, uint32_t& dwOptFlags,
                               const AdminPassword& password, ModalRunner runModal)
    : DialogModel(design), m_nChipType(nChipType), m_dwOptFlags(dwOptFlags), m_password(password),
      m_runModal(std::move(runModal)) {}

void RegisterDialog::Load(const UiOptRecord& record) {
    m_record = record;
    // The protection kind starts as the record's byte 1; RunAdministratorPath may change it, and
    // Save writes it back only for designs with bStoresLockFull.
    m_nLockFull = record[kLockFull];
    m_block = EncodeOptionWordsAdjusting(m_nChipType, m_record);
}

UiOptRecord RegisterDialog::Save() {
    if (m_design.bBootFollowsReset) {
        m_record[kWdtBtEn] = m_record[kWdtRstEn] != 0 ? 1 : 0;
    }
    // The returned copy carries m_nLockFull, but m_record keeps its own byte 1 and the block is
    // encoded from m_record, so the two can differ in that byte.
    UiOptRecord saved = m_record;
    if (m_design.bStoresLockFull) {
        saved[kLockFull] = m_nLockFull;
    }
    m_block = EncodeOptionWordsAdjusting(m_nChipType, m_record);
    return saved;
}

const ControlSpec* RegisterDialog::Row(int nId) const {
    for (const auto& rows : m_design.controls) {
        for (const ControlSpec& row : rows) {
            if (row.nId == nId) {
                return &row;
            }
        }
    }
    return nullptr;
}

bool RegisterDialog::RowChecked(const ControlSpec& row) const {
    if (row.nByte == kEditsOptFlags) {
        // For these rows nValue is a bit index into dwOptFlags.
        return (m_dwOptFlags >> row.nValue & 1) != 0;
    }
    const uint8_t nByte = m_record[size_t(row.nByte)];
    if (row.kind == ControlKind::Radio) {
        return nByte == row.nValue;
    }
    // A box is checked when its byte's being non-zero matches nValue's, so a box with nValue 0
    // shows checked while its byte is 0.
    return (nByte != 0) == (row.nValue != 0);
}

bool RegisterDialog::RowEnabled(const ControlSpec& row) const {
    switch (row.enable) {
    case EnableRule::Never:
        return false;
    case EnableRule::LvdOn:
        return m_record[kLvdEn] == 0;
    case EnableRule::LvwOn:
        return m_record[kLvwEn] == 1;
    case EnableRule::Watchdog:
        return m_record[kWdtEn] == 1;
    case EnableRule::WdtReset:
        return m_record[kWdtRstEn] != 0;
    case EnableRule::ExternalClock:
        return m_record[kFckMode] == 1;
    default:
        return true;
    }
}

// Every box and radio button shows its byte (or bit) and is enabled by its rule; the protection
// area has rules of its own.
void RegisterDialog::RefreshRows() {
    for (const auto& rows : m_design.controls) {
        for (const ControlSpec& row : rows) {
            // Protection rows are painted by RefreshProtection; rows with no byte are left as they
            // are.
            if (row.nByte == kEditsNothing || row.enable == EnableRule::Protection) {
                continue;
            }
            ControlState& state = State(row.nId);
            state.bChecked = RowChecked(row);
            state.bEnabled = RowEnabled(row);
        }
    }
}

void RegisterDialog::RefreshProtection() {
    const bool bOn = m_record[kLockEnable] != 0;
    const bool bPartial = m_record[kLockByte] != 0;
    // The radio form's controls follow the lock byte; the start sector is editable only when on,
    // partial and allowed by the design.
    if (m_design.form == ProtectionForm::Radio) {
        State(dlg::kStartSector).szText = std::to_string(m_record[kStartSec]);
        State(dlg::kEndSector).szText = std::to_string(m_record[kEndSec]);
        for (int nId : {dlg::kFullEncrypt, dlg::kPartialEncrypt}) {
            State(nId).bEnabled = bOn;
        }
        State(dlg::kFullEncrypt).bChecked = !bPartial;
        State(dlg::kPartialEncrypt).bChecked = bPartial;
        State(dlg::kStartSector).bEnabled = bOn && bPartial && m_design.bStartSectorEditable;
        State(dlg::kEndSector).bEnabled = bOn && bPartial;
    } else if (m_design.form == ProtectionForm::Administrator) {
        ControlState& label = State(dlg::kProtectionLabel);
        label.bEnabled = bOn;
        label.szText = bOn && bPartial ? "Partial Encrypt" : "Full Encrypt";
        ControlState& sector = State(dlg::kProtectionSector);
        sector.bVisible = bOn && bPartial;
        sector.szText = std::to_string(m_record[kEndSec]);
    }
}

void RegisterDialog::Open() {
    // Cleared before painting so the controls show the cleared bytes.
    if (m_design.bClearsAtOpen) {
        m_record[kEcMode] = 0;
        m_record[kWdtRstEn] = 0;
    }
    RefreshRows();
    RefreshProtection();
}

void RegisterDialog::Press(const ControlSpec& row) {
    if (row.nByte == kEditsOptFlags) {
        m_dwOptFlags ^= 1u << row.nValue;
        return;
    }
    if (row.kind == ControlKind::Radio) {
        Byte(row) = row.nValue;
    } else {
        const bool bChecked = !RowChecked(row);
        // The box flips from what it shows: turning on writes nValue, turning off writes 1 for an
        // nValue-0 box and 0 for any other. E.g. nValue 2: byte 0 becomes 2, then 0 again; nValue
        // 0: byte 0 becomes 1.
        Byte(row) = bChecked ? row.nValue : uint8_t(row.nValue == 0);
    }
}

int RegisterDialog::Command(int nId) {
    if (nId == dlg::kCancel) {
        return kDialogCancel;
    }
    if (nId == dlg::kOk) {
        // Only the radio form has editable sectors, so only it copies them back; the lock byte
        // follows the Full radio.
        if (m_design.form == ProtectionForm::Radio) {
            m_record[kStartSec] = ReadSectorText(State(dlg::kStartSector).szText);
            m_record[kEndSec] = ReadSectorText(State(dlg::kEndSector).szText);
            m_record[kLockByte] = State(dlg::kFullEncrypt).bChecked ? 0 : 1;
        }
        return kDialogOk;
    }
    const ControlSpec* pRow = Row(nId);
    if (!pRow || !Usable(nId) || pRow->nByte == kEditsNothing) {
        return kDialogOpen;
    }
    Press(*pRow);
    if (nId == dlg::kEncryptEnable) {
        if (m_design.form == ProtectionForm::Administrator && m_record[kLockEnable] == 0) {
            m_record[kLockByte] = 0; // switched off, protection comes back as full
        }
        RefreshProtection();
    } else if (nId == dlg::kFullEncrypt || nId == dlg::kPartialEncrypt) {
        const bool bPartial = nId == dlg::kPartialEncrypt;
        State(dlg::kFullEncrypt).bChecked = !bPartial;
        State(dlg::kPartialEncrypt).bChecked = bPartial;
        State(dlg::kStartSector).bEnabled = bPartial && m_design.bStartSectorEditable;
        State(dlg::kEndSector).bEnabled = bPartial;
    }
    // Other rows' enable rules may read the byte just changed.
    RefreshRows();
    return kDialogOpen;
}

KeyAction RegisterDialog::FilterKey(const KeyEvent& key, int) {
    if (m_design.form != ProtectionForm::Administrator || key.bSystem) {
        return KeyAction::Pass;
    }
    // Ctrl is tracked from its own down and up; the down is swallowed, the up passed on.
    if (key.uKey == kVkControl && key.kind != KeyEvent::Char) {
        m_bCtrlDown = key.kind == KeyEvent::Down;
        return key.kind == KeyEvent::Down ? KeyAction::Swallow : KeyAction::Pass;
    }
    if (key.kind == KeyEvent::Up) {
        return KeyAction::Pass;
    }
    if (key.kind == KeyEvent::Down && key.uKey == kVkF12) {
        // Ctrl+F12 is reported as a command, which KeyCommand answers with the administrator path.
        return m_bCtrlDown ? KeyAction::Command : KeyAction::Pass;
    }
    // Every other key down or character is swallowed, so the administrator form takes no typing.
    return KeyAction::Swallow;
}

int RegisterDialog::KeyCommand() {
    RunAdministratorPath();
    return kDialogOpen;
}

void RegisterDialog::RunAdministratorPath() {
    if (m_design.form != ProtectionForm::Administrator || !m_runModal) {
        return;
    }
    AdminLogin login(m_password);
    // Any result but OK from either modal dialog leaves the record unchanged.
    if (m_runModal(login) != kDialogOk) {
        return;
    }
    const bool bLvrBox = m_design.nSettingsDialog == dlg::kSettingsDialogLvr;
    ProtectionExchange exchange{m_record[kLockByte] != 0, m_record[kStartSec], m_record[kEndSec],
                                m_record[kLvrSel] == kLvr28Code};
    ProtectionSettings settings(m_design.nSettingsDialog, exchange);
    if (m_runModal(settings) != kDialogOk) {
        return;
    }
    exchange = settings.Collect();
    // Partial protection turns on both the lock and enable bytes; full clears the lock byte and
    // leaves the enable byte as it was.
    if (exchange.bPartial) {
        m_record[kLockByte] = 1;
        m_record[kLockEnable] = 1;
    } else {
        m_record[kLockByte] = 0;
    }
    m_nLockFull = exchange.bPartial ? 0 : 1;
    m_record[kStartSec] = exchange.nStartSector;
    m_record[kEndSec] = exchange.nEndSector;
    // Only settings dialogs with the LVR box change it: ticked selects 2.8 V, unticked moves a 2.8
    // V setting to 3.8 V and leaves any other code alone.
    if (bLvrBox) {
        if (exchange.bLvr28) {
            m_record[kLvrSel] = kLvr28Code;
        } else if (m_record[kLvrSel] == kLvr28Code) {
            m_record[kLvrSel] = kLvr38Code;
        }
    }
    RefreshRows();
    RefreshProtection();
}
