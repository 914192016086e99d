#include "Platform/Audio/BufferArena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#if defined(__SANITIZE_ADDRESS__)
#define VANTUNE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTUNE_ASAN 1
#endif
#endif

#if defined(VANTUNE_ASAN)
#include <sanitizer/asan_interface.h>
#define VANTUNE_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define VANTUNE_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define VANTUNE_POISON(address, size) ((void)(address), (void)(size))
#define VANTUNE_UNPOISON(address, size) ((void)(address), (void)(size))
#endif

namespace platform::audio {

namespace {

constexpr std::size_t kAlignment = 64;
constexpr std::size_t kGuardBytes = 64;
// Mapped at a time: a few hundred slot buffers per mapping keeps the number
// of mappings small; unwritten pages cost nothing.
constexpr std::size_t kBlockBytes = std::size_t(1) << 20;

std::size_t roundUp(std::size_t value, std::size_t step) { return (value + step - 1) / step * step; }

}  // namespace

BufferArena::~BufferArena() {
    for (const Block& block : blocks_) {
        VANTUNE_UNPOISON(block.base, block.size);
        ::munmap(block.base, block.size);
    }
}

std::uint8_t* BufferArena::allocate(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    const std::size_t span = roundUp(bytes, kAlignment) + kGuardBytes;
    if (span > left_) {
        const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
        const std::size_t size = roundUp(std::max(span, kBlockBytes), page);
        void* base = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) return nullptr;
        // A huge page would make 2 MiB resident at the first byte written.
        ::madvise(base, size, MADV_NOHUGEPAGE);
        blocks_.push_back(Block{base, size});
        VANTUNE_POISON(base, size);  // unpoisoned buffer by buffer
        next_ = static_cast<std::uint8_t*>(base);
        left_ = size;
    }
    std::uint8_t* memory = next_;
    next_ += span;
    left_ -= span;
    VANTUNE_UNPOISON(memory, bytes);
    return memory;
}

}  // namespace platform::audio
