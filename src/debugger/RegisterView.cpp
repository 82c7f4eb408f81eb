/*
 * Builds the register window's two groups and 22 items from one table of rows, and maps each item
 * id to a field of a register image for reading and writing. Ids 0-7 are R0-R7, 16-20 are A, B,
 * SP, DPTR and PC, 256 is PSW, and 257-263 are PSW's bit fields. The last row, id 264, has no
 * value. ReadItem formats a value and keeps each item's change and repaint flags between reads.
 * WriteItem applies a host value to the image.
 */
#include "RegisterView.hpp"

#include <cstdio>
#include <cstring>

namespace zorn::debugger {

namespace {

using protocol::RegisterImage;

constexpr uint16_t kIdA = 16;
constexpr uint16_t kIdB = 17;
constexpr uint16_t kIdSp = 18;
constexpr uint16_t kIdDptr = 19;
constexpr uint16_t kIdPc = 20;
constexpr uint16_t kIdPsw = 256;
constexpr uint16_t kIdPswFirstBit = 257;
constexpr uint16_t kIdPswLastBit = 263;

struct ItemRow {
    uint8_t nGroup;
    uint16_t wId;
    const char* szName;
};

// Row order is item order, and the PSW bit ids must stay 257-263 in the same order as kPswBits.
constexpr ItemRow kRows[RegisterView::kItems] = {
    {0, 0, "r0"},     {0, 1, "r1"},         {0, 2, "r2"},        {0, 3, "r3"},       {0, 4, "r4"},
    {0, 5, "r5"},     {0, 6, "r6"},         {0, 7, "r7"},        {1, kIdA, "a"},     {1, kIdB, "b"},
    {1, kIdSp, "sp"}, {1, kIdDptr, "dptr"}, {1, kIdPc, "PC  $"}, {1, kIdPsw, "psw"}, {1, 257, "p"},
    {1, 258, "f1"},   {1, 259, "ov"},       {1, 260, "rs"},      {1, 261, "f0"},     {1, 262, "ac"},
    {1, 263, "cy"},   {1, 264, ""},
};

struct PswBit {
    uint8_t nMask;
    uint8_t nShift;
};
// p, f1, ov, rs, f0, ac, cy.
constexpr PswBit kPswBits[] = {{0x01, 0}, {0x02, 1}, {0x04, 2}, {0x18, 3},
                               {0x20, 5}, {0x40, 6}, {0x80, 7}};

// The value an id shows and its text format; false for an id without a value.
bool ValueOf(const RegisterImage& image, uint16_t wId, uint32_t& dwValue, const char*& szFormat) {
    // Byte format by default; only DPTR, PC and the PSW bits override it.
    szFormat = "0x%02x";
    if (wId < 8) {
        dwValue = image.R[wId];
        return true;
    }
    switch (wId) {
    case kIdA:
        dwValue = image.A;
        return true;
    case kIdB:
        dwValue = image.B;
        return true;
    case kIdSp:
        dwValue = image.SP;
        return true;
    case kIdDptr:
        // For example, DPH 0x12 and DPL 0x34 show as 0x1234.
        dwValue = image.DPH * 256u + image.DPL;
        szFormat = "0x%04x";
        return true;
    case kIdPc:
        dwValue = image.PC;
        szFormat = "0x%04x";
        return true;
    case kIdPsw:
        dwValue = image.PSW;
        return true;
    default:
        break;
    }
    if (wId >= kIdPswFirstBit && wId <= kIdPswLastBit) {
        // For example, id 260 is index 3 (rs): PSW 0x18 gives (0x18 & 0x18) >> 3 = 3.
        const PswBit& bit = kPswBits[wId - kIdPswFirstBit];
        dwValue = uint32_t(image.PSW & bit.nMask) >> bit.nShift;
        szFormat = "%d       ";
        return true;
    }
    dwValue = 0;
    return false;
}

// Copies through memcpy, so the host's pointer needs no alignment for T.
template <typename T> T ValueAt(const void* pValue) {
    T value{};
    std::memcpy(&value, pValue, sizeof value);
    return value;
}

} // namespace

RegisterView::RegisterView() {
    m_groups[0] = {0, 1, "Regs"};
    m_groups[1] = {0, 1, "Sys"};
    for (uint32_t n = 0; n < kItems; ++n) {
        agdi::RegisterItem& item = m_items[n];
        item.nOne = 1;
        item.nGroup = kRows[n].nGroup;
        item.wId = kRows[n].wId;
        std::strncpy(item.szName, kRows[n].szName, sizeof item.szName);
        item.bPc = kRows[n].wId == kIdPc;
        item.nOneToo = 1;
    }
    // Get and set functions stay null until SetFunctions supplies them.
    m_registration = {kGroups, kItems, m_groups.data(), m_items.data(), nullptr, nullptr};
}

void RegisterView::SetFunctions(agdi::RegisterGetFunction pfnGet,
                                agdi::RegisterSetFunction pfnSet) {
    m_registration.pfnGet = pfnGet;
    m_registration.pfnSet = pfnSet;
}

uint32_t RegisterView::ReadItem(const RegisterImage& image, agdi::RegisterItem& item) {
    item.bRepaint = 0;
    uint32_t dwValue = 0;
    const char* szFormat = nullptr;
    const bool bShown = ValueOf(image, item.wId, dwValue, szFormat);
    const uint32_t dwLast = item.dwLastValue;
    const bool bDiffers = dwValue != dwLast;
    // The text is rewritten only when the value moved, or on the first read when the text is still
    // empty.
    if (bShown && (bDiffers || item.szValue[0] == '\0')) {
        // PC values carry 0xFF000000 above the 16-bit address, and only the address is shown.
        const uint32_t dwShown = item.wId == kIdPc ? (dwValue & 0xFFFF) : dwValue;
        std::snprintf(item.szValue, sizeof item.szValue, szFormat, dwShown);
        if (item.wId == kIdPc) {
            item.bRepaint = 1;
        }
    }
    if (item.wId == kIdPc) {
        // The PC moves at every step; it is repainted but never shown as changed.
        item.dwLastValue = dwValue;
        item.bChanged = 0;
        return dwValue;
    }
    if (bDiffers) {
        item.bChanged = 1;
        item.bRepaint = 1;
    } else if (item.bChanged) {
        item.bChanged = 0;
        item.bRepaint = 1;
    }
    item.dwLastValue = dwValue;
    item.dwCleared = 0;
    return dwValue;
}

bool RegisterView::WriteItem(RegisterImage& image, const agdi::RegisterItem& item,
                             const void* pValue) {
    const uint16_t wId = item.wId;
    // Byte registers take only the first byte of the host's value.
    const uint8_t nByte = ValueAt<uint8_t>(pValue);
    if (wId < 8) {
        image.R[wId] = nByte;
        return true;
    }
    switch (wId) {
    case kIdA:
        image.A = nByte;
        return true;
    case kIdB:
        image.B = nByte;
        return true;
    case kIdSp:
        image.SP = nByte;
        return true;
    case kIdDptr: {
        const uint16_t wDptr = ValueAt<uint16_t>(pValue);
        image.DPL = static_cast<uint8_t>(wDptr);
        image.DPH = static_cast<uint8_t>(wDptr >> 8);
        return true;
    }
    case kIdPc:
        // Only the low 16 bits are kept, under the 0xFF000000 prefix that the PC values carry
        // elsewhere.
        image.PC = 0xFF000000u | (ValueAt<uint32_t>(pValue) & 0xFFFF);
        return true;
    case kIdPsw:
        image.PSW = nByte;
        return true;
    default:
        break;
    }
    if (wId >= kIdPswFirstBit && wId <= kIdPswLastBit) {
        const PswBit& bit = kPswBits[wId - kIdPswFirstBit];
        // Extra bits are masked off. For example, writing 5 to rs gives (5 << 3) & 0x18 = 0x08, so
        // rs becomes 1.
        image.PSW =
            static_cast<uint8_t>((image.PSW & ~bit.nMask) | ((nByte << bit.nShift) & bit.nMask));
        return true;
    }
    // This happens for id 264 and any id not in the table; the image is left unchanged.
    return false;
}

} // namespace zorn::debugger
