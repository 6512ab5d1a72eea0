/*
 * Tests for the image compositor and processor. Blend modes are checked against a double-precision
 * reference of separable blending and source-over compositing. Light wrap, both queued with
 * AddLightSpillLayer and written with RenderLightSpillInto, is checked against a whole-canvas
 * reference built from the kernel primitives. Further tests cover opacity and queue behaviour,
 * vector row compositing against the scalar form, shadow casting into a quad, processor looks,
 * independence from thread count and agreement at preview scale. Each test builds a compositor or
 * processor over a destination, queues work and calls Render, which returns 0 on success.
 * ThreadCount fixes the engine's thread count for a scope.
 */
#include "EngineTestUtils.h"

#include "hvn/image/HXImageCompositor.h"
#include "hvn/image/HXImageProcessor.h"
#include "kernels/PixelSupport.h"
#include "kernels/Primitives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace hvn::image;
using namespace hvn::image::test;
using hvn::maths::HXPoint2;
using hvn::maths::HXPoint2F;
using hvn::maths::HXQuad;
using hvn::maths::HXRect;

namespace {

// The W3C separable blend functions, written out independently of the engine.
double ReferenceBlend(HXBlendMode mode, double cb, double cs)
{
    // Below one half, the backdrop is multiplied by 2s; above it, the backdrop is screened with 2s
    // - 1. Overlay below reuses this with the arguments swapped.
    const auto hardLight = [](double b, double s) { return s <= 0.5 ? b * 2 * s : b + (2 * s - 1) - b * (2 * s - 1); };
    switch (mode) {
    case HXBlendModeAdd: return std::min(1.0, cb + cs);
    // The cb == 1 test comes first, so a white backdrop gives 1 even when cs is 0. Example: cb =
    // 0.5, cs = 0.25 gives 1 - min(1, 2) = 0.
    case HXBlendModeColorBurn: return cb == 1 ? 1 : cs == 0 ? 0 : 1 - std::min(1.0, (1 - cb) / cs);
    // The cb == 0 test comes first, so a black backdrop stays 0 even when cs is 1. Example: cb =
    // 0.4, cs = 0.5 gives min(1, 0.8) = 0.8.
    case HXBlendModeColorDodge: return cb == 0 ? 0 : cs == 1 ? 1 : std::min(1.0, cb / (1 - cs));
    case HXBlendModeDarken: return std::min(cb, cs);
    case HXBlendModeDifference: return std::abs(cb - cs);
    case HXBlendModeExclusion: return cb + cs - 2 * cb * cs;
    case HXBlendModeHardLight: return hardLight(cb, cs);
    case HXBlendModeLighten: return std::max(cb, cs);
    case HXBlendModeMultiply: return cb * cs;
    case HXBlendModeNormal: return cs;
    case HXBlendModeOverlay: return hardLight(cs, cb);
    case HXBlendModeScreen: return cb + cs - cb * cs;
    case HXBlendModeSoftLight: {
        if (cs <= 0.5)
            return cb - (1 - 2 * cs) * cb * (1 - cb);
        // The two branches meet at cb = 0.25: ((4 - 12) * 0.25 + 4) * 0.25 = 0.5, which equals
        // sqrt(0.25).
        const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
        return cb + (2 * cs - 1) * (d - cb);
    }
    }
    // Reached only for a mode value that none of the thirteen cases above name.
    return 0;
}

// Source-over with blending; Add is plus-lighter. Bytes B, G, R, A in and out.
std::array<int, 4> ReferenceComposite(HXBlendMode mode, const std::uint8_t* d, const std::uint8_t* s, double opacity)
{
    // Source alpha is scaled by the layer opacity before anything else, so opacity 0.5 on an
    // opaque source gives as = 0.5.
    const double as = s[3] / 255.0 * opacity, ab = d[3] / 255.0;
    // An effectively transparent source leaves the backdrop bytes as they are. This also avoids
    // the division by ao below, which would be zero when the backdrop is transparent too.
    if (as == 0)
        return {d[0], d[1], d[2], d[3]};
    const bool plus = mode == HXBlendModeAdd;
    // For as = ab = 0.5, plus-lighter gives min(1, 1.0) = 1.0, while source-over gives 0.5 + 0.5 -
    // 0.25 = 0.75.
    const double ao = plus ? std::min(1.0, as + ab) : as + ab - as * ab;
    std::array<int, 4> out{};
    for (int c = 0; c < 3; ++c) {
        const double cs = s[c] / 255.0, cb = d[c] / 255.0;
        // The premultiplied result is made of three parts: source where the backdrop is absent,
        // the blend where both overlap, and backdrop where the source is absent. Plus-lighter
        // instead sums the premultiplied colours and clamps at 1.
        const double co = plus ? std::min(1.0, as * cs + ab * cb)
                               : as * (1 - ab) * cs + as * ab * ReferenceBlend(mode, cb, cs) + (1 - as) * ab * cb;
        // Dividing by ao returns to straight colour. For an opaque source over an opaque backdrop,
        // ao = 1 and Normal gives the source byte back unchanged.
        out[c] = int(std::lround(co / ao * 255));
    }
    out[3] = int(std::lround(ao * 255));
    return out;
}

// Sets the engine's thread count while the object lives and sets it to 0 on destruction, so each
// scope that uses it leaves the count at 0 when it ends.
struct ThreadCount {
    explicit ThreadCount(int n) { SetEngineThreadCount(n); }
    ~ThreadCount() { SetEngineThreadCount(0); }
};

// An opaque image with a smooth gradient and fine detail, so that blurs show.
std::unique_ptr<HXImage8> Photo(int width, int height)
{
    // Per-pixel noise from seed 7 gives the fine detail, and it is averaged with the coordinates
    // below to add the gradient.
    auto noise = NoiseImage(width, height, 7);
    return MakeImage(width, height, [&](int x, int y, std::uint8_t* p) {
        const std::uint8_t* n = PixelAt(*noise, x, y);
        // Blue and green are averaged with x and y to make the gradient. For coordinates beyond
        // about 256, the byte cast reduces the sum modulo 256, so the gradient repeats across wide
        // images.
        p[0] = static_cast<std::uint8_t>((n[0] + x) / 2);
        p[1] = static_cast<std::uint8_t>((n[1] + y) / 2);
        p[2] = n[2];
        p[3] = 255;
    });
}

// A keyed subject: an opaque disc with a one-pixel soft rim on transparent black.
std::unique_ptr<HXImage8> Disc(int width, int height, double radius, std::uint8_t grey)
{
    return MakeImage(width, height, [&](int x, int y, std::uint8_t* p) {
        // Distance from the pixel's centre to the image's centre.
        const double d = std::hypot(x + 0.5 - width / 2.0, y + 0.5 - height / 2.0);
        // Alpha is 1 for d <= radius - 0.5 and 0 for d >= radius + 0.5, with a linear ramp
        // between. Example: radius 30 at d = 30 gives 0.5, stored as 128.
        const double a = std::clamp(radius - d + 0.5, 0.0, 1.0);
        p[0] = p[1] = p[2] = grey;
        p[3] = static_cast<std::uint8_t>(std::lround(a * 255));
    });
}

// Population variance of one channel along row y, computed as the mean of squares minus the square
// of the mean. The tests use it to tell blurred rows from sharp ones.
double RowVariance(const HXAbstractImage& image, int y, int channel)
{
    double sum = 0, sum2 = 0;
    for (int x = 0; x < image.Width(); ++x) {
        const double v = PixelAt(image, x, y)[channel];
        sum += v;
        sum2 += v * v;
    }
    const double mean = sum / image.Width();
    return sum2 / image.Width() - mean * mean;
}

// Starts at the origin and covers the 64 by 48 noise image used in NeutralValuesLeaveEveryByte.
const HXRect kWhole(0, 0, 64, 48);

} // namespace

