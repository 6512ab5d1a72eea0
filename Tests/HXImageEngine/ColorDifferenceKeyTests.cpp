// The colour-difference key on drawn photographs.

#include "KeyerTestUtils.h"

#include "hvn/image/HXImageKeyer.h"
#include "hvn/image/HXOperation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

using namespace hvn::image;
using namespace hvn::image::test;

TEST(ColorDifferenceKey, BackdropsBecomeTransparentAndSubjectsStayOpaque)
{
    const struct {
        Rgb backdrop;
        HXKeyColor color;
    } cases[] = {
        {kGreenBackdrop, HXKeyColorAuto}, {kGreenBackdrop, HXKeyColorGreen},
        {kBlueBackdrop, HXKeyColorAuto},  {kBlueBackdrop, HXKeyColorBlue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key colour " << c.color << ", backdrop green " << c.backdrop.g);
        auto image = Photo(c.backdrop);
        const auto original = Clone(*image);
        ASSERT_EQ(Key(*image, c.color), HXResultOk);
        int backdropLeft = 0;
        for (int y = 0; y < image->Height(); ++y)
            for (int x = 0; x < image->Width(); ++x) {
                const std::uint8_t* p = PixelAt(*image, x, y);
                if (InSubject(x, y, 4, 0)) {
                    ASSERT_EQ(p[3], 255) << x << "," << y;
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(p[k], PixelAt(*original, x, y)[k]) << "opaque colour is kept";
                } else if (!InSubject(x, y, 4, 2)) {
                    backdropLeft += p[3] != 0;
                }
            }
        // The shadow below the subjects and the fall-off to the right are backdrop too.
        EXPECT_EQ(backdropLeft, 0);
    }
}

// Keying against one backdrop value for the whole frame turns the shadow into a grey veil; that is
// what grey detail 1 asks for, and full removal takes it out. Grey detail between keeps a share of
// the veil, out where the shadow falls off within a plate cell: that fall is shade the user keeps,
// not shade to take out (at grey detail 0.5 the heart keyed clear, at 1 the shadow's side kept 50).
TEST(ColorDifferenceKey, RemovalDecidesWhetherTheShadowStays)
{
    const auto keyed = [](double greyDetail) {
        auto image = Photo(kGreenBackdrop);
        EXPECT_EQ(Key(*image, HXKeyColorGreen, greyDetail), HXResultOk);
        return image;
    };
    const auto removed = keyed(0.0);
    const auto half = keyed(0.5);
    const auto kept = keyed(1.0);
    const struct {
        int y;
        int least; // alpha at grey detail 1
    } points[] = {{576, 80}, {500, 60}}; // the heart of the shadow, its side (about 28 % shade)
    for (const auto& p : points) {
        SCOPED_TRACE(::testing::Message() << "y " << p.y);
        const int x = 512;
        EXPECT_EQ(PixelAt(*removed, x, p.y)[3], 0);
        EXPECT_GT(PixelAt(*kept, x, p.y)[3], p.least);
        EXPECT_GT(PixelAt(*half, x, p.y)[3], 0.4 * PixelAt(*kept, x, p.y)[3]);
    }
}

// A strand of grey over the backdrop covering `share` of each pixel: alpha follows the share and
// the backdrop's colour is taken out of the strand.
TEST(ColorDifferenceKey, MixesGetAlphaThatRisesWithTheSubjectShare)
{
    const int steps = 11;
    for (const Rgb backdrop : {kGreenBackdrop, kBlueBackdrop}) {
        auto image = MakeImage(steps * 16, 96, [&](int x, int y, std::uint8_t* p) {
            const double share = (x / 16) / double(steps - 1);
            Put(p, y >= 40 && y < 56 ? Mix(kGrey, backdrop, share) : backdrop);
        });
        ASSERT_EQ(Key(*image), HXResultOk);
        int previous = -1;
        for (int i = 0; i < steps; ++i) {
            const double share = i / double(steps - 1);
            const std::uint8_t* p = PixelAt(*image, i * 16 + 8, 48);
            SCOPED_TRACE(::testing::Message() << "share " << share);
            EXPECT_GE(p[3], previous);
            // The softness band makes mostly-subject pixels opaque early, never late.
            EXPECT_GE(p[3], share * 255 - 0.06 * 255);
            if (share <= 0.3) {
                EXPECT_NEAR(p[3], share * 255, 0.1 * 255);
            }
            previous = p[3];
        }
        EXPECT_EQ(PixelAt(*image, 0, 48)[3], 0);
        EXPECT_EQ(PixelAt(*image, steps * 16 - 1, 48)[3], 255);
        // Unmixing, then the spill pass, leave the strand grey: no backdrop colour in its edge.
        const bool blue = backdrop.b > backdrop.g;
        HXImageKeyer spill(*image, *image, Tables(), HXDownsampleFactor0);
        spill.SetSpillSuppression(blue ? HXChannelBlue : HXChannelGreen, HXSpillTypeExtended, 1, 0, 0, 0, 1);
        ASSERT_EQ(spill.Render(), HXResultOk);
        // (Where the softness band lifts alpha above the share, some backdrop darkness stays.)
        for (int i = 2; i < steps; ++i) {
            SCOPED_TRACE(::testing::Message() << "share " << i / double(steps - 1));
            const std::uint8_t* p = PixelAt(*image, i * 16 + 8, 48);
            const int key = blue ? p[0] : p[1];
            EXPECT_LE(key - (p[0] + p[1] + p[2] - key) / 2, 3) << "no backdrop tint";
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(p[k], 128, 24) << "channel " << k;
        }
    }
}

// A JPEG stores chroma at half the resolution of luma (4:2:0): a strand one pixel wide keeps its
// luma, but its colour is shared with the pixel beside it in its block at half strength. The key
// must put the strand's alpha on the strand's own pixels (the luma says which), not half of it on
// each, whether the strand lies on the block's first or second column and is darker or lighter than
// the backdrop; the plain backdrop, whose luma carries noise the chroma does not, stays clear.
TEST(ColorDifferenceKey, StrandsInHalfResolutionChromaKeyAtTheirOwnPixels)
{
    constexpr Rgb kBrown{90, 70, 55};
    constexpr Rgb kBlond{220, 200, 150};
    const struct {
        Rgb colour;
        double coverage;
        int column; // even: the first of its chroma block
    } strands[] = {{kBrown, 1.0, 40}, {kBrown, 0.6, 81}, {kBlond, 1.0, 121}, {kBlond, 0.6, 160}, {kBrown, 0.4, 201}};
    constexpr int kWidth = 256, kHeight = 128;
    const auto truth = [&](int x) {
        for (const auto& s : strands)
            if (x == s.column)
                return Mix(s.colour, kGreenBackdrop, s.coverage);
        return kGreenBackdrop;
    };
    const auto luma = [](Rgb c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; };
    const auto cb = [&](Rgb c) { return (c.b - luma(c)) / 1.772; };
    const auto cr = [&](Rgb c) { return (c.r - luma(c)) / 1.402; };
    std::uint32_t state = 5;
    auto photo = MakeImage(kWidth, kHeight, [&](int x, int, std::uint8_t* p) {
        state = state * 1664525u + 1013904223u;
        const double y = luma(truth(x)) + (static_cast<int>(state >> 29) - 3.5); // noise of +-3.5 levels
        const int first = x & ~1;
        const double u = 0.5 * (cb(truth(first)) + cb(truth(first + 1)));
        const double v = 0.5 * (cr(truth(first)) + cr(truth(first + 1)));
        Put(p, {y + 1.402 * v, y - 0.344136 * u - 0.714136 * v, y + 1.772 * u});
    });
    auto twin = SwapRedBlue(*photo);
    ASSERT_EQ(Key(*photo), HXResultOk);
    ASSERT_EQ(Key(*twin), HXResultOk);
    EXPECT_TRUE(SameBytes(*photo, *SwapRedBlue(*twin))) << "the channel order changed the key";
    for (const auto& s : strands) {
        SCOPED_TRACE(::testing::Message() << "strand at " << s.column << ", coverage " << s.coverage);
        const int partner = s.column ^ 1;
        double own = 0, beside = 0;
        for (int y = 16; y < kHeight - 16; ++y) {
            own += PixelAt(*photo, s.column, y)[3] / 255.0;
            beside += PixelAt(*photo, partner, y)[3] / 255.0;
        }
        own /= kHeight - 32;
        beside /= kHeight - 32;
        // Spread evenly, the two would read alike, a full strand at about two thirds on each. The
        // pixel beside keeps some alpha: its share of the strand's colour leaves it brighter than
        // the backdrop in red and blue, which the bound from bright channels reads as subject.
        EXPECT_NEAR(own, s.coverage, 0.1);
        EXPECT_LT(beside, 0.5 * own);
    }
    int specks = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            bool near = false;
            for (const auto& s : strands)
                near |= std::abs(x - s.column) <= 3;
            specks += !near && PixelAt(*photo, x, y)[3] > 0;
        }
    EXPECT_EQ(specks, 0);
}

