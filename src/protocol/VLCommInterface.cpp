/*
 * Provides the command object's basic device operations. Each one builds a 16-byte command block
 * and sends it through SendCommand and Exchange to the device manager, which moves the block and
 * any payload. Receive copies small replies out, and Exchange turns an IN transfer that returned
 * fewer bytes than asked into kResultShortAnswer. The setters only store the target kind, memory
 * space and selected serial; the target kind stored there later picks the erase byte and the image
 * address step.
 */
#include "VLCommInterface.hpp"

#include "HostServices.hpp"
#include "NumberText.hpp"

#include <algorithm>
#include <cstring>

namespace zorn::protocol {

namespace {

// Control-family operations.
constexpr uint8_t kOpControl = 0x00;
constexpr uint8_t kOpBreakpoint = 0x01;
constexpr uint8_t kOpReadState = 0x03;
constexpr uint8_t kOpReadByte = 0x04;
constexpr uint8_t kOpWriteByte = 0x05;
constexpr uint8_t kOpErase = 0x20;
constexpr uint8_t kOpReset = 0xFF;
constexpr uint8_t kOpResetAlternate = 0xFE;
// Image-family operations.
constexpr uint8_t kOpJumpOrMode = 0xFF;
// Device-type query.
constexpr uint8_t kOpDeviceType = 0x01;

// Register types of the single-byte operations.
constexpr uint8_t kRegTypeId = 0x01;
constexpr uint8_t kRegTypeXdata = 0x13;

// A single-byte access: one byte of xdata space, by register type.
CommandBlock SingleByteBlock(uint8_t nOperation, uint8_t nRegType) {
    CommandBlock block(kFamilyControl, nOperation);
    // Single-byte operations always name xdata space and a count of 1; the register type picks
    // which register file is meant.
    return block.Byte(kByteSpace, kSpaceXdata).Byte(kByteCount, 1).Byte(kByteRegType, nRegType);
}

} // namespace

VLCommInterface::VLCommInterface(std::shared_ptr<usb::DeviceSource> pSource)
    : m_deviceManager(std::move(pSource)) {}

int32_t VLCommInterface::SendCommand(const CommandBlock& block, uint8_t nDirection,
                                     uint8_t* pBuffer, uint32_t dwLength, uint32_t dwTimeoutSeconds,
                                     uint16_t wTries) {
    // Only IN transfers require their full length back; OUT transfers need 0 bytes.
    return Exchange(block, nDirection, pBuffer, dwLength,
                    nDirection == usb::kDirectionIn ? dwLength : 0, dwTimeoutSeconds, wTries);
}

int32_t VLCommInterface::Exchange(const CommandBlock& block, uint8_t nDirection, uint8_t* pBuffer,
                                  uint32_t dwLength, uint32_t dwNeeded, uint32_t dwTimeoutSeconds,
                                  uint16_t wTries) {
    uint32_t dwTransferred = 0;
    const int32_t nResult = m_deviceManager.SendCommand(block.Data(), nDirection, pBuffer, dwLength,
                                                        dwTimeoutSeconds, wTries, &dwTransferred);
    // A success that moved fewer bytes than needed becomes kResultShortAnswer. For example, asking
    // 2 bytes and receiving 1 fails.
    return nResult == kResultOk && dwTransferred < dwNeeded ? kResultShortAnswer : nResult;
}

int32_t VLCommInterface::Receive(const CommandBlock& block, uint8_t* pReply, uint32_t dwLength) {
    // The local reply holds 4 bytes, so dwLength must not exceed 4; the callers here ask for 1 or
    // 2.
    uint8_t reply[4] = {};
    const int32_t nResult = SendCommand(block, usb::kDirectionIn, reply, dwLength);
    if (nResult == kResultOk) {
        // pReply is written only when the exchange succeeded.
        std::memcpy(pReply, reply, dwLength);
    }
    return nResult;
}

int32_t VLCommInterface::SetTargetKind(int32_t nKind) {
    m_nTargetKind = nKind;
    return kResultOk;
}

int32_t VLCommInterface::SetMemorySpace(int32_t nSpace) {
    m_nMemorySpace = nSpace;
    return kResultOk;
}

void VLCommInterface::SetSelectedSerial(const std::string& szSerial) {
    // Keeps at most kSerialLength characters of the given serial.
    m_szSelectedSn = szSerial.substr(0, kSerialLength);
}

int32_t VLCommInterface::ControlTarget(uint8_t nMode) {
    return SendCommand(CommandBlock(kFamilyControl, kOpControl).Byte(kByteMode, nMode),
                       usb::kDirectionOut, nullptr, 0);
}

int32_t VLCommInterface::HaltTargetWithin(std::chrono::milliseconds maxWait) {
    const CommandBlock block =
        CommandBlock(kFamilyControl, kOpControl).Byte(kByteMode, kControlHalt);
    // Goes straight to the device manager with a time limit, bypassing Exchange. The halt carries
    // no payload, so no short-answer check applies.
    return m_deviceManager.SendCommandWithin(maxWait, block.Data(), usb::kDirectionOut, nullptr, 0,
                                             kControlTimeoutSeconds, kCommandTries);
}

int32_t VLCommInterface::SetBreakpoint(uint32_t dwAddress, uint8_t nSlot, uint8_t nAction) {
    // The address goes in bytes 2-5, the action in byte 7 and the slot in byte 8.
    const CommandBlock block = CommandBlock(kFamilyControl, kOpBreakpoint)
                                   .Dword32(kByteAddress, dwAddress)
                                   .Byte(kByteMode, nAction)
                                   .Byte(kByteCount, nSlot);
    return SendCommand(block, usb::kDirectionOut, nullptr, 0);
}

int32_t VLCommInterface::ReadState(uint8_t nSelector, uint16_t& wValue) {
    uint8_t reply[2] = {};
    const int32_t nResult = Receive(
        CommandBlock(kFamilyControl, kOpReadState).Byte(kByteMode, nSelector), reply, sizeof reply);
    if (nResult == kResultOk) {
        // Little-endian, like the checksum reply.
        wValue = static_cast<uint16_t>(reply[0] + 256 * reply[1]);
    }
    return nResult;
}

int32_t VLCommInterface::ReadByteAt(uint16_t wAddress, uint8_t& nValue) {
    return Receive(SingleByteBlock(kOpReadByte, kRegTypeXdata).Word16(kByteAddress16, wAddress),
                   &nValue, 1);
}

int32_t VLCommInterface::ReadIdByte(uint8_t nAddress, uint8_t& nValue) {
    // Identity bytes use an 8-bit address in byte 5 and register type 1.
    return Receive(SingleByteBlock(kOpReadByte, kRegTypeId).Byte(kByteAddress8, nAddress), &nValue,
                   1);
}

int32_t VLCommInterface::WriteIdByte(uint8_t nAddress, uint8_t nValue) {
    return SendCommand(SingleByteBlock(kOpWriteByte, kRegTypeId).Byte(kByteAddress8, nAddress),
                       usb::kDirectionOut, &nValue, 1);
}

int32_t VLCommInterface::EraseFlash() {
    const CommandBlock block = CommandBlock(kFamilyControl, kOpErase)
                                   .Byte(kByteSpace, static_cast<uint8_t>(m_nTargetKind));
    return SendCommand(block, usb::kDirectionOut, nullptr, 0);
}

int32_t VLCommInterface::ResetDevice(bool bAlternate) {
    // An IN command with no data: zero bytes are needed, so it never gives a short answer.
    return SendCommand(CommandBlock(kFamilyControl, bAlternate ? kOpResetAlternate : kOpReset),
                       usb::kDirectionIn, nullptr, 0);
}

int32_t VLCommInterface::EnterMode(uint8_t nMode) {
    return SendCommand(CommandBlock(kFamilyImage, kOpJumpOrMode).Byte(kByteSpace, nMode),
                       usb::kDirectionOut, nullptr, 0);
}

int32_t VLCommInterface::JumpTo(uint32_t dwAddress) {
    // Shares its operation code with EnterMode. A jump fills the address in bytes 2-5, while a
    // mode change fills byte 6.
    return SendCommand(CommandBlock(kFamilyImage, kOpJumpOrMode).Dword32(kByteAddress, dwAddress),
                       usb::kDirectionOut, nullptr, 0);
}

int32_t VLCommInterface::SendRawCommand(const char* szCommand) {
    const size_t nLength = szCommand ? std::strlen(szCommand) : 0;
    if (nLength == 0) {
        return kResultInvalidArgument;
    }
    CommandBlock block;
    // The text holds hex pairs, each followed by one separator character that is never checked.
    // "FD 00" (5 characters) gives 2 bytes, while "FD 0" gives only 1, and at most 16 bytes are
    // taken.
    const size_t nBytes = std::min((nLength + 1) / 3, CommandBlock::kSize);
    for (size_t k = 0; k < nBytes; ++k) {
        const int nHigh = HexDigitValue(szCommand[3 * k]);
        const int nLow = HexDigitValue(szCommand[3 * k + 1]);
        // A typo in a boot script must not reach the emulator as some other command.
        if (nHigh < 0 || nLow < 0) {
            return kResultInvalidArgument;
        }
        // The block was built with the default constructor, so only the bytes given are set: no
        // signature is added, and the rest stay 0.
        block.Byte(k, static_cast<uint8_t>(nHigh * 16 + nLow));
    }
    return SendCommand(block, usb::kDirectionOut, nullptr, 0);
}

int32_t VLCommInterface::QueryDeviceType() {
    platform::Host().DebugOutput("Get Usb device type\r\n");
    uint8_t nType = 0;
    const int32_t nResult = Receive(CommandBlock(kFamilyDeviceType, kOpDeviceType), &nType, 1);
    if (nResult == kResultOk) {
        // A zero answer marks a device without firmware; any other value marks one with firmware.
        m_wDeviceType = nType == 0 ? kDeviceTypeNoFirmware : kDeviceTypeFirmware;
    }
    return nResult;
}

} // namespace zorn::protocol
