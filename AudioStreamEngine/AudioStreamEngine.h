#pragma once
// The streaming radio engine: one object per process, made by the facade.
//
// The engine's work is split by concern over the files of this folder (worker,
// opener and read loop, parse state machine, titles, format detection, ring
// filling, figures and seeking, queue output, audio session, playlists, UDP
// titles, XML feed). They share the fields below, so the fields are public to
// the engine's own files; only Vantune/Vantune.h is public to applications.
//
// Threads and locks:
// - `audioAttributes.mutex` is the engine's one ring lock, with the one
//   condition `audioAttributes.cond`. It guards the ring (slots, fillIndex,
//   playIndex, filledCount, seeking, pendingTag) and every use of the parser
//   and queue that makes, starts, pauses, stops, enqueues to or rebuilds
//   them. It is not recursive and no thread takes it twice.
// - Flags, the stored status and the figures are std::atomic: single words
//   read and written whole, by any thread, without the lock.
// - Strings and other shared objects are LockedValue: a small lock of their
//   own, held only for a copy, never together with the ring lock's callers'
//   calls out.

#include "AudioStreamEngine/ASE_Event.h"
#include "AudioStreamEngine/AudioStreamEngineDelegate.h"
#include "AudioStreamEngine/BackgroundThreads.h"
#include "AudioStreamEngine/LockedValue.h"
#include "AudioStreamEngine/ReconnectBackoff.h"
#include "Platform/Audio/AudioFileStream.h"
#include "Platform/Audio/AudioQueue.h"
#include "Platform/Audio/AudioSession.h"
#include "Platform/Net/HttpReadStream.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform {
class RunLoop;
class UdpSocket;
class UdpSocketDelegate;
}

class XMLMetaParser;
class AudiocastChannel;
class PlaylistReader;
class NetReachability;

// Ring dimensions.
constexpr int kRingSlots = 1200;
constexpr std::uint32_t kSlotBytes = 5120;
constexpr int kPacketsPerSlot = 55;
// One read of the read loop.
constexpr int kReadChunkBytes = 5000;
// One in-band metadata block's text, zero-terminated.
constexpr int kIcyMetaFieldSize = 5000;

// `StreamStatus`, as getStreamStatus reports it.
enum StreamStatus : int {
    Stopped = 0,
    Connecting = 1,
    Buffering = 2,
    Playing = 3,
    Paused = 4,
};

// `ParseState` of a response body.
enum ParseState : unsigned {
    IcyHeaders = 0,
    EndOfIcyHeaders = 1,
    AudioStart = 2,
    AudioFrame = 3,
    MetaData = 4,
};

// A title waiting to be announced. Belongs to exactly one place: pendingTag
// or one slot's tag.
struct MetaTag {
    std::optional<std::string> title;
    std::optional<std::string> url;
};

// One slot of the ring.
struct RingSlot {
    // The slot's compressed audio, a buffer of the current queue (capacity
    // 5120). Read without the lock by the output callback's slot search;
    // changes only when a queue is made for a new data format.
    std::atomic<platform::audio::AudioQueueBuffer*> audioBuffer{nullptr};
    // Where each packet lies in audioBuffer. Guarded by the ring lock.
    platform::audio::AudioStreamPacketDescription packetDescs[kPacketsPerSlot]{};
    // Flags: set with the ring lock held, except by the output callback.
    std::atomic<bool> filled{false};    // holds a complete block of audio
    std::atomic<bool> enqueued{false};  // is in the audio queue
    std::atomic<bool> played{false};    // the audio queue has played it
    // Guarded by the ring lock.
    int bytesFilled = 0;
    int packetsFilled = 0;  // 0 to 55
    std::unique_ptr<MetaTag> tag;  // announced when the slot goes to the queue
};

// The Xing VBR header of an MPEG audio file.
struct XHEADDATA {
    int h_id = 0;        // 1 MPEG-1, 0 MPEG-2
    int samprate = 0;    // Hz
    int flags = 0;       // Xing flags word, 0 when none was found
    int frames = 0;      // frames in the file (flag 1)
    int bytes = 0;       // bytes in the file (flag 2)
    int vbr_scale = 0;   // VBR quality (flag 8), -1 when absent
    unsigned char* toc = nullptr;  // the 100-byte seek table; the engine keeps none
};

