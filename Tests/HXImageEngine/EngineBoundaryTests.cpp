/*
 * Tests for the image engine's outer contract: image buffers and views, lookup-table arithmetic,
 * what setters queue, and what Render returns for empty, trivial, in-place, failing and malformed
 * work. The last two tests cover the nested parallel-band scheduler. Every engine shares one set
 * of lookup tables from Tables(). FillRamp gives reproducible pixels, and SameBytes compares
 * results byte for byte. Each test builds its own images and engines, queues operations, calls
 * Render, then checks the result code and the bytes.
 */
#include "hvn/common/HXLookupTables.h"
#include "hvn/common/HXParallel.h"
#include "hvn/common/HXSystem.h"
#include "hvn/image/HXImageCompositor.h"
#include "hvn/image/HXImageKeyer.h"
#include "hvn/image/HXImageProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <cstring>
#include <vector>

using namespace hvn::image;
using hvn::common::HXLookupTables;

namespace {

const HXLookupTables& Tables()
{
    // A function-local static is built once, on first call, with thread-safe initialisation, and
    // every test reuses it.
    static const HXLookupTables tables(true);
    return tables;
}

// A BGRA image whose pixel i holds bytes (i, 2i, 3i, alpha).
void FillRamp(HXImage8& image, std::uint8_t alpha)
{
    std::uint8_t* p = image.Buffer();
    // Each pixel takes four bytes, and the casts wrap at 256: pixel 100 holds (100, 200, 44,
    // alpha) because 300 mod 256 is 44.
    for (int i = 0; i < image.Width() * image.Height(); ++i, p += 4) {
        p[0] = static_cast<std::uint8_t>(i);
        p[1] = static_cast<std::uint8_t>(2 * i);
        p[2] = static_cast<std::uint8_t>(3 * i);
        p[3] = alpha;
    }
}

bool SameBytes(const HXAbstractImage& a, const HXAbstractImage& b)
{
    // The sizes are compared first so memcmp never reads past the shorter buffer.
    return a.BufferByteSize() == b.BufferByteSize() && std::memcmp(a.Buffer(), b.Buffer(), a.BufferByteSize()) == 0;
}

} // namespace

TEST(EngineBoundary, ImagesAndConstants)
{
    HXImage8 image(3, 2, HXPixelChannelOrderBGRA, true);
    // 3 x 2 pixels at 4 bytes each gives 24. The loop below checks that an image built with the
    // last argument true starts zeroed.
    EXPECT_EQ(image.BufferByteSize(), 24u);
    EXPECT_EQ(image.BufferSize(), image.BufferByteSize());
    EXPECT_EQ(image.BitsPerChannel(), HXBitsPerChannel8);
    for (std::size_t i = 0; i < image.BufferByteSize(); ++i)
        ASSERT_EQ(image.Buffer()[i], 0);

    std::uint8_t bytes[16] = {};
    // The view wraps the caller's array, so the array must stay alive while the view is used.
    auto view = CreateImage(bytes, 2, 2, HXPixelChannelOrderBGRA);
    EXPECT_EQ(view->Buffer(), bytes) << "a view does not copy";
    EXPECT_EQ(view->PixelChannelOrder(), HXPixelChannelOrderBGRA);

    EXPECT_EQ(DownsampleValue(HXDownsampleFactor0), 1.0);
    EXPECT_EQ(DownsampleValue(HXDownsampleFactor1), 0.75);
    EXPECT_EQ(DownsampleValue(HXDownsampleFactor2), 0.5);
    EXPECT_EQ(DownsampleValue(HXDownsampleFactor3), 0.25);
    EXPECT_GE(hvn::common::HXSystem::GetCPUCoreCount(), 1);

    // The expectations match a*b/255 and a*255/b rounded: 255*128/255 = 128, and 64*255/128 =
    // 127.5, which rounds to 128.
    EXPECT_EQ(Tables().Multiply(255, 128), 128);
    EXPECT_EQ(Tables().Multiply(0, 200), 0);
    EXPECT_EQ(Tables().Divide(64, 128), 128);
    EXPECT_EQ(Tables().ToSRGB(Tables().ToLinear(200)), 200);
}

