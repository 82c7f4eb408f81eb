// Flash erase support, option words, the flash checksum, and the boot-script steps that download
// images to the emulator, read them back, write register lists, jump and reset.

#include "VLCommInterface.hpp"

#include "ChunkWalk.hpp"
#include "ConfigAccess.hpp"
#include "InputFile.hpp"
#include "Paths.hpp"
#include "SystemError.hpp"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace zorn::protocol {

namespace {

constexpr uint8_t kOpChecksum = 0x02;
constexpr uint8_t kOpWriteByte = 0x05;
constexpr uint8_t kOpReadImage = 0x28;
constexpr uint8_t kOpWriteImage = 0x2A;
constexpr uint8_t kRegTypeOption = 0x04;
constexpr uint8_t kRegTypeXdata = 0x13;
constexpr uint16_t kRegMtp = 0x4004;
// Image transfers move at most 16 sectors per command block, that is 8192 bytes.
constexpr uint32_t kImageChunkSectors = 16;
constexpr uint32_t kImageChunkBytes = kImageChunkSectors * kSectorSize;
// A write step of this chip type carries a list of register writes instead of a file image, and
// RunActions sends it to WriteRegisterList.
constexpr int32_t kRegisterListChip = 14;
// The target kind whose configured chip-type byte ReadSectors always puts into its blocks.
constexpr int32_t kChipTypeReadSectors = 3;
constexpr int32_t kKindFirstSectorLast = 5;
// Created in the host log folder by CompareWithDevice, which writes the read-back bytes there on a
// mismatch.
constexpr const char* kDumpFile = "Zorn_RWCmpErrLog.bin";

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

// The returned pointer closes the stream with fclose. A failed fopen gives an empty pointer, for
// which no close is made.
File OpenFile(const char* szPath, const char* szMode) {
    return File(std::fopen(szPath, szMode), &std::fclose);
}

// The chip-type byte of image-family blocks: the configured number of that target kind.
uint8_t ChipTypeByte(int32_t nKind) {
    return static_cast<uint8_t>(GetChipTypeByIndex(nKind));
}

// Byte-addressed kinds advance the block address by a sector's bytes, the others count sectors.
uint32_t ImageStep(int32_t nKind) {
    // For kind 3, the second 16-sector chunk starts 8192 addresses after the first; for kind 1, it
    // starts 16 addresses later.
    return (nKind == 3 || nKind == 5 || nKind == 6) ? kSectorSize : 1;
}

// Builds a control-family write of one byte. The 16-bit address goes in bytes 4-5, the count is 1,
// and the register type is in byte 9. The byte itself travels as a one-byte OUT payload.
CommandBlock OneByteWrite(uint16_t wAddress, uint8_t nRegType) {
    return CommandBlock(kFamilyControl, kOpWriteByte)
        .Word16(kByteAddress16, wAddress)
        .Byte(kByteSpace, kSpaceXdata)
        .Byte(kByteCount, 1)
        .Byte(kByteRegType, nRegType);
}

} // namespace

// Sends words 0 to wCount-2 one at a time and stops at the first failure, so a wCount of 0 or 1
// sends none of them. With bWriteMtp16k set, a final write puts 1 into xdata register 0x4004.
int32_t VLCommInterface::WriteOptionWords(uint16_t wCount, const uint16_t* pAddress,
                                          const uint16_t* pValue, bool bWriteMtp16k) {
    // The last word is the code protection: it reaches the chip only inside the option block.
    for (uint16_t i = 0; i + 1 < wCount; ++i) {
        // Only the low byte of each value is sent; 0x1234 goes out as 0x34.
        uint8_t nValue = static_cast<uint8_t>(pValue[i]);
        const int32_t nResult =
            SendCommand(OneByteWrite(pAddress[i], kRegTypeOption), usb::kDirectionOut, &nValue, 1);
        if (nResult != kResultOk) {
            return nResult;
        }
    }
    if (bWriteMtp16k) {
        uint8_t nOne = 1;
        return SendCommand(OneByteWrite(kRegMtp, kRegTypeXdata), usb::kDirectionOut, &nOne, 1);
    }
    return kResultOk;
}

