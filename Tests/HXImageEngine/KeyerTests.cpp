#include "EngineTestUtils.h"
#include "KeyingScenes.h"

#include "hvn/image/HXImageKeyer.h"
#include "hvn/image/HXOperation.h"
#include "kernels/PixelSupport.h"

#include <QBuffer>
#include <QImage>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace hvn::image;
using namespace hvn::image::test;

namespace {

struct Rgb {
    double r, g, b;
};

constexpr Rgb kGreenBackdrop{45, 175, 60};
constexpr Rgb kBlueBackdrop{30, 70, 170};
constexpr Rgb kGrey{128, 128, 128};
constexpr Rgb kSkin{205, 150, 120};
constexpr Rgb kHair{40, 30, 25};

void Put(std::uint8_t* p, Rgb c, double a = 255)
{
    p[0] = static_cast<std::uint8_t>(std::clamp(std::lround(c.b), 0L, 255L));
    p[1] = static_cast<std::uint8_t>(std::clamp(std::lround(c.g), 0L, 255L));
    p[2] = static_cast<std::uint8_t>(std::clamp(std::lround(c.r), 0L, 255L));
    p[3] = static_cast<std::uint8_t>(std::clamp(std::lround(a), 0L, 255L));
}

Rgb Scale(Rgb c, double s)
{
    return {c.r * s, c.g * s, c.b * s};
}

Rgb Mix(Rgb a, Rgb b, double share)
{
    return {a.r * share + b.r * (1 - share), a.g * share + b.g * (1 - share), a.b * share + b.b * (1 - share)};
}

// Light on the backdrop: falls off from left to right, with a soft shadow below the subject.
double Lighting(int x, int y, int width, int height)
{
    const double falloff = 1.0 - 0.35 * x / width;
    const double dx = (x - width * 0.5) / (width * 0.3);
    const double dy = (y - height * 0.9) / (height * 0.25);
    return falloff * (1.0 - 0.35 * std::exp(-(dx * dx + dy * dy)));
}

// A photograph of three subject patches (grey, skin, hair) over an unevenly lit backdrop. In units
// of width / 256: patches over [16, 48) x [24, 56) and its copies shifted by 64 and 128 in x.
std::unique_ptr<HXImage8> Photo(Rgb backdrop, int width = 1024, int height = 640)
{
    return MakeImage(width, height, [&](int x, int y, std::uint8_t* p) {
        const Rgb subjects[3] = {kGrey, kSkin, kHair};
        const int unit = std::max(1, width / 256);
        const int patch = x / (64 * unit);
        const int u = x % (64 * unit);
        if (patch < 3 && u >= 16 * unit && u < 48 * unit && y >= 24 * unit && y < 56 * unit)
            Put(p, subjects[patch]);
        else
            Put(p, Scale(backdrop, Lighting(x, y, width, height)));
    });
}

bool InSubject(int x, int y, int unit, int margin)
{
    const int u = x % (64 * unit);
    return x / (64 * unit) < 3 && u >= 16 * unit - margin && u < 48 * unit + margin && y >= 24 * unit - margin &&
           y < 56 * unit + margin;
}

int Render(HXImageKeyer& keyer)
{
    return keyer.Render();
}

// Default key of a new project: automatic colour, detail 1, full removal, softness 67 %.
int Key(HXImage8& image, HXKeyColor color = HXKeyColorAuto, double greyDetail = 0.0,
        HXDownsampleFactor factor = HXDownsampleFactor0)
{
    HXImageKeyer keyer(image, image, Tables(), factor);
    keyer.SetAutoColorDifferenceKey(color, 1.0, greyDetail, 0.33);
    return Render(keyer);
}

// Mean of each 4 x 4 block: a factor-3 sized copy.
std::unique_ptr<HXImage8> Quarter(const HXImage8& image)
{
    return MakeImage(image.Width() / 4, image.Height() / 4, [&](int x, int y, std::uint8_t* p) {
        for (int c = 0; c < 4; ++c) {
            int sum = 0;
            for (int dy = 0; dy < 4; ++dy)
                for (int dx = 0; dx < 4; ++dx)
                    sum += PixelAt(image, x * 4 + dx, y * 4 + dy)[c];
            p[c] = static_cast<std::uint8_t>((sum + 8) / 16);
        }
    });
}

// The same pixels in the other channel order: bytes 0 and 2 swapped.
std::unique_ptr<HXImage8> SwapRedBlue(const HXImage8& image)
{
    const HXPixelChannelOrder order =
        image.PixelChannelOrder() == HXPixelChannelOrderBGRA ? HXPixelChannelOrderRGBA : HXPixelChannelOrderBGRA;
    auto swapped = std::make_unique<HXImage8>(image.Width(), image.Height(), order, false);
    for (std::size_t i = 0; i < image.BufferByteSize(); i += 4) {
        const std::uint8_t* p = image.Buffer() + i;
        std::uint8_t* q = swapped->Buffer() + i;
        q[0] = p[2];
        q[1] = p[1];
        q[2] = p[0];
        q[3] = p[3];
    }
    return swapped;
}

// Mean |alpha| difference (levels) between the factor-3 key of the photograph reduced 4 x 4 and its
// full key reduced the same way.
double PreviewAlphaError(const HXImage8& photo)
{
    auto full = Clone(photo);
    auto preview = Quarter(photo);
    if (Key(*full) != HXResultOk || Key(*preview, HXKeyColorAuto, 0.0, HXDownsampleFactor3) != HXResultOk)
        return 255.0;
    auto reduced = Quarter(*full);
    double error = 0;
    for (int y = 0; y < preview->Height(); ++y)
        for (int x = 0; x < preview->Width(); ++x)
            error += std::abs(PixelAt(*preview, x, y)[3] - PixelAt(*reduced, x, y)[3]);
    return error / (preview->Width() * preview->Height());
}

class ThreadCount {
public:
    explicit ThreadCount(int n) { SetEngineThreadCount(n); }
    ~ThreadCount() { SetEngineThreadCount(0); }
};

} // namespace

