#pragma once
// FFmpeg's decoders (libavcodec), utilities (libavutil) and resampler
// (libswresample), opened when the first decoder is made instead of being
// linked: loading them and their hundred-odd dependencies costs a program
// more at start-up than the rest of this library, and a program that never
// plays never needs them. They are opened by the SONAMEs of the headers we
// build against, so the functions found have the types declared here.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswresample/swresample.h>
}

#include <optional>
#include <string>

namespace platform::audio {

// X(library, function): every FFmpeg function the decoder calls, by the
// library that exports it.
#define VANTUNE_FFMPEG_FUNCTIONS(X)          \
    X(avutil, av_log_set_level)              \
    X(avutil, av_mallocz)                    \
    X(avutil, av_frame_alloc)                \
    X(avutil, av_frame_free)                 \
    X(avutil, av_frame_unref)                \
    X(avutil, av_channel_layout_compare)     \
    X(avutil, av_channel_layout_copy)        \
    X(avutil, av_channel_layout_default)     \
    X(avutil, av_channel_layout_uninit)      \
    X(swresample, swr_alloc_set_opts2)       \
    X(swresample, swr_init)                  \
    X(swresample, swr_free)                  \
    X(swresample, swr_get_out_samples)       \
    X(swresample, swr_convert)               \
    X(avcodec, avcodec_find_decoder)         \
    X(avcodec, avcodec_alloc_context3)       \
    X(avcodec, avcodec_open2)                \
    X(avcodec, avcodec_free_context)         \
    X(avcodec, avcodec_send_packet)          \
    X(avcodec, avcodec_receive_frame)        \
    X(avcodec, avcodec_flush_buffers)        \
    X(avcodec, av_packet_alloc)              \
    X(avcodec, av_packet_free)               \
    X(avcodec, av_packet_unref)              \
    X(avcodec, av_new_packet)

// The functions, each under its own name and with its header's type.
// Immutable once loaded; callable from any thread as FFmpeg allows.
struct FfmpegLibrary {
#define VANTUNE_FFMPEG_SLOT(library, function) decltype(&::function) function = nullptr;
    VANTUNE_FFMPEG_FUNCTIONS(VANTUNE_FFMPEG_SLOT)
#undef VANTUNE_FFMPEG_SLOT
};

// The libraries to open, in this order (each needs the ones before it).
struct FfmpegSonames {
    std::string avutil;
    std::string swresample;
    std::string avcodec;
};

// "libavutil.so.57", "libswresample.so.4", "libavcodec.so.59": the major
// versions of the headers this file was compiled with.
FfmpegSonames ffmpegSonames();

// Opens the libraries named and resolves every function; none, with *error
// naming the library and the package to install, when that fails.
std::optional<FfmpegLibrary> loadFfmpegLibrary(const FfmpegSonames& sonames, std::string* error);

// The process's table, loaded from ffmpegSonames() by the first call. That
// is whichever thread makes the first decoder: the engine's worker thread
// when it makes the first output queue (AudioQueue::newOutput), or a queue's
// own thread making a decoder for a magic cookie. A once-flag makes
// concurrent first calls wait for the one that loads; every later call
// returns the same answer without a lock. nullptr when loading failed, with
// *error saying what to install (logged once, when it failed).
const FfmpegLibrary* ffmpegLibrary(std::string* error);

}  // namespace platform::audio
