#pragma once
// A dialog without a window: the state of each control (checked, enabled, visible, text) and
// what the user's actions do to it. A view mirrors the states into a real window and hands the
// window's notifications back; tests and the CLI drive the same models directly.

#include "DialogTable.hpp"
#include "HostServices.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

struct ControlState {
    bool bChecked = false;
    bool bEnabled = true;
    bool bVisible = true;
    std::string szText;

    bool operator==(const ControlState&) const = default;
};

// End codes of a dialog, as Windows gives them.
constexpr int kDialogOpen = 0;
constexpr int kDialogOk = 1;
constexpr int kDialogCancel = 2;

// A key message as a dialog's key filter sees it.
struct KeyEvent {
    enum Kind : uint8_t { Down, Up, Char } kind;
    uint32_t uKey;        // the virtual key (Down, Up) or the character (Char)
    bool bSystem = false; // pressed together with Alt
};
enum class KeyAction : uint8_t { Pass, Swallow, Command }; // Command: run KeyCommand()

constexpr uint32_t kVkReturn = 0x0D;
constexpr uint32_t kVkControl = 0x11;
constexpr uint32_t kVkEscape = 0x1B;
constexpr uint32_t kVkF12 = 0x7B;

class DialogModel;
// Shows a dialog modally and returns its end code: the Win32 view, or a script. It opens the model
// (Open) before the user acts on it.
using ModalRunner = std::function<int(DialogModel&)>;

class DialogModel {
public:
    explicit DialogModel(const DialogDesign& design);
    virtual ~DialogModel() = default;
    DialogModel(const DialogModel&) = delete;
    DialogModel& operator=(const DialogModel&) = delete;

    const DialogDesign& Design() const { return m_design; }
    const std::map<int, ControlState>& Controls() const { return m_controls; }
    const ControlState& Control(int nId) const;

    // Sets every control to its state when the dialog opens.
    virtual void Open() = 0;
    // A button, check box or radio button pressed; the end code when that closes the dialog,
    // else kDialogOpen. Disabled and hidden controls cannot be pressed.
    virtual int Command(int nId) = 0;
    // The user changed a field's text.
    void TextChanged(int nId, std::string_view szText) { m_controls[nId].szText = szText; }
    // A field lost the input focus.
    virtual void FocusLost(int) {}
    // What a key message does before the dialog sees it; nFocusId is the control with the focus.
    virtual KeyAction FilterKey(const KeyEvent&, int /*nFocusId*/) { return KeyAction::Pass; }
    // The action a key stands for (KeyAction::Command); the end code as for Command.
    virtual int KeyCommand() { return kDialogOpen; }

    // The window message boxes belong to (set by the view while the dialog is shown).
    void SetWindow(zorn::platform::WindowHandle hwnd) { m_hwnd = hwnd; }

protected:
    ControlState& State(int nId) { return m_controls[nId]; }
    bool Usable(int nId) const;
    int MessageBox(const char* szText, const char* szCaption, uint32_t uType);

    const DialogDesign& m_design;
    std::map<int, ControlState> m_controls;
    zorn::platform::WindowHandle m_hwnd = nullptr;
};

// A sector number as the dialogs read it from a field: at most 19 characters, decimal, optional
// blanks and sign in front, stopping at the first other character (none gives 0), cut to its low
// 8 bits.
uint8_t ReadSectorText(std::string_view szText);
