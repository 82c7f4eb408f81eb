/*
 * Presents one virtual emulator device to this process's host code while its state lives in a file
 * shared between processes. Each public call takes the mutex and then a hold: the first hold takes
 * the file lock and loads the file over the in-memory state, and the last release writes it back
 * when something changed and then unlocks. Commands pass through Execute, which logs them, applies
 * injected faults in ExecuteHeld and hands everything else to DecodeCommand. A session number and
 * a count of enumerations spent away model leaving and rejoining the bus, so a host using an older
 * session gets a gone device.
 */
#include "VirtualEmulator.hpp"

#include "EmulatorCommands.hpp"
#include "StateFile.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace zorn::sim {

namespace {

// What a request meets while another process holds the emulator's state.
#ifdef _WIN32
constexpr uint32_t kOsErrorBusy = 170; // ERROR_BUSY
#else
constexpr uint32_t kOsErrorBusy = 16; // EBUSY
#endif

// bAnswered false marks a request the device never answered; the host sees only dwError.
EmuReply osFailure(uint32_t dwError) {
    EmuReply reply;
    reply.bAnswered = false;
    reply.dwOsError = dwError;
    return reply;
}

// True when a record holds the same command block, lengths and session as the request; Record then
// counts the request as another try of that record.
bool sameRequest(const CommandRecord& record, const EmuRequest& request, uint32_t nSession) {
    return record.nSession == nSession && record.nBlockLength == request.nBlockLength &&
           record.bOut == request.bOut && record.dwLength == request.dwLength &&
           record.dwTimeoutSeconds == request.dwTimeoutSeconds &&
           std::memcmp(record.block.data(), request.pBlock, request.nBlockLength) == 0;
}

} // namespace

// The serial number is cut to 16 characters, and an unknown chip number falls back to the default
// chip.
VirtualEmulator::VirtualEmulator(const EmulatorConfig& config, TargetCpuFactory makeCpu)
    : m_makeCpu(std::move(makeCpu)), m_szSerial(config.szSerial.substr(0, 16)),
      m_nEnumerationsAway(config.nEnumerationsAway),
      m_dwLockWaitMilliseconds(config.dwLockWaitMilliseconds) {
    const SimChip* pChip = FindChip(config.nChip);
    m_pState =
        std::make_unique<EmulatorState>(pChip ? *pChip : *FindChip(kDefaultChipType), m_makeCpu);
    m_pState->bFirmware = config.bFirmware;
    m_pState->run.SetPacing(config.pacing);
}

VirtualEmulator::~VirtualEmulator() {
    std::string szError;
    std::lock_guard lock(m_mutex);
    if (m_nHolds > 0) {
        // However deeply holds are nested, a run hold included, the count is forced to one so that
        // this single release saves unsaved changes and unlocks.
        m_nHolds = 1;
        ReleaseLocked(szError);
    }
}

bool VirtualEmulator::OnBus() const {
    std::lock_guard lock(m_mutex);
    return m_bus.bOnBus;
}

bool VirtualEmulator::AnswerEnumeration() {
    std::lock_guard lock(m_mutex);
    ++m_counters.nEnumerations;
    std::string szError;
    if (!HoldLocked(szError)) {
        return false; // another process has it: not for this host now
    }
    // The answer is taken before the state moves on. Example with nEnumerationsAway 2 after a
    // restart: the first two enumerations are not listed and count nAwayCount down to 0; the third
    // is listed and brings the device back with a new session. A vanished device stays unlisted
    // until Reappear.
    const bool bListed = m_bus.bOnBus || (!m_bVanished && m_bus.nAwayCount == 0);
    if (!m_bus.bOnBus && !m_bVanished) {
        if (m_bus.nAwayCount > 0) {
            --m_bus.nAwayCount;
        } else {
            // Back from the restart: a new device, running whatever the boot loader started.
            m_bus.bOnBus = true;
            ++m_nSession;
            ++m_counters.nSessions;
            m_pState->bFirmware = m_bus.bReturnWithFirmware;
        }
        m_bUnsaved = true;
    }
    ReleaseLocked(szError);
    return bListed;
}

