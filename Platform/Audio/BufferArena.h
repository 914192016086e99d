#pragma once
// Memory for an audio queue's buffers, carved in order out of anonymous
// mappings instead of the heap. The kernel makes a page resident only once
// it is written, so a ring of 1200 buffers allocated at once costs memory
// only as its slots fill, and an idle queue costs next to none. Everything
// reads as zero until written. Each buffer is followed by a guard gap, which
// AddressSanitizer builds poison, so an overrun is caught as on the heap.
//
// Not thread-safe: the owner serialises its calls (the queue's lock).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace platform::audio {

class BufferArena {
public:
    BufferArena() = default;
    ~BufferArena();
    BufferArena(const BufferArena&) = delete;
    BufferArena& operator=(const BufferArena&) = delete;

    // Memory for `bytes` bytes (at least 1), 64-byte aligned, valid until
    // the arena is destroyed; nullptr when no memory can be mapped.
    std::uint8_t* allocate(std::size_t bytes);

private:
    struct Block {
        void* base;
        std::size_t size;
    };
    std::vector<Block> blocks_;
    std::uint8_t* next_ = nullptr;  // the free rest of the newest block
    std::size_t left_ = 0;
};

}  // namespace platform::audio