// Green-ish cloth is the hardest opaque subject: its own colour difference is well above 0, so a
// backdrop estimate that is too dark under it (a shadow at its edge carried inwards) keys it as
// semi-transparent. The backdrop under a wide subject must follow the light around it.
TEST(ColorDifferenceKey, GreenishClothStaysOpaqueBesideAShadow)
{
    constexpr Rgb kGreenishCloth{98, 118, 76};
    const struct {
        const char* name;
        double shadowX, shadowY; // centre of the backdrop's shadow, in fractions of the frame
    } cases[] = {
        {"shadow at the right edge", 0.72, 0.6},
        {"shadow below", 0.5, 0.95},
    };
    const int width = 1536;
    const int height = 1024;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto inCloth = [&](int x, int y, int margin) {
            return x >= 384 + margin && x < 1088 - margin && y >= 256 + margin && y < 960 - margin;
        };
        auto image = MakeImage(width, height, [&](int x, int y, std::uint8_t* p) {
            const double dx = (x / double(width) - c.shadowX) / 0.12;
            const double dy = (y / double(height) - c.shadowY) / 0.15;
            const double light = (1.0 - 0.25 * x / width) * (1.0 - 0.6 * std::exp(-(dx * dx + dy * dy)));
            Put(p, inCloth(x, y, 0) ? kGreenishCloth : Scale(kGreenBackdrop, light));
        });
        ASSERT_EQ(Key(*image, HXKeyColorGreen), HXResultOk);
        int lowest = 255;
        for (int y = 0; y < height; y += 4)
            for (int x = 0; x < width; x += 4)
                if (inCloth(x, y, 8))
                    lowest = std::min<int>(lowest, PixelAt(*image, x, y)[3]);
        // Inside the shadow's reach the cloth cannot be fully opaque (its colour difference is a
        // fair share of the darkened backdrop's); carrying the shadow inwards took it below 190.
        EXPECT_GE(lowest, 195);
    }
}

namespace {

// Noise of about +-2 levels, the same on every run.
double Grain(std::uint32_t& state)
{
    state = state * 1664525u + 1013904223u;
    return 0.6 * (static_cast<int>(state >> 29) - 3.5);
}

// A dark cloth over the lower left of a backdrop whose light falls off to the right and darkens by
// `depth` in a soft shadow beside the cloth's right edge (kClothEdge), with noise of about +-2 levels.
constexpr int kShadowWidth = 768, kShadowHeight = 512, kClothEdge = 500;
std::unique_ptr<HXImage8> ShadowBesideDarkCloth(Rgb backdrop, double depth)
{
    constexpr Rgb kDarkCloth{64, 58, 52};
    const auto inCloth = [](int x, int y) { return x >= 192 && x < kClothEdge && y >= 128; };
    std::uint32_t state = 9;
    return MakeImage(kShadowWidth, kShadowHeight, [&](int x, int y, std::uint8_t* p) {
        const double dx = (x / double(kShadowWidth) - 0.62) / 0.15;
        const double dy = (y / double(kShadowHeight) - 0.85) / 0.3;
        const double light = (1.0 - 0.2 * x / kShadowWidth) * (1.0 - depth * std::exp(-(dx * dx + dy * dy)));
        const double noise = Grain(state);
        const Rgb c = inCloth(x, y) ? kDarkCloth : Scale(backdrop, light);
        Put(p, {c.r + noise, c.g + noise, c.b + noise});
    });
}

// Pixels of the cloth's last 8 columns (below its top) keyed below `least`.
int ClothEdgeHoles(const HXImage8& keyed, int least)
{
    int holes = 0;
    for (int y = 160; y < kShadowHeight; ++y)
        for (int x = kClothEdge - 8; x < kClothEdge; ++x)
            holes += PixelAt(keyed, x, y)[3] < least;
    return holes;
}

} // namespace

