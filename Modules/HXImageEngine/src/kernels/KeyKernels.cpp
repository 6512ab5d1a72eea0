#include "kernels/KeyColor.h"
#include "kernels/PixelSupport.h"
#include "kernels/Primitives.h"

#include <array>
#include <bit>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace hvn::image::kernels {

namespace {

// A radius or distance given in full-resolution pixels, in pixels of this render.
int ScaledRadius(double value, const KernelContext& ctx)
{
    if (!(value > 0.0))
        return 0;
    return static_cast<int>(std::lround(std::min(value * ctx.scale, 1.0e6)));
}

// A finite value limited to [low, high]; NaN becomes `fallback`.
double Finite(double value, double low, double high, double fallback)
{
    return std::isnan(value) ? fallback : std::clamp(value, low, high);
}

// ---------------------------------------------------------------------------------------------
// UV blur: chroma (full-range YCbCr, BT.601) is blurred, luma is kept. The colour change is added
// to the original bytes, so a region of even chroma keeps its bytes exactly.

std::uint8_t ChromaBlue(int r, int g, int b)
{
    return static_cast<std::uint8_t>(((-43 * r - 85 * g + 128 * b + 128) >> 8) + 128);
}

std::uint8_t ChromaRed(int r, int g, int b)
{
    return static_cast<std::uint8_t>(((128 * r - 107 * g - 21 * b + 128) >> 8) + 128);
}

} // namespace

int YUVBlur(const HXOperation& op, const ImageView& image, const KernelContext& ctx)
{
    const int radius = ScaledRadius(op.Arg(0), ctx);
    const int type = static_cast<int>(op.Arg(1));
    if (type < HXYUVBlurHorizontal || type > HXYUVBlurGaussian)
        return HXResultBadArgument;
    if (radius == 0)
        return HXResultOk;
    const bool horizontal = type != HXYUVBlurVertical;
    const bool vertical = type != HXYUVBlurHorizontal;
    const int passes = type == HXYUVBlurGaussian ? 3 : 1;
    const int ri = image.RedIndex();
    const int bi = image.BlueIndex();
    const std::size_t count = static_cast<std::size_t>(image.width) * image.height;

    // Planes: chroma blue, chroma red (weighted by alpha), alpha. Made before any parallel work.
    std::vector<std::uint8_t> planes(count * 3u);
    std::uint8_t* cb = planes.data();
    std::uint8_t* cr = cb + count;
    std::uint8_t* alpha = cr + count;
    const std::uint8_t* multiply = ctx.tables.MultiplyTable();
    std::atomic<bool> anyTranslucent{false};
    ParallelFor(image.height, ctx.threads, [&](int begin, int end) {
        int translucent = 0;
        for (int y = begin; y < end; ++y) {
            const std::uint8_t* p = image.Row(y);
            const std::size_t row = static_cast<std::size_t>(y) * image.width;
            for (int x = 0; x < image.width; ++x, p += 4) {
                const std::uint8_t a = p[3];
                cb[row + x] = multiply[(a << 8) | ChromaBlue(p[ri], p[1], p[bi])];
                cr[row + x] = multiply[(a << 8) | ChromaRed(p[ri], p[1], p[bi])];
                alpha[row + x] = a;
                translucent |= a != 255;
            }
        }
        if (translucent)
            anyTranslucent.store(true, std::memory_order_relaxed);
    });
    const bool translucentRows = anyTranslucent.load();
    const auto plane = [&](std::uint8_t* data) {
        return PlaneView{data, image.width, image.height, 1, static_cast<std::ptrdiff_t>(image.width)};
    };
    for (std::uint8_t* data : {cb, cr})
        if (const int result = BoxBlurPlane(plane(data), radius, horizontal, vertical, passes, ctx.threads))
            return result;
    // Weights are only needed where some pixel is not opaque.
    if (translucentRows)
        if (const int result = BoxBlurPlane(plane(alpha), radius, horizontal, vertical, passes, ctx.threads))
            return result;

    const std::uint8_t* divide = ctx.tables.DivideTable();
    ParallelFor(image.height, ctx.threads, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            std::uint8_t* p = image.Row(y);
            const std::size_t row = static_cast<std::size_t>(y) * image.width;
            for (int x = 0; x < image.width; ++x, p += 4) {
                const int a = translucentRows ? alpha[row + x] : 255;
                if (a == 0 || p[3] == 0)
                    continue; // nothing to take chroma from, or nothing to show
                const int r = p[ri];
                const int g = p[1];
                const int b = p[bi];
                const int du = divide[(a << 8) | cb[row + x]] - ChromaBlue(r, g, b);
                const int dv = divide[(a << 8) | cr[row + x]] - ChromaRed(r, g, b);
                // Inverse BT.601 in Q16: R += 1.402 V, G -= 0.344 U + 0.714 V, B += 1.772 U.
                const int nr = r + ((91881 * dv + 32768) >> 16);
                const int ng = g - ((22554 * du + 46802 * dv + 32768) >> 16);
                const int nb = b + ((116130 * du + 32768) >> 16);
                p[ri] = static_cast<std::uint8_t>(std::clamp(nr, 0, 255));
                p[1] = static_cast<std::uint8_t>(std::clamp(ng, 0, 255));
                p[bi] = static_cast<std::uint8_t>(std::clamp(nb, 0, 255));
            }
        }
    });
    return HXResultOk;
}

// ---------------------------------------------------------------------------------------------
// Colour-difference key against a local backdrop estimate.
//
// The difference D = K - (detail * max(O1, O2) + (1 - detail) * (O1 + O2) / 2) of a pixel (K the
// key channel) is near 0 on a neutral subject and large on the backdrop. A pixel mixing subject F
// and backdrop B has D close to alpha D(F) + (1 - alpha) D(B), so with D(F) = 0,
// alpha = 1 - D / D(B). The steps:
// - Noise. D is smoothed over 3 x 3 pixels, joining only neighbours within a few noise sigmas (so
//   edges and strands keep their contrast), and the noise is measured on the backdrop (from steps
//   between clean pixels, which its light gradients barely touch): alpha starts a few sigmas below
//   the backdrop's D rather than at a fixed share of it, which in a dim, vignetted corner is
//   several times the allowance needed in the light. A pixel is keyed at all only next to a seed,
//   a pixel where D stands clear of the backdrop along a short line of pixels (strands, edges) or
//   over its smoothed neighbourhood (veils, glass); lone noisy pixels never are, while the faint
//   rims of a strand stay with it.
// - The clean plate. The backdrop is never one colour (fall-off, hot spots, shadows, folds), so
//   D(B) comes from a plate estimated on a coarse grid: each cell takes the mean colour of its
//   clean backdrop pixels, told by their purity D / K (which light and shadow leave alone but any
//   mix with the subject lowers), eroded by a pixel so that the rims of strands do not count; a
//   cell needs a fair share of such pixels to be trusted, the others are filled in from their
//   neighbours, and the grid is interpolated bilinearly. Seeds beside a subject towards which the
//   backdrop darkens are told against that fall-off carried on into the filled cells instead.
// - Warm subjects. Skin, yellow, orange and red have D(F) < 0, so 1 - D / D(B) overshoots (up to
//   twice for orange) and their soft edges turn hard. Where a clearly warm subject pixel lies
//   nearby and a pixel sits on the line between the backdrop and that colour, alpha is the share of
//   the way along that line instead. Sheer warm fabric shows no pixel of its own colour, only mixes:
//   where the same dye shows opaque elsewhere in the frame, further along the same line, the line
//   runs to that colour (see SheerColours).
// - Bright colours. F = B + (C - B) / alpha cannot leave the range of a byte, which bounds alpha
//   from below where a pixel is brighter than the backdrop in another channel than the key (cyan
//   or khaki with backdrop spill on them).
// - Coarse chroma. In a JPEG (or wherever the frame's chroma is coarser than its luma) D, which
//   holds no luma, is placed by the luma instead: along each row before the key and over a window
//   about a block wide after it (see DetailFromLight).
// Semi-transparent pixels then have the backdrop's colour taken out of them (colour unmixing), so
// hair and glass carry no backdrop colour into the composite.

