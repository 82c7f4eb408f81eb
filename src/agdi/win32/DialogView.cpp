/*
 * Runs a DialogModel modally in its Win32 dialog resource and keeps window and model in step.
 * RunDialogModal installs a per-thread message-filter hook and opens the dialog with the model as
 * its creation parameter. DialogProc stores the model in DWLP_USER, pushes the window onto this
 * thread's openDialogs stack, calls Open and mirrors the model into the controls. After that,
 * clicks, text edits, focus loss and filtered keys go to the model. Finish mirrors the model's
 * states back and ends the dialog once the returned code is not kDialogOpen.
 */
#include "DialogView.hpp"

#include <windows.h>

#include <string>
#include <vector>

namespace zorn::agdi {

namespace {

// The dialogs open on this thread, innermost last.
thread_local std::vector<HWND> openDialogs;
thread_local bool bMirroring = false;

DialogModel* ModelOf(HWND hwnd) {
    return reinterpret_cast<DialogModel*>(GetWindowLongPtrA(hwnd, DWLP_USER));
}

// Finds the module that holds this code, so dialog resources load from this DLL and not from the
// host executable; the module's reference count is left unchanged.
HINSTANCE ThisModule() {
    HMODULE hModule = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&ModelOf), &hModule);
    return hModule;
}

std::string WindowText(HWND hwnd) {
    // Allocates the length plus one for the terminator, then shrinks to the count GetWindowTextA
    // actually copied.
    std::string szText(size_t(GetWindowTextLengthA(hwnd)) + 1, '\0');
    szText.resize(size_t(GetWindowTextA(hwnd, szText.data(), int(szText.size()))));
    return szText;
}

// The model's states into the window; the notifications this causes are not the user's.
void Mirror(HWND hwnd, const DialogModel& model) {
    bMirroring = true;
    for (const auto& rows : model.Design().controls) {
        for (const ControlSpec& row : rows) {
            HWND hwndControl = GetDlgItem(hwnd, row.nId);
            if (!hwndControl) {
                continue;
            }
            const ControlState& state = model.Control(row.nId);
            if (row.kind == ControlKind::Check || row.kind == ControlKind::Radio) {
                CheckDlgButton(hwnd, row.nId, state.bChecked ? BST_CHECKED : BST_UNCHECKED);
            }
            // Text, enabled state and visibility are changed only where they differ from what the
            // window already shows.
            if ((row.kind == ControlKind::Edit || row.kind == ControlKind::Label) &&
                WindowText(hwndControl) != state.szText) {
                SetWindowTextA(hwndControl, state.szText.c_str());
            }
            if (bool(IsWindowEnabled(hwndControl)) != state.bEnabled) {
                EnableWindow(hwndControl, state.bEnabled);
            }
            if (bool(GetWindowLongPtrA(hwndControl, GWL_STYLE) & WS_VISIBLE) != state.bVisible) {
                ShowWindow(hwndControl, state.bVisible ? SW_SHOW : SW_HIDE);
            }
        }
    }
    bMirroring = false;
}

void Finish(HWND hwnd, DialogModel& model, int nEnd) {
    Mirror(hwnd, model);
    // kDialogOpen keeps the dialog up; any other code becomes the end code that RunDialogModal
    // returns.
    if (nEnd != kDialogOpen) {
        EndDialog(hwnd, nEnd);
    }
}

