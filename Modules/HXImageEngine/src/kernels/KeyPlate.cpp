// The clean plate: the cells the statistics could not measure filled in from their neighbours, and
// the plate of a row interpolated from the cells (see KeyKernels.cpp).

#include "kernels/KeyPasses.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace hvn::image::kernels {

namespace {

constexpr float kOverRelaxation = 1.8f;

// The padded grid's even and odd columns, `half` a row, `compact` a plane of them.
struct RelaxLayout {
    int half;
    std::size_t compact;
};

RelaxLayout RelaxLayoutOf(int gw, int gh)
{
    const int half = (gw + 3) / 2; // of the gw + 2 padded columns
    return {half, static_cast<std::size_t>(half) * (gh + 2)};
}

// Eight floats, each computed as a float alone would be.
using Floats8 = float __attribute__((vector_size(32)));

// `sweeps` red-black sweeps of successive over-relaxation over one colour plane, in place. The
// padded plane is kept as two, its even and its odd columns (`half` a row each), so that a
// half-sweep touches only the cells of its parity (those of the other parity it reads stay as they
// are). `step` holds per parity a plane of that parity's cells (the over-relaxation where a cell is
// relaxed, else 0), `inverse` likewise 1 / the cell's neighbours inside the grid; each parity's
// planes are `plane` floats apart. `extent` per padded row the columns [first, last] with relaxed
// cells.
[[gnu::always_inline]] inline void RelaxPlane(float* even, float* odd, const float* step, const float* inverse,
                                              const int* extent, int gh, int half, std::size_t plane, int sweeps)
{
    for (int sweep = 0; sweep < 2 * sweeps; ++sweep) {
        const int parity = sweep & 1;
        for (int y = 1; y <= gh; ++y) {
            const int first = extent[2 * static_cast<std::size_t>(y)];
            const int last = extent[2 * static_cast<std::size_t>(y) + 1];
            // The row's cells of this parity lie in the odd columns (q = 1) or the even ones: column
            // 2 i + q, from the first at or after `first` to the last at or before `last`.
            const int q = (parity + y) & 1;
            const int from = (first - q + 1) >> 1;
            const int to = last >= q ? ((last - q) >> 1) + 1 : 0;
            const std::size_t row = static_cast<std::size_t>(y) * half;
            float* const cells = q ? odd : even;
            const float* const other = q ? even : odd;
            float* __restrict v = cells + row;
            const float* __restrict up = cells + row - half;
            const float* __restrict down = cells + row + half;
            const float* __restrict left = other + row - (q ? 0 : 1);
            const float* __restrict right = other + row + (q ? 1 : 0);
            const float* __restrict w = step + static_cast<std::size_t>(parity) * plane + row;
            const float* __restrict n = inverse + static_cast<std::size_t>(parity) * plane + row;
            // Whole blocks of eight within the row: a cell beyond the extent has step and inverse 0,
            // so it keeps its value exactly (v + 0 * -v), and the rows are too short for a tail of
            // single cells to be cheap.
            int i = from;
            for (; i < to && i + 8 <= half; i += 8) {
                Floats8 l, r, u, d, c, s, m;
                std::memcpy(&l, left + i, sizeof l);
                std::memcpy(&r, right + i, sizeof r);
                std::memcpy(&u, up + i, sizeof u);
                std::memcpy(&d, down + i, sizeof d);
                std::memcpy(&c, v + i, sizeof c);
                std::memcpy(&s, w + i, sizeof s);
                std::memcpy(&m, n + i, sizeof m);
                const Floats8 sum = l + r + u + d;
                c = c + s * (sum * m - c);
                std::memcpy(v + i, &c, sizeof c);
            }
            for (; i < to; ++i) {
                const float sum = left[i] + right[i] + up[i] + down[i];
                v[i] = v[i] + w[i] * (sum * n[i] - v[i]);
            }
        }
    }
}

using RelaxFunction = void (*)(float*, float*, const float*, const float*, const int*, int, int, std::size_t, int);

void RelaxPlaneBase(float* even, float* odd, const float* step, const float* inverse, const int* extent, int gh,
                    int half, std::size_t plane, int sweeps)
{
    RelaxPlane(even, odd, step, inverse, extent, gh, half, plane, sweeps);
}

HX_TARGET_AVX2 void RelaxPlaneAvx2(float* even, float* odd, const float* step, const float* inverse,
                                   const int* extent, int gh, int half, std::size_t plane, int sweeps)
{
    RelaxPlane(even, odd, step, inverse, extent, gh, half, plane, sweeps);
}

HX_TARGET_AVX512 void RelaxPlaneAvx512(float* even, float* odd, const float* step, const float* inverse,
                                       const int* extent, int gh, int half, std::size_t plane, int sweeps)
{
    RelaxPlane(even, odd, step, inverse, extent, gh, half, plane, sweeps);
}

// One pass of the 1-2-1 smoothing over n cells: b the cells, a and c their neighbours before and
// after along the pass; measured cells keep their value.
void SmoothRun(const float* __restrict a, const float* __restrict b, const float* __restrict c,
               const std::uint8_t* __restrict measured, float* __restrict out, int n)
{
    for (int x = 0; x < n; ++x)
        out[x] = measured[x] ? b[x] : 0.25f * (a[x] + 2.0f * b[x] + c[x]);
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

// The flags of NearSeedRowInline as bits, 64 pixels a word (the last word's bits beyond the row
// clear).
void NearBits(const std::int32_t* near, int from, int width, std::uint64_t* bits)
{
    for (int x = from; x < width; x += 64) {
        std::uint64_t word = 0;
        for (int i = 0; i < std::min(64, width - x); ++i)
            word |= std::uint64_t{near[x + i] != 0} << i;
        bits[x / 64] = word;
    }
}

#if defined(__GNUC__) && defined(__x86_64__)
HX_TARGET_AVX2 void NearBitsAvx2(const std::int32_t* near, int width, std::uint64_t* bits)
{
    // The flags are 0 or 1: packed to bytes 32 at a time (the packs interleave groups of four
    // pixels, which the permutation puts back in order).
    const __m256i* flags = reinterpret_cast<const __m256i*>(near);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    int x = 0;
    for (; x + 64 <= width; x += 64) {
        std::uint64_t word = 0;
        for (int half = 0; half < 2; ++half) {
            const __m256i* at = flags + (x + 32 * half) / 8;
            const __m256i words = _mm256_packs_epi32(_mm256_loadu_si256(at), _mm256_loadu_si256(at + 1));
            const __m256i moreWords = _mm256_packs_epi32(_mm256_loadu_si256(at + 2), _mm256_loadu_si256(at + 3));
            const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packs_epi16(words, moreWords), order);
            const unsigned none = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, zero)));
            word |= std::uint64_t{~none} << (32 * half);
        }
        bits[x / 64] = word;
    }
    NearBits(near, x, width, bits);
}
#else
void NearBitsAvx2(const std::int32_t* near, int width, std::uint64_t* bits)
{
    NearBits(near, 0, width, bits);
}
#endif

