// ICY titles and title tags. (Placeholder until built.)
#include "AudioStreamEngine/AudioStreamEngine.h"

void AudioStreamEngine::parse_icy_meta(const char*) {}
void AudioStreamEngine::signalMetaChange(std::optional<std::string> title, std::optional<std::string> url) {
    currTitle.set(std::move(title));
    currUrl.set(std::move(url));
}
void AudioStreamEngine::freeTag(std::unique_ptr<MetaTag>& tag) { tag.reset(); }