bool VirtualEmulator::Connect(uint32_t& nSession) {
    std::lock_guard lock(m_mutex);
    std::string szError;
    if (!HoldLocked(szError)) {
        return false;
    }
    nSession = m_nSession;
    const bool bOnBus = m_bus.bOnBus;
    ReleaseLocked(szError);
    return bOnBus;
}

CommandRecord& VirtualEmulator::Record(const EmuRequest& request, uint32_t nSession) {
    ++m_counters.nTries;
    // A repeat of a command whose last try failed at the OS level adds a try to the same record,
    // so nCommands, and any fault tied to that command number, stays the same across retries.
    if (!m_log.empty() && m_log.back().bOsFailed && sameRequest(m_log.back(), request, nSession)) {
        ++m_log.back().nTries;
        return m_log.back();
    }
    if (m_log.size() == kLogCapacity) {
        m_log.pop_front();
    }
    CommandRecord& record = m_log.emplace_back();
    std::copy_n(request.pBlock, std::min<size_t>(request.nBlockLength, record.block.size()),
                record.block.begin());
    record.nBlockLength = request.nBlockLength;
    record.bOut = request.bOut;
    record.dwLength = request.dwLength;
    record.dwTimeoutSeconds = request.dwTimeoutSeconds;
    record.nSession = nSession;
    ++m_counters.nCommands;
    AppendToLogFile(record);
    return record;
}

EmuReply VirtualEmulator::Execute(const EmuRequest& request, uint32_t nSession) {
    // A missing or oversized command block is refused before the mutex is taken and before
    // anything is logged.
    if (!request.pBlock || request.nBlockLength == 0 || request.nBlockLength > 16) {
        return CheckCondition(kSenseIllegalRequest, kAscInvalidOpcode);
    }
    std::lock_guard lock(m_mutex);
    CommandRecord& record = Record(request, nSession);
    // Marked failed up front, so a try turned away by the lock or by an old session is folded into
    // this record when the host repeats it; ExecuteHeld clears the mark once the command reaches
    // the device.
    record.bOsFailed = true;
    std::string szError;
    if (!HoldLocked(szError)) {
        return osFailure(kOsErrorBusy);
    }
    EmuReply reply =
        nSession == m_nSession ? ExecuteHeld(request, record) : osFailure(kOsErrorDeviceGone);
    // Takes or drops the extra hold that keeps the lock while the target runs.
    FollowRun();
    // A change that could not be kept is lost: the command fails like a device that did not
    // answer (its retry starts again from the state that was kept).
    int nOsError = 0;
    // Only an answered reply is replaced; a reply that already failed keeps its own error.
    if (!ReleaseLocked(szError, &nOsError) && reply.bAnswered) {
        record.bOsFailed = true;
        reply = osFailure(uint32_t(nOsError));
    }
    return reply;
}

EmuReply VirtualEmulator::ExecuteHeld(const EmuRequest& request, CommandRecord& record) {
    // nCommands counts records, not tries, so it is the number of the command in this record.
    const uint64_t nCommand = m_counters.nCommands;
    if (!m_bus.bOnBus) {
        return osFailure(kOsErrorDeviceGone);
    }
    const Fault* pFault = m_faults.For(static_cast<uint32_t>(nCommand));
    // With nFailedTries 0 every try fails; otherwise tries fail while the record's count is at
    // most nFailedTries, and after that the command runs.
    if (pFault && pFault->kind == FaultKind::OsFailure &&
        (pFault->nFailedTries == 0 || record.nTries <= pFault->nFailedTries)) {
        return osFailure(pFault->dwOsError);
    }
    if (pFault && pFault->kind == FaultKind::Vanish) {
        LeaveBus(true);
        return osFailure(kOsErrorDeviceGone);
    }
    record.bOsFailed = false;
    // The bytes a short answer does not deliver are never written to the host's buffer.
    const bool bShort = pFault && pFault->kind == FaultKind::ShortAnswer && !request.bOut;
    std::vector<uint8_t> undelivered;
    if (bShort && request.dwLength > 0) {
        undelivered.assign(request.pData, request.pData + request.dwLength);
    }
    EmuReply reply;
    if (pFault && pFault->kind == FaultKind::ScsiStatus) {
        reply = CheckCondition(pFault->nSenseKey, pFault->nAsc, pFault->nAscq);
        reply.nScsiStatus = pFault->nScsiStatus;
    } else {
        reply = DecodeCommand(*m_pState, request);
        // Serial bytes are exchanged with the core only after a decoded command, never after a
        // faked status.
        m_serial.Exchange(*m_pState->pCpu);
    }
    if (pFault && pFault->kind == FaultKind::CorruptReadBack && !request.bOut &&
        reply.dwTransferred > 0) {
        request.pData[0] ^= 0xFF;
    }
    if (bShort) {
        reply.dwTransferred = std::min(reply.dwTransferred, pFault->nAnswerBytes);
        std::copy(undelivered.begin() + std::min<size_t>(reply.dwTransferred, undelivered.size()),
                  undelivered.end(), request.pData + reply.dwTransferred);
    }
    record.nScsiStatus = reply.nScsiStatus;
    // A command may ask the device to restart; it leaves the bus only after its reply has been
    // built.
    if (m_pState->bLeaveBus) {
        m_pState->bLeaveBus = false;
        LeaveBus(false);
    }
    // Changes the state reports are gathered here so that the release saves them; the state's flag
    // is reset for the next command.
    m_bUnsaved = m_bUnsaved || m_pState->bChanged;
    m_pState->bChanged = false;
    return reply;
}

