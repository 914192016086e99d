/*
 * Runs a real Icecast server and listens to it with libcurl as a player would. For live mounts,
 * listenFor() starts a transfer whose header callback stores the metadata interval; the body
 * callback then feeds an IcyReader, which splits titles from audio and ends the transfer once the
 * wanted title is seen. Headers must therefore be handled before the first body bytes. The tests
 * cover titles in both formats, a stop and restart, and a plain file download.
 */
#include "tests/support/Icecast.h"
#include "tests/support/TestAudio.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <string>
#include <vector>

namespace {

// What a listener asking with "icy-metadata: 1" saw of a mount.
struct IcyListening {
    // Stays 0 when no response came at all, which the restart test takes as a refused connection.
    long status = 0;
    std::string headers;               // raw header lines, names lower-cased
    long metaint = 0;                  // from "icy-metaint", 0 when absent
    std::vector<std::string> titles;   // StreamTitle values in arrival order
    std::size_t audioBytes = 0;
};

// Separates the metadata blocks from the audio: metaint audio bytes, one
// length byte (x16), that many metadata bytes, and so on, across any split.
struct IcyReader {
    IcyListening* seen = nullptr;
    std::string wantedTitle;
    long untilMeta = -1;       // audio bytes before the next length byte; -1 before the headers
    std::size_t metaLeft = 0;  // metadata bytes still to read of the current block
    std::string meta;

    bool done() const {
        return std::find(seen->titles.begin(), seen->titles.end(), wantedTitle) != seen->titles.end();
    }

    // Each pass uses up at least one byte, and all state lives in the members, so a block may be
    // cut anywhere between two calls. With metaint 16000, a first chunk of 16384 bytes gives 16000
    // audio bytes, a length byte of, say, 2, then 32 metadata bytes; the last 351 are audio and
    // leave untilMeta at 15649.
    void take(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size;) {
            // Tested first because untilMeta is already reset to the full interval while a block
            // is still being read.
            if (metaLeft > 0) {
                const std::size_t n = std::min(metaLeft, size - i);
                meta.append(data + i, n);
                metaLeft -= n;
                i += n;
                if (metaLeft == 0) finishBlock();
            } else if (untilMeta == 0) {
                // The cast keeps lengths above 127 from turning negative. A length of 0 means no
                // block: metaLeft stays 0 and audio goes on at once.
                metaLeft = static_cast<unsigned char>(data[i++]) * 16u;
                untilMeta = seen->metaint;
            } else {
                const std::size_t n = std::min<std::size_t>(untilMeta, size - i);
                seen->audioBytes += n;
                untilMeta -= static_cast<long>(n);
                i += n;
            }
        }
    }

    // Searches for the closing quote together with its semicolon, so an apostrophe inside a title
    // does not end it. The block is cleared even without a title, since take() appends the next
    // one to the same string.
    void finishBlock() {
        const std::string key = "StreamTitle='";
        const auto start = meta.find(key);
        if (start != std::string::npos) {
            const auto end = meta.find("';", start + key.size());
            if (end != std::string::npos) seen->titles.push_back(meta.substr(start + key.size(), end - start - key.size()));
        }
        meta.clear();
    }
};

// libcurl calls this with one whole header line at a time. Values are lowered along with names, so
// expected content types must be written in lower case.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* context) {
    auto* reader = static_cast<IcyReader*>(context);
    std::string line(data, size * count);
    std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
    reader->seen->headers += line;
    // 12 is the length of "icy-metaint:"; strtol skips the space after it, so "icy-metaint: 16000"
    // gives 16000.
    if (line.rfind("icy-metaint:", 0) == 0) reader->seen->metaint = std::strtol(line.c_str() + 12, nullptr, 10);
    return size * count;
}

// Returning fewer bytes than were handed over makes libcurl end the transfer; that is how
// listening stops as soon as the title is found.
std::size_t onBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto* reader = static_cast<IcyReader*>(context);
    if (reader->untilMeta < 0) {
        if (reader->seen->metaint <= 0) return 0;  // no metadata offered: nothing to look for
        reader->untilMeta = reader->seen->metaint;
    }
    reader->take(data, size * count);
    return reader->done() ? 0 : size * count;
}

// Listens to url with "icy-metadata: 1" until wantedTitle has arrived or
// timeout has passed.
IcyListening listenFor(const std::string& url, const std::string& wantedTitle, std::chrono::seconds timeout) {
    IcyListening seen;
    IcyReader reader;
    reader.seen = &seen;
    reader.wantedTitle = wantedTitle;
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(nullptr, "Icy-MetaData: 1");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Limits the whole transfer, not just connecting: a live mount never ends by itself, so a
    // title that does not come would otherwise keep this waiting.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count() * 1000));
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &reader);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reader);
    // The result is not looked at, because finding the title also ends in a write error. Callers
    // judge by the status and the titles.
    curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &seen.status);
    // Freed only after the transfer, as libcurl uses the list without copying it.
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return seen;
}

