#pragma once
// The single emulator command object: builds command blocks and hands them, with their data
// phase, to the device manager, which delivers them to the selected emulator.

#include "BootScript.hpp"
#include "CommandBlock.hpp"
#include "MemoryCache.hpp"
#include "RegisterImage.hpp"
#include "VLDeviceManager.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zorn::protocol {

// Result codes seen by callers (the transport's pass through unchanged).
constexpr int32_t kResultOk = 0;
// A file could not be opened, read or written (the OS error is kept in GetLastOsError()).
constexpr int32_t kResultFileError = 1;
// The largest code file a boot-script step sends: its length travels in 32 bits.
constexpr uint64_t kCodeFileLimit = 0xFFFFFFFFull;
// Invalid argument, or a flash checksum that differs from the image's.
constexpr int32_t kResultInvalidArgument = 6;
// Read-back data differs from what was written; the data read is in the dump file.
constexpr int32_t kResultReadBackMismatch = 0x2001;
// A boot-script step of a kind the driver does not execute.
constexpr int32_t kResultUnsupportedAction = 0x2003;
// RunActions: every step done, or a step failed.
constexpr int32_t kActionsDone = 1;
constexpr int32_t kActionsFailed = 0;
// A run whose target still reported running after a stop request and its grace.
constexpr int32_t kResultStillRunning = 7;
// The emulator answered a data-in phase with fewer bytes than the command needs: what did arrive
// is not used (the caller's buffer is left as it was).
constexpr int32_t kResultShortAnswer = 0x2002;

// Every control command waits up to 10 s, every data block of a chunked transfer 2 s; every
// command is tried 3 times while the OS request itself fails.
constexpr uint32_t kControlTimeoutSeconds = 10;
constexpr uint32_t kDataTimeoutSeconds = 2;
constexpr uint16_t kCommandTries = 3;

// Memory space codes of the control-family memory operations.
constexpr int32_t kSpaceData = 1;
constexpr int32_t kSpaceIdata = 2;
constexpr int32_t kSpaceSfr = 4;
constexpr int32_t kSpaceCode = 5;
constexpr int32_t kSpaceXdata = 0x13;

// ControlTarget modes.
constexpr uint8_t kControlHalt = 1;
constexpr uint8_t kControlRun = 2;
constexpr uint8_t kControlStep = 4;

// ReadState selectors.
constexpr uint8_t kStateProgramCounter = 0;
constexpr uint8_t kStateRun = 1;

// Connection modes set by the device-type query.
constexpr uint16_t kDeviceTypeNoFirmware = 0x20;
constexpr uint16_t kDeviceTypeFirmware = 0x11;

struct Chunk;

class VLCommInterface {
public:
    static constexpr size_t kSerialLength = 16;

    // Without a source the device manager uses the process's current one when it first
    // enumerates.
    explicit VLCommInterface(std::shared_ptr<usb::DeviceSource> pSource = nullptr);
    virtual ~VLCommInterface() = default;
    VLCommInterface(const VLCommInterface&) = delete;
    VLCommInterface& operator=(const VLCommInterface&) = delete;

    usb::VLDeviceManager& DeviceManager() { return m_deviceManager; }

    // direction: usb::kDirectionOut sends the buffer, usb::kDirectionIn receives into it. A data-in
    // phase must arrive whole, else kResultShortAnswer.
    int32_t SendCommand(const CommandBlock& block, uint8_t nDirection, uint8_t* pBuffer,
                        uint32_t dwLength, uint32_t dwTimeoutSeconds = kControlTimeoutSeconds,
                        uint16_t wTries = kCommandTries);

    int32_t SetTargetKind(int32_t nKind);
    int32_t GetTargetKind() const { return m_nTargetKind; }
    int32_t SetMemorySpace(int32_t nSpace);
    int32_t GetMemorySpace() const { return m_nMemorySpace; }

