#pragma once
// A look at a property list's shape before libplist reads it. libplist 2.2
// frees its trees recursively, so a list nested a few hundred thousand deep
// overflows the stack when it is freed (also on a parse error). A binary
// list it also reads recursively from its top object, checking each
// reference against all of that object's ancestors, and it copies an
// object once for every reference to it: a long chain of nested arrays
// takes minutes, and a few dozen objects that each refer twice to the next
// expand to billions of nodes. Any thread.

#include <cstddef>
#include <cstdint>

namespace ui {

// True when the trailer, the offset table and every container reached from
// the top object lie inside the bytes, no container contains itself, the
// containers nest at most maxDepth deep, the graph expands to at most
// maxNodes nodes (each reference counted), and no text reached holds a
// zero character (libplist 2.2 asserts on one). Work and memory are linear
// in size: each object is looked at once.
bool binaryPropertyListWithinBounds(const std::uint8_t* bytes, std::size_t size, int maxDepth,
                                    std::uint64_t maxNodes);

// True when the text holds no zero byte (which no XML may hold, and on
// which libplist 2.2 asserts) and no element lies more than maxDepth
// elements deep. Tags are found as libplist finds them: comments, CDATA sections,
// processing instructions and declarations are skipped, quoted attribute
// values may hold '>'. Every start tag counts, so the element depth is at
// least the depth of the tree libplist builds, also of a partial tree that
// it frees on an error. Linear in size.
bool xmlPropertyListWithinDepth(const char* text, std::size_t size, int maxDepth);

}  // namespace ui