// --- Colour-difference key -----------------------------------------------------------------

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
// what grey detail 1 asks for, and full removal takes it out.
TEST(ColorDifferenceKey, RemovalDecidesWhetherTheShadowStays)
{
    auto removed = Photo(kGreenBackdrop);
    auto kept = Clone(*removed);
    ASSERT_EQ(Key(*removed, HXKeyColorGreen, 0.0), HXResultOk);
    ASSERT_EQ(Key(*kept, HXKeyColorGreen, 1.0), HXResultOk);
    const int x = 512;
    const int y = 576; // the heart of the shadow
    EXPECT_EQ(PixelAt(*removed, x, y)[3], 0);
    EXPECT_GT(PixelAt(*kept, x, y)[3], 40);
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

// Where the backdrop darkens towards a dark subject (its shadow falls beside it), the backdrop
// estimated across the subject from all around is brighter than the backdrop beside its edge: the
// darker shades there stood clear of it and keyed as a halo some 10 to 40 pixels wide. The cloth's
// edge (a little backdrop in the same plate cell) stays opaque.
TEST(ColorDifferenceKey, BackdropDarkeningTowardsDarkClothLeavesNoHalo)
{
    constexpr Rgb kDarkCloth{64, 58, 52};
    constexpr int kWidth = 768, kHeight = 512, kEdge = 500;
    const auto inCloth = [](int x, int y) { return x >= 192 && x < kEdge && y >= 128; };
    for (const Rgb backdrop : {kGreenBackdrop, kBlueBackdrop}) {
        SCOPED_TRACE(::testing::Message() << "backdrop green " << backdrop.g);
        std::uint32_t state = 9;
        auto image = MakeImage(kWidth, kHeight, [&](int x, int y, std::uint8_t* p) {
            const double dx = (x / double(kWidth) - 0.62) / 0.15;
            const double dy = (y / double(kHeight) - 0.85) / 0.3;
            const double light = (1.0 - 0.2 * x / kWidth) * (1.0 - 0.35 * std::exp(-(dx * dx + dy * dy)));
            state = state * 1664525u + 1013904223u;
            const double noise = 0.6 * (static_cast<int>(state >> 29) - 3.5); // about +-2 levels
            const Rgb c = inCloth(x, y) ? kDarkCloth : Scale(backdrop, light);
            Put(p, {c.r + noise, c.g + noise, c.b + noise});
        });
        ASSERT_EQ(Key(*image), HXResultOk);
        int halo = 0, edgeHoles = 0;
        for (int y = 160; y < kHeight; ++y) {
            for (int x = kEdge + 3; x < kEdge + 48; ++x)
                halo += PixelAt(*image, x, y)[3] > 12; // above 0.05
            for (int x = kEdge - 8; x < kEdge; ++x)
                edgeHoles += PixelAt(*image, x, y)[3] < 255;
        }
        EXPECT_EQ(halo, 0); // over 4000 before
        EXPECT_EQ(edgeHoles, 0);
    }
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

// --- Spill suppression ---------------------------------------------------------------------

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
        {"a cast below both others on a dark brown comes off, and its lift of green and drop of red with it", HXChannelBlue, HXSpillTypeExtended, 1, 0, 0, 0, 1, {68, 56, 57}, {71, 52, 36}},
        {"the same mirrored for a red key", HXChannelRed, HXSpillTypeExtended, 1, 0, 0, 0, 1, {57, 56, 68}, {36, 52, 71}},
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

// A pixel's result depends on it alone: rows are suppressed in runs of pixels (a cast's solve only
// where it may be needed, transparent runs left alone), yet an image of light noise with a few dark
// browns (some under a cast) and transparent stretches comes out as each of its pixels would alone,
// and a transparent pixel keeps its bytes.
TEST(SpillSuppression, EachPixelComesOutAsOnItsOwn)
{
    const auto noise = NoiseImage(300, 7, 9);
    const Rgb browns[] = {{68, 56, 57}, {62, 42, 30}, {70, 52, 50}, {57, 56, 68}};
    // Transparent stretches that cover whole runs, end inside one or hold a single visible pixel.
    const auto alpha = [](int x, int y) {
        if (y == 1 || (y == 4 && x < 150) || (y == 5 && x % 90 > 20))
            return x == 200 && y == 1 ? 1.0 : 0.0;
        return 255.0 - (x * 13 + y * 5) % 200;
    };
    const auto photo = MakeImage(300, 7, [&](int x, int y, std::uint8_t* p) {
        const std::uint8_t* n = PixelAt(*noise, x, y);
        Put(p, (x * 7 + y * 3) % 97 == 0 ? browns[(x + y) % 4] : Rgb{128.0 + n[2] / 2, 128.0 + n[1] / 2, 128.0 + n[0] / 2},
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

// --- Matte clean-up ------------------------------------------------------------------------

TEST(AlphaCrop, CutsTheIntegerRectangle)
{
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
            p[3] = square || (x == 35 && y == 35) ? 255 : 0;
        });
        HXImageKeyer keyer(*image, *image, Tables(), c.factor);
        keyer.SetWhiteErode(c.direction, c.distance);
        ASSERT_EQ(keyer.Render(), HXResultOk);
        // Along the middle row: opaque exactly over [10 - shift, 30 + shift).
        for (int x = 0; x < 34; ++x)
            EXPECT_EQ(PixelAt(*image, x, 20)[3], x >= 10 - c.edgeShift && x < 30 + c.edgeShift ? 255 : 0) << x;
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
    HXImageKeyer quiet(*noise, *image, Tables(), HXDownsampleFactor0);
    quiet.SetYUVBlur(0, HXYUVBlurGaussian);
    quiet.SetAlphaCrop(0, 0, 0, 0);
    quiet.SetAlphaSuperContrast(0, 1);
    quiet.SetAlphaStackBlur(0, true, true);
    quiet.SetWhiteErode(HXWhiteErodeShrinkThenGrow, 0);
    ASSERT_EQ(quiet.Render(), HXResultOk);
    EXPECT_TRUE(SameBytes(*image, *noise));
}

// --- UV blur -------------------------------------------------------------------------------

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
    EXPECT_TRUE(SameBytes(*image, *stripes));
}

// --- Key-colour detection ------------------------------------------------------------------

TEST(KeyColorDetection, AnswersGreenBlueOrStaysUndecided)
{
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = c.image ? Clone(*c.image) : Photo(kGrey);
        const HXKeyColor preset = c.image ? HXKeyColorGreen : HXKeyColorBlue;
        HXKeyColor answers[2] = {preset, preset};
        for (int t = 0; t < 2; ++t)
            ASSERT_EQ(AutoDetectKeyColor(image.get(), t ? 8 : 1, &answers[t]), HXResultOk);
        EXPECT_EQ(answers[0], c.expected);
        EXPECT_EQ(answers[1], answers[0]) << "thread count changed the answer";
    }
    HXKeyColor result = HXKeyColorGreen;
    EXPECT_EQ(AutoDetectKeyColor(nullptr, 1, &result), HXResultBadArgument);
}

// A blue backdrop that only just reads as blue, with coarse noise: a preview-sized copy gets the
// same answer as the photograph.
TEST(KeyColorDetection, PreviewAndFullImageAgreeOnABorderlineImage)
{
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
    ASSERT_EQ(AutoDetectKeyColor(full.get(), 8, &fullAnswer), HXResultOk);
    ASSERT_EQ(AutoDetectKeyColor(preview.get(), 8, &previewAnswer), HXResultOk);
    EXPECT_EQ(previewAnswer, fullAnswer);
}

// --- Generated photographs with known alpha ------------------------------------------------

namespace {

using lumora::keying::Region;
using lumora::keying::SceneKind;

struct Generated {
    lumora::keying::Scene scene;
    std::unique_ptr<HXImage8> photo;
    bool blue = false;
};

// `jpeg`: the photograph as stored at `quality` (85: the blocks and chroma the keying scenes have).
Generated Generate(SceneKind kind, bool blue, double megapixels, unsigned seed, bool jpeg = false, int quality = 85)
{
    Generated g;
    g.scene = lumora::keying::MakeScene({"test", blue, jpeg, seed, kind}, megapixels);
    g.photo = std::make_unique<HXImage8>(g.scene.width, g.scene.height, HXPixelChannelOrderBGRA, false);
    std::memcpy(g.photo->Buffer(), g.scene.photo.data(), g.scene.photo.size());
    if (jpeg) {
        const QImage photo(g.photo->Buffer(), g.scene.width, g.scene.height, g.scene.width * 4, QImage::Format_ARGB32);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(photo.save(&buffer, "JPG", quality));
        const QImage stored = QImage::fromData(bytes, "JPG").convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < g.scene.height; ++y)
            std::memcpy(g.photo->Buffer() + static_cast<std::size_t>(y) * g.scene.width * 4, stored.constScanLine(y),
                        static_cast<std::size_t>(g.scene.width) * 4);
    }
    g.blue = blue;
    return g;
}

// The default key chain of a new project: the automatic key, then extended spill suppression on the
// backdrop's channel.
void KeyAndSuppress(HXImage8& image, bool blue, HXDownsampleFactor factor = HXDownsampleFactor0)
{
    ASSERT_EQ(Key(image, HXKeyColorAuto, 0.0, factor), HXResultOk);
    HXImageKeyer spill(image, image, Tables(), HXDownsampleFactor0);
    spill.SetSpillSuppression(blue ? HXChannelBlue : HXChannelGreen, HXSpillTypeExtended, 1, 0, 0, 0, 1);
    ASSERT_EQ(spill.Render(), HXResultOk);
}

// Mean |alpha - truth| over the pixels of a region whose truth lies in (low, high).
double MeanAlphaError(const Generated& g, const HXImage8& keyed, Region region, int low = 0, int high = 255)
{
    double sum = 0;
    double count = 0;
    for (std::size_t i = 0; i < g.scene.alpha.size(); ++i) {
        const int truth = g.scene.alpha[i];
        if (g.scene.foreground[i * 4 + 3] != region || truth <= low || truth >= high)
            continue;
        sum += std::abs(keyed.Buffer()[i * 4 + 3] - truth) / 255.0;
        ++count;
    }
    return count > 0 ? sum / count : 0.0;
}

// The alpha error's mean |step| from a pixel to the one below over its mean |step| to the one on
// its right, over pairs of partly covered pixels of a region: near 1 when the error has no
// direction, well above 1 for streaks along rows.
double RowStreak(const Generated& g, const HXImage8& keyed, Region region)
{
    const int w = g.scene.width;
    const auto partial = [&](std::size_t i) {
        return g.scene.foreground[i * 4 + 3] == region && g.scene.alpha[i] > 0 && g.scene.alpha[i] < 255;
    };
    const auto error = [&](std::size_t i) { return int(keyed.Buffer()[i * 4 + 3]) - int(g.scene.alpha[i]); };
    double steps[2] = {0, 0}, pairs[2] = {0, 0}; // along the row, down the column
    for (std::size_t i = 0; i < g.scene.alpha.size(); ++i) {
        if (!partial(i))
            continue;
        const std::size_t next[2] = {i + 1, i + static_cast<std::size_t>(w)};
        for (int d = 0; d < 2; ++d)
            if ((d == 1 || static_cast<int>(i % w) + 1 < w) && next[d] < g.scene.alpha.size() && partial(next[d])) {
                steps[d] += std::abs(error(next[d]) - error(i));
                pairs[d] += 1;
            }
    }
    EXPECT_GT(pairs[0], 1000);
    return (steps[1] / std::max(1.0, pairs[1])) / std::max(1e-9, steps[0] / std::max(1.0, pairs[0]));
}

} // namespace

TEST(KeyedScenes, SameBytesWithOneThreeAndEightThreads)
{
    // The portrait at 2 MP has enough hole candidates for the hole passes to run on every thread;
    // below that they run on one.
    // A JPEG's coarse colour brings in the detail from light: along each row before the key, which
    // reads the rows around each band's first and last before any band keys in place (keyed into
    // another image, it reads the photograph itself), and over bands of rows of their own after it.
    const struct {
        SceneKind kind;
        bool blue;
        double megapixels;
        bool jpeg;
    } cases[] = {{SceneKind::Warm, false, 0.4, false},
                 {SceneKind::Wardrobe, true, 0.4, false},
                 {SceneKind::LowKey, false, 0.4, false},
                 {SceneKind::Portrait, true, 2.0, false},
                 {SceneKind::Fine, true, 0.5, true},
                 {SceneKind::Portrait, false, 2.0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << lumora::keying::SceneKindName(c.kind) << (c.jpeg ? " JPEG" : ""));
        const Generated g = Generate(c.kind, c.blue, c.megapixels, 11, c.jpeg);
        std::unique_ptr<HXImage8> keyed[3];
        const int threads[3] = {1, 3, 8};
        for (int t = 0; t < 3; ++t) {
            ThreadCount count(threads[t]);
            keyed[t] = Clone(*g.photo);
            KeyAndSuppress(*keyed[t], c.blue);
        }
        EXPECT_TRUE(SameBytes(*keyed[0], *keyed[1]));
        EXPECT_TRUE(SameBytes(*keyed[0], *keyed[2]));
        ThreadCount count(3);
        auto target = SolidImage(g.photo->Width(), g.photo->Height(), 90, 10, 200, 77);
        HXImageKeyer keyer(*g.photo, *target, Tables(), HXDownsampleFactor0);
        keyer.SetAutoColorDifferenceKey(HXKeyColorAuto, 1.0, 0.0, 0.33);
        ASSERT_EQ(keyer.Render(), HXResultOk);
        HXImageKeyer spill(*target, *target, Tables(), HXDownsampleFactor0);
        spill.SetSpillSuppression(c.blue ? HXChannelBlue : HXChannelGreen, HXSpillTypeExtended, 1, 0, 0, 0, 1);
        ASSERT_EQ(spill.Render(), HXResultOk);
        EXPECT_TRUE(SameBytes(*keyed[0], *target)) << "keyed into another image";
    }
}

// The key and spill loops are built for the baseline instruction set, AVX2 and AVX-512 and chosen
// by the processor: a project keys to the same bytes on any machine. Builds this processor lacks
// cannot run here; the widest it has is compared with the baseline.
TEST(KeyedScenes, SameBytesWithEveryVectorBuild)
{
    namespace k = hvn::image::kernels;
    struct Limit {
        explicit Limit(k::VectorBuild build) { k::LimitVectorBuild(build); }
        ~Limit() { k::LimitVectorBuild(k::VectorBuild::Avx512); }
    };
    const struct {
        SceneKind kind;
        bool blue;
        HXDownsampleFactor factor;
        bool jpeg;
    } cases[] = {{SceneKind::Portrait, false, HXDownsampleFactor0, false},
                 {SceneKind::Warm, true, HXDownsampleFactor0, false},
                 {SceneKind::Wardrobe, false, HXDownsampleFactor3, false},
                 {SceneKind::LowKey, true, HXDownsampleFactor3, false},
                 {SceneKind::Fine, false, HXDownsampleFactor0, true},
                 {SceneKind::LowKey, true, HXDownsampleFactor0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << lumora::keying::SceneKindName(c.kind) << (c.jpeg ? " JPEG" : ""));
        const Generated g = Generate(c.kind, c.blue, 0.5, 14, c.jpeg);
        std::unique_ptr<HXImage8> baseline;
        for (const k::VectorBuild build : {k::VectorBuild::Baseline, k::VectorBuild::Avx2, k::VectorBuild::Avx512}) {
            const Limit limit(build);
            if (k::WidestVectorBuild() != build)
                continue;
            std::unique_ptr<HXImage8> keyed = Clone(*g.photo);
            KeyAndSuppress(*keyed, c.blue, c.factor);
            if (!baseline)
                baseline = std::move(keyed);
            else
                EXPECT_TRUE(SameBytes(*baseline, *keyed)) << "build " << static_cast<int>(build);
        }
    }
}

// A factor-3 preview of a photograph with strands, warm soft edges and a flame keys like the full
// photograph downsampled.
TEST(KeyedScenes, PreviewAgreesWithFullRender)
{
    EXPECT_LT(PreviewAlphaError(*Generate(SceneKind::Warm, false, 1.0, 12).photo), 2.0);
}

// Where light falls off into vignetted corners the backdrop's D drops to a third and sensor noise
// is a far larger share of it: no speck of the plain backdrop may be keyed, while hair one pixel
// wide reaching into the dark stays.
namespace {

// Pixels of plain backdrop (more than 16 pixels from any subject) keyed above 0.1.
int PlainBackdropSpecks(const Generated& g, const HXImage8& keyed)
{
    const int w = g.scene.width;
    const int h = g.scene.height;
    constexpr int kReach = 16;
    // Subject within kReach (a square): running maxima along rows, then columns.
    std::vector<std::uint8_t> rows(g.scene.alpha.size()), near(g.scene.alpha.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t any = 0;
            for (int k = std::max(0, x - kReach); k <= std::min(w - 1, x + kReach); ++k)
                any |= g.scene.alpha[static_cast<std::size_t>(y) * w + k] != 0;
            rows[static_cast<std::size_t>(y) * w + x] = any;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t any = 0;
            for (int k = std::max(0, y - kReach); k <= std::min(h - 1, y + kReach); ++k)
                any |= rows[static_cast<std::size_t>(k) * w + x];
            near[static_cast<std::size_t>(y) * w + x] = any;
        }
    int specks = 0;
    for (std::size_t i = 0; i < near.size(); ++i)
        specks += !near[i] && keyed.Buffer()[i * 4 + 3] > 25;
    return specks;
}

} // namespace

TEST(KeyedScenes, DimBackdropHasNoSpecklesAndKeepsItsStrands)
{
    for (const bool blue : {false, true}) {
        SCOPED_TRACE(blue ? "blue" : "green");
        const Generated g = Generate(SceneKind::LowKey, blue, 1.0, 13);
        auto keyed = Clone(*g.photo);
        KeyAndSuppress(*keyed, blue);
        EXPECT_EQ(PlainBackdropSpecks(g, *keyed), 0);
        EXPECT_LT(MeanAlphaError(g, *keyed, lumora::keying::RegionHair), 0.15);
    }
}

// Stored as a JPEG, a strand one pixel wide has its colour spread over the pixels beside it at a
// third of its strength or less, while its luma stays sharp: keyed from the colour alone, its core
// came out at half its alpha and its sides as a faint haze (the cords were off by 0.21, the hair of
// the portrait, of the fine scene and of the low-key shot by 0.23, 0.18 and 0.31).
TEST(KeyedScenes, JpegStrandsKeepTheirAlpha)
{
    const struct {
        SceneKind kind;
        bool blue;
        Region region;
        double error; // mean |alpha - truth| of the region at most
    } cases[] = {{SceneKind::Wardrobe, true, lumora::keying::RegionCord, 0.18},
                 {SceneKind::Portrait, false, lumora::keying::RegionHair, 0.22},
                 {SceneKind::Fine, false, lumora::keying::RegionHair, 0.165},
                 {SceneKind::LowKey, false, lumora::keying::RegionHair, 0.29}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << lumora::keying::SceneKindName(c.kind) << (c.blue ? " blue" : " green"));
        const Generated g = Generate(c.kind, c.blue, 2.0, 18, true);
        auto keyed = Clone(*g.photo);
        KeyAndSuppress(*keyed, c.blue);
        EXPECT_LT(MeanAlphaError(g, *keyed, c.region), c.error);
    }
}

