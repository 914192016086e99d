/*
 * Weaves audio, or random bytes in its place, with metadata blocks for one connection. Each
 * production call continues where the last one stopped: the counters for position, audio since the
 * last block and total body bytes carry over, so blocks stay at exact intervals however the calls
 * divide the audio. The block text depends on the title version last seen by this connection,
 * which is why each connection needs its own object. The audio source and title board are held by
 * reference and must outlive it.
 */
#include "tools/club-server/IcyBody.h"

#include "tools/club-server/AudioSource.h"
#include "tools/club-server/TitleBoard.h"

#include <algorithm>

namespace clubserver {

namespace {

constexpr std::size_t kMaxBlockText = 255 * 16;
constexpr const char* kPlaceholderTitle = "Velmora Oriso Radio";
// Bytes that are no UTF-8: a lone continuation byte, an overlong form, 0xFE and 0xFF.
constexpr const char kNotUtf8Text[] = "StreamTitle='\x80\xc0\xafNot\xfe\xffUTF-8\xc3';";

}  // namespace

std::string icyMetadataText(const std::string& title, const std::optional<std::string>& streamUrl) {
    std::string text = "StreamTitle='" + title + "';";
    if (streamUrl) text += "StreamUrl='" + *streamUrl + "';";
    return text;
}

IcyBody::IcyBody(const AudioSource& audio, const TitleBoard& titles, BodyStyle style, std::int64_t startPosition)
    : audio_(audio), titles_(titles), style_(std::move(style)), position_(startPosition),
      random_(std::random_device{}()) {}

void IcyBody::produce(std::int64_t until, std::int64_t maxAudioBytes, std::string& out) {
    std::int64_t budget = std::min(until - position_, maxAudioBytes);
    while (budget > 0) {
        std::int64_t run = budget;
        // Stops the run at the next block boundary: with an interval of 8192 and 8000 bytes
        // already out, it takes 192, then a block follows.
        if (style_.metaint > 0) run = std::min(run, style_.metaint - audioSinceBlock_);
        const std::size_t before = out.size();
        if (style_.garbage) {
            for (std::int64_t i = 0; i < run; ++i) out.push_back(char(random_() & 0xFF));
        } else {
            audio_.copy(position_, std::size_t(run), out);
        }
        produced_ += std::int64_t(out.size() - before);
        position_ += run;
        budget -= run;
        audioSinceBlock_ += run;
        if (style_.metaint > 0 && audioSinceBlock_ == style_.metaint) {
            appendBlock(out);
            audioSinceBlock_ = 0;
        }
    }
}

std::string IcyBody::blockText() {
    if (style_.meta == MetaStyle::NotUtf8) return kNotUtf8Text;
    const TitleState state = titles_.current();
    // With no version remembered yet, the first block counts as changed, so a new client learns
    // the current title at once.
    const bool changed = !lastVersion_ || state.version != *lastVersion_;
    if (!changed && !style_.textInEveryBlock && style_.meta != MetaStyle::Always255) return "";
    // Remembered even when no title is set and the text comes out empty, so later blocks stay
    // empty until the version moves.
    lastVersion_ = state.version;
    if (state.title) return icyMetadataText(*state.title, style_.streamUrl);
    if (style_.textInEveryBlock || style_.meta == MetaStyle::Always255) {
        return icyMetadataText(kPlaceholderTitle, style_.streamUrl);
    }
    if (style_.streamUrl) return icyMetadataText("", style_.streamUrl);
    return "";
}

void IcyBody::appendBlock(std::string& out) {
    std::string text = blockText();
    if (text.size() > kMaxBlockText) text.resize(kMaxBlockText);  // a block cannot carry more
    // Rounds up to whole 16-byte units: 33 bytes of text need 3 units and are padded to 48.
    const std::size_t units = style_.meta == MetaStyle::Always255 ? 255 : (text.size() + 15) / 16;
    text.resize(units * 16, '\0');
    // Must run before produced_ is advanced, as it needs the block's starting offset. For 3 units
    // the result is that offset plus 25: the length byte and half of 48.
    if (units > 0 && !firstTextBlockMiddle_) firstTextBlockMiddle_ = produced_ + 1 + std::int64_t(units * 16 / 2);
    out.push_back(char(units));
    out += text;
    produced_ += 1 + std::int64_t(text.size());
}

}  // namespace clubserver