// The state block `audioAttributes`: the ring, the parser and queue handles,
// the lock and condition, the stream facts. One per engine.
struct AudioAttributes {
    // Guarded by `mutex` for every make, start, pause, stop, enqueue or
    // rebuild; the worker's parse calls use `parser` without it.
    std::unique_ptr<platform::audio::AudioFileStream> parser;
    std::unique_ptr<platform::audio::AudioQueue> queue;

    std::atomic<bool> isRunning{false};  // the audio queue is running
    std::atomic<int> enqueuedCount{0};   // slots in the queue, not yet played back
    std::atomic<int> filledCount{0};     // filled slots, 0 to 1200 (`currBufferUsage`)
    RingSlot slots[kRingSlots];
    std::atomic<int> fillIndex{0};  // the slot being filled
    std::atomic<int> playIndex{0};  // the next slot to hand to the queue

    std::mutex mutex;              // the engine's one ring lock
    std::condition_variable cond;  // the worker made progress on a stop

    std::atomic<int> icyMetaint{0};      // audio bytes between metadata blocks, 0 for none
    std::unique_ptr<MetaTag> pendingTag;  // guarded by `mutex`
    std::atomic<bool> seeking{false};    // a rewind or fast-forward is moving playIndex
    std::atomic<int> sampleRate{0};
    std::atomic<int> framesPerPacket{0};
    std::atomic<int> avgPacketsPerSlot{0};  // running average of packets per enqueued slot
    std::atomic<int> contentLength{0};      // of a file download, 0 for a stream
    std::atomic<int> bytesRead{0};          // on this connection since its headers
    std::atomic<int> rangeStart{0};         // first byte of the current range of a file
    std::atomic<int> playTime{0};           // seconds played; a file's play position
    std::atomic<float> bytesPerSecond{0.0f};
    std::atomic<std::int32_t> lastPlayTimeUpdate{0};  // 0 for none
    std::atomic<int> bitRate{0};                      // kbit/s, 0 until found
    std::atomic<std::uint32_t> formatId{0};           // the data format's id (`formatName`)
    std::atomic<int> bufferWaitTime{0};               // seconds, 0 for the default 10
    std::atomic<std::int64_t> dataOffset{0};          // the parser's audio data offset
    std::atomic<bool> hasMoreStreams{false};          // the playlist holds more than one stream
    std::atomic<int> channelsPerFrame{0};
};

// One connection attempt's hand-off between the worker and its opener
// thread. The opener stores its read stream here only while the attempt is
// still the worker's current one; a late opener of an abandoned attempt
// closes what it made instead.
struct OpenAttempt {
    std::uint64_t id = 0;
    std::atomic<bool> cancelled{false};  // the worker gave up waiting (playlist readers stop retrying)
};

