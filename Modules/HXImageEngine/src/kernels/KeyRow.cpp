// The key row: each pixel's alpha against the clean plate, read as neutral, against a warm subject
// colour nearby or beside even grey subject, and its colour with the backdrop's taken out (see
// KeyKernels.cpp).

#include "kernels/KeyPasses.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace hvn::image::kernels {

namespace {

// Pixels [x0, x1) of the row keep their colour at alpha 0.
[[gnu::always_inline]] inline void CopyPlain(const std::uint8_t* __restrict row, std::uint8_t* __restrict out, int x0,
                                             int x1)
{
    for (int x = x0; x < x1; ++x)
        StorePixel(out + 4 * x, LoadPixel(row + 4 * x) & 0x00ffffffu);
}

// A keyed pixel: C = alpha F + (1 - alpha) B, so F = B + (C - B) / alpha; kept as C where alpha is
// 0 as stored (a colour unmixed by a share below half a level would be noise 255 times over).
[[gnu::always_inline]] inline std::uint32_t Unmixed(std::uint32_t v, const float* c, const float* b, float alpha)
{
    const float inverse = 1.0f / std::max(alpha, 1.0f / 255.0f);
    const auto unmix = [&](float ck, float bk) {
        const float f = std::min(255.0f, std::max(0.0f, bk + (ck - bk) * inverse));
        return static_cast<std::uint32_t>(static_cast<int>(f + 0.5f));
    };
    const float a = ByteOf<3>(v);
    const std::int32_t alphaByte = static_cast<int>(alpha * a + 0.5f);
    const std::uint32_t unmixed = SelectMask(alphaByte > 0);
    const std::uint32_t colour = unmix(c[0], b[0]) | unmix(c[1], b[1]) << 8 | unmix(c[2], b[2]) << 16;
    return (colour & unmixed) | (v & 0x00ffffffu & ~unmixed) | static_cast<std::uint32_t>(alphaByte) << 24;
}

// How a build unmixes: in the loop that finds alpha (Apart false), or afterwards, span by span
// (Apart true: a thread's alphas of the row kept meanwhile).
struct UnmixInLoop {
    static constexpr bool Apart = false;
};

#if defined(__GNUC__) && defined(__x86_64__)
// In the AVX2 build the unmixing waited on the long chain of float work to each pixel's alpha, and
// held back the pixels after it; apart, eight pixels at a time in AVX2 instructions, it gives the
// bytes of Unmixed in fewer steps: the floor under alpha in one max instruction (std::max's
// operand order, so NaN and signed zeros alike), and no clamp of the colour to [0, 255]: each
// channel is rounded, then held to a byte by the saturation of packing the channels into bytes
// (the colour stays far within an int, so the byte is the same).
struct UnmixAvx2 {
    static constexpr bool Apart = true;
    HX_TARGET_AVX2 static void Eight(const std::uint8_t* pixels, std::uint8_t* keyed, const PlateSpan& plate, int x,
                                     const float* alphas)
    {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
        const __m256 alpha = _mm256_loadu_ps(alphas);
        const __m256i bytes = _mm256_set1_epi32(255);
        const __m256 half = _mm256_set1_ps(0.5f);
        const __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256 t = _mm256_sub_ps(_mm256_add_ps(_mm256_cvtepi32_ps(xs), half), _mm256_set1_ps(plate.left));
        const __m256 inverse = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_max_ps(_mm256_set1_ps(1.0f / 255.0f), alpha));
        __m256i f[3];
        for (int k = 0; k < 3; ++k) {
            const __m256 b = _mm256_add_ps(_mm256_set1_ps(plate.start[PlaneColor0 + k]),
                                           _mm256_mul_ps(t, _mm256_set1_ps(plate.step[PlaneColor0 + k])));
            const __m256 c = _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 8 * k), bytes));
            const __m256 raised = _mm256_add_ps(b, _mm256_mul_ps(_mm256_sub_ps(c, b), inverse));
            f[k] = _mm256_cvttps_epi32(_mm256_add_ps(raised, half));
        }
        const __m256 a = _mm256_cvtepi32_ps(_mm256_srli_epi32(v, 24));
        const __m256i alphaByte = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(alpha, a), half));
        // Per 128-bit half the bytes of four pixels channel by channel, then pixel by pixel.
        const __m256i planar = _mm256_packus_epi16(_mm256_packs_epi32(f[0], f[1]), _mm256_packs_epi32(f[2], alphaByte));
        const __m256i order = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5,
                                               9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        const __m256i unmixed = _mm256_shuffle_epi8(planar, order);
        const __m256i kept = _mm256_and_si256(v, _mm256_set1_epi32(0x00ffffff));
        const __m256i none = _mm256_cmpeq_epi32(alphaByte, _mm256_setzero_si256());
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(keyed), _mm256_blendv_epi8(unmixed, kept, none));
    }
    // Pixels [x0, x1) of a span, alphas[x] that of pixel x; the last few one at a time.
    HX_TARGET_AVX2 static void Span(const std::uint8_t* __restrict row, std::uint8_t* __restrict out,
                                    const PlateSpan& plate, int x0, int x1, const float* alphas)
    {
        int x = x0;
        for (; x + 8 <= x1; x += 8)
            Eight(row + 4 * x, out + 4 * x, plate, x, alphas + x);
        for (; x < x1; ++x) {
            const float t = float(x) + 0.5f - plate.left;
            const auto at = [&](int p) { return plate.start[p] + t * plate.step[p]; };
            const float b[3] = {at(PlaneColor0), at(PlaneColor1), at(PlaneColor2)};
            const std::uint32_t v = LoadPixel(row + 4 * x);
            const float c[3] = {ByteOf<0>(v), ByteOf<1>(v), ByteOf<2>(v)};
            StorePixel(out + 4 * x, Unmixed(v, c, b, alphas[x]));
        }
    }
};
#else
using UnmixAvx2 = UnmixInLoop;
#endif