// Key messages reach the model's key filter before the dialog manager sees them; message boxes
// shown over the dialog keep their own keys.
LRESULT CALLBACK KeyFilterHook(int nCode, WPARAM wParam, LPARAM lParam) {
    auto* pMsg = reinterpret_cast<MSG*>(lParam);
    // Only messages in a dialog's modal loop that are aimed at the innermost open dialog or its
    // children are filtered; a message box over it is neither, so its keys pass through.
    if (nCode == MSGF_DIALOGBOX && !openDialogs.empty()) {
        HWND hwndTop = openDialogs.back();
        const bool bOurs = pMsg->hwnd == hwndTop || IsChild(hwndTop, pMsg->hwnd);
        KeyEvent key{KeyEvent::Down, uint32_t(pMsg->wParam), false};
        bool bKey = true;
        switch (pMsg->message) {
        case WM_KEYDOWN:
            break;
        case WM_KEYUP:
            key.kind = KeyEvent::Up;
            break;
        case WM_CHAR:
            key.kind = KeyEvent::Char;
            break;
        case WM_SYSKEYDOWN:
        case WM_SYSCHAR:
            key.bSystem = true;
            break;
        case WM_SYSKEYUP:
            key.kind = KeyEvent::Up;
            key.bSystem = true;
            break;
        default:
            bKey = false;
        }
        DialogModel* pModel = bOurs && bKey ? ModelOf(hwndTop) : nullptr;
        if (pModel) {
            const int nFocus = GetDlgCtrlID(GetFocus());
            // Swallow drops the key; Command lets the model pick an end code through KeyCommand
            // and finishes the dialog; returning 1 keeps the dialog manager from handling the
            // message.
            switch (pModel->FilterKey(key, nFocus)) {
            case KeyAction::Swallow:
                return 1;
            case KeyAction::Command:
                Finish(hwndTop, *pModel, pModel->KeyCommand());
                return 1;
            case KeyAction::Pass:
                break;
            }
        }
    }
    return CallNextHookEx(nullptr, nCode, wParam, lParam);
}

INT_PTR CALLBACK DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    DialogModel* pModel = ModelOf(hwnd);
    switch (uMsg) {
    case WM_INITDIALOG: {
        SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        pModel = reinterpret_cast<DialogModel*>(lParam);
        openDialogs.push_back(hwnd);
        pModel->SetWindow(hwnd);
        pModel->Open();
        Mirror(hwnd, *pModel);
        // The login dialog starts with focus in the password field; returning FALSE tells the
        // dialog manager not to set the default focus itself.
        if (HWND hwndPassword = GetDlgItem(hwnd, dlg::kPassword);
            hwndPassword && pModel->Design().nResource == dlg::kLoginDialog) {
            SetFocus(hwndPassword);
            return FALSE;
        }
        return TRUE;
    }
    case WM_COMMAND: {
        if (!pModel || bMirroring) {
            return FALSE;
        }
        const int nId = LOWORD(wParam);
        switch (HIWORD(wParam)) {
        case BN_CLICKED:
            Finish(hwnd, *pModel, pModel->Command(nId));
            return TRUE;
        case EN_CHANGE:
            pModel->TextChanged(nId, WindowText(reinterpret_cast<HWND>(lParam)));
            return TRUE;
        case EN_KILLFOCUS:
            pModel->FocusLost(nId);
            Mirror(hwnd, *pModel);
            return TRUE;
        default:
            return FALSE;
        }
    }
    case WM_CLOSE:
        if (pModel) {
            // Closing the window counts as a click on Cancel, so the model still chooses the end
            // code.
            Finish(hwnd, *pModel, pModel->Command(dlg::kCancel));
        }
        return TRUE;
    case WM_DESTROY:
        // Popped only when it is the innermost entry, so the stack stays intact if windows are
        // destroyed out of order.
        if (!openDialogs.empty() && openDialogs.back() == hwnd) {
            openDialogs.pop_back();
        }
        if (pModel) {
            pModel->SetWindow(nullptr);
        }
        return FALSE;
    default:
        return FALSE;
    }
}

} // namespace

int RunDialogModal(DialogModel& model, void* hwndOwner) {
    HWND hwndParent = openDialogs.empty() ? static_cast<HWND>(hwndOwner) : openDialogs.back();
    // The hook applies to this thread only and is removed when the modal loop returns; a nested
    // dialog adds a hook of its own, and each passes the message on through CallNextHookEx.
    HHOOK hHook = SetWindowsHookExA(WH_MSGFILTER, &KeyFilterHook, nullptr, GetCurrentThreadId());
    const INT_PTR nEnd = DialogBoxParamA(ThisModule(), MAKEINTRESOURCEA(model.Design().nResource),
                                         hwndParent, &DialogProc, reinterpret_cast<LPARAM>(&model));
    if (hHook) {
        UnhookWindowsHookEx(hHook);
    }
    // DialogBoxParamA returns -1 when the dialog cannot be created, and that is reported as a
    // cancel.
    return nEnd == -1 ? kDialogCancel : int(nEnd);
}

} // namespace zorn::agdi
