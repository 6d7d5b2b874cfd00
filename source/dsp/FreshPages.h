#pragma once

#include <cstddef>
#include <new>
#include <sys/mman.h>
#include <utility>

namespace vt
{
// An allocator for large buffers that start silent: each allocation is its own
// anonymous mapping, whose pages the kernel gives as zeros when first touched.
// A value-initialised element is left as the kernel gave it, so a new buffer
// costs nothing until used, and the pages a run never reaches cost nothing at all.
template <typename T> struct FreshPagesAllocator
{
    using value_type = T;

    FreshPagesAllocator() = default;
    template <typename U> FreshPagesAllocator (const FreshPagesAllocator<U>&) noexcept {}

    T* allocate (std::size_t count)
    {
        auto* pages = ::mmap (nullptr, count * sizeof (T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (pages == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T*> (pages);
    }

    void deallocate (T* pages, std::size_t count) noexcept { ::munmap (pages, count * sizeof (T)); }

    // Value-initialisation: the fresh page already holds the zero it would write.
    template <typename U> void construct (U*) noexcept {}
    template <typename U, typename... Args> void construct (U* place, Args&&... args)
    {
        ::new ((void*) place) U (std::forward<Args> (args)...);
    }

    template <typename U> bool operator== (const FreshPagesAllocator<U>&) const noexcept { return true; }
    template <typename U> bool operator!= (const FreshPagesAllocator<U>&) const noexcept { return false; }
};
} // namespace vt