// Among hair in a JPEG the blocks spread each strand's colour over the gaps beside it, and a cell's
// noise of D, measured on those gaps, comes out several times the backdrop's: alpha started that many
// sigmas below the backdrop, so dark strands whose light showed them clearly keyed well below their
// share and the fainter ones not at all (partly covered hair was off by 0.263 and 0.257 here).
TEST(KeyedScenes, JpegStrandsAmongHairKeyAtTheirShare)
{
    const struct {
        double megapixels;
        double error; // mean |alpha - truth| of partly covered hair at most
    } cases[] = {{2.0, 0.253}, {4.0, 0.244}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.megapixels << " MP");
        const Generated g = Generate(SceneKind::LowKey, false, c.megapixels, 18, true);
        auto keyed = Clone(*g.photo);
        KeyAndSuppress(*keyed, false);
        EXPECT_LT(MeanAlphaError(g, *keyed, lumora::keying::RegionHair), c.error);
    }
}

// A JPEG's luma carries the photograph's grain, and beside a soft edge the plate may sit a few levels
// off the backdrop's luma; light along a row must not gather the faint haze a JPEG's colour spreads
// beyond the edge onto a grain of light (specks of 0.1 to 0.14 on the program's sample photograph).
TEST(KeyedScenes, JpegGrainGathersNoSpecksOnThePlainBackdrop)
{
    for (const unsigned seed : {5u, 9u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        const Generated g = Generate(SceneKind::Portrait, false, 2.0, seed, true, 90);
        auto keyed = Clone(*g.photo);
        KeyAndSuppress(*keyed, false);
        EXPECT_EQ(PlainBackdropSpecks(g, *keyed), 0);
    }
}

// A portrait about 1 megapixel across (1154 pixels) leaves its last plate cell two columns wide, too
// narrow for a step of the noise to fit: read as no noise at all, it keyed the JPEG's colour at
// the frame's edge into specks of 0.1 to 0.13 in the last two columns.
TEST(KeyedScenes, LastColumnsOfAJpegGatherNoSpecks)
{
    const struct {
        bool blue;
        unsigned seed;
    } cases[] = {{false, 4}, {false, 7}, {true, 5}, {true, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.blue ? "blue" : "green") << " seed " << c.seed);
        const Generated g = Generate(SceneKind::Portrait, c.blue, 1.0, c.seed, true, 90);
        ASSERT_EQ(g.scene.width % 64, 2);
        auto keyed = Clone(*g.photo);
        KeyAndSuppress(*keyed, c.blue);
        EXPECT_EQ(PlainBackdropSpecks(g, *keyed), 0);
    }
}

