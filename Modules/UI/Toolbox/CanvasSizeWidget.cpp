/*
 * Keeps the current project's canvas and the application's printer in step with a panel of canvas
 * controls: a size list (Custom, As foreground, As background, then the loaded presets),
 * orientation buttons, a resolution list, width and height boxes, a greeting-card switch and a
 * canvas colour. Each user change goes to a slot that writes the canvas and tests the resulting
 * sides with CheckCanvasSize; a refused change puts the control back to the last accepted entry,
 * kept in m_lastSizeIndex and m_lastResolutionIndex. UpdateFromModel runs the other way, setting
 * the controls from the canvas with their signals blocked. Slots called with update false stay
 * silent, so a reset emits SignalFocusCanvas only once.
 */
#include "Toolbox/CanvasSizeWidget.h"

#include "Controls/Buttons.h"
#include "Controls/ColorPickerWidget.h"
#include "Controls/Container.h"
#include "Controls/SmallWidgets.h"
#include "Shell/Application.h"
#include "Shell/InterfaceConstants.h"
#include "Shell/Limits.h"
#include "Shell/LumoDocument.h"

#include "Canvas.h"
#include "ForegroundImageLayer.h"
#include "ImageLayer.h"
#include "LayerManager.h"
#include "Project.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPrinter>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace lumo::ui {

namespace {

// The sheet used when the followed photograph is missing: 4 x 6 inches at 300 dpi.
constexpr int DefaultCanvasWidth = 1200;
constexpr int DefaultCanvasHeight = 1800;
constexpr int FallbackResolution = 300;
// Upper bound of the width and height boxes' validators; a typed pair is still tested as a whole
// by CheckCanvasSize.
constexpr int MaximumSide = 6500;

// May be null; every slot below returns early without a project.
app::ProjectPtr CurrentProject()
{
    return Application::Instance()->GetDocument()->GetProject();
}

// Printer changes go to the application as a setting tag and a function it applies to a QPrinter,
// never to a printer held here.
void ChangePrinterResolution(int dpi)
{
    Application::Instance()->ChangePrinter(Application::PrinterSetting::Resolution,
                                           [dpi](QPrinter& printer) { printer.setResolution(dpi); });
}

void ChangePrinterPageSize(QPageSize::PageSizeId id)
{
    Application::Instance()->ChangePrinter(Application::PrinterSetting::PageSize,
                                           [id](QPrinter& printer) { printer.setPageSize(QPageSize(id)); });
}

void ChangePrinterOrientation(bool portrait)
{
    Application::Instance()->ChangePrinter(Application::PrinterSetting::PageOrientation, [portrait](QPrinter& printer) {
        printer.setPageOrientation(portrait ? QPageLayout::Portrait : QPageLayout::Landscape);
    });
}

// E.g. 300 gives "300 dpi", with the unit translated.
QString DpiText(qint64 dpi)
{
    return QStringLiteral("%1 %2").arg(dpi).arg(CanvasSizeWidget::tr("dpi"));
}

} // namespace

CanvasSizeWidget::CanvasSizeWidget(QWidget* parent)
    : QWidget(parent)
{
    // Connect comes last: filling the combos moves their index from -1 to 0, and connected slots
    // would then already change the canvas.
    CreateWidgets();
    LayOut();
    Connect();
}