// Reads the device checksum up to nLastPage and compares it with wFlashCrc. On a mismatch with
// bVerifyPram set, the device value replaces wFlashCrc and the call succeeds; without it, the
// mismatch is an invalid argument.
int32_t VLCommInterface::VerifyChecksum(uint8_t nLastPage, bool bVerifyPram, uint16_t& wFlashCrc) {
    uint8_t reply[2] = {};
    const int32_t nResult =
        Receive(CommandBlock(kFamilyControl, kOpChecksum).Byte(kByteCount, nLastPage), reply, 2);
    if (nResult != kResultOk) {
        return nResult;
    }
    // The reply is little-endian, unlike the block fields: bytes 0x34, 0x12 give 0x1234.
    const uint16_t wChecksum = static_cast<uint16_t>(reply[0] + 256 * reply[1]);
    if (wChecksum == wFlashCrc) {
        return kResultOk;
    }
    if (bVerifyPram) {
        wFlashCrc = wChecksum;
        return kResultOk;
    }
    return kResultInvalidArgument;
}

namespace {

// The actions RunActions carries out; steps from ACT_SETAPPVARIABLE on end the run.
bool isRunAction(int32_t nActionType) {
    switch (nActionType) {
    case ACT_READ:
    case ACT_WRITE:
    case ACT_JUMP:
    case ACT_RESETDEVICE:
    case ACT_SENDCOMMAND:
        return true;
    default:
        // Action types from ACT_SETAPPVARIABLE upward count as accepted, so an end marker never
        // fails the check.
        return nActionType >= ACT_SETAPPVARIABLE;
    }
}

} // namespace

// Runs the boot steps in order, up to the first step whose type is ACT_SETAPPVARIABLE or higher.
// m_nLastStep keeps the index of the step being run. When a step fails, its code goes to
// m_nLastStepResult and the call returns kActionsFailed. Reaching an end marker or the end of the
// list returns kActionsDone.
int32_t VLCommInterface::RunActions(const std::vector<BootStep>& steps,
                                    const std::function<void(size_t)>& onStep) {
    m_szLastFileProblem.clear();
    // Every enabled step is checked before the first one runs: a step this driver cannot carry
    // out must not leave the emulator with half a firmware.
    for (m_nLastStep = 0; m_nLastStep < steps.size(); ++m_nLastStep) {
        const BootStep& step = steps[m_nLastStep];
        // Steps after an end marker are never checked, just as they are never run.
        if (step.nActionType >= ACT_SETAPPVARIABLE) {
            break;
        }
        // A disabled step may carry any action type, since it is skipped in both passes.
        if (step.nDisabled == 0 && !isRunAction(step.nActionType)) {
            return kResultUnsupportedAction;
        }
    }
    for (m_nLastStep = 0; m_nLastStep < steps.size(); ++m_nLastStep) {
        const BootStep& step = steps[m_nLastStep];
        if (step.nActionType >= ACT_SETAPPVARIABLE) {
            return kActionsDone;
        }
        if (step.nDisabled != 0) {
            continue;
        }
        if (onStep) {
            // The callback receives the step index before the step runs, and only enabled steps
            // get a call.
            onStep(m_nLastStep);
        }
        int32_t nResult = kResultOk;
        switch (step.nActionType) {
        case ACT_READ:
            nResult = ReadImageToFile(step);
            break;
        case ACT_WRITE:
            nResult = step.nChipType == kRegisterListChip ? WriteRegisterList(step)
                                                          : WriteImageFromFile(step);
            break;
        case ACT_JUMP:
            nResult = JumpTo(step.dwAddress);
            break;
        case ACT_RESETDEVICE:
            nResult = ResetDevice(false);
            break;
        case ACT_SENDCOMMAND:
            // A step that names a code file carries no command.
            nResult = step.szCodeFile.IsEmpty() ? SendRawCommand(step.szCommand) : kResultOk;
            break;
        default:
            return kResultUnsupportedAction;
        }
        if (nResult != kResultOk) {
            // m_nLastStep still holds the index of the failing step for the caller.
            m_nLastStepResult = nResult;
            return kActionsFailed;
        }
    }
    return kActionsDone;
}

