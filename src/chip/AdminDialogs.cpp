/*
 * Dialog models for the administrator path: a password login and a protection-settings form. Each
 * model fills its control states in Open, reacts to Command and FocusLost, and returns an end
 * code, where kDialogOpen keeps the dialog open. ProtectionSettings copies a ProtectionExchange
 * into its controls, and Collect reads them back after OK.
 */
#include "AdminDialogs.hpp"

#include <string>

AdminLogin::AdminLogin(const AdminPassword& password)
    : DialogModel(LoginDialog()), m_password(password) {}

void AdminLogin::Open() {
    // The field is cleared on every open, so an earlier entry never shows again.
    State(dlg::kPassword).szText.clear();
}

int AdminLogin::Command(int nId) {
    if (nId == dlg::kCancel) {
        return kDialogCancel;
    }
    if (nId != dlg::kLogin) {
        return kDialogOpen;
    }
    const std::string& szEntry = State(dlg::kPassword).szText;
    // Only the first kMaxLength characters count; a wrong password shows an error and leaves the
    // dialog open for another try.
    if (m_password.Matches(std::string_view(szEntry).substr(0, AdminPassword::kMaxLength))) {
        return kDialogOk;
    }
    MessageBox("psw error", nullptr, zorn::platform::kMbOk);
    return kDialogOpen;
}

KeyAction AdminLogin::FilterKey(const KeyEvent& key, int nFocusId) {
    if (key.kind != KeyEvent::Down || key.bSystem) {
        return KeyAction::Pass;
    }
    // Escape is swallowed so it cannot cancel the login; Return logs in only from the password
    // field and is swallowed everywhere else.
    if (key.uKey == kVkEscape) {
        return KeyAction::Swallow;
    }
    if (key.uKey == kVkReturn) {
        return nFocusId == dlg::kPassword ? KeyAction::Command : KeyAction::Swallow;
    }
    return KeyAction::Pass;
}

ProtectionSettings::ProtectionSettings(int nResource, const ProtectionExchange& exchange)
    : DialogModel(SettingsDialog(nResource)), m_exchange(exchange) {}

void ProtectionSettings::Open() {
    State(dlg::kSettingsPartial).bChecked = m_exchange.bPartial;
    State(dlg::kSettingsStart).szText = std::to_string(m_exchange.nStartSector);
    State(dlg::kSettingsEnd).szText = std::to_string(m_exchange.nEndSector);
    // The 2.8V box is read and written only when the dialog has that control.
    if (m_controls.count(dlg::kSettings28V)) {
        State(dlg::kSettings28V).bChecked = m_exchange.bLvr28;
    }
    Refresh();
}

void ProtectionSettings::Refresh() {
    // The start sector is never editable; the end sector is editable only while partial protection
    // is checked.
    State(dlg::kSettingsStart).bEnabled = false;
    State(dlg::kSettingsEnd).bEnabled = State(dlg::kSettingsPartial).bChecked;
}

int ProtectionSettings::Command(int nId) {
    if (nId == dlg::kOk || nId == dlg::kCancel) {
        return nId;
    }
    if (!Usable(nId) || (nId != dlg::kSettingsPartial && nId != dlg::kSettings28V)) {
        return kDialogOpen;
    }
    ControlState& box = State(nId);
    box.bChecked = !box.bChecked;
    Refresh();
    return kDialogOpen;
}

void ProtectionSettings::FocusLost(int nId) {
    // An end sector that reads as 0 is refused when the field loses focus: after the warning the
    // text goes back to the value handed in.
    if (nId != dlg::kSettingsEnd || ReadSectorText(State(nId).szText) != 0) {
        return;
    }
    MessageBox("it can't be set 0, please entry another value.", "warning",
               zorn::platform::kMbOk | zorn::platform::kMbIconWarning);
    State(nId).szText = std::to_string(m_exchange.nEndSector);
}

ProtectionExchange ProtectionSettings::Collect() {
    m_exchange.nStartSector = ReadSectorText(State(dlg::kSettingsStart).szText);
    m_exchange.nEndSector = ReadSectorText(State(dlg::kSettingsEnd).szText);
    m_exchange.bPartial = State(dlg::kSettingsPartial).bChecked;
    if (m_controls.count(dlg::kSettings28V)) {
        m_exchange.bLvr28 = State(dlg::kSettings28V).bChecked;
    }
    if (m_exchange.nEndSector == 0) {
        MessageBox("it can't be set 0, ", nullptr, zorn::platform::kMbOk);
    }
    return m_exchange;
}
