#include "VirtualEmulator.hpp"

#include "EmulatorCommands.hpp"
#include "StateFile.hpp"

#include <algorithm>
#include <cstring>

namespace zorn::sim {

namespace {

EmuReply osFailure(uint32_t dwError) {
    EmuReply reply;
    reply.bAnswered = false;
    reply.dwOsError = dwError;
    return reply;
}

bool sameRequest(const CommandRecord& record, const EmuRequest& request, uint32_t nSession) {
    return record.nSession == nSession && record.nBlockLength == request.nBlockLength &&
           record.bOut == request.bOut && record.dwLength == request.dwLength &&
           record.dwTimeoutSeconds == request.dwTimeoutSeconds &&
           std::memcmp(record.block.data(), request.pBlock, request.nBlockLength) == 0;
}

} // namespace

VirtualEmulator::VirtualEmulator(const EmulatorConfig& config, TargetCpuFactory makeCpu)
    : m_makeCpu(std::move(makeCpu)), m_szSerial(config.szSerial.substr(0, 16)),
      m_nEnumerationsAway(config.nEnumerationsAway) {
    const SimChip* pChip = FindChip(config.nChip);
    m_pState =
        std::make_unique<EmulatorState>(pChip ? *pChip : *FindChip(kDefaultChipType), m_makeCpu);
    m_pState->bFirmware = config.bFirmware;
    m_pState->run.SetPacing(config.pacing);
}

VirtualEmulator::~VirtualEmulator() {
    std::string szError;
    std::lock_guard lock(m_mutex);
    if (m_bUnsaved) {
        SaveLocked(szError);
    }
}

bool VirtualEmulator::AnswerEnumeration() {
    std::lock_guard lock(m_mutex);
    ++m_counters.nEnumerations;
    if (m_bus.bOnBus) {
        return true;
    }
    if (m_bVanished) {
        return false;
    }
    if (m_bus.nAwayCount > 0) {
        --m_bus.nAwayCount;
        m_bUnsaved = true;
        SaveIfChanged();
        return false;
    }
    // Back from the restart: a new device, running whatever the boot loader started.
    m_bus.bOnBus = true;
    ++m_nSession;
    ++m_counters.nSessions;
    m_pState->bFirmware = m_bus.bReturnWithFirmware;
    m_bUnsaved = true;
    SaveIfChanged();
    return true;
}

bool VirtualEmulator::Connect(uint32_t& nSession) {
    std::lock_guard lock(m_mutex);
    nSession = m_nSession;
    return m_bus.bOnBus;
}

CommandRecord& VirtualEmulator::Record(const EmuRequest& request, uint32_t nSession) {
    ++m_counters.nTries;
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
    return record;
}

EmuReply VirtualEmulator::Execute(const EmuRequest& request, uint32_t nSession) {
    if (!request.pBlock || request.nBlockLength == 0 || request.nBlockLength > 16) {
        return CheckCondition(kSenseIllegalRequest, kAscInvalidOpcode);
    }
    std::lock_guard lock(m_mutex);
    CommandRecord& record = Record(request, nSession);
    const uint64_t nCommand = m_counters.nCommands;
    record.bOsFailed = true;
    if (!m_bus.bOnBus || nSession != m_nSession) {
        return osFailure(kOsErrorDeviceGone);
    }
    const Fault* pFault = m_faults.For(static_cast<uint32_t>(nCommand));
    if (pFault && pFault->kind == FaultKind::OsFailure &&
        (pFault->nFailedTries == 0 || record.nTries <= pFault->nFailedTries)) {
        return osFailure(pFault->dwOsError);
    }
    if (pFault && pFault->kind == FaultKind::Vanish) {
        LeaveBus(true);
        return osFailure(kOsErrorDeviceGone);
    }
    record.bOsFailed = false;
    EmuReply reply;
    if (pFault && pFault->kind == FaultKind::ScsiStatus) {
        reply = CheckCondition(pFault->nSenseKey, pFault->nAsc, pFault->nAscq);
        reply.nScsiStatus = pFault->nScsiStatus;
    } else {
        reply = DecodeCommand(*m_pState, request);
        m_serial.Exchange(*m_pState->pCpu);
    }
    if (pFault && pFault->kind == FaultKind::CorruptReadBack && !request.bOut &&
        reply.dwTransferred > 0) {
        request.pData[0] ^= 0xFF;
    }
    record.nScsiStatus = reply.nScsiStatus;
    if (m_pState->bLeaveBus) {
        m_pState->bLeaveBus = false;
        LeaveBus(false);
    }
    m_bUnsaved = m_bUnsaved || m_pState->bChanged;
    m_pState->bChanged = false;
    SaveIfChanged();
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

void VirtualEmulator::SelectChip(const SimChip& chip) {
    std::lock_guard lock(m_mutex);
    auto pState = std::make_unique<EmulatorState>(chip, m_makeCpu);
    pState->bFirmware = m_pState->bFirmware;
    pState->run.SetPacing(m_pState->run.GetPacing());
    m_pState = std::move(pState);
    m_bUnsaved = true;
    SaveIfChanged();
}

bool VirtualEmulator::LoadProgram(const std::vector<uint8_t>& image, std::string& szError) {
    std::lock_guard lock(m_mutex);
    EmulatorState& state = *m_pState;
    if (image.size() > state.flash.Size()) {
        szError = "the program (" + std::to_string(image.size()) + " bytes) does not fit the " +
                  std::to_string(state.flash.Size()) + "-byte flash of " + state.pChip->szName;
        return false;
    }
    state.flash.Erase();
    state.flash.Program(0, image.data(), image.size());
    state.pCpu->Reset();
    state.run.Halt();
    m_bUnsaved = true;
    SaveIfChanged();
    return true;
}

EmulatorStatus VirtualEmulator::Status() const {
    std::lock_guard lock(m_mutex);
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
    state.flash.Checksum(state.flash.Size() / NorFlash::kChecksumPage - 1, NorFlash::kChecksumPage,
                        status.wFlashCrc);
    for (const RunControl::Slot& slot : state.run.Slots()) {
        status.nBreakpoints += slot.bSet ? 1 : 0;
    }
    status.nSerialBytesSent = state.nSerialBytesSent;
    return status;
}

void VirtualEmulator::SetSerialListener(SerialLine::Listener listener) {
    std::lock_guard lock(m_mutex);
    m_serial.SetListener(std::move(listener));
}

void VirtualEmulator::SendSerial(std::span<const uint8_t> bytes) {
    std::lock_guard lock(m_mutex);
    m_serial.Send(bytes);
}

uint64_t VirtualEmulator::SerialBytesReceived() const {
    std::lock_guard lock(m_mutex);
    return m_serial.BytesReceived();
}

void VirtualEmulator::AddFault(const Fault& fault) {
    std::lock_guard lock(m_mutex);
    m_faults.Add(fault);
}

void VirtualEmulator::SetNeverHalted(bool bNeverHalted) {
    std::lock_guard lock(m_mutex);
    m_pState->bNeverHalted = bNeverHalted;
}

void VirtualEmulator::Vanish() {
    std::lock_guard lock(m_mutex);
    LeaveBus(true);
}

void VirtualEmulator::Reappear() {
    std::lock_guard lock(m_mutex);
    if (m_bVanished) {
        m_bVanished = false;
        m_bus.nAwayCount = 0;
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

EmulatorCounters VirtualEmulator::Counters() const {
    std::lock_guard lock(m_mutex);
    return m_counters;
}

bool VirtualEmulator::AttachStateFile(const std::string& szPath, std::string& szError) {
    std::lock_guard lock(m_mutex);
    std::vector<uint8_t> bytes;
    bool bMissing = false;
    if (ReadStateFile(szPath, bytes, bMissing, szError)) {
        BusState bus;
        auto pState = DecodeState(bytes, m_makeCpu, bus, szError);
        if (!pState) {
            szError = szPath + ": " + szError;
            return false;
        }
        pState->run.SetPacing(m_pState->run.GetPacing());
        m_pState = std::move(pState);
        m_bus = bus;
        m_bUnsaved = false;
    } else if (!bMissing) {
        return false;
    } else {
        m_bUnsaved = true; // a new file starts with the current state
    }
    m_szStatePath = szPath;
    szError.clear();
    SaveIfChanged();
    return true;
}

bool VirtualEmulator::Save(std::string& szError) {
    std::lock_guard lock(m_mutex);
    return SaveLocked(szError);
}

std::string VirtualEmulator::StatePath() const {
    std::lock_guard lock(m_mutex);
    return m_szStatePath;
}

// Saves after changes while the target is stopped; a running target is saved when it stops or
// when the emulator goes away, not at every poll.
void VirtualEmulator::SaveIfChanged() {
    if (m_bUnsaved && !m_pState->run.IsRunning()) {
        std::string szError;
        SaveLocked(szError);
    }
}

bool VirtualEmulator::SaveLocked(std::string& szError) {
    if (m_szStatePath.empty()) {
        return true;
    }
    if (!WriteStateFile(m_szStatePath, EncodeState(*m_pState, m_bus), szError)) {
        return false;
    }
    m_bUnsaved = false;
    return true;
}

} // namespace zorn::sim
