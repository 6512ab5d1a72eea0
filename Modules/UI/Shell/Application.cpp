/*
 * The application object sets up resources, style, palette, icon theme and the image decode limit
 * at start-up. It holds the open project in a shared document, together with the render processor
 * made for that project, and keeps the state the views share: the foreground item model with its
 * sort and selection models, thumbnails, photo file stamps and the printer. OpenProject swaps
 * project and processor together and refuses files whose contents exceed what the panels allow.
 * Canvas renders fall back to a downsampled preview while whole photos are still decoding on
 * worker threads; each finished decode is handed to the processor and a canvas refresh is
 * requested. An exception escaping event delivery is queued once as a fatal report that offers a
 * save and then exits.
 */
#include "Shell/Application.h"

#include "Shell/BatchSortProxyModel.h"
#include "Shell/FailureReasons.h"
#include "Shell/Identity.h"
#include "Shell/InterfaceConstants.h"
#include "Shell/Limits.h"
#include "Shell/OverrideCursor.h"
#include "Shell/ProductPicture.h"
#include "Shell/Settings.h"
#include "Shell/StandardUserDialogs.h"
#include "Shell/StoredProjectDefaults.h"

#include "ForegroundImageLayer.h"
#include "ImageLayer.h"
#include "LayerManager.h"
#include "LayerSettings.h"
#include "PhotoReading.h"
#include "Project.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QItemSelectionModel>
#include <QPrinter>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleFactory>

#include <new>
#include <stdexcept>
#include <vector>
#include <utility>

// Resources compiled into a static library are registered by hand; outside any namespace.
static void RegisterUiResources()
{
    Q_INIT_RESOURCE(LumoraUI);
}

namespace lumo::ui {

using app::ImageLayerPtr;
using app::LMerr;
using app::ProjectPtr;
using app::RenderLevel;
using hvn::image::HXDownsampleFactor;
using hvn::image::HXDownsampleFactor0;
using hvn::image::HXDownsampleFactor3;

namespace {

// Photos up to the import limit (42,250,000 pixels, 4 bytes each) must decode; Qt refuses
// images over 128 MB by default.
constexpr int kImageAllocationLimitMegabytes = 1024;
// Column count of the foreground item model; OpenProject restores it after clearing the model.
constexpr int kForegroundItemColumns = 7;
const char* const kIconTheme = "Adwaita";
// Added to the theme search paths so the named theme is also found on disk, not only in the
// resources.
const char* const kSystemIconFolder = "/usr/share/icons";

// Qt finds no icon theme until one is named, and offscreen it searches only the resources.
void SetUpIconTheme()
{
    QIcon::setThemeName(QString::fromLatin1(kIconTheme));
    QStringList paths = QIcon::themeSearchPaths();
    // The folder is appended only when it is absent, so running the setup again does not list it
    // twice.
    if (!paths.contains(QString::fromLatin1(kSystemIconFolder))) {
        paths.append(QString::fromLatin1(kSystemIconFolder));
        QIcon::setThemeSearchPaths(paths);
    }
}

// Returns an empty string when the resource cannot be opened; the contents are decoded as UTF-8.
QString ReadResourceText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

// More masks or text items on a foreground (or in the shared settings), or more further layers,
// than the panels let a user add: what there is too much of and the limit; empty within the limits.
QString PanelLimitExcess(const app::Project& project)
{
    const app::LayerManagerPtr manager = project.GetLayerManager();
    // A project without a layer manager has nothing to count and passes.
    if (!manager)
        return QString();
    // Only layers of type LayerTypeImage count toward the further-layer limit; the message names
    // the count found and the limit.
    if (const int layers = manager->Count(app::LayerTypeImage); layers > MaximumFurtherLayers)
        return Application::tr("%1 further image layers, more than the %2 a project can have")
            .arg(layers)
            .arg(MaximumFurtherLayers);
    // Checks one foreground's settings, masks before text items; null settings pass.
    const auto excess = [](const app::ForegroundImageLayerSettingsPtr& settings) {
        if (!settings)
            return QString();
        if (const unsigned int masks = settings->Masks().Size(); masks > static_cast<unsigned int>(MaximumMasks))
            return Application::tr("%1 masks on one photograph, more than the %2 a photograph can have")
                .arg(masks)
                .arg(MaximumMasks);
        if (const unsigned int texts = settings->TextItems().Size(); texts > static_cast<unsigned int>(MaximumTextItems))
            return Application::tr("%1 text items on one photograph, more than the %2 a photograph can have")
                .arg(texts)
                .arg(MaximumTextItems);
        return QString();
    };
    // The settings fetched with a null id are checked first, then each foreground in list order;
    // the first excess found is the one reported.
    if (QString found = excess(manager->GetForegroundSettings(QUuid())); !found.isEmpty())
        return found;
    const std::shared_ptr<app::ForegroundImageLayerList> foregrounds = manager->ForegroundLayerList();
    // Entries with no layer are skipped.
    for (auto it = foregrounds->ConstBegin(); it != foregrounds->ConstEnd(); ++it)
        if (QString found = it->second ? excess(it->second->ForegroundSettings()) : QString(); !found.isEmpty())
            return found;
    return QString();
}

// A whole decode no longer awaited: its photo is dropped when it ends.
void DropPhotoDecode(QFutureWatcher<QImage>* watcher, QObject* receiver)
{
    // Only this receiver's connections are cut, so finished no longer reaches CompletePhotoDecode;
    // deleteLater frees the watcher once control is back in the event loop.
    watcher->disconnect(receiver);
    watcher->deleteLater();
}

bool IsCompositeLayerType(app::LayerType type)
{
    // These types are composed by their own post-filter render; foregrounds are found by their id
    // in the layer list instead of by type.
    return type == app::LayerTypeBackground || type == app::LayerTypeOverlay || type == app::LayerTypeImage;
}

} // namespace

struct Application::Private {
    explicit Private(Application* owner)
        : document(std::make_shared<LumoDocument>()),
          foregroundItems(new QStandardItemModel(0, kForegroundItemColumns, owner)),
          foregroundSort(new BatchSortProxyModel(owner)), foregroundSelection(nullptr),
          dialogs(std::make_unique<StandardUserDialogs>())
    {
        // The proxy sorts the item model and re-sorts it on every change; the selection model is
        // built on the proxy afterwards, so selections refer to sorted rows.
        foregroundSort->setSourceModel(foregroundItems);
        foregroundSort->setDynamicSortFilter(true);
        foregroundSelection = new QItemSelectionModel(foregroundSort, owner);
    }

