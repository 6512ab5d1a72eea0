// Warm subjects: skin, yellow, orange and red keyed against the warm subject colour nearby, sheer
// warm fabric against the same dye opaque elsewhere in the frame, and even grey subject told from
// the mixes of a warm one (see KeyKernels.cpp and KeyRow.cpp); and the colour of subjects that D
// reads short nearby, whose line D is also read along (see kUnderRead and LineRow in KeyNoise.cpp).

#include "kernels/KeyPasses.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>

namespace hvn::image::kernels {

namespace {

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

} // namespace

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

namespace {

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

} // namespace

NearestFunction ChooseNearestOfRow()
{
    return HasAvx512() ? &NearestOfRowAvx512 : HasAvx2() ? &NearestOfRowAvx2 : &NearestOfRowBase;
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
// line far enough beyond it (see kSameLine, kFurther).

namespace {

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

} // namespace

SheerColours::SheerColours(const WarmCell* cells, const std::uint8_t* warm, std::size_t count,
                           const KeyChannels& ch, float frameD, const PlateOf& plateOf, SheerScratch& s)
    : m_cells(cells), m_warm(warm), m_ch(ch), m_frameD(frameD), m_plateOf(plateOf), m_s(s)
{
    s.best.assign(kDirectionSteps * kDirectionSteps * kDirectionSteps, 0);
    s.colour.resize(count);
}

void SheerColours::Bin(std::size_t first, std::size_t end) const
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

std::int32_t SheerColours::Find(std::size_t i) const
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
    float most = std::max(kFurther, 1.0f + kSheerLeast / dir.length);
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

namespace {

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

} // namespace

// The evenest grey subject cell (see kGreyShare) within `reach` cells of fine cell (i, j) (a
// square) whose colour needs telling from the mixes of warm colour f with backdrop b
// (GreyTakenForMix), or -1: the least span of smoothed D across it, then the nearest ring, then the
// first in row order. A cell's colour is its most subject-like pixel, so a cell that strands cross
// holds a darker mix of strand and cloth, and D spans more of it, while a cell of the cloth alone
// holds its grey with no more than its noise. Where the strands are dense for the cells (a small
// photograph's hair over grey cloth) the nearest grey cell is mostly such a mix, and the cloth's
// pixels, a little lighter, matched no grey and were keyed as the hair's mixes.
std::int64_t EvenestGreyCell(const std::uint8_t* isGrey, const WarmCell* cells, int fw, int fh, int i, int j, int reach,
                             const float* b, const float* f, const KeyChannels& ch)
{
    std::int64_t chosen = -1;
    std::int64_t chosenSpan = 0;
    int chosenRing = 0;
    for (int y = std::max(0, j - reach); y <= std::min(fh - 1, j + reach); ++y)
        for (int x = std::max(0, i - reach); x <= std::min(fw - 1, i + reach); ++x) {
            const std::size_t cell = static_cast<std::size_t>(y) * fw + x;
            if (!isGrey[cell])
                continue;
            const int ring = std::max(std::abs(x - i), std::abs(y - j));
            const std::int64_t span = 8 * std::int64_t{cells[cell].highest} - cells[cell].q;
            if (chosen >= 0 && (span > chosenSpan || (span == chosenSpan && ring >= chosenRing)))
                continue;
            const float g[3] = {float(cells[cell].c[0]), float(cells[cell].c[1]), float(cells[cell].c[2])};
            if (GreyTakenForMix(g, b, f, ch)) {
                chosen = static_cast<std::int64_t>(cell);
                chosenSpan = span;
                chosenRing = ring;
            }
        }
    return chosen;
}

namespace {

// Whether a fine cell's most subject-like colour is a line subject (see kUnderRead), from its plate
// cell's planes `b`; with `anyReading`, however D reads its mixes.
bool IsLineSubject(const WarmCell& cell, const float* b, const KeyChannels& ch, float detail, bool sharpColour,
                   bool anyReading)
{
    const float inverseD = b[PlaneInverseD];
    // Its every pixel covered (cells of strands crossing each other hold mixes of the same line).
    if (float(cell.q) / 8.0f * inverseD > kLineSubjectShare || float(cell.highest) * inverseD > kLineSubjectShare)
        return false;
    RefColor plate{}, mix{};
    float f[3];
    for (int k = 0; k < 3; ++k) {
        f[k] = float(cell.c[k]) - b[PlaneColor0 + k];
        plate.c[k] = b[PlaneColor0 + k];
        mix.c[k] = plate.c[k] + 0.25f * f[k];
    }
    // Summed as ReadLine sums, so either channel order gives the same.
    const auto dot = [&](const float* p, const float* q) {
        return p[ch.key] * q[ch.key] + (p[ch.other1] * q[ch.other1] + p[ch.other2] * q[ch.other2]);
    };
    const float length2 = dot(f, f);
    // D's step a unit of cover at the backdrop's end of the line, against the colour's own departure
    // from the backdrop's D: where D is linear along the line (a grey, a veil's densest mix) they
    // agree.
    const float slope = (DifferenceOf(plate, ch, detail) - DifferenceOf(mix, ch, detail)) * 4.0f;
    const float own = DifferenceOf(plate, ch, detail) - float(cell.q) / 8.0f;
    if (length2 < kLineLeast * kLineLeast)
        return false;
    if (anyReading || slope <= kUnderRead * own)
        return true;
    if (!sharpColour || slope > kApartUnderRead * own)
        return false;
    const float subjectD = DifferenceOf(plate, ch, detail) - own;
    if (subjectD > 0.0f || subjectD < -kApartOwnD * DifferenceOf(plate, ch, detail))
        return false;
    // Its line stands well apart from the plate's own direction, the way light falling off moves it.
    const float fb = dot(f, plate.c);
    const float apart2 = length2 - fb * fb / std::max(dot(plate.c, plate.c), 1.0f);
    return apart2 >= kApartShare * kApartShare * length2;
}

// The sums over the cells within `reach` along a row of fine cells (`subject`: whether each is a
// line subject), by running sums of integers.
void LineSumsOfRow(const WarmCell* cells, const std::uint8_t* subject, int fw, int reach, LineSums* sums)
{
    LineSums run;
    const auto add = [&](int i, std::int32_t sign) {
        if (i < 0 || i >= fw || !subject[i])
            return;
        run.count += sign;
        for (int k = 0; k < 3; ++k)
            run.c[k] += sign * std::int32_t{cells[i].c[k]};
    };
    for (int i = 0; i < reach; ++i)
        add(i, 1);
    for (int i = 0; i < fw; ++i) {
        add(i + reach, 1);
        add(i - reach - 1, -1);
        sums[i] = run;
    }
}

} // namespace

bool LineSubjectsOfRow(const WarmCell* cells, const float* planes, const FineGrid& g, int j, const KeyChannels& ch,
                       float detail, bool sharpColour, bool anyReading, int reach, int outerReach, LineScratch& s)
{
    const std::size_t first = static_cast<std::size_t>(j) * g.fw;
    const std::size_t rowCells = static_cast<std::size_t>(std::min(g.gh - 1, j / g.finePerCell)) * g.gw;
    bool any = false;
    for (int i = 0; i < g.fw; ++i) {
        const std::size_t plateCell = rowCells + static_cast<std::size_t>(std::min(g.gw - 1, i / g.finePerCell));
        s.isLine[first + i] =
            IsLineSubject(cells[first + i], planes + PlaneOf(plateCell, 0), ch, detail, sharpColour, anyReading);
        any |= s.isLine[first + i] != 0;
    }
    // Most rows hold none: their sums are left unwritten and never read.
    s.rowHasLine[static_cast<std::size_t>(j)] = any;
    if (!any)
        return false;
    LineSumsOfRow(cells + first, s.isLine.data() + first, g.fw, reach, s.sums.data() + first);
    LineSumsOfRow(cells + first, s.isLine.data() + first, g.fw, outerReach, s.outerSums.data() + first);
    return true;
}

void LineSubjectColours(const WarmCell* cells, const float* planes, const FineGrid& g, int reach, int outerReach,
                        int threads, LineScratch& s, const std::function<void(int, int, int)>& alsoRows)
{
    const int fw = g.fw;
    const int fh = g.fh;
    s.colours.resize(static_cast<std::size_t>(fw) * fh);
    s.runs.resize(static_cast<std::size_t>(fh) * s.RunStride(fw));
    s.runCount.resize(static_cast<std::size_t>(fh));
    ParallelFor(fh, threads, [&](int begin, int end, int worker) {
        if (alsoRows)
            alsoRows(begin, end, worker);
        // The rows' sums within reach of row j, per column, kept as running sums down the band:
        // the row entering the window added, the row leaving it taken off (integers, so the
        // same as summing afresh), and rows without line subjects (most) passed over.
        std::vector<LineSums> inner(static_cast<std::size_t>(fw));
        std::vector<LineSums> outer(static_cast<std::size_t>(fw));
        int outerRows = 0; // rows with line subjects within the outer window
        // Adds row `row`'s sums (sign 1) or takes them off (-1); whether the row has any.
        const auto slide = [&](std::vector<LineSums>& run, const std::vector<LineSums>& sums, int row,
                               std::int32_t sign) {
            if (row < 0 || row >= fh || !s.rowHasLine[static_cast<std::size_t>(row)])
                return 0;
            const LineSums* r = sums.data() + static_cast<std::size_t>(row) * fw;
            LineSums* w = run.data();
            for (int i = 0; i < fw; ++i) {
                w[i].count += sign * r[i].count;
                for (int c = 0; c < 3; ++c)
                    w[i].c[c] += sign * r[i].c[c];
            }
            return 1;
        };
        // Started a row early, so that the first row takes that one off as every other does.
        for (int row = begin - reach - 1; row < begin + reach; ++row)
            slide(inner, s.sums, row, 1);
        for (int row = begin - outerReach - 1; row < begin + outerReach; ++row)
            outerRows += slide(outer, s.outerSums, row, 1);
        for (int j = begin; j < end; ++j) {
            slide(inner, s.sums, j + reach, 1);
            slide(inner, s.sums, j - reach - 1, -1);
            outerRows += slide(outer, s.outerSums, j + outerReach, 1);
            outerRows -= slide(outer, s.outerSums, j - outerReach - 1, -1);
            if (outerRows == 0) {
                std::fill_n(s.colours.begin() + static_cast<std::ptrdiff_t>(j) * fw, fw, 0u);
                s.runCount[static_cast<std::size_t>(j)] = 0;
                continue;
            }
            for (int i = 0; i < fw; ++i) {
                const std::size_t cell = static_cast<std::size_t>(j) * fw + static_cast<std::size_t>(i);
                // A cell with no line subject within the outer reach (which holds the inner one) has
                // no colour: most cells, told by the counts alone.
                if (outer[static_cast<std::size_t>(i)].count == 0) {
                    s.colours[cell] = 0;
                    continue;
                }
                LineSums total = inner[static_cast<std::size_t>(i)];
                if (total.count == 0)
                    total = outer[static_cast<std::size_t>(i)];
                // A cell whose most backdrop-like pixel reads as covered is backdrop in shade
                // (or subject): a light change reads as a mix along a dark subject's line, which
                // lies close to the backdrop's own. The line subject's own cells are read.
                const std::size_t plateCell = static_cast<std::size_t>(std::min(g.gh - 1, j / g.finePerCell)) * g.gw +
                                              static_cast<std::size_t>(std::min(g.gw - 1, i / g.finePerCell));
                const float* cellPlanes = planes + PlaneOf(plateCell, 0);
                const bool shaded = float(cells[cell].highest) * cellPlanes[PlaneInverseD] < 1.0f - kLineShade ||
                                    cellPlanes[PlaneSeedInverseD] != cellPlanes[PlaneInverseD];
                std::uint32_t colour = 0;
                if (total.count > 0 && (!shaded || s.isLine[cell])) {
                    colour = 0xff000000u;
                    for (int c = 0; c < 3; ++c)
                        colour |= static_cast<std::uint32_t>((2 * total.c[c] + total.count) / (2 * total.count)) << (8 * c);
                }
                s.colours[cell] = colour;
            }
            // The row's runs, on its thread.
            const std::uint32_t* colours = s.colours.data() + static_cast<std::size_t>(j) * fw;
            std::int32_t* runs = s.runs.data() + static_cast<std::size_t>(j) * s.RunStride(fw);
            std::uint32_t count = 0;
            for (int i = 0; i < fw;) {
                if (colours[i] == 0) {
                    ++i;
                    continue;
                }
                runs[2 * count] = i;
                while (i < fw && colours[i] != 0)
                    ++i;
                runs[2 * count + 1] = i;
                ++count;
            }
            s.runCount[static_cast<std::size_t>(j)] = count;
        }
    });
    s.runStart.resize(static_cast<std::size_t>(fh) + 1);
    s.runStart[0] = 0;
    for (std::size_t j = 0; j < static_cast<std::size_t>(fh); ++j)
        s.runStart[j + 1] = s.runStart[j] + s.runCount[j];
}

} // namespace hvn::image::kernels
