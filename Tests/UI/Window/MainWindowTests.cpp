// The main window: its menus and shortcuts, the first start and the restored settings, how it
// follows model notifications, its keys, file drags and closing, and the activation check.

#include "Grabs.h"
#include "GreenScreenProject.h"
#include "Modal.h"
#include "RefreshSignals.h"
#include "UiTest.h"
#include "UrlRecorder.h"

#include "Canvas/CanvasActionsWidget.h"
#include "Canvas/CanvasScene.h"
#include "Canvas/CanvasView.h"
#include "Shell/AboutWidget.h"
#include "Shell/HelpPages.h"
#include "Window/MainWindow.h"
#include "Shell/Settings.h"
#include "Window/TerminationSignals.h"
#include "ProjectTestUtils.h"
#include "Controls/Buttons.h"
#include "Controls/SmallWidgets.h"
#include "Toolbox/CanvasSizeWidget.h"
#include "Toolbox/ToolboxDockWidget.h"
#include "Toolbox/ToolboxSections.h"
#include "Toolbox/ToolsetWidget.h"
#include "Controls/ThumbnailCache.h"

#include "ImageLayer.h"
#include "LayerManager.h"

#include <QDesktopServices>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QMenuBar>
#include <QMenu>
#include <QMimeData>
#include <sys/stat.h>
#include <unistd.h>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <functional>
#include <memory>
#include <tuple>

namespace lumo::ui::testing {
namespace {

// What the model told its observers, in order.
class NotificationRecorder : public LumoModelObserver {
public:
    // Each notification is appended as a (type, id, field) tuple in arrival order; tests clear
    // `seen` just before an action so that what remains belongs to that action alone.
    void ModelChanged(DataType type, const QUuid& id, FieldType field) override { seen.append({type, id, field}); }
    // Drops the type and id of each recorded notification and keeps only the fields, in order, so
    // a test can compare against a short list such as {FieldTypeCurrentToolset}, or an empty list
    // when nothing was announced.
    QList<FieldType> Fields() const
    {
        QList<FieldType> fields;
        for (const auto& [type, id, field] : seen)
            fields.append(field);
        return fields;
    }
    QList<std::tuple<DataType, QUuid, FieldType>> seen;
};

// Removes every '&', so mnemonic markers never decide a match: "&File" reads "File" and a recent
// entry "&1 - A.lumo4" reads "1 - A.lumo4", which is the form the menu paths in these tests use.
QString Label(const QAction* action)
{
    return action->text().remove('&');
}

// Every menu entry as "path | shortcut | flags", separators as "path/-".
void ListMenu(const QString& prefix, const QMenu* menu, QStringList& entries)
{
    // A submenu entry is not listed itself: the walk recurses with its label and a '/' added to
    // the prefix, so nested entries carry the whole path. Flags go in a fixed order (checked or
    // checkable, then disabled, then hidden), joined by spaces; an entry with none still ends in
    // "| ", as in "File/Open... | Ctrl+O | ".
    for (const QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            entries.append(prefix + "-");
        } else if (action->menu() != nullptr) {
            ListMenu(prefix + Label(action) + "/", action->menu(), entries);
        } else {
            QStringList flags;
            if (action->isCheckable())
                flags.append(action->isChecked() ? "checked" : "checkable");
            if (!action->isEnabled())
                flags.append("disabled");
            if (!action->isVisible())
                flags.append("hidden");
            entries.append(QStringLiteral("%1%2 | %3 | %4")
                               .arg(prefix, Label(action), action->shortcut().toString(), flags.join(' ')));
        }
    }
}

class MainWindowTest : public UiTest {
protected:
    // The window goes before the base fixture's teardown, so the window and the observers it
    // registered are gone while the application set up by the fixture still exists.
    void TearDown() override
    {
        window.reset();
        UiTest::TearDown();
    }

    // One main window at a time, as in the program.
    MainWindow& OpenWindow(const QString& path = QString())
    {
        // The old window is destroyed before the new one is built, so two windows never exist at
        // once. The recorder is attached to the new window's model only after construction, so it
        // sees notifications from then on and none from the window's own setup.
        window.reset();
        window = std::make_unique<MainWindow>(path);
        recorder.SetModel(window->Model(), {});
        return *window;
    }

    MainWindow& ShowWindow(const QString& path = QString())
    {
        OpenWindow(path).show();
        // EXPECT rather than ASSERT: a window that is slow to be exposed is reported, but the test
        // still goes on with it.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }

    QAction* Action(const QString& path) const
    {
        // The path is matched one segment at a time against the labels at the current level; when
        // several entries share a label, the last one wins. A segment that matches an entry with
        // no submenu leaves an empty list, so any further segment returns nullptr. A path that
        // ends on a submenu, such as "File/Recent Projects", returns the submenu's own action.
        const QStringList parts = path.split('/');
        QList<QAction*> actions = window->menuBar()->actions();
        QAction* found = nullptr;
        for (const QString& part : parts) {
            found = nullptr;
            for (QAction* action : actions)
                if (Label(action) == part)
                    found = action;
            if (found == nullptr)
                return nullptr;
            actions = found->menu() != nullptr ? found->menu()->actions() : QList<QAction*>();
        }
        return found;
    }

    void Notify(DataType type, FieldType field, const QUuid& id = QUuid())
    {
        // The notification goes straight to the model's observers, with the open document's id
        // when no id is given. The window then reacts as if the model had changed, while the model
        // itself stays as the case left it.
        window->Model()->NotifyObservers(type, id.isNull() ? App().GetDocument()->Id() : id, field);
    }

    Qt::Alignment ToolsetAlignment() const
    {
        // Searches every grid layout inside the canvas view for the toolset bar and returns the
        // alignment of the item that holds it. If no grid holds the bar, the result is an empty
        // alignment.
        for (auto* grid : window->GetCanvasView()->findChildren<QGridLayout*>())
            if (const int index = grid->indexOf(window->GetToolsetBar()); index >= 0)
                return grid->itemAt(index)->alignment();
        return {};
    }

    QPushButton* MatteViewButton() const { return window->GetCanvasActions()->MatteViewButton(); }

    // A fresh settings object on each call, read as a string, so stored integers compare as "0" or
    // "1".
    static QString Setting(const QString& key) { return ProgramSettings().value(key).toString(); }

    // Held through a unique_ptr so a test can destroy the window at a chosen point, for example to
    // check what it stored or how it left the model.
    std::unique_ptr<MainWindow> window;
    NotificationRecorder recorder;
};

TEST_F(MainWindowTest, TheMenusHoldEveryCommandWithItsShortcut)
{
    OpenWindow();
    QStringList entries;
    QStringList titles;
    // Each top-level menu adds its title, then its entries under the prefix "Title/".
    for (const QAction* menu : window->menuBar()->actions()) {
        titles.append(Label(menu));
        ListMenu(Label(menu) + "/", menu->menu(), entries);
    }
    // Five identical placeholders stand for the recent-project slots: no label, no shortcut,
    // disabled and hidden until a project path fills them.
    const QString recent = "File/Recent Projects/ |  | disabled hidden";
    const QStringList expected = {
        "File/New/Project | Ctrl+N | ",
        "File/New/Greeting Card |  | ",
        "File/Open... | Ctrl+O | ",
        recent, recent, recent, recent, recent,
        "File/-",
        "File/Save Project | Ctrl+S | ",
        "File/Save Project As... | Ctrl+Shift+S | ",
        "File/Revert |  | disabled",
        "File/-",
        "File/Canvas Export | Ctrl+E | ",
        "File/-",
        "File/Page Setup... |  | ",
        "File/Print Preview... |  | ",
        "File/Print... | Ctrl+P | ",
        "File/-",
        "File/Exit |  | ",
        "View/Toolset Position/Left |  | checkable",
        "View/Toolset Position/Right |  | checked",
        "View/Collapse Toolset |  | checkable",
        "View/-",
        "View/Undock Toolbox |  | checkable",
        "Help/Help Contents | F1 | ",
        "Help/Quickstart |  | ",
        "Help/Support |  | ",
        "Help/-",
        "Help/Restore Default Settings |  | ",
        "Help/-",
        "Help/About Lumora 4 |  | ",
        "www.halvern.com/www.halvern.com Home |  | ",
        "www.halvern.com/Halvern News |  | ",
        "www.halvern.com/Forums |  | ",
        "www.halvern.com/Live Chat |  | ",
        "www.halvern.com/-",
        "www.halvern.com/Lumora Gallery |  | ",
        "www.halvern.com/Submit my Photo |  | ",
    };
    EXPECT_EQ(titles, QStringList({"File", "View", "Help", "www.halvern.com"}));
    EXPECT_EQ(entries, expected);
    // The recent projects wait in a disabled submenu until there are some.
    EXPECT_FALSE(Action("File/Recent Projects")->isEnabled());
    // The bars and the dock offer no menu of their own.
    EXPECT_EQ(static_cast<QMainWindow*>(window.get())->createPopupMenu(), nullptr);
}

TEST_F(MainWindowTest, TheFirstStartWithoutSettingsGivesTheDefaults)
{
    ShowWindow();
    MainWindow& w = *window;
    // With no stored geometry, the first start is maximized and keeps the toolset expanded on the
    // right, in the right dock area, unchecked in every View toggle except Right.
    EXPECT_TRUE(w.windowState().testFlag(Qt::WindowMaximized));
    EXPECT_EQ(w.windowTitle(), "Untitled Project - Halvern Lumora 4");
    EXPECT_EQ(w.CurrentProjectPath(), QString());
    EXPECT_EQ(w.dockWidgetArea(w.GetToolboxDock()), Qt::RightDockWidgetArea);
    EXPECT_FALSE(w.GetToolboxDock()->isFloating());
    EXPECT_EQ(CurrentProject()->ToolsetPosition(), app::ToolsetPositionRight);
    EXPECT_EQ(CurrentProject()->ToolsetState(), app::ToolsetStateExpanded);
    EXPECT_EQ(ToolsetAlignment(), Qt::AlignRight);
    EXPECT_TRUE(Action("View/Toolset Position/Right")->isChecked());
    EXPECT_FALSE(Action("View/Collapse Toolset")->isChecked());
    EXPECT_FALSE(Action("View/Undock Toolbox")->isChecked());

    EXPECT_EQ(w.centralWidget(), w.GetCanvasView());
    EXPECT_EQ(w.GetCanvasView()->scene(), w.GetCanvasScene());
    EXPECT_EQ(App().GetCanvasView(), w.GetCanvasView());
    // The application's toolset width is the bar's own width plus 4, and the refresh-all case
    // below checks the same relation again.
    EXPECT_EQ(App().ToolsetWidth(), w.GetToolsetBar()->ToolsetWidth() + 4);
    // The window may shrink to no less than 800 by 600 and grow to no more than the primary
    // screen's size.
    EXPECT_EQ(w.minimumSize(), QSize(800, 600));
    EXPECT_EQ(w.maximumSize(), QGuiApplication::primaryScreen()->geometry().size());
    EXPECT_TRUE(w.acceptDrops());
    for (const Qt::WindowType hint : {Qt::WindowMinimizeButtonHint, Qt::WindowMaximizeButtonHint,
                                      Qt::WindowCloseButtonHint, Qt::WindowSystemMenuHint})
        EXPECT_TRUE(w.windowFlags().testFlag(hint)) << hint;
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowContextHelpButtonHint));

