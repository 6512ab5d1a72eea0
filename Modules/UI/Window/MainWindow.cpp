/*
 * Builds the main window around one shared model made from the application's document, which the
 * window, the toolset bar, the canvas view, the canvas scene and the toolbox dock all observe. The
 * constructor has a set order: the children, then the menus, which must exist before the canvas
 * toolbar because placing the toolset checks a View menu action; then model registration, the
 * stored window settings, a refresh-all notification and, last, the project path. Menu and key
 * slots change the project and announce it through Notify. ModelChanged turns those notifications
 * into menu check states, stored settings and canvas updates. Closing asks about unsaved changes,
 * writes the window settings and can delete the cache of a project that was never saved.
 */
#include "Window/MainWindow.h"
#include "Window/MainWindowPrivate.h"

#include "Canvas/CanvasActionsWidget.h"
#include "Canvas/CanvasScene.h"
#include "Canvas/CanvasView.h"
#include "Shell/AboutWidget.h"
#include "Shell/Application.h"
#include "Shell/DesktopServices.h"
#include "Shell/Identity.h"
#include "Shell/Settings.h"
#include "Window/StartupTrace.h"
#include "Toolbox/ToolboxDockWidget.h"
#include "Toolbox/ToolsetWidget.h"

#include "ImageLayer.h"
#include "LayerManager.h"
#include "Project.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QScreen>
#include <QToolBar>
#include <QVBoxLayout>

#include <optional>