    // A photo shown from its preview, decoded whole on a worker thread (the watcher has no future
    // while the decode is held).
    struct PhotoDecode {
        // Absolute path being decoded; on completion it must still equal the layer's path, or the
        // decode is discarded.
        QString path;
        // Parented to the Application; freed through DropPhotoDecode.
        QFutureWatcher<QImage>* watcher = nullptr;
    };

    int canvasActionsHeight = 0;
    // Reset to -1 by each OpenProject.
    int toolsetWidth = -1;
    // Set true again by each OpenProject.
    bool firstForegroundPending = true;
    bool exporting = false;
    // Made on first use: making one loads the print system's plugin, which start-up does not need.
    std::unique_ptr<QPrinter> printer;
    // Printer changes requested before the printer exists, at most one per setting, applied in
    // order when GetPrinter first makes it.
    std::vector<std::pair<PrinterSetting, std::function<void(QPrinter&)>>> printerChanges;
    LumoDocumentPtr document;
    CanvasView* canvasView = nullptr;
    RenderProcessorPtr renderProcessor;
    // At most one decode per layer id: a new decode for the same layer drops the earlier one.
    QHash<QUuid, PhotoDecode> photoDecodes;
    // While set, new decodes get a watcher but no future, so nothing is read yet.
    bool photoDecodesHeld = false;
    // Keeps StartHeldPhotoDecodesLater from queuing more than one start.
    bool heldDecodesStartPosted = false;
    QHash<QUuid, std::shared_ptr<QImage>> thumbnails;
    // Keyed by file path, unlike loadedPhotos, which is keyed by layer id.
    QHash<QString, PhotoFileStamp> failedPhotos;
    QHash<QUuid, PhotoFileStamp> loadedPhotos;
    QString styleSheet;
    QStandardItemModel* foregroundItems;
    BatchSortProxyModel* foregroundSort;
    QItemSelectionModel* foregroundSelection;