    // The window, then the toolset bar, the view, the scene and the dock observe the model.
    const LumoModelPtr model = w.Model();
    const QList<LumoModelObserver*> observers = model->Observers();
    // ASSERT first, so that mid(0, 5) below always has five observers to compare.
    ASSERT_GE(observers.size(), 5);
    EXPECT_EQ(observers.mid(0, 5), QList<LumoModelObserver*>({&w, w.GetToolsetBar(), w.GetCanvasView(),
                                                               w.GetCanvasScene(), w.GetToolboxDock()}));
    // Among the window's four children, only the scene subscribes to canvas notifications; the
    // toolset bar and the dock do not.
    EXPECT_FALSE(model->IsSubscribed(w.GetToolsetBar(), DataTypeCanvas));
    EXPECT_TRUE(model->IsSubscribed(w.GetCanvasScene(), DataTypeCanvas));
    EXPECT_FALSE(model->IsSubscribed(w.GetToolboxDock(), DataTypeCanvas));
    EXPECT_TRUE(w.GetCanvasActions()->isVisible());
    // The grab shows the canvas once the window's size has settled.
    ASSERT_TRUE(QTest::qWaitFor([&w] { return w.GetCanvasScene()->IsDrawingEnabled(); }, 10000));
    const QImage grab = w.grab().toImage();
    SaveGrab(grab, "main-window-first-start");
    // The empty canvas: the checker, whole, centred where the bars leave room.
    const QRect canvas = ExpectCanvasCentredInFreeArea(grab, w);
    EXPECT_EQ(canvas.size(), CanvasPlaceIn(*w.GetCanvasView(), w).size());
    EXPECT_GE(ShareOf(grab, canvas, ShowsChecker), 0.95);

    // The window empties the model's observer list when it goes, before its views are taken down.
    const std::weak_ptr<LumoModel> kept = model;
    window.reset();
    EXPECT_EQ(App().GetCanvasView(), nullptr);
    ASSERT_FALSE(kept.expired());
    EXPECT_TRUE(kept.lock()->Observers().isEmpty());
}

TEST_F(MainWindowTest, TheSettingsAClosedWindowStoredAreRestored)
{
    ShowWindow();
    // Leaves the maximized state so the geometry set next can be stored and checked on the next
    // start.
    window->setWindowState(Qt::WindowNoState);
    window->setGeometry(120, 80, 1000, 700);
    Action("View/Toolset Position/Left")->trigger();
    Action("View/Collapse Toolset")->trigger();
    ASSERT_TRUE(window->close());
    window.reset();

    // The next start puts the project's toolset back as the window left it.
    CurrentProject()->SetToolsetPosition(app::ToolsetPositionRight);
    CurrentProject()->SetToolsetState(app::ToolsetStateExpanded);
    ShowWindow();
    EXPECT_FALSE(window->windowState().testFlag(Qt::WindowMaximized));
    EXPECT_EQ(window->geometry().size(), QSize(1000, 700));
    EXPECT_EQ(CurrentProject()->ToolsetPosition(), app::ToolsetPositionLeft);
    EXPECT_EQ(CurrentProject()->ToolsetState(), app::ToolsetStateCollapsed);
    EXPECT_TRUE(Action("View/Toolset Position/Left")->isChecked());
    EXPECT_FALSE(Action("View/Toolset Position/Right")->isChecked());
    EXPECT_TRUE(Action("View/Collapse Toolset")->isChecked());
    EXPECT_EQ(ToolsetAlignment(), Qt::AlignLeft);
    window.reset();

    // Values that cannot be used fall back to the defaults.
    {
        // The scope ends the settings object before the window opens, so the unusable values are
        // written by then. Each of the three keys gets a wrong type or an out-of-range value.
        ProgramSettings settings;
        settings.setValue("MainWindow/Geometry", QByteArray("not a geometry"));
        settings.setValue("MainWindow/ToolsetPosition", 7);
        settings.setValue("MainWindow/ToolsetState", "folded");
    }
    ShowWindow();
    EXPECT_TRUE(window->windowState().testFlag(Qt::WindowMaximized));
    EXPECT_EQ(CurrentProject()->ToolsetPosition(), app::ToolsetPositionRight);
    EXPECT_EQ(CurrentProject()->ToolsetState(), app::ToolsetStateExpanded);
}