// A fine cell is plain backdrop when its smoothed D spans no more than this many of its noise
// sigmas (the range of its hundred-odd pixels' noise and a fall-off across it): a strand or any
// other subject takes its lowest pixel further down.
constexpr float kPlainSpread = 8.0f;
// A plain cell's backdrop is the middle of its range, where noise alone spans that range; a few
// strands that pass for plain lower its darkest pixel, not its brightest, which lies about this
// many noise sigmas above the backdrop in a fine cell of a full render.
constexpr float kBrightestSigmas = 2.5f;
// A fine cell is backdrop in shade, not subject, when its most subject-like pixel is about as pure
// (D over the key channel, which shade leaves alone and a mix with a subject lowers) as the plate,
// and its backdrop falls at most this share below the plate's.
constexpr float kPureShare = 0.85f;
constexpr float kDeepestShade = 0.25f;
// A fine cell's backdrop counts only where it lies this many noise sigmas below the plate (its
// brightest pixel wanders by about one), and one more where it is carried on from a neighbour.
constexpr float kShadeMargin = 1.25f;
constexpr float kCarriedMargin = 1.0f;

// The plate's planes the cells read, alone: their rows at the fine rows' centres are the plate's
// own there, and a span's values at a centre are as the key reads them.
enum { Inverse = FineShadeScratch::ReadInverseD, Margin = FineShadeScratch::ReadMargin,
       Colour0 = FineShadeScratch::ReadColour0, kRead = FineShadeScratch::kRead };

