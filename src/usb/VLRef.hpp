#pragma once
// Holds one counted reference to an object with AddRef/Release, so that every path that drops a
// device object also releases it.

#include <utility>

namespace zorn::usb {

template <typename T> class VLRef {
public:
    VLRef() = default;
    // Takes over a reference the caller already owns.
    static VLRef Adopt(T* p) {
        VLRef ref;
        ref.m_p = p;
        return ref;
    }
    // Adds a reference of its own.
    static VLRef Share(T* p) {
        if (p) {
            p->AddRef();
        }
        return Adopt(p);
    }
    VLRef(const VLRef& other) : m_p(other.m_p) {
        if (m_p) {
            m_p->AddRef();
        }
    }
    VLRef(VLRef&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    VLRef& operator=(VLRef other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~VLRef() { Reset(); }

    void Reset() {
        if (T* p = std::exchange(m_p, nullptr)) {
            p->Release();
        }
    }
    // Hands the reference to the caller.
    T* Detach() { return std::exchange(m_p, nullptr); }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

} // namespace zorn::usb
