#include "hvn/image/HXImageKeyer.h"

#include "kernels/KeyColor.h"
#include "kernels/PixelSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace hvn::image {

namespace kernels {

namespace {
constexpr int kBlocksPerSide = 32;
// A block counts as backdrop when its mean key channel exceeds both others by this many levels.
constexpr int kDominanceMargin = 24;
constexpr int kMinimumKeyLevel = 48;

struct BlockSum {
    std::uint64_t count = 0;
    std::uint64_t bytes[3] = {0, 0, 0}; // sums of bytes 0, 1, 2
};

// Adds the pixels x0, x0 + step, ... below x1 of a row that are at least half opaque. Pixels are
// read as words (alpha in the top byte), so the loop has no branch.
inline void AddRow(const std::uint8_t* __restrict row, int x0, int x1, int step, BlockSum& sum)
{
    std::uint32_t count = 0, b0 = 0, b1 = 0, b2 = 0;
    for (int x = x0; x < x1; x += step) {
        const std::uint32_t v = LoadPixel(row + static_cast<std::size_t>(x) * 4u);
        const std::uint32_t opaque = 0u - (v >> 31); // alpha >= 128
        count += opaque & 1u;
        b0 += v & opaque & 255u;
        b1 += (v >> 8) & opaque & 255u;
        b2 += (v >> 16) & opaque & 255u;
    }
    sum.count += count;
    sum.bytes[0] += b0;
    sum.bytes[1] += b1;
    sum.bytes[2] += b2;
}

// Every pixel of a row that is at least half opaque added to its column's sums, in vectors: the
// count, bytes 0 and 2 side by side in the halves of one word (which 256 rows of 255 cannot carry
// over) and byte 1. Columns rather than blocks: a row's sums need no adding across the vector.
[[gnu::always_inline]] inline void AddToColumnsInline(const std::uint8_t* __restrict row, int width,
                                                      std::uint32_t* __restrict count,
                                                      std::uint32_t* __restrict outer,
                                                      std::uint32_t* __restrict middle)
{
    for (int x = 0; x < width; ++x) {
        const std::uint32_t v = LoadPixel(row + static_cast<std::size_t>(x) * 4u);
        const std::uint32_t kept = v & static_cast<std::uint32_t>(static_cast<std::int32_t>(v) >> 31);
        count[x] += v >> 31;
        outer[x] += kept & 0x00ff00ffu;
        middle[x] += (kept >> 8) & 255u;
    }
}

using ColumnsFn = void (*)(const std::uint8_t*, int, std::uint32_t*, std::uint32_t*, std::uint32_t*);

struct ColumnBuilds {
    static void Base(const std::uint8_t* row, int width, std::uint32_t* count, std::uint32_t* outer,
                     std::uint32_t* middle)
    {
        AddToColumnsInline(row, width, count, outer, middle);
    }
    HX_TARGET_AVX2 static void Avx2(const std::uint8_t* row, int width, std::uint32_t* count, std::uint32_t* outer,
                                    std::uint32_t* middle)
    {
        AddToColumnsInline(row, width, count, outer, middle);
    }
    HX_TARGET_AVX512 static void Avx512(const std::uint8_t* row, int width, std::uint32_t* count,
                                        std::uint32_t* outer, std::uint32_t* middle)
    {
        AddToColumnsInline(row, width, count, outer, middle);
    }
    static ColumnsFn Choose() { return HasAvx512() ? &Avx512 : HasAvx2() ? &Avx2 : &Base; }
};

// The column sums (see AddToColumnsInline) into their row of blocks, and cleared.
void TakeColumns(const int* columnStart, int columns, std::uint32_t* count, std::uint32_t* outer,
                 std::uint32_t* middle, BlockSum* blocks)
{
    for (int c = 0; c < columns; ++c) {
        std::uint64_t n = 0, b0 = 0, b1 = 0, b2 = 0;
        for (int x = columnStart[c]; x < columnStart[c + 1]; ++x) {
            n += std::exchange(count[x], 0u);
            b0 += outer[x] & 0xffffu;
            b1 += std::exchange(middle[x], 0u);
            b2 += std::exchange(outer[x], 0u) >> 16;
        }
        BlockSum& sum = blocks[c];
        sum.count += n;
        sum.bytes[0] += b0;
        sum.bytes[1] += b1;
        sum.bytes[2] += b2;
    }
}
} // namespace

HXKeyColor DetectKeyColor(const ImageView& image, int threads)
{
    if (image.width <= 0 || image.height <= 0)
        return HXKeyColorAuto;
    const int columns = std::min(kBlocksPerSide, image.width);
    const int rows = std::min(kBlocksPerSide, image.height);
    // Large photographs are sampled on a sparse lattice; block means barely change.
    const double megapixels = double(image.width) * double(image.height) / 4.0e6;
    const int step = std::max(1, static_cast<int>(std::sqrt(megapixels)));
    const int ri = image.RedIndex();
    const int bi = image.BlueIndex();

    std::vector<BlockSum> blocks(static_cast<std::size_t>(columns) * rows);
    // Block column c holds the x with x * columns / width == c: [ceil(c w / columns), ceil((c + 1) w / columns)).
    std::vector<int> columnStart(static_cast<std::size_t>(columns) + 1);
    for (int c = 0; c <= columns; ++c)
        columnStart[c] = static_cast<int>((static_cast<std::int64_t>(c) * image.width + columns - 1) / columns);

    // One block row per task: each block is summed by one thread in a fixed order.
    const ColumnsFn addToColumns = ColumnBuilds::Choose();
    // Every pixel of a preview is read, its rows added column by column (see AddToColumnsInline),
    // in sums a worker thread.
    const std::size_t sumsWidth = step == 1 ? static_cast<std::size_t>(image.width) : 0;
    // Kept by the thread that detects, and clear between calls: each block row's sums are taken
    // back to 0 as they go to its blocks, so only new room is cleared (a preview's sums are 190 KB).
    thread_local std::vector<std::uint32_t> sumsKept;
    if (sumsKept.size() < 3 * sumsWidth * static_cast<std::size_t>(std::max(1, threads)))
        sumsKept.resize(3 * sumsWidth * static_cast<std::size_t>(std::max(1, threads)));
    std::uint32_t* const columnSums = sumsKept.data();
    ParallelFor(rows, threads, [&](int begin, int end, int worker) {
        std::uint32_t* const count = columnSums + 3 * sumsWidth * static_cast<std::size_t>(worker);
        std::uint32_t* const outer = count + sumsWidth;
        std::uint32_t* const middle = outer + sumsWidth;
        for (int by = begin; by < end; ++by) {
            const int y0 = static_cast<int>(static_cast<std::int64_t>(image.height) * by / rows);
            const int y1 = static_cast<int>(static_cast<std::int64_t>(image.height) * (by + 1) / rows);
            BlockSum* row = blocks.data() + static_cast<std::size_t>(by) * columns;
            if (step == 1) {
                for (int y = y0; y < y1; ++y) {
                    addToColumns(image.Row(y), image.width, count, outer, middle);
                    if ((y - y0) % 256 == 255 || y == y1 - 1)
                        TakeColumns(columnStart.data(), columns, count, outer, middle, row);
                }
                continue;
            }
            // Every step-th row from the block row's top, and the columns that are multiples of step.
            for (int y = y0; y < y1; y += step) {
                const std::uint8_t* p = image.Row(y);
                for (int c = 0; c < columns; ++c)
                    AddRow(p, (columnStart[c] + step - 1) / step * step, columnStart[c + 1], step, row[c]);
            }
        }
    });

    int green = 0;
    int blue = 0;
    for (const BlockSum& b : blocks) {
        if (b.count == 0)
            continue;
        const int mb = static_cast<int>(b.bytes[bi] / b.count);
        const int mg = static_cast<int>(b.bytes[1] / b.count);
        const int mr = static_cast<int>(b.bytes[ri] / b.count);
        if (mg >= kMinimumKeyLevel && mg - std::max(mr, mb) >= kDominanceMargin)
            ++green;
        else if (mb >= kMinimumKeyLevel && mb - std::max(mr, mg) >= kDominanceMargin)
            ++blue;
    }
    // A decision needs a real share of backdrop blocks and a clear majority over the other colour;
    // a frame split between both stays undecided rather than flipping between renders.
    const int minimum = std::max(1, static_cast<int>(blocks.size()) / 20);
    if (green >= minimum && green >= 2 * blue)
        return HXKeyColorGreen;
    if (blue >= minimum && blue >= 2 * green)
        return HXKeyColorBlue;
    return HXKeyColorAuto;
}

} // namespace kernels

int AutoDetectKeyColor(HXImage8* image, int threads, HXKeyColor* result)
{
    if (!image || !result)
        return HXResultBadArgument;
    if (image->Width() <= 0 || image->Height() <= 0)
        return HXResultOk;
    if (!image->Buffer())
        return HXResultBadArgument;
    try {
        const HXKeyColor detected = kernels::DetectKeyColor(kernels::ViewOf(*image), std::max(1, threads));
        if (detected != HXKeyColorAuto)
            *result = detected;
    } catch (const std::bad_alloc&) {
        return HXResultOutOfMemory;
    }
    return HXResultOk;
}

} // namespace hvn::image
