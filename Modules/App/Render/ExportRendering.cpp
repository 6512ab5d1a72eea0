// The finished image of one foreground at full resolution: the same stages as the screen canvas,
// in canvas pixels, in a working image with a margin on every side that the text may run into.

#include "RenderProcessor.h"

#include "AlphaMaskRenderer.h"
#include "DrawableValues.h"
#include "Exif.h"
#include "FilterItems.h"
#include "ImageBuffers.h"
#include "KeyItems.h"
#include "LayerManager.h"
#include "ParallelRows.h"
#include "PhotoReading.h"
#include "Project.h"
#include "RenderProcessorImpl.h"
#include "Resampling.h"
#include "TextDrawing.h"
#include "TransformationFunctions.h"

#include <hvn/common/HXSystem.h>
#include <hvn/image/HXImageCompositor.h>
#include <hvn/image/HXImageProcessor.h>

#include <QFileInfo>
#include <QImage>
#include <QPainterPath>
#include <QTransform>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

using hvn::image::HXDownsampleFactor0;
using hvn::image::HXImage8;
using hvn::image::HXImageCompositor;
using hvn::image::HXImageProcessor;
using hvn::maths::HXPoint2;
using hvn::maths::HXRect;

namespace lumo::app {

namespace {

constexpr double kInchesPerMetre = 39.3700787;

// The settings the exported foreground keeps for a layer; the export cannot place a layer without.
ImageLayerSettingsPtr SettingsFor(const LayerManager& manager, const QUuid& layerId, const QUuid& foregroundId)
{
    ImageLayerSettingsPtr settings = manager.GetLayerSettings(layerId, foregroundId);
    if (!settings)
        throw std::runtime_error("Render error");
    return settings;
}

// Fits a layer for the export size by the fit item of its settings (none: no fit). The settings,
// and the reference placements, are those of the foreground being exported, the ones its render
// reads; the fitted values stay stored in the project.
void FitForExport(const LayerManager& manager, const ImageLayerSettingsPtr& settings, const QSize& layerSize,
                  const QUuid& foregroundId, unsigned int width, unsigned int height)
{
    if (!settings)
        return;
    const auto fitItem = FindItemOfType<FitTransformItem>(settings->Transforms(), TransformItemTypeFit);
    const auto item = FindItemOfType<TransformationTransformItem>(settings->Transforms(),
                                                                  TransformItemTypeTransformation);
    FitLayerPlacement(manager, fitItem ? fitItem->Fit() : FitToNone,
                      QSize(static_cast<int>(width), static_cast<int>(height)), foregroundId, layerSize, item.get());
}

// The export fits of a further image layer and of the overlay.
void FitLayerForExport(const LayerManager& manager, const ImageLayer& layer, const ImageLayerSettingsPtr& settings,
                       const QUuid& foregroundId, unsigned int width, unsigned int height)
{
    FitForExport(manager, settings, layer.Dimensions(), foregroundId, width, height);
}

void FitOverlayForExport(const LayerManager& manager, const ImageLayer& overlay, const ImageLayerSettingsPtr& settings,
                         const QUuid& foregroundId, unsigned int width, unsigned int height)
{
    FitForExport(manager, settings, overlay.Dimensions(), foregroundId, width, height);
}

// A layer that passed its checks but whose photo is not cached cannot be drawn: a render
// failure, not a lack of memory.
struct MissingSource : std::runtime_error {
    MissingSource() : std::runtime_error("Render error") {}
};

ImagePtr CachedSource(const LayerImages& sources, const QUuid& id)
{
    ImagePtr source = sources.value(id).value(HXDownsampleFactor0);
    if (!source)
        throw MissingSource();
    return source;
}

#if defined(__linux__)
constexpr int kAdviseHugePages = MADV_HUGEPAGE;
constexpr int kAdviseRelease = MADV_DONTNEED;
std::uintptr_t PageSize() { return static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)); }
#else
constexpr int kAdviseHugePages = 0;
constexpr int kAdviseRelease = 0;
std::uintptr_t PageSize() { return 4096; }
#endif

