// ICY titles and title tags: the title and URL of an in-band metadata block
// become the pending tag, which waits for the audio that follows it; the
// current title changes only when that audio is handed to the audio queue.
#include "AudioStreamEngine/AudioStreamEngine.h"

#include "AudioStreamEngine/IcyText.h"

#include <cstring>

// Worker thread. text is the zero-terminated block text in icy_meta_field.
// Takes the ring lock to make or refill the pending tag.
void AudioStreamEngine::parse_icy_meta(const char* text) {
    if (!text) return;
    const std::optional<std::string> decoded = icytext::decode(std::string_view(text, std::strlen(text)), metaEncoding);
    if (!decoded) return;

    icytext::IcyTitle values = icytext::parseTitle(*decoded);
    if (!values.title && !values.url) return;  // an existing pending tag stays as it was

    std::lock_guard<std::mutex> lock(audioAttributes.mutex);
    auto& tag = audioAttributes.pendingTag;
    if (!tag) tag = std::make_unique<MetaTag>();
    tag->title = std::move(values.title);
    tag->url = std::move(values.url);
}

// Any thread, also with the ring lock held (the queue output announces a
// slot's tag under it), so this never takes the ring lock. The strings are
// replaced under their own small locks.
void AudioStreamEngine::signalMetaChange(std::optional<std::string> title, std::optional<std::string> url) {
    currTitle.set(std::move(title));
    currUrl.set(std::move(url));
    callDelegate(&AudioStreamEngineDelegate::audioStreamMetaChanged);
}

// Called with the ring lock held when a tag leaves its slot.
void AudioStreamEngine::freeTag(std::unique_ptr<MetaTag>& tag) { tag.reset(); }