namespace {

// Grid cell side in full-resolution pixels; scaled with the render so that previews agree.
constexpr double kCellSide = 64.0;
// Cells of the nearby-subject colours: a quarter of a plate cell across, half in a preview so that
// they stay at least 8 pixels wide (plate cells are a multiple of four pixels, so a row of plate
// cells holds whole rows of fine cells).
constexpr int kFinePerCell = 4;
constexpr int kBins = 64; // purity D / K, in 64ths
// Backdrop pixels are at least this pure, relative to the purest 3 % of the frame.
constexpr double kSelectShare = 0.85;
// Pixels darker than this in the key channel tell nothing about purity.
constexpr int kMinimumKey = 16;
constexpr int kMinimumBackdropD = 12;
// A cell's own backdrop estimate is trusted when this share of its pixels is clean backdrop.
constexpr double kMeasuredShare = 0.25;
// Width of the opaque band: alpha reaches 1 when D has fallen to this share of the backdrop's,
// scaled by the grey threshold ("softness" runs the other way).
constexpr double kOpaqueShare = 0.7;
// Noise, in sigmas: smoothing joins neighbours this close in D; alpha starts this far below the
// backdrop (sigma of the smoothed D); a seed is a line of three pixels standing this far clear of
// the backdrop (sigma of D), or a smoothed area (sigma of D over the root of the pixels it joined),
// and never less than kGateFloor levels (JPEG blocks in the dark are blotches of a few levels).
// A cell's sigma of D is at least kFrameNoiseShare of the frame's.
constexpr float kSimilarSigmas = 2.5f;
constexpr float kDeadZoneSigmas = 2.5f;
constexpr float kLineSigmas = 3.5f;
constexpr float kAreaSigmas = 7.0f;
constexpr float kGateFloor = 4.0f;
constexpr float kFrameNoiseShare = 0.8f;
// Warm subjects: a subject colour counts when its D is at most this share of the backdrop's below
// 0; it is looked for within kWarmReach; a pixel follows it fully within kOnLine of the
// line from the backdrop to it (relative to the pixel's own distance from the backdrop) and not at
// all beyond kOffLine.
constexpr float kWarmShare = 0.05f;
constexpr double kWarmReach = 128.0; // full-resolution pixels
constexpr float kOnLine = 0.15f;
constexpr float kOffLine = 0.5f;
constexpr float kKeyMargin = 4.0f; // levels of the key channel above the subject colour's
// Sheer warm subjects (see SheerColours): a colour elsewhere in the frame is the subject colour of
// a warm cell when it lies within kSameLine of the line from the backdrop to the cell's colour
// (relative to its distance from the backdrop) and at least kFurther times as far along it. Lines
// shorter than kSheerLeast levels give no direction. Such a colour has D at least kDyeShare of the
// backdrop's below 0; a cell looks for one when its own D is at least kMixShare of it below 0
// (less warm, khaki cloth found the line to a yellow jacket and lost its opacity).
constexpr float kSameLine = 0.1f;
constexpr float kFurther = 1.25f;
constexpr float kSheerLeast = 32.0f;
constexpr float kDyeShare = 0.5f;
constexpr float kMixShare = 0.3f;
constexpr int kDirectionSteps = 16; // bins of each component of a colour's direction from the backdrop
// A mix must hold more key colour than the subject colour only on a backdrop whose key channel is
// below kBrightKeyStart levels, and not at all from kBrightKeyEnd on (see KeyRow).
constexpr float kBrightKeyStart = 120.0f;
constexpr float kBrightKeyEnd = 160.0f;
constexpr float kKnownOpaque = 0.9f;
constexpr float kShortLine = 80.0f; // levels
constexpr float kLongLine = 160.0f;
// Grey subject beside a warm one. Before a blue backdrop the mixes of a warm colour (blond hair,
// skin, yellow) with the backdrop pass through grey, so grey cloth near such a subject reads as one
// of them and keys partly transparent. A fine cell is even grey subject when every pixel of it
// lies within kGreyShare of the backdrop's D of D = 0 and its most subject-like pixel's two other
// channels lie within kGreyShare of it of each other: a soft edge's or a flame's ramp spans far
// more of D within a cell, and a mix of the backdrop with a colour that is not its opposite leaves
// those channels apart. Near a warm subject a pixel with the colour of such a cell (its own or the
// nearest within kGreyReach) keeps the colour-difference reading: within kGreyFit levels of it in
// the other two channels, its key channel from kGreyFit below to kGreySpill of the backdrop's D
// above (spill). The grey must stand kGreyLeast levels from the backdrop in those channels, so that
// a mix keyed short of the opaque end lies further from it than kGreyFit (dark greys and browns do
// not).
constexpr float kGreyShare = 0.15f;
constexpr double kGreyReach = 32.0; // full-resolution pixels
constexpr float kGreyFit = 8.0f;
constexpr float kGreySpill = 0.4f;
constexpr float kGreyLeast = 48.0f;

// Before green the mixes of warm colours with the backdrop pass yellow, never grey: grey subject is
// looked for only with the key at an end of the spectrum (byte 1 is green in either order).
constexpr bool GreyAmongWarm(int keyByte)
{
    return keyByte != 1;
}
// The bound from bright channels keeps a margin of this many noise sigmas and this share of the
// backdrop's own level.
constexpr float kCeilingSigmas = 3.0f;
constexpr float kCeilingShare = 0.1f;

struct KeyChannels {
    int key;
    int other1;
    int other2;
};

// Per plate cell: the backdrop's bytes 0..2, the noise (sigma) of the smoothed D and of D.
constexpr int kRefChannels = 5;
struct RefColor {
    float c[kRefChannels];
};

float DifferenceOf(const RefColor& color, const KeyChannels& ch, float detail)
{
    const float o1 = color.c[ch.other1];
    const float o2 = color.c[ch.other2];
    return color.c[ch.key] - (detail * std::max(o1, o2) + (1.0f - detail) * 0.5f * (o1 + o2));
}

int TopBin(const std::uint64_t* counts, std::uint64_t total, double share)
{
    const std::uint64_t need = std::max<std::uint64_t>(2, static_cast<std::uint64_t>(double(total) * share));
    std::uint64_t seen = 0;
    for (int b = kBins - 1; b > 0; --b) {
        seen += counts[b];
        if (seen >= need)
            return b;
    }
    return 0;
}

// The median purity of the frame's coloured pixels (from kBins / 10 on).
int MedianColouredBin(const std::uint64_t* counts)
{
    std::uint64_t coloured = 0;
    for (int b = kBins / 10; b < kBins; ++b)
        coloured += counts[b];
    return TopBin(counts, coloured, 0.5);
}

// Beyond the outer cell centres the plate goes on along the slope of the last two cells (light
// keeps falling off into a corner), by at most this share of the edge cell's value over the half
// cell it covers; so does the fall-off into the first ring of filled cells (see FillAndSmooth),
// over a whole cell.
constexpr float kExtrapolatedShare = 0.5f;

// What FillAndSmooth works in, kept between calls (see KeyWorkspace).
struct FillScratch {
    std::vector<std::uint8_t> measured;
    std::vector<std::uint16_t> level; // per cell of the padded grid (see FillAndSmooth)
    std::vector<std::uint32_t> ring;
    std::vector<std::uint32_t> nextRing;
    std::vector<std::uint32_t> filled;  // the cells filled, ring by ring
    std::vector<std::uint32_t> sources; // per filled cell, the known neighbours it takes the mean of
    std::vector<std::uint32_t> sourceEnd;
    std::vector<float> colour;
    std::vector<float> weights;
    std::vector<int> extent;
    std::vector<float> channels; // two planes a channel
    std::size_t firstRing = 0; // the first cells of `filled`, next to measured ones
    // Per cell of the first ring, pairs of a measured neighbour it is carried on from and the cell
    // beyond that (see FillAndSmooth), and per colour channel the colour carried on.
    std::vector<std::uint32_t> slopes;
    std::vector<std::uint32_t> slopeEnd;
    std::vector<float> carried;
};

// `sweeps` red-black sweeps of successive over-relaxation over one padded colour plane, from `in`
// through `out` and back (an even count of half-sweeps), so the result is in `in`. `step` holds a
// plane per parity (the over-relaxation where a cell is relaxed, else 0), `inverse` 1 / the cell's
// neighbours inside the grid, `extent` per padded row the columns [first, last] with relaxed cells.
[[gnu::always_inline]] inline void RelaxPlane(float* planeIn, float* planeOut, const float* step,
                                              const float* inverse, const int* extent, int gh, int stride,
                                              std::size_t padded, int sweeps)
{
    for (int sweep = 0; sweep < 2 * sweeps; ++sweep) {
        const int parity = sweep & 1;
        for (int y = 1; y <= gh; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * stride;
            const int first = extent[2 * static_cast<std::size_t>(y)];
            const int last = extent[2 * static_cast<std::size_t>(y) + 1];
            const float* __restrict v = planeIn + row;
            float* __restrict o = planeOut + row;
            const float* __restrict w = step + static_cast<std::size_t>(parity) * padded + row;
            const float* __restrict n = inverse + row;
            for (int x = first; x <= last; ++x) {
                const float sum = v[x - 1] + v[x + 1] + v[x - stride] + v[x + stride];
                o[x] = v[x] + w[x] * (sum * n[x] - v[x]);
            }
        }
        std::swap(planeIn, planeOut);
    }
}

using RelaxFunction = void (*)(float*, float*, const float*, const float*, const int*, int, int, std::size_t, int);

void RelaxPlaneBase(float* in, float* out, const float* step, const float* inverse, const int* extent, int gh,
                    int stride, std::size_t padded, int sweeps)
{
    RelaxPlane(in, out, step, inverse, extent, gh, stride, padded, sweeps);
}

HX_TARGET_AVX2 void RelaxPlaneAvx2(float* in, float* out, const float* step, const float* inverse, const int* extent,
                                   int gh, int stride, std::size_t padded, int sweeps)
{
    RelaxPlane(in, out, step, inverse, extent, gh, stride, padded, sweeps);
}

HX_TARGET_AVX512 void RelaxPlaneAvx512(float* in, float* out, const float* step, const float* inverse,
                                       const int* extent, int gh, int stride, std::size_t padded, int sweeps)
{
    RelaxPlane(in, out, step, inverse, extent, gh, stride, padded, sweeps);
}

// Fills cells without a backdrop estimate from their estimated neighbours, ring by ring, then
// smooths the filled cells with a 1-2-1 kernel; measured cells keep their own colour, so a shadow
// a cell or two wide is followed. Which cells each ring fills, and from which, is found first on
// one thread; the channels are then filled, relaxed and smoothed side by side, as no channel reads
// another: the grid is small. The first ring's colour carried on along the slopes of the measured
// cells beside it goes to `f.carried` (for the seeds, see AutoColorDifferenceKey).
// Returns the filled grid channel by channel (channel k of cell i at 2 k cells + i), left there
// rather than written back into `grid` on one thread: its reader takes each cell's values as it
// goes.
const float* FillAndSmooth(const std::vector<RefColor>& grid, std::vector<std::uint8_t>& known, int gw, int gh,
                           FillScratch& f, int threads)
{
    f.measured.assign(known.begin(), known.end());
    const std::vector<std::uint8_t>& measured = f.measured;
    // Ring by ring: the unknown cells next to a known one take the mean of their known neighbours,
    // all from the cells known before the ring (so the order within a ring does not matter). The
    // rings are found on a grid padded by a border that is neither known nor to be filled, so a
    // neighbour is a fixed offset away.
    const int stride = gw + 2;
    const std::size_t padded = static_cast<std::size_t>(stride) * (gh + 2);
    constexpr std::uint16_t kBorder = std::numeric_limits<std::uint16_t>::max() - 1;
    constexpr std::uint16_t kUnreached = std::numeric_limits<std::uint16_t>::max();
    std::vector<std::uint16_t>& level = f.level; // 0 measured, else the ring that fills the cell
    level.assign(padded, kBorder);
    for (int y = 0; y < gh; ++y) {
        std::uint16_t* row = level.data() + static_cast<std::size_t>(y + 1) * stride + 1;
        const std::uint8_t* k = known.data() + static_cast<std::size_t>(y) * gw;
        for (int x = 0; x < gw; ++x)
            row[x] = k[x] ? 0 : kUnreached;
    }
    // In the order the mean adds them: rows, then columns, from the top left.
    const std::ptrdiff_t around[8] = {-stride - 1, -stride, -stride + 1, -1, 1, stride - 1, stride, stride + 1};
    const std::int32_t aroundCell[8] = {-gw - 1, -gw, -gw + 1, -1, 1, gw - 1, gw, gw + 1};
    std::vector<std::uint32_t>& ring = f.ring; // padded indices
    ring.clear();
    // The first ring from the unknown cells, usually the fewer.
    for (int y = 1; y <= gh; ++y)
        for (int x = 1; x <= gw; ++x) {
            const std::size_t p = static_cast<std::size_t>(y) * stride + x;
            if (level[p] != kUnreached)
                continue;
            bool next = false;
            for (const std::ptrdiff_t o : around)
                next |= level[p + o] == 0;
            if (next)
                ring.push_back(static_cast<std::uint32_t>(p));
        }
    for (const std::uint32_t p : ring)
        level[p] = 1;
    f.filled.clear();
    f.sources.clear();
    f.sourceEnd.clear();
    const auto cellOf = [stride, gw](std::size_t p) {
        return static_cast<std::uint32_t>((p / stride - 1) * gw + p % stride - 1);
    };
    std::vector<std::uint32_t>& nextRing = f.nextRing;
    f.firstRing = ring.size();
    f.slopes.clear();
    f.slopeEnd.clear();
    for (std::uint16_t r = 1; !ring.empty(); ++r) {
        nextRing.clear();
        // Every neighbour is written and only those known before the ring are kept, without a branch.
        std::size_t sourceCount = f.sources.size();
        f.sources.resize(sourceCount + 8 * ring.size());
        for (const std::uint32_t p : ring) {
            const std::uint32_t i = cellOf(p);
            for (int n = 0; n < 8; ++n) {
                f.sources[sourceCount] = static_cast<std::uint32_t>(static_cast<std::int32_t>(i) + aroundCell[n]);
                sourceCount += level[p + around[n]] < r ? 1 : 0;
            }
            f.filled.push_back(i);
            f.sourceEnd.push_back(static_cast<std::uint32_t>(sourceCount));
            known[i] = 1;
        }
        f.sources.resize(sourceCount);
        // The first ring's sources are measured. Each carries the backdrop on into the cell along
        // the slope from the measured cell beyond it on the same line (if there is one); the
        // neighbours beside it (not on a diagonal) alone where there are any, as a diagonal's slope
        // takes in the light's curvature across the other way (at the bottom of a shadow it runs
        // on far past the backdrop).
        if (r == 1)
            for (std::size_t c = 0; c < f.filled.size(); ++c) {
                const int x = static_cast<int>(f.filled[c] % static_cast<std::uint32_t>(gw));
                const int y = static_cast<int>(f.filled[c] / static_cast<std::uint32_t>(gw));
                const std::uint32_t first = c == 0 ? 0 : f.sourceEnd[c - 1];
                bool beside = false;
                for (std::uint32_t n = first; n < f.sourceEnd[c]; ++n)
                    beside |= f.sources[n] % static_cast<std::uint32_t>(gw) == static_cast<std::uint32_t>(x) ||
                              f.sources[n] / static_cast<std::uint32_t>(gw) == static_cast<std::uint32_t>(y);
                for (std::uint32_t n = first; n < f.sourceEnd[c]; ++n) {
                    const int nx = static_cast<int>(f.sources[n] % static_cast<std::uint32_t>(gw));
                    const int ny = static_cast<int>(f.sources[n] / static_cast<std::uint32_t>(gw));
                    if (beside && nx != x && ny != y)
                        continue;
                    const int bx = 2 * nx - x;
                    const int by = 2 * ny - y;
                    const bool slope = bx >= 0 && bx < gw && by >= 0 && by < gh &&
                                       level[static_cast<std::size_t>(by + 1) * stride + bx + 1] == 0;
                    f.slopes.push_back(f.sources[n]);
                    f.slopes.push_back(slope ? static_cast<std::uint32_t>(by * gw + bx) : f.sources[n]);
                }
                f.slopeEnd.push_back(static_cast<std::uint32_t>(f.slopes.size()));
            }
        for (const std::uint32_t p : ring)
            for (const std::ptrdiff_t o : around)
                if (level[p + o] == kUnreached) {
                    level[p + o] = static_cast<std::uint16_t>(r + 1);
                    nextRing.push_back(static_cast<std::uint32_t>(p + o));
                }
        ring.swap(nextRing);
    }
    // The ring fill only averages the nearest ring, so light under a wide subject comes out flat
    // and a shadow at the subject's edge is carried too far inwards (green-ish cloth over it then
    // keys as semi-transparent). Relaxing the filled cells towards a membrane (Laplace) surface
    // follows the light gradients around the subject instead. Successive over-relaxation from the
    // ring fill converges in a fixed number of sweeps on grids of this size (a render and its
    // preview have the same grid); in-place sweeps on one thread keep the result repeatable.
    constexpr int kSweeps = 40;
    constexpr float kOverRelaxation = 1.8f;
    // Red-black ordering on padded planes of the colour (the noise keeps its ring fill): the cells
    // of one colour read only cells of the other, so a half-sweep is a plain vectorised pass.
    f.colour.resize(6 * padded); // zeroed by each channel's task
    f.weights.assign(3 * padded, 0.0f);
    float* const colour = f.colour.data(); // per colour channel, two planes
    float* inverse = f.weights.data();     // 1 / its neighbours inside the grid
    float* step = inverse + padded;        // per parity: over-relaxation where the cell is relaxed, else 0
    // Per row, the columns [first, last] that hold relaxed cells (first > last: none).
    f.extent.assign(2 * static_cast<std::size_t>(gh + 2), 0);
    for (int y = 0; y < gh; ++y) {
        f.extent[2 * static_cast<std::size_t>(y + 1)] = gw + 1;
        for (int x = 0; x < gw; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * gw + x;
            const std::size_t j = static_cast<std::size_t>(y + 1) * stride + x + 1;
            if (measured[i] || !known[i])
                continue;
            int& first = f.extent[2 * static_cast<std::size_t>(y + 1)];
            int& last = f.extent[2 * static_cast<std::size_t>(y + 1) + 1];
            first = std::min(first, x + 1);
            last = std::max(last, x + 1);
            const int count = (x > 0) + (x + 1 < gw) + (y > 0) + (y + 1 < gh);
            step[static_cast<std::size_t>((x + y) & 1) * padded + j] = kOverRelaxation;
            inverse[j] = 1.0f / float(count);
        }
    }
    // Each channel works in a plane of its own (threads writing neighbouring floats of one cell
    // would fight over its cache line).
    const std::size_t size = grid.size();
    f.channels.resize(2 * kRefChannels * size);
    const std::size_t firstRing = f.firstRing;
    f.carried.resize(3 * firstRing);
    static_assert(kSweeps > 0);
    const RelaxFunction relax = HasAvx512() ? &RelaxPlaneAvx512 : HasAvx2() ? &RelaxPlaneAvx2 : &RelaxPlaneBase;
    ParallelFor(kRefChannels, threads, [&](int kBegin, int kEnd) {
        for (int k = kBegin; k < kEnd; ++k) {
            float* plane = f.channels.data() + 2 * static_cast<std::size_t>(k) * size;
            float* next = plane + size;
            for (std::size_t i = 0; i < size; ++i)
                plane[i] = grid[i].c[k];
            for (std::size_t r = 0; r < f.filled.size(); ++r) {
                float sum = 0.0f;
                for (std::uint32_t n = r == 0 ? 0 : f.sourceEnd[r - 1]; n < f.sourceEnd[r]; ++n)
                    sum += plane[f.sources[n]];
                const std::uint32_t count = f.sourceEnd[r] - (r == 0 ? 0 : f.sourceEnd[r - 1]);
                plane[f.filled[r]] = sum / float(count);
            }
            if (k < 3) {
                // The first ring carried on along the slopes of its measured neighbours, as the ring
                // fill takes their mean (measured cells keep their colour throughout).
                for (std::size_t r = 0; r < firstRing; ++r) {
                    const std::uint32_t first = r == 0 ? 0 : f.slopeEnd[r - 1];
                    float sum = 0.0f;
                    for (std::uint32_t n = first; n < f.slopeEnd[r]; n += 2) {
                        const float a = plane[f.slopes[n]];
                        const float limit = kExtrapolatedShare * std::abs(a);
                        sum += a + std::clamp(a - plane[f.slopes[n + 1]], -limit, limit);
                    }
                    f.carried[static_cast<std::size_t>(k) * firstRing + r] = sum / float((f.slopeEnd[r] - first) / 2);
                }
                // An even count of half-sweeps leaves the result in `in`.
                float* in = colour + 2 * static_cast<std::size_t>(k) * padded;
                float* out = in + padded;
                std::fill_n(in, 2 * padded, 0.0f);
                for (int y = 0; y < gh; ++y)
                    for (int x = 0; x < gw; ++x) {
                        const std::size_t j = static_cast<std::size_t>(y + 1) * stride + x + 1;
                        in[j] = out[j] = plane[static_cast<std::size_t>(y) * gw + x];
                    }
                relax(in, out, step, inverse, f.extent.data(), gh, stride, padded, kSweeps);
                for (int y = 0; y < gh; ++y)
                    for (int x = 0; x < gw; ++x)
                        plane[static_cast<std::size_t>(y) * gw + x] = in[static_cast<std::size_t>(y + 1) * stride + x + 1];
            }
            const auto smooth = [&](bool horizontal) {
                for (int y = 0; y < gh; ++y)
                    for (int x = 0; x < gw; ++x) {
                        const std::size_t i = static_cast<std::size_t>(y) * gw + x;
                        const int x0 = horizontal ? std::max(0, x - 1) : x;
                        const int x1 = horizontal ? std::min(gw - 1, x + 1) : x;
                        const int y0 = horizontal ? y : std::max(0, y - 1);
                        const int y1 = horizontal ? y : std::min(gh - 1, y + 1);
                        const float a = plane[static_cast<std::size_t>(y0) * gw + x0];
                        const float b = plane[i];
                        const float c = plane[static_cast<std::size_t>(y1) * gw + x1];
                        next[i] = measured[i] ? b : 0.25f * (a + 2.0f * b + c);
                    }
                std::swap(plane, next);
            };
            smooth(true);
            smooth(false);
        }
    });
    return f.channels.data();
}

// What the key needs of the clean plate, as planes interpolated over the grid: the backdrop's
// bytes 0..2, 1 / D(backdrop), then in units of 1 - D / D(backdrop) where alpha starts, the
// slope to its opaque end, and how far a line or an area must stand clear of the backdrop to be
// keyed; 1 / D of the backdrop seeds are told against (see SeedRow); the margin (levels) and
// 1 / (255 - backdrop) of the two other channels for the bound from bright channels.
enum Plane {
    PlaneColor0,
    PlaneColor1,
    PlaneColor2,
    PlaneInverseD,
    PlaneLow,
    PlaneSpan,
    PlaneLineGate,
    PlaneAreaGate,
    PlaneSeedInverseD,
    PlaneCeilingMargin,
    PlaneHeadroom1,
    PlaneHeadroom2,
    kPlanes
};
// The plate's values are kept cell by cell, all planes of a cell side by side.
inline std::size_t PlaneOf(std::size_t cell, int plane)
{
    return cell * kPlanes + static_cast<std::size_t>(plane);
}

// The clean plate along a run of pixels [x0, x1) of a row: plane p is start[p] + (x + 0.5 - left) * step[p].
template <int Planes>
struct PlateSpanOf {
    int x0, x1;
    float left;
    float start[Planes];
    float step[Planes];
};
using PlateSpan = PlateSpanOf<kPlanes>;

// The first of a row's spans (in order along it) that reaches past pixel x.
template <int Planes>
inline int FirstSpanOf(const PlateSpanOf<Planes>* spans, int count, int x)
{
    return static_cast<int>(
        std::partition_point(spans, spans + count, [x](const PlateSpanOf<Planes>& s) { return s.x1 <= x; }) - spans);
}

// The plate's colour alone (bytes 0..2, the first planes).
constexpr int kColourPlanes = 3;
using ColourSpan = PlateSpanOf<kColourPlanes>;

// The slope per pixel from cell `from` towards cell `to` (neighbours), limited as above.
float EdgeSlope(const float* plane, int from, int to, float side)
{
    const float limit = kExtrapolatedShare * std::abs(plane[from]) / (0.5f * side);
    return std::clamp((plane[to] - plane[from]) / side, -limit, limit);
}

// Where the spans of a row lie, the same on every row: pixels [x0, x1) interpolated from cell
// `cell` on, `edge` -1 before the first centre, 1 beyond the last, 0 between centres cell and
// cell + 1. A pixel belongs to the span whose right centre x + 0.5 has not reached. Returns the count.
struct SpanPlace {
    int x0, x1;
    int cell;
    int edge;
};

int SpanPlaces(int gw, float side, int width, SpanPlace* places)
{
    int count = 0;
    const auto add = [&](int x0, int x1, int i, int edge) {
        if (x1 > x0)
            places[count++] = {x0, x1, i, edge};
    };
    // x + 0.5 <= side / 2 up to floor(side / 2 - 0.5).
    int x = std::min(width, static_cast<int>(std::floor(0.5f * side - 0.5f)) + 1);
    add(0, x, 0, -1);
    for (int i = 0; i + 1 < gw && x < width; ++i) {
        // x + 0.5 < (i + 1.5) side below ceil((i + 1.5) side - 0.5).
        const int end = std::min(width, static_cast<int>(std::ceil((float(i) + 1.5f) * side - 0.5f)));
        add(x, end, i, 0);
        x = std::max(x, end);
    }
    add(x, width, gw - 1, 1);
    return count;
}

// The spans of one row from the grid row `cells` (gw cells of Planes values each, centres at
// (i + 0.5) * side): linear between neighbouring centres and on along the edge slopes beyond the
// first and last. `slopes` holds Planes * gw values. Cell by cell, all planes side by side: a
// span's start and step are then a cell's values as they lie. Each plane's values do not depend on
// the others, so the first planes alone give the same values.
template <int Planes>
[[gnu::always_inline]] inline void PlateSpans(const float* __restrict cells, int gw, float side,
                                              const SpanPlace* places, int count, PlateSpanOf<Planes>* spans,
                                              float* __restrict slopes)
{
    constexpr int kPlanes = Planes;
    // The slopes between neighbouring centres first: a loop that vectorises. A side that is a power
    // of two (a full render and its factor-2 and factor-3 previews) divides exactly as its inverse
    // multiplies.
    const float inverseSide = 1.0f / side;
    const bool exactInverse = std::has_single_bit(static_cast<unsigned>(side)) && float(static_cast<unsigned>(side)) == side;
    const int between = (gw - 1) * kPlanes;
    if (exactInverse)
        for (int q = 0; q < between; ++q)
            slopes[q] = (cells[q + kPlanes] - cells[q]) * inverseSide;
    else
        for (int q = 0; q < between; ++q)
            slopes[q] = (cells[q + kPlanes] - cells[q]) / side;
    // Only the last span reads the last cell's slope, and it takes the edge slope instead.
    std::fill_n(slopes + std::max(0, between), kPlanes, 0.0f);
    for (int n = 0; n < count; ++n) {
        const std::size_t i = static_cast<std::size_t>(places[n].cell) * kPlanes;
        spans[n].x0 = places[n].x0;
        spans[n].x1 = places[n].x1;
        spans[n].left = (float(places[n].cell) + 0.5f) * side;
        // A copy of a known size becomes moves in place, where std::copy_n calls memmove.
        std::memcpy(spans[n].start, cells + i, sizeof spans[n].start);
        std::memcpy(spans[n].step, slopes + i, sizeof spans[n].step);
    }
    // Only the first span can lie before the first centre and only the last beyond the last
    // (SpanPlaces).
    for (int p = 0; p < kPlanes; ++p) {
        if (places[0].edge < 0)
            spans[0].step[p] = gw < 2 ? 0.0f : EdgeSlope(cells + p, 0, kPlanes, side);
        if (places[count - 1].edge > 0)
            spans[count - 1].step[p] = gw < 2 ? 0.0f : -EdgeSlope(cells + p, (gw - 1) * kPlanes, (gw - 2) * kPlanes, side);
    }
}

// The clean plate of a row into `spans` (see PlateSpans), from the plate's cells (Planes values
// a cell, see PlaneOf): between the two rows of cell centres j0 and j1 at wy, or on beyond the
// first or last along the edge slope (as PlateSpans does across). `cellRow` holds Planes * gw
// values.
template <int Planes = kPlanes>
[[gnu::always_inline]] inline void PlateRowInline(const float* planes, std::size_t, int gw, int j0, int j1,
                                                  float wy, float side, const SpanPlace* places, int count,
                                                  float* cellRow, float* slopes, PlateSpanOf<Planes>* spans)
{
    constexpr int kPlanes = Planes;
    const bool before = wy < 0.0f;
    const std::size_t values = static_cast<std::size_t>(gw) * kPlanes;
    const float* __restrict a = planes + static_cast<std::size_t>(j0) * values;
    const float* __restrict b = planes + static_cast<std::size_t>(j1) * values;
    float* __restrict out = cellRow;
    if (wy >= 0.0f && wy <= 1.0f) {
        for (std::size_t q = 0; q < values; ++q)
            out[q] = a[q] + (b[q] - a[q]) * wy;
    } else {
        for (std::size_t q = 0; q < values; ++q) {
            const float near = before ? a[q] : b[q];
            const float limit = 2.0f * kExtrapolatedShare * std::abs(near);
            out[q] = near + std::clamp(b[q] - a[q], -limit, limit) * (before ? wy : wy - 1.0f);
        }
    }
    PlateSpans(cellRow, gw, side, places, count, spans, slopes);
}

// Non-zero where a pixel lies next to a seed (within its 3 x 3 neighbourhood), from the seed flags
// of its row and the two around it (each padded by one 0 on either side); `columns` holds
// width + 2 values. Words rather than bytes, so that the seed and key loops have only 32-bit lanes.
[[gnu::always_inline]] inline void NearSeedRowInline(const std::int32_t* __restrict above,
                                                     const std::int32_t* __restrict here,
                                                     const std::int32_t* __restrict below, int width,
                                                     std::int32_t* __restrict columns, std::int32_t* __restrict near)
{
    for (int i = -1; i <= width; ++i)
        columns[i + 1] = above[i] | here[i] | below[i];
    for (int x = 0; x < width; ++x)
        near[x] = columns[x] | columns[x + 1] | columns[x + 2];
}

// The row work of the key that does not depend on the key channel, in each build (see PixelSupport.h).
struct PlateRowFunctions {
    void (*plate)(const float*, std::size_t, int, int, int, float, float, const SpanPlace*, int, float*, float*,
                  PlateSpan*);
    void (*nearSeeds)(const std::int32_t*, const std::int32_t*, const std::int32_t*, int, std::int32_t*,
                      std::int32_t*);
};

struct PlateRowBuilds {
    static void Plate(const float* planes, std::size_t cells, int gw, int j0, int j1, float wy, float side,
                      const SpanPlace* places, int count, float* cellRow, float* slopes, PlateSpan* spans)
    {
        PlateRowInline(planes, cells, gw, j0, j1, wy, side, places, count, cellRow, slopes, spans);
    }
    HX_TARGET_AVX2 static void PlateAvx2(const float* planes, std::size_t cells, int gw, int j0, int j1, float wy,
                                         float side, const SpanPlace* places, int count, float* cellRow,
                                         float* slopes, PlateSpan* spans)
    {
        PlateRowInline(planes, cells, gw, j0, j1, wy, side, places, count, cellRow, slopes, spans);
    }
    static void NearSeeds(const std::int32_t* above, const std::int32_t* here, const std::int32_t* below, int width,
                          std::int32_t* columns, std::int32_t* near)
    {
        NearSeedRowInline(above, here, below, width, columns, near);
    }
    HX_TARGET_AVX2 static void NearSeedsAvx2(const std::int32_t* above, const std::int32_t* here,
                                             const std::int32_t* below, int width, std::int32_t* columns,
                                             std::int32_t* near)
    {
        NearSeedRowInline(above, here, below, width, columns, near);
    }
    HX_TARGET_AVX512 static void PlateAvx512(const float* planes, std::size_t cells, int gw, int j0, int j1, float wy,
                                             float side, const SpanPlace* places, int count, float* cellRow,
                                             float* slopes, PlateSpan* spans)
    {
        PlateRowInline(planes, cells, gw, j0, j1, wy, side, places, count, cellRow, slopes, spans);
    }
    HX_TARGET_AVX512 static void NearSeedsAvx512(const std::int32_t* above, const std::int32_t* here,
                                                 const std::int32_t* below, int width, std::int32_t* columns,
                                                 std::int32_t* near)
    {
        NearSeedRowInline(above, here, below, width, columns, near);
    }
    static PlateRowFunctions Choose()
    {
        if (HasAvx512())
            return {&PlateAvx512, &NearSeedsAvx512};
        return HasAvx2() ? PlateRowFunctions{&PlateAvx2, &NearSeedsAvx2} : PlateRowFunctions{&Plate, &NearSeeds};
    }
};

template <int Byte>
inline float ByteOf(std::uint32_t v)
{
    return static_cast<float>(static_cast<int>((v >> (8 * Byte)) & 255u));
}

// The key channel at byte offset Key and the other two colour bytes (their order does not matter).
template <int Key>
struct KeyLayout {
    static constexpr int other1 = Key == 0 ? 1 : 0;
    static constexpr int other2 = Key == 2 ? 1 : 2;
};

// D = K - maxWeight * max(O1, O2) - sumWeight * (O1 + O2), in levels.
struct DifferenceTerms {
    float maxWeight;
    float sumWeight;
};

template <int Key>
inline float DifferenceOfPixel(std::uint32_t v, const DifferenceTerms& t)
{
    const float o1 = ByteOf<KeyLayout<Key>::other1>(v);
    const float o2 = ByteOf<KeyLayout<Key>::other2>(v);
    return ByteOf<Key>(v) - (t.maxWeight * std::max(o1, o2) + t.sumWeight * (o1 + o2));
}

// Beyond the image D is taken as far above any backdrop: the smoothing leaves such neighbours out
// and no line through the edge is clear of the backdrop (a repeated edge pixel would make a noisy
// pixel its own neighbour).
constexpr float kOutside = 1.0e6f;

// D of one row into d[0, width), with d[-1] and d[width] outside.
template <int Key>
[[gnu::always_inline]] inline void DifferenceRow(const std::uint8_t* __restrict row, int width,
                                                 const DifferenceTerms& t, float* __restrict d)
{
    for (int x = 0; x < width; ++x)
        d[x] = DifferenceOfPixel<Key>(LoadPixel(row + 4 * x), t);
    d[-1] = kOutside;
    d[width] = kOutside;
}

// From three rows of D (each with its repeated ends): the smoothed D (mean of the 3 x 3 pixels
// within tau of the centre), the line opening (the lowest, over the four directions, of the
// highest D on the three pixels through the centre; a lone pixel gets its neighbours' level while
// a strand one pixel wide keeps its own) and how many of the nine pixels joined the mean.
template <bool Full>
[[gnu::always_inline]] inline void SmoothRow(const float* __restrict up, const float* __restrict mid,
                                             const float* __restrict down, int width, float tau,
                                             float* __restrict smoothed, float* __restrict line,
                                             float* __restrict joined)
{
    for (int x = 0; x < width; ++x) {
        const float c = mid[x];
        const float n[8] = {up[x - 1], up[x], up[x + 1], mid[x - 1], mid[x + 1], down[x - 1], down[x], down[x + 1]};
        float sum = c;
        std::int32_t count = 1;
        for (int i = 0; i < 8; ++i) {
            // A neighbour left out adds +0 (its bits masked off), which leaves the sum as it is: D is
            // never -0 (a byte less non-negative weights of bytes), so neither is a sum of its
            // values. A mask and an add rather than two adds and a choice.
            const std::uint32_t near = SelectMask(std::abs(n[i] - c) <= tau);
            sum += std::bit_cast<float>(std::bit_cast<std::uint32_t>(n[i]) & near);
            count += static_cast<std::int32_t>(near & 1u);
        }
        smoothed[x] = sum / float(count);
        if constexpr (Full) {
            joined[x] = float(count);
            const float across = std::max(std::max(mid[x - 1], mid[x + 1]), c);
            const float along = std::max(std::max(up[x], down[x]), c);
            const float diagonal = std::max(std::max(up[x - 1], down[x + 1]), c);
            const float antidiagonal = std::max(std::max(up[x + 1], down[x - 1]), c);
            line[x] = std::min(std::min(across, along), std::min(diagonal, antidiagonal));
        }
    }
}

constexpr int kStep = 8; // pixels between the two ends of a noise step

// D in eighths of a level, rounded: the statistics add integers, so their loops vectorise and
// their sums do not depend on the order of adding.
inline std::int32_t Eighths(float d)
{
    return static_cast<std::int32_t>(d * 8.0f + 8192.5f) - 8192;
}

struct CellSums;
struct WarmCell;

// One row of the statistics pass: its pixels, the purity bins of the row and its two neighbours
// (padded), its smoothed D and D, and per-thread room for the row's clean-backdrop mask.
struct StatisticsRow {
    const std::uint8_t* pixels;
    const std::uint8_t* above;
    const std::uint8_t* here;
    const std::uint8_t* below;
    const float* smoothed;
    const float* raw;
    int width;
    int side;   // plate cell
    int fine;   // fine cell
    std::uint8_t first;
    std::uint8_t* clean;     // width
    std::uint8_t* visible;   // width
    std::int32_t* smoothedQ; // width
    std::int32_t* rawQ;      // width
    std::int32_t* steps;     // width
    int y;                   // the row's index
    std::int32_t* columns;   // kColumnSums planes of width: see ColumnSum
    // The first statistics row of its row of plate cells, of its row of fine cells: the column
    // sums, the lowest and highest start from it.
    bool startsCells;
    bool startsFine;
    // The last statistics row of its row of fine cells, of plate cells: those cells are taken from
    // the columns (else null).
    WarmCell* fineCells;
    CellSums* cells;
};

// Per column of the rows of a plate cell's row (plane of width values each): pixels that count,
// clean pixels, their bytes 0..2, steps, squared steps of D and of the smoothed D; then, over the
// rows of a fine cell's row, the lowest smoothed D of a visible pixel, its row and its bytes 0..2,
// and the highest smoothed D of a visible pixel.
// Sums over at most 32 rows of a column stay within 32 bits (a squared step is below 2^24).
enum ColumnSum {
    ColumnTotal,
    ColumnCount,
    ColumnColor0,
    ColumnColor1,
    ColumnColor2,
    ColumnSteps,
    ColumnRawSquares,
    ColumnSmoothedSquares,
    ColumnLowest,
    ColumnLowestRow,
    ColumnLowestColor,
    ColumnHighest,
    kColumnSums
};

// Sums over a plate cell's clean backdrop pixels (D in eighths of a level).
struct CellSums {
    std::uint32_t total = 0; // pixels that count (alpha above 0)
    std::uint32_t count = 0;
    std::uint32_t c[3] = {0, 0, 0};
    // Steps between clean pixels and their squares (eighths of a level): of D, of the smoothed D.
    std::uint32_t rawSteps = 0, smoothedSteps = 0;
    std::int64_t rawSquares = 0, smoothedSquares = 0;
};

// A row of plate cells' clean backdrop pixels: their count and the sums of their bytes 0..2.
struct CellRowTotals {
    double c[3] = {0, 0, 0};
    std::uint64_t count = 0;
};

// The most subject-like pixel (lowest smoothed D, in eighths of a level) of a fine cell and its
// colour; the highest smoothed D of its pixels in whole levels, rounded up and held to a byte
// (only a low one is looked at).
struct WarmCell {
    std::int32_t q = std::numeric_limits<std::int32_t>::max();
    std::uint8_t c[3] = {0, 0, 0};
    std::int8_t highest = std::numeric_limits<std::int8_t>::min();
};

// The loops of StatisticsOfRow over the column sums, each plane passed on its own so that the
// compiler knows they do not overlap. Start: the row is the first the sums hold.
template <bool Start>
[[gnu::always_inline]] inline void AddToColumns(const std::uint8_t* __restrict pixels,
                                                const std::uint8_t* __restrict clean,
                                                const std::uint8_t* __restrict visible, int width,
                                                std::int32_t* __restrict total, std::int32_t* __restrict count,
                                                std::int32_t* __restrict c0, std::int32_t* __restrict c1,
                                                std::int32_t* __restrict c2)
{
    for (int x = 0; x < width; ++x) {
        const std::uint32_t v = LoadPixel(pixels + 4 * x);
        const std::int32_t m = clean[x];
        total[x] = (Start ? 0 : total[x]) + visible[x];
        count[x] = (Start ? 0 : count[x]) + m;
        c0[x] = (Start ? 0 : c0[x]) + static_cast<std::int32_t>(v & 255u) * m;
        c1[x] = (Start ? 0 : c1[x]) + static_cast<std::int32_t>((v >> 8) & 255u) * m;
        c2[x] = (Start ? 0 : c2[x]) + static_cast<std::int32_t>((v >> 16) & 255u) * m;
    }
}

template <bool Start>
[[gnu::always_inline]] inline void AddStepsToColumns(const std::int32_t* __restrict rawQ,
                                                     const std::int32_t* __restrict smoothedQ,
                                                     const std::int32_t* __restrict steps, int stepped,
                                                     std::int32_t* __restrict stepCount,
                                                     std::int32_t* __restrict rawSquares,
                                                     std::int32_t* __restrict smoothedSquares)
{
    for (int x = 0; x < stepped; ++x) {
        const std::int32_t d = rawQ[x + kStep] - rawQ[x];
        const std::int32_t e = smoothedQ[x + kStep] - smoothedQ[x];
        stepCount[x] = (Start ? 0 : stepCount[x]) + steps[x];
        rawSquares[x] = (Start ? 0 : rawSquares[x]) + d * d * steps[x];
        smoothedSquares[x] = (Start ? 0 : smoothedSquares[x]) + e * e * steps[x];
    }
}

// A column without a visible pixel keeps the highest value as its lowest (its row and colour say
// nothing then).
template <bool Highest, bool Start>
[[gnu::always_inline]] inline void LowerColumns(const std::uint8_t* __restrict pixels,
                                                const std::uint8_t* __restrict visible,
                                                const std::int32_t* __restrict smoothedQ, std::int32_t y, int width,
                                                std::int32_t* __restrict lowest, std::int32_t* __restrict lowestRow,
                                                std::int32_t* __restrict lowestColor, std::int32_t* __restrict highest)
{
    for (int x = 0; x < width; ++x) {
        const std::uint32_t v = LoadPixel(pixels + 4 * x);
        const std::int32_t seen = -static_cast<std::int32_t>(visible[x]);
        const std::int32_t held = Start ? std::numeric_limits<std::int32_t>::max() : lowest[x];
        const std::int32_t lower = seen & -static_cast<std::int32_t>(smoothedQ[x] < held);
        lowest[x] = (smoothedQ[x] & lower) | (held & ~lower);
        lowestRow[x] = (y & lower) | ((Start ? 0 : lowestRow[x]) & ~lower);
        lowestColor[x] = (static_cast<std::int32_t>(v & 0xffffffu) & lower) | ((Start ? 0 : lowestColor[x]) & ~lower);
        if constexpr (Highest)
            highest[x] = std::max(Start ? std::numeric_limits<std::int32_t>::min() : highest[x],
                                  (smoothedQ[x] & seen) | (std::numeric_limits<std::int32_t>::min() & ~seen));
    }
}

// Adds the column sums of a row of plate cells to the cells' sums: each sum over a cell's columns
// first, integers whose sums do not depend on the order of adding.
[[gnu::always_inline]] inline void AddColumnsToCells(const std::int32_t* __restrict columns, int width, int side,
                                                     CellSums* __restrict cells)
{
    const std::size_t plane = static_cast<std::size_t>(width);
    const auto at = [&](int sum, int x) { return columns[sum * plane + static_cast<std::size_t>(x)]; };
    for (int x0 = 0, cell = 0; x0 < width; x0 += side, ++cell) {
        const int x1 = std::min(width, x0 + side);
        std::uint32_t total = 0, count = 0, c0 = 0, c1 = 0, c2 = 0, steps = 0;
        std::int64_t rawSquares = 0, smoothedSquares = 0;
        for (int x = x0; x < x1; ++x) {
            total += static_cast<std::uint32_t>(at(ColumnTotal, x));
            count += static_cast<std::uint32_t>(at(ColumnCount, x));
            c0 += static_cast<std::uint32_t>(at(ColumnColor0, x));
            c1 += static_cast<std::uint32_t>(at(ColumnColor1, x));
            c2 += static_cast<std::uint32_t>(at(ColumnColor2, x));
            steps += static_cast<std::uint32_t>(at(ColumnSteps, x));
            rawSquares += at(ColumnRawSquares, x);
            smoothedSquares += at(ColumnSmoothedSquares, x);
        }
        CellSums& sums = cells[cell];
        sums.total += total;
        sums.count += count;
        sums.c[0] += c0;
        sums.c[1] += c1;
        sums.c[2] += c2;
        sums.rawSteps += steps;
        sums.rawSquares += rawSquares;
        sums.smoothedSteps += steps;
        sums.smoothedSquares += smoothedSquares;
    }
}

// The most subject-like pixel of each fine cell of a row of them from the column lowest values:
// the lowest, at the first row reaching it, and there the first pixel; and the cell's highest
// value.
[[gnu::always_inline]] inline void TakeLowestOfColumns(const std::int32_t* __restrict columns, int width, int fine,
                                                       WarmCell* __restrict warm)
{
    const std::size_t plane = static_cast<std::size_t>(width);
    const std::int32_t* lowest = columns + ColumnLowest * plane;
    const std::int32_t* lowestRow = columns + ColumnLowestRow * plane;
    const std::int32_t* lowestColor = columns + ColumnLowestColor * plane;
    const std::int32_t* highest = columns + ColumnHighest * plane;
    const int columnBits = std::bit_width(static_cast<unsigned>(fine));
    for (int x0 = 0, cell = 0; x0 < width; x0 += fine, ++cell) {
        const int x1 = std::min(width, x0 + fine);
        std::int32_t top = std::numeric_limits<std::int32_t>::min();
        std::int32_t low = std::numeric_limits<std::int32_t>::max();
        for (int x = x0; x < x1; ++x) {
            top = std::max(top, highest[x]);
            low = std::min(low, lowest[x]);
        }
        // Eighths to whole levels, rounded up (top / 8 rounds towards 0).
        const std::int32_t levels = top == std::numeric_limits<std::int32_t>::min() ? -128 : top / 8 + (top > 0 && top % 8 != 0);
        warm[cell].highest = static_cast<std::int8_t>(std::max(std::int32_t{warm[cell].highest}, std::clamp(levels, -128, 127)));
        // The lowest value, then the lowest row that has it, then the first column that has both:
        // of the columns with the lowest value, the least of row and column as one key (the
        // column in the low bits), chosen by masks, without branches (which the noise of D would
        // make unpredictable) and in vectors.
        constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::max();
        std::int32_t key = kNone;
        for (int x = x0; x < x1; ++x) {
            const std::int32_t match = -static_cast<std::int32_t>(lowest[x] == low);
            key = std::min(key, (((lowestRow[x] << columnBits) + (x - x0)) & match) | (kNone & ~match));
        }
        const int best = x0 + (key & ((1 << columnBits) - 1));
        // A column without a visible pixel keeps the highest value.
        if (low != std::numeric_limits<std::int32_t>::max() && low < warm[cell].q) {
            warm[cell].q = low;
            for (int k = 0; k < 3; ++k)
                warm[cell].c[k] = static_cast<std::uint8_t>(lowestColor[best] >> (8 * k));
        }
    }
}

// Adds one row to the column sums of its plate cells and the lowest of its fine cells (see
// ColumnSum), and their highest where grey subject is looked for (see GreyAmongWarm).
// A pixel is clean backdrop when it and its eight neighbours are at least `first` pure.
// Integer sums and a lowest value taken at the first row that reaches it give the cells the same
// figures as adding row by row. The last row of a row of cells hands the columns' figures on to
// the cells, in the same build as the rows.
template <bool Highest>
[[gnu::always_inline]] inline void StatisticsOfRow(const StatisticsRow& r)
{
    const std::uint8_t* __restrict above = r.above;
    const std::uint8_t* __restrict here = r.here;
    const std::uint8_t* __restrict below = r.below;
    const std::uint8_t* __restrict pixels = r.pixels;
    std::uint8_t* __restrict clean = r.clean;
    std::uint8_t* __restrict visible = r.visible;
    std::int32_t* __restrict smoothedQ = r.smoothedQ;
    std::int32_t* __restrict rawQ = r.rawQ;
    const float* __restrict smoothed = r.smoothed;
    const float* __restrict raw = r.raw;
    const int width = r.width;
    const std::uint8_t first = r.first;
    for (int x = 0; x < width; ++x) {
        const auto column = [&](int i) { return std::min(std::min(above[i], here[i]), below[i]); };
        const std::uint8_t eroded = std::min(std::min(column(x - 1), column(x)), column(x + 1));
        const std::uint8_t seen = pixels[4 * x + 3] != 0;
        visible[x] = seen;
        clean[x] = (eroded >= first) & seen;
    }
    for (int x = 0; x < width; ++x) {
        smoothedQ[x] = Eighths(smoothed[x]);
        rawQ[x] = Eighths(raw[x]);
    }
    // Noise from steps between clean pixels kStep apart, which the backdrop's own light gradient
    // (shadows, hot spots) barely touches while a JPEG's 8-pixel blocks show in them; the smoothed
    // D's 3 x 3 windows do not overlap over that distance. A step has twice the variance of a pixel.
    std::int32_t* __restrict steps = r.steps;
    const int stepped = std::max(0, width - kStep);
    for (int x = 0; x < stepped; ++x)
        steps[x] = static_cast<std::int32_t>(clean[x] & clean[x + kStep]);
    std::int32_t* const columns = r.columns;
    const std::size_t plane = static_cast<std::size_t>(width);
    const auto sum = [&](int which) { return columns + which * plane; };
    if (r.startsCells) {
        AddToColumns<true>(pixels, clean, visible, width, sum(ColumnTotal), sum(ColumnCount), sum(ColumnColor0),
                           sum(ColumnColor1), sum(ColumnColor2));
        AddStepsToColumns<true>(rawQ, smoothedQ, steps, stepped, sum(ColumnSteps), sum(ColumnRawSquares),
                                sum(ColumnSmoothedSquares));
        for (const int which : {ColumnSteps, ColumnRawSquares, ColumnSmoothedSquares})
            std::fill(sum(which) + stepped, sum(which) + width, 0);
    } else {
        AddToColumns<false>(pixels, clean, visible, width, sum(ColumnTotal), sum(ColumnCount), sum(ColumnColor0),
                            sum(ColumnColor1), sum(ColumnColor2));
        AddStepsToColumns<false>(rawQ, smoothedQ, steps, stepped, sum(ColumnSteps), sum(ColumnRawSquares),
                                 sum(ColumnSmoothedSquares));
    }
    // The last kStep columns have no partner on: they step back to theirs, so that a cell of the
    // frame's last few columns measures its noise too.
    for (int x = std::max(stepped, kStep); x < width; ++x) {
        const std::int32_t step = clean[x] & clean[x - kStep];
        const std::int32_t d = rawQ[x] - rawQ[x - kStep];
        const std::int32_t e = smoothedQ[x] - smoothedQ[x - kStep];
        sum(ColumnSteps)[x] += step;
        sum(ColumnRawSquares)[x] += d * d * step;
        sum(ColumnSmoothedSquares)[x] += e * e * step;
    }
    if (r.startsFine)
        LowerColumns<Highest, true>(pixels, visible, smoothedQ, r.y, width, sum(ColumnLowest), sum(ColumnLowestRow),
                                    sum(ColumnLowestColor), sum(ColumnHighest));
    else
        LowerColumns<Highest, false>(pixels, visible, smoothedQ, r.y, width, sum(ColumnLowest), sum(ColumnLowestRow),
                                     sum(ColumnLowestColor), sum(ColumnHighest));
    if (r.fineCells)
        TakeLowestOfColumns(columns, width, r.fine, r.fineCells);
    if (r.cells)
        AddColumnsToCells(columns, width, r.side, r.cells);
}

// Purity bins of one row from its smoothed D (0 for a pixel too dark to tell or transparent).
template <int Key>
[[gnu::always_inline]] inline void PurityRow(const std::uint8_t* __restrict row, const float* __restrict d,
                                             int width, std::uint8_t* __restrict bins)
{
    for (int x = 0; x < width; ++x) {
        const std::uint32_t v = LoadPixel(row + 4 * x);
        const float k = ByteOf<Key>(v);
        const float purity = std::min(float(kBins - 1), std::max(d[x], 0.0f) * float(kBins) / std::max(k, 1.0f));
        const std::uint32_t ok = SelectMask(k >= float(kMinimumKey)) & SelectMask((v >> 24) != 0);
        bins[x] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(static_cast<int>(purity)) & ok);
    }
}

