// Spill suppression.

#include "KeyerTestUtils.h"

#include "hvn/image/HXImageKeyer.h"
#include "hvn/image/HXOperation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace hvn::image;
using namespace hvn::image::test;

TEST(SpillSuppression, FollowsItsFormula)
{
    struct Case {
        const char* name;
        HXChannel channel;
        HXSpillType type;
        double opacity, red, green, blue, bias;
        Rgb in, expected;
    };
    const Case cases[] = {
        {"grey is untouched", HXChannelGreen, HXSpillTypeExtended, 1, 0, 0, 0, 1, {120, 120, 120}, {120, 120, 120}},
        {"green-tinted grey becomes grey", HXChannelGreen, HXSpillTypeExtended, 1, 0, 0, 0, 1, {120, 150, 120}, {120, 120, 120}},
        {"extended leaves a khaki without a cast alone", HXChannelGreen, HXSpillTypeExtended, 1, 0, 0, 0, 1, {200, 180, 100}, {200, 180, 100}},
        {"extended leaves yellow alone", HXChannelGreen, HXSpillTypeExtended, 1, 0, 0, 0, 1, {240, 200, 30}, {240, 200, 30}},
        {"extended takes a cast down to the mean", HXChannelGreen, HXSpillTypeExtended, 1, 0, 0, 0, 1, {100, 150, 110}, {100, 105, 110}},
        {"extended goes below the larger by at most the cast", HXChannelGreen, HXSpillTypeExtended, 1, 0, 0, 0, 1, {150, 160, 120}, {150, 140, 120}},
        {"standard limits to the larger", HXChannelGreen, HXSpillTypeStandard, 1, 0, 0, 0, 1, {200, 180, 100}, {200, 180, 100}},
        {"standard removes what is above", HXChannelGreen, HXSpillTypeStandard, 1, 0, 0, 0, 1, {100, 180, 90}, {100, 100, 90}},
        {"the key colour of a saturated subject is kept", HXChannelBlue, HXSpillTypeExtended, 1, 0, 0, 0, 1, {30, 188, 212}, {30, 188, 212}},
        {"a cast on a muted colour is taken off in part", HXChannelBlue, HXSpillTypeExtended, 1, 0, 0, 0, 1, {60, 150, 180}, {60, 150, 160}},
        {"half opacity", HXChannelGreen, HXSpillTypeExtended, 0.5, 0, 0, 0, 1, {120, 150, 120}, {120, 135, 120}},
        {"strengths add the removed amount back", HXChannelGreen, HXSpillTypeExtended, 1, 0.5, 0, -0.5, 1, {120, 160, 120}, {140, 120, 100}},
        {"bias below 1 removes more", HXChannelGreen, HXSpillTypeExtended, 1, 0, 0, 0, 0.5, {120, 150, 120}, {120, 60, 120}},
        {"blue channel", HXChannelBlue, HXSpillTypeExtended, 1, 0, 0, 0, 1, {100, 110, 200}, {100, 110, 105}},
        {"red channel", HXChannelRed, HXSpillTypeStandard, 1, 0, 0, 0, 1, {200, 90, 110}, {110, 90, 110}},
        {"a cast below both others on a dark brown comes off, and its lift of green and drop of red with it", HXChannelBlue, HXSpillTypeExtended, 1, 0, 0, 0, 1, {68, 56, 57}, {71, 53, 38}},
        {"the same mirrored for a red key", HXChannelRed, HXSpillTypeExtended, 1, 0, 0, 0, 1, {57, 56, 68}, {38, 53, 71}},
        {"a strong cast that lifts blue past green on a dark brown comes off too", HXChannelBlue, HXSpillTypeExtended, 1, 0, 0, 0, 1, {60, 50, 59}, {64, 45, 29}},
        {"a green backdrop's light on a dark brown comes off, and its drop of red and blue with it", HXChannelGreen, HXSpillTypeExtended, 1, 0, 0, 0, 1, {56, 72, 28}, {62, 44, 30}},
        {"half opacity takes half of that light", HXChannelGreen, HXSpillTypeExtended, 0.5, 0, 0, 0, 1, {56, 72, 28}, {59, 58, 29}},
        {"a dark brown under no green light is left alone", HXChannelGreen, HXSpillTypeExtended, 1, 0, 0, 0, 1, {64, 46, 34}, {64, 46, 34}},
        {"pure green comes down to black and no further", HXChannelGreen, HXSpillTypeExtended, 1, 0, 0, 0, 1, {0, 255, 0}, {0, 0, 0}},
        {"full green light on a dark red: green falls by the cast, red and blue get theirs back", HXChannelGreen, HXSpillTypeExtended, 1, 0, 0, 0, 1, {60, 255, 10}, {100, 57, 22}},
        {"half opacity takes half of a dark brown's cast", HXChannelBlue, HXSpillTypeExtended, 0.5, 0, 0, 0, 1, {68, 56, 57}, {69, 54, 47}},
        {"a brown whose blue lies well below its green holds no cast", HXChannelBlue, HXSpillTypeExtended, 1, 0, 0, 0, 1, {62, 42, 30}, {62, 42, 30}},
        {"a dark rose keeps its blue above green", HXChannelBlue, HXSpillTypeExtended, 1, 0, 0, 0, 1, {80, 30, 60}, {80, 30, 55}},
        {"a dark grey under no cast is left alone", HXChannelBlue, HXSpillTypeExtended, 1, 0, 0, 0, 1, {60, 58, 57}, {60, 58, 57}},
        {"the cast's fall is a dark colour's only", HXChannelBlue, HXSpillTypeExtended, 1, 0, 0, 0, 1, {170, 150, 150}, {170, 150, 150}},
    };
    for (const Case& c : cases) {
        for (const bool rgba : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (rgba ? ", RGBA" : ", BGRA"));
            auto image = MakeImage(11, 2, [&](int, int, std::uint8_t* p) { Put(p, c.in, 77); });
            if (rgba)
                image = SwapRedBlue(*image);
            HXImageKeyer keyer(*image, *image, Tables(), HXDownsampleFactor3);
            keyer.SetSpillSuppression(c.channel, c.type, c.opacity, c.red, c.green, c.blue, c.bias);
            ASSERT_EQ(keyer.Render(), HXResultOk);
            if (rgba)
                image = SwapRedBlue(*image);
            const std::uint8_t* p = PixelAt(*image, 10, 1);
            EXPECT_EQ(p[2], c.expected.r);
            EXPECT_EQ(p[1], c.expected.g);
            EXPECT_EQ(p[0], c.expected.b);
            EXPECT_EQ(p[3], 77) << "alpha is not spill";
        }
    }
}