namespace lumo::ui {

using hvn::image::HXDownsampleFactor0;

namespace {

// Point size of the menu bar, every menu and the window's own font.
constexpr int kMenuFontPoints = 8;
// Vertical gap between the canvas toolbar and the row that holds the toolset bar, inside the
// layout laid over the view.
constexpr int kToolsetTopSpace = 25;
// Number of recent-project actions made up front; they start hidden and empty, sharing one slot.
constexpr int kRecentProjectCount = 5;
const QSize kMinimumWindowSize(800, 600);

// Settings group and keys for the window's geometry, dock state and toolset layout. The same
// toolset keys are written at once by ModelChanged and read again on every refresh.
const QString kWindowGroup = QStringLiteral("MainWindow");
const QString kGeometryKey = QStringLiteral("Geometry");
const QString kStateKey = QStringLiteral("State");
const QString kToolsetPositionKey = QStringLiteral("ToolsetPosition");
const QString kToolsetStateKey = QStringLiteral("ToolsetState");

// The maker's and the product's pages behind the Help and web menus.
const QString kWebSiteName = QStringLiteral("www.halvern.com");
// Targets that SlotOpenUrl opens from the Help and web menus.
const QString kHomePage = QStringLiteral("https://www.halvern.com/");
const QString kSupportPage = QStringLiteral("https://www.halvern.com/support/");
const QString kNewsPage = QStringLiteral("https://www.halvern.com/news/");
const QString kForumsPage = QStringLiteral("https://www.halvern.com/forums/");
const QString kLiveChatPage = QStringLiteral("https://www.halvern.com/support/chat/");
const QString kGalleryPage = QStringLiteral("https://www.halvern.com/lumora/gallery/");
const QString kSubmitPhotoPage = QStringLiteral("https://www.halvern.com/lumora/gallery/submit/");

// A new font on each call, so each menu gets its own copy.
QFont MenuFont()
{
    return QFont(DefaultFontFamily, kMenuFontPoints);
}


// A stored integer that is one of the two allowed values; the default otherwise (a damaged or
// hand-edited settings file must not put the toolset somewhere the interface cannot show).
int ReadBinaryChoice(const QSettings& settings, const QString& key, int defaultValue)
{
    // The value is read as text and trimmed before parsing. For example " 1 " gives 1, while "2"
    // or "abc" give the default, as does a missing key.
    bool ok = false;
    const int value = settings.value(key, defaultValue).toString().trimmed().toInt(&ok);
    return ok && (value == 0 || value == 1) ? value : defaultValue;
}

// Toolsets for which the canvas actions offer the matte view; checked each time the current
// toolset changes.
bool IsMatteViewToolset(app::ToolsetSections toolset)
{
    return toolset == app::ToolsetSectionImport || toolset == app::ToolsetSectionKey ||
           toolset == app::ToolsetSectionMasks;
}

// Dragging files over the window opens the import section, unless a section that takes dropped
// files itself is showing.
bool KeepsSectionOnFileDrag(app::ToolsetSections toolset)
{
    return toolset == app::ToolsetSectionImport || toolset == app::ToolsetSectionLayers ||
           toolset == app::ToolsetSectionOverlay;
}

} // namespace

// Needs a live Application: its instance is used here without a null check, unlike in the other
// methods.
MainWindow::MainWindow(const QString& projectPath, QWidget* parent, Qt::WindowFlags flags)
    : QMainWindow(parent, flags), d(std::make_unique<Private>())
{
    Application* app = Application::Instance();
    setObjectName(QStringLiteral("MainWindow"));
    // The one model of this window; the observers register with it below, and the destructor
    // detaches them all.
    d->model = std::make_shared<LumoModel>(app->GetDocument());
    d->view = new CanvasView(this);
    d->view->setObjectName(QStringLiteral("CanvasView"));
    d->scene = new CanvasScene(this);
    d->toolset = new ToolsetWidget(this);
    d->toolset->setObjectName(QStringLiteral("ToolsetWidget"));
    d->dock = new ToolboxDockWidget(tr("Toolbox"), this);
    d->actions = new CanvasActionsWidget(this);
    d->actions->setObjectName(QStringLiteral("CanvasActionsWidget"));
    setWindowIcon(QIcon(QStringLiteral(":/Icons/LumoIcon.png")));
    menuBar()->setFont(MenuFont());
    d->view->setScene(d->scene);
    CreateMenus();
    CreateCanvasToolbar();

    // Replaces whatever flags were passed in, giving a normal top-level window with the system
    // menu and the minimise, maximise and close buttons.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setAcceptDrops(true);
    setFont(QFont(DefaultFontFamily, kMenuFontPoints));
    setStyleSheet(app->ApplicationStyleSheet());

    setCentralWidget(d->view);
    // Only animated docking is set, so the other options QMainWindow would otherwise have are
    // cleared.
    setDockOptions(QMainWindow::AnimatedDocks);
    addDockWidget(Qt::RightDockWidgetArea, d->dock);

    // The window first, so that it has set the bars' reserves before the view and the scene use them.
    SetModel(d->model, {DataTypeProject, DataTypeInterface, DataTypeCanvas});
    // The toolset bar skips canvas notifications; the view and the scene take all three kinds.
    d->toolset->SetModel(d->model, {DataTypeProject, DataTypeInterface});
    d->view->SetModel(d->model, {DataTypeProject, DataTypeInterface, DataTypeCanvas});
    d->scene->SetModel(d->model, {DataTypeProject, DataTypeInterface, DataTypeCanvas});
    // Registers the dock and, through it, each of its eleven sections.
    d->dock->SetModel(d->model);

    // The application keeps this view as its canvas; the destructor clears it only if it is still
    // this one.
    app->SetCanvasView(d->view);
    // The fatal road offers to save the project under a new name before the program ends.
    app->SetSaveProjectHandler([this] { return SlotSaveProjectAs(); });

    // Never larger than the primary screen; with no primary screen there is no upper limit.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setMaximumSize(screen->geometry().size());
    setMinimumSize(kMinimumWindowSize);
    // Must come after the dock is added, so that the saved dock state can put it back where it
    // was.
    RestoreWindowSettings();
    ConnectFloatingToolbox();
    // Makes every observer read the whole project. This window's handler re-reads the toolset
    // settings and updates the bars and menus, and the dock turns to the current toolset.
    Notify(DataTypeProject, FieldTypeRefreshAll);
    // Last: it writes the recent projects in the background, which a later read of the settings
    // waits for.
    SetCurrentProjectPath(projectPath);
}

// Every observer is detached from a copy of the list, because detaching changes the list itself.
MainWindow::~MainWindow()
{
    // No notification may reach the views while they are taken down.
    for (LumoModelObserver* observer : QList<LumoModelObserver*>(d->model->Observers()))
        d->model->DetachObserver(observer);
    if (Application* app = Application::Instance()) {
        if (app->GetCanvasView() == d->view)
            app->SetCanvasView(nullptr);
        app->SetSaveProjectHandler({});
    }
    // Waits for the recent-projects write started from the constructor, so that it ends before the
    // window does.
    WaitForBackgroundSettings();
}

const QString& MainWindow::CurrentProjectPath() const
{
    return d->projectPath;
}

CanvasView* MainWindow::GetCanvasView() const
{
    return d->view;
}

CanvasScene* MainWindow::GetCanvasScene() const
{
    return d->scene;
}

ToolsetWidget* MainWindow::GetToolsetBar() const
{
    return d->toolset;
}

ToolboxDockWidget* MainWindow::GetToolboxDock() const
{
    return d->dock;
}

CanvasActionsWidget* MainWindow::GetCanvasActions() const
{
    return d->actions;
}

// Every notification sent from here carries the document's id, not the id of a layer or other
// item.
void MainWindow::Notify(DataType type, FieldType field)
{
    d->model->NotifyObservers(type, d->model->GetDocument()->Id(), field);
}

// ---- Menus and bars

void MainWindow::CreateMenus()
{
    // The order of these calls is the order of the menus on the bar.
    CreateFileMenu();
    CreateViewMenu();
    CreateHelpMenu();
    CreateWebMenu();
}

void MainWindow::CreateFileMenu()
{
    QMenu* file = menuBar()->addMenu(tr("File"));
    file->setFont(MenuFont());
    // The recent links are checked each time the File menu opens, not just once.
    connect(file, &QMenu::aboutToShow, this, &MainWindow::SlotCheckRecentProjectLinks);

    QMenu* newMenu = file->addMenu(tr("New"));
    newMenu->setFont(MenuFont());
    QAction* newProject = newMenu->addAction(tr("Project"), this, &MainWindow::SlotNewProject);
    newProject->setShortcut(QKeySequence::New);
    newMenu->addAction(tr("Greeting Card"), this, &MainWindow::SlotNewGreetingCard);

    QAction* open = file->addAction(tr("Open..."), this, &MainWindow::SlotOpenProject);
    open->setShortcut(QKeySequence::Open);

    // Stays disabled until some code fills in and shows the recent actions.
    d->recentMenu = file->addMenu(tr("Recent Projects"));
    d->recentMenu->setFont(MenuFont());
    d->recentMenu->setEnabled(false);
    for (int index = 0; index < kRecentProjectCount; ++index) {
        QAction* recent = d->recentMenu->addAction(QString(), this, &MainWindow::SlotOpenRecentProject);
        recent->setVisible(false);
        d->recentActions.append(recent);
    }
    file->addSeparator();

    QAction* save = file->addAction(tr("Save Project"), this, &MainWindow::SlotSaveProject);
    save->setShortcut(QKeySequence::Save);
    QAction* saveAs = file->addAction(tr("Save Project As..."), this, &MainWindow::SlotSaveProjectAs);
    // The key sequence goes through tr, so a translation can change it.
    saveAs->setShortcut(QKeySequence(tr("Ctrl+Shift+S")));
    d->revertAction = file->addAction(tr("Revert"), this, &MainWindow::SlotRevertProject);
    d->revertAction->setEnabled(false);
    file->addSeparator();

    QAction* canvasExport = file->addAction(tr("Canvas Export"));
    canvasExport->setShortcut(QKeySequence(tr("Ctrl+E")));
    // Export is sent to the application as a signal rather than handled by the window.
    connect(canvasExport, &QAction::triggered, Application::Instance(), &Application::SignalStandardQuickExportClicked);
    file->addSeparator();

    file->addAction(tr("Page Setup..."), this, &MainWindow::SlotDisplayPageSetupDialog);
    file->addAction(tr("Print Preview..."), this, &MainWindow::SlotDisplayPrintPreviewDialog);
    QAction* print = file->addAction(tr("Print..."), this, &MainWindow::SlotDisplayPrintDialog);
    print->setShortcut(QKeySequence::Print);
    file->addSeparator();

    // Goes through close(), and so through closeEvent and its question about unsaved changes.
    file->addAction(tr("Exit"), this, &QWidget::close);
}

void MainWindow::CreateViewMenu()
{
    // With no project yet, Right is checked and Collapse is unchecked; ShowToolsetPosition and
    // ShowToolsetState later bring both in line with the project.
    const app::ProjectPtr project = CurrentProject();
    QMenu* view = menuBar()->addMenu(tr("View"));
    view->setFont(MenuFont());

    QMenu* position = view->addMenu(tr("Toolset Position"));
    position->setFont(MenuFont());
    auto* positions = new QActionGroup(this);
    positions->setExclusive(true);
    d->leftAction = position->addAction(tr("Left"));
    d->rightAction = position->addAction(tr("Right"));
    for (QAction* action : {d->leftAction, d->rightAction}) {
        action->setCheckable(true);
        positions->addAction(action);
    }
    // Each lambda passes its own position; the exclusive group keeps just one of the two checked.
    connect(d->leftAction, &QAction::triggered, this, [this] { SlotSetToolsetPosition(app::ToolsetPositionLeft); });
    connect(d->rightAction, &QAction::triggered, this, [this] { SlotSetToolsetPosition(app::ToolsetPositionRight); });
    const bool left = project && project->ToolsetPosition() == app::ToolsetPositionLeft;
    (left ? d->leftAction : d->rightAction)->setChecked(true);

    // Its slot reads this action's checked state through sender().
    d->collapseAction = view->addAction(tr("Collapse Toolset"), this, &MainWindow::SlotToolsetState);
    d->collapseAction->setCheckable(true);
    d->collapseAction->setChecked(project && project->ToolsetState() == app::ToolsetStateCollapsed);
    view->addSeparator();

    // Its checked state is brought in line with the dock on dock-floating and refresh-all
    // notifications, so a float set through the title bar is shown here too.
    d->undockAction = view->addAction(tr("Undock Toolbox"), this, &MainWindow::SlotDockUndockToolbox);
    d->undockAction->setCheckable(true);
}

void MainWindow::CreateHelpMenu()
{
    QMenu* help = menuBar()->addMenu(tr("Help"));
    help->setFont(MenuFont());
    // qOverload picks the overload of SlotOpenHelp that takes no arguments.
    QAction* contents = help->addAction(tr("Help Contents"), this, qOverload<>(&MainWindow::SlotOpenHelp));
    contents->setShortcut(QKeySequence::HelpContents);
    help->addAction(tr("Quickstart"), this, &MainWindow::SlotOpenQuickStart);
    help->addAction(tr("Support"), this, [this] { SlotOpenUrl(kSupportPage); });
    help->addSeparator();
    help->addAction(tr("Restore Default Settings"), this, &MainWindow::SlotRestoreDefaultSettings);
    help->addSeparator();
    help->addAction(tr("About Lumora 4"), this, &MainWindow::SlotShowAboutPage);
}

void MainWindow::CreateWebMenu()
{
    QMenu* web = menuBar()->addMenu(kWebSiteName);
    web->setFont(MenuFont());
    // Each action copies its address into its lambda, so every link opens its own page.
    const auto addLink = [this, web](const QString& text, const QString& address) {
        web->addAction(text, this, [this, address] { SlotOpenUrl(address); });
    };
    addLink(tr("%1 Home").arg(kWebSiteName), kHomePage);
    addLink(tr("Halvern News"), kNewsPage);
    addLink(tr("Forums"), kForumsPage);
    addLink(tr("Live Chat"), kLiveChatPage);
    web->addSeparator();
    addLink(tr("Lumora Gallery"), kGalleryPage);
    addLink(tr("Submit my Photo"), kSubmitPhotoPage);
}

void MainWindow::CreateCanvasToolbar()
{
    connect(d->actions, &CanvasActionsWidget::SignalFocusButtonClicked, this, &MainWindow::SlotFocusButtonClicked);
    connect(d->actions, &CanvasActionsWidget::SignalCanvasZoomChanged, this, &MainWindow::SlotCanvasZoomChanged);
    auto* toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("CanvasToolbar"));
    toolbar->setFloatable(false);
    toolbar->setMovable(false);
    toolbar->addWidget(d->actions);

