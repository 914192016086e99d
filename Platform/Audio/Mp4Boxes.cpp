#include "Platform/Audio/Mp4Boxes.h"

#include "Platform/Audio/AudioFileStream.h"

#include <limits>

namespace platform::audio::mp4 {

namespace {

// Boxes larger than this are taken as corrupt; it keeps every file offset
// sum far from overflowing.
constexpr std::uint64_t kMaxBoxBytes = std::uint64_t(1) << 56;

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// A bounded big-endian reader: reading past its end yields zeros and marks
// it bad, so a parse checks once where it matters.
class Reader {
public:
    Reader() = default;
    Reader(const std::uint8_t* bytes, std::size_t size) : bytes_(bytes), size_(size) {}

    std::uint64_t read(unsigned byteCount) {
        if (!has(byteCount)) {
            bad_ = true;
            position_ = size_;
            return 0;
        }
        std::uint64_t value = 0;
        for (unsigned i = 0; i < byteCount; ++i) value = (value << 8) | bytes_[position_++];
        return value;
    }
    std::uint8_t u8() { return std::uint8_t(read(1)); }
    std::uint16_t u16() { return std::uint16_t(read(2)); }
    std::uint32_t u32() { return std::uint32_t(read(4)); }
    std::uint64_t u64() { return read(8); }
    void skip(std::size_t count) {
        if (has(count)) {
            position_ += count;
        } else {
            bad_ = true;
            position_ = size_;
        }
    }
    // The next `count` bytes as a reader of their own.
    Reader take(std::size_t count) {
        if (!has(count)) {
            bad_ = true;
            position_ = size_;
            return Reader();
        }
        Reader part(bytes_ + position_, count);
        position_ += count;
        return part;
    }
    const std::uint8_t* here() const { return bytes_ + position_; }
    std::size_t left() const { return size_ - position_; }
    bool has(std::size_t count) const { return count <= left(); }
    bool bad() const { return bad_; }

private:
    const std::uint8_t* bytes_ = nullptr;
    std::size_t size_ = 0;
    std::size_t position_ = 0;
    bool bad_ = false;
};

struct Box {
    std::uint32_t type = 0;
    Reader body;
};

// The child boxes of a container's body, in order. A child whose size does
// not fit its parent makes the walk bad; a tail shorter than a box header is
// padding and ends it.
class ChildBoxes {
public:
    explicit ChildBoxes(Reader body) : body_(body) {}

