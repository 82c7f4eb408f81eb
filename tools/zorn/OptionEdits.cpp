/*
 * Turns NAME=VALUE edits into the actions a user would take in a chip's option dialogs, and reads
 * a record back into the same names and values. Parse must run first: it checks each edit against
 * the dialog design, keeps the values by lower-case name, remembers the design and decides whether
 * the administrator path is needed. The runner then opens each modal dialog it is handed and
 * dispatches on its resource to the login, settings or register-dialog handler, which click boxes,
 * type sectors and press OK or Cancel. A failing step records its reason once in the shared error
 * string.
 */
#include "OptionEdits.hpp"

#include "RegisterDialog.hpp"

#include <algorithm>
#include <cctype>

namespace zorn::cli {

namespace {

std::string lower(std::string szText) {
    for (char& ch : szText) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return szText;
}

// The rows of a name, in the dialog's order.
std::vector<const ControlSpec*> rowsNamed(const DialogDesign& design, const std::string& szName) {
    std::vector<const ControlSpec*> rows;
    for (const auto& group : design.controls) {
        for (const ControlSpec& row : group) {
            if (row.szSetting && szName == row.szSetting) {
                rows.push_back(&row);
            }
        }
    }
    return rows;
}

// Names in the dialog's order, each once.
std::vector<std::string> settingNames(const DialogDesign& design) {
    // protect and end-sector lead for every design, and start-sector joins only where it can be
    // edited; the rows' names follow, a repeated radio name kept once.
    std::vector<std::string> names = {"protect", "end-sector"};
    if (design.bStartSectorEditable) {
        names.push_back("start-sector");
    }
    for (const auto& group : design.controls) {
        for (const ControlSpec& row : group) {
            if (row.szSetting &&
                std::find(names.begin(), names.end(), row.szSetting) == names.end()) {
                names.emplace_back(row.szSetting);
            }
        }
    }
    return names;
}

// The values a name takes in this dialog; a hidden radio button counts where the administrator
// path reaches its code (2.8 V through the settings dialog 5022).
std::vector<std::string> allowedValues(const DialogDesign& design, const std::string& szName) {
    if (szName == "protect") {
        return {"off", "full", "partial"};
    }
    // This range only appears in the help text; Parse checks sector values with readSector
    // instead.
    if (szName == "end-sector" || szName == "start-sector") {
        return {"0..255"};
    }
    const auto rows = rowsNamed(design, szName);
    if (rows.empty()) {
        return {};
    }
    if (rows[0]->kind == ControlKind::Check) {
        return {"on", "off"};
    }
    std::vector<std::string> values;
    for (const ControlSpec* pRow : rows) {
        // Hidden choices are left out, except for lvr in the variant whose settings dialog is the
        // LVR one, so 2.8V stays accepted there.
        const bool bAdminLvr = szName == "lvr" && design.nSettingsDialog == dlg::kSettingsDialogLvr;
        if (!pRow->bHidden || bAdminLvr) {
            values.push_back(lower(pRow->szChoice));
        }
    }
    return values;
}

std::string joined(const std::vector<std::string>& values) {
    std::string szText;
    for (const std::string& szValue : values) {
        szText += (szText.empty() ? "" : "|") + szValue;
    }
    return szText;
}

bool readSector(const std::string& szText, int& nValue) {
    // At most three digits keeps stoi in range; 256 then fails the limit, while 007 reads as 7.
    if (szText.empty() || szText.size() > 3 ||
        !std::all_of(szText.begin(), szText.end(), [](char ch) { return std::isdigit(ch); })) {
        return false;
    }
    nValue = std::stoi(szText);
    return nValue <= 255;
}

} // namespace

std::string OptionEdits::Help(const DialogDesign& design) {
    std::string szText;
    for (const std::string& szName : settingNames(design)) {
        szText += "  " + szName + "=" + joined(allowedValues(design, szName)) + "\n";
    }
    return szText;
}

std::vector<OptionEdits::Setting> OptionEdits::Settings(const DialogDesign& design,
                                                        const UiOptRecord& record) {
    constexpr size_t kStartSector = 3;
    std::vector<Setting> settings;
    // protect comes from two record bytes: a zero lock enable gives off, otherwise a non-zero lock
    // byte gives partial and a zero one full; sectors are listed only for partial.
    const bool bProtected = record[kOptLockEnable] != 0;
    const bool bPartial = bProtected && record[kOptLockByte] != 0;
    settings.emplace_back("protect", !bProtected ? "off" : bPartial ? "partial" : "full");
    if (bPartial) {
        if (design.bStartSectorEditable) {
            settings.emplace_back("start-sector", std::to_string(record[kStartSector]));
        }
        settings.emplace_back("end-sector", std::to_string(record[kOptLockEndSec]));
    }
    for (const std::string& szName : settingNames(design)) {
        const std::vector<const ControlSpec*> rows = rowsNamed(design, szName);
        // Names with no row, such as protect and the sectors unless a row carries them, and rows
        // with a negative byte index have nothing to read here.
        if (rows.empty() || rows[0]->nByte < 0) {
            continue;
        }
        const uint8_t nByte = record[size_t(rows[0]->nByte)];
        if (rows[0]->kind == ControlKind::Check) {
            // Checked when the byte holds the row's value, or any non-zero value for a row of 1.
            settings.emplace_back(szName, (nByte != 0) == (rows[0]->nValue != 0) ? "on" : "off");
            continue;
        }
        // A radio value reads as the choice whose row value equals the byte, the last match
        // winning; with no match, byte 7 reads "code 7".
        std::string szValue = "code " + std::to_string(nByte);
        for (const ControlSpec* pRow : rows) {
            if (pRow->nValue == nByte) {
                szValue = lower(pRow->szChoice);
            }
        }
        settings.emplace_back(szName, szValue);
    }
    return settings;
}

std::string OptionEdits::SettingsText(const std::vector<Setting>& settings) {
    std::string szText;
    for (const auto& [szName, szValue] : settings) {
        szText += " " + szName + "=" + szValue;
    }
    return szText;
}

std::string OptionEdits::Parse(const DialogDesign& design, const std::vector<std::string>& edits,
                               const std::string& szPassword, bool bHavePassword) {
    m_pSpec = &design;
    m_szPassword = szPassword;
    const std::vector<std::string> names = settingNames(design);
    for (const std::string& szEdit : edits) {
        const size_t nEquals = szEdit.find('=');
        // Names and values are lowercased, so LVR=2.8V matches lvr=2.8v; an edit without an equals
        // sign fails as an unknown setting, and a later edit of a name replaces an earlier one.
        const std::string szName = lower(szEdit.substr(0, nEquals));
        if (nEquals == std::string::npos ||
            std::find(names.begin(), names.end(), szName) == names.end()) {
            return "unknown setting '" + szEdit + "' for the " + design.szCaption +
                   " dialog (settings: " + joined(names) + ")";
        }
        const std::string szValue = lower(szEdit.substr(nEquals + 1));
        const std::vector<std::string> allowed = allowedValues(design, szName);
        int nSector = 0;
        const bool bSector = szName.ends_with("-sector");
        if (bSector ? !readSector(szValue, nSector)
                    : std::find(allowed.begin(), allowed.end(), szValue) == allowed.end()) {
            return "'" + szEdit + "': the " + design.szCaption + " dialog allows " + szName + "=" +
                   joined(allowed);
        }
        m_values[szName] = szValue;
    }
    // Partial protection, its sectors and the 2.8 V level of some dialogs are the
    // administrator's.
    const bool bAdminForm = design.form == ProtectionForm::Administrator;
    // Under the administrator form, any end-sector edit, protect=partial, or lvr=2.8v on the
    // LVR-settings variant makes RunRegisterDialog begin with the dialog's administrator path.
    m_bAdminPath =
        bAdminForm && (m_values.count("end-sector") || m_values["protect"] == "partial" ||
                       (m_values.count("lvr") && m_values["lvr"] == "2.8v" &&
                        design.nSettingsDialog == dlg::kSettingsDialogLvr));
    // The operator[] lookups above insert an empty protect when none was given; erasing it keeps
    // the handlers, which test count(), from acting on a protect edit that was never asked for.
    if (m_values["protect"].empty()) {
        m_values.erase("protect");
    }
    if (m_values.count("lvr") && m_values["lvr"].empty()) {
        m_values.erase("lvr");
    }
    if (m_bAdminPath && !bHavePassword) {
        return std::string("partial protection, its sectors and the 2.8V reset level of the ") +
               design.szCaption + " dialog need --admin-password";
    }
    return "";
}

bool OptionEdits::Fail(const std::string& szWhy) {
    // Only the first reason is kept, so the original cause survives the failures it sets off
    // later; returning false lets callers write bOk = Fail(...).
    if (m_pError->empty()) {
        *m_pError = szWhy;
    }
    return false;
}

bool OptionEdits::SetBox(DialogModel& dialog, int nId, bool bChecked, const std::string& szName) {
    // A box already in the wanted state needs no click; otherwise one Command toggles it, allowed
    // only while the control is enabled and visible.
    if (dialog.Control(nId).bChecked == bChecked) {
        return true;
    }
    const ControlState& state = dialog.Control(nId);
    if (!state.bEnabled || !state.bVisible) {
        return Fail(szName + " cannot be changed now: the dialog shows it disabled (it depends "
                             "on another setting)");
    }
    dialog.Command(nId);
    return true;
}

ModalRunner OptionEdits::Runner() {
    // Captures this, so the OptionEdits must outlive the runner, and Parse must have set m_pSpec
    // before it runs; each dialog is opened before its handler drives it.
    return [this](DialogModel& model) {
        model.Open();
        if (model.Design().nResource == dlg::kLoginDialog) {
            return RunLogin(model);
        }
        if (model.Design().nResource == dlg::kSettingsDialog ||
            model.Design().nResource == dlg::kSettingsDialogLvr) {
            return RunSettings(model);
        }
        return RunRegisterDialog(model);
    };
}

int OptionEdits::RunLogin(DialogModel& login) {
    // Types the password and presses Login; any result other than OK records the failure and
    // cancels, returning what the cancel gives.
    login.TextChanged(dlg::kPassword, m_szPassword);
    if (login.Command(dlg::kLogin) == kDialogOk) {
        return kDialogOk;
    }
    Fail("the administrator password is wrong");
    return login.Command(dlg::kCancel);
}

int OptionEdits::RunSettings(DialogModel& settings) {
    if (m_values.count("protect")) {
        const bool bPartial = m_values["protect"] == "partial";
        if (settings.Control(dlg::kSettingsPartial).bChecked != bPartial) {
            settings.Command(dlg::kSettingsPartial);
        }
    }
    if (m_values.count("end-sector")) {
        // Checked after the partial box was set above, so protect=partial in the same call can
        // have enabled the field.
        if (!settings.Control(dlg::kSettingsEnd).bEnabled) {
            Fail("end-sector needs partial protection (protect=partial)");
            return settings.Command(dlg::kCancel);
        }
        settings.TextChanged(dlg::kSettingsEnd, m_values["end-sector"]);
        // Losing focus after the text lets the dialog take the typed end sector as it would when
        // the user leaves the field.
        settings.FocusLost(dlg::kSettingsEnd);
    }
    if (m_values.count("lvr") && m_pSpec->nSettingsDialog == dlg::kSettingsDialogLvr) {
        const bool b28 = m_values["lvr"] == "2.8v";
        if (settings.Control(dlg::kSettings28V).bChecked != b28) {
            settings.Command(dlg::kSettings28V);
        }
    }
    return settings.Command(dlg::kOk);
}

int OptionEdits::RunRegisterDialog(DialogModel& model) {
    // The runner routes only dialogs other than the login and settings ones here, and these are
    // taken as RegisterDialog.
    auto& dialog = static_cast<RegisterDialog&>(model);
    const bool bRadioForm = m_pSpec->form == ProtectionForm::Radio;
    bool bOk = true;
    if (m_bAdminPath) {
        dialog.RunAdministratorPath();
        // The administrator path reports trouble only through Fail, so an empty shared error means
        // it went through.
        bOk = m_pError->empty();
    }
    if (bOk && m_values.count("protect")) {
        const std::string& szProtect = m_values["protect"];
        const bool bOn = szProtect != "off";
        if (szProtect == "full" && !bRadioForm && dialog.Record()[2] != 0) {
            // Off and on again: the administrator form's way back to full protection.
            bOk = SetBox(dialog, dlg::kEncryptEnable, false, "protect");
        }
        bOk = bOk && SetBox(dialog, dlg::kEncryptEnable, bOn, "protect");
        if (bOk && bOn && bRadioForm) {
            // In the radio form, enabling protection is followed by picking the full or partial
            // radio.
            dialog.Command(szProtect == "full" ? dlg::kFullEncrypt : dlg::kPartialEncrypt);
        }
    }
    for (const auto& [szName, nId] :
         {std::pair<const char*, int>{"start-sector", dlg::kStartSector},
          {"end-sector", dlg::kEndSector}}) {
        // Sector fields are typed here only for the radio form; the administrator form's end
        // sector goes through the settings dialog.
        if (!bOk || !bRadioForm || !m_values.count(szName)) {
            continue;
        }
        if (!dialog.Control(nId).bEnabled) {
            bOk = Fail(std::string(szName) + " needs partial protection (protect=partial)");
        } else {
            dialog.TextChanged(nId, m_values[szName]);
        }
    }
    // The remaining controls in the dialog's order, so that a switch comes before what it
    // enables.
    for (const auto& group : m_pSpec->controls) {
        for (const ControlSpec& row : group) {
            if (!bOk || !row.szSetting || !m_values.count(row.szSetting)) {
                continue;
            }
            const std::string& szValue = m_values[row.szSetting];
            if (row.kind == ControlKind::Check) {
                bOk = SetBox(dialog, row.nId, szValue == "on", row.szSetting);
            } else if (lower(row.szChoice) == szValue && !row.bHidden) {
                bOk = SetBox(dialog, row.nId, true, row.szSetting);
            }
        }
    }
    // Any failed step ends in Cancel instead of OK, and the handler returns what the dialog's
    // command gives.
    return bOk ? dialog.Command(dlg::kOk) : dialog.Command(dlg::kCancel);
}

} // namespace zorn::cli
