/*
 * Checks the size and the recognition of ID3v2 tags. Ten-byte headers go to tagBytes, which yields
 * the length of the whole tag or nothing, while short prefixes go to mayBeginTag with their
 * length, since a stream may so far have delivered only part of a header.
 */
#include "Platform/Audio/Id3Tag.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace platform::audio;

namespace {

const std::uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

TEST(Id3Tag, LengthComesFromTheSynchsafeSize) {
    struct Case {
        const char* name;
        std::string header;
        std::optional<std::uint32_t> bytes;
    };
    // The explicit length of 10 keeps the zero bytes, at which a plain literal would end. Each
    // size byte carries seven bits, so 02 01 is 2 * 128 + 1 = 257, plus the ten header bytes; a
    // footer makes it 5 + 10 + 10 = 25.
    const Case cases[] = {
        {"v2.3, 51-byte body", std::string("ID3\x03\x00\x00\x00\x00\x00\x33", 10), 61},
        {"seven bits per size byte", std::string("ID3\x04\x00\x00\x00\x00\x02\x01", 10), 10 + 257},
        {"largest size", std::string("ID3\x03\x00\x00\x7F\x7F\x7F\x7F", 10), 10 + 0x0FFFFFFF},
        {"a footer adds ten bytes", std::string("ID3\x04\x00\x10\x00\x00\x00\x05", 10), 25},
        {"v2.2", std::string("ID3\x02\x00\x00\x00\x00\x00\x05", 10), 15},
        {"unknown version", std::string("ID3\x07\x00\x00\x00\x00\x00\x05", 10), std::nullopt},
        {"revision 0xFF", std::string("ID3\x03\xFF\x00\x00\x00\x00\x05", 10), std::nullopt},
        {"size byte with its top bit", std::string("ID3\x03\x00\x00\x00\x00\x80\x05", 10), std::nullopt},
        {"not a tag", std::string("TAG\x03\x00\x00\x00\x00\x00\x05", 10), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(id3::tagBytes(bytesOf(c.header)), c.bytes);
    }
}

TEST(Id3Tag, ABeginningIsJudgedOnTheBytesAtHand) {
    EXPECT_TRUE(id3::mayBeginTag(bytesOf("I"), 1));
    EXPECT_TRUE(id3::mayBeginTag(bytesOf("ID"), 2));
    // A prefix passes while nothing in it contradicts a tag, even when too short to prove one.
    EXPECT_TRUE(id3::mayBeginTag(bytesOf("ID3\x03"), 4));
    EXPECT_FALSE(id3::mayBeginTag(bytesOf("IDX"), 3));
    EXPECT_FALSE(id3::mayBeginTag(bytesOf("\xFF"), 1));
}

}  // namespace