class AudioStreamEngine : public std::enable_shared_from_this<AudioStreamEngine>,
                          public platform::audio::AudioFileStreamListener,
                          public platform::audio::AudioQueueListener {
public:
    // The engine's `init`: metaEncoding 4 (UTF-8), dataTimeout 5, all else
    // zero. Nothing runs until beginThread.
    static std::shared_ptr<AudioStreamEngine> create();
    ~AudioStreamEngine() override;
    AudioStreamEngine(const AudioStreamEngine&) = delete;
    AudioStreamEngine& operator=(const AudioStreamEngine&) = delete;

    // Ends every thread of the engine: asks the worker to end, joins it and
    // every short-lived thread, closes the title channel and the XML timer,
    // disposes of the queue. Called by the facade's destruction after
    // stopStream; afterwards no thread touches the engine. Idempotent.
    void shutdown();

    // ---- state and status notifications (EngineState.cpp)
    int getStreamStatus() const;
    void setStreamStatus(unsigned s);
    // Calls the named listener operation on a new background thread.
    void notifyDelegate(const char* name);
    // Runs work on a new background thread that holds the engine meanwhile;
    // nothing runs once the engine is being destroyed.
    void spawnWithEngine(std::function<void(AudioStreamEngine&)> work);
    // Calls fn on the current listener, on this thread, when there is one.
    void callDelegate(void (AudioStreamEngineDelegate::*fn)());
    void setDelegate(std::shared_ptr<AudioStreamEngineDelegate> delegate);
    std::shared_ptr<AudioStreamEngineDelegate> delegate() const;
    // Whole seconds since the epoch (the engine's clock; tests may replace it).
    std::int64_t nowSeconds() const;
    void setDataTimeout(unsigned seconds) { dataTimeout = seconds; }
    void setMetaEncoding(unsigned encoding) { metaEncoding = encoding; }
    // Sleeps on the calling thread; cut short once shuttingDown is set.
    void sleepSeconds(double seconds);
    // Sleeps in short slices, cut short by a stop, a shutdown or, when given,
    // by cutShort: the worker's long waits end as soon as a stop is asked
    // for, not after the wait.
    void sleepUnlessStopped(double seconds, const std::function<bool()>& cutShort = {});

    // ---- worker thread and playback commands (Worker.cpp)
    void beginThread();
    void myThreadMainRoutine();
    void startStream();
    void pauseStream();
    void stopStream();
    void setStreamUrl(std::optional<std::string> url, bool isFile);
    void setStreamURlWithOutRestart(std::optional<std::string> url);
    void softReset();
    void Reset();
    void playFileAt(int seconds);
    void calculatePlayTime();
    // The worker's end-of-file decision after an attempt: sets or clears
    // tryToRestart for a file read to its end. Worker thread.
    void checkFileEnd();
    // One connection attempt of the worker: Connecting, the opener, the
    // read loop, the reachability test. True when the server answered (a
    // status line or bytes came), and not as full (503).
    bool connectOnce(const std::optional<std::string>& address);
    // After an attempt that had no answer, or a full server's: the
    // backoff's wait, cut short by a stop, a shutdown or a new address.
    void waitBeforeNextAttempt(const std::optional<std::string>& address);
    // One step of playing out a file that has been read whole.
    void playOutStep();

    // ---- HTTP request and read loop (ReadLoop.cpp)
    void init_read_stream(std::optional<std::string> address, std::shared_ptr<OpenAttempt> attempt);
    void doStream();
    void handle_read_stream();
    void LostConnection();
    void setUserAgent(std::optional<std::string> userAgentValue);
    // The first byte a file's request asks for; moves playTime as the rule
    // says. Opener thread, while the worker waits.
    std::uint32_t byteRangeStart();
    // The file position of the MP4 packet whose data begins at or just
    // before audio byte `target`, found with the kept parser.
    std::uint32_t mp4RangeStart(std::uint32_t target);
    // Whether the read of this pass is slowed to the expected rate.
    bool throttleApplies() const;

    // ---- parse state machine and ICY headers (ParseStateMachine.cpp)
    void handleBytes(const std::uint8_t* bytes, int numBytes);
    unsigned findIcyHeaders();
    unsigned findEndOfIcyHeaders();
    unsigned findAudioFrame();
    unsigned recvMetaData();
    // Tests position i of the header text p (of `length` bytes) for the
    // optional header lines.
    void findOptionalIcyHeaders(const std::uint8_t* p, int i, int length);
    // The MP4 settings of a content type or header line naming MP4 audio.
    void applyMP4Settings();

    // ---- ICY titles and title tags (IcyTitles.cpp)
    void parse_icy_meta(const char* text);
    void signalMetaChange(std::optional<std::string> title, std::optional<std::string> url);
    static void freeTag(std::unique_ptr<MetaTag>& tag);
    std::optional<std::string> currTitleValue() const { return currTitle.get(); }
    std::optional<std::string> currUrlValue() const { return currUrl.get(); }

    // ---- audio format detection (FormatDetection.cpp)
    unsigned findAudioStart();
    const std::uint8_t* parseMP4(const std::uint8_t* chunk);
    int bitRate() const { return audioAttributes.bitRate; }
    // The four-character format id, zero-terminated; the characters belong
    // to the calling thread and stay valid until its next call.
    const char* streamFormat() const;
    void recalculateFileDurationWith(unsigned framesPerPacket, float sampleRate);

    // ---- buffer figures, time shift, rewind and fast-forward (BufferFigures.cpp)
    float buffersPerSecond() const;
    bool haveEnoughAudioBuffered(bool isFile) const;
    void setBufferWaitTime(unsigned seconds);
    unsigned bufferWaitTime() const;
    unsigned maxBufferSize() const;
    unsigned currBufferUsage() const;
    unsigned currBufferPlaying() const;
    unsigned bufferByteOffset() const;
    unsigned filePlayTime() const;
    bool isAudioPlaying() const;
    unsigned currBufferUsageInSeconds() const;
    unsigned maxBufferUsageInSeconds() const;
    unsigned timeShift() const;
    bool isFastForwardAllowed(unsigned seconds) const;
    bool isBufferFastForwardPossible(unsigned seconds) const;
    bool isRewindAllowed(unsigned seconds) const;
    void fastForward(unsigned seconds);
    void rewind(unsigned seconds);
    // Stops the queue at once at the end of a step; called with the ring lock held.
    void stopQueueForStep();

    // ---- audio queue output (QueueOutput.cpp)
    // Parser property reports (the parser's property callback), worker thread.
    void propertyChanged(platform::audio::AudioFileStream& stream,
                         platform::audio::AudioFileStreamProperty property) override;
    // Played or flushed buffers (the queue's output callback), queue thread.
    void bufferDone(platform::audio::AudioQueue& queue, platform::audio::AudioQueueBuffer* buffer,
                    bool played) override;
    // The queue's running-state listener, queue thread.
    void isRunningChanged(platform::audio::AudioQueue& queue) override;
    // Hands the slot at playIndex to the queue; called with the ring lock held.
    platform::audio::AudioStatus enQueueOneBuffer();
    void enableLevelMetering();
    void getAudioLevels(float* levels, float* peakLevels);

    // ---- buffer ring filling (RingFill.cpp)
    // The parser's packets callback, worker thread.
    void packets(platform::audio::AudioFileStream& stream, std::uint32_t numBytes, std::uint32_t numPackets,
                 const std::uint8_t* data,
                 const platform::audio::AudioStreamPacketDescription* descriptions) override;
    // Closes the fill slot; called with the ring lock held.
    int FinalizeBuffer();
    // The slot whose audioBuffer is buffer, or -1. No lock.
    int MyFindQueueBuffer(const platform::audio::AudioQueueBuffer* buffer) const;

    // ---- audio session: interruptions and route changes (AudioSessionHandling.cpp)
    void inInterruptionListener(std::uint32_t interruptionState);
    void interruptPlayback();
    void resumePlayback();
    void audioSessionPropListener(const platform::audio::RouteChangeReport& report);
    // Registers the route-change listener once per engine.
    void addRouteChangeListenerOnce();

    // ---- UDP title channel (AudiocastChannel.cpp)
    // Main run loop: opens the channel to audiocastHostname:audiocastPort.
    void doAudiocastThread();
    // Main run loop: opens the channel to host:port, unless the channel was
    // closed since `generation` was taken.
    void doAudiocastThread(std::optional<std::string> host, int port, std::uint64_t generation);
    void audiocastThread();
    void audiocastThreadWork();
    void stopAudiocastThread();
    // Worker (the body header scan): queues doAudiocastThread on the main run
    // loop with the host and port as they are now, by value.
    void queueDoAudiocastThread();
    // Any thread (a new address, a stop): closes the channel on the main run
    // loop; an open queued before this is dropped.
    void closeAudiocastChannelAsync();
    // Any thread, from shutdown() before the background threads are joined:
    // closes the channel and stops the XML feed with its timer and fetch.
    void shutdownPeriphery();

    // ---- XML now-playing feed (XMLMetaFeed.cpp)
    void setXMLMetaURL(std::optional<std::string> url);
    void setStationTimeZone(std::optional<std::string> zone);
    void setXmlDelay(double seconds);
    void beginXMLMeta();
    void endXMLMeta();
    void xmlMetaChanged(std::shared_ptr<ASE_Event> event);
    std::optional<std::string> artist() const;
    std::optional<std::string> titleWithoutArtist() const;
    // Part of shutdownPeriphery: stops the feed for good, cancels its timer
    // and its fetch, and joins the fetch's thread. Any thread.
    void shutdownXMLMeta();

    // ---- playlists (Playlists.cpp): the stream address to connect to, or none.
    std::optional<std::string> getURLfromPLS(const std::string& address, const OpenAttempt* attempt);
    std::optional<std::string> getURLfromM3U(const std::string& address, const OpenAttempt* attempt);

    // ======== fields ========

    // Control and lifecycle.
    std::atomic<bool> started{false};       // the engine started the current queue
    std::atomic<bool> stop_playing{false};  // a stop was asked for; the loops end on it
    std::atomic<bool> pausePlaying{false};  // the listener paused; reported status 4
    std::atomic<int> pauseStartTime{0};     // seconds since the epoch, 0 when not paused
    std::atomic<bool> failed{false};        // the current connection failed; packets dropped
    std::atomic<bool> tryToRestart{false};  // the worker opens a new connection next pass
    std::atomic<bool> threadStarted{false};
    std::atomic<bool> initStreamDone{false};  // the current attempt's opener has finished
    std::atomic<int> streamStatus{0};         // stored status, 0 to 3 (never 4)
    std::atomic<bool> seekPending{false};     // a restart at a new play time is under way
    std::atomic<bool> alreadyRewindingOrFastForwarding{false};
    std::atomic<bool> queueNotReady{false};   // queue and ring being rebuilt; packets dropped
    std::atomic<bool> wasInterrupted{false};
    std::atomic<bool> wasInterruptedWhilePlaying{false};
    std::atomic<int> streamStartTime{0};
    std::atomic<int> lastErrorCode{0};
    std::atomic<unsigned> dataTimeout{5};

    // The opener's hand-off. `openerMutex` guards readStream and
    // currentAttempt; the worker reads readStream only after it saw
    // initStreamDone set.
    std::mutex openerMutex;
    std::unique_ptr<platform::HttpReadStream> readStream;
    std::shared_ptr<OpenAttempt> currentAttempt;
    std::uint64_t nextAttemptId = 1;  // worker thread only
    // Makes an attempt's read stream: HttpReadStream::create unless a test
    // replaced it before the worker started.
    std::function<std::unique_ptr<platform::HttpReadStream>(const std::string& url)> readStreamFactory;
    double openerWaitSeconds = 10.0;  // longest wait for the opener; tests may shorten it before the worker starts
    // The throttle's sleep: sleepSeconds unless a test replaced it before
    // the worker started.
    std::function<void(double seconds)> throttleSleeper;
    // A live stream that has answered once may be refused for a while when
    // its server restarts (a mount that is missing until its source is
    // back); such refusals are retried before they count. Worker thread only.
    std::optional<std::string> liveAddressAnswered;  // the live address that last answered, until a stop
    std::optional<std::chrono::steady_clock::time_point> refusedSince;  // the current run of refusals began
    double refusalGraceSeconds = 30.0;  // tests may shorten it before the worker starts
    bool refusalIsTransient();
    // The current connection's server has answered, and not as full (503):
    // a status line or body bytes arrived. Worker thread only.
    bool connectionAnswered = false;
    // Waits between attempts that get no answer or a full server's.
    // Worker thread only; tests may replace it (with its random numbers)
    // before the worker starts.
    ReconnectBackoff reconnectBackoff;

    // Stream identity and titles.
    LockedString curr_stream;  // the stream address; the engine's own copy
    std::atomic<bool> isFileDownload{false};
    LockedString currTitle;
    LockedString currUrl;
    LockedString genre;
    LockedString stationWebSiteUrl;
    std::atomic<unsigned> metaEncoding{4};  // 4 is UTF-8, the only one this build decodes
    LockedString userAgent;                 // also the playlist readers' `gUserAgent`
    LockedValue<std::shared_ptr<ASE_Event>> currMetaEvent;
    std::shared_ptr<XMLMetaParser> xmlMetaParser;  // made on first use; main-thread and caller use
    std::atomic<bool> isXMLMetaActive{false};

    // Parsing of the response: worker thread only.
    unsigned state = IcyHeaders;
    const std::uint8_t* buf_ptr = nullptr;
    unsigned bytesRemaining = 0;
    unsigned audio_data_byte_count = 0;
    unsigned icyHeaderScanPositions = 0;  // body bytes the header-line scan passed on this connection
    char icy_meta_field[kIcyMetaFieldSize]{};
    unsigned icy_meta_field_count = 0;
    unsigned icy_meta_field_len = 0;
    int badMP3HeaderByteCount = 0;
    bool skipAACTest = false;
    std::atomic<bool> bUseAAC{false};
    std::atomic<bool> bFirstPacketReceived{false};

    // File and format facts. Read by the opener while the worker waits.
    std::atomic<bool> isFileSeekAllowed{false};
    std::atomic<unsigned> throttledFileLengthInSeconds{0};
    std::atomic<bool> isMP4File{false};
    std::atomic<bool> hasMP4Header{false};
    std::atomic<int> mp4HeaderLen{0};
    unsigned boxLen = 0;   // worker thread only
    char boxTag[5]{};      // worker thread only
    // The box walk's carry-overs from one chunk to the next (worker thread
    // only): a top-level box header cut by the chunk's end, and the last
    // "moov" bytes whose 28-byte probe reaches into the next chunk.
    std::uint8_t boxHeaderCarry[8]{};
    unsigned boxHeaderCarryLen = 0;
    std::uint8_t moovProbeCarry[27]{};
    unsigned moovProbeCarryLen = 0;
    XHEADDATA xingHeader;  // worker thread only
    std::atomic<bool> hasXingHeader{false};
    bool didID3Check = false;  // worker thread only
    std::atomic<bool> isID3{false};
    int id3BytesToSkip = 0;  // worker thread only
    std::atomic<int> id3HeaderSize{0};
    std::atomic<bool> dontClearHeaderInfo{false};

    // Title channel and level meter.
    LockedString audiocastHostname;
    std::atomic<int> audiocastPort{0};
    std::shared_ptr<AudiocastChannel> audiocastHandler;  // main run loop only
    std::mutex audiocastMutex;              // guards audiocastGeneration and audiocastOpen
    std::uint64_t audiocastGeneration = 0;  // grows at each close: a queued open of an older connection is dropped
    bool audiocastOpen = false;             // audiocastHandler is set
    // Tests replace these: how the channel makes its socket (empty: the
    // platform's UdpSocket) and its receive time-out.
    std::function<std::unique_ptr<platform::UdpSocket>(std::weak_ptr<platform::UdpSocketDelegate>)>
        audiocastSocketFactory;
    std::atomic<double> audiocastReceiveTimeout{150.0};
    std::mutex levelsMutex;  // guards audioLevels
    std::vector<platform::audio::AudioQueueLevelMeterState> audioLevels;

    AudioAttributes audioAttributes;

    // Engine-wide values of the concerns, one set per engine so that a new
    // engine starts from fresh state.
    // Queue output: the format the queue and ring were last set up for.
    bool bDoOnce = true;  // ring lock
    platform::audio::AudioStreamBasicDescription prev_asbd{};  // ring lock
    // Makes the output queue for a data format (AudioQueue::newOutput unless
    // set); tests may replace it before the worker starts.
    std::function<std::unique_ptr<platform::audio::AudioQueue>(
        const platform::audio::AudioStreamBasicDescription&, platform::audio::AudioQueueListener&,
        platform::audio::AudioStatus*)>
        newOutputQueue;
    // Ring filling: the duplicate check's cursor and state. Ring lock.
    int buf_index = 0;
    bool hasSkipped = false;
    // enQueueOneBuffer is closing the fill slot; the hand-over that the close
    // makes does not close another one. Ring lock.
    bool closingFillSlot = false;
    // Worker: a playFileAt is running. Guarded by the ring lock.
    bool alreadyHere = false;
    std::condition_variable alreadyHereDone;  // waited on with the ring lock
    // Opener: one opener runs at a time.
    std::atomic<bool> openerAlreadyRunning{false};
    // Playlist readers, one per kind.
    std::shared_ptr<PlaylistReader> plsReader;
    std::shared_ptr<PlaylistReader> m3uReader;
    // Reachability of the network (worker thread).
    std::shared_ptr<NetReachability> reachability;
    // The route-change listener of the audio session, registered once.
    platform::audio::AudioSession::ListenerId routeChangeListenerId = 0;

    // Threads: the worker, and every short-lived one (announcements,
    // openers, the title channel's kick-off).
    std::thread worker;
    std::atomic<bool> shuttingDown{false};  // the worker ends its outer loop
    // Wakes every sleepSeconds at shutdown. `sleepMutex` guards nothing but
    // the wait; shutdown takes it before it signals, so no sleeper misses it.
    std::mutex sleepMutex;
    std::condition_variable sleepWake;
    std::atomic<bool> audioSessionInitialized{false};  // this engine's worker set the interruption listener
    BackgroundThreads backgroundThreads;
    std::shared_ptr<platform::RunLoop> mainRunLoop;  // the main run loop, fixed at create()

    // The clock for whole seconds; tests may replace it before the worker
    // starts.
    std::function<std::int64_t()> secondsClock;

private:
    AudioStreamEngine();

    LockedValue<std::shared_ptr<AudioStreamEngineDelegate>> delegate_;
};
