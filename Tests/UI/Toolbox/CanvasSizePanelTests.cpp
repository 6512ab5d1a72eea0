// The canvas presets file and the canvas size panel: the lists read from the built-in file or a
// copy beside the program and their faults; the sheet made from presets, photographs and typed
// pixels, the printer following it, and every preset recognised when a project is reopened.

#include "RefreshSignals.h"
#include "Grabs.h"
#include "LayoutCheck.h"
#include "UiTest.h"

#include "Controls/Buttons.h"
#include "Controls/ColorPickerWidget.h"
#include "Controls/SmallWidgets.h"
#include "Shell/Settings.h"
#include "Toolbox/CanvasOptions.h"
#include "Toolbox/CanvasSizeWidget.h"

#include "Canvas.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QValidator>

#include <memory>
#include <stdexcept>

namespace lumo::ui::testing {
namespace {

// Exercises CanvasOptions and CanvasSizeWidget against the current project's canvas and the
// application's printer. The CanvasOptions tests call Load with a copy path and a built-in path,
// compare the error text it throws (caught by LoadError) with the messages here, then read Sizes
// and Resolutions. The panel tests drive the widget's combos, buttons and line edits through the
// CanvasSizePanelTest fixture, which builds the panel lazily and spies on its focus signal. They
// read results back from the canvas, the printer's page and the recorded message dialogs. The
// fixture's TearDown clears any application directory a panel test sets.
const QString kCorruptCopy = "The canvas.xml file is invalid or corrupt.\n\nIf you manually edited this file then "
                             "please delete it, or re-install the program.";
const QString kCorruptBuiltIn = "The internal canvas settings are invalid or corrupt.\n\nPlease re-install the program.";
// The text InvalidSizeWarnings counts; the tests expect it for an oversized preset and also for a
// refused resolution or preset read from a copy.
const QString kInvalidSize = "This is an invalid canvas size. Please select a different one.";

// Writes contents to path, replacing what was there, and returns the path either way so a call can
// stand as an argument, as in the broken built-in case below; a file that cannot be opened is left
// unwritten.
QString WriteFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(contents);
    return path;
}

// The message of the error Load raises; empty without one.
QString LoadError(CanvasOptions& options, const QString& overridePath, const QString& builtInPath)
{
    // Only std::runtime_error is caught; any other exception escapes and fails the test.
    try {
        options.Load(overridePath, builtInPath);
    } catch (const std::runtime_error& error) {
        return QString::fromStdString(error.what());
    }
    return {};
}

// Only the built-in resource is read, since the copy path does not exist; the test pins the first,
// third, fourth and last presets, entry 3 having no description and entry 12 being 12 x 8 inches.
TEST(CanvasOptions, TheBuiltInFileHoldsThirteenSizesAndSixResolutions)
{
    CanvasOptions options;
    ASSERT_EQ(LoadError(options, "/nonexistent/canvas.xml", ":Temp/canvas.xml"), "");
    ASSERT_EQ(options.Sizes().size(), 13);
    EXPECT_EQ(options.Sizes()[0].description, "A4");
    EXPECT_FLOAT_EQ(options.Sizes()[0].width, 8.2677f);
    EXPECT_FLOAT_EQ(options.Sizes()[0].height, 11.693f);
    EXPECT_EQ(options.Sizes()[2].description, "US Letter");
    EXPECT_EQ(options.Sizes()[3].description, "");
    EXPECT_FLOAT_EQ(options.Sizes()[12].width, 12.0f);
    EXPECT_FLOAT_EQ(options.Sizes()[12].height, 8.0f);
    EXPECT_EQ(options.Resolutions(), QList<int>({72, 144, 200, 300, 400, 600}));
    QFile builtIn(":Temp/canvas.xml");
    ASSERT_TRUE(builtIn.open(QIODevice::ReadOnly));
    // The built-in file declares a Latin-1 encoding on its first line, checked on the resource
    // itself rather than through CanvasOptions.
    EXPECT_TRUE(builtIn.readLine().contains("encoding=\"ISO-8859-1\""));
}

// Each case writes canvas.xml into the same folder and loads it with the built-in resource as
// fallback; a case with an error skips the counts, since nothing it loaded is checked.
TEST(CanvasOptions, ACopyBesideTheProgramIsReadOrRefused)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct Case {
        const char* name;
        QByteArray xml;
        QString error;
        int sizes;
        QList<int> resolutions;
    };
    // A wrong root element, a truncated document and mismatched tags all give kCorruptCopy, and
    // canvas_sizes may be absent altogether. The last case parses but drops what it cannot use:
    // the size nested under other and the resolution 300dpi are not read, the duplicate 200 is
    // kept, and unknown children inside a size are skipped.
    const Case cases[] = {
        {"resolutions only",
         "<canvas_options><resolution_sizes><resolution>150</resolution></resolution_sizes></canvas_options>", "", 0,
         {150}},
        {"another root", "<canvas_sizes><size><width>4</width></size></canvas_sizes>", kCorruptCopy, 0, {}},
        {"truncated", "<canvas_options><canvas_sizes><size><width>4</width>", kCorruptCopy, 0, {}},
        {"malformed", "<canvas_options><canvas_sizes></resolution_sizes></canvas_options>", kCorruptCopy, 0, {}},
        {"unusable numbers",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><canvas_options attr=\"x\"><canvas_sizes>"
         "<size><description><![CDATA[]]></description><width>abc</width><height>6</height></size>"
         "<size><unknown><deep><deeper/></deep></unknown><height>7</height><width>5</width></size>"
         "<other><size><width>1</width></size></other></canvas_sizes><resolution_sizes>"
         "<resolution>300dpi</resolution><resolution>200</resolution><resolution>200</resolution>"
         "</resolution_sizes></canvas_options>",
         "", 2, {200, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasOptions options;
        const QString path = WriteFile(QDir(folder.path()).filePath("canvas.xml"), c.xml);
        // A broken copy is never replaced by the built-in file.
        EXPECT_EQ(LoadError(options, path, ":Temp/canvas.xml"), c.error);
        if (!c.error.isEmpty())
            continue;
        EXPECT_EQ(options.Sizes().size(), c.sizes);
        EXPECT_EQ(options.Resolutions(), c.resolutions);
    }
    CanvasOptions options;
    // With the last case's copy readable, the empty built-in path is never needed. The load shows
    // the width abc stored as -1 beside its height 6, and the second size read as width 5 though
    // its height comes first.
    WriteFile(QDir(folder.path()).filePath("canvas.xml"), cases[4].xml);
    ASSERT_EQ(LoadError(options, QDir(folder.path()).filePath("canvas.xml"), ""), "");
    EXPECT_EQ(options.Sizes()[0].description, "");
    EXPECT_FLOAT_EQ(options.Sizes()[0].width, -1.0f);
    EXPECT_FLOAT_EQ(options.Sizes()[0].height, 6.0f);
    EXPECT_FLOAT_EQ(options.Sizes()[1].width, 5.0f);
    EXPECT_FLOAT_EQ(options.Sizes()[1].height, 7.0f);

    // A missing copy falls to the built-in path, here a file holding only an unfinished tag, so
    // the error names the internal settings instead of canvas.xml.
    CanvasOptions broken;
    EXPECT_EQ(LoadError(broken, "/nonexistent/canvas.xml", WriteFile(QDir(folder.path()).filePath("b.xml"), "<x")),
              kCorruptBuiltIn);
    // The program's own road looks beside the program.
    SetApplicationDirectory(folder.path());
    CanvasOptions beside;
    // Load with no arguments finds canvas.xml in the application directory, which still holds the
    // last case's file, hence two sizes.
    beside.Load();
    // Cleared here, as this plain test has no fixture TearDown to do it.
    SetApplicationDirectory({});
    EXPECT_EQ(beside.Sizes().size(), 2);
}

// Owns the panel and a spy on its focus signal; the helpers act through the panel's own combos,
// edits and buttons and read results from the current project's canvas and the application's
// printer.
class CanvasSizePanelTest : public UiTest {
protected:
    void TearDown() override
    {
        // The panel goes first, so it does not outlive the application directory reset or the base
        // teardown that follows.
        panel.reset();
        SetApplicationDirectory({});
        UiTest::TearDown();
    }
    CanvasSizeWidget& Panel()
    {
        // Built on first use and after each panel.reset(); UpdateFromModel fills the new panel
        // from the current canvas, which is how the reopening test reads a stored canvas back.
        if (!panel) {
            panel = std::make_unique<CanvasSizeWidget>(nullptr);
            panel->UpdateFromModel();
            // The spy is made after UpdateFromModel, so focus requests during construction are not
            // counted; each new panel gets a new spy.
            focus = std::make_unique<QSignalSpy>(panel.get(), &CanvasSizeWidget::SignalFocusCanvas);
        }
        return *panel;
    }
    static app::Canvas& Canvas() { return CurrentProject()->GetCanvas(); }
    // Sheet is the canvas's actual size in pixels and Working its Width and Height; the tests tell
    // them apart for a greeting card, where the sheet is 1200 x 1800 and the working size 900 x
    // 1200.
    static QSize Sheet() { return QSize(int(Canvas().ActualWidth()), int(Canvas().ActualHeight())); }
    static QSize Working() { return QSize(int(Canvas().Width()), int(Canvas().Height())); }
    static QPageSize::PageSizeId PrinterPage() { return App().GetPrinter().pageLayout().pageSize().id(); }
    // -1 when no entry has that text, which SelectSize turns into a failed assertion.
    int SizeEntry(const QString& text) { return Panel().SizeComboBox()->findText(text); }
    void SelectSize(const QString& text)
    {
        // An ASSERT here returns from this helper only; the calling test goes on with the combo
        // unchanged.
        ASSERT_GE(SizeEntry(text), 0) << text.toStdString();
        Panel().SizeComboBox()->setCurrentIndex(SizeEntry(text));
    }
    void SelectResolution(int dpi)
    {
        // The resolution combo's entries are taken to follow Resolutions() in order, so the list
        // index is the combo index.
        const int entry = int(Panel().Options().Resolutions().indexOf(dpi));
        ASSERT_GE(entry, 0);
        Panel().ResolutionComboBox()->setCurrentIndex(entry);
    }
    void Type(int width, int height)
    {
        // Both texts are set before one editingFinished from the width edit, so the panel takes
        // the pair at once; the height edit's own signal is never sent.
        Panel().WidthEdit()->setText(QString::number(width));
        Panel().HeightEdit()->setText(QString::number(height));
        emit Panel().WidthEdit()->editingFinished();
    }
    // A custom sheet of 2000 x 1500, the panel shown in its active window, to be typed into.
    bool ShowCustomSheet()
    {
        Panel().SlotResetCanvasSection();
        // Entry 0 of the size combo is the custom entry, as CustomSheetsAreTypedInPixels checks.
        Panel().SizeComboBox()->setCurrentIndex(0);
        Type(2000, 1500);
        Panel().show();
        Panel().activateWindow();
        // Key clicks and focus changes in the typing tests need the window active; false lets the
        // caller fail early.
        return QTest::qWaitForWindowActive(&Panel());
    }
    int InvalidSizeWarnings() const
    {
        int count = 0;
        // Dialogs() is not const, so the const helper casts this away and only reads; the count
        // covers every request so far, so callers compare before and after.
        for (const DialogRequest& request : const_cast<CanvasSizePanelTest*>(this)->Dialogs().RequestsOf(
                 DialogRequest::Message))
            count += request.message.text == kInvalidSize ? 1 : 0;
        return count;
    }

    std::unique_ptr<CanvasSizeWidget> panel;
    std::unique_ptr<QSignalSpy> focus;
};

TEST_F(CanvasSizePanelTest, PresetsOrientationAndResolutionMakeTheSheet)
{
    // The reset gives 4 x 6 inch portrait at 300 dpi: 300 x 4 by 300 x 6 is 1200 x 1800.
    Panel().SlotResetCanvasSection();
    EXPECT_EQ(Panel().SizeComboBox()->currentText(), "4 x 6 inch");
    EXPECT_EQ(Sheet(), QSize(1200, 1800));
    // Landscape swaps the sides and turns the printer's page as well.
    Panel().LandscapeButton()->click();
    EXPECT_EQ(Sheet(), QSize(1800, 1200));
    EXPECT_EQ(Canvas().Orientation(), app::CanvasOrientationLandscape);
    EXPECT_EQ(App().GetPrinter().pageLayout().orientation(), QPageLayout::Landscape);
    Panel().PortraitButton()->click();
    // With portrait clicked back, 8 x 6 inch stands upright: 6 x 300 by 8 x 300 is 1800 x 2400.
    SelectSize("8 x 6 inch");
    EXPECT_EQ(Sheet(), QSize(1800, 2400));

    // A4's real inches: 300 x 8.2677 and 300 x 11.693; the printer takes the paper.
    SelectSize("A4");
    // 300 x 8.2677 = 2480.3 and 300 x 11.693 = 3507.9, rounded to 2480 x 3508.
    EXPECT_EQ(Sheet(), QSize(2480, 3508));
    EXPECT_EQ(Canvas().PrinterPageSize(), app::PageSizeA4);
    EXPECT_EQ(PrinterPage(), QPageSize::A4);
    EXPECT_EQ(App().GetPrinter().resolution(), 300);
    // 300 to 600 doubles both sides of the real sheet, A4 included.
    SelectResolution(600);
    // 600 x 8.2677 alone would round to 4961; the expectation is 2480 x 3508 doubled.
    EXPECT_EQ(Sheet(), QSize(4960, 7016));
    EXPECT_EQ(Canvas().DPI(), 600);
    EXPECT_EQ(App().GetPrinter().resolution(), 600);
    SelectResolution(300);
    SelectSize("2 x 2 inch");
    EXPECT_EQ(Sheet(), QSize(600, 600));
    // A preset without a paper name makes the canvas's page size custom, while the printer keeps
    // the A4 page it already had.
    EXPECT_EQ(Canvas().PrinterPageSize(), app::PageSizeCustom);
    EXPECT_EQ(PrinterPage(), QPageSize::A4);

    // 12 x 8 at 600 dpi is within the limit; 11 x 14 is not and the previous entry comes back.
    SelectSize("12 x 8 inch");
    SelectResolution(600);
    // 12 x 8 at 600 dpi is 4800 x 7200, 34,560,000 pixels: a preset's side may pass 6500, and the
    // area is what the reopening test bounds at 6500 x 6500 = 42,250,000.
    EXPECT_EQ(Sheet(), QSize(4800, 7200));
    Panel().LandscapeButton()->click();
    EXPECT_EQ(Sheet(), QSize(7200, 4800));
    // Queued before the selection that raises the warning.
    Dialogs().AnswerMessage(QMessageBox::Ok);
    // 11 x 14 at 600 dpi would be 6600 x 8400, 55,440,000 pixels; refused, the combo goes back to
    // 12 x 8 and the landscape sheet stays.
    SelectSize("11 x 14 inch");
    EXPECT_EQ(InvalidSizeWarnings(), 1);
    EXPECT_EQ(Panel().SizeComboBox()->currentText(), "12 x 8 inch");
    EXPECT_EQ(Sheet(), QSize(7200, 4800));
    // The sheet stays a preset, so the width edit stays disabled and the card option open.
    EXPECT_EQ(Canvas().DimensionType(), app::CanvasDimensionPreset);
    EXPECT_FALSE(Panel().WidthEdit()->isEnabled());
    EXPECT_TRUE(Panel().GreetingCardCheck()->isEnabled());
}

TEST_F(CanvasSizePanelTest, CustomSheetsAreTypedInPixels)
{
    Panel().SlotResetCanvasSection();
    Panel().SizeComboBox()->setCurrentIndex(0);
    EXPECT_EQ(Canvas().DimensionType(), app::CanvasDimensionCustom);
    EXPECT_TRUE(Panel().WidthEdit()->isEnabled());
    focus->clear();
    // Typing the size the sheet already has sends no focus request; 6500 x 6500, the largest side
    // the boxes take, sends one.
    Type(1200, 1800);
    EXPECT_EQ(focus->count(), 0);
    Type(6500, 6500);
    EXPECT_EQ(Sheet(), QSize(6500, 6500));
    EXPECT_EQ(focus->count(), 1);
    // A custom sheet keeps its pixels when the resolution changes.
    SelectResolution(600);
    EXPECT_EQ(Sheet(), QSize(6500, 6500));
    EXPECT_EQ(Canvas().DPI(), 600);
}

// Text the boxes' validator leaves unfinished (0, nothing, more than 6500) sends no edit, so it
// would stay in the box over a sheet of another size: leaving the box puts the sheet's side back,
// and Enter on a number also warns. A number the validator takes in another spelling is shown as
// the sheet's side. Typed with keys into the shown panel, as a user types.
TEST_F(CanvasSizePanelTest, ASideTheBoxesRefuseGivesWayToTheSheetsSide)
{
    ASSERT_TRUE(ShowCustomSheet());
    // "1,000", or "1.000" where the locale groups digits with a dot.
    const QString thousand = "1" + Panel().WidthEdit()->validator()->locale().groupSeparator() + "000";
    struct Case {
        const char* name;
        bool width;
        QString typed;
        Qt::Key key;
        bool warns;
        QSize sheet;
    };
    // The cases run in order on one sheet, each starting from the sheet the previous case left: "a
    // side" makes it 2000 x 1800 and the later rows build on that.
    const Case cases[] = {
        {"0, Enter", true, "0", Qt::Key_Return, true, {2000, 1500}},
        {"0, Tab", true, "0", Qt::Key_Tab, false, {2000, 1500}},
        {"above the limit, keypad Enter", false, "7000", Qt::Key_Enter, true, {2000, 1500}},
        {"above the limit, Tab", false, "9999", Qt::Key_Tab, false, {2000, 1500}},
        {"nothing, Enter", true, "", Qt::Key_Return, false, {2000, 1500}},
        {"a side, Enter", false, "1800", Qt::Key_Return, false, {2000, 1800}},
        // Numbers the validator takes in other spellings: the canvas's side, written plainly.
        {"a thousand with a group separator, Enter", true, thousand, Qt::Key_Return, false, {1000, 1800}},
        {"a plus sign, Tab", false, "+500", Qt::Key_Tab, false, {1000, 500}},
        {"the same side with a leading zero, Enter", false, "0500", Qt::Key_Return, false, {1000, 500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit* edit = c.width ? Panel().WidthEdit() : Panel().HeightEdit();
        // Focus first, so the keystrokes and the final Enter or Tab reach this edit.
        edit->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(edit->hasFocus());
        // Select all and Backspace empty the box through the keyboard before typing, as a user
        // would.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, c.typed);
        // The validator can refuse keystrokes; an exact match shows every typed character reached
        // the box.
        ASSERT_EQ(edit->text(), c.typed);
        // Counted before the key, so only a warning this case causes is compared.
        const int warnings = InvalidSizeWarnings();
        if (c.warns)
            Dialogs().AnswerMessage(QMessageBox::Ok);
        QTest::keyClick(edit, c.key);
        EXPECT_EQ(InvalidSizeWarnings(), warnings + (c.warns ? 1 : 0));
        EXPECT_EQ(Sheet(), c.sheet);
        // Both boxes show the sheet's sides as plain numbers, which replaces spellings such as the
        // grouped thousand, +500 and 0500.
        EXPECT_EQ(Panel().WidthEdit()->text(), QString::number(c.sheet.width()));
        EXPECT_EQ(Panel().HeightEdit()->text(), QString::number(c.sheet.height()));
        // A refused box keeps the focus on Enter, to be typed again; Tab goes on.
        if (c.sheet == QSize(2000, 1500)) {
            EXPECT_EQ(edit->hasFocus(), c.key != Qt::Key_Tab);
        }
    }
}

// A menu opening over the box, or another window taken to copy a number from, does not judge what
// is being typed: it stays, to be pasted into and finished; leaving the box in its window does.
TEST_F(CanvasSizePanelTest, AMenuOrAnotherWindowLeavesTheTypingInTheBox)
{
    ASSERT_TRUE(ShowCustomSheet());
    QLineEdit* edit = Panel().WidthEdit();
    edit->setFocus(Qt::TabFocusReason);
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    ASSERT_EQ(edit->text(), "");

    QMenu menu;
    menu.addAction("Paste");
    // A popup over the edit takes focus for a moment; closing it must leave the empty text in
    // place, not the sheet's 2000.
    menu.popup(edit->mapToGlobal(QPoint(4, 4)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
    menu.close();
    EXPECT_EQ(edit->text(), "");

    QTest::keyClicks(edit, "0");
    QWidget other;
    other.show();
    // Activating another window takes focus from the edit without the text being judged.
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    ASSERT_FALSE(edit->hasFocus());
    EXPECT_EQ(edit->text(), "0");
    Panel().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&Panel()));
    ASSERT_TRUE(edit->hasFocus());
    EXPECT_EQ(edit->text(), "0");

    // Tab leaves the box inside its own window: 0 is refused without a warning and the width
    // returns to 2000.
    QTest::keyClick(edit, Qt::Key_Tab);
    EXPECT_EQ(edit->text(), "2000");
    EXPECT_EQ(Sheet(), QSize(2000, 1500));
    EXPECT_EQ(InvalidSizeWarnings(), 0);
}

TEST_F(CanvasSizePanelTest, FollowingAMissingPhotographGivesTheDefaultSheet)
{
    // Reset, 600 dpi and a greeting card are set first so the background entry can be seen to undo
    // each of them.
    Panel().SlotResetCanvasSection();
    SelectResolution(600);
    Panel().GreetingCardCheck()->click();
    ASSERT_TRUE(Canvas().PrintAsCard());
    SelectSize("As background");
    EXPECT_EQ(Canvas().DimensionType(), app::CanvasDimensionBackground);
    // With no photograph to follow, the sheet falls back to 4 x 6 inch at 300 dpi, and working
    // size and sheet agree.
    EXPECT_EQ(Sheet(), QSize(1200, 1800));
    EXPECT_EQ(Working(), QSize(1200, 1800));
    EXPECT_EQ(Canvas().DPI(), 300);
    EXPECT_FALSE(Canvas().PrintAsCard());
    // Every control that would change a sheet taken from the background is disabled.
    for (QWidget* control : std::initializer_list<QWidget*>{Panel().PortraitButton(), Panel().LandscapeButton(),
                                                            Panel().ResolutionComboBox(), Panel().WidthEdit(),
                                                            Panel().HeightEdit(), Panel().GreetingCardCheck()})
        EXPECT_FALSE(control->isEnabled());
    EXPECT_FALSE(Panel().GreetingCardCheck()->isChecked());
}

TEST_F(CanvasSizePanelTest, AGreetingCardHalvesTheSheetTurned)
{
    Panel().SlotResetCanvasSection();
    focus->clear();
    // The card halves the sheet's longer side and swaps the sides: portrait 1200 x 1800 works at
    // 1800 / 2 = 900 by 1200, landscape 1800 x 1200 at 1200 by 900.
    Panel().GreetingCardCheck()->click();
    EXPECT_EQ(Sheet(), QSize(1200, 1800));
    EXPECT_EQ(Working(), QSize(900, 1200));
    EXPECT_EQ(focus->count(), 1);
    Panel().LandscapeButton()->click();
    EXPECT_EQ(Sheet(), QSize(1800, 1200));
    EXPECT_EQ(Working(), QSize(1200, 900));
}

TEST_F(CanvasSizePanelTest, ResetsAndTheColourRedrawWithoutFocusing)
{
    // A5, landscape, 144 dpi and a card make every setting differ from the reset's, so the reset
    // can be seen to restore each.
    Panel().SlotResetCanvasSection();
    SelectSize("A5");
    Panel().LandscapeButton()->click();
    SelectResolution(144);
    Panel().GreetingCardCheck()->click();
    // Made after the setup, so only the colour steps' redraws are counted.
    QSignalSpy redraws(&App(), kCanvasSignal);
    focus->clear();
    // The check and the colour change each emit one canvas redraw at downsample factor 0, two in
    // all, and neither asks for focus.
    Panel().UseColorCheck()->click();
    Panel().ColorPicker()->SetColor(Qt::red);
    emit Panel().ColorPicker()->ColorChanged();
    EXPECT_TRUE(Canvas().UseCanvasColor());
    EXPECT_EQ(Canvas().CanvasColor(), QColor(Qt::red));
    ASSERT_EQ(redraws.count(), 2);
    for (const QList<QVariant>& redraw : redraws)
        EXPECT_EQ(redraw.at(0).value<hvn::image::HXDownsampleFactor>(), hvn::image::HXDownsampleFactor0);
    EXPECT_EQ(focus->count(), 0);

    // Reset asks for focus once and returns to 4 x 6 inch portrait at 300 dpi, no card, and an
    // opaque white shown by both the canvas and the picker.
    Panel().ResetButton()->click();
    EXPECT_EQ(focus->count(), 1);
    EXPECT_EQ(Panel().SizeComboBox()->currentText(), "4 x 6 inch");
    EXPECT_TRUE(Panel().PortraitButton()->isChecked());
    EXPECT_EQ(Canvas().DPI(), 300);
    EXPECT_EQ(Sheet(), QSize(1200, 1800));
    EXPECT_EQ(Working(), QSize(1200, 1800));
    EXPECT_FALSE(Canvas().PrintAsCard());
    EXPECT_FALSE(Canvas().UseCanvasColor());
    EXPECT_EQ(Canvas().CanvasColor(), QColor(255, 255, 255, 255));
    EXPECT_EQ(Panel().ColorPicker()->Color(), QColor(255, 255, 255, 255));
}

TEST_F(CanvasSizePanelTest, EveryStoredPresetIsRecognisedOnReopening)
{
    // Copies: the panel that read them is replaced below.
    const QList<CanvasSizePreset> sizes = Panel().Options().Sizes();
    const QList<int> resolutions = Panel().Options().Resolutions();
    int checked = 0;
    for (int preset = 0; preset < sizes.size(); ++preset) {
        for (const bool portrait : {true, false}) {
            for (int resolution = 0; resolution < resolutions.size(); ++resolution) {
                const int dpi = resolutions[resolution];
                // Worked in double from the float sides, e.g. A4 at 600 dpi: 600 x 8.2677 = 4960.6
                // and 600 x 11.693 = 7015.8, giving 4961 x 7016 for the area check.
                const double a = double(float(dpi)) * sizes[preset].width;
                const double b = double(float(dpi)) * sizes[preset].height;
                // Skips combinations whose rounded area passes 6500 x 6500 = 42,250,000 pixels,
                // which the panel refuses; 11 x 14 at 600 dpi, 6600 x 8400, is one.
                if (qRound64(a) * qRound64(b) > 42'250'000)
                    continue;
                SCOPED_TRACE(QString("%1 %2 %3").arg(preset).arg(portrait).arg(dpi).toStdString());
                // Each combination starts from a new panel and a reset canvas, so nothing from the
                // previous one carries over.
                panel.reset();
                Panel().SlotResetCanvasSection();
                Panel().ResolutionComboBox()->setCurrentIndex(resolution);
                // The presets start at FirstPresetEntry, after the entries ahead of them, the
                // custom entry at 0 among them.
                Panel().SizeComboBox()->setCurrentIndex(CanvasSizeWidget::FirstPresetEntry + preset);
                (portrait ? Panel().PortraitButton() : Panel().LandscapeButton())->click();
                const QSize sheet = Sheet();
                ASSERT_EQ(Canvas().DPI(), dpi);
                // Another panel shows the stored canvas.
                panel.reset();
                // Only builds the new panel, which reads the stored canvas in UpdateFromModel.
                Panel().SizeComboBox();
                EXPECT_EQ(Panel().SizeComboBox()->currentIndex(), CanvasSizeWidget::FirstPresetEntry + preset);
                EXPECT_EQ(Panel().ResolutionComboBox()->currentIndex(), resolution);
                EXPECT_EQ(Panel().PortraitButton()->isChecked(), portrait);
                // Reading the canvas back must not change the sheet.
                EXPECT_EQ(Sheet(), sheet);
                ++checked;
            }
        }
    }
    // 13 presets, 2 orientations and 6 resolutions give at most 156 combinations; more than 100
    // must pass the area check, so the loop cannot pass by skipping nearly all.
    EXPECT_GT(checked, 100);
}

TEST_F(CanvasSizePanelTest, UnusableResolutionsAndPresetsAreRefused)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The copy holds a usable 4 x 6 preset, a preset whose width abc is read as -1, and the
    // resolutions 300 and 100000.
    WriteFile(QDir(folder.path()).filePath("canvas.xml"),
              "<canvas_options><canvas_sizes><size><width>4</width><height>6</height></size>"
              "<size><width>abc</width><height>6</height></size></canvas_sizes><resolution_sizes>"
              "<resolution>300</resolution><resolution>100000</resolution></resolution_sizes></canvas_options>");
    SetApplicationDirectory(folder.path());
    Panel().SlotResetCanvasSection();
    ASSERT_EQ(Sheet(), QSize(1200, 1800));
    // Two Ok answers, one for each refusal below.
    Dialogs().AnswerMessage(QMessageBox::Ok).AnswerMessage(QMessageBox::Ok);
    // Index 1 is 100000 dpi; refused, the combo goes back to 300.
    Panel().ResolutionComboBox()->setCurrentIndex(1);
    EXPECT_EQ(Panel().ResolutionComboBox()->currentIndex(), 0);
    EXPECT_EQ(Canvas().DPI(), 300);
    // The -1 width shows in the combo under this text; choosing it restores 4 x 6 inch and its
    // 1200 x 1800 sheet.
    SelectSize("-1 x 6 inch");
    EXPECT_EQ(Panel().SizeComboBox()->currentText(), "4 x 6 inch");
    EXPECT_EQ(Sheet(), QSize(1200, 1800));
    EXPECT_EQ(InvalidSizeWarnings(), 2);
}

TEST_F(CanvasSizePanelTest, Grab)
{
    Panel().resize(330, 480);
    Panel().setStyleSheet(App().ApplicationStyleSheet());
    Panel().show();
    ProcessEvents();
    ExpectSoundLayout(Panel(), "canvas size panel");
    EXPECT_FALSE(SaveGrab(Panel().grab().toImage(), "canvas-size-panel").isEmpty());

    // The chosen orientation is ringed in the accent green; the other is not.
    const auto ringed = [](QWidget* button) {
        const QImage image = button->grab().toImage();
        int green = 0;
        for (int x = 0; x < image.width(); ++x) {
            bool edge = false;
            for (int y = 0; y < 2; ++y) {
                const QColor top = image.pixelColor(x, y);
                // A column counts when either of its top two pixel rows passes this green test.
                edge = edge || (top.green() > 150 && top.red() < 190 && top.blue() < 80);
            }
            green += edge ? 1 : 0;
        }
        // Ringed means more than half the columns count, so a few stray green pixels cannot pass.
        return green > image.width() / 2;
    };
    EXPECT_TRUE(ringed(Panel().PortraitButton()));
    EXPECT_FALSE(ringed(Panel().LandscapeButton()));
    Panel().LandscapeButton()->click();
    // Events are processed so the buttons are repainted before grabbing.
    ProcessEvents();
    EXPECT_FALSE(ringed(Panel().PortraitButton()));
    EXPECT_TRUE(ringed(Panel().LandscapeButton()));
    SaveGrab(Panel().grab().toImage(), "canvas-size-panel-landscape");
}

} // namespace
} // namespace lumo::ui::testing