// Warm subjects have D below 0: read as neutral, their soft edges would turn hard and sheer warm
// fabric opaque. Judged against the nearby subject colour they keep their gradation.
TEST(KeyedScenes, WarmSubjectsKeepSoftAndHalfTransparentEdges)
{
    for (const bool blue : {false, true}) {
        SCOPED_TRACE(blue ? "blue" : "green");
        const Generated g = Generate(SceneKind::Warm, blue, 1.0, 14);
        auto keyed = Clone(*g.photo);
        KeyAndSuppress(*keyed, blue);
        // Over the partly covered pixels; read as neutral they were off by about 0.2 (skin, flame)
        // and 0.4 (the scarf, which has no opaque part to be judged against but its densest folds;
        // stretched to the opaque end like a colour that is not known, 0.3).
        EXPECT_LT(MeanAlphaError(g, *keyed, lumora::keying::RegionSkin, 0, 255), 0.18);
        EXPECT_LT(MeanAlphaError(g, *keyed, lumora::keying::RegionFlame, 0, 255), 0.22);
        EXPECT_LT(MeanAlphaError(g, *keyed, lumora::keying::RegionWarmVeil, 0, 255), 0.27);
    }
}

// Spill suppression takes a cast off a grey and off dark brown hair lying over a face, and leaves
// saturated yellow, cyan and khaki, and skin, at their true colour. Before blue the brown's cast
// stays below its red and green and shifts those too (green up, red down): it comes off all three
// (it was left 7.8 levels off when only the key channel changed).
TEST(KeyedScenes, SpillSuppressionKeepsTrueColours)
{
    const struct {
        SceneKind kind;
        bool blue;
        std::vector<Region> regions;
        double bound;
    } cases[] = {{SceneKind::Wardrobe, false,
                  {lumora::keying::RegionYellow, lumora::keying::RegionCyan, lumora::keying::RegionKhaki,
                   lumora::keying::RegionSkin, lumora::keying::RegionTintedGrey},
                  3.0},
                 {SceneKind::Fine, false, {lumora::keying::RegionBrown, lumora::keying::RegionSkin}, 3.0},
                 {SceneKind::Fine, true, {lumora::keying::RegionBrown, lumora::keying::RegionSkin}, 3.0}};
    for (const auto& scene : cases) {
        SCOPED_TRACE(::testing::Message() << lumora::keying::SceneKindName(scene.kind) << (scene.blue ? " blue" : " green"));
        const Generated g = Generate(scene.kind, scene.blue, 1.0, 15);
        auto keyed = Clone(*g.photo);
        KeyAndSuppress(*keyed, scene.blue);
        for (const Region region : scene.regions) {
            double keyedSum[3] = {0, 0, 0}, truthSum[3] = {0, 0, 0}, count = 0;
            for (std::size_t i = 0; i < g.scene.alpha.size(); ++i) {
                if (g.scene.alpha[i] != 255 || g.scene.foreground[i * 4 + 3] != region)
                    continue;
                for (int c = 0; c < 3; ++c) {
                    keyedSum[c] += keyed->Buffer()[i * 4 + c];
                    truthSum[c] += g.scene.foreground[i * 4 + c];
                }
                ++count;
            }
            ASSERT_GT(count, 1000);
            SCOPED_TRACE(::testing::Message() << "region " << int(region));
            if (region == lumora::keying::RegionTintedGrey) {
                // Grey again: green no higher than the mean of red and blue.
                EXPECT_LE((keyedSum[1] - 0.5 * (keyedSum[0] + keyedSum[2])) / count, 3.0);
                continue;
            }
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_LE(std::abs(keyedSum[channel] - truthSum[channel]) / count, scene.bound) << "channel " << channel;
        }
    }
}