// The fine rows [begin, end) of the plate's D and noise at the cells' centres and of the backdrop
// the cells tell (see FineShadesBegin), with worker's share of the scratch rows.
[[gnu::always_inline]] inline void FineBackdropRowsInline(const WarmCell* cells, const FineGrid& g, int fine,
                                                          const PlateFrame& plate, const ShadeTerms& terms,
                                                          FineShadeScratch& s, int begin, int end, int worker)
{
    const KeyChannels& ch = terms.ch;
    const int fw = g.fw;
    const int half = fine / 2;
    const std::size_t count = static_cast<std::size_t>(fw) * g.fh;
    float* const plateD = s.plate.data();
    float* const noise = plateD + count;
    const std::size_t stride = static_cast<std::size_t>(fw) + 2 * FineShadeScratch::kBorder;
    const std::size_t plateCells = static_cast<std::size_t>(plate.gw) * plate.gh;
    const std::size_t cellRowSize = kRead * static_cast<std::size_t>(plate.gw);
    float* const cellRow = s.cellRow.data() + static_cast<std::size_t>(worker) * cellRowSize;
    float* const slopes = s.slopes.data() + static_cast<std::size_t>(worker) * cellRowSize;
    PlateSpanOf<kRead>* const spans = s.spans.data() + static_cast<std::size_t>(worker) * plate.count;
    const std::vector<int>& spanColumns = s.spanColumns;
    // The brightest of n pixels' noise grows as sqrt(ln n) sigmas (sqrt(2 ln n) bounds it, but at
    // n = 128 the brightest lies nearer 2.5 than 3.1): scaled from a full render's fine cell (16
    // pixels across, every other row counted) to a cell of `columns` by `rows` pixels, as the cells
    // at the right and bottom edges hold fewer.
    const auto brightestOf = [](int columns, int rows) {
        const float samples = float(columns) * float((rows + 1) / 2);
        return kBrightestSigmas * std::sqrt(std::log(std::max(1.0f, samples)) / std::log(128.0f));
    };
    const int lastColumns = plate.width - (fw - 1) * fine;
    // The plate at each fine cell's centre, as the key reads it there, and the backdrop a plain cell
    // in a measured plate cell tells (an unmeasured one is mostly subject: a veil over the backdrop
    // passes for shade).
    for (int j = begin; j < end; ++j) {
        const int y = std::min(plate.height - 1, j * fine + half);
        const float fy = (float(y) + 0.5f) / plate.side - 0.5f;
        const int j0 = std::clamp(static_cast<int>(std::floor(fy)), 0, std::max(0, plate.gh - 2));
        PlateRowInline<kRead>(s.planes.data(), plateCells, plate.gw, j0, std::min(plate.gh - 1, j0 + 1),
                              fy - float(j0), plate.side, plate.places, plate.count, cellRow, slopes, spans);
        const std::uint8_t* measured =
            plate.measured + static_cast<std::size_t>(std::min(plate.gh - 1, j / g.finePerCell)) * plate.gw;
        float* const backdropOf = s.backdrop.data() + (static_cast<std::size_t>(j) + FineShadeScratch::kBorder) * stride +
                                  FineShadeScratch::kBorder;
        const int rows = std::min(fine, plate.height - j * fine);
        const float brightest = brightestOf(fine, rows);
        const float brightestLast = brightestOf(std::min(fine, lastColumns), rows);
        backdropOf[-2] = backdropOf[-1] = backdropOf[fw] = backdropOf[fw + 1] = 0.0f;
        // The plate's D and noise along the row first, a loop over each span that vectorises.
        float* __restrict const plateOf = plateD + static_cast<std::size_t>(j) * fw;
        float* __restrict const noiseOf = noise + static_cast<std::size_t>(j) * fw;
        const float* __restrict const along = s.along.data();
        for (int n = 0; n < plate.count; ++n) {
            const PlateSpanOf<kRead>& at = spans[n];
            const float startD = at.start[Inverse];
            const float stepD = at.step[Inverse];
            const float startNoise = at.start[Margin];
            const float stepNoise = at.step[Margin];
            for (int i = spanColumns[static_cast<std::size_t>(n)]; i < spanColumns[static_cast<std::size_t>(n) + 1]; ++i) {
                plateOf[i] = 1.0f / (startD + along[i] * stepD);
                noiseOf[i] = (startNoise + along[i] * stepNoise) / kCeilingSigmas;
            }
        }
        std::fill_n(backdropOf, fw, 0.0f);
        const WarmCell* const cellOf = cells + static_cast<std::size_t>(j) * fw;
        for (int i = 0; i < fw; ++i) {
            const WarmCell& cell = cellOf[i];
            if (!measured[s.plateColumn[static_cast<std::size_t>(i)]] || cell.q == std::numeric_limits<std::int32_t>::max())
                continue;
            const float lowest = float(cell.q) / 8.0f;
            const float highest = float(cell.highest);
            // The photographed backdrop, drawn towards the frame's as the plate is by grey detail:
            // the shade the user keeps is kept here too.
            const float photographedD =
                std::max(0.5f * (lowest + highest), highest - (i + 1 < fw ? brightest : brightestLast) * noiseOf[i]);
            const float backdropD = (1.0f - terms.keep) * photographedD + terms.keep * terms.frameD;
            if (highest - lowest > kPlainSpread * noiseOf[i] || backdropD < (1.0f - kDeepestShade) * plateOf[i])
                continue;
            const PlateSpanOf<kRead>& at = spans[s.spanOf[static_cast<std::size_t>(i)]];
            RefColor colour{};
            RefColor backdrop{};
            for (int k = 0; k < 3; ++k) {
                colour.c[k] = float(cell.c[k]);
                backdrop.c[k] = at.start[Colour0 + k] + along[i] * at.step[Colour0 + k];
            }
            // Shade lowers every channel, a mix with a lighter subject (a pale veil, glass) raises
            // the other two: past the bound from bright channels the cell is no shade.
            const float margin = at.start[Margin] + along[i] * at.step[Margin];
            const auto lighter = [&](int k) {
                return colour.c[k] > backdrop.c[k] + margin + kCeilingShare * backdrop.c[k];
            };
            if (DifferenceOf(colour, ch, terms.detail) * backdrop.c[ch.key] >=
                    kPureShare * DifferenceOf(backdrop, ch, terms.detail) * colour.c[ch.key] &&
                !lighter(ch.other1) && !lighter(ch.other2))
                backdropOf[i] = backdropD;
        }
    }
}

} // namespace