    std::unique_ptr<UserDialogs> dialogs;
    std::function<bool()> saveProject;
    RenderProcessorFactory processorFactory;
    // True while a fatal report is queued or running; other errors raised meanwhile are dropped.
    bool fatalErrorPending = false;
};

Application::Application(int& argc, char** argv) : QApplication(argc, argv), d(std::make_unique<Private>(this))
{
    // The resources are registered before the style sheet below is read from them.
    RegisterUiResources();
    setApplicationName(ApplicationName);
    setApplicationVersion(ApplicationVersion);
    setOrganizationName(OrganisationName);
    // The limit is given in megabytes.
    QImageReader::setAllocationLimit(kImageAllocationLimitMegabytes);
    // Registered so these types can travel through queued signal connections.
    qRegisterMetaType<app::RenderLevel>();
    qRegisterMetaType<hvn::image::HXDownsampleFactor>();
    SetUpIconTheme();
    setWindowIcon(ApplicationIcon());
    d->styleSheet = ReadResourceText(QStringLiteral(":CSS/MainWindow.css"));
    // One look for every window, whatever style the desktop would choose: the palette reaches the
    // menus and the dialogs that the main window's style sheet does not.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        setStyle(fusion);
    setPalette(ApplicationPalette());
}

Application::~Application()
{
    // Decodes are dropped first, so none that finishes during teardown calls CompletePhotoDecode.
    ForgetPhotoDecodes();
    // A settings write still running when the process exits would use Qt's settings store while
    // the libraries' statics are taken down.
    WaitForBackgroundSettings();
}

Application* Application::Instance()
{
    // Null when the running core application is not an Application.
    return qobject_cast<Application*>(QCoreApplication::instance());
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    // Any exception thrown by a handler is caught here rather than crossing Qt's event loop.
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        PostFatalError(std::current_exception());
        // The event counts as unhandled; the report itself runs later from the queue.
        return false;
    }
}

// ---- The document and the project

LumoDocumentPtr Application::GetDocument() const
{
    return d->document;
}

LMerr Application::OpenProject(const QString& path)
{
    // A relative path must be resolved before loading moves the working directory.
    const QString absolutePath = path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
    // Restored only when no render processor can be made, since the previous project then stays
    // open.
    const QString previousWorkingFolder = QDir::currentPath();
    LMerr code = app::LMerrSuccess;
    ProjectPtr project;
    bool takesStoredDefaults = true;
    if (absolutePath.isEmpty()) {
        // An empty path makes a new empty project, which then takes the stored defaults.
        project = std::make_shared<app::Project>(code);
    } else {
        project = std::make_shared<app::Project>(absolutePath, code);
        // More items than the panels let a user add: not a file the program wrote, and refused as
        // one with a value out of range (the panels would list them all, the canvas draw them all).
        QString reason = code == app::LMerrSuccess ? PanelLimitExcess(*project) : QString();
        // For example, a file that opened successfully but has one mask too many on a photograph
        // becomes LMerrInvalidData, with the excess as the reason shown.
        if (!reason.isEmpty())
            code = app::LMerrInvalidData;
        else if (code != app::LMerrSuccess)
            reason = ProjectOpenFailureReason(code, absolutePath);
        // Only a file that opened cleanly skips the stored defaults and keeps its path.
        if (code == app::LMerrSuccess) {
            takesStoredDefaults = false;
            project->SetPath(absolutePath);
        } else {
            RestoreOverrideCursor();
            Dialogs().Message({.parent = activeWindow(),
                               .icon = QMessageBox::Warning,
                               .text = WithReason(tr("The project cannot be opened because its contents are "
                                                     "invalid.\n\n%1\n\nAn empty project will be created instead.")
                                                      .arg(QDir::toNativeSeparators(absolutePath)),
                                                  reason)});
            // The replacement project's own code is ignored; code keeps the failure and is
            // returned after the empty project is installed.
            LMerr ignored = app::LMerrSuccess;
            project = std::make_shared<app::Project>(ignored);
        }
    }

    RenderProcessorPtr processor;
    // The processor is made before any state changes, so a failure here leaves the current
    // project, processor and models untouched.
    if (const LMerr processorCode = MakeRenderProcessor(project, processor); processorCode != app::LMerrSuccess) {
        // The document and its processor stay in step: the previous project stays open.
        QDir::setCurrent(previousWorkingFolder);
        return processorCode;
    }

    // The old project's temporary files and decodes go before the document takes the new project;
    // the per-project view state is reset after it.
    d->document->RemoveTemporaryFiles();
    ForgetPhotoDecodes();
    d->document->SetProject(project);
    d->renderProcessor = processor;
    d->toolsetWidth = -1;
    d->firstForegroundPending = true;
    d->exporting = false;
    d->thumbnails.clear();
    d->loadedPhotos.clear();
    d->foregroundItems->clear();
    // clear() also removes the columns, so the column count is set again.
    d->foregroundItems->setRowCount(0);
    d->foregroundItems->setColumnCount(kForegroundItemColumns);
    d->foregroundSelection->clear();
    // Applied only once the document holds the project.
    if (takesStoredDefaults)
        ApplyStoredDefaults(*project);
    // Success, or the open failure after an empty project has taken its place.
    return code;
}