TEST(EngineBoundary, SettersRecordWhatIsQueued)
{
    HXImage8 image(4, 4, HXPixelChannelOrderBGRA, true);
    // The same image serves as source and destination. The setters here only queue operations;
    // nothing is rendered.
    HXImageProcessor processor(image, image, Tables(), HXDownsampleFactor0);
    processor.SetStackBlur(1, true, true, HXChannelsColorAndAlpha);
    processor.SetOpacity(0.75);
    processor.SetVignette(HXPixel8_RGB(1, 2, 3), 1, 1, 0.4, 1, 1, hvn::maths::HXRect(0, 0, 4, 4));
    ASSERT_EQ(processor.RenderQueueCount(), 3);
    // The channel enum prints as 5 and the booleans as 1, so the string pins the argument order as
    // recorded.
    EXPECT_EQ(HXOperationToString(processor.Queue()[0]), "SetStackBlur(1, 1, 1, 5)");
    EXPECT_EQ(HXOperationToString(processor.Queue()[1]), "SetOpacity(0.75)");
    // 3 colour components, 5 scalars and 4 rectangle fields make the 12 recorded arguments.
    EXPECT_EQ(processor.Queue()[2].args.size(), 12u);

    HXImageKeyer keyer(image, image, Tables(), HXDownsampleFactor3);
    keyer.SetAlphaCrop(0.1, 0.4, 0.2, 0.3);
    EXPECT_EQ(HXOperationToString(keyer.Queue()[0]), "SetAlphaCrop(0.1, 0.4, 0.2, 0.3)");

    HXImageCompositor compositor(image, 1.0, Tables(), HXDownsampleFactor0);
    compositor.AddLayer(image, 0.5, HXBlendModeNormal, HXCompositeTypeOver);
    // The queued layer points at the caller's image rather than holding a copy of it.
    EXPECT_EQ(compositor.Queue()[0].image, &image);
    compositor.ClearRenderQueue();
    EXPECT_EQ(compositor.RenderQueueCount(), 0);
}

TEST(EngineBoundary, EmptyQueueRendersNothing)
{
    HXImage8 source(5, 3, HXPixelChannelOrderBGRA, false);
    FillRamp(source, 200);
    HXImage8 destination(5, 3, HXPixelChannelOrderBGRA, true);
    HXImageProcessor processor(source, destination, Tables(), HXDownsampleFactor0);
    EXPECT_EQ(processor.Render(), 0);
    // Byte 4 is pixel 1's first channel, which would read 1 if the ramp had been copied.
    EXPECT_EQ(destination.Buffer()[4], 0) << "nothing was copied";
    HXImageCompositor compositor(destination, 1.0, Tables(), HXDownsampleFactor0);
    EXPECT_EQ(compositor.Render(), 0);
}

TEST(EngineBoundary, TrivialOperationsOutOfPlaceAndInPlace)
{
    HXImage8 source(7, 5, HXPixelChannelOrderBGRA, false);
    FillRamp(source, 200);
    HXImage8 outOfPlace(7, 5, HXPixelChannelOrderBGRA, false);
    HXImageProcessor copy(source, outOfPlace, Tables(), HXDownsampleFactor0);
    // With radius 0 and a separate destination, the expected result is a plain copy of the source.
    copy.SetStackBlur(0, true, true, HXChannelsColorAndAlpha);
    ASSERT_EQ(copy.Render(), 0);
    EXPECT_TRUE(SameBytes(source, outOfPlace)) << "a radius-0 blur copies";

    HXImage8 inPlace(7, 5, HXPixelChannelOrderBGRA, false);
    FillRamp(inPlace, 200);
    HXImageProcessor processor(inPlace, inPlace, Tables(), HXDownsampleFactor0);
    // Opacity takes alpha from 200 to 100. The silhouette then replaces the colour, stored in BGRA
    // order as 30, 20, 10. All 35 pixels (7 x 5) are checked.
    processor.SetOpacity(0.5);
    processor.SetSilhouette(HXPixel8_RGB(10, 20, 30));
    ASSERT_EQ(processor.Render(), 0);
    for (int i = 0; i < 35; ++i) {
        const std::uint8_t* p = inPlace.Buffer() + 4 * i;
        ASSERT_EQ(p[0], 30);
        ASSERT_EQ(p[1], 20);
        ASSERT_EQ(p[2], 10);
        ASSERT_EQ(p[3], 100);
    }

    // The matte view writes alpha 100 into the colour bytes and makes the pixel opaque.
    HXImageProcessor matte(inPlace, inPlace, Tables(), HXDownsampleFactor0);
    matte.SetMatteView();
    ASSERT_EQ(matte.Render(), 0);
    EXPECT_EQ(inPlace.Buffer()[0], 100);
    EXPECT_EQ(inPlace.Buffer()[3], 255);
}

