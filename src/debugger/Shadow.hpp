#pragma once
// The host copy of target memory and the per-byte attribute words. 520 page slots: code banks
// 0-255, xdata banks 256-511, SFRs 512, data and idata 513; a page is created by the first map
// request that touches it and all pages are freed together.

#include "DriverSettings.hpp"
#include "MemoryCache.hpp"

#include <cstdint>
#include <memory>

namespace zorn::debugger {

// Attribute word bits.
constexpr uint16_t kAttrAccessMask = 0x0007;
constexpr uint16_t kAttrBpActive = 0x0008;
constexpr uint16_t kAttrBpHost = 0x0010;
constexpr uint16_t kAttrBpInactive = 0x0040;
constexpr uint16_t kAttrPreserved = 0x2000;
constexpr uint16_t kAttrValid = 0x8000;

class Shadow final : public protocol::I_VLMemoryCache {
public:
    static constexpr int kSlots = 520;
    static constexpr uint32_t kPageEntries = 0x8004;

    explicit Shadow(const DriverSettings& settings) : m_settings(settings) {}

    // Creates the page if needed; keeps bits 0xA007 of each word and ORs in the attribute.
    void ShadowMap(uint32_t dwAddress, uint32_t dwCount, uint16_t wAttribute);
    void ShadowStore(const uint8_t* pBytes, uint32_t dwAddress, uint32_t dwCount) override;
    void ShadowInvalidate(uint32_t dwAddress, uint32_t dwCount) override;
    int ShadowFetch(uint8_t* pDestination, uint32_t dwAddress, uint32_t dwCount) override;
    bool ReadAhead(int32_t nSpace) const override;
    // The address's attribute word; null when bit 15 of the address is set or the page is empty.
    uint16_t* ShadowAttr(uint32_t dwAddress);
    void ShadowFreeAll();

    bool HasPage(int nSlot) const { return m_pages[nSlot] != nullptr; }

private:
    struct Page {
        uint8_t data[kPageEntries];
        uint16_t attr[kPageEntries];
    };
    // The page slot and the index within it; false when the address has no entry.
    static int SlotOf(uint32_t dwAddress);
    static uint32_t IndexOf(uint32_t dwAddress);
    // False for addresses whose bytes the shadow never keeps.
    static bool HoldsData(uint32_t dwAddress);
    // Page and index of an existing entry, or nullptr.
    Page* Entry(uint32_t dwAddress, uint32_t& nIndex) const;

    const DriverSettings& m_settings;
    std::unique_ptr<Page> m_pages[kSlots];
};

} // namespace zorn::debugger