    // The grid holds only the toolset bar; ShowToolsetPosition aligns it left or right.
    d->toolsetLayout = new QGridLayout();
    d->toolsetLayout->setContentsMargins(0, 0, 0, 0);
    d->toolsetLayout->setSpacing(0);
    d->toolsetLayout->addWidget(d->toolset, 0, 0);
    // Uses the View menu's Left and Right actions, so CreateMenus must have run first.
    ShowToolsetPosition();

    // The bars float over the top and the side of the canvas.
    auto* layout = new QVBoxLayout(d->view);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(toolbar);
    layout->addSpacing(kToolsetTopSpace);
    layout->addLayout(d->toolsetLayout);
    layout->addStretch();
}

QMenu* MainWindow::createPopupMenu()
{
    // With no popup menu, right-clicking the toolbar or the dock offers no menu for hiding them.
    return nullptr;
}

// ---- Settings of the window

void MainWindow::RestoreWindowSettings()
{
    ProgramSettings settings;
    settings.beginGroup(kWindowGroup);
    // If there is no stored geometry or it cannot be used, the window opens maximised instead.
    if (!restoreGeometry(settings.value(kGeometryKey).toByteArray()))
        setWindowState(windowState() | Qt::WindowMaximized);
    // Version 0 matches the version written by saveState in WriteWindowSettings.
    restoreState(settings.value(kStateKey).toByteArray(), 0);
    settings.endGroup();
    ReadToolsetSettings();
}

