/*
 * Seeds a control-state map from every row of a DialogDesign, answers lookups and usability checks
 * on it, sends message boxes to the shown window, and parses sector fields.
 */
#include "DialogModel.hpp"

#include <cctype>

DialogModel::DialogModel(const DialogDesign& design) : m_design(design) {
    for (const auto& rows : design.controls) {
        for (const ControlSpec& row : rows) {
            ControlState& state = m_controls[row.nId];
            state.bVisible = !row.bHidden;
            state.bEnabled = row.enable != EnableRule::Never;
            // Edit fields start empty whatever their caption; when an id repeats across row
            // groups, the last row's visibility, enablement and text win.
            state.szText = row.kind == ControlKind::Edit ? "" : row.szCaption;
        }
    }
}

const ControlState& DialogModel::Control(int nId) const {
    // Unknown ids read as unchecked, disabled, hidden and empty, through one shared instance.
    static const ControlState kMissing{false, false, false, {}};
    const auto it = m_controls.find(nId);
    return it == m_controls.end() ? kMissing : it->second;
}

bool DialogModel::Usable(int nId) const {
    const auto it = m_controls.find(nId);
    return it != m_controls.end() && it->second.bEnabled && it->second.bVisible;
}

int DialogModel::MessageBox(const char* szText, const char* szCaption, uint32_t uType) {
    return zorn::platform::Host().MessageBoxA(m_hwnd, szText, szCaption, uType);
}

uint8_t ReadSectorText(std::string_view szText) {
    szText = szText.substr(0, 19);
    size_t n = 0;
    while (n < szText.size() && std::isspace(static_cast<unsigned char>(szText[n]))) {
        ++n;
    }
    bool bNegative = false;
    if (n < szText.size() && (szText[n] == '-' || szText[n] == '+')) {
        bNegative = szText[n++] == '-';
    }
    // Arithmetic modulo 2^64 keeps the low 8 bits exact.
    uint64_t nValue = 0;
    for (; n < szText.size() && std::isdigit(static_cast<unsigned char>(szText[n])); ++n) {
        nValue = nValue * 10 + uint64_t(szText[n] - '0');
    }
    // Negation wraps modulo 2^64, so "-1" gives 255 and "300" gives 44; text without digits gives
    // 0.
    return static_cast<uint8_t>(bNegative ? 0 - nValue : nValue);
}
