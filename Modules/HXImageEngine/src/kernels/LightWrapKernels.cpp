#include "kernels/PixelSupport.h"
#include "kernels/Primitives.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hvn::image::kernels {

namespace {

// The layer's alpha summarised per cell of kCell x kCell pixels: where it is absent, where it is
// all opaque, and so where the light can fall.
constexpr int kCell = 16;
// Rows of cells gathered into one strip; a strip's edge cells are blurred together in runs.
constexpr int kStripCells = 4;
// The widest run, in cells, so that long edges split into pieces the threads can share.
constexpr int kRunCells = 32;
// Wrapped pixels held at once before they are composited (bytes of 4-byte pixels).
constexpr std::size_t kWaveBytes = std::size_t(16) << 20;

struct AlphaCells {
    int columns = 0;
    int rows = 0;
    std::vector<std::uint8_t> low;  // least alpha of each cell
    std::vector<std::uint8_t> high; // greatest alpha of each cell

    std::size_t Index(int cx, int cy) const { return static_cast<std::size_t>(cy) * columns + cx; }
};

AlphaCells SummariseAlpha(const ImageView& layer, int threads)
{
    AlphaCells cells;
    cells.columns = (layer.width + kCell - 1) / kCell;
    cells.rows = (layer.height + kCell - 1) / kCell;
    cells.low.assign(static_cast<std::size_t>(cells.columns) * cells.rows, 255);
    cells.high.assign(cells.low.size(), 0);
    // Least and greatest of every byte down a row of cells, whole rows at a time (streams through
    // memory and vectorises), then each cell's alpha bytes; one pair of rows of bytes per thread.
    threads = std::max(1, threads);
    const std::size_t rowBytes = layer.RowBytes();
    std::vector<std::uint8_t> columns(rowBytes * 2 * static_cast<std::size_t>(threads));
    ParallelFor(cells.rows, threads, [&](int begin, int end, int worker) {
        std::uint8_t* low = columns.data() + rowBytes * 2 * static_cast<std::size_t>(worker);
        std::uint8_t* high = low + rowBytes;
        for (int cy = begin; cy < end; ++cy) {
            std::memset(low, 255, rowBytes);
            std::memset(high, 0, rowBytes);
            for (int y = cy * kCell; y < std::min(layer.height, (cy + 1) * kCell); ++y) {
                const std::uint8_t* row = layer.Row(y);
                std::size_t i = 0;
#if defined(__SSE2__)
                for (; i + 16 <= rowBytes; i += 16) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
                    __m128i* lo = reinterpret_cast<__m128i*>(low + i);
                    __m128i* hi = reinterpret_cast<__m128i*>(high + i);
                    _mm_storeu_si128(lo, _mm_min_epu8(_mm_loadu_si128(lo), v));
                    _mm_storeu_si128(hi, _mm_max_epu8(_mm_loadu_si128(hi), v));
                }
#endif
                for (; i < rowBytes; ++i) {
                    low[i] = std::min(low[i], row[i]);
                    high[i] = std::max(high[i], row[i]);
                }
            }
            for (int cx = 0; cx < cells.columns; ++cx) {
                std::uint8_t lo = 255, hi = 0;
                for (int x = cx * kCell; x < std::min(layer.width, (cx + 1) * kCell); ++x) {
                    lo = std::min(lo, low[4 * x + 3]);
                    hi = std::max(hi, high[4 * x + 3]);
                }
                cells.low[cells.Index(cx, cy)] = lo;
                cells.high[cells.Index(cx, cy)] = hi;
            }
        }
    });
    return cells;
}