void MainWindow::ReadToolsetSettings()
{
    // Without a project there is nowhere to keep the values, so the stored choices are not read.
    const app::ProjectPtr project = CurrentProject();
    if (!project)
        return;
    ProgramSettings settings;
    settings.beginGroup(kWindowGroup);
    // Stored values overwrite the project's, with Right and Expanded as defaults; ReadBinaryChoice
    // admits only 0 or 1.
    project->SetToolsetPosition(
        static_cast<app::ToolsetPositionID>(ReadBinaryChoice(settings, kToolsetPositionKey, app::ToolsetPositionRight)));
    project->SetToolsetState(
        static_cast<app::ToolsetStateID>(ReadBinaryChoice(settings, kToolsetStateKey, app::ToolsetStateExpanded)));
}

void MainWindow::WriteWindowSettings()
{
    const app::ProjectPtr project = CurrentProject();
    ProgramSettings settings;
    settings.beginGroup(kWindowGroup);
    // Geometry and dock state are written even when there is no project.
    settings.setValue(kGeometryKey, saveGeometry());
    settings.setValue(kStateKey, saveState(0));
    if (!project)
        return;
    settings.setValue(kToolsetPositionKey, static_cast<int>(project->ToolsetPosition()));
    settings.setValue(kToolsetStateKey, static_cast<int>(project->ToolsetState()));
    settings.endGroup();

    // The export format and quality are kept too, for later use.
    const app::ExportSettings& exportSettings = project->GetExportSettings();
    settings.beginGroup(QStringLiteral("Export"));
    settings.setValue(QStringLiteral("Format"), static_cast<int>(exportSettings.Format()));
    settings.setValue(QStringLiteral("Quality"), exportSettings.Quality());
    settings.endGroup();

    // Only a preset page is worth offering to the next new project.
    const app::Canvas& canvas = project->GetCanvas();
    // Custom canvas sizes are not written, so the previous preset stays stored.
    if (canvas.DimensionType() != app::CanvasDimensionPreset)
        return;
    settings.beginGroup(QStringLiteral("Canvas"));
    settings.setValue(QStringLiteral("ActualWidth"), canvas.ActualWidth());
    settings.setValue(QStringLiteral("ActualHeight"), canvas.ActualHeight());
    settings.setValue(QStringLiteral("Width"), canvas.Width());
    settings.setValue(QStringLiteral("Height"), canvas.Height());
    settings.setValue(QStringLiteral("Orientation"), static_cast<int>(canvas.Orientation()));
    settings.setValue(QStringLiteral("DPI"), canvas.DPI());
    settings.setValue(QStringLiteral("PrintAsCard"), canvas.PrintAsCard());
    settings.endGroup();
}

