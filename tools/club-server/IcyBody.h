#pragma once
// The body of one live-stream connection: the looped audio from the
// connection's start position with, when it has a metadata interval M, one
// metadata block after every M audio bytes. A block is one length byte L
// and L*16 bytes of text, StreamTitle='...';StreamUrl='...'; filled up
// with zero bytes; L is 0 when the title did not change since the
// connection's last block.

#include <cstdint>
#include <optional>
#include <random>
#include <string>

namespace clubserver {

class AudioSource;
class TitleBoard;

enum class MetaStyle {
    Normal,
    Always255,  // every block 255*16 text bytes, whether or not the title changed
    NotUtf8,    // every block carries a text that is no valid UTF-8
};

struct BodyStyle {
    std::int64_t metaint = 0;  // 0: audio only
    MetaStyle meta = MetaStyle::Normal;
    std::optional<std::string> streamUrl;
    bool garbage = false;       // random bytes in place of the audio
    bool textInEveryBlock = false;  // never an empty block (a placeholder title when there is none)
};

class IcyBody {
public:
    IcyBody(const AudioSource& audio, const TitleBoard& titles, BodyStyle style, std::int64_t startPosition);

    // Appends the body bytes that carry the audio up to broadcast position
    // until (exclusive), at most maxAudioBytes of audio at a time.
    void produce(std::int64_t until, std::int64_t maxAudioBytes, std::string& out);

    // The broadcast position of the next audio byte.
    std::int64_t nextPosition() const { return position_; }
    // Body offset of the middle of the first block that carried text, once
    // one has been produced.
    std::optional<std::int64_t> firstTextBlockMiddle() const { return firstTextBlockMiddle_; }

private:
    void appendBlock(std::string& out);
    std::string blockText();

    const AudioSource& audio_;
    const TitleBoard& titles_;
    const BodyStyle style_;
    std::int64_t position_;                  // broadcast position of the next audio byte
    std::int64_t audioSinceBlock_ = 0;       // audio bytes since the last block
    std::int64_t produced_ = 0;              // body bytes produced so far
    std::optional<std::uint64_t> lastVersion_;  // title version of the last block with text
    std::optional<std::int64_t> firstTextBlockMiddle_;
    std::mt19937 random_;                    // for garbage
};

// The block text for a title and a stream address, e.g.
// StreamTitle='Artist - Song';StreamUrl='http://x/';
std::string icyMetadataText(const std::string& title, const std::optional<std::string>& streamUrl);

}  // namespace clubserver
