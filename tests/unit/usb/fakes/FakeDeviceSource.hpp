/*
 * FakeDeviceSource keeps a list of candidate records and a FakeBackend keyed by device path;
 * Attach fills both and Detach empties both. Each CreateEnumerator call copies the current
 * candidates, so later changes do not reach an enumerator already made. Opening a path through the
 * backend yields a FakeChannel that shares that path's FakeDisk. A test therefore keeps the disk
 * pointer returned by Attach, uses it to script failures, status, sense and replies, and reads
 * back every logged request.
 */
#pragma once
// A scriptable device source: candidate records handed to the unchanged agent, and disks behind
// a recording transport that answer INQUIRY with the emulator's signature.

#include "DeviceSource.hpp"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zorn::testing {

// One executed request as the channel saw it; dataOut is filled only for data-out requests with a
// nonzero length.
struct RecordedRequest {
    std::vector<uint8_t> block;
    usb::DataDirection direction;
    uint32_t dwLength;
    uint32_t dwTimeoutSeconds;
    std::vector<uint8_t> dataOut;
};

struct FakeDisk {
    bool bOpenFails = false;
    bool bSignature = true;
    int nFailCalls = 0; // OS failures before the next success; -1: every call fails
    uint32_t dwOsError = 31;
    uint8_t nStatus = 0;
    // Copied into every completed outcome that is not a scripted attention.
    uint8_t sense[usb::kSenseBufferLength] = {};
    int nAttentions = 0; // completed calls answered with UNIT ATTENTION before the normal answer
    std::vector<uint8_t> reply; // data-in bytes of the next commands
    // Counts successful opens through FakeBackend only.
    int nOpens = 0;
    std::vector<RecordedRequest> log;

    // Requests other than INQUIRY.
    std::vector<RecordedRequest> Commands() const {
        std::vector<RecordedRequest> commands;
        for (const RecordedRequest& request : log) {
            // Filters by block length only, so every six-byte block is treated as INQUIRY here.
            if (request.block.size() != 6) {
                commands.push_back(request);
            }
        }
        return commands;
    }
};

class FakeChannel final : public usb::ScsiChannel {
public:
    explicit FakeChannel(std::shared_ptr<FakeDisk> pDisk) : m_pDisk(std::move(pDisk)) {}

    usb::ScsiOutcome Execute(const usb::ScsiRequest& request) override {
        FakeDisk& disk = *m_pDisk;
        // The request is logged before any failure is decided, so failed calls appear in the log
        // too.
        RecordedRequest record{{request.pBlock, request.pBlock + request.nBlockLength},
                               request.direction,
                               request.dwLength,
                               request.dwTimeoutSeconds,
                               {}};
        if (request.direction == usb::DataDirection::Out && request.dwLength) {
            record.dataOut.assign(request.pBuffer, request.pBuffer + request.dwLength);
        }
        disk.log.push_back(record);

        usb::ScsiOutcome outcome;
        // A positive count runs down: with 2, the first two calls fail and the third goes on. -1
        // never runs down.
        if (disk.nFailCalls != 0) {
            if (disk.nFailCalls > 0) {
                --disk.nFailCalls;
            }
            outcome.dwOsError = disk.dwOsError;
            return outcome;
        }
        outcome.bCompleted = true;
        if (disk.nAttentions > 0) {
            --disk.nAttentions;
            // CHECK CONDITION with fixed-format sense, key 0x06 (UNIT ATTENTION); no data is
            // transferred.
            outcome.nScsiStatus = 2;
            outcome.sense[0] = 0x70;
            outcome.sense[2] = 0x06;
            outcome.sense[12] = 0x29;
            return outcome;
        }
        outcome.nScsiStatus = disk.nStatus;
        std::memcpy(outcome.sense, disk.sense, sizeof outcome.sense);
        if (request.direction == usb::DataDirection::In) {
            std::vector<uint8_t> answer = disk.reply;
            // 0x12 is the INQUIRY opcode. Its answer replaces disk.reply with 50 zero bytes,
            // holding the 8 signature bytes at offset 36 only when bSignature is set.
            if (request.pBlock[0] == 0x12) {
                answer.assign(50, 0);
                if (disk.bSignature) {
                    std::memcpy(answer.data() + 36, "HX-PROD.", 8);
                }
            }
            // Transfers the smaller of the requested length and the answer. A 36-byte INQUIRY gets
            // bytes 0..35 of the 50, so it never sees the signature.
            outcome.dwTransferred =
                std::min<uint32_t>(request.dwLength, static_cast<uint32_t>(answer.size()));
            if (outcome.dwTransferred != 0) {
                std::memcpy(request.pBuffer, answer.data(), outcome.dwTransferred);
            }
        } else {
            // Data-out and no-data requests report the full requested length as transferred.
            outcome.dwTransferred = request.dwLength;
        }
        return outcome;
    }

private:
    std::shared_ptr<FakeDisk> m_pDisk;
};