void MainWindow::ShowToolsetPosition()
{
    const app::ProjectPtr project = CurrentProject();
    // Anything but Left, or no project, counts as the right side.
    const bool right = !project || project->ToolsetPosition() != app::ToolsetPositionLeft;
    d->toolsetLayout->setAlignment(d->toolset, right ? Qt::AlignRight : Qt::AlignLeft);
    (right ? d->rightAction : d->leftAction)->setChecked(true);
}

void MainWindow::ShowToolsetState()
{
    const app::ProjectPtr project = CurrentProject();
    // Only the menu check follows the state here; the toolset bar reacts to the same notification
    // itself.
    d->collapseAction->setChecked(project && project->ToolsetState() == app::ToolsetStateCollapsed);
}

// ---- Notifications

void MainWindow::ModelChanged(DataType type, const QUuid& id, FieldType field)
{
    Application* app = Application::Instance();
    const app::ProjectPtr project = CurrentProject();
    // Nothing is updated without both the application and a project.
    if (app == nullptr || !project)
        return;
    switch (type) {
    case DataTypeCanvas:
        if (field == FieldTypeCanvasScale)
            d->actions->SlotUpdateZoomSlider(project->GetCanvas().Scale());
        break;
    case DataTypeInterface:
        switch (field) {
        case FieldTypeCurrentToolset:
            // The matte view is offered only for the import, key and masks toolsets.
            d->actions->SetMatteViewEnabled(IsMatteViewToolset(project->CurrentToolset()));
            break;
        case FieldTypeToolsetState:
            ShowToolsetState();
            // Written at once as text, which ReadBinaryChoice trims and parses when it reads it
            // back.
            WriteSetting(kWindowGroup, kToolsetStateKey, QString::number(project->ToolsetState()));
            ScheduleFloatingToolboxCheck();
            break;
        case FieldTypeToolsetPosition:
            ShowToolsetPosition();
            WriteSetting(kWindowGroup, kToolsetPositionKey, QString::number(project->ToolsetPosition()));
            ScheduleFloatingToolboxCheck();
            break;
        case FieldTypeDockFloating:
            d->undockAction->setChecked(d->dock->isFloating());
            break;
        default:
            break;
        }
        break;
    case DataTypeProject:
        // A refresh re-reads the stored toolset settings, so they win over what the project held,
        // then redraws the bars and menus from the project.
        if (field == FieldTypeRefreshAll) {
            ReadToolsetSettings();
            ShowToolsetState();
            ShowToolsetPosition();
            d->toolset->ReserveWidth();
            d->view->UpdateCanvasCentre();
            d->actions->UpdateFromProject();
            d->undockAction->setChecked(d->dock->isFloating());
        } else if (field == FieldTypeImageAdded) {
            const app::LayerManagerPtr manager = project->GetLayerManager();
            const app::ImageLayerPtr layer = manager->GetLayer(id);
            if (id == manager->LayerList()->StaticForegroundId() ||
                (layer && layer->Type() == app::LayerTypeBackground)) {
                app->UpdateOverlayFit(HXDownsampleFactor0, true);
                app->UpdateLayerFits(HXDownsampleFactor0, true);
            }
        }
        break;
    }
}

