#pragma once

// The finished picture turned into a file: the export routine the export commands call, and the
// greeting-card layout and the resolution in dots per metre that printing shares with it.

#include <QImage>
#include <QSize>
#include <QString>
#include <QTransform>
#include <QUuid>

namespace lumo::app {
class Canvas;
class Project;
} // namespace lumo::app

namespace lumo::ui {

// Dots per metre of a resolution in dots per inch: the integer part of dpi x 39.3700787 + 0.5
// (300 gives 11811, 72 gives 2835); 0 for a resolution of 0 or less.
int DotsPerMetre(double dpi);

// Whether the canvas is laid out as a greeting card: printed as a card on a preset sheet, or, with
// customToo (the export), on a custom sheet as well.
bool IsCardLayout(const app::Canvas& canvas, bool customToo);

// The card layout: the rendered image (size rendered) centred, turned a quarter (clockwise for a
// portrait sheet, anticlockwise for a landscape one) and moved a quarter of the sheet onto the
// front half of the folded card of the canvas's actual size.
QTransform CardTransform(const app::Canvas& canvas, const QSize& rendered);

// The resolution an export is written with, in dots per metre on both axes: the canvas's, or the
// foreground's own (canvas sized from the foreground) or the background's (sized from it).
QSize ExportDotsPerMetre(const app::Project& project, const QUuid& foregroundId);

// Renders the foreground's export image and writes it to path in the format ("JPEG", "JPG",
// "PNG", "TIFF"...), at quality 0-100 (-1 the writer's default). JPEG is composited onto white;
// a card canvas (preset or custom) is laid out on its sheet. The file is written through a
// temporary file renamed over the path on success, so a failed export never harms an existing
// file. Under the wait cursor; reports nothing itself, but a failure's reason goes to reason when
// given (the render's, or the file's as far as it is known; empty when nothing tells it).
bool ExportRenderedImage(const QUuid& foregroundId, const QString& path, const QString& format, int quality,
                         QString* reason = nullptr);

// The whole export road around that routine: the exporting flag and the screen caches released
// and rebuilt around the render, the canvas redrawn after. Memory that cannot be had back for the
// screen goes to the fatal road. reason as for ExportRenderedImage.
bool ExportCurrentForeground(const QString& path, const QString& format, int quality, QString* reason = nullptr);

} // namespace lumo::ui
