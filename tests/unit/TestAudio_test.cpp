/*
 * Checks the first bytes of each kind of tone file, and the box order of the MP4 one.
 */
#include "tests/support/TestAudio.h"

#include <gtest/gtest.h>

// The tone files start the way their format says, so parser tests can rely on them.
TEST(TestAudio, TonesHaveTheirFormatsSignature) {
    struct Case {
        testsupport::ToneFormat format;
        std::string prefix;
    };
    const Case cases[] = {
        {testsupport::ToneFormat::Mp3Cbr, "\xff"},
        {testsupport::ToneFormat::Mp3WithTags, "ID3"},
        {testsupport::ToneFormat::AacAdts, "\xff"},
    };
    for (const auto& c : cases) {
        const std::string bytes = testsupport::readFileBytes(testsupport::toneFile({c.format, 440, 2}));
        ASSERT_GT(bytes.size(), 1000u);
        EXPECT_EQ(bytes.substr(0, c.prefix.size()), c.prefix);
    }
    const std::string m4a = testsupport::readFileBytes(testsupport::toneFile({testsupport::ToneFormat::M4aFaststart, 440, 2}));
    EXPECT_EQ(m4a.substr(4, 4), "ftyp");
    // Faststart means the index comes before the media data; a missing moov gives npos, the
    // largest value, and fails as well.
    EXPECT_LT(m4a.find("moov"), m4a.find("mdat"));
}
