#include "tools/club-server/DemoMusic.h"

#include "tools/club-server/CachedAudio.h"
#include "tools/club-server/WholeFile.h"

#include <cstdio>
#include <fstream>

namespace clubserver {

namespace {

// The loop is a whole number of MP3 frames long, so that each of its
// frames encodes the same music as the frame one loop later.
constexpr int kSampleRate = 44100;
constexpr std::size_t kSamplesPerFrame = 1152;
constexpr std::size_t kLoopFrames = 1838;  // 48.01 s
constexpr double kLoopSeconds = double(kLoopFrames * kSamplesPerFrame) / kSampleRate;
constexpr double kBeatSeconds = kLoopSeconds / 96;  // 24 bars of 4 beats, about 120 beats a minute

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// An expression that picks values[c] for the chord c held in variable 1.
std::string byChord(const double (&values)[4]) {
    std::string e = number(values[3]);
    for (int c = 2; c >= 0; --c) e = "if(eq(ld(1)," + std::to_string(c) + ")," + number(values[c]) + "," + e + ")";
    return e;
}

// The mono mix as one aevalsrc expression. Variables: 0 the time since the
// beat, 1 the chord (two bars each), 2 the time since the off-beat, 3 the
// time since the chord began, 4 the time since the eighth note, 6 the
// eighth note's step of the arpeggio; 5 and 7 are noise seeds.
std::string mixExpression() {
    const double T = kBeatSeconds;
    // A minor, F major, C major (second inversion), G major: the chord tones, and the bass roots.
    const double tone0[4] = {220.0, 174.61, 196.0, 196.0};
    const double tone1[4] = {261.63, 220.0, 261.63, 246.94};
    const double tone2[4] = {329.63, 261.63, 329.63, 293.66};
    const double root[4] = {55.0, 43.65, 65.41, 49.0};
    const std::string tones[3] = {byChord(tone0), byChord(tone1), byChord(tone2)};

    std::string e;
    e += "st(0,mod(t," + number(T) + "));";
    e += "st(1,mod(floor(t/" + number(8 * T) + "),4));";
    e += "st(2,mod(t+" + number(T / 2) + "," + number(T) + "));";
    e += "st(3,mod(t," + number(8 * T) + "));";
    e += "st(4,mod(t," + number(T / 2) + "));";
    e += "st(6,mod(floor(t/" + number(T / 2) + "),4));";
    // Kick: a sine falling from about 140 Hz to 45 Hz.
    const std::string kick = "0.55*sin(2*PI*(45*ld(0)+3.2*(1-exp(-30*ld(0)))))*exp(-7*ld(0))";
    // Hats: noise bursts on the off-beat and, softer, on every sixteenth.
    const std::string hats = "0.07*(2*random(5)-1)*exp(-55*ld(2))+0.025*(2*random(7)-1)*exp(-130*mod(t," +
                             number(T / 4) + "))";
    const std::string bassFrequency = byChord(root);
    const std::string bass = "0.22*(sin(2*PI*" + bassFrequency + "*t)+0.35*sin(4*PI*" + bassFrequency +
                             "*t))*exp(-5*ld(2))*min(1,ld(2)*200)";
    // Pad: each chord tone with a slightly detuned twin, ducked by the kick, faded at chord changes.
    std::string pad;
    for (const auto& tone : tones) {
        if (!pad.empty()) pad += "+";
        pad += "0.035*(sin(2*PI*" + tone + "*t)+sin(2*PI*" + tone + "*1.004*t))";
    }
    const std::string duck = "(0.3+0.7*(1-exp(-9*ld(0))))";
    const std::string fade = "min(1,ld(3)/0.04)*min(1,(" + number(8 * T) + "-ld(3))/0.04)";
    // Arpeggio: the chord tones up and back, two octaves higher, plucked on eighth notes.
    const std::string arpTone = "if(eq(ld(6),0)," + tones[0] + ",if(eq(ld(6),1)," + tones[1] + ",if(eq(ld(6),2)," +
                                tones[2] + ",2*" + tones[1] + ")))";
    const std::string arp = "0.075*sin(4*PI*" + arpTone + "*t)*exp(-10*ld(4))*min(1,ld(4)*300)";
    e += "1.05*(" + kick + "+" + hats + "+" + bass + "+(" + pad + ")*" + duck + "*" + fade + "+" + arp + ")";
    return e;
}

bool makeDemoMusic(const std::string& path) {
    // Two loops and a little more are encoded; the second loop is kept, so
    // that its first frame follows the music of its last (the encoder's
    // start-up silence and end padding lie outside it). Without the bit
    // reservoir every frame decodes on its own.
    const std::string encoded = path + ".two-loops.mp3";
    const std::string source = "aevalsrc=exprs='" + mixExpression() + "':s=" + std::to_string(kSampleRate) +
                               ":d=" + number(2 * kLoopSeconds + 0.5) + ",aecho=0.9:0.7:" +
                               number(kBeatSeconds * 500) + ":0.18";
    const bool made = runFfmpeg({"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source,
                                 "-ac", "2", "-ar", std::to_string(kSampleRate), "-c:a", "libmp3lame", "-b:a", "128k",
                                 "-reservoir", "0", "-write_xing", "0", "-id3v2_version", "0", "-f", "mp3", encoded});
    const std::string bytes = made ? readWholeFile(encoded).value_or("") : "";
    std::remove(encoded.c_str());
    const auto frames = mpegFrames(bytes);
    if (frames.size() < 2 * kLoopFrames) return false;
    const std::size_t begin = frames[kLoopFrames].first;
    const std::size_t end = frames[2 * kLoopFrames - 1].first + frames[2 * kLoopFrames - 1].second;
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data() + begin, std::streamsize(end - begin));
    return bool(out.flush());
}

}  // namespace

std::vector<std::pair<std::size_t, std::size_t>> mpegFrames(const std::string& bytes) {
    static const int kKilobits[16] = {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0};
    static const int kRates[4] = {44100, 48000, 32000, 0};
    std::vector<std::pair<std::size_t, std::size_t>> frames;
    std::size_t pos = 0;
    while (pos + 4 <= bytes.size()) {
        const auto b1 = static_cast<unsigned char>(bytes[pos + 1]);
        const auto b2 = static_cast<unsigned char>(bytes[pos + 2]);
        const int kilobits = kKilobits[b2 >> 4];
        const int rate = kRates[(b2 >> 2) & 3];
        if (static_cast<unsigned char>(bytes[pos]) != 0xFF || (b1 & 0xFE) != 0xFA || kilobits == 0 || rate == 0) {
            if (!frames.empty()) break;  // the end of the frames
            ++pos;                       // still looking for the first
            continue;
        }
        const std::size_t length = std::size_t(144 * kilobits * 1000 / rate + ((b2 >> 1) & 1));
        if (pos + length > bytes.size()) break;
        frames.emplace_back(pos, length);
        pos += length;
    }
    return frames;
}

std::string demoMusic() { return cachedAudio("club-demo-loop-48s-128k-v1.mp3", makeDemoMusic); }

}  // namespace clubserver