TEST(EngineBoundary, FailureSwitchAndBadInput)
{
    HXImage8 image(4, 4, HXPixelChannelOrderBGRA, false);
    FillRamp(image, 255);
    HXImage8 before(4, 4, HXPixelChannelOrderBGRA, false);
    FillRamp(before, 255);
    HXImageProcessor processor(image, image, Tables(), HXDownsampleFactor0);
    // Opacity 0 would clear every alpha, so unchanged bytes show that the failed render wrote
    // nothing.
    processor.SetOpacity(0.0);
    // The hook forces only the next Render to fail. The expected 8 is the code Render returns for
    // that forced result.
    testhooks::FailNextRender(HXResultOutOfMemory);
    EXPECT_EQ(processor.Render(), 8);
    EXPECT_TRUE(SameBytes(image, before)) << "a failed render touches no pixel";
    EXPECT_EQ(processor.Render(), 0) << "the switch applies to one render";

    HXImage8 other(3, 4, HXPixelChannelOrderBGRA, true);
    // A 4 x 4 source with a 3 x 4 destination must fail.
    HXImageProcessor mismatched(image, other, Tables(), HXDownsampleFactor0);
    mismatched.SetOpacity(0.5);
    EXPECT_NE(mismatched.Render(), 0);

    // A 0 x 0 image renders successfully with no pixels to touch.
    HXImage8 empty(0, 0, HXPixelChannelOrderBGRA, true);
    HXImageProcessor nothing(empty, empty, Tables(), HXDownsampleFactor0);
    nothing.SetOpacity(0.5);
    EXPECT_EQ(nothing.Render(), 0);
}

// A band that runs parallel loops of its own, as a pipeline band running an engine pass does,
// keeps its worker index to itself until it ends: no other band of the call runs meanwhile under
// that index, whatever the team sizes, so per-worker scratch is never shared.
TEST(EngineBoundary, AWorkersIndexIsItsBandsWhileTheBandRunsLoopsOfItsOwn)
{
    // Inner team sizes are equal to and smaller than the outer team of 4, and the 4 is repeated to
    // raise the chance of overlapping bands.
    for (const int innerThreads : {4, 4, 4, 4, 3, 2}) {
        // One counter per outer worker index: a non-zero value from fetch_add means another band
        // is already running under that index.
        std::vector<std::atomic<int>> running(4);
        std::atomic<int> shared{0};
        std::atomic<long long> work{0};
        hvn::common::HXParallelBands(256, 256, 4, [&](int, int, int worker) {
            if (running[static_cast<std::size_t>(worker)].fetch_add(1) != 0)
                ++shared;
            hvn::common::HXParallelBands(64, 64, innerThreads, [&](int begin, int end) {
                long long sum = 0;
                // Busy work keeps the inner bands running long enough for the outer bands to
                // overlap. Sums of i % 7 are positive, so work ends above 0.
                for (int i = begin * 500; i < end * 500; ++i)
                    sum += i % 7;
                work += sum;
            });
            running[static_cast<std::size_t>(worker)].fetch_sub(1);
        });
        EXPECT_EQ(shared.load(), 0) << "inner team of " << innerThreads;
        EXPECT_GT(work.load(), 0);
    }
}

// Loops of different team sizes inside each other's bands, three deep, from two threads at once,
// finish: a loop inside a band never waits for a place among threads that wait in bands of theirs
// (it did, for ever, where a team of 8 ran a team of 3 that ran a team of 8 again).
TEST(EngineBoundary, LoopsOfOtherTeamSizesInsideEachOthersBandsFinish)
{
    std::atomic<bool> finished{false};
    // After about a minute (600 sleeps of 100 ms) the watchdog aborts, so a deadlock fails the run
    // instead of hanging it.
    std::thread watchdog([&] {
        for (int tenths = 0; tenths < 600 && !finished; ++tenths)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!finished) {
            std::fprintf(stderr, "nested parallel loops still waiting after a minute\n");
            std::abort();
        }
    });
    std::atomic<long long> bands{0};
    // The generic lambda recurses through itself and swaps threads with other at each level, so
    // team sizes alternate 8, 3, 8 or 3, 8, 3.
    const auto loop = [&](auto& self, int depth, int threads, int other) -> void {
        hvn::common::HXParallelBands(32, 16, threads, [&](int, int) {
            ++bands;
            if (depth > 0)
                self(self, depth - 1, other, threads);
        });
    };
    std::vector<std::thread> callers;
    for (const auto& [threads, other] : {std::pair{8, 3}, std::pair{3, 8}})
        callers.emplace_back([&, threads = threads, other = other] {
            for (int i = 0; i < 20; ++i)
                loop(loop, 2, threads, other);
        });
    for (std::thread& caller : callers)
        caller.join();
    finished = true;
    watchdog.join();
    // The expectation counts 16 bands per loop call over three levels: (16 + 256 + 4096) × 20
    // calls × 2 threads = 174720.
    EXPECT_EQ(bands.load(), 2LL * 20 * (16 + 16 * 16 + 16 * 16 * 16));
}