TEST(Compositor, BlendModesFollowTheFormulas)
{
    // Backdrop and source pairs (B, G, R, A): opaque, semi-transparent source, both semi-transparent,
    // transparent backdrop, and colour extremes for the dodge and burn special cases.
    const std::vector<std::array<std::uint8_t, 8>> pairs = {
        {200, 100, 30, 255, 40, 128, 250, 255},  {10, 128, 255, 255, 220, 64, 0, 128},
        {90, 180, 60, 100, 200, 30, 140, 160},   {50, 60, 70, 0, 80, 160, 240, 200},
        {0, 255, 128, 255, 255, 0, 128, 255},    {255, 0, 64, 200, 0, 255, 192, 90},
    };
    // Each mode value from 0 to 12 is run at full and at half opacity, against all six pairs.
    for (int m = 0; m <= 12; ++m) {
        const auto mode = static_cast<HXBlendMode>(m);
        for (const double opacity : {1.0, 0.5}) {
            const int n = static_cast<int>(pairs.size());
            // Each pair becomes one pixel of a one-row image: its first four bytes form the
            // backdrop and its last four form the layer.
            auto destination = MakeImage(n, 1, [&](int x, int, std::uint8_t* p) { std::memcpy(p, &pairs[x][0], 4); });
            auto layer = MakeImage(n, 1, [&](int x, int, std::uint8_t* p) { std::memcpy(p, &pairs[x][4], 4); });
            // Compositor opacity 1.0, so only the layer's opacity enters the reference.
            HXImageCompositor compositor(*destination, 1.0, Tables(), HXDownsampleFactor0);
            compositor.AddLayer(*layer, opacity, mode, HXCompositeTypeOver);
            ASSERT_EQ(compositor.Render(), 0);
            for (int x = 0; x < n; ++x) {
                const auto expected = ReferenceComposite(mode, &pairs[x][0], &pairs[x][4], opacity);
                // A tolerance of one byte absorbs rounding differences between the engine and the
                // double-precision reference.
                for (int c = 0; c < 4; ++c)
                    EXPECT_NEAR(PixelAt(*destination, x, 0)[c], expected[c], 1)
                        << "mode " << m << " opacity " << opacity << " pair " << x << " byte " << c;
            }
        }
    }
}

TEST(Compositor, OpacitiesMultiplyAndNothingQueuedRendersNothing)
{
    // All three images are 33 by 9, so that the mismatched 32-wide image below differs from them
    // in width only.
    auto below = NoiseImage(33, 9, 2);
    auto layer = NoiseImage(33, 9, 3);
    auto viaCompositor = Clone(*below);
    auto viaLayer = Clone(*below);
    // A compositor opacity of 0.5 with a layer opacity of 0.8 must give exactly the bytes of layer
    // opacity 0.4 at compositor opacity 1.0.
    HXImageCompositor half(*viaCompositor, 0.5, Tables(), HXDownsampleFactor0);
    half.AddLayer(*layer, 0.8, HXBlendModeMultiply, HXCompositeTypeOverMasked);
    ASSERT_EQ(half.Render(), 0);
    HXImageCompositor full(*viaLayer, 1.0, Tables(), HXDownsampleFactor0);
    full.AddLayer(*layer, 0.4, HXBlendModeMultiply, HXCompositeTypeOverMasked);
    ASSERT_EQ(full.Render(), 0);
    EXPECT_TRUE(SameBytes(*viaCompositor, *viaLayer)) << "the compositor's opacity multiplies the layer's";

    auto untouched = Clone(*below);
    HXImageCompositor empty(*untouched, 1.0, Tables(), HXDownsampleFactor0);
    // An empty queue renders successfully and changes nothing.
    EXPECT_EQ(empty.Render(), 0);
    // A layer at opacity 0 is queued onto the same compositor; it must leave every byte as well.
    empty.AddLayer(*layer, 0.0, HXBlendModeScreen, HXCompositeTypeOver);
    EXPECT_EQ(empty.Render(), 0);
    EXPECT_TRUE(SameBytes(*untouched, *below));

    // One column narrower than the destination, so Render must refuse the layer with
    // HXResultImageMismatch and leave the destination untouched.
    auto small = NoiseImage(32, 9, 4);
    HXImageCompositor mismatched(*untouched, 1.0, Tables(), HXDownsampleFactor0);
    mismatched.AddLayer(*small, 1.0, HXBlendModeNormal, HXCompositeTypeOver);
    EXPECT_EQ(mismatched.Render(), HXResultImageMismatch);
    EXPECT_TRUE(SameBytes(*untouched, *below));
}