void FineShadesBegin(const FineGrid& g, int fine, const PlateFrame& plate, int threads, FineShadeScratch& s)
{
    const int fw = g.fw;
    const int fh = g.fh;
    const int half = fine / 2;
    const std::size_t count = static_cast<std::size_t>(fw) * fh;
    s.plate.resize(2 * count);
    constexpr int border = FineShadeScratch::kBorder;
    const std::size_t stride = static_cast<std::size_t>(fw) + 2 * border;
    s.backdrop.resize(stride * (static_cast<std::size_t>(fh) + 2 * border));
    float* const backdrops = s.backdrop.data();
    std::fill_n(backdrops, border * stride, 0.0f);
    std::fill_n(backdrops + (static_cast<std::size_t>(fh) + border) * stride, border * stride, 0.0f);
    const std::size_t plateCells = static_cast<std::size_t>(plate.gw) * plate.gh;
    s.planes.resize(kRead * plateCells);
    for (std::size_t c = 0; c < plateCells; ++c) {
        s.planes[kRead * c + Inverse] = plate.planes[PlaneOf(c, PlaneInverseD)];
        s.planes[kRead * c + Margin] = plate.planes[PlaneOf(c, PlaneCeilingMargin)];
        for (int k = 0; k < 3; ++k)
            s.planes[kRead * c + Colour0 + static_cast<std::size_t>(k)] = plate.planes[PlaneOf(c, PlaneColor0 + k)];
    }
    // A row of cells' planes and a row's spans for each worker.
    const std::size_t workers = static_cast<std::size_t>(std::max(1, threads));
    s.cellRow.resize(workers * kRead * static_cast<std::size_t>(plate.gw));
    s.slopes.resize(workers * kRead * static_cast<std::size_t>(plate.gw));
    s.spans.resize(workers * static_cast<std::size_t>(plate.count));
    // The columns of fine cells each span holds (the same on every row), their centres' places.
    s.along.resize(static_cast<std::size_t>(fw));
    s.plateColumn.resize(static_cast<std::size_t>(fw));
    s.spanOf.resize(static_cast<std::size_t>(fw));
    std::vector<int>& spanColumns = s.spanColumns;
    spanColumns.assign(static_cast<std::size_t>(plate.count) + 1, fw);
    for (int i = 0; i < fw; ++i) {
        const int x = std::min(plate.width - 1, i * fine + half);
        const int n = plate.spanOf[x];
        spanColumns[static_cast<std::size_t>(n)] = std::min(spanColumns[static_cast<std::size_t>(n)], i);
        s.along[static_cast<std::size_t>(i)] = float(x) + 0.5f - (float(plate.places[n].cell) + 0.5f) * plate.side;
        s.plateColumn[static_cast<std::size_t>(i)] = std::min(plate.gw - 1, i / g.finePerCell);
        s.spanOf[static_cast<std::size_t>(i)] = n;
    }
    for (int n = plate.count - 1; n >= 0; --n)
        spanColumns[static_cast<std::size_t>(n)] =
            std::min(spanColumns[static_cast<std::size_t>(n)], spanColumns[static_cast<std::size_t>(n) + 1]);
}

