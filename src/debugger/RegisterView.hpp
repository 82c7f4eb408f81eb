#pragma once
// The register window's tables, handed to µVision with callback code 3, and the rules by which
// an item reads and changes a register image.

#include "HostRecords.hpp"
#include "RegisterImage.hpp"

#include <array>
#include <cstdint>

namespace zorn::debugger {

class RegisterView {
public:
    static constexpr uint32_t kGroups = 2;
    static constexpr uint32_t kItems = 22;

    RegisterView();
    RegisterView(const RegisterView&) = delete;
    RegisterView& operator=(const RegisterView&) = delete;

    agdi::RegisterViewRegistration* Registration() { return &m_registration; }
    agdi::RegisterItem* Items() { return m_items.data(); }
    void SetFunctions(agdi::RegisterGetFunction pfnGet, agdi::RegisterSetFunction pfnSet);

    // Reads one item from the image: writes its text, changed and repaint flags and last
    // value; returns the value.
    static uint32_t ReadItem(const protocol::RegisterImage& image, agdi::RegisterItem& item);
    // Changes the image by the item's id; false for an id that is no register.
    static bool WriteItem(protocol::RegisterImage& image, const agdi::RegisterItem& item,
                          const void* pValue);

private:
    std::array<agdi::RegisterGroup, kGroups> m_groups{};
    std::array<agdi::RegisterItem, kItems> m_items{};
    agdi::RegisterViewRegistration m_registration{};
};

} // namespace zorn::debugger
