/*
 * Turns one host command block into an action on the emulator state and a reply. DecodeCommand
 * accepts the six-byte inquiry on its own, and otherwise needs a sixteen-byte block; it looks up
 * the handler by family byte (block[0]) and operation byte (block[1]) in a fixed table. Each
 * handler reads its fields through Block and checks that the host's data phase runs the right way
 * and is long enough. It then acts on the flash, image store, run control, CPU or register map,
 * and most handlers set bChanged after altering state. Failures come back as replies whose sense
 * data CheckCondition builds.
 */
#include "EmulatorCommands.hpp"

#include "HostServices.hpp"
#include "TargetMemory.hpp"

#include <algorithm>
#include <cstring>

namespace zorn::sim {

namespace {

// Field readers of the 16-byte block; multi-byte fields are big-endian.
struct Block {
    const uint8_t* p;

    uint8_t operator[](int n) const { return p[n]; }
    // Example: bytes 0x12 0x34 at n give 0x1234.
    uint16_t Be16(int n) const { return uint16_t(p[n] << 8 | p[n + 1]); }
    uint32_t Be32(int n) const {
        return uint32_t(p[n]) << 24 | uint32_t(p[n + 1]) << 16 | uint32_t(p[n + 2]) << 8 | p[n + 3];
    }
};

constexpr uint32_t kSector = 512;
constexpr uint8_t kFamilyControl = 0xFD;
constexpr uint8_t kFamilyImage = 0xFF;
constexpr uint8_t kFamilyQuery = 0xF0;
constexpr uint8_t kOpInquiry = 0x12;
constexpr uint8_t kRegTypeId = 1;
constexpr uint8_t kRegTypeOption = 4;
constexpr uint8_t kRegTypeXdata = 0x13;
constexpr uint8_t kInquiryLength = 44; // through the signature at bytes 36-43

// A reply built from EmuReply's defaults, reporting dwTransferred bytes moved.
EmuReply good(uint32_t dwTransferred = 0) {
    EmuReply reply;
    reply.dwTransferred = dwTransferred;
    return reply;
}

EmuReply invalidField() {
    return CheckCondition(kSenseIllegalRequest, kAscInvalidField);
}

// A write the emulator's own store has no room for; nothing of it is kept.
EmuReply storeFull() {
    return CheckCondition(kSenseIllegalRequest, kAscOutOfResources);
}

// A data-in reply of `nCount` bytes; the host may have asked for more.
bool canReturn(const EmuRequest& request, uint32_t nCount) {
    // A host asking for 64 bytes can take a 2-byte reply; a data-out request, a shorter buffer, or
    // a missing pointer with bytes to send is refused.
    return !request.bOut && request.dwLength >= nCount && (nCount == 0 || request.pData);
}

// The data-out mirror of canReturn: the host must send at least nCount bytes, and extra bytes are
// allowed.
bool canTake(const EmuRequest& request, uint32_t nCount) {
    return request.bOut && request.dwLength >= nCount && (nCount == 0 || request.pData);
}

EmuReply replyBytes(const EmuRequest& request, const uint8_t* pBytes, uint32_t nCount) {
    if (!canReturn(request, nCount)) {
        return invalidField();
    }
    std::memcpy(request.pData, pBytes, nCount);
    return good(nCount);
}

EmuReply replyWord(const EmuRequest& request, uint16_t wValue) {
    const uint8_t bytes[2] = {uint8_t(wValue), uint8_t(wValue >> 8)}; // low byte first
    return replyBytes(request, bytes, 2);
}

EmuReply inquiry(EmulatorState&, Block, const EmuRequest& request) {
    if (request.bOut) {
        return invalidField();
    }
    uint8_t data[kInquiryLength] = {};
    data[0] = 0x00; // direct-access block device
    data[1] = 0x80; // removable
    data[2] = 0x02;
    data[3] = 0x02;
    // Additional length: the bytes after byte 4, here 39.
    data[4] = kInquiryLength - 5;
    // Vendor (8), product (16) and revision (4), space-padded, then the emulator's signature.
    std::memcpy(data + 8, "HELIXON USB-MSDC_DISK_A 1.00HX-PROD.", 36);
    // Answers even when the host asks for fewer than 44 bytes or gives no buffer: the copy is cut
    // to dwLength, and the transferred count is 0 without a buffer.
    const uint32_t nCount = std::min<uint32_t>(kInquiryLength, request.dwLength);
    if (nCount && request.pData) {
        std::memcpy(request.pData, data, nCount);
    }
    return good(request.pData ? nCount : 0);
}

EmuReply deviceType(EmulatorState& state, Block, const EmuRequest& request) {
    // 1 when bFirmware is set, else 0.
    const uint8_t nType = state.bFirmware ? 1 : 0;
    return replyBytes(request, &nType, 1);
}

EmuReply controlTarget(EmulatorState& state, Block block, const EmuRequest&) {
    // The sub-operation is in byte 7. Case 2 starts the target from the current host time, so
    // later polls can measure elapsed time. Case 4 steps through the CPU.
    switch (block[7]) {
    case 1: // halt
    case 6: // debugging mode entered at bring-up: the target waits for the debugger
    case 7: // end of a download: the target stays stopped until the debugger runs it
        state.run.Halt();
        break;
    case 2:
        state.run.Run(platform::Host().MonotonicMicroseconds());
        break;
    case 4:
        state.run.Step(*state.pCpu);
        break;
    default:
        return invalidField();
    }
    state.bChanged = true;
    return good();
}

EmuReply setBreakpoint(EmulatorState& state, Block block, const EmuRequest&) {
    // The slot index is in byte 8 and is bounded by kSlotCount before anything changes.
    const uint8_t nSlot = block[8];
    if (nSlot >= RunControl::kSlotCount) {
        return invalidField();
    }
    switch (block[7]) {
    case 1:
        // The address is the low 16 bits of the big-endian field at bytes 2-5: bytes 00 00 12 34
        // set the slot to 0x1234.
        state.run.SetSlot(nSlot, uint16_t(block.Be32(2)));
        break;
    case 0:
    case 2: // sent by the flash download to free the slot for its own use
        state.run.ClearSlot(nSlot);
        break;
    default:
        return invalidField();
    }
    state.bChanged = true;
    return good();
}

// The checksum query counts pages of 128 bytes. The KM4025/KM20x2 family always sums 128 pages:
// 16 KB in its MTP 16 KB mode (register 0x4004 = 1), else its whole flash.
uint32_t checksumPageSize(EmulatorState& state) {
    constexpr uint32_t kMtpFamilyPages = 128;
    // Types 1-7 use the flash's fixed checksum page; types 8-10 read kRegMtp through the target
    // memory path. Example: KM2022 (32 KB) with the register at 0 gives 32768 / 128 = 256-byte
    // pages; KM2012 with it at 1 gives 16384 / 128 = 128.
    if (state.pChip->nType < 8) {
        return NorFlash::kChecksumPage;
    }
    uint8_t nMtp = 0;
    ReadTargetMemory(state, kSpaceXdata, kRegMtp, &nMtp, 1);
    return (nMtp == 1 ? 16 * 1024 : state.flash.Size()) / kMtpFamilyPages;
}

EmuReply verifyChecksum(EmulatorState& state, Block block, const EmuRequest& request) {
    uint16_t wCrc = 0;
    // Byte 8 and the page size go to Checksum; a false return is reported as address out of range.
    if (!state.flash.Checksum(block[8], checksumPageSize(state), wCrc)) {
        return CheckCondition(kSenseIllegalRequest, kAscAddressOutOfRange);
    }
    return replyWord(request, wCrc);
}

EmuReply readState(EmulatorState& state, Block block, const EmuRequest& request) {
    switch (block[7]) {
    case 0:
        return replyWord(request, state.pCpu->GetPc());
    case 1: {
        // Checked before advancing, so a malformed poll does not move the target's time forward.
        if (!canReturn(request, 2)) {
            return invalidField();
        }
        // The host polls while the target runs: each poll lets it run the time since the last.
        if (state.run.IsRunning()) {
            state.run.Advance(*state.pCpu, platform::Host().MonotonicMicroseconds());
            state.bChanged = true;
        }
        // While bNeverHalted is set, every poll reads running, whatever RunState says.
        const uint16_t wState =
            state.bNeverHalted ? RunControl::kStateRunning : state.run.RunState();
        return replyWord(request, wState);
    }
    default:
        return invalidField();
    }
}

EmuReply readByte(EmulatorState& state, Block block, const EmuRequest& request) {
    uint8_t nValue = 0;
    // Byte 9 picks the register type. Identity registers are indexed by byte 5. Option and xdata
    // registers are both read from xdata at the big-endian address in bytes 4-5, with no range
    // check on reads.
    switch (block[9]) {
    case kRegTypeId:
        nValue = state.idRegisters[block[5]];
        break;
    case kRegTypeOption:
    case kRegTypeXdata:
        ReadTargetMemory(state, kSpaceXdata, block.Be16(4), &nValue, 1);
        break;
    default:
        return invalidField();
    }
    return replyBytes(request, &nValue, 1);
}

EmuReply writeByte(EmulatorState& state, Block block, const EmuRequest& request) {
    if (!canTake(request, 1)) {
        return invalidField();
    }
    const uint8_t nValue = request.pData[0];
    const uint16_t wAddress = block.Be16(4);
    switch (block[9]) {
    case kRegTypeId:
        if (block[5] < 2) { // the identity bytes are fixed in the chip
            return invalidField();
        }
        state.idRegisters[block[5]] = nValue;
        break;
    case kRegTypeOption:
        // Option writes are limited to kRegOptionFirst..kRegOptionLast, while the xdata type below
        // writes any address.
        if (wAddress < kRegOptionFirst || wAddress > kRegOptionLast) {
            return CheckCondition(kSenseIllegalRequest, kAscAddressOutOfRange);
        }
        WriteTargetMemory(state, kSpaceXdata, wAddress, &nValue, 1);
        break;
    case kRegTypeXdata:
        WriteTargetMemory(state, kSpaceXdata, wAddress, &nValue, 1);
        break;
    default:
        return invalidField();
    }
    state.bChanged = true;
    return good(1);
}

EmuReply eraseFlash(EmulatorState& state, Block, const EmuRequest&) {
    state.flash.Erase();
    state.bChanged = true;
    return good();
}

EmuReply readMemory(EmulatorState& state, Block block, const EmuRequest& request) {
    const uint32_t nCount = block.Be16(7); // the meaningful bytes of the sector-sized phase
    if (!canReturn(request, nCount)) {
        return invalidField();
    }
    // The space is in byte 6 and the address in bytes 2-5; a nonzero code from ReadTargetMemory
    // becomes the sense ASC.
    if (const uint8_t nAsc =
            ReadTargetMemory(state, block[6], block.Be32(2), request.pData, nCount)) {
        return CheckCondition(kSenseIllegalRequest, nAsc);
    }
    if (request.pData) {
        // Pads the rest of the phase with zeros: a 100-byte read in a 512-byte phase returns 100
        // data bytes and 412 zeros, and reports all 512 transferred.
        std::fill(request.pData + nCount, request.pData + request.dwLength, uint8_t{0});
    }
    return good(request.dwLength);
}

EmuReply writeMemory(EmulatorState& state, Block block, const EmuRequest& request) {
    const uint32_t nCount = block.Be16(7); // padding beyond it is ignored
    if (!canTake(request, nCount)) {
        return invalidField();
    }
    if (const uint8_t nAsc =
            WriteTargetMemory(state, block[6], block.Be32(2), request.pData, nCount)) {
        return CheckCondition(kSenseIllegalRequest, nAsc);
    }
    state.bChanged = true;
    // The whole phase counts as taken, padding included.
    return good(request.dwLength);
}

EmuReply writeImage(EmulatorState& state, Block block, const EmuRequest& request) {
    const uint32_t nSectors = block[8];
    // Byte 8 counts 512-byte sectors, so 4 sectors need at least 2048 bytes from the host.
    if (!canTake(request, nSectors * kSector)) {
        return invalidField();
    }
    if (!state.images.Write(block.Be32(2), request.pData, nSectors)) {
        return storeFull();
    }
    state.bChanged = true;
    return good(request.dwLength);
}

EmuReply readImage(EmulatorState& state, Block block, const EmuRequest& request) {
    const uint32_t nSectors = block[8];
    if (!canReturn(request, nSectors * kSector)) {
        return invalidField();
    }
    state.images.Read(block.Be32(2), request.pData, nSectors);
    // Unlike readMemory, reports only the sectors' bytes, not the full dwLength.
    return good(nSectors * kSector);
}

EmuReply writeRegister(EmulatorState& state, Block block, const EmuRequest& request) {
    if (!canTake(request, 4)) {
        return invalidField();
    }
    const uint32_t dwAddress = block.Be32(2);
    // Once the map holds kMaxEmulatorRegisters entries, only existing addresses can be rewritten;
    // a new one is refused with nothing stored.
    if (state.emulatorRegisters.size() >= kMaxEmulatorRegisters &&
        !state.emulatorRegisters.contains(dwAddress)) {
        return storeFull();
    }
    const uint8_t* p = request.pData;
    // The four data bytes are big-endian: 01 02 03 04 stores 0x01020304.
    state.emulatorRegisters[dwAddress] =
        uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    state.bChanged = true;
    return good(4);
}

// Image writes carry the image's total sector count in bytes 10-13, which no other write has; a
// register-list write has neither a space nor a count.
EmuReply writeControlFamily(EmulatorState& state, Block block, const EmuRequest& request) {
    // The checks run in this order, so a nonzero total count wins even when a space or length is
    // also present.
    if (block.Be32(10) != 0) {
        return writeImage(state, block, request);
    }
    if (block[6] == 0 && block.Be16(7) == 0) {
        return writeRegister(state, block, request);
    }
    return writeMemory(state, block, request);
}

// This family has no register-list form, so only the total count decides.
EmuReply writeImageFamily(EmulatorState& state, Block block, const EmuRequest& request) {
    return block.Be32(10) != 0 ? writeImage(state, block, request)
                               : writeMemory(state, block, request);
}

// Without firmware the boot loader ends its script with a reset or a jump: it starts the loaded
// firmware, which drops off the bus and enumerates anew.
void restart(EmulatorState& state) {
    // Reset then Halt, so a target that was running stays stopped after the reset.
    state.pCpu->Reset();
    state.run.Halt();
    if (!state.bFirmware) {
        state.bLeaveBus = true;
    }
    state.bChanged = true;
}

EmuReply resetDevice(EmulatorState& state, Block, const EmuRequest&) {
    restart(state);
    return good();
}

EmuReply jumpOrMode(EmulatorState& state, Block block, const EmuRequest&) {
    if (block[6] != 0) { // EnterMode
        // Only records the mode; bChanged is left alone and the target is untouched.
        state.nEntryMode = block[6];
        return good();
    }
    if (state.bFirmware) { // a jump with firmware running moves the target
        // The low 16 bits of bytes 2-5 become the PC, and the target halts there.
        state.pCpu->SetPc(uint16_t(block.Be32(2)));
        state.run.Halt();
        state.bChanged = true;
        return good();
    }
    restart(state);
    return good();
}

using Handler = EmuReply (*)(EmulatorState&, Block, const EmuRequest&);

struct Command {
    uint8_t nFamily;
    uint8_t nOperation;
    Handler handler;
};

// DecodeCommand searches this in order, and the first family and operation match wins; operations
// 0xFE and 0xFF both reset.
constexpr Command kCommands[] = {
    {kFamilyControl, 0x00, controlTarget},      {kFamilyControl, 0x01, setBreakpoint},
    {kFamilyControl, 0x02, verifyChecksum},     {kFamilyControl, 0x03, readState},
    {kFamilyControl, 0x04, readByte},           {kFamilyControl, 0x05, writeByte},
    {kFamilyControl, 0x20, eraseFlash},         {kFamilyControl, 0x28, readMemory},
    {kFamilyControl, 0x2A, writeControlFamily}, {kFamilyControl, 0xFE, resetDevice},
    {kFamilyControl, 0xFF, resetDevice},        {kFamilyImage, 0x28, readImage},
    {kFamilyImage, 0x2A, writeImageFamily},     {kFamilyImage, 0xFF, jumpOrMode},
    {kFamilyQuery, 0x01, deviceType},
};

constexpr uint8_t kSixByteBlock = 6;
constexpr uint8_t kVendorBlock = 16;

} // namespace

EmuReply DecodeCommand(EmulatorState& state, const EmuRequest& request) {
    // A missing block, or one shorter than six bytes, is an invalid opcode.
    if (!request.pBlock || request.nBlockLength < kSixByteBlock) {
        return CheckCondition(kSenseIllegalRequest, kAscInvalidOpcode);
    }
    const Block block{request.pBlock};
    // Inquiry is recognised in a six-byte block; every table command needs the full sixteen bytes.
    if (block[0] == kOpInquiry) {
        return inquiry(state, block, request);
    }
    if (request.nBlockLength >= kVendorBlock) {
        for (const Command& command : kCommands) {
            if (command.nFamily == block[0] && command.nOperation == block[1]) {
                return command.handler(state, block, request);
            }
        }
    }
    return CheckCondition(kSenseIllegalRequest, kAscInvalidOpcode);
}

EmuReply CheckCondition(uint8_t nKey, uint8_t nAsc, uint8_t nAscq) {
    EmuReply reply;
    reply.nScsiStatus = kStatusCheckCondition;
    reply.sense[0] = 0x70; // current error, fixed format
    reply.sense[2] = nKey;
    // Additional sense length: the bytes after byte 7.
    reply.sense[7] = kSenseLength - 8;
    reply.sense[12] = nAsc;
    reply.sense[13] = nAscq;
    return reply;
}

} // namespace zorn::sim