bool FineShadesEnd(const FineGrid& g, const ShadeTerms& terms, FineShadeScratch& s)
{
    const int fw = g.fw;
    const int fh = g.fh;
    const std::size_t count = static_cast<std::size_t>(fw) * fh;
    float* const plateD = s.plate.data();
    float* const noise = plateD + count;
    constexpr int border = FineShadeScratch::kBorder;
    const std::size_t stride = static_cast<std::size_t>(fw) + 2 * border;
    const auto backdropRow = [&](int j) { return s.backdrop.data() + (static_cast<std::size_t>(j) + border) * stride + border; };
    // A cell holding subject beside plain ones takes the backdrop carried on from them along their
    // fall (the shade beside a subject's edge falls on into the cell the edge lies in): a step no
    // longer than a plain cell's D can span (more is a hard shadow's edge, not a fall that goes
    // on), and no deeper than a plain cell may tell. Where the
    // backdrop lies below the plate, D is stretched away from the opaque end so that the backdrop
    // reads as the plate: the dead zone covers the shade, the opaque end stays where it was.
    s.stretch.resize(2 * count);
    float* const stretches = s.stretch.data();
    // Each row's stretched columns, in order.
    std::vector<int>& columns = s.columns;
    columns.clear();
    s.columnStart.resize(static_cast<std::size_t>(fh) + 1);
    for (int j = 0; j < fh; ++j) {
        s.columnStart[static_cast<std::size_t>(j)] = static_cast<int>(columns.size());
        const float* const backdropOf = backdropRow(j);
        std::fill_n(stretches + 2 * static_cast<std::size_t>(j) * fw, 2 * fw, 0.0f);
        for (int i = 0; i < fw; ++i) {
            const std::size_t c = static_cast<std::size_t>(j) * fw + i;
            float backdrop = backdropOf[i];
            if (backdrop == 0.0f) {
                float sum = 0.0f;
                int n = 0;
                const float limit = kPlainSpread * noise[c];
                const auto carry = [&](std::ptrdiff_t step) {
                    const float next = backdropOf[i + step];
                    if (next == 0.0f)
                        return;
                    const float beyond = backdropOf[i + 2 * step];
                    sum += beyond == 0.0f ? next : next + std::clamp(next - beyond, -limit, limit);
                    ++n;
                };
                const std::ptrdiff_t down = static_cast<std::ptrdiff_t>(stride);
                carry(-1);
                carry(1);
                carry(-down);
                carry(down);
                if (n == 0)
                    continue;
                backdrop = std::max(sum / float(n) + kCarriedMargin * noise[c], (1.0f - kDeepestShade) * plateD[c]);
            }
            const float reads = backdrop + kShadeMargin * noise[c];
            if (reads >= plateD[c])
                continue;
            const float opaque = (1.0f - terms.opaqueEnd) * plateD[c];
            const float stretch = (plateD[c] - opaque) / std::max(float(kMinimumBackdropD), reads - opaque) - 1.0f;
            // A ramp to the opaque end shorter than the least backdrop D (a dim plate, a high grey
            // threshold) gives a stretch below 0, which would draw opaque D up towards that end.
            if (stretch > 0.0f) {
                stretches[2 * c] = stretch;
                stretches[2 * c + 1] = stretch * opaque;
                columns.push_back(i);
            }
        }
    }
    s.columnStart[static_cast<std::size_t>(fh)] = static_cast<int>(columns.size());
    // Between each two rows of centres (a single row: over the whole image), the runs of cells
    // whose stretch reaches there: each cell stretched in either row and the one before it (its
    // stretch reaches on to this one's centre).
    std::vector<int>& runs = s.runs;
    runs.clear();
    const int between = std::max(1, fh - 1);
    s.runStart.resize(static_cast<std::size_t>(between) + 1);
    for (int j = 0; j < between; ++j) {
        s.runStart[static_cast<std::size_t>(j)] = static_cast<int>(runs.size() / 2);
        const int* p = columns.data() + s.columnStart[static_cast<std::size_t>(j)];
        const int* const pEnd = columns.data() + s.columnStart[static_cast<std::size_t>(j) + 1];
        const int* q = pEnd;
        const int* const qEnd = columns.data() + s.columnStart[static_cast<std::size_t>(std::min(fh - 1, j + 1)) + 1];
        const std::size_t first = runs.size();
        while (p != pEnd || q != qEnd) {
            const int i = q == qEnd || (p != pEnd && *p <= *q) ? *p++ : *q++;
            const int from = std::max(0, i - 1);
            if (runs.size() > first && runs.back() >= from)
                runs.back() = std::max(runs.back(), i + 1);
            else
                runs.insert(runs.end(), {from, i + 1});
        }
    }
    s.runStart[static_cast<std::size_t>(between)] = static_cast<int>(runs.size() / 2);
    const bool any = !columns.empty();
    return any;
}