TEST(Compositor, RenderReadsTheDestinationAsItIsThen)
{
    // Transparent black at queue time, so a render that read the destination when the layer was
    // queued would give a different result.
    auto destination = SolidImage(4, 4, 0, 0, 0, 0);
    auto background = SolidImage(4, 4, 10, 20, 30, 255);
    auto overlay = SolidImage(4, 4, 200, 200, 200, 128);
    HXImageCompositor compositor(*destination, 1.0, Tables(), HXDownsampleFactor0);
    compositor.AddLayer(*overlay, 1.0, HXBlendModeNormal, HXCompositeTypeOver);
    // Drawn after the layer was queued and before the render: the render must see it.
    std::memcpy(destination->Buffer(), background->Buffer(), background->BufferByteSize());
    ASSERT_EQ(compositor.Render(), 0);
    // The expected value is computed over the background, which is what the destination holds at
    // Render time, and not over the transparent black it held when the layer was queued.
    const auto expected = ReferenceComposite(HXBlendModeNormal, PixelAt(*background, 0, 0), PixelAt(*overlay, 0, 0), 1);
    EXPECT_NEAR(PixelAt(*destination, 2, 2)[0], expected[0], 1);
    // The background is opaque, so the result stays opaque whatever the overlay's alpha.
    EXPECT_EQ(PixelAt(*destination, 2, 2)[3], 255);

    // The pipeline's road: render, clear, queue the next layer, render again.
    compositor.ClearRenderQueue();
    // With the queue cleared, Render has nothing to draw and the first composite remains in the
    // destination.
    EXPECT_EQ(compositor.Render(), 0);
    // Snapshot of the first composite, used to show that the match on the next check comes from
    // the second render.
    auto afterClear = Clone(*destination);
    compositor.AddLayer(*background, 1.0, HXBlendModeNormal, HXCompositeTypeOver);
    ASSERT_EQ(compositor.Render(), 0);
    // An opaque Normal layer replaces every byte of what lies below.
    EXPECT_TRUE(SameBytes(*destination, *background));
    EXPECT_FALSE(SameBytes(*afterClear, *background));
}

TEST(Compositor, LightWrapTouchesOnlyTheInnerEdge)
{
    const int size = 96;
    // A disc of radius 30 in grey 60, centred in a 96 by 96 image, with a one-pixel soft rim.
    auto subject = Disc(size, size, 30, 60);
    for (const HXBlendMode mode : {HXBlendModeScreen, HXBlendModeLighten, HXBlendModeAdd}) {
        auto bright = SolidImage(size, size, 250, 240, 230, 255);
        auto plain = Clone(*bright);
        HXImageCompositor plainCompositor(*plain, 1.0, Tables(), HXDownsampleFactor0);
        // The baseline: the subject drawn plainly, with no light wrap, over the same bright
        // background.
        plainCompositor.AddLayer(*subject, 1.0, HXBlendModeNormal, HXCompositeTypeOverMasked);
        ASSERT_EQ(plainCompositor.Render(), 0);

        auto wrapped = Clone(*bright);
        HXImageCompositor wrapCompositor(*wrapped, 1.0, Tables(), HXDownsampleFactor0);
        wrapCompositor.AddLightSpillLayer(*subject, 8, 1.0, mode, HXDownsampleFactor0);
        ASSERT_EQ(wrapCompositor.Render(), 0);
        const std::uint8_t* centre = PixelAt(*wrapped, size / 2, size / 2);
        // The centre lies far beyond the wrap radius from the disc's edge, so it must match the
        // plain composite exactly.
        EXPECT_EQ(std::memcmp(centre, PixelAt(*plain, size / 2, size / 2), 4), 0) << "interior, mode " << mode;
        // Outside the disc the layer is transparent, so the background shows through untouched.
        EXPECT_EQ(std::memcmp(PixelAt(*wrapped, 2, 2), PixelAt(*bright, 2, 2), 4), 0) << "outside, mode " << mode;
        // The pixel centre at 76.5 sits 28.5 from the image centre at 48, so the disc is fully
        // opaque there yet close enough to its edge for the wrap to reach.
        const int inner = size / 2 + 28; // two pixels inside the disc's edge
        // Green must rise by more than 20 over the plain composite, because the light from the
        // bright background is wrapped onto the edge.
        EXPECT_GT(PixelAt(*wrapped, inner, size / 2)[1], PixelAt(*plain, inner, size / 2)[1] + 20)
            << "the edge takes the light, mode " << mode;

        // Screen, Lighten and Add all return the backdrop colour unchanged when the other colour
        // is black. Wrapping black light therefore adds nothing, and the result must match the
        // plain composite exactly.
        auto black = SolidImage(size, size, 0, 0, 0, 255);
        auto plainOnBlack = Clone(*black);
        HXImageCompositor a(*plainOnBlack, 1.0, Tables(), HXDownsampleFactor0);
        a.AddLayer(*subject, 0.7, HXBlendModeNormal, HXCompositeTypeOverMasked);
        ASSERT_EQ(a.Render(), 0);
        HXImageCompositor b(*black, 1.0, Tables(), HXDownsampleFactor0);
        b.AddLightSpillLayer(*subject, 8, 0.7, mode, HXDownsampleFactor0);
        ASSERT_EQ(b.Render(), 0);
        EXPECT_TRUE(SameBytes(*black, *plainOnBlack)) << "a black background gives no light, mode " << mode;
    }
}