void VirtualEmulator::LeaveBus(bool bForever) {
    m_bus.bOnBus = false;
    m_bus.nAwayCount = m_nEnumerationsAway;
    // The boot loader starts the firmware it was given; with nothing loaded it comes back as
    // it left.
    m_bus.bReturnWithFirmware = m_pState->bFirmware || !m_pState->images.Empty();
    m_bVanished = bForever;
    m_bUnsaved = true;
}

bool VirtualEmulator::SelectChip(const SimChip& chip, std::string& szError) {
    std::lock_guard lock(m_mutex);
    if (!HoldLocked(szError)) {
        return false;
    }
    auto pState = std::make_unique<EmulatorState>(chip, m_makeCpu);
    // Only the firmware flag and the pacing carry over; the rest of the state is built anew for
    // the new chip.
    pState->bFirmware = m_pState->bFirmware;
    pState->run.SetPacing(m_pState->run.GetPacing());
    m_pState = std::move(pState);
    m_bUnsaved = true;
    return ReleaseLocked(szError);
}

bool VirtualEmulator::LoadProgram(const std::vector<uint8_t>& image, std::string& szError) {
    std::lock_guard lock(m_mutex);
    if (!HoldLocked(szError)) {
        return false;
    }
    EmulatorState& state = *m_pState;
    if (image.size() > state.flash.Size()) {
        szError = "the program (" + std::to_string(image.size()) + " bytes) does not fit the " +
                  std::to_string(state.flash.Size()) + "-byte flash of " + state.pChip->szName;
        // The release's own error is dropped so that the size message reaches the caller.
        std::string szIgnored;
        ReleaseLocked(szIgnored);
        return false;
    }
    // The whole flash is erased before the image goes in at address 0; the reset and the halt then
    // leave the core stopped at the start of the new program.
    state.flash.Erase();
    state.flash.Program(0, image.data(), image.size());
    state.pCpu->Reset();
    state.run.Halt();
    m_bUnsaved = true;
    return ReleaseLocked(szError);
}

EmulatorStatus VirtualEmulator::Status() {
    std::lock_guard lock(m_mutex);
    std::string szError;
    const bool bHeld = HoldLocked(szError); // else what this process saw last
    const EmulatorState& state = *m_pState;
    EmulatorStatus status;
    status.pChip = state.pChip;
    status.bFirmware = state.bFirmware;
    status.bOnBus = m_bus.bOnBus;
    status.bRunning = state.run.IsRunning();
    status.wPc = state.pCpu->GetPc();
    for (int i = 0; i < 4; ++i) {
        status.options[i] = state.pCpu->ReadXdata(uint16_t(kRegOptionFirst + i));
    }
    // The CRC covers the flash's last checksum page: size / kChecksumPage - 1 is that page's
    // index.
    state.flash.Checksum(state.flash.Size() / NorFlash::kChecksumPage - 1, NorFlash::kChecksumPage,
                         status.wFlashCrc);
    for (const RunControl::Slot& slot : state.run.Slots()) {
        status.nBreakpoints += slot.bSet ? 1 : 0;
    }
    status.nSerialBytesSent = state.nSerialBytesSent;
    if (bHeld) {
        ReleaseLocked(szError);
    }
    return status;
}

