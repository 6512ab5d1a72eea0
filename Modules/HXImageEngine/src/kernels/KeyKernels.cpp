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
//   backdrop darkens are told against that fall-off carried on into the filled cells instead, and
//   where the backdrop falls off within a cell its fine cells tell it (see FineShadeScratch).
// - Warm subjects. Skin, yellow, orange and red have D(F) < 0, so 1 - D / D(B) overshoots (up to
//   twice for orange) and their soft edges turn hard. Where a clearly warm subject pixel lies
//   nearby and a pixel sits on the line between the backdrop and that colour, alpha is the share of
//   the way along that line instead. Sheer warm fabric shows no pixel of its own colour, only mixes:
//   where the same dye shows opaque elsewhere in the frame, further along the same line, the line
//   runs to that colour (see SheerColours).
// - Subjects D reads short. Over a backdrop whose second channel lies well above a subject's
//   (dark hair with the backdrop's light on it, a brown), D moves by a fraction of the backdrop's
//   D a unit of cover and faint strands fall below the noise allowance. Near such a subject D is
//   also read along the line from the plate to the subject's colour in all three channels, which
//   its light moves the whole way (see kUnderRead, LineRow).
// - Bright colours. F = B + (C - B) / alpha cannot leave the range of a byte, which bounds alpha
//   from below where a pixel is brighter than the backdrop in another channel than the key (cyan
//   or khaki with backdrop spill on them).
// - Coarse chroma. In a JPEG (or wherever the frame's chroma is coarser than its luma) D, which
//   holds no luma, is placed by the luma instead: along each row before the key and over a window
//   about a block wide after it (see DetailFromLight); near subjects D reads short, a strand is
//   read as a thin dark line in the light (see RidgeRow).
// Semi-transparent pixels then have the backdrop's colour taken out of them (colour unmixing), so
// hair and glass carry no backdrop colour into the composite.
//
// This file runs the passes; each has a file of its own: KeyNoise.cpp (D, its noise and the
// seeds), KeyPlate.cpp (the clean plate), KeyWarm.cpp (warm and sheer subjects), KeyRow.cpp (alpha
// and unmixing), KeyHoles.cpp (holes and nearly opaque subject) and KeyLight.cpp (detail from
// light); KeyPasses.h holds what they share.

#include "kernels/KeyColor.h"
#include "kernels/KeyPasses.h"
#include "kernels/KeyerArguments.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace hvn::image::kernels {

