// D and its noise: the difference of each row and its smoothing over neighbours within the noise,
// the statistics of the frame and of the plate's cells that the backdrop and its noise are measured
// from, the seeds, pixels that stand clear of that noise, and D read along the line to a nearby
// subject that it reads short (see KeyKernels.cpp).

#include "kernels/KeyPasses.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace hvn::image::kernels {

namespace {

template <int Key>
inline float DifferenceOfPixel(std::uint32_t v, const DifferenceTerms& t)
{
    const float o1 = ByteOf<KeyLayout<Key>::other1>(v);
    const float o2 = ByteOf<KeyLayout<Key>::other2>(v);
    return ByteOf<Key>(v) - (t.maxWeight * std::max(o1, o2) + t.sumWeight * (o1 + o2));
}

// D of one row into d[0, width), with d[-1] and d[width] outside.
template <int Key>
[[gnu::always_inline]] inline void DifferenceRow(const std::uint8_t* __restrict row, int width,
                                                 const DifferenceTerms& t, float* __restrict d)
{
    // Full detail (the default) weighs the larger other channel alone: 1 m + 0 s is m, as the sum
    // s of two bytes is never negative, and a difference of bytes is exact as a whole number, so
    // taking it before the conversion gives the same values.
    if (t.maxWeight == 1.0f && t.sumWeight == 0.0f)
        for (int x = 0; x < width; ++x) {
            const std::uint32_t v = LoadPixel(row + 4 * x);
            const auto byte = [v](int i) { return static_cast<std::int32_t>((v >> (8 * i)) & 255u); };
            d[x] = static_cast<float>(byte(Key) - std::max(byte(KeyLayout<Key>::other1), byte(KeyLayout<Key>::other2)));
        }
    else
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
            // The centre taken once, after the least of the pairs: the lowest of the four highest
            // with it is the centre, or where every pair reaches above it the lowest pair's highest.
            const float across = std::max(mid[x - 1], mid[x + 1]);
            const float along = std::max(up[x], down[x]);
            const float diagonal = std::max(up[x - 1], down[x + 1]);
            const float antidiagonal = std::max(up[x + 1], down[x - 1]);
            line[x] = std::max(std::min(std::min(across, along), std::min(diagonal, antidiagonal)), c);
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

// The loops of StatisticsOfRow over the column sums, each plane passed on its own so that the
// compiler knows they do not overlap. Start: the row is the first the sums hold.
// Two planes carry five sums, as 16- and 8-bit fields that a column's at most 32 rows cannot carry
// out of: bytes 0 and 2 of the clean pixels (16 bits each, as the pixel holds them); byte 1 (16
// bits), the clean pixels (8) and the pixels that count (8).
template <bool Start>
[[gnu::always_inline]] inline void AddToColumns(const std::uint8_t* __restrict pixels,
                                                const std::uint8_t* __restrict clean,
                                                const std::uint8_t* __restrict visible, int width,
                                                std::int32_t* __restrict colours02, std::int32_t* __restrict colour1Counts)
{
    for (int x = 0; x < width; ++x) {
        const std::uint32_t v = LoadPixel(pixels + 4 * x);
        const std::uint32_t m = -static_cast<std::uint32_t>(clean[x]);
        const std::uint32_t c02 = v & 0x00ff00ffu & m;
        const std::uint32_t c1 = (((v >> 8) & 255u) | 0x10000u) & m;
        colours02[x] = static_cast<std::int32_t>((Start ? 0u : static_cast<std::uint32_t>(colours02[x])) + c02);
        colour1Counts[x] = static_cast<std::int32_t>((Start ? 0u : static_cast<std::uint32_t>(colour1Counts[x])) + c1 +
                                                     (std::uint32_t{visible[x]} << 24));
    }
}

template <bool Start>
[[gnu::always_inline]] inline void AddStepsToColumns(const std::int32_t* __restrict rawQ,
                                                     const std::int32_t* __restrict smoothedQ,
                                                     const std::uint8_t* __restrict clean, int stepped,
                                                     std::int32_t* __restrict stepCount,
                                                     std::int32_t* __restrict rawSquares,
                                                     std::int32_t* __restrict smoothedSquares)
{
    for (int x = 0; x < stepped; ++x) {
        const std::int32_t step = clean[x] & clean[x + kStep];
        const std::int32_t d = rawQ[x + kStep] - rawQ[x];
        const std::int32_t e = smoothedQ[x + kStep] - smoothedQ[x];
        stepCount[x] = (Start ? 0 : stepCount[x]) + step;
        rawSquares[x] = (Start ? 0 : rawSquares[x]) + d * d * step;
        smoothedSquares[x] = (Start ? 0 : smoothedSquares[x]) + e * e * step;
    }
}

// Per column, the lowest smoothed D of a visible pixel and the row offset it was first reached at
// as one key (the value above `rowBits` bits of offset: the least key is the lowest value at its
// first row), and the highest. A column without a visible pixel keeps the highest key as its lowest
// (its row and colour say nothing then). The colour is read from the image once a cell's lowest is
// known rather than carried along every row. The smoothed D lies within 255 levels either way
// (2040 eighths), so a key stays far inside 32 bits and below the highest.
template <bool Start>
[[gnu::always_inline]] inline void LowerColumns(const std::uint8_t* __restrict visible,
                                                const std::int32_t* __restrict smoothedQ, std::int32_t offset,
                                                int rowBits, int width, std::int32_t* __restrict lowest,
                                                std::int32_t* __restrict highest)
{
    for (int x = 0; x < width; ++x) {
        const std::int32_t seen = -static_cast<std::int32_t>(visible[x]);
        const std::int32_t key = (((smoothedQ[x] << rowBits) | offset) & seen) | (std::numeric_limits<std::int32_t>::max() & ~seen);
        lowest[x] = std::min(Start ? std::numeric_limits<std::int32_t>::max() : lowest[x], key);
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
            const std::uint32_t colours02 = static_cast<std::uint32_t>(at(ColumnColors02, x));
            const std::uint32_t colour1Counts = static_cast<std::uint32_t>(at(ColumnColor1Counts, x));
            total += colour1Counts >> 24;
            count += (colour1Counts >> 16) & 255u;
            c0 += colours02 & 0xffffu;
            c1 += colour1Counts & 0xffffu;
            c2 += colours02 >> 16;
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

// A fine cell's highest value and its most subject-like pixel, from the cell's least key (see
// LowerColumns), the first column holding it and its highest value: the lowest value, at the first
// row reaching it, and there the first pixel, whose colour is read from `pixels` (the cell's first
// pixel on the fine row's first row, rows `rowBytes` apart). The cell is written whole: its fine
// row's last statistics row is the only one to take it.
[[gnu::always_inline]] inline void SettleLowest(std::int32_t least, int best, std::int32_t top, int rowBits,
                                                const std::uint8_t* pixels, std::size_t rowBytes, WarmCell& warm)
{
    WarmCell cell;
    // Eighths to whole levels, rounded up (top / 8 rounds towards 0).
    const std::int32_t levels = top == std::numeric_limits<std::int32_t>::min() ? -32768 : top / 8 + (top > 0 && top % 8 != 0);
    cell.highest = static_cast<std::int16_t>(std::clamp(levels, -32768, 32767));
    // A cell without a visible pixel keeps WarmCell's defaults (its least key is the highest).
    if (least != std::numeric_limits<std::int32_t>::max()) {
        cell.q = least >> rowBits;
        const std::size_t row = static_cast<std::size_t>(least & ((1 << rowBits) - 1));
        const std::uint32_t v = LoadPixel(pixels + row * rowBytes + 4 * static_cast<std::size_t>(best));
        for (int k = 0; k < 3; ++k)
            cell.c[k] = static_cast<std::uint8_t>(v >> (8 * k));
    }
    warm = cell;
}

// SettleLowest for a fine cell `n` columns wide from its columns' keys and highest values (each
// pointer at the cell's first column).
[[gnu::always_inline]] inline void TakeLowestOfCell(const std::int32_t* __restrict lowest,
                                                    const std::int32_t* __restrict highest, int n, int rowBits,
                                                    const std::uint8_t* pixels, std::size_t rowBytes, WarmCell& warm)
{
    std::int32_t top = std::numeric_limits<std::int32_t>::min();
    std::int32_t least = std::numeric_limits<std::int32_t>::max();
    for (int x = 0; x < n; ++x) {
        top = std::max(top, highest[x]);
        least = std::min(least, lowest[x]);
    }
    int best = 0;
    while (best < n - 1 && lowest[best] != least)
        ++best;
    SettleLowest(least, best, top, rowBits, pixels, rowBytes, warm);
}

// Eight columns side by side (the compiler's vector type: each build makes of it what it has).
// Passed by reference only: a vector argument or result of a function would differ between the
// builds' calling conventions.
using EightColumns = std::int32_t __attribute__((vector_size(32)));

[[gnu::always_inline]] inline void LoadEight(EightColumns& v, const std::int32_t* p)
{
    std::memcpy(&v, p, sizeof v);
}

[[gnu::always_inline]] inline void KeepLeast(EightColumns& a, const EightColumns& b)
{
    a = a < b ? a : b;
}

// The least of the eight, in three steps of halving.
[[gnu::always_inline]] inline std::int32_t LeastOfEight(const EightColumns& eight)
{
    EightColumns v = eight;
    KeepLeast(v, __builtin_shufflevector(v, v, 4, 5, 6, 7, 0, 1, 2, 3));
    KeepLeast(v, __builtin_shufflevector(v, v, 2, 3, 0, 1, 6, 7, 4, 5));
    KeepLeast(v, __builtin_shufflevector(v, v, 1, 0, 3, 2, 5, 4, 7, 6));
    return v[0];
}

// TakeLowestOfCell for a cell 8 or 16 columns wide, the usual widths, in vectors: the same
// figures, as every one of them is a least or a most, which any order finds alike.
template <int Eights>
[[gnu::always_inline]] inline void TakeLowestOfEights(const std::int32_t* __restrict lowest,
                                                      const std::int32_t* __restrict highest, int rowBits,
                                                      const std::uint8_t* pixels, std::size_t rowBytes,
                                                      WarmCell& warm)
{
    // The most as the least of the complements (~v orders the other way round).
    EightColumns low, notTop, more;
    LoadEight(low, lowest);
    LoadEight(notTop, highest);
    notTop = ~notTop;
    for (int e = 1; e < Eights; ++e) {
        LoadEight(more, lowest + 8 * e);
        KeepLeast(low, more);
        LoadEight(more, highest + 8 * e);
        KeepLeast(notTop, ~more);
    }
    const std::int32_t least = LeastOfEight(low);
    // The first column holding the least key, chosen by masks, without branches (which the noise
    // of D would make unpredictable).
    constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::max();
    EightColumns first = EightColumns{} + kNone;
    for (int e = 0; e < Eights; ++e) {
        EightColumns keys;
        LoadEight(keys, lowest + 8 * e);
        const EightColumns column = EightColumns{0, 1, 2, 3, 4, 5, 6, 7} + 8 * e;
        const EightColumns match = keys == least;
        KeepLeast(first, (column & match) | (kNone & ~match));
    }
    SettleLowest(least, LeastOfEight(first), ~LeastOfEight(notTop), rowBits, pixels, rowBytes, warm);
}

// TakeLowestOfCell for each fine cell of a row of them (`pixels`: the fine row's first row).
[[gnu::always_inline]] inline void TakeLowestOfColumns(const std::int32_t* __restrict columns, int width, int fine,
                                                       int rowBits, const std::uint8_t* pixels,
                                                       WarmCell* __restrict warm)
{
    const std::size_t plane = static_cast<std::size_t>(width);
    const std::size_t rowBytes = 4 * plane;
    const std::int32_t* lowest = columns + ColumnLowest * plane;
    const std::int32_t* highest = columns + ColumnHighest * plane;
    for (int x0 = 0, cell = 0; x0 < width; x0 += fine, ++cell) {
        const int n = std::min(fine, width - x0);
        const std::uint8_t* at = pixels + 4 * static_cast<std::size_t>(x0);
        if (n == 8)
            TakeLowestOfEights<1>(lowest + x0, highest + x0, rowBits, at, rowBytes, warm[cell]);
        else if (n == 16)
            TakeLowestOfEights<2>(lowest + x0, highest + x0, rowBits, at, rowBytes, warm[cell]);
        else
            TakeLowestOfCell(lowest + x0, highest + x0, n, rowBits, at, rowBytes, warm[cell]);
    }
}

// Adds one row to the column sums of its plate cells and the lowest and highest of its fine cells
// (see ColumnSum).
// A pixel is clean backdrop when it and its eight neighbours are at least `first` pure.
// Integer sums and a lowest value taken at the first row that reaches it give the cells the same
// figures as adding row by row. The last row of a row of cells hands the columns' figures on to
// the cells, in the same build as the rows.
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
    const int stepped = std::max(0, width - kStep);
    std::int32_t* const columns = r.columns;
    const std::size_t plane = static_cast<std::size_t>(width);
    const auto sum = [&](int which) { return columns + which * plane; };
    if (r.startsCells) {
        AddToColumns<true>(pixels, clean, visible, width, sum(ColumnColors02), sum(ColumnColor1Counts));
        AddStepsToColumns<true>(rawQ, smoothedQ, clean, stepped, sum(ColumnSteps), sum(ColumnRawSquares),
                                sum(ColumnSmoothedSquares));
        for (const int which : {ColumnSteps, ColumnRawSquares, ColumnSmoothedSquares})
            std::fill(sum(which) + stepped, sum(which) + width, 0);
    } else {
        AddToColumns<false>(pixels, clean, visible, width, sum(ColumnColors02), sum(ColumnColor1Counts));
        AddStepsToColumns<false>(rawQ, smoothedQ, clean, stepped, sum(ColumnSteps), sum(ColumnRawSquares),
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
    // Fine rows start at multiples of `fine`.
    const std::int32_t offset = r.y % r.fine;
    const int rowBits = std::bit_width(static_cast<unsigned>(r.fine));
    if (r.startsFine)
        LowerColumns<true>(visible, smoothedQ, offset, rowBits, width, sum(ColumnLowest), sum(ColumnHighest));
    else
        LowerColumns<false>(visible, smoothedQ, offset, rowBits, width, sum(ColumnLowest), sum(ColumnHighest));
    if (r.fineCells)
        TakeLowestOfColumns(columns, width, r.fine, rowBits, pixels - static_cast<std::size_t>(offset) * 4 * plane,
                            r.fineCells);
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
        // Chosen as a float, before the conversion: one choice rather than masks on every width.
        const bool ok = (k >= float(kMinimumKey)) & ((v >> 24) != 0);
        bins[x] = static_cast<std::uint8_t>(static_cast<int>(ok ? purity : 0.0f));
    }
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
        // t = x + 0.5 - left of a pixel x is a whole number and a half, exact as it steps on.
        const auto seed = [&](int x, float t) __attribute__((always_inline)) {
            const auto at = [&](int p) { return plate.start[p] + t * plate.step[p]; };
            const float inverseD = at(PlaneSeedInverseD);
            const bool lineClear = 1.0f - line[x] * inverseD >= at(PlaneLineGate);
            // The smoothed D is a mean of `joined` pixels: its noise is that of D over their root.
            const float area = std::max(at(PlaneAreaGate) / std::sqrt(joined[x]), kGateFloor * inverseD);
            const bool areaClear = (joined[x] >= 3.0f) & (1.0f - smoothed[x] * inverseD >= area);
            return static_cast<std::int32_t>(lineClear | areaClear);
        };
        int x = plate.x0;
        float t = float(x) + 0.5f - plate.left;
        // Most spans are a cell wide, 16 pixels in a preview: two vectors without a loop to count.
        if (plate.x1 - x == 16) {
            for (int k = 0; k < 16; ++k)
                seeds[x + k] = seed(x + k, t + float(k));
            continue;
        }
        for (; x + 8 <= plate.x1; x += 8, t += 8.0f)
            for (int k = 0; k < 8; ++k)
                seeds[x + k] = seed(x + k, t + float(k));
        for (; x < plate.x1; ++x, t += 1.0f)
            seeds[x] = seed(x, t);
    }
}

// D of the pixels of a row's runs of fine cells (`runCount` pairs [first, last) in `runs`, in order
// along the row; `fine` pixels a cell) read along the line to each pixel's line subject colour
// (`subjects`, bytes 0..2 as a pixel's, a word a pixel), where that reads more cover (see
// kUnderRead): D becomes what a neutral subject keyed at the cover the line gives would show, which
// the seeds, the smoothing and the key then read. Dot products add the key channel's term to the
// other two added as a pair, so that either channel order gives the same.
template <int Key>
[[gnu::always_inline]] inline void LineRow(const std::uint8_t* __restrict row, const PlateSpan* __restrict spans,
                                           int count, const std::uint32_t* __restrict subjects,
                                           const std::int32_t* __restrict runs, int runCount, int fine, int width,
                                           float* __restrict d)
{
    constexpr int other1 = KeyLayout<Key>::other1;
    constexpr int other2 = KeyLayout<Key>::other2;
    // The runs lie in order, so the first span a run reaches is looked for from the last run's on.
    int firstSpan = 0;
    for (int r = 0; r < runCount; ++r) {
        const int x0 = runs[2 * r] * fine;
        const int x1 = std::min(width, runs[2 * r + 1] * fine);
        while (firstSpan < count && spans[firstSpan].x1 <= x0)
            ++firstSpan;
        for (int s = firstSpan; s < count && spans[s].x0 < x1; ++s) {
            const PlateSpan& plate = spans[s];
            const int from = std::max(plate.x0, x0);
            const int to = std::min(plate.x1, x1);
            for (int x = from; x < to; ++x) {
                const float t = float(x) + 0.5f - plate.left;
                const auto at = [&](int p) { return plate.start[p] + t * plate.step[p]; };
                const float b[3] = {at(PlaneColor0), at(PlaneColor1), at(PlaneColor2)};
                const std::uint32_t v = LoadPixel(row + 4 * x);
                const std::uint32_t fv = subjects[x];
                const float fc[3] = {ByteOf<0>(fv), ByteOf<1>(fv), ByteOf<2>(fv)};
                const float e[3] = {ByteOf<0>(v) - b[0], ByteOf<1>(v) - b[1], ByteOf<2>(v) - b[2]};
                const float f[3] = {fc[0] - b[0], fc[1] - b[1], fc[2] - b[2]};
                const auto dot = [](const float* p, const float* q) {
                    return p[Key] * q[Key] + (p[other1] * q[other1] + p[other2] * q[other2]);
                };
                const float ee = dot(e, e), ff = std::max(dot(f, f), 1.0f), ef = dot(e, f);
                const float bb = std::max(dot(b, b), 1.0f), fb = dot(f, b), eb = dot(e, b);
                const float along = ef / ff;
                const float apart = std::sqrt(std::max(0.0f, ee - along * ef));
                const float length = std::sqrt(ff);
                // The noise of D (a line's gate is kLineSigmas of it), about that of a pixel's
                // distance from a line in colour.
                const float inverseD = at(PlaneInverseD);
                const float noise = at(PlaneLineGate) * (1.0f / kLineSigmas) / inverseD;
                const float onLine =
                    std::min(1.0f, std::max(0.0f, (kLineFar * noise - apart) / ((kLineFar - kLineNear) * noise)));
                const float weight = along > 0.0f ? onLine : 0.0f;
                // Light falling off moves the backdrop's colour towards black, which near a dark
                // subject lies close to its line: the cover is also read with that fall (the plate's
                // own direction) taken out, and the line's reading counts only as far as that one
                // confirms it within kLineConfirm of its noise (a channel's over what is left of the
                // line).
                const float rest = std::max(ff - fb * fb / bb, 1.0f);
                const float unshaded = (ef - eb * fb / bb) / rest;
                const float confirmed = unshaded + kLineConfirm * 0.70710678f * noise / std::sqrt(rest);
                const float cover = std::min(1.0f, std::min(along, confirmed) * (1.0f / kLineOpaque));
                // Alpha is 1 where the reading reaches high = low + 1 / span (see KeyRow). Within
                // kLineQuiet of the line's own noise in cover a cover fades to none (a lone pixel's
                // noise keys as nothing), beyond it keys as it reads. A reading below none, such as
                // shade that moves the backdrop away from the line, is none: squared, it would key.
                const float low = at(PlaneLow);
                const float high = low + 1.0f / at(PlaneSpan);
                const float quiet = kLineQuiet * 0.70710678f * noise / (kLineOpaque * length);
                const float read = std::max(cover, 0.0f);
                const float faded = read < quiet ? read * read / quiet : read;
                // Where the reading with the fall taken out is the lower, its allowance of noise is
                // no evidence of cover: shade read past the plate (a band of fall-off narrower than
                // the plate's cells) would key at that allowance. Such a reading fades by that
                // reading alone, in its own noise (over what is left of the line).
                const float shadeFree = std::max(unshaded, 0.0f) * (1.0f / kLineOpaque);
                const float shadeQuiet = quiet * length / std::sqrt(rest);
                const float keyed = confirmed < along ? read * std::min(1.0f, shadeFree / shadeQuiet) : faded;
                const float lineD = (1.0f - (low + keyed * (high - low))) / inverseD;
                d[x] += weight * std::min(0.0f, lineD - d[x]);
            }
        }
    }
}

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
    static void Statistics(const StatisticsRow& r) { StatisticsOfRow(r); }
    HX_TARGET_AVX2 static void StatisticsAvx2(const StatisticsRow& r) { StatisticsOfRow(r); }
    HX_TARGET_AVX512 static void StatisticsAvx512(const StatisticsRow& r) { StatisticsOfRow(r); }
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
    static void Line(const std::uint8_t* row, const PlateSpan* spans, int count, const std::uint32_t* subjects,
                     const std::int32_t* runs, int runCount, int fine, int width, float* d)
    {
        LineRow<Key>(row, spans, count, subjects, runs, runCount, fine, width, d);
    }
    HX_TARGET_AVX2 static void LineAvx2(const std::uint8_t* row, const PlateSpan* spans, int count,
                                        const std::uint32_t* subjects, const std::int32_t* runs, int runCount, int fine,
                                        int width, float* d)
    {
        LineRow<Key>(row, spans, count, subjects, runs, runCount, fine, width, d);
    }
    HX_TARGET_AVX512 static void LineAvx512(const std::uint8_t* row, const PlateSpan* spans, int count,
                                            const std::uint32_t* subjects, const std::int32_t* runs, int runCount,
                                            int fine, int width, float* d)
    {
        LineRow<Key>(row, spans, count, subjects, runs, runCount, fine, width, d);
    }
    static DifferenceRowFunctions Choose()
    {
        if (HasAvx512())
            return {&DifferenceAvx512, &SmoothAvx512<true>, &SmoothAvx512<false>, &PurityAvx512,
                    &FrameBinsAvx512,  &StatisticsAvx512,   &SeedsAvx512,         &LineAvx512};
        if (HasAvx2())
            return {&DifferenceAvx2, &SmoothAvx2<true>, &SmoothAvx2<false>, &PurityAvx2,
                    &FrameBinsAvx2,  &StatisticsAvx2,   &SeedsAvx2,         &LineAvx2};
        return {&Difference, &Smooth<true>, &Smooth<false>, &Purity, &FrameBins, &Statistics, &Seeds, &Line};
    }
};

// Chroma is coarse when D's mean step between neighbours is below kCoarseColourPercent of luma's:
// sharp chroma steps further than luma on a coloured backdrop (1.4 to 2.2 times on the keying
// scenes), a JPEG's 4:2:0 chroma 0.19 to 0.43 times; a JPEG decoded at a quarter of its size
// (0.64 to 0.78) has its chroma scaled by the decoder rather than upsampled, and keeps it.
constexpr std::uint64_t kCoarseColourPercent = 50;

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

} // namespace

DifferenceRowFunctions DifferenceRowsFor(int keyByte)
{
    return keyByte == 0 ? RowBuilds<0>::Choose() : keyByte == 1 ? RowBuilds<1>::Choose() : RowBuilds<2>::Choose();
}

FrameStatistics MeasureFrame(const ImageView& image, const KeyRowFunctions& rows, const DifferenceTerms& terms,
                             int threads, std::vector<FrameStatistics>& parts, std::vector<float>& buffers,
                             std::vector<std::uint16_t>& binBuffers)
{
    const LumaWeights luma = LumaWeightsOf(image);
    // About 512 rows, every other pixel: plenty for a histogram and a median, and cheap.
    const int step = std::max(1, image.height / 512);
    const int sampled = (image.height + step - 1) / step;
    // Each worker's counts, clear between calls (taken back to 0 as they are added up below):
    // clearing them all here would keep the other threads waiting.
    if (parts.size() < static_cast<std::size_t>(threads))
        parts.resize(static_cast<std::size_t>(threads));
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
    for (int t = 0; t < threads; ++t) {
        FrameStatistics& part = parts[static_cast<std::size_t>(t)];
        for (int b = 0; b <= kBins; ++b)
            frame.purity[b] += std::exchange(part.purity[b], 0);
        for (int b = 0; b < 1024; ++b) {
            frame.steps[b] += std::exchange(part.steps[b], 0);
            frame.lumaSteps[b] += std::exchange(part.lumaSteps[b], 0);
            frame.backdropLumaSteps[b] += std::exchange(part.backdropLumaSteps[b], 0);
        }
    }
    return frame;
}

// Sigma from the median absolute step between neighbours in quarter levels (a step has sqrt 2
// sigma).
float NoiseOfSteps(const std::uint64_t* steps)
{
    return std::max(0.5f, 1.4826f * (float(MedianStep(steps)) + 0.5f) / 4.0f / 1.41421356f);
}

float NoiseOfD(const FrameStatistics& frame) { return NoiseOfSteps(frame.steps); }

// Whether D's mean step between neighbours is below `percent` of luma's.
bool ColourStepsBelow(const FrameStatistics& frame, std::uint64_t percent)
{
    // Each mean over its own pairs: luma's are taken on a quarter of the rows.
    std::uint64_t d = 0, dSum = 0, light = 0, lightSum = 0;
    for (std::uint64_t bin = 0; bin < 1024; ++bin) {
        d += frame.steps[bin];
        dSum += bin * frame.steps[bin];
        light += frame.lumaSteps[bin];
        lightSum += bin * frame.lumaSteps[bin];
    }
    return 100 * dSum * light < percent * lightSum * d;
}

// Whether the photograph's chroma is coarser than its luma (see kCoarseColourPercent).
bool CoarseColour(const FrameStatistics& frame) { return ColourStepsBelow(frame, kCoarseColourPercent); }

// Whether the photograph's chroma steps at least as far as its luma, as an uncompressed one's does
// (1.4 to 2.6 times on the keying scenes; a JPEG's 0.05 to 0.63 times, even where it is not coarse).
bool SharpColour(const FrameStatistics& frame) { return !ColourStepsBelow(frame, 100); }

} // namespace hvn::image::kernels