LMerr Application::MakeRenderProcessor(const ProjectPtr& project, RenderProcessorPtr& processor) const
{
    try {
        LMerr code = app::LMerrSuccess;
        // A factory set through SetRenderProcessorFactory replaces the default processor with BGRA
        // pixel order.
        RenderProcessorPtr made =
            d->processorFactory
                ? d->processorFactory(project, ScreenGeometry(), code)
                : std::make_shared<app::RenderProcessor>(project, hvn::image::HXPixelChannelOrderBGRA, ScreenGeometry(),
                                                         code);
        // A failing code from construction is returned as it is; a null processor with success
        // counts as a render failure.
        if (code != app::LMerrSuccess)
            return code;
        if (!made)
            return app::LMerrRenderFailed;
        processor = std::move(made);
        return app::LMerrSuccess;
    } catch (const std::bad_alloc&) {
        return app::LMerrRenderOutOfMemory;
    } catch (...) {
        return app::LMerrRenderFailed;
    }
}

// ---- Shared state of the views

Application::RenderProcessorPtr Application::GetRenderProcessor() const
{
    return d->renderProcessor;
}

CanvasView* Application::GetCanvasView() const
{
    return d->canvasView;
}

void Application::SetCanvasView(CanvasView* view)
{
    d->canvasView = view;
}

int Application::ToolsetWidth() const
{
    return d->toolsetWidth;
}

void Application::SetToolsetWidth(int width)
{
    d->toolsetWidth = width;
}

int Application::CanvasActionsHeight() const
{
    return d->canvasActionsHeight;
}

void Application::SetCanvasActionsHeight(int height)
{
    d->canvasActionsHeight = height;
}

bool Application::IsExporting() const
{
    return d->exporting;
}

void Application::SetExporting(bool exporting)
{
    d->exporting = exporting;
}

bool Application::IsFirstForegroundPending() const
{
    return d->firstForegroundPending;
}

void Application::SetFirstForegroundPending(bool pending)
{
    d->firstForegroundPending = pending;
}

QPrinter& Application::GetPrinter() const
{
    // Made on first use at high resolution; the kept changes are applied in the order requested,
    // and std::exchange empties the list so none is applied twice.
    if (!d->printer) {
        d->printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
        for (const auto& [setting, change] : std::exchange(d->printerChanges, {}))
            change(*d->printer);
    }
    return *d->printer;
}

void Application::ChangePrinter(PrinterSetting setting, std::function<void(QPrinter&)> change)
{
    // Once the printer exists, a change is applied at once and nothing is kept.
    if (d->printer) {
        change(*d->printer);
        return;
    }
    // A later change to the same setting replaces the earlier one and moves to the end of the
    // list.
    std::erase_if(d->printerChanges, [setting](const auto& kept) { return kept.first == setting; });
    d->printerChanges.emplace_back(setting, std::move(change));
}

const QString& Application::ApplicationStyleSheet() const
{
    return d->styleSheet;
}

QStandardItemModel* Application::ForegroundItemModel() const
{
    return d->foregroundItems;
}

BatchSortProxyModel* Application::ForegroundSortModel() const
{
    return d->foregroundSort;
}

QItemSelectionModel* Application::ForegroundSelectionModel() const
{
    return d->foregroundSelection;
}

std::shared_ptr<QImage> Application::GetThumbnail(const QUuid& layerId) const
{
    // A null pointer when the layer has no thumbnail.
    return d->thumbnails.value(layerId);
}

QHash<QUuid, std::shared_ptr<QImage>>& Application::Thumbnails()
{
    return d->thumbnails;
}

QHash<QString, PhotoFileStamp>& Application::FailedPhotos()
{
    return d->failedPhotos;
}

const QHash<QString, PhotoFileStamp>& Application::FailedPhotos() const
{
    return d->failedPhotos;
}

QHash<QUuid, PhotoFileStamp>& Application::LoadedPhotos()
{
    return d->loadedPhotos;
}

const QHash<QUuid, PhotoFileStamp>& Application::LoadedPhotos() const
{
    return d->loadedPhotos;
}