// The cells where the wrap can change a pixel: some alpha in the cell, and some alpha below 255
// within `reach` pixels (elsewhere the blurred alpha of the edge zone is exactly 255, so the
// weight is 0 and the layer goes over unchanged).
std::vector<std::uint8_t> EdgeCells(const AlphaCells& cells, int reach)
{
    const int n = (reach + kCell - 1) / kCell;
    const std::size_t count = cells.low.size();
    std::vector<std::uint8_t> across(count, 0), edge(count, 0);
    for (int cy = 0; cy < cells.rows; ++cy)
        for (int cx = 0; cx < cells.columns; ++cx) {
            bool any = false;
            for (int i = std::max(0, cx - n); i <= std::min(cells.columns - 1, cx + n) && !any; ++i)
                any = cells.low[cells.Index(i, cy)] < 255;
            across[cells.Index(cx, cy)] = any;
        }
    for (int cy = 0; cy < cells.rows; ++cy)
        for (int cx = 0; cx < cells.columns; ++cx) {
            bool any = false;
            for (int j = std::max(0, cy - n); j <= std::min(cells.rows - 1, cy + n) && !any; ++j)
                any = across[cells.Index(cx, j)] != 0;
            edge[cells.Index(cx, cy)] = any && cells.high[cells.Index(cx, cy)] > 0;
        }
    return edge;
}

// A rectangle of wrapped pixels computed together, from one blur of it and its margins.
struct Run {
    int x0, x1, y0, y1;
    std::size_t offset = 0; // of its pixels in the wave's buffer
};

// Per strip of rows, runs of columns holding edge cells, each as high as its edge cells need.
std::vector<Run> FindRuns(const AlphaCells& cells, const std::vector<std::uint8_t>& edge, int width, int height,
                          std::vector<int>& stripFirstRun)
{
    std::vector<Run> runs;
    const int strips = (cells.rows + kStripCells - 1) / kStripCells;
    stripFirstRun.assign(static_cast<std::size_t>(strips) + 1, 0);
    std::vector<int> top(cells.columns), bottom(cells.columns);
    for (int strip = 0; strip < strips; ++strip) {
        stripFirstRun[strip] = static_cast<int>(runs.size());
        const int cy0 = strip * kStripCells, cy1 = std::min(cells.rows, cy0 + kStripCells);
        for (int cx = 0; cx < cells.columns; ++cx) {
            top[cx] = cy1;
            bottom[cx] = cy0;
            for (int cy = cy0; cy < cy1; ++cy)
                if (edge[cells.Index(cx, cy)]) {
                    top[cx] = std::min(top[cx], cy);
                    bottom[cx] = cy + 1;
                }
        }
        for (int cx = 0; cx < cells.columns;) {
            if (top[cx] >= bottom[cx]) {
                ++cx;
                continue;
            }
            int end = cx, cyTop = cy1, cyBottom = cy0;
            while (end < cells.columns && end - cx < kRunCells && top[end] < bottom[end]) {
                cyTop = std::min(cyTop, top[end]);
                cyBottom = std::max(cyBottom, bottom[end]);
                ++end;
            }
            runs.push_back(Run{cx * kCell, std::min(width, end * kCell), cyTop * kCell,
                               std::min(height, cyBottom * kCell)});
            cx = end;
        }
    }
    stripFirstRun[strips] = static_cast<int>(runs.size());
    return runs;
}

// The light's blur, the edge zone's and the margin around a run that holds every pixel either
// blur reads for the run.
struct WrapRadii {
    int radius = 0;
    int edgeRadius = 0;
    int margin = 0;
};

WrapRadii RadiiOf(double blur, HXDownsampleFactor factor)
{
    WrapRadii r;
    r.radius = CappedRadius(blur * DownsampleValue(factor), false);
    // Two boxes of half the radius: the edge zone is about as deep as the light's blur.
    r.edgeRadius = std::max(1, r.radius / 2);
    r.margin = std::max(r.radius, 2 * r.edgeRadius) + 1;
    return r;
}

struct WrapSetup {
    int width;
    int height;
    HXPixelChannelOrder order;
    const ImageView& layer;
    int radius;
    int edgeRadius;
    int margin;
    HXBlendMode mode;
};