namespace {

[[gnu::always_inline]] inline void ShadeRowInline(const FineShadeScratch& s, const FineGrid& g, int fine, int y, int width,
                                                  int height, float* d)
{
    const int fw = g.fw;
    const int fh = g.fh;
    // Between the rows of centres around y (on beyond the first and last, as they are).
    const int half = fine / 2;
    const int j0 = std::clamp(y < half ? 0 : (y - half) / fine, 0, std::max(0, fh - 2));
    const int j1 = std::min(fh - 1, j0 + 1);
    const int* runs = s.runs.data() + 2 * static_cast<std::size_t>(s.runStart[static_cast<std::size_t>(j0)]);
    const int* const runsEnd = s.runs.data() + 2 * static_cast<std::size_t>(s.runStart[static_cast<std::size_t>(j0) + 1]);
    if (runs == runsEnd)
        return;
    const int y0 = std::min(height - 1, j0 * fine + half);
    const int y1 = std::min(height - 1, j1 * fine + half);
    const float wy = y1 > y0 ? std::clamp(float(y - y0) / float(y1 - y0), 0.0f, 1.0f) : 0.0f;
    const float* a = s.stretch.data() + 2 * static_cast<std::size_t>(j0) * fw;
    const float* b = s.stretch.data() + 2 * static_cast<std::size_t>(j1) * fw;
    const auto at = [&](int q) { return a[q] + (b[q] - a[q]) * wy; };
    // D above the opaque end is stretched away from it: d + e (d - opaque) = d + e d - (e opaque),
    // e and e opaque linear between the centres and on as they are beyond the first and last.
    const auto stretch = [&](int x0, int x1, int i, float e, float eo, float eNext, float eoNext) {
        const float de = (eNext - e) / float(fine);
        const float deo = (eoNext - eo) / float(fine);
        float* __restrict row = d + x0;
        const int from = x0 - i * fine - half;
        for (int k = 0; k < x1 - x0; ++k) {
            const float t = float(from + k);
            const float raised = row[k] + (e + de * t) * row[k] - (eo + deo * t);
            row[k] = std::max(row[k], raised);
        }
    };
    if (a[0] != 0.0f || b[0] != 0.0f)
        stretch(0, std::min(width, half), 0, at(0), at(1), at(0), at(1));
    for (; runs != runsEnd; runs += 2) {
        // Each cell's e and e opaque are the one before's next.
        float e = at(2 * runs[0]);
        float eo = at(2 * runs[0] + 1);
        for (int i = runs[0]; i < runs[1]; ++i) {
            const int next = i + 1 < fw ? i + 1 : i;
            const float eNext = at(2 * next);
            const float eoNext = at(2 * next + 1);
            stretch(std::min(width, i * fine + half), i + 1 < fw ? std::min(width, (i + 1) * fine + half) : width, i, e,
                    eo, eNext, eoNext);
            e = eNext;
            eo = eoNext;
        }
    }
}

struct PlateRowBuilds {
    static void Plate(const float* planes, std::size_t cells, int gw, int j0, int j1, float wy, float side,
                      const SpanPlace* places, int count, float* cellRow, float* slopes, PlateSpan* spans)
    {
        PlateRowInline(planes, cells, gw, j0, j1, wy, side, places, count, cellRow, slopes, spans);
    }
    static void BackdropRows(const WarmCell* cells, const FineGrid& g, int fine, const PlateFrame& plate,
                             const ShadeTerms& terms, FineShadeScratch& s, int begin, int end, int worker)
    {
        FineBackdropRowsInline(cells, g, fine, plate, terms, s, begin, end, worker);
    }
    HX_TARGET_AVX2 static void BackdropRowsAvx2(const WarmCell* cells, const FineGrid& g, int fine,
                                                const PlateFrame& plate, const ShadeTerms& terms, FineShadeScratch& s,
                                                int begin, int end, int worker)
    {
        FineBackdropRowsInline(cells, g, fine, plate, terms, s, begin, end, worker);
    }
    HX_TARGET_AVX512 static void BackdropRowsAvx512(const WarmCell* cells, const FineGrid& g, int fine,
                                                    const PlateFrame& plate, const ShadeTerms& terms,
                                                    FineShadeScratch& s, int begin, int end, int worker)
    {
        FineBackdropRowsInline(cells, g, fine, plate, terms, s, begin, end, worker);
    }
    static void Shade(const FineShadeScratch& s, const FineGrid& g, int fine, int y, int width, int height, float* d)
    {
        ShadeRowInline(s, g, fine, y, width, height, d);
    }
    HX_TARGET_AVX2 static void ShadeAvx2(const FineShadeScratch& s, const FineGrid& g, int fine, int y, int width,
                                         int height, float* d)
    {
        ShadeRowInline(s, g, fine, y, width, height, d);
    }
    HX_TARGET_AVX512 static void ShadeAvx512(const FineShadeScratch& s, const FineGrid& g, int fine, int y, int width,
                                             int height, float* d)
    {
        ShadeRowInline(s, g, fine, y, width, height, d);
    }
    HX_TARGET_AVX2 static void PlateAvx2(const float* planes, std::size_t cells, int gw, int j0, int j1, float wy,
                                         float side, const SpanPlace* places, int count, float* cellRow,
                                         float* slopes, PlateSpan* spans)
    {
        PlateRowInline(planes, cells, gw, j0, j1, wy, side, places, count, cellRow, slopes, spans);
    }
    static void NearSeeds(const std::int32_t* above, const std::int32_t* here, const std::int32_t* below, int width,
                          std::int32_t* columns, std::int32_t* near, std::uint64_t* bits)
    {
        NearSeedRowInline(above, here, below, width, columns, near);
        NearBits(near, 0, width, bits);
    }
    HX_TARGET_AVX2 static void NearSeedsAvx2(const std::int32_t* above, const std::int32_t* here,
                                             const std::int32_t* below, int width, std::int32_t* columns,
                                             std::int32_t* near, std::uint64_t* bits)
    {
        NearSeedRowInline(above, here, below, width, columns, near);
        NearBitsAvx2(near, width, bits);
    }
    HX_TARGET_AVX512 static void PlateAvx512(const float* planes, std::size_t cells, int gw, int j0, int j1, float wy,
                                             float side, const SpanPlace* places, int count, float* cellRow,
                                             float* slopes, PlateSpan* spans)
    {
        PlateRowInline(planes, cells, gw, j0, j1, wy, side, places, count, cellRow, slopes, spans);
    }
    HX_TARGET_AVX512 static void NearSeedsAvx512(const std::int32_t* above, const std::int32_t* here,
                                                 const std::int32_t* below, int width, std::int32_t* columns,
                                                 std::int32_t* near, std::uint64_t* bits)
    {
        NearSeedRowInline(above, here, below, width, columns, near);
        NearBitsAvx2(near, width, bits);
    }
    static PlateRowFunctions Choose()
    {
        if (HasAvx512())
            return {&PlateAvx512, &NearSeedsAvx512, &BackdropRowsAvx512, &ShadeAvx512};
        return HasAvx2() ? PlateRowFunctions{&PlateAvx2, &NearSeedsAvx2, &BackdropRowsAvx2, &ShadeAvx2}
                         : PlateRowFunctions{&Plate, &NearSeeds, &BackdropRows, &Shade};
    }
};

} // namespace