// A grey strand as in MixesGetAlphaThatRisesWithTheSubjectShare over the dark side of a hard-edged
// shadow a fifth deep, whose edge lies one fine cell before the strand's: the fall carried on into
// the strand's cells from beside it went on past the edge as though the backdrop fell by as much
// again, and the strand's faint shares keyed late (0.2 as 0.09 over green).
TEST(ColorDifferenceKey, StrandBesideAHardShadowEdgeKeepsItsShares)
{
    const int steps = 11;
    for (const Rgb backdrop : {kGreenBackdrop, kBlueBackdrop}) {
        SCOPED_TRACE(::testing::Message() << "backdrop green " << backdrop.g);
        std::uint32_t state = 5;
        auto image = MakeImage(steps * 16, 192, [&](int x, int y, std::uint8_t* p) {
            const Rgb b = Scale(backdrop, y >= 64 ? 0.8 : 1.0);
            const Rgb c = y >= 80 && y < 96 ? Mix(kGrey, b, (x / 16) / double(steps - 1)) : b;
            const double noise = Grain(state);
            Put(p, {c.r + noise, c.g + noise, c.b + noise});
        });
        ASSERT_EQ(Key(*image), HXResultOk);
        for (int i = 2; i < steps; ++i) { // (0.1 lies within the noise's dead zone)
            const double share = i / double(steps - 1);
            SCOPED_TRACE(::testing::Message() << "share " << share);
            const int alpha = PixelAt(*image, i * 16 + 8, 88)[3];
            EXPECT_GE(alpha, share * 255 - 0.06 * 255);
            if (share <= 0.3) {
                EXPECT_NEAR(alpha, share * 255, 0.1 * 255);
            }
        }
    }
}

// Pale glass a fine cell across over green: a tenth of it barely lowers the backdrop's D or purity,
// like shade, but it raises the other two channels where shade lowers every one. Read as shade
// below the plate, it keyed clear (mean alpha 4 at a tenth's cover).
TEST(ColorDifferenceKey, FaintPaleGlassIsNotShade)
{
    constexpr Rgb kGreen{60, 180, 70};
    constexpr Rgb kGlass{200, 210, 214};
    const auto inGlass = [](int x, int y, int margin) {
        return x >= 80 + margin && x < 96 - margin && y >= 80 + margin && y < 96 - margin;
    };
    for (const double cover : {0.08, 0.1}) {
        SCOPED_TRACE(::testing::Message() << "cover " << cover);
        std::uint32_t state = 7;
        auto image = MakeImage(256, 256, [&](int x, int y, std::uint8_t* p) {
            const Rgb c = inGlass(x, y, 0) ? Mix(kGlass, kGreen, cover) : kGreen;
            const double noise = Grain(state);
            Put(p, {c.r + noise, c.g + noise, c.b + noise});
        });
        ASSERT_EQ(Key(*image, HXKeyColorGreen), HXResultOk);
        double sum = 0;
        int count = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
                if (inGlass(x, y, 2)) {
                    sum += PixelAt(*image, x, y)[3];
                    ++count;
                }
        EXPECT_GE(sum / count, cover * 255 - 0.06 * 255);
    }
}

// Frames down to a single row or column, and smaller than a plate cell, over a backdrop whose soft
// shadow falls off within a cell beside a subject: the fine cells at the frame's edges key alike on
// one thread and three, in full and in the preview.
TEST(ColorDifferenceKey, SmallFramesWithASoftShadowKeyAlikeOnAnyThreads)
{
    const std::pair<int, int> sizes[] = {{1, 300}, {300, 1}, {40, 30}, {70, 70}, {200, 140}};
    for (const auto& [width, height] : sizes)
        for (const HXDownsampleFactor factor : {HXDownsampleFactor0, HXDownsampleFactor3}) {
            SCOPED_TRACE(::testing::Message() << width << "x" << height << " factor " << int(factor));
            std::uint32_t state = 11;
            const auto photo = MakeImage(width, height, [&](int x, int y, std::uint8_t* p) {
                const double t = (x + y - 0.5 * (width + height)) / 12.0;
                const Rgb backdrop = Scale(kGreenBackdrop, 1.0 - 0.2 * std::exp(-t * t));
                const Rgb c = 3 * x < width && 3 * y < height ? kHair : backdrop;
                const double noise = Grain(state);
                Put(p, {c.r + noise, c.g + noise, c.b + noise});
            });
            std::unique_ptr<HXImage8> keyed[2];
            for (const int threads : {1, 3}) {
                ThreadCount count(threads);
                auto& k = keyed[threads == 3];
                k = Clone(*photo);
                ASSERT_EQ(Key(*k, HXKeyColorGreen, 0.0, factor), HXResultOk);
            }
            EXPECT_TRUE(SameBytes(*keyed[0], *keyed[1]));
        }
}

// Where the backdrop darkens towards a dark subject (its shadow falls beside it), the backdrop
// estimated across the subject from all around is brighter than the backdrop beside its edge: the
// darker shades there stood clear of it and keyed as a halo some 10 to 40 pixels wide. The cloth's
// edge (a little backdrop in the same plate cell) stays opaque.
TEST(ColorDifferenceKey, BackdropDarkeningTowardsDarkClothLeavesNoHalo)
{
    for (const Rgb backdrop : {kGreenBackdrop, kBlueBackdrop}) {
        SCOPED_TRACE(::testing::Message() << "backdrop green " << backdrop.g);
        auto image = ShadowBesideDarkCloth(backdrop, 0.35);
        ASSERT_EQ(Key(*image), HXResultOk);
        int halo = 0;
        for (int y = 160; y < kShadowHeight; ++y)
            for (int x = kClothEdge + 3; x < kClothEdge + 48; ++x)
                halo += PixelAt(*image, x, y)[3] > 12; // above 0.05
        EXPECT_EQ(halo, 0); // over 4000 before
        EXPECT_EQ(ClothEdgeHoles(*image, 255), 0);
    }
}

// The same shadow, deeper, under a key with less softness: the dead zone taken beside the cloth's
// edge (the fall carried on into its cells) must stay short of the opaque end, which less softness
// brings down towards that fall (at no softness to 0.3 of the backdrop's D); past it the cloth's
// edge keyed clear.
TEST(ColorDifferenceKey, DeepShadowBesideDarkClothKeepsItsEdgeOpaqueAtAnySoftness)
{
    for (const double depth : {0.5, 0.7, 0.85})
        for (const double threshold : {0.33, 0.7, 1.0}) {
            SCOPED_TRACE(::testing::Message() << "depth " << depth << " threshold " << threshold);
            auto image = ShadowBesideDarkCloth(kGreenBackdrop, depth);
            HXImageKeyer keyer(*image, *image, Tables(), HXDownsampleFactor0);
            keyer.SetAutoColorDifferenceKey(HXKeyColorGreen, 1.0, 0.0, threshold);
            ASSERT_EQ(Render(keyer), HXResultOk);
            // 867 to 1735 in five of the cases when the dead zone could pass the opaque end.
            EXPECT_EQ(ClothEdgeHoles(*image, 250), 0);
        }
}