void CanvasSizeWidget::CreateWidgets()
{
    m_sizeComboBox = new ComboBox(this);
    m_portraitButton = new ButtonDefault(QIcon(QStringLiteral(":Icons/Portrait.png")), QString(), this);
    m_portraitButton->setToolTip(tr("Portrait"));
    m_landscapeButton = new ButtonDefault(QIcon(QStringLiteral(":Icons/Landscape.png")), QString(), this);
    m_landscapeButton->setToolTip(tr("Landscape"));
    for (ButtonDefault* button : {m_portraitButton, m_landscapeButton}) {
        button->setCheckable(true);
        // Auto-exclusive checkable buttons behave as a radio pair, so exactly one orientation is
        // checked.
        button->setAutoExclusive(true);
        button->setFixedWidth(38);
    }
    m_portraitButton->setChecked(true);
    m_resolutionComboBox = new ComboBox(this);
    m_widthEdit = new QLineEdit(this);
    m_heightEdit = new QLineEdit(this);
    for (QLineEdit* edit : {m_widthEdit, m_heightEdit}) {
        edit->setFixedHeight(25);
        edit->setContextMenuPolicy(Qt::NoContextMenu);
        // Each box gets its own validator, parented to the box; SlotCustomSizeChanged reads the
        // number back in this validator's locale.
        edit->setValidator(new QIntValidator(1, MaximumSide, edit));
    }
    m_greetingCardCheck = new CheckBox(tr("Make Greeting Card"), this);
    m_settingsContainer = new Container(tr("Canvas Settings"), ContainerFeatureReset, this);
    m_useColorCheck = new CheckBox(tr("Use Color"), this);
    m_colorPicker = new ColorPickerWidget(DefaultCanvasColor, this);
    m_colorContainer = new Container(tr("Canvas Color"), ContainerFeatureReset, this);
    m_resetButton = new ButtonDefault(QIcon(QStringLiteral(":/Icons/Reset.png")), tr("Reset"), this);

    // Loaded before the combos are filled, since both lists come from these options.
    m_options.Load();

    m_sizeComboBox->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    // These three fixed entries come before the presets; SlotUpdateSize tells them apart by index,
    // and a preset's entry is FirstPresetEntry plus its place in Sizes().
    m_sizeComboBox->addItems({tr("Custom"), tr("As foreground"), tr("As background")});
    for (const CanvasSizePreset& preset : m_options.Sizes()) {
        // A preset without description is labelled by its inches: 4 and 6 give "4 x 6 inch", the
        // text SlotResetCanvasSettings searches for.
        m_sizeComboBox->addItem(!preset.description.isEmpty()
                                    ? preset.description
                                    : QStringLiteral("%1 x %2 %3")
                                          .arg(QString::number(preset.width, 'g'), QString::number(preset.height, 'g'),
                                               tr("inch")));
    }
    // Every entry fits in the popup without scrolling.
    m_sizeComboBox->setMaxVisibleItems(FirstPresetEntry + int(m_options.Sizes().size()));
    m_resolutionComboBox->setSizePolicy(QSizePolicy::MinimumExpanding, QSizePolicy::Minimum);
    // Entries keep the order of Resolutions(), so ResolutionOfEntry can map an index straight
    // back.
    for (int resolution : m_options.Resolutions())
        m_resolutionComboBox->addItem(DpiText(resolution));
}

void CanvasSizeWidget::LayOut()
{
    auto* grid = new QGridLayout(m_settingsContainer->Body());
    grid->setContentsMargins(10, 10, 10, 10);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    QWidget* body = m_settingsContainer->Body();
    grid->addWidget(new ToolboxLabel(tr("Preset"), body), 0, 0);
    grid->addWidget(m_sizeComboBox, 0, 1);
    auto* orientationRow = new QHBoxLayout;
    orientationRow->setContentsMargins(0, 0, 0, 0);
    orientationRow->setSpacing(10);
    orientationRow->addWidget(m_portraitButton);
    orientationRow->addWidget(m_landscapeButton);
    orientationRow->addStretch();
    // The orientation buttons sit under the preset list in column 1, with no label of their own.
    grid->addLayout(orientationRow, 1, 1);
    grid->addWidget(new ToolboxLabel(tr("Resolution"), body), 2, 0);
    grid->addWidget(m_resolutionComboBox, 2, 1);
    grid->addWidget(new ToolboxLabel(tr("Width"), body), 3, 0);
    grid->addWidget(m_widthEdit, 3, 1);
    grid->addWidget(new ToolboxLabel(tr("Height"), body), 4, 0);
    grid->addWidget(m_heightEdit, 4, 1);
    grid->addWidget(m_greetingCardCheck, 5, 0, 1, 2, Qt::AlignLeft);

    auto* colorRow = new QHBoxLayout(m_colorContainer->Body());
    colorRow->setContentsMargins(10, 10, 10, 10);
    colorRow->setSpacing(0);
    colorRow->addWidget(m_useColorCheck);
    colorRow->addWidget(m_colorPicker);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    layout->addWidget(m_settingsContainer);
    layout->addWidget(m_colorContainer);
    layout->addWidget(m_resetButton, 0, Qt::AlignRight);
    layout->addStretch();
}