// Rows of an image as a wave's runs read them: rows [carryTop, carryBottom) from `carry`, a copy
// made before they were drawn over, the others from `rows`, which start at the image's row
// `rowsTop`.
struct RowSource {
    ImageView rows;
    int rowsTop = 0;
    const std::uint8_t* carry = nullptr;
    int carryTop = 0;
    int carryBottom = 0;

    const std::uint8_t* Pixel(int x, int y) const
    {
        if (y >= carryTop && y < carryBottom)
            return carry + (static_cast<std::size_t>(y - carryTop) * rows.width + x) * 4;
        return rows.Pixel(x, y - rowsTop);
    }
};

// The wrapped layer over one run, into `out` (run width x height pixels, rows `outRowBytes`
// apart; it may be the run's own pixels of the layer): what lies below and the layer's alpha are
// blurred over the run and its margins, exactly as over the whole canvas, since no blurred pixel of
// the run reaches past them. The run's own rows of the layer are read from the layer; the margins'
// from `alpha`, and what lies below from `below`. Only colour changes: the layer's alpha stays.
void WrapRun(const WrapSetup& s, const Run& run, const RowSource& below, const RowSource& alpha,
             std::vector<std::uint8_t>& lightBytes, std::vector<std::uint8_t>& edgeBytes, std::uint8_t* out,
             std::size_t outRowBytes, int threads)
{
    const int rx0 = std::max(0, run.x0 - s.margin), rx1 = std::min(s.width, run.x1 + s.margin);
    const int ry0 = std::max(0, run.y0 - s.margin), ry1 = std::min(s.height, run.y1 + s.margin);
    const int rw = rx1 - rx0, rh = ry1 - ry0;
    lightBytes.resize(static_cast<std::size_t>(rw) * rh * 4);
    edgeBytes.resize(static_cast<std::size_t>(rw) * rh);
    const ImageView light{lightBytes.data(), rw, rh, s.order};
    for (int i = 0; i < rh; ++i) {
        const int y = ry0 + i;
        std::memcpy(light.Row(i), below.Pixel(rx0, y), light.RowBytes());
        const std::uint8_t* l = alpha.Pixel(rx0, y);
        std::uint8_t* e = edgeBytes.data() + static_cast<std::size_t>(i) * rw;
        for (int x = 0; x < rw; ++x)
            e[x] = l[4 * x + 3];
    }
    StackBlurImage(light, s.radius, true, true, HXChannelsColorAndAlpha, threads);
    BoxBlurPlane(PlaneView{edgeBytes.data(), rw, rh, 1, rw}, s.edgeRadius, true, true, 2, threads);
    const int runWidth = run.x1 - run.x0;
    ParallelFor(run.y1 - run.y0, threads, [&](int begin, int end) {
        for (int y = run.y0 + begin; y < run.y0 + end; ++y) {
            const std::uint8_t* w0 = light.Pixel(run.x0 - rx0, y - ry0);
            const std::uint8_t* e = edgeBytes.data() + static_cast<std::size_t>(y - ry0) * rw + (run.x0 - rx0);
            const std::uint8_t* l = s.layer.Pixel(run.x0, y);
            std::uint8_t* o = out + static_cast<std::size_t>(y - run.y0) * outRowBytes;
            for (int x = 0; x < runWidth; ++x, l += 4, o += 4) {
                const std::uint8_t* w = w0 + 4 * x;
                const int weight = std::min(255, (2 * l[3] * (255 - e[x]) + 127) / 255) * w[3];
                if (weight == 0) {
                    if (o != l)
                        std::memcpy(o, l, 4);
                    continue;
                }
                const float t = float(weight) * (1.0f / (255.0f * 255.0f));
                for (int c = 0; c < 3; ++c) {
                    const float cb = float(l[c]) * (1.0f / 255.0f);
                    const float blended = cb + t * (BlendChannel(s.mode, cb, float(w[c]) * (1.0f / 255.0f)) - cb);
                    o[c] = static_cast<std::uint8_t>(std::clamp(blended * 255.0f + 0.5f, 0.0f, 255.0f));
                }
                o[3] = l[3];
            }
        }
    });
}

