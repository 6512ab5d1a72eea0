/*
 * A toolbox box for one image layer kind (background, foreground or overlay), made of a
 * collapsible container that can be switched on and off, holding an Add/Change popup button, a
 * Remove button and a thumbnail that accepts drops. A menu pick, a drop, Remove or a click on an
 * offline thumbnail goes through SetImage or ReloadImage to the Application, and then one of the
 * Show methods sets m_layerId, m_offline, the thumbnail and the button text together.
 * UpdateFromModel rebuilds the box from the current layer manager. The container's enable and
 * expand signals write back to the layer, or for the foreground to the foreground list. Layer asks
 * the manager for the current layer of the kind, while ShownLayer looks up the one the box last
 * showed by m_layerId.
 */
#include "Toolbox/SingleImport.h"

#include "Canvas/CanvasView.h"
#include "Controls/ButtonPopupMenu.h"
#include "Controls/Buttons.h"
#include "Controls/Container.h"
#include "Controls/ThumbnailPreview.h"
#include "Shell/Application.h"
#include "Shell/OverrideCursor.h"
#include "Shell/Settings.h"
#include "Toolbox/ImageFileChoice.h"
#include "Toolbox/PanelSupport.h"

#include "ForegroundImageLayer.h"
#include "ItemLists.h"
#include "LayerManager.h"
#include "LayerSettings.h"
#include "Project.h"
#include "TransformItems.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumo::ui {

using hvn::image::HXDownsampleFactor0;
using hvn::image::HXDownsampleFactor3;

namespace {

constexpr int kSpacing = 10;

} // namespace

// m_kindName is the translated word shown to the user; a kind outside the three leaves it empty,
// and most slots then do nothing because HasKind is false.
SingleImport::SingleImport(const QString& title, int kind, QWidget* parent) : QWidget(parent), m_kind(kind)
{
    switch (m_kind) {
    case app::LayerTypeBackground:
        m_kindName = tr("Background");
        break;
    case app::LayerTypeForeground:
        m_kindName = tr("Foreground");
        break;
    case app::LayerTypeOverlay:
        m_kindName = tr("Overlay");
        break;
    default:
        break;
    }
    m_container = new Container(title, ContainerFeatureCollapse | ContainerFeatureEnable, this);
    m_thumbnail = new ThumbnailPreview(m_container->Body());
    m_thumbnail->setAcceptDrops(true);
    // The popup button gets the same fixed key that SlotChangeImage later passes to
    // AddRecentPlace.
    m_change = new ButtonPopupMenu(QIcon(QStringLiteral(":Icons/Plus.png")), tr("Add"),
                                   KindKey(), m_container->Body());
    m_remove = new ButtonDefault(QIcon(QStringLiteral(":Icons/Minus.png")),
                                 tr("Remove"), m_container->Body());

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(kSpacing);
    buttons->addWidget(m_change);
    buttons->addWidget(m_remove);
    auto* body = new QVBoxLayout(m_container->Body());
    body->setContentsMargins(kSpacing, kSpacing, kSpacing, kSpacing);
    body->setSpacing(kSpacing);
    body->addLayout(buttons);
    body->addWidget(m_thumbnail);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_container);
    // Never taller than its content: room a page has to spare (a neighbour folded) goes to the
    // page's stretch below, not into a blank band inside the box.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);

    // A press on the thumbnail always reaches SlotRelinkImage, but that slot acts only while the
    // box shows an offline layer.
    connect(m_thumbnail, &ThumbnailPreview::DragDropDataAdded, this, &SingleImport::SlotReplaceImage);
    connect(m_thumbnail, &ThumbnailPreview::MousePressDetected, this, &SingleImport::SlotRelinkImage);
    connect(m_change, &ButtonPopupMenu::PopupMenuItemChosen, this, [this](const QString& path) { SlotChangeImage(path); });
    connect(m_remove, &QPushButton::clicked, this, &SingleImport::SlotRemoveImage);
    connect(m_container, &Container::SignalExpandBody, this, &SingleImport::SlotExpandBody);
    connect(m_container, &Container::SignalEnableBody, this, &SingleImport::SlotEnableBody);
    // Without an Application instance the box never receives the offline check and its thumbnail
    // is only refreshed by the other calls.
    if (Application* app = Application::Instance())
        connect(app, &Application::SignalCheckOfflineImages, this, &SingleImport::SlotIsImageOffline);
}