// Gives the advice for the whole units (a power of two of bytes) that [bytes, bytes + size) holds.
void AdviseWholeUnits(std::uint8_t* bytes, std::size_t size, std::uintptr_t unit, int advice)
{
#if defined(__linux__)
    const auto begin = (reinterpret_cast<std::uintptr_t>(bytes) + unit - 1) & ~(unit - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(bytes) + size) & ~(unit - 1);
    if (end > begin)
        madvise(reinterpret_cast<void*>(begin), end - begin, advice);
#else
    (void)bytes;
    (void)size;
    (void)unit;
    (void)advice;
#endif
}

// Export images are hundreds of megabytes each and written once: in small pages the first touch
// of every 4 KB costs a fault that takes longer than the write itself. Where the system allows
// it, the (not yet touched) buffer is backed by huge pages.
void AdviseHugePages(std::uint8_t* bytes, std::size_t size)
{
    AdviseWholeUnits(bytes, size, std::uintptr_t(2) << 20, kAdviseHugePages);
}

// Gives the system back the whole pages of [bytes, bytes + size), whose contents are not read again.
void ReleasePages(std::uint8_t* bytes, std::size_t size)
{
    AdviseWholeUnits(bytes, size, PageSize(), kAdviseRelease);
}

// The W x H middle of the working image, as an image over the working image's own pixels that
// keeps it alive: a copy would cost a second image's memory and its first touch. The margin's
// rows above and below the canvas are not read again: their memory goes back at once, before the
// image is written out.
QImage CanvasPart(QImage working, int width, int height)
{
    auto* holder = new QImage(std::move(working));
    const auto marginBytes = static_cast<std::size_t>(kExportMargin) * static_cast<std::size_t>(holder->bytesPerLine());
    ReleasePages(holder->bits(), marginBytes);
    ReleasePages(holder->bits() + static_cast<qsizetype>(kExportMargin + height) * holder->bytesPerLine(), marginBytes);
    uchar* bits = holder->bits() + static_cast<qsizetype>(kExportMargin) * holder->bytesPerLine() + kExportMargin * 4;
    QImage part(
        bits, width, height, holder->bytesPerLine(), QImage::Format_ARGB32,
        [](void* info) { delete static_cast<QImage*>(info); }, holder);
    if (part.isNull()) {
        // Not made: the clean-up is not called.
        delete holder;
        throw std::bad_alloc();
    }
    return part;
}

// The photo of a foreground that is not on screen, read from its file for this export alone (the
// processor's caches are not touched). The layer learns its size and resolution.
QImage ReadForegroundPhoto(ImageLayer& layer)
{
    // Only a plain file is read, as the project loader reads only plain files: a fifo would
    // block the export for ever.
    if (!QFileInfo(layer.Path()).isFile())
        throw std::runtime_error("Render error");
    QImage photo = ReadPhoto(layer.Path());
    if (photo.isNull())
        throw std::runtime_error("Render error");
    const EXIF::Orientation orientation = EXIF::CameraOrientation(layer.Path());
    if (orientation == EXIF::OrientationRightTop || orientation == EXIF::OrientationLeftBottom)
        layer.SetDimensions(QSize(photo.height(), photo.width()));
    else
        layer.SetDimensions(photo.size());
    // A file's density can be anything (2^31 pixels a metre reads as a negative number).
    layer.SetDpiX(drawable::TruncateToUnsigned(photo.dotsPerMeterX() / kInchesPerMetre + 0.5));
    layer.SetDpiY(drawable::TruncateToUnsigned(photo.dotsPerMeterY() / kInchesPerMetre + 0.5));
    layer.SetIsValid(true);
    return photo;
}

// The export size: the canvas, or the photo the canvas takes its size from.
QSize ExportSize(const Canvas& canvas, const LayerManager& manager, const ForegroundImageLayerPtr& foreground)
{
    QSize size(static_cast<int>(canvas.Width()), static_cast<int>(canvas.Height()));
    if (canvas.DimensionType() == CanvasDimensionForeground && foreground && !foreground->IsOffline()) {
        size = foreground->Dimensions();
    } else if (canvas.DimensionType() == CanvasDimensionBackground) {
        const ImageLayerPtr background = manager.GetBackground();
        if (background && background->IsValid() && !background->IsOffline())
            size = background->Dimensions();
    }
    return size;
}