// Cyan before blue and green-ish cloth in the subject's shadow key close to the opaque end, where
// noise (and a JPEG's blocks) put some of it a little above and some a little below: opaque subject
// comes out opaque, while the soft edges and the veil of the portrait keep their gradation.
TEST(KeyedScenes, NearlyOpaqueSubjectComesOutOpaque)
{
    const Generated wardrobe = Generate(SceneKind::Wardrobe, true, 1.0, 16);
    auto keyed = Clone(*wardrobe.photo);
    KeyAndSuppress(*keyed, true);
    EXPECT_LT(MeanAlphaError(wardrobe, *keyed, lumora::keying::RegionCyan, 254, 256), 0.001);

    const Generated portrait = Generate(SceneKind::Portrait, false, 1.0, 17);
    auto soft = Clone(*portrait.photo);
    KeyAndSuppress(*soft, false);
    EXPECT_LT(MeanAlphaError(portrait, *soft, lumora::keying::RegionGreenishCloth, 254, 256), 0.002);
    EXPECT_LT(MeanAlphaError(portrait, *soft, lumora::keying::RegionVeil, 0, 255), 0.1);
    EXPECT_LT(MeanAlphaError(portrait, *soft, lumora::keying::RegionGreyCloth, 0, 255), 0.1);
}