    // Run control: 1 halt, 2 run, 4 one instruction; 6 and 7 at bring-up and after a download.
    int32_t ControlTarget(uint8_t nMode);
    // Action 1 sets, 0 clears the hardware breakpoint in the slot.
    int32_t SetBreakpoint(uint32_t dwAddress, uint8_t nSlot, uint8_t nAction);
    // Selector 0: program counter, 1: run state. The value is written only on success.
    int32_t ReadState(uint8_t nSelector, uint16_t& wValue);
    // One xdata byte at a 16-bit address (system registers, chip identification).
    int32_t ReadByteAt(uint16_t wAddress, uint8_t& nValue);
    int32_t ReadIdByte(uint8_t nAddress, uint8_t& nValue);
    int32_t WriteIdByte(uint8_t nAddress, uint8_t nValue);
    // Erases the target's flash; the block carries the current target kind.
    int32_t EraseFlash();
    // FD FF, or FD FE when bAlternate.
    int32_t ResetDevice(bool bAlternate);
    int32_t EnterMode(uint8_t nMode);
    int32_t JumpTo(uint32_t dwAddress);
    // Sends the block written as hex byte pairs with one separator each ("FD 00 00 ..."), as a
    // boot script gives it, without signature. 6 for an empty or malformed text.
    int32_t SendRawCommand(const char* szCommand);
    // Asks whether the emulator runs its firmware: the connection mode becomes 0x20 when it
    // answers 0, 0x11 otherwise; a failed query leaves it unchanged.
    int32_t QueryDeviceType();

    // Multi-block memory and register transfers (VLCommMemory.cpp). Addresses are full
    // debugger addresses; the emulator gets their low 16 bits, the shadow all 32.
    // The shadow that reads store into and serve from; nullptr reads without one.
    void SetShadow(I_VLMemoryCache* pShadow) { m_pShadow = pShadow; }
    // Reads of the current space; 6 for length 0.
    int32_t ReadMemory(uint32_t dwAddress, uint8_t* pDestination, uint32_t dwLength);
    // Writes to the current space, 8 sectors per block; 1 for length 0, 6 without a source.
    // Leaves the shadow alone.
    int32_t WriteMemory(uint32_t dwAddress, const uint8_t* pSource, uint32_t dwLength);
    // nDirection non-zero writes.
    int32_t TransferMemory(uint8_t* pBuffer, uint32_t dwAddress, uint32_t dwLength, int nDirection);
    // nDirection 0 reads SP, PSW, B, A, DPL, DPH and the PSW-selected R0-R7 into `image`,
    // 1 writes them (only these SFRs, no others); the PC is not carried. Leaves the memory
    // space at 1, also after a failure.
    int32_t TransferRegisters(RegisterImage& image, int nDirection);
    int32_t HaltTarget() { return ControlTarget(kControlHalt); }
    // The halt, unless another thread's command keeps the device longer than `maxWait`
    // (usb::kResultDeviceBusy then; nothing was sent).
    int32_t HaltTargetWithin(std::chrono::milliseconds maxWait);
    int32_t StepTarget() { return ControlTarget(kControlStep); }
    // Starts the target and polls its run state until it reports halted (VLCommRun.cpp). The
    // polls back off to short sleeps so that a long run costs little host time. Once
    // `*pStopRequest` turns true the polling gives the target a short grace to report the halt
    // and then ends with kResultStillRunning, so a stop always ends the wait. A failed start or
    // poll ends it with that command's code.
    int32_t RunTarget(const std::atomic<bool>* pStopRequest = nullptr);

