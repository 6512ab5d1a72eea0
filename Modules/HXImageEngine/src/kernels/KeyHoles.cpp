// Holes in opaque subject and nearly opaque subject: pixels the key left a little below opaque
// inside the subject come back opaque, decided on the matte as keyed (see KeyKernels.cpp).

#include "kernels/KeyPasses.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#if defined(__GNUC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace hvn::image::kernels {

namespace {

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
// - or it lies on the line from the backdrop to that colour at least kHoleLineCover of the way, off
//   it by no more than the first test's colour tolerance: a shade of the subject that moves D
//   towards the backdrop's (dark hair whose darker parts carry more of a lit backdrop's light) keys
//   below opaque, and in a JPEG in patches a block wide, while its colour, all three channels,
//   says opaque. Where the end may itself be a mix of a warm subject with the backdrop, which
//   keys opaque (see kOnLine), the line to it runs through mixes: then only in a run with opaque
//   pixels at both ends (a soft edge has a transparent side; lit brown hair before blue is such an
//   end, and keys a block-wide patch of its head low in a JPEG), or at a hard edge: a run whose
//   other side is transparent and that reaches the line within kHardEdgeShare of its length from
//   that side. A soft edge climbs across its whole width and reaches the line only in its last
//   pixels; the shaded side of a head lit by the backdrop reads as a mix right past its outline and
//   stays on the line for tens of pixels in (a streak of 0.8-0.9 across the head's edge).
// - or, judged along its column once every row is keyed, it lies between pixels within kSpeckle rows
//   above and below that hold (opaque as keyed, or filled by the tests above) and has the colour of
//   one of them, by the first test's tolerance. The key reads some rows lower than the rows around
//   them (strands read from the light, a JPEG's chroma rows), and across a subject in shade a run's
//   ends hundreds of pixels away lie in other light than the line allows: such rows keyed low
//   across a head in shade while the rows above and below, of the same colour, fill. Not beside a
//   warm subject (translucent parts of it have its dye's colour between opaque threads), nor within
//   kSpeckle of a run's transparent side (along a soft edge the rows above and below are as soft).
// An opaque end that is a noisy speck of a translucent subject is no end to judge by alone (see
// FlagRunsBetweenSpecks).
// A mix of subject and backdrop (a veil, a soft edge, backdrop seen through the subject) lies as
// far from the subject's colour as its alpha says, and backdrop seen through the subject reaches
// pixels keyed below kHoleLow. Rows whose source is not wholly opaque take no part: a filled pixel
// could not get its source's alpha back.
// (kHoleOpaque, kHoleLow, kHoleReach and kSpeckle are in KeyPasses.h: the key reads them too.)
constexpr float kHoleColourShare = 0.1f;
constexpr float kHoleColourFloor = 10.0f;
constexpr float kHoleMixShare = 0.75f;
constexpr float kHoleLineCover = 0.9f;
constexpr int kHardEdgeShare = 4; // within the first quarter of the run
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
        m_ff = ff;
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
        // One branch for the four tests, which most colours fail: each alone mispredicts.
        if (!m_usable | (vf < m_least) | (vf > m_most) | (off * off > m_off))
            return false;
        // Divided only here: few colours get this far, and a line is made for every run.
        const float spill = (c[m_ch.key] - m_b[m_ch.key]) - vf * (1.0f / std::max(m_ff, 1.0f)) * m_fk;
        return spill >= -kFitFloor && spill <= m_spill;
    }

private:
    KeyChannels m_ch{};
    float m_b[3] = {};
    float m_f1 = 0, m_f2 = 0, m_fk = 0;
    bool m_usable = false;
    float m_ff = 0, m_least = 0, m_most = 0, m_off = 0, m_spill = 0;
};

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

} // namespace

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

HoleScans ChooseHoleScans()
{
#if defined(__GNUC__) && defined(__x86_64__)
    if (HasAvx2())
        return {&HoleRangeBitsAvx2, &AllOpaqueAvx2, &SettleMasksAvx2};
#endif
    return {&HoleRangeBits, &AllOpaque, &SettleMasks};
}