std::string joined(const std::vector<std::string>& titles) {
    std::string all;
    for (const auto& t : titles) all += "'" + t + "' ";
    return all.empty() ? "(none)" : all;
}

}  // namespace

// Both formats: the mount offers ICY metadata to a listener who asks, and a
// title set through the admin interface (UTF-8 included) reaches the stream.
TEST(Icecast, MountsOfferIcyMetadataAndCarryAdminTitles) {
    testsupport::Icecast icecast;
    // A machine without Icecast skips the test; one that has it but cannot run it fails.
    if (!icecast.installed()) GTEST_SKIP() << icecast.whyNot();
    ASSERT_TRUE(icecast.available()) << icecast.whyNot();

    struct Case {
        const char* mount;
        bool aac;
        const char* contentType;
        const char* title;
    };
    const Case cases[] = {
        {"/live.mp3", false, "content-type: audio/mpeg", "Caf\xc3\xa9 Hello World"},
        {"/live.aac", true, "content-type: audio/aac", "DJ Night - Terraza"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mount);
        ASSERT_TRUE(c.aac ? icecast.addAacMount(c.mount, 440) : icecast.addMp3Mount(c.mount, 440));
        ASSERT_TRUE(icecast.setTitle(c.mount, c.title));

        const IcyListening seen = listenFor(icecast.url(c.mount), c.title, std::chrono::seconds(15));
        EXPECT_EQ(seen.status, 200);
        EXPECT_EQ(seen.metaint, 16000) << seen.headers;
        EXPECT_NE(seen.headers.find(c.contentType), std::string::npos) << seen.headers;
        EXPECT_NE(std::find(seen.titles.begin(), seen.titles.end(), c.title), seen.titles.end())
            << "titles seen: " << joined(seen.titles) << " after " << seen.audioBytes << " audio bytes";
    }
}

// A stopped server refuses connections; restarted, it answers on the same
// port and its mounts play and take titles again.
TEST(Icecast, RestartBringsTheSamePortAndMountsBack) {
    testsupport::Icecast icecast;
    if (!icecast.installed()) GTEST_SKIP() << icecast.whyNot();
    ASSERT_TRUE(icecast.available()) << icecast.whyNot();
    ASSERT_TRUE(icecast.addMp3Mount("/live.mp3", 440));
    const std::string url = icecast.url("/live.mp3");

    icecast.stop();
    EXPECT_EQ(listenFor(url, "", std::chrono::seconds(3)).status, 0) << "a stopped server still answered";

    // The mount is not added again: the restart itself must bring it back.
    ASSERT_TRUE(icecast.restart());
    EXPECT_EQ(icecast.url("/live.mp3"), url);
    ASSERT_TRUE(icecast.setTitle("/live.mp3", "After restart"));
    const IcyListening seen = listenFor(url, "After restart", std::chrono::seconds(15));
    EXPECT_EQ(seen.status, 200);
    EXPECT_NE(std::find(seen.titles.begin(), seen.titles.end(), "After restart"), seen.titles.end())
        << "titles seen: " << joined(seen.titles);
}

// A served file is a plain download: whole, with its length declared.
TEST(Icecast, ServesAFileAsADownload) {
    testsupport::Icecast icecast;
    if (!icecast.installed()) GTEST_SKIP() << icecast.whyNot();
    ASSERT_TRUE(icecast.available()) << icecast.whyNot();
    const std::string path = testsupport::toneFile({testsupport::ToneFormat::Mp3Cbr, 440, 2});
    ASSERT_FALSE(path.empty());
    ASSERT_TRUE(icecast.fileServe(path, "tone.mp3"));

    std::string body;
    // libcurl also reports -1 when the server declares no length, so a missing length fails the
    // last check.
    curl_off_t declaredLength = -1;
    long status = 0;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, icecast.url("/tone.mp3").c_str());
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
    // The plus turns the lambda into a plain function pointer, which the variadic curl_easy_setopt
    // needs.
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
    });
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    // Here the transfer must end by itself without an error, unlike in listenFor().
    EXPECT_EQ(curl_easy_perform(curl), CURLE_OK);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declaredLength);
    curl_easy_cleanup(curl);

    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, testsupport::readFileBytes(path));
    EXPECT_EQ(declaredLength, static_cast<curl_off_t>(body.size()));
}
