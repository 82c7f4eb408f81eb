/*
 * Keeps a hash table of positions into a caller-owned vector of names, so a name can be found
 * without a second copy of it. Each call takes that same vector. AddLast indexes only the last
 * element, and Rebuild must run whenever earlier positions shift. Collisions probe linearly, and a
 * mask replaces the modulo because the slot count is a power of two.
 */
#include "NameIndex.hpp"

#include <functional>

namespace {

constexpr int32_t kFree = -1;

size_t hashOf(std::string_view name) {
    return std::hash<std::string_view>{}(name);
}

} // namespace

int NameIndex::Find(const std::vector<C_CLString>& names, std::string_view name) const {
    if (m_slots.empty()) {
        return -1;
    }
    const size_t nMask = m_slots.size() - 1;
    // Probing stops at the first free slot. The table is kept at most half full, so one always
    // exists and the loop ends.
    for (size_t i = hashOf(name) & nMask;; i = (i + 1) & nMask) {
        const int32_t nPos = m_slots[i];
        if (nPos == kFree) {
            return -1;
        }
        if (names[size_t(nPos)].Str() == name) {
            return nPos;
        }
    }
}

void NameIndex::AddLast(const std::vector<C_CLString>& names) {
    // Example: with 8 slots and a fifth name, 10 > 8, so Rebuild makes 16 slots and indexes all
    // five names.
    if (names.size() * 2 > m_slots.size()) {
        Rebuild(names);
        return;
    }
    insert(names, int32_t(names.size() - 1));
}

void NameIndex::Rebuild(const std::vector<C_CLString>& names) {
    size_t nSlots = 8;
    // Starts at 8 slots and doubles until at least twice the name count. Example: 5 names give 16
    // slots.
    while (nSlots < names.size() * 2) {
        nSlots *= 2;
    }
    m_slots.assign(nSlots, kFree);
    for (size_t i = 0; i < names.size(); ++i) {
        insert(names, int32_t(i));
    }
}

void NameIndex::insert(const std::vector<C_CLString>& names, int32_t nPos) {
    const size_t nMask = m_slots.size() - 1;
    size_t i = hashOf(names[size_t(nPos)].Str()) & nMask;
    while (m_slots[i] != kFree) {
        i = (i + 1) & nMask;
    }
    m_slots[i] = nPos;
}
