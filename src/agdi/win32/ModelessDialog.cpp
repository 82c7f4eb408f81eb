/*
 * Opens and tracks the modeless dialog that a ModelessDialogRecord describes. OpenModelessDialog
 * creates it from this DLL's resources, owned by the host window, and stores its handle in the
 * record. The window procedure places the dialog from the record's saved rectangle and reports
 * activation to the active driver context. On close it writes the rectangle back and clears the
 * handle before destroying the window.
 */
#include "ModelessDialog.hpp"

#include <windows.h>

namespace zorn::agdi {

namespace {

ModelessDialogRecord* RecordOf(HWND hwnd) {
    return reinterpret_cast<ModelessDialogRecord*>(GetWindowLongPtrA(hwnd, DWLP_USER));
}

void Place(HWND hwnd, const ModelessDialogRecord& record) {
    // A left edge of -1 means no saved position; otherwise rect holds left, top, right and bottom,
    // and the window is moved there without repainting. Without one it is centred on the screen at
    // its resource size: a dialog 400 wide on a 1920-wide screen goes to x 760.
    if (record.rect[0] != -1) {
        MoveWindow(hwnd, record.rect[0], record.rect[1], record.rect[2] - record.rect[0],
                   record.rect[3] - record.rect[1], FALSE);
        return;
    }
    RECT dialog{};
    GetWindowRect(hwnd, &dialog);
    const int nWidth = dialog.right - dialog.left;
    const int nHeight = dialog.bottom - dialog.top;
    SetWindowPos(hwnd, nullptr, (GetSystemMetrics(SM_CXSCREEN) - nWidth) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - nHeight) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

void TellActive(HWND hwnd) {
    debugger::DriverContext* pContext = debugger::DriverContext::Active();
    if (pContext && pContext->ActiveDialogTarget()) {
        *pContext->ActiveDialogTarget() = hwnd;
    }
}

INT_PTR CALLBACK DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
    switch (uMsg) {
    case WM_INITDIALOG:
        SetWindowLongPtrA(hwnd, DWLP_USER, lParam);
        Place(hwnd, *reinterpret_cast<ModelessDialogRecord*>(lParam));
        return TRUE;
    case WM_ACTIVATE:
        TellActive(LOWORD(wParam) == WA_INACTIVE ? nullptr : hwnd);
        return FALSE;
    case WM_CLOSE:
        if (ModelessDialogRecord* pRecord = RecordOf(hwnd)) {
            RECT rect{};
            GetWindowRect(hwnd, &rect);
            pRecord->rect[0] = rect.left;
            pRecord->rect[1] = rect.top;
            pRecord->rect[2] = rect.right;
            pRecord->rect[3] = rect.bottom;
            // Clears the low byte of the status and the stored handle, so the record no longer
            // refers to this window; the next open starts from this rectangle.
            pRecord->dwStatus &= ~0xFFu;
            pRecord->dwWindow = 0;
        }
        DestroyWindow(hwnd);
        return TRUE;
    default:
        return FALSE;
    }
}

HINSTANCE ThisModule() {
    HMODULE hModule = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                           GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&DialogProc), &hModule);
    return hModule;
}

} // namespace

void OpenModelessDialog(debugger::DriverContext& context, ModelessDialogRecord& record) {
    HWND hwnd = CreateDialogParamA(ThisModule(), MAKEINTRESOURCEA(kModelessDialogId),
                                   static_cast<HWND>(context.HostWindow()), &DialogProc,
                                   reinterpret_cast<LPARAM>(&record));
    if (hwnd) {
        // Window handles carry 32 significant bits on every Windows, as the record keeps them.
        record.dwWindow = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hwnd));
        ShowWindow(hwnd, SW_SHOW);
    }
}

} // namespace zorn::agdi
