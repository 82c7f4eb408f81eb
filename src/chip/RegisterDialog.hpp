#pragma once
// The engine of the Register Config dialogs and of the Flash Download Setup dialog: one class
// runs every dialog of DialogTable from its rows. It holds a copy of the option record, edits it
// as the controls are used, and encodes it into its own CcfgBlock; cache and download boxes edit
// the driver's dwOptFlags at once. Administrator-form dialogs start the administrator path
// (login, then the protection settings dialog) on Ctrl+F12 through the modal runner.

#include "AdminDialogs.hpp"
#include "DialogModel.hpp"
#include "OptionWords.hpp"

#include <cstdint>

class RegisterDialog final : public DialogModel {
public:
    // nChipType selects the encoder (0 for Flash Download Setup, which has no record).
    RegisterDialog(const DialogDesign& design, uint32_t nChipType, uint32_t& dwOptFlags,
                   const AdminPassword& password, ModalRunner runModal);

    // Takes the record (the bytes of other chips' dialogs ride along unchanged) and encodes it.
    void Load(const UiOptRecord& record);
    // The record as OK leaves it, with the save rules applied; encodes again.
    UiOptRecord Save();
    const CcfgBlock& Block() const { return m_block; }
    const UiOptRecord& Record() const { return m_record; }

    void Open() override;
    int Command(int nId) override;
    KeyAction FilterKey(const KeyEvent& key, int nFocusId) override;
    int KeyCommand() override;

    // Ctrl+F12 in an administrator-form dialog: login, settings, and their result applied.
    void RunAdministratorPath();

private:
    uint8_t& Byte(const ControlSpec& row) { return m_record[size_t(row.nByte)]; }
    bool RowChecked(const ControlSpec& row) const;
    bool RowEnabled(const ControlSpec& row) const;
    void RefreshRows();
    void RefreshProtection();
    void Press(const ControlSpec& row);
    const ControlSpec* Row(int nId) const;

    uint32_t m_nChipType;
    uint32_t& m_dwOptFlags;
    const AdminPassword& m_password;
    ModalRunner m_runModal;
    UiOptRecord m_record = kDefaultUiOptRecord;
    uint8_t m_nLockFull = 1; // the administrator path's protection kind: 1 full, 0 partial
    CcfgBlock m_block;
    bool m_bCtrlDown = false;
};