// Luma weights of bytes 0..2 of a pixel, in 256ths (77 red, 150 green, 29 blue: they sum to 256).
struct LumaWeights {
    std::int32_t w[3];
};

LumaWeights LumaWeightsOf(const ImageView& image)
{
    LumaWeights luma{};
    luma.w[image.RedIndex()] = 77;
    luma.w[1] = 150;
    luma.w[image.BlueIndex()] = 29;
    return luma;
}

// The frame's purity bin (kBins where transparent, 0 where too dark to tell) of every other pixel
// of a row and the steps of D and (unless `lumaSteps` is null) of luma from it to the next, in
// quarter levels (the sample MeasureFrame counts).
template <int Key>
[[gnu::always_inline]] inline void FrameBinsRow(const std::uint8_t* __restrict row, const float* __restrict d,
                                                int width, const LumaWeights& luma, std::uint16_t* __restrict purity,
                                                std::uint16_t* __restrict steps, std::uint16_t* __restrict lumaSteps)
{
    for (int i = 0; i < (width + 1) / 2; ++i) {
        const std::uint32_t v = LoadPixel(row + 8 * i);
        const float k = ByteOf<Key>(v);
        const float share = std::min(float(kBins - 1), std::max(d[2 * i], 0.0f) * float(kBins) / std::max(k, 1.0f));
        const std::uint32_t bin = static_cast<std::uint32_t>(static_cast<int>(share)) & SelectMask(k >= float(kMinimumKey));
        const std::uint32_t transparent = SelectMask((v >> 24) == 0);
        purity[i] = static_cast<std::uint16_t>((bin & ~transparent) | (std::uint32_t{kBins} & transparent));
    }
    for (int i = 0; i < width / 2; ++i)
        steps[i] = static_cast<std::uint16_t>(
            std::min(1023, static_cast<int>(std::abs(d[2 * i + 1] - d[2 * i]) * 4.0f)));
    if (!lumaSteps)
        return;
    for (int i = 0; i < width / 2; ++i) {
        const std::uint32_t a = LoadPixel(row + 8 * i);
        const std::uint32_t b = LoadPixel(row + 8 * i + 4);
        std::int32_t step = 0;
        for (int k = 0; k < 3; ++k)
            step += luma.w[k] * (static_cast<std::int32_t>((b >> (8 * k)) & 255u) -
                                 static_cast<std::int32_t>((a >> (8 * k)) & 255u));
        lumaSteps[i] = static_cast<std::uint16_t>(std::min(1023, std::abs(step) >> 6));
    }
}

// Per pixel of a row, the nearby warm subject colour (bytes 0..2) where there is one, and the
// nearby even grey subject colour (see kGreyShare) with byte 3 set where there is one: each pixel
// as a word, as the photograph's pixels are.
struct WarmRow {
    std::uint32_t* c;
    std::uint32_t* grey;
};

// 1 where a pixel stands clear of the backdrop's noise: along a line of three pixels, or over its
// smoothed neighbourhood (at least three of the nine pixels joined the mean).
[[gnu::always_inline]] inline void SeedRow(const PlateSpan* __restrict spans, int count, const float* __restrict smoothed,
                                           const float* __restrict line, const float* __restrict joined,
                                           std::int32_t* __restrict seeds)
{
    for (int s = 0; s < count; ++s) {
        const PlateSpan& plate = spans[s];
        // Inlined always: a lambda of its own would be built for the baseline processor, not the
        // build of the row.
        const auto seed = [&](int x) __attribute__((always_inline)) {
            const float t = float(x) + 0.5f - plate.left;
            const auto at = [&](int p) { return plate.start[p] + t * plate.step[p]; };
            const float inverseD = at(PlaneSeedInverseD);
            const bool lineClear = 1.0f - line[x] * inverseD >= at(PlaneLineGate);
            // The smoothed D is a mean of `joined` pixels: its noise is that of D over their root.
            const float area = std::max(at(PlaneAreaGate) / std::sqrt(joined[x]), kGateFloor * inverseD);
            const bool areaClear = (joined[x] >= 3.0f) & (1.0f - smoothed[x] * inverseD >= area);
            return static_cast<std::int32_t>(lineClear | areaClear);
        };
        int x = plate.x0;
        for (; x + 8 <= plate.x1; x += 8)
            for (int k = 0; k < 8; ++k)
                seeds[x + k] = seed(x + k);
        for (; x < plate.x1; ++x)
            seeds[x] = seed(x);
    }
}

// Where colour c lies against the line from backdrop b to subject colour f: the share of the way
// along it, and how far off it relative to c's distance from b.
struct LineReading {
    float along;
    float off;
    float length; // |f - b|
};

[[gnu::always_inline]] inline LineReading ReadLine(const float* c, const float* b, const float* fc, int key,
                                                   int other1, int other2)
{
    float v[3], f[3];
    for (int k = 0; k < 3; ++k) {
        v[k] = c[k] - b[k];
        f[k] = fc[k] - b[k];
    }
    // The key channel, then the other two added as a pair: red and blue play the same part, so
    // either channel order gives the same sums.
    const float vv = v[key] * v[key] + (v[other1] * v[other1] + v[other2] * v[other2]);
    const float ff = f[key] * f[key] + (f[other1] * f[other1] + f[other2] * f[other2]);
    const float vf = v[key] * f[key] + (v[other1] * f[other1] + v[other2] * f[other2]);
    const float along = vf / std::max(ff, 1.0f);
    return {along, std::sqrt(std::max(0.0f, vv - along * vf) / std::max(vv, 1.0f)), std::sqrt(ff)};
}

// Alpha and unmixed colour of one row.
// The pixels [from, to) of the row; Warm when a warm subject colour lies near all of them (the
// row is split into runs of fine cells that have one and runs that do not), Grey when an even
// grey subject lies near some of them.
template <int Key, bool Warm, bool Grey = false>
[[gnu::always_inline]] inline void KeyRow(const std::uint8_t* __restrict row, std::uint8_t* __restrict out,
                                          const PlateSpan* __restrict spans, int count, int from, int to,
                                          const float* __restrict smoothed, const std::int32_t* __restrict near,
                                          const WarmRow& warm)
{
    constexpr int other1 = KeyLayout<Key>::other1;
    constexpr int other2 = KeyLayout<Key>::other2;
    const std::uint32_t* __restrict warmColours = warm.c;
    const std::uint32_t* __restrict greyColours = warm.grey;
    for (int s = FirstSpanOf(spans, count, from); s < count && spans[s].x0 < to; ++s) {
        const PlateSpan& plate = spans[s];
        const int x0 = std::max(plate.x0, from);
        const int x1 = std::min(plate.x1, to);
        // Away from every seed alpha is 0 where the dead zone and the slope are not negative (they
        // follow t monotonically, so their ends tell), so the pixel keeps its colour: plain
        // backdrop, most of a frame, needs no more.
        std::int32_t anyNear = 0;
        for (int x = x0; x < x1; ++x)
            anyNear |= near[x];
        const auto notNegative = [&](int p) {
            const float t0 = float(x0) + 0.5f - plate.left;
            const float t1 = float(x1 - 1) + 0.5f - plate.left;
            return plate.start[p] + t0 * plate.step[p] >= 0.0f && plate.start[p] + t1 * plate.step[p] >= 0.0f;
        };
        if (anyNear == 0 && x0 < x1 && notNegative(PlaneLow) && notNegative(PlaneSpan)) {
            for (int x = x0; x < x1; ++x)
                StorePixel(out + 4 * x, LoadPixel(row + 4 * x) & 0x00ffffffu);
            continue;
        }
        for (int x = x0; x < x1; ++x) {
            const float t = float(x) + 0.5f - plate.left;
            const auto at = [&](int p) { return plate.start[p] + t * plate.step[p]; };
            const float b[3] = {at(PlaneColor0), at(PlaneColor1), at(PlaneColor2)};
            const float inverseD = at(PlaneInverseD);
            const std::uint32_t v = LoadPixel(row + 4 * x);
            const float c[3] = {ByteOf<0>(v), ByteOf<1>(v), ByteOf<2>(v)};
            const float neutral = 1.0f - smoothed[x] * inverseD;
            float linear = neutral;

            // Warm subject nearby: the share of the way from the backdrop to its colour, where the
            // pixel lies on that line; only ever lower than the neutral reading. On a dim backdrop
            // only a pixel holding more of the key colour than the subject colour can be a mix of
            // the two; a darker one may be the same subject in shade (there the line to the
            // subject colour and the line of its shades nearly meet). On a bright backdrop a shade
            // lies well off the line, while a subject whose colours vary (a flame's red rim below
            // its yellow core, brighter in the key channel than the backdrop) mixes with it holding
            // less key colour than its warmest part: there the line alone decides. So it does for a
            // pixel warmer than neutral beside a sheer subject, whose dye seen opaque elsewhere may
            // hold more key colour than its densest mixes (the same dye a shade lighter).
            if constexpr (Warm) {
                const std::uint32_t fv = warmColours[x];
                const float fc[3] = {ByteOf<0>(fv), ByteOf<1>(fv), ByteOf<2>(fv)};
                const auto [along, off, length] = ReadLine(c, b, fc, Key, other1, other2);
                const float bright =
                    std::min(1.0f, std::max(0.0f, (b[Key] - kBrightKeyStart) * (1.0f / (kBrightKeyEnd - kBrightKeyStart))));
                const float sheer = ((fv >> 24) != 0) & (neutral > 1.0f) ? 1.0f : 0.0f;
                const float keyAbove = std::max(std::max(bright, sheer),
                                                std::min(1.0f, std::max(0.0f, (c[Key] - fc[Key]) * (1.0f / kKeyMargin))));
                const float onLine =
                    std::min(1.0f, std::max(0.0f, (kOffLine - off) * (1.0f / (kOffLine - kOnLine))));
                float follow = onLine * keyAbove;
                if constexpr (Grey) {
                    // A pixel with the colour of even grey subject nearby is that subject.
                    const std::uint32_t gv = greyColours[x];
                    const float g[3] = {ByteOf<0>(gv), ByteOf<1>(gv), ByteOf<2>(gv)};
                    const float apart = std::max(std::abs(c[other1] - g[other1]), std::abs(c[other2] - g[other2]));
                    const float spill = c[Key] - g[Key];
                    const bool grey = ((gv >> 24) != 0) & (apart <= kGreyFit) & (spill >= -kGreyFit) &
                                      (spill * inverseD <= kGreySpill);
                    follow = grey ? 0.0f : follow;
                }
                // Along a long line the subject colour is known, so its share is the alpha itself
                // (opaque from kKnownOpaque on): the wide stretch to the opaque end (see PlaneSpan)
                // is for subject colours that are not. A dark subject's line is short and nearly
                // parallel to spill on it, so there the stretch stays.
                const float known = std::min(1.0f, std::max(0.0f, (length - kShortLine) * (1.0f / (kLongLine - kShortLine))));
                const float stretch = 1.0f / at(PlaneSpan);
                const float share = at(PlaneLow) + along * stretch / (stretch + known * (kKnownOpaque - stretch));
                linear = std::min(linear, linear + follow * (share - linear));
            }

            // F = B + (C - B) / alpha stays within a byte: a bound from the other two channels.
            const float margin = at(PlaneCeilingMargin);
            const float rise1 = (c[other1] - b[other1] - (margin + kCeilingShare * b[other1])) * at(PlaneHeadroom1);
            const float rise2 = (c[other2] - b[other2] - (margin + kCeilingShare * b[other2])) * at(PlaneHeadroom2);
            linear = std::max(linear, std::max(rise1, rise2));

            // Keyed at all only next to a seed: a pixel where a line of pixels or the smoothed area
            // stands clear of the noise (so the faint rims of a strand stay with it, lone noisy
            // pixels go).
            linear = near[x] != 0 ? linear : std::min(linear, 0.0f);

            const float alpha = std::min(1.0f, std::max(0.0f, (linear - at(PlaneLow)) * at(PlaneSpan)));
            // C = alpha F + (1 - alpha) B, so F = B + (C - B) / alpha; kept as C where alpha is 0 as
            // stored (a colour unmixed by a share below half a level would be noise 255 times over).
            const float inverse = 1.0f / std::max(alpha, 1.0f / 255.0f);
            const auto unmix = [&](float ck, float bk) {
                const float f = std::min(255.0f, std::max(0.0f, bk + (ck - bk) * inverse));
                return static_cast<std::uint32_t>(static_cast<int>(f + 0.5f));
            };
            const float a = ByteOf<3>(v);
            const std::int32_t alphaByte = static_cast<int>(alpha * a + 0.5f);
            const std::uint32_t unmixed = SelectMask(alphaByte > 0);
            const std::uint32_t colour = unmix(c[0], b[0]) | unmix(c[1], b[1]) << 8 | unmix(c[2], b[2]) << 16;
            const std::uint32_t keyed = (colour & unmixed) | (v & 0x00ffffffu & ~unmixed) |
                                        static_cast<std::uint32_t>(alphaByte) << 24;
            StorePixel(out + 4 * x, keyed);
        }
    }
}

// The row functions for one key byte offset, in each build (see PixelSupport.h).
struct KeyRowFunctions {
    void (*difference)(const std::uint8_t*, int, const DifferenceTerms&, float*);
    void (*smooth)(const float*, const float*, const float*, int, float, float*, float*, float*);
    void (*smoothMean)(const float*, const float*, const float*, int, float, float*, float*, float*);
    void (*purity)(const std::uint8_t*, const float*, int, std::uint8_t*);
    void (*frameBins)(const std::uint8_t*, const float*, int, const LumaWeights&, std::uint16_t*, std::uint16_t*,
                      std::uint16_t*);
    void (*statistics)(const StatisticsRow&);
    void (*seeds)(const PlateSpan*, int, const float*, const float*, const float*, std::int32_t*);
    void (*key)(const std::uint8_t*, std::uint8_t*, const PlateSpan*, int, int, int, const float*,
                const std::int32_t*, const WarmRow&);
    void (*keyWarm)(const std::uint8_t*, std::uint8_t*, const PlateSpan*, int, int, int, const float*,
                    const std::int32_t*, const WarmRow&);
    void (*keyWarmGrey)(const std::uint8_t*, std::uint8_t*, const PlateSpan*, int, int, int, const float*,
                        const std::int32_t*, const WarmRow&);
};

template <int Key>
struct RowBuilds {
    static void Difference(const std::uint8_t* row, int width, const DifferenceTerms& t, float* d)
    {
        DifferenceRow<Key>(row, width, t, d);
    }
    HX_TARGET_AVX2 static void DifferenceAvx2(const std::uint8_t* row, int width, const DifferenceTerms& t, float* d)
    {
        DifferenceRow<Key>(row, width, t, d);
    }
    HX_TARGET_AVX512 static void DifferenceAvx512(const std::uint8_t* row, int width, const DifferenceTerms& t,
                                                  float* d)
    {
        DifferenceRow<Key>(row, width, t, d);
    }
    template <bool Full>
    static void Smooth(const float* up, const float* mid, const float* down, int width, float tau, float* s,
                       float* l, float* j)
    {
        SmoothRow<Full>(up, mid, down, width, tau, s, l, j);
    }
    template <bool Full>
    HX_TARGET_AVX2 static void SmoothAvx2(const float* up, const float* mid, const float* down, int width, float tau,
                                          float* s, float* l, float* j)
    {
        SmoothRow<Full>(up, mid, down, width, tau, s, l, j);
    }
    template <bool Full>
    HX_TARGET_AVX512 static void SmoothAvx512(const float* up, const float* mid, const float* down, int width,
                                              float tau, float* s, float* l, float* j)
    {
        SmoothRow<Full>(up, mid, down, width, tau, s, l, j);
    }
    static void Statistics(const StatisticsRow& r) { StatisticsOfRow<GreyAmongWarm(Key)>(r); }
    HX_TARGET_AVX2 static void StatisticsAvx2(const StatisticsRow& r) { StatisticsOfRow<GreyAmongWarm(Key)>(r); }
    HX_TARGET_AVX512 static void StatisticsAvx512(const StatisticsRow& r) { StatisticsOfRow<GreyAmongWarm(Key)>(r); }
    static void Purity(const std::uint8_t* row, const float* d, int width, std::uint8_t* bins)
    {
        PurityRow<Key>(row, d, width, bins);
    }
    HX_TARGET_AVX2 static void PurityAvx2(const std::uint8_t* row, const float* d, int width, std::uint8_t* bins)
    {
        PurityRow<Key>(row, d, width, bins);
    }
    HX_TARGET_AVX512 static void PurityAvx512(const std::uint8_t* row, const float* d, int width, std::uint8_t* bins)
    {
        PurityRow<Key>(row, d, width, bins);
    }
    static void FrameBins(const std::uint8_t* row, const float* d, int width, const LumaWeights& luma,
                          std::uint16_t* purity, std::uint16_t* steps, std::uint16_t* lumaSteps)
    {
        FrameBinsRow<Key>(row, d, width, luma, purity, steps, lumaSteps);
    }
    HX_TARGET_AVX2 static void FrameBinsAvx2(const std::uint8_t* row, const float* d, int width,
                                             const LumaWeights& luma, std::uint16_t* purity, std::uint16_t* steps,
                                             std::uint16_t* lumaSteps)
    {
        FrameBinsRow<Key>(row, d, width, luma, purity, steps, lumaSteps);
    }
    HX_TARGET_AVX512 static void FrameBinsAvx512(const std::uint8_t* row, const float* d, int width,
                                                 const LumaWeights& luma, std::uint16_t* purity, std::uint16_t* steps,
                                                 std::uint16_t* lumaSteps)
    {
        FrameBinsRow<Key>(row, d, width, luma, purity, steps, lumaSteps);
    }
    static void Seeds(const PlateSpan* spans, int count, const float* s, const float* l, const float* j,
                      std::int32_t* seeds)
    {
        SeedRow(spans, count, s, l, j, seeds);
    }
    HX_TARGET_AVX2 static void SeedsAvx2(const PlateSpan* spans, int count, const float* s, const float* l,
                                         const float* j, std::int32_t* seeds)
    {
        SeedRow(spans, count, s, l, j, seeds);
    }
    HX_TARGET_AVX512 static void SeedsAvx512(const PlateSpan* spans, int count, const float* s, const float* l,
                                             const float* j, std::int32_t* seeds)
    {
        SeedRow(spans, count, s, l, j, seeds);
    }
    template <bool Warm, bool Grey>
    static void KeyBase(const std::uint8_t* row, std::uint8_t* out, const PlateSpan* spans, int count, int from,
                        int to, const float* s, const std::int32_t* near, const WarmRow& w)
    {
        KeyRow<Key, Warm, Grey>(row, out, spans, count, from, to, s, near, w);
    }
    template <bool Warm, bool Grey>
    HX_TARGET_AVX2 static void KeyAvx2(const std::uint8_t* row, std::uint8_t* out, const PlateSpan* spans, int count,
                                       int from, int to, const float* s, const std::int32_t* near,
                                       const WarmRow& w)
    {
        KeyRow<Key, Warm, Grey>(row, out, spans, count, from, to, s, near, w);
    }
    template <bool Warm, bool Grey>
    HX_TARGET_AVX512 static void KeyAvx512(const std::uint8_t* row, std::uint8_t* out, const PlateSpan* spans,
                                           int count, int from, int to, const float* s, const std::int32_t* near,
                                           const WarmRow& w)
    {
        KeyRow<Key, Warm, Grey>(row, out, spans, count, from, to, s, near, w);
    }
    static KeyRowFunctions Choose()
    {
        if (HasAvx512())
            return {&DifferenceAvx512,        &SmoothAvx512<true>,      &SmoothAvx512<false>,
                    &PurityAvx512,            &FrameBinsAvx512,         &StatisticsAvx512,
                    &SeedsAvx512,             &KeyAvx512<false, false>, &KeyAvx512<true, false>,
                    &KeyAvx512<true, true>};
        if (HasAvx2())
            return {&DifferenceAvx2,        &SmoothAvx2<true>,      &SmoothAvx2<false>,    &PurityAvx2,
                    &FrameBinsAvx2,         &StatisticsAvx2,        &SeedsAvx2,            &KeyAvx2<false, false>,
                    &KeyAvx2<true, false>,  &KeyAvx2<true, true>};
        return {&Difference, &Smooth<true>, &Smooth<false>,         &Purity,               &FrameBins,
                &Statistics, &Seeds,        &KeyBase<false, false>, &KeyBase<true, false>, &KeyBase<true, true>};
    }
};

KeyRowFunctions RowFunctionsFor(int keyByte)
{
    return keyByte == 0 ? RowBuilds<0>::Choose() : keyByte == 1 ? RowBuilds<1>::Choose() : RowBuilds<2>::Choose();
}

// Rows of D (padded by one value on either side) in a ring of four, and the smoothed D, line
// opening and joined counts of the current row. Rows are asked for in order, so a band of rows
// reads each image row once (plus one row on either side of the band).
class DifferenceRows {
public:
    // `buffer` holds 4 (width + 2) values.
    DifferenceRows(const ImageView& image, const KeyRowFunctions& rows, const DifferenceTerms& terms, float tau,
                   float* buffer)
        : m_image(image), m_rows(&rows), m_terms(terms), m_tau(tau),
          m_stride(static_cast<std::size_t>(image.width) + 2), m_d(buffer)
    {
    }
    // Makes rows y - 1, y and y + 1 of D available (rows beyond the image are outside) and smooths
    // row y: the smoothed D into `smoothed`, and unless they are null the line opening
    // and joined counts.
    void Advance(int y, float* smoothed, float* line, float* joined)
    {
        if (y != m_next) {
            Compute(y - 1);
            Compute(y);
        }
        Compute(y + 1);
        m_next = y + 1;
        (line ? m_rows->smooth : m_rows->smoothMean)(D(y - 1), D(y), D(y + 1), m_image.width, m_tau, smoothed, line,
                                                     joined);
    }
    const float* D(int y) const { return m_d + static_cast<std::size_t>(y & 3) * m_stride + 1; }
    // Rows that another band may already have keyed in place are read from copies made before:
    // `kept(y)` gives the padded row of D, or null to compute it from the image.
    void KeepRows(std::function<const float*(int)> kept) { m_kept = std::move(kept); }
    // `refine(y, d)` refines D of row y in place as it is computed from the image (kept copies are
    // made refined).
    void RefineRows(std::function<void(int, float*)> refine) { m_refine = std::move(refine); }

private:
    void Compute(int y)
    {
        float* d = m_d + static_cast<std::size_t>(y & 3) * m_stride;
        if (y < 0 || y >= m_image.height)
            std::fill_n(d, m_stride, kOutside);
        else if (const float* kept = m_kept ? m_kept(y) : nullptr)
            std::copy_n(kept, m_stride, d);
        else {
            m_rows->difference(m_image.Row(y), m_image.width, m_terms, d + 1);
            if (m_refine)
                m_refine(y, d + 1);
        }
        // The next row is asked for after this one's smoothing, seeds and key: it comes in from
        // memory meanwhile rather than when D of it is wanted (a row spans pages, which the
        // processor's own prefetching does not cross).
        if (y + 1 < m_image.height && y + 1 >= 0) {
            const std::uint8_t* next = m_image.Row(y + 1);
            for (std::size_t offset = 0; offset < m_image.RowBytes(); offset += 64)
                __builtin_prefetch(next + offset);
        }
    }

    ImageView m_image;
    const KeyRowFunctions* m_rows;
    DifferenceTerms m_terms;
    float m_tau;
    std::size_t m_stride;
    float* m_d;
    std::function<const float*(int)> m_kept;
    std::function<void(int, float*)> m_refine;
    int m_next = std::numeric_limits<int>::min();
};

// Chroma is coarse when D's mean step between neighbours is below kCoarseColourPercent of luma's:
// sharp chroma steps further than luma on a coloured backdrop (1.4 to 2.2 times on the keying
// scenes), a JPEG's 4:2:0 chroma 0.19 to 0.43 times; a JPEG decoded at a quarter of its size
// (0.64 to 0.78) has its chroma scaled by the decoder rather than upsampled, and keeps it.
constexpr std::uint64_t kCoarseColourPercent = 50;

// The frame's purity histogram and the steps of D between neighbours, on a sample of its pixels.
struct FrameStatistics {
    std::uint64_t purity[kBins + 1] = {};
    std::uint64_t steps[1024] = {};     // |D(x + 1) - D(x)| in quarter levels
    std::uint64_t lumaSteps[1024] = {}; // the same of luma, on every fourth row of the sample
    std::uint64_t backdropLumaSteps[1024] = {}; // those of them from a pixel of the backdrop's colour
};

