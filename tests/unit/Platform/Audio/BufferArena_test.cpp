// The queue buffers' arena: separate, aligned, zeroed memory, which becomes
// resident only where it is written.
#include "Platform/Audio/BufferArena.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using platform::audio::BufferArena;

// Not a multiple of a 4096-byte page, so slots lying back to back share pages.
constexpr std::size_t kSlotBytes = 5120;
constexpr std::size_t kSlots = 1200;

std::size_t pageSize() { return std::size_t(::sysconf(_SC_PAGESIZE)); }

// Resident pages among those that hold [memory, memory + bytes).
std::size_t residentPages(const std::uint8_t* memory, std::size_t bytes) {
    // mincore accepts only a page-aligned start, so the address is rounded down to its page.
    const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(memory) / pageSize() * pageSize();
    const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(memory) + bytes;
    // One entry per page touched, rounded up: with 4096-byte pages, a slot starting 1024 bytes
    // into a page spans 6144 bytes from first, hence two entries.
    std::vector<unsigned char> pages((end - first + pageSize() - 1) / pageSize());
    EXPECT_EQ(::mincore(reinterpret_cast<void*>(first), end - first, pages.data()), 0);
    // Only the lowest bit of an entry tells residency; the others are reserved.
    return std::size_t(std::count_if(pages.begin(), pages.end(), [](unsigned char p) { return p & 1; }));
}

TEST(BufferArena, BuffersAreAlignedZeroedAndApart) {
    BufferArena arena;
    // Slot-sized buffers across several mappings, odd sizes, and one larger
    // than a mapping.
    std::vector<std::size_t> sizes(kSlots, kSlotBytes);
    // 1, 63 and 65 leave the next free byte off a 64-byte boundary unless the arena rounds up; the
    // last slot checks that ordinary buffers still work after the 3 MiB one.
    sizes.insert(sizes.end(), {1, 63, 65, 3 << 20, kSlotBytes});
    std::vector<std::uint8_t*> buffers;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        std::uint8_t* memory = arena.allocate(sizes[i]);
        ASSERT_NE(memory, nullptr) << "buffer " << i;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory) % 64, 0u) << "buffer " << i;
        EXPECT_TRUE(std::all_of(memory, memory + sizes[i], [](std::uint8_t b) { return b == 0; })) << "buffer " << i;
        // Marks run from 1 to 251, so they fit a byte and differ from the zero fill. Marking
        // before the next allocation also makes an overlap with it fail its zero check.
        std::memset(memory, int(i % 251) + 1, sizes[i]);
        buffers.push_back(memory);
    }
    // A separate pass, since a later buffer's fill could damage an earlier one.
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        const std::uint8_t mark = std::uint8_t(i % 251 + 1);
        EXPECT_TRUE(std::all_of(buffers[i], buffers[i] + sizes[i], [&](std::uint8_t b) { return b == mark; }))
            << "buffer " << i << " was overwritten by another one";
    }
}

TEST(BufferArena, OnlyWrittenPagesBecomeResident) {
    BufferArena arena;
    std::vector<std::uint8_t*> slots;
    for (std::size_t i = 0; i < kSlots; ++i) slots.push_back(arena.allocate(kSlotBytes));
    // Looks at the pointers only: reading the slots would itself make pages resident before the
    // first count.
    ASSERT_TRUE(std::all_of(slots.begin(), slots.end(), [](std::uint8_t* s) { return s != nullptr; }));

    std::size_t resident = 0;
    for (std::uint8_t* slot : slots) resident += residentPages(slot, kSlotBytes);
    EXPECT_EQ(resident, 0u) << "a whole ring of buffers was made resident before anything was written";

    // Filling ten slots makes about their own pages resident, not the ring.
    for (std::size_t i = 0; i < 10; ++i) std::memset(slots[i], 0x5a, kSlotBytes);
    resident = 0;
    for (std::uint8_t* slot : slots) resident += residentPages(slot, kSlotBytes);
    // With 4096-byte pages this is 51200 / 4096 = 12, rounded down. The sum counts a page once for
    // every slot on it, so slots packed from a page boundary give 10 * 2, plus 1 for the unwritten
    // eleventh slot sharing the last page: 21, within the limit of 24.
    const std::size_t written = 10 * kSlotBytes / pageSize();
    EXPECT_GE(resident, written);
    EXPECT_LE(resident, written + 12) << "writing ten slots made " << resident << " pages resident";
}

}  // namespace
