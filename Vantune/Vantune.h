#pragma once
// Vantune: the one class through which an application uses the Velmora Oriso
// streaming radio engine. Making a Vantune makes the process's engine and
// starts its worker; every operation but the listener and version() is
// forwarded unchanged to the engine. The engine's notifications reach the
// listener (a VantuneDelegate) on the engine's threads, never on the
// caller's UI thread unless the caller itself made the call (pause and the
// resume of a pause). One facade at a time per process.
//
//   #include <Vantune/Vantune.h>
//   Vantune radio;
//   radio.setDelegate(std::make_shared<MyListener>());
//   radio.setStreamUrl("http://127.0.0.1:8104/", false);  // connects by itself

#include <memory>
#include <optional>
#include <string>

// The listener. Every callback defaults to doing nothing; override the ones
// you want. Callbacks arrive on background threads: move UI work to the UI
// thread yourself.
class VantuneDelegate {
public:
    virtual ~VantuneDelegate() = default;

    virtual void VTNAudioResumed() {}          // an interruption ended and playback resumed
    virtual void VTNAudioSuspended() {}        // an interruption began, playback interrupted
    virtual void VTNAudioWillBeSuspended() {}  // an interruption begins
    virtual void VTNQueueExhausted() {}        // a live stream ran out of buffered audio
    virtual void VTNURLNotFound() {}           // no stream address could be had
    virtual void VTNFileComplete() {}          // a file download finished playing
    virtual void VTNMissingContent() {}        // the server refused the request (400 and above but 503)
    virtual void VTNBadContent() {}            // the address has no "http", or a file held no audio
    virtual void VTNMetaChanged() {}           // currTitle / currUrl changed
    virtual void VTNNoNetworkFound() {}        // the network was unreachable after an attempt
    virtual void VTNPlayPaused() {}            // status 4
    virtual void VTNPlayStopped() {}           // status 0
    virtual void VTNPlayStarted() {}           // status 3
    virtual void VTNIsBuffering() {}           // status 2
    virtual void VTNConnecting() {}            // status 1
};

class Vantune {
public:
    // Makes the engine, becomes its listener and starts its worker. No
    // address is set and nothing plays yet.
    Vantune();
    // Stops the stream, ends the engine's threads and releases the engine;
    // afterwards a new Vantune may be made.
    ~Vantune();
    Vantune(const Vantune&) = delete;
    Vantune& operator=(const Vantune&) = delete;

    // "1.11".
    static std::string version();

    void setDelegate(std::shared_ptr<VantuneDelegate> delegate);
    std::shared_ptr<VantuneDelegate> delegate() const;

    // XML now-playing feed.
    void setXmlDelay(double seconds);
    void setStationTimeZone(std::optional<std::string> zoneAbbreviation);
    void setDataTimeout(unsigned seconds);
    void setUserAgent(std::optional<std::string> userAgent);
    std::optional<std::string> artist();
    std::optional<std::string> titleWithoutArtist();
    void endXMLMeta();
    void beginXMLMeta();
    void setXMLMetaURL(std::optional<std::string> url);

    // Stream facts.
    std::optional<std::string> genre();
    const char* streamFormat();  // four-character format id, e.g. ".mp3", "aac ", "aach"
    int bitRate();               // kbit/s

    // Buffer figures and time shift.
    unsigned bufferWaitTime();
    unsigned filePlayTime();
    unsigned bufferByteOffset();
    unsigned timeShift();
    unsigned maxBufferUsageInSeconds();
    unsigned currBufferUsageInSeconds();
    unsigned currBufferPlaying();
    unsigned currBufferUsage();
    unsigned maxBufferSize();
    bool isRewindAllowed(unsigned seconds);
    bool isFastForwardAllowed(unsigned seconds);
    void fastForward(unsigned seconds);
    void rewind(unsigned seconds);
    bool isAudioPlaying();

    // Playback.
    int getStreamStatus();  // 0 stopped, 1 connecting, 2 buffering, 3 playing, 4 paused
    void startStream();
    void pauseStream();
    void stopStream();
    void setStreamURlWithOutRestart(std::optional<std::string> url);
    void setStreamUrl(std::optional<std::string> url, bool isFile);
    void setBufferWaitTime(unsigned seconds);  // 0 for the default 10
    bool isFileSeekAllowed();
    unsigned throttledFileLengthInSeconds();
    std::optional<std::string> currUrl();
    std::optional<std::string> currTitle();
    std::optional<std::string> currStream();

    // Level meter: levels and peakLevels hold at least two floats each.
    void getAudioLevels(float* levels, float* peakLevels);
    void enableLevelMetering();

private:
    class Relay;
    std::shared_ptr<Relay> relay_;  // the engine's listener; relays to delegate()
};