// A flame's colours vary from a yellow core, brighter in the key channel than the backdrop, to a
// red rim with less key colour than the core: mixed with the backdrop the rim holds less key colour
// than the warmest part nearby, yet it is no shade of it. Its partly covered pixels, and the sheer
// scarf's, keep their partial alpha rather than keying opaque (before, the flame was off by 0.19
// on green and 0.08 on blue, the scarf by 0.23 and 0.26; judged against its own densest mixes
// rather than the skirt's dye, the scarf was still off by about 0.22).
TEST(KeyedScenes, FlameRimAndSheerFabricKeepPartialAlpha)
{
    const struct {
        bool blue;
        double flame, scarf;
    } cases[] = {{false, 0.15, 0.09}, {true, 0.074, 0.12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.blue ? "blue" : "green");
        const Generated g = Generate(SceneKind::Warm, c.blue, 1.0, 14);
        auto keyed = Clone(*g.photo);
        KeyAndSuppress(*keyed, c.blue);
        EXPECT_LT(MeanAlphaError(g, *keyed, lumora::keying::RegionFlame, 0, 255), c.flame);
        EXPECT_LT(MeanAlphaError(g, *keyed, lumora::keying::RegionWarmVeil, 0, 255), c.scarf);
    }
}

// Sheer orange fabric keys just below opaque beside its densest folds, where a JPEG's blocks put
// some of it a little above and some a little below. Judged along rows alone, runs of it filled in
// one row and not in the next, leaving streaks one row tall: its alpha error stepped about 1.3 times
// as far from row to row as along a row (1.1 once a filled run needs a neighbour above or below).
TEST(KeyedScenes, SheerWarmFabricHasNoOneRowStreaks)
{
    const Generated g = Generate(SceneKind::Warm, false, 6.0, 14, true);
    auto keyed = Clone(*g.photo);
    KeyAndSuppress(*keyed, false);
    EXPECT_LT(RowStreak(g, *keyed, lumora::keying::RegionWarmVeil), 1.2);
}