// ---- View slots

void MainWindow::SlotSetToolsetPosition(int position)
{
    if (const app::ProjectPtr project = CurrentProject()) {
        // The int from the menu lambdas is cast straight to the position type.
        project->SetToolsetPosition(static_cast<app::ToolsetPositionID>(position));
        Notify(DataTypeInterface, FieldTypeToolsetPosition);
    }
}

void MainWindow::SlotToolsetState()
{
    // Called other than by a signal, sender() is null and nothing changes.
    const auto* action = qobject_cast<const QAction*>(sender());
    const app::ProjectPtr project = CurrentProject();
    if (action == nullptr || !project)
        return;
    project->SetToolsetState(action->isChecked() ? app::ToolsetStateCollapsed : app::ToolsetStateExpanded);
    Notify(DataTypeInterface, FieldTypeToolsetState);
}

void MainWindow::SlotDockUndockToolbox()
{
    const auto* action = qobject_cast<const QAction*>(sender());
    // The action's new checked state decides between floating and docking.
    if (action != nullptr && d->dock != nullptr)
        d->dock->setFloating(action->isChecked());
}

void MainWindow::SlotFocusButtonClicked()
{
    Notify(DataTypeCanvas, FieldTypeFocusCanvas);
}

void MainWindow::SlotCanvasZoomChanged()
{
    Notify(DataTypeCanvas, FieldTypeCanvasZoom);
}