// After row y is keyed: the pixels of its runs in the hole range, at most `reach` long, that are
// speckles or have the colour of an opaque pixel at an end of their run, with the colours they had
// before unmixing (C = B + alpha (F - B), B taken at one end of the run: the plate hardly changes
// over a run).
// Also the pixels that are a subject colour with spill on it (see kFitShare).
// `spanOf` gives the span of each pixel (the same on every row).
void CollectHoleRuns(const std::uint8_t* row, const std::uint64_t* bits, int width, int y,
                     const PlateSpan* spans, const std::int32_t* spanOf, int reach, int speckle,
                     const SubjectCells& subjects, const std::int32_t* nearestWarm, std::vector<HoleCandidate>& out,
                     std::vector<HoleRun>& runs)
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
    SpillLine lines[3]; // the run's ends by side, the cell's
    const float* lineColours[3] = {};
    constexpr std::int8_t kUnread = -1;
    std::int8_t mixes[3] = {}; // per line: 1 its colour is a warm mix, 0 not, kUnread not read yet
    bool endLines[2] = {false, false};
    bool cellLine = false;
    float cellColour[3];
    int linesCell = -1;
    float plate[3];
    float backdropD = 0.0f;
    float warmColour[3] = {};
    bool warm = false;
    // Whether a line's colour is such a mix is read only once a colour fits the line (few do),
    // against the plate and warm colour it was made with.
    const auto add = [&](const float* f, int at) {
        const KeyChannels& ch = subjects.ch;
        lines[at] = SpillLine(plate, f, backdropD, subjects);
        lineColours[at] = f;
        mixes[at] = (warm & (f[ch.key] > warmColour[ch.key])) ? kUnread : 0;
    };
    const auto readMix = [&](int at) {
        const KeyChannels& ch = subjects.ch;
        mixes[at] = ReadLine(lineColours[at], plate, warmColour, ch.key, ch.other1, ch.other2).off < kOnLine;
    };
    const auto fits = [&](int at, const float* c) {
        if (!lines[at].Fits(c))
            return false;
        if (mixes[at] == kUnread)
            readMix(at);
        return mixes[at] == 0;
    };
    const auto moveTo = [&](int i) {
        // The run's end lines outlive the plate and warm colour they were made with.
        for (int e = 0; e < 2; ++e)
            if (endLines[e] && mixes[e] == kUnread)
                readMix(e);
        linesCell = subjects.column[i];
        backdropD = plateAt(i, plate);
        const std::int32_t nearest = nearestWarm[linesCell];
        warm = nearest >= 0;
        for (int k = 0; k < 3 && warm; ++k)
            warmColour[k] = subjects.cells[nearest].c[k];
        const std::size_t cell = fineRow + static_cast<std::size_t>(linesCell);
        cellLine = subjects.opaque[cell] != 0;
        if (cellLine) {
            const std::uint8_t* bytes = subjects.cells[cell].c;
            for (int k = 0; k < 3; ++k)
                cellColour[k] = float(bytes[k]);
            add(cellColour, 2);
        }
    };
    // A new run: the lines of its opaque ends (by side, `has` which it has), against the plate at
    // its first pixel.
    const auto startRun = [&](int begin, const float (*ends)[3], const bool* has) {
        endLines[0] = endLines[1] = false;
        if (subjects.column[begin] != linesCell)
            moveTo(begin);
        for (int e = 0; e < 2; ++e) {
            endLines[e] = has[e];
            if (has[e])
                add(ends[e], e);
        }
    };
    // Whether pixel i of the current run (photographed colour into c) is a subject colour with
    // spill on it.
    const auto spilled = [&](int i, float* c) {
        if (subjects.column[i] != linesCell)
            moveTo(i);
        photographed(i, plate, c);
        for (int e = 0; e < 2; ++e)
            if (endLines[e] && fits(e, c))
                return true;
        return cellLine && fits(2, c);
    };
    // The photographed colours of the opaque ends of the run [begin, end) by side (0 left, 1 right)
    // in `sides`, with the plate at each in `plates` (zero to start with: the compiler cannot see
    // that a run's opaque ends always set them). Read in place: a copy of a colour just written
    // waits for the stores to drain.
    float sides[2][3] = {};
    float plates[2][3] = {};
    const auto endColours = [&](int begin, int end, const bool* has) {
        for (int side = 0; side < 2; ++side) {
            if (!has[side])
                continue;
            const int at = side == 0 ? begin - 1 : end;
            plateAt(at, plates[side]);
            photographed(at, plates[side], sides[side]);
        }
    };
    // The runs, a word at a time: `word` holds the bits of word w from the last run's end on (bits
    // past the row's end are clear).
    const int words = (width + 63) / 64;
    int w = 0;
    std::uint64_t word = bits[0];
    for (;;) {
        while (word == 0 && ++w < words)
            word = bits[w];
        if (word == 0)
            break;
        const int begin = w * 64 + std::countr_zero(word);
        std::uint64_t clear = ~word & ~std::uint64_t{0} << (begin % 64);
        while (clear == 0 && ++w < words)
            clear = ~bits[w];
        const int x = clear == 0 ? width : w * 64 + std::countr_zero(clear);
        word = clear == 0 ? 0 : bits[w] & ~std::uint64_t{0} << (x % 64);
        const bool left = begin > 0 && row[4 * (begin - 1) + 3] >= kHoleOpaque;
        const bool right = x < width && row[4 * x + 3] >= kHoleOpaque;
        const int length = x - begin;
        // Without an opaque end within reach a run is no part of the subject to judge by.
        if (!(left || right) || length > reach)
            continue;
        // The run's ends, kept with its candidates once any is judged along the row: only those
        // runs are for FlagRunsBetweenSpecks, which then need not read the candidates of the others.
        const auto first = static_cast<std::uint32_t>(out.size());
        bool alongRow = false;
        const auto keepRun = [&] {
            if (alongRow)
                runs.push_back(
                    {{left ? begin - 1 : -1, right ? x : -1}, first, static_cast<std::uint32_t>(out.size()), y});
        };
        const bool has[2] = {left, right};
        endColours(begin, x, has);
        startRun(begin, sides, has);
        if (left && right && length <= speckle) {
            float b[3];
            plateAt(begin, b);
            for (int i = begin; i < x; ++i) {
                float c[3];
                if (spilled(i, c)) {
                    out.push_back({i, y, opaque(c), 0});
                    alongRow = true;
                    continue;
                }
                photographed(i, b, c);
                out.push_back({i, y, opaque(c), kWalkUp | kWalkDown});
            }
            keepRun();
            continue;
        }
        // Per end: its colour, the largest tolerance and the tolerance per level of alpha below it,
        // and whether colours are read along the line to it. The plate is the last end's (a run has
        // one at least).
        const KeyChannels& ch = subjects.ch;
        float b[3] = {0.0f, 0.0f, 0.0f}, most[2] = {-1.0f, -1.0f}, perLevel[2] = {0.0f, 0.0f};
        int endAlpha[2] = {0, 0};
        bool alongLine[2] = {false, false};
        const float(*ends)[3] = sides;
        float line[2][3] = {}, lineSquared[2] = {1.0f, 1.0f}; // each end less the plate, summed as ReadLine sums
        for (int e = 0; e < 2; ++e) {
            if (!(e == 0 ? left : right))
                continue;
            const int at = e == 0 ? begin - 1 : x;
            std::copy_n(plates[e], 3, b);
            float away = 0.0f;
            for (int k = 0; k < 3; ++k)
                away += (ends[e][k] - b[k]) * (ends[e][k] - b[k]);
            away = std::sqrt(away);
            endAlpha[e] = row[4 * at + 3];
            most[e] = std::max(kHoleColourFloor, kHoleColourShare * away);
            perLevel[e] = kHoleMixShare * away / float(endAlpha[e]);
            alongLine[e] = (left && right) || !(warm && ends[e][ch.key] > warmColour[ch.key] &&
                             ReadLine(ends[e], b, warmColour, ch.key, ch.other1, ch.other2).off < kOnLine);
        }
        // The line to each end from the plate the run's pixels are read over (the last end's).
        for (int e = 0; e < 2; ++e) {
            if (!(e == 0 ? left : right))
                continue;
            for (int k = 0; k < 3; ++k)
                line[e][k] = ends[e][k] - b[k];
            lineSquared[e] = std::max(1.0f, line[e][ch.key] * line[e][ch.key] + (line[e][ch.other1] * line[e][ch.other1] +
                                                                                line[e][ch.other2] * line[e][ch.other2]));
        }
        // Whether colour c lies along the line to end e as ReadLine reads it; most pixels of a run
        // fall short of the share, so how far off the line is worked out only past it.
        const auto onLine = [&](int e, const float* c) {
            const float* f = line[e];
            const float v[3] = {c[0] - b[0], c[1] - b[1], c[2] - b[2]};
            const float vf = v[ch.key] * f[ch.key] + (v[ch.other1] * f[ch.other1] + v[ch.other2] * f[ch.other2]);
            if (vf < kHoleLineCover * lineSquared[e])
                return false;
            const float vv = v[ch.key] * v[ch.key] + (v[ch.other1] * v[ch.other1] + v[ch.other2] * v[ch.other2]);
            return vv - vf / lineSquared[e] * vf <= most[e] * most[e];
        };
        // A run from a transparent side (not the frame) to an end that may be a warm mix: a hard
        // edge if it reaches that end's line within kHardEdgeShare of its length (see there).
        const int opaqueEnd = left ? 0 : 1;
        if (left != right && !alongLine[opaqueEnd] && (left ? x < width : begin > 0)) {
            const int within = (length + kHardEdgeShare - 1) / kHardEdgeShare;
            for (int d = 0; d < within && !alongLine[opaqueEnd]; ++d) {
                float c[3];
                photographed(left ? x - 1 - d : begin + d, b, c);
                alongLine[opaqueEnd] = onLine(opaqueEnd, c);
            }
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
                same = (tolerance > 0.0f) & (apart <= tolerance * tolerance);
                if (!same && alongLine[e])
                    same = onLine(e, c);
            }
            if (same || spilled(i, c)) {
                out.push_back({i, y, opaque(c), 0, nearestWarm[subjects.column[i]] >= 0});
                alongRow = true;
            } else if (nearestWarm[subjects.column[i]] < 0 && (left || i - begin >= speckle) &&
                     (right || x - 1 - i >= speckle)) {
                // Left to its column (see JoinAcrossRows), with the first test's tolerance against
                // an opaque colour there. Its colour over the plate at its own column, which the
                // pixels above and below it share: a run's plate is taken at one end, hundreds of
                // pixels away for the runs this is for.
                float own[3];
                plateAt(i, own);
                photographed(i, own, c);
                float away = 0.0f;
                for (int k = 0; k < 3; ++k)
                    away += (c[k] - own[k]) * (c[k] - own[k]);
                away = std::sqrt(away);
                const float tolerance = std::min(std::max(kHoleColourFloor, kHoleColourShare * away),
                                                 kHoleMixShare * away * float(255 - row[4 * i + 3]) / 255.0f);
                if (tolerance >= 1.0f)
                    out.push_back({i, y, opaque(c), kAcrossRows, false, false, static_cast<std::uint8_t>(tolerance), -1,
                                   opaque(own)});
            }
        }
        keepRun();
    }
}