void Application::ForgetLayerImage(const QUuid& layerId)
{
    d->thumbnails.remove(layerId);
    d->loadedPhotos.remove(layerId);
}

// ---- Screen

QRect Application::ScreenGeometry() const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    // An empty rectangle when there is no primary screen.
    return screen != nullptr ? screen->geometry() : QRect();
}

QRect Application::WindowCacheRect() const
{
    // An empty rectangle when no processor exists.
    return d->renderProcessor ? d->renderProcessor->WindowCacheRect() : QRect();
}

// ---- Layers by kind

ImageLayerPtr Application::LayerWithId(const QUuid& id) const
{
    // Searches plain layers first, then foregrounds by their own id; the layer list's foreground
    // id resolves to the current foreground. Null for a null id or when no project is open.
    const ProjectPtr project = d->document->GetProject();
    if (!project || id.isNull())
        return nullptr;
    const app::LayerManagerPtr manager = project->GetLayerManager();
    if (const ImageLayerPtr layer = manager->GetLayer(id))
        return layer;
    if (const app::ForegroundImageLayerPtr foreground = manager->GetForeground(id))
        return foreground;
    if (manager->LayerList()->IsForegroundId(id))
        return manager->GetForeground(manager->CurrentForegroundId());
    return nullptr;
}

// id is used only for LayerTypeImage, where a null id means the layer currently selected in the
// layer list.
ImageLayerPtr Application::LayerOfKind(int layerKind, const QUuid& id) const
{
    const ProjectPtr project = d->document->GetProject();
    if (!project)
        return nullptr;
    const app::LayerManagerPtr manager = project->GetLayerManager();
    switch (layerKind) {
    case app::LayerTypeBackground:
        return manager->GetBackground();
    case app::LayerTypeForeground:
        return manager->CurrentForegroundId().isNull() ? nullptr : manager->GetForeground(manager->CurrentForegroundId());
    case app::LayerTypeOverlay:
        return manager->GetOverlay();
    case app::LayerTypeImage: {
        const QUuid layerId = id.isNull() ? manager->LayerList()->CurrentlySelectedLayer() : id;
        return layerId.isNull() ? nullptr : manager->GetLayer(layerId);
    }
    default:
        return nullptr;
    }
}

// ---- Cache invalidation and refresh requests

void Application::InvalidateLayerCache(int layerKind, int level, HXDownsampleFactor factor)
{
    const ProjectPtr project = d->document->GetProject();
    // Nothing is marked stale while no project or processor exists, or while the effects toolset
    // is current.
    if (!project || !d->renderProcessor || project->CurrentToolset() == app::ToolsetSectionEffects)
        return;
    if (const ImageLayerPtr layer = LayerOfKind(layerKind))
        d->renderProcessor->SetCacheValid(layer, level, factor, false);
}

void Application::InvalidateCacheOfLayer(const QUuid& layerId, int level, HXDownsampleFactor factor)
{
    if (!d->renderProcessor)
        return;
    if (const ImageLayerPtr layer = LayerWithId(layerId))
        d->renderProcessor->SetCacheValid(layer, level, factor, false);
}

// Every layer the canvas composes is marked stale at the given factor: the current foreground at
// key level, other composite layers and the overlay at post-filter level.
void Application::InvalidateCompositeCaches(HXDownsampleFactor factor)
{
    const ProjectPtr project = d->document->GetProject();
    if (!project || !d->renderProcessor)
        return;
    const app::LayerManagerPtr manager = project->GetLayerManager();
    const std::shared_ptr<app::ImageLayerList> layers = manager->LayerList();
    for (const QUuid& id : layers->CompositeOrder()) {
        if (layers->IsForegroundId(id)) {
            if (!manager->CurrentForegroundId().isNull())
                if (const ImageLayerPtr foreground = manager->GetForeground(manager->CurrentForegroundId()))
                    d->renderProcessor->SetCacheValid(foreground, app::RenderLevelKey, factor, false);
        } else if (const ImageLayerPtr layer = manager->GetLayer(id); layer && IsCompositeLayerType(layer->Type())) {
            d->renderProcessor->SetCacheValid(layer, app::RenderLevelPostFilter, factor, false);
        }
    }
    if (const ImageLayerPtr overlay = manager->GetOverlay())
        d->renderProcessor->SetCacheValid(overlay, app::RenderLevelPostFilter, factor, false);
}

void Application::InvalidateShadowCache()
{
    // Both resolutions used here, full and preview, are cleared.
    InvalidateShadowCache(HXDownsampleFactor0);
    InvalidateShadowCache(HXDownsampleFactor3);
}