void MainWindow::SlotOpenUrl(const QString& address)
{
    // The second argument is the text OpenUrl uses for the page.
    OpenUrl(address, tr("the web page"));
}

void MainWindow::SlotShowAboutPage()
{
    // Modal: this call returns only after the about dialog closes.
    AboutWidget about(this);
    about.exec();
}

// ---- Events

bool MainWindow::event(QEvent* event)
{
    // The import and layer panels look again whether their image files still exist.
    if (event->type() == QEvent::WindowActivate)
        if (Application* app = Application::Instance())
            emit app->SignalCheckOfflineImages();
    return QMainWindow::event(event);
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    const app::ProjectPtr project = CurrentProject();
    // Shift with A, Z, X or C picks the import, key, position or layers toolset.
    if (project && event->modifiers().testFlag(Qt::ShiftModifier)) {
        std::optional<app::ToolsetSections> toolset;
        switch (event->key()) {
        case Qt::Key_A:
            toolset = app::ToolsetSectionImport;
            break;
        case Qt::Key_Z:
            toolset = app::ToolsetSectionKey;
            break;
        case Qt::Key_X:
            toolset = app::ToolsetSectionPosition;
            break;
        case Qt::Key_C:
            toolset = app::ToolsetSectionLayers;
            break;
        default:
            break;
        }
        // Other keys leave the toolset alone; every key still goes on to QMainWindow.
        if (toolset) {
            project->SetCurrentToolset(*toolset);
            Notify(DataTypeInterface, FieldTypeCurrentToolset);
        }
    }
    QMainWindow::keyPressEvent(event);
}

void MainWindow::SlotCloseOnRequest()
{
    // Set first, so that closeEvent skips the question about unsaved changes.
    d->closingOnRequest = true;
    // Already closed, the program is on its way out: the settings are not written twice.
    if (isVisible())
        close();
    else
        QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Nobody may be there to answer when the system ends the program.
    if (!d->closingOnRequest && !MaybeSaveChanges()) {
        event->ignore();
        return;
    }
    // After Restore Default Settings, nothing is written, so the defaults stay.
    if (!d->defaultsRestored) {
        WriteWindowSettings();
        startuptrace::Mark("settings-written");
    }
    // A project with no path has never been saved, so its cache is deleted on close.
    if (d->projectPath.isEmpty())
        SlotDeleteProjectCache();
    event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    const app::ProjectPtr project = CurrentProject();
    // The same toolsets as in the dock's own drag handling are left as they are; any other toolset
    // switches to import when files come over the window.
    if (project && event->mimeData()->hasUrls() && !KeepsSectionOnFileDrag(project->CurrentToolset())) {
        project->SetCurrentToolset(app::ToolsetSectionImport);
        Notify(DataTypeInterface, FieldTypeCurrentToolset);
    }
    // The drop targets are the panels of the sections, not the window.
    QMainWindow::dragEnterEvent(event);
}

} // namespace lumo::ui
