#pragma once

// What the key's passes share: its constants, the clean plate's planes and spans, the row loops'
// types and tables of builds, the parts of the key's workspace, and what each pass file gives the
// key (KeyKernels.cpp, which runs the passes). Each pass file builds its own row loops; the inline
// helpers here are built into them.

#include "kernels/PixelSupport.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

namespace hvn::image::kernels {

// The key's constants.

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
// The least width of a cell's ramp from its dead zone to its opaque end (shares of its D). A dead
// zone from the cell's noise that reaches past the opaque end (no softness over a noisy, dim
// backdrop) moves the opaque end up with it, keeping that noise clear; a dead zone from a measured
// fall-off beside a subject (far steadier than a pixel's noise) stops short of the opaque end.
constexpr float kLeastSpan = 0.02f;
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
// 0, and below the dead zone too (a cell's colour is its lowest D, where noise, and a JPEG's chroma
// error in the shade, put a neutral subject's darkest pixel a few levels below 0); it is looked for
// within kWarmReach; a pixel follows it fully within kOnLine of the
// line from the backdrop to it (relative to the pixel's own distance from the backdrop) and not at
// all beyond kOffLine.
constexpr float kWarmShare = 0.05f;
constexpr double kWarmReach = 128.0; // full-resolution pixels
constexpr float kOnLine = 0.15f;
constexpr float kOffLine = 0.5f;
constexpr float kKeyMargin = 4.0f; // levels of the key channel above the subject colour's
// Sheer warm subjects (see SheerColours): a colour elsewhere in the frame is the subject colour of
// a warm cell when it lies within kSameLine of the line from the backdrop to the cell's colour
// (relative to its distance from the backdrop), at least kFurther times as far along it and
// kSheerLeast levels beyond it: on a dark subject's short line a quarter further is no further
// colour but a shade the backdrop's light or the subject's own shading moves it by (lit mid-brown
// hair lies there on the line to unlit dark brown, and would key as a mix of it). Lines shorter
// than kSheerLeast levels give no direction. Such a colour has D at least kDyeShare of the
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
// those channels apart. Near a warm subject a pixel with the colour of such a cell (the evenest
// within kGreyReach that the warm reading would take for a mix) keeps the colour-difference
// reading: within kGreyFit levels of it in the other two channels, its key channel from kGreyFit
// below to kGreySpill of the backdrop's D above (spill). The grey must stand kGreyLeast levels from
// the backdrop in those channels, so that a mix keyed short of the opaque end lies further from it
// than kGreyFit (dark greys and browns do not).
constexpr float kGreyShare = 0.15f;
constexpr double kGreyReach = 32.0; // full-resolution pixels
constexpr float kGreyFit = 8.0f;
constexpr float kGreySpill = 0.4f;
constexpr float kGreyLeast = 48.0f;

// Subjects whose mixes the colour difference reads short of their cover. Hair that takes a lit
// backdrop's light has its key channel lifted and the others lowered: over a backdrop whose second
// channel lies well above the hair's, the key channel and that channel fall together as the hair's
// cover rises, and D moves by a third of the backdrop's D a unit of cover or less, while all three
// channels together (its light above all) move the whole way to the hair's colour. So do a brown's
// mixes before its red overtakes the backdrop's second channel. A fine cell's most subject-like
// colour is such a line subject when every pixel of the cell reads as at least
// 1 - kLineSubjectShare covered (not a cell of strands, whose mixes lie on the same line, and whose
// gaps read as backdrop; under a subject the plate may fall off towards its shadow, and there the
// subject's own D with its noise comes to half of the plate's), D's step
// a unit of cover at the backdrop's end of the line is at most kUnderRead of the colour's own
// departure, and it lies kLineLeast levels from the backdrop. Within kLineReach of line subjects
// (a square; where there are none that near, within kLineOuterReach: flyaways rise a few hundred
// pixels above a head, and a wider mean near it would mix in the colours of other subjects), a
// pixel is also read along the line from the backdrop to their mean colour, in all
// three channels (see LineRow), and D is lowered to what that reading gives where it gives more.
// - On the line: fully within kLineNear sigmas of D's noise (a mix lies on it but for its noise),
//   not at all from kLineFar.
// - Alpha reaches 1 at kLineOpaque of the way; below kLineQuiet sigmas of the line's own noise a
//   reading fades out (a lone pixel's noise keys as nothing), above it keys as it reads. A reading
//   that the one with the fall taken out bounds (see below) fades by that reading, in its own noise:
//   shade that the plate's cells are too coarse to follow reads far along a dark subject's line.
// - Not in a cell whose most backdrop-like pixel reads kLineShade covered, or where the backdrop
//   darkens towards a subject (the seeds' fall-off, see AutoColorDifferenceKey): light falling off
//   reads as a mix along a dark subject's line. The line subject's own cells are read.
// - Not where the colour is coarse (a JPEG's): its chroma spreads a strand's colour, and its luma
//   rings beside a dark edge. There a strand is read from its light alone, as a thin dark line
//   (see RidgeRow).
constexpr float kLineSubjectShare = 0.6f;
constexpr float kUnderRead = 0.65f;
// A subject whose D steps at most kApartUnderRead of its departure is a line subject too where its
// line stands at least kApartShare of its length off the plate's own direction (the way light
// falling off moves the backdrop) and the photograph's colour is as sharp as its light: its three
// channels read a strand's cover with about half D's noise (lit dark hair before blue, whose red
// rises as blue falls), and shade does not read as cover along it. A dark coat's line lies closer
// to that direction; a JPEG's colour spreads a strand even where it is not coarse. Its own D lies
// within kApartOwnD of the plate's D below 0: hair the backdrop's light lifts to neutral, not olive
// cloth or skin, whose reading along their line changes little and costs a pass over the frame.
constexpr float kApartUnderRead = 0.8f;
constexpr float kApartShare = 0.6f;
constexpr float kApartOwnD = 0.25f;
constexpr float kLineLeast = 40.0f;
constexpr double kLineReach = 192.0;      // full-resolution pixels
constexpr double kLineOuterReach = 384.0; // full-resolution pixels
constexpr float kLineNear = 2.0f;
constexpr float kLineFar = 3.5f;
constexpr float kLineOpaque = 0.9f;
constexpr float kLineQuiet = 2.5f;
constexpr float kLineShade = 0.05f;
constexpr float kLineConfirm = 1.0f;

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

// D of a colour (see KeyKernels.cpp).
inline float DifferenceOf(const RefColor& color, const KeyChannels& ch, float detail)
{
    const float o1 = color.c[ch.other1];
    const float o2 = color.c[ch.other2];
    return color.c[ch.key] - (detail * std::max(o1, o2) + (1.0f - detail) * 0.5f * (o1 + o2));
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
    std::vector<float> weights; // the relaxation's, made row by row (see RelaxationRow)
    std::vector<int> extent;
    std::vector<float> channels; // two planes a channel
    std::size_t firstRing = 0; // the first cells of `filled`, next to measured ones
    // Per cell of the first ring, pairs of a measured neighbour it is carried on from and the cell
    // beyond that (see FillAndSmooth), and per colour channel the colour carried on.
    std::vector<std::uint32_t> slopes;
    std::vector<std::uint32_t> slopeEnd;
    std::vector<float> carried;
};

// KeyPlate.cpp: the plate's unmeasured cells filled in from their neighbours.
const float* FillAndSmooth(const std::vector<RefColor>& grid, std::vector<std::uint8_t>& known, int gw, int gh,
                           FillScratch& f, int threads);
// What FillAndSmooth relaxes, and how, depends only on which cells are measured: every other cell
// is filled (one measured cell reaches them all). So it is made with the statistics, row of cells
// by row on the thread that measures the row (on one thread before the fill it kept the others
// waiting): FitRelaxation once, then RelaxationRow for each row y from its measured flags.
void FitRelaxation(FillScratch& f, int gw, int gh);
void RelaxationRow(FillScratch& f, const std::uint8_t* measured, int gw, int gh, int y);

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
inline float EdgeSlope(const float* plane, int from, int to, float side)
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
int SpanPlaces(int gw, float side, int width, SpanPlace* places);

// Whether plane p of the plate is 0 or above at every pixel of every row (PlateRowInline) because
// it is so at every cell: each of its values, in the `cells` cells' planes, is 0 or far enough
// above it that no rounding on the way to a pixel falls below nothing.
bool PlateNeverNegative(const float* planes, std::size_t cells, int p);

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

struct FineGrid;
struct FineShadeScratch;
struct PlateFrame;
struct ShadeTerms;
struct WarmCell;
// The row work of the key that does not depend on the key channel, in each build (see PixelSupport.h).
struct PlateRowFunctions {
    void (*plate)(const float*, std::size_t, int, int, int, float, float, const SpanPlace*, int, float*, float*,
                  PlateSpan*);
    void (*nearSeeds)(const std::int32_t*, const std::int32_t*, const std::int32_t*, int, std::int32_t*,
                      std::int32_t*, std::uint64_t*);
    // The rows [begin, end) of fine cells' plate and the backdrop they tell, on worker `worker`
    // (see FineShadesBegin).
    void (*shadeRows)(const WarmCell*, const FineGrid&, int, const PlateFrame&, const ShadeTerms&, FineShadeScratch&,
                      int begin, int end, int worker);
    // Row y of D (`width` values) stretched as its fine cells are, interpolated between their
    // centres.
    void (*shade)(const FineShadeScratch&, const FineGrid&, int, int, int, int, float*);
};
PlateRowFunctions ChoosePlateRows();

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

// Beyond the image D is taken as far above any backdrop: the smoothing leaves such neighbours out
// and no line through the edge is clear of the backdrop (a repeated edge pixel would make a noisy
// pixel its own neighbour).
constexpr float kOutside = 1.0e6f;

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

// Per column of the rows of a plate cell's row (plane of width values each): the clean pixels'
// bytes 0 and 2, their byte 1 with the clean pixels and the pixels that count (see AddToColumns),
// steps, squared steps of D and of the smoothed D; then, over the rows of a fine cell's row, the
// lowest smoothed D of a visible pixel with its row (one key) and the highest smoothed D of a
// visible pixel.
// Sums over at most 32 rows of a column stay within 32 bits (a squared step is below 2^24).
enum ColumnSum {
    ColumnColors02,
    ColumnColor1Counts,
    ColumnSteps,
    ColumnRawSquares,
    ColumnSmoothedSquares,
    ColumnLowest,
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
// colour; the highest smoothed D of its pixels in whole levels, rounded up.
struct WarmCell {
    std::int32_t q = std::numeric_limits<std::int32_t>::max();
    std::uint8_t c[3] = {0, 0, 0};
    std::int16_t highest = std::numeric_limits<std::int16_t>::min();
};

// Luma weights of bytes 0..2 of a pixel, in 256ths (77 red, 150 green, 29 blue: they sum to 256).
struct LumaWeights {
    std::int32_t w[3];
};

inline LumaWeights LumaWeightsOf(const ImageView& image)
{
    LumaWeights luma{};
    luma.w[image.RedIndex()] = 77;
    luma.w[1] = 150;
    luma.w[image.BlueIndex()] = 29;
    return luma;
}

// Per pixel of a row, the nearby warm subject colour (bytes 0..2) where there is one, and the
// nearby even grey subject colour (see kGreyShare) with byte 3 set where there is one: each pixel
// as a word, as the photograph's pixels are.
struct WarmRow {
    std::uint32_t* c;
    std::uint32_t* grey;
};

// Which pixels of the row being keyed lie next to a seed: a word a pixel for the key's vector
// lanes, and a bit a pixel, so that stretches of backdrop without one are passed over a word at
// a time.
// `plainAway`: the plate's dead zone and slope are nowhere negative (see PlateNeverNegative), so
// a pixel away from every seed keeps its colour wherever it lies.
struct NearRow {
    const std::int32_t* flags;
    const std::uint64_t* bits;
    bool plainAway;
};

// Whether any of bits [x0, x1) is set (0 <= x0 < x1).
inline bool AnyBitIn(const std::uint64_t* bits, int x0, int x1)
{
    const unsigned from = static_cast<unsigned>(x0);
    const unsigned last = static_cast<unsigned>(x1 - 1);
    const std::uint64_t head = ~std::uint64_t{0} << (from % 64);
    const std::uint64_t tail = ~std::uint64_t{0} >> (63 - last % 64);
    if (from / 64 == last / 64)
        return (bits[from / 64] & head & tail) != 0;
    std::uint64_t any = (bits[from / 64] & head) | (bits[last / 64] & tail);
    for (unsigned w = from / 64 + 1; w < last / 64; ++w)
        any |= bits[w];
    return any != 0;
}

// The first pixel from x on whose bit is `set` (bits past the row's end are clear), or width.
inline int NextBit(const std::uint64_t* bits, int x, int width, bool set)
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

// The row functions for one key byte offset, in each build (see PixelSupport.h): those of D, its
// smoothing and statistics, of the seeds and of D read along a line subject's line (KeyNoise.cpp),
// and those of the key row (KeyRow.cpp).
struct DifferenceRowFunctions {
    void (*difference)(const std::uint8_t*, int, const DifferenceTerms&, float*);
    void (*smooth)(const float*, const float*, const float*, int, float, float*, float*, float*);
    void (*smoothMean)(const float*, const float*, const float*, int, float, float*, float*, float*);
    void (*purity)(const std::uint8_t*, const float*, int, std::uint8_t*);
    void (*frameBins)(const std::uint8_t*, const float*, int, const LumaWeights&, std::uint16_t*, std::uint16_t*,
                      std::uint16_t*);
    void (*statistics)(const StatisticsRow&);
    void (*seeds)(const PlateSpan*, int, const float*, const float*, const float*, std::int32_t*);
    void (*line)(const std::uint8_t*, const PlateSpan*, int, const std::uint32_t*, const std::int32_t*, int, int, int,
                 float*);
};
using KeyRowFunction = void (*)(const std::uint8_t*, std::uint8_t*, const PlateSpan*, int, int, int, const float*,
                                const NearRow&, const WarmRow&);
struct AlphaRowFunctions {
    KeyRowFunction key;
    KeyRowFunction keyWarm;
    KeyRowFunction keyWarmGrey;
};
struct KeyRowFunctions : DifferenceRowFunctions, AlphaRowFunctions {};

DifferenceRowFunctions DifferenceRowsFor(int keyByte);
AlphaRowFunctions AlphaRowsFor(int keyByte);

inline KeyRowFunctions RowFunctionsFor(int keyByte)
{
    return {DifferenceRowsFor(keyByte), AlphaRowsFor(keyByte)};
}

// The frame's purity histogram and the steps of D between neighbours, on a sample of its pixels.
struct FrameStatistics {
    std::uint64_t purity[kBins + 1] = {};
    std::uint64_t steps[1024] = {};     // |D(x + 1) - D(x)| in quarter levels
    std::uint64_t lumaSteps[1024] = {}; // the same of luma, on every fourth row of the sample
    std::uint64_t backdropLumaSteps[1024] = {}; // those of them from a pixel of the backdrop's colour
};

// KeyNoise.cpp: the frame's statistics and what they tell.
FrameStatistics MeasureFrame(const ImageView& image, const KeyRowFunctions& rows, const DifferenceTerms& terms,
                             int threads, std::vector<FrameStatistics>& parts, std::vector<float>& buffers,
                             std::vector<std::uint16_t>& binBuffers);
float NoiseOfSteps(const std::uint64_t* steps);
float NoiseOfD(const FrameStatistics& frame);
bool CoarseColour(const FrameStatistics& frame);
bool SharpColour(const FrameStatistics& frame);

// KeyWarm.cpp: warm and sheer subjects, even grey subject beside them, and the colours of line
// subjects nearby (see kUnderRead).
void WarmKeysOfRow(const WarmCell* cells, const std::uint8_t* warm, std::size_t first, int fw, int reach,
                   std::uint64_t* keys, std::uint64_t* work);
// The nearest warm cell of each fine cell of a row of them, in the widest build this processor runs.
using NearestFunction = void (*)(const std::uint64_t*, int, int, int, int, std::uint64_t*, std::int32_t*);
NearestFunction ChooseNearestOfRow();

// Over the fine cells within reach: how many are line subjects, and the sums of their colours'
// bytes 0..2.
struct LineSums {
    std::int32_t count = 0;
    std::int32_t c[3] = {0, 0, 0};
};

// What the line subjects' colours keep between keys (see KeyWorkspace).
struct LineScratch {
    std::vector<std::uint8_t> isLine;     // per fine cell: its colour is a line subject
    std::vector<std::uint8_t> rowHasLine; // per row of fine cells: whether any is a line subject
    std::vector<LineSums> sums;           // per fine cell, over the cells within reach along its row
    std::vector<LineSums> outerSums;      // the same within the outer reach
    std::vector<std::uint32_t> colours;   // per fine cell: its line subject's colour, byte 3 set, or 0
    // Per row of fine cells, its runs of cells with a line subject: runCount[row] pairs [first, last)
    // from runs[row * RunStride(fw)] on (each row is made on its own thread); runStart counts the
    // runs of the rows above each.
    std::vector<std::int32_t> runs;
    std::vector<std::uint32_t> runCount;
    std::vector<std::uint32_t> runStart;
    static std::size_t RunStride(int fw) { return static_cast<std::size_t>(fw) + 1; }
};

// The fine cells over the plate's cells (gw x gh of them, finePerCell fine cells a side).
struct FineGrid {
    int fw, fh, gw, gh, finePerCell;
};

// Where the backdrop falls off within a plate cell (a soft shadow beside a subject, a narrow band
// of fall-off), the plate interpolated between the cells' centres lies above it, and its shade
// read against that keys as specks. The fine cells tell such backdrop finer
// (PlateRowFunctions::shades): where one's lies below the plate, D there is stretched away from
// the opaque end so that the backdrop reads as the plate (PlateRowFunctions::shade).
struct FineShadeScratch {
    static constexpr int kBorder = 2; // the backdrop's rows and columns of 0 around the grid
    std::vector<float> plate;    // per fine cell: the plate's D at its centre, then its noise
    std::vector<float> backdrop; // per fine cell, within kBorder of 0: the backdrop's D it tells, or 0
    std::vector<float> stretch;  // per fine cell: e and e times the opaque end's D (see ShadeRowInline)
    // Per row of fine cells' centres and the next: the runs [first, last) of cells whose stretch
    // reaches between them (runs[2 * k], runs[2 * k + 1] for k from runStart[row] to runStart[row + 1]).
    std::vector<int> runs;
    std::vector<int> runStart;
    // Per row of fine cells, its stretched columns (columns[k] for k from columnStart[row] to columnStart[row + 1]).
    std::vector<int> columns;
    std::vector<int> columnStart;
    // The plate's D, noise and colour planes alone, cell by cell, and their row at a fine row's
    // centres (a row and its spans for each worker).
    std::vector<float> planes;
    std::vector<float> cellRow;
    std::vector<float> slopes;
    // The planes read (PlaneInverseD, PlaneCeilingMargin and the colour's).
    enum { ReadInverseD, ReadMargin, ReadColour0, kRead = ReadColour0 + 3 };
    std::vector<PlateSpanOf<kRead>> spans;
    // Per column of fine cells: its centre's place along its span, its plate cell's column and its
    // span; per span, its first column of fine cells.
    std::vector<float> along;
    std::vector<int> plateColumn;
    std::vector<int> spanOf;
    std::vector<int> spanColumns;
};
// Where the plate's spans of a row lie and how to make them (see PlateRowInline).
struct PlateFrame {
    const float* planes;
    int gw, gh, width, height;
    float side;
    const SpanPlace* places;
    int count;
    const std::int32_t* spanOf;   // per pixel of a row, its span
    const std::uint8_t* measured; // per cell: its backdrop measured, not filled in
};
// What the fine cells' backdrop is read with: the key's channels and detail, where alpha reaches 1
// (a share of the plate's D), and grey detail: the share of the frame's backdrop D (`frameD`) in
// the plate, which the backdrop a fine cell tells takes in the same share.
struct ShadeTerms {
    KeyChannels ch;
    float detail;
    float opaqueEnd;
    float keep;
    float frameD;
};
// The fine cells' backdrop below the plate and the stretch of D it takes, in three steps:
// FineShadesBegin readies `s` for up to `threads` workers; then each row of fine cells once, on any
// worker (PlateRowFunctions::shadeRows, which may share another loop over the rows of fine cells);
// then FineShadesEnd carries the fall into cells holding subject and makes the stretch, and says
// whether any fine cell is stretched.
void FineShadesBegin(const FineGrid& g, int fine, const PlateFrame& plate, int threads, FineShadeScratch& s);
bool FineShadesEnd(const FineGrid& g, const ShadeTerms& terms, FineShadeScratch& s);

// Which of fine row j's cells are line subjects, against the plate's `planes` (in s.isLine; lines
// apart from the plate's direction only with `sharpColour`, see kApartShare), and
// the sums over the line subjects within `reach` and `outerReach` along the row (in s.sums and
// s.outerSums, written only for a row that has any); whether there is any (also in s.rowHasLine).
// With `anyReading` a cell's colour is one however D reads its mixes: where the colour is coarse,
// D reads a strand's mixes short whatever their colour, and line subjects serve only the reading
// from light (see RidgeRow), which keeps to subjects darker than the backdrop.
bool LineSubjectsOfRow(const WarmCell* cells, const float* planes, const FineGrid& g, int j, const KeyChannels& ch,
                       float detail, bool sharpColour, bool anyReading, int reach, int outerReach, LineScratch& s);
// Per fine cell, the mean colour of the line subjects within `reach` (a square), or where there are
// none within `outerReach`, in s.colours, and each row's runs of cells that have one, from the rows'
// sums (LineSubjectsOfRow). `alsoRows(begin, end, worker)`, if given, runs on the same threads over
// the same rows of fine cells, each once (one wait for the threads, not two).
void LineSubjectColours(const WarmCell* cells, const float* planes, const FineGrid& g, int reach, int outerReach,
                        int threads, LineScratch& s, const std::function<void(int, int, int)>& alsoRows = {});

// What SheerColours keeps between keys (see KeyWorkspace).
struct SheerScratch {
    // Per bin, the cell furthest from the backdrop as a key: its distance's bits above, the bits of
    // its index flipped below (the lowest index is the highest key), 0 for none.
    std::vector<std::uint64_t> best;
    std::vector<std::int32_t> colour; // per fine cell, the cell whose colour is its subject colour
};

// `plateOf(cell, b)` puts the plate's colour at a fine cell into b; frameD is the D of the frame's
// mean backdrop colour. The fine cells are binned a row at a time as their plate and warm flags are
// made, on any thread and in any order; a cell's subject colour is found when the key first asks
// for it, as only the warm cells nearest to some pixel are asked for: by whichever thread asks
// first, and every thread finds the same.
class SheerColours {
public:
    using PlateOf = std::function<void(std::size_t, float*)>;