FrameStatistics MeasureFrame(const ImageView& image, const KeyRowFunctions& rows, const DifferenceTerms& terms,
                             int threads, std::vector<FrameStatistics>& parts, std::vector<float>& buffers,
                             std::vector<std::uint16_t>& binBuffers)
{
    const LumaWeights luma = LumaWeightsOf(image);
    // About 512 rows, every other pixel: plenty for a histogram and a median, and cheap.
    const int step = std::max(1, image.height / 512);
    const int sampled = (image.height + step - 1) / step;
    parts.assign(static_cast<std::size_t>(threads), FrameStatistics{});
    const std::size_t stride = static_cast<std::size_t>(image.width) + 2;
    buffers.resize(static_cast<std::size_t>(threads) * stride);
    const int half = (image.width + 1) / 2;
    binBuffers.resize(static_cast<std::size_t>(threads) * 3 * half);
    ParallelFor(sampled, threads, [&](int begin, int end, int worker) {
        const std::size_t thread = static_cast<std::size_t>(worker);
        FrameStatistics& part = parts[thread];
        float* d = buffers.data() + thread * stride + 1;
        std::uint16_t* purity = binBuffers.data() + thread * 3 * half;
        std::uint16_t* steps = purity + half;
        std::uint16_t* lumaSteps = steps + half;
        // Counted into four parts: neighbouring backdrop pixels mostly fall in the same bin, and
        // one counter would make each count wait for the one before. A band's counts fit in 32 bits.
        constexpr int kParts = 4;
        std::uint32_t purityCounts[kParts][kBins + 1] = {};
        std::uint32_t stepCounts[kParts][1024] = {};
        std::uint32_t lumaCounts[1024] = {};
        std::uint32_t backdropCounts[1024] = {};
        const auto count = [](auto& counts, const std::uint16_t* values, int n) {
            int x = 0;
            for (; x + kParts <= n; x += kParts)
                for (int k = 0; k < kParts; ++k)
                    ++counts[k][values[x + k]];
            for (; x < n; ++x)
                ++counts[0][values[x]];
        };
        for (int i = begin; i < end; ++i) {
            const std::uint8_t* row = image.Row(i * step);
            rows.difference(row, image.width, terms, d);
            rows.frameBins(row, d, image.width, luma, purity, steps, i % 4 == 0 ? lumaSteps : nullptr);
            if (i % 4 == 0)
                for (int j = 0; j < image.width / 2; ++j) {
                    ++lumaCounts[lumaSteps[j]];
                    // Subject texture says nothing of the noise.
                    if (purity[j] >= kBins / 4 && purity[j] < kBins)
                        ++backdropCounts[lumaSteps[j]];
                }
            count(purityCounts, purity, half);
            count(stepCounts, steps, image.width / 2);
        }
        for (int b = 0; b <= kBins; ++b)
            for (int k = 0; k < kParts; ++k)
                part.purity[b] += purityCounts[k][b];
        for (int b = 0; b < 1024; ++b) {
            for (int k = 0; k < kParts; ++k)
                part.steps[b] += stepCounts[k][b];
            part.lumaSteps[b] += lumaCounts[b];
            part.backdropLumaSteps[b] += backdropCounts[b];
        }
    });
    // Integer counts: the sum does not depend on how rows were split.
    FrameStatistics frame;
    for (const FrameStatistics& part : parts) {
        for (int b = 0; b <= kBins; ++b)
            frame.purity[b] += part.purity[b];
        for (int b = 0; b < 1024; ++b) {
            frame.steps[b] += part.steps[b];
            frame.lumaSteps[b] += part.lumaSteps[b];
            frame.backdropLumaSteps[b] += part.backdropLumaSteps[b];
        }
    }
    return frame;
}

// The median bin of a histogram of steps.
int MedianStep(const std::uint64_t* steps)
{
    std::uint64_t total = 0;
    for (int bin = 0; bin < 1024; ++bin)
        total += steps[bin];
    std::uint64_t seen = 0;
    int bin = 0;
    for (; bin < 1023; ++bin) {
        seen += steps[bin];
        if (2 * seen >= total)
            break;
    }
    return bin;
}

// Sigma from the median absolute step between neighbours in quarter levels (a step has sqrt 2
// sigma).
float NoiseOfSteps(const std::uint64_t* steps)
{
    return std::max(0.5f, 1.4826f * (float(MedianStep(steps)) + 0.5f) / 4.0f / 1.41421356f);
}

float NoiseOfD(const FrameStatistics& frame) { return NoiseOfSteps(frame.steps); }

// Whether the photograph's chroma is coarser than its luma (see kCoarseColourPercent).
bool CoarseColour(const FrameStatistics& frame)
{
    // Each mean over its own pairs: luma's are taken on a quarter of the rows.
    std::uint64_t d = 0, dSum = 0, light = 0, lightSum = 0;
    for (std::uint64_t bin = 0; bin < 1024; ++bin) {
        d += frame.steps[bin];
        dSum += bin * frame.steps[bin];
        light += frame.lumaSteps[bin];
        lightSum += bin * frame.lumaSteps[bin];
    }
    return 100 * dSum * light < kCoarseColourPercent * lightSum * d;
}

// The minimum over the window [i - reach, i + reach] of a line of `count` values `stride` apart
// (van Herk / Gil-Werman: three comparisons a value whatever the reach); `work` holds at least
// 3 (count + 4 reach + 1) values.
void WindowMinimum(std::uint64_t* line, std::size_t stride, int count, int reach, std::uint64_t* work)
{
    const int window = 2 * reach + 1;
    const int padded = (count + 2 * reach + window - 1) / window * window;
    std::uint64_t* p = work;
    std::uint64_t* g = work + padded;
    std::uint64_t* h = work + 2 * static_cast<std::size_t>(padded);
    for (int j = 0; j < padded; ++j) {
        const int i = j - reach;
        p[j] = i >= 0 && i < count ? line[static_cast<std::size_t>(i) * stride] : ~std::uint64_t{0};
    }
    // Window by window (padded holds whole windows): the running minimum from each window's start
    // and from its end.
    for (int start = 0; start < padded; start += window) {
        const int end = start + window - 1;
        g[start] = p[start];
        for (int j = start + 1; j <= end; ++j)
            g[j] = std::min(g[j - 1], p[j]);
        h[end] = p[end];
        for (int j = end - 1; j >= start; --j)
            h[j] = std::min(h[j + 1], p[j]);
    }
    for (int i = 0; i < count; ++i)
        line[static_cast<std::size_t>(i) * stride] = std::min(h[i], g[i + 2 * reach]);
}

// The nearest warm subject of every fine cell: the warm cell with the lowest D within `reach`
// cells (a square; ties to the lower index, so the result does not depend on the threads), or -1.
// Keys hold D (offset to be positive) above and the index below, so the lowest key is the warmest
// cell; a cell that is not warm holds the highest. WarmKeysOfRow takes a row of fine cells to the
// lowest key within reach along the row, NearestOfRowInline then the lowest of the rows within reach.
void WarmKeysOfRow(const WarmCell* cells, const std::uint8_t* warm, std::size_t first, int fw, int reach,
                   std::uint64_t* keys, std::uint64_t* work)
{
    for (int i = 0; i < fw; ++i)
        keys[i] = warm[i] ? (static_cast<std::uint64_t>(static_cast<std::uint32_t>(cells[i].q) ^ 0x80000000u) << 32) |
                                (first + static_cast<std::size_t>(i))
                          : ~std::uint64_t{0};
    WindowMinimum(keys, 1, fw, reach, work);
}

// `lowest` holds fw values.
[[gnu::always_inline]] inline void NearestOfRowInline(const std::uint64_t* __restrict keys, int fw, int fh, int j,
                                                      int reach, std::uint64_t* __restrict lowest,
                                                      std::int32_t* __restrict nearest)
{
    std::fill_n(lowest, fw, ~std::uint64_t{0});
    for (int k = std::max(0, j - reach); k <= std::min(fh - 1, j + reach); ++k) {
        const std::uint64_t* row = keys + static_cast<std::size_t>(k) * fw;
        for (int i = 0; i < fw; ++i)
            lowest[i] = std::min(lowest[i], row[i]);
    }
    for (int i = 0; i < fw; ++i)
        nearest[i] = lowest[i] == ~std::uint64_t{0} ? -1 : static_cast<std::int32_t>(lowest[i] & 0xffffffffu);
}

// NearestOfRowInline in each build (see PixelSupport.h): the key asks for every row of fine cells.
using NearestFunction = void (*)(const std::uint64_t*, int, int, int, int, std::uint64_t*, std::int32_t*);

void NearestOfRowBase(const std::uint64_t* keys, int fw, int fh, int j, int reach, std::uint64_t* lowest,
                      std::int32_t* nearest)
{
    NearestOfRowInline(keys, fw, fh, j, reach, lowest, nearest);
}

HX_TARGET_AVX2 void NearestOfRowAvx2(const std::uint64_t* keys, int fw, int fh, int j, int reach,
                                     std::uint64_t* lowest, std::int32_t* nearest)
{
    NearestOfRowInline(keys, fw, fh, j, reach, lowest, nearest);
}

HX_TARGET_AVX512 void NearestOfRowAvx512(const std::uint64_t* keys, int fw, int fh, int j, int reach,
                                         std::uint64_t* lowest, std::int32_t* nearest)
{
    NearestOfRowInline(keys, fw, fh, j, reach, lowest, nearest);
}

// Sheer warm subjects. Sheer fabric over the backdrop never shows its own colour: its most
// subject-like pixels are mixes with the backdrop themselves, so the line from the backdrop to the
// nearby warm colour runs short and every mix along it keys too opaque. Where the frame holds a
// strongly warm colour further along the same line (the same dye where it is opaque), that colour
// is the subject's. Only a colour whose D lies kDyeShare of the backdrop's below 0 counts: a warm
// colour in shade or with spill on it lies near the line to a brighter part of itself, but keeps
// far less of its D from the backdrop's than a mix does (cyan cloth before a shadowed green
// backdrop). Such colours are binned by their direction from the backdrop, each bin keeping its
// colour furthest from it (the first cell in order on a tie); a warm cell's subject colour is then
// the one furthest along its line among its own and the neighbouring bins', where one lies on its
// line (see kSameLine, kFurther).
struct SheerScratch {
    // Per bin, the cell furthest from the backdrop as a key: its distance's bits above, the bits of
    // its index flipped below (the lowest index is the highest key), 0 for none.
    std::vector<std::uint64_t> best;
    std::vector<std::int32_t> colour; // per fine cell, the cell whose colour is its subject colour
};

// A colour's step d from the backdrop: its length, and its direction as a bin (kDirectionSteps
// steps a component). Taken channel by channel's part (key, other1, other2) and summed as ReadLine
// sums, so either channel order gives the same.
struct Direction {
    float length;
    std::array<int, 3> bin;
};

Direction DirectionOf(const float* d, const KeyChannels& ch)
{
    const int order[3] = {ch.key, ch.other1, ch.other2};
    Direction r{std::sqrt(d[ch.key] * d[ch.key] + (d[ch.other1] * d[ch.other1] + d[ch.other2] * d[ch.other2])), {}};
    for (int k = 0; k < 3; ++k)
        r.bin[k] = std::clamp(static_cast<int>((d[order[k]] / std::max(r.length, 1.0f) + 1.0f) * (0.5f * kDirectionSteps)),
                              0, kDirectionSteps - 1);
    return r;
}

// `plateOf(cell, b)` puts the plate's colour at a fine cell into b; frameD is the D of the frame's
// mean backdrop colour. The fine cells are binned a row at a time as their plate and warm flags are
// made, on any thread and in any order; a cell's subject colour is found when the key first asks
// for it, as only the warm cells nearest to some pixel are asked for: by whichever thread asks
// first, and every thread finds the same.
template <typename PlateOf>
class SheerColours {
public:
    SheerColours(const WarmCell* cells, const std::uint8_t* warm, std::size_t count, const KeyChannels& ch,
                 float frameD, const PlateOf& plateOf, SheerScratch& s)
        : m_cells(cells), m_warm(warm), m_ch(ch), m_frameD(frameD), m_plateOf(plateOf), m_s(s)
    {
        s.best.assign(kDirectionSteps * kDirectionSteps * kDirectionSteps, 0);
        s.colour.resize(count);
    }

    // Bins the strongly warm colours of fine cells [first, end), furthest first in each bin.
    void Bin(std::size_t first, std::size_t end) const
    {
        std::fill(m_s.colour.begin() + first, m_s.colour.begin() + end, kNotFound);
        for (std::size_t i = first; i < end; ++i) {
            if (!m_warm[i] || float(m_cells[i].q) / 8.0f > -kDyeShare * m_frameD)
                continue;
            float b[3], d[3];
            m_plateOf(i, b);
            for (int k = 0; k < 3; ++k)
                d[k] = float(m_cells[i].c[k]) - b[k];
            const Direction dir = DirectionOf(d, m_ch);
            if (dir.length < kSheerLeast)
                continue;
            const std::uint64_t key = std::uint64_t{std::bit_cast<std::uint32_t>(dir.length)} << 32 |
                                      ~static_cast<std::uint32_t>(i);
            std::atomic_ref<std::uint64_t> best(m_s.best[BinIndex(dir.bin[0], dir.bin[1], dir.bin[2])]);
            for (std::uint64_t held = best.load(std::memory_order_relaxed);
                 key > held && !best.compare_exchange_weak(held, key, std::memory_order_relaxed);) {
            }
        }
    }

    // The cell whose colour is fine cell i's subject colour: itself unless a sheer one's.
    std::int32_t operator[](std::size_t i) const
    {
        std::atomic_ref<std::int32_t> known(m_s.colour[i]);
        std::int32_t colour = known.load(std::memory_order_relaxed);
        if (colour == kNotFound) {
            colour = Find(i);
            known.store(colour, std::memory_order_relaxed);
        }
        return colour;
    }

private:
    static constexpr std::int32_t kNotFound = -1;

    static std::size_t BinIndex(int x, int y, int z)
    {
        return static_cast<std::size_t>((x * kDirectionSteps + y) * kDirectionSteps + z);
    }

    std::int32_t Find(std::size_t i) const
    {
        std::int32_t colour = static_cast<std::int32_t>(i);
        const WarmCell* cells = m_cells;
        const KeyChannels& ch = m_ch;
        if (!m_warm[i] || float(cells[i].q) / 8.0f > -kMixShare * m_frameD)
            return colour;
        float b[3], f[3], d[3];
        m_plateOf(i, b);
        for (int k = 0; k < 3; ++k) {
            f[k] = float(cells[i].c[k]);
            d[k] = f[k] - b[k];
        }
        const Direction dir = DirectionOf(d, ch);
        if (dir.length < kSheerLeast)
            return colour;
        const std::array<int, 3>& q = dir.bin;
        constexpr int steps = kDirectionSteps;
        float most = kFurther;
        for (int x = std::max(0, q[0] - 1); x <= std::min(steps - 1, q[0] + 1); ++x)
            for (int y = std::max(0, q[1] - 1); y <= std::min(steps - 1, q[1] + 1); ++y)
                for (int z = std::max(0, q[2] - 1); z <= std::min(steps - 1, q[2] + 1); ++z) {
                    const std::uint64_t best = m_s.best[BinIndex(x, y, z)];
                    if (best == 0)
                        continue;
                    const std::int32_t candidate = static_cast<std::int32_t>(~static_cast<std::uint32_t>(best));
                    const float c[3] = {float(cells[candidate].c[0]), float(cells[candidate].c[1]), float(cells[candidate].c[2])};
                    const LineReading r = ReadLine(c, b, f, ch.key, ch.other1, ch.other2);
                    // In bin order, so the first of equals wins.
                    if (r.off < kSameLine && r.along > most) {
                        most = r.along;
                        colour = candidate;
                    }
                }
        return colour;
    }

    const WarmCell* m_cells;
    const std::uint8_t* m_warm;
    KeyChannels m_ch;
    float m_frameD;
    const PlateOf& m_plateOf;
    SheerScratch& m_s;
};

// Pixels [from, to) of a row and the row function that keys them.
struct KeyRun {
    int from;
    int to;
    void (*key)(const std::uint8_t*, std::uint8_t*, const PlateSpan*, int, int, int, const float*,
                const std::int32_t*, const WarmRow&);
};

// What one thread needs while it keys or measures rows.
struct RowScratch {
    std::vector<float> differences;    // four rows of D, padded
    std::vector<std::uint8_t> bins;    // three rows of purity bins, padded
    std::vector<float> smoothed;       // two rows of smoothed D, line opening and joined counts each
    std::vector<std::int32_t> seeds;       // three rows of seed flags, padded
    std::vector<std::int32_t> seedColumns; // one row: seed flags over three rows
    std::vector<std::int32_t> near;        // one row: next to a seed
    std::vector<std::uint8_t> masks;   // two rows: clean backdrop, visible
    std::vector<std::int32_t> eighths; // three rows: smoothed D and D in eighths, which steps count
    std::vector<std::int32_t> columns; // column sums over a row of cells (ColumnSum)
    std::vector<std::uint32_t> warm;   // two rows: the nearby warm and even grey subject colours
    std::vector<float> cellRow;        // one row of the plate grid, interpolated
    std::vector<float> slopes;         // its slopes between neighbouring cells
    std::vector<PlateSpan> spans;      // four rows
    std::vector<std::uint8_t> pixels;  // the row being keyed in place, as it was
    std::vector<std::uint64_t> holeBits; // one row: alpha in the hole range, a bit a pixel
    std::vector<std::uint64_t> settleMasks; // three rows: SettleMasks' two masks each
    // A speckle's column, walked as the band's rows are keyed: per column, the nearest row above
    // out of the hole range (HoleRangeBits), the columns with a speckle above still in the range
    // and the chain they are in.
    std::vector<std::int32_t> breaks;
    std::vector<std::uint64_t> walkingDown;
    std::vector<std::int32_t> chainOf; // per column, -1 for none
    std::vector<std::uint64_t> warmLowest; // one row of fine cells: NearestOfRowInline's lowest keys
    std::vector<std::int32_t> nearestWarm; // one row of fine cells: the nearest warm cell, or -1
    std::vector<std::uint8_t> cellKind;    // one row of fine cells: CellPlain, CellWarm or CellWarmGrey
    std::vector<std::uint8_t> sheerCell;   // one row of fine cells: its warm colour is a sheer subject's dye
    std::vector<KeyRun> runs;              // one row of fine cells: how its pixels are keyed
    std::vector<std::uint64_t> warmWork;   // WindowMinimum's room for a row of fine cells

    void Fit(int width, int gw, int fw, int warmReach)
    {
        const std::size_t w = static_cast<std::size_t>(width);
        warmLowest.resize(static_cast<std::size_t>(fw));
        nearestWarm.resize(static_cast<std::size_t>(fw));
        cellKind.resize(static_cast<std::size_t>(fw));
        sheerCell.resize(static_cast<std::size_t>(fw));
        runs.reserve(static_cast<std::size_t>(fw));
        warmWork.resize(3 * (static_cast<std::size_t>(fw) + 4 * static_cast<std::size_t>(warmReach) + 1));
        differences.resize(4 * (w + 2));
        holeBits.resize((w + 63) / 64);
        settleMasks.resize(6 * ((w + 63) / 64));
        walkingDown.resize((w + 63) / 64);
        breaks.resize(w);
        chainOf.resize(w);
        bins.resize(3 * (w + 2));
        smoothed.resize(6 * w);
        seeds.resize(3 * (w + 2));
        seedColumns.resize(w + 2);
        near.resize(w);
        masks.resize(2 * w);
        eighths.resize(3 * w);
        columns.resize(kColumnSums * w);
        warm.resize(2 * w);
        cellRow.resize(kPlanes * static_cast<std::size_t>(gw));
        slopes.resize(kPlanes * static_cast<std::size_t>(gw));
        spans.resize(4 * (static_cast<std::size_t>(gw) + 2));
        pixels.resize(4 * w);
    }
};

// Holes in opaque subject. Subject colours that the backdrop's colour difference cannot tell from
// a mix (green-ish or cyan cloth, grey beside spill) key a little below opaque: their noise
// scatters pixels of an opaque area below 0.9, and where the plate dims beside the subject (its
// shadow on the backdrop) a band along its edge sinks further. A pixel keyed between kHoleLow and
// kHoleOpaque becomes opaque, with its own colour back, when
// - it lies in a speckle: a run of at most kSpeckle pixels of its row between two opaque pixels,
//   with opaque pixels above and below it too, within four times that (its colour says little,
//   the noise that made it a speckle pushed it towards the backdrop), or
// - it has the colour of an opaque pixel at an end of its run (at most kHoleReach long): within
//   kHoleColourShare of that colour's distance from the backdrop or kHoleColourFloor levels, and
//   within kHoleMixShare of the distance a mix keyed that much lower would lie from it.
// A mix of subject and backdrop (a veil, a soft edge, backdrop seen through the subject) lies as
// far from the subject's colour as its alpha says, and backdrop seen through the subject reaches
// pixels keyed below kHoleLow. Rows whose source is not wholly opaque take no part: a filled pixel
// could not get its source's alpha back.
constexpr int kHoleOpaque = 230;
constexpr int kHoleLow = 128;
constexpr double kHoleReach = 512.0; // full-resolution pixels
constexpr double kSpeckle = 16.0;     // full-resolution pixels
constexpr float kHoleColourShare = 0.1f;
constexpr float kHoleColourFloor = 10.0f;
constexpr float kHoleMixShare = 0.75f;
// Backdrop spill on a subject colour raises only the key channel, so a spilled pixel keys low while
// its two other channels still sit where the subject's do. A pixel in the hole range becomes
// opaque, with its own colour back, when against a subject colour F nearby (an opaque end of its
// run, or the most subject-like pixel of its fine cell if that one's D reads as opaque): in the
// other two channels it lies on the line from the backdrop B to F (within kFitShare of |F - B|
// there, or kFitFloor levels) at least kFitOpaque of the way (and the opaque end of the key) and at
// most kFitBeyond, and its key channel holds no more than kSpillShare of the backdrop's D above
// what that share of F would hold, nor kFitFloor levels less. F must stand kFitLeast levels from
// B in those channels, or the line says nothing. A mix of another colour with the backdrop leaves
// the line, a soft edge of F falls short of it, and a veil on it reads far beyond F or carries far
// more key colour.
constexpr float kFitOpaque = 0.9f;
constexpr float kFitShare = 0.1f;
constexpr float kFitFloor = 8.0f;
constexpr float kFitBeyond = 1.2f;
constexpr float kSpillShare = 0.4f;
constexpr float kFitLeast = 24.0f;

// The even grey subject cell (see kGreyShare) nearest to fine cell (i, j), within `reach` cells (a
// square; by rings, in each ring the first in row order), or -1.
std::int64_t NearestGreyCell(const std::uint8_t* isGrey, int fw, int fh, int i, int j, int reach)
{
    std::int64_t nearest = -1;
    int nearestRing = reach + 1;
    for (int y = std::max(0, j - reach); y <= std::min(fh - 1, j + reach); ++y)
        for (int x = std::max(0, i - reach); x <= std::min(fw - 1, i + reach); ++x) {
            const int ring = std::max(std::abs(x - i), std::abs(y - j));
            if (ring < nearestRing && isGrey[static_cast<std::size_t>(y) * fw + x]) {
                nearest = static_cast<std::int64_t>(y) * fw + x;
                nearestRing = ring;
            }
        }
    return nearest;
}

// Whether grey subject colour g beside warm subject colour f, before backdrop b, needs telling from
// their mixes: it stands far enough from the backdrop in the two other channels for a mix keyed
// short of opaque to lie beyond kGreyFit of it (see kGreyLeast), and the warm reading would take
// it for a mix: near the line from the backdrop to f (it follows the line more than halfway there;
// before a green backdrop the mixes pass yellow, well off grey).
bool GreyTakenForMix(const float* g, const float* b, const float* f, const KeyChannels& ch)
{
    const float d1 = g[ch.other1] - b[ch.other1];
    const float d2 = g[ch.other2] - b[ch.other2];
    return d1 * d1 + d2 * d2 >= kGreyLeast * kGreyLeast &&
           ReadLine(g, b, f, ch.key, ch.other1, ch.other2).off < 0.5f * (kOnLine + kOffLine);
}

// What lies near a fine cell of the row being keyed: no warm subject, one, or an even grey subject
// too (see KeyRow).
constexpr std::uint8_t CellPlain = 0;
constexpr std::uint8_t CellWarm = 1;
constexpr std::uint8_t CellWarmGrey = 2;

// The fine cells' most subject-like pixels, and which of them read as opaque.
struct SubjectCells {
    const WarmCell* cells;
    const std::uint8_t* opaque;
    int fw, fh, fine;
    KeyChannels ch;
    float high;                 // the opaque end of the key, in 1 - D / D(backdrop)
    const std::int32_t* column; // per pixel of a row, the column of fine cells it lies in
};

// The line from backdrop b (whose D is backdropD) to subject colour f, made once for the colours
// judged against it: Fits(c) says whether photographed colour c is f with backdrop spill on it
// (see kFitShare).
class SpillLine {
public:
    SpillLine() = default;
    SpillLine(const float* b, const float* f, float backdropD, const SubjectCells& s)
        : m_ch(s.ch), m_b{b[0], b[1], b[2]}, m_f1(f[s.ch.other1] - b[s.ch.other1]),
          m_f2(f[s.ch.other2] - b[s.ch.other2]), m_fk(f[s.ch.key] - b[s.ch.key])
    {
        const float ff = m_f1 * m_f1 + m_f2 * m_f2;
        m_usable = ff >= kFitLeast * kFitLeast;
        m_inverse = 1.0f / std::max(ff, 1.0f);
        m_least = std::max(s.high, kFitOpaque) * ff;
        m_most = kFitBeyond * ff;
        m_off = std::max(kFitFloor * kFitFloor * ff, kFitShare * kFitShare * ff * ff);
        m_spill = kSpillShare * backdropD;
    }
    bool Fits(const float* c) const
    {
        const float v1 = c[m_ch.other1] - m_b[m_ch.other1];
        const float v2 = c[m_ch.other2] - m_b[m_ch.other2];
        const float vf = v1 * m_f1 + v2 * m_f2;
        const float off = v1 * m_f2 - v2 * m_f1;
        if (!m_usable || vf < m_least || vf > m_most || off * off > m_off)
            return false;
        const float spill = (c[m_ch.key] - m_b[m_ch.key]) - vf * m_inverse * m_fk;
        return spill >= -kFitFloor && spill <= m_spill;
    }

private:
    KeyChannels m_ch{};
    float m_b[3] = {};
    float m_f1 = 0, m_f2 = 0, m_fk = 0;
    bool m_usable = false;
    float m_inverse = 0, m_least = 0, m_most = 0, m_off = 0, m_spill = 0;
};

struct HoleCandidate {
    std::int32_t x;
    std::int32_t y;
    std::uint32_t colour; // the pixel as photographed (alpha byte opaque); 0: left as keyed
    std::uint8_t walk;    // a speckle: 1 the column above, 2 below, still to be walked
    bool column = false;  // a run's pixel beside a warm subject: see KeepRowsTogether
    std::int32_t chain = -1; // a speckle: the run of its column below in the hole range, in its band
};

constexpr std::uint8_t kWalkUp = 1;
constexpr std::uint8_t kWalkDown = 2;

bool InHoleRange(int alpha)
{
    return static_cast<unsigned>(alpha - kHoleLow) < static_cast<unsigned>(kHoleOpaque - kHoleLow);
}

// Bit x % 64 of word x / 64 set where pixel x's alpha is in the hole range; whether any is. Most
// rows have none or few, so the row is tested eight pixels at a time and runs are found by words.
// Each pixel out of the range sets its column's break to `code` + 1 when opaque, `code` when not.
bool HoleRangeBits(const std::uint8_t* row, int width, std::int32_t code, std::uint64_t* bits,
                   std::int32_t* breaks)
{
    std::uint64_t any = 0;
    for (int x = 0; x < width; x += 64) {
        std::uint64_t word = 0;
        for (int i = 0; i < std::min(64, width - x); ++i) {
            const int alpha = row[4 * (x + i) + 3];
            const bool in = InHoleRange(alpha);
            word |= std::uint64_t{in} << i;
            if (!in)
                breaks[x + i] = code + (alpha >= kHoleOpaque);
        }
        bits[x / 64] = word;
        any |= word;
    }
    return any != 0;
}

// Whether every pixel of the row is opaque.
bool AllOpaque(const std::uint8_t* row, int width)
{
    std::uint32_t all = ~std::uint32_t{0};
    for (int x = 0; x < width; ++x)
        all &= LoadPixel(row + 4 * x);
    return all >> 24 == 255;
}