    // Flash, option words and the boot-script steps (VLCommFlash.cpp).
    // Writes every option word but the last (the code protection, which reaches the chip only in
    // the option block) into its register; then, when bWriteMtp16k, 1 into register 0x4004.
    int32_t WriteOptionWords(uint16_t wCount, const uint16_t* pAddress, const uint16_t* pValue,
                             bool bWriteMtp16k);
    // Asks for the flash checksum over pages 0..nLastPage: 0 when it equals wFlashCrc, or when
    // it differs and bVerifyPram accepts it (wFlashCrc then takes the chip's value); 6 when it
    // differs; the query's code when it fails.
    int32_t VerifyChecksum(uint8_t nLastPage, bool bVerifyPram, uint16_t& wFlashCrc);
    // Runs the steps in order: kActionsDone, kActionsFailed (a step's command or file failed),
    // or kResultUnsupportedAction. GetLastStep() names the step it ended at. onStep hears of each
    // step, by its index, before it runs.
    int32_t RunActions(const std::vector<BootStep>& steps,
                       const std::function<void(size_t)>& onStep = {});
    size_t GetLastStep() const { return m_nLastStep; }
    // The result of the step that failed the last RunActions.
    int32_t GetLastStepResult() const { return m_nLastStepResult; }
    int32_t WriteImageFromFile(const BootStep& step);
    int32_t ReadImageToFile(const BootStep& step);
    int32_t WriteRegisterList(const BootStep& step);
    // Image-family reads of whole sectors into pBuffer.
    int32_t ReadSectors(uint32_t dwAddress, uint8_t* pBuffer, uint32_t dwLength);
    // Reads dwLength bytes (whole sectors) back into pRead and compares them with pExpected:
    // 0 equal, kResultReadBackMismatch with the data read dumped to log/Zorn_RWCmpErrLog.bin
    // below the host folder, kResultFileError when that dump fails, or the read's code.
    int32_t CompareWithDevice(uint32_t dwAddress, const uint8_t* pExpected, uint8_t* pRead,
                              uint32_t dwLength);
    // The boot script's steps and CPU type, filled once per process by bring-up.
    std::vector<BootStep>& BootSteps() { return m_bootSteps; }
    int32_t& BootCpuType() { return m_nBootCpuType; }
    const std::string& GetCodeFileName() const { return m_szCodeFile; }

    uint16_t GetDeviceType() const { return m_wDeviceType; }
    const std::string& GetSelectedSerial() const { return m_szSelectedSn; }
    // Keeps at most 16 characters.
    void SetSelectedSerial(const std::string& szSerial);
    const std::string& GetScsiVendor() const { return m_szScsiVendor; }
    const std::string& GetScsiProduct() const { return m_szScsiProduct; }
    uint32_t GetLastOsError() const { return m_dwLastOsError; }
    // The file and what was wrong with it when a boot-script step last failed on a code file.
    const std::string& GetLastFileProblem() const { return m_szLastFileProblem; }

private:
    // Keeps the OS error and the file's problem for the caller; kResultFileError.
    int32_t FileFailed(const std::string& szPath, int nOsError);
    int32_t ReadRegisterSet(RegisterImage& image);
    int32_t WriteRegisterSet(const RegisterImage& image);
    // One block with a data phase of at most a few bytes, copied to `pReply` only on success.
    int32_t Receive(const CommandBlock& block, uint8_t* pReply, uint32_t dwLength);
    // Image-family reads in chunks of up to 16 sectors into `buffer`, each handed to `consume`.
    int32_t ReadImageChunks(uint32_t dwAddress, uint32_t dwLength, uint8_t nChipTypeByte,
                            std::vector<uint8_t>& buffer,
                            const std::function<int32_t(const Chunk&)>& consume);
    // SendCommand for a data phase of which only the first `dwNeeded` bytes must arrive (the rest
    // is padding).
    int32_t Exchange(const CommandBlock& block, uint8_t nDirection, uint8_t* pBuffer,
                     uint32_t dwLength, uint32_t dwNeeded, uint32_t dwTimeoutSeconds,
                     uint16_t wTries);

    usb::VLDeviceManager m_deviceManager;
    std::string m_szSelectedSn;
    std::string m_szScsiVendor = "HELIXON";
    std::string m_szScsiProduct = "USB-MSDC_DISK_A";
    int32_t m_nTargetKind = 0;
    int32_t m_nMemorySpace = kSpaceCode;
    uint32_t m_dwLastOsError = 0;
    std::string m_szLastFileProblem;
    std::vector<BootStep> m_bootSteps;
    int32_t m_nBootCpuType = kCpuTypeDefault;
    std::string m_szCodeFile;
    size_t m_nLastStep = 0;
    int32_t m_nLastStepResult = 0;
    uint16_t m_wDeviceType = kDeviceTypeNoFirmware;
    I_VLMemoryCache* m_pShadow = nullptr;
};

} // namespace zorn::protocol