SingleImport::~SingleImport() = default;

QString SingleImport::KindKey() const
{
    // Fixed words: the settings key and the messages' word must not follow a translation.
    switch (m_kind) {
    case app::LayerTypeBackground:
        return QStringLiteral("background");
    case app::LayerTypeForeground:
        return QStringLiteral("foreground");
    case app::LayerTypeOverlay:
        return QStringLiteral("overlay");
    default:
        return QString();
    }
}

// Each per-kind switch in this class has a case for exactly these three kinds, so a true result
// means some case applies.
bool SingleImport::HasKind() const
{
    return m_kind == app::LayerTypeBackground || m_kind == app::LayerTypeForeground || m_kind == app::LayerTypeOverlay;
}

// For the foreground a null current id gives nullptr without asking the manager, so an empty
// foreground list reads as no layer.
app::ImageLayerPtr SingleImport::Layer() const
{
    const app::LayerManagerPtr manager = CurrentLayerManager();
    if (!manager)
        return nullptr;
    switch (m_kind) {
    case app::LayerTypeBackground:
        return manager->GetBackground();
    case app::LayerTypeForeground:
        return manager->CurrentForegroundId().isNull() ? nullptr : manager->GetForeground(manager->CurrentForegroundId());
    case app::LayerTypeOverlay:
        return manager->GetOverlay();
    default:
        return nullptr;
    }
}

// Unlike Layer, this follows m_layerId. After ShowEmpty the id is null, so Remove and the offline
// check find nothing even if the manager still holds a layer. A foreground id is looked up among
// the foregrounds, and any other id among all layers.
app::ImageLayerPtr SingleImport::ShownLayer() const
{
    const app::LayerManagerPtr manager = CurrentLayerManager();
    if (!manager || m_layerId.isNull() || !HasKind())
        return nullptr;
    if (m_kind == app::LayerTypeForeground)
        return manager->GetForeground(m_layerId);
    return manager->GetLayer(m_layerId);
}

// For a background the result is "<application dir>/Sample Images/Background" if that folder
// exists, otherwise the desktop. Any kind that is not foreground or background uses the Overlay
// folder.
QString SingleImport::StartFolder() const
{
    const QString sub = m_kind == app::LayerTypeForeground ? QStringLiteral("Green Screen")
                        : m_kind == app::LayerTypeBackground ? QStringLiteral("Background")
                                                             : QStringLiteral("Overlay");
    const QString samples = QDir(ApplicationDirectory()).filePath(QStringLiteral("Sample Images/") + sub);
    return QFileInfo(samples).isDir() ? QFileInfo(samples).absoluteFilePath() : DesktopFolder();
}

void SingleImport::SetChangeText(bool loaded)
{
    m_change->TextButton()->setText(loaded ? tr("Change") : tr("Add"));
}

// The layer must not be null. This clears the offline state and the hand cursor that ShowOffline
// set.
void SingleImport::ShowLoaded(const app::ImageLayerPtr& layer)
{
    m_layerId = layer->Id();
    m_offline = false;
    m_thumbnail->setCursor(Qt::ArrowCursor);
    m_thumbnail->DisplaySingleImage(layer, ThumbnailPreview::ImageTypeLayer);
    SetChangeText(true);
}

// For a foreground with a manager present, the signal carries the foreground list's static
// foreground id instead of the new layer's id.
void SingleImport::ShowAdded(const app::ImageLayerPtr& layer)
{
    ShowLoaded(layer);
    const app::LayerManagerPtr manager = CurrentLayerManager();
    emit SignalNewImageAdded(m_kind == app::LayerTypeForeground && manager ? manager->LayerList()->StaticForegroundId()
                                                                            : layer->Id());
}