void Application::InvalidateShadowCache(HXDownsampleFactor factor)
{
    if (d->renderProcessor)
        d->renderProcessor->InvalidateShadowCache(factor);
}

void Application::RequestLayerRefresh(int layerKind, RenderLevel level, HXDownsampleFactor factor)
{
    const ProjectPtr project = d->document->GetProject();
    if (!project)
        return;
    QUuid id;
    // A foreground is named by the layer list's static foreground id, any other kind by its
    // layer's own id; nothing is emitted when no id is found.
    if (layerKind == app::LayerTypeForeground) {
        id = project->GetLayerManager()->LayerList()->StaticForegroundId();
    } else if (const ImageLayerPtr layer = LayerOfKind(layerKind)) {
        id = layer->Id();
    }
    if (!id.isNull())
        emit SignalCanvasRefreshRequested(id, level, factor);
}

void Application::RefreshCanvas()
{
    RefreshCanvas(HXDownsampleFactor0);
}

void Application::RefreshCanvas(HXDownsampleFactor factor)
{
    // The caches are marked stale at the given factor, but the refresh always asks for full
    // resolution; RenderableFactor lowers that to the preview while whole photos are awaited.
    InvalidateCompositeCaches(factor);
    emit SignalCanvasRefreshRequested(HXDownsampleFactor0);
}

// ---- Rendering for the canvas scene

LMerr Application::RenderLayerToCanvas(QImage& image, const QUuid& layerId, RenderLevel level,
                                       HXDownsampleFactor factor)
{
    // No canvas render runs during an export; LMerrCanvasRender reports that.
    if (d->exporting)
        return app::LMerrCanvasRender;
    // Any held decodes are queued to start after this render returns.
    StartHeldPhotoDecodesLater();
    // When full resolution must wait for whole photos, the whole canvas is built from previews
    // instead; for example, a factor-0 request for one layer while a photo decodes renders every
    // layer at factor 3.
    if (RenderableFactor(factor) != factor)
        return RenderAllLayersToCanvas(image, HXDownsampleFactor3);
    const ProjectPtr project = d->document->GetProject();
    if (!project || !d->renderProcessor)
        return app::LMerrRenderFailed;
    const app::LayerManagerPtr manager = project->GetLayerManager();
    // Only the named layer is rendered again; the canvas is then composed from all cached layers,
    // and the first nonzero code ends the call.
    if (manager->LayerList()->IsForegroundId(layerId)) {
        if (const ImageLayerPtr foreground = LayerOfKind(app::LayerTypeForeground))
            if (const LMerr code = d->renderProcessor->RenderLayer(foreground, level, factor))
                return code;
    } else if (const ImageLayerPtr layer = manager->GetLayer(layerId);
               layer && IsCompositeLayerType(layer->Type()) && layer->IsValid()) {
        if (const LMerr code = d->renderProcessor->RenderLayer(layer, level, factor))
            return code;
    }
    return d->renderProcessor->RenderCanvasImage(factor, image);
}

LMerr Application::RenderAllLayersToCanvas(QImage& image, HXDownsampleFactor factor)
{
    if (d->exporting)
        return app::LMerrCanvasRender;
    StartHeldPhotoDecodesLater();
    factor = RenderableFactor(factor);
    const ProjectPtr project = d->document->GetProject();
    if (!project || !d->renderProcessor)
        return app::LMerrRenderFailed;
    const app::LayerManagerPtr manager = project->GetLayerManager();
    const std::shared_ptr<app::ImageLayerList> layers = manager->LayerList();
    // Layers render in composite order; invalid or non-composite layers are skipped, and the first
    // failing code stops the render.
    for (const QUuid& id : layers->CompositeOrder()) {
        ImageLayerPtr layer;
        if (layers->IsForegroundId(id))
            layer = LayerOfKind(app::LayerTypeForeground);
        else if (const ImageLayerPtr candidate = manager->GetLayer(id);
                 candidate && IsCompositeLayerType(candidate->Type()) && candidate->IsValid())
            layer = candidate;
        if (layer)
            if (const LMerr code = d->renderProcessor->RenderLayer(layer, app::RenderLevelPostFilter, factor))
                return code;
    }
    // The overlay is rendered last, after every composite layer.
    if (const ImageLayerPtr overlay = manager->GetOverlay(); overlay && overlay->IsValid())
        if (const LMerr code = d->renderProcessor->RenderLayer(overlay, app::RenderLevelPostFilter, factor))
            return code;
    return d->renderProcessor->RenderCanvasImage(factor, image);
}

