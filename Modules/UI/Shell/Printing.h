#pragma once

// The finished picture on paper: the page image of a print and its fit on a sheet, the temporary
// print files, the hand-over to the print service and the printer probe. Application::PrintImage,
// the print command's road from render to print service, is defined with them (Printing.cpp).

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QPrinter;

namespace lumo::app {
class Canvas;
} // namespace lumo::app

namespace lumo::ui {

// The opaque page image of a print: the rendered image on white, laid out as a card when the
// canvas is a preset card.
QImage PrintPageImage(const QImage& rendered, const app::Canvas& canvas);

// Where a print of `printSize` device pixels goes on a sheet (viewport) of `sheet`: kept at its size
// at the corner, or, when within 5 % of the sheet, scaled from `base` to cover it, centred.
QRect PrintPlacement(const QSize& printSize, const QSize& base, const QSize& sheet);

// Paints a page image of a print at `dpi` onto the printer's whole sheet: at its true size inside
// the margins, or covering the sheet when within 5 % of it. False when nothing could be painted
// (no painter on the printer, an empty image or a resolution of 0 or less).
bool PaintPageOnPrinter(QPrinter& printer, const QImage& page, double dpi);

// A fresh path for a temporary file with the suffix (".png"), in the folder "Lumora" of the
// system's temporary folder, which is made when missing.
QString MakeTempFilePath(const QString& suffix);
// The folder followed by "/Lumora/".
QString AppendProductFolder(const QString& folder);

// Hands a page image file (its resolution stored in it) to the print service: Qt's print dialog
// on the application's printer, then the page painted as the preview shows it. True when the
// image reached the print service or the user cancelled the dialog; false when it could not be
// read or painted.
bool PrintFileWithPhotoPrinting(const QString& path);

// Whether any printer is installed.
bool HasPrinters();
// Replaces the answer of HasPrinters (tests on machines without printers); an empty function
// goes back to the installed printers.
void SetPrinterProbeForTesting(std::function<bool()> probe);

} // namespace lumo::ui