// The hand cursor marks the thumbnail as clickable for relinking. The layer is also flagged
// offline, and SlotIsImageOffline and SlotEnableBody read that flag later.
void SingleImport::ShowOffline(const app::ImageLayerPtr& layer)
{
    m_layerId = layer->Id();
    m_offline = true;
    m_thumbnail->DisplaySingleImage(layer, ThumbnailPreview::ImageTypeOffline);
    m_thumbnail->setCursor(Qt::PointingHandCursor);
    SetChangeText(true);
    layer->SetOffline(true);
}

// The null id is what makes ShownLayer return nullptr from here on.
void SingleImport::ShowEmpty()
{
    m_layerId = QUuid();
    m_offline = false;
    m_thumbnail->setCursor(Qt::ArrowCursor);
    m_thumbnail->DisplaySingleImage(nullptr, ThumbnailPreview::ImageTypeEmpty);
    SetChangeText(false);
}

// Returns false when the kind is unknown, there is no Application, the import fails, or the
// manager still has no layer of the kind afterwards. In each of these cases the box is left as it
// was.
bool SingleImport::SetImage(const QString& path)
{
    Application* app = Application::Instance();
    if (!HasKind() || app == nullptr)
        return false;
    // The wait cursor is restored before any early return, so a failed import does not leave it
    // stuck.
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const bool imported = app->ImportImage(path, QUuid(), static_cast<app::LayerType>(m_kind));
    RestoreOverrideCursor();
    const app::ImageLayerPtr layer = imported ? Layer() : nullptr;
    if (!layer)
        return false;
    ShowAdded(layer);
    // The import has refreshed the foreground itself; the background's filters start again.
    if (m_kind == app::LayerTypeBackground) {
        app->InvalidateLayerCache(app::LayerTypeBackground, app::RenderLevelFilter, HXDownsampleFactor3);
        app->RequestLayerRefresh(app::LayerTypeBackground, app::RenderLevelFilter, HXDownsampleFactor0);
    }
    return true;
}

// SlotIsImageOffline and UpdateFromModel pass an empty path, while SlotRelinkImage passes the file
// the user chose. On failure the box is not changed.
bool SingleImport::ReloadImage(const app::ImageLayerPtr& layer, const QString& path)
{
    Application* app = Application::Instance();
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const bool loaded = app->ReloadLayerImage(layer->Id(), path);
    RestoreOverrideCursor();
    if (loaded)
        ShowAdded(layer);
    return loaded;
}

void SingleImport::SlotChangeImage(const QString& filePath)
{
    if (!HasKind())
        return;
    // filePath comes from the popup menu item and is handed to the chooser with the kind's start
    // folder. An empty result means nothing was chosen.
    const QString file = ChooseImageFile(this, tr("Import %1 image").arg(KindKey()), filePath, StartFolder());
    if (file.isEmpty())
        return;
    SetImage(file);
    // A refused file is listed all the same: the user chose it.
    AddRecentPlace(KindKey(), file);
}

void SingleImport::SlotReplaceImage(const QMimeData* mimeData)
{
    const QStringList files = DroppedFiles(mimeData);
    if (files.isEmpty() || !HasKind())
        return;
    // With several files the user is asked whether to take the first one, and a refusal drops them
    // all.
    if (files.size() > 1 && !AcceptFirstOfSeveral(this, tr("The %1 layer only supports one image.").arg(KindKey())))
        return;
    SetImage(files.first());
}

// Acts only on a shown layer that has a file path, and only after the user confirms. The canvas
// handles are removed with the layer, and the box then shows empty.
void SingleImport::SlotRemoveImage()
{
    const app::ImageLayerPtr layer = ShownLayer();
    if (!layer || layer->Path().isEmpty() || !ConfirmImageRemoval(this))
        return;
    Application* app = Application::Instance();
    app->RemoveImageLayer(QUuid(), static_cast<app::LayerType>(m_kind));
    if (CanvasView* view = app->GetCanvasView())
        view->RemoveLayerHandles();
    ShowEmpty();
}