#if defined(__GNUC__) && defined(__x86_64__)
HX_TARGET_AVX2 bool HoleRangeBitsAvx2(const std::uint8_t* row, int width, std::int32_t code, std::uint64_t* bits,
                                      std::int32_t* breaks)
{
    const __m256i codes = _mm256_set1_epi32(code);
    const __m256i below = _mm256_set1_epi32(kHoleLow - 1);
    const __m256i above = _mm256_set1_epi32(kHoleOpaque);
    std::uint64_t any = 0;
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        std::uint64_t word = 0;
        for (int i = 0; i < 8; ++i) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * (x + 8 * i)));
            const __m256i alpha = _mm256_srli_epi32(v, 24);
            const __m256i opaque = _mm256_cmpgt_epi32(alpha, _mm256_sub_epi32(above, _mm256_set1_epi32(1)));
            const __m256i in = _mm256_andnot_si256(opaque, _mm256_cmpgt_epi32(alpha, below));
            __m256i* columns = reinterpret_cast<__m256i*>(breaks + x + 8 * i);
            _mm256_storeu_si256(columns, _mm256_blendv_epi8(_mm256_sub_epi32(codes, opaque), _mm256_loadu_si256(columns), in));
            word |= std::uint64_t{static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(in)))} << (8 * i);
        }
        bits[x / 64] = word;
        any |= word;
    }
    if (x < width)
        any |= HoleRangeBits(row + 4 * x, width - x, code, bits + x / 64, breaks + x) ? 1 : 0;
    return any != 0;
}

HX_TARGET_AVX2 bool AllOpaqueAvx2(const std::uint8_t* row, int width)
{
    std::uint32_t all = ~std::uint32_t{0};
    for (int x = 0; x < width; ++x)
        all &= LoadPixel(row + 4 * x);
    return all >> 24 == 255;
}
#endif

// Nearly opaque subject. A subject colour that keys close to the opaque end (green-ish cloth in
// the shadow the subject throws on the backdrop, cyan before blue) reads a little above or below
// it depending on the few levels of chroma a JPEG's block moves it by, so the matte takes the
// blocks' pattern: some opaque, some a few percent transparent. A pixel keyed from kHoleOpaque up
// to just below opaque whose eight neighbours are all keyed from kHoleLow up (most of those below
// kHoleOpaque are filled as holes) is opaque subject: it becomes opaque and keeps its unmixed
// colour. The backdrop side of a soft edge, and the backdrop, lie below kHoleLow. Judged as a row's
// neighbours are keyed, before holes are filled, on words of 64 pixels: `high` where alpha is
// from kHoleLow up (bits past the row's end set: beyond the image counts as subject), `below`
// where it is from kHoleOpaque to 254.
void SettleMasks(const std::uint8_t* row, int width, std::uint64_t* high, std::uint64_t* below)
{
    for (int x = 0; x < width; x += 64) {
        std::uint64_t h = 0, b = 0;
        const int n = std::min(64, width - x);
        for (int i = 0; i < n; ++i) {
            const int alpha = row[4 * (x + i) + 3];
            h |= std::uint64_t{alpha >= kHoleLow} << i;
            b |= std::uint64_t{alpha >= kHoleOpaque && alpha < 255} << i;
        }
        high[x / 64] = n == 64 ? h : h | ~std::uint64_t{0} << n;
        below[x / 64] = b;
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
HX_TARGET_AVX2 void SettleMasksAvx2(const std::uint8_t* row, int width, std::uint64_t* high, std::uint64_t* below)
{
    const __m256i least = _mm256_set1_epi32(kHoleLow - 1);
    const __m256i settling = _mm256_set1_epi32(kHoleOpaque - 1);
    const __m256i opaque = _mm256_set1_epi32(255);
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        std::uint64_t h = 0, b = 0;
        for (int i = 0; i < 8; ++i) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + 4 * (x + 8 * i)));
            const __m256i alpha = _mm256_srli_epi32(v, 24);
            const __m256i up = _mm256_cmpgt_epi32(alpha, least);
            const __m256i in =
                _mm256_andnot_si256(_mm256_cmpeq_epi32(alpha, opaque), _mm256_cmpgt_epi32(alpha, settling));
            h |= std::uint64_t{static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(up)))} << (8 * i);
            b |= std::uint64_t{static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(in)))} << (8 * i);
        }
        high[x / 64] = h;
        below[x / 64] = b;
    }
    if (x < width)
        SettleMasks(row + 4 * x, width - x, high + x / 64, below + x / 64);
}
#endif

// Settles row y: `below` its pixels from kHoleOpaque to 254, `above`, `high` and `under` the
// pixels from kHoleLow up of the rows y - 1, y, y + 1 (null beyond the image: all set). `words`
// words of 64 pixels.
void SettleRow(std::uint8_t* row, const std::uint64_t* below, const std::uint64_t* above, const std::uint64_t* high,
               const std::uint64_t* under, int words)
{
    const auto rows = [&](int w) {
        return (above ? above[w] : ~std::uint64_t{0}) & high[w] & (under ? under[w] : ~std::uint64_t{0});
    };
    std::uint64_t previous = ~std::uint64_t{0}; // left of the image counts as subject
    std::uint64_t current = rows(0);
    for (int w = 0; w < words; ++w) {
        const std::uint64_t next = w + 1 < words ? rows(w + 1) : ~std::uint64_t{0};
        const std::uint64_t all = current & (current << 1 | previous >> 63) & (current >> 1 | next << 63);
        for (std::uint64_t settled = below[w] & all; settled != 0; settled &= settled - 1)
            row[4 * (w * 64 + std::countr_zero(settled)) + 3] = 255;
        previous = current;
        current = next;
    }
}

struct HoleScans {
    bool (*bits)(const std::uint8_t*, int, std::int32_t, std::uint64_t*, std::int32_t*);
    bool (*opaque)(const std::uint8_t*, int);
    void (*settle)(const std::uint8_t*, int, std::uint64_t*, std::uint64_t*);
};

HoleScans ChooseHoleScans()
{
#if defined(__GNUC__) && defined(__x86_64__)
    if (HasAvx2())
        return {&HoleRangeBitsAvx2, &AllOpaqueAvx2, &SettleMasksAvx2};
#endif
    return {&HoleRangeBits, &AllOpaque, &SettleMasks};
}

// The first pixel from x on whose bit is `set` (bits past the row's end are clear), or width.
int NextBit(const std::uint64_t* bits, int x, int width, bool set)
{
    const int words = (width + 63) / 64;
    int w = x / 64;
    if (w >= words)
        return width;
    const std::uint64_t flip = set ? 0 : ~std::uint64_t{0};
    std::uint64_t word = (bits[w] ^ flip) & (~std::uint64_t{0} << (x % 64));
    while (word == 0) {
        if (++w >= words)
            return width;
        word = bits[w] ^ flip;
    }
    return std::min(width, w * 64 + std::countr_zero(word));
}

// After row y is keyed: the pixels of its runs in the hole range, at most `reach` long, that are
// speckles or have the colour of an opaque pixel at an end of their run, with the colours they had
// before unmixing (C = B + alpha (F - B), B taken at one end of the run: the plate hardly changes
// over a run).
// Also the pixels that are a subject colour with spill on it (see kFitShare).
// `spanOf` gives the span of each pixel (the same on every row).
void CollectHoleRuns(const std::uint8_t* row, const std::uint64_t* bits, int width, int y,
                     const PlateSpan* spans, const std::int32_t* spanOf, int reach, int speckle,
                     const SubjectCells& subjects, const std::int32_t* nearestWarm, std::vector<HoleCandidate>& out)
{
    const std::size_t fineRow = static_cast<std::size_t>(y / subjects.fine) * subjects.fw;
    // The plate's colour at pixel i, and its D.
    const auto plateAt = [&](int i, float* b) {
        const PlateSpan& plate = spans[spanOf[i]];
        const float t = float(i) + 0.5f - plate.left;
        for (int k = 0; k < 3; ++k)
            b[k] = plate.start[PlaneColor0 + k] + t * plate.step[PlaneColor0 + k];
        return 1.0f / (plate.start[PlaneInverseD] + t * plate.step[PlaneInverseD]);
    };
    const auto photographed = [&](int i, const float* b, float* c) {
        const std::uint8_t* p = row + 4 * i;
        const float a = float(p[3]) * (1.0f / 255.0f);
        for (int k = 0; k < 3; ++k)
            c[k] = std::min(255.0f, std::max(0.0f, b[k] + a * (float(p[k]) - b[k])));
    };
    const auto opaque = [](const float* c) {
        std::uint32_t colour = 255u << 24;
        for (int k = 0; k < 3; ++k)
            colour |= static_cast<std::uint32_t>(static_cast<int>(c[k] + 0.5f)) << (8 * k);
        return colour;
    };
    // The lines to judge pixels against, from the plate to subject colours: that of the fine cell
    // of a pixel, made again (with the plate there) when a pixel lies in another fine cell, and
    // those of the opaque ends of its run, made once a run. Beside a warm subject, a mix of it
    // with the backdrop reads as opaque too: such a colour is no subject colour to judge by.
    SpillLine lines[3]; // two of the run's ends, one of the cell
    int endLines = 0;
    int cellLines = 0;
    int linesCell = -1;
    float plate[3];
    float backdropD = 0.0f;
    float warmColour[3];
    bool warm = false;
    const auto add = [&](const float* f, int at) {
        const KeyChannels& ch = subjects.ch;
        if (warm && f[ch.key] > warmColour[ch.key] &&
            ReadLine(f, plate, warmColour, ch.key, ch.other1, ch.other2).off < kOnLine)
            return false;
        lines[at] = SpillLine(plate, f, backdropD, subjects);
        return true;
    };
    const auto moveTo = [&](int i) {
        linesCell = subjects.column[i];
        backdropD = plateAt(i, plate);
        const std::int32_t nearest = nearestWarm[linesCell];
        warm = nearest >= 0;
        for (int k = 0; k < 3 && warm; ++k)
            warmColour[k] = subjects.cells[nearest].c[k];
        const std::size_t cell = fineRow + static_cast<std::size_t>(linesCell);
        cellLines = 0;
        if (subjects.opaque[cell]) {
            const std::uint8_t* bytes = subjects.cells[cell].c;
            const float f[3] = {float(bytes[0]), float(bytes[1]), float(bytes[2])};
            cellLines = add(f, 2);
        }
    };
    // A new run: its ends' lines, against the plate at its first pixel.
    const auto startRun = [&](int begin, const float (*ends)[3], int endCount) {
        if (subjects.column[begin] != linesCell)
            moveTo(begin);
        endLines = 0;
        for (int e = 0; e < endCount; ++e)
            if (add(ends[e], endLines))
                ++endLines;
    };
    // Whether pixel i of the current run (photographed colour into c) is a subject colour with
    // spill on it.
    const auto spilled = [&](int i, float* c) {
        if (subjects.column[i] != linesCell)
            moveTo(i);
        photographed(i, plate, c);
        for (int n = 0; n < endLines; ++n)
            if (lines[n].Fits(c))
                return true;
        return cellLines > 0 && lines[2].Fits(c);
    };
    // The photographed colours of the opaque ends of the run [begin, end): in `ends` one after the
    // other, and by side (0 left, 1 right) in `sides` with the plate at each in `plates` (zero to
    // start with: the compiler cannot see that a run's opaque ends always set them).
    float sides[2][3];
    float plates[2][3] = {};
    const auto endColours = [&](int begin, int end, float (*ends)[3]) {
        int n = 0;
        for (int side = 0; side < 2; ++side) {
            const int at = side == 0 ? begin - 1 : end;
            if (at >= 0 && at < width && row[4 * at + 3] >= kHoleOpaque) {
                plateAt(at, plates[side]);
                photographed(at, plates[side], sides[side]);
                std::copy_n(sides[side], 3, ends[n++]);
            }
        }
        return n;
    };
    int x = 0;
    while ((x = NextBit(bits, x, width, true)) < width) {
        const int begin = x;
        x = NextBit(bits, x, width, false);
        const bool left = begin > 0 && row[4 * (begin - 1) + 3] >= kHoleOpaque;
        const bool right = x < width && row[4 * x + 3] >= kHoleOpaque;
        const int length = x - begin;
        // Without an opaque end within reach a run is no part of the subject to judge by.
        if (!(left || right) || length > reach)
            continue;
        float ends[2][3];
        startRun(begin, ends, endColours(begin, x, ends));
        if (left && right && length <= speckle) {
            float b[3];
            plateAt(begin, b);
            for (int i = begin; i < x; ++i) {
                float c[3];
                if (spilled(i, c)) {
                    out.push_back({i, y, opaque(c), 0});
                    continue;
                }
                photographed(i, b, c);
                out.push_back({i, y, opaque(c), kWalkUp | kWalkDown});
            }
            continue;
        }
        // Per end: its colour, the largest tolerance and the tolerance per level of alpha below it.
        // The plate is the last end's (a run has one at least).
        float b[3] = {0.0f, 0.0f, 0.0f}, most[2] = {-1.0f, -1.0f}, perLevel[2] = {0.0f, 0.0f};
        int endAlpha[2] = {0, 0};
        for (int e = 0; e < 2; ++e) {
            if (!(e == 0 ? left : right))
                continue;
            const int at = e == 0 ? begin - 1 : x;
            std::copy_n(plates[e], 3, b);
            std::copy_n(sides[e], 3, ends[e]);
            float away = 0.0f;
            for (int k = 0; k < 3; ++k)
                away += (ends[e][k] - b[k]) * (ends[e][k] - b[k]);
            away = std::sqrt(away);
            endAlpha[e] = row[4 * at + 3];
            most[e] = std::max(kHoleColourFloor, kHoleColourShare * away);
            perLevel[e] = kHoleMixShare * away / float(endAlpha[e]);
        }
        for (int i = begin; i < x; ++i) {
            float c[3];
            photographed(i, b, c);
            bool same = false;
            for (int e = 0; e < 2 && !same; ++e) {
                const float tolerance = std::min(most[e], perLevel[e] * float(endAlpha[e] - row[4 * i + 3]));
                float apart = 0.0f;
                for (int k = 0; k < 3; ++k)
                    apart += (c[k] - ends[e][k]) * (c[k] - ends[e][k]);
                same = tolerance > 0.0f && apart <= tolerance * tolerance;
            }
            if (same || spilled(i, c))
                out.push_back({i, y, opaque(c), 0, nearestWarm[subjects.column[i]] >= 0});
        }
    }
}

// Whether the nearest pixel out of the hole range in column x from row y + step on is opaque and
// within `reach` rows whose source pixels are all opaque.
bool OpaqueAlongColumn(const ImageView& image, int x, int y, int step, int reach, const std::uint8_t* opaqueRows)
{
    for (int yy = y + step; yy >= 0 && yy < image.height && std::abs(yy - y) <= reach; yy += step) {
        if (!opaqueRows[yy])
            return false;
        const int alpha = image.Pixel(x, yy)[3];
        if (alpha >= kHoleOpaque)
            return true;
        if (alpha < kHoleLow)
            return false;
    }
    return false;
}

// A run is judged along its row, so where a translucent warm subject (a flame's rim, sheer orange
// fabric) keys just below opaque beside an opaque part of it, single rows would fill while the rows
// above and below keep their partial alpha: a matte of one-row streaks. A pixel of a run beside a
// warm subject therefore fills only when the pixel above or the one below it is opaque as keyed,
// fills too, or lies beyond the frame: a hole one row tall in opaque subject still fills, a streak
// across a translucent rim does not. Other candidates decide as before (cloth beside its shadow
// keys bands of the hole range whose neighbours are no opaque pixels either).
// Marks: a bit a pixel, `words` words a row, set for a band's candidates that fill (MarkHoles), read
// once every band is marked (KeepRowsTogether), cleared as the band fills (ClearHoleMarks): they
// are clear between keys, and only the candidates' rows are touched.
void MarkHoles(const std::vector<HoleCandidate>& holes, int words, std::uint64_t* marks)
{
    for (const HoleCandidate& hole : holes)
        if (hole.colour != 0)
            marks[static_cast<std::size_t>(hole.y) * words + hole.x / 64] |= std::uint64_t{1} << (hole.x % 64);
}

void KeepRowsTogether(const ImageView& image, std::vector<HoleCandidate>& holes, int words, const std::uint64_t* marks)
{
    const auto holds = [&](int x, int y) {
        return y < 0 || y >= image.height || image.Pixel(x, y)[3] >= kHoleOpaque ||
               (marks[static_cast<std::size_t>(y) * words + x / 64] >> (x % 64) & 1) != 0;
    };
    for (HoleCandidate& hole : holes)
        if (hole.column && hole.colour != 0 && !holds(hole.x, hole.y - 1) && !holds(hole.x, hole.y + 1))
            hole.colour = 0;
}

void ClearHoleMarks(const std::vector<HoleCandidate>& holes, int words, std::uint64_t* marks)
{
    for (const HoleCandidate& hole : holes)
        marks[static_cast<std::size_t>(hole.y) * words + hole.x / 64] = 0;
}

// Detail from light where the colour is coarse. A JPEG keeps its colour (chroma) at half the
// resolution of its light (luma) and quantizes it in blocks of 16 x 16 pixels, often down to one
// flat value a block. D, a difference of colour channels, holds no luma at all, so there the key
// reads a block's mean mix in every pixel of it: a strand one pixel wide has its D spread over
// about four pixels at a third of its strength or less, the gaps of lace and between twigs key at
// the threads' mean cover, and a veil or glass whose cover changes slowly keys in steps at the
// blocks' edges (bands along the rows of blocks where the cover changes down the frame, along
// columns where it changes across), or not at all where a block's D falls just short of a seed.
// Where the frame's chroma is coarse (see CoarseColour), the luma places the cover instead: a
// pixel mixing subject F and backdrop B has luma Y = Y(B) + alpha (Y(F) - Y(B)), so with one
// subject colour in a window alpha = (Y - Y(B)) / c, where the subject's contrast c = Y(F) - Y(B)
// is the window's sum of Y - Y(B) over its sum of cover (CoverByLight). The cover of the window
// stays as the colour says; where in the window it lies comes from the luma. In two steps, each
// with the light of a row from LightRowInline:
// 1. Before the key, along a row (LightAlongRowInline): D's departure from the backdrop, in shares
//    of the backdrop's D, handed out again within kRowReach pixels either side, so that strands
//    are keyed, seeded and smoothed at their own pixels.
// 2. After the key, in a window about a block wide (DetailFromLight), on alpha: a pixel keyed
//    below opaque takes the alpha its luma gives (pixels keyed 0 add no luma: they may be subject
//    the key missed). How far the window is trusted:
//    - its mean contrast must stand kLightTrust sigmas of the backdrop's luma noise clear of the
//      backdrop (fully at twice that), and that noise over c, the noise it puts into alpha, must
//      stay within kLightPrecision (fully; not at all from twice that): a faint shadow the key
//      left has too little contrast to share out;
//    - it must hold one subject colour, as far as its solid pixels tell (light and dark strands
//      together share no one contrast): their luma's variance within (kOneColour mean)^2 (fully;
//      not at all from 4 times that);
//    - a pixel beyond the backdrop's luma on the other side by more than kOtherSide of c is
//      another subject colour, and keeps its alpha.
//    A pixel's share is no less than its photographed luma allows a subject within white and
//    black (see kLeastCover). A pixel keyed opaque stays opaque (shading across an opaque subject
//    is no mix). One keyed below kLightRaise rises only to kLightRaise and above, clear of the noise, and where no solid
//    pixel is in its window: beside solid subject the backdrop's luma carries the subject's
//    compression ringing and halo. A hole candidate that light reads as backdrop is backdrop
//    between threads (see WriteHolesAndLight).
// The first step's own conditions are with its constants (kRowReach).
constexpr double kLightReach = 8.0; // full-resolution pixels either side
constexpr float kLightRaise = 0.1f;
constexpr float kLightTrust = 4.0f;
constexpr float kOtherSide = 0.25f;
constexpr float kLightPrecision = 0.03f;
constexpr int kSolid = 192; // alpha of a solid pixel, which tells its subject colour's own contrast
constexpr std::int32_t kSolidCount = 8;
constexpr float kOneColour = 0.25f;
constexpr std::int32_t kLeastCover = 51; // a fifth of opaque

// The pixels of a band that light may change, as runs [x0, x1) of a row with their new pixels
// (the pixels whose alpha stays keep their bytes) from `offset` on in `pixels`, in pixel order.
struct LightRun {
    std::int32_t y;
    std::int32_t x0, x1;
    std::size_t offset;
};
struct LightRuns {
    std::vector<LightRun> runs;
    std::vector<std::uint32_t> pixels;
};

// Pixels of a row that light may change come in chunks of kLightChunk; a band of rows keeps its
// sums only over the chunks where some row of it, or of the rows within reach, is partly covered.
constexpr int kLightChunk = 64;

// What one thread needs for DetailFromLight: rows of the window in a ring (alpha, and light: the
// photographed luma above the plate's, in 256ths of a level, and the plate's luma), their column
// sums (padded by the reach on either side), the window sums of a row and the alpha light gives a
// row.
struct LightScratch {
    std::vector<std::uint8_t> alpha;
    std::vector<std::int32_t> light;
    std::vector<std::int32_t> columns; // kLightSums planes of width + 2 reach values
    std::vector<std::int32_t> window;  // kLightSums planes of width values
    std::vector<std::int32_t> runs;    // SharedRowInline's room
    std::vector<float> plateLuma;
    std::vector<float> plateColour; // three planes of width values
    std::vector<std::uint16_t> photoLuma; // the photographed luma along a row
    std::vector<std::uint8_t> shared;
    std::vector<std::uint8_t> chunks; // per kLightChunk pixels of a row: whether light may change one
    std::vector<std::uint8_t> covered; // per chunk: whether the band needs its sums
    std::vector<std::pair<int, int>> ranges; // the band's runs [x0, x1) of such chunks
    std::vector<ColourSpan> spans; // a row's plate spans for each row of the ring
    std::vector<int> spanCounts;
    std::vector<float> cellRow; // a row of the plate's colour cells, interpolated, and its slopes
    std::vector<float> slopes;
    // The first step's room (see RowLightRoom; `light` and `alpha` above are the second's ring).
    std::vector<std::uint8_t> rowAlpha;
    std::vector<std::int32_t> rowLight;
    std::vector<float> rowCover, rowInverse, rowGate, rowLow, rowSpan;
};

// Sums over the window's pixels: alpha, light where alpha is above 0, and over solid pixels their
// count, the sum of their light in levels and of its squares.
enum LightSum { LightAlpha, LightLight, LightSolid, LightSolidSum, LightSolidSquares, kLightSums };

// Plane `plane` of the plate along pixels [x0, x1) of a row, from its spans.
template <int Planes>
[[gnu::always_inline]] inline void PlaneAlongRowInline(const PlateSpanOf<Planes>* spans, int count, int plane, int x0,
                                                       int x1, float* __restrict out)
{
    for (int s = FirstSpanOf(spans, count, x0); s < count && spans[s].x0 < x1; ++s) {
        const PlateSpanOf<Planes>& p = spans[s];
        const float start = p.start[plane];
        const float step = p.step[plane];
        for (int x = std::max(x0, p.x0); x < std::min(x1, p.x1); ++x)
            out[x] = start + (float(x) + 0.5f - p.left) * step;
    }
}

// The plate's luma (256ths of a level) of pixels [x0, x1) of a row from its spans (the key's or
// the colour's alone). Green is byte 1 in either channel order; red and blue are added as a pair
// before it, so that either order gives the same sums.
template <int Planes>
[[gnu::always_inline]] inline void PlateLumaRowInline(const PlateSpanOf<Planes>* spans, int count,
                                                      const LumaWeights& luma, int x0, int x1, float* __restrict out)
{
    const auto of = [&luma](const float* c) {
        return float(luma.w[1]) * c[PlaneColor1] +
               (float(luma.w[0]) * c[PlaneColor0] + float(luma.w[2]) * c[PlaneColor2]);
    };
    for (int s = FirstSpanOf(spans, count, x0); s < count && spans[s].x0 < x1; ++s) {
        const PlateSpanOf<Planes>& plate = spans[s];
        const float start = of(plate.start);
        const float step = of(plate.step);
        for (int x = std::max(x0, plate.x0); x < std::min(x1, plate.x1); ++x)
            out[x] = start + (float(x) + 0.5f - plate.left) * step;
    }
}

// Marks the chunks (see kLightChunk) of a keyed row that hold a pixel between 0 and opaque.
[[gnu::always_inline]] inline void PartlyCoveredChunksInline(const std::uint8_t* __restrict keyed, int width,
                                                             std::uint8_t* __restrict chunks)
{
    for (int x0 = 0, c = 0; x0 < width; x0 += kLightChunk, ++c) {
        const int x1 = std::min(width, x0 + kLightChunk);
        std::uint32_t any = 0;
        for (int x = x0; x < x1; ++x)
            any |= static_cast<std::uint32_t>((LoadPixel(keyed + 4 * x) >> 24) - 1u < 254u);
        chunks[c] |= static_cast<std::uint8_t>(any != 0);
    }
}

// The luma of a photographed row, in 256ths of a level.
[[gnu::always_inline]] inline void PhotoLumaRowInline(const std::uint8_t* __restrict row, int width,
                                                      const LumaWeights& luma, std::uint16_t* __restrict out)
{
    for (int x = 0; x < width; ++x) {
        const std::uint32_t v = LoadPixel(row + 4 * x);
        out[x] = static_cast<std::uint16_t>(luma.w[0] * static_cast<std::int32_t>(v & 255u) +
                                            luma.w[1] * static_cast<std::int32_t>((v >> 8) & 255u) +
                                            luma.w[2] * static_cast<std::int32_t>((v >> 16) & 255u));
    }
}

// A keyed row's alpha and light (see LightScratch): the photographed colour C = B + alpha (F - B)
// has luma Y(B) + alpha (Y(F) - Y(B)), and where alpha is 0 the pixel holds C itself (so does
// every pixel of a photographed row, opaque, before the key).
[[gnu::always_inline]] inline void LightRowInline(const std::uint8_t* __restrict keyed, const float* __restrict plate,
                                                  int width, const LumaWeights& luma, std::uint8_t* __restrict alpha,
                                                  std::int32_t* __restrict light)
{
    for (int x = 0; x < width; ++x) {
        const std::uint32_t v = LoadPixel(keyed + 4 * x);
        const std::int32_t a = static_cast<std::int32_t>(v >> 24);
        const std::int32_t y = luma.w[0] * static_cast<std::int32_t>(v & 255u) +
                               luma.w[1] * static_cast<std::int32_t>((v >> 8) & 255u) +
                               luma.w[2] * static_cast<std::int32_t>((v >> 16) & 255u);
        const float share = a == 0 ? 1.0f : float(a) * (1.0f / 255.0f);
        // Rounded through a positive offset: |light| stays below 65536.
        light[x] = static_cast<std::int32_t>((float(y) - plate[x]) * share + 65536.5f) - 65536;
        alpha[x] = static_cast<std::uint8_t>(a);
    }
}

// A pixel's share of a window's cover, by its own light against the window's (see above).
[[gnu::always_inline]] inline float CoverByLight(float cover, float own, float light) { return cover * own / light; }

// The first step (along a row, before the key) trusts a window only where
// - it holds some backdrop (inside a subject, luma texture is not cover): its least share of
//   subject below kRowBackdrop, fully; none from twice that;
// - its share of subject stands clear of a line's gate (PlaneLineGate);
// - some pixel of it departs `floor` levels from the backdrop's luma, kRowFloor or kLightTrust
//   sigmas of the backdrop's luma noise if more (a JPEG's blocks move the luma of plain backdrop
//   by a level or two, a noisy photograph's grain further): none below, fully from twice that;
// - the contrast of its subject, |c|, stands kRowContrast from the backdrop's (else the ratio is
//   noise): none below half, fully from there;
// - and the light's departure is gathered above the window's floor (kRowPeaked of it: none below,
//   fully from twice): light that varies across the backdrop, which the plate follows only
//   roughly, departs evenly, and handing the plate's error out by it (or a JPEG block's colour by
//   its luma) would gather them into specks;
// - no pixel of it departs the other way by c (fully only where none departs the other way).
// A pixel takes at most kRowGather times the window's highest share. A strand lying along the row
// has no departure across it in the window and keeps its D; a dark strand over a backdrop fallen
// off to its own luma has none either.
// The key starts alpha a few noise sigmas of D below the backdrop (PlaneLow), and in a cell among
// hair those sigmas are mostly the strands' own colour spread by the blocks, several times the
// backdrop's noise: a strand's pixel handed its share here still keyed at half of it or less, and
// the fainter ones not at all. Where a pixel's own light departs kRowRelief floors from the
// backdrop's (fully a floor further), its share is no noise: it is handed that start as well, so
// that it keys at its share as if alpha started at the backdrop.
constexpr int kRowReach = 2;
constexpr float kRowBackdrop = 0.3f;
constexpr float kRowFloor = 3.0f;    // levels
constexpr float kRowContrast = 12.0f; // levels
constexpr float kRowGather = 3.0f;
constexpr float kRowPeaked = 0.3f;
constexpr float kRowRelief = 2.0f;
// A window holding a solid pixel (cover from kRowSolid) whose light falls short of its cover by
// kRowOneColour (fully; not at all from twice that) holds two subject colours; see
// LightAlongRowInline.
constexpr float kRowSolid = 0.75f;
constexpr float kRowOneColour = 0.4f;