// A thread's alphas of the row being keyed, and the spans keyed in it.
struct RowAlphas {
    std::vector<float> alphas;
    std::vector<int> spans;
};

inline RowAlphas& RowAlphasFor(int width, int count)
{
    thread_local RowAlphas r;
    if (r.alphas.size() < static_cast<std::size_t>(width))
        r.alphas.resize(static_cast<std::size_t>(width));
    if (r.spans.size() < static_cast<std::size_t>(count))
        r.spans.resize(static_cast<std::size_t>(count));
    return r;
}

// Alpha and unmixed colour of one row.
// The pixels [from, to) of the row; Warm when a warm subject colour lies near all of them (the
// row is split into runs of fine cells that have one and runs that do not), Grey when an even
// grey subject lies near some of them. Unmix: the build's unmixing (see UnmixInLoop).
template <int Key, bool Warm, bool Grey, class Unmix>
[[gnu::always_inline]] inline void KeyRow(const std::uint8_t* __restrict row, std::uint8_t* __restrict out,
                                          const PlateSpan* __restrict spans, int count, int from, int to,
                                          const float* __restrict smoothed, const std::int32_t* __restrict near,
                                          const std::uint64_t* __restrict nearBits, bool plainAway,
                                          const WarmRow& warm)
{
    constexpr int other1 = KeyLayout<Key>::other1;
    constexpr int other2 = KeyLayout<Key>::other2;
    float* __restrict alphas = nullptr;
    int* keyedSpans = nullptr;
    int keyedCount = 0;
    if constexpr (Unmix::Apart) {
        RowAlphas& scratch = RowAlphasFor(to, count);
        alphas = scratch.alphas.data();
        keyedSpans = scratch.spans.data();
    }
    const std::uint32_t* __restrict warmColours = warm.c;
    const std::uint32_t* __restrict greyColours = warm.grey;
    // Plain spans next to each other are copied as one stretch, [plainFrom, plainTo).
    int plainFrom = from;
    int plainTo = from;
    // The first pixel from the span on that lies next to a seed (found again once passed).
    int nextNear = -1;
    for (int s = FirstSpanOf(spans, count, from); s < count && spans[s].x0 < to; ++s) {
        const PlateSpan& plate = spans[s];
        const int x0 = std::max(plate.x0, from);
        const int x1 = std::min(plate.x1, to);
        // Away from every seed alpha is 0 where the dead zone and the slope are not negative (they
        // follow t monotonically, so their ends tell), so the pixel keeps its colour: plain
        // backdrop, most of a frame, needs no more. Where the plate is never negative a span is
        // plain when the next pixel near a seed lies beyond it.
        const auto notNegative = [&](int p) {
            const float t0 = float(x0) + 0.5f - plate.left;
            const float t1 = float(x1 - 1) + 0.5f - plate.left;
            return plate.start[p] + t0 * plate.step[p] >= 0.0f && plate.start[p] + t1 * plate.step[p] >= 0.0f;
        };
        if (plainAway && nextNear < x0)
            nextNear = NextBit(nearBits, x0, to, true);
        if (x0 < x1 && (plainAway ? nextNear >= x1
                                  : !AnyBitIn(nearBits, x0, x1) && notNegative(PlaneLow) && notNegative(PlaneSpan))) {
            if (plainTo != x0) {
                CopyPlain(row, out, plainFrom, plainTo);
                plainFrom = x0;
            }
            plainTo = x1;
            continue;
        }
        // Pixels do not depend on each other; else the loop would check at every span that the
        // output row overlaps none of its inputs.
#pragma GCC ivdep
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
                const float sheer = (((fv >> 24) != 0) & (neutral > 1.0f)) ? 1.0f : 0.0f;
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
            if constexpr (Unmix::Apart)
                alphas[x] = alpha;
            else
                StorePixel(out + 4 * x, Unmixed(v, c, b, alpha));
        }
        if constexpr (Unmix::Apart)
            keyedSpans[keyedCount++] = s;
    }
    if constexpr (Unmix::Apart)
        for (int k = 0; k < keyedCount; ++k) {
            const PlateSpan& plate = spans[keyedSpans[k]];
            Unmix::Span(row, out, plate, std::max(plate.x0, from), std::min(plate.x1, to), alphas);
        }
    CopyPlain(row, out, plainFrom, plainTo);
}

