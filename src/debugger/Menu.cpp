// The extension menu µVision shows for the driver: "Target Settings" and "Modeless Dialog".

#include "DriverContext.hpp"
#include "RegisterConfig.hpp"

namespace zorn::debugger {

namespace {

constexpr int32_t kMenuItem = 1;
constexpr int32_t kMenuEnd = -1;

} // namespace

// The last entry marks the end of the menu. Only "Modeless Dialog" carries a dialog record, which
// starts with no window.
void DriverContext::BuildMenu() {
    m_modeless = {0, 0, 0, {-1, -1, -1, -1}, &ModelessUpdate, &ModelessKill, 0};
    m_menu[0] = {kMenuItem, "Target Settings", &TargetSettingsHandler, {0, 0}, nullptr};
    m_menu[1] = {kMenuItem, "Modeless Dialog", &ModelessHandler, {0, 0}, &m_modeless};
    m_menu[2] = {kMenuEnd, nullptr, nullptr, {0, 0}, nullptr};
}

void DriverContext::TargetSettingsHandler(agdi::MenuEntry*) {
    DriverContext* pContext = Active();
    if (!pContext) {
        return;
    }
    // The chip's dialog on the template file; the driver settings are taken only when confirmed.
    const DriverSettings saved = pContext->m_settings;
    const int32_t nEnd = RunRegisterConfig(pContext->m_project, pContext->m_settings.dwOptFlags,
                                           nullptr, pContext->m_runDialog);
    if (nEnd != kDialogOk) {
        pContext->m_settings = saved;
        return;
    }
    // An OK that changed nothing asks no question.
    if (pContext->m_settings == saved) {
        return;
    }
    const int nAnswer = platform::Host().MessageBoxA(
        pContext->m_hwndHost, "Configuration has been changed, take new values ?",
        "Target Monitor Notification", platform::kMbOkCancel | platform::kMbIconWarning);
    if (nAnswer != platform::kIdOk) {
        pContext->m_settings = saved;
    }
}

// Toggles the dialog: an open window is closed, otherwise it opens through m_openModeless when one
// is set.
void DriverContext::ModelessHandler(agdi::MenuEntry* pEntry) {
    DriverContext* pContext = Active();
    if (!pContext || !pEntry || !pEntry->pDialog) {
        return;
    }
    if (pEntry->pDialog->dwWindow) {
        ModelessKill(pEntry->pDialog);
    } else if (pContext->m_openModeless) {
        pContext->m_openModeless(*pContext, *pEntry->pDialog);
    }
}

void DriverContext::ModelessKill(agdi::ModelessDialogRecord* pRecord) {
    if (!pRecord || !pRecord->dwWindow) {
        return;
    }
    const auto hwnd = reinterpret_cast<platform::WindowHandle>(uintptr_t(pRecord->dwWindow));
    platform::Host().SendMessageA(hwnd, platform::kMsgClose, 0, 0);
    // Status and window are cleared, so the next toggle opens the dialog again.
    pRecord->dwStatus = 0;
    pRecord->dwWindow = 0;
}

void DriverContext::DialogUpdate() {
    DriverContext* pContext = Active();
    if (!pContext) {
        return;
    }
    // Stops short of nothing: the end marker is skipped by its kind, and entries without a dialog
    // or update function are passed over.
    for (const agdi::MenuEntry& entry : pContext->m_menu) {
        if (entry.nKind != kMenuEnd && entry.pDialog && entry.pDialog->pfnUpdate) {
            entry.pDialog->pfnUpdate();
        }
    }
}

// The dummy dialog shows nothing that could change.
void DriverContext::ModelessUpdate() {}

} // namespace zorn::debugger
