#pragma once
// What the radio screen uses of the streaming facade, as an interface, so
// that the screen's tests can stand in for the engine. VantuneRadio is the
// real one. Every operation may be called from any thread.

#include <Vantune/Vantune.h>

#include <memory>
#include <optional>
#include <string>

class RadioFacade {
public:
    virtual ~RadioFacade() = default;

    virtual void setDelegate(std::shared_ptr<VantuneDelegate> delegate) = 0;
    virtual void setStreamUrl(std::optional<std::string> url, bool isFile) = 0;
    virtual int getStreamStatus() = 0;
    virtual void startStream() = 0;
    virtual void pauseStream() = 0;
    virtual void stopStream() = 0;
    virtual bool isAudioPlaying() = 0;
    virtual bool isFastForwardAllowed(unsigned seconds) = 0;
    virtual void fastForward(unsigned seconds) = 0;
    virtual void rewind(unsigned seconds) = 0;
    virtual unsigned maxBufferSize() = 0;
    virtual unsigned currBufferUsage() = 0;
    virtual unsigned currBufferPlaying() = 0;
    virtual unsigned bufferByteOffset() = 0;
    virtual std::optional<std::string> currTitle() = 0;
    virtual std::optional<std::string> currUrl() = 0;
};