// LightAlongRowInline's room: the plate's luma, the alpha and light of the row (the light with
// kRowReach values beyond either end), D's departure (`cover`, padded alike), the plate's 1 / D,
// a line's gate, where alpha starts and the slope to its opaque end (PlaneLow, PlaneSpan); apart,
// so that their loops vectorise.
struct RowLightRoom {
    float* plateLuma;
    std::uint8_t* alpha;
    std::int32_t* light;
    float* cover;
    float* inverse;
    float* gate;
    float* low;
    float* span;
};

// The first step's room in `s` for rows `width` wide.
RowLightRoom RoomAlongRow(LightScratch& s, int width)
{
    const std::size_t w = static_cast<std::size_t>(width);
    s.plateLuma.resize(w);
    s.rowAlpha.resize(w);
    s.rowLight.resize(w + 2 * kRowReach);
    s.rowCover.resize(w + 2 * kRowReach);
    s.rowInverse.resize(w);
    s.rowGate.resize(w);
    s.rowLow.resize(w);
    s.rowSpan.resize(w);
    return {s.plateLuma.data(),  s.rowAlpha.data(), s.rowLight.data() + kRowReach, s.rowCover.data() + kRowReach,
            s.rowInverse.data(), s.rowGate.data(),  s.rowLow.data(),                s.rowSpan.data()};
}

// D of a photographed row (d[0, width)) refined by its light as the first step says, against the
// row's plate spans.
[[gnu::always_inline]] inline void LightAlongRowInline(const std::uint8_t* __restrict row, int width,
                                                       const PlateSpan* spans, int count, const LumaWeights& luma,
                                                       float floor, float* __restrict d, const RowLightRoom& room)
{
    float* __restrict cover = room.cover;
    const std::int32_t* __restrict light = room.light;
    float* __restrict inverse = room.inverse;
    float* __restrict gate = room.gate;
    float* __restrict low = room.low;
    float* __restrict span = room.span;
    PlateLumaRowInline(spans, count, luma, 0, width, room.plateLuma);
    LightRowInline(row, room.plateLuma, width, luma, room.alpha, room.light);
    // Beyond the row: plain backdrop.
    for (int k = 1; k <= kRowReach; ++k) {
        cover[-k] = cover[width - 1 + k] = 0.0f;
        room.light[-k] = room.light[width - 1 + k] = 0;
    }
    for (int s = 0; s < count; ++s) {
        const PlateSpan plate = spans[s];
        for (int x = plate.x0; x < plate.x1; ++x) {
            const float t = float(x) + 0.5f - plate.left;
            const float inverseD = plate.start[PlaneInverseD] + t * plate.step[PlaneInverseD];
            inverse[x] = inverseD;
            gate[x] = plate.start[PlaneLineGate] + t * plate.step[PlaneLineGate];
            cover[x] = 1.0f - d[x] * inverseD;
        }
    }
    // By value: std::min and std::max return references, which the vectoriser takes for addresses.
    const auto Larger = [](float a, float b) { return a < b ? b : a; };
    const auto Smaller = [](float a, float b) { return b < a ? b : a; };
    const float inverseFloor = 1.0f / floor;
    // The lambdas are inlined by force: called out of line, they lose the build's instructions (a
    // lambda is no target function).
    const auto windows = [&](int x0, int x1) __attribute__((always_inline)) {
        for (int x = x0; x < x1; ++x) {
            // The window, in loops of a fixed count, unrolled, so that the loop over x vectorises.
            constexpr int n = 2 * kRowReach + 1;
            float ew[n], lw[n];
#pragma GCC unroll 16
            for (int k = 0; k < n; ++k) {
                ew[k] = cover[x - kRowReach + k];
                lw[k] = float(light[x - kRowReach + k]) * (1.0f / 256.0f);
            }
            float mass = ew[0], lightSum = lw[0], most = ew[0], least = ew[0], peak = std::abs(lw[0]);
#pragma GCC unroll 16
            for (int k = 1; k < n; ++k) {
                mass += ew[k];
                lightSum += lw[k];
                most = Larger(most, ew[k]);
                least = Smaller(least, ew[k]);
                peak = Larger(peak, std::abs(lw[k]));
            }
            const float magnitude = Larger(std::abs(lightSum), 1.0e-3f);
            const float open = Smaller(1.0f, Larger(0.0f, (2.0f * kRowBackdrop - least) * (1.0f / kRowBackdrop)));
            const float clear = Smaller(1.0f, Larger(0.0f, mass / gate[x] - 1.0f));
            const float visible = Smaller(1.0f, Larger(0.0f, (peak - floor) * inverseFloor));
            const float contrast =
                Smaller(1.0f, Larger(0.0f, (magnitude - 0.5f * kRowContrast * mass) * (2.0f / kRowContrast) /
                                               Larger(mass, 1.0e-3f)));
            const float sign = lightSum < 0.0f ? -1.0f : 1.0f;
            float even = lw[0] * sign;
#pragma GCC unroll 16
            for (int k = 1; k < n; ++k)
                even = Smaller(even, lw[k] * sign);
            const float gathered = 1.0f - float(2 * kRowReach + 1) * Larger(even, 0.0f) / magnitude;
            const float peaked = Smaller(1.0f, Larger(0.0f, (gathered - kRowPeaked) * (1.0f / kRowPeaked)));
            // Light on the other side of the backdrop's (another subject colour, or a plate a little
            // off the backdrop beside a soft edge) is no share of this subject: none from c.
            const float across = Larger(0.0f, -even) * mass / magnitude;
            const float oneSide = Larger(0.0f, 1.0f - across);
            const float handed = Smaller(Smaller(Larger(mass, 0.0f), kRowGather * Larger(0.0f, most)),
                                         Larger(0.0f, CoverByLight(mass, lw[kRowReach], sign * magnitude)));
            // A clear departure of the pixel's own light: the start of alpha handed too, so that
            // the key reads handed / high (alpha is 1 at high = low + 1 / span, see KeyRow).
            const float own = Smaller(1.0f, Larger(0.0f, (std::abs(lw[kRowReach]) - kRowRelief * floor) * inverseFloor));
            const float high = low[x] + 1.0f / span[x];
            const float relief = own * low[x] * Larger(0.0f, 1.0f - handed / high);
            // A solid pixel whose light falls well short of its cover is another subject colour,
            // with a luma near the backdrop's (dark hair before a dark blue backdrop, beside a white
            // veil): its cover is no share of this subject. Handed on, it made the veil's pixels
            // beside the hair opaque, and the hole runs carried that colour along whole rows of the
            // veil. Such a window raises no pixel and lowers no solid one; it still lowers the
            // backdrop's pixels beside the hair, which the colour's blocks spilled it onto.
            const float perLight = mass / magnitude * sign;
            float beyond = 0.0f;
#pragma GCC unroll 16
            for (int k = 0; k < n; ++k)
                beyond = Larger(beyond, (ew[k] >= kRowSolid ? 1.0f : 0.0f) * (ew[k] - lw[k] * perLight));
            const float oneColour = Smaller(1.0f, Larger(0.0f, (2.0f * kRowOneColour - beyond) * (1.0f / kRowOneColour)));
            const float raises = handed + relief > ew[kRowReach] ? 1.0f : 0.0f;
            const float held = Larger(raises, ew[kRowReach] >= kRowSolid ? 1.0f : 0.0f);
            const float weight =
                open * clear * visible * contrast * peaked * oneSide * Larger(oneColour, 1.0f - held);
            // The backdrop's D is divided out only here, where the window is visited.
            d[x] -= weight * (handed - ew[kRowReach] + relief) * (1.0f / inverse[x]);
        }
    };
    // The windows of a run, with the planes only they read.
    const auto visit = [&](int x0, int x1) __attribute__((always_inline)) {
        PlaneAlongRowInline(spans, count, PlaneLow, x0, x1, low);
        PlaneAlongRowInline(spans, count, PlaneSpan, x0, x1, span);
        windows(x0, x1);
    };
    // Only runs of chunks where some window may be trusted at all: with light beyond the floor and
    // cover below twice kRowBackdrop within reach (elsewhere `visible` or `open` is 0, and D stays
    // as it is). Most of a frame is plain backdrop or solid subject.
    int run = -1;
    for (int x0 = 0; x0 < width; x0 += kLightChunk) {
        const int x1 = std::min(width, x0 + kLightChunk);
        // Integer reductions, which vectorise (|light| / 256 is exact in a float).
        std::int32_t peak = 0;
        std::int32_t open = 0;
        for (int x = x0 - kRowReach; x < x1 + kRowReach; ++x) {
            peak = std::max(peak, std::abs(light[x]));
            open |= static_cast<std::int32_t>(cover[x] < 2.0f * kRowBackdrop);
        }
        const bool active = float(peak) * (1.0f / 256.0f) > floor && open != 0;
        if (active && run < 0)
            run = x0;
        if (!active && run >= 0) {
            visit(run, x0);
            run = -1;
        }
    }
    if (run >= 0)
        visit(run, width);
}

// Adds a row of the ring to the column sums (Sign 1) or takes it out (-1); `columns` points at
// column 0 of planes `stride` apart.
template <int Sign>
[[gnu::always_inline]] inline void LightColumnsInline(const std::uint8_t* __restrict alpha,
                                                      const std::int32_t* __restrict light, int width,
                                                      std::size_t stride, std::int32_t* __restrict columns)
{
    std::int32_t* __restrict sumAlpha = columns;
    std::int32_t* __restrict sumLight = columns + stride;
    std::int32_t* __restrict solid = columns + 2 * stride;
    std::int32_t* __restrict solidSum = columns + 3 * stride;
    std::int32_t* __restrict solidSquares = columns + 4 * stride;
    for (int x = 0; x < width; ++x) {
        const std::int32_t a = alpha[x];
        const std::int32_t seen = -static_cast<std::int32_t>(a != 0);
        const std::int32_t isSolid = -static_cast<std::int32_t>(a >= kSolid);
        const std::int32_t levels = light[x] >> 8;
        sumAlpha[x] += Sign * a;
        sumLight[x] += Sign * (light[x] & seen);
        solid[x] += Sign * (isSolid & 1);
        solidSum[x] += Sign * (levels & isSolid);
        solidSquares[x] += Sign * ((levels * levels) & isSolid);
    }
}

// The rules of DetailFromLight for one row.
struct LightRule {
    int width, reach, rows; // rows: of the window that lie in the image
    float trusted;          // kLightTrust sigmas of luma noise, in levels
};

// Per chunk of a row (see kLightChunk), whether it holds a pixel keyed between 0 and opaque, or
// keyed 0 with light at least `least` (256ths) either way.
[[gnu::always_inline]] inline void LightChunksInline(const std::uint8_t* __restrict alpha,
                                                     const std::int32_t* __restrict light, int width,
                                                     std::int32_t least, std::uint8_t* __restrict chunks)
{
    for (int x0 = 0, c = 0; x0 < width; x0 += kLightChunk, ++c) {
        const int x1 = std::min(width, x0 + kLightChunk);
        std::int32_t any = 0;
        for (int x = x0; x < x1; ++x) {
            const std::int32_t a = alpha[x];
            const std::int32_t l = std::max(light[x], -light[x]);
            any |= static_cast<std::int32_t>(static_cast<std::uint32_t>(a - 1) < 254u) | ((a == 0) & (l >= least));
        }
        chunks[c] = static_cast<std::uint8_t>(any != 0);
    }
}

// The alpha light gives each pixel [x0, x1) of a row (its own where nothing changes), from the
// row's alpha and light and the column sums; whether any pixel changes. `runs` holds
// 2 (x1 - x0 + 2 reach + 1) values.
[[gnu::always_inline]] inline bool SharedRowInline(const std::uint8_t* __restrict alpha,
                                                   const std::int32_t* __restrict light,
                                                   const std::uint16_t* __restrict photo,
                                                   const float* __restrict plate,
                                                   const std::int32_t* __restrict columns, std::size_t stride,
                                                   const LightRule& rule, int x0, int x1,
                                                   std::int32_t* __restrict window, std::int32_t* __restrict runs,
                                                   std::uint8_t* __restrict shared)
{
    const int width = rule.width;
    const std::size_t plane = static_cast<std::size_t>(width);
    // The window's sums: columns [x - reach, x + reach], the padding beyond the image being 0. The
    // 2 reach + 1 columns are added as runs of 1, 2, 4, ... columns, each made of two of the one
    // before, so that a window costs a few passes whatever its width.
    const int length = 2 * rule.reach + 1;
    const int extent = x1 - x0 + length;
    for (int k = 0; k < kLightSums; ++k) {
        const std::int32_t* __restrict in = columns + k * stride + x0;
        std::int32_t* __restrict out = window + k * plane + x0;
        std::int32_t* __restrict run = runs;                 // sums of `width` columns from each
        std::int32_t* __restrict next = runs + extent;
        for (int x = 0; x < extent; ++x)
            run[x] = in[x];
        for (int x = 0; x < x1 - x0; ++x)
            out[x] = 0;
        int offset = 0;
        for (int width = 1; width <= length; width *= 2) {
            if (length & width) {
                for (int x = 0; x < x1 - x0; ++x)
                    out[x] += run[x + offset];
                offset += width;
            }
            if (2 * width > length)
                break;
            for (int x = 0; x + width < extent; ++x)
                next[x] = run[x] + run[x + width];
            std::swap(run, next);
        }
    }
    const std::int32_t* __restrict sumAlpha = window;
    const std::int32_t* __restrict sumLight = window + plane;
    const std::int32_t* __restrict solid = window + 2 * plane;
    const std::int32_t* __restrict solidSum = window + 3 * plane;
    const std::int32_t* __restrict solidSquares = window + 4 * plane;
    const int reach = rule.reach;
    const int rows = rule.rows;
    const float trusted = rule.trusted;
    const float inverseTrusted = 1.0f / trusted;
    const float sigma = trusted * (1.0f / kLightTrust);
    std::int32_t changed = 0;
    // Choices as products of floats 0 and 1, magnitudes as maxima, so that the loop vectorises.
    for (int x = x0; x < x1; ++x) {
        const std::int32_t a = alpha[x];
        const std::int32_t columnsIn = std::min(width - 1, x + reach) - std::max(0, x - reach) + 1;
        const float inverseN = 1.0f / float(rows * columnsIn);
        const float meanLight = float(sumLight[x]) * (1.0f / 256.0f) * inverseN;
        const float meanAlpha = float(sumAlpha[x]) * (1.0f / 255.0f) * inverseN;
        const float own = float(light[x]) * (1.0f / 256.0f);
        const float magnitudeLight = std::max(meanLight, -meanLight);
        // One subject colour (fewer than kSolidCount solid pixels say nothing).
        const float count = float(std::max(1, solid[x]));
        const float mean = float(solidSum[x]) / count;
        const float allowed = kOneColour * kOneColour * std::max(1.0f, mean * mean);
        const float spread = (float(solidSquares[x]) / count - mean * mean) / allowed;
        const float oneColour = std::max(std::min(1.0f, std::max(0.0f, (4.0f - spread) * (1.0f / 3.0f))),
                                         float(solid[x] < kSolidCount));
        const float clear = std::min(1.0f, std::max(0.0f, (magnitudeLight - trusted) * inverseTrusted));
        const float otherSide =
            float((own * meanLight < 0.0f) & (std::max(own, -own) * meanAlpha > kOtherSide * magnitudeLight));
        // The noise a pixel's luma puts into its share: sigma over the subject's contrast.
        const float noiseShare = sigma * meanAlpha / std::max(magnitudeLight, 1.0e-6f);
        const float precise = std::min(1.0f, std::max(0.0f, 2.0f - noiseShare * (1.0f / kLightPrecision)));
        const float trust = clear * oneColour * precise * (1.0f - otherSide);
        // No less than the cover that keeps the subject within white (or black, for light below
        // the backdrop's) given the pixel's photographed luma: a white veil the colour's blocks
        // keyed low has its unmixed colours clamped at white, so that its light follows the keyed
        // alpha and the window hands the low blocks back; the photographed luma does not. Only
        // from kLeastCover: a fainter pixel's few levels of light are the compression's ringing
        // and the plate's error as much as cover.
        const float photographed = (float(photo[x]) - plate[x]) * (1.0f / 256.0f);
        const float backdrop = plate[x] * (1.0f / 256.0f);
        const float room = std::max(meanLight > 0.0f ? 255.0f - backdrop : backdrop, 1.0f);
        const float least = float(a >= kLeastCover) * float(photographed * meanLight > 0.0f) *
                            std::max(photographed, -photographed) / room;
        const float share = std::min(
            1.0f, std::max(least, std::max(0.0f, CoverByLight(meanAlpha, own, meanLight + float(meanLight == 0.0f)))));
        const float was = float(a) * (1.0f / 255.0f);
        // Opaque stays opaque; a pixel keyed below kLightRaise rises only as said above.
        const float opaque = a == 255 ? 1.0f : 0.0f;
        const float blocked = std::max(std::max(share < kLightRaise ? 1.0f : 0.0f, std::max(own, -own) < trusted ? 1.0f : 0.0f),
                                       solid[x] > 0 ? 1.0f : 0.0f);
        const float faint = (was < kLightRaise ? 1.0f : 0.0f) * (share > was ? 1.0f : 0.0f) * blocked;
        const float moved = trust * (1.0f - std::max(opaque, faint));
        const std::int32_t result = static_cast<std::int32_t>((was + moved * (share - was)) * 255.0f + 0.5f);
        shared[x] = static_cast<std::uint8_t>(result);
        changed |= result ^ a;
    }
    return changed != 0;
}

// The pixels [x0, x1) of a keyed row with the alpha light gives them (`shared`) into out[0, x1 - x0);
// a pixel whose alpha stays keeps its bytes. Raised,
// a pixel keeps the colour the key unmixed: its photographed colour is the colour block's, with
// the backdrop's share of the block in it, which the key took out. Otherwise its colour is
// unmixed again at its new alpha from the photographed colour, mixed back from the stored one
// against the plate (kept as it is where alpha is 0); `plate` holds the plate's bytes 0..2 in
// three planes of `plane` values.
[[gnu::always_inline]] inline void LightPixelsInline(const std::uint8_t* __restrict keyed,
                                                     const std::uint8_t* __restrict shared,
                                                     const float* __restrict plate, std::size_t plane, int x0, int x1,
                                                     std::uint32_t* __restrict out)
{
    for (int x = x0; x < x1; ++x) {
        const std::uint32_t v = LoadPixel(keyed + 4 * x);
        const std::int32_t a = static_cast<std::int32_t>(v >> 24);
        const std::int32_t byte = shared[x];
        const float share = a == 0 ? 1.0f : float(a) * (1.0f / 255.0f);
        const float inverse = 1.0f / std::max(float(byte) * (1.0f / 255.0f), 1.0f / 255.0f);
        const float keep = byte == 0 ? 1.0f : 0.0f;
        const float wasZero = a == 0 ? 1.0f : 0.0f;
        std::uint32_t colour = 0;
        for (int k = 0; k < 3; ++k) {
            const float b = plate[static_cast<std::size_t>(k) * plane + static_cast<std::size_t>(x)];
            const float stored = float(static_cast<std::int32_t>((v >> (8 * k)) & 255u));
            // Choices as sums of products with 0 and 1, which are exact and vectorise.
            const float c = wasZero * stored + (1.0f - wasZero) * (b + share * (stored - b));
            const float f = std::min(255.0f, std::max(0.0f, b + (c - b) * inverse));
            const float chosen = keep * c + (1.0f - keep) * f;
            colour |= static_cast<std::uint32_t>(static_cast<std::int32_t>(chosen + 0.5f)) << (8 * k);
        }
        const std::uint32_t raised = SelectMask((byte > a) & (a > 0));
        const std::uint32_t kept = SelectMask(byte == a);
        const std::uint32_t made = ((v & 0x00ffffffu & raised) | (colour & ~raised)) | static_cast<std::uint32_t>(byte) << 24;
        out[x - x0] = (v & kept) | (made & ~kept);
    }
}

// The plate's bytes 0..2 of pixels [x0, x1) of a row from its spans, in three planes of `plane`.
[[gnu::always_inline]] inline void PlateColourRowInline(const ColourSpan* spans, int count, int x0, int x1,
                                                        std::size_t plane, float* __restrict out)
{
    for (int k = 0; k < 3; ++k)
        PlaneAlongRowInline(spans, count, PlaneColor0 + k, x0, x1, out + static_cast<std::size_t>(k) * plane);
}

// The row work of DetailFromLight, in each build (see PixelSupport.h).
struct LightRowFunctions {
    void (*plate)(const float*, std::size_t, int, int, int, float, float, const SpanPlace*, int, float*, float*,
                  ColourSpan*);
    void (*plateLuma)(const ColourSpan*, int, const LumaWeights&, int, int, float*);
    void (*partlyCovered)(const std::uint8_t*, int, std::uint8_t*);
    void (*photoLuma)(const std::uint8_t*, int, const LumaWeights&, std::uint16_t*);
    void (*light)(const std::uint8_t*, const float*, int, const LumaWeights&, std::uint8_t*, std::int32_t*);
    void (*add)(const std::uint8_t*, const std::int32_t*, int, std::size_t, std::int32_t*);
    void (*remove)(const std::uint8_t*, const std::int32_t*, int, std::size_t, std::int32_t*);
    void (*chunks)(const std::uint8_t*, const std::int32_t*, int, std::int32_t, std::uint8_t*);
    bool (*shared)(const std::uint8_t*, const std::int32_t*, const std::uint16_t*, const float*, const std::int32_t*,
                   std::size_t, const LightRule&, int, int, std::int32_t*, std::int32_t*, std::uint8_t*);
    void (*plateColour)(const ColourSpan*, int, int, int, std::size_t, float*);
    void (*pixels)(const std::uint8_t*, const std::uint8_t*, const float*, std::size_t, int, int, std::uint32_t*);
    void (*alongRow)(const std::uint8_t*, int, const PlateSpan*, int, const LumaWeights&, float, float*,
                     const RowLightRoom&);
};

#define HX_LIGHT_ROW_BUILD(suffix, target)                                                                         \
    target void ColourPlateRow##suffix(const float* planes, std::size_t cells, int gw, int j0, int j1, float wy,   \
                                       float side, const SpanPlace* places, int count, float* cellRow,             \
                                       float* slopes, ColourSpan* spans)                                           \
    {                                                                                                              \
        PlateRowInline<kColourPlanes>(planes, cells, gw, j0, j1, wy, side, places, count, cellRow, slopes, spans); \
    }                                                                                                              \
    target void PlateLumaRow##suffix(const ColourSpan* spans, int count, const LumaWeights& luma, int x0, int x1,  \
                                     float* out)                                                                   \
    {                                                                                                              \
        PlateLumaRowInline(spans, count, luma, x0, x1, out);                                                       \
    }                                                                                                              \
    target void PartlyCoveredChunks##suffix(const std::uint8_t* keyed, int width, std::uint8_t* chunks)            \
    {                                                                                                              \
        PartlyCoveredChunksInline(keyed, width, chunks);                                                           \
    }                                                                                                              \
    target void PhotoLumaRow##suffix(const std::uint8_t* row, int width, const LumaWeights& luma,                \
                                     std::uint16_t* out)                                                           \
    {                                                                                                              \
        PhotoLumaRowInline(row, width, luma, out);                                                                 \
    }                                                                                                              \
    target void LightRow##suffix(const std::uint8_t* keyed, const float* plate, int width, const LumaWeights& luma, \
                                 std::uint8_t* alpha, std::int32_t* light)                                         \
    {                                                                                                              \
        LightRowInline(keyed, plate, width, luma, alpha, light);                                                   \
    }                                                                                                              \
    target void AddLightColumns##suffix(const std::uint8_t* alpha, const std::int32_t* light, int width,           \
                                        std::size_t stride, std::int32_t* columns)                                 \
    {                                                                                                              \
        LightColumnsInline<1>(alpha, light, width, stride, columns);                                               \
    }                                                                                                              \
    target void RemoveLightColumns##suffix(const std::uint8_t* alpha, const std::int32_t* light, int width,        \
                                           std::size_t stride, std::int32_t* columns)                              \
    {                                                                                                              \
        LightColumnsInline<-1>(alpha, light, width, stride, columns);                                              \
    }                                                                                                              \
    target void LightChunks##suffix(const std::uint8_t* alpha, const std::int32_t* light, int width,               \
                                    std::int32_t least, std::uint8_t* chunks)                                      \
    {                                                                                                              \
        LightChunksInline(alpha, light, width, least, chunks);                                                     \
    }                                                                                                              \
    target bool SharedRow##suffix(const std::uint8_t* alpha, const std::int32_t* light, const std::uint16_t* photo, \
                                  const float* plate, const std::int32_t* columns, std::size_t stride,             \
                                  const LightRule& rule, int x0, int x1, std::int32_t* window, std::int32_t* runs,  \
                                  std::uint8_t* shared)                                                            \
    {                                                                                                              \
        return SharedRowInline(alpha, light, photo, plate, columns, stride, rule, x0, x1, window, runs, shared);   \
    }                                                                                                              \
    target void PlateColourRow##suffix(const ColourSpan* spans, int count, int x0, int x1, std::size_t plane,      \
                                       float* out)                                                                 \
    {                                                                                                              \
        PlateColourRowInline(spans, count, x0, x1, plane, out);                                                    \
    }                                                                                                              \
    target void LightPixels##suffix(const std::uint8_t* keyed, const std::uint8_t* shared, const float* plate,      \
                                    std::size_t plane, int x0, int x1, std::uint32_t* out)                         \
    {                                                                                                              \
        LightPixelsInline(keyed, shared, plate, plane, x0, x1, out);                                               \
    }                                                                                                              \
    target void LightAlongRow##suffix(const std::uint8_t* row, int width, const PlateSpan* spans, int count,        \
                                      const LumaWeights& luma, float floor, float* d, const RowLightRoom& room)    \
    {                                                                                                              \
        LightAlongRowInline(row, width, spans, count, luma, floor, d, room);                                       \
    }

HX_LIGHT_ROW_BUILD(Base, )
HX_LIGHT_ROW_BUILD(Avx2, HX_TARGET_AVX2)
HX_LIGHT_ROW_BUILD(Avx512, HX_TARGET_AVX512)
#undef HX_LIGHT_ROW_BUILD

LightRowFunctions ChooseLightRows()
{
    if (HasAvx512())
        return {&ColourPlateRowAvx512,     &PlateLumaRowAvx512,        &PartlyCoveredChunksAvx512,
                &PhotoLumaRowAvx512,       &LightRowAvx512,            &AddLightColumnsAvx512,
                &RemoveLightColumnsAvx512, &LightChunksAvx512,         &SharedRowAvx512,
                &PlateColourRowAvx512,     &LightPixelsAvx512,              &LightAlongRowAvx512};
    if (HasAvx2())
        return {&ColourPlateRowAvx2,     &PlateLumaRowAvx2,        &PartlyCoveredChunksAvx2,
                &PhotoLumaRowAvx2,       &LightRowAvx2,            &AddLightColumnsAvx2,
                &RemoveLightColumnsAvx2, &LightChunksAvx2,         &SharedRowAvx2,
                &PlateColourRowAvx2,     &LightPixelsAvx2,              &LightAlongRowAvx2};
    return {&ColourPlateRowBase,     &PlateLumaRowBase,        &PartlyCoveredChunksBase,
            &PhotoLumaRowBase,       &LightRowBase,            &AddLightColumnsBase,
            &RemoveLightColumnsBase, &LightChunksBase,         &SharedRowBase,
            &PlateColourRowBase,     &LightPixelsBase,              &LightAlongRowBase};
}

