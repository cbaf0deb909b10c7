// Holders for the program's one-of-a-kind objects.
//
// BackendSlot: the backend a platform layer uses, made on first use unless a
// test installed another one first.
// WindowSlot: a window's song-facing object: the installed window while it
// lives, otherwise a window-less stand-in made on first use.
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
    T& get()
    {
        if (installed_) return *installed_;
        if (!standIn_) standIn_ = std::make_unique<T>();
        return *standIn_;
    }
    void install(T* window) { installed_ = window; }
    // A window going away uninstalls itself.
    void forget(T* window) { if (installed_ == window) installed_ = nullptr; }
    // A fresh stand-in (tests).
    void resetStandIn() { standIn_ = std::make_unique<T>(); }
private:
    T* installed_ = nullptr;
    std::unique_ptr<T> standIn_;
};

} // namespace melvora