// Records the OS error and a readable message and returns the file error code. An error of 0
// stands for a file shorter than expected, giving "path: ended before its length".
int32_t VLCommInterface::FileFailed(const std::string& szPath, int nOsError) {
    m_dwLastOsError = static_cast<uint32_t>(nOsError);
    m_szLastFileProblem =
        szPath + ": " + (nOsError != 0 ? SystemErrorText(nOsError) : "ended before its length");
    return kResultFileError;
}

int32_t VLCommInterface::WriteImageFromFile(const BootStep& step) {
    // The target kind is set before any check, so it changes even when the step then fails.
    SetTargetKind(step.nChipType);
    m_szCodeFile = step.szCodeFile.GetText();
    if (m_szCodeFile.empty()) {
        return kResultInvalidArgument;
    }
    // A code file is sent whole, its length counted in 32 bits.
    uint64_t nSize = 0;
    InputFileFailure failure;
    // On failure, OpenInputFile fills in the OS error and message, and the step keeps both for the
    // caller.
    File file(OpenInputFile(m_szCodeFile, kCodeFileLimit, nSize, failure), &std::fclose);
    if (!file) {
        m_dwLastOsError = static_cast<uint32_t>(failure.nOsError);
        m_szLastFileProblem = failure.szMessage;
        return kResultFileError;
    }
    if (nSize == 0) {
        m_szLastFileProblem = m_szCodeFile + ": is empty";
        return kResultFileError;
    }
    const uint32_t dwSize = static_cast<uint32_t>(nSize);
    // Every pass starts where it says; a failed seek would send the wrong bytes.
    const auto seekTo = [&](uint32_t dwOffset) {
        if (std::fseek(file.get(), static_cast<long>(dwOffset), SEEK_SET) != 0) {
            return FileFailed(m_szCodeFile, LastFileError());
        }
        return kResultOk;
    };
    const bool bVerify = step.nReadBackVerify != 0;
    // With verification on, the buffer holds two chunks: the first half takes file bytes and the
    // second half the bytes read back.
    std::vector<uint8_t> buffer(bVerify ? 2 * kImageChunkBytes : kImageChunkBytes);
    const uint32_t dwTotalSectors = SectorsFor(dwSize);
    // Every chunk copies this head. It carries the chip-type byte at byte 6 and the whole file's
    // sector count at bytes 10-13, so a 10000-byte file announces 20 sectors in every chunk.
    const CommandBlock head =
        CommandBlock(step.nChipType == kKindFirstSectorLast ? kFamilyControl : kFamilyImage,
                     kOpWriteImage)
            .Byte(kByteSpace, ChipTypeByte(step.nChipType))
            .Dword32(10, dwTotalSectors);
    const uint32_t dwStep = ImageStep(step.nChipType);

    // Fills the first half of the buffer with the chunk's file bytes, zero-padded to its sectors.
    const auto readChunk = [&](const Chunk& chunk) {
        // Zero-pads short chunks. For a 10000-byte file, the second chunk carries 1808 file bytes
        // in 4 sectors (2048 bytes), so 240 bytes stay 0.
        std::memset(buffer.data(), 0, kImageChunkBytes);
        if (std::fread(buffer.data(), 1, chunk.dwBytes, file.get()) != chunk.dwBytes) {
            // A short read with ferror set reports the OS error; otherwise the file ended early.
            return FileFailed(m_szCodeFile, std::ferror(file.get()) ? LastFileError() : 0);
        }
        return kResultOk;
    };
    // Seeks to dwOffset and writes from there to the end of the file, starting at device address
    // dwDevice.
    const auto writePass = [&](uint32_t dwDevice, uint32_t dwOffset) {
        if (const int32_t nSeek = seekTo(dwOffset)) {
            return nSeek;
        }
        return ForEachChunk(
            dwDevice, dwSize - dwOffset, kImageChunkSectors, dwStep, [&](const Chunk& chunk) {
                if (const int32_t nRead = readChunk(chunk)) {
                    return nRead;
                }
                CommandBlock block = head;
                block.Dword32(kByteAddress, chunk.dwDevice)
                    .Byte(kByteCount, static_cast<uint8_t>(chunk.nSectors));
                // Whole sectors are sent, padding included, not just the file bytes of the chunk.
                return SendCommand(block, usb::kDirectionOut, buffer.data(),
                                   chunk.nSectors * kSectorSize, kDataTimeoutSeconds);
            });
    };

    // Kind 5 writes sector 0 last, so the emulator sees a complete image only at the very end.
    const bool bFirstSectorLast = step.nChipType == kKindFirstSectorLast && dwSize > kSectorSize;
    // For kind 5 with more than one sector, the first pass starts one sector in: device address
    // plus dwStep and file offset 512.
    const uint32_t dwFirstDevice = step.dwAddress + (bFirstSectorLast ? dwStep : 0);
    const uint32_t dwFirstOffset = bFirstSectorLast ? kSectorSize : 0;
    int32_t nResult = writePass(dwFirstDevice, dwFirstOffset);
    if (nResult == kResultOk && bVerify) {
        // The write pass left the file at its end, so verification must seek back to the same
        // starting offset.
        nResult = seekTo(dwFirstOffset);
    }
    if (nResult == kResultOk && bVerify) {
        // Compares the same range the first pass wrote. Sector 0 of kind 5 is written afterwards
        // and is not verified.
        nResult = ForEachChunk(dwFirstDevice, dwSize - dwFirstOffset, kImageChunkSectors, dwStep,
                               [&](const Chunk& chunk) {
                                   if (const int32_t nRead = readChunk(chunk)) {
                                       return nRead;
                                   }
                                   return CompareWithDevice(chunk.dwDevice, buffer.data(),
                                                            buffer.data() + kImageChunkBytes,
                                                            chunk.nSectors * kSectorSize);
                               });
    }
    if (nResult == kResultOk && bFirstSectorLast) {
        // Only sector 0 is left: the pass covers the file's first 512 bytes.
        nResult = seekTo(0);
    }
    if (nResult == kResultOk && bFirstSectorLast) {
        // A single chunk of one sector at the step's own address. bFirstSectorLast requires a file
        // longer than 512 bytes, so the read is always a full sector.
        nResult = ForEachChunk(step.dwAddress, kSectorSize, 1, dwStep, [&](const Chunk& chunk) {
            if (const int32_t nRead = readChunk(chunk)) {
                return nRead;
            }
            CommandBlock block = head;
            block.Dword32(kByteAddress, chunk.dwDevice).Byte(kByteCount, 1);
            return SendCommand(block, usb::kDirectionOut, buffer.data(), kSectorSize,
                               kDataTimeoutSeconds);
        });
    }
    return nResult;
}