// One light wrap. Drawn over: `image` holds what lies below and the wrapped layer is drawn over it
// in place. Drawn under: `image` is the layer itself; what lies below is asked for a wave of rows
// at a time (with the rows its blurs read around them), the wrapped layer drawn over it there and
// the rows written back into the layer's image, so what lies below is never held whole.
struct WrapJob {
    ImageView image;
    ImageView layer;
    const HXRowsBelow* below = nullptr; // drawn under when set
    double blur = 0.0;
    double opacity = 1.0;               // the layer's times the compositor's
    HXDownsampleFactor factor = HXDownsampleFactor0;
    HXBlendMode mode = HXBlendModeNormal;
    int threads = 1;
    int waveRows = 0;                   // at most this many rows a wave (at least a strip), 0: any
};

int Wrap(const WrapJob& job)
{
    const ImageView& image = job.image;
    const ImageView& layer = job.layer;
    const bool under = job.below != nullptr;
    const int threads = std::max(1, job.threads);
    const AlphaScale layerScale = MakeAlphaScale(job.opacity);
    const WrapRadii radii = RadiiOf(job.blur, job.factor);
    const int radius = radii.radius;
    const int edgeRadius = radii.edgeRadius;
    const int margin = radii.margin;

    // The columns and rows of cells holding any alpha.
    AlphaCells cells;
    int left = 0, right = 0, top = 0, bottom = 0;
    if (job.opacity > 0.0) {
        cells = SummariseAlpha(layer, threads);
        left = cells.columns;
        top = cells.rows;
        for (int cy = 0; cy < cells.rows; ++cy)
            for (int cx = 0; cx < cells.columns; ++cx)
                if (cells.high[cells.Index(cx, cy)] > 0) {
                    left = std::min(left, cx);
                    right = std::max(right, cx + 1);
                    top = std::min(top, cy);
                    bottom = cy + 1;
                }
    }
    const bool anyAlpha = left < right;
    if (!under && !anyAlpha)
        return HXResultOk;
    const int boundsLeft = left * kCell, boundsRight = anyAlpha ? std::min(image.width, right * kCell) : 0;
    const int boundsTop = top * kCell, boundsBottom = anyAlpha ? std::min(image.height, bottom * kCell) : 0;
    auto compositeLayer = [&](std::uint8_t* row, int y, int x0, int x1) {
        if (x1 > x0)
            CompositeRow(HXBlendModeNormal, row + static_cast<std::size_t>(x0) * 4, layer.Pixel(x0, y), x1 - x0,
                         layerScale);
    };
    if (!under && radius < 1) {
        ParallelFor(boundsBottom - boundsTop, threads, [&](int begin, int end) {
            for (int y = boundsTop + begin; y < boundsTop + end; ++y)
                compositeLayer(image.Row(y), y, boundsLeft, boundsRight);
        });
        return HXResultOk;
    }

    // Where the light can fall: runs of edge cells, or whole-width strips. Nothing falls where the
    // layer is drawn plain (no radius) or not at all.
    const bool wraps = anyAlpha && radius >= 1;
    std::vector<int> stripFirstRun;
    std::vector<Run> runs;
    int stripRows = kStripCells * kCell;
    bool wholeStrips = false;
    if (wraps) {
        runs = FindRuns(cells, EdgeCells(cells, 2 * edgeRadius), image.width, image.height, stripFirstRun);
        // Pixels blurred: a run's own and its margins'.
        auto cost = [&](const std::vector<Run>& layout) {
            double pixels = 0;
            for (const Run& run : layout)
                pixels += double(std::min(image.width, run.x1 + margin) - std::max(0, run.x0 - margin)) *
                          double(std::min(image.height, run.y1 + margin) - std::max(0, run.y0 - margin));
            return pixels;
        };
        // Where margins are large against the runs (a wide blur, or edges everywhere), whole-width
        // strips cost less: each is one run blurred on all threads.
        const int wideRows = std::max(256, (margin + kCell - 1) / kCell * kCell);
        std::vector<Run> wide;
        std::vector<int> wideFirstRun((image.height + wideRows - 1) / wideRows + 1, 0);
        for (int strip = 0; strip + 1 < static_cast<int>(wideFirstRun.size()); ++strip) {
            wideFirstRun[strip] = static_cast<int>(wide.size());
            const int y0 = std::max(boundsTop, strip * wideRows), y1 = std::min(boundsBottom, (strip + 1) * wideRows);
            if (y0 < y1)
                wide.push_back(Run{boundsLeft, boundsRight, y0, y1});
        }
        wideFirstRun.back() = static_cast<int>(wide.size());
        wholeStrips = cost(runs) > 2.0 * cost(wide);
        if (wholeStrips) {
            runs = std::move(wide);
            stripFirstRun = std::move(wideFirstRun);
            stripRows = wideRows;
        }
    } else {
        stripFirstRun.assign(static_cast<std::size_t>((image.height + stripRows - 1) / stripRows) + 1, 0);
    }
    const int strips = static_cast<int>(stripFirstRun.size()) - 1;
    const WrapSetup setup{image.width, image.height, image.order, layer, radius, edgeRadius, margin, job.mode};
    // Drawn under, every row is written: what lies below shows where the layer does not.
    const int rowsBegin = under ? 0 : boundsTop;
    const int rowsEnd = under ? image.height : boundsBottom;

    // Waves: strips up to the memory bound (and the row bound), and at least `margin` rows so that
    // the next wave reads nothing above its carry. A wave's wrapped pixels are held until it is drawn.
    struct Wave {
        int firstStrip;
        int lastStrip;
    };
    std::vector<Wave> waves;
    std::size_t wrappedBytes = 0;
    int waveRowsMost = 0;
    for (int firstStrip = rowsBegin / stripRows; firstStrip < strips && firstStrip * stripRows < rowsEnd;) {
        int lastStrip = firstStrip;
        std::size_t bytes = 0;
        while (lastStrip < strips) {
            std::size_t stripBytes = 0;
            for (int r = stripFirstRun[lastStrip]; r < stripFirstRun[lastStrip + 1]; ++r)
                stripBytes += static_cast<std::size_t>(runs[r].x1 - runs[r].x0) * (runs[r].y1 - runs[r].y0) * 4;
            const bool full = bytes + stripBytes > kWaveBytes ||
                              (job.waveRows > 0 && (lastStrip + 1 - firstStrip) * stripRows > job.waveRows);
            if (lastStrip > firstStrip && full && (lastStrip - firstStrip) * stripRows >= margin)
                break;
            for (int r = stripFirstRun[lastStrip]; r < stripFirstRun[lastStrip + 1]; ++r) {
                runs[r].offset = bytes;
                bytes += static_cast<std::size_t>(runs[r].x1 - runs[r].x0) * (runs[r].y1 - runs[r].y0) * 4;
            }
            ++lastStrip;
        }
        waves.push_back(Wave{firstStrip, lastStrip});
        wrappedBytes = std::max(wrappedBytes, bytes);
        waveRowsMost = std::max(waveRowsMost, (lastStrip - firstStrip) * stripRows);
        firstStrip = lastStrip;
    }
    // Scratch made once, written before it is read.
    const auto buffer = [](std::size_t bytes) { return std::make_unique_for_overwrite<std::uint8_t[]>(bytes); };
    // Drawn over, the wrapped pixels wait here for their wave to be drawn; drawn under, they take
    // the place of the layer's own (whose alpha the next runs read stays).
    const std::unique_ptr<std::uint8_t[]> wrapped = buffer(under ? 0 : wrappedBytes);
    const auto wrappedOf = [&](const Run& run) {
        return under ? layer.Pixel(run.x0, run.y0) : wrapped.get() + run.offset;
    };
    const auto wrappedRowBytes = [&](const Run& run) {
        return under ? layer.RowBytes() : static_cast<std::size_t>(run.x1 - run.x0) * 4;
    };
    // The last `margin` rows of the previous wave, full width, as they were before it was drawn:
    // what lies below where it is drawn over, the layer where it is drawn under.
    const std::unique_ptr<std::uint8_t[]> carry =
        buffer(wraps ? static_cast<std::size_t>(std::min(margin, image.height)) * image.RowBytes() : 0);
    int carryTop = 0, carryBottom = 0;
    // Drawn under: what lies below a wave and the rows its runs read around it.
    const int belowRowsMost = std::min(image.height, waveRowsMost + (wraps ? 2 * margin : 0));
    const std::unique_ptr<std::uint8_t[]> belowBytes =
        buffer(under ? static_cast<std::size_t>(belowRowsMost) * image.RowBytes() : 0);
    ImageView belowRows;
    int belowTop = 0;
    // Each thread keeps its scratch from run to run.
    std::vector<std::vector<std::uint8_t>> lightBytes(static_cast<std::size_t>(threads));
    std::vector<std::vector<std::uint8_t>> edgeBytes(static_cast<std::size_t>(threads));
    for (const Wave& wave : waves) {
        const int firstStrip = wave.firstStrip, lastStrip = wave.lastStrip;
        const int waveTop = firstStrip * stripRows;
        const int waveBottom = std::min(image.height, lastStrip * stripRows);
        const int firstRun = stripFirstRun[firstStrip], runCount = stripFirstRun[lastStrip] - firstRun;

        RowSource below{image, 0, carry.get(), carryTop, std::min(waveTop, carryBottom)};
        RowSource alpha{layer, 0};
        if (under) {
            belowTop = wraps ? std::max(0, waveTop - margin) : waveTop;
            const int belowBottom = wraps ? std::min(image.height, waveBottom + margin) : waveBottom;
            belowRows = ImageView{belowBytes.get(), image.width, belowBottom - belowTop, image.order};
            HXImage8 rows(belowRows.data, belowRows.width, belowRows.height, belowRows.order);
            if (const int result = (*job.below)(belowTop, rows))
                return result;
            below = RowSource{belowRows, belowTop};
            alpha = RowSource{layer, 0, carry.get(), carryTop, std::min(waveTop, carryBottom)};
        }

        // Runs differ in size: handed out one at a time. Each is computed alone, so the bytes do
        // not depend on which thread takes it.
        std::atomic<bool> outOfMemory{false};
        if (wholeStrips) {
            for (int r = firstRun; r < firstRun + runCount; ++r)
                WrapRun(setup, runs[r], below, alpha, lightBytes[0], edgeBytes[0], wrappedOf(runs[r]),
                        wrappedRowBytes(runs[r]), threads);
        } else {
            // One band a run.
            common::HXParallelBands(runCount, runCount, threads, [&](int begin, int end, int worker) {
                for (int r = firstRun + begin; r < firstRun + end; ++r) {
                    if (outOfMemory.load(std::memory_order_relaxed))
                        return;
                    try {
                        WrapRun(setup, runs[r], below, alpha, lightBytes[worker], edgeBytes[worker],
                                wrappedOf(runs[r]), wrappedRowBytes(runs[r]), 1);
                    } catch (const std::bad_alloc&) {
                        outOfMemory = true;
                    }
                }
            });
        }
        if (outOfMemory)
            return HXResultOutOfMemory;

        if (wraps && lastStrip < strips && waveBottom < rowsEnd) {
            carryTop = std::max(waveTop, waveBottom - margin);
            carryBottom = waveBottom;
            std::memcpy(carry.get(), under ? layer.Row(carryTop) : image.Row(carryTop),
                        static_cast<std::size_t>(carryBottom - carryTop) * image.RowBytes());
        }
        // The wave's rows drawn: the layer over what lies below, wrapped where runs were computed.
        auto drawRow = [&](std::uint8_t* row, int y) {
            if (y < boundsTop || y >= boundsBottom)
                return;
            if (under) {
                compositeLayer(row, y, boundsLeft, boundsRight);
                return;
            }
            const int strip = y / stripRows;
            int x = boundsLeft;
            for (int r = stripFirstRun[strip]; r < stripFirstRun[strip + 1]; ++r) {
                const Run& run = runs[r];
                if (y < run.y0 || y >= run.y1)
                    continue;
                compositeLayer(row, y, x, run.x0);
                const int runWidth = run.x1 - run.x0;
                CompositeRow(HXBlendModeNormal, row + static_cast<std::size_t>(run.x0) * 4,
                             wrappedOf(run) + static_cast<std::size_t>(y - run.y0) * runWidth * 4, runWidth,
                             layerScale);
                x = run.x1;
            }
            compositeLayer(row, y, x, boundsRight);
        };
        const int rowBegin = std::max(waveTop, rowsBegin), rowEnd = std::min(waveBottom, rowsEnd);
        ParallelFor(rowEnd - rowBegin, threads, [&](int begin, int end) {
            for (int y = rowBegin + begin; y < rowBegin + end; ++y) {
                if (!under) {
                    drawRow(image.Row(y), y);
                    continue;
                }
                std::uint8_t* row = belowRows.Row(y - belowTop);
                if (job.opacity > 0.0)
                    drawRow(row, y);
                std::memcpy(image.Row(y), row, image.RowBytes());
            }
        });
    }
    return HXResultOk;
}

} // namespace