TEST_F(MainWindowTest, TheWindowFollowsModelNotifications)
{
    ShowWindow();
    // Each case makes a change, sends the notification named by its type and field, then checks
    // the window. The cases run in order on one window, so later ones start from the state earlier
    // ones left, e.g. the refresh-all case puts the toolset back on the right after the position
    // case moved it left.
    struct Case {
        const char* name;
        std::function<void()> change;
        DataType type;
        FieldType field;
        std::function<void()> expect;
    };
    app::Project& project = *CurrentProject();
    QSpinBox* zoom = window->GetCanvasActions()->findChild<QSpinBox*>();
    ASSERT_NE(zoom, nullptr);
    const std::vector<Case> cases = {
        {"the zoom shows the canvas scale, truncated", [&] { project.GetCanvas().SetScale(0.378f); }, DataTypeCanvas,
         FieldTypeCanvasScale, [&] { EXPECT_EQ(zoom->value(), 37); }},
        {"collapsing is shown and stored", [&] { project.SetToolsetState(app::ToolsetStateCollapsed); },
         DataTypeInterface, FieldTypeToolsetState,
         [&] {
             EXPECT_TRUE(Action("View/Collapse Toolset")->isChecked());
             // The stored toolset state is 1 for collapsed; position left is stored as 0 and right
             // as 1, as the closing test also expects.
             EXPECT_EQ(Setting("MainWindow/ToolsetState"), "1");
         }},
        {"the position is shown and stored", [&] { project.SetToolsetPosition(app::ToolsetPositionLeft); },
         DataTypeInterface, FieldTypeToolsetPosition,
         [&] {
             EXPECT_TRUE(Action("View/Toolset Position/Left")->isChecked());
             EXPECT_EQ(ToolsetAlignment(), Qt::AlignLeft);
             EXPECT_EQ(Setting("MainWindow/ToolsetPosition"), "0");
         }},
        {"a floating dock checks Undock", [&] { window->GetToolboxDock()->setFloating(true); }, DataTypeInterface,
         FieldTypeDockFloating, [&] { EXPECT_TRUE(Action("View/Undock Toolbox")->isChecked()); }},
        {"refreshing everything reads the stored toolset and re-centres the canvas",
         [&] {
             // The settings written here must win on refresh-all. The toolset width of -1 and
             // window width of 1 are values the refresh has to replace with the real bar width
             // plus 4 and the view's width.
             ProgramSettings settings;
             settings.setValue("MainWindow/ToolsetPosition", 1);
             settings.setValue("MainWindow/ToolsetState", 0);
             App().SetToolsetWidth(-1);
             project.SetWindowWidth(1);
             window->GetToolboxDock()->setFloating(false);
         },
         DataTypeProject, FieldTypeRefreshAll,
         [&] {
             EXPECT_EQ(project.ToolsetPosition(), app::ToolsetPositionRight);
             EXPECT_EQ(project.ToolsetState(), app::ToolsetStateExpanded);
             EXPECT_TRUE(Action("View/Toolset Position/Right")->isChecked());
             EXPECT_FALSE(Action("View/Collapse Toolset")->isChecked());
             EXPECT_EQ(ToolsetAlignment(), Qt::AlignRight);
             EXPECT_EQ(App().ToolsetWidth(), window->GetToolsetBar()->ToolsetWidth() + 4);
             EXPECT_EQ(project.WindowWidth(), static_cast<unsigned int>(window->GetCanvasView()->width()));
             EXPECT_FALSE(Action("View/Undock Toolbox")->isChecked());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.change();
        Notify(c.type, c.field);
        c.expect();
    }
}

TEST_F(MainWindowTest, MatteViewIsOfferedInTheImportKeyAndMasksToolsetsOnly)
{
    ShowWindow();
    QPushButton* matte = MatteViewButton();
    ASSERT_NE(matte, nullptr);
    // Walks every toolset section in enumeration order, from the canvas size section to the export
    // section.
    for (int toolset = app::ToolsetSectionCanvasSize; toolset <= app::ToolsetSectionExport; ++toolset) {
        SCOPED_TRACE(toolset);
        // Matte view on where it can be.
        CurrentProject()->SetCurrentToolset(app::ToolsetSectionKey);
        Notify(DataTypeInterface, FieldTypeCurrentToolset);
        ASSERT_TRUE(matte->isEnabled());
        matte->click();
        ASSERT_TRUE(matte->isChecked());

        CurrentProject()->SetCurrentToolset(static_cast<app::ToolsetSections>(toolset));
        Notify(DataTypeInterface, FieldTypeCurrentToolset);
        // Matte view stays available and on only for the sections between Import and Masks in
        // enumeration order, both included; elsewhere it is disabled and unchecked.
        const bool offered = toolset >= app::ToolsetSectionImport && toolset <= app::ToolsetSectionMasks;
        EXPECT_EQ(matte->isEnabled(), offered);
        EXPECT_EQ(matte->isChecked(), offered);
        // Turned off again, because the next round clicks the button once more and a button still
        // checked would be unchecked by that click.
        if (matte->isChecked())
            matte->click();
    }
}

TEST_F(MainWindowTest, AnImageOnTheBackgroundOrTheForegroundSlotRefitsTheOverlayAndLayers)
{
    ShowWindow();
    const app::LayerManagerPtr manager = CurrentProject()->GetLayerManager();
    // A further image layer is added so that a layer that is neither background, foreground slot
    // nor overlay exists for the cases below.
    const auto further = std::make_shared<app::ImageLayer>(app::LayerTypeImage, "further", QString());
    ASSERT_EQ(manager->AddLayer(further), app::LMerrSuccess);
    const QUuid overlay = manager->GetOverlay()->Id();
    struct Case {
        const char* name;
        QUuid id;
        bool refits;
    };
    const std::vector<Case> cases = {
        {"background", manager->GetBackground()->Id(), true},
        {"foreground slot", manager->LayerList()->StaticForegroundId(), true},
        {"overlay", overlay, false},
        {"further layer", further->Id(), false},
        {"no layer", QUuid::createUuid(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The spies are created anew for each case, so their counts belong to that case's
        // notification alone.
        QSignalSpy layerRefreshes(&App(), kLayerSignal);
        QSignalSpy canvasRefreshes(&App(), kCanvasSignal);
        Notify(DataTypeProject, FieldTypeImageAdded, c.id);
        // The overlay's fit redraws the overlay; the further layers' fits the whole canvas once.
        int overlayRefreshes = 0;
        // Only layer refreshes whose first argument is the overlay's id are counted; refreshes of
        // other layers do not count.
        for (const QList<QVariant>& arguments : layerRefreshes)
            overlayRefreshes += arguments.at(0).toUuid() == overlay ? 1 : 0;
        // Background and foreground slot each cause exactly one overlay refresh and one canvas
        // refresh; the overlay, a further layer and an unknown id cause neither.
        EXPECT_EQ(overlayRefreshes, c.refits ? 1 : 0);
        EXPECT_EQ(canvasRefreshes.count(), c.refits ? 1 : 0);
    }
}

TEST_F(MainWindowTest, ShiftWithALetterChoosesAToolset)
{
    ShowWindow();
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        std::optional<app::ToolsetSections> toolset;
    };
    const std::vector<Case> cases = {
        {Qt::Key_A, Qt::ShiftModifier, app::ToolsetSectionImport},
        {Qt::Key_Z, Qt::ShiftModifier, app::ToolsetSectionKey},
        {Qt::Key_X, Qt::ShiftModifier, app::ToolsetSectionPosition},
        {Qt::Key_C, Qt::ShiftModifier, app::ToolsetSectionLayers},
        {Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier, app::ToolsetSectionImport},
        {Qt::Key_A, Qt::NoModifier, std::nullopt},
        {Qt::Key_B, Qt::ShiftModifier, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        // Export is the starting point of every key and the target of none, so any change of
        // section shows up as a change of CurrentToolset.
        CurrentProject()->SetCurrentToolset(app::ToolsetSectionExport);
        recorder.seen.clear();
        QTest::keyClick(window.get(), c.key, c.modifiers);
        EXPECT_EQ(CurrentProject()->CurrentToolset(), c.toolset.value_or(app::ToolsetSectionExport));
        // A key that picks a section announces exactly one current-toolset notification; a key
        // that picks none announces nothing at all.
        EXPECT_EQ(recorder.Fields(), c.toolset ? QList<FieldType>({FieldTypeCurrentToolset}) : QList<FieldType>());
    }
}

TEST_F(MainWindowTest, DraggingFilesOverTheWindowOpensTheImportSection)
{
    ShowWindow();
    QMimeData files;
    // A local file URL stands for a dragged file and plain text stands for a non-file drag; the
    // file does not need to exist for the drag-enter check.
    files.setUrls({QUrl::fromLocalFile("/photos/portrait.jpg")});
    QMimeData text;
    text.setText("portrait.jpg");
    for (int toolset = app::ToolsetSectionCanvasSize; toolset <= app::ToolsetSectionExport; ++toolset) {
        for (const QMimeData* data : {&files, &text}) {
            SCOPED_TRACE(::testing::Message() << "toolset " << toolset << (data == &files ? ", files" : ", text"));
            CurrentProject()->SetCurrentToolset(static_cast<app::ToolsetSections>(toolset));
            recorder.seen.clear();
            QDragEnterEvent event(QPoint(200, 200), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(window.get(), &event);
            // Text never changes the section, and files leave it unchanged in Import, Layers and
            // Overlay; in every other section a file drag switches to Import with one
            // notification.
            const bool stays = data == &text || toolset == app::ToolsetSectionImport ||
                               toolset == app::ToolsetSectionLayers || toolset == app::ToolsetSectionOverlay;
            EXPECT_EQ(CurrentProject()->CurrentToolset(), stays ? toolset : app::ToolsetSectionImport);
            EXPECT_EQ(recorder.Fields(), stays ? QList<FieldType>() : QList<FieldType>({FieldTypeCurrentToolset}));
            // The panels take the drop, not the window.
            EXPECT_FALSE(event.isAccepted());
        }
    }
}

TEST_F(MainWindowTest, ClosingStoresTheWindowExportAndOnlyAPresetCanvas)
{
    struct Case {
        app::CanvasDimensionType type;
        bool storesCanvas;
    };
    // Only a preset canvas is stored on close; a canvas sized by the background, by the foreground
    // or by custom values leaves the Canvas group empty.
    for (const Case c : {Case{app::CanvasDimensionPreset, true}, Case{app::CanvasDimensionBackground, false},
                         Case{app::CanvasDimensionForeground, false}, Case{app::CanvasDimensionCustom, false}}) {
        SCOPED_TRACE(c.type);
        // Every round starts from cleared settings and a fresh untitled project, so the stored
        // keys come only from this round's close.
        ProgramSettings().clear();
        ASSERT_EQ(App().OpenProject(QString()), app::LMerrSuccess);
        ShowWindow();
        app::Project& project = *CurrentProject();
        app::Canvas& canvas = project.GetCanvas();
        canvas.SetDimensionType(c.type);
        canvas.SetActualDimensions(2400, 1800);
        canvas.SetDimensions(1200, 1800);
        canvas.SetOrientation(app::CanvasOrientationLandscape);
        canvas.SetDPI(240);
        canvas.SetPrintAsCard(true);
        project.GetExportSettings().SetFormat(app::ExportFormatJpg);
        project.GetExportSettings().SetQuality(85);
        // Another kind of canvas than the built-in one is a change to the project.
        if (!project.IsEqualToSavedProject(QString()))
            Dialogs().AnswerMessage(QMessageBox::No);
        ASSERT_TRUE(window->close());

        ProgramSettings settings;
        EXPECT_FALSE(settings.value("MainWindow/Geometry").toByteArray().isEmpty());
        EXPECT_FALSE(settings.value("MainWindow/State").toByteArray().isEmpty());
        // The toolset stays at its defaults here, stored as 1 for the right position and 0 for
        // expanded.
        EXPECT_EQ(settings.value("MainWindow/ToolsetPosition").toInt(), 1);
        EXPECT_EQ(settings.value("MainWindow/ToolsetState").toInt(), 0);
        EXPECT_EQ(settings.value("Export/Format").toInt(), app::ExportFormatJpg);
        EXPECT_EQ(settings.value("Export/Quality").toInt(), 85);
        settings.beginGroup("Canvas");
        // A stored preset page writes exactly seven keys under Canvas.
        EXPECT_EQ(settings.childKeys().size(), c.storesCanvas ? 7 : 0);
        settings.endGroup();
        window.reset();
        if (!c.storesCanvas)
            continue;
        // The next new project starts on that page.
        ASSERT_EQ(App().OpenProject(QString()), app::LMerrSuccess);
        const app::Canvas& next = CurrentProject()->GetCanvas();
        EXPECT_EQ(next.ActualWidth(), 2400u);
        EXPECT_EQ(next.ActualHeight(), 1800u);
        EXPECT_EQ(next.Width(), 1200u);
        EXPECT_EQ(next.Height(), 1800u);
        EXPECT_EQ(next.Orientation(), app::CanvasOrientationLandscape);
        EXPECT_EQ(next.DPI(), 240);
        EXPECT_TRUE(next.PrintAsCard());
        EXPECT_EQ(CurrentProject()->GetExportSettings().Quality(), 85);
    }
}

TEST_F(MainWindowTest, AfterRestoringTheDefaultsClosingWritesNothing)
{
    ShowWindow();
    // A setting to watch: it is gone after a confirmed restore and still there after a cancelled
    // one.
    WriteSetting("RecentFolders", "project", "/photos");
    // Cancelled: nothing is removed and closing stores the window.
    Dialogs().AnswerMessage(QMessageBox::Cancel);
    Action("Help/Restore Default Settings")->trigger();
    EXPECT_EQ(ReadSetting("RecentFolders", "project"), "/photos");

    Dialogs().AnswerMessage(QMessageBox::Ok);
    Action("Help/Restore Default Settings")->trigger();
    // The last request is the restore question: Ok is relabelled "Continue", Cancel is offered,
    // and the question is flagged as guarding data.
    const MessageRequest& question = Dialogs().Requests().back().message;
    EXPECT_EQ(question.text,
              "This will restore the default settings. Changes will take effect the next time you start Lumora 4");
    EXPECT_EQ(question.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_EQ(question.buttonTexts.value(QMessageBox::Ok), "Continue");
    EXPECT_TRUE(question.guardsData);
    // A confirmed restore empties the settings at once.
    EXPECT_TRUE(ProgramSettings().allKeys().isEmpty());

    // The window keeps its geometry now; the next start begins from the defaults.
    ASSERT_TRUE(window->close());
    // Closing after a restore stores nothing, not even the window geometry, so the next start
    // begins from the defaults.
    EXPECT_TRUE(ProgramSettings().allKeys().isEmpty());
}

// The system ending the program (logout, kill) finds nobody to answer a question: the window closes
// at once and stores the settings as on any close.
TEST_F(MainWindowTest, ATerminationSignalClosesTheWindowWithoutAQuestionAndStoresTheSettings)
{
    TerminationSignals termination;
    ASSERT_TRUE(termination.IsActive());
    ShowWindow();
    // The test connects the termination signal to the close slot itself, so this checks the slot's
    // behaviour on a real SIGTERM.
    QObject::connect(&termination, &TerminationSignals::SignalEndRequested, window.get(),
                     &MainWindow::SlotCloseOnRequest);
    // A change to the project, so an ordinary close would ask about saving; the check below shows
    // no question was asked.
    CurrentProject()->GetCanvas().SetUseCanvasColor(true);
    QSignalSpy requested(&termination, &TerminationSignals::SignalEndRequested);
    ASSERT_EQ(::raise(SIGTERM), 0);
    // Waits up to five seconds for the signal to be turned into SignalEndRequested.
    ASSERT_TRUE(requested.wait(5000));
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(Dialogs().RequestsOf(DialogRequest::Message).empty());
    EXPECT_FALSE(ProgramSettings().value("MainWindow/State").toByteArray().isEmpty());
}

TEST_F(MainWindowTest, UnsavedChangesAreSavedDroppedOrKeepTheWindowOpen)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    enum class Save { None, Succeeds, Fails };
    struct Case {
        const char* name;
        bool changed;
        // NoButton means that no save question is expected and no answer is queued.
        QMessageBox::StandardButton answer; // NoButton: no question
        Save save;
        bool closes;
    };
    const Case cases[] = {
        {"unchanged", false, QMessageBox::NoButton, Save::None, true},
        {"cancelled", true, QMessageBox::Cancel, Save::None, false},
        {"dropped", true, QMessageBox::No, Save::None, true},
        {"saved", true, QMessageBox::Yes, Save::Succeeds, true},
        // A save that fails warns and keeps the window and the work.
        {"save fails", true, QMessageBox::Yes, Save::Fails, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One file per case in the temporary folder, e.g. "saved.lumo4", so no case finds
        // another's file.
        const QString saved = folder.filePath(QString(c.name) + ".lumo4");
        ProgramSettings().clear();
        ASSERT_EQ(App().OpenProject(QString()), app::LMerrSuccess);
        ShowWindow();
        if (c.changed)
            CurrentProject()->GetCanvas().SetUseCanvasColor(true);
        // The number of message requests before the close, so that the save question is the entry
        // at that index.
        const std::size_t asked = Dialogs().RequestsOf(DialogRequest::Message).size();
        if (c.answer != QMessageBox::NoButton)
            Dialogs().AnswerMessage(c.answer);
        if (c.save == Save::Succeeds)
            Dialogs().AnswerFiles({saved});
        // Answers in the order they are used: the file dialog gets a path in a folder that does
        // not exist, the refusal warning is dismissed with Ok, then the reopened file dialog is
        // cancelled.
        if (c.save == Save::Fails)
            Dialogs()
                .AnswerFiles({folder.filePath("gone/" + QString(c.name) + ".lumo4")})
                .AnswerMessage(QMessageBox::Ok)
                .AnswerFiles({});
        EXPECT_EQ(window->close(), c.closes);
        EXPECT_EQ(window->isVisible(), !c.closes);
        const std::vector<DialogRequest> messages = Dialogs().RequestsOf(DialogRequest::Message);
        if (c.answer == QMessageBox::NoButton) {
            EXPECT_EQ(messages.size(), asked);
        } else {
            ASSERT_GT(messages.size(), asked);
            const MessageRequest& question = messages[asked].message;
            // The question text ends with a tab, and the project is called "Untitled Project"
            // because it was never saved.
            EXPECT_EQ(question.text, "Do you want to save the changes to 'Untitled Project'?\t");
            EXPECT_EQ(question.buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            EXPECT_TRUE(question.guardsData);
        }
        if (c.save == Save::Fails) {
            EXPECT_TRUE(messages.back().message.text.startsWith("Could not save the project to:"));
            // A failed save leaves the project untitled: the refused path is not taken as the
            // project's path.
            EXPECT_TRUE(window->CurrentProjectPath().isEmpty());
        }
        EXPECT_EQ(QFileInfo::exists(saved), c.save == Save::Succeeds);
        // A window that stays open has written nothing yet.
        EXPECT_EQ(ProgramSettings().contains("MainWindow/Geometry"), c.closes);
        if (c.save == Save::Succeeds) {
            EXPECT_EQ(window->CurrentProjectPath(), saved);
            EXPECT_TRUE(CurrentProject()->IsEqualToSavedProject(saved));
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        window.reset();
    }
}

TEST_F(MainWindowTest, ActivationAsksOnceWhetherTheImageFilesAreStillThere)
{
    // The spy exists before the window, so any check sent during construction or showing would be
    // counted too.
    QSignalSpy checks(&App(), &Application::SignalCheckOfflineImages);
    ShowWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    ProcessEvents();
    // One activation causes exactly one offline-image check.
    EXPECT_EQ(checks.count(), 1);
    // Other events of the window ask nothing.
    window->resize(1200, 800);
    window->update();
    ProcessEvents();
    EXPECT_EQ(checks.count(), 1);
}

TEST_F(MainWindowTest, MenuEntriesShortcutsAndBarButtonsReachTheirCommands)
{
    ShowWindow();
    QSignalSpy exports(&App(), &Application::SignalStandardQuickExportClicked);
    // The menu entry and its shortcut announce the quick export; the toolbox's export panel
    // answers each with its file dialog (cancelled here).
    Dialogs().AnswerFiles({}).AnswerFiles({});
    Action("File/Canvas Export")->trigger();
    QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier);
    EXPECT_EQ(exports.count(), 2);
    EXPECT_EQ(Dialogs().RequestsOf(DialogRequest::Files).size(), 2u);
    // Clearing drops the export requests, so the five file requests counted later are the three
    // below plus the two from the bar.
    Dialogs().Clear();

    // The file dialogs of open, save and save as (cancelled here).
    Dialogs().AnswerFiles({}).AnswerFiles({}).AnswerFiles({});
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    // Saving an untitled project goes to the Save As dialog, which is why both Ctrl+S and
    // Ctrl+Shift+S show the "Save Project" title.
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    const std::vector<DialogRequest> files = Dialogs().RequestsOf(DialogRequest::Files);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[0].file.title, "Open Project");
    EXPECT_EQ(files[1].file.title, "Save Project");
    EXPECT_EQ(files[1].file.mode, FileDialogMode::SaveFile);
    EXPECT_EQ(files[1].file.defaultSuffix, "lumo4");
    EXPECT_EQ(files[2].file.title, "Save Project");

    // A new project replaces the open one and is announced (the fit it leads to announces the scale).
    const app::ProjectPtr before = CurrentProject();
    recorder.seen.clear();
    QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
    EXPECT_NE(CurrentProject(), before);
    // The scale and the layer-enabled notifications are removed because a fit and the import boxes
    // send them too; what remains must be exactly project opened, refresh all and focus canvas, in
    // that order.
    QList<FieldType> announced = recorder.Fields();
    announced.removeAll(FieldTypeCanvasScale);
    // The import boxes tell the switched states of the new project's layers on the way.
    announced.removeAll(FieldTypeForegroundEnabled);
    announced.removeAll(FieldTypeBackgroundEnabled);
    EXPECT_EQ(announced, QList<FieldType>({FieldTypeProjectOpened, FieldTypeRefreshAll, FieldTypeFocusCanvas}));

    // The view commands.
    Action("View/Toolset Position/Left")->trigger();
    EXPECT_EQ(CurrentProject()->ToolsetPosition(), app::ToolsetPositionLeft);
    Action("View/Toolset Position/Right")->trigger();
    EXPECT_EQ(CurrentProject()->ToolsetPosition(), app::ToolsetPositionRight);
    Action("View/Collapse Toolset")->trigger();
    EXPECT_EQ(CurrentProject()->ToolsetState(), app::ToolsetStateCollapsed);
    Action("View/Undock Toolbox")->trigger();
    EXPECT_TRUE(window->GetToolboxDock()->isFloating());
    Action("View/Undock Toolbox")->trigger();
    EXPECT_FALSE(window->GetToolboxDock()->isFloating());

    // The bar's project buttons reach the window's commands: open and save ask for a file.
    Dialogs().AnswerFiles({}).AnswerFiles({});
    CanvasActionsWidget* bar = window->GetCanvasActions();
    bar->Button("Open Project")->click();
    bar->Button("Save Project")->click();
    // Three file requests from the shortcuts plus the bar's open and save make five.
    EXPECT_EQ(Dialogs().RequestsOf(DialogRequest::Files).size(), 5u);
    const app::ProjectPtr beforeBar = CurrentProject();
    bar->Button("New Project")->click();
    EXPECT_NE(CurrentProject(), beforeBar);

    // The bar's fit button fits the canvas to the view.
    recorder.seen.clear();
    bar->Button("Fit To Window")->click();
    EXPECT_TRUE(recorder.Fields().contains(FieldTypeFocusCanvas));
    EXPECT_TRUE(recorder.Fields().contains(FieldTypeCanvasScale));

    // The web entries open their pages through the desktop.
    UrlRecorder urls;
    // Requests for https URLs go to the recorder's "Open" slot instead of the desktop, so no
    // browser is started.
    QDesktopServices::setUrlHandler("https", &urls, "Open");
    for (const char* entry : {"Help/Support", "www.halvern.com/www.halvern.com Home", "www.halvern.com/Halvern News",
                              "www.halvern.com/Forums", "www.halvern.com/Live Chat",
                              "www.halvern.com/Lumora Gallery", "www.halvern.com/Submit my Photo"})
        Action(entry)->trigger();
    // The handler is removed again so that later tests use the ordinary opener.
    QDesktopServices::unsetUrlHandler("https");
    ASSERT_EQ(urls.urls.size(), 7);
    for (const QUrl& url : urls.urls)
        EXPECT_EQ(url.host(), "www.halvern.com") << url.toString().toStdString();
    // The seven entries open seven different pages, all on the same host.
    EXPECT_EQ(QSet<QUrl>(urls.urls.begin(), urls.urls.end()).size(), 7);

    // The about box shows modally over the window.
    bool aboutShown = false;
    // The callback closes the about box as soon as it shows, so the modal call returns and the
    // test goes on.
    WhenDialogShows<AboutWidget>([&](AboutWidget* about) {
        aboutShown = true;
        about->close();
    });
    Action("Help/About Lumora 4")->trigger();
    EXPECT_TRUE(aboutShown);

    // Exit closes the window.
    Action("File/Exit")->trigger();
    // Exit goes through the ordinary close, which asks nothing here because the project is a new,
    // unchanged one.
    EXPECT_FALSE(window->isVisible());
}

} // namespace
} // namespace lumo::ui::testing

namespace lumo::ui::testing {
namespace {

// ---- Project commands

QStringList RecentList()
{
    // The recent list is stored as a string list under this single key.
    return ProgramSettings().value("RecentFolders/RecentProjectList").toStringList();
}

// A saved project file in folder, named name.
QString SavedProject(const app::ProjectPtr& project, const QTemporaryDir& folder, const QString& name)
{
    const QString path = folder.filePath(name);
    // EXPECT rather than ASSERT, so a failed save is reported while the path is still returned for
    // the test to use.
    EXPECT_EQ(project->SaveToXml(path, "4.1.0004", "4.0"), app::LMerrSuccess);
    return path;
}

QStringList VisibleRecentEntries(MainWindow& window, const QString& menuPath)
{
    // The Recent Projects menu is found by its title without '&'; each visible entry's data holds
    // a full project path, so the result can be compared with RecentList directly.
    QStringList shown;
    for (QMenu* menu : window.menuBar()->findChildren<QMenu*>())
        if (menu->title().remove('&') == menuPath)
            for (QAction* action : menu->actions())
                if (action->isVisible())
                    shown << action->data().toString();
    return shown;
}

TEST_F(MainWindowTest, TheRecentListKeepsFiveExistingProjectsNewestFirst)
{
    ProgramSettings().clear();
    QTemporaryDir folder;
    ShowWindow();
    QStringList paths;
    // The last name differs from the first only in letter case; on a case-sensitive file system it
    // is a seventh distinct file.
    for (const char* name : {"a.lumo4", "b.lumo4", "c.lumo4", "d.lumo4", "e.lumo4", "f.lumo4", "A.lumo4"})
        paths << SavedProject(CurrentProject(), folder, name);

    // Each save moves its path to the front; a sixth pushes the oldest out; letter case counts.
    // The files exist: each Save As asks before replacing one.
    Dialogs().AnswerFiles({paths[0]}).AnswerMessage(QMessageBox::Yes);
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotSaveProjectAs"));
    for (int i = 1; i < 5; ++i) {
        Dialogs().AnswerFiles({paths[i]}).AnswerMessage(QMessageBox::Yes);
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotSaveProjectAs"));
    }
    EXPECT_EQ(RecentList(), QStringList({paths[4], paths[3], paths[2], paths[1], paths[0]}));
    // Saving one already listed moves it to the front without a duplicate.
    Dialogs().AnswerFiles({paths[2]}).AnswerMessage(QMessageBox::Yes);
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotSaveProjectAs"));
    // Saving the third path again moves it to the front and leaves no copy: [2, 4, 3, 1, 0].
    EXPECT_EQ(RecentList(), QStringList({paths[2], paths[4], paths[3], paths[1], paths[0]}));
    Dialogs()
        .AnswerFiles({paths[5]})
        .AnswerMessage(QMessageBox::Yes)
        .AnswerFiles({paths[6]})
        .AnswerMessage(QMessageBox::Yes);
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotSaveProjectAs"));
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotSaveProjectAs"));
    // Two more saves push out the oldest: [2, 4, 3, 1, 0] with 5 gives [5, 2, 4, 3, 1], then with
    // 6 gives [6, 5, 2, 4, 3].
    EXPECT_EQ(RecentList(), QStringList({paths[6], paths[5], paths[2], paths[4], paths[3]}));
    EXPECT_EQ(VisibleRecentEntries(*window, "Recent Projects"), RecentList());
    EXPECT_TRUE(Action("File/Revert")->isEnabled());

    // Two missing files in a row are both dropped when the File menu is about to show.
    QFile::remove(paths[2]);
    QFile::remove(paths[4]);
    // The check that runs before the File menu shows drops the two deleted entries: [6, 5, 2, 4,
    // 3] becomes [6, 5, 3].
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotCheckRecentProjectLinks"));
    EXPECT_EQ(RecentList(), QStringList({paths[6], paths[5], paths[3]}));
    const QStringList shown = VisibleRecentEntries(*window, "Recent Projects");
    EXPECT_EQ(shown, RecentList());
    // The entries read "&1 - A.lumo4" and open their project.
    QAction* third = nullptr;
    for (QMenu* menu : window->menuBar()->findChildren<QMenu*>())
        if (menu->title().remove('&') == "Recent Projects") {
            // The first entry is the newest file, "A.lumo4", numbered with an '&' mnemonic; the
            // third entry is "d.lumo4".
            EXPECT_EQ(menu->actions().at(0)->text(), "&1 - A.lumo4");
            third = menu->actions().at(2);
        }
    ASSERT_NE(third, nullptr);
    third->trigger();
    EXPECT_EQ(window->CurrentProjectPath(), paths[3]);
    EXPECT_EQ(window->windowTitle(), "d - Halvern Lumora 4");
    // Opening from the list moves that project to the front of the list as well.
    EXPECT_EQ(RecentList().front(), paths[3]);

    // The current project's file gone: Revert is disabled when the menu shows.
    QFile::remove(paths[3]);
    // The current project is d.lumo4, so deleting its file disables Revert at the next check.
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotCheckRecentProjectLinks"));
    EXPECT_FALSE(Action("File/Revert")->isEnabled());
}

// The page the last session stored makes the next new project, which is the user's work only
// once the user changes it: no command asks about it before. The page is made on the canvas page
// of an untitled project, as a user makes it.
TEST_F(MainWindowTest, ANewProjectFromTheStoredPageAsksNothingUntilTheUserChangesIt)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Picks a combo entry by its visible text; if the text is missing, the index becomes -1.
    const auto select = [](QComboBox* combo, const QString& text) { combo->setCurrentIndex(combo->findText(text)); };
    struct Case {
        const char* name;
        std::function<void(CanvasSizeWidget&)> make;
    };
    const Case cases[] = {
        {"greeting card", [](CanvasSizeWidget& panel) { panel.GreetingCardCheck()->click(); }},
        {"landscape greeting card",
         [](CanvasSizeWidget& panel) {
             panel.LandscapeButton()->click();
             panel.GreetingCardCheck()->click();
         }},
        {"A4 landscape at 144 dpi",
         [&](CanvasSizeWidget& panel) {
             select(panel.SizeComboBox(), "A4");
             select(panel.ResolutionComboBox(), "144 dpi");
             panel.LandscapeButton()->click();
         }},
    };
    // The canvas size panel is reached through its section in the toolbox dock.
    const auto canvasPanel = [this] {
        return qobject_cast<CanvasSizeSection*>(window->GetToolboxDock()->Section(app::ToolsetSectionCanvasSize))
            ->Panel();
    };
    // The six values compared between starts: actual width and height, displayed width and height,
    // DPI and card printing.
    const auto sheet = [] {
        const app::Canvas& canvas = CurrentProject()->GetCanvas();
        return std::tuple(canvas.ActualWidth(), canvas.ActualHeight(), canvas.Width(), canvas.Height(),
                          canvas.DPI(), canvas.PrintAsCard());
    };
    // A start: a new project, and its canvas fitted into the view.
    const auto start = [this] {
        ASSERT_EQ(App().OpenProject(QString()), app::LMerrSuccess);
        ShowWindow();
        // A start is complete once the canvas has been fitted into the view, which shows as a
        // scale other than 1.
        EXPECT_TRUE(QTest::qWaitFor([] { return CurrentProject()->GetCanvas().Scale() != 1.0f; }));
    };
    const auto questions = [this] { return Dialogs().RequestsOf(DialogRequest::Message).size(); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramSettings().clear();
        start();
        c.make(*canvasPanel());
        // The page as the user made it on the canvas panel, before the window is closed and the
        // page is stored.
        const auto made = sheet();
        // A page is not work: it is offered to the next new project.
        ASSERT_TRUE(window->close());
        window.reset();

        start();
        // The next new project starts on the stored page.
        EXPECT_EQ(sheet(), made);
        const std::size_t asked = questions();
        // A saved project is placed in the recent list by hand and the list is refreshed, so
        // opening it takes the same route as a user choosing it from the menu.
        const QString recent = SavedProject(CurrentProject(), folder, QString(c.name) + ".lumo4");
        ProgramSettings().setValue("RecentFolders/RecentProjectList", QStringList{recent});
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotCheckRecentProjectLinks"));
        // The entry's label is "1 - " plus the file name, once Label has removed the '&'.
        QAction* entry = Action("File/Recent Projects/1 - " + QFileInfo(recent).fileName());
        ASSERT_NE(entry, nullptr);
        entry->trigger();
        EXPECT_EQ(window->CurrentProjectPath(), recent);
        // A new project after a saved one comes back to the stored page, and neither switch nor
        // the close asks anything.
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotNewProject"));
        EXPECT_EQ(sheet(), made);
        EXPECT_TRUE(window->close());
        EXPECT_EQ(questions(), asked);
        window.reset();
    }

    // The user's own change is asked about.
    start();
    // Ticking the canvas colour is the user's own change, so the close asks about saving and is
    // answered No.
    canvasPanel()->UseColorCheck()->click();
    Dialogs().AnswerMessage(QMessageBox::No);
    EXPECT_TRUE(window->close());
    ASSERT_FALSE(Dialogs().RequestsOf(DialogRequest::Message).empty());
    EXPECT_EQ(Dialogs().RequestsOf(DialogRequest::Message).back().message.text,
              "Do you want to save the changes to 'Untitled Project'?\t");
}

// The file dialog asks nothing about an existing file: a name typed with another extension
// ("x.png") still gets the project's. The program asks once, about the file it writes and only when
// that exists; No leads back to the dialog at the name declined.
TEST_F(MainWindowTest, SaveAsAsksAboutTheFileItWritesOnce)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QDir dir(folder.path());
    // Each file holds its own name as content, so a file that was left untouched can be told from
    // one that was overwritten.
    for (const char* name : {"x.png", "y.png.lumo4", "z.lumo4"})
        ASSERT_TRUE(test::WriteBytes(dir.filePath(name), name));
    ShowWindow();
    struct Case {
        const char* typed;
        const char* written;
        QMessageBox::StandardButton answer; // NoButton: nothing asked
    };
    // x.png gets the suffix and becomes x.png.lumo4, which does not exist, so nothing is asked.
    // y.png.lumo4 and z.lumo4 exist and are replaced; in the last case the replace question is
    // declined.
    const Case cases[] = {
        {"x.png", "x.png.lumo4", QMessageBox::NoButton},
        {"y.png", "y.png.lumo4", QMessageBox::Yes},
        {"z", "z.lumo4", QMessageBox::Yes},
        {"z.lumo4", "z.lumo4", QMessageBox::No},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const QString written = dir.filePath(c.written);
        // Read for each case, since the third case has already rewritten z.lumo4 before the fourth
        // one runs.
        const QByteArray before = test::ReadBytes(written);
        Dialogs().Clear();
        Dialogs().AnswerFiles({dir.filePath(c.typed)});
        if (c.answer != QMessageBox::NoButton)
            Dialogs().AnswerMessage(c.answer);
        // Declined: the dialog again, cancelled here.
        if (c.answer == QMessageBox::No)
            Dialogs().AnswerFiles({});
        bool saved = false;
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotSaveProjectAs", Q_RETURN_ARG(bool, saved)));
        // No queued answer is left over, so exactly the dialogs queued for the case appeared.
        EXPECT_EQ(Dialogs().UnusedAnswers(), 0);

        const std::vector<DialogRequest> files = Dialogs().RequestsOf(DialogRequest::Files);
        ASSERT_FALSE(files.empty());
        // The file dialog does not ask about replacing; the program's own question, which defaults
        // to No, is the only one.
        EXPECT_FALSE(files[0].file.confirmOverwrite);
        QStringList asked;
        for (const DialogRequest& request : Dialogs().RequestsOf(DialogRequest::Message)) {
            asked.append(request.message.text);
            EXPECT_EQ(request.message.defaultButton, QMessageBox::No);
            EXPECT_TRUE(request.message.guardsData);
        }
        EXPECT_EQ(asked, c.answer == QMessageBox::NoButton
                             ? QStringList()
                             : QStringList({QString(c.written) + " already exists.\nDo you want to replace it?"}));
        if (c.answer == QMessageBox::No) {
            EXPECT_FALSE(saved);
            ASSERT_EQ(files.size(), 2u);
            // After a No, the dialog opens again at the name just declined, and the file keeps its
            // earlier content.
            EXPECT_EQ(files[1].file.folder, written);
            EXPECT_EQ(test::ReadBytes(written), before);
        } else {
            EXPECT_TRUE(saved);
            EXPECT_EQ(window->CurrentProjectPath(), written);
            EXPECT_TRUE(CurrentProject()->IsEqualToSavedProject(written));
        }
    }
    // The file typed as "x.png" was never written; the save went to x.png.lumo4.
    EXPECT_EQ(test::ReadBytes(dir.filePath("x.png")), "x.png");
}

TEST_F(MainWindowTest, SaveAsAddsTheSuffixAndAFailedSaveKeepsThePathAndTheOldFile)
{
    QTemporaryDir folder;
    ShowWindow();
    // A name typed without the extension gets ".lumo4".
    Dialogs().AnswerFiles({folder.filePath("typed")});
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotSaveProjectAs"));
    const QString saved = folder.filePath("typed.lumo4");
    ASSERT_EQ(window->CurrentProjectPath(), saved);
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    // The folder made read-only (root writes there all the same, so only for other users): the
    // save warns, keeps the path, leaves the file as it was and answers that nothing was saved.
    CurrentProject()->GetCanvas().SetUseCanvasColor(!CurrentProject()->GetCanvas().UseCanvasColor());
    bool saveResult = true;
    // Root can write into a read-only folder, so this part runs only for other users.
    if (::geteuid() != 0) {
        ASSERT_TRUE(QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
        Dialogs().AnswerMessage(QMessageBox::Ok);
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotSaveProject", Q_RETURN_ARG(bool, saveResult)));
        // Write permission is restored at once, so the later steps and the temporary folder's
        // removal can write there.
        QFile::setPermissions(folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        EXPECT_FALSE(saveResult);
        EXPECT_EQ(Dialogs().RequestsOf(DialogRequest::Message).back().message.text,
                  "Could not save the project to:\n\n" + saved + "\n\nReason: its folder is write-protected.");
        EXPECT_EQ(window->CurrentProjectPath(), saved);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before);
        file.close();
    }

    // A full disk (the file size limit of the process): the same warning, the old file intact, and
    // no reason: nothing tells it once the write has failed.
    {
        // The file size limit holds only while this object exists, so the scope ends it before the
        // checks below.
        const test::FileSizeLimit full(64);
        ASSERT_TRUE(full.IsActive());
        Dialogs().AnswerMessage(QMessageBox::Ok);
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotSaveProject", Q_RETURN_ARG(bool, saveResult)));
    }
    EXPECT_FALSE(saveResult);
    EXPECT_EQ(Dialogs().RequestsOf(DialogRequest::Message).back().message.text,
              "Could not save the project to:\n\n" + saved);
    EXPECT_EQ(window->CurrentProjectPath(), saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();

    // A save into a folder that does not exist is refused, whoever runs the test; the dialog
    // offered again is cancelled.
    Dialogs().AnswerFiles({folder.filePath("gone/elsewhere.lumo4")}).AnswerMessage(QMessageBox::Ok).AnswerFiles({});
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotSaveProjectAs", Q_RETURN_ARG(bool, saveResult)));
    EXPECT_FALSE(saveResult);
    EXPECT_EQ(window->CurrentProjectPath(), saved);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// On a desktop where the opener finds no browser, F1 and the web menu say so in the window, with
// the page that could not be opened, once each.
TEST_F(MainWindowTest, HelpAndWebPagesThatCannotBeOpenedAreToldInTheWindow)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // xdg-open's own words and status when it finds no program for the target.
    const StandInOpener opener(folder.path(), "echo \"xdg-open: no method available for opening '$1'\" >&2\nexit 3");
    ShowWindow();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));

    // One Ok for each of the two warnings expected: the help page from F1 and the Support page.
    Dialogs().AnswerMessage(QMessageBox::Ok).AnswerMessage(QMessageBox::Ok);
    QTest::keyClick(window.get(), Qt::Key_F1);
    Action("Help/Support")->trigger();
    // Both opener processes must have ended before their warnings are counted.
    ASSERT_TRUE(StandInOpener::AllEnded());
    ProcessEvents();

    const std::vector<DialogRequest> messages = Dialogs().RequestsOf(DialogRequest::Message);
    ASSERT_EQ(messages.size(), 2u);
    const QString reason = "\n\nReason: no program to open it was found.";
    QStringList texts;
    for (const DialogRequest& request : messages) {
        EXPECT_EQ(request.message.parent, window.get());
        EXPECT_EQ(request.message.icon, QMessageBox::Warning);
        texts.append(request.message.text);
    }
    // The two openers may end in either order.
    texts.sort();
    EXPECT_EQ(texts, QStringList({"Could not open the help page:\n\n" + HelpFolder() + "/index.html" + reason,
                                  "Could not open the web page:\n\nhttps://www.halvern.com/support/" + reason}));
}

// A refused save says why, where the file system shows it: after the path, a line of its own.
TEST_F(MainWindowTest, ARefusedSaveGivesItsReason)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString protectedFile = folder.filePath("protected.lumo4");
    ASSERT_TRUE(test::WriteBytes(protectedFile, "kept"));
    // A mode that lets nobody write: refused to root as well.
    ASSERT_TRUE(QFile::setPermissions(protectedFile, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
    const QString folderNamed = folder.filePath("folder.lumo4");
    ASSERT_TRUE(QDir().mkdir(folderNamed));
    const QString fifo = folder.filePath("fifo.lumo4");
    // A FIFO carries the project's suffix, yet it is not a plain file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Refused as chosen, never asked about first ("replace?", then "refused"): the dialog comes
    // again at that name (cancelled here).
    const std::pair<QString, const char*> cases[] = {
        {protectedFile, "the file is write-protected"},
        {folderNamed, "it is a folder"},
        {fifo, "it is not a plain file"},
        {folder.filePath("gone/elsewhere.lumo4"), "its folder does not exist"},
    };
    ShowWindow();
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(reason);
        Dialogs().Clear();
        // Each refusal comes without any replace question: the chosen name, the warning dismissed
        // with Ok, then the reopened dialog at that name, cancelled.
        Dialogs().AnswerFiles({path}).AnswerMessage(QMessageBox::Ok).AnswerFiles({});
        bool saved = true;
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotSaveProjectAs", Q_RETURN_ARG(bool, saved)));
        EXPECT_FALSE(saved);
        // Exactly one message, a warning, naming the path and the reason on a line of its own.
        EXPECT_EQ(Dialogs().Messages(),
                  QStringList(QStringLiteral("warning: Could not save the project to:\n\n%1\n\nReason: %2.")
                                  .arg(path, reason)));
        const std::vector<DialogRequest> files = Dialogs().RequestsOf(DialogRequest::Files);
        ASSERT_EQ(files.size(), 2u);
        EXPECT_EQ(files[1].file.folder, path);
    }
    // The write-protected file still holds its original content.
    EXPECT_EQ(test::ReadBytes(protectedFile), "kept");
}

TEST_F(MainWindowTest, SavingOverAFileAnotherCopySavedAsksFirst)
{
    QTemporaryDir folder;
    ShowWindow();
    const QString path = folder.filePath("shared.lumo4");
    // The first save into a new path asks nothing, because no file was there yet.
    Dialogs().AnswerFiles({path});
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotSaveProjectAs"));
    ASSERT_EQ(window->CurrentProjectPath(), path);
    const auto save = [&] {
        bool saved = false;
        EXPECT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotSaveProject", Q_RETURN_ARG(bool, saved)));
        return saved;
    };
    // A save after its own save asks nothing.
    CurrentProject()->GetCanvas().SetUseCanvasColor(!CurrentProject()->GetCanvas().UseCanvasColor());
    Dialogs().Clear();
    EXPECT_TRUE(save());
    EXPECT_TRUE(Dialogs().Requests().empty());

    // Another copy of the program opens the file and saves its own work into it.
    const auto othersSave = [&] {
        // The working directory is kept as it was around loading the other copy, so later relative
        // paths in the test still resolve the same way.
        const QString current = QDir::currentPath();
        app::LMerr result = app::LMerrFileOpen;
        app::Project other(path, result);
        QDir::setCurrent(current);
        EXPECT_EQ(result, app::LMerrSuccess);
        // A colour the window's project does not use, so the two copies' files differ in their
        // content.
        other.GetCanvas().SetCanvasColor(QColor(1, 2, 3));
        EXPECT_EQ(other.SaveToXml(path, "4.1.0004", "4.0"), app::LMerrSuccess);
        return test::ReadBytes(path);
    };
    const auto expectAsked = [&] {
        const std::vector<DialogRequest> messages = Dialogs().RequestsOf(DialogRequest::Message);
        // Exactly one question: it names the changed file and offers Overwrite (Yes), Save As...
        // (Save) and Cancel.
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_TRUE(messages[0].message.text.startsWith("The project file was changed on disk"));
        EXPECT_TRUE(messages[0].message.text.contains(path));
        EXPECT_EQ(messages[0].message.buttonTexts.value(QMessageBox::Yes), "Overwrite");
        EXPECT_EQ(messages[0].message.buttonTexts.value(QMessageBox::Save), "Save As...");
        EXPECT_TRUE(messages[0].message.buttons.testFlag(QMessageBox::Cancel));
    };

    // Cancel: nothing is written, the other copy's work stays.
    QByteArray others = othersSave();
    Dialogs().Clear();
    Dialogs().AnswerMessage(QMessageBox::Cancel);
    // After Cancel, the save reports failure, the other copy's bytes stay on disk, and the path is
    // unchanged.
    EXPECT_FALSE(save());
    expectAsked();
    EXPECT_EQ(test::ReadBytes(path), others);
    EXPECT_EQ(window->CurrentProjectPath(), path);

    // Overwrite: this window's project replaces it, and the next save asks nothing.
    Dialogs().Clear();
    Dialogs().AnswerMessage(QMessageBox::Yes);
    EXPECT_TRUE(save());
    expectAsked();
    EXPECT_NE(test::ReadBytes(path), others);
    EXPECT_TRUE(CurrentProject()->IsEqualToSavedProject(path));
    Dialogs().Clear();
    // After an overwrite the file is this window's own again, so the next save asks nothing.
    EXPECT_TRUE(save());
    EXPECT_TRUE(Dialogs().Requests().empty());

    // Save elsewhere: Save As, the other copy's file untouched.
    others = othersSave();
    const QString elsewhere = folder.filePath("mine.lumo4");
    Dialogs().Clear();
    // Save leads to the Save As dialog; a single file request shows that no second dialog
    // followed.
    Dialogs().AnswerMessage(QMessageBox::Save).AnswerFiles({elsewhere});
    EXPECT_TRUE(save());
    expectAsked();
    EXPECT_EQ(Dialogs().RequestsOf(DialogRequest::Files).size(), 1u);
    EXPECT_EQ(test::ReadBytes(path), others);
    EXPECT_EQ(window->CurrentProjectPath(), elsewhere);
    EXPECT_TRUE(CurrentProject()->IsEqualToSavedProject(elsewhere));
    EXPECT_EQ(Dialogs().UnusedAnswers(), 0);
}

TEST_F(MainWindowTest, SaveAsProposesThePhotographsNameAsAProject)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The opened project holds a photograph, whose path and project path the helper returns.
    const GreenScreenProject written = WriteGreenScreenProject(folder.path(), 0.05);
    ASSERT_EQ(App().OpenProject(written.projectPath), app::LMerrSuccess);
    ShowWindow(written.projectPath);
    Dialogs().AnswerFiles({});
    bool saved = true;
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotSaveProjectAs", Q_RETURN_ARG(bool, saved)));
    EXPECT_FALSE(saved);
    const std::vector<DialogRequest> files = Dialogs().RequestsOf(DialogRequest::Files);
    ASSERT_EQ(files.size(), 1u);
    // The dialog's folder field holds a full path; its file name is the photograph's base name
    // with the project suffix.
    EXPECT_EQ(QFileInfo(files[0].file.folder).fileName(), QFileInfo(written.photoPath).completeBaseName() + ".lumo4");
}

TEST_F(MainWindowTest, ASampleFolderBesideTheProgramIsOpenedFromButNeverOfferedForSaving)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString samples = QDir(folder.path()).filePath("program/Sample Images");
    ASSERT_TRUE(QDir().mkpath(samples));
    // The program directory is moved into the temporary folder, so the Sample Images folder next
    // to it counts as the program's samples.
    SetApplicationDirectory(QDir(folder.path()).filePath("program"));
    // The sample project was opened last.
    WriteSetting("RecentFolders", "project", samples);
    ShowWindow();
    Dialogs().AnswerFiles({}).AnswerFiles({});
    QTest::keyClick(window.get(), Qt::Key_O, Qt::ControlModifier);
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    // The program directory is set back before any check, so a failing expectation does not leave
    // it changed for later tests.
    SetApplicationDirectory(QString());
    const std::vector<DialogRequest> files = Dialogs().RequestsOf(DialogRequest::Files);
    ASSERT_EQ(files.size(), 2u);
    // Open starts in the sample folder last used, while Save As never offers it and goes to the
    // desktop.
    EXPECT_EQ(files[0].file.folder, samples);
    EXPECT_EQ(files[1].file.folder, DesktopFolder());
}

TEST_F(MainWindowTest, AnOldProjectIsUpgradedThroughSaveAsAndRevertReloadsOrKeeps)
{
    QTemporaryDir folder;
    // A project of the older format, as its name says.
    const QString old = folder.filePath("old.lumo3");
    // The file holds current-format content but carries the older suffix; the suffix is what the
    // window goes by here.
    ASSERT_EQ(CurrentProject()->SaveToXml(old, "4.1.0004", "4.0"), app::LMerrSuccess);
    ShowWindow(old);
    ASSERT_EQ(window->CurrentProjectPath(), old);

    bool result = true;
    // Declining the upgrade question means nothing is saved, and the slot returns false.
    Dialogs().AnswerMessage(QMessageBox::No);
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotSaveProject", Q_RETURN_ARG(bool, result)));
    EXPECT_FALSE(result);
    EXPECT_EQ(Dialogs().RequestsOf(DialogRequest::Message).back().message.text,
              "The current project is in Lumora 3 format and must be upgraded.\n\nDo you want to save a copy as a "
              "Lumora 4 project?");
    const QString upgraded = folder.filePath("old.lumo4");
    // Accepting leads to the Save As dialog, which writes the ".lumo4" copy and makes it the
    // current project.
    Dialogs().AnswerMessage(QMessageBox::Yes).AnswerFiles({upgraded});
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotSaveProject", Q_RETURN_ARG(bool, result)));
    EXPECT_TRUE(result);
    EXPECT_EQ(window->CurrentProjectPath(), upgraded);
    EXPECT_TRUE(QFileInfo::exists(upgraded));

    // Revert: Cancel keeps the changed project, Continue reloads the saved one without asking again.
    const app::ProjectPtr edited = CurrentProject();
    edited->GetCanvas().SetUseCanvasColor(!edited->GetCanvas().UseCanvasColor());
    Dialogs().AnswerMessage(QMessageBox::Cancel);
    // Cancel keeps the same project object with its change still in place.
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotRevertProject", Q_RETURN_ARG(bool, result)));
    EXPECT_FALSE(result);
    EXPECT_EQ(CurrentProject(), edited);
    const MessageRequest& question = Dialogs().RequestsOf(DialogRequest::Message).back().message;
    EXPECT_EQ(question.text, "Are you sure you want to revert to the saved version of this project?");
    EXPECT_EQ(question.buttonTexts.value(QMessageBox::Ok), "Continue");
    Dialogs().AnswerMessage(QMessageBox::Ok);
    // Continue replaces the project object with one equal to the upgraded file, and the
    // UnusedAnswers check below shows nothing else was asked.
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotRevertProject", Q_RETURN_ARG(bool, result)));
    EXPECT_TRUE(result);
    EXPECT_NE(CurrentProject(), edited);
    EXPECT_TRUE(CurrentProject()->IsEqualToSavedProject(upgraded));
    EXPECT_EQ(Dialogs().UnusedAnswers(), 0);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainWindowTest, OnlyTheUntitledProjectsOwnCacheFolderIsEverRemoved)
{
    QString root;
    ASSERT_TRUE(GetThumbnailCacheRoot(root));
    // Inside the cache root, one folder with a file is used as the project's own; "other" and
    // kept.png are there to show that nothing around it is touched.
    ASSERT_TRUE(QDir().mkpath(root + "/20261210120000000"));
    ASSERT_TRUE(QDir().mkpath(root + "/other"));
    QFile(root + "/20261210120000000/thumb.png").open(QIODevice::WriteOnly);
    QFile(root + "/kept.png").open(QIODevice::WriteOnly);
    ShowWindow();
    struct Case {
        const char* folder;
        bool removes;
    };
    // Empty, ".", "..", an absolute path, "other/.." (which resolves to the root itself) and
    // "../cache" (which leaves the root) are all refused; only the exact name of the project's own
    // folder is removed.
    for (const Case c : {Case{"", false}, Case{"..", false}, Case{".", false}, Case{"/tmp", false},
                         Case{"other/..", false}, Case{"../cache", false}, Case{"20261210120000000", true}}) {
        SCOPED_TRACE(c.folder);
        CurrentProject()->SetCurrentThumbnailFolder(QString::fromUtf8(c.folder));
        bool result = false;
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotDeleteProjectCache", Q_RETURN_ARG(bool, result)));
        EXPECT_EQ(result, c.removes);
        // Every case, refused or not, leaves kept.png and the "other" folder in place.
        EXPECT_TRUE(QFileInfo::exists(root + "/kept.png"));
        EXPECT_TRUE(QFileInfo::exists(root + "/other"));
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
    EXPECT_FALSE(QFileInfo::exists(root + "/20261210120000000"));
    // Clears the cache root so the next test starts without these folders.
    QDir(root).removeRecursively();
}

TEST_F(MainWindowTest, RestoringTheDefaultsThenClosingLeavesNoSettingsFile)
{
    ShowWindow();
    WriteSetting("RecentFolders", "project", QDir::tempPath());
    WriteSetting("TextItem", "FontSize", "20");
    Dialogs().AnswerMessage(QMessageBox::Ok);
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "SlotRestoreDefaultSettings"));
    window->close();
    window.reset();
    const QString file = ProgramSettings().fileName();
    // Syncing after the window is gone makes any write from the close visible before the file is
    // checked.
    ProgramSettings().sync();
    EXPECT_TRUE(ProgramSettings().allKeys().isEmpty());
    // The settings file may be missing or present but empty; either way the check passes.
    EXPECT_FALSE(QFileInfo::exists(file) && QFileInfo(file).size() > 0) << file.toStdString();
}

// Every command, on each of its ways out, leaves no override cursor behind.
TEST_F(MainWindowTest, NoCommandLeavesAnOverrideCursorBehind)
{
    QTemporaryDir folder;
    ShowWindow();
    const auto changed = [this] {
        CurrentProject()->GetCanvas().SetUseCanvasColor(!CurrentProject()->GetCanvas().UseCanvasColor());
    };
    struct Case {
        const char* name;
        // Queues the answers the command will need and sets up the state it should meet.
        std::function<void()> script; // the answers and the state before the command
        const char* slot;
    };
    // The cases share one window and run in order. The change made in "save, cancelled" is what
    // makes "changes dropped" ask its question; "save as" creates x.lumo4, which "save, failing"
    // makes read-only; the revert cases go back to that file.
    const std::vector<Case> cases = {
        {"new, unchanged", [] {}, "SlotNewProject"},
        {"new, save cancelled", [&] { changed(); Dialogs().AnswerMessage(QMessageBox::Cancel); }, "SlotNewProject"},
        {"new, changes dropped", [this] { Dialogs().AnswerMessage(QMessageBox::No); }, "SlotNewProject"},
        {"open, no file chosen", [this] { Dialogs().AnswerFiles({}); }, "SlotOpenProject"},
        {"open, damaged file", [&] {
             QFile damaged(folder.filePath("damaged.lumo4"));
             damaged.open(QIODevice::WriteOnly);
             damaged.write("<lumora");
             damaged.close();
             Dialogs().AnswerFiles({damaged.fileName()}).AnswerMessage(QMessageBox::Ok);
         }, "SlotOpenProject"},
        {"save as, cancelled", [this] { Dialogs().AnswerFiles({}); }, "SlotSaveProjectAs"},
        {"save as, refused", [&] {
             Dialogs().AnswerFiles({folder.filePath("none/x.lumo4")}).AnswerMessage(QMessageBox::Ok).AnswerFiles({});
         }, "SlotSaveProjectAs"},
        {"save as", [&] { Dialogs().AnswerFiles({folder.filePath("x.lumo4")}); }, "SlotSaveProjectAs"},
        {"save, failing", [&] {
             QFile::setPermissions(folder.filePath("x.lumo4"), QFileDevice::ReadOwner);
             Dialogs().AnswerMessage(QMessageBox::Ok);
         }, "SlotSaveProject"},
        {"revert, cancelled", [this] { Dialogs().AnswerMessage(QMessageBox::Cancel); }, "SlotRevertProject"},
        {"revert", [this] { Dialogs().AnswerMessage(QMessageBox::Ok); }, "SlotRevertProject"},
        {"greeting card", [] {}, "SlotNewGreetingCard"},
        {"delete cache", [] {}, "SlotDeleteProjectCache"},
        {"restore defaults, cancelled", [this] { Dialogs().AnswerMessage(QMessageBox::Cancel); },
         "SlotRestoreDefaultSettings"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.script();
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), c.slot));
        // Events are processed first, so a cursor restored through the event loop is not taken for
        // one left behind.
        ProcessEvents();
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        // Every queued answer was used, so each command took exactly the route its script set up.
        EXPECT_EQ(Dialogs().UnusedAnswers(), 0);
    }
}

} // namespace
} // namespace lumo::ui::testing