// Whether the placement only moves a width x height image by whole pixels (dx, dy) and keeps it
// inside a canvas of canvasWidth x canvasHeight.
bool WholePixelsInside(const QTransform& placement, int width, int height, int canvasWidth, int canvasHeight,
                       int& dx, int& dy)
{
    return resampling::WholePixelShift(placement, dx, dy) && dx >= 0 && dy >= 0 && dx <= canvasWidth - width &&
           dy <= canvasHeight - height;
}

// The foreground's light wrap is drawn when something below it gives light.
bool WrapsLight(const Canvas& canvas, const LayerManager& manager, const KeyList& keys)
{
    const auto lightSpill = FindItemOfType<LightSpillKeyItem>(keys, KeyItemTypeLightSpill);
    return (canvas.UseCanvasColor() || BackgroundShows(manager)) && lightSpill && IsActiveAndEnabled(*lightSpill);
}

// The background drawn under a foreground that was keyed straight into the working image.
struct BackgroundUnder {
    ImagePtr source;
    int shiftX = 0;
    int shiftY = 0;
};

// Whether the one layer drawn below the foreground, if any, can go under it after the foreground
// is finished, band by band, with the bytes of drawing it first: it must be the background, moved
// by whole pixels and with no filter of its own (its depth of field blurs what lies below the
// foreground). Image layers below the foreground are drawn the usual way.
bool BackgroundCanGoUnder(const LayerManager& manager, const QList<QUuid>& order, const ImageLayerList& layers,
                          const LayerImages& sources, const std::shared_ptr<Project>& project, const QUuid& foregroundId,
                          int fullWidth, int fullHeight, std::optional<BackgroundUnder>& under)
{
    under.reset();
    for (const QUuid& id : order) {
        if (layers.IsForegroundId(id))
            return true;
        const ImageLayerPtr layer = manager.GetLayer(id);
        if (!layer || !IsLayerVisible(*layer))
            continue;
        if (layer->Type() != LayerTypeBackground || under)
            return false;
        const ImageLayerSettingsPtr settings = manager.GetLayerSettings(id, foregroundId);
        const ImagePtr source = sources.value(id).value(HXDownsampleFactor0);
        if (!settings || !source)
            return false;
        const FilterList& filters = settings->Filters();
        for (auto it = filters.Begin(); it != filters.End(); ++it) {
            const AbstractFilterItem& item = **it;
            // Neither the filter pass nor the background's draw applies these two.
            if (IsActiveAndEnabled(item) && item.Type() != FilterItemTypeTransparency &&
                item.Type() != FilterItemTypeShadowCast)
                return false;
        }
        BackgroundUnder found{source};
        if (!resampling::WholePixelShift(
                ExportLayerTransform(static_cast<unsigned int>(fullWidth), static_cast<unsigned int>(fullHeight),
                                     project, static_cast<unsigned int>(source->Width()),
                                     static_cast<unsigned int>(source->Height()), settings->Transforms()),
                found.shiftX, found.shiftY))
            return false;
        under = std::move(found);
    }
    return true;
}

// What lies below the foreground in `region`, which holds the working image's pixels from
// (left, top) on: the canvas (cleared) with the background drawn over it. `scratch` holds as many
// pixels.
template <class Clear>
int DrawBelow(HXImage8& region, int left, int top, const BackgroundUnder* under, const Clear& clear,
              std::uint8_t* scratch, const hvn::common::HXLookupTables& tables)
{
    clear(region);
    if (!under)
        return 0;
    HXImage8 placed(scratch, region.Width(), region.Height(), region.PixelChannelOrder());
    RunTransformPass(QTransform::fromTranslate(under->shiftX - left, under->shiftY - top), true, *under->source,
                     placed);
    HXImageCompositor below(region, 1.0, tables, HXDownsampleFactor0);
    if (const int result = below.AddLayer(placed, 1.0, kNormalBlend, kLayerComposite))
        return result;
    return below.Render();
}