namespace {

// Light wrap the plain way: the whole destination and the whole layer alpha blurred, every pixel
// weighted, the wrapped layer composited.
std::unique_ptr<HXImage8> WholeCanvasLightWrap(const HXImage8& destination, const HXImage8& layer, int radius,
                                               double opacity, HXBlendMode mode)
{
    namespace k = hvn::image::kernels;
    auto out = Clone(destination);
    // The light is the destination blurred in colour and alpha.
    auto light = Clone(destination);
    EXPECT_EQ(k::StackBlurImage(k::ViewOf(*light), radius, true, true, HXChannelsColorAndAlpha, 4), 0);
    const int width = layer.Width(), height = layer.Height();
    // A single-channel plane holding the layer's alpha, blurred below to find where the layer is
    // solid.
    std::vector<std::uint8_t> edge(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < edge.size(); ++i)
        edge[i] = layer.Buffer()[4 * i + 3];
    // The alpha plane is blurred at half the light radius, but never below 1. For example, radius
    // 8 gives 4, and radius 1 gives 1.
    EXPECT_EQ(k::BoxBlurPlane(k::PlaneView{edge.data(), width, height, 1, width}, std::max(1, radius / 2), true, true,
                              2, 4),
              0);
    // The opacity scale is built once and applied when each wrapped row is composited.
    const k::AlphaScale scale = k::MakeAlphaScale(opacity);
    std::vector<std::uint8_t> wrapped(static_cast<std::size_t>(width) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* l = PixelAt(layer, x, y);
            const std::uint8_t* w = PixelAt(*light, x, y);
            std::uint8_t* o = wrapped.data() + 4 * x;
            const int e = edge[static_cast<std::size_t>(y) * width + x];
            // The layer alpha is doubled where the blurred alpha e is low and clamped to 255, then
            // multiplied by the light's alpha, so weight runs up to 255 * 255. Where e = 255, the
            // weight is 0 and no light is wrapped. Example: l[3] = 255 and e = 128 give (2 * 255 *
            // 127 + 127) / 255 = 254.
            const int weight = std::min(255, (2 * l[3] * (255 - e) + 127) / 255) * w[3];
            std::memcpy(o, l, 4);
            // The layer pixel has already been copied, so a zero weight leaves it exactly as it
            // was.
            if (weight == 0)
                continue;
            // Maps the weight from the 0 to 65025 range onto the 0 to 1 range.
            const float t = float(weight) * (1.0f / (255.0f * 255.0f));
            for (int c = 0; c < 3; ++c) {
                const float cb = float(l[c]) * (1.0f / 255.0f);
                // Linear interpolation between the layer colour and the layer colour blended with
                // the light, by t.
                const float blended = cb + t * (k::BlendChannel(mode, cb, float(w[c]) * (1.0f / 255.0f)) - cb);
                // Adding 0.5 before the conversion rounds to the nearest byte, and the clamp keeps
                // the result within 0 to 255.
                o[c] = static_cast<std::uint8_t>(std::clamp(blended * 255.0f + 0.5f, 0.0f, 255.0f));
            }
        }
        // Each finished row of the wrapped layer is composited Normal over the output at the layer
        // opacity. The wrapped buffer is then reused for the next row.
        k::CompositeRow(HXBlendModeNormal, out->Buffer() + static_cast<std::size_t>(y) * width * 4, wrapped.data(),
                        width, scale);
    }
    return out;
}

// Soft-rimmed discs, some opaque and some half transparent, scattered over transparency.
std::unique_ptr<HXImage8> Blobs(int width, int height, int count, unsigned seed)
{
    unsigned state = seed;
    // A linear congruential step. The shift drops the eight low bits of the new state.
    auto next = [&] { return (state = state * 1664525u + 1013904223u) >> 8; };
    std::vector<std::array<double, 4>> blobs; // x, y, radius, alpha
    for (int i = 0; i < count; ++i)
        blobs.push_back({double(next() % width), double(next() % height), 3.0 + next() % 40,
                         i % 3 == 0 ? 128.0 : 255.0});
    return MakeImage(width, height, [&](int x, int y, std::uint8_t* p) {
        double a = 0;
        for (const auto& b : blobs)
            a = std::max(a, b[3] * std::clamp(b[2] - std::hypot(x - b[0], y - b[1]), 0.0, 1.0));
        // Colour is a coordinate gradient that wraps modulo 256 through the byte cast, with red
        // fixed at 150.
        p[0] = static_cast<std::uint8_t>(x * 3);
        p[1] = static_cast<std::uint8_t>(y * 5);
        p[2] = 150;
        p[3] = static_cast<std::uint8_t>(std::lround(a));
    });
}

} // namespace

// Light wrap blurs only the cells near the layer's edge; the bytes are those of blurring the
// whole canvas, whatever the shape, the radius or where the layer meets the image's borders.
TEST(Compositor, EdgeOnlyLightWrapMatchesWholeCanvas)
{
    // One scenario: factories for the destination and the layer, plus the light-wrap settings
    // passed to both the reference and the engine.
    struct Case {
        std::string name;
        std::function<std::unique_ptr<HXImage8>()> destination, layer;
        int radius;
        double opacity;
        HXBlendMode mode;
    };
    const std::vector<Case> cases = {
        {"disc", [] { return Photo(160, 120); }, [] { return Disc(160, 120, 40, 90); }, 8, 1.0, HXBlendModeScreen},
        {"blobs on a patchy backdrop", [] { return NoiseImage(301, 211, 4); }, [] { return Blobs(301, 211, 25, 7); },
         5, 0.8, HXBlendModeLighten},
        {"blobs, radius 1", [] { return Photo(150, 97); }, [] { return Blobs(150, 97, 12, 3); }, 1, 1.0,
         HXBlendModeAdd},
        {"disc past the borders", [] { return Photo(120, 90); }, [] { return Disc(120, 90, 70, 200); }, 12, 1.0,
         HXBlendModeHardLight},
        {"strands",
         [] { return Photo(200, 140); },
         [] {
             return MakeImage(200, 140, [](int x, int y, std::uint8_t* p) {
                 p[1] = 200;
                 // One-pixel-wide opaque lines: vertical lines every 37 columns below row 20, and
                 // horizontal lines every 53 rows left of column 150.
                 p[3] = (x % 37 == 5 && y > 20) || (y % 53 == 7 && x < 150) ? 255 : 0;
             });
         },
         6, 1.0, HXBlendModeScreen},
        {"opaque everywhere", [] { return Photo(90, 70); }, [] { return SolidImage(90, 70, 10, 20, 30, 255); }, 9, 1.0,
         HXBlendModeScreen},
        {"radius beyond 256", [] { return Photo(230, 170); }, [] { return Disc(230, 170, 60, 90); }, 300, 1.0,
         HXBlendModeSoftLight},
        // Large enough for the wrapped pixels to be held in more than one wave: edges everywhere,
        // blurred in small runs (radius 2) or in whole-width strips (radius 40).
        {"semi-transparent everywhere, radius 2", [] { return Photo(2600, 1800); },
         [] { return NoiseImage(2600, 1800, 8); }, 2, 0.9, HXBlendModeOverlay},
        {"semi-transparent everywhere, radius 40", [] { return Photo(2600, 1800); },
         [] { return NoiseImage(2600, 1800, 8); }, 40, 0.9, HXBlendModeOverlay},
    };
    // The reference is computed once per case, and the engine must reproduce it byte for byte on
    // one thread and on six.
    for (const Case& c : cases) {
        const auto destination = c.destination();
        const auto layer = c.layer();
        const auto expected = WholeCanvasLightWrap(*destination, *layer, c.radius, c.opacity, c.mode);
        for (int threads : {1, 6}) {
            ThreadCount count(threads);
            auto image = Clone(*destination);
            HXImageCompositor compositor(*image, 1.0, Tables(), HXDownsampleFactor0);
            compositor.AddLightSpillLayer(*layer, c.radius, c.opacity, c.mode, HXDownsampleFactor0);
            ASSERT_EQ(compositor.Render(), 0) << c.name;
            EXPECT_TRUE(SameBytes(*image, *expected)) << c.name << ", threads " << threads;
            // Also checks that the wrap changed something, so a no-op cannot pass by matching an
            // unchanged reference.
            EXPECT_FALSE(SameBytes(*image, *destination)) << c.name;
        }
    }
}

