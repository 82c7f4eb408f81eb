/*
 * Keeps the list of accepted emulators as contexts, each with a device reference and a presence
 * flag. Enumerate marks every context absent and walks the enumerator. For each record, Visit
 * either rechecks the device already listed under that serial or opens and identifies a new one.
 * Enumerate then purges the contexts that were not seen. Indices are list positions, so they shift
 * after a purge, and a changed request empties the list first.
 */
#include "VLUsbDeviceAgent.hpp"

#include "VLLocks.hpp"
#include "VLMassStorageDevice.hpp"
#include "VLResult.hpp"

#include <cctype>
#include <new>

namespace zorn::usb {

// Different lengths never match.
bool SameSerial(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

C_VLUsbDeviceAgent::~C_VLUsbDeviceAgent() {
    ReleaseAll();
}

// Takes no lock, because its callers already hold the agent lock.
bool C_VLUsbDeviceAgent::IsValidIndex(int32_t nIndex) const {
    return nIndex >= 0 && static_cast<size_t>(nIndex) < m_contexts.size();
}

int32_t C_VLUsbDeviceAgent::GetCount() {
    C_VLUsbDeviceAgentThreadLock lock;
    return static_cast<int32_t>(m_contexts.size());
}

const C_VLUsbDeviceInfo* C_VLUsbDeviceAgent::GetDeviceInfo(int32_t nIndex) {
    C_VLUsbDeviceAgentThreadLock lock;
    return IsValidIndex(nIndex) ? m_contexts[nIndex].pDevice->GetDeviceInfo() : nullptr;
}

int32_t C_VLUsbDeviceAgent::FindBySerial(const char* szSerial) {
    C_VLUsbDeviceAgentThreadLock lock;
    if (!szSerial) {
        return -1;
    }
    for (size_t i = 0; i < m_contexts.size(); ++i) {
        if (SameSerial(m_contexts[i].pDevice->GetDeviceInfo()->szSerialNumber, szSerial)) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// Runs inside Enumerate's lock hold, so it takes none itself.
int32_t C_VLUsbDeviceAgent::FindLastBySerial(const std::string& szSerial) const {
    for (size_t i = m_contexts.size(); i-- > 0;) {
        if (SameSerial(m_contexts[i].pDevice->GetDeviceInfo()->szSerialNumber, szSerial)) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

// With bOpen the device is opened again, and Open first closes any channel it has. In either case
// the caller receives one added reference to release.
int32_t C_VLUsbDeviceAgent::OpenDevice(int32_t nIndex, bool bOpen, I_VLUsbDevice** ppDevice) {
    C_VLUsbDeviceAgentThreadLock lock;
    if (!IsValidIndex(nIndex) || !ppDevice) {
        return kResultInvalidArgument;
    }
    I_VLUsbDevice* pDevice = m_contexts[nIndex].pDevice.Get();
    if (bOpen) {
        const int32_t nResult = pDevice->Open();
        if (nResult != kResultOk) {
            return nResult;
        }
    }
    pDevice->AddRef();
    *ppDevice = pDevice;
    return kResultOk;
}

// Clearing drops the list's references; a device also held by a slot stays alive until that slot
// releases it.
void C_VLUsbDeviceAgent::ReleaseAll() {
    C_VLUsbDeviceAgentThreadLock lock;
    m_contexts.clear();
}

void C_VLUsbDeviceAgent::PurgeAbsent() {
    C_VLUsbDeviceAgentThreadLock lock;
    // Walks backwards, so each erase shifts only entries already checked.
    for (size_t i = m_contexts.size(); i-- > 0;) {
        if (!m_contexts[i].bPresent) {
            m_contexts.erase(m_contexts.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void C_VLUsbDeviceAgent::Visit(const C_VLUsbDeviceInfo& info, I_VLDeviceIdentifier& identifier) {
    I_VLUsbDeviceInternal* pCreated = CreateDevice(info);
    if (!pCreated) {
        return;
    }
    // Our one reference to the new device, dropped on every path unless the list takes it.
    VLRef<I_VLUsbDevice> pNew = VLRef<I_VLUsbDevice>::Adopt(pCreated->GetOuter());

    // For a serial already listed, the existing device is kept and the new one is released with
    // pNew. A second device with the same serial in one pass finds the first one and is not added.
    const int32_t nKnown = FindLastBySerial(pNew->GetDeviceInfo()->szSerialNumber);
    if (nKnown >= 0) {
        tagVLUsbDeviceContext& context = m_contexts[nKnown];
        void* pInterface = nullptr;
        if (context.pDevice->QueryInterface(kIdInternal, &pInterface) != kQueryOk) {
            return;
        }
        auto& known = *static_cast<I_VLUsbDeviceInternal*>(pInterface);
        // A device that is still open counts as present without a new check. A closed one must
        // reopen and pass the identifier, otherwise PurgeAbsent removes it.
        if (known.IsOpen() || (known.Open() == kResultOk && identifier.Accept(known))) {
            context.bPresent = 1;
        }
        return;
    }

    if (pCreated->Open() != kResultOk) {
        return;
    }
    pNew->SetLogMode(m_nLogMode, m_szLogFolder.c_str());
    // A rejected device is released with pNew.
    if (identifier.Accept(*pCreated)) {
        m_contexts.push_back({std::move(pNew), 1});
    }
}

int32_t C_VLUsbDeviceAgent::Enumerate(const tagVLSearchRequest& request) {
    C_VLUsbDeviceAgentThreadLock lock;
    // The first request, or a changed one, starts from an empty list.
    if (!m_lastRequest || !(*m_lastRequest == request)) {
        ReleaseAll();
    }
    std::unique_ptr<C_VLUsbDeviceEnumerator> pEnumerator = CreateEnumerator(request);
    if (!pEnumerator) {
        return kResultNoEnumerator;
    }
    std::unique_ptr<I_VLDeviceIdentifier> pIdentifier = CreateIdentifier(request);
    if (!pIdentifier) {
        return kResultInvalidArgument;
    }
    // A failed start empties the list, because no device can be confirmed.
    if (!pEnumerator->Begin()) {
        ReleaseAll();
        return kResultNoInterface;
    }
    for (tagVLUsbDeviceContext& context : m_contexts) {
        context.bPresent = 0;
    }
    while (std::unique_ptr<C_VLUsbDeviceInfo> pInfo = pEnumerator->Next()) {
        Visit(*pInfo, *pIdentifier);
    }
    pEnumerator->End();
    const int32_t nStatus = pEnumerator->GetStatus();
    // Removing absent entries shifts later indices.
    PurgeAbsent();
    m_lastRequest = request;
    return nStatus;
}

std::unique_ptr<C_VLUsbDeviceEnumerator>
C_VLMassStorageDeviceAgent::CreateEnumerator(const tagVLSearchRequest& request) {
    return m_pSource ? m_pSource->CreateEnumerator(request) : nullptr;
}

std::unique_ptr<I_VLDeviceIdentifier>
C_VLMassStorageDeviceAgent::CreateIdentifier(const tagVLSearchRequest& request) {
    return std::make_unique<C_VLMassStorageDeviceIdentifier>(request);
}

// Null on allocation failure, which Visit skips.
I_VLUsbDeviceInternal* C_VLMassStorageDeviceAgent::CreateDevice(const C_VLUsbDeviceInfo& info) {
    return new (std::nothrow) C_VLMassStorageDevice(info, m_pSource->Backend());
}

} // namespace zorn::usb
