// libFuzzer target: arbitrary metadata block text through the title parser.
// The text is zero-terminated as the parse state machine leaves it (at most
// 4999 characters); the pending tag must hold well-formed text or nothing.
#include "AudioStreamEngine/AudioStreamEngine.h"
#include "AudioStreamEngine/IcyText.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

void requireWellFormed(const std::optional<std::string>& value) {
    if (value && !icytext::isValidUtf8(*value)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::shared_ptr<AudioStreamEngine> engine = AudioStreamEngine::create();
    if (size == 0) return 0;

    char field[kIcyMetaFieldSize];
    const std::size_t length = std::min<std::size_t>(size - 1, kIcyMetaFieldSize - 1);
    std::memcpy(field, data + 1, length);
    field[length] = 0;

    // UTF-8 as the engine runs, or ISO Latin 1 (which always decodes).
    engine->setMetaEncoding(data[0] & 1 ? 5 : 4);
    engine->parse_icy_meta(field);
    {
        std::lock_guard<std::mutex> lock(engine->audioAttributes.mutex);
        if (const auto& tag = engine->audioAttributes.pendingTag) {
            requireWellFormed(tag->title);
            requireWellFormed(tag->url);
        }
        engine->audioAttributes.pendingTag.reset();
    }

    // The rule itself on the raw bytes, whatever they are.
    const auto parsed = icytext::parseTitle(std::string_view(reinterpret_cast<const char*>(data), size));
    if (parsed.title && parsed.title->size() > size) std::abort();
    if (parsed.url && parsed.url->size() > size) std::abort();
    return 0;
}