int32_t VLCommInterface::ReadImageToFile(const BootStep& step) {
    // A step needs a file name and a positive length.
    if (step.szCodeFile.IsEmpty() || step.nLength <= 0) {
        return kResultInvalidArgument;
    }
    const std::string szFile = step.szCodeFile.GetText();
    // "wb" empties any existing file first. If reading fails, the file keeps what had been written
    // up to then.
    File file = OpenFile(szFile.c_str(), "wb");
    if (!file) {
        return FileFailed(szFile, LastFileError());
    }
    std::vector<uint8_t> buffer(kImageChunkBytes);
    // The chip-type byte comes from the target kind set earlier, not from this step's chip type.
    const int32_t nResult = ReadImageChunks(
        step.dwAddress, static_cast<uint32_t>(step.nLength), ChipTypeByte(m_nTargetKind), buffer,
        [&](const Chunk& chunk) {
            // Only the chunk's own bytes are written, so the file ends exactly at nLength even
            // though whole sectors were read.
            if (std::fwrite(buffer.data(), 1, chunk.dwBytes, file.get()) != chunk.dwBytes) {
                return FileFailed(szFile, LastFileError());
            }
            return kResultOk;
        });
    // What the stream still buffers reaches the disk only now: a full disk shows here.
    if (std::fclose(file.release()) != 0 && nResult == kResultOk) {
        return FileFailed(szFile, LastFileError());
    }
    return nResult;
}

// Reads dwLength bytes into the caller's buffer, which must hold that many. Each chunk is copied
// to its own offset dwDone. The address step follows the current target kind, while the chip-type
// byte is always that of kind 3.
int32_t VLCommInterface::ReadSectors(uint32_t dwAddress, uint8_t* pBuffer, uint32_t dwLength) {
    if (!pBuffer || dwLength == 0) {
        return kResultInvalidArgument;
    }
    std::vector<uint8_t> buffer(kImageChunkBytes);
    return ReadImageChunks(dwAddress, dwLength, ChipTypeByte(kChipTypeReadSectors), buffer,
                           [&](const Chunk& chunk) {
                               std::memcpy(pBuffer + chunk.dwDone, buffer.data(), chunk.dwBytes);
                               return kResultOk;
                           });
}