void VirtualEmulator::SetSerialListener(SerialLine::Listener listener) {
    std::lock_guard lock(m_mutex);
    m_serial.SetListener(std::move(listener));
}

size_t VirtualEmulator::SendSerial(std::span<const uint8_t> bytes) {
    std::lock_guard lock(m_mutex);
    return m_serial.Send(bytes);
}

uint64_t VirtualEmulator::SerialBytesReceived() const {
    std::lock_guard lock(m_mutex);
    return m_serial.BytesReceived();
}

void VirtualEmulator::AddFault(const Fault& fault) {
    std::lock_guard lock(m_mutex);
    m_faults.Add(fault);
}

void VirtualEmulator::ClearFaults() {
    std::lock_guard lock(m_mutex);
    m_faults.Clear();
}

void VirtualEmulator::SetNeverHalted(bool bNeverHalted) {
    std::lock_guard lock(m_mutex);
    m_pState->bNeverHalted = bNeverHalted;
}

void VirtualEmulator::Vanish() {
    std::lock_guard lock(m_mutex);
    std::string szError;
    // The device leaves even without a hold; the change then lives only in memory until the next
    // hold loads the file over it.
    const bool bHeld = HoldLocked(szError);
    LeaveBus(true);
    if (bHeld) {
        ReleaseLocked(szError);
    }
}

void VirtualEmulator::Reappear() {
    std::lock_guard lock(m_mutex);
    std::string szError;
    const bool bHeld = HoldLocked(szError);
    if (m_bVanished) {
        m_bVanished = false;
        // With no enumerations left to wait, the next enumeration brings the device back.
        m_bus.nAwayCount = 0;
        m_bUnsaved = true;
    }
    if (bHeld) {
        ReleaseLocked(szError);
    }
}

std::vector<CommandRecord> VirtualEmulator::Log() const {
    std::lock_guard lock(m_mutex);
    return {m_log.begin(), m_log.end()};
}

void VirtualEmulator::ClearLog() {
    std::lock_guard lock(m_mutex);
    m_log.clear();
}

void VirtualEmulator::SetLogFile(std::string szPath) {
    std::lock_guard lock(m_mutex);
    m_szLogFile = std::move(szPath);
}

void VirtualEmulator::AppendToLogFile(const CommandRecord& record) const {
    if (m_szLogFile.empty()) {
        return;
    }
    // The file is opened and closed for each record, and one that cannot be opened is skipped.
    // Example line: block 12 00 00 00 24 00, in, 36 bytes gives "120000002400 in 36".
    std::FILE* pFile = std::fopen(m_szLogFile.c_str(), "a");
    if (!pFile) {
        return;
    }
    for (uint8_t n = 0; n < record.nBlockLength; ++n) {
        std::fprintf(pFile, "%02X", record.block[n]);
    }
    std::fprintf(pFile, " %s %u\n", record.bOut ? "out" : "in", unsigned(record.dwLength));
    std::fclose(pFile);
}

EmulatorCounters VirtualEmulator::Counters() const {
    std::lock_guard lock(m_mutex);
    return m_counters;
}

bool VirtualEmulator::AttachStateFile(const std::string& szPath, std::string& szError) {
    std::lock_guard lock(m_mutex);
    // The lock and the loaded state belong to the current path, so the path cannot change under a
    // hold.
    if (m_nHolds > 0) {
        szError = "the emulator's state is held";
        return false;
    }
    const std::string szPrevious = m_szStatePath;
    m_szStatePath = szPath;
    // Holding loads the new file's state; when the file is missing it marks the state unsaved so
    // that the release below creates the file. A failure keeps the previous path.
    if (!HoldLocked(szError)) {
        m_szStatePath = szPrevious;
        return false;
    }
    szError.clear();
    return ReleaseLocked(szError);
}