// Away from a wide dark subject (see the next test) a pixel's result depends on it alone: rows are
// suppressed in runs of pixels (a cast's solve only where it may be needed, transparent runs left
// alone), yet an image of light noise with a few dark browns (some under a cast) and transparent
// stretches comes out as each of its pixels would alone, and a transparent pixel keeps its bytes.
TEST(SpillSuppression, EachPixelComesOutAsOnItsOwn)
{
    const auto noise = NoiseImage(300, 7, 9);
    // Among them dark hair under a green backdrop's light, and a brown whose green lies between the
    // geometric and the plain mean of its red and blue (a cast's solve in a run may still move it).
    const Rgb browns[] = {{68, 56, 57}, {62, 42, 30}, {80, 59, 40}, {57, 56, 68}, {56, 72, 28}, {70, 52, 50}};
    // Transparent stretches that cover whole runs, end inside one or hold a single visible pixel.
    const auto alpha = [](int x, int y) {
        if (y == 1 || (y == 4 && x < 150) || (y == 5 && x % 90 > 20))
            return x == 200 && y == 1 ? 1.0 : 0.0;
        return 255.0 - (x * 13 + y * 5) % 200;
    };
    const auto photo = MakeImage(300, 7, [&](int x, int y, std::uint8_t* p) {
        const std::uint8_t* n = PixelAt(*noise, x, y);
        Put(p, (x * 7 + y * 3) % 97 < 2 ? browns[(x + y) % 6] : Rgb{128.0 + n[2] / 2, 128.0 + n[1] / 2, 128.0 + n[0] / 2},
            alpha(x, y));
    });
    const struct {
        HXChannel channel;
        double opacity, red, green, blue, bias;
    } cases[] = {{HXChannelBlue, 1, 0, 0, 0, 1},
                 {HXChannelRed, 1, 0, 0, 0, 1},
                 {HXChannelGreen, 1, 0, 0, 0, 1},
                 {HXChannelBlue, 0.7, 0.2, -0.3, 0.1, 0.9}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "channel " << c.channel << ", opacity " << c.opacity);
        auto whole = Clone(*photo);
        HXImageKeyer keyer(*whole, *whole, Tables(), HXDownsampleFactor0);
        keyer.SetSpillSuppression(c.channel, HXSpillTypeExtended, c.opacity, c.red, c.green, c.blue, c.bias);
        ASSERT_EQ(keyer.Render(), HXResultOk);
        int differing = 0;
        int transparentChanged = 0;
        int visibleChanged = 0;
        for (int y = 0; y < photo->Height(); ++y)
            for (int x = 0; x < photo->Width(); ++x) {
                auto alone = MakeImage(1, 1, [&](int, int, std::uint8_t* p) { std::memcpy(p, PixelAt(*photo, x, y), 4); });
                HXImageKeyer single(*alone, *alone, Tables(), HXDownsampleFactor0);
                single.SetSpillSuppression(c.channel, HXSpillTypeExtended, c.opacity, c.red, c.green, c.blue, c.bias);
                ASSERT_EQ(single.Render(), HXResultOk);
                differing += std::memcmp(PixelAt(*alone, 0, 0), PixelAt(*whole, x, y), 4) != 0;
                if (PixelAt(*photo, x, y)[3] == 0)
                    transparentChanged += std::memcmp(PixelAt(*photo, x, y), PixelAt(*whole, x, y), 4) != 0;
                else
                    visibleChanged += std::memcmp(PixelAt(*photo, x, y), PixelAt(*whole, x, y), 4) != 0;
            }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(transparentChanged, 0);
        EXPECT_GT(visibleChanged, 100);
    }
}

