#pragma once
// The host copy of target memory that memory reads fill and serve. The debugger's memory
// shadow implements it; the command object only stores into it, invalidates and fetches.

#include <cstdint>

namespace zorn::protocol {

class I_VLMemoryCache {
public:
    // Addresses are full debugger addresses: space prefix, bank, offset.
    virtual void ShadowStore(const uint8_t* pBytes, uint32_t dwAddress, uint32_t dwCount) = 0;
    virtual void ShadowInvalidate(uint32_t dwAddress, uint32_t dwCount) = 0;
    // 1 when every byte was served from valid cached bytes, else 0.
    virtual int ShadowFetch(uint8_t* pDestination, uint32_t dwAddress, uint32_t dwCount) = 0;
    // Whether reads of the space (0x13 xdata, 5 code) fetch a whole read-ahead chunk.
    virtual bool ReadAhead(int32_t nSpace) const = 0;

protected:
    ~I_VLMemoryCache() = default;
};

} // namespace zorn::protocol
