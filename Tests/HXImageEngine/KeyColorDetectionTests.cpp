// Key-colour detection.

#include "KeyerTestUtils.h"

#include "hvn/image/HXImageKeyer.h"
#include "hvn/image/HXOperation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace hvn::image;
using namespace hvn::image::test;

TEST(KeyColorDetection, AnswersGreenBlueOrStaysUndecided)
{
    // Builds a 200 x 120 frame: a skin subject fills columns 80-119 from row 30 down, the left
    // colour covers x < 200*share and the right colour the rest. With share 0.5 both colours cover
    // equal areas, so that case tests the tie.
    const auto split = [](Rgb left, Rgb right, double share) {
        return MakeImage(200, 120, [=](int x, int y, std::uint8_t* p) {
            const bool subject = x >= 80 && x < 120 && y >= 30;
            Put(p, subject ? kSkin : (x < 200 * share ? left : right));
        });
    };
    const struct {
        const char* name;
        std::unique_ptr<HXImage8> image;
        HXKeyColor expected;
    } cases[] = {
        {"green screen", Photo(kGreenBackdrop), HXKeyColorGreen},
        {"blue screen", Photo(kBlueBackdrop), HXKeyColorBlue},
        {"grey wall", Photo(kGrey), HXKeyColorGreen},
        {"blue preset stays when undecided", nullptr, HXKeyColorBlue},
        {"half green, half blue", split(kGreenBackdrop, kBlueBackdrop, 0.5), HXKeyColorGreen},
        {"mostly blue", split(kGreenBackdrop, kBlueBackdrop, 0.2), HXKeyColorBlue},
        {"dark green", Photo(Scale(kGreenBackdrop, 0.2)), HXKeyColorGreen},
        // Blocks taller than 256 rows of bright blue: their sums outgrow a 16-bit lane.
        {"tall bright blue", MakeImage(40, 9600, [](int, int, std::uint8_t* p) { Put(p, Rgb{20, 40, 250}); }),
         HXKeyColorBlue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = c.image ? Clone(*c.image) : Photo(kGrey);
        // The answer slots start at the preset, so an undecided image leaves them unchanged. The
        // grey wall expects green only because its preset is green.
        const HXKeyColor preset = c.image ? HXKeyColorGreen : HXKeyColorBlue;
        HXKeyColor answers[2] = {preset, preset};
        // Each image runs on 1 and on 8 threads, and the two answers must match.
        for (int t = 0; t < 2; ++t)
            ASSERT_EQ(AutoDetectKeyColor(image.get(), t ? 8 : 1, &answers[t]), HXResultOk);
        EXPECT_EQ(answers[0], c.expected);
        EXPECT_EQ(answers[1], answers[0]) << "thread count changed the answer";
    }
    HXKeyColor result = HXKeyColorGreen;
    // A null image must be rejected rather than read.
    EXPECT_EQ(AutoDetectKeyColor(nullptr, 1, &result), HXResultBadArgument);
}

// A blue backdrop that only just reads as blue, with coarse noise: a preview-sized copy gets the
// same answer as the photograph.
TEST(KeyColorDetection, PreviewAndFullImageAgreeOnABorderlineImage)
{
    // A fixed-seed linear congruential generator keeps the noise reproducible. state >> 27 gives
    // 0-31, so noise lies in -16..15.
    std::uint32_t state = 7;
    auto full = MakeImage(640, 480, [&](int x, int y, std::uint8_t* p) {
        state = state * 1664525u + 1013904223u;
        const int noise = static_cast<int>(state >> 27) - 16;
        const double fade = 0.6 + 0.4 * x / 640.0;
        const bool subject = std::hypot(x - 320, y - 300) < 150;
        Put(p, subject ? kGrey : Rgb{60.0 + noise, 80.0 + noise, (70.0 + 50 * fade) + noise});
    });
    auto preview = Quarter(*full);
    HXKeyColor fullAnswer = HXKeyColorGreen;
    HXKeyColor previewAnswer = HXKeyColorGreen;
    // Both sizes run on 8 threads, so only the image size differs.
    ASSERT_EQ(AutoDetectKeyColor(full.get(), 8, &fullAnswer), HXResultOk);
    ASSERT_EQ(AutoDetectKeyColor(preview.get(), 8, &previewAnswer), HXResultOk);
    EXPECT_EQ(previewAnswer, fullAnswer);
}