template <int Key>
struct KeyRowBuilds {
    template <bool Warm, bool Grey>
    static void KeyBase(const std::uint8_t* row, std::uint8_t* out, const PlateSpan* spans, int count, int from,
                        int to, const float* s, const NearRow& near, const WarmRow& w)
    {
        KeyRow<Key, Warm, Grey, UnmixInLoop>(row, out, spans, count, from, to, s, near.flags, near.bits, near.plainAway,
                                             w);
    }
    template <bool Warm, bool Grey>
    HX_TARGET_AVX2 static void KeyAvx2(const std::uint8_t* row, std::uint8_t* out, const PlateSpan* spans, int count,
                                       int from, int to, const float* s, const NearRow& near,
                                       const WarmRow& w)
    {
        KeyRow<Key, Warm, Grey, UnmixAvx2>(row, out, spans, count, from, to, s, near.flags, near.bits, near.plainAway,
                                           w);
    }
    template <bool Warm, bool Grey>
    HX_TARGET_AVX512 static void KeyAvx512(const std::uint8_t* row, std::uint8_t* out, const PlateSpan* spans,
                                           int count, int from, int to, const float* s, const NearRow& near,
                                           const WarmRow& w)
    {
        KeyRow<Key, Warm, Grey, UnmixInLoop>(row, out, spans, count, from, to, s, near.flags, near.bits, near.plainAway,
                                             w);
    }
    static AlphaRowFunctions Choose()
    {
        if (HasAvx512())
            return {&KeyAvx512<false, false>, &KeyAvx512<true, false>, &KeyAvx512<true, true>};
        if (HasAvx2())
            return {&KeyAvx2<false, false>, &KeyAvx2<true, false>, &KeyAvx2<true, true>};
        return {&KeyBase<false, false>, &KeyBase<true, false>, &KeyBase<true, true>};
    }
};

} // namespace

AlphaRowFunctions AlphaRowsFor(int keyByte)
{
    return keyByte == 0 ? KeyRowBuilds<0>::Choose() : keyByte == 1 ? KeyRowBuilds<1>::Choose() : KeyRowBuilds<2>::Choose();
}

} // namespace hvn::image::kernels