// A JPEG keeps a veil's colour in flat blocks of 16 x 16 pixels, so D steps by a few levels from one
// block to the next: keyed by colour alone, the veil, whose cover grows down the frame, came out in
// bands along the rows of blocks (here its alpha error stepped about 1.6 times as far from row to
// row as along a row). Shared out by light it keys without them.
TEST(KeyedScenes, VeilInAJpegKeysWithoutTheBlocksBands)
{
    const Generated g = Generate(SceneKind::Portrait, false, 1.0, 3, true);
    auto keyed = Clone(*g.photo);
    KeyAndSuppress(*keyed, false);
    const double streak = RowStreak(g, *keyed, lumora::keying::RegionVeil);
    EXPECT_GT(streak, 0.8);
    EXPECT_LT(streak, 1.25);
}

// At 2 MP before blue, the veil's colour blocks leave whole blocks keyed below its cover, where the
// colour unmixed at their alpha passes white and is clamped: the light rebuilt from it followed the
// keyed alpha, and shared out by it gave the blocks back as slabs a few rows tall (a mean error of
// 0.040 over the veil). The photographed luma bounds their cover from below.
TEST(KeyedScenes, VeilInASmallJpegKeysWithoutSlabs)
{
    const Generated g = Generate(SceneKind::Portrait, true, 2.0, 3, true);
    auto keyed = Clone(*g.photo);
    KeyAndSuppress(*keyed, true);
    EXPECT_LT(MeanAlphaError(g, *keyed, lumora::keying::RegionVeil), 0.036);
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
