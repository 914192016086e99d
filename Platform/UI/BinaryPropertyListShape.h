#pragma once
// A look at a binary property list's object graph before libplist reads it.
// libplist 2.2 walks a binary list recursively from its top object, checks
// each reference against all of that object's ancestors, and copies an
// object once for every reference to it: a long chain of nested arrays
// overflows the stack or takes minutes, and a few dozen objects that each
// refer twice to the next expand to billions of nodes. Any thread.

#include <cstddef>
#include <cstdint>

namespace ui {

// True when the trailer, the offset table and every container reached from
// the top object lie inside the bytes, no container contains itself, the
// containers nest at most maxDepth deep, and the graph expands to at most
// maxNodes nodes (each reference counted). Work and memory are linear in
// size: each object is looked at once.
bool binaryPropertyListWithinBounds(const std::uint8_t* bytes, std::size_t size, int maxDepth,
                                    std::uint64_t maxNodes);

}  // namespace ui
