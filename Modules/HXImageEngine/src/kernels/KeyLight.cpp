// Detail from light: where the photograph's colour is coarser than its light (a JPEG's), the light
// places the cover the colour reads, along a row before the key and in a window after it (see
// KeyKernels.cpp).

#include "kernels/KeyPasses.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace hvn::image::kernels {

namespace {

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
//      over plain backdrop, where thin strands leave the mean too faint, the window's cover is
//      still moved part of the way by light among the pixels keyed (see kSparseCover);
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
// (kLightReach and kLightTrust are in KeyPasses.h, as is kRowFloor below: the key reads them too.)
constexpr float kLightRaise = 0.1f;
constexpr float kOtherSide = 0.25f;
constexpr float kLightPrecision = 0.03f;
constexpr int kSolid = 192; // alpha of a solid pixel, which tells its subject colour's own contrast
constexpr std::int32_t kSolidCount = 8;
constexpr float kOneColour = 0.25f;
constexpr std::int32_t kLeastCover = 51; // a fifth of opaque
// A window of thin strands over plain backdrop holds too little light on average to stand clear of
// the noise (see kLightTrust), yet its cover as keyed is mostly the strands' own, spread by the
// colour's blocks over the pixels beside them (error twice: short on the strand, over beside it).
// Where the window holds no solid pixel and kSparseCover pixels' worth of cover or more (fully
// from twice that), the light places that cover among the pixels keyed above 0, the other gates
// as above, kSparseShare of the way: the colour also keys the pixel beside a strand a little on
// its own (brighter than the backdrop in its other channels), and all of that on the strand
// would key it above its cover. It raises none from 0 nor from below kLightRaise: beside a strand
// the blocks also spread its light a little, and would key a fringe.
constexpr float kSparseCover = 2.0f;
constexpr float kSparseShare = 0.5f;

// Pixels of a row that light may change come in chunks of kLightChunk; a band of rows keeps its
// sums only over the chunks where some row of it, or of the rows within reach, is partly covered.
constexpr int kLightChunk = 64;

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

// The luma of a photographed row, in levels.
[[gnu::always_inline]] inline void LumaBytesRowInline(const std::uint8_t* __restrict row, int width,
                                                      const LumaWeights& luma, std::uint8_t* __restrict out)
{
    for (int x = 0; x < width; ++x) {
        const std::uint32_t v = LoadPixel(row + 4 * x);
        out[x] = static_cast<std::uint8_t>((luma.w[0] * static_cast<std::int32_t>(v & 255u) +
                                            luma.w[1] * static_cast<std::int32_t>((v >> 8) & 255u) +
                                            luma.w[2] * static_cast<std::int32_t>((v >> 16) & 255u) + 128) >> 8);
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
constexpr float kRowContrast = 12.0f; // levels
constexpr float kRowGather = 3.0f;
constexpr float kRowPeaked = 0.3f;
constexpr float kRowRelief = 2.0f;
// A window holding a solid pixel (cover from kRowSolid) whose light falls short of its cover by
// kRowOneColour (fully; not at all from twice that) holds two subject colours; see
// LightAlongRowInline.
constexpr float kRowSolid = 0.75f;
constexpr float kRowOneColour = 0.4f;

} // namespace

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

namespace {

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

} // namespace

// The rules of DetailFromLight for one row.
struct LightRule {
    int width, reach, rows; // rows: of the window that lie in the image
    float trusted;          // kLightTrust sigmas of luma noise, in levels
};

namespace {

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
        // Thin strands over plain backdrop (no solid pixel in the window; see kSparseCover).
        const float coverSum = float(sumAlpha[x]) * (1.0f / 255.0f);
        const float sparse = float(solid[x] == 0) *
                             std::min(1.0f, std::max(0.0f, (coverSum - kSparseCover) * (1.0f / kSparseCover)));
        const float gates = oneColour * precise * (1.0f - otherSide);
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
        const float placed = float(a > 0) * float((was >= kLightRaise) | (share <= was));
        const float trust = std::max(clear, kSparseShare * sparse * placed) * gates;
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
    target void LumaBytesRow##suffix(const std::uint8_t* row, int width, const LumaWeights& luma, std::uint8_t* out) \
    {                                                                                                              \
        LumaBytesRowInline(row, width, luma, out);                                                                 \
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

} // namespace

LightRowFunctions ChooseLightRows()
{
    if (HasAvx512())
        return {&ColourPlateRowAvx512,     &PlateLumaRowAvx512,        &PartlyCoveredChunksAvx512,
                &PhotoLumaRowAvx512,       &LightRowAvx512,            &AddLightColumnsAvx512,
                &RemoveLightColumnsAvx512, &LightChunksAvx512,         &SharedRowAvx512,
                &PlateColourRowAvx512,     &LightPixelsAvx512,              &LightAlongRowAvx512,
                &LumaBytesRowAvx512};
    if (HasAvx2())
        return {&ColourPlateRowAvx2,     &PlateLumaRowAvx2,        &PartlyCoveredChunksAvx2,
                &PhotoLumaRowAvx2,       &LightRowAvx2,            &AddLightColumnsAvx2,
                &RemoveLightColumnsAvx2, &LightChunksAvx2,         &SharedRowAvx2,
                &PlateColourRowAvx2,     &LightPixelsAvx2,              &LightAlongRowAvx2,
                &LumaBytesRowAvx2};
    return {&ColourPlateRowBase,     &PlateLumaRowBase,        &PartlyCoveredChunksBase,
            &PhotoLumaRowBase,       &LightRowBase,            &AddLightColumnsBase,
            &RemoveLightColumnsBase, &LightChunksBase,         &SharedRowBase,
            &PlateColourRowBase,     &LightPixelsBase,              &LightAlongRowBase,
            &LumaBytesRowBase};
}

// Decides the changes of rows [begin, end) from the finished matte (rows whose source pixels are
// not all opaque take no part, as for holes); `plateOf(y, spans, cellRow, slopes)` gives row y's
// plate spans of colour (room for `spanStride`, and kColourPlanes times that in the others) and
// their count. The photographed luma comes from `keptLuma` (a frame of it) where given, else from
// the photograph itself.
void DetailFromLight(const ImageView& image, const ImageView& photo, const std::uint16_t* keptLuma, int begin,
                     int end, int reach, float noise, const LumaWeights& luma, const std::uint8_t* opaqueRows,
                     const LightRowFunctions& rows, const std::function<int(int, ColourSpan*, float*, float*)>& plateOf,
                     std::size_t spanStride, LightScratch& s, LightRuns& changes)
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

namespace {

// Strands in light. A JPEG smears a strand's colour over the pixels beside it and quantises it
// away, while its light stays sharp, and where the strand carries the backdrop's light its colour
// moves D little even in a raw photograph: near a subject darker than the backdrop a strand 1-3 px
// wide may show only as a thin dark line in the light. A pixel reads as such a line when, across
// it in one of four directions, the light kRidgeReach pixels to either side is brighter than its
// own (a ridge), and so are the pixels beside it along the line (the line goes on: a noisy pixel
// or a block's corner does not), and two pixels on either side at least kRidgeRunShare of the
// least depth deep (a speck of a few pixels ends there). Its cover is that ridge's depth over the
// subject's contrast, the plate's luma less the subject's; D becomes what a neutral subject keyed
// at that cover would show, where that reads more than D does.
// - The ridge is told against the backdrop's luma noise: none below kRidgeSigmas of it or
//   kRidgeFloor levels (the blocks and their ringing move a plain backdrop's light by a few
//   levels), fully from kRidgeFull sigmas (a level more at least). A block darker than the ones
//   beside it is 8 pixels wide, wider than the ridge's span, and reads as none.
// - The light either side may be no brighter than the plate by kRidgeRise of the contrast: a gap
//   between two strands brighter than the backdrop (blond among dark hair) is a ridge as well.
// - The subject must stand kRidgeContrast levels and kRidgeShare of the plate's light below the
//   plate: a mean colour of dark hair and skin lies close to the backdrop's light, and a ridge
//   over so small a contrast reads strands several times as covered as they are.
// - The depth is taken below the plate's light where that is deeper than below the light either
//   side: strands side by side or crossing darken each other's sides.
// Strands in a tuft, or too faint for a ridge, have no bright light either side of them. Such a
// pixel's light below the plate's reads its cover too where its chroma moves the same way, along
// the line from the plate to the subject: at least kChromaNone of the way, fully from kChromaFull
// (a JPEG's chroma keeps about two thirds of a strand's cover, and its blocks and ringing move a
// plain backdrop's chroma by a tenth of the way or so), and its light at least kLightLeast of it.
// Light falling off towards a dark subject (its shadow) moves the colour along much the same line,
// but one way: the light on both sides of the pixel, a little beyond the ridge's reach or at the
// edge of what it reads, must be brighter than its own in some direction, as beside a tuft.
constexpr float kRidgeSigmas = 3.0f;
constexpr float kRidgeFull = 5.0f;
constexpr float kRidgeFloor = 4.0f; // levels
constexpr float kRidgeRise = 0.3f;
constexpr float kRidgeContrast = 8.0f; // levels
constexpr float kRidgeShare = 0.12f;
constexpr float kRidgeRunShare = 0.5f;
// A faint strand is read along its length too: the mean depth of the 2 kRidgeAlong + 1 pixels
// along the line has a third of one pixel's noise, so it is told against a floor lowered as much,
// where each of them lies below the light either side. Not under kRidgeRunFloor levels, and the
// run is longer than a block: a block's ringing lies in lines as well, which do not average away
// within it.
constexpr float kRidgeRunFloor = 3.0f; // levels
constexpr float kChromaNone = 0.1f;
constexpr float kChromaFull = 0.25f;
constexpr float kLightLeast = 0.1f;

} // namespace

void RidgeRow(const RidgeFrame& frame, int y, const PlateSpan* spans, int count, const LumaWeights& luma,
              const std::uint32_t* subjects, int fine, int first, int last, float* d)
{
    constexpr int r = kRidgeReach;
    constexpr int margin = kRidgeMargin;
    const int width = frame.width;
    if (y < margin || y + margin >= frame.height)
        return;
    const float none = std::max(kRidgeFloor, kRidgeSigmas * frame.noise);
    const float full = std::max(none + 1.0f, kRidgeFull * frame.noise);
    const float runScale = 1.0f / std::sqrt(float(2 * kRidgeAlong + 1));
    const float runNone = std::max(kRidgeRunFloor, kRidgeSigmas * runScale * frame.noise);
    const float runFull = std::max(runNone + 1.0f, kRidgeFull * runScale * frame.noise);
    const auto L = [&](int xx, int yy) { return float(frame.luma[static_cast<std::size_t>(yy) * width + xx]); };
    float ceiling = 0.0f;
    // How far pixel (xx, yy) lies below the light either side of it along (dx, dy); -1 where either
    // side is brighter than the ceiling.
    const auto depth = [&](int xx, int yy, int dx, int dy) {
        const float a = L(xx - r * dx, yy - r * dy);
        const float b = L(xx + r * dx, yy + r * dy);
        return std::max(a, b) > ceiling ? -1.0f : std::min(a, b) - L(xx, yy);
    };
    constexpr int directions[4][2] = {{1, 0}, {0, 1}, {1, 1}, {1, -1}};
    const int x0 = std::max(first * fine, margin);
    const int x1 = std::min(width - margin, last * fine);
    // Most pixels lie below the light either side in no direction by `none`, nor below the plate's
    // light: they are told in chunks first, in integers, the ceiling aside (which only lowers a
    // depth).
    const std::uint8_t* up = frame.luma + static_cast<std::size_t>(y - r) * width;
    const std::uint8_t* mid = frame.luma + static_cast<std::size_t>(y) * width;
    const std::uint8_t* down = frame.luma + static_cast<std::size_t>(y + r) * width;
    constexpr int chunk = 64;
    std::uint8_t deep[chunk];  // 0 or 1: below the light either side, or below the plate's
    std::uint8_t ridge[chunk]; // 0 or 1: below the light either side
    const int least = static_cast<int>(runNone); // a difference of whole levels above `runNone` lies above this
    for (int s = FirstSpanOf(spans, count, x0); s < count && spans[s].x0 < x1; ++s) {
        const PlateSpan& plate = spans[s];
        const int from = std::max(plate.x0, x0);
        const int to = std::min(plate.x1, x1);
        const auto plateLumaAt = [&](int x) {
            const float t = float(x) + 0.5f - plate.left;
            const auto at = [&](int p) { return plate.start[p] + t * plate.step[p]; };
            // Green is byte 1 in either channel order; red and blue are added as a pair.
            return (float(luma.w[1]) * at(PlaneColor1) +
                    (float(luma.w[0]) * at(PlaneColor0) + float(luma.w[2]) * at(PlaneColor2))) *
                   (1.0f / 256.0f);
        };
        // A pixel that lies `least` below the plate's light at neither end of the span reads no
        // cover from it (the plate's light is linear along a span).
        const int brightest =
            static_cast<int>(std::floor(std::max(plateLumaAt(from), plateLumaAt(to - 1)))) - least;
        // Pixel x, which lies below the light either side (`onRidge`) or the plate's by more than
        // `least` in some direction.
        const auto readRidge = [&](int x, bool onRidge) {
            const std::uint32_t fv = subjects[x / fine];
            if (fv == 0)
                return;
            const float t = float(x) + 0.5f - plate.left;
            const auto at = [&](int p) { return plate.start[p] + t * plate.step[p]; };
            const float plateLuma = plateLumaAt(x);
            const float subjectLuma = (float(luma.w[1]) * ByteOf<1>(fv) +
                                       (float(luma.w[0]) * ByteOf<0>(fv) + float(luma.w[2]) * ByteOf<2>(fv))) *
                                      (1.0f / 256.0f);
            const float contrast = plateLuma - subjectLuma;
            if (contrast < kRidgeContrast || contrast < kRidgeShare * plateLuma)
                return;
            const float own = L(x, y);
            const float below = plateLuma - own;
            // D lowered to what a neutral subject keyed at `cover` would show, by `weight`.
            const auto lower = [&](float weight, float cover) {
                // Alpha is 1 where the reading reaches high = low + 1 / span (see KeyRow).
                const float inverseD = at(PlaneInverseD);
                const float low = at(PlaneLow);
                const float high = low + 1.0f / at(PlaneSpan);
                const float ridgeD = (1.0f - (low + std::min(1.0f, cover) * (high - low))) / inverseD;
                d[x] += weight * std::min(0.0f, ridgeD - d[x]);
            };
            // Where no ridge is read: the light below the plate's, where the chroma agrees.
            const auto byChroma = [&] {
                const float lightCover = below / contrast;
                if (lightCover < kLightLeast)
                    return;
                bool dip = false;
                for (const auto& dir : directions)
                    for (const int reach : {r + 2, margin})
                        dip |= std::min(L(x - reach * dir[0], y - reach * dir[1]),
                                        L(x + reach * dir[0], y + reach * dir[1])) - own > runNone;
                if (!dip)
                    return;
                // The pixel's and the subject's departures from the plate, their light taken out.
                const std::uint32_t v = LoadPixel(frame.photo.Pixel(x, y));
                const float b[3] = {at(PlaneColor0), at(PlaneColor1), at(PlaneColor2)};
                float e[3] = {ByteOf<0>(v) - b[0], ByteOf<1>(v) - b[1], ByteOf<2>(v) - b[2]};
                float f[3] = {ByteOf<0>(fv) - b[0], ByteOf<1>(fv) - b[1], ByteOf<2>(fv) - b[2]};
                const auto lumaOf = [&](const float* u) {
                    return (float(luma.w[1]) * u[1] + (float(luma.w[0]) * u[0] + float(luma.w[2]) * u[2])) *
                           (1.0f / 256.0f);
                };
                const float ey = lumaOf(e), fy = lumaOf(f);
                for (int c = 0; c < 3; ++c) {
                    e[c] -= ey;
                    f[c] -= fy;
                }
                const float ef = e[1] * f[1] + (e[0] * f[0] + e[2] * f[2]);
                const float ff = std::max(1.0f, f[1] * f[1] + (f[0] * f[0] + f[2] * f[2]));
                const float weight = std::min(1.0f, (ef / ff - kChromaNone) / (kChromaFull - kChromaNone));
                if (weight > 0.0f)
                    lower(weight, lightCover);
            };
            if (!onRidge) {
                byChroma();
                return;
            }
            ceiling = plateLuma + kRidgeRise * contrast;
            float best = 0.0f, read = 0.0f, runBest = 0.0f, runRead = 0.0f;
            for (const auto& dir : directions) {
                const int dx = dir[0], dy = dir[1];
                // The line is no deeper than the pixel: where the pixel lies within `runNone` of
                // the light either side, the direction reads no line.
                const float here = depth(x, y, dx, dy);
                if (here <= runNone)
                    continue;
                // The line goes on either side of the pixel (straight on, or a pixel across).
                const auto beside = [&](int bx, int by) {
                    return std::max(depth(bx, by, dx, dy),
                                    std::max(depth(bx + dx, by + dy, dx, dy), depth(bx - dx, by - dy, dx, dy)));
                };
                const float near0 = beside(x + dy, y - dx), near1 = beside(x - dy, y + dx);
                const float line = std::min(here, std::min(near0, near1));
                if (line <= 0.0f)
                    continue;
                // A speck of a few pixels ends there; a strand goes on.
                const float far0 = beside(x + 2 * dy, y - 2 * dx), far1 = beside(x - 2 * dy, y + 2 * dx);
                const float further = std::min(far0, far1);
                if (line > std::max(best, none) && further > kRidgeRunShare * none) {
                    best = line;
                    read = here;
                }
                float sum = here + near0 + near1 + far0 + far1, shallowest = std::min(line, further);
                for (int k = 3; k <= kRidgeAlong; ++k) {
                    const float a = beside(x + k * dy, y - k * dx), b = beside(x - k * dy, y + k * dx);
                    sum += a + b;
                    shallowest = std::min(shallowest, std::min(a, b));
                }
                const float run = sum * (1.0f / float(2 * kRidgeAlong + 1));
                if (shallowest > 0.0f && run > std::max(runBest, runNone)) {
                    runBest = run;
                    runRead = here;
                }
            }
            float weight = std::min(1.0f, std::max(0.0f, (best - none) / (full - none)));
            const float runWeight = std::min(1.0f, std::max(0.0f, (runBest - runNone) / (runFull - runNone)));
            if (runWeight > weight) {
                weight = runWeight;
                read = runRead;
            }
            if (weight <= 0.0f)
                byChroma();
            else
                lower(weight, std::max(read, below) / contrast);
        };
        for (int c0 = from; c0 < to; c0 += chunk) {
            const int n = std::min(chunk, to - c0);
            for (int k = 0; k < n; ++k) {
                const int x = c0 + k;
                const std::uint8_t across = std::max(std::min(mid[x - r], mid[x + r]), std::min(up[x], down[x]));
                const std::uint8_t diagonal =
                    std::max(std::min(up[x - r], down[x + r]), std::min(up[x + r], down[x - r]));
                ridge[k] = static_cast<std::uint8_t>(int(std::max(across, diagonal)) - int(mid[x]) > least);
                deep[k] = static_cast<std::uint8_t>(ridge[k] | static_cast<std::uint8_t>(int(mid[x]) < brightest));
            }
            for (int k = n; k % 8 != 0; ++k)
                deep[k] = 0;
            // The few deep pixels are found eight flags at a time.
            for (int w = 0; w < n; w += 8) {
                std::uint64_t flags;
                std::memcpy(&flags, deep + w, sizeof flags);
                for (; flags != 0; flags &= flags - 1) {
                    const int k = w + std::countr_zero(flags) / 8;
                    readRidge(c0 + k, ridge[k] != 0);
                }
            }
        }
    }
}

} // namespace hvn::image::kernels