void FitRelaxation(FillScratch& f, int gw, int gh)
{
    const RelaxLayout layout = RelaxLayoutOf(gw, gh);
    f.weights.resize(4 * layout.compact);
    f.extent.resize(2 * static_cast<std::size_t>(gh + 2));
    // The padded rows above and below the grid: nothing relaxed.
    for (const int y : {0, gh + 1}) {
        for (std::size_t plane = 0; plane < 4; ++plane)
            std::fill_n(f.weights.begin() + static_cast<std::ptrdiff_t>(plane * layout.compact + static_cast<std::size_t>(y) * layout.half),
                        layout.half, 0.0f);
        f.extent[2 * static_cast<std::size_t>(y)] = 0;
        f.extent[2 * static_cast<std::size_t>(y) + 1] = 0;
    }
}

void RelaxationRow(FillScratch& f, const std::uint8_t* measured, int gw, int gh, int y)
{
    const RelaxLayout layout = RelaxLayoutOf(gw, gh);
    // Per parity, the over-relaxation where the cell is relaxed (else 0), then per parity 1 / the
    // cell's neighbours inside the grid.
    const std::size_t row = static_cast<std::size_t>(y + 1) * layout.half;
    for (std::size_t plane = 0; plane < 4; ++plane)
        std::fill_n(f.weights.begin() + static_cast<std::ptrdiff_t>(plane * layout.compact + row), layout.half, 0.0f);
    float* step = f.weights.data();
    float* inverse = step + 2 * layout.compact;
    // The columns [first, last] that hold relaxed cells (first > last: none).
    int first = gw + 1;
    int last = 0;
    for (int x = 0; x < gw; ++x) {
        if (measured[x])
            continue;
        first = std::min(first, x + 1);
        last = std::max(last, x + 1);
        const int count = (x > 0) + (x + 1 < gw) + (y > 0) + (y + 1 < gh);
        const std::size_t j = static_cast<std::size_t>((x + y) & 1) * layout.compact + row + static_cast<std::size_t>(x + 1) / 2;
        step[j] = kOverRelaxation;
        inverse[j] = 1.0f / float(count);
    }
    f.extent[2 * static_cast<std::size_t>(y + 1)] = first;
    f.extent[2 * static_cast<std::size_t>(y + 1) + 1] = last;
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
    // Red-black ordering on padded planes of the colour (the noise keeps its ring fill): the cells
    // of one colour read only cells of the other, so a half-sweep is a plain vectorised pass over
    // the cells of its colour.
    const RelaxLayout layout = RelaxLayoutOf(gw, gh);
    const int half = layout.half;
    const std::size_t compact = layout.compact;
    f.colour.resize(6 * compact); // zeroed by each channel's task
    float* const colour = f.colour.data(); // per colour channel, its even and its odd columns
    const float* step = f.weights.data();      // per parity: over-relaxation where the cell is relaxed, else 0
    const float* inverse = step + 2 * compact; // per parity: 1 / its neighbours inside the grid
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
                float* even = colour + 2 * static_cast<std::size_t>(k) * compact;
                float* odd = even + compact;
                std::fill_n(even, 2 * compact, 0.0f);
                // Column x of the grid is padded column x + 1: the odd columns hold the even ones.
                for (int y = 0; y < gh; ++y) {
                    const float* from = plane + static_cast<std::size_t>(y) * gw;
                    float* toEven = even + static_cast<std::size_t>(y + 1) * half;
                    float* toOdd = odd + static_cast<std::size_t>(y + 1) * half;
                    for (int x = 0; x < gw; x += 2)
                        toOdd[x / 2] = from[x];
                    for (int x = 1; x < gw; x += 2)
                        toEven[(x + 1) / 2] = from[x];
                }
                relax(even, odd, step, inverse, f.extent.data(), gh, half, compact, kSweeps);
                for (int y = 0; y < gh; ++y) {
                    float* to = plane + static_cast<std::size_t>(y) * gw;
                    const float* fromEven = even + static_cast<std::size_t>(y + 1) * half;
                    const float* fromOdd = odd + static_cast<std::size_t>(y + 1) * half;
                    for (int x = 0; x < gw; x += 2)
                        to[x] = fromOdd[x / 2];
                    for (int x = 1; x < gw; x += 2)
                        to[x] = fromEven[(x + 1) / 2];
                }
            }
            // Along the rows, the outer cells taking themselves for the neighbour beyond the grid.
            for (int y = 0; y < gh; ++y) {
                const std::size_t i = static_cast<std::size_t>(y) * gw;
                const float* b = plane + i;
                const std::uint8_t* m = measured.data() + i;
                float* out = next + i;
                if (gw < 3) {
                    for (int x = 0; x < gw; ++x)
                        SmoothRun(b + std::max(0, x - 1), b + x, b + std::min(gw - 1, x + 1), m + x, out + x, 1);
                    continue;
                }
                SmoothRun(b, b, b + 1, m, out, 1);
                SmoothRun(b, b + 1, b + 2, m + 1, out + 1, gw - 2);
                SmoothRun(b + gw - 2, b + gw - 1, b + gw - 1, m + gw - 1, out + gw - 1, 1);
            }
            std::swap(plane, next);
            // Down the columns, likewise.
            for (int y = 0; y < gh; ++y) {
                const auto rowOf = [&](int r) { return plane + static_cast<std::size_t>(r) * gw; };
                SmoothRun(rowOf(std::max(0, y - 1)), rowOf(y), rowOf(std::min(gh - 1, y + 1)),
                          measured.data() + static_cast<std::size_t>(y) * gw, next + static_cast<std::size_t>(y) * gw, gw);
            }
        }
    });
    return f.channels.data();
}

// A pixel's value is a cell's value plus a share of the step to a neighbour of at most one (between
// rows of cells and between centres along a row) or a half (beyond the outer cells, where the slope
// is limited), each product and sum rounded by itself: rounded, a share of a step down to a value
// at least 0 stays at least the step's negative, as that is a float, so the value does not fall
// below 0. Tiny values could lose that in the subnormal range, so they do not count.
bool PlateNeverNegative(const float* planes, std::size_t cells, int p)
{
    constexpr float kLeast = 1.0e-20f;
    for (std::size_t i = 0; i < cells; ++i) {
        const float v = planes[PlaneOf(i, p)];
        if (!(v == 0.0f || v >= kLeast))
            return false;
    }
    return true;
}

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

PlateRowFunctions ChoosePlateRows()
{
    return PlateRowBuilds::Choose();
}

} // namespace hvn::image::kernels