// Down to a seventh of its light the shadow's trough beside the cloth falls off within one plate
// cell; told only by the cells around it, the plate lay above the trough and about 1,200 pixels of
// it keyed as a dark blob above 0.05. The fine cells tell the trough (the blob's core remains).
TEST(ColorDifferenceKey, DeepShadowBesideDarkClothKeysLittleOfItsTrough)
{
    auto image = ShadowBesideDarkCloth(kGreenBackdrop, 0.85);
    ASSERT_EQ(Key(*image), HXResultOk);
    int blob = 0;
    for (int y = 0; y < kShadowHeight; ++y)
        for (int x = kClothEdge + 3; x < kShadowWidth; ++x)
            blob += PixelAt(*image, x, y)[3] > 12; // above 0.05
    EXPECT_LT(blob, 700);
    EXPECT_EQ(ClothEdgeHoles(*image, 255), 0);
}

// Dark brown hair before a dim green backdrop is read along the line from the backdrop to its
// colour (D reads its mixes short). Beside it lies a soft band of shade whose light lacks red: red
// falls by a quarter, green by a few levels and blue hardly at all, so D barely moves while the
// colour moves away from the hair's. Along the line that reads as less than no cover; squared as a
// faint reading is, it keyed as cover (1145 pixels of the shade, 672 of them above 0.1).
TEST(ColorDifferenceKey, ShadeMovingAwayFromDarkHairKeysAsNone)
{
    constexpr Rgb kDimGreen{36, 128, 66};
    constexpr Rgb kDarkBrown{40, 30, 12};
    constexpr Rgb kShade{-8.6, -2.6, -0.5}; // at the band's middle, 6 pixels from the hair
    constexpr int kWidth = 320, kHeight = 240, kEdge = 140;
    const auto inHair = [](int x, int y, int margin) {
        return x >= 30 - margin && x < kEdge + margin && y >= 40 - margin && y < 200 + margin;
    };
    std::mt19937 random(1);
    std::normal_distribution<double> normal;
    const auto noisy = [&](double v) { return v + std::sqrt(4.0 + 0.02 * v) * normal(random); };
    auto image = MakeImage(kWidth, kHeight, [&](int x, int y, std::uint8_t* p) {
        const double t = (x - kEdge - 6) / 6.0;
        const double s = std::exp(-t * t);
        const Rgb shaded{kDimGreen.r + s * kShade.r, kDimGreen.g + s * kShade.g, kDimGreen.b + s * kShade.b};
        const Rgb c = inHair(x, y, 0) ? kDarkBrown : shaded;
        Put(p, {noisy(c.r), noisy(c.g), noisy(c.b)});
    });
    ASSERT_EQ(Key(*image), HXResultOk);
    EXPECT_EQ(PixelAt(*image, 85, 120)[3], 255) << "the hair keys opaque";
    int keyed = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            keyed += !inHair(x, y, 1) && PixelAt(*image, x, y)[3] != 0;
    EXPECT_EQ(keyed, 0);
}

// Inside an opaque grey subject: lone pixels pushed towards the backdrop (as noise does to an
// ambiguous colour) come back opaque with their own colour; a window of backdrop and a wide patch
// of an even subject and backdrop mix (a veil) keep their alpha, and so does the subject's soft edge.
TEST(ColorDifferenceKey, SpecklesInsideTheSubjectFillAndRealHolesStay)
{
    const int width = 512;
    const int height = 384;
    const auto inSubject = [](int x, int y) { return x >= 128 && x < 384 && y >= 96 && y < 320; };
    const auto inWindow = [](int x, int y) { return x >= 160 && x < 200 && y >= 140 && y < 180; };
    const auto inVeil = [](int x, int y) { return x >= 260 && x < 320 && y >= 140 && y < 200; };
    const auto isSpeckle = [](int x, int y) { return y >= 230 && y < 300 && x % 17 == 5 && y % 13 == 3; };
    const Rgb speckle = Mix(kGrey, kGreenBackdrop, 0.6);
    auto image = MakeImage(width, height, [&](int x, int y, std::uint8_t* p) {
        if (!inSubject(x, y) || inWindow(x, y))
            Put(p, kGreenBackdrop);
        else if (inVeil(x, y))
            Put(p, Mix(kGrey, kGreenBackdrop, 0.5));
        else if (isSpeckle(x, y) && x >= 140 && x < 372)
            Put(p, speckle);
        else if (x >= 378) // a soft right edge, 6 px wide
            Put(p, Mix(kGrey, kGreenBackdrop, (384 - x) / 7.0));
        else
            Put(p, kGrey);
    });
    ASSERT_EQ(Key(*image, HXKeyColorGreen), HXResultOk);
    int speckles = 0;
    for (int y = 230; y < 300; ++y)
        for (int x = 140; x < 372; ++x)
            if (isSpeckle(x, y)) {
                ++speckles;
                const std::uint8_t* p = PixelAt(*image, x, y);
                ASSERT_EQ(p[3], 255) << x << ", " << y;
                EXPECT_NEAR(p[1], speckle.g, 2) << x << ", " << y;
                EXPECT_NEAR(p[2], speckle.r, 2) << x << ", " << y;
            }
    EXPECT_GT(speckles, 50);
    EXPECT_EQ(PixelAt(*image, 180, 160)[3], 0) << "window of backdrop";
    EXPECT_NEAR(PixelAt(*image, 290, 170)[3], 0.5 * 255 / 0.769, 40) << "veil";
    EXPECT_LT(PixelAt(*image, 381, 200)[3], 220) << "soft edge";
}

// The row's pixels in the hole range are found as runs of bits, 64 pixels a word: speckles that
// cross from one word into the next fill, and so do runs of spilled subject at either end of a row
// as wide as whole words (one opaque end, the frame on the other side).
TEST(ColorDifferenceKey, SpecklesAcrossWordsAndAtTheRowsEnds)
{
    const int width = 256;
    const int height = 128;
    const std::vector<int> crossing = {63, 127, 191};
    const Rgb speckle = Mix(kGrey, kGreenBackdrop, 0.6);
    const Rgb spilled{124, 168, 130};
    const auto inSubject = [](int, int y) { return y >= 32 && y < 96; };
    const auto speckleRow = [](int y) { return y % 10 == 0 && y >= 50 && y < 80; };
    auto image = MakeImage(width, height, [&](int x, int y, std::uint8_t* p) {
        const bool atEnd = speckleRow(y) && (x < 2 || x >= width - 2);
        const bool inSpeckle = speckleRow(y) && std::any_of(crossing.begin(), crossing.end(),
                                                            [x](int c) { return x == c || x == c + 1; });
        Put(p, !inSubject(x, y) ? kGreenBackdrop : atEnd ? spilled : inSpeckle ? speckle : kGrey);
    });
    ASSERT_EQ(Key(*image, HXKeyColorGreen), HXResultOk);
    for (int y = 50; y < 80; y += 10) {
        for (const int c : crossing)
            for (const int x : {c, c + 1})
                EXPECT_EQ(PixelAt(*image, x, y)[3], 255) << x << ", " << y;
        for (const int x : {0, 1, width - 2, width - 1})
            EXPECT_EQ(PixelAt(*image, x, y)[3], 255) << x << ", " << y;
    }
}

