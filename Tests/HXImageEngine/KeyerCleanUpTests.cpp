// The keyer's steps around the key: the matte clean-up after it and the UV blur before it.

#include "KeyerTestUtils.h"

#include "hvn/image/HXImageKeyer.h"
#include "hvn/image/HXOperation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace hvn::image;
using namespace hvn::image::test;

// Checks the keyer's matte clean-up steps and its UV blur on small generated images. Each test
// sets one step, or several, on an HXImageKeyer, calls Render once and compares bytes with what
// that step should give. Most keyers read and write the same image. The neutral-value test instead
// reads a noise image into a destination filled with other bytes, so a pass there shows every
// destination byte was overwritten from the source.
TEST(AlphaCrop, CutsTheIntegerRectangle)
{
    // Each case gives the fractions cut from the left, top, right and bottom, then the pixel
    // rectangle [x0, x1) x [y0, y1) that keeps its alpha; for example 0.15 of width 10 is 1.5, and
    // the expected left edge is 1.
    const struct {
        double left, top, right, bottom;
        int x0, y0, x1, y1;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 10, 8},
        {0.1, 0.25, 0.2, 0.3, 1, 2, 8, 5}, // 0.25 x 8 = 2, 8 - 2.4 = 5.6 -> 5
        {0.15, 0, 0, 0.125, 1, 0, 10, 7},
        {0.6, 0, 0.6, 0, 6, 0, 6, 8},     // edges cross: nothing left
        {-1, 2, 0, 0, 0, 8, 10, 8},       // out of range values are limited
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.left << " " << c.top << " " << c.right << " " << c.bottom);
        auto image = SolidImage(10, 8, 10, 20, 30, 200);
        HXImageKeyer keyer(*image, *image, Tables(), HXDownsampleFactor0);
        keyer.SetAlphaCrop(c.left, c.top, c.right, c.bottom);
        ASSERT_EQ(keyer.Render(), HXResultOk);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 10; ++x) {
                // Outside the rectangle only alpha drops to 0: byte 2 must stay 30 on every pixel.
                const bool inside = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
                ASSERT_EQ(PixelAt(*image, x, y)[3], inside ? 200 : 0) << x << "," << y;
                ASSERT_EQ(PixelAt(*image, x, y)[2], 30);
            }
    }
}

TEST(AlphaLevels, FollowTheirFormula)
{
    auto ramp = MakeImage(256, 1, [](int x, int, std::uint8_t* p) {
        p[0] = p[1] = p[2] = 9;
        p[3] = static_cast<std::uint8_t>(x);
    });
    for (const auto& [black, white] : {std::pair{0.0, 1.0}, {0.2, 0.8}, {0.5, 0.5}, {0.0, 0.3}, {0.9, 0.1}}) {
        SCOPED_TRACE(::testing::Message() << black << " " << white);
        auto image = Clone(*ramp);
        HXImageKeyer keyer(*image, *image, Tables(), HXDownsampleFactor0);
        keyer.SetAlphaSuperContrast(black, white);
        ASSERT_EQ(keyer.Render(), HXResultOk);
        for (int a = 0; a < 256; ++a) {
            const double v = a / 255.0;
            // Expected alpha is (v - black) / (white - black), clamped to [0, 1]; with black 0.2
            // and white 0.8, a = 128 gives v = 0.502 and level 0.503, so 128. When white is not
            // above black the result is a hard step at black: with black 0.9, a = 230 (0.902)
            // becomes 255 and a = 229 becomes 0.
            const double level = white > black ? (v - black) / (white - black) : (v >= black ? 1 : 0);
            ASSERT_EQ(PixelAt(*image, a, 0)[3], std::lround(std::clamp(level, 0.0, 1.0) * 255)) << a;
            ASSERT_EQ(PixelAt(*image, a, 0)[0], 9);
        }
    }
}

// An opaque square: erosion and dilation move its edges by the distance (scaled at previews);
// shrinking then growing removes a speck and keeps the square.
TEST(WhiteErode, MovesTheMatteEdgeByTheDistance)
{
    // At factor 3 a distance of 8 is expected to move the edge by only 2 pixels, while factor 0
    // cases move it by their full distance.
    const struct {
        HXWhiteErodeDirection direction;
        int distance;
        HXDownsampleFactor factor;
        int edgeShift; // + the matte grows, - it shrinks
    } cases[] = {
        {HXWhiteErodeShrink, 3, HXDownsampleFactor0, -3},
        {HXWhiteErodeGrow, 3, HXDownsampleFactor0, 3},
        {HXWhiteErodeShrinkThenGrow, 3, HXDownsampleFactor0, 0},
        {HXWhiteErodeShrink, 8, HXDownsampleFactor3, -2},
        {HXWhiteErodeShrink, 0, HXDownsampleFactor0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "direction " << c.direction << " distance " << c.distance);
        auto image = MakeImage(40, 40, [](int x, int y, std::uint8_t* p) {
            const bool square = x >= 10 && x < 30 && y >= 10 && y < 30;
            p[0] = p[1] = p[2] = 50;
            // The single opaque pixel at (35, 35) lies outside the checked part of row 20 (x <
            // 34), so it only matters to the speck check below.
            p[3] = square || (x == 35 && y == 35) ? 255 : 0;
        });
        HXImageKeyer keyer(*image, *image, Tables(), c.factor);
        keyer.SetWhiteErode(c.direction, c.distance);
        ASSERT_EQ(keyer.Render(), HXResultOk);
        // Along the middle row: opaque exactly over [10 - shift, 30 + shift).
        for (int x = 0; x < 34; ++x)
            EXPECT_EQ(PixelAt(*image, x, 20)[3], x >= 10 - c.edgeShift && x < 30 + c.edgeShift ? 255 : 0) << x;
        // Growing enlarges the speck rather than removing it, and distance 0 leaves it in place,
        // so both cases skip this check.
        if (c.direction != HXWhiteErodeGrow && c.distance > 0) {
            EXPECT_EQ(PixelAt(*image, 35, 35)[3], 0) << "the speck is gone";
        }
    }
}