    std::optional<Box> next() {
        if (bad_ || body_.left() < 8) return std::nullopt;
        const std::size_t headerBytes = boxHeaderBytes(body_.here(), body_.left());
        const auto header = body_.has(headerBytes) ? readBoxHeader(body_.here()) : std::nullopt;
        if (!header) {
            bad_ = true;
            return std::nullopt;
        }
        const std::uint64_t size = header->size == 0 ? body_.left() : header->size;
        if (size > body_.left()) {
            bad_ = true;
            return std::nullopt;
        }
        Reader box = body_.take(std::size_t(size));
        box.skip(header->headerBytes);
        return Box{header->type, box};
    }
    // The first child of the given type.
    std::optional<Box> find(std::uint32_t type) {
        while (auto box = next())
            if (box->type == type) return box;
        return std::nullopt;
    }
    bool bad() const { return bad_; }

private:
    Reader body_;
    bool bad_ = false;
};

// MPEG-4 descriptor: a tag byte and a length of up to four 7-bit bytes.
std::optional<Reader> readDescriptor(Reader& r, std::uint8_t& tag) {
    tag = r.u8();
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t b = r.u8();
        length = (length << 7) | (b & 0x7F);
        if (!(b & 0x80)) break;
    }
    if (r.bad() || !r.has(length)) return std::nullopt;
    return r.take(length);
}

// Object type indications of AAC: MPEG-4 audio, and MPEG-2 AAC Main, LC and SSR.
bool isAac(std::uint8_t objectTypeIndication) {
    return objectTypeIndication == 0x40 || (objectTypeIndication >= 0x66 && objectTypeIndication <= 0x68);
}

// The esds box body: ES descriptor, decoder config, decoder specific info.
AudioStatus readEsds(Reader esds, AudioTrack& track) {
    constexpr std::uint8_t kEsDescriptor = 0x03, kDecoderConfig = 0x04, kDecoderSpecificInfo = 0x05;
    esds.skip(4);  // version and flags
    std::uint8_t tag = 0;
    auto descriptor = readDescriptor(esds, tag);
    if (descriptor && tag == kEsDescriptor) {
        Reader& es = *descriptor;
        es.skip(2);  // ES_ID
        const std::uint8_t flags = es.u8();
        if (flags & 0x80) es.skip(2);        // dependsOn_ES_ID
        if (flags & 0x40) es.skip(es.u8());  // URL
        if (flags & 0x20) es.skip(2);        // OCR_ES_Id
        descriptor = readDescriptor(es, tag);
    }
    if (!descriptor || tag != kDecoderConfig) return kAudioFileStreamError_InvalidFile;
    Reader& config = *descriptor;
    track.objectTypeIndication = config.u8();
    if (!isAac(track.objectTypeIndication)) return kAudioFileStreamError_UnsupportedFileType;
    config.skip(12);  // stream type, buffer size, maximum and average bit rate
    auto info = readDescriptor(config, tag);
    if (!info || tag != kDecoderSpecificInfo || info->left() == 0) return kAudioFileStreamError_InvalidFile;
    track.decoderConfig.assign(info->here(), info->here() + info->left());
    return kNoErr;
}

// The first sample entry of stsd, which must be "mp4a".
AudioStatus readSampleDescription(Reader stsd, AudioTrack& track) {
    stsd.skip(4);  // version and flags
    if (stsd.u32() == 0 || stsd.bad()) return kAudioFileStreamError_InvalidFile;
    ChildBoxes entries(stsd);
    const auto entry = entries.next();
    if (!entry) return kAudioFileStreamError_InvalidFile;
    if (entry->type != fourCC("mp4a")) return kAudioFileStreamError_UnsupportedFileType;

    Reader r = entry->body;
    r.skip(8);  // reserved, data reference index
    const std::uint16_t version = r.u16();
    r.skip(6);  // revision, vendor
    track.channels = r.u16();
    r.skip(10);                    // sample size, compression id, packet size, sample rate
    if (version == 1) r.skip(16);  // QuickTime: per-packet sizes
    if (version == 2) r.skip(36);  // QuickTime: the extended description
    if (r.bad()) return kAudioFileStreamError_InvalidFile;

    ChildBoxes children(r);
    while (auto child = children.next()) {
        if (child->type == fourCC("esds")) return readEsds(child->body, track);
        if (child->type == fourCC("wave")) {  // QuickTime keeps esds one level down
            ChildBoxes wave(child->body);
            if (auto esds = wave.find(fourCC("esds"))) return readEsds(esds->body, track);
        }
    }
    return kAudioFileStreamError_InvalidFile;
}

struct SampleTables {
    std::optional<Reader> stsz, stsc, stco;
    bool stcoIs64 = false;
};

// Places every sample: its chunk's offset plus the sizes of the samples
// before it in that chunk.
AudioStatus layOutSamples(SampleTables tables, AudioTrack& track) {
    if (!tables.stsz || !tables.stsc || !tables.stco) return kAudioFileStreamError_InvalidFile;
    Reader& stsz = *tables.stsz;
    Reader& stsc = *tables.stsc;
    Reader& stco = *tables.stco;
    stsz.skip(4);
    const std::uint32_t uniformSize = stsz.u32();
    const std::uint32_t sampleCount = stsz.u32();
    stsc.skip(4);
    const std::uint32_t runCount = stsc.u32();
    stco.skip(4);
    const std::uint32_t chunkCount = stco.u32();
    const unsigned offsetBytes = tables.stcoIs64 ? 8 : 4;
    if (stsz.bad() || stsc.bad() || stco.bad()) return kAudioFileStreamError_InvalidFile;
    if (sampleCount == 0) return kAudioFileStreamError_UnsupportedFileType;  // e.g. a fragmented file
    if (sampleCount > kMaxSamples || (uniformSize == 0 && stsz.left() / 4 < sampleCount) ||
        stsc.left() / 12 < runCount || stco.left() / offsetBytes < chunkCount || uniformSize > kMaxSampleBytes)
        return kAudioFileStreamError_InvalidFile;

    track.sampleOffsets.reserve(sampleCount);
    track.sampleSizes.reserve(sampleCount);
    // stsc: runs of chunks with the same samples per chunk, from a first chunk (1-based) on.
    std::uint32_t runsLeft = runCount;
    std::uint32_t runFirstChunk = 0, samplesPerChunk = 0;
    std::uint32_t nextRunFirstChunk = runsLeft ? stsc.u32() : std::numeric_limits<std::uint32_t>::max();
    std::uint64_t nextFreeOffset = 0;  // just past the previous sample
    for (std::uint32_t chunk = 1; chunk <= chunkCount && track.sampleSizes.size() < sampleCount; ++chunk) {
        std::uint64_t offset = tables.stcoIs64 ? stco.u64() : stco.u32();
        while (runsLeft && chunk >= nextRunFirstChunk) {
            if (nextRunFirstChunk <= runFirstChunk) return kAudioFileStreamError_InvalidFile;
            runFirstChunk = nextRunFirstChunk;
            samplesPerChunk = stsc.u32();
            stsc.skip(4);  // sample description index
            --runsLeft;
            nextRunFirstChunk = runsLeft ? stsc.u32() : std::numeric_limits<std::uint32_t>::max();
        }
        if (runFirstChunk == 0) return kAudioFileStreamError_InvalidFile;  // the first run must start at chunk 1
        for (std::uint32_t i = 0; i < samplesPerChunk && track.sampleSizes.size() < sampleCount; ++i) {
            const std::uint32_t size = uniformSize ? uniformSize : stsz.u32();
            if (size > kMaxSampleBytes || offset < nextFreeOffset || offset > kMaxBoxBytes)
                return kAudioFileStreamError_InvalidFile;
            track.sampleOffsets.push_back(std::int64_t(offset));
            track.sampleSizes.push_back(size);
            offset += size;
            nextFreeOffset = offset;
        }
    }
    if (track.sampleSizes.size() < sampleCount) return kAudioFileStreamError_InvalidFile;  // samples without a chunk
    return kNoErr;
}

AudioStatus readTrack(Reader trak, AudioTrack& track) {
    ChildBoxes trakChildren(trak);
    const auto mdia = trakChildren.find(fourCC("mdia"));
    if (!mdia)
        return trakChildren.bad() ? kAudioFileStreamError_InvalidFile : kAudioFileStreamError_UnsupportedFileType;

    std::optional<Reader> hdlr, mdhd, minf;
    ChildBoxes mdiaChildren(mdia->body);
    while (auto box = mdiaChildren.next()) {
        if (box->type == fourCC("hdlr")) hdlr = box->body;
        if (box->type == fourCC("mdhd")) mdhd = box->body;
        if (box->type == fourCC("minf")) minf = box->body;
    }
    if (mdiaChildren.bad() || !hdlr) return kAudioFileStreamError_InvalidFile;
    hdlr->skip(8);  // version, flags, pre-defined
    if (hdlr->u32() != fourCC("soun")) return kAudioFileStreamError_UnsupportedFileType;
    if (!mdhd || !minf) return kAudioFileStreamError_InvalidFile;

    const std::uint8_t version = mdhd->u8();
    mdhd->skip(3 + (version == 1 ? 16 : 8));  // flags, creation and modification times
    track.timeScale = mdhd->u32();
    if (mdhd->bad() || track.timeScale == 0) return kAudioFileStreamError_InvalidFile;

    ChildBoxes minfChildren(*minf);
    const auto stbl = minfChildren.find(fourCC("stbl"));
    if (!stbl) return kAudioFileStreamError_InvalidFile;
    std::optional<Reader> stsd;
    SampleTables tables;
    ChildBoxes stblChildren(stbl->body);
    while (auto box = stblChildren.next()) {
        if (box->type == fourCC("stsd")) stsd = box->body;
        if (box->type == fourCC("stsz")) tables.stsz = box->body;
        if (box->type == fourCC("stsc")) tables.stsc = box->body;
        if (box->type == fourCC("stco") || box->type == fourCC("co64")) {
            tables.stco = box->body;
            tables.stcoIs64 = box->type == fourCC("co64");
        }
    }
    if (stblChildren.bad() || !stsd) return kAudioFileStreamError_InvalidFile;
    if (const AudioStatus status = readSampleDescription(*stsd, track)) return status;
    return layOutSamples(tables, track);
}

}  // namespace