// A translucent subject that keys in the hole range (a veil towards its dense end) has a pixel here
// and there whose noise reads past the opaque end, with the colour of the mixes around it. Taken
// for an opaque end, such a speck gave its run its own colour and the run filled: a line across the
// veil as wide as the run, two rows tall where the speck was. An opaque end is a speck where it is
// one of at most kSpeckPixels opaque pixels (as keyed; beyond the frame counts as opaque) within
// the speckle reach around it: a translucent subject's noise reads past the opaque end once in tens
// of thousands of pixels, opaque subject keyed low (dark hair in a JPEG's shade) has more of its
// own pixels opaque than that nearby. A run whose opaque ends are all specks fills only where the
// pixel above or below it holds other than by another such run (see KeepRowsTogether): a row of
// opaque subject between rows that fill still fills, a row across a veil does not. Decided before
// any hole is marked, once the rows within that reach are keyed.
constexpr int kSpeckPixels = 2;

void FlagRunsBetweenSpecks(const ImageView& image, const std::vector<HoleRun>& runs, int reach,
                           std::vector<HoleCandidate>& holes)
{
    // 0, -1, 1, -2, 2, ...: nearest first, as an end of opaque subject has opaque pixels beside it
    // and is told in a few reads.
    const auto outward = [](int k) { return (k & 1) != 0 ? -(k + 1) / 2 : k / 2; };
    const auto speck = [&](int x, int y) {
        int opaque = 0;
        for (int j = 0; j <= 2 * reach; ++j) {
            const int yy = y + outward(j);
            for (int i = 0; i <= 2 * reach; ++i) {
                const int xx = x + outward(i);
                if ((xx < 0 || yy < 0 || xx >= image.width || yy >= image.height ||
                     image.Pixel(xx, yy)[3] >= kHoleOpaque) &&
                    ++opaque > kSpeckPixels)
                    return false;
            }
        }
        return true;
    };
    // The rows were keyed long before: the ends of the runs a few on are fetched while this one is
    // judged (a speck is told by the pixels beside it on its own row, most often).
    constexpr std::size_t kAhead = 16;
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const HoleRun& run = runs[r];
        if (r + kAhead < runs.size()) {
            const HoleRun& next = runs[r + kAhead];
            for (int e = 0; e < 2; ++e)
                if (next.ends[e] >= 0)
                    __builtin_prefetch(image.Pixel(next.ends[e], next.y));
        }
        // Only runs with candidates judged along the row are kept (speckles and the pixels left to
        // their columns are judged along them already).
        if ((run.ends[0] >= 0 && !speck(run.ends[0], run.y)) || (run.ends[1] >= 0 && !speck(run.ends[1], run.y)))
            continue;
        for (std::uint32_t i = run.first; i < run.end; ++i)
            holes[i].specks = holes[i].walk == 0;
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
// A run whose opaque ends are all specks (see FlagRunsBetweenSpecks) is kept together the same way,
// and its pixels are not marked: no pixel holds by such a run, so the rows a speck two pixels tall
// ends do not keep each other.
// Marks: a bit a pixel, `words` words a row, set for a band's candidates that fill (MarkHoles), read
// once every band is marked (KeepRowsTogether, JoinAcrossRows), cleared as the band fills
// (ClearHoleMarks): they are clear between keys, and only the candidates' rows are touched.
void MarkHoles(const std::vector<HoleCandidate>& holes, int words, std::uint64_t* marks)
{
    for (const HoleCandidate& hole : holes)
        if (hole.colour != 0 && hole.walk != kAcrossRows && !hole.specks)
            marks[static_cast<std::size_t>(hole.y) * words + hole.x / 64] |= std::uint64_t{1} << (hole.x % 64);
}

static bool Marked(const std::uint64_t* marks, int words, int x, int y)
{
    return (marks[static_cast<std::size_t>(y) * words + x / 64] >> (x % 64) & 1) != 0;
}

void KeepRowsTogether(const ImageView& image, std::vector<HoleCandidate>& holes, int words, const std::uint64_t* marks)
{
    const auto holds = [&](int x, int y) {
        return y < 0 || y >= image.height || image.Pixel(x, y)[3] >= kHoleOpaque || Marked(marks, words, x, y);
    };
    for (HoleCandidate& hole : holes)
        if ((hole.column || hole.specks) && hole.colour != 0 && !holds(hole.x, hole.y - 1) && !holds(hole.x, hole.y + 1))
            hole.colour = 0;
}

// Pixels their rows left (kAcrossRows), once the rows within `reach` are marked: each fills when
// the nearest pixels above and below it that hold (opaque as keyed, or marked to fill) lie within
// `reach`, past pixels of the hole range alone, and one of them has its colour as photographed (its
// own colour put back over the candidate's plate).
void JoinAcrossRows(const ImageView& image, std::vector<HoleCandidate>& holes, int words, const std::uint64_t* marks,
                    int reach, const std::uint8_t* opaqueRows)
{
    for (HoleCandidate& hole : holes) {
        if (hole.walk != kAcrossRows || hole.colour == 0)
            continue;
        int same = 0;
        bool enclosed = true;
        for (int step = -1; step <= 1 && enclosed; step += 2) {
            enclosed = false;
            for (int yy = hole.y + step; yy >= 0 && yy < image.height && std::abs(yy - hole.y) <= reach; yy += step) {
                if (!opaqueRows[yy])
                    break;
                const std::uint8_t* p = image.Pixel(hole.x, yy);
                const bool marked = Marked(marks, words, hole.x, yy);
                if (p[3] < kHoleLow)
                    break;
                if (p[3] < kHoleOpaque && !marked)
                    continue;
                enclosed = true;
                const float a = float(p[3]) * (1.0f / 255.0f);
                float apart = 0.0f;
                for (int k = 0; k < 3; ++k) {
                    const float b = float(hole.plate >> (8 * k) & 0xff);
                    const float d = b + a * (float(p[k]) - b) - float(hole.colour >> (8 * k) & 0xff);
                    apart += d * d;
                }
                same += apart <= float(hole.tolerance) * float(hole.tolerance);
                break;
            }
        }
        if (!enclosed || same == 0)
            hole.colour = 0;
    }
}

void ClearHoleMarks(const std::vector<HoleCandidate>& holes, int words, std::uint64_t* marks)
{
    for (const HoleCandidate& hole : holes)
        marks[static_cast<std::size_t>(hole.y) * words + hole.x / 64] = 0;
}

} // namespace hvn::image::kernels