// The light wrap written into the layer, what lies below asked for a region at a time, then the
// layer drawn over what lies below, gives the bytes of the light wrap: subjects crossing the image's
// edges, edges everywhere (in runs and in whole-width strips), a wide blur at a preview's scale, no
// blur, no opacity, nothing to draw; on one thread and on several. What lies below is never asked
// for whole.
TEST(Compositor, LightWrapIntoTheLayerThenItsDrawGivesTheBytesOfTheLightWrap)
{
    // One scenario: the layer's factory, the blur radius, the opacity, the downsample factor and
    // the blend mode.
    struct Case {
        std::string name;
        std::function<std::unique_ptr<HXImage8>()> layer;
        int blur;
        double opacity;
        HXDownsampleFactor factor;
        HXBlendMode mode;
    };
    const std::vector<Case> cases = {
        {"blobs", [] { return Blobs(180, 450, 30, 5); }, 10, 0.85, HXDownsampleFactor0, HXBlendModeLighten},
        {"disc over every edge", [] { return Disc(120, 150, 90, 200); }, 13, 1.0, HXDownsampleFactor0,
         HXBlendModeScreen},
        {"semi-transparent everywhere", [] { return NoiseImage(140, 330, 3); }, 6, 0.9, HXDownsampleFactor0,
         HXBlendModeAdd},
        {"whole-width strips", [] { return NoiseImage(300, 700, 4); }, 40, 1.0, HXDownsampleFactor0,
         HXBlendModeOverlay},
        {"a wide blur at a preview's scale", [] { return Blobs(160, 400, 9, 11); }, 180, 0.7, HXDownsampleFactor1,
         HXBlendModeSoftLight},
        {"no blur", [] { return Blobs(100, 200, 15, 2); }, 0, 0.6, HXDownsampleFactor0, HXBlendModeLighten},
        {"no opacity", [] { return Blobs(100, 200, 15, 2); }, 10, 0.0, HXDownsampleFactor0, HXBlendModeLighten},
        {"nothing to draw", [] { return SolidImage(90, 260, 10, 20, 30, 0); }, 10, 1.0, HXDownsampleFactor0,
         HXBlendModeLighten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto layer = c.layer();
        const int width = layer->Width(), height = layer->Height();
        const auto below = NoiseImage(width, height, 9);
        auto expected = Clone(*below);
        // The expected bytes come from the queued light wrap, with the case's factor passed to
        // AddLightSpillLayer.
        HXImageCompositor wrap(*expected, 1.0, Tables(), HXDownsampleFactor0);
        wrap.AddLightSpillLayer(*layer, c.blur, c.opacity, c.mode, c.factor);
        ASSERT_EQ(wrap.Render(), 0);
        for (const int threads : {1, 6}) {
            ThreadCount count(threads);
            // A fresh copy of the layer, into which RenderLightSpillInto writes the wrapped
            // colours.
            auto wrapped = Clone(*layer);
            std::atomic<long long> largest{0};
            // Fills the requested region from the same noise image that serves as the expected
            // result's backdrop, and records the largest area asked for. The callback may be
            // called from several threads, hence the atomic.
            const HXRegionBelow regionBelow = [&](int left, int top, HXImage8& region) {
                long long area = static_cast<long long>(region.Width()) * region.Height();
                // compare_exchange_weak reloads seen when it fails, so the loop ends once area is
                // no larger than the recorded maximum or the store succeeds.
                for (long long seen = largest.load(); area > seen && !largest.compare_exchange_weak(seen, area);) {
                }
                for (int y = 0; y < region.Height(); ++y)
                    std::memcpy(region.Buffer() + static_cast<std::size_t>(y) * region.Width() * 4,
                                PixelAt(*below, left, top + y), static_cast<std::size_t>(region.Width()) * 4);
                return 0;
            };
            ASSERT_EQ(HXImageCompositor::RenderLightSpillInto(*wrapped, regionBelow, c.blur, c.mode, c.factor), 0);
            auto image = Clone(*below);
            HXImageCompositor draw(*image, 1.0, Tables(), HXDownsampleFactor0);
            // The layer's own opacity is applied only here, when the wrapped layer is drawn Normal
            // over the backdrop. RenderLightSpillInto takes no opacity argument.
            draw.AddLayer(*wrapped, c.opacity, HXBlendModeNormal, HXCompositeTypeOver);
            ASSERT_EQ(draw.Render(), 0);
            EXPECT_TRUE(SameBytes(*image, *expected)) << "threads " << threads;
            // No single request may cover the whole image; what lies below must be asked for in
            // regions.
            EXPECT_LT(largest.load(), static_cast<long long>(width) * height) << "threads " << threads;
        }
    }
}

// A failure to give what lies below ends the light wrap with that failure, on one thread or several.
TEST(Compositor, LightWrapIntoTheLayerStopsAtAFailureBelow)
{
    for (const int threads : {1, 6}) {
        ThreadCount count(threads);
        auto image = Blobs(300, 400, 20, 3);
        std::atomic<int> calls{0};
        // The first request succeeds and the second reports out of memory. That failure must be
        // the result of the whole call, whichever thread makes the second request.
        const HXRegionBelow failing = [&](int, int, HXImage8&) { return ++calls == 2 ? HXResultOutOfMemory : 0; };
        EXPECT_EQ(HXImageCompositor::RenderLightSpillInto(*image, failing, 10, HXBlendModeLighten, HXDownsampleFactor0),
                  HXResultOutOfMemory)
            << "threads " << threads;
    }
}

// The vector Normal row gives the scalar bytes: groups all transparent, all opaque, mixed, over
// opaque, semi-transparent and empty destinations, at several opacities and row lengths.
TEST(Compositor, VectorNormalRowMatchesScalarForm)
{
    namespace k = hvn::image::kernels;
    // A width of 203 leaves a remainder for vector loops of any width, so their tails are
    // exercised.
    const int width = 203;
    const auto texture = NoiseImage(width, 1, 21);
    // Source alpha in stretches of 0, of 255 and of noise; destinations opaque, mixed and clear.
    std::vector<std::uint8_t> source(texture->Buffer(), texture->Buffer() + 4 * width);
    // Source alpha is 0 for columns 0 to 39, 255 for columns 40 to 89, alternates between 0 and
    // 255 for columns 90 to 99, and keeps the noise beyond.
    for (int x = 0; x < width; ++x)
        source[4 * x + 3] = x < 40 ? 0 : x < 90 ? 255 : x < 100 ? std::uint8_t(x % 2 ? 0 : 255) : source[4 * x + 3];
    const std::vector<std::pair<std::string, std::function<std::uint8_t(int, std::uint8_t)>>> backdrops = {
        {"opaque", [](int, std::uint8_t) { return std::uint8_t(255); }},
        {"opaque with holes", [](int x, std::uint8_t) { return std::uint8_t(x % 7 == 3 ? 200 : 255); }},
        {"semi-transparent", [](int, std::uint8_t a) { return a; }},
        {"clear", [](int, std::uint8_t) { return std::uint8_t(0); }},
    };
    const auto backdropTexture = NoiseImage(width, 1, 22);
    // Every combination of backdrop alpha, opacity and row length. An opacity of 0.004 scales to
    // about one part in 255.
    for (const auto& [name, alphaAt] : backdrops)
        for (const double opacity : {1.0, 0.7, 0.004})
            for (const int count : {1, 3, 4, 5, 9, 64, width}) {
                std::vector<std::uint8_t> expected(backdropTexture->Buffer(), backdropTexture->Buffer() + 4 * width);
                for (int x = 0; x < width; ++x)
                    expected[4 * x + 3] = alphaAt(x, expected[4 * x + 3]);
                // Each build starts from the same untouched row.
                const std::vector<std::uint8_t> before = expected;
                const k::AlphaScale scale = k::MakeAlphaScale(opacity);
                // The scalar build's result is the reference the other builds must match.
                k::CompositeRow(HXBlendModeNormal, expected.data(), source.data(), count, scale, k::RowBuild::Scalar);
                // The baseline build runs the SSE2 loop, which the widest build leaves to its tail.
                for (const k::RowBuild build : {k::RowBuild::Baseline, k::RowBuild::Best}) {
                    std::vector<std::uint8_t> row = before;
                    // The whole 203-pixel row is compared, so the bytes after count must also stay
                    // as they were.
                    k::CompositeRow(HXBlendModeNormal, row.data(), source.data(), count, scale, build);
                    EXPECT_EQ(row, expected) << name << ", opacity " << opacity << ", " << count << " pixels, "
                                             << (build == k::RowBuild::Baseline ? "baseline" : "widest");
                }
            }
}

TEST(Compositor, ShadowFillsItsQuad)
{
    // A subject filling part of its image; the shadow of its rectangle lands in a tilted quad.
    auto source = MakeImage(80, 60, [](int x, int y, std::uint8_t* p) { p[3] = x >= 10 && x < 70 && y >= 5 ? 255 : 0; });
    const HXQuad quad(HXPoint2(30, 40), HXPoint2(110, 35), HXPoint2(120, 90), HXPoint2(20, 95));
    auto canvas = SolidImage(140, 120, 255, 255, 255, 255);
    HXImageCompositor compositor(*canvas, 1.0, Tables(), HXDownsampleFactor0);
    // No blur, full opacity and a black colour with Multiply, so every shadowed pixel of the white
    // canvas drops to 0.
    compositor.AddShadowCastLayer(*source, HXRect(10, 5, 70, 60), quad, 0, 1.0, HXPixel8_RGB(0, 0, 0),
                                  HXBlendModeMultiply, true, HXDownsampleFactor0);
    ASSERT_EQ(compositor.Render(), 0);
    // The bounding box of every pixel whose blue byte is not white.
    int left = 1000, top = 1000, right = -1, bottom = -1;
    for (int y = 0; y < canvas->Height(); ++y)
        for (int x = 0; x < canvas->Width(); ++x)
            if (PixelAt(*canvas, x, y)[0] != 255) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
    // The box must match the quad's extremes within a pixel: x from 20 to 120 and y from 35 to 95.
    EXPECT_NEAR(left, 20, 1);
    EXPECT_NEAR(right, 120, 1);
    EXPECT_NEAR(top, 35, 1);
    EXPECT_NEAR(bottom, 95, 1);
    // Multiplying white by black gives 0 where the shadow is full.
    EXPECT_EQ(PixelAt(*canvas, 70, 65)[1], 0) << "the middle of the quad is fully shadowed";

    // Blurred: the top edge spreads, the contact edge stays sharp.
    auto blurred = SolidImage(140, 120, 255, 255, 255, 255);
    HXImageCompositor soft(*blurred, 1.0, Tables(), HXDownsampleFactor0);
    soft.AddShadowCastLayer(*source, HXRect(10, 5, 70, 60), quad, 12, 1.0, HXPixel8_RGB(0, 0, 0),
                            HXBlendModeNormal, true, HXDownsampleFactor0);
    ASSERT_EQ(soft.Render(), 0);
    // Row 30 lies above the quad's top edge, which runs between y = 35 and y = 40. Only the blur
    // can reach it.
    EXPECT_LT(PixelAt(*blurred, 70, 30)[0], 255) << "shadow spreads beyond the far edge";
    // Row 96 lies just below the quad's bottom edge, which crosses x = 70 at y = 92.5. Nothing may
    // spread below the contact edge.
    EXPECT_EQ(PixelAt(*blurred, 70, 96)[0], 255) << "nothing spreads below the contact edge";
    // Row 90, inside the quad near the contact edge, must stay nearly black despite the blur.
    EXPECT_LT(PixelAt(*blurred, 70, 90)[0], 16) << "the contact edge stays nearly sharp";
}

TEST(Looks, DepthOfFieldKeepsItsFocusSharp)
{
    struct Case {
        HXDepthOfFieldType type;
        int sharpY; // a row inside the focus band
        int farY;   // a row far from it
    };
    // Both types keep row 100 in focus. The rows checked for blur are row 5 for the linear type
    // and row 2 for the radial type.
    for (const Case& c : {Case{HXDepthOfFieldLinear, 100, 5}, Case{HXDepthOfFieldRadial, 100, 2}}) {
        auto original = Photo(200, 200);
        auto image = Clone(*original);
        HXImageProcessor processor(*image, *image, Tables(), HXDownsampleFactor0);
        // Origin at the centre (y negated), a horizontal focus line, sharp within 20 pixels of it.
        processor.SetDepthOfField(c.type, HXPoint2F(100, -100), 0, 12, 0, 0.2, 0, 200, HXRect(0, 0, 200, 200), 1.0);
        ASSERT_EQ(processor.Render(), 0);
        // A 16 by 16 block around the image's centre must be byte-identical to the original.
        for (int y = 92; y < 108; ++y)
            ASSERT_EQ(std::memcmp(PixelAt(*image, 92, y), PixelAt(*original, 92, y), 16 * 4), 0) << "row " << y;
        // Far from the focus, the blue variance along the row must fall below a quarter of the
        // original's.
        EXPECT_LT(RowVariance(*image, c.farY, 2), RowVariance(*original, c.farY, 2) / 4) << "type " << c.type;
        if (c.type == HXDepthOfFieldLinear) {
            // Only the linear type must keep the whole of row 100 identical, across the full
            // width.
            EXPECT_TRUE(std::memcmp(PixelAt(*image, 0, c.sharpY), PixelAt(*original, 0, c.sharpY), 200 * 4) == 0);
        }
    }
}

TEST(Looks, NeutralValuesLeaveEveryByte)
{
    // Each entry queues one look with a neutral setting: zero blur, zero opacity or zero strength.
    const std::vector<std::pair<std::string, std::function<void(HXImageProcessor&)>>> looks = {
        {"defocus without blur", [](HXImageProcessor& p) { p.SetDefocus(0, 0.8, 1.0); }},
        {"diffuse at opacity 0", [](HXImageProcessor& p) { p.SetDiffuse(10, 0.0, 1.0); }},
        {"soft focus at opacity 0", [](HXImageProcessor& p) { p.SetSoftFocus(HXBlendModeScreen, 10, 0.0, kWhole, 1.0); }},
        {"three-strip at 0", [](HXImageProcessor& p) { p.SetThreeStripColor(0, 0, 0); }},
        {"bleach bypass at 0", [](HXImageProcessor& p) { p.SetBleachBypass(1.5, 0.8, 0.0); }},
        {"depth of field transparent",
         [](HXImageProcessor& p) { p.SetDepthOfField(HXDepthOfFieldRadial, {}, 0, 20, 0, 0.1, 1.0, 64, kWhole, 1.0); }},
        {"depth of field without blur",
         [](HXImageProcessor& p) { p.SetDepthOfField(HXDepthOfFieldLinear, {}, 0, 0, 0, 0.1, 0.0, 64, kWhole, 1.0); }},
    };
    auto original = NoiseImage(64, 48, 5);
    for (const auto& [name, queue] : looks) {
        auto image = Clone(*original);
        HXImageProcessor processor(*image, *image, Tables(), HXDownsampleFactor0);
        // Queues only that look on a fresh processor.
        queue(processor);
        ASSERT_EQ(processor.Render(), 0) << name;
        EXPECT_TRUE(SameBytes(*image, *original)) << name;
    }

    auto layer = NoiseImage(64, 48, 6);
    auto canvas = Clone(*original);
    HXImageCompositor compositor(*canvas, 1.0, Tables(), HXDownsampleFactor0);
    // Three layers that must draw nothing: a light wrap at opacity 0, a shadow into a
    // default-constructed quad, and a shadow at opacity 0.
    compositor.AddLightSpillLayer(*layer, 10, 0.0, HXBlendModeScreen, HXDownsampleFactor0);
    compositor.AddShadowCastLayer(*layer, HXRect(0, 0, 64, 48), HXQuad(), 10, 1.0, HXPixel8_RGB(), HXBlendModeMultiply,
                                  true, HXDownsampleFactor0);
    compositor.AddShadowCastLayer(*layer, HXRect(0, 0, 64, 48), HXQuad({0, 0}, {60, 0}, {60, 40}, {0, 40}), 10, 0.0,
                                  HXPixel8_RGB(), HXBlendModeMultiply, true, HXDownsampleFactor0);
    ASSERT_EQ(compositor.Render(), 0);
    EXPECT_TRUE(SameBytes(*canvas, *original)) << "zero opacity and a null quad draw nothing";
}

TEST(Looks, FilmLooksChangeColourAsIntended)
{
    // A saturated orange: bleach bypass takes saturation out, three-strip keeps it vivid.
    auto orange = SolidImage(4, 4, 30, 120, 230, 255);
    auto bleached = Clone(*orange);
    HXImageProcessor bleach(*bleached, *bleached, Tables(), HXDownsampleFactor0);
    bleach.SetBleachBypass(1.0, 0.5, 1.0);
    ASSERT_EQ(bleach.Render(), 0);
    const auto spread = [](const HXAbstractImage& i) { return int(PixelAt(i, 0, 0)[2]) - int(PixelAt(i, 0, 0)[0]); };
    // A smaller spread between red and blue means less saturation.
    EXPECT_LT(spread(*bleached), spread(*orange));
    EXPECT_EQ(PixelAt(*bleached, 0, 0)[3], 255);

    // Defocus spreads a highlight; bloom makes the spread light brighter.
    const auto defocus = [](double bloom) {
        // A dark field of 20 with one white pixel at the centre, (20, 20).
        auto dark = MakeImage(41, 41, [](int x, int y, std::uint8_t* p) {
            p[0] = p[1] = p[2] = (x == 20 && y == 20) ? 255 : 20;
            p[3] = 255;
        });
        HXImageProcessor processor(*dark, *dark, Tables(), HXDownsampleFactor0);
        processor.SetDefocus(6, bloom, 1.0);
        EXPECT_EQ(processor.Render(), 0);
        // Samples green three pixels to the right of the highlight.
        return int(PixelAt(*dark, 23, 20)[1]);
    };
    // With no bloom, the spread light must still raise the sample above the field's value of 20.
    EXPECT_GT(defocus(0.0), 20);
    EXPECT_GT(defocus(1.0), defocus(0.0));
}

TEST(Compositor, ResultsDoNotDependOnThreads)
{
    // The photo's odd dimensions, 97 by 83, keep the work from dividing evenly across threads.
    const auto photo = Photo(97, 83);
    const auto subject = Disc(97, 83, 30, 90);
    const auto texture = NoiseImage(97, 83, 9);
    const std::vector<std::pair<std::string, std::function<int(HXImage8&)>>> runs = {
        {"layers", [&](HXImage8& i) {
             HXImageCompositor c(i, 0.9, Tables(), HXDownsampleFactor0);
             c.AddLayer(*texture, 0.7, HXBlendModeSoftLight, HXCompositeTypeOver);
             c.AddLayer(*subject, 1.0, HXBlendModeNormal, HXCompositeTypeOverMasked);
             return c.Render();
         }},
        {"light wrap", [&](HXImage8& i) {
             // The compositor and the layer are both at factor 1.
             HXImageCompositor c(i, 1.0, Tables(), HXDownsampleFactor1);
             c.AddLightSpillLayer(*subject, 12, 0.9, HXBlendModeScreen, HXDownsampleFactor1);
             return c.Render();
         }},
        {"shadow", [&](HXImage8& i) {
             HXImageCompositor c(i, 1.0, Tables(), HXDownsampleFactor0);
             c.AddShadowCastLayer(*subject, HXRect(0, 0, 97, 83), HXQuad({20, 30}, {80, 20}, {90, 70}, {10, 75}), 9, 0.8,
                                  HXPixel8_RGB(20, 10, 40), HXBlendModeMultiply, true, HXDownsampleFactor0);
             return c.Render();
         }},
        {"looks", [&](HXImage8& i) {
             HXImageProcessor p(i, i, Tables(), HXDownsampleFactor0);
             p.SetDefocus(5, 0.5, 1.0);
             p.SetDiffuse(7, 0.4, 1.0);
             p.SetSoftFocus(HXBlendModeOverlay, 6, 0.6, HXRect(5, 5, 80, 70), 1.0);
             p.SetThreeStripColor(0.5, 0.4, 0.3);
             p.SetBleachBypass(1.5, 0.8, 0.6);
             return p.Render();
         }},
        {"depth of field", [&](HXImage8& i) {
             HXImageProcessor p(i, i, Tables(), HXDownsampleFactor0);
             p.SetDepthOfField(HXDepthOfFieldLinear, HXPoint2F(40, -50), 30, 15, 0.1, 0.2, 0.1, 97, HXRect(0, 0, 90, 83),
                               1.0);
             return p.Render();
         }},
    };
    // Each run is applied to two copies of the photo, once on one thread and once on eight, and
    // the results must be byte-identical.
    for (const auto& [name, run] : runs) {
        auto one = Clone(*photo);
        auto eight = Clone(*photo);
        {
            // Scoped so that the count returns to 0 before the next run sets its own.
            ThreadCount threads(1);
            ASSERT_EQ(run(*one), 0) << name;
        }
        {
            ThreadCount threads(8);
            ASSERT_EQ(run(*eight), 0) << name;
        }
        EXPECT_TRUE(SameBytes(*one, *eight)) << name;
        // Also checks that each run changed the photo, so that two unchanged copies cannot pass as
        // equal.
        EXPECT_FALSE(SameBytes(*one, *photo)) << name << " did something";
    }
}

TEST(Compositor, PreviewAgreesWithFullResolution)
{
    // Light wrap at factor 2 against the full render halved.
    const auto background = Photo(160, 120);
    const auto subject = Disc(160, 120, 40, 90);
    auto full = Clone(*background);
    // The reference: the light wrap at full resolution with radius 16.
    HXImageCompositor fullCompositor(*full, 1.0, Tables(), HXDownsampleFactor0);
    fullCompositor.AddLightSpillLayer(*subject, 16, 1.0, HXBlendModeScreen, HXDownsampleFactor0);
    ASSERT_EQ(fullCompositor.Render(), 0);

    const auto halve = [](const HXAbstractImage& image) {
        // A 2x2 box average, rounded by adding 2 before dividing by 4. Odd widths or heights would
        // drop their last column or row.
        return MakeImage(image.Width() / 2, image.Height() / 2, [&](int x, int y, std::uint8_t* p) {
            for (int c = 0; c < 4; ++c)
                p[c] = static_cast<std::uint8_t>((PixelAt(image, 2 * x, 2 * y)[c] + PixelAt(image, 2 * x + 1, 2 * y)[c] +
                                                  PixelAt(image, 2 * x, 2 * y + 1)[c] +
                                                  PixelAt(image, 2 * x + 1, 2 * y + 1)[c] + 2) / 4);
        });
    };
    auto preview = halve(*background);
    const auto smallSubject = halve(*subject);
    // The preview compositor and its light-wrap layer both run at factor 2 on halved images, with
    // the same radius of 16 as the full render.
    HXImageCompositor previewCompositor(*preview, 1.0, Tables(), HXDownsampleFactor2);
    previewCompositor.AddLightSpillLayer(*smallSubject, 16, 1.0, HXBlendModeScreen, HXDownsampleFactor2);
    ASSERT_EQ(previewCompositor.Render(), 0);
    const auto expected = halve(*full);
    // Compare the smooth parts: the wrap's colour, not the photo's per-pixel noise.
    double total = 0;
    // The mean absolute green difference over the preview must stay below 4 levels.
    for (int y = 0; y < preview->Height(); ++y)
        for (int x = 0; x < preview->Width(); ++x)
            total += std::abs(PixelAt(*preview, x, y)[1] - PixelAt(*expected, x, y)[1]);
    EXPECT_LT(total / (preview->Width() * preview->Height()), 4.0);
}
