/*
 * Lets code written against RadioFacade drive a Vantune without naming it; nothing is cached or
 * checked here, so results and any required call order come from the engine alone.
 */
#pragma once
// The radio screen's facade on the real engine: one Vantune, made with the
// engine's default settings, every call forwarded unchanged.

#include "RadioFacade.h"

class VantuneRadio final : public RadioFacade {
public:
    // The shared_ptr is moved on, so the facade keeps no reference of its own to the delegate.
    void setDelegate(std::shared_ptr<VantuneDelegate> delegate) override { vantune_.setDelegate(std::move(delegate)); }
    // An empty optional reaches the engine as it is, not turned into an empty string.
    void setStreamUrl(std::optional<std::string> url, bool isFile) override { vantune_.setStreamUrl(std::move(url), isFile); }
    int getStreamStatus() override { return vantune_.getStreamStatus(); }
    void startStream() override { vantune_.startStream(); }
    void pauseStream() override { vantune_.pauseStream(); }
    void stopStream() override { vantune_.stopStream(); }
    bool isAudioPlaying() override { return vantune_.isAudioPlaying(); }
    bool isFastForwardAllowed(unsigned seconds) override { return vantune_.isFastForwardAllowed(seconds); }
    void fastForward(unsigned seconds) override { vantune_.fastForward(seconds); }
    void rewind(unsigned seconds) override { vantune_.rewind(seconds); }
    unsigned maxBufferSize() override { return vantune_.maxBufferSize(); }
    unsigned currBufferUsage() override { return vantune_.currBufferUsage(); }
    unsigned currBufferPlaying() override { return vantune_.currBufferPlaying(); }
    unsigned bufferByteOffset() override { return vantune_.bufferByteOffset(); }
    std::optional<std::string> currTitle() override { return vantune_.currTitle(); }
    std::optional<std::string> currUrl() override { return vantune_.currUrl(); }

private:
    // Held by value, so the engine is built and destroyed with the facade and is there for every
    // forwarded call.
    Vantune vantune_;
};
