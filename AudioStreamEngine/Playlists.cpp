// Playlists: PLS and M3U. (Placeholder until built.)
#include "AudioStreamEngine/AudioStreamEngine.h"

std::optional<std::string> AudioStreamEngine::getURLfromPLS(const std::string&, const OpenAttempt*) { return std::nullopt; }
std::optional<std::string> AudioStreamEngine::getURLfromM3U(const std::string&, const OpenAttempt*) { return std::nullopt; }