// The working image holds the finished foreground; each band of it becomes the canvas (cleared),
// the background drawn over that and the foreground over both: the bytes of drawing them in that
// order, with a few rows of scratch a thread instead of an output-size image.
template <class Clear>
void DrawUnderForeground(HXImage8& working, const BackgroundUnder* under, double opacity, const Clear& clear,
                         const hvn::common::HXLookupTables& tables)
{
    constexpr int kRows = 8;
    const int width = working.Width();
    const auto order = working.PixelChannelOrder();
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const long long pixels = static_cast<long long>(width) * working.Height();
    std::vector<std::vector<std::uint8_t>> scratch(static_cast<std::size_t>(ParallelRowThreads(pixels)));
    std::atomic<int> failure{0};
    const auto check = [&](int result) {
        int none = 0;
        if (result != 0)
            failure.compare_exchange_strong(none, result);
        return result == 0;
    };
    ParallelRows(working.Height(), pixels, [&](int begin, int end, int worker) {
        std::vector<std::uint8_t>& buffer = scratch[static_cast<std::size_t>(worker)];
        if (buffer.empty())
            buffer.resize(rowBytes * kRows * 2);
        for (int top = begin; top < end && failure.load() == 0; top += kRows) {
            const int rows = std::min(kRows, end - top);
            HXImage8 band(buffer.data(), width, rows, order);
            if (!check(DrawBelow(band, 0, top, under, clear, buffer.data() + rowBytes * kRows, tables)))
                return;
            std::uint8_t* rowsOfWorking = working.Buffer() + static_cast<std::size_t>(top) * rowBytes;
            HXImage8 foreground(rowsOfWorking, width, rows, order);
            HXImageCompositor above(band, 1.0, tables, HXDownsampleFactor0);
            if (!check(above.AddLayer(foreground, opacity, kNormalBlend, kForegroundComposite)) ||
                !check(above.Render()))
                return;
            std::memcpy(rowsOfWorking, buffer.data(), rowBytes * static_cast<std::size_t>(rows));
        }
    });
    CheckRender(failure.load());
}

// The light wrap of a foreground drawn first, written into its colours in the working image; what
// lies below is drawn for each region the engine asks for, into scratch of the region's size.
// DrawUnderForeground then draws it under the foreground.
template <class Clear>
void WrapLightIntoForeground(HXImage8& working, const BackgroundUnder* under, const Clear& clear, int blur,
                             hvn::image::HXBlendMode mode, const hvn::common::HXLookupTables& tables)
{
    const hvn::image::HXRegionBelow below = [&](int left, int top, HXImage8& region) {
        try {
            const auto placed = std::make_unique_for_overwrite<std::uint8_t[]>(region.BufferByteSize());
            return DrawBelow(region, left, top, under, clear, placed.get(), tables);
        } catch (const std::bad_alloc&) {
            return static_cast<int>(hvn::image::HXResultOutOfMemory);
        }
    };
    CheckRender(HXImageCompositor::RenderLightSpillInto(working, below, blur, mode, HXDownsampleFactor0));
}

} // namespace