HXDownsampleFactor Application::RenderableFactor(HXDownsampleFactor factor)
{
    // Only a full-resolution request made while photos are still awaited is changed.
    if (factor != HXDownsampleFactor0 || !AwaitsWholePhotos())
        return factor;
    // What changed was marked stale at full resolution only: the preview is made afresh.
    InvalidateCompositeCaches(HXDownsampleFactor3);
    InvalidateShadowCache(HXDownsampleFactor3);
    return HXDownsampleFactor3;
}

// ---- Photos shown from their previews

bool Application::AwaitsWholePhotos() const
{
    return d->renderProcessor && d->renderProcessor->AwaitsWholePhoto();
}

void Application::DecodeWholePhoto(const ImageLayerPtr& layer, const QString& absolutePath)
{
    const QUuid id = layer->Id();
    // A decode started for an earlier photo of the layer no longer counts.
    if (const auto earlier = d->photoDecodes.constFind(id); earlier != d->photoDecodes.constEnd()) {
        DropPhotoDecode(earlier->watcher, this);
        d->photoDecodes.erase(earlier);
    }
    // The watcher is parented to the Application; its finished signal runs CompletePhotoDecode
    // inside RunGuarded.
    auto* watcher = new QFutureWatcher<QImage>(this);
    d->photoDecodes.insert(id, {absolutePath, watcher});
    connect(watcher, &QFutureWatcherBase::finished, this, [this, id] { RunGuarded([&] { CompletePhotoDecode(id); }); });
    // While held, the watcher stays without a future until StartHeldPhotoDecodes gives it one.
    if (!d->photoDecodesHeld)
        watcher->setFuture(app::ReadPhotoInBackground(absolutePath));
}

void Application::HoldPhotoDecodes()
{
    d->photoDecodesHeld = true;
}

void Application::StartHeldPhotoDecodes()
{
    // The posted flag is cleared first, so a later hold can queue a new start.
    d->heldDecodesStartPosted = false;
    if (!d->photoDecodesHeld)
        return;
    d->photoDecodesHeld = false;
    // Only the decodes the hold kept back: one begun before the hold is not begun again.
    for (const Private::PhotoDecode& decode : std::as_const(d->photoDecodes))
        if (!decode.watcher->future().isValid())
            decode.watcher->setFuture(app::ReadPhotoInBackground(decode.path));
}

void Application::StartHeldPhotoDecodesLater()
{
    // Nothing to do unless decodes are held, and at most one start is queued at a time.
    if (!d->photoDecodesHeld || d->heldDecodesStartPosted)
        return;
    d->heldDecodesStartPosted = true;
    // Queued, so the decodes start once the current render has returned to the event loop.
    QMetaObject::invokeMethod(this, [this] { RunGuarded([&] { StartHeldPhotoDecodes(); }); }, Qt::QueuedConnection);
}

void Application::CompletePhotoDecode(const QUuid& layerId)
{
    const auto found = d->photoDecodes.constFind(layerId);
    // A decode no longer in the table, because it was replaced or forgotten, is ignored.
    if (found == d->photoDecodes.constEnd())
        return;
    // Copied out because erasing the entry invalidates found.
    const Private::PhotoDecode decode = *found;
    d->photoDecodes.erase(found);
    // deleteLater keeps the watcher alive until the event loop runs again, so its future is still
    // readable below.
    DropPhotoDecode(decode.watcher, this);
    QImage whole;
    try {
        // Taken, not shared with the future: the render processor then keeps these pixels.
        whole = decode.watcher->future().takeResult();
    } catch (...) {
        // Out of memory while decoding: as a photo that could not be read.
    }
    const ImageLayerPtr layer = LayerWithId(layerId);
    // The layer may have gone, or taken another photo, meanwhile; only the current foreground has
    // the foreground caches.
    if (!layer || !d->renderProcessor || !d->renderProcessor->AwaitsWholePhoto(*layer) ||
        QFileInfo(layer->Path()).absoluteFilePath() != decode.path ||
        (layer->Type() == app::LayerTypeForeground && layer != LayerOfKind(app::LayerTypeForeground)))
        return;
    // A null image means the read failed; it is treated like a failed SetLayer.
    const bool unread = whole.isNull();
    const LMerr code = unread ? app::LMerrRenderFailed : d->renderProcessor->SetLayer(layer, std::move(whole));
    if (code != app::LMerrSuccess) {
        // The preview cannot stand in for the photo: the layer waits to be relinked, as for a
        // missing file, and the project keeps it. A file that changed since its preview was read
        // (another program still writing it) failed the read for the moment only: nobody is told,
        // and the file is read again at the next activation of the window.
        const PhotoFileStamp stamp = d->loadedPhotos.value(layerId);
        // Counts as changed only when the read failed and the file's current stamp differs from
        // the one recorded when it was loaded.
        const bool changed = unread && PhotoFileStamp::Of(decode.path) != stamp;
        if (!changed) {
            RememberFailedPhoto(decode.path, stamp);
            ReportLayerImageFailure(code, decode.path);
            ForgetLayerImage(layerId);
        } else {
            d->thumbnails.remove(layerId);
        }
        // Either way the processor drops the layer and the layer is marked offline.
        d->renderProcessor->RemoveLayer(layer);
        layer->SetOffline(true);
    }
    // Reached only for a decode that still applied, whether or not it succeeded.
    emit SignalCanvasRefreshRequested(HXDownsampleFactor0);
}

