/*
 * Keeps a host copy of target bytes and one attribute word per byte, in up to 520 pages created on
 * demand and keyed by address prefix and bank. SlotOf and IndexOf turn an address into a page slot
 * and an index. Entry adds two rules: the page must exist and the index must lie below
 * kPageEntries. Only ShadowMap creates pages, so stores, invalidations and fetches on unmapped
 * memory do nothing or miss. ShadowFetch serves a range only when every byte was stored and not
 * invalidated since, and only for spaces whose option flag is set.
 */
#include "Shadow.hpp"

#include "HostRecords.hpp"

#include <new>

namespace zorn::debugger {

namespace {

constexpr int kSlotXdata = 256;
constexpr int kSlotSfr = 512;
constexpr int kSlotData = 513;
constexpr uint16_t kMapKeep = 0xA007;

uint8_t PrefixOf(uint32_t dwAddress) {
    return static_cast<uint8_t>(dwAddress >> 24);
}

} // namespace

// Bits 16-23 pick the bank: 0x01020034 goes to xdata slot 256+2 = 258, and code address 0xFF050000
// to slot 5. Direct data with bit 7 set (0xF0000090) is an SFR in slot 512; below 0x80 it shares
// slot 513 with idata.
int Shadow::SlotOf(uint32_t dwAddress) {
    const uint8_t nBank = static_cast<uint8_t>(dwAddress >> 16);
    switch (PrefixOf(dwAddress)) {
    case agdi::kPrefixXdata:
    case agdi::kPrefixXdataReadOnly:
        return kSlotXdata + nBank;
    case agdi::kPrefixData:
        return (dwAddress & 0x80) ? kSlotSfr : kSlotData;
    case agdi::kPrefixIdata:
        return kSlotData;
    default:
        return nBank;
    }
}

uint32_t Shadow::IndexOf(uint32_t dwAddress) {
    switch (PrefixOf(dwAddress)) {
    case agdi::kPrefixData:
    case agdi::kPrefixIdata:
    case agdi::kPrefixXdataReadOnly:
        return dwAddress & 0xFF;
    default:
        return dwAddress & 0xFFFF;
    }
}

Shadow::Page* Shadow::Entry(uint32_t dwAddress, uint32_t& nIndex) const {
    nIndex = IndexOf(dwAddress);
    Page* pPage = m_pages[SlotOf(dwAddress)].get();
    // The low 16 bits reach 0xFFFF but a page has only 0x8004 entries, so 0xFF008003 has an entry
    // and 0xFF008004 has none.
    return pPage && nIndex < kPageEntries ? pPage : nullptr;
}

void Shadow::ShadowMap(uint32_t dwAddress, uint32_t dwCount, uint16_t wAttribute) {
    auto& pPage = m_pages[SlotOf(dwAddress)];
    if (!pPage) {
        // A page that cannot be had leaves the slot empty: transfers still work, uncached.
        pPage.reset(new (std::nothrow) Page{});
        if (!pPage) {
            return;
        }
    }
    // Entries beyond the page end have no word to map; the request stops there.
    for (uint32_t n = IndexOf(dwAddress); dwCount > 0 && n < kPageEntries; ++n, --dwCount) {
        // The valid, preserved and access bits (0xA007) survive; the breakpoint bits are replaced
        // by whatever wAttribute carries.
        pPage->attr[n] = static_cast<uint16_t>((pPage->attr[n] & kMapKeep) | wAttribute);
    }
}

// The read-only xdata view is indexed by the low 8 bits of its offset: its bytes would land on
// other addresses' entries, so it never stores or serves data. Its attribute words stay.
bool Shadow::HoldsData(uint32_t dwAddress) {
    return PrefixOf(dwAddress) != agdi::kPrefixXdataReadOnly;
}

void Shadow::ShadowStore(const uint8_t* pBytes, uint32_t dwAddress, uint32_t dwCount) {
    if (!HoldsData(dwAddress)) {
        return;
    }
    for (uint32_t i = 0; i < dwCount; ++i) {
        uint32_t n = 0;
        // A byte outside a mapped page is skipped on its own; the rest of the range is still
        // stored.
        if (Page* pPage = Entry(dwAddress + i, n)) {
            pPage->data[n] = pBytes[i];
            pPage->attr[n] |= kAttrValid;
        }
    }
}

void Shadow::ShadowInvalidate(uint32_t dwAddress, uint32_t dwCount) {
    if (!HoldsData(dwAddress)) {
        return;
    }
    for (uint32_t i = 0; i < dwCount; ++i) {
        uint32_t n = 0;
        if (Page* pPage = Entry(dwAddress + i, n)) {
            pPage->attr[n] &= static_cast<uint16_t>(~kAttrValid);
        }
    }
}

int Shadow::ShadowFetch(uint8_t* pDestination, uint32_t dwAddress, uint32_t dwCount) {
    const uint32_t dwFlags = m_settings.dwOptFlags;
    switch (PrefixOf(dwAddress)) {
    case agdi::kPrefixXdata:
        if (!(dwFlags & kOptCacheXdata)) {
            return 0;
        }
        break;
    case agdi::kPrefixIdata:
        if (!(dwFlags & kOptCacheData)) {
            return 0;
        }
        break;
    case agdi::kPrefixCode:
        if (!(dwFlags & kOptCacheCode)) {
            return 0;
        }
        break;
    case agdi::kPrefixData:
        // SFRs change under the running program; they are never served from the host.
        if (dwAddress & 0x80) {
            return 0;
        }
        break;
    case agdi::kPrefixXdataReadOnly:
        return 0;
    // Addresses with any other prefix, prefix 0 among them, are served whenever their bytes are
    // valid, with no option check.
    default:
        break;
    }
    for (uint32_t i = 0; i < dwCount; ++i) {
        uint32_t n = 0;
        const Page* pPage = Entry(dwAddress + i, n);
        // One missing or invalid byte makes the whole fetch answer 0, so a range is served only in
        // full.
        if (!pPage || !(pPage->attr[n] & kAttrValid)) {
            return 0;
        }
        pDestination[i] = pPage->data[n];
    }
    return 1;
}

bool Shadow::ReadAhead(int32_t nSpace) const {
    const uint32_t dwFlags = m_settings.dwOptFlags;
    return (nSpace == 0x13 && (dwFlags & kOptCacheXdata)) ||
           (nSpace == 5 && (dwFlags & kOptCacheCode));
}

uint16_t* Shadow::ShadowAttr(uint32_t dwAddress) {
    uint32_t n = 0;
    Page* pPage = (dwAddress & 0x8000) ? nullptr : Entry(dwAddress, n);
    return pPage ? &pPage->attr[n] : nullptr;
}

void Shadow::ShadowFreeAll() {
    for (auto& pPage : m_pages) {
        // Drops every page with its data and attributes; only a later ShadowMap creates them
        // again.
        pPage.reset();
    }
}

} // namespace zorn::debugger