// Decides the changes of rows [begin, end) from the finished matte (rows whose source pixels are
// not all opaque take no part, as for holes); `plateOf(y, spans, cellRow, slopes)` gives row y's
// plate spans of colour (room for `spanStride`, and kColourPlanes times that in the others) and
// their count. The photographed luma comes from `keptLuma` (a frame of it) where given, else from
// the photograph itself.
template <class PlateOf>
void DetailFromLight(const ImageView& image, const ImageView& photo, const std::uint16_t* keptLuma, int begin,
                     int end, int reach, float noise, const LumaWeights& luma, const std::uint8_t* opaqueRows,
                     const LightRowFunctions& rows, PlateOf&& plateOf, std::size_t spanStride, LightScratch& s,
                     LightRuns& changes)
{
    const int width = image.width;
    const int height = image.height;
    const std::size_t w = static_cast<std::size_t>(width);
    const int ring = 2 * reach + 1;
    const std::size_t stride = w + 2 * static_cast<std::size_t>(reach);
    s.spans.resize(static_cast<std::size_t>(ring) * spanStride);
    s.spanCounts.resize(static_cast<std::size_t>(ring));
    s.cellRow.resize(kColourPlanes * spanStride);
    s.slopes.resize(kColourPlanes * spanStride);
    s.alpha.resize(static_cast<std::size_t>(ring) * w);
    s.light.resize(static_cast<std::size_t>(ring) * w);
    s.columns.assign(kLightSums * stride, 0);
    s.window.resize(kLightSums * w);
    s.runs.resize(2 * (w + 2 * static_cast<std::size_t>(reach) + 1));
    s.plateLuma.resize(static_cast<std::size_t>(ring) * w);
    s.plateColour.resize(3 * w);
    s.photoLuma.resize(w);
    s.shared.resize(w);
    const int chunkCount = (width + kLightChunk - 1) / kLightChunk;
    s.chunks.resize(static_cast<std::size_t>(chunkCount));
    std::int32_t* const columns = s.columns.data() + reach;
    // The chunks whose sums the band needs: partly covered in a row within reach of the band, and
    // their neighbours (the reach is below a chunk).
    s.covered.assign(static_cast<std::size_t>(chunkCount), 0);
    for (int y = std::max(0, begin - 2 * reach); y < std::min(height, end + 2 * reach); ++y)
        rows.partlyCovered(image.Row(y), width, s.covered.data());
    s.ranges.clear();
    for (int c = 0; c < chunkCount; ++c) {
        const bool near = s.covered[static_cast<std::size_t>(c)] || (c > 0 && s.covered[static_cast<std::size_t>(c - 1)]) ||
                          (c + 1 < chunkCount && s.covered[static_cast<std::size_t>(c + 1)]);
        if (!near)
            continue;
        const int x0 = c * kLightChunk;
        const int x1 = std::min(width, x0 + kLightChunk);
        if (!s.ranges.empty() && s.ranges.back().second == x0)
            s.ranges.back().second = x1;
        else
            s.ranges.push_back({x0, x1});
    }
    if (s.ranges.empty())
        return;
    const auto slotOf = [&](int y) { return static_cast<std::size_t>(y % ring) * w; };
    const auto load = [&](int y) {
        // The row's plate spans stay in the ring for its own turn (see spansOf).
        ColourSpan* spans = s.spans.data() + static_cast<std::size_t>(y % ring) * spanStride;
        const int count = plateOf(y, spans, s.cellRow.data(), s.slopes.data());
        s.spanCounts[static_cast<std::size_t>(y % ring)] = count;
        std::uint8_t* alpha = s.alpha.data() + slotOf(y);
        std::int32_t* light = s.light.data() + slotOf(y);
        float* plate = s.plateLuma.data() + slotOf(y);
        for (const auto& [x0, x1] : s.ranges) {
            rows.plateLuma(spans, count, luma, x0, x1, plate);
            rows.light(image.Row(y) + 4 * x0, plate + x0, x1 - x0, luma, alpha + x0, light + x0);
            rows.add(alpha + x0, light + x0, x1 - x0, stride, columns + x0);
        }
    };
    for (int y = std::max(0, begin - reach); y < std::min(height, begin + reach); ++y)
        load(y);
    LightRule rule{width, reach, 0, kLightTrust * noise};
    const std::int32_t least = static_cast<std::int32_t>(256.0f * rule.trusted);
    for (int y = begin; y < end; ++y) {
        if (y - reach - 1 >= std::max(0, begin - reach)) {
            const std::size_t slot = slotOf(y - reach - 1);
            for (const auto& [x0, x1] : s.ranges)
                rows.remove(s.alpha.data() + slot + x0, s.light.data() + slot + x0, x1 - x0, stride, columns + x0);
        }
        if (y + reach < height)
            load(y + reach);
        if (!opaqueRows[y])
            continue;
        const std::uint8_t* alpha = s.alpha.data() + slotOf(y);
        const std::int32_t* light = s.light.data() + slotOf(y);
        rule.rows = std::min(height - 1, y + reach) - std::max(0, y - reach) + 1;
        std::fill(s.chunks.begin(), s.chunks.end(), 0);
        for (const auto& [x0, x1] : s.ranges)
            rows.chunks(alpha + x0, light + x0, x1 - x0, least, s.chunks.data() + x0 / kLightChunk);
        const std::uint8_t* keyed = image.Row(y);
        const ColourSpan* spans = s.spans.data() + static_cast<std::size_t>(y % ring) * spanStride;
        const int count = s.spanCounts[static_cast<std::size_t>(y % ring)];
        for (int c = 0; c < chunkCount;) {
            if (!s.chunks[static_cast<std::size_t>(c)]) {
                ++c;
                continue;
            }
            int next = c + 1;
            while (next < chunkCount && s.chunks[static_cast<std::size_t>(next)])
                ++next;
            const int x0 = c * kLightChunk;
            const int x1 = std::min(width, next * kLightChunk);
            c = next;
            const std::uint16_t* photoRow = s.photoLuma.data();
            if (keptLuma)
                photoRow = keptLuma + static_cast<std::size_t>(y) * w;
            else
                rows.photoLuma(photo.Row(y) + 4 * x0, x1 - x0, luma, s.photoLuma.data() + x0);
            if (!rows.shared(alpha, light, photoRow, s.plateLuma.data() + slotOf(y), s.columns.data(), stride, rule,
                             x0, x1, s.window.data(), s.runs.data(), s.shared.data()))
                continue;
            rows.plateColour(spans, count, x0, x1, w, s.plateColour.data());
            const std::size_t offset = changes.pixels.size();
            changes.pixels.resize(offset + static_cast<std::size_t>(x1 - x0));
            rows.pixels(keyed, s.shared.data(), s.plateColour.data(), w, x0, x1, changes.pixels.data() + offset);
            changes.runs.push_back({y, x0, x1, offset});
        }
    }
}

// Writes a band's changes from light and its filled holes. A hole that light reads as backdrop
// (lowered below kLightRaise: between threads, where the colour's blocks raised it into the hole
// range) takes the light's pixel; any other hole is filled. Both are in the order of their pixels.
void WriteHolesAndLight(const ImageView& image, std::vector<HoleCandidate>& holes, const LightRuns& light)
{
    std::size_t r = 0;
    for (HoleCandidate& hole : holes) {
        if (hole.colour == 0)
            continue;
        while (r < light.runs.size() && (light.runs[r].y < hole.y || (light.runs[r].y == hole.y && light.runs[r].x1 <= hole.x)))
            ++r;
        if (r < light.runs.size() && light.runs[r].y == hole.y && light.runs[r].x0 <= hole.x) {
            const std::uint32_t lit = light.pixels[light.runs[r].offset + static_cast<std::size_t>(hole.x - light.runs[r].x0)];
            const bool changed = (lit >> 24) != (LoadPixel(image.Pixel(hole.x, hole.y)) >> 24);
            if (changed && float(lit >> 24) < kLightRaise * 255.0f)
                hole.colour = lit;
        }
    }
    for (const LightRun& run : light.runs)
        std::memcpy(image.Pixel(run.x0, run.y), light.pixels.data() + run.offset,
                    4 * static_cast<std::size_t>(run.x1 - run.x0));
    for (const HoleCandidate& hole : holes)
        if (hole.colour != 0)
            StorePixel(image.Pixel(hole.x, hole.y), hole.colour);
}

// Everything the key allocates, kept between calls on the thread that renders: the first touch
// of a fresh page costs far more than filling it, and a 42-megapixel key needs megabytes.
struct KeyWorkspace {
    std::vector<RowScratch> rows; // one a worker thread
    std::vector<FrameStatistics> frameParts;
    std::vector<float> frameRows;
    std::vector<std::uint16_t> frameBins;
    std::vector<CellSums> sums;
    std::vector<CellRowTotals> cellRowTotals;
    std::vector<WarmCell> warmCells;
    std::vector<RefColor> grid;
    std::vector<std::uint8_t> known;
    std::vector<float> planes;
    std::vector<std::uint8_t> isSubject; // per fine cell: its subject colour reads as opaque
    std::vector<std::uint8_t> isGrey;    // per fine cell: even grey subject (see kGreyShare)
    std::vector<std::uint8_t> isWarm;    // per fine cell: its subject colour is clearly warm
    SheerScratch sheer;
    FillScratch fill;
    std::vector<std::uint64_t> warmKeys; // per fine cell, after WarmKeysOfRow
    std::vector<SpanPlace> places;       // where the plate's spans of a row lie
    std::vector<std::int32_t> spanOf;    // per pixel of a row, its span
    std::vector<std::int32_t> fineColumn; // per pixel of a row, its column of fine cells
    std::vector<float> keptRows;
    std::vector<std::vector<HoleCandidate>> holes; // one list a band of rows
    // Per band, per run of a column in the hole range below a speckle: the break that ended it
    // (2 row + 1 if opaque), -1 if the band ended first.
    std::vector<std::vector<std::int32_t>> chains;
    std::vector<std::uint8_t> opaqueRows;                 // rows whose source pixels are all opaque
    // Per band, SettleMasks' two masks of its first and last rows: they settle once every band is
    // keyed, as they have a neighbour in another band.
    std::vector<std::uint64_t> edgeMasks;
    std::vector<std::uint64_t> holeMarks; // a bit a pixel (see MarkHoles), clear between keys
    std::vector<LightScratch> light;      // one a worker thread
    std::vector<float> colourPlanes;      // the plate's colour planes alone, cell by cell
    std::vector<std::uint16_t> photoLuma; // keyed in place where the colour is coarse: the photograph's luma
    std::vector<LightRuns> lightChanges; // one a band of rows
};

KeyWorkspace& Workspace()
{
    thread_local KeyWorkspace workspace;
    return workspace;
}

} // namespace