// Runs on the Application's offline check for the layer this box shows.
void SingleImport::SlotIsImageOffline()
{
    const app::ImageLayerPtr layer = ShownLayer();
    if (!layer || layer->Path().isEmpty())
        return;
    // The file came back, or another picture took its name: the same layer reads it again. One
    // that cannot be used is told of once, and the box shows the layer offline as the message says;
    // one still being written leaves the layer as it was, to be read at the next activation.
    const bool readAgain = Application::Instance()->HasLayerFileChanged(layer->Id()) ||
                           (m_offline && IsImageFileReadable(layer->Path()));
    if (readAgain && ReloadImage(layer, QString()))
        return;
    // Example: a file deleted while the box showed it as loaded gives readAgain false and an
    // unreadable path, so the box goes offline and the layer is redrawn. A failed re-read shows
    // offline only if the layer was already flagged offline.
    if (readAgain ? layer->IsOffline() : !IsImageFileReadable(layer->Path())) {
        ShowOffline(layer);
        Application::Instance()->RequestLayerRefresh(m_kind, app::RenderLevelPostFilter, HXDownsampleFactor0);
    }
}

// Acts only while the box is offline. Cancelling the question or the file chooser leaves the layer
// offline.
void SingleImport::SlotRelinkImage()
{
    const app::ImageLayerPtr layer = m_offline ? ShownLayer() : nullptr;
    if (!layer)
        return;
    const QString text = tr("The %1 image cannot be found in its original location.\n\n%2\n\nWould you like to "
                            "relocate it?")
                             .arg(KindKey(), QDir::toNativeSeparators(layer->Path()));
    if (!AskToRelocate(this, text))
        return;
    const QString file = ChooseRelinkedFile(this, tr("Relink %1 image").arg(KindKey()), layer->Path());
    if (!file.isEmpty())
        ReloadImage(layer, file);
}

// The foreground's state lives in the foreground list rather than in one layer. A missing manager
// or layer counts as enabled.
bool SingleImport::IsLayerEnabled(const app::ImageLayerPtr& layer) const
{
    if (m_kind == app::LayerTypeForeground) {
        const app::LayerManagerPtr manager = CurrentLayerManager();
        return !manager || manager->ForegroundLayerList()->IsEnabled();
    }
    return !layer || layer->IsEnabled();
}

// The layer's collapsed flag is read as "open" here, which matches SlotExpandBody storing the
// expand value in it. The two must change together.
bool SingleImport::IsLayerOpen(const app::ImageLayerPtr& layer) const
{
    if (m_kind == app::LayerTypeForeground) {
        const app::LayerManagerPtr manager = CurrentLayerManager();
        return !manager || manager->ForegroundLayerList()->IsCollapsed();
    }
    return !layer || layer->IsCollapsed();
}

