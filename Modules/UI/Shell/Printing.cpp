/*
 * Prints the current foreground. Application::PrintImage renders it with the screen caches
 * released, builds an opaque page with PrintPageImage and saves it as a temporary PNG carrying the
 * canvas resolution. PrintFileWithPhotoPrinting then reads it back, runs the print dialog and
 * paints it through PaintPageOnPrinter and PrintPlacement. The resolution travels only inside the
 * PNG, so its dots per metre set the printed size. HasPrinters answers through a replaceable probe
 * held in a function-local static.
 */
#include "Shell/Printing.h"

#include "Shell/Application.h"
#include "Shell/ExportImage.h"
#include "Shell/LumoDocument.h"
#include "Shell/OverrideCursor.h"
#include "Shell/ProjectFileUse.h"

#include "Canvas.h"
#include "LayerManager.h"
#include "Project.h"
#include "RenderProcessor.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTemporaryFile>

#include <cmath>
#include <new>

namespace lumo::ui {

bool Application::PrintImage()
{
    const app::ProjectPtr project = GetDocument()->GetProject();
    const auto processor = GetRenderProcessor();
    if (!project || !processor)
        return false;
    const QUuid foreground = project->GetLayerManager()->CurrentForegroundId();
    // A foreground id that names no layer stops here, before any cache is released.
    if (!project->GetLayerManager()->GetForeground(foreground))
        return false;
    const app::Canvas& canvas = project->GetCanvas();
    QString path;
    bool restored = true;
    {
        // Everything from the render to the restore sits in one wait-cursor scope, so the cursor
        // is back before the print dialog opens.
        const WaitCursor busy;
        FinishPhotoDecodes();
        SetExporting(true);
        processor->RemoveCacheBeforeExport();
        QImage rendered;
        // A canvas resolution of 0 or less skips the page, since a file with 0 dots per metre is
        // refused when read back for printing.
        if (processor->RenderExportImage(foreground, rendered) == app::LMerrSuccess && canvas.DPI() > 0) {
            QImage page = PrintPageImage(rendered, canvas);
            // The render is released once the page holds its copy, so both are not kept while the
            // PNG is encoded.
            rendered = QImage();
            page.setDotsPerMeterX(DotsPerMetre(canvas.DPI()));
            page.setDotsPerMeterY(DotsPerMetre(canvas.DPI()));
            const QString candidate = MakeTempFilePath(QStringLiteral(".png"));
            if (!page.isNull() && page.save(candidate, "PNG")) {
                path = candidate;
                GetDocument()->AddTemporaryFile(path);
            } else {
                // A failed save may leave a partial file, which is removed so only a finished page
                // is registered with the document.
                QFile::remove(candidate);
            }
        }
        SetExporting(false);
        // The restore runs whatever the render did. Its result is acted on after the cursor is
        // gone.
        restored = processor->RestoreCacheAfterExport() == app::LMerrSuccess;
    }
    if (!restored) {
        if (!path.isEmpty())
            QFile::remove(path);
        PostFatalError(std::make_exception_ptr(std::bad_alloc()));
        return false;
    }
    if (path.isEmpty())
        return false;
    // The print service has the page once the dialog and the painting are over: the file goes at
    // once rather than waiting for the next print.
    const bool handed = PrintFileWithPhotoPrinting(path);
    QFile::remove(path);
    return handed;
}

QImage PrintPageImage(const QImage& rendered, const app::Canvas& canvas)
{
    if (rendered.isNull())
        return QImage();
    // Here the card layout counts preset sheets only. The page then takes the canvas's actual
    // size, and the render is drawn through CardTransform.
    const bool card = IsCardLayout(canvas, false) && canvas.ActualWidth() > 0 && canvas.ActualHeight() > 0;
    const QSize size = card ? QSize(static_cast<int>(canvas.ActualWidth()), static_cast<int>(canvas.ActualHeight()))
                            : rendered.size();
    QImage page(size, QImage::Format_RGB32);
    if (page.isNull())
        return page;
    // The RGB32 page is filled white first, so the card's empty half and any transparency in the
    // render print as white.
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    if (card)
        painter.setTransform(CardTransform(canvas, rendered.size()));
    painter.drawImage(0, 0, rendered);
    return page;
}

QRect PrintPlacement(const QSize& printSize, const QSize& base, const QSize& sheet)
{
    // For example, a 1000x1400 sheet has margins of 50 and 70. A 980x1300 print is narrower than
    // the sheet but wider than 950, so it fills: a base of 700x930 scales to 1053x1400 and is
    // placed at x = -26, cropping the sides.
    const int marginW = qRound(sheet.width() * 0.05);
    const int marginH = qRound(sheet.height() * 0.05);
    bool fill;
    // A print at least as large as the sheet on both sides fills only when one side is less than 5
    // % larger. Anything larger stays at its own size from the corner.
    if (printSize.width() < sheet.width() || printSize.height() < sheet.height())
        fill = printSize.width() > sheet.width() - marginW || printSize.height() > sheet.height() - marginH;
    else
        fill = printSize.width() < sheet.width() + marginW || printSize.height() < sheet.height() + marginH;
    if (!fill)
        return QRect(QPoint(0, 0), printSize);
    const QSize filled = base.scaled(sheet, Qt::KeepAspectRatioByExpanding);
    return QRect(QPoint(static_cast<int>((sheet.width() - filled.width()) * 0.5),
                        static_cast<int>((sheet.height() - filled.height()) * 0.5)),
                 filled);
}

bool PaintPageOnPrinter(QPrinter& printer, const QImage& page, double dpi)
{
    if (page.isNull() || !(dpi > 0.0) || !std::isfinite(dpi))
        return false;
    // With a full page the viewport is the whole paper, so the margins are added back by hand when
    // the viewport is placed.
    printer.setFullPage(true);
    const QMargins margins = printer.pageLayout().marginsPixels(printer.resolution());
    // Device pixels of the printer per image pixel, in floating point.
    const double scale = printer.resolution() / dpi;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    painter.setRenderHints(QPainter::SmoothPixmapTransform | QPainter::Antialiasing);
    const QRect sheet = painter.viewport();
    const QSize printSize(qRound(page.width() * scale), qRound(page.height() * scale));
    const QRect place = PrintPlacement(printSize, page.size(), sheet.size());
    painter.setViewport(QRect(QPoint(place.x() + margins.left(), place.y() + margins.top()), place.size()));
    // The window is the image's own rectangle, so drawing at 0,0 stretches the image over the
    // placed viewport.
    painter.setWindow(page.rect());
    painter.drawImage(0, 0, page);
    return painter.end();
}

QString AppendProductFolder(const QString& folder)
{
    return folder + QStringLiteral("/Lumora/");
}

QString MakeTempFilePath(const QString& suffix)
{
    QString name;
    {
        // The temporary file is opened only to get a unique name from its pattern, and it is
        // removed when this scope ends. That name, with the suffix, is then used in the Lumora
        // subfolder.
        QTemporaryFile file(QDir::temp().absoluteFilePath(QStringLiteral("lumoXXXXXXXX")));
        if (file.open())
            name = QFileInfo(file.fileName()).fileName();
    }
    QDir::temp().mkpath(QStringLiteral("Lumora"));
    return QDir::toNativeSeparators(AppendProductFolder(QDir::temp().absolutePath()) + name + suffix);
}

bool PrintFileWithPhotoPrinting(const QString& path)
{
    QImageReader reader(path);
    const QImage page = reader.read();
    if (page.isNull() || page.dotsPerMeterX() <= 0)
        return false;
    Application* app = Application::Instance();
    if (app == nullptr)
        return false;
    QPrinter& printer = app->GetPrinter();
    QWidget* parent = QApplication::activeWindow();
    // Printing to a file the project is built from is refused, and the dialog offered again.
    do {
        // Cancelling the dialog counts as success: nothing failed, so the caller reports no error.
        if (!app->Dialogs().Print(printer, parent))
            return true;
    } while (RefuseOverwritingProjectFile(parent, printer.outputFileName()));
    // Only the horizontal dots per metre give the resolution; the vertical value is not read.
    return PaintPageOnPrinter(printer, page, page.dotsPerMeterX() / 39.3700787);
}

namespace {

std::function<bool()>& PrinterProbe()
{
    // Empty until a test installs a probe; an empty function makes HasPrinters ask Qt for the
    // installed printers.
    static std::function<bool()> probe;
    return probe;
}

} // namespace

bool HasPrinters()
{
    if (PrinterProbe())
        return PrinterProbe()();
    return !QPrinterInfo::availablePrinterNames().isEmpty();
}

void SetPrinterProbeForTesting(std::function<bool()> probe)
{
    PrinterProbe() = std::move(probe);
}

} // namespace lumo::ui