class FakeBackend final : public usb::ScsiBackend {
public:
    std::unique_ptr<usb::ScsiChannel> Open(const std::string& szPath,
                                           uint32_t& dwOsError) override {
        auto it = disks.find(szPath);
        // Unknown paths and disks marked bOpenFails both fail with OS error 2, and neither counts
        // an open.
        if (it == disks.end() || it->second->bOpenFails) {
            dwOsError = 2;
            return nullptr;
        }
        ++it->second->nOpens;
        // The channel shares ownership of the disk, so it keeps working after Detach drops the map
        // entry.
        return std::make_unique<FakeChannel>(it->second);
    }

    std::map<std::string, std::shared_ptr<FakeDisk>> disks;
};

class FakeEnumerator final : public usb::C_VLUsbDeviceEnumerator {
public:
    FakeEnumerator(const usb::tagVLSearchRequest& request,
                   std::vector<usb::C_VLUsbDeviceInfo> candidates, bool bBeginFails)
        : C_VLUsbDeviceEnumerator(request), m_candidates(std::move(candidates)),
          m_bBeginFails(bBeginFails) {}

    bool Begin() override { return !m_bBeginFails; }
    // Hands out fresh records from NewInfo in candidate order, copying serial, path, hardware id,
    // VID and PID only; nullptr marks the end.
    std::unique_ptr<usb::C_VLUsbDeviceInfo> Next() override {
        if (m_nNext >= m_candidates.size()) {
            return nullptr;
        }
        auto pInfo = NewInfo();
        const usb::C_VLUsbDeviceInfo& candidate = m_candidates[m_nNext++];
        pInfo->SetSerialNumber(candidate.szSerialNumber);
        pInfo->SetDevicePath(candidate.szDevicePath);
        pInfo->SetHardwareId(candidate.szHardwareId);
        pInfo->wVid = candidate.wVid;
        pInfo->wPid = candidate.wPid;
        return pInfo;
    }
    // Reports 1 whatever was enumerated.
    int32_t End() override { return 1; }

private:
    std::vector<usb::C_VLUsbDeviceInfo> m_candidates;
    bool m_bBeginFails;
    size_t m_nNext = 0;
};

// The default hardware id for Attach; it ends right after the product part, with no revision.
constexpr const char* kEmulatorHardwareId = "USBSTOR\\DiskHELIXON_USB-MSDC_DISK_A_";

class FakeDeviceSource final : public usb::DeviceSource {
public:
    // Adds an emulator disk (or any disk with another hardware id) at `szPath`.
    std::shared_ptr<FakeDisk> Attach(const std::string& szSerial, const std::string& szPath,
                                     const std::string& szHardwareId = kEmulatorHardwareId) {
        usb::C_VLUsbDeviceInfo info;
        info.SetSerialNumber(szSerial);
        info.SetDevicePath(szPath);
        info.SetHardwareId(szHardwareId);
        candidates.push_back(info);
        auto pDisk = std::make_shared<FakeDisk>();
        // Attaching the same path twice replaces its disk but leaves two candidates for it.
        m_pBackend->disks[szPath] = pDisk;
        return pDisk;
    }
    void Detach(const std::string& szPath) {
        // Removes every candidate with this path, duplicates included.
        std::erase_if(candidates, [&](const usb::C_VLUsbDeviceInfo& info) {
            return info.szDevicePath == szPath;
        });
        m_pBackend->disks.erase(szPath);
    }

    std::unique_ptr<usb::C_VLUsbDeviceEnumerator>
    CreateEnumerator(const usb::tagVLSearchRequest& request) override {
        // Kept so tests can check the search the agent asked for.
        lastRequest = request;
        // Candidates and bBeginFails are copied now, so this enumerator keeps a snapshot.
        return std::make_unique<FakeEnumerator>(request, candidates, bBeginFails);
    }
    std::shared_ptr<usb::ScsiBackend> Backend() override { return m_pBackend; }

    std::vector<usb::C_VLUsbDeviceInfo> candidates;
    bool bBeginFails = false;
    usb::tagVLSearchRequest lastRequest;

private:
    std::shared_ptr<FakeBackend> m_pBackend = std::make_shared<FakeBackend>();
};

} // namespace zorn::testing