// args: blur (full-resolution pixels), opacity, blend mode, factor.
// The light of what lies below (the destination, blurred, premultiplied so that transparent areas
// give no light) is blended with the mode onto the layer's inner edge: the weight is
// 2 * alpha * (1 - blurred alpha), so it is 0 in the interior and outside the layer and largest
// just inside its edge. The layer is then composited over the destination (Normal, source-over)
// at its opacity times the compositor's.
//
// Only cells near the layer's edge can take light, so only they are blurred: runs of edge cells
// with margins as wide as the blurs reach, each blurred on one thread, the same bytes as blurring
// the whole canvas. Runs are computed in waves of bounded memory; the wrapped pixels of a wave are
// composited after it, the rest of the layer goes over directly.
int LightSpillLayer(const HXOperation& op, const ImageView& image, const KernelContext& ctx)
{
    ImageView layer;
    if (const int checked = CheckedLayer(op, 2, image, ctx, layer))
        return checked;
    const double opacity = std::clamp(op.Arg(1), 0.0, 1.0) * std::clamp(ctx.opacity, 0.0, 1.0);
    if (opacity <= 0.0)
        return HXResultOk;
    const double factorArg = op.Arg(3);
    WrapJob job;
    job.image = image;
    job.layer = layer;
    job.blur = op.Arg(0);
    job.opacity = opacity;
    job.factor = factorArg >= 0.0 && factorArg <= 3.0 ? static_cast<HXDownsampleFactor>(int(factorArg)) : ctx.factor;
    job.mode = static_cast<HXBlendMode>(int(op.Arg(2)));
    job.threads = ctx.threads;
    return Wrap(job);
}

int LightSpillUnder(const ImageView& layer, const HXRowsBelow& below, double blur, double opacity, HXBlendMode mode,
                    HXDownsampleFactor factor, int threads, int waveRows)
{
    WrapJob job;
    job.image = layer;
    job.layer = layer;
    job.below = &below;
    job.blur = blur;
    job.opacity = std::clamp(opacity, 0.0, 1.0);
    job.factor = factor;
    job.mode = mode;
    job.threads = threads;
    // What lies below is made a wave at a time: a few strips of rows, not the whole image.
    job.waveRows = waveRows > 0 ? waveRows : 2 * kStripCells * kCell;
    return Wrap(job);
}

} // namespace hvn::image::kernels