int AutoColorDifferenceKey(const HXOperation& op, const ImageView& image, const KernelContext& ctx)
{
    int keyColor = static_cast<int>(op.Arg(0));
    if (keyColor < HXKeyColorAuto || keyColor > HXKeyColorBlue)
        return HXResultBadArgument;
    // What the key reads: the pass's source when the image is not a copy of it yet, else the image
    // itself, keyed in place.
    const bool inPlace = ctx.source == nullptr;
    const ImageView input =
        inPlace ? image : ImageView{const_cast<std::uint8_t*>(ctx.source), image.width, image.height, image.order};
    const double detail = Finite(op.Arg(1), 0.0, 1.0, 1.0);
    const double greyDetail = Finite(op.Arg(2), 0.0, 1.0, 0.0);
    const double greyThreshold = Finite(op.Arg(3), 0.0, 1.0, 0.0);
    if (keyColor == HXKeyColorAuto) {
        keyColor = DetectKeyColor(input, ctx.threads);
        if (keyColor == HXKeyColorAuto)
            keyColor = HXKeyColorGreen;
    }
    const int ri = image.RedIndex();
    const int bi = image.BlueIndex();
    const KeyChannels ch = keyColor == HXKeyColorBlue ? KeyChannels{bi, ri, 1} : KeyChannels{1, ri, bi};
    const float detailF = static_cast<float>(std::lround(detail * 256.0)) / 256.0f;
    const DifferenceTerms terms{detailF, 0.5f * (1.0f - detailF)};
    const int threads = std::max(1, ctx.threads);
    const KeyRowFunctions rows = RowFunctionsFor(ch.key);
    const bool greyAmongWarm = GreyAmongWarm(ch.key); // the statistics keep each fine cell's highest D
    const int width = image.width;
    const int height = image.height;

    const int side = kFinePerCell * std::max(1, static_cast<int>(std::lround(kCellSide / kFinePerCell * ctx.scale)));
    const int gw = (width + side - 1) / side;
    const int gh = (height + side - 1) / side;
    const std::size_t cells = static_cast<std::size_t>(gw) * gh;
    const int finePerCell = side >= 8 * kFinePerCell ? kFinePerCell : kFinePerCell / 2;
    const int fine = side / finePerCell;
    const int warmReach = std::max(1, static_cast<int>(std::lround(kWarmReach * ctx.scale / fine)));
    const int fw = (width + fine - 1) / fine;
    const int fh = (height + fine - 1) / fine;

    // 1. The frame: its backdrop level (the purest 3 %) and the noise of D.
    KeyWorkspace& ws = Workspace();
    const FrameStatistics frame = MeasureFrame(input, rows, terms, threads, ws.frameParts, ws.frameRows, ws.frameBins);
    std::uint64_t framePixels = 0;
    for (int b = 0; b < kBins; ++b)
        framePixels += frame.purity[b];
    const int frameTop = TopBin(frame.purity, framePixels, 0.03);
    const auto selectFrom = [](int bin) {
        return static_cast<std::uint8_t>(std::max(1, static_cast<int>(std::ceil(kSelectShare * bin))));
    };
    // A frame whose purest pixels are barely coloured has no backdrop to estimate.
    const bool hasBackdrop = frameTop >= kBins / 10;
    const float noiseOfD = NoiseOfD(frame);
    const float tau = kSimilarSigmas * noiseOfD;
    // Chroma kept coarser than luma (a JPEG's): detail from light (see DetailFromLight).
    const bool coarseColour = CoarseColour(frame);
    const LumaWeights luma = LumaWeightsOf(image);
    const LightRowFunctions lightRows = ChooseLightRows();
    const float lightNoise = NoiseOfSteps(frame.backdropLumaSteps);
    const float rowFloor = std::max(kRowFloor, kLightTrust * lightNoise);
    if (ws.light.size() < static_cast<std::size_t>(threads))
        ws.light.resize(static_cast<std::size_t>(threads));

    if (ws.rows.size() < static_cast<std::size_t>(threads))
        ws.rows.resize(static_cast<std::size_t>(threads));
    for (int t = 0; t < threads; ++t)
        ws.rows[static_cast<std::size_t>(t)].Fit(width, gw, fw, warmReach);

    // 2. Per plate cell the clean backdrop pixels (pure after smoothing, with pure neighbours), per
    // fine cell its most subject-like pixel. One row of plate cells a task, so every cell's sums
    // are made in one order whatever the threads.
    std::vector<CellSums>& sums = ws.sums;
    std::vector<RefColor>& grid = ws.grid;
    std::vector<std::uint8_t>& known = ws.known;
    // A row of cells' backdrop estimates, once its sums are complete; the frame's backdrop sums
    // add integers, exact in a double, so rows may be added in any split.
    const auto measureCells = [&](int gy) {
        if (!hasBackdrop)
            return;
        CellRowTotals& totals = ws.cellRowTotals[static_cast<std::size_t>(gy)];
        for (std::size_t i = static_cast<std::size_t>(gy) * gw; i < static_cast<std::size_t>(gy + 1) * gw; ++i) {
            const CellSums& cell = sums[i];
            const double n = cell.count;
            // A few pure pixels in a cell of subject (gaps in the hair) are too few to trust.
            if (cell.count == 0 || n < kMeasuredShare * double(cell.total))
                continue;
            for (int k = 0; k < 3; ++k) {
                grid[i].c[k] = static_cast<float>(double(cell.c[k]) / n);
                totals.c[k] += double(cell.c[k]);
            }
            // Sigma in levels from squared steps in eighths.
            const auto sigma = [](std::uint32_t steps, std::int64_t squares) {
                return steps == 0 ? 0.0f : static_cast<float>(std::sqrt(double(squares) / (2.0 * steps)) / 8.0);
            };
            grid[i].c[3] = sigma(cell.smoothedSteps, cell.smoothedSquares);
            grid[i].c[4] = sigma(cell.rawSteps, cell.rawSquares);
            totals.count += cell.count;
            known[i] = 1;
        }
    };
    std::vector<WarmCell>& warmCells = ws.warmCells;
    const std::size_t binStride = static_cast<std::size_t>(width) + 2;
    // The cells' sums with clean backdrop pixels at least `first` pure; the clean backdrop's
    // pixel count.
    const auto gatherCells = [&](std::uint8_t first) {
        // Each row of cells starts empty in its own task: clearing them all on one thread first
        // would keep the others waiting.
        sums.resize(cells);
        grid.resize(cells);
        known.resize(cells);
        ws.cellRowTotals.resize(static_cast<std::size_t>(gh));
        warmCells.resize(static_cast<std::size_t>(fw) * fh);
        const auto clearRow = [&](int gy) {
            const std::size_t from = static_cast<std::size_t>(gy) * gw;
            std::fill_n(sums.begin() + from, gw, CellSums{});
            std::fill_n(grid.begin() + from, gw, RefColor{});
            std::fill_n(known.begin() + from, gw, 0);
            ws.cellRowTotals[static_cast<std::size_t>(gy)] = CellRowTotals{};
            // Plate cells hold whole fine cells.
            const int j0 = gy * finePerCell;
            const int j1 = std::min(fh, j0 + finePerCell);
            std::fill(warmCells.begin() + static_cast<std::size_t>(j0) * fw, warmCells.begin() + static_cast<std::size_t>(j1) * fw,
                      WarmCell{});
        };
        ParallelFor(gh, threads, [&](int begin, int end, int worker) {
            RowScratch& s = ws.rows[static_cast<std::size_t>(worker)];
            DifferenceRows differences(input, rows, terms, tau, s.differences.data());
            const auto bins = [&](int y) { return s.bins.data() + static_cast<std::size_t>((y + 3) % 3) * binStride + 1; };
            const auto smoothed = [&](int y) { return s.smoothed.data() + static_cast<std::size_t>(y & 1) * width; };
            // Smoothed D and purity of row y (edge rows repeated beyond the image).
            const auto prepare = [&](int y) {
                const int clamped = std::clamp(y, 0, height - 1);
                differences.Advance(clamped, smoothed(y), nullptr, nullptr);
                std::uint8_t* b = bins(y);
                rows.purity(input.Row(clamped), smoothed(y), width, b);
                b[-1] = b[0];
                b[width] = b[width - 1];
            };
            StatisticsRow r{};
            r.width = width;
            r.side = side;
            r.fine = fine;
            r.first = first;
            r.clean = s.masks.data();
            r.visible = s.masks.data() + width;
            r.smoothedQ = s.eighths.data();
            r.rawQ = s.eighths.data() + width;
            r.steps = s.eighths.data() + 2 * static_cast<std::size_t>(width);
            r.columns = s.columns.data();
            // Steps beyond the last that has a partner kStep on stay 0.
            std::fill_n(r.steps, width, 0);
            for (int gy = begin; gy < end; ++gy) {
                const int y0 = gy * side;
                const int y1 = std::min(height, y0 + side);
                // The band's rows run on from one row of cells into the next.
                if (gy == begin) {
                    prepare(y0 - 1);
                    prepare(y0);
                }
                clearRow(gy);
                for (int y = y0; y < y1; ++y) {
                    prepare(y + 1); // keeps rows y - 1 .. y + 2 of D, so D of row y is still there
                    // Every other row is plenty for the statistics (a cell has hundreds of backdrop pixels).
                    if ((y - y0) & 1)
                        continue;
                    r.pixels = input.Row(y);
                    r.above = bins(y - 1);
                    r.here = bins(y);
                    r.below = bins(y + 1);
                    r.smoothed = smoothed(y);
                    r.raw = differences.D(y);
                    r.y = y;
                    // Plate cells hold whole fine cells.
                    r.startsCells = y == y0;
                    r.startsFine = y == y0 || (y - 2) / fine != y / fine;
                    r.fineCells = y + 2 >= y1 || (y + 2) / fine != y / fine
                                      ? warmCells.data() + static_cast<std::size_t>(y / fine) * fw
                                      : nullptr;
                    r.cells = y + 2 >= y1 ? sums.data() + static_cast<std::size_t>(gy) * gw : nullptr;
                    rows.statistics(r);
                }
                measureCells(gy);
            }
        });
        std::uint64_t count = 0;
        for (const CellRowTotals& totals : ws.cellRowTotals)
            count += totals.count;
        return count;
    };
    // The frame's purest 3 % are read on single pixels, which noise spreads, while a clean pixel's
    // purity is read smoothed: on a dim, noisy backdrop (D a few noise sigmas) the noise lifts the
    // purest share of the frame above anything smoothed backdrop reaches, and no cell would be
    // measured (the frame keyed against pure key colour: all opaque). Then clean pixels are judged
    // against the median purity of the frame's coloured pixels, which noise leaves where the
    // backdrop lies.
    const std::uint8_t first = selectFrom(frameTop);
    const std::uint8_t medianFirst = selectFrom(MedianColouredBin(frame.purity));
    if (gatherCells(first) == 0 && hasBackdrop && medianFirst < first)
        gatherCells(medianFirst);

    // 3. The plate: each trusted cell's mean backdrop colour and noise (taken as the rows of cells
    // were summed); the others filled in.
    double sum[3] = {0, 0, 0};
    std::uint64_t sumCount = 0;
    for (int gy = 0; gy < gh; ++gy) {
        const CellRowTotals& totals = ws.cellRowTotals[static_cast<std::size_t>(gy)];
        for (int k = 0; k < 3; ++k)
            sum[k] += totals.c[k];
        sumCount += totals.count;
    }
    RefColor global{};
    const float* filled = nullptr; // FillAndSmooth's channels, where it ran
    if (sumCount == 0) {
        // No backdrop anywhere: key against the pure key colour.
        global.c[ch.key] = 255.0f;
        global.c[3] = global.c[4] = noiseOfD;
        std::fill(grid.begin(), grid.end(), global);
    } else {
        for (int k = 0; k < 3; ++k)
            global.c[k] = static_cast<float>(sum[k] / double(sumCount));
        filled = FillAndSmooth(grid, known, gw, gh, ws.fill, threads);
    }

    // "Removal" (grey detail 0) keys against the local backdrop and takes shadows and uneven light
    // out; grey detail 1 keys against the frame's backdrop, so shadows stay as a dark veil.
    const float keep = static_cast<float>(greyDetail);
    // Per cell, its planes side by side for interpolation (see Plane, PlaneOf). Alpha rises from 0 a few noise sigmas below
    // the backdrop's D to 1 at `high`.
    const float high = static_cast<float>(1.0 - kOpaqueShare * greyThreshold);
    const int headroomByte1 = ch.key == 0 ? 1 : 0; // the other two bytes, in KeyLayout's order
    const int headroomByte2 = ch.key == 2 ? 1 : 2;
    std::vector<float>& planes = ws.planes;
    planes.resize(cells * kPlanes);
    // How far (levels) a line of pixels must stand clear of a cell's backdrop to seed. A cell's
    // noise is measured on its cleanest pixels, which in a dim corner leaves out its noisiest; the
    // frame's noise (from neighbouring pixels everywhere) bounds it from below.
    const auto noiseOfCell = [&](const RefColor& cell) { return std::max(cell.c[4], kFrameNoiseShare * noiseOfD); };
    const auto lineGateOf = [&](const RefColor& cell) { return std::max(kLineSigmas * noiseOfCell(cell), kGateFloor); };
    const auto planesOfCell = [&](std::size_t i) {
        RefColor& cell = grid[i];
        if (filled)
            for (int k = 0; k < kRefChannels; ++k)
                cell.c[k] = filled[2 * static_cast<std::size_t>(k) * cells + i];
        for (int k = 0; k < 3; ++k)
            cell.c[k] = (1.0f - keep) * cell.c[k] + keep * global.c[k];
        const float inverseD = 1.0f / std::max(float(kMinimumBackdropD), DifferenceOf(cell, ch, detailF));
        const float smoothedNoise = cell.c[3];
        const float noise = noiseOfCell(cell);
        const float low = kDeadZoneSigmas * smoothedNoise * inverseD;
        const float values[kPlanes] = {
            cell.c[0],
            cell.c[1],
            cell.c[2],
            inverseD,
            low,
            1.0f / std::max(0.02f, high - low),
            lineGateOf(cell) * inverseD,
            kAreaSigmas * noise * inverseD,
            inverseD, // but in the first ring of filled cells: see below
            kCeilingSigmas * smoothedNoise,
            1.0f / std::max(1.0f, 255.0f - cell.c[headroomByte1]),
            1.0f / std::max(1.0f, 255.0f - cell.c[headroomByte2]),
        };
        for (int p = 0; p < kPlanes; ++p)
            planes[PlaneOf(i, p)] = values[p];
    };

    // 4. Subject colours that are clearly warm (D well below 0). One pass over the rows of plate
    // cells makes their planes and, for the rows of fine cells they hold (which need only those
    // planes), the lowest warm key along each row; the key takes the nearest for every fine cell
    // from the rows within reach as it goes (NearestOfRowInline).
    std::vector<std::uint64_t>& warmKeys = ws.warmKeys;
    warmKeys.resize(warmCells.size());
    std::vector<std::uint8_t>& isSubject = ws.isSubject;
    isSubject.resize(warmCells.size());
    std::vector<std::uint8_t>& isGrey = ws.isGrey;
    isGrey.resize(warmCells.size());
    std::vector<std::uint8_t>& isWarm = ws.isWarm;
    isWarm.resize(warmCells.size());
    // The subject colour each warm cell stands for (see SheerColours), against the plate at it.
    const auto plateOf = [&](std::size_t cell, float* b) {
        const std::size_t j = cell / static_cast<std::size_t>(fw);
        const std::size_t i = cell % static_cast<std::size_t>(fw);
        const std::size_t plateCell = std::min<std::size_t>(gh - 1, j / finePerCell) * gw + std::min<std::size_t>(gw - 1, i / finePerCell);
        for (int k = 0; k < 3; ++k)
            b[k] = planes[PlaneOf(plateCell, PlaneColor0 + k)];
    };
    const SheerColours sheer(warmCells.data(), isWarm.data(), warmCells.size(), ch,
                             std::max(float(kMinimumBackdropD), DifferenceOf(global, ch, detailF)), plateOf, ws.sheer);
    ParallelFor(gh, threads, [&](int begin, int end, int worker) {
        RowScratch& s = ws.rows[static_cast<std::size_t>(worker)];
        for (int gy = begin; gy < end; ++gy) {
            for (int gx = 0; gx < gw; ++gx)
                planesOfCell(static_cast<std::size_t>(gy) * gw + gx);
            const std::size_t rowCells = static_cast<std::size_t>(gy) * gw;
            for (int j = gy * finePerCell; j < std::min(fh, (gy + 1) * finePerCell); ++j) {
                const std::size_t first = static_cast<std::size_t>(j) * fw;
                // Fine cell by fine cell of each plate cell (the last plate cell takes any beyond).
                float backdropD = 0.0f;
                for (int i = 0, gx = 0, left = 0; i < fw; ++i, --left) {
                    if (left == 0) {
                        backdropD = 1.0f / planes[PlaneOf(rowCells + static_cast<std::size_t>(gx), PlaneInverseD)];
                        left = gx + 1 < gw ? finePerCell : fw - i;
                        ++gx;
                    }
                    isWarm[first + i] = float(warmCells[first + i].q) / 8.0f <= -kWarmShare * backdropD;
                    isSubject[first + i] = !isWarm[first + i] &&
                                           float(warmCells[first + i].q) / 8.0f <= (1.0f - high) * backdropD;
                    const WarmCell& cell = warmCells[first + i];
                    const float greyD = kGreyShare * backdropD;
                    isGrey[first + i] = greyAmongWarm && float(cell.q) / 8.0f >= -greyD && float(cell.highest) <= greyD &&
                                        std::abs(float(cell.c[ch.other1]) - float(cell.c[ch.other2])) <= greyD;
                }
                WarmKeysOfRow(warmCells.data() + first, isWarm.data() + first, first, fw, warmReach, warmKeys.data() + first,
                              s.warmWork.data());
                sheer.Bin(first, first + static_cast<std::size_t>(fw));
            }
        }
    });
    // Where the backdrop darkens towards a subject, the fill across it (from all around) is
    // brighter than the backdrop beside the subject's edge, whose darker shades stand clear of it
    // as seeds of a halo (the JPEG's blocks in them). There seeds are told against the backdrop
    // carried on into the first ring of filled cells along the measured fall-off, where that falls
    // as far below the fill as a line must stand clear to seed (less is no fall-off: the faint
    // mixes of glass or a veil over a dim backdrop seed as before). The key itself keeps the fill,
    // against which subject colours near the backdrop's (green-ish cloth) read as opaque.
    const std::size_t firstRing = sumCount == 0 ? 0 : ws.fill.firstRing;
    for (std::size_t r = 0; r < firstRing; ++r) {
        const std::size_t i = ws.fill.filled[r];
        RefColor carried = grid[i];
        for (int k = 0; k < 3; ++k) {
            const float colour = ws.fill.carried[static_cast<std::size_t>(k) * firstRing + r];
            carried.c[k] = (1.0f - keep) * colour + keep * global.c[k];
        }
        const float backdropD = std::max(float(kMinimumBackdropD), DifferenceOf(grid[i], ch, detailF));
        const float carriedD = std::max(float(kMinimumBackdropD), DifferenceOf(carried, ch, detailF));
        if (backdropD - carriedD >= lineGateOf(grid[i]))
            planes[PlaneOf(i, PlaneSeedInverseD)] = 1.0f / carriedD;
    }

    // 5. Alpha and unmixed colour, one row at a time against the interpolated clean plate. Keyed in
    // place, the key writes while it reads two rows around each row, so each band of rows takes the
    // D of the two rows on either side of it from copies made before any band writes.
    const float sideF = float(side);
    const int bands = std::min(height, 4 * threads);
    const auto bandBegin = [&](int band) { return static_cast<int>(static_cast<std::int64_t>(height) * band / bands); };
    const PlateRowFunctions plateRows = PlateRowBuilds::Choose();
    std::vector<SpanPlace>& places = ws.places;
    places.resize(static_cast<std::size_t>(gw) + 2);
    const int placeCount = SpanPlaces(gw, sideF, width, places.data());
    std::vector<std::int32_t>& spanOf = ws.spanOf;
    spanOf.resize(static_cast<std::size_t>(width));
    for (int n = 0; n < placeCount; ++n)
        std::fill(spanOf.begin() + places[static_cast<std::size_t>(n)].x0, spanOf.begin() + places[static_cast<std::size_t>(n)].x1, n);
    // The rows of cell centres the plate of row y lies between, and where.
    struct PlateRow {
        int j0, j1;
        float wy;
    };
    const auto plateRowOf = [&](int y) {
        const float fy = (float(y) + 0.5f) / sideF - 0.5f;
        const int j0 = std::clamp(static_cast<int>(std::floor(fy)), 0, std::max(0, gh - 2));
        return PlateRow{j0, std::min(gh - 1, j0 + 1), fy - float(j0)};
    };
    // The clean plate of row y into `spans` (room for gw + 2), with `s`'s room; returns their count.
    const auto plateOfRow = [&](int y, RowScratch& s, PlateSpan* spans) {
        const PlateRow at = plateRowOf(y);
        plateRows.plate(planes.data(), cells, gw, at.j0, at.j1, at.wy, sideF, places.data(), placeCount,
                        s.cellRow.data(), s.slopes.data(), spans);
        return placeCount;
    };
    // The first step of detail from light: D of row y refined along the row, whose plate it makes
    // into `spans`.
    const auto lightAlongRow = [&](int worker, int y, float* d, PlateSpan* spans) {
        RowScratch& s = ws.rows[static_cast<std::size_t>(worker)];
        const int count = plateOfRow(y, s, spans);
        lightRows.alongRow(input.Row(y), width, spans, count, luma, rowFloor, d,
                           RoomAlongRow(ws.light[static_cast<std::size_t>(worker)], width));
    };
    const std::size_t keptStride = static_cast<std::size_t>(width) + 2;
    std::vector<float>& kept = ws.keptRows;
    if (inPlace)
        kept.resize(static_cast<std::size_t>(bands) * 4 * keptStride);
    const auto keptRow = [&](int band, int which) {
        return kept.data() + (static_cast<std::size_t>(band) * 4 + which) * keptStride;
    };
    ParallelFor(inPlace ? bands : 0, threads, [&](int first, int last, int worker) {
        for (int band = first; band < last; ++band) {
            const int rowsAround[4] = {bandBegin(band) - 2, bandBegin(band) - 1, bandBegin(band + 1),
                                       bandBegin(band + 1) + 1};
            for (int which = 0; which < 4; ++which) {
                float* d = keptRow(band, which);
                if (rowsAround[which] < 0 || rowsAround[which] >= height)
                    std::fill_n(d, keptStride, kOutside);
                else {
                    rows.difference(image.Row(rowsAround[which]), width, terms, d + 1);
                    if (coarseColour)
                        lightAlongRow(worker, rowsAround[which], d + 1,
                                      ws.rows[static_cast<std::size_t>(worker)].spans.data());
                }
            }
        }
    });
    const int greyReach = std::max(1, static_cast<int>(std::lround(kGreyReach * ctx.scale / fine)));
    const int holeReach = std::max(2, static_cast<int>(std::lround(kHoleReach * ctx.scale)));
    const int speckle = std::max(1, static_cast<int>(std::lround(kSpeckle * ctx.scale)));
    const int walkReach = 4 * speckle; // a speckle's column is walked at most four speckle widths
    std::vector<std::int32_t>& fineColumn = ws.fineColumn;
    fineColumn.resize(static_cast<std::size_t>(width));
    for (int x = 0; x < width; ++x)
        fineColumn[static_cast<std::size_t>(x)] = x / fine;
    const SubjectCells subjects{warmCells.data(), isSubject.data(), fw, fh, fine, ch, high, fineColumn.data()};
    const HoleScans holeScans = ChooseHoleScans();
    const NearestFunction nearestOfRows = HasAvx512() ? &NearestOfRowAvx512 : HasAvx2() ? &NearestOfRowAvx2 : &NearestOfRowBase;
    ws.holes.resize(static_cast<std::size_t>(bands));
    const int words = (width + 63) / 64;
    ws.chains.resize(static_cast<std::size_t>(bands));
    ws.opaqueRows.resize(static_cast<std::size_t>(height));
    if (coarseColour && inPlace)
        ws.photoLuma.resize(static_cast<std::size_t>(width) * height);
    // The masks (see SettleMasks) of each band's first and last rows, kept as the band keys them:
    // those rows settle only once the bands beside them are keyed too.
    std::vector<std::uint64_t>& edgeMasks = ws.edgeMasks;
    edgeMasks.resize(static_cast<std::size_t>(bands) * 4 * words);
    const auto edgeMask = [&](int band, int last) {
        return edgeMasks.data() + (static_cast<std::size_t>(band) * 2 + last) * 2 * words;
    };
    // Per fine cell of row j of them (whose nearest warm cells are in the scratch's nearestWarm): the
    // warm and grey subject colours by pixel, and the row's runs of cells to key.
    const auto prepareWarmRow = [&](RowScratch& s, const WarmRow& warmRow, int warmRowIndex) {
        const std::int32_t* nearestOfRow = s.nearestWarm.data();
        for (int i = 0; i < fw; ++i) {
            s.cellKind[static_cast<std::size_t>(i)] = CellPlain;
            if (nearestOfRow[i] < 0)
                continue;
            const WarmCell& warm = warmCells[static_cast<std::size_t>(nearestOfRow[i])];
            const float f[3] = {float(warm.c[0]), float(warm.c[1]), float(warm.c[2])};
            const std::size_t plateCell = static_cast<std::size_t>(std::min(gh - 1, warmRowIndex / finePerCell)) * gw +
                                          static_cast<std::size_t>(std::min(gw - 1, i / finePerCell));
            // Only a colour warmer than any grey mixes with the backdrop through grey (a grey cloth
            // whose noise reads as a little warm is no such subject).
            const float backdropD = 1.0f / planes[PlaneOf(plateCell, PlaneInverseD)];
            const std::int64_t grey = greyAmongWarm && float(warm.q) / 8.0f < -kGreyShare * backdropD
                                          ? NearestGreyCell(isGrey.data(), fw, fh, i, warmRowIndex, greyReach)
                                          : -1;
            std::uint32_t greyColour = 0;
            if (grey >= 0) {
                const float b[3] = {planes[PlaneOf(plateCell, PlaneColor0)], planes[PlaneOf(plateCell, PlaneColor1)],
                                    planes[PlaneOf(plateCell, PlaneColor2)]};
                const std::uint8_t* greyBytes = warmCells[static_cast<std::size_t>(grey)].c;
                const float g[3] = {float(greyBytes[0]), float(greyBytes[1]), float(greyBytes[2])};
                if (GreyTakenForMix(g, b, f, ch))
                    greyColour = 0xff000000u | greyBytes[0] | std::uint32_t{greyBytes[1]} << 8 | std::uint32_t{greyBytes[2]} << 16;
            }
            s.cellKind[static_cast<std::size_t>(i)] = greyColour != 0 ? CellWarmGrey : CellWarm;
            // Byte 3 set: a sheer subject's dye (see SheerColours).
            const std::uint32_t warmColour = warm.c[0] | std::uint32_t{warm.c[1]} << 8 | std::uint32_t{warm.c[2]} << 16 |
                                             (s.sheerCell[static_cast<std::size_t>(i)] ? 0xff000000u : 0u);
            const int x0 = i * fine;
            std::fill_n(warmRow.c + x0, std::min(width, x0 + fine) - x0, warmColour);
            std::fill_n(warmRow.grey + x0, std::min(width, x0 + fine) - x0, greyColour);
        }
        // The row's runs of fine cells with and without a warm subject nearby; one with
        // an even grey subject near any of its cells is keyed with it.
        s.runs.clear();
        for (int i = 0; i < fw;) {
            const bool hasWarm = s.cellKind[static_cast<std::size_t>(i)] != CellPlain;
            bool hasGrey = false;
            int next = i;
            for (; next < fw && (s.cellKind[static_cast<std::size_t>(next)] != CellPlain) == hasWarm; ++next)
                hasGrey |= s.cellKind[static_cast<std::size_t>(next)] == CellWarmGrey;
            s.runs.push_back({i * fine, std::min(width, next * fine),
                              hasGrey ? rows.keyWarmGrey : hasWarm ? rows.keyWarm : rows.key});
            i = next;
        }
    };
    ParallelFor(bands, threads, [&](int firstBand, int lastBand, int worker) {
        for (int band = firstBand; band < lastBand; ++band) {
            const int begin = bandBegin(band);
            const int end = bandBegin(band + 1);
            std::vector<HoleCandidate>& holes = ws.holes[static_cast<std::size_t>(band)];
            holes.clear();
            RowScratch& s = ws.rows[static_cast<std::size_t>(worker)];
            std::fill_n(s.breaks.begin(), width, -1);
            std::fill(s.walkingDown.begin(), s.walkingDown.end(), 0);
            std::fill_n(s.chainOf.begin(), width, -1);
            std::vector<std::int32_t>& chains = ws.chains[static_cast<std::size_t>(band)];
            chains.clear();
            DifferenceRows differences(input, rows, terms, tau, s.differences.data());
            if (inPlace)
                differences.KeepRows([&, band, begin, end](int y) -> const float* {
                    return y == begin - 2 ? keptRow(band, 0) : y == begin - 1 ? keptRow(band, 1)
                           : y == end ? keptRow(band, 2) : y == end + 1 ? keptRow(band, 3) : nullptr;
                });
            // The plate of row y in slot y & 3 (the first step of detail from light makes it two
            // rows ahead of the key), and which row each slot holds.
            const std::size_t spanStride = static_cast<std::size_t>(gw) + 2;
            const auto spansOf = [&](int y) { return s.spans.data() + static_cast<std::size_t>(y & 3) * spanStride; };
            int spanRow[4] = {-1, -1, -1, -1};
            if (coarseColour)
                differences.RefineRows([&, worker](int y, float* d) {
                    lightAlongRow(worker, y, d, spansOf(y));
                    spanRow[y & 3] = y;
                });
            const WarmRow warmRow{s.warm.data(), s.warm.data() + width};
            const std::size_t seedStride = static_cast<std::size_t>(width) + 2;
            // Row y's smoothed D (0), line opening (1) and joined counts (2); its seed flags.
            const auto output = [&](int y, int which) {
                return s.smoothed.data() + (static_cast<std::size_t>(y & 1) * 3 + which) * width;
            };
            const auto seedsOf = [&](int y) {
                return s.seeds.data() + static_cast<std::size_t>((y + 3) % 3) * seedStride + 1;
            };
            // Smoothing, plate and seeds of row y (rows beyond the image have no seeds).
            const auto prepare = [&](int y) {
                std::int32_t* seeds = seedsOf(y);
                if (y < 0 || y >= height) {
                    std::fill_n(seeds - 1, seedStride, 0);
                    return;
                }
                differences.Advance(y, output(y, 0), output(y, 1), output(y, 2));
                PlateSpan* spans = spansOf(y);
                if (spanRow[y & 3] != y) {
                    plateOfRow(y, s, spans);
                    spanRow[y & 3] = y;
                }
                rows.seeds(spans, placeCount, output(y, 0), output(y, 1), output(y, 2), seeds);
                seeds[-1] = 0;
                seeds[width] = 0;
            };
            prepare(begin - 1);
            prepare(begin);
            int warmRowIndex = -1;
            for (int y = begin; y < end; ++y) {
                prepare(y + 1);
                std::int32_t* const near = s.near.data();
                plateRows.nearSeeds(seedsOf(y - 1), seedsOf(y), seedsOf(y + 1), width, s.seedColumns.data(), near);
                const PlateSpan* spans = spansOf(y);
                const int count = placeCount;
                const float* smoothed = output(y, 0);
                const std::int32_t* nearestOfRow = s.nearestWarm.data();
                if (y / fine != warmRowIndex) {
                    warmRowIndex = y / fine;
                    nearestOfRows(warmKeys.data(), fw, fh, warmRowIndex, warmReach, s.warmLowest.data(),
                                 s.nearestWarm.data());
                    for (int i = 0; i < fw; ++i) {
                        const std::int32_t nearest = s.nearestWarm[static_cast<std::size_t>(i)];
                        const std::int32_t dye = nearest >= 0 ? sheer[static_cast<std::size_t>(nearest)] : nearest;
                        s.sheerCell[static_cast<std::size_t>(i)] = dye != nearest;
                        s.nearestWarm[static_cast<std::size_t>(i)] = dye;
                    }
                    prepareWarmRow(s, warmRow, warmRowIndex);
                }
                std::uint8_t* const keyed = image.Row(y);
                const std::uint8_t* pixels = input.Row(y);
                if (inPlace) {
                    std::memcpy(s.pixels.data(), keyed, image.RowBytes());
                    pixels = s.pixels.data();
                }
                for (const KeyRun& run : s.runs)
                    run.key(pixels, keyed, spans, count, run.from, run.to, smoothed, near, warmRow);
                // The source row is read after the key, which brought it in from memory.
                const bool opaqueRow = holeScans.opaque(pixels, width);
                ws.opaqueRows[static_cast<std::size_t>(y)] = opaqueRow;
                // Keyed in place, the photograph is gone by the time detail from light reads its luma
                // (of opaque rows alone).
                if (coarseColour && inPlace && opaqueRow)
                    lightRows.photoLuma(pixels, width, luma, ws.photoLuma.data() + static_cast<std::size_t>(y) * width);
                // Row y - 1 settles now that the rows around it are keyed, unless a row of another
                // band lies next to it.
                {
                    const auto masks = [&](int row) {
                        return s.settleMasks.data() + static_cast<std::size_t>((row + 3) % 3) * 2 * words;
                    };
                    holeScans.settle(keyed, width, masks(y), masks(y) + words);
                    if (y == begin)
                        std::copy_n(masks(y), 2 * words, edgeMask(band, 0));
                    if (y == end - 1)
                        std::copy_n(masks(y), 2 * words, edgeMask(band, 1));
                    if (y - 1 > begin && ws.opaqueRows[static_cast<std::size_t>(y - 1)])
                        SettleRow(image.Row(y - 1), masks(y - 1) + words, masks(y - 2), masks(y - 1), masks(y), words);
                }
                // Speckles above walking down their columns: those whose column leaves the hole range
                // in this row settle. Then this row's candidates; its speckles take the nearest row
                // above out of the hole range, if the band's rows hold it.
                const bool anyHole = opaqueRow && holeScans.bits(keyed, width, 2 * y, s.holeBits.data(), s.breaks.data());
                if (!opaqueRow)
                    std::fill_n(s.breaks.begin(), width, 2 * y);
                for (int w = 0; w * 64 < width; ++w)
                    for (std::uint64_t settled = s.walkingDown[w] & (opaqueRow ? ~s.holeBits[w] : ~std::uint64_t{0});
                         settled != 0; settled &= settled - 1) {
                        const int x = w * 64 + std::countr_zero(settled);
                        chains[static_cast<std::size_t>(s.chainOf[x])] =
                            2 * y + (opaqueRow && keyed[4 * x + 3] >= kHoleOpaque);
                        s.chainOf[x] = -1;
                        s.walkingDown[w] &= ~(std::uint64_t{1} << (x % 64));
                    }
                if (!anyHole)
                    continue;
                const std::size_t first = holes.size();
                CollectHoleRuns(keyed, s.holeBits.data(), width, y, spans, spanOf.data(), holeReach, speckle, subjects,
                                nearestOfRow, holes);
                for (std::size_t h = first; h < holes.size(); ++h) {
                    HoleCandidate& hole = holes[h];
                    if (!(hole.walk & kWalkUp))
                        continue;
                    const std::int32_t above = s.breaks[static_cast<std::size_t>(hole.x)];
                    if (above >= 0 ? y - above / 2 > walkReach || !(above & 1) : y - begin >= walkReach)
                        hole.colour = 0;
                    else if (above >= 0)
                        hole.walk &= static_cast<std::uint8_t>(~kWalkUp);
                    if (hole.colour == 0)
                        continue;
                    std::int32_t& chain = s.chainOf[static_cast<std::size_t>(hole.x)];
                    if (chain < 0) {
                        chain = static_cast<std::int32_t>(chains.size());
                        chains.push_back(-1);
                        s.walkingDown[hole.x / 64] |= std::uint64_t{1} << (hole.x % 64);
                    }
                    hole.chain = chain;
                }
            }
        }
    });

    // Each band's first and last rows settle once their neighbours in other bands are keyed, before
    // any hole is filled, as the rows within a band did: their masks were taken as they were keyed,
    // so that no row is read while another thread settles it.
    ParallelFor(bands, threads, [&](int firstBand, int lastBand, int worker) {
        RowScratch& s = ws.rows[static_cast<std::size_t>(worker)];
        for (int band = firstBand; band < lastBand; ++band) {
            const int begin = bandBegin(band);
            const int end = bandBegin(band + 1);
            // The mask of pixels from kHoleLow up of row r next to this band's edge rows.
            const auto highOf = [&](int r, std::uint64_t* room) -> const std::uint64_t* {
                if (r < 0 || r >= height)
                    return nullptr;
                if (r == begin - 1)
                    return edgeMask(band - 1, 1);
                if (r == end)
                    return edgeMask(band + 1, 0);
                if (r == begin || r == end - 1)
                    return edgeMask(band, r != begin);
                holeScans.settle(image.Row(r), width, room, room + words);
                return room;
            };
            for (int last = 0; last < 2; ++last) {
                const int y = last ? end - 1 : begin;
                if ((last && end - 1 == begin) || !ws.opaqueRows[static_cast<std::size_t>(y)])
                    continue;
                std::uint64_t* room = s.settleMasks.data();
                const std::uint64_t* above = highOf(y - 1, room);
                const std::uint64_t* under = highOf(y + 1, room + 2 * words);
                SettleRow(image.Row(y), edgeMask(band, last) + words, above, edgeMask(band, last), under, words);
            }
        }
    });

    // 6. Where the colour is coarser than the light, pixels below opaque take their detail from luma
    // (see DetailFromLight): decided on the matte as keyed, written with the holes.
    const bool fromLight = coarseColour && sumCount > 0;
    ws.lightChanges.resize(static_cast<std::size_t>(bands));
    for (LightRuns& changes : ws.lightChanges) {
        changes.runs.clear();
        changes.pixels.clear();
    }
    if (fromLight) {
        const int reach = std::max(1, static_cast<int>(std::lround(kLightReach * ctx.scale)));
        ws.colourPlanes.resize(cells * kColourPlanes);
        for (std::size_t i = 0; i < cells; ++i)
            for (int k = 0; k < kColourPlanes; ++k)
                ws.colourPlanes[i * kColourPlanes + static_cast<std::size_t>(k)] = planes[PlaneOf(i, PlaneColor0 + k)];
        ParallelFor(bands, threads, [&](int firstBand, int lastBand, int worker) {
            LightScratch& light = ws.light[static_cast<std::size_t>(worker)];
            for (int band = firstBand; band < lastBand; ++band) {
                DetailFromLight(image, input, inPlace ? ws.photoLuma.data() : nullptr, bandBegin(band),
                                bandBegin(band + 1), reach, lightNoise, luma, ws.opaqueRows.data(), lightRows,
                                [&](int y, ColourSpan* spans, float* cellRow, float* slopes) {
                                    const PlateRow at = plateRowOf(y);
                                    lightRows.plate(ws.colourPlanes.data(), cells, gw, at.j0, at.j1, at.wy, sideF,
                                                    places.data(), placeCount, cellRow, slopes, spans);
                                    return placeCount;
                                },
                                static_cast<std::size_t>(gw) + 2, light, ws.lightChanges[static_cast<std::size_t>(band)]);
            }
        });
    }
    // Two bytes a pixel of the frame: not kept in the thread's workspace between keys.
    std::vector<std::uint16_t>().swap(ws.photoLuma);

    // 7. Holes enclosed by opaque subject: decided on the finished matte, then filled.
    // A frame without candidates needs neither pass, and a few thousand take less than waking
    // the other threads for them would (the bands are the same either way).
    std::size_t candidates = 0;
    for (const std::vector<HoleCandidate>& holes : ws.holes)
        candidates += holes.size();
    std::size_t lightChanges = 0;
    for (const LightRuns& changes : ws.lightChanges)
        lightChanges += changes.pixels.size();
    constexpr std::size_t kHolesForThreads = 16384;
    const int holeThreads = candidates + lightChanges < kHolesForThreads ? 1 : threads;
    if (candidates > 0) {
        ws.holeMarks.resize(static_cast<std::size_t>(height) * words);
        std::uint64_t* const marks = ws.holeMarks.data();
        ParallelFor(bands, holeThreads, [&](int firstBand, int lastBand) {
            for (int band = firstBand; band < lastBand; ++band) {
                // A speckle's column below: settled by its chain, or walked past the band's last row.
                const int last = bandBegin(band + 1) - 1;
                const std::vector<std::int32_t>& chains = ws.chains[static_cast<std::size_t>(band)];
                for (HoleCandidate& hole : ws.holes[static_cast<std::size_t>(band)]) {
                    if (hole.colour == 0 || !hole.walk)
                        continue;
                    bool enclosed = !(hole.walk & kWalkUp) ||
                                    OpaqueAlongColumn(image, hole.x, hole.y, -1, walkReach, ws.opaqueRows.data());
                    if (enclosed && (hole.walk & kWalkDown)) {
                        const std::int32_t end = chains[static_cast<std::size_t>(hole.chain)];
                        enclosed = end >= 0 ? (end & 1) && end / 2 - hole.y <= walkReach
                                            : last - hole.y < walkReach &&
                                                  OpaqueAlongColumn(image, hole.x, hole.y, 1, walkReach, ws.opaqueRows.data());
                    }
                    if (!enclosed)
                        hole.colour = 0;
                }
                MarkHoles(ws.holes[static_cast<std::size_t>(band)], words, marks);
            }
        });
        ParallelFor(bands, holeThreads, [&](int firstBand, int lastBand) {
            for (int band = firstBand; band < lastBand; ++band)
                KeepRowsTogether(image, ws.holes[static_cast<std::size_t>(band)], words, marks);
        });
        ParallelFor(bands, holeThreads, [&](int firstBand, int lastBand) {
            for (int band = firstBand; band < lastBand; ++band) {
                std::vector<HoleCandidate>& holes = ws.holes[static_cast<std::size_t>(band)];
                ClearHoleMarks(holes, words, marks);
                WriteHolesAndLight(image, holes, ws.lightChanges[static_cast<std::size_t>(band)]);
            }
        });
    } else if (lightChanges > 0) {
        ParallelFor(bands, holeThreads, [&](int firstBand, int lastBand) {
            std::vector<HoleCandidate> none;
            for (int band = firstBand; band < lastBand; ++band)
                WriteHolesAndLight(image, none, ws.lightChanges[static_cast<std::size_t>(band)]);
        });
    }

    return HXResultOk;
}

// ---------------------------------------------------------------------------------------------
// Matte clean-up.

// The integer rectangle x0 = trunc(left w), y0 = trunc(top h), x1 = trunc(w - right w),
// y1 = trunc(h - bottom h) keeps its alpha; everything outside becomes transparent.
int AlphaCrop(const HXOperation& op, const ImageView& image, const KernelContext& ctx)
{
    const double left = Finite(op.Arg(0), 0.0, 1.0, 0.0);
    const double top = Finite(op.Arg(1), 0.0, 1.0, 0.0);
    const double right = Finite(op.Arg(2), 0.0, 1.0, 0.0);
    const double bottom = Finite(op.Arg(3), 0.0, 1.0, 0.0);
    const double w = image.width;
    const double h = image.height;
    const int x0 = std::clamp(static_cast<int>(left * w), 0, image.width);
    const int y0 = std::clamp(static_cast<int>(top * h), 0, image.height);
    const int x1 = std::clamp(static_cast<int>(w - right * w), x0, image.width);
    const int y1 = std::clamp(static_cast<int>(h - bottom * h), y0, image.height);
    if (x0 == 0 && y0 == 0 && x1 == image.width && y1 == image.height)
        return HXResultOk;
    ParallelFor(image.height, ctx.threads, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            std::uint8_t* p = image.Row(y);
            const bool inside = y >= y0 && y < y1;
            for (int x = 0; x < image.width; ++x, p += 4)
                if (!inside || x < x0 || x >= x1)
                    p[3] = 0;
        }
    });
    return HXResultOk;
}

// Alpha levels: a' = clamp((a / 255 - black) / (white - black), 0, 1) * 255; with white at or
// below black, a threshold at black.
int AlphaSuperContrast(const HXOperation& op, const ImageView& image, const KernelContext& ctx)
{
    const double black = Finite(op.Arg(0), 0.0, 1.0, 0.0);
    const double white = Finite(op.Arg(1), 0.0, 1.0, 1.0);
    if (black == 0.0 && white == 1.0)
        return HXResultOk;
    std::uint8_t table[256];
    for (int a = 0; a < 256; ++a) {
        const double v = a / 255.0;
        const double level = white > black ? (v - black) / (white - black) : (v >= black ? 1.0 : 0.0);
        table[a] = static_cast<std::uint8_t>(std::lround(std::clamp(level, 0.0, 1.0) * 255.0));
    }
    ParallelFor(image.height, ctx.threads, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
            std::uint8_t* p = image.Row(y);
            for (int x = 0; x < image.width; ++x, p += 4)
                p[3] = table[p[3]];
        }
    });
    return HXResultOk;
}

int AlphaStackBlur(const HXOperation& op, const ImageView& image, const KernelContext& ctx)
{
    const int radius = ScaledRadius(op.Arg(0), ctx);
    const bool horizontal = op.Arg(1) != 0.0;
    const bool vertical = op.Arg(2) != 0.0;
    if (radius == 0 || (!horizontal && !vertical))
        return HXResultOk;
    return StackBlurImage(image, radius, horizontal, vertical, HXChannelsAlpha, ctx.threads);
}

// Grey erosion (shrink), dilation (grow) or erosion then dilation (an opening, which removes
// specks smaller than the distance and keeps the rest of the matte where it was).
int WhiteErode(const HXOperation& op, const ImageView& image, const KernelContext& ctx)
{
    const int direction = static_cast<int>(op.Arg(0));
    if (direction < HXWhiteErodeShrink || direction > HXWhiteErodeShrinkThenGrow)
        return HXResultBadArgument;
    const int distance = ScaledRadius(op.Arg(1), ctx);
    if (distance == 0)
        return HXResultOk;
    const PlaneView alpha = AlphaPlane(image);
    if (direction != HXWhiteErodeGrow)
        if (const int result = ErodePlane(alpha, distance, ctx.threads))
            return result;
    if (direction != HXWhiteErodeShrink)
        return DilatePlane(alpha, distance, ctx.threads);
    return HXResultOk;
}

} // namespace hvn::image::kernels
