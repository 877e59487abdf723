#pragma once
// Byte buffers that are filled right after they grow.
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#include <vector>

namespace pkzip {

// Leaves new elements uninitialised: buffers that are filled right away need no zeroing.
template <class T>
struct NoInitAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = NoInitAllocator<U>;
    };
    NoInitAllocator() = default;
    template <class U>
    NoInitAllocator(const NoInitAllocator<U>&) noexcept
    {}
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
using Bytes = std::vector<uint8_t, NoInitAllocator<uint8_t>>;

}  // namespace pkzip