std::size_t boxHeaderBytes(const std::uint8_t* p, std::size_t available) {
    return available >= 8 && bigEndian32(p) == 1 ? 16 : 8;
}

std::optional<BoxHeader> readBoxHeader(const std::uint8_t* p) {
    BoxHeader header;
    header.type = bigEndian32(p + 4);
    header.size = bigEndian32(p);
    if (header.size == 1) {
        header.headerBytes = 16;
        header.size = (std::uint64_t(bigEndian32(p + 8)) << 32) | bigEndian32(p + 12);
        if (header.size < 16) return std::nullopt;
    }
    if ((header.size != 0 && header.size < header.headerBytes) || header.size > kMaxBoxBytes) return std::nullopt;
    return header;
}

AudioStatus readMovie(const std::uint8_t* movie, std::size_t size, AudioTrack& track) {
    const std::size_t headerBytes = boxHeaderBytes(movie, size);
    const auto header = size >= headerBytes ? readBoxHeader(movie) : std::nullopt;
    if (!header || header->type != fourCC("moov") || header->size != size) return kAudioFileStreamError_InvalidFile;

    ChildBoxes children(Reader(movie + header->headerBytes, size - header->headerBytes));
    while (auto box = children.next()) {
        if (box->type != fourCC("trak")) continue;
        track = AudioTrack();
        const AudioStatus status = readTrack(box->body, track);
        if (status != kAudioFileStreamError_UnsupportedFileType) return status;
    }
    track = AudioTrack();
    return children.bad() ? kAudioFileStreamError_InvalidFile : kAudioFileStreamError_UnsupportedFileType;
}

}  // namespace platform::audio::mp4