LMerr RenderProcessor::RenderExportImage(const QUuid& foregroundId, QImage& image)
{
    Impl& d = *m_impl;
    d.exportStages.clear();
    // The time since the last lap goes to the named stage.
    auto lapStart = std::chrono::steady_clock::now();
    const auto lap = [&](const char* stage) {
        const auto now = std::chrono::steady_clock::now();
        const double ms = std::chrono::duration<double, std::milli>(now - lapStart).count();
        lapStart = now;
        for (auto& entry : d.exportStages)
            if (entry.first == stage) {
                entry.second += ms;
                return;
            }
        d.exportStages.emplace_back(stage, ms);
    };
    try {
        if (!d.project)
            throw std::runtime_error("Render error");
        const std::shared_ptr<Project>& project = d.project;
        const Canvas& canvas = project->GetCanvas();
        const LayerManagerPtr manager = project->GetLayerManager();
        if (!manager)
            throw std::runtime_error("Render error");
        const std::shared_ptr<ImageLayerList> layers = manager->LayerList();
        const ForegroundImageLayerPtr foreground =
            foregroundId.isNull() ? nullptr : manager->GetForeground(foregroundId);
        const bool isCurrent = foregroundId == manager->CurrentForegroundId();

        ImagePtr photo;
        if (foreground && !foreground->IsOffline())
            photo = isCurrent ? d.SourceImages.value(foregroundId).value(HXDownsampleFactor0)
                              : d.SetLayerImage(ReadForegroundPhoto(*foreground), *foreground).value(HXDownsampleFactor0);
        lap("photo read");

        const QSize size = ExportSize(canvas, *manager, foreground);
        // An empty canvas has no image to give; reporting success with a null image would let
        // the caller write an empty file.
        if (size.width() < 1 || size.height() < 1)
            throw std::runtime_error("Render error");
        const unsigned int width = static_cast<unsigned int>(size.width());
        const unsigned int height = static_cast<unsigned int>(size.height());
        // A size read from a file can be anything; with its margin it must still be an int.
        if (size.width() > std::numeric_limits<int>::max() - 2 * kExportMargin ||
            size.height() > std::numeric_limits<int>::max() - 2 * kExportMargin)
            throw std::bad_alloc();
        const int fullWidth = size.width() + 2 * kExportMargin;
        const int fullHeight = size.height() + 2 * kExportMargin;

        const QList<QUuid> order = layers ? layers->CompositeOrder() : QList<QUuid>();

        // The usual foreground, moved by whole pixels within the canvas, is keyed straight into the
        // working image and the background drawn under it afterwards, band by band, its light wrap
        // too: neither takes an output-size image of its own. A shadow needs what lies below the
        // foreground before it is drawn, so it keeps the usual order.
        std::optional<BackgroundUnder> under;
        bool foregroundFirst = false;
        if (d.foregroundFirstExport && layers && photo && foreground && !foreground->IsOffline() &&
            manager->ForegroundLayerList()->IsEnabled()) {
            if (const ForegroundImageLayerSettingsPtr settings = manager->GetForegroundSettings(foregroundId)) {
                int shiftX = 0;
                int shiftY = 0;
                const bool inside = WholePixelsInside(
                    ExportLayerTransform(static_cast<unsigned int>(fullWidth), static_cast<unsigned int>(fullHeight),
                                         project, static_cast<unsigned int>(photo->Width()),
                                         static_cast<unsigned int>(photo->Height()), settings->Transforms()),
                    photo->Width(), photo->Height(), fullWidth, fullHeight, shiftX, shiftY);
                const auto shadow = FindItemOfType<ShadowCastFilterItem>(settings->Filters(), FilterItemTypeShadowCast);
                foregroundFirst = inside && !(shadow && shadow->IsEnabled()) &&
                                  BackgroundCanGoUnder(*manager, order, *layers, d.SourceImages, project, foregroundId,
                                                       fullWidth, fullHeight, under);
            }
        }

        QImage working(fullWidth, fullHeight, QImage::Format_ARGB32);
        if (working.isNull())
            throw std::bad_alloc();
        AdviseHugePages(working.bits(), static_cast<std::size_t>(working.sizeInBytes()));
        HXImage8 target(working.bits(), fullWidth, fullHeight, d.pixelOrder);
        std::uint8_t clearColor[4] = {0, 0, 0, 0};
        if (canvas.UseCanvasColor()) {
            const QColor color = canvas.CanvasColor();
            clearColor[0] = static_cast<std::uint8_t>(color.red());
            clearColor[1] = static_cast<std::uint8_t>(color.green());
            clearColor[2] = static_cast<std::uint8_t>(color.blue());
            clearColor[3] = 255;
        }
        const auto clear = [&](HXImage8& image) {
            ClearImage8(image, clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
        };
        // Keyed first, every pixel of the working image is written by the draw under it.
        if (!foregroundFirst)
            clear(target);
        lap("canvas cleared");

        HXImageCompositor compositor(target, 1.0, d.lookupTables, HXDownsampleFactor0);
        // Working images are made untouched: each is written whole by the pass that fills it.
        const auto newImage = [&](int imageWidth, int imageHeight) {
            ImagePtr made = d.NewImage8(imageWidth, imageHeight, false);
            AdviseHugePages(made->Buffer(), made->BufferByteSize());
            return made;
        };
        // A stage's finished output-size image is handed to the next stage that needs one instead
        // of being freed and made again: the memory in use stays the same and is touched once.
        std::vector<ImagePtr> spare;
        const auto outputImage = [&] {
            if (spare.empty())
                return newImage(fullWidth, fullHeight);
            ImagePtr reused = std::move(spare.back());
            spare.pop_back();
            return reused;
        };
        const auto release = [&](ImagePtr& done) {
            if (done && done.use_count() == 1)
                spare.push_back(std::move(done));
            done.reset();
        };
        // A background, image layer or overlay photo drawn into an output-size image by its placement.
        const auto placeLayer = [&](const ImageLayerSettings& settings, const HXImage8& source, HXImage8& placed) {
            RunTransformPass(ExportLayerTransform(static_cast<unsigned int>(fullWidth),
                                                  static_cast<unsigned int>(fullHeight), project,
                                                  static_cast<unsigned int>(source.Width()),
                                                  static_cast<unsigned int>(source.Height()), settings.Transforms()),
                             true, source, placed);
        };
        // Draws one finished layer at its place in the composite order; its image may go after.
        const auto drawLayer = [&](const HXImage8& layerImage, double opacity, hvn::image::HXCompositeType type) {
            compositor.ClearRenderQueue();
            CheckRender(compositor.AddLayer(layerImage, opacity, kNormalBlend, type));
            CheckRender(compositor.Render());
            compositor.ClearRenderQueue();
        };

        for (const QUuid& id : order) {
            if (layers->IsForegroundId(id)) {
                if (!foreground || foreground->IsOffline() || !manager->ForegroundLayerList()->IsEnabled())
                    continue;
                if (!photo)
                    throw MissingSource();
                const ForegroundImageLayerSettingsPtr settings = manager->GetForegroundSettings(foregroundId);
                if (!settings)
                    throw std::runtime_error("Render error");
                const KeyList& keys = settings->Keys();
                const MaskList& masks = settings->Masks();
                const bool hasMasks = masks.Size() > 0;
                compositor.ClearRenderQueue();
                const int photoWidth = photo->Width();
                const int photoHeight = photo->Height();
                const QTransform placement = ExportLayerTransform(
                    static_cast<unsigned int>(fullWidth), static_cast<unsigned int>(fullHeight), project,
                    static_cast<unsigned int>(photoWidth), static_cast<unsigned int>(photoHeight),
                    settings->Transforms());
                QPainterPath crop;
                if (hasMasks)
                    crop = BuildCropPath(keys, static_cast<unsigned int>(photoWidth),
                                         static_cast<unsigned int>(photoHeight), placement);

                // Key. A photo its placement only moves by whole pixels, within the output, is keyed
                // into the front of the output-size image and moved into place there: the keyed
                // photo takes no image of its own.
                int shiftX = 0;
                int shiftY = 0;
                const bool placedInPlace =
                    WholePixelsInside(placement, photoWidth, photoHeight, fullWidth, fullHeight, shiftX, shiftY);
                ImagePtr placed = foregroundFirst ? std::make_shared<HXImage8>(target.Buffer(), fullWidth, fullHeight,
                                                                               target.PixelChannelOrder())
                                  : placedInPlace ? outputImage()
                                                  : nullptr;
                ImagePtr keyed = placed ? std::make_shared<HXImage8>(placed->Buffer(), photoWidth, photoHeight,
                                                                     placed->PixelChannelOrder())
                                        : newImage(photoWidth, photoHeight);
                if (const LMerr result = RunKeyerPass(keys, d.lookupTables, HXDownsampleFactor0, photo, keyed, 1.0))
                    return result;
                if (!isCurrent)
                    photo.reset();
                // Memory the allocator keeps from freed blocks (earlier renders and exports, what
                // the key's scratch left behind growing by doubling the first time a photo this
                // large is keyed) goes back before the rest of the export lays its images beside it.
                hvn::common::HXSystem::ReturnFreedMemory();
                lap("foreground key");

                // The shadow goes onto the target at once, beneath the foreground.
                if (const auto shadow = FindItemOfType<ShadowCastFilterItem>(settings->Filters(),
                                                                             FilterItemTypeShadowCast);
                    shadow && shadow->IsEnabled()) {
                    ImagePtr source = newImage(photoWidth, photoHeight);
                    CopyImage8(true, *keyed, *source);
                    if (hasMasks)
                        RenderCanvasMasks(masks, *source, d.lookupTables, QTransform(),
                                          BuildCropPath(keys, static_cast<unsigned int>(photoWidth),
                                                        static_cast<unsigned int>(photoHeight), QTransform()),
                                          HXDownsampleFactor0);
                    RunShadowCastPass(*shadow, *settings, *source, target, project, d.lookupTables,
                                      HXDownsampleFactor0, true);
                    lap("foreground shadow");
                }

                // Placement, spill suppression and masks. The keyed photo has no reader after its
                // placement.
                if (placed) {
                    PlaceInPlace8(placed->Buffer(), photoWidth, photoHeight, fullWidth, fullHeight, shiftX, shiftY);
                } else {
                    placed = outputImage();
                    RunTransformPass(placement, true, *keyed, *placed);
                }
                keyed.reset();
                lap("foreground placement");
                const auto spill = FindItemOfType<SpillSuppressionKeyItem>(keys, KeyItemTypeSpillSuppression);
                const int applyMethod = spill ? static_cast<int>(spill->ApplyMethod()) : 0;
                if (applyMethod == 0) {
                    // Masked-off parts keep their colours as keyed: a copy from before the spill
                    // suppression, cut by the masks, goes back over the result.
                    ImagePtr unsuppressed;
                    if (hasMasks) {
                        unsuppressed = outputImage();
                        CopyImage8(true, *placed, *unsuppressed);
                    }
                    RunSpillSuppressionPass(keys, *foreground, d.lookupTables, *placed);
                    if (unsuppressed) {
                        HXImageProcessor clear(*unsuppressed, *unsuppressed, d.lookupTables, HXDownsampleFactor0);
                        clear.SetOpacity(0.0);
                        clear.Render();
                        RenderExportMasks(masks, *unsuppressed, d.lookupTables, placement, crop);
                        HXImageCompositor restore(*placed, 1.0, d.lookupTables, HXDownsampleFactor0);
                        restore.AddLayer(*unsuppressed, 1.0, kNormalBlend, kForegroundComposite);
                        restore.Render();
                        release(unsuppressed);
                    }
                } else if (applyMethod == 1) {
                    RunSpillSuppressionPass(keys, *foreground, d.lookupTables, *placed);
                }
                lap("foreground spill suppression");

                // Filters, in place (no copy when there are none), then the masks on the finished
                // foreground.
                if (const LMerr result =
                        RunFilterPass(settings->Filters(), d.lookupTables, HXDownsampleFactor0, placed, placed, 1.0))
                    return result;
                ImagePtr filtered = std::move(placed);
                lap("foreground filters");
                if (hasMasks) {
                    RenderExportMasks(masks, *filtered, d.lookupTables, placement, crop);
                    lap("foreground masks");
                }

                double transparency = 0.0;
                if (const auto item = FindItemOfType<TransparencyFilterItem>(settings->Filters(),
                                                                             FilterItemTypeTransparency);
                    item && IsActiveAndEnabled(*item))
                    transparency = item->Transparency();
                if (WrapsLight(canvas, *manager, keys)) {
                    const auto lightSpill = FindItemOfType<LightSpillKeyItem>(keys, KeyItemTypeLightSpill);
                    const int blur = drawable::TruncateToInt(lightSpill->Blur());
                    if (foregroundFirst) {
                        WrapLightIntoForeground(target, under ? &*under : nullptr, clear, blur,
                                                lightSpill->BlendMode(), d.lookupTables);
                        DrawUnderForeground(target, under ? &*under : nullptr, 1.0 - transparency, clear,
                                            d.lookupTables);
                        filtered.reset();
                        lap("foreground light wrap and background draw");
                    } else {
                        compositor.ClearRenderQueue();
                        CheckRender(compositor.AddLightSpillLayer(*filtered, blur, 1.0 - transparency,
                                                                  lightSpill->BlendMode(), HXDownsampleFactor0));
                        CheckRender(compositor.Render());
                        compositor.ClearRenderQueue();
                        lap("foreground light wrap and draw");
                    }
                } else if (foregroundFirst) {
                    DrawUnderForeground(target, under ? &*under : nullptr, 1.0 - transparency, clear, d.lookupTables);
                    filtered.reset();
                    lap("foreground and background draw");
                } else {
                    drawLayer(*filtered, 1.0 - transparency, kForegroundComposite);
                    lap("foreground draw");
                }
                release(filtered);
                continue;
            }

            const ImageLayerPtr layer = manager->GetLayer(id);
            if (!layer || !IsLayerVisible(*layer))
                continue;
            if (layer->Type() == LayerTypeBackground) {
                // Drawn under the foreground, after it.
                if (foregroundFirst)
                    continue;
                const ImageLayerSettingsPtr settings = SettingsFor(*manager, id, foregroundId);
                const ImagePtr source = CachedSource(d.SourceImages, id);
                ImagePtr placed = outputImage();
                placeLayer(*settings, *source, *placed);
                lap("background placement");
                if (const LMerr result =
                        RunFilterPass(settings->Filters(), d.lookupTables, HXDownsampleFactor0, placed, placed, 1.0))
                    return result;
                ImagePtr filtered = std::move(placed);
                lap("background filters");
                drawLayer(*filtered, 1.0, kLayerComposite);
                release(filtered);
                lap("background draw");
                const auto depth = FindItemOfType<BackgroundDepthOfFieldFilterItem>(
                    settings->Filters(), FilterItemTypeBackgroundDepthOfField);
                RunDepthOfFieldPass(depth.get(), target, width, height, project, 1.0,
                                    HXRect(HXPoint2(kExportMargin, kExportMargin),
                                           HXPoint2(size.width() + kExportMargin, size.height() + kExportMargin)),
                                    d.lookupTables, HXDownsampleFactor0, true);
                lap("background depth of field");
            } else if (layer->Type() == LayerTypeImage) {
                const ImageLayerSettingsPtr settings = SettingsFor(*manager, id, foregroundId);
                const ImagePtr source = CachedSource(d.SourceImages, id);
                ImagePtr placed = outputImage();
                FitLayerForExport(*manager, *layer, settings, foregroundId, width, height);
                placeLayer(*settings, *source, *placed);
                drawLayer(*placed, 1.0, kLayerComposite);
                release(placed);
                lap("image layers");
            }
        }

        // The composite effects act on the whole canvas, with or without a foreground.
        if (const ForegroundImageLayerSettingsPtr settings = manager->GetForegroundSettings(foregroundId))
            RunCompositeEffects(project, target, width, height, settings->Compositors(), d.lookupTables,
                                HXDownsampleFactor0,
                                QRect(kExportMargin, kExportMargin, size.width(), size.height()),
                                1.0, true);
        lap("composite effects");

        const ImageLayerPtr overlay = manager->GetOverlay();
        if (overlay && IsLayerVisible(*overlay)) {
            compositor.ClearRenderQueue();
            const ImageLayerSettingsPtr settings = SettingsFor(*manager, overlay->Id(), foregroundId);
            const ImagePtr source = CachedSource(d.SourceImages, overlay->Id());
            ImagePtr placed = outputImage();
            spare.clear();
            FitOverlayForExport(*manager, *overlay, settings, foregroundId, width, height);
            placeLayer(*settings, *source, *placed);
            lap("overlay placement");
            drawLayer(*placed, 1.0, kLayerComposite);
            lap("overlay draw");
        }

        DrawTextItems(foregroundId, working, project);
        lap("text");

        image = CanvasPart(std::move(working), size.width(), size.height());
        lap("canvas taken out of the margin");
        return LMerrSuccess;
    } catch (const MissingSource&) {
        return LMerrRenderFailed;
    } catch (...) {
        return ExceptionToErrorCode(std::current_exception()) == kErrorOutOfMemory ? LMerrRenderOutOfMemory
                                                                                   : LMerrExportRender;
    }
}

} // namespace lumo::app
