// Holders for the program's one-of-a-kind objects.
//
// BackendSlot: the backend a platform layer uses, made on first use unless a
// test installed another one first.
// WindowSlot: a window that a lower layer must call: the installed window
// while it lives, otherwise a stand-in that does nothing.
#pragma once

#include <memory>
#include <utility>

namespace melvora {

template <typename T>
class BackendSlot {
public:
    template <typename Make>
    T& get(Make&& make)
    {
        if (!p_) p_ = make();
        return *p_;
    }
    // Installs `next` and hands back what was there.
    std::unique_ptr<T> replace(std::unique_ptr<T> next)
    {
        std::swap(p_, next);
        return next;
    }
private:
    std::unique_ptr<T> p_;
};

template <typename T>
class WindowSlot {
public:
    // The installed window, else the stand-in (made on first use).
    T& get()
    {
        if (installed_) return *installed_;
        if (!standIn_) standIn_ = std::make_unique<T>();
        return *standIn_;
    }
    // The installed window; when there is none and the program said how to
    // create it, it is created first (it installs itself). Else the stand-in.
    T& load()
    {
        if (!installed_ && create_) create_();
        return get();
    }
    bool loaded() const { return installed_ != nullptr; }
    void install(T* window) { installed_ = window; }
    // A window going away uninstalls itself.
    void forget(T* window) { if (installed_ == window) installed_ = nullptr; }
    // How load() creates the window: set once by the program, which knows
    // every window (the windows live in layers above their callers).
    void setCreator(void (*create)()) { create_ = create; }
    // A fresh stand-in and no creator (tests).
    void reset() { standIn_ = std::make_unique<T>(); installed_ = nullptr; create_ = nullptr; }
private:
    T* installed_ = nullptr;
    std::unique_ptr<T> standIn_;
    void (*create_)() = nullptr;
};

} // namespace melvora
