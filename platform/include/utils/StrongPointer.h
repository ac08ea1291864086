// sp<T>: a strong reference to a reference-counted object. Every sp that
// points at an object holds one strong count on it and drops it when it is
// reset, reassigned or destroyed.
#pragma once

#include <cstddef>
#include <utility>

namespace android {

template <typename T>
class sp {
public:
    sp() = default;
    sp(std::nullptr_t) {}
    sp(T* other) : m_ptr(other) { acquire(); }
    sp(const sp<T>& other) : m_ptr(other.m_ptr) { acquire(); }
    sp(sp<T>&& other) noexcept : m_ptr(other.m_ptr) { other.m_ptr = nullptr; }
    template <typename U>
    sp(const sp<U>& other) : m_ptr(other.get()) { acquire(); }
    template <typename U>
    sp(sp<U>&& other) noexcept : m_ptr(other.release_()) {}
    ~sp() { clear(); }

    template <typename... Args>
    static sp<T> make(Args&&... args) { return sp<T>(new T(std::forward<Args>(args)...)); }

    sp& operator=(const sp<T>& other) { sp<T>(other).swap(*this); return *this; }
    sp& operator=(sp<T>&& other) noexcept { sp<T>(std::move(other)).swap(*this); return *this; }
    sp& operator=(T* other) { sp<T>(other).swap(*this); return *this; }
    sp& operator=(std::nullptr_t) { clear(); return *this; }

    void clear() {
        T* p = m_ptr;
        m_ptr = nullptr;
        if (p) p->decStrong(this);
    }

    T& operator*() const { return *m_ptr; }
    T* operator->() const { return m_ptr; }
    T* get() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }

    // For the converting move only: hands the pointer over without a count change.
    T* release_() noexcept { T* p = m_ptr; m_ptr = nullptr; return p; }

private:
    void acquire() { if (m_ptr) m_ptr->incStrong(this); }
    void swap(sp<T>& other) noexcept { std::swap(m_ptr, other.m_ptr); }

    T* m_ptr = nullptr;
};

template <typename T, typename U>
bool operator==(const sp<T>& a, const sp<U>& b) { return a.get() == b.get(); }
template <typename T, typename U>
bool operator!=(const sp<T>& a, const sp<U>& b) { return a.get() != b.get(); }
template <typename T>
bool operator==(const sp<T>& a, std::nullptr_t) { return a.get() == nullptr; }
template <typename T>
bool operator!=(const sp<T>& a, std::nullptr_t) { return a.get() != nullptr; }

}  // namespace android