// Reads dwLength bytes in chunks of up to 16 sectors into buffer, which must hold one whole chunk
// (8192 bytes). After each successful read, consume is called with the chunk.
int32_t VLCommInterface::ReadImageChunks(uint32_t dwAddress, uint32_t dwLength,
                                         uint8_t nChipTypeByte, std::vector<uint8_t>& buffer,
                                         const std::function<int32_t(const Chunk&)>& consume) {
    const CommandBlock head =
        CommandBlock(kFamilyImage, kOpReadImage).Byte(kByteSpace, nChipTypeByte);
    return ForEachChunk(
        dwAddress, dwLength, kImageChunkSectors, ImageStep(m_nTargetKind), [&](const Chunk& chunk) {
            // Clearing the buffer first keeps bytes from an earlier chunk out of this one.
            std::fill(buffer.begin(), buffer.end(), uint8_t{0});
            CommandBlock block = head;
            block.Dword32(kByteAddress, chunk.dwDevice)
                .Byte(kByteCount, static_cast<uint8_t>(chunk.nSectors));
            const int32_t nResult = SendCommand(block, usb::kDirectionIn, buffer.data(),
                                                chunk.nSectors * kSectorSize, kDataTimeoutSeconds);
            // consume runs only after a full transfer, because an IN reply shorter than asked is
            // already turned into a short-answer error.
            return nResult != kResultOk ? nResult : consume(chunk);
        });
}

// Reads dwLength bytes back into pRead, which must hold that many, and compares them with
// pExpected. WriteImageFromFile passes whole sectors, so bytes past the file's end are compared
// against readChunk's zero padding.
int32_t VLCommInterface::CompareWithDevice(uint32_t dwAddress, const uint8_t* pExpected,
                                           uint8_t* pRead, uint32_t dwLength) {
    std::memset(pRead, 0, dwLength);
    if (const int32_t nResult = ReadSectors(dwAddress, pRead, dwLength)) {
        return nResult;
    }
    if (std::memcmp(pExpected, pRead, dwLength) == 0) {
        return kResultOk;
    }
    // The data actually read stays behind for examination; each mismatch replaces it.
    const std::string szDump = HostLogFolder().Str() + kPathSeparator + kDumpFile;
    File dump = OpenFile(szDump.c_str(), "wb");
    if (!dump) {
        m_dwLastOsError = static_cast<uint32_t>(LastFileError());
        return kResultFileError;
    }
    const bool bWritten = std::fwrite(pRead, 1, dwLength, dump.get()) == dwLength;
    const bool bClosed = std::fclose(dump.release()) == 0;
    // A mismatch is reported as kResultReadBackMismatch only when the dump was fully written and
    // closed; otherwise the file error wins.
    return bWritten && bClosed ? kResultReadBackMismatch : kResultFileError;
}

int32_t VLCommInterface::WriteRegisterList(const BootStep& step) {
    // At most kMaxBootRegisters entries are sent, whatever wRegisterNum says.
    const size_t nCount = std::min<size_t>(step.wRegisterNum, kMaxBootRegisters);
    for (size_t k = 0; k < nCount; ++k) {
        const uint32_t dwValue = step.dwRegValue[k];
        // Sent big-endian: 0x12345678 goes out as 12 34 56 78.
        uint8_t value[4] = {static_cast<uint8_t>(dwValue >> 24),
                            static_cast<uint8_t>(dwValue >> 16), static_cast<uint8_t>(dwValue >> 8),
                            static_cast<uint8_t>(dwValue)};
        // Uses the same operation code as an image write, but with the control family. Only the
        // register address in bytes 2-5 is filled, and the value travels as a 4-byte payload.
        const CommandBlock block =
            CommandBlock(kFamilyControl, kOpWriteImage).Dword32(kByteAddress, step.dwRegAddress[k]);
        if (const int32_t nResult = SendCommand(block, usb::kDirectionOut, value, sizeof value)) {
            return nResult;
        }
    }
    return kResultOk;
}

} // namespace zorn::protocol
