// The XML now-playing feed, the engine's side: the engine's one parser, made
// on first use, and the feed's titles announced like any other title.
#include "AudioStreamEngine/AudioStreamEngine.h"
#include "AudioStreamEngine/XMLMetaParser.h"

#include <mutex>

namespace {

std::mutex parserSlotMutex;  // guards making and reading an engine's xmlMetaParser

// The engine as the parser's listener, held weakly: a parser's pass never
// reaches a destroyed engine.
class EngineFeedListener final : public XMLMetaParserDelegate {
public:
    explicit EngineFeedListener(std::weak_ptr<AudioStreamEngine> engine) : engine_(std::move(engine)) {}
    void xmlMetaChanged(std::shared_ptr<ASE_Event> event) override {
        if (auto engine = engine_.lock()) engine->xmlMetaChanged(std::move(event));
    }
    unsigned metaEncoding() override {
        auto engine = engine_.lock();
        return engine ? engine->metaEncoding.load() : 4u;
    }

private:
    std::weak_ptr<AudioStreamEngine> engine_;
};

std::shared_ptr<XMLMetaParser> parserOf(AudioStreamEngine& engine, bool makeWhenNone) {
    std::lock_guard<std::mutex> lock(parserSlotMutex);
    if (!engine.xmlMetaParser && makeWhenNone)
        engine.xmlMetaParser = std::make_shared<XMLMetaParser>(XMLMetaParser::Environment{{}, {}, engine.mainRunLoop});
    return engine.xmlMetaParser;
}

}  // namespace

void AudioStreamEngine::setXMLMetaURL(std::optional<std::string> url) {
    parserOf(*this, true)->setXmlMetaURL(std::move(url));
}

void AudioStreamEngine::setStationTimeZone(std::optional<std::string> zone) {
    parserOf(*this, true)->setStationTimeZone(std::move(zone));
}

void AudioStreamEngine::setXmlDelay(double seconds) { parserOf(*this, true)->setXmlDelay(seconds); }

void AudioStreamEngine::beginXMLMeta() {
    auto parser = parserOf(*this, true);
    isXMLMetaActive = true;
    parser->setDelegate(std::make_shared<EngineFeedListener>(weak_from_this()));
    parser->begin();  // the first pass runs here, on the caller's thread
}

void AudioStreamEngine::endXMLMeta() {
    isXMLMetaActive = false;
    if (auto parser = parserOf(*this, false)) parser->stop();
    signalMetaChange(std::string(), std::string());
}

void AudioStreamEngine::xmlMetaChanged(std::shared_ptr<ASE_Event> event) {
    if (!event) return;
    currMetaEvent.set(event);
    signalMetaChange(event->title, event->imageURL);
}

std::optional<std::string> AudioStreamEngine::artist() const {
    const auto event = currMetaEvent.get();
    return event ? event->artist : std::nullopt;
}

std::optional<std::string> AudioStreamEngine::titleWithoutArtist() const {
    if (!isXMLMetaActive) return std::nullopt;
    const auto event = currMetaEvent.get();
    return event ? event->titleWithoutArtist : std::nullopt;
}

void AudioStreamEngine::shutdownXMLMeta() {
    isXMLMetaActive = false;
    if (auto parser = parserOf(*this, false)) parser->shutdown();
}