TEST(AlphaStackBlur, SoftensOnlyTheMatte)
{
    auto image = MakeImage(32, 8, [](int x, int, std::uint8_t* p) {
        p[0] = p[1] = p[2] = 70;
        p[3] = x < 16 ? 255 : 0;
    });
    HXImageKeyer keyer(*image, *image, Tables(), HXDownsampleFactor0);
    keyer.SetAlphaStackBlur(4, true, true);
    ASSERT_EQ(keyer.Render(), HXResultOk);
    // With radius 4 around the edge at x = 16, pixels 12 or more columns away keep their alpha
    // exactly, while the edge pixel must land strictly between the two extremes.
    EXPECT_EQ(PixelAt(*image, 4, 4)[3], 255);
    EXPECT_EQ(PixelAt(*image, 28, 4)[3], 0);
    EXPECT_GT(PixelAt(*image, 16, 4)[3], 40);
    EXPECT_LT(PixelAt(*image, 16, 4)[3], 215);
    EXPECT_EQ(PixelAt(*image, 16, 4)[1], 70) << "colour bytes are not touched";
}

// Every clean-up step at its neutral value leaves every byte as it was.
TEST(KeyerNeutralValues, LeaveBytesUnchanged)
{
    auto noise = NoiseImage(33, 17, 9);
    auto image = SolidImage(33, 17, 1, 2, 3, 4);
    // Source and destination differ here, so SameBytes only holds if the neutral chain copies
    // every source byte over the destination's solid 1, 2, 3, 4.
    HXImageKeyer quiet(*noise, *image, Tables(), HXDownsampleFactor0);
    quiet.SetYUVBlur(0, HXYUVBlurGaussian);
    quiet.SetAlphaCrop(0, 0, 0, 0);
    quiet.SetAlphaSuperContrast(0, 1);
    quiet.SetAlphaStackBlur(0, true, true);
    quiet.SetWhiteErode(HXWhiteErodeShrinkThenGrow, 0);
    ASSERT_EQ(quiet.Render(), HXResultOk);
    EXPECT_TRUE(SameBytes(*image, *noise));
}

TEST(YUVBlur, SmoothsChromaAndKeepsLuma)
{
    // Alternating columns of two colours with the same luma but opposite chroma.
    auto stripes = MakeImage(32, 16, [](int x, int, std::uint8_t* p) {
        Put(p, x % 2 ? Rgb{150, 100, 120} : Rgb{80, 130, 100});
    });
    for (const HXYUVBlurType type : {HXYUVBlurHorizontal, HXYUVBlurBox, HXYUVBlurGaussian}) {
        SCOPED_TRACE(::testing::Message() << "type " << type);
        auto image = Clone(*stripes);
        HXImageKeyer keyer(*image, *image, Tables(), HXDownsampleFactor0);
        keyer.SetYUVBlur(3, type);
        ASSERT_EQ(keyer.Render(), HXResultOk);
        // Columns 15 and 16 hold opposite stripes in a middle row, away from the image borders, so
        // the blur's reach of 3 lies fully inside the image.
        const std::uint8_t* a = PixelAt(*image, 15, 8);
        const std::uint8_t* b = PixelAt(*image, 16, 8);
        const auto luma = [](const std::uint8_t* p) { return 0.299 * p[2] + 0.587 * p[1] + 0.114 * p[0]; };
        EXPECT_LT(std::abs(a[2] - b[2]), 25) << "chroma difference shrinks (was 70 in red)";
        EXPECT_NEAR(luma(a), luma(PixelAt(*stripes, 15, 8)), 3.0);
        EXPECT_NEAR(luma(b), luma(PixelAt(*stripes, 16, 8)), 3.0);
    }
    // Vertical blur leaves vertical stripes alone.
    auto image = Clone(*stripes);
    HXImageKeyer keyer(*image, *image, Tables(), HXDownsampleFactor0);
    keyer.SetYUVBlur(3, HXYUVBlurVertical);
    ASSERT_EQ(keyer.Render(), HXResultOk);
    // Each column holds one colour, so averaging only along columns leaves every byte exactly as
    // it was.
    EXPECT_TRUE(SameBytes(*image, *stripes));
}