namespace {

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

// What lies near a fine cell of the row being keyed: no warm subject, one, or an even grey subject
// too (see KeyRow).
constexpr std::uint8_t CellPlain = 0;
constexpr std::uint8_t CellWarm = 1;
constexpr std::uint8_t CellWarmGrey = 2;

// Pixels [from, to) of a row and the row function that keys them.
struct KeyRun {
    int from;
    int to;
    KeyRowFunction key;
};

// What one thread needs while it keys or measures rows.
struct RowScratch {
    std::vector<float> differences;    // four rows of D, padded
    std::vector<std::uint8_t> bins;    // three rows of purity bins, padded
    std::vector<float> smoothed;       // two rows of smoothed D, line opening and joined counts each
    std::vector<std::int32_t> seeds;       // three rows of seed flags, padded
    std::vector<std::int32_t> seedColumns; // one row: seed flags over three rows
    std::vector<std::int32_t> near;        // one row: next to a seed
    std::vector<std::uint64_t> nearBits;   // the same as bits
    std::vector<std::uint8_t> masks;   // two rows: clean backdrop, visible
    std::vector<std::int32_t> eighths; // two rows: smoothed D and D in eighths
    std::vector<std::int32_t> columns; // column sums over a row of cells (ColumnSum)
    std::vector<std::uint32_t> warm;   // two rows: the nearby warm and even grey subject colours
    std::vector<std::uint32_t> lineColours; // one row: the line subject colour of each pixel (see LineRow)
    int lineColoursRow = -1;                // the row of fine cells lineColours holds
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
        nearBits.resize((w + 63) / 64);
        masks.resize(2 * w);
        eighths.resize(2 * w);
        columns.resize(kColumnSums * w);
        warm.resize(2 * w);
        lineColours.resize(w);
        lineColoursRow = -1; // a new key's
        cellRow.resize(kPlanes * static_cast<std::size_t>(gw));
        slopes.resize(kPlanes * static_cast<std::size_t>(gw));
        spans.resize(4 * (static_cast<std::size_t>(gw) + 2));
        pixels.resize(4 * w);
    }
};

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
    LineScratch line;                    // the colours of line subjects nearby (see kUnderRead)
    FineShadeScratch shade;              // the backdrop the fine cells tell finer than the plate
    std::vector<SpanPlace> places;       // where the plate's spans of a row lie
    std::vector<std::int32_t> spanOf;    // per pixel of a row, its span
    std::vector<std::int32_t> fineColumn; // per pixel of a row, its column of fine cells
    std::vector<float> keptRows;
    std::vector<std::vector<HoleCandidate>> holes; // one list a band of rows
    std::vector<std::vector<HoleRun>> holeRuns;    // the runs that gave them, one list a band
    // Per band, per run of a column in the hole range below a speckle: the break that ended it
    // (2 row + 1 if opaque), -1 if the band ended first.
    std::vector<std::vector<std::int32_t>> chains;
    std::vector<std::uint8_t> opaqueRows;                 // rows whose source pixels are all opaque
    // Per band, SettleMasks' two masks of its first and last rows: they settle once the bands
    // beside it are keyed too, as they have a neighbour in another band.
    std::vector<std::uint64_t> edgeMasks;
    // Per band, how many of it and the bands beside it are through the key, through the hole marks,
    // then through keeping the holes' rows together.
    std::unique_ptr<std::atomic<int>[]> bandsAround;
    std::size_t bandsAroundSize = 0;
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
    const bool greyAmongWarm = GreyAmongWarm(ch.key);
    const int width = image.width;
    const int height = image.height;

    const int side = kFinePerCell * std::max(1, static_cast<int>(std::lround(kCellSide / kFinePerCell * ctx.scale)));
    const int gw = (width + side - 1) / side;
    const int gh = (height + side - 1) / side;
    const std::size_t cells = static_cast<std::size_t>(gw) * gh;
    const int finePerCell = side >= 8 * kFinePerCell ? kFinePerCell : kFinePerCell / 2;
    const int fine = side / finePerCell;
    const int warmReach = std::max(1, static_cast<int>(std::lround(kWarmReach * ctx.scale / fine)));
    const int lineReach = std::max(1, static_cast<int>(std::lround(kLineReach * ctx.scale / fine)));
    const int lineOuterReach = std::max(1, static_cast<int>(std::lround(kLineOuterReach * ctx.scale / fine)));
    const int fw = (width + fine - 1) / fine;
    const int fh = (height + fine - 1) / fine;
    const FineGrid fineGrid{fw, fh, gw, gh, finePerCell};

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
    const bool sharpColour = SharpColour(frame);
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
        RelaxationRow(ws.fill, known.data() + static_cast<std::size_t>(gy) * gw, gw, gh, gy);
    };
    std::vector<WarmCell>& warmCells = ws.warmCells;
    const std::size_t binStride = static_cast<std::size_t>(width) + 2;
    // The frame's purest 3 % are read on single pixels, which noise spreads, while a clean pixel's
    // purity is read smoothed: on a dim, noisy backdrop (D a few noise sigmas) the noise lifts the
    // purest share of the frame above anything smoothed backdrop reaches, and no cell would be
    // measured (the frame keyed against pure key colour: all opaque). Then clean pixels are judged
    // against the median purity of the frame's coloured pixels, which noise leaves where the
    // backdrop lies.
    const std::uint8_t first = selectFrom(frameTop);
    const std::uint8_t medianFirst = selectFrom(MedianColouredBin(frame.purity));

    // 3. The plate: each trusted cell's mean backdrop colour and noise (taken as the rows of cells
    // were summed); the others filled in.
    double sum[3] = {0, 0, 0};
    std::uint64_t sumCount = 0;
    RefColor global{};
    const float* filled = nullptr; // FillAndSmooth's channels, where it ran
    const auto makePlate = [&] {
        for (int gy = 0; gy < gh; ++gy) {
            const CellRowTotals& totals = ws.cellRowTotals[static_cast<std::size_t>(gy)];
            for (int k = 0; k < 3; ++k)
                sum[k] += totals.c[k];
            sumCount += totals.count;
        }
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
    };
    // The cells' sums with clean backdrop pixels at least `first` pure (step 2), and unless they
    // are to be gathered again from the median purity, the plate from them; whether it was made.
    // The thread that measures the last row of cells makes the plate: the others, through with
    // their rows, take the plate's channels at once (in a loop of their own they would first have
    // to be found again).
    const auto gatherCells = [&](std::uint8_t least) {
        std::atomic<int> rowsMeasured{0};
        bool plateMade = false;
        // Each row of cells starts empty in its own task: clearing them all on one thread first
        // would keep the others waiting.
        sums.resize(cells);
        grid.resize(cells);
        known.resize(cells);
        ws.cellRowTotals.resize(static_cast<std::size_t>(gh));
        warmCells.resize(static_cast<std::size_t>(fw) * fh);
        FitRelaxation(ws.fill, gw, gh);
        const auto clearRow = [&](int gy) {
            const std::size_t from = static_cast<std::size_t>(gy) * gw;
            std::fill_n(sums.begin() + from, gw, CellSums{});
            std::fill_n(grid.begin() + from, gw, RefColor{});
            std::fill_n(known.begin() + from, gw, 0);
            ws.cellRowTotals[static_cast<std::size_t>(gy)] = CellRowTotals{};
            // The warm cells need no clearing: each is written whole, once (see the statistics row).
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
            r.first = least;
            r.clean = s.masks.data();
            r.visible = s.masks.data() + width;
            r.smoothedQ = s.eighths.data();
            r.rawQ = s.eighths.data() + width;
            r.columns = s.columns.data();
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
            if (rowsMeasured.fetch_add(end - begin, std::memory_order_acq_rel) + (end - begin) != gh)
                return;
            std::uint64_t count = 0;
            for (const CellRowTotals& totals : ws.cellRowTotals)
                count += totals.count;
            if (count == 0 && hasBackdrop && medianFirst < least)
                return;
            makePlate();
            plateMade = true;
        });
        return plateMade;
    };
    if (!gatherCells(first))
        gatherCells(medianFirst);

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
    // The least any seed must stand clear of a cell's backdrop (levels): a smoothed area that
    // joined all nine of its pixels, whose noise is D's over three.
    const auto leastGateOf = [&](const RefColor& cell) {
        return std::max(kAreaSigmas * noiseOfCell(cell) / 3.0f, kGateFloor);
    };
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
            1.0f / std::max(kLeastSpan, high - low),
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
    LineScratch& line = ws.line;
    line.isLine.resize(warmCells.size());
    line.rowHasLine.resize(static_cast<std::size_t>(fh));
    line.sums.resize(warmCells.size());
    line.outerSums.resize(warmCells.size());
    std::atomic<bool> anyLineSubject{false};
    std::vector<std::uint8_t>& isSubject = ws.isSubject;
    isSubject.resize(warmCells.size());
    std::vector<std::uint8_t>& isGrey = ws.isGrey;
    isGrey.resize(warmCells.size());
    std::vector<std::uint8_t>& isWarm = ws.isWarm;
    isWarm.resize(warmCells.size());
    // The subject colour each warm cell stands for (see SheerColours), against the plate at it.
    const SheerColours::PlateOf plateOf = [&](std::size_t cell, float* b) {
        const std::size_t j = cell / static_cast<std::size_t>(fw);
        const std::size_t i = cell % static_cast<std::size_t>(fw);
        const std::size_t plateCell = std::min<std::size_t>(gh - 1, j / finePerCell) * gw + std::min<std::size_t>(gw - 1, i / finePerCell);
        for (int k = 0; k < 3; ++k)
            b[k] = planes[PlaneOf(plateCell, PlaneColor0 + k)];
    };
    const SheerColours sheer(warmCells.data(), isWarm.data(), warmCells.size(), ch,
                             std::max(float(kMinimumBackdropD), DifferenceOf(global, ch, detailF)), plateOf, ws.sheer);
    // Whether some cell's dead zone or slope could round below 0 on the way to a pixel (see
    // plainAway below): told by each row of cells as its planes are made, rather than over the
    // whole grid on one thread after them.
    std::atomic<bool> plateMayBeNegative{false};
    ParallelFor(gh, threads, [&](int begin, int end, int worker) {
        RowScratch& s = ws.rows[static_cast<std::size_t>(worker)];
        for (int gy = begin; gy < end; ++gy) {
            for (int gx = 0; gx < gw; ++gx)
                planesOfCell(static_cast<std::size_t>(gy) * gw + gx);
            const float* rowPlanes = planes.data() + PlaneOf(static_cast<std::size_t>(gy) * gw, 0);
            if (!PlateNeverNegative(rowPlanes, static_cast<std::size_t>(gw), PlaneLow) ||
                !PlateNeverNegative(rowPlanes, static_cast<std::size_t>(gw), PlaneSpan))
                plateMayBeNegative.store(true, std::memory_order_relaxed);
            const std::size_t rowCells = static_cast<std::size_t>(gy) * gw;
            for (int j = gy * finePerCell; j < std::min(fh, (gy + 1) * finePerCell); ++j) {
                const std::size_t first = static_cast<std::size_t>(j) * fw;
                // Fine cell by fine cell of each plate cell (the last plate cell takes any beyond).
                float backdropD = 0.0f;
                float warmD = 0.0f;
                for (int i = 0, gx = 0, left = 0; i < fw; ++i, --left) {
                    if (left == 0) {
                        backdropD = 1.0f / planes[PlaneOf(rowCells + static_cast<std::size_t>(gx), PlaneInverseD)];
                        warmD = std::max(kWarmShare * backdropD,
                                         planes[PlaneOf(rowCells + static_cast<std::size_t>(gx), PlaneLow)] * backdropD);
                        left = gx + 1 < gw ? finePerCell : fw - i;
                        ++gx;
                    }
                    isWarm[first + i] = float(warmCells[first + i].q) / 8.0f <= -warmD;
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
                if (LineSubjectsOfRow(warmCells.data(), planes.data(), fineGrid, j, ch, detailF, sharpColour,
                                      coarseColour, lineReach, lineOuterReach, line))
                    anyLineSubject.store(true, std::memory_order_relaxed);
            }
        }
    });
    // Where the backdrop darkens towards a subject, the fill across it (from all around) is
    // brighter than the backdrop beside the subject's edge, whose darker shades stand clear of it
    // as seeds of a halo (the JPEG's blocks in them). There seeds are told against the backdrop
    // carried on into the first ring of filled cells along the measured fall-off, where that falls
    // as far below the fill as the least a seed must stand clear (less is no fall-off: the faint
    // mixes of glass or a veil over a dim backdrop seed as before). A fall short of a line's gate
    // but past an area's still seeds the backdrop beside the edge in specks, where a cell spans
    // much of the shadow (at 2 megapixels a portrait's shadow under its cloth). The key itself
    // keeps the fill, against which subject colours near the backdrop's (green-ish cloth) read as
    // opaque, but the backdrop beside the edge lies below the fill by about the fall carried on
    // into the cell (a soft shadow falling off within one cell, which the cells cannot follow), and
    // its shade read against the fill keyed as specks of cover: the dead zone there is at least
    // that fall's share of the fill's D, while the opaque end stays where it was.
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
        if (backdropD - carriedD >= leastGateOf(grid[i]))
            planes[PlaneOf(i, PlaneSeedInverseD)] = 1.0f / carriedD;
        // The fall is carried over many cells' pixels, so its own noise is far below a pixel's: the
        // dead zone takes it without the seeds' gate (with it the dark coat's shadow kept a tenth
        // more specks). Kept short of the opaque end, which a high grey threshold brings down towards
        // the fall (see kLeastSpan).
        const float fall = std::min(1.0f - carriedD / backdropD, high - kLeastSpan);
        if (fall > planes[PlaneOf(i, PlaneLow)]) {
            planes[PlaneOf(i, PlaneLow)] = fall;
            planes[PlaneOf(i, PlaneSpan)] = 1.0f / (high - fall);
        }
    }

    // A cell's dead zone and slope are never negative; unless rounding could take them below 0 on
    // the way to a pixel, a pixel away from every seed keeps its colour wherever it lies (see KeyRow).
    const bool plainAway = !plateMayBeNegative.load();

    // Per fine cell, the mean colour of the line subjects within reach (a square), if any: the
    // subject's shades and its cells' noise averaged out.
    const bool anyLine = anyLineSubject.load();

    // 5. Alpha and unmixed colour, one row at a time against the interpolated clean plate. Keyed in
    // place, the key writes while it reads two rows around each row, so each band of rows takes the
    // D of the two rows on either side of it from copies made before any band writes.
    const float sideF = float(side);
    const int bands = std::min(height, 4 * threads);
    const auto bandBegin = [&](int band) { return static_cast<int>(static_cast<std::int64_t>(height) * band / bands); };
    const PlateRowFunctions plateRows = ChoosePlateRows();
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
    // The backdrop the fine cells tell below the plate (see FineShadesBegin); at grey detail 1 the
    // plate is the frame's backdrop and all shade stays: nothing to tell. Its rows of fine cells run
    // in the line subjects' loop over them where there is one (one wait for the threads fewer).
    const bool shading = sumCount != 0 && keep < 1.0f;
    const PlateFrame plateFrame{planes.data(), gw, gh, width, height, sideF, places.data(), placeCount,
                                spanOf.data(), ws.fill.measured.data()};
    const ShadeTerms shadeTerms{ch, detailF, high, keep,
                                std::max(float(kMinimumBackdropD), DifferenceOf(global, ch, detailF))};
    if (shading)
        FineShadesBegin(fineGrid, fine, plateFrame, threads, ws.shade);
    std::function<void(int, int, int)> shadeRows;
    if (shading)
        shadeRows = [&](int begin, int end, int worker) {
            plateRows.shadeRows(warmCells.data(), fineGrid, fine, plateFrame, shadeTerms, ws.shade, begin, end, worker);
        };
    if (anyLine)
        LineSubjectColours(warmCells.data(), planes.data(), fineGrid, lineReach, lineOuterReach, threads, line,
                           shadeRows);
    else if (shading)
        ParallelFor(fineGrid.fh, threads, shadeRows);
    const bool anyShade = shading && FineShadesEnd(fineGrid, shadeTerms, ws.shade);
    // Where the colour is coarse, strands near a line subject are read from the photograph's
    // light instead, taken before any band keys in place (see RidgeRow).
    // Only rows within reach of a run of cells with a line subject are read, and so taken.
    RidgeFrame ridge{nullptr, width, height, lightNoise, input};
    ScratchBuffer lumaFrame;
    if (coarseColour && anyLine) {
        lumaFrame = ScratchImage(static_cast<std::size_t>(width) * height);
        ParallelFor(height, threads, [&](int begin, int end) {
            for (int y = begin; y < end; ++y) {
                const int j0 = std::max(0, y - kRidgeMargin) / fine;
                const int j1 = std::min(height - 1, y + kRidgeMargin) / fine;
                if (line.runStart[static_cast<std::size_t>(j0)] != line.runStart[static_cast<std::size_t>(j1) + 1])
                    lightRows.lumaBytes(input.Row(y), width, luma, lumaFrame.get() + static_cast<std::size_t>(y) * width);
            }
        });
        ridge.luma = lumaFrame.get();
    }
    // D of row y refined before the key, whose plate it makes into `spans`: where the colour is
    // coarse, the first step of detail from light and strands in light near a subject that D reads
    // short; else read along the line to such a subject nearby (see kUnderRead).
    const bool refine = coarseColour || anyLine || anyShade;
    const auto refineByLight = [&](int worker, int y, float* d, PlateSpan* spans) {
        RowScratch& s = ws.rows[static_cast<std::size_t>(worker)];
        const int count = plateOfRow(y, s, spans);
        if (coarseColour)
            lightRows.alongRow(input.Row(y), width, spans, count, luma, rowFloor, d,
                               RoomAlongRow(ws.light[static_cast<std::size_t>(worker)], width));
        if (!anyLine)
            return;
        const std::size_t j = static_cast<std::size_t>(y / fine);
        const std::uint32_t* colours = line.colours.data() + j * static_cast<std::size_t>(fw);
        const std::int32_t* runs = line.runs.data() + j * LineScratch::RunStride(fw);
        const int runCount = static_cast<int>(line.runCount[j]);
        if (coarseColour) {
            for (int r = 0; r < runCount; ++r)
                RidgeRow(ridge, y, spans, count, luma, colours, fine, runs[2 * r], runs[2 * r + 1], d);
            return;
        }
        // The line pass reads each pixel's colour beside it, spread from the cells once a row of them.
        if (s.lineColoursRow != static_cast<int>(j)) {
            s.lineColoursRow = static_cast<int>(j);
            for (int r = 0; r < runCount; ++r)
                for (int i = runs[2 * r]; i < runs[2 * r + 1]; ++i)
                    std::fill(s.lineColours.begin() + i * fine, s.lineColours.begin() + std::min(width, (i + 1) * fine),
                              colours[i]);
        }
        rows.line(input.Row(y), spans, count, s.lineColours.data(), runs, runCount, fine, width, d);
    };
    // Last, the backdrop's own fall-off finer than the plate's cells (see FineShadeScratch).
    const auto refineRow = [&](int worker, int y, float* d, PlateSpan* spans) {
        refineByLight(worker, y, d, spans);
        if (anyShade)
            plateRows.shade(ws.shade, fineGrid, fine, y, width, height, d);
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
                    if (refine)
                        refineRow(worker, rowsAround[which], d + 1, ws.rows[static_cast<std::size_t>(worker)].spans.data());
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
    const NearestFunction nearestOfRows = ChooseNearestOfRow();
    ws.holes.resize(static_cast<std::size_t>(bands));
    ws.holeRuns.resize(static_cast<std::size_t>(bands));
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
            const float b[3] = {planes[PlaneOf(plateCell, PlaneColor0)], planes[PlaneOf(plateCell, PlaneColor1)],
                                planes[PlaneOf(plateCell, PlaneColor2)]};
            const std::int64_t grey =
                greyAmongWarm && float(warm.q) / 8.0f < -kGreyShare * backdropD
                    ? EvenestGreyCell(isGrey.data(), warmCells.data(), fw, fh, i, warmRowIndex, greyReach, b, f, ch)
                    : -1;
            std::uint32_t greyColour = 0;
            if (grey >= 0) {
                const std::uint8_t* greyBytes = warmCells[static_cast<std::size_t>(grey)].c;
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
    // Each band's first and last rows settle once the bands beside it are keyed too, before any
    // hole is filled, as the rows within a band did: their masks were taken as they were keyed, so
    // that no row is read while another thread settles it. The last of the three bands to be keyed
    // settles them (a pass of its own would wait for all the threads once more).
    if (ws.bandsAroundSize < 3 * static_cast<std::size_t>(bands)) {
        ws.bandsAround = std::make_unique<std::atomic<int>[]>(3 * static_cast<std::size_t>(bands));
        ws.bandsAroundSize = 3 * static_cast<std::size_t>(bands);
    }
    for (std::size_t band = 0; band < 3 * static_cast<std::size_t>(bands); ++band)
        ws.bandsAround[band].store(0, std::memory_order_relaxed);
    std::atomic<int>* const keyedAround = ws.bandsAround.get();
    std::atomic<int>* const markedAround = keyedAround + bands;
    std::atomic<int>* const keptAround = markedAround + bands;
    // Band `band` is through a pass: then(b) for each band b around it that is through it now with
    // the bands beside it, by the thread that took the last of them.
    const auto aroundDone = [&](std::atomic<int>* counts, int band, const auto& then) {
        for (int b = std::max(0, band - 1); b <= std::min(bands - 1, band + 1); ++b) {
            const int around = std::min(bands - 1, b + 1) - std::max(0, b - 1) + 1;
            if (counts[b].fetch_add(1, std::memory_order_acq_rel) + 1 == around)
                then(b);
        }
    };
    const auto settleEdges = [&](int band, RowScratch& s) {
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
    };
    ParallelFor(bands, threads, [&](int firstBand, int lastBand, int worker) {
        for (int band = firstBand; band < lastBand; ++band) {
            const int begin = bandBegin(band);
            const int end = bandBegin(band + 1);
            std::vector<HoleCandidate>& holes = ws.holes[static_cast<std::size_t>(band)];
            holes.clear();
            std::vector<HoleRun>& holeRuns = ws.holeRuns[static_cast<std::size_t>(band)];
            holeRuns.clear();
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
            // The plate of row y in slot y & 3 (refining D makes it two rows ahead of the key), and
            // which row each slot holds.
            const std::size_t spanStride = static_cast<std::size_t>(gw) + 2;
            const auto spansOf = [&](int y) { return s.spans.data() + static_cast<std::size_t>(y & 3) * spanStride; };
            int spanRow[4] = {-1, -1, -1, -1};
            if (refine)
                differences.RefineRows([&, worker](int y, float* d) {
                    refineRow(worker, y, d, spansOf(y));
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
                plateRows.nearSeeds(seedsOf(y - 1), seedsOf(y), seedsOf(y + 1), width, s.seedColumns.data(),
                                    s.near.data(), s.nearBits.data());
                const NearRow near{s.near.data(), s.nearBits.data(), plainAway};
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
                                nearestOfRow, holes, holeRuns);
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
            aroundDone(keyedAround, band, [&](int b) { settleEdges(b, s); });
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
        // Made once here: the bands share it.
        const std::function<int(int, ColourSpan*, float*, float*)> colourPlateOf =
            [&](int y, ColourSpan* spans, float* cellRow, float* slopes) {
                const PlateRow at = plateRowOf(y);
                lightRows.plate(ws.colourPlanes.data(), cells, gw, at.j0, at.j1, at.wy, sideF, places.data(),
                                placeCount, cellRow, slopes, spans);
                return placeCount;
            };
        ParallelFor(bands, threads, [&](int firstBand, int lastBand, int worker) {
            LightScratch& light = ws.light[static_cast<std::size_t>(worker)];
            for (int band = firstBand; band < lastBand; ++band) {
                DetailFromLight(image, input, inPlace ? ws.photoLuma.data() : nullptr, bandBegin(band),
                                bandBegin(band + 1), reach, lightNoise, luma, ws.opaqueRows.data(), lightRows,
                                colourPlateOf, static_cast<std::size_t>(gw) + 2, light,
                                ws.lightChanges[static_cast<std::size_t>(band)]);
            }
        });
    }
    // Two bytes a pixel of the frame: not kept in the thread's workspace between keys.
    std::vector<std::uint16_t>().swap(ws.photoLuma);

    // 7. Holes enclosed by opaque subject: decided on the finished matte, then filled.
    // A frame without candidates needs neither pass, and a few thousand take less than waking
    // the other threads for them would (the bands are the same either way); the 15,000 of a
    // portrait's preview took 0.2 ms on one thread, three times as long as on eight.
    std::size_t candidates = 0;
    for (const std::vector<HoleCandidate>& holes : ws.holes)
        candidates += holes.size();
    std::size_t lightChanges = 0;
    for (const LightRuns& changes : ws.lightChanges)
        lightChanges += changes.pixels.size();
    constexpr std::size_t kHolesForThreads = 4096;
    const int holeThreads = candidates + lightChanges < kHolesForThreads ? 1 : threads;
    if (candidates > 0) {
        ws.holeMarks.resize(static_cast<std::size_t>(height) * words);
        std::uint64_t* const marks = ws.holeMarks.data();
        // A band's holes and light are written once nothing reads its rows any more: the walks
        // along the columns, which reach into the bands beside it alone where every band is
        // taller than they go, and the rows kept together there. Then the band is written as
        // soon as the bands beside it are kept together, rather than in a pass of its own.
        // Pixels joined across rows read the marks a speckle's width up and down their columns:
        // all marked once the bands beside theirs are, where every band is taller than that. A
        // band is written only once joined (its marks are cleared as it is written).
        const bool joinAsMarked = height / bands > speckle;
        const bool writeAsKept = joinAsMarked && height / bands > walkReach;
        const auto write = [&](int band) {
            std::vector<HoleCandidate>& holes = ws.holes[static_cast<std::size_t>(band)];
            ClearHoleMarks(holes, words, marks);
            WriteHolesAndLight(image, holes, ws.lightChanges[static_cast<std::size_t>(band)]);
        };
        ParallelFor(bands, holeThreads, [&](int firstBand, int lastBand) {
            for (int band = firstBand; band < lastBand; ++band) {
                // A speckle's column below: settled by its chain, or walked past the band's last row.
                const int last = bandBegin(band + 1) - 1;
                const std::vector<std::int32_t>& chains = ws.chains[static_cast<std::size_t>(band)];
                FlagRunsBetweenSpecks(image, ws.holeRuns[static_cast<std::size_t>(band)], speckle,
                                      ws.holes[static_cast<std::size_t>(band)]);
                for (HoleCandidate& hole : ws.holes[static_cast<std::size_t>(band)]) {
                    if (hole.colour == 0 || !(hole.walk & (kWalkUp | kWalkDown)))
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
                // A band's holes read the marks of the rows beside its own, so they are kept
                // together (and joined across rows, where its columns reach no further) once the
                // bands beside it are marked too.
                aroundDone(markedAround, band, [&](int b) {
                    if (joinAsMarked)
                        JoinAcrossRows(image, ws.holes[static_cast<std::size_t>(b)], words, marks, speckle,
                                       ws.opaqueRows.data());
                    KeepRowsTogether(image, ws.holes[static_cast<std::size_t>(b)], words, marks);
                    if (writeAsKept)
                        aroundDone(keptAround, b, write);
                });
            }
        });
        if (!joinAsMarked)
            ParallelFor(bands, holeThreads, [&](int firstBand, int lastBand) {
                for (int band = firstBand; band < lastBand; ++band)
                    JoinAcrossRows(image, ws.holes[static_cast<std::size_t>(band)], words, marks, speckle,
                                   ws.opaqueRows.data());
            });
        if (!writeAsKept)
            ParallelFor(bands, holeThreads, [&](int firstBand, int lastBand) {
                for (int band = firstBand; band < lastBand; ++band)
                    write(band);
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

} // namespace hvn::image::kernels
