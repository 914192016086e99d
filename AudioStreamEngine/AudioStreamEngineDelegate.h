#pragma once
// The engine's listener: 15 notifications without arguments. Each defaults to
// doing nothing, which is how a listener that "does not provide" one behaves.
// Which thread each arrives on is told at the engine's announcements.

class AudioStreamEngineDelegate {
public:
    virtual ~AudioStreamEngineDelegate() = default;

    virtual void audioStreamConnecting() {}
    virtual void audioStreamIsBuffering() {}
    virtual void audioStreamPlayStarted() {}
    virtual void audioStreamPlayStopped() {}
    virtual void audioStreamPlayPaused() {}
    virtual void audioStreamMetaChanged() {}
    virtual void audioStreamNoNetworkFound() {}
    virtual void audioStreamFileComplete() {}
    virtual void audioStreamQueueExhausted() {}
    virtual void audioStreamMissingContent() {}
    virtual void audioStreamBadContent() {}
    virtual void audioStreamURLNotFound() {}
    virtual void audioStreamAudioWillBeSuspended() {}
    virtual void audioStreamAudioSuspended() {}
    virtual void audioStreamAudioResumed() {}
};
