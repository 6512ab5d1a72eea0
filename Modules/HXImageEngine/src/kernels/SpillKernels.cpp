#include "kernels/PixelSupport.h"

#include <cmath>
#include <vector>

namespace hvn::image::kernels {

namespace {
// A pixel whose smaller other channel is at least kNeutralRatio of the larger is taken as neutral
// enough for its key-colour excess to be a cast; below, the removal fades out to none at
// kSaturatedRatio: the excess of a colour that saturated is its own (cyan on blue, yellow-green on
// green), and taking it off shifts the colour by as much as a cast would have.
constexpr float kNeutralRatio = 0.7f;
constexpr float kSaturatedRatio = 0.25f;
// A dark colour tells little by that ratio: a dark brown's channels lie far apart in ratio but a
// few levels apart, and a cast of the usual size is a large part of it (dark hair over a face turns
// olive). Where the larger other channel is below kDarkStart the extended limit takes the whole
// excess over their mean, neither faded nor held to twice the standard cast; from there to kDarkEnd
// it goes over to the rule above.
constexpr float kDarkStart = 80.0f;
constexpr float kDarkEnd = 120.0f;
// A dark warm colour's cast (below) is solved up to a lighter colour than the dark rule's: its weight
// fades from kDarkStart to kWarmDarkEnd, past a mid-brown's red (about 124), whose hair the
// backdrop's light turns olive or grey as it does a dark brown's; the dark rule keeps its own end,
// beyond which a muted colour's excess is its own (a blue-grey's blue).
constexpr float kWarmDarkEnd = 150.0f;
// With the key at an end of the spectrum (blue, or red) a dark warm colour's key channel is its
// lowest: a brown falls from red through green to blue, and a cast lifts blue to about green,
// still below both others, where neither limit above sees it. On such a colour (the far channel at
// least kOrderEnd levels above green, fading in from kOrderStart, and the key within kNearGreen of
// green, fading out over as much again) the extended limit takes the cast off down to the fall. A
// dark rose or purple, whose key stands well above green, keeps it; so does a brown whose blue
// lies well below its green, which holds no cast to speak of (its own steps shrink towards blue,
// and noise on a dark neutral would otherwise read as one). A strong cast (dark hair lit by the
// backdrop) lifts the key past green and takes the far channel down towards it (0.3 of the cast),
// so the order is judged with kUnCast of the key's height above green added back to the far
// channel's: more than 0.3, as the cast lifted the key from below green (a brown 18 levels above
// its green is seen 10 above it with its blue 9 past green), and a brown's noise on an order read
// short takes the cast off some pixels and not others. Above green the key may stand about 1.5
// times as far (1 / kAboveGreen) as below it; the strongest casts, well above green, fade out
// there, which keeps the solve from overshooting them (see kEvenShare).
constexpr float kOrderStart = 6.0f;
constexpr float kOrderEnd = 10.0f;
constexpr float kNearGreen = 6.0f;
constexpr float kUnCast = 0.6f;
constexpr float kAboveGreen = 0.65f;
// The ramps above are taken in whole levels (see FallingWeight and the green cast's order).
static_assert(float(int(kDarkStart)) == kDarkStart && float(int(kDarkEnd)) == kDarkEnd &&
              float(int(kWarmDarkEnd)) == kWarmDarkEnd && float(int(kOrderStart)) == kOrderStart &&
              float(int(kOrderEnd)) == kOrderEnd);
// The cast is the backdrop's light added to the subject's own, not mixed with it: on a dark colour
// it is a large part of what is seen, and it moves every channel, not only the key. The light of a
// blue backdrop, whose green stands well above its red, lifts green by about kCastNear of what it
// lifts blue and takes red down by about kCastFar (a red backdrop's the same with blue and red
// swapped). Where the extended limit takes a cast off a dark warm colour it takes these off too, and
// it finds the cast as the amount t that leaves the colour falling from the far channel through green
// to the key: with far' = far + kCastFar t and green' = green - kCastNear t, the key comes to
// key - t, between the even fall in levels, green' - (far' - green'), and the even fall in ratio,
// green'^2 / far' (kEvenShare of the first). Browns differ here: one whose steps shrink towards blue
// wants the first, one whose blue stands higher the second, and the first overshoots such a brown's
// strong cast by about half of it, so the share leans to the ratio.
constexpr float kCastNear = 0.18f;
constexpr float kCastFar = 0.12f;
constexpr float kEvenShare = 0.33f;
// A green backdrop's light on dark hair lifts green and takes red and blue down with it (a dark
// brown of 64, 46, 34 is seen as about 56, 72, 28), so the whole excess over the mean of red and
// blue, which the dark rule above takes, leaves such hair too dark and too blue-green. On a dark
// warm colour (red at least kOrderEnd above blue, fading in from kOrderStart) the cast t is found
// as the amount whose removal, with red' = red + kGreenCastRed t and blue' = blue + kGreenCastBlue t
// given back, leaves green kGreenFall (red' - blue') below their mean: about halfway to their
// geometric mean on a brown, linear so that it costs little.
// The blue given back is small: the spill near a subject's edges (rather than its own lit surface)
// lifts blue a little, and on such a brown giving it back would move blue as far the other way.
constexpr float kGreenCastRed = 0.2f;
constexpr float kGreenCastBlue = 0.06f;
constexpr float kGreenFall = 3.0f / 64.0f;
// Those shares are a compromise between two casts that one pixel's colour cannot tell apart: the
// backdrop's light on hair (-8, +26, -6 on a dark brown: it wants about kLitCastRed and
// kLitCastBlue given back) and spill thrown on a subject from around it (-4, +32, +2: about 0.12
// and -0.06). Spill is strongest along a subject's outline, and a narrow dark subject (a lock over a
// face, a strap) lies all within reach of it, while a dark warm subject that fills its surroundings
// well beyond that (a head of hair) shows its own lit surface. So where nearly every sampled pixel
// within kWideReach cells of kCell pixels of the full photograph (a preview's cells are as much
// smaller, and so it shows the colours of the render in full) is dark, warm and at least half
// covered (strands count: they are the head's own hair), the shares go over to the lit hair's, from
// kWideFrom of the samples to kWideFull (a preview's small cells take one sample each); the weight
// is interpolated between cell centres so that no cell's edge shows. Mid-brown and lighter colours
// do not count: their cast's solve keeps its own shares.
constexpr float kLitCastRed = 0.31f;
constexpr float kLitCastBlue = 0.23f;
constexpr int kCell = 16;
constexpr int kCellSamples = 2; // a cell's samples along each side, in cells of 12 pixels or more
constexpr int kWideReach = 3;
constexpr int kWideFrom = 88; // per cent
constexpr int kWideFull = 95;
constexpr int kWideAlpha = 128;
constexpr int kWideOrder = static_cast<int>(kOrderEnd);
constexpr int kWideDark = static_cast<int>(kDarkStart);

std::int32_t ToQ16(double value)
{
    return static_cast<std::int32_t>(std::lround(value * 65536.0));
}

// Gains and bias of the usual settings (opacity 1, strengths 0, bias 1): the key channel loses the
// whole removed amount and the others keep their bytes, but for a dark colour's cast.
constexpr std::int32_t kUnitQ16 = 65536;
template <int Key>
bool IsPlainSpill(const std::int32_t* gain, std::int32_t biasQ16)
{
    for (int i = 0; i < 3; ++i)
        if (gain[i] != (i == Key ? -kUnitQ16 : 0))
            return false;
    return gain[3] == kUnitQ16 && biasQ16 == kUnitQ16;
}

// What SpillPixels needs of the call: the gains (see IsPlainSpill), the bias, and the terms of the
// cast's solve (see kCastNear) that hold for every pixel.
struct SpillTerms {
    std::int32_t g0, g1, g2, opacityQ16, biasQ16;
    float bias, evenScale, qa, halfInverseQa;
    float greenScale;
};

// A weight limited to [0, 1] as a largest and a least, the same values as std::clamp gives them (no
// weight here is -0 or NaN): clamp's choice between references left the compiler blending each
// product of a weight three ways in the vectorised loop.
[[gnu::always_inline]] inline float UnitWeight(float w)
{
    return std::min(1.0f, std::max(0.0f, w));
}

// A weight of 1 at `Full` levels or fewer, 0 at `None` or more, linear between: the levels are
// limited as integers, which costs less than limiting the float weight and gives the same values,
// as (None - Full) times its inverse rounds to exactly 1 for both ramps used here (whose ends are
// whole levels: see the checks by the constants).
template <int Full, int None>
[[gnu::always_inline]] inline float FallingWeight(std::int32_t level)
{
    static_assert(float(None - Full) * (1.0f / float(None - Full)) == 1.0f);
    return float(std::clamp(None - level, 0, None - Full)) * (1.0f / float(None - Full));
}

// How dark a colour is for its warm cast's solve (see kWarmDarkEnd), by its larger other channel.
[[gnu::always_inline]] inline float WarmDark(std::int32_t larger)
{
    return FallingWeight<static_cast<int>(kDarkStart), static_cast<int>(kWarmDarkEnd)>(larger);
}

// Whether a pixel of [x0, x1) may hold a dark warm colour's cast (see kOrderStart): dark, its far
// channel well above green and its key near green. Elsewhere that cast's weight is 0.
template <int Key>
[[gnu::always_inline]] inline bool MayHoldWarmCast(const std::uint8_t* __restrict row, int x0, int x1)
{
    constexpr int other1 = Key == 0 ? 1 : 0;
    constexpr int other2 = Key == 2 ? 1 : 2;
    std::int32_t any = 0;
    for (int x = x0; x < x1; ++x) {
        const std::uint32_t v = LoadPixel(row + 4 * x);
        const auto byte = [v](int i) { return static_cast<std::int32_t>((v >> (8 * i)) & 255u); };
        const std::int32_t green = byte(1);
        const std::int32_t larger = std::max(byte(other1), byte(other2));
        const float order = float(byte(2 - Key) - green) + kUnCast * float(std::max(0, byte(Key) - green));
        const float fromGreen = std::max(float(green - byte(Key)), kAboveGreen * float(byte(Key) - green));
        any |= static_cast<std::int32_t>(float(larger) < kWarmDarkEnd) &
               static_cast<std::int32_t>(order > kOrderStart) &
               static_cast<std::int32_t>(fromGreen < 2.0f * kNearGreen);
    }
    return any != 0;
}

// Pixels [x0, x1) of a row, the key channel at byte offset Key; pixels as words, so the loop
// vectorises. Plain: the gains and bias are IsPlainSpill's, known to the compiler, which leaves
// out the multiplications by them (same bytes). WarmCast: some pixel may hold a dark warm colour's
// cast; without it the same bytes come out where none does.
template <int Key, int Far, bool Extended, bool Plain, bool WarmCast, bool Wide>
[[gnu::always_inline]] inline void SpillPixels(std::uint8_t* __restrict row, int x0, int x1, const SpillTerms& t,
                                               const float* __restrict wide)
{
    constexpr int other1 = Key == 0 ? 1 : 0;
    constexpr int other2 = Key == 2 ? 1 : 2;
    const std::int32_t g0 = Plain ? (Key == 0 ? -kUnitQ16 : 0) : t.g0;
    const std::int32_t g1 = Plain ? (Key == 1 ? -kUnitQ16 : 0) : t.g1;
    const std::int32_t g2 = Plain ? (Key == 2 ? -kUnitQ16 : 0) : t.g2;
    const std::int32_t opacityQ16 = Plain ? kUnitQ16 : t.opacityQ16;
    const std::int32_t biasQ16 = Plain ? kUnitQ16 : t.biasQ16;
    const float bias = Plain ? 1.0f : t.bias;
    for (int x = x0; x < x1; ++x) {
        std::uint32_t v = LoadPixel(row + 4 * x);
        const auto byte = [v](int i) { return static_cast<std::int32_t>((v >> (8 * i)) & 255u); };
        const std::int32_t k = byte(Key);
        const std::int32_t a = byte(other1);
        const std::int32_t b = byte(other2);
        // Limits and the removed amount in half levels. The standard limit only ever touches a
        // pixel that is more key-coloured than both other channels: that excess is the cast it
        // visibly holds. The extended limit goes further (to the mean), but by no more than that
        // cast again, so a saturated yellow or cyan without a cast keeps its key channel.
        // A level scaled by the bias, rounded; by a bias of one (Plain), n 65536 + 32768 >> 16 is n.
        const auto biased = [&](std::int32_t n) { return Plain ? n : (n * biasQ16 + 32768) >> 16; };
        const std::int32_t standard2 = std::max(0, 2 * k - biased(2 * std::max(a, b)));
        std::int32_t removed2 = standard2;
        if constexpr (Extended)
            removed2 = std::min(std::max(0, 2 * k - biased(a + b)), 2 * standard2);
        const float ratio = float(std::min(a, b)) / float(std::max(std::max(a, b), 1));
        const float cast =
            UnitWeight((ratio - kSaturatedRatio) * (1.0f / (kNeutralRatio - kSaturatedRatio)));
        float removed = float(removed2) * cast;
        // The cast's lift of green and drop of the far channel on a dark colour, in half levels.
        std::int32_t nearCast2 = 0;
        std::int32_t farCast2 = 0;
        if constexpr (Extended) {
            const std::int32_t whole2 = std::max(0, 2 * k - biased(a + b));
            const float dark =
                FallingWeight<static_cast<int>(kDarkStart), static_cast<int>(kDarkEnd)>(std::max(a, b));
            removed += (float(whole2) - removed) * dark;
            if constexpr (WarmCast && Key == 1) {
                // The cast t (see kGreenCastRed): g - t = bias ((r' + b') / 2 - kGreenFall (r' - b')).
                const std::int32_t red = byte(Far);
                const std::int32_t blue = byte(2 - Far);
                // Limited in whole levels, as integers: the same values (quarters) as in float.
                constexpr int orderFrom = static_cast<int>(kOrderStart);
                constexpr int orderSpan = static_cast<int>(kOrderEnd - kOrderStart);
                static_assert(float(orderSpan) * (1.0f / float(orderSpan)) == 1.0f);
                const float ordered =
                    float(std::clamp(red - blue - orderFrom, 0, orderSpan)) * (1.0f / float(orderSpan));
                float twiceOver; // 2 max(0, over), half levels
                if constexpr (Plain) {
                    // With a bias of one every term is a multiple of 1 / 64 (kGreenFall is 3 / 64),
                    // so 64 over is the integer below and the float steps give it exactly.
                    const std::int32_t over64 = 64 * k - 32 * (red + blue) + 3 * (red - blue);
                    twiceOver = float(std::max(0, over64)) * (1.0f / 32.0f);
                } else {
                    const float gf = float(k), rf = float(red), bf = float(blue);
                    const float over = gf - bias * (0.5f * (rf + bf) - kGreenFall * (rf - bf));
                    twiceOver = 2.0f * std::max(0.0f, over);
                }
                float shareRed = kGreenCastRed;
                float shareBlue = kGreenCastBlue;
                float greenScale = t.greenScale;
                if constexpr (Wide) {
                    // Deep in a wide dark subject (see kLitCastRed), in the same steps as SpillRow's.
                    shareRed = kGreenCastRed + wide[x] * (kLitCastRed - kGreenCastRed);
                    shareBlue = kGreenCastBlue + wide[x] * (kLitCastBlue - kGreenCastBlue);
                    greenScale =
                        1.0f / (1.0f + bias * (0.5f * (shareRed + shareBlue) - kGreenFall * (shareRed - shareBlue)));
                }
                const float fall = twiceOver * greenScale; // half levels
                const float w = WarmDark(std::max(a, b)) * ordered;
                removed += (fall - removed) * w;
                nearCast2 = static_cast<std::int32_t>(fall * w * shareBlue + 0.5f);
                farCast2 = static_cast<std::int32_t>(fall * w * shareRed + 0.5f);
            } else if constexpr (WarmCast) {
                // Green is byte 1 in either order; the far channel is the other end of the spectrum.
                const std::int32_t green = byte(1);
                const std::int32_t far = byte(2 - Key);
                const float order = float(far - green) + kUnCast * float(std::max(0, k - green));
                const float fromGreen = std::max(float(green - k), kAboveGreen * float(k - green));
                const float ordered =
                    UnitWeight((order - kOrderStart) * (1.0f / (kOrderEnd - kOrderStart)));
                const float near = UnitWeight((2.0f * kNearGreen - fromGreen) * (1.0f / kNearGreen));
                // The cast t that leaves an even fall (bias scales the fall as it scales the limits):
                // key - t = bias (2 green' - far'), and in ratio (key - t) far' = bias green'^2.
                const float kf = float(k), gf = float(green), ff = float(far);
                const float even = (kf - bias * (2.0f * gf - ff)) * t.evenScale;
                const float qb = kf * kCastFar - ff + 2.0f * bias * kCastNear * gf;
                const float qc = kf * ff - bias * gf * gf;
                const float inRatio = (qb + std::sqrt(std::max(0.0f, qb * qb + 4.0f * t.qa * qc))) * t.halfInverseQa;
                const float fall = // half levels
                    2.0f * (kEvenShare * std::max(0.0f, even) + (1.0f - kEvenShare) * std::max(0.0f, inRatio));
                const float warmCast = fall * WarmDark(std::max(a, b)) * ordered * near;
                removed = std::max(removed, warmCast);
                // That cast was the backdrop's light: its lift of green and drop of the far channel
                // go with it.
                nearCast2 = static_cast<std::int32_t>(warmCast * kCastNear + 0.5f);
                farCast2 = static_cast<std::int32_t>(warmCast * kCastFar + 0.5f);
            }
        }
        removed2 = static_cast<std::int32_t>(removed + 0.5f);
        if constexpr (Plain && Key == 1) {
            // No channel leaves the bytes' range here: green loses at most twice its own level in
            // half levels (`removed` mixes amounts each at most that: the excess over the mean, and
            // the fall, 2 max(0, over) <= 2 green scaled by less than one), and red and blue get their
            // casts back only below 150 (see kWarmDarkEnd), at most 80 levels. So the changes are
            // added to the pixel's word as it stands, and only where it shows (see AnyVisible).
            const std::uint32_t change = (static_cast<std::uint32_t>((1 - removed2) >> 1) << (8 * Key)) +
                                         (static_cast<std::uint32_t>((nearCast2 + 1) >> 1) << (8 * (2 - Far))) +
                                         (static_cast<std::uint32_t>((farCast2 + 1) >> 1) << (8 * Far));
            StorePixel(row + 4 * x, v + ((v & 0xff000000u) != 0 ? change : 0u));
            continue;
        }
        const auto channel = [&](int i, std::int32_t g) {
            std::int32_t cast2 = 0;
            if constexpr (WarmCast && Key == 1) {
                if (i == 2 - Far)
                    cast2 = nearCast2;
                if (i == Far)
                    cast2 = farCast2;
            } else if constexpr (WarmCast) {
                if (i == 1)
                    cast2 = -nearCast2;
                if (i == 2 - Key)
                    cast2 = farCast2;
            }
            // Plain: gains of -1 (the key) and 0 and an opacity of 1, so 65536 n + 65536 >> 17 is
            // n + 1 >> 1.
            const std::int32_t value =
                byte(i) + (Plain ? (cast2 - (i == Key ? removed2 : 0) + 1) >> 1
                                 : (g * removed2 + opacityQ16 * cast2 + 65536) >> 17);
            return static_cast<std::uint32_t>(std::clamp(value, 0, 255)) << (8 * i);
        };
        // A transparent pixel keeps its bytes (see AnyVisible), chosen without a branch so the loop
        // stays vectorised.
        const std::uint32_t keep = (v & 0xff000000u) != 0 ? 0u : ~0u;
        v = ((channel(0, g0) | channel(1, g1) | channel(2, g2) | (v & 0xff000000u)) & ~keep) | (v & keep);
        StorePixel(row + 4 * x, v);
    }
}

// Pixels a row is looked over in: a run with no pixel to see (the removed backdrop, a placed
// layer's clear margin) is left as it is, and the dark warm cast's solve, which costs a square root
// a pixel, runs only where a pixel may need it.
constexpr int kChunk = 64;

// Whether any pixel of [x0, x1) has alpha: a transparent pixel's colour shows nowhere (every later
// stage weighs colour by alpha), so the suppression leaves it alone.
[[gnu::always_inline]] inline bool AnyVisible(const std::uint8_t* __restrict row, int x0, int x1)
{
    std::uint32_t any = 0;
    for (int x = x0; x < x1; ++x)
        any |= LoadPixel(row + 4 * x);
    return (any & 0xff000000u) != 0;
}

// Which of SpillPixels' forms a chunk takes (see SpillRow).
enum class ChunkForm { Hidden, Wide, WarmCast, Plain };

// The form of the chunk [x0, x1): Hidden where none of its pixels shows, Wide with the wide
// weights, WarmCast with a dark warm colour's cast, else Plain.
template <int Key, bool Extended>
[[gnu::always_inline]] inline ChunkForm FormOfChunk(const std::uint8_t* __restrict row, int x0, int x1,
                                                    const float* wide, int wideBegin, int wideEnd)
{
    // A whole chunk is looked over with its width a constant: a few vectors, no loop.
    if (x1 - x0 == kChunk ? !AnyVisible(row + 4 * x0, 0, kChunk) : !AnyVisible(row, x0, x1))
        return ChunkForm::Hidden;
    if constexpr (Extended) {
        // With a green key the cast's solve, a few steps without a square root, costs less
        // than looking for the pixels that need it.
        if (Key == 1 && wide && x0 < wideEnd && x1 > wideBegin)
            return ChunkForm::Wide;
        if (Key == 1 || MayHoldWarmCast<Key>(row, x0, x1))
            return ChunkForm::WarmCast;
    }
    return ChunkForm::Plain;
}

// One row (see SpillPixels), chunk by chunk; `wide` is each pixel's weight of kLitCastRed over
// [wideBegin, wideEnd) and none elsewhere, or null where the row lies near no wide dark subject.
// A chunk without weight takes the shares' own path, which gives the same bytes as a weight of 0.
template <int Key, int Far, bool Extended, bool Plain = false>
[[gnu::always_inline]] inline void SpillRow(std::uint8_t* __restrict row, int width, const std::int32_t* gain,
                                            std::int32_t biasQ16, const float* wide, int wideBegin, int wideEnd)
{
    SpillTerms t{gain[0], gain[1], gain[2], gain[3], biasQ16, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    t.bias = float(Plain ? kUnitQ16 : biasQ16) * (1.0f / 65536.0f);
    t.evenScale = 1.0f / (1.0f - t.bias * (2.0f * kCastNear + kCastFar));
    t.qa = kCastFar + t.bias * kCastNear * kCastNear;
    t.halfInverseQa = 0.5f / t.qa;
    t.greenScale = 1.0f / (1.0f + t.bias * (0.5f * (kGreenCastRed + kGreenCastBlue) -
                                            kGreenFall * (kGreenCastRed - kGreenCastBlue)));
    // Neighbouring chunks of one form are run as one stretch: each call sets up its constants and
    // its loop's ends afresh, and a pixel comes out the same in any stretch.
    ChunkForm form = width > 0 ? FormOfChunk<Key, Extended>(row, 0, std::min(width, kChunk), wide, wideBegin, wideEnd)
                               : ChunkForm::Hidden;
    for (int x0 = 0; x0 < width;) {
        int x1 = std::min(width, x0 + kChunk);
        ChunkForm next = ChunkForm::Hidden;
        while (x1 < width) {
            const int end = std::min(width, x1 + kChunk);
            next = FormOfChunk<Key, Extended>(row, x1, end, wide, wideBegin, wideEnd);
            if (next != form)
                break;
            x1 = end;
        }
        if constexpr (Extended) {
            if (form == ChunkForm::Wide)
                SpillPixels<Key, Far, Extended, Plain, true, true>(row, x0, x1, t, wide);
            else if (form == ChunkForm::WarmCast)
                SpillPixels<Key, Far, Extended, Plain, true, false>(row, x0, x1, t, nullptr);
        }
        if (form == ChunkForm::Plain)
            SpillPixels<Key, Far, Extended, Plain, false, false>(row, x0, x1, t, nullptr);
        x0 = x1;
        form = next;
    }
}

using SpillRowFn = void (*)(std::uint8_t*, int, const std::int32_t*, std::int32_t, const float*, int, int);

template <int Key, int Far, bool Extended, bool Plain>
struct SpillBuilds {
    static void Base(std::uint8_t* row, int width, const std::int32_t* gain, std::int32_t biasQ16, const float* wide,
                     int wideBegin, int wideEnd)
    {
        SpillRow<Key, Far, Extended, Plain>(row, width, gain, biasQ16, wide, wideBegin, wideEnd);
    }
    HX_TARGET_AVX2 static void Avx2(std::uint8_t* row, int width, const std::int32_t* gain, std::int32_t biasQ16,
                                    const float* wide, int wideBegin, int wideEnd)
    {
        SpillRow<Key, Far, Extended, Plain>(row, width, gain, biasQ16, wide, wideBegin, wideEnd);
    }
    HX_TARGET_AVX512 static void Avx512(std::uint8_t* row, int width, const std::int32_t* gain, std::int32_t biasQ16,
                                        const float* wide, int wideBegin, int wideEnd)
    {
        SpillRow<Key, Far, Extended, Plain>(row, width, gain, biasQ16, wide, wideBegin, wideEnd);
    }
    static SpillRowFn Choose() { return HasAvx512() ? &Avx512 : HasAvx2() ? &Avx2 : &Base; }
};

template <int Key, int Far = 2 - Key>
SpillRowFn SpillRowOfKey(bool extended, bool plain)
{
    if (plain)
        return extended ? SpillBuilds<Key, Far, true, true>::Choose() : SpillBuilds<Key, Far, false, true>::Choose();
    return extended ? SpillBuilds<Key, Far, true, false>::Choose() : SpillBuilds<Key, Far, false, false>::Choose();
}

SpillRowFn SpillRowFor(int key, int red, bool extended, const std::int32_t* gain, std::int32_t biasQ16)
{
    if (key == 0)
        return SpillRowOfKey<0>(extended, IsPlainSpill<0>(gain, biasQ16));
    if (key == 1)
        return red == 0 ? SpillRowOfKey<1, 0>(extended, IsPlainSpill<1>(gain, biasQ16))
                        : SpillRowOfKey<1, 2>(extended, IsPlainSpill<1>(gain, biasQ16));
    return SpillRowOfKey<2>(extended, IsPlainSpill<2>(gain, biasQ16));
}

// How deep each cell lies in a wide dark warm subject (see kLitCastRed), 0 to 1, for a green key
// whose far channel is at byte offset `red`: sampled pixels counted by cell, summed over the
// cells within kWideReach. Integer counts, so every thread count gives the same weights.
struct WideCells {
    int cell = kCell; // pixels a side, at the image's scale
    int columns = 0;
    int rows = 0;
    // The samples beyond which a cell has weight, and from which it has all.
    int from = 0, full = 0;
    // Scratch: the counts of samples by cell, and their sums along rows.
    std::vector<std::int32_t> samples, across;
};

// The weights of the rows of cells a thread's rows lie between, made by that thread as it comes to
// them (the rows of cells within reach need every row's sums along, so a pass of their own would
// wait for all the threads once more). Two rows at a time, in the slot of the row's parity.
struct WideWeights {
    int held[2] = {-1, -1};
    std::vector<float> weight[2];
    // The row's first and last cell with weight (first > last where none has).
    int first[2] = {0, 0}, last[2] = {0, 0};
    std::vector<std::int32_t> down;
    int downRow = -1; // the row of cells whose sums `down` holds

    void Forget() { held[0] = held[1] = downRow = -1; }
    // Row cy's slot, made if it holds another row.
    int Row(const WideCells& cells, int cy)
    {
        const int slot = cy & 1;
        if (held[slot] == cy)
            return slot;
        held[slot] = cy;
        // The sizes in locals: the sums' stores might otherwise overwrite them for the compiler.
        const int columns = cells.columns, rows = cells.rows;
        const auto add = [&](int j, std::int32_t sign) {
            const std::int32_t* in = cells.across.data() + static_cast<std::size_t>(j) * columns;
            std::int32_t* sums = down.data();
            for (int cx = 0; cx < columns; ++cx)
                sums[cx] += sign * in[cx];
        };
        if (downRow >= 0 && cy == downRow + 1) {
            // The next row of cells, as the rows are taken in order: one row of sums leaves the
            // reach and one comes into it (integers, so the same sums).
            if (downRow - kWideReach >= 0)
                add(downRow - kWideReach, -1);
            if (cy + kWideReach < rows)
                add(cy + kWideReach, 1);
        } else {
            down.assign(static_cast<std::size_t>(columns), 0);
            for (int j = std::max(0, cy - kWideReach); j <= std::min(rows - 1, cy + kWideReach); ++j)
                add(j, 1);
        }
        downRow = cy;
        weight[slot].resize(static_cast<std::size_t>(columns));
        float* w = weight[slot].data();
        first[slot] = columns;
        last[slot] = -1;
        for (int cx = 0; cx < columns; ++cx) {
            w[cx] = 0.0f;
            if (down[cx] <= cells.from)
                continue;
            w[cx] = std::min(1.0f, float(down[cx] - cells.from) * (1.0f / float(cells.full - cells.from)));
            first[slot] = std::min(first[slot], cx);
            last[slot] = cx;
        }
        return slot;
    }
};

// Fills `cells`, whose vectors are kept from one call to the next: fresh memory of this size costs
// more in page faults than the whole search.
void FindWideCells(const ImageView& image, int red, double scale, int threads, WideCells& cells)
{
    cells.cell = std::max(4, 2 * static_cast<int>(std::lround(kCell * scale / 2)));
    const int cell = cells.cell;
    const int side = cell >= 12 ? kCellSamples : 1;
    const int step = cell / side;
    const int window = (2 * kWideReach + 1) * (2 * kWideReach + 1) * side * side;
    cells.from = window * kWideFrom / 100;
    cells.full = window * kWideFull / 100;
    cells.columns = (image.width + cell - 1) / cell;
    cells.rows = (image.height + cell - 1) / cell;
    const std::size_t count = static_cast<std::size_t>(cells.columns) * cells.rows;
    // A row of cells is counted and summed along by the thread that takes it (clearing or summing
    // the whole grid on one thread, or in a pass of its own, would keep the others waiting: a
    // preview's cells are small, and many); the sums of the rows within reach need every row's,
    // and are made as the spill comes to them (see WideWeights). Integers, so the same in any order.
    std::vector<std::int32_t>& samples = cells.samples;
    samples.resize(count);
    std::vector<std::int32_t>& across = cells.across;
    across.resize(count); // every sum is written
    ParallelFor(cells.rows, threads, [&](int begin, int end) {
        for (int cy = begin; cy < end; ++cy) {
            std::int32_t* counts = samples.data() + static_cast<std::size_t>(cy) * cells.columns;
            std::fill_n(counts, cells.columns, 0);
            for (int y = cy * cell; y < std::min(image.height, (cy + 1) * cell); y += step) {
                const std::uint8_t* row = image.Row(y);
                for (int x = 0; x < image.width; x += step) {
                    const std::uint8_t* p = row + 4 * x;
                    const std::int32_t r = p[red], b = p[2 - red];
                    counts[x / cell] += static_cast<std::int32_t>(p[3] >= kWideAlpha) &
                                        static_cast<std::int32_t>(r - b >= kWideOrder) &
                                        static_cast<std::int32_t>(std::max(r, b) < kWideDark);
                }
            }
            // Running sums along the row.
            std::int32_t* out = across.data() + static_cast<std::size_t>(cy) * cells.columns;
            std::int32_t sum = 0;
            for (int i = 0; i < std::min(cells.columns, kWideReach); ++i)
                sum += counts[i];
            for (int cx = 0; cx < cells.columns; ++cx) {
                if (cx + kWideReach < cells.columns)
                    sum += counts[cx + kWideReach];
                if (cx - kWideReach - 1 >= 0)
                    sum -= counts[cx - kWideReach - 1];
                out[cx] = sum;
            }
        }
    });
}

// Row y's weights (see FindWideCells), interpolated between cell centres, into `out` over the
// pixels [begin, end) that lie within a cell of a wide one; false where the row lies near none.
bool WideRow(const WideCells& cells, WideWeights& weights, int y, int width, std::vector<float>& out, int& begin,
             int& end)
{
    const int cell = cells.cell;
    const float v = (float(y) + 0.5f) * (1.0f / float(cell)) - 0.5f;
    const int c0 = std::clamp(static_cast<int>(std::floor(v)), 0, cells.rows - 1);
    const int c1 = std::min(c0 + 1, cells.rows - 1);
    const int s0 = weights.Row(cells, c0);
    const int s1 = weights.Row(cells, c1);
    const int first = std::min(weights.first[s0], weights.first[s1]);
    const int last = std::max(weights.last[s0], weights.last[s1]);
    if (first > last)
        return false;
    const float fy = std::clamp(v - float(c0), 0.0f, 1.0f);
    const float* w0 = weights.weight[s0].data();
    const float* w1 = weights.weight[s1].data();
    out.resize(static_cast<std::size_t>(width));
    // Between the centres of cells cx and cx + 1; beyond the cells next to a wide one all is 0.
    // The range is widened to whole chunks of SpillRow, which reads a chunk's weights whole.
    const int from = first - 1, to = std::min(last + 1, cells.columns);
    begin = std::max(0, from * cell + cell / 2) / kChunk * kChunk;
    end = std::min(width, (std::min(width, to * cell + cell / 2) + kChunk - 1) / kChunk * kChunk);
    std::fill(out.begin() + begin, out.begin() + end, 0.0f);
    for (int cx = from; cx < to; ++cx) {
        const int a = std::max(cx, 0), b = std::min(cx + 1, cells.columns - 1);
        const float left = w0[a] + fy * (w1[a] - w0[a]);
        const float right = w0[b] + fy * (w1[b] - w0[b]);
        const int x0 = std::max(0, cx * cell + cell / 2), x1 = std::min(width, (cx + 1) * cell + cell / 2);
        for (int x = x0; x < x1; ++x)
            out[static_cast<std::size_t>(x)] =
                left + (right - left) * ((float(x - cx * cell - cell / 2) + 0.5f) * (1.0f / float(cell)));
    }
    return true;
}
} // namespace

// The key channel K is limited to Ls = bias * max(other two) (standard); the extended type limits
// it towards Le = bias * their mean, weighted by the cast the pixel holds: it removes
// s = min(max(0, K - Le), 2 max(0, K - Ls)), so a grey under a green cast comes back to grey while
// a yellow, cyan or khaki without one is left as it is. Either amount fades out where the two other
// channels lie far apart (a saturated colour of the subject's own rather than a cast on a neutral
// one), except on dark colours, where the extended type takes all of max(0, K - Le), and with a key
// at an end of the spectrum also a dark warm colour's cast down to its fall from the far channel
// through green (see kOrderStart, kCastNear); with a green key, a dark warm colour's excess is the
// cast t of kGreenCastRed instead. The removed amount s is taken off K by the opacity and added to
// each channel by its strength, and with a dark warm colour's cast w the cast's own lift of green
// and drop of the far channel go too: X' = X + opacity * ((strength_X - [X is K]) * s + c_X),
// c_green = -kCastNear w, c_far = kCastFar w (green key: c_red = kGreenCastRed t, c_blue =
// kGreenCastBlue t, going over to kLitCastRed and kLitCastBlue deep in a wide dark warm subject,
// see FindWideCells). Runs of transparent pixels keep their bytes
// (see AnyVisible). Integer sums and per-pixel float steps that every
// build rounds alike, so every thread count and vector build gives the same bytes.
int SpillSuppression(const HXOperation& op, const ImageView& image, const KernelContext& ctx)
{
    const int channel = static_cast<int>(op.Arg(0));
    const bool extended = op.Arg(1) != 0.0;
    const double opacity = std::clamp(op.Arg(2), 0.0, 1.0);
    const double strengths[3] = {op.Arg(3), op.Arg(4), op.Arg(5)}; // red, green, blue
    const double bias = std::max(0.0, op.Arg(6));
    if (!(opacity > 0.0))
        return HXResultOk;
    if (channel < HXChannelRed || channel > HXChannelGreen)
        return HXResultBadArgument;
    for (const double s : strengths)
        if (!std::isfinite(s))
            return HXResultBadArgument;
    if (!std::isfinite(bias))
        return HXResultBadArgument;

    // Byte offset of the key channel.
    const int ri = image.RedIndex();
    const int bi = image.BlueIndex();
    const int key = channel == HXChannelRed ? ri : channel == HXChannelBlue ? bi : 1;
    // Per byte offset: opacity * (strength - [is key]) in Q16; then the opacity.
    std::int32_t gain[4] = {};
    const int offsets[3] = {ri, 1, bi};
    for (int c = 0; c < 3; ++c)
        gain[offsets[c]] = ToQ16(opacity * (std::clamp(strengths[c], -1.0, 1.0) - (offsets[c] == key ? 1.0 : 0.0)));
    gain[3] = ToQ16(opacity);
    const std::int32_t biasQ16 = ToQ16(std::min(bias, 2.0));

    const SpillRowFn spillRow = SpillRowFor(key, ri, extended, gain, biasQ16);
    // One a thread: the thread that runs the spill waits for its bands, which only read it, through
    // this reference (by its own name a band would find its own thread's).
    thread_local WideCells cells;
    const WideCells& wide = cells;
    cells.rows = 0;
    if (key == 1 && extended)
        FindWideCells(image, ri, ctx.scale, ctx.threads, cells);
    ParallelFor(image.height, ctx.threads, [&](int begin, int end) {
        // The band's thread's own, kept from call to call.
        thread_local WideWeights rows;
        thread_local std::vector<float> weights;
        rows.Forget();
        for (int y = begin; y < end; ++y) {
            int wideBegin = 0, wideEnd = 0;
            const bool near = wide.rows > 0 && WideRow(wide, rows, y, image.width, weights, wideBegin, wideEnd);
            spillRow(image.Row(y), image.width, gain, biasQ16, near ? weights.data() : nullptr, wideBegin, wideEnd);
        }
    });
    return HXResultOk;
}

} // namespace hvn::image::kernels
