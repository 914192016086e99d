#include "Platform/UI/PropertyListShape.h"

#include <cstring>

#include <algorithm>
#include <limits>
#include <vector>

namespace ui {

namespace {

// The binary format: "bplist00", the objects, a table of their offsets,
// then a 32-byte trailer: 6 unused bytes, the width of an offset and of an
// object reference, the object count, the top object and where the offset
// table starts (the last three 8 bytes each, big-endian).
constexpr std::size_t kHeaderBytes = 8;
constexpr std::size_t kTrailerBytes = 32;

std::uint64_t readBigEndian(const std::uint8_t* at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) value = (value << 8) | at[i];
    return value;
}

// Object markers: the high four bits give the type. Arrays, ordered sets,
// sets and dictionaries hold references; a dictionary holds two per entry
// (its keys, then its values). Everything else is a leaf.
bool holdsReferences(std::uint8_t type) {
    return type == 0xA || type == 0xB || type == 0xC || type == 0xD;
}

class ObjectTable {
public:
    ObjectTable(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    bool open() {
        if (size_ < kHeaderBytes + kTrailerBytes) return false;
        const std::uint8_t* trailer = bytes_ + size_ - kTrailerBytes;
        offsetWidth_ = trailer[6];
        referenceWidth_ = trailer[7];
        objectCount_ = readBigEndian(trailer + 8, 8);
        topObject_ = readBigEndian(trailer + 16, 8);
        tableAt_ = readBigEndian(trailer + 24, 8);
        if (offsetWidth_ < 1 || offsetWidth_ > 8 || referenceWidth_ < 1 || referenceWidth_ > 8) return false;
        const std::size_t tableEnd = size_ - kTrailerBytes;
        if (objectCount_ == 0 || topObject_ >= objectCount_) return false;
        if (tableAt_ < kHeaderBytes || tableAt_ > tableEnd) return false;
        if (objectCount_ > (tableEnd - tableAt_) / offsetWidth_) return false;
        return true;
    }

    std::uint64_t objectCount() const { return objectCount_; }
    std::uint64_t topObject() const { return topObject_; }

    // Where object index starts; false when outside the object area.
    bool objectAt(std::uint64_t index, std::uint64_t& offset) const {
        offset = readBigEndian(bytes_ + tableAt_ + index * offsetWidth_, offsetWidth_);
        return offset >= kHeaderBytes && offset < tableAt_;
    }

    // Whether the object at offset is a container, and if so its first
    // reference and how many it holds; false when it is malformed.
    bool references(std::uint64_t offset, bool& container, std::uint64_t& firstReference,
                    std::uint64_t& count) const {
        const std::uint8_t marker = bytes_[offset];
        container = holdsReferences(marker >> 4);
        count = 0;
        firstReference = 0;
        if (!container) return true;
        std::uint64_t at = 0, entries = 0;
        if (!lengthOf(offset, at, entries)) return false;
        const std::uint64_t perEntry = (marker >> 4) == 0xD ? 2 : 1;
        const std::uint64_t room = (tableAt_ - at) / referenceWidth_;
        if (entries > room / perEntry) return false;
        firstReference = at;
        count = entries * perEntry;
        return true;
    }

    // False for a text object (ASCII or UTF-16) that holds a zero character
    // or runs past the objects: libplist 2.2 asserts that a text's length is
    // that of its C string, and its assertions are on.
    bool textIsClean(std::uint64_t offset) const {
        const std::uint8_t type = bytes_[offset] >> 4;
        if (type != 0x5 && type != 0x6) return true;
        std::uint64_t at = 0, units = 0;
        if (!lengthOf(offset, at, units)) return false;
        const std::uint64_t unitBytes = type == 0x6 ? 2 : 1;
        if (units > (tableAt_ - at) / unitBytes) return false;
        for (std::uint64_t i = 0; i < units; ++i) {
            const std::uint8_t* unit = bytes_ + at + i * unitBytes;
            if (unit[0] == 0 && (unitBytes == 1 || unit[1] == 0)) return false;
        }
        return true;
    }

    std::uint64_t reference(std::uint64_t at, std::uint64_t n) const {
        return readBigEndian(bytes_ + at + n * referenceWidth_, referenceWidth_);
    }

private:
    // The count in an object's marker, or in the integer object after it
    // (marker count 0xF); at is set to where the object's contents start.
    bool lengthOf(std::uint64_t offset, std::uint64_t& at, std::uint64_t& count) const {
        at = offset + 1;
        count = bytes_[offset] & 0x0F;
        if (count != 0x0F) return true;
        if (at >= tableAt_ || (bytes_[at] >> 4) != 0x1 || (bytes_[at] & 0x0F) > 3) return false;
        const std::size_t width = std::size_t(1) << (bytes_[at] & 0x0F);
        if (width > tableAt_ - at - 1) return false;
        count = readBigEndian(bytes_ + at + 1, width);
        at += 1 + width;
        return true;
    }

    const std::uint8_t* bytes_;
    std::size_t size_;
    std::size_t offsetWidth_ = 0;
    std::size_t referenceWidth_ = 0;
    std::uint64_t objectCount_ = 0;
    std::uint64_t topObject_ = 0;
    std::uint64_t tableAt_ = 0;
};

enum class Seen : std::uint8_t { No, OnPath, Done };

// A container on the walk's path.
struct Frame {
    std::uint64_t object;
    std::uint64_t firstReference;
    std::uint64_t count;
    std::uint64_t next;    // the next of its references to look at
    std::uint64_t nodes;   // nodes below it so far
    int childDepth;        // deepest container below it so far
};

}  // namespace

bool binaryPropertyListWithinBounds(const std::uint8_t* bytes, std::size_t size, int maxDepth,
                                    std::uint64_t maxNodes) {
    ObjectTable table(bytes, size);
    if (!table.open() || maxDepth < 1) return false;
    maxDepth = std::min(maxDepth, 255);  // depths are kept in a byte
    maxNodes = std::min<std::uint64_t>(maxNodes, std::numeric_limits<std::uint32_t>::max() - 1);

    // Per object, once its container has been walked: nodes and depth.
    std::vector<Seen> seen(table.objectCount(), Seen::No);
    std::vector<std::uint32_t> nodesOf(table.objectCount(), 0);
    std::vector<std::uint8_t> depthOf(table.objectCount(), 0);
    std::vector<Frame> path;

    // Opens object as a container frame, or counts it as a leaf for parent.
    auto visit = [&](std::uint64_t object, Frame* parent) -> bool {
        if (object >= table.objectCount()) return false;
        if (seen[object] == Seen::OnPath) return false;  // contains itself
        if (seen[object] == Seen::Done) {  // shared: its figures are known
            if (path.size() + depthOf[object] > std::size_t(maxDepth)) return false;
            parent->nodes += nodesOf[object];
            parent->childDepth = std::max<int>(parent->childDepth, depthOf[object]);
            return parent->nodes <= maxNodes;
        }
        std::uint64_t offset = 0, first = 0, count = 0;
        bool container = false;
        if (!table.objectAt(object, offset) || !table.references(offset, container, first, count)) return false;
        if (!container) {  // a leaf, looked at once however often it is referred to
            if (!table.textIsClean(offset)) return false;
            seen[object] = Seen::Done;
            nodesOf[object] = 1;
            depthOf[object] = 0;
            if (parent) ++parent->nodes;
            return !parent || parent->nodes <= maxNodes;
        }
        if (path.size() >= std::size_t(maxDepth)) return false;
        seen[object] = Seen::OnPath;
        path.push_back(Frame{object, first, count, 0, 0, 0});
        return true;
    };

    if (!visit(table.topObject(), nullptr)) return false;
    while (!path.empty()) {
        Frame& frame = path.back();
        if (frame.next < frame.count) {
            const std::uint64_t child = table.reference(frame.firstReference, frame.next++);
            if (!visit(child, &path.back())) return false;
            continue;
        }
        const std::uint64_t nodes = frame.nodes + 1;
        const int depth = frame.childDepth + 1;
        if (nodes > maxNodes) return false;
        seen[frame.object] = Seen::Done;
        nodesOf[frame.object] = std::uint32_t(nodes);
        depthOf[frame.object] = std::uint8_t(depth);
        path.pop_back();
        if (!path.empty()) {
            Frame& parent = path.back();
            parent.nodes += nodes;
            parent.childDepth = std::max(parent.childDepth, depth);
            if (parent.nodes > maxNodes) return false;
        }
    }
    return true;
}

namespace {

// The position just past the first `marker` at or after `from`, or size.
std::size_t after(const char* text, std::size_t size, std::size_t from, const char* marker) {
    const std::size_t length = std::strlen(marker);
    for (std::size_t at = from; at + length <= size; ++at)
        if (std::memcmp(text + at, marker, length) == 0) return at + length;
    return size;
}

bool startsWith(const char* text, std::size_t size, std::size_t at, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    return at + length <= size && std::memcmp(text + at, prefix, length) == 0;
}

}  // namespace

bool xmlPropertyListWithinDepth(const char* text, std::size_t size, int maxDepth) {
    if (std::memchr(text, '\0', size)) return false;  // no XML holds one; libplist would assert on it
    long depth = 0;
    std::size_t at = 0;
    while (at < size) {
        const void* open = std::memchr(text + at, '<', size - at);
        if (!open) break;
        at = std::size_t(static_cast<const char*>(open) - text);
        if (startsWith(text, size, at, "<!--")) {
            at = after(text, size, at + 4, "-->");
        } else if (startsWith(text, size, at, "<![CDATA[")) {
            at = after(text, size, at + 9, "]]>");
        } else if (startsWith(text, size, at, "<?")) {
            at = after(text, size, at + 2, "?>");
        } else if (startsWith(text, size, at, "<!")) {
            at = after(text, size, at + 2, ">");
        } else if (startsWith(text, size, at, "</")) {
            --depth;
            at = after(text, size, at + 2, ">");
        } else {
            // A start tag: to its '>', past quoted values; "/>" opens nothing.
            std::size_t end = at + 1;
            char quote = 0;
            for (; end < size; ++end) {
                const char c = text[end];
                if (quote) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '>') {
                    break;
                }
            }
            if (end >= size || text[end - 1] != '/') {
                if (++depth > maxDepth) return false;
            }
            at = end + 1;
        }
    }
    return true;
}

}  // namespace ui