// Dark hair lit by a green backdrop (64, 46, 34 seen as 56, 72, 28) filling a head comes back to its
// brown, red and blue given back as that light took them; the same colour in a narrow lock over a
// face may as well be spill from around it, and keeps the shares that suit both. A preview, whose
// head is as much smaller, shows the brown of the render in full.
TEST(SpillSuppression, AWideDarkHeadUnderTheBackdropsLightComesBackBrown)
{
    const Rgb lit{56, 72, 28};
    const Rgb skin{169, 123, 97};
    const struct {
        const char* name;
        int size;
        HXDownsampleFactor factor;
        int bandWidth; // of the lit colour, centred, over skin; the whole image where 0
        Rgb expected;
        int tolerance;
    } cases[] = {{"a wide head", 160, HXDownsampleFactor0, 0, {64, 46, 34}, 2},
                 {"a narrow lock", 160, HXDownsampleFactor0, 24, {62, 44, 30}, 0},
                 {"a wide head in a quarter-size preview", 40, HXDownsampleFactor3, 0, {64, 46, 34}, 2}};
    for (const auto& c : cases) {
        for (const bool rgba : {false, true}) {
            SCOPED_TRACE(::testing::Message() << c.name << (rgba ? ", RGBA" : ", BGRA"));
            auto image = MakeImage(c.size, c.size, [&](int x, int, std::uint8_t* p) {
                Put(p, c.bandWidth == 0 || std::abs(2 * x + 1 - c.size) < c.bandWidth ? lit : skin, 255);
            });
            if (rgba)
                image = SwapRedBlue(*image);
            HXImageKeyer keyer(*image, *image, Tables(), c.factor);
            keyer.SetSpillSuppression(HXChannelGreen, HXSpillTypeExtended, 1, 0, 0, 0, 1);
            ASSERT_EQ(keyer.Render(), HXResultOk);
            if (rgba)
                image = SwapRedBlue(*image);
            const std::uint8_t* p = PixelAt(*image, c.size / 2, c.size / 2);
            EXPECT_NEAR(p[2], c.expected.r, c.tolerance);
            EXPECT_NEAR(p[1], c.expected.g, c.tolerance);
            EXPECT_NEAR(p[0], c.expected.b, c.tolerance);
        }
    }
}

TEST(SpillSuppression, OpacityZeroIsIdentityAndThreadsDoNotMatter)
{
    auto noise = NoiseImage(97, 61, 5);
    auto image = Clone(*noise);
    HXImageKeyer identity(*image, *image, Tables(), HXDownsampleFactor0);
    identity.SetSpillSuppression(HXChannelGreen, HXSpillTypeExtended, 0.0, 0.3, 0.2, 0.1, 0.7);
    ASSERT_EQ(identity.Render(), HXResultOk);
    EXPECT_TRUE(SameBytes(*image, *noise));

    auto one = Clone(*noise);
    auto eight = Clone(*noise);
    for (auto [target, threads] : {std::pair{one.get(), 1}, std::pair{eight.get(), 8}}) {
        ThreadCount count(threads);
        HXImageKeyer keyer(*noise, *target, Tables(), HXDownsampleFactor0);
        keyer.SetSpillSuppression(HXChannelBlue, HXSpillTypeStandard, 0.8, 0.3, -0.2, 0.1, 1.2);
        ASSERT_EQ(keyer.Render(), HXResultOk);
    }
    EXPECT_TRUE(SameBytes(*one, *eight));
}
