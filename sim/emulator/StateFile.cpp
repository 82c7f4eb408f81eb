/*
 * Turns the emulator and bus state into one little-endian byte image that ends in a CRC-16, and
 * turns such an image back into a new state. It also finds, reads and replaces the file on disk.
 * EncodeState writes its fields in a fixed order and DecodeState reads them in the same order, so
 * any field added later must go at the end of both. ReadStateFile feeds DecodeState, and
 * WriteStateFile takes what EncodeState produced.
 */
#include "StateFile.hpp"

#include "InputFile.hpp"

#include "AtomicFile.hpp"
#include "Crc16.hpp"
#include "Paths.hpp"
#include "SystemError.hpp"
#include "VirtualEmulator.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

namespace zorn::sim {

namespace {

// The first eight bytes of every state file; ReadStateFile and DecodeState both compare against
// them.
constexpr char kMagic[8] = {'Z', 'O', 'R', 'N', 'S', 'I', 'M', '\x1A'};
constexpr size_t kXdataLow = 0x1000;   // window 0x0000-0x0FFF
constexpr size_t kXdataSystem = 0x100; // window 0x4000-0x40FF
// Above the largest state the emulator can hold: the largest flash, a full image store and a
// full register list.
constexpr uint64_t kMaxStateFileSize = 64u << 20;
// With a full image store and a full register list, plus 1 MB for everything else, a state must
// still fit below the size ReadStateFile accepts.
static_assert(ImageStore::kMaxSectors * (4 + ImageStore::kSector) + kMaxEmulatorRegisters * 8 +
                  (1u << 20) <
              kMaxStateFileSize);

class Writer {
public:
    void U8(uint8_t n) { m_bytes.push_back(n); }
    // Low byte first: 0x1234 is written as 34 12.
    void U16(uint16_t n) {
        U8(uint8_t(n));
        U8(uint8_t(n >> 8));
    }
    void U32(uint32_t n) {
        U16(uint16_t(n));
        U16(uint16_t(n >> 16));
    }
    void Bytes(const uint8_t* p, size_t n) { m_bytes.insert(m_bytes.end(), p, p + n); }
    void Reserve(size_t n) { m_bytes.reserve(n); }
    std::vector<uint8_t>& Result() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// Reads little-endian fields; once the data runs out every read yields 0 and Ok() is false.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : m_p(p), m_nLeft(n) {}
    uint8_t U8() {
        uint8_t n = 0;
        Bytes(&n, 1);
        return n;
    }
    uint16_t U16() {
        // Reading the low byte into a local first fixes the order of the two reads.
        const uint16_t nLow = U8();
        return uint16_t(nLow | U8() << 8);
    }
    uint32_t U32() {
        const uint32_t nLow = U16();
        return nLow | uint32_t(U16()) << 16;
    }
    void Bytes(uint8_t* pOut, size_t n) {
        // On short data the output is zeroed and the remaining count is dropped, so every later
        // read also fails and yields 0.
        if (n > m_nLeft) {
            m_bOk = false;
            m_nLeft = 0;
            std::memset(pOut, 0, n);
            return;
        }
        std::memcpy(pOut, m_p, n);
        m_p += n;
        m_nLeft -= n;
    }
    bool Ok() const { return m_bOk; }
    bool AtEnd() const { return m_nLeft == 0; }

private:
    const uint8_t* m_p;
    size_t m_nLeft;
    bool m_bOk = true;
};

// Saves the PC, all 256 idata bytes, the 128 SFRs at 0x80-0xFF and the two xdata windows;
// decodeCpu reads them back in the same order.
void encodeCpu(Writer& out, const TargetCpu& cpu) {
    out.U16(cpu.GetPc());
    for (int a = 0; a < 256; ++a) {
        out.U8(cpu.ReadIdata(uint8_t(a)));
    }
    for (int a = 0x80; a < 0x100; ++a) {
        out.U8(cpu.ReadSfr(uint8_t(a)));
    }
    std::array<uint8_t, kXdataLow> xdata;
    cpu.ReadXdataBlock(0x0000, xdata);
    out.Bytes(xdata.data(), kXdataLow);
    // The same buffer is reused for the 256-byte system window at 0x4000.
    cpu.ReadXdataBlock(0x4000, std::span(xdata.data(), kXdataSystem));
    out.Bytes(xdata.data(), kXdataSystem);
}

// If the data runs out, the fields are written as zeros; DecodeState then rejects the file, so no
// state built this way is returned.
void decodeCpu(Reader& in, TargetCpu& cpu) {
    cpu.SetPc(in.U16());
    for (int a = 0; a < 256; ++a) {
        cpu.WriteIdata(uint8_t(a), in.U8());
    }
    for (int a = 0x80; a < 0x100; ++a) {
        cpu.WriteSfr(uint8_t(a), in.U8());
    }
    std::array<uint8_t, kXdataLow> xdata;
    in.Bytes(xdata.data(), kXdataLow);
    cpu.WriteXdataBlock(0x0000, xdata);
    in.Bytes(xdata.data(), kXdataSystem);
    cpu.WriteXdataBlock(0x4000, std::span(xdata.data(), kXdataSystem));
}

} // namespace

std::vector<uint8_t> EncodeState(const EmulatorState& state, const BusState& bus) {
    Writer out;
    // The fixed part (header, flash, identity, CPU) is nearly all of it.
    out.Reserve(256 + state.flash.Size() + state.idRegisters.size() + 0x200 + kXdataLow +
                kXdataSystem + state.images.Sectors().size() * (4 + ImageStore::kSector) +
                state.emulatorRegisters.size() * 8);
    out.Bytes(reinterpret_cast<const uint8_t*>(kMagic), sizeof kMagic);
    out.U32(kStateFileVersion);
    // DecodeState looks the chip up again by this type code and rebuilds it from the catalogue.
    out.U8(state.pChip->nType);
    out.U8(state.bFirmware);
    out.U8(state.nEntryMode);
    out.U8(bus.bOnBus);
    out.U32(bus.nAwayCount);
    out.U8(bus.bReturnWithFirmware);
    out.U32(state.flash.Size());
    out.Bytes(state.flash.Bytes().data(), state.flash.Size());
    out.Bytes(state.idRegisters.data(), state.idRegisters.size());
    out.U8(state.run.IsRunning());
    out.U8(state.run.SkipsNextBreakpoint());
    for (const RunControl::Slot& slot : state.run.Slots()) {
        out.U8(slot.bSet);
        out.U16(slot.wAddress);
    }
    encodeCpu(out, *state.pCpu);
    out.U32(static_cast<uint32_t>(state.images.Sectors().size()));
    for (const auto& [nIndex, sector] : state.images.Sectors()) {
        out.U32(nIndex);
        out.Bytes(sector.data(), sector.size());
    }
    out.U32(static_cast<uint32_t>(state.emulatorRegisters.size()));
    for (const auto& [dwAddress, dwValue] : state.emulatorRegisters) {
        out.U32(dwAddress);
        out.U32(dwValue);
    }
    // Added after the first format, in this order: files that end before them load with no
    // bytes sent and the core's defaults.
    out.U32(state.nSerialBytesSent);
    const std::vector<uint8_t> hidden = state.pCpu->SaveHiddenState();
    out.U8(static_cast<uint8_t>(hidden.size()));
    out.Bytes(hidden.data(), hidden.size());
    std::vector<uint8_t>& bytes = out.Result();
    // The CRC covers every byte before it, magic included, and fills the last two bytes, low byte
    // first.
    out.U16(Crc16CcittFalse(bytes.data(), bytes.size()));
    return std::move(bytes);
}

std::unique_ptr<EmulatorState> DecodeState(const std::vector<uint8_t>& bytes,
                                           const TargetCpuFactory& makeCpu, BusState& bus,
                                           std::string& szError) {
    // The data must hold at least the magic, the version and the CRC.
    if (bytes.size() < sizeof kMagic + 4 + 2 ||
        std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0) {
        szError = "not a virtual emulator state file";
        return nullptr;
    }
    const size_t nBody = bytes.size() - 2;
    // The reader stops just before the two CRC bytes, so AtEnd means that every field was used.
    Reader in(bytes.data() + sizeof kMagic, nBody - sizeof kMagic);
    const uint32_t nVersion = in.U32();
    // The version is checked before the CRC, so a file from another format gets its own message.
    if (nVersion != kStateFileVersion) {
        szError = "state file version " + std::to_string(nVersion) +
                  " is not supported (expected " + std::to_string(kStateFileVersion) + ")";
        return nullptr;
    }
    const uint16_t wStored = uint16_t(bytes[nBody] | bytes[nBody + 1] << 8);
    if (Crc16CcittFalse(bytes.data(), nBody) != wStored) {
        szError = "state file is damaged (checksum mismatch)";
        return nullptr;
    }
    const SimChip* pChip = FindChip(in.U8());
    if (!pChip) {
        szError = "state file names an unknown chip";
        return nullptr;
    }
    // A fresh powered-up state whose fields are then overwritten one by one; the flash size must
    // match the chip exactly.
    auto pState = std::make_unique<EmulatorState>(*pChip, makeCpu);
    pState->bFirmware = in.U8() != 0;
    pState->nEntryMode = in.U8();
    // Bus fields are staged here and copied to the caller only on success, so a failed load leaves
    // bus untouched.
    BusState loaded;
    loaded.bOnBus = in.U8() != 0;
    loaded.nAwayCount = in.U32();
    loaded.bReturnWithFirmware = in.U8() != 0;
    if (in.U32() != pChip->dwFlashSize) {
        szError = "state file holds a flash of the wrong size for " + std::string(pChip->szName);
        return nullptr;
    }
    in.Bytes(pState->flash.Bytes().data(), pChip->dwFlashSize);
    in.Bytes(pState->idRegisters.data(), pState->idRegisters.size());
    const bool bRunning = in.U8() != 0;
    const bool bSkip = in.U8() != 0;
    std::array<RunControl::Slot, RunControl::kSlotCount> slots{};
    for (RunControl::Slot& slot : slots) {
        slot.bSet = in.U8() != 0;
        slot.wAddress = in.U16();
    }
    pState->run.Restore(bRunning, bSkip, slots);
    decodeCpu(in, *pState->pCpu);
    const uint32_t nSectors = in.U32();
    // Stops at the first short read or at kMaxSectors, so a bad count cannot grow the map past the
    // limit. A repeated index overwrites the earlier sector.
    for (uint32_t n = 0; in.Ok() && n < nSectors && n < ImageStore::kMaxSectors; ++n) {
        const uint32_t nIndex = in.U32();
        in.Bytes(pState->images.Sectors()[nIndex].data(), ImageStore::kSector);
    }
    const uint32_t nRegisters = in.U32();
    // The same bound applies to registers, and a repeated address keeps the last value.
    for (uint32_t n = 0; in.Ok() && n < nRegisters && n < kMaxEmulatorRegisters; ++n) {
        const uint32_t dwAddress = in.U32();
        pState->emulatorRegisters[dwAddress] = in.U32();
    }
    // Older files end after the register list; they keep nSerialBytesSent at 0, and
    // RestoreHiddenState is not called for them.
    if (in.Ok() && !in.AtEnd()) {
        pState->nSerialBytesSent = in.U32();
    }
    if (in.Ok() && !in.AtEnd()) {
        // A length byte of 0 still calls RestoreHiddenState, with an empty vector.
        std::vector<uint8_t> hidden(in.U8());
        if (!hidden.empty()) {
            in.Bytes(hidden.data(), hidden.size());
        }
        pState->pCpu->RestoreHiddenState(hidden);
    }
    // Leftover bytes also count as malformed, and the count checks catch lists that the loops
    // above cut short at their limits.
    if (!in.Ok() || !in.AtEnd() || nSectors > ImageStore::kMaxSectors ||
        nRegisters > kMaxEmulatorRegisters) {
        szError = "state file is malformed";
        return nullptr;
    }
    bus = loaded;
    return pState;
}

bool ReadStateFile(const std::string& szPath, std::vector<uint8_t>& bytes, bool& bMissing,
                   std::string& szError) {
    // Both outputs are reset so no result from an earlier call remains.
    bMissing = false;
    bytes.clear();
    uint64_t nSize = 0;
    InputFileFailure failure;
    std::FILE* pFile = OpenInputFile(szPath, kMaxStateFileSize, nSize, failure);
    if (!pFile) {
        bMissing = failure.bMissing;
        szError = failure.szMessage;
        return false;
    }
    // The header first: a foreign file is refused before the rest of it is read.
    bytes.resize(static_cast<size_t>(nSize));
    const size_t nHeader = std::min(bytes.size(), sizeof kMagic);
    // An empty file, a short read, fewer than eight bytes or a wrong magic all return true with
    // only what was read. For example, a 5-byte file goes to DecodeState as 5 bytes, and
    // DecodeState rejects it as too short.
    if (nHeader == 0 || std::fread(bytes.data(), 1, nHeader, pFile) != nHeader ||
        nHeader < sizeof kMagic || std::memcmp(bytes.data(), kMagic, nHeader) != 0) {
        bytes.resize(nHeader);
        std::fclose(pFile);
        return true; // the decoder says what is wrong with it
    }
    const size_t nRest = bytes.size() - nHeader;
    const bool bRead = std::fread(bytes.data() + nHeader, 1, nRest, pFile) == nRest;
    // The error is taken before fclose, which could change it.
    const int nError = bRead ? 0 : LastFileError();
    std::fclose(pFile);
    if (!bRead) {
        szError = "cannot read " + szPath + ": " + SystemErrorText(nError);
    }
    return bRead;
}

bool CheckStatePath(const std::string& szPath, std::string& szError) {
#ifdef _WIN32
    struct _stat64 info {};
    const bool bExists = _stat64(szPath.c_str(), &info) == 0;
#else
    struct stat info {};
    // stat follows links, so a link to a regular file passes.
    const bool bExists = stat(szPath.c_str(), &info) == 0;
#endif
    // A path that does not exist passes so that it can be created; an existing folder or device is
    // refused.
    if (bExists && (info.st_mode & S_IFMT) != S_IFREG) {
        szError = szPath + " is not a regular file";
        return false;
    }
    return true;
}

bool WriteStateFile(const std::string& szPath, const std::vector<uint8_t>& bytes,
                    std::string& szError, int* pnError) {
    // The folder ends at the last separator of either kind: paths from the environment mix them
    // on Windows.
    const size_t nSeparator = szPath.find_last_of("\\/");
    // A path with no separator has no folder, and nothing is created for it.
    const std::string szFolder =
        nSeparator == std::string::npos ? "" : szPath.substr(0, nSeparator);
    int nError = 0;
    if (!szFolder.empty() && CreateAllDirectories(szFolder.c_str()) != 0) {
        nError = LastFileError();
        szError = "cannot create the folder " + szFolder + ": " + SystemErrorText(nError);
    } else if (!WriteFileReplacing(szPath.c_str(), bytes.data(), bytes.size(), &nError)) {
        szError = "cannot write " + szPath + ": " + SystemErrorText(nError);
    } else {
        return true;
    }
    // pnError is optional, and it is set only on failure.
    if (pnError) {
        *pnError = nError;
    }
    return false;
}

std::string DefaultStatePath() {
    const std::string szFile = std::string(1, kPathSeparator) + "sim-state.bin";
#ifdef _WIN32
    const char* szLocal = std::getenv("LOCALAPPDATA");
    // An unset or empty variable falls through to the empty result.
    if (szLocal && *szLocal) {
        return std::string(szLocal) + "\\zorn" + szFile;
    }
#else
    const char* szStateHome = std::getenv("XDG_STATE_HOME");
    // Only an absolute XDG_STATE_HOME is used; a relative one falls back to HOME.
    if (szStateHome && *szStateHome == '/') {
        return std::string(szStateHome) + "/zorn" + szFile;
    }
    const char* szHome = std::getenv("HOME");
    if (szHome && *szHome) {
        return std::string(szHome) + "/.local/state/zorn" + szFile;
    }
#endif
    // An empty path means that no environment variable could place the file.
    return std::string();
}

} // namespace zorn::sim
