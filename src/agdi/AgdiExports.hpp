#pragma once
// The functions ZornLink.dll exports, undecorated, with the C calling convention. Hosts that
// load the DLL (µVision, the tests) find them by these names.

#include "AgdiHost.hpp"

#include <cstdint>

extern "C" {

uint32_t AG_Init(uint32_t nCode, void* pArg);
uint32_t AG_MemAcc(uint32_t nCode, uint8_t* pBuffer, zorn::agdi::MemoryRange* pRange,
                   uint32_t dwCount);
uint32_t AG_MemAtt(uint32_t nCode, uint32_t dwAttribute, zorn::agdi::MemoryRange* pRange);
uint32_t AG_AllReg(uint32_t nCode, void* pArg);
uint32_t AG_RegAcc(uint32_t nCode, uint32_t nRegister, void* pValue);
uint32_t AG_BpInfo(uint32_t nCode, uint32_t* pAddress);
zorn::agdi::BreakpointRecord* AG_BreakFunc(uint32_t nCode, uint32_t nIgnored, uint32_t* pAddress,
                                           zorn::agdi::BreakpointRecord* pRecord);
uint32_t AG_GoStep(uint32_t nCode, uint32_t nCount, uint32_t* pAddress);
uint32_t AG_Serial(uint32_t nCode, uint32_t nChannel, uint32_t nCount, void* pData);
uint32_t AG_HistFunc(uint32_t nCode, int32_t nIndex, int32_t nDirection);
int32_t DllUv3Cap(uint32_t nCode, zorn::agdi::CapabilityRecord* pRecord);
int32_t EnumUv351(zorn::agdi::ProjectRecord* pRecord, uint32_t nCode);

} // extern "C"

namespace zorn::agdi {

// The exports in the order of the export table, for hosts that look them up by name.
constexpr const char* kExportNames[] = {"AG_AllReg",   "AG_BpInfo", "AG_BreakFunc", "AG_GoStep",
                                        "AG_HistFunc", "AG_Init",   "AG_MemAcc",    "AG_MemAtt",
                                        "AG_RegAcc",   "AG_Serial", "DllUv3Cap",    "EnumUv351"};

} // namespace zorn::agdi