// Backdrop light thrown on the subject near its edge raises only the key channel: the band keys
// well below opaque by its colour difference, while its other channels say it is the subject.
// It comes back opaque with its own colour; a wide even mix of the subject and the backdrop that
// keys as low keeps its alpha.
TEST(ColorDifferenceKey, SpillOnTheSubjectKeysOpaqueAndMixesStay)
{
    const int width = 512;
    const int height = 384;
    const auto inSubject = [](int x, int y) { return x >= 128 && x < 384 && y >= 96 && y < 320; };
    const auto inMix = [](int x, int y) { return x >= 140 && x < 260 && y >= 200 && y < 240; };
    const Rgb spilled{124, 168, 130};
    const Rgb mix = Mix(kGrey, kGreenBackdrop, 0.65);
    auto image = MakeImage(width, height, [&](int x, int y, std::uint8_t* p) {
        Put(p, !inSubject(x, y) ? kGreenBackdrop : inMix(x, y) ? mix : x >= 300 ? spilled : kGrey);
    });
    ASSERT_EQ(Key(*image, HXKeyColorGreen), HXResultOk);
    for (const int y : {120, 180, 260, 300})
        for (int x = 300; x < 384; x += 7) {
            const std::uint8_t* p = PixelAt(*image, x, y);
            ASSERT_EQ(p[3], 255) << x << ", " << y;
            EXPECT_NEAR(p[2], spilled.r, 2);
            EXPECT_NEAR(p[1], spilled.g, 2);
            EXPECT_NEAR(p[0], spilled.b, 2);
        }
    const int mixAlpha = PixelAt(*image, 200, 220)[3];
    EXPECT_GT(mixAlpha, 128);
    EXPECT_LT(mixAlpha, 230);
}