void Application::FinishPhotoDecodes()
{
    // Held decodes are released first; each is then waited for and completed on this thread.
    // Completion erases its entry, which ends the loop.
    StartHeldPhotoDecodes();
    while (!d->photoDecodes.isEmpty()) {
        const QUuid id = d->photoDecodes.constBegin().key();
        d->photoDecodes.constBegin()->watcher->waitForFinished();
        CompletePhotoDecode(id);
    }
}

void Application::ForgetPhotoDecodes()
{
    // The decodes under way finish on their threads; their photos are dropped.
    for (const Private::PhotoDecode& decode : std::as_const(d->photoDecodes))
        DropPhotoDecode(decode.watcher, this);
    d->photoDecodes.clear();
}

// ---- Dialogs and the fatal road

UserDialogs& Application::Dialogs() const
{
    return *d->dialogs;
}

void Application::SetDialogs(std::unique_ptr<UserDialogs> dialogs)
{
    // A null pointer restores the standard dialogs.
    d->dialogs = dialogs ? std::move(dialogs) : std::make_unique<StandardUserDialogs>();
}

void Application::SetSaveProjectHandler(std::function<bool()> save)
{
    d->saveProject = std::move(save);
}

void Application::SetRenderProcessorFactory(RenderProcessorFactory factory)
{
    d->processorFactory = std::move(factory);
}

void Application::PostFatalError(std::exception_ptr error)
{
    // Only the first error is reported until that report has run.
    if (d->fatalErrorPending)
        return;
    d->fatalErrorPending = true;
    // Queued, so the report runs from the event loop rather than inside the notify call that
    // caught the error.
    QMetaObject::invokeMethod(
        this, [this, error = std::move(error)] { ReportFatalError(error); }, Qt::QueuedConnection);
}

void Application::ReportFatalError(const std::exception_ptr& error)
{
    QString text;
    try {
        // Rethrown only to sort the error into a message: out of memory, a standard exception with
        // its text, or unknown.
        std::rethrow_exception(error);
    } catch (const std::bad_alloc&) {
        text = tr("There is not enough memory available.\n\nPlease close some other programs and start Lumora again.");
    } catch (const std::exception& exception) {
        text = tr("The application has to exit because a problem occurred:\n\n%1").arg(QString::fromLocal8Bit(exception.what()));
    } catch (...) {
        text = tr("The application has to exit because a problem occurred:\n\n%1").arg(tr("Unknown error"));
    }

    // Nothing here may keep the program from ending: a failing message or save is passed over.
    try {
        RestoreOverrideCursor();
        // A save is offered only when a save handler has been set.
        if (d->saveProject) {
            text += tr("\n\nWould you like to save this project before exiting?");
            const QMessageBox::StandardButton answer =
                Dialogs().Message({.icon = QMessageBox::Critical,
                                   .text = text,
                                   .buttons = QMessageBox::Yes | QMessageBox::No,
                                   .defaultButton = QMessageBox::Yes});
            if (answer == QMessageBox::Yes)
                d->saveProject();
        } else {
            Dialogs().Message({.icon = QMessageBox::Critical, .text = text});
        }
    } catch (...) {
    }
    // A program that ends on an error says so to whoever started it.
    Dialogs().Exit(1);
    // Cleared after Exit, so if control comes back, a later error is reported again.
    d->fatalErrorPending = false;
}

} // namespace lumo::ui