// Each kind switches its own state and redraws its own render level. The foreground list is
// switched even with no current foreground, and its signal is always sent.
void SingleImport::SlotEnableBody(bool enable)
{
    Application* app = Application::Instance();
    const app::LayerManagerPtr manager = CurrentLayerManager();
    if (app == nullptr || !manager || !HasKind())
        return;
    const app::ImageLayerPtr layer = Layer();
    // Only an online, valid layer is redrawn, so an offline thumbnail keeps showing as offline.
    const auto showImage = [&] {
        if (layer && !layer->IsOffline() && layer->IsValid())
            m_thumbnail->DisplaySingleImage(layer, ThumbnailPreview::ImageTypeLayer);
    };
    switch (m_kind) {
    case app::LayerTypeBackground:
        // Without a background layer there is nothing to switch, redraw or tell.
        if (!layer)
            return;
        layer->SetEnabled(enable);
        showImage();
        app->InvalidateLayerCache(app::LayerTypeBackground, app::RenderLevelFilter, HXDownsampleFactor3);
        app->RequestLayerRefresh(app::LayerTypeBackground, app::RenderLevelFilter, HXDownsampleFactor0);
        emit SignalBackgroundEnabled();
        break;
    case app::LayerTypeForeground:
        manager->ForegroundLayerList()->SetEnabled(enable);
        if (layer) {
            showImage();
            app->InvalidateLayerCache(app::LayerTypeForeground, app::RenderLevelKey, HXDownsampleFactor3);
            app->RequestLayerRefresh(app::LayerTypeForeground, app::RenderLevelKey, HXDownsampleFactor0);
        }
        emit SignalForegroundEnabled();
        break;
    case app::LayerTypeOverlay: {
        if (!layer)
            return;
        layer->SetEnabled(enable);
        showImage();
        CanvasView* view = app->GetCanvasView();
        // Disabling hides the handles. Enabling shows them only when the overlay's fit transform
        // is set to no fit, and otherwise leaves them as they are.
        if (view != nullptr && !enable) {
            view->SetLayerHandlesVisible(false);
        } else if (view != nullptr) {
            // Handles only for an overlay placed by hand.
            const app::ImageLayerSettingsPtr settings = manager->GetLayerSettings(app::LayerTypeOverlay);
            const auto fit = settings ? app::FindItemOfType<app::FitTransformItem>(settings->Transforms(),
                                                                                    app::TransformItemTypeFit)
                                      : nullptr;
            if (fit && fit->Fit() == app::FitToNone)
                view->SetLayerHandlesVisible(true);
        }
        app->InvalidateLayerCache(app::LayerTypeOverlay, app::RenderLevelPostFilter, HXDownsampleFactor3);
        app->RequestLayerRefresh(app::LayerTypeOverlay, app::RenderLevelPostFilter, HXDownsampleFactor0);
        break;
    }
    default:
        break;
    }
}

// The foreground stores the state in its list. Other kinds store it in the current layer, if there
// is one.
void SingleImport::SlotExpandBody(bool expand)
{
    const app::LayerManagerPtr manager = CurrentLayerManager();
    if (!manager)
        return;
    if (m_kind == app::LayerTypeForeground)
        manager->ForegroundLayerList()->SetCollapsed(expand);
    else if (const app::ImageLayerPtr layer = HasKind() ? Layer() : nullptr)
        layer->SetCollapsed(expand);
}

// The enabled and open states are read from the model first. The box is then reset, and a layer
// with a path is shown as offline if its file is unreadable, as loaded if a thumbnail already
// exists, or otherwise re-read. A successful re-read goes through ShowAdded and so emits
// SignalNewImageAdded.
void SingleImport::UpdateFromModel()
{
    if (!HasKind())
        return;
    const app::ImageLayerPtr layer = Layer();
    const bool enabled = IsLayerEnabled(layer);
    const bool open = IsLayerOpen(layer);
    ShowEmpty();
    if (layer && !layer->Path().isEmpty()) {
        const Application* app = Application::Instance();
        if (!IsImageFileReadable(layer->Path()))
            ShowOffline(layer);
        else if (app->GetThumbnail(layer->Id()))
            ShowLoaded(layer); // the reopened project's images are loaded already
        else if (!ReloadImage(layer, QString()))
            ShowOffline(layer);
    }
    // Writing the states read above back through the slots applies them to the model and the
    // canvas. SetBodyState then makes the container match.
    SlotEnableBody(enabled);
    SlotExpandBody(open);
    m_container->SetBodyState(enabled, open);
}

// Only a matching background or foreground type is handled. A background with no layer is ignored,
// and a foreground with none still updates the container.
void SingleImport::UpdateLayer(app::LayerType type)
{
    if (type != m_kind || (type != app::LayerTypeBackground && type != app::LayerTypeForeground))
        return;
    const app::ImageLayerPtr layer = Layer();
    if (type == app::LayerTypeBackground && !layer)
        return;
    if (layer && !layer->IsOffline() && layer->IsValid())
        m_thumbnail->DisplaySingleImage(layer, ThumbnailPreview::ImageTypeLayer);
    const bool enabled = IsLayerEnabled(layer);
    // The body is opened exactly when the layer is enabled.
    m_container->SetBodyState(enabled, enabled);
}

} // namespace lumo::ui