// Before a blue backdrop a mix of blond hair with the backdrop passes through grey: grey cloth
// among blond strands reads as such a mix and keyed at about 0.7. It is opaque subject with its
// own colour; the strands' rims over the backdrop and the cloth's own soft edge keep their
// partial alpha.
TEST(ColorDifferenceKey, GreyClothAmongBlondHairStaysOpaque)
{
    constexpr Rgb kBlond{185, 150, 105};
    const int width = 512;
    const int height = 384;
    const auto clothShare = [](int y) { return std::clamp((y - 192) / 8.0, 0.0, 1.0); }; // soft top edge
    // Strands 3 px wide with a rim pixel half covered on their right.
    const auto strandShare = [](int x, int y) {
        return y >= 40 && y < 300 && x >= 100 && x < 420 ? (x % 24 < 3 ? 1.0 : x % 24 == 3 ? 0.5 : 0.0) : 0.0;
    };
    const auto noise = NoiseImage(width, height, 21);
    auto image = MakeImage(width, height, [&](int x, int y, std::uint8_t* p) {
        const Rgb under = Mix(kGrey, kBlueBackdrop, x >= 64 && x < 448 ? clothShare(y) : 0.0);
        Put(p, Mix(kBlond, under, strandShare(x, y)));
        for (int k = 0; k < 3; ++k)
            p[k] = static_cast<std::uint8_t>(std::clamp(p[k] + PixelAt(*noise, x, y)[k] / 64 - 2, 0, 255));
    });
    ASSERT_EQ(Key(*image), HXResultOk);
    const struct {
        const char* name;
        int x0, y0, x1, y1; // a box, of whose pixels those with this share of strand are judged
        double strand;
        int low, high; // the alpha each must have
    } cases[] = {
        {"cloth between the strands", 100, 210, 420, 290, 0.0, 250, 255},
        {"cloth below the strands", 70, 310, 440, 380, 0.0, 250, 255},
        {"the cloth's soft edge, half covered", 70, 196, 440, 197, 0.0, 60, 200},
        {"the backdrop between the strands", 100, 60, 420, 180, 0.0, 0, 25},
        {"the strands' rims over the backdrop, half covered", 100, 60, 420, 180, 0.5, 60, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int judged = 0, outside = 0;
        for (int y = c.y0; y < c.y1; ++y)
            for (int x = c.x0; x < c.x1; ++x)
                if (strandShare(x, y) == c.strand) {
                    const int alpha = PixelAt(*image, x, y)[3];
                    ++judged;
                    outside += alpha < c.low || alpha > c.high;
                }
        EXPECT_GT(judged, 100);
        EXPECT_EQ(outside, 0);
    }
    // The cloth keeps its grey: no backdrop colour taken out of it as out of a mix.
    double sum[3] = {0, 0, 0}, count = 0;
    for (int y = 210; y < 290; ++y)
        for (int x = 100; x < 420; ++x)
            if (strandShare(x, y) == 0.0) {
                for (int k = 0; k < 3; ++k)
                    sum[k] += PixelAt(*image, x, y)[k];
                ++count;
            }
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(sum[k] / count, 128, 2) << "channel " << k;
}

// Sheer orange fabric far from anything opaque shows no pixel of its own colour: its most
// subject-like pixels are mixes with the backdrop themselves, and judged against those its denser
// mixes keyed opaque or nearly (half covered read about 0.8, two thirds 1). The same dye opaque
// elsewhere in the frame is its colour, even a shade lighter, holding more key colour than the
// fabric's densest mixes (on a dim backdrop those then keyed opaque). The opaque dye, in light and
// in shade, stays opaque.
TEST(ColorDifferenceKey, SheerWarmFabricKeysByTheOpaqueDyeElsewhere)
{
    constexpr Rgb kOrange{232, 112, 48};
    constexpr Rgb kDye{240, 124, 34};
    const int width = 512;
    const int height = 384;
    // Opaque dye over [16, 112) x [32, 352), its lower half in shade; the sheer fabric over
    // [288, 416) x [32, 352), its cover rising from 0.3 to 0.7 to the right.
    const auto dye = [](int x, int y) { return x >= 16 && x < 112 && y >= 32 && y < 352; };
    const auto cover = [](int x, int y) {
        return x >= 288 && x < 416 && y >= 32 && y < 352 ? 0.3 + 0.4 * (x - 288) / 127.0 : 0.0;
    };
    const struct {
        const char* name;
        Rgb backdrop;
        bool dim; // its key channel below the bright backdrop's
    } backdrops[] = {{"green", kGreenBackdrop, false},
                     {"blue", kBlueBackdrop, false},
                     {"dim green", Scale(kGreenBackdrop, 0.75), true},
                     {"dim blue", Scale(kBlueBackdrop, 0.75), true}};
    const struct {
        const char* name;
        int x0, x1;       // columns judged, over rows [48, 336)
        double low, high; // the mean alpha they must have
        int lowest;       // and the lowest alpha of each
        bool dimToo;
    } cases[] = {
        {"the opaque dye", 24, 104, 0.99, 1.0, 250, true},
        // On a dim backdrop the fabric's thinnest part, its D above 0, still keys opaque: no
        // strongly warm colour lies near enough to it.
        {"the fabric at a third", 292, 308, 0.25, 0.45, 0, false},
        {"the fabric at a half", 344, 360, 0.4, 0.62, 0, true},
        {"the fabric at two thirds", 396, 412, 0.57, 0.8, 0, true},
    };
    for (const auto& backdrop : backdrops) {
        SCOPED_TRACE(backdrop.name);
        const auto noise = NoiseImage(width, height, 23);
        auto image = MakeImage(width, height, [&](int x, int y, std::uint8_t* p) {
            Put(p, dye(x, y) ? Scale(kDye, y < 192 ? 1.0 : 0.7) : Mix(kOrange, backdrop.backdrop, cover(x, y)));
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<std::uint8_t>(std::clamp(p[k] + PixelAt(*noise, x, y)[k] / 64 - 2, 0, 255));
        });
        ASSERT_EQ(Key(*image), HXResultOk);
        for (const auto& c : cases) {
            if (backdrop.dim && !c.dimToo)
                continue;
            SCOPED_TRACE(c.name);
            double sum = 0;
            int lowest = 255, count = 0;
            for (int y = 48; y < 336; ++y)
                for (int x = c.x0; x < c.x1; ++x) {
                    const int alpha = PixelAt(*image, x, y)[3];
                    sum += alpha / 255.0;
                    lowest = std::min(lowest, alpha);
                    ++count;
                }
            EXPECT_GE(sum / count, c.low);
            EXPECT_LE(sum / count, c.high);
            EXPECT_GE(lowest, c.lowest);
        }
    }
}

namespace {
// The green-screen photograph with a few levels of noise on its colour.
std::unique_ptr<HXImage8> NoisyPhoto(int width, int height, unsigned seed)
{
    auto photo = Photo(kGreenBackdrop, width, height);
    auto noisy = NoiseImage(width, height, seed);
    for (std::size_t i = 0; i < photo->BufferByteSize(); ++i)
        if (i % 4 != 3)
            photo->Buffer()[i] = static_cast<std::uint8_t>(std::clamp(photo->Buffer()[i] + noisy->Buffer()[i] / 32 - 4, 0, 255));
    return photo;
}
} // namespace

// A pixel keyed transparent keeps its colour as photographed, even where its share of subject was
// above 0 but below half a level: unmixed by so small a share, its colour would be its noise
// magnified up to 255 times (and a later pass that mixes the photograph back from the stored
// pixel would read that noise as the photograph).
TEST(ColorDifferenceKey, TransparentPixelsKeepTheirPhotographedColour)
{
    const auto photo = NoisyPhoto(300, 211, 7);
    auto keyed = Clone(*photo);
    ASSERT_EQ(Key(*keyed), HXResultOk);
    int transparent = 0, changed = 0;
    for (int y = 0; y < photo->Height(); ++y)
        for (int x = 0; x < photo->Width(); ++x) {
            const std::uint8_t* p = PixelAt(*keyed, x, y);
            if (p[3] != 0)
                continue;
            ++transparent;
            changed += std::memcmp(p, PixelAt(*photo, x, y), 3) != 0;
        }
    EXPECT_GT(transparent, 1000);
    EXPECT_EQ(changed, 0);
}

TEST(ColorDifferenceKey, SameBytesWithOneAndEightThreads)
{
    auto photo = NoisyPhoto(300, 211, 3);
    auto one = Clone(*photo);
    auto eight = Clone(*photo);
    {
        ThreadCount threads(1);
        ASSERT_EQ(Key(*one), HXResultOk);
    }
    {
        ThreadCount threads(8);
        ASSERT_EQ(Key(*eight), HXResultOk);
    }
    EXPECT_TRUE(SameBytes(*one, *eight));
}

// Keyed into another image, the key reads the source itself rather than a copy of it: the same bytes
// as keying a copy in place, every pixel of the destination written whatever it held, the source
// left as it was.
TEST(ColorDifferenceKey, KeyingIntoAnotherImageMatchesKeyingInPlace)
{
    auto photo = NoisyPhoto(300, 211, 5);
    const auto original = Clone(*photo);
    ThreadCount threads(3);
    auto inPlace = Clone(*photo);
    ASSERT_EQ(Key(*inPlace), HXResultOk);
    auto target = SolidImage(300, 211, 90, 10, 200, 77);
    HXImageKeyer keyer(*photo, *target, Tables(), HXDownsampleFactor0);
    keyer.SetAutoColorDifferenceKey(HXKeyColorAuto, 1.0, 0.0, 0.33);
    ASSERT_EQ(keyer.Render(), HXResultOk);
    EXPECT_TRUE(SameBytes(*inPlace, *target));
    EXPECT_TRUE(SameBytes(*original, *photo));
}

namespace {

// Lace (threads 2 pixels wide every 8) over the middle of the frame, photographed as a JPEG stores
// it: light (luma) whole, with noise of a level or two, colour (chroma) one flat value over each
// block of 16 x 16 pixels. `cover` receives each pixel's true cover.
std::unique_ptr<HXImage8> CoarseColourLace(Rgb backdrop, std::vector<double>& cover)
{
    constexpr int kSize = 192, kBlock = 16, kBlocks = kSize / kBlock;
    constexpr Rgb kThread{232, 226, 214};
    const auto inLace = [](int x, int y) { return x >= 48 && x < 144 && y >= 48 && y < 144; };
    cover.assign(kSize * kSize, 0.0);
    std::vector<Rgb> mixed(kSize * kSize);
    std::vector<double> chromaRed(kBlocks * kBlocks, 0.0), chromaBlue(kBlocks * kBlocks, 0.0);
    const auto luma = [](Rgb c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; };
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const int i = y * kSize + x;
            cover[i] = inLace(x, y) && (x % 8 < 2 || y % 8 < 2) ? 1.0 : 0.0;
            mixed[i] = Mix(kThread, backdrop, cover[i]);
            const int block = (y / kBlock) * kBlocks + x / kBlock;
            chromaRed[block] += (mixed[i].r - luma(mixed[i])) / (kBlock * kBlock);
            chromaBlue[block] += (mixed[i].b - luma(mixed[i])) / (kBlock * kBlock);
        }
    std::uint32_t state = 3;
    return MakeImage(kSize, kSize, [&](int x, int y, std::uint8_t* p) {
        const int i = y * kSize + x;
        const int block = (y / kBlock) * kBlocks + x / kBlock;
        const double l = luma(mixed[i]);
        const double r = l + chromaRed[block];
        const double b = l + chromaBlue[block];
        Put(p, {r, (l - 0.299 * r - 0.114 * b) / 0.587, b});
        // The same whole level on every channel: light noise that leaves D alone.
        state = state * 1664525u + 1013904223u;
        const int noise = static_cast<int>(state >> 29) - 4 + (state >> 28 & 1);
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<std::uint8_t>(std::clamp(p[c] + noise / 2, 0, 255));
    });
}

} // namespace

