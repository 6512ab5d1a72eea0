/*
 * Renders the current foreground's export picture and can lay it out as a folded card. It stamps
 * the picture with a resolution and writes it through a QSaveFile, turning each failure into a
 * reason the caller can show. ExportCurrentForeground wraps ExportRenderedImage between the
 * processor's cache release and restore and the application's exporting flag, then redraws the
 * canvas. Printing reuses DotsPerMetre, CardTransform and IsCardLayout.
 */
#include "Shell/ExportImage.h"

#include "Shell/Application.h"
#include "Shell/FailureReasons.h"
#include "Shell/LumoDocument.h"
#include "Shell/OverrideCursor.h"

#include "Canvas.h"
#include "ForegroundImageLayer.h"
#include "JpegWriting.h"
#include "LayerManager.h"
#include "Project.h"
#include "RenderProcessor.h"
#include "TransformationFunctions.h"

#include <QImageWriter>
#include <QSaveFile>

#include <cmath>
#include <new>

namespace lumo::ui {

int DotsPerMetre(double dpi)
{
    // The negated comparison also sends NaN to 0, and isfinite catches infinities, so the
    // conversion below only sees positive finite values.
    if (!(dpi > 0.0) || !std::isfinite(dpi))
        return 0;
    // There are 39.3700787 inches to a metre, and adding 0.5 before truncation rounds to the
    // nearest integer: 96 dpi gives 3779.53 + 0.5, so 3780.
    return static_cast<int>(dpi * 39.3700787 + 0.5);
}

QTransform CardTransform(const app::Canvas& canvas, const QSize& rendered)
{
    const double W = canvas.ActualWidth();
    const double H = canvas.ActualHeight();
    // QTransform applies the last call first to a point: the image is centred on the origin,
    // rotated, moved to the sheet's centre, then shifted a quarter. For a landscape 1000x600 sheet
    // and a 600x500 render, the image's centre (300, 250) ends at (750, 300), the middle of the
    // right half.
    QTransform transform;
    double angle = -90.0;
    if (canvas.Orientation() == app::CanvasOrientationPortrait) {
        // A portrait sheet shifts the image down by a quarter of H and turns it +90 degrees; a
        // landscape one shifts it right by a quarter of W and turns it -90.
        transform.translate(0.0, H * 0.25);
        angle = 90.0;
    } else {
        transform.translate(W * 0.25, 0.0);
    }
    transform.translate(W * 0.5, H * 0.5);
    transform.rotate(angle);
    transform.translate(rendered.width() * -0.5, rendered.height() * -0.5);
    return transform;
}

QSize ExportDotsPerMetre(const app::Project& project, const QUuid& foregroundId)
{
    // Starts from the canvas's resolution, which the layer the canvas is sized from may replace on
    // each axis.
    const app::Canvas& canvas = project.GetCanvas();
    const int fromCanvas = DotsPerMetre(canvas.DPI());
    QSize result(fromCanvas, fromCanvas);
    const app::LayerManagerPtr layers = project.GetLayerManager();
    // Without a layer manager no layer can override, so the canvas's value stands on both axes.
    if (!layers)
        return result;
    // A null foreground id names no layer, so a foreground-sized canvas then keeps the canvas's
    // value. The background only counts when it reports itself valid.
    if (canvas.DimensionType() == app::CanvasDimensionForeground && !foregroundId.isNull()) {
        if (const auto foreground = layers->GetForeground(foregroundId))
            result = QSize(DotsPerMetre(foreground->DpiX()), DotsPerMetre(foreground->DpiY()));
    } else if (canvas.DimensionType() == app::CanvasDimensionBackground) {
        if (const auto background = layers->GetBackground(); background && background->IsValid())
            result = QSize(DotsPerMetre(background->DpiX()), DotsPerMetre(background->DpiY()));
    }
    // A layer without a resolution keeps the canvas's rather than writing 0.
    if (result.width() <= 0)
        result.setWidth(fromCanvas);
    if (result.height() <= 0)
        result.setHeight(fromCanvas);
    return result;
}

bool IsCardLayout(const app::Canvas& canvas, bool customToo)
{
    // Both tests are needed: a canvas marked to print as a card but sized another way is not laid
    // out as one. Printing passes customToo false, so only a preset sheet counts there.
    return canvas.PrintAsCard() && (canvas.DimensionType() == app::CanvasDimensionPreset ||
                                    (customToo && canvas.DimensionType() == app::CanvasDimensionCustom));
}

namespace {

QString NoMemoryToRender()
{
    return QObject::tr("there is not enough memory to render the picture");
}

// What the device said of its last failure; empty when it failed no operation.
QString DeviceFailure(const QFileDevice& file)
{
    return file.error() != QFileDevice::NoError ? file.errorString() : QString();
}

} // namespace

bool ExportRenderedImage(const QUuid& foregroundId, const QString& path, const QString& format, int quality,
                         QString* reason)
{
    // Writes the reason only when the caller asked for one, and always yields false, so each
    // failure path is a single return.
    const auto fail = [reason](const QString& why) {
        if (reason != nullptr)
            *reason = why;
        return false;
    };
    Application* app = Application::Instance();
    const app::ProjectPtr project = app != nullptr ? app->GetDocument()->GetProject() : nullptr;
    const auto processor = app != nullptr ? app->GetRenderProcessor() : nullptr;
    // These early exits set an empty reason, since nothing specific is known to tell the user.
    if (!project || !processor || path.isEmpty())
        return fail(QString());
    const WaitCursor busy;
    app->FinishPhotoDecodes();
    QImage image;
    // Both a failure code and a null image count as failure. The two out-of-memory codes get the
    // memory message; any other code gets the general one.
    if (const app::LMerr code = processor->RenderExportImage(foregroundId, image);
        code != app::LMerrSuccess || image.isNull())
        return fail(code == app::LMerrRenderOutOfMemory || code == app::LMerrOutOfMemory
                        ? NoMemoryToRender()
                        : QObject::tr("the picture could not be rendered"));
    const QSize dotsPerMetre = ExportDotsPerMetre(*project, foregroundId);

    const app::Canvas& canvas = project->GetCanvas();
    // With a zero-sized canvas the card step is skipped and the plain render is written.
    if (IsCardLayout(canvas, true) && canvas.ActualWidth() > 0 && canvas.ActualHeight() > 0) {
        QImage card(static_cast<int>(canvas.ActualWidth()), static_cast<int>(canvas.ActualHeight()),
                    QImage::Format_ARGB32);
        if (card.isNull())
            return fail(NoMemoryToRender());
        // Filled with 0, fully transparent, so the sheet outside the turned image stays clear in
        // formats with alpha and goes white for JPEG.
        card.fill(0);
        app::helper::TransformImage(image, card, CardTransform(canvas, image.size()), true);
        image = std::move(card);
    }
    // Upper case is used for matching "JPEG" and "JPG"; the writer below gets the lower-case name.
    const QByteArray name = format.toUpper().toLatin1();
    // Set after the card step, so whichever image is written carries the resolution.
    image.setDotsPerMeterX(dotsPerMetre.width());
    image.setDotsPerMeterY(dotsPerMetre.height());

    // What stands in the file's way explains any step that failed; else the device's own words.
    const auto failWriting = [&](const QString& deviceFailure) {
        const QString obstacle = WriteFailureReason(path);
        return fail(obstacle.isEmpty() ? deviceFailure : obstacle);
    };
    // Written beside the target and renamed over it only once whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failWriting(DeviceFailure(file));
    bool written = false;
    QString writerFailure;
    // For JPEG writerFailure stays empty, so its reason can come only from the device or the file
    // system.
    if (name == "JPEG" || name == "JPG") {
        // JPEG has no transparency: the picture goes onto white as its rows are encoded.
        written = app::WriteJpegOntoWhite(image, file, quality);
    } else {
        QImageWriter writer(&file, name.toLower());
        writer.setQuality(quality);
        written = writer.write(image);
        writerFailure = writer.errorString();
    }
    if (!written) {
        // Read before cancelWriting, which records its own cancel error on the device and would
        // hide the real one.
        const QString deviceFailure = DeviceFailure(file);
        file.cancelWriting();
        // The device's error wins over the writer's text, because a failed write underneath
        // explains the writer's failure.
        return failWriting(deviceFailure.isEmpty() ? writerFailure : deviceFailure);
    }
    // The device buffers, and commit does not look whether the last of it reached the disk: it is
    // flushed here. A short write fails a flush without the system's reason; the next one writes
    // the rest, or fails with it.
    if (!file.flush() && !file.flush()) {
        const QString deviceFailure = DeviceFailure(file);
        file.cancelWriting();
        return failWriting(deviceFailure);
    }
    // Short-circuit: failWriting runs only when commit fails to put the temporary file in place of
    // path.
    return file.commit() || failWriting(DeviceFailure(file));
}

bool ExportCurrentForeground(const QString& path, const QString& format, int quality, QString* reason)
{
    Application* app = Application::Instance();
    const app::ProjectPtr project = app != nullptr ? app->GetDocument()->GetProject() : nullptr;
    const auto processor = app != nullptr ? app->GetRenderProcessor() : nullptr;
    if (!project || !processor)
        return false;
    const QUuid foreground = project->GetLayerManager()->CurrentForegroundId();
    {
        const WaitCursor busy;
        app->FinishPhotoDecodes();
    }
    // The exporting flag brackets only the render and is cleared before the caches come back,
    // whether or not the export succeeded.
    app->SetExporting(true);
    processor->RemoveCacheBeforeExport();
    const bool written = ExportRenderedImage(foreground, path, format, quality, reason);
    app->SetExporting(false);
    // A failed restore is treated as running out of memory. The export's own result is still
    // returned, and no redraw is attempted.
    if (processor->RestoreCacheAfterExport() != app::LMerrSuccess) {
        app->PostFatalError(std::make_exception_ptr(std::bad_alloc()));
        return written;
    }
    // The restore left every cache stale; the preview's composites go too, then one full redraw.
    app->RefreshCanvas(hvn::image::HXDownsampleFactor3);
    return written;
}

} // namespace lumo::ui