void CanvasSizeWidget::Connect()
{
    // The lambdas drop any extra signal arguments and leave each slot's update flag at its
    // default.
    connect(m_sizeComboBox, &QComboBox::currentIndexChanged, this, [this](int idx) { SlotUpdateSize(idx); });
    connect(m_portraitButton, &QPushButton::clicked, this, [this] { SlotUpdateOrientation(); });
    connect(m_landscapeButton, &QPushButton::clicked, this, [this] { SlotUpdateOrientation(); });
    connect(m_resolutionComboBox, &QComboBox::currentIndexChanged, this,
            [this](int idx) { SlotUpdateResolution(idx); });
    connect(m_widthEdit, &QLineEdit::editingFinished, this, [this] { SlotCustomSizeChanged(); });
    connect(m_heightEdit, &QLineEdit::editingFinished, this, [this] { SlotCustomSizeChanged(); });
    // The validator leaves 0, an empty box or a number above the limit "intermediate", and then
    // the box sends nothing: such text is seen here.
    m_widthEdit->installEventFilter(this);
    m_heightEdit->installEventFilter(this);
    connect(m_greetingCardCheck, &QCheckBox::clicked, this, [this] { SlotUpdateGreetingsCard(); });
    connect(m_settingsContainer, &Container::SignalReset, this, [this] { SlotResetCanvasSettings(); });
    connect(m_useColorCheck, &QCheckBox::clicked, this, [this] { SlotUpdateUseColor(); });
    connect(m_colorPicker, &ColorPickerWidget::ColorChanged, this, &CanvasSizeWidget::SlotCanvasColorChanged);
    connect(m_colorContainer, &Container::SignalReset, this, [this] { SlotResetCanvasColor(); });
    connect(m_resetButton, &QPushButton::clicked, this, &CanvasSizeWidget::SlotResetCanvasSection);
}

// Either refuses the size with a warning and changes nothing, or hands it to the application and
// writes it into both boxes; every size change in this widget passes through here.
bool CanvasSizeWidget::CheckCanvasSize(qint64 width, qint64 height)
{
    // Each side is bounded before the product, so the product cannot overflow either.
    const bool sound = width >= 1 && height >= 1 && width <= MaximumCanvasPixels && height <= MaximumCanvasPixels &&
                       width * height <= MaximumCanvasPixels;
    if (!sound) {
        WarnInvalidSize();
        return false;
    }
    Application::Instance()->SetCanvasDimensions(int(width), int(height));
    // Writes plain digits, so the boxes show the canvas's numbers even when the size came from a
    // preset or a photograph.
    m_widthEdit->setText(QString::number(width));
    m_heightEdit->setText(QString::number(height));
    return true;
}

void CanvasSizeWidget::WarnInvalidSize()
{
    Application::Instance()->Dialogs().Message(
        {.parent = this,
         .icon = QMessageBox::Warning,
         .text = tr("This is an invalid canvas size. Please select a different one.")});
}