// Where a photograph keeps its colour in blocks coarser than its light (a JPEG), D reads each block's
// mean cover: lace keyed by colour alone has its gaps at the threads' mean cover (about half here).
// Light shares the cover out again: the gaps come out clear and the threads opaque, keyed in place
// or into another image alike, with the plain backdrop untouched.
TEST(ColorDifferenceKey, CoarseColourTakesItsDetailFromLight)
{
    for (const Rgb backdrop : {kGreenBackdrop, kBlueBackdrop}) {
        SCOPED_TRACE(::testing::Message() << "backdrop green " << backdrop.g);
        std::vector<double> cover;
        const auto photo = CoarseColourLace(backdrop, cover);
        auto inPlace = Clone(*photo);
        ASSERT_EQ(Key(*inPlace), HXResultOk);
        auto target = SolidImage(photo->Width(), photo->Height(), 90, 10, 200, 77);
        HXImageKeyer keyer(*photo, *target, Tables(), HXDownsampleFactor0);
        keyer.SetAutoColorDifferenceKey(HXKeyColorAuto, 1.0, 0.0, 0.33);
        ASSERT_EQ(keyer.Render(), HXResultOk);
        EXPECT_TRUE(SameBytes(*inPlace, *target));
        double gaps = 0, gapCount = 0, threads = 0, threadCount = 0;
        int backdropAlpha = 0;
        for (int y = 0; y < photo->Height(); ++y)
            for (int x = 0; x < photo->Width(); ++x) {
                const double alpha = PixelAt(*inPlace, x, y)[3] / 255.0;
                const bool lace = x >= 48 && x < 144 && y >= 48 && y < 144;
                if (!lace && (x < 32 || x >= 160 || y < 32 || y >= 160))
                    backdropAlpha = std::max(backdropAlpha, int(PixelAt(*inPlace, x, y)[3]));
                else if (lace && cover[y * photo->Width() + x] == 1.0)
                    threads += alpha, ++threadCount;
                else if (lace && x % 8 >= 3 && x % 8 <= 6 && y % 8 >= 3 && y % 8 <= 6)
                    gaps += alpha, ++gapCount; // a pixel or more from a thread
            }
        EXPECT_LT(gaps / gapCount, 0.05);
        EXPECT_GT(threads / threadCount, 0.9);
        EXPECT_EQ(backdropAlpha, 0);
    }
}

// A white veil before a blue backdrop, with a dark grey strand along its edge whose luma is the
// backdrop's, in a JPEG's half-resolution colour. Light along a row handed the strand's cover, which
// has no light of its own, to the bright veil pixels beside it: the strand keyed nearly transparent,
// those pixels opaque, and the holes judged along each row took the veil for their colour and filled
// it to the far end of the row. The strand stays opaque and the veil keeps its partial alpha.
TEST(ColorDifferenceKey, VeilBesideADarkStrandInCoarseColourKeepsItsAlpha)
{
    constexpr int kWidth = 192, kHeight = 96, kStrand = 60, kVeilEnd = 160;
    constexpr Rgb kWhite{235, 235, 235};
    constexpr Rgb kDarkGrey{68, 68, 68}; // luma of kBlueBackdrop within two levels
    constexpr double kVeil = 0.5;
    const auto truth = [&](int x) {
        return x >= kStrand && x < kStrand + 2 ? kDarkGrey
               : x >= kStrand + 2 && x < kVeilEnd ? Mix(kWhite, kBlueBackdrop, kVeil)
                                                  : kBlueBackdrop;
    };
    const auto luma = [](Rgb c) { return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b; };
    std::uint32_t state = 7;
    const auto photo = MakeImage(kWidth, kHeight, [&](int x, int, std::uint8_t* p) {
        // Colour as the mean of the pixel's pair of columns, light the pixel's own.
        const int first = x & ~1;
        double red = 0, blue = 0;
        for (const int c : {first, first + 1}) {
            red += 0.5 * (truth(c).r - luma(truth(c)));
            blue += 0.5 * (truth(c).b - luma(truth(c)));
        }
        const double l = luma(truth(x));
        Put(p, {l + red, (l - 0.299 * (l + red) - 0.114 * (l + blue)) / 0.587, l + blue});
        state = state * 1664525u + 1013904223u;
        const int noise = static_cast<int>(state >> 30) - 2 + (state >> 29 & 1);
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<std::uint8_t>(std::clamp(p[c] + noise, 0, 255));
    });
    auto keyed = Clone(*photo);
    ASSERT_EQ(Key(*keyed, HXKeyColorBlue), HXResultOk);
    int opaque = 0, strand = 255;
    double veil = 0;
    for (int y = 0; y < kHeight; ++y) {
        strand = std::min({strand, int(PixelAt(*keyed, kStrand, y)[3]), int(PixelAt(*keyed, kStrand + 1, y)[3])});
        for (int x = kStrand + 8; x < kVeilEnd - 8; ++x) {
            opaque += PixelAt(*keyed, x, y)[3] >= 230;
            veil += PixelAt(*keyed, x, y)[3] / 255.0;
        }
    }
    EXPECT_GT(strand, 230);
    EXPECT_EQ(opaque, 0);
    EXPECT_NEAR(veil / (kHeight * (kVeilEnd - kStrand - 16)), kVeil, 0.2);
}

