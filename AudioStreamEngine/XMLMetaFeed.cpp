// XML now-playing feed, the engine's side. (Placeholder until built.)
#include "AudioStreamEngine/AudioStreamEngine.h"

void AudioStreamEngine::setXMLMetaURL(std::optional<std::string>) {}
void AudioStreamEngine::setStationTimeZone(std::optional<std::string>) {}
void AudioStreamEngine::setXmlDelay(double) {}
void AudioStreamEngine::beginXMLMeta() {}
void AudioStreamEngine::endXMLMeta() {}
void AudioStreamEngine::xmlMetaChanged(std::shared_ptr<ASE_Event>) {}
std::optional<std::string> AudioStreamEngine::artist() const { return std::nullopt; }
std::optional<std::string> AudioStreamEngine::titleWithoutArtist() const { return std::nullopt; }
