// The XML now-playing document parser over arbitrary bytes, with the overlap
// filter and the choice of the current event. The parsers live across
// inputs, so that an event under way carries over as it does between fetches.
#include "AudioStreamEngine/Utf8Text.h"
#include "AudioStreamEngine/XMLMetaParser.h"
#include "Platform/RunLoop/RunLoop.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace {

// No timers are set by a parse; the parser only needs a loop to hold.
class UnusedLoop final : public platform::RunLoop {
public:
    void post(std::function<void()>) override {}
    TimerId addTimer(double, std::function<void()>) override { return 1; }
    void cancelTimer(TimerId) override {}
    WatchId watchReadable(int, std::function<void()>) override { return 1; }
    void removeWatch(WatchId) override {}
    bool isLoopThread() const override { return true; }
};

struct Encoding final : XMLMetaParserDelegate {
    explicit Encoding(unsigned encoding) : value(encoding) {}
    unsigned metaEncoding() override { return value; }
    unsigned value;
};

std::shared_ptr<XMLMetaParser> makeParser(unsigned encoding) {
    auto parser = std::make_shared<XMLMetaParser>(
        XMLMetaParser::Environment{nullptr, nullptr, std::make_shared<UnusedLoop>()});
    parser->setDelegate(std::make_shared<Encoding>(encoding));
    return parser;
}

void check(const XMLMetaParser& parser) {
    for (const auto& event : parser.events()) {
        for (const auto* text : {&event->title, &event->artist, &event->titleWithoutArtist, &event->imageURL})
            if (*text && (!utf8::isValid(**text) || (*text)->size() > 2 * XMLMetaParser::kMaxElementTextBytes + 3))
                __builtin_trap();
        if (event->eType != 0 && event->eType != 1) __builtin_trap();
    }
    (void)XMLMetaParser::currentEvent(parser.events(), std::chrono::system_clock::now());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256 * 1024) return 0;  // bounded work; feed bodies are capped anyway
    static const auto utf8Parser = makeParser(utf8::kEncodingUTF8);
    static const auto latin1Parser = makeParser(utf8::kEncodingISOLatin1);
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    for (const auto& parser : {utf8Parser, latin1Parser}) {
        parser->setStationTimeZone(std::string(size % 2 ? "CET" : "EST"));
        parser->setXmlDelay(size % 3 ? 30.0 : -1e12);
        parser->parseXMLFile(body);
        check(*parser);
    }
    return 0;
}