bool VirtualEmulator::Save(std::string& szError) {
    std::lock_guard lock(m_mutex);
    if (m_nHolds > 0) {
        return SaveLocked(szError);
    }
    if (!HoldLocked(szError)) {
        return false;
    }
    // Not held: the hold reloads the file, and marking it unsaved makes the release write it back
    // and count one more save.
    m_bUnsaved = true;
    return ReleaseLocked(szError);
}

std::string VirtualEmulator::StatePath() const {
    std::lock_guard lock(m_mutex);
    return m_szStatePath;
}

bool VirtualEmulator::Hold(std::string& szError) {
    std::lock_guard lock(m_mutex);
    return HoldLocked(szError);
}

bool VirtualEmulator::Release(std::string& szError) {
    std::lock_guard lock(m_mutex);
    return ReleaseLocked(szError);
}

void VirtualEmulator::ConnectionClosed() {
    std::lock_guard lock(m_mutex);
    // Drops the hold a running target kept, so a closed connection does not leave the file locked.
    if (m_bRunHold) {
        m_bRunHold = false;
        std::string szError;
        ReleaseLocked(szError);
    }
}

bool VirtualEmulator::HoldLocked(std::string& szError) {
    // Only the first hold touches the file; with no state path, holds are only counted.
    if (m_nHolds == 0 && !m_szStatePath.empty()) {
        if (!CheckStatePath(m_szStatePath, szError)) {
            szError = "virtual emulator state " + szError;
            return false;
        }
        if (!m_lock.Lock(m_szStatePath, m_dwLockWaitMilliseconds, szError)) {
            return false;
        }
        if (!LoadLocked(szError)) {
            szError = "virtual emulator state " + szError;
            // The lock is not kept on a file that could not be loaded.
            m_lock.Unlock();
            return false;
        }
    }
    ++m_nHolds;
    return true;
}

bool VirtualEmulator::ReleaseLocked(std::string& szError, int* pnOsError) {
    // A release without a hold does nothing, and an inner release only counts down.
    if (m_nHolds == 0 || --m_nHolds > 0) {
        return true;
    }
    const bool bSaved = !m_bUnsaved || SaveLocked(szError, pnOsError);
    // The lock goes even when the save fails; the unsaved state stays in memory, but the next hold
    // loads the file over it.
    m_lock.Unlock();
    return bSaved;
}

void VirtualEmulator::FollowRun() {
    const bool bRunning = m_pState->run.IsRunning();
    // While the target runs, one extra hold keeps the lock between commands so that no other
    // process loads a state that is still changing. It ends when a command finds the run stopped
    // or when the connection closes.
    if (bRunning && !m_bRunHold) {
        m_bRunHold = true;
        ++m_nHolds;
    } else if (!bRunning && m_bRunHold) {
        m_bRunHold = false;
        --m_nHolds; // the caller's own hold is still there and saves at its end
    }
}

// The file's state replaces the one in memory; a missing file is created from the one in memory
// at the next save.
bool VirtualEmulator::LoadLocked(std::string& szError) {
    std::vector<uint8_t> bytes;
    bool bMissing = false;
    if (!ReadStateFile(m_szStatePath, bytes, bMissing, szError)) {
        if (!bMissing) {
            return false;
        }
        szError.clear();
        // The first release creates the file from the state in memory.
        m_bUnsaved = true;
        return true;
    }
    BusState bus;
    auto pState = DecodeState(bytes, m_makeCpu, bus, szError);
    if (!pState) {
        szError = m_szStatePath + ": " + szError;
        return false;
    }
    // Pacing and bNeverHalted come from this process, not from the file.
    pState->run.SetPacing(m_pState->run.GetPacing());
    pState->bNeverHalted = m_pState->bNeverHalted;
    m_pState = std::move(pState);
    m_bus = bus;
    m_bUnsaved = false;
    return true;
}

bool VirtualEmulator::SaveLocked(std::string& szError, int* pnOsError) {
    // With no state file there is nothing to write, and the state counts as kept.
    if (m_szStatePath.empty()) {
        m_bUnsaved = false;
        return true;
    }
    if (!WriteStateFile(m_szStatePath, EncodeState(*m_pState, m_bus), szError, pnOsError)) {
        return false;
    }
    ++m_counters.nSaves;
    m_bUnsaved = false;
    return true;
}

} // namespace zorn::sim
