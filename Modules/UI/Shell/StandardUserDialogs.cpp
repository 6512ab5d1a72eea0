#include "Shell/StandardUserDialogs.h"

#include "Shell/Settings.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLocale>
#include <QMimeDatabase>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QIcon>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace lumo::ui {

namespace {

constexpr int kDataGuardingFontPoints = 10;

// Where the size a user left the file dialogs at is kept.
const QString kDialogStatesGroup = QStringLiteral("DialogStates");
const QString kFileDialogWidthKey = QStringLiteral("FileDialogWidth");
const QString kFileDialogHeightKey = QStringLiteral("FileDialogHeight");

// The file list's Size, Type and Date Modified columns (the file system model's order) with the
// widest texts they show for the program's files: sizes and times as the model writes them, in the
// system's locale, and the types of the images and projects the program opens.
struct FileColumn {
    int column;
    QStringList widestTexts;
};

std::vector<FileColumn> FileColumns()
{
    const QLocale locale = QLocale::system();
    QStringList sizes;
    for (int unit = 0; unit <= 4; ++unit)
        sizes.append(locale.formattedDataSize(static_cast<qint64>(1023.99 * std::pow(1024.0, unit))));
    QStringList types;
    const QMimeDatabase mimeTypes;
    for (const char* name : {"image/bmp", "image/jpeg", "image/png", "image/tiff", "application/xml"})
        types.append(mimeTypes.mimeTypeForName(QLatin1String(name)).comment());
    QStringList times;
    for (int month = 1; month <= 12; ++month)
        for (const int hour : {10, 22})
            times.append(locale.toString(QDateTime(QDate(2000, month, 28), QTime(hour, 58, 58)), QLocale::ShortFormat));
    return {{1, sizes}, {2, types}, {3, times}};
}

// Widens the columns that are narrower than their widest texts or their titles: Qt sizes them for
// shorter texts and cuts "615.23 KiB" to "615...KiB".
void WidenFileColumns(QFileDialog& dialog)
{
    auto* view = dialog.findChild<QTreeView*>();
    if (view == nullptr)
        return;
    // As the view's item delegate measures a text: the text and the style's margin on either side.
    const QFontMetricsF metrics(view->font());
    const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    QHeaderView* header = view->header();
    for (const FileColumn& column : FileColumns()) {
        int width = header->sectionSizeHint(column.column);
        for (const QString& text : column.widestTexts)
            width = std::max(width, static_cast<int>(std::ceil(metrics.horizontalAdvance(text))) + margins);
        if (width > header->sectionSize(column.column))
            header->resizeSection(column.column, width);
    }
}

QRect AvailableArea(const QWidget& widget)
{
    const QScreen* screen = widget.screen() != nullptr ? widget.screen() : QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->availableGeometry() : QRect(QPoint(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

// Qt's own file dialog that, at its first showing, grows as wide as its list's columns need
// (and a vertical scroll bar beside them), within the screen. Only then are its parts laid out.
class ColumnFittingFileDialog final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void FitColumnsWhenShown() { m_fitColumns = true; }

protected:
    void showEvent(QShowEvent* event) override
    {
        QFileDialog::showEvent(event);
        if (std::exchange(m_fitColumns, false))
            FitColumns();
    }

private:
    void FitColumns()
    {
        const auto* view = findChild<QTreeView*>();
        if (view == nullptr || !view->isVisible())
            return;
        const int scrollBar = view->verticalScrollBar()->isVisible()
                                  ? 0
                                  : view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
        const int missing = view->header()->length() + scrollBar - view->viewport()->width();
        const QRect available = AvailableArea(*this);
        const int grown = std::min(width() + missing, available.width()) - width();
        if (grown <= 0)
            return;
        // Grown on both sides, as it was placed over its parent, and kept on the screen.
        QRect area(x() - grown / 2, y(), width() + grown, height());
        area.moveLeft(std::clamp(area.left(), available.left(), available.right() + 1 - area.width()));
        setGeometry(area);
    }

    bool m_fitColumns = false;
};

// At the size the user left the file dialogs at, within the screen; else at Qt's size, grown to
// its columns when shown.
void SizeFileDialog(ColumnFittingFileDialog& dialog)
{
    WidenFileColumns(dialog);
    ProgramSettings settings;
    settings.beginGroup(kDialogStatesGroup);
    const auto width = ReadIntSetting(settings, kFileDialogWidthKey, 1, QWIDGETSIZE_MAX);
    const auto height = ReadIntSetting(settings, kFileDialogHeightKey, 1, QWIDGETSIZE_MAX);
    if (!width || !height) {
        dialog.FitColumnsWhenShown();
        return;
    }
    const QSize size = QSize(*width, *height).boundedTo(AvailableArea(dialog).size());
    dialog.resize(size.expandedTo(dialog.minimumSizeHint()));
}

void RememberFileDialogSize(const QFileDialog& dialog)
{
    WriteSettingInBackground(kDialogStatesGroup, kFileDialogWidthKey, dialog.width());
    WriteSettingInBackground(kDialogStatesGroup, kFileDialogHeightKey, dialog.height());
}

} // namespace

QString MessageBoxStyleSheet()
{
    QFile file(QStringLiteral(":CSS/MessageBox.css"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QMessageBox::StandardButton StandardUserDialogs::Message(const MessageRequest& request)
{
    QMessageBox box(request.icon, request.title, request.text, request.buttons, request.parent);
    if (request.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(request.defaultButton);
    for (auto it = request.buttonTexts.constBegin(); it != request.buttonTexts.constEnd(); ++it)
        if (QAbstractButton* button = box.button(it.key()))
            button->setText(it.value());
    if (request.guardsData) {
        box.setStyleSheet(MessageBoxStyleSheet());
        const QFont font(DefaultFontFamily, kDataGuardingFontPoints);
        box.setFont(font);
        for (QAbstractButton* button : box.buttons())
            button->setFont(font);
    }
    box.exec();
    return box.standardButton(box.clickedButton());
}

QStringList StandardUserDialogs::ChooseFiles(const FileRequest& request)
{
    ColumnFittingFileDialog dialog(request.parent, request.title, request.folder, request.filter);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    switch (request.mode) {
    case FileDialogMode::OpenFile:
        dialog.setFileMode(QFileDialog::ExistingFile);
        break;
    case FileDialogMode::OpenFiles:
        dialog.setFileMode(QFileDialog::ExistingFiles);
        break;
    case FileDialogMode::SaveFile:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(request.defaultSuffix);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
        break;
    case FileDialogMode::Folder:
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        break;
    }
    SizeFileDialog(dialog);
    const int result = dialog.exec();
    RememberFileDialogSize(dialog);
    if (result != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}

QColor StandardUserDialogs::ChooseColour(const ColourRequest& request)
{
    QColorDialog::ColorDialogOptions options = QColorDialog::DontUseNativeDialog;
    if (request.withAlpha)
        options |= QColorDialog::ShowAlphaChannel;
    return QColorDialog::getColor(request.initial, request.parent, request.title, options);
}

bool StandardUserDialogs::PageSetup(QPrinter& printer, QWidget* parent)
{
    QPageSetupDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

bool StandardUserDialogs::Print(QPrinter& printer, QWidget* parent)
{
    QPrintDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

bool StandardUserDialogs::PrintPreview(QPrinter& printer, QWidget* parent, const std::function<void(QPrinter*)>& paint)
{
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(QObject::tr("Print Preview"));
    dialog.setWindowFlags((dialog.windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::WindowMinMaxButtonsHint);
    if (parent != nullptr)
        dialog.resize(static_cast<int>(parent->width() * 0.75), static_cast<int>(parent->height() * 0.90));
    dialog.setWindowIcon(QIcon(QStringLiteral(":/Icons/LumoIcon.png")));
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&paint](QPrinter* target) {
        if (paint)
            paint(target);
    });
    return dialog.exec() == QDialog::Accepted;
}

void StandardUserDialogs::Exit(int code)
{
    QCoreApplication::exit(code);
}

} // namespace lumo::ui
