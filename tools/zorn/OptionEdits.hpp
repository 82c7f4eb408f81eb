#pragma once
// `zorn options --set`: plays the user of a chip's Register Config dialog. The NAME=VALUE edits
// become the clicks, typed sectors and administrator path the dialog would need, so the record,
// option words and header come out exactly as after OK in the dialog.

#include "DialogModel.hpp"
#include "DialogTable.hpp"
#include "OptionWords.hpp"

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zorn::cli {

class OptionEdits {
public:
    // Checks the edits against the dialog: known names, allowed values, the administrator
    // password where the dialog asks for it. "" when they are usable, else why not.
    std::string Parse(const DialogDesign& design, const std::vector<std::string>& edits,
                      const std::string& szPassword, bool bHavePassword);
    // The modal runner that makes the edits in the dialog and presses OK. When an edit cannot be
    // made (a control disabled by another setting, a wrong password) the dialog is cancelled and
    // Error() says why.
    ModalRunner Runner();
    const std::string& Error() const { return *m_pError; }

    // The names the dialog accepts with their values, one per line.
    static std::string Help(const DialogDesign& design);

    // The record as the dialog would show it, in the names and values --set takes, in the
    // dialog's order: protect=full, lvr=3.0v, watchdog=on. A code no control shows reads
    // "code N".
    using Setting = std::pair<std::string, std::string>;
    static std::vector<Setting> Settings(const DialogDesign& design, const UiOptRecord& record);
    // " protect=off lvr=2.8v ..." as the commands print them.
    static std::string SettingsText(const std::vector<Setting>& settings);

private:
    int RunRegisterDialog(DialogModel& dialog);
    int RunLogin(DialogModel& login);
    int RunSettings(DialogModel& settings);
    bool Fail(const std::string& szWhy);
    bool SetBox(DialogModel& dialog, int nId, bool bChecked, const std::string& szName);

    const DialogDesign* m_pSpec = nullptr;
    std::map<std::string, std::string> m_values; // by name, lower case
    std::string m_szPassword;
    bool m_bAdminPath = false;
    std::shared_ptr<std::string> m_pError = std::make_shared<std::string>();
};

} // namespace zorn::cli
