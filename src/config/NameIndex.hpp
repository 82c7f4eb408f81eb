#pragma once
// Finds names kept in a vector of C_CLString by hash without a copy of them: an open-addressing
// table of positions into the vector, so indexing a name costs no allocation of its own.

#include "CLString.hpp"

#include <cstdint>
#include <string_view>
#include <vector>

class NameIndex {
public:
    // The position of name in names, or -1.
    int Find(const std::vector<C_CLString>& names, std::string_view name) const;
    // Indexes names.back(), just added.
    void AddLast(const std::vector<C_CLString>& names);
    // Indexes every name again (after an erase moved the positions).
    void Rebuild(const std::vector<C_CLString>& names);

private:
    void insert(const std::vector<C_CLString>& names, int32_t nPos);

    std::vector<int32_t> m_slots; // positions, -1 for free; a power of two, at most half full
};