bool CanvasSizeWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Only the two size boxes are judged, and only while their text fails the validator; anything
    // else passes on unchanged.
    QLineEdit* edit = watched == m_widthEdit ? m_widthEdit : watched == m_heightEdit ? m_heightEdit : nullptr;
    if (edit != nullptr && !edit->hasAcceptableInput()) {
        if (event->type() == QEvent::FocusOut) {
            // A menu opening over the box, or another window taken to copy a number from, leaves
            // the typing where it was; the box is judged when the user leaves it in this window.
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
                RefuseTypedSide(*edit, false);
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                RefuseTypedSide(*edit, true);
                // Consumed, so the box does not act on an Enter whose text was just replaced.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Restores the box from the canvas; a warning opens only for Enter on a non-empty box. Example:
// "0" and Enter puts back the canvas width, selects it and warns; an emptied box left by Tab is
// restored silently.
void CanvasSizeWidget::RefuseTypedSide(QLineEdit& edit, bool entered)
{
    const app::ProjectPtr project = CurrentProject();
    if (!project)
        return;
    const app::Canvas& canvas = project->GetCanvas();
    const bool typed = !edit.text().isEmpty();
    // Put back before the warning opens: its focus change then finds a sound box.
    edit.setText(QString::number(&edit == m_widthEdit ? canvas.ActualWidth() : canvas.ActualHeight()));
    if (entered && typed) {
        edit.selectAll();
        WarnInvalidSize();
    }
}

// An index outside the list, such as -1 for an empty combo, falls back to 300.
int CanvasSizeWidget::ResolutionOfEntry(int idx) const
{
    return m_options.Resolutions().value(idx, FallbackResolution);
}

// Presets are stored as inches; the orientation alone decides which side is the longer. Example: 4
// x 6 inches at 300 dpi gives 1200 x 1800 portrait and 1800 x 1200 landscape.
QSize CanvasSizeWidget::PresetPixels(const CanvasSizePreset& preset, int resolution, bool portrait) const
{
    // The resolution as a float times the inches, rounded: A4 at 300 dpi is 2480 x 3508.
    const auto pixels = [resolution](float inches) {
        const double value = double(float(resolution)) * double(inches);
        // A non-finite product (a NaN side) becomes 0, which CheckCanvasSize refuses; the clamp
        // keeps llround within qint64.
        return std::isfinite(value) ? qint64(std::llround(std::clamp(value, -1e12, 1e12))) : qint64(0);
    };
    const qint64 a = pixels(preset.width);
    const qint64 b = pixels(preset.height);
    // Sorted so a preset stored landscape-first still yields the requested orientation.
    const qint64 small = std::min(a, b);
    const qint64 large = std::max(a, b);
    // Sides beyond int are refused anyway; clamped so the size check sees them as too large.
    const auto side = [](qint64 v) { return int(std::clamp<qint64>(v, -1, MaximumCanvasPixels + 1)); };
    return portrait ? QSize(side(small), side(large)) : QSize(side(large), side(small));
}

// Undoes the photograph's dpi written over an entry by ShowPhotographResolution; each entry's own
// resolution is unchanged by it.
void CanvasSizeWidget::RestoreResolutionTexts()
{
    for (int i = 0; i < m_resolutionComboBox->count(); ++i)
        m_resolutionComboBox->setItemText(i, DpiText(ResolutionOfEntry(i)));
}

// Shows a followed photograph's dpi in the selected entry's slot: a 72 dpi photograph with 300
// selected reads "72 dpi" there. A dpi of 0 or less reaches the printer not at all.
void CanvasSizeWidget::ShowPhotographResolution(int dpi)
{
    RestoreResolutionTexts();
    if (m_resolutionComboBox->currentIndex() >= 0)
        m_resolutionComboBox->setItemText(m_resolutionComboBox->currentIndex(), DpiText(dpi));
    if (dpi > 0)
        ChangePrinterResolution(dpi);
}

// following: the sheet is taken from a photograph, so orientation, resolution and the card are
// locked; custom: the typed sides may be edited.
void CanvasSizeWidget::SetFollowingControls(bool following, bool custom)
{
    m_portraitButton->setEnabled(!following);
    m_landscapeButton->setEnabled(!following);
    m_resolutionComboBox->setEnabled(!following);
    m_widthEdit->setEnabled(custom);
    m_heightEdit->setEnabled(custom);
    m_greetingCardCheck->setEnabled(!following);
    if (following) {
        // The sheet is the photograph's: a folded card would cut it.
        if (const app::ProjectPtr project = CurrentProject())
            project->GetCanvas().SetPrintAsCard(false);
        m_greetingCardCheck->setChecked(false);
    }
}

// A missing photograph gives the 1200 x 1800 default sheet, and the 300 dpi entry when the list
// has one; false when CheckCanvasSize refused the sides.
bool CanvasSizeWidget::FollowPhotograph(const QSize& dimensions, int dpi, bool present)
{
    if (present) {
        if (!CheckCanvasSize(dimensions.width(), dimensions.height()))
            return false;
        ShowPhotographResolution(dpi);
        return true;
    }
    if (!CheckCanvasSize(DefaultCanvasWidth, DefaultCanvasHeight))
        return false;
    if (const int idx = int(m_options.Resolutions().indexOf(FallbackResolution)); idx >= 0) {
        {
            // Blocked, then applied directly with update false, so the canvas gets the resolution
            // without a second focus request.
            const QSignalBlocker blocker(m_resolutionComboBox);
            m_resolutionComboBox->setCurrentIndex(idx);
        }
        SlotUpdateResolution(idx, false);
    }
    return true;
}

void CanvasSizeWidget::SlotUpdateSize(int idx, bool update)
{
    const app::ProjectPtr project = CurrentProject();
    if (!project || idx < 0)
        return;
    app::Canvas& canvas = project->GetCanvas();
    const app::LayerManagerPtr layers = project->GetLayerManager();
    const int resolution = ResolutionOfEntry(m_resolutionComboBox->currentIndex());
    // Setting the combo back is not blocked: its signal re-runs this slot with the last accepted
    // entry.
    const auto refuse = [this] { m_sizeComboBox->setCurrentIndex(m_lastSizeIndex); };

    if (idx == 0) {
        canvas.SetDimensionType(app::CanvasDimensionCustom);
        RestoreResolutionTexts();
        (canvas.ActualHeight() < canvas.ActualWidth() ? m_landscapeButton : m_portraitButton)->setChecked(true);
        SlotUpdateOrientation(false);
        SetFollowingControls(false, true);
    } else if (idx == 1 || idx == 2) {
        canvas.SetDimensionType(idx == 1 ? app::CanvasDimensionForeground : app::CanvasDimensionBackground);
        app::ImageLayerPtr layer;
        // The foreground counts only when one is current; the background layer is always asked
        // for.
        if (idx == 1 && !layers->CurrentForegroundId().isNull())
            layer = layers->GetForeground(layers->CurrentForegroundId());
        else if (idx == 2)
            layer = layers->GetBackground();
        // A background must also be valid to be followed; a foreground counts as present once it
        // exists.
        const bool present = layer && (idx == 1 || layer->IsValid());
        // The card flag goes before the size, so the sheet is not laid out as a card.
        const bool card = canvas.PrintAsCard();
        canvas.SetPrintAsCard(false);
        // The card flag saved above is restored when the new size is refused, so a refusal leaves
        // the canvas as it was.
        if (!FollowPhotograph(present ? layer->Dimensions() : QSize(), present ? int(layer->DpiX()) : 0, present)) {
            canvas.SetPrintAsCard(card);
            refuse();
            return;
        }
        SetFollowingControls(true, false);
    } else {
        const int preset = idx - FirstPresetEntry;
        // An entry past the preset list returns without refusing or recording anything.
        if (preset >= m_options.Sizes().size())
            return;
        canvas.SetDimensionType(app::CanvasDimensionPreset);
        // Uses the resolution entry now selected and the checked orientation; 4 x 6 at 300
        // portrait gives 1200 x 1800.
        const QSize pixels = PresetPixels(m_options.Sizes()[preset], resolution, m_portraitButton->isChecked());
        if (!CheckCanvasSize(pixels.width(), pixels.height())) {
            refuse();
            return;
        }
        SetFollowingControls(false, false);
        RestoreResolutionTexts();
    }
    // Only accepted entries are recorded, so a later refusal returns here.
    m_lastSizeIndex = idx;
    // The canvas's page size is derived from the preset first and only then pushed to the printer.
    UpdatePrinterPageSize();
    ApplyPageSizeToPrinter();
    if (update)
        emit SignalFocusCanvas();
}

void CanvasSizeWidget::UpdatePrinterPageSize()
{
    // Only preset entries name a page size; Custom and the two photograph entries leave the
    // canvas's one as it is.
    const int idx = m_sizeComboBox->currentIndex();
    if (idx < FirstPresetEntry)
        return;
    const app::ProjectPtr project = CurrentProject();
    if (!project)
        return;
    // An index past the list yields an empty description and so PageSizeCustom.
    const QString description = m_options.Sizes().value(idx - FirstPresetEntry).description;
    // Only presets described exactly as "A4", "A5" or "US Letter" map to a paper size; any other
    // preset is custom.
    app::PageSize size = app::PageSizeCustom;
    if (description == QLatin1String("A4"))
        size = app::PageSizeA4;
    else if (description == QLatin1String("A5"))
        size = app::PageSizeA5;
    else if (description == QLatin1String("US Letter"))
        size = app::PageSizeLetter;
    project->GetCanvas().SetPrinterPageSize(size);
}

void CanvasSizeWidget::ApplyPageSizeToPrinter()
{
    const app::ProjectPtr project = CurrentProject();
    // A custom page size is never pushed, nor a size the mapping returns as Custom.
    if (!project || project->GetCanvas().PrinterPageSize() == app::PageSizeCustom)
        return;
    const QPageSize::PageSizeId id = app::ToQPageSizeId(project->GetCanvas().PrinterPageSize());
    if (id != QPageSize::Custom)
        ChangePrinterPageSize(id);
}

// Lays the canvas's sides by the checked button: 1800 x 1200 with portrait checked is tested as
// 1200 x 1800.
void CanvasSizeWidget::SlotUpdateOrientation(bool update)
{
    const app::ProjectPtr project = CurrentProject();
    if (!project)
        return;
    app::Canvas& canvas = project->GetCanvas();
    const qint64 small = std::min(canvas.ActualWidth(), canvas.ActualHeight());
    const qint64 large = std::max(canvas.ActualWidth(), canvas.ActualHeight());
    const bool portrait = m_portraitButton->isChecked();
    const app::CanvasOrientation before = canvas.Orientation();
    canvas.SetOrientation(portrait ? app::CanvasOrientationPortrait : app::CanvasOrientationLandscape);
    if (!(portrait ? CheckCanvasSize(small, large) : CheckCanvasSize(large, small))) {
        // A refusal puts back both the canvas orientation and the checked button; setChecked sends
        // no clicked signal, so this slot is not re-entered.
        canvas.SetOrientation(before);
        (before == app::CanvasOrientationPortrait ? m_portraitButton : m_landscapeButton)->setChecked(true);
        return;
    }
    ChangePrinterOrientation(portrait);
    if (update)
        emit SignalFocusCanvas();
}

void CanvasSizeWidget::SlotUpdateResolution(int idx, bool update)
{
    const app::ProjectPtr project = CurrentProject();
    if (!project || idx < 0 || idx >= m_options.Resolutions().size())
        return;
    app::Canvas& canvas = project->GetCanvas();
    const int resolution = ResolutionOfEntry(idx);
    if (resolution < 1) {
        m_resolutionComboBox->setCurrentIndex(m_lastResolutionIndex);
        return;
    }
    // A preset canvas keeps its inches and changes its pixels; any other canvas keeps its pixels
    // and only its DPI changes.
    if (canvas.DimensionType() == app::CanvasDimensionPreset) {
        // Real inches: an A4 sheet is 8.27 inches wide, not 8.
        const double dpi = canvas.DPI() > 0 ? double(canvas.DPI()) : 1.0;
        // Example: 1200 x 1800 at 300 dpi is 4 x 6 inches; at 600 dpi it becomes 2400 x 3600.
        const double width = double(resolution) * (canvas.ActualWidth() / dpi);
        const double height = double(resolution) * (canvas.ActualHeight() / dpi);
        // Sides past 1e12 are capped there so llround stays in range; CheckCanvasSize refuses them
        // as too large.
        const auto side = [](double v) { return v < 1e12 ? qint64(std::llround(v)) : qint64(1e12); };
        if (!CheckCanvasSize(side(width), side(height))) {
            m_resolutionComboBox->setCurrentIndex(m_lastResolutionIndex);
            return;
        }
    }
    m_lastResolutionIndex = idx;
    canvas.SetDPI(resolution);
    ChangePrinterResolution(resolution);
    if (update && canvas.DimensionType() == app::CanvasDimensionPreset)
        emit SignalFocusCanvas();
}

void CanvasSizeWidget::SlotCustomSizeChanged(bool update)
{
    const app::ProjectPtr project = CurrentProject();
    if (!project)
        return;
    const app::Canvas& canvas = project->GetCanvas();
    // Read as the validator accepted it, in its locale: "1,000" (or "1.000" in German) is a
    // thousand, which plain text-to-number reading refuses.
    const auto side = [](const QLineEdit& edit, bool& read) {
        const QValidator* validator = edit.validator();
        return (validator != nullptr ? validator->locale() : QLocale::c()).toUInt(edit.text(), &read);
    };
    bool widthRead = false;
    bool heightRead = false;
    const uint width = side(*m_widthEdit, widthRead);
    const uint height = side(*m_heightEdit, heightRead);
    // Applied only when both boxes read as numbers and at least one side differs from the canvas,
    // so leaving an unchanged box raises no warning.
    if (widthRead && heightRead && (width != canvas.ActualWidth() || height != canvas.ActualHeight()) &&
        CheckCanvasSize(width, height)) {
        if (update)
            emit SignalFocusCanvas();
        // Focus leaves the box only when a box's signal led here and the size was accepted.
        if (auto* edit = qobject_cast<QLineEdit*>(sender()))
            edit->clearFocus();
    }
    // The boxes show the canvas's sides as numbers are written ("+500", "0500" and "1,000" are
    // taken), and a text that could not be read gives way to them.
    m_widthEdit->setText(QString::number(canvas.ActualWidth()));
    m_heightEdit->setText(QString::number(canvas.ActualHeight()));
}

void CanvasSizeWidget::SlotUpdateGreetingsCard(bool update)
{
    const app::ProjectPtr project = CurrentProject();
    if (!project)
        return;
    app::Canvas& canvas = project->GetCanvas();
    // The flag is set before the sides are checked again; only a sound size emits the focus
    // request.
    canvas.SetPrintAsCard(m_greetingCardCheck->isChecked());
    if (CheckCanvasSize(canvas.ActualWidth(), canvas.ActualHeight()) && update)
        emit SignalFocusCanvas();
}

void CanvasSizeWidget::SlotUpdateUseColor(bool update)
{
    if (const app::ProjectPtr project = CurrentProject())
        project->GetCanvas().SetUseCanvasColor(m_useColorCheck->isChecked());
    // Asks the application to refresh the canvas whenever the switch changes, with update true.
    if (update)
        emit Application::Instance()->SignalCanvasRefreshRequested(hvn::image::HXDownsampleFactor0);
}

void CanvasSizeWidget::SlotCanvasColorChanged()
{
    ApplyCanvasColor(m_colorPicker->Color(), true);
}

// Shared by the picker's signal and the colour reset, so the colour reaches the canvas on either
// path.
void CanvasSizeWidget::ApplyCanvasColor(const QColor& colour, bool update)
{
    if (const app::ProjectPtr project = CurrentProject())
        project->GetCanvas().SetCanvasColor(colour);
    if (update)
        emit Application::Instance()->SignalCanvasRefreshRequested(hvn::image::HXDownsampleFactor0);
}

void CanvasSizeWidget::SlotResetCanvasSettings(bool update)
{
    // MatchFixedString ignores case; without such an entry the size is left as it is.
    const int size = m_sizeComboBox->findText(QStringLiteral("4 x 6 %1").arg(tr("inch")), Qt::MatchFixedString);
    // Each control is set with its signals blocked and its slot then called with update false, in
    // the order size, orientation, resolution, card, so one focus request at most follows.
    if (size >= 0) {
        {
            const QSignalBlocker blocker(m_sizeComboBox);
            m_sizeComboBox->setCurrentIndex(size);
        }
        SlotUpdateSize(size, false);
    }
    m_portraitButton->setChecked(true);
    // Applied after the preset, so the preset's sheet is laid portrait even when it was landscape.
    SlotUpdateOrientation(false);
    if (const int resolution = int(m_options.Resolutions().indexOf(FallbackResolution)); resolution >= 0) {
        {
            const QSignalBlocker blocker(m_resolutionComboBox);
            m_resolutionComboBox->setCurrentIndex(resolution);
        }
        SlotUpdateResolution(resolution, false);
    }
    {
        const QSignalBlocker blocker(m_greetingCardCheck);
        m_greetingCardCheck->setChecked(false);
    }
    SlotUpdateGreetingsCard(false);
    if (update)
        emit SignalFocusCanvas();
}

void CanvasSizeWidget::SlotResetCanvasColor(bool update)
{
    {
        // Blocked, so the switch and picker changes do not each request their own refresh; one
        // follows at the end.
        const QSignalBlocker blocker(m_useColorCheck);
        m_useColorCheck->setChecked(false);
    }
    SlotUpdateUseColor(false);
    {
        const QSignalBlocker blocker(m_colorPicker);
        m_colorPicker->SetColor(DefaultCanvasColor);
    }
    ApplyCanvasColor(DefaultCanvasColor, false);
    if (update)
        emit Application::Instance()->SignalCanvasRefreshRequested(hvn::image::HXDownsampleFactor0);
}

void CanvasSizeWidget::SlotResetCanvasSection()
{
    // Both halves run silently; the single focus request below covers them.
    SlotResetCanvasSettings(false);
    SlotResetCanvasColor(false);
    emit SignalFocusCanvas();
}

// Sets every control from the canvas without changing the canvas; combos and the colour picker are
// blocked, and the checkable buttons and boxes are set with setChecked, which sends no clicked
// signal.
void CanvasSizeWidget::UpdateFromModel()
{
    const app::ProjectPtr project = CurrentProject();
    if (!project)
        return;
    const app::Canvas& canvas = project->GetCanvas();
    const app::LayerManagerPtr layers = project->GetLayerManager();
    const auto select = [](ComboBox* combo, int idx) {
        const QSignalBlocker blocker(combo);
        combo->setCurrentIndex(idx);
    };
    // -1 when the canvas's DPI is not one of the listed resolutions; the resolution combo then
    // stays where it was.
    const int dpiEntry = int(m_options.Resolutions().indexOf(canvas.DPI()));
    const auto selectDpiEntry = [&] {
        RestoreResolutionTexts();
        if (dpiEntry >= 0) {
            select(m_resolutionComboBox, dpiEntry);
            m_lastResolutionIndex = dpiEntry;
        }
    };
    switch (canvas.DimensionType()) {
    case app::CanvasDimensionPreset: {
        // A stored preset is the one giving the same sides at the canvas's resolution, whichever
        // way the sheet lies.
        const QSize sheet(std::min(canvas.ActualWidth(), canvas.ActualHeight()),
                          std::max(canvas.ActualWidth(), canvas.ActualHeight()));
        for (int i = 0; i < m_options.Sizes().size(); ++i) {
            // Compared portrait-first against the sorted sides; a canvas matching no preset leaves
            // the size combo and m_lastSizeIndex unchanged.
            if (PresetPixels(m_options.Sizes()[i], canvas.DPI(), true) == sheet) {
                select(m_sizeComboBox, FirstPresetEntry + i);
                m_lastSizeIndex = FirstPresetEntry + i;
                break;
            }
        }
        selectDpiEntry();
        if (canvas.DPI() > 0)
            ChangePrinterResolution(canvas.DPI());
        SetFollowingControls(false, false);
        break;
    }
    case app::CanvasDimensionBackground:
    case app::CanvasDimensionForeground: {
        const bool background = canvas.DimensionType() == app::CanvasDimensionBackground;
        select(m_sizeComboBox, background ? 2 : 1);
        m_lastSizeIndex = background ? 2 : 1;
        selectDpiEntry();
        app::ImageLayerPtr layer;
        if (background)
            layer = layers->GetBackground();
        else if (!layers->CurrentForegroundId().isNull())
            layer = layers->GetForeground(layers->CurrentForegroundId());
        // As in SlotUpdateSize, a background must be valid to show its dpi.
        if (layer && (!background || layer->IsValid()))
            ShowPhotographResolution(int(layer->DpiX()));
        SetFollowingControls(true, false);
        break;
    }
    case app::CanvasDimensionCustom:
        select(m_sizeComboBox, 0);
        m_lastSizeIndex = 0;
        selectDpiEntry();
        if (canvas.DPI() > 0)
            ChangePrinterResolution(canvas.DPI());
        SetFollowingControls(false, true);
        break;
    default:
        // An unknown dimension type changes no control at all.
        return;
    }
    const bool portrait = canvas.Orientation() == app::CanvasOrientationPortrait;
    (portrait ? m_portraitButton : m_landscapeButton)->setChecked(true);
    ChangePrinterOrientation(portrait);
    m_widthEdit->setText(QString::number(canvas.ActualWidth()));
    m_heightEdit->setText(QString::number(canvas.ActualHeight()));
    m_greetingCardCheck->setChecked(canvas.PrintAsCard());
    m_useColorCheck->setChecked(canvas.UseCanvasColor());
    {
        const QSignalBlocker blocker(m_colorPicker);
        m_colorPicker->SetColor(canvas.CanvasColor());
    }
    UpdatePrinterPageSize();
    ApplyPageSizeToPrinter();
}

// Follows a changed photograph only when the canvas is sized by that photograph, returning for any
// other layer or canvas type.
void CanvasSizeWidget::UpdateLayerDimensions(const QUuid& layerId)
{
    const app::ProjectPtr project = CurrentProject();
    if (!project)
        return;
    const app::Canvas& canvas = project->GetCanvas();
    const app::LayerManagerPtr layers = project->GetLayerManager();
    app::ImageLayerPtr layer;
    if (canvas.DimensionType() == app::CanvasDimensionBackground) {
        const app::ImageLayerPtr changed = layers->GetLayer(layerId);
        if (!changed || changed->Type() != app::LayerTypeBackground)
            return;
        // An invalid background counts as absent, and the canvas falls back to the default sheet.
        if (changed->IsValid())
            layer = changed;
    } else if (canvas.DimensionType() == app::CanvasDimensionForeground) {
        // Only a change to the static foreground counts, but the sides come from the current
        // foreground.
        if (layerId != layers->LayerList()->StaticForegroundId())
            return;
        if (!layers->CurrentForegroundId().isNull())
            layer = layers->GetForeground(layers->CurrentForegroundId());
    } else {
        return;
    }
    if (!FollowPhotograph(layer ? layer->Dimensions() : QSize(), layer ? int(layer->DpiX()) : 0, bool(layer))) {
        // Going back through the combo's signal re-applies the last accepted entry.
        m_sizeComboBox->setCurrentIndex(m_lastSizeIndex);
        return;
    }
    emit SignalFocusCanvas();
}

void CanvasSizeWidget::UpdateGreetingsCardState()
{
    const app::ProjectPtr project = CurrentProject();
    if (!project)
        return;
    const app::Canvas& canvas = project->GetCanvas();
    // A canvas following a photograph is never printed as a card, since SetFollowingControls
    // clears the flag.
    if (canvas.DimensionType() == app::CanvasDimensionBackground ||
        canvas.DimensionType() == app::CanvasDimensionForeground)
        return;
    m_greetingCardCheck->setChecked(canvas.PrintAsCard());
    if (CheckCanvasSize(canvas.ActualWidth(), canvas.ActualHeight()))
        emit SignalFocusCanvas();
}

} // namespace lumo::ui