    SheerColours(const WarmCell* cells, const std::uint8_t* warm, std::size_t count, const KeyChannels& ch,
                 float frameD, const PlateOf& plateOf, SheerScratch& s);

    // Bins the strongly warm colours of fine cells [first, end), furthest first in each bin.
    void Bin(std::size_t first, std::size_t end) const;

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

    std::int32_t Find(std::size_t i) const;

    const WarmCell* m_cells;
    const std::uint8_t* m_warm;
    KeyChannels m_ch;
    float m_frameD;
    const PlateOf& m_plateOf;
    SheerScratch& m_s;
};

std::int64_t EvenestGreyCell(const std::uint8_t* isGrey, const WarmCell* cells, int fw, int fh, int i, int j, int reach,
                             const float* b, const float* f, const KeyChannels& ch);

// KeyHoles.cpp: holes in opaque subject and nearly opaque subject. The hole range, and how far a
// run and a speckle reach, are the key's too (what they mean is said there).
constexpr int kHoleOpaque = 230;
constexpr int kHoleLow = 128;
constexpr double kHoleReach = 512.0; // full-resolution pixels
constexpr double kSpeckle = 16.0;     // full-resolution pixels

// The fine cells' most subject-like pixels, and which of them read as opaque.
struct SubjectCells {
    const WarmCell* cells;
    const std::uint8_t* opaque;
    int fw, fh, fine;
    KeyChannels ch;
    float high;                 // the opaque end of the key, in 1 - D / D(backdrop)
    const std::int32_t* column; // per pixel of a row, the column of fine cells it lies in
};

struct HoleCandidate {
    std::int32_t x;
    std::int32_t y;
    std::uint32_t colour; // the pixel as photographed (alpha byte opaque); 0: left as keyed
    std::uint8_t walk;    // a speckle: 1 the column above, 2 below, still to be walked; or kAcrossRows
    bool column = false;  // a run's pixel beside a warm subject: see KeepRowsTogether
    bool specks = false;  // a pixel of a run whose opaque ends are all specks: see FlagRunsBetweenSpecks
    std::uint8_t tolerance = 0; // kAcrossRows: how far the colours above and below may lie from its own
    std::int32_t chain = -1; // a speckle: the run of its column below in the hole range, in its band
    std::uint32_t plate = 0; // kAcrossRows: the plate's colour there
};

constexpr std::uint8_t kWalkUp = 1;
constexpr std::uint8_t kWalkDown = 2;
constexpr std::uint8_t kAcrossRows = 4; // a pixel its run left, judged along its column (see JoinAcrossRows)

// A run of the hole range that gave candidates judged along its row (walk 0): the columns of its
// opaque ends (-1 for a side without one), its row, and its candidates [first, end) in its band's
// list (see FlagRunsBetweenSpecks).
struct HoleRun {
    std::int32_t ends[2];
    std::uint32_t first, end;
    std::int32_t y;
};

// The scans of a row for holes and for nearly opaque subject, in the widest build this processor runs.
struct HoleScans {
    bool (*bits)(const std::uint8_t*, int, std::int32_t, std::uint64_t*, std::int32_t*);
    bool (*opaque)(const std::uint8_t*, int);
    void (*settle)(const std::uint8_t*, int, std::uint64_t*, std::uint64_t*);
};
HoleScans ChooseHoleScans();
void SettleRow(std::uint8_t* row, const std::uint64_t* below, const std::uint64_t* above, const std::uint64_t* high,
               const std::uint64_t* under, int words);
void CollectHoleRuns(const std::uint8_t* row, const std::uint64_t* bits, int width, int y,
                     const PlateSpan* spans, const std::int32_t* spanOf, int reach, int speckle,
                     const SubjectCells& subjects, const std::int32_t* nearestWarm, std::vector<HoleCandidate>& out,
                     std::vector<HoleRun>& runs);
bool OpaqueAlongColumn(const ImageView& image, int x, int y, int step, int reach, const std::uint8_t* opaqueRows);
void FlagRunsBetweenSpecks(const ImageView& image, const std::vector<HoleRun>& runs, int reach,
                           std::vector<HoleCandidate>& holes);
void MarkHoles(const std::vector<HoleCandidate>& holes, int words, std::uint64_t* marks);
void KeepRowsTogether(const ImageView& image, std::vector<HoleCandidate>& holes, int words, const std::uint64_t* marks);
void JoinAcrossRows(const ImageView& image, std::vector<HoleCandidate>& holes, int words, const std::uint64_t* marks,
                    int reach, const std::uint8_t* opaqueRows);
void ClearHoleMarks(const std::vector<HoleCandidate>& holes, int words, std::uint64_t* marks);

// KeyLight.cpp: detail from light where the colour is coarse. How far its window reaches and how
// far light must stand from the noise are the key's too (what they mean is said there).
constexpr double kLightReach = 8.0; // full-resolution pixels either side
constexpr float kLightTrust = 4.0f;
constexpr float kRowFloor = 3.0f;    // levels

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

RowLightRoom RoomAlongRow(LightScratch& s, int width);

struct LightRule;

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
    void (*lumaBytes)(const std::uint8_t*, int, const LumaWeights&, std::uint8_t*);
};

LightRowFunctions ChooseLightRows();
void DetailFromLight(const ImageView& image, const ImageView& photo, const std::uint16_t* keptLuma, int begin,
                     int end, int reach, float noise, const LumaWeights& luma, const std::uint8_t* opaqueRows,
                     const LightRowFunctions& rows, const std::function<int(int, ColourSpan*, float*, float*)>& plateOf,
                     std::size_t spanStride, LightScratch& s, LightRuns& changes);
void WriteHolesAndLight(const ImageView& image, std::vector<HoleCandidate>& holes, const LightRuns& light);

// Strands that show only in the light of a frame whose colour is coarse (see RidgeRow): the
// photograph's luma, taken before the key.
struct RidgeFrame {
    const std::uint8_t* luma; // levels, a byte a pixel
    int width, height;
    float noise; // the backdrop's luma noise, levels
    ImageView photo; // its colour, of which RidgeRow reads row y alone (not yet keyed then)
};
// A strand in light is told against the light kRidgeReach pixels to either side of it; the pixels
// beside it, up to kRidgeAlong along the line and one across, are read too, so RidgeRow reads rows
// and columns up to kRidgeMargin away.
constexpr int kRidgeReach = 3;
constexpr int kRidgeAlong = 4;
constexpr int kRidgeMargin = kRidgeReach + kRidgeAlong + 1;
// D of the pixels of fine cells [first, last) of row y (`fine` pixels wide) lowered to what a
// strand darker than the backdrop, read from its light, gives, near each cell's line subject
// colour (`subjects`, 0 for none).
void RidgeRow(const RidgeFrame& frame, int y, const PlateSpan* spans, int count, const LumaWeights& luma,
              const std::uint32_t* subjects, int fine, int first, int last, float* d);

} // namespace hvn::image::kernels