// The order only says where red and blue lie: an RGBA photograph keys, and loses its spill, to the
// same pixels as its BGRA twin (the key channel sits at byte 0, 1 or 2 depending on both).
TEST(ColorDifferenceKey, ChannelOrderDoesNotChangeTheKey)
{
    for (const Rgb backdrop : {kGreenBackdrop, kBlueBackdrop}) {
        SCOPED_TRACE(::testing::Message() << "backdrop green " << backdrop.g);
        auto bgra = Photo(backdrop, 301, 211);
        auto noise = NoiseImage(301, 211, 4);
        for (std::size_t i = 0; i < bgra->BufferByteSize(); ++i) {
            std::uint8_t& byte = bgra->Buffer()[i];
            byte = i % 4 == 3 ? (i % 13 == 3 ? noise->Buffer()[i] : 255)
                              : static_cast<std::uint8_t>(std::clamp(byte + noise->Buffer()[i] / 32 - 4, 0, 255));
        }
        auto rgba = SwapRedBlue(*bgra);
        const bool blue = backdrop.b > backdrop.g;
        for (HXImage8* image : {bgra.get(), rgba.get()}) {
            ASSERT_EQ(Key(*image), HXResultOk);
            HXImageKeyer spill(*image, *image, Tables(), HXDownsampleFactor0);
            spill.SetSpillSuppression(blue ? HXChannelBlue : HXChannelGreen, HXSpillTypeStandard, 0.9, 0.3, 0.1, -0.2,
                                      1.1);
            ASSERT_EQ(spill.Render(), HXResultOk);
        }
        EXPECT_TRUE(SameBytes(*bgra, *SwapRedBlue(*rgba)));
    }
}

// A factor-3 preview keys like the full photograph downsampled.
TEST(ColorDifferenceKey, PreviewAgreesWithFullRender)
{
    EXPECT_LT(PreviewAlphaError(*Photo(kGreenBackdrop, 1024, 640)), 2.0);
}

TEST(ColorDifferenceKey, RefusesUnknownKeyColor)
{
    auto image = SolidImage(4, 4, 0, 200, 0, 255);
    HXImageKeyer keyer(*image, *image, Tables(), HXDownsampleFactor0);
    keyer.SetAutoColorDifferenceKey(static_cast<HXKeyColor>(3), 1, 0, 0.33);
    EXPECT_NE(keyer.Render(), HXResultOk);

    // Refused into another image, the destination holds the copy of the source it started from.
    auto target = SolidImage(4, 4, 9, 9, 9, 9);
    HXImageKeyer into(*image, *target, Tables(), HXDownsampleFactor0);
    into.SetAutoColorDifferenceKey(static_cast<HXKeyColor>(3), 1, 0, 0.33);
    EXPECT_NE(into.Render(), HXResultOk);
    EXPECT_TRUE(SameBytes(*image, *target));
}

// A dim backdrop photographed at a high sensitivity: its noise spreads the purity of single pixels
// far beyond what the backdrop's smoothed pixels reach. The frame must still key, on either key
// colour and at any size: the backdrop clear, a subject in the middle opaque, a veil partly
// transparent as without the noise, the same bytes on one thread and on eight.
TEST(ColorDifferenceKey, NoisyDimBackdropKeys)
{
    constexpr double kShare = 0.4;
    const struct {
        Rgb backdrop;
        double light;
        int noise; // uniform, +- levels a channel
        int width, height;
    } cases[] = {
        {kGreenBackdrop, 0.55, 8, 288, 192},  {kGreenBackdrop, 0.55, 12, 288, 192}, {kGreenBackdrop, 0.4, 6, 288, 192},
        {kGreenBackdrop, 0.55, 8, 1152, 768}, {kGreenBackdrop, 0.8, 12, 288, 192},  {kBlueBackdrop, 0.55, 8, 288, 192},
        {kBlueBackdrop, 0.4, 8, 288, 192},    {kBlueBackdrop, 0.55, 12, 1152, 768}, {kBlueBackdrop, 0.8, 12, 288, 192},
        {kGreenBackdrop, 0.55, 6, 288, 192}, // keyed before as well
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.backdrop.b > c.backdrop.g ? "blue " : "green ") << c.light << " +-"
                                        << c.noise << " " << c.width << " x " << c.height);
        const int w = c.width, h = c.height;
        const auto inSubject = [&](int x, int y, int margin) {
            return std::abs(2 * x - w) < w / 4 + 2 * margin && std::abs(2 * y - h) < h / 2 + 2 * margin;
        };
        const auto inVeil = [&](int x, int y, int margin) {
            return x >= w / 16 + margin && x < w / 4 - margin && y >= h / 4 + margin && y < 3 * h / 4 - margin;
        };
        const Rgb dim = Scale(c.backdrop, c.light);
        const auto photo = [&](int amplitude) {
            std::uint32_t state = 12345;
            const auto noise = [&] {
                state = state * 1664525u + 1013904223u;
                return static_cast<int>(state >> 24) % (2 * amplitude + 1) - amplitude;
            };
            return MakeImage(w, h, [&](int x, int y, std::uint8_t* p) {
                const Rgb colour = inSubject(x, y, 0) ? kSkin : inVeil(x, y, 0) ? Mix(kGrey, dim, kShare) : dim;
                Put(p, {colour.r + noise(), colour.g + noise(), colour.b + noise()});
            });
        };
        auto image = photo(c.noise);
        auto clean = photo(0);
        auto eight = Clone(*image);
        {
            ThreadCount threads(1);
            ASSERT_EQ(Key(*image), HXResultOk);
        }
        {
            ThreadCount threads(8);
            ASSERT_EQ(Key(*eight), HXResultOk);
        }
        ASSERT_EQ(Key(*clean), HXResultOk);
        EXPECT_TRUE(SameBytes(*image, *eight));
        // Mean alpha over the pixels where `where` holds.
        const auto mean = [&](const HXImage8& keyed, const auto& where) {
            double sum = 0;
            int count = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    if (where(x, y)) {
                        sum += PixelAt(keyed, x, y)[3];
                        ++count;
                    }
            return sum / count;
        };
        const auto backdrop = [&](int x, int y) { return !inSubject(x, y, 2) && !inVeil(x, y, -2); };
        const auto subject = [&](int x, int y) { return inSubject(x, y, -2); };
        const auto veil = [&](int x, int y) { return inVeil(x, y, 2); };
        EXPECT_LE(mean(*image, backdrop), 1.0);
        EXPECT_GE(mean(*image, subject), 254.0);
        // Alpha starts a few noise sigmas below the backdrop, so noise lowers a veil's reading.
        EXPECT_GT(mean(*image, veil), 0.6 * mean(*clean, veil));
        EXPECT_LT(mean(*image, veil), mean(*clean, veil) + 8);
    }
}
