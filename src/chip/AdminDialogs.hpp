#pragma once
// The administrator path's two dialogs: the password login (AdminLogin, resource 5013) and the
// protection settings (EncryptConfig 5011, Km4015EncryptDlg 5022 with its "2.8V" box).

#include "AdminPassword.hpp"
#include "DialogModel.hpp"

#include <cstdint>

// What a Register Config dialog hands its settings dialog and takes back after OK.
struct ProtectionExchange {
    bool bPartial = false;
    uint8_t nStartSector = 0;
    uint8_t nEndSector = 0;
    bool bLvr28 = false; // 5022 only: LVR_SEL holds the 2.8 V code

    bool operator==(const ProtectionExchange&) const = default;
};

class AdminLogin final : public DialogModel {
public:
    explicit AdminLogin(const AdminPassword& password);
    void Open() override;
    int Command(int nId) override;
    KeyAction FilterKey(const KeyEvent& key, int nFocusId) override;
    int KeyCommand() override { return Command(dlg::kLogin); }

private:
    const AdminPassword& m_password;
};

class ProtectionSettings final : public DialogModel {
public:
    ProtectionSettings(int nResource, const ProtectionExchange& exchange);
    void Open() override;
    int Command(int nId) override;
    void FocusLost(int nId) override;
    // After OK: the fields and boxes as the dialog hands them back (a 0 end sector is warned
    // about and handed back all the same).
    ProtectionExchange Collect();

private:
    void Refresh();
    ProtectionExchange m_exchange;
};
