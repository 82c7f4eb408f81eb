// The extension menu µVision shows for the driver: "Target Settings" and "Modeless Dialog".

#include "DialogNotices.hpp"
#include "DriverContext.hpp"

namespace zorn::debugger {

namespace {

constexpr int32_t kMenuItem = 1;
constexpr int32_t kMenuEnd = -1;

} // namespace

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
    // The chip option dialogs come with the chip support; until then there is nothing to edit.
    platform::Host().MessageBoxA(pContext->m_hwndHost, kNoChipDialogText, kNoChipDialogCaption,
                                 platform::kMbOk | platform::kMbIconInformation);
}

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
    pRecord->dwStatus = 0;
    pRecord->dwWindow = 0;
}

void DriverContext::DialogUpdate() {
    DriverContext* pContext = Active();
    if (!pContext) {
        return;
    }
    for (const agdi::MenuEntry& entry : pContext->m_menu) {
        if (entry.nKind != kMenuEnd && entry.pDialog && entry.pDialog->pfnUpdate) {
            entry.pDialog->pfnUpdate();
        }
    }
}

// The dummy dialog shows nothing that could change.
void DriverContext::ModelessUpdate() {}

} // namespace zorn::debugger
