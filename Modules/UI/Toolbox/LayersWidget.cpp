/*
 * Lists the current project's layers as table rows and turns clicks, edits, menu choices and drops
 * into changes on the layer manager and its layers. The top row is the uppermost layer:
 * StoreCompositeOrder hands the manager the rows read from the bottom up, and UpdateFromModel
 * rebuilds the table by inserting each entry of that order at the top. Each row carries its layer
 * id and type in hidden cells, and every lookup reads these cells. Only image ("further") rows can
 * be selected, renamed, moved, relinked or removed; the foreground and background rows can only be
 * switched on and off. The properties panel follows the selected further row, and most changes end
 * in a canvas refresh.
 */
#include "Toolbox/LayersWidget.h"

#include "Canvas/CanvasView.h"
#include "Controls/Buttons.h"
#include "Controls/Container.h"
#include "Controls/TableWidget.h"
#include "Shell/Application.h"
#include "Shell/Limits.h"
#include "Shell/OverrideCursor.h"
#include "Toolbox/ImageFileChoice.h"
#include "Toolbox/LayerPropertiesWidget.h"
#include "Toolbox/PanelSupport.h"

#include "ForegroundImageLayer.h"
#include "LayerManager.h"
#include "Project.h"

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QMenu>
#include <QMimeData>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace lumo::ui {

using hvn::image::HXDownsampleFactor0;
using hvn::image::HXDownsampleFactor3;

namespace {

constexpr int kSpacing = 10;
constexpr int kTableMinimumHeight = 320;

const QString kBlankIcon = QStringLiteral(":/Icons/BlankIcon.png");
const QString kOnlineMarker = QStringLiteral(":/Icons/ImageOffline.png");
const QString kOfflineMarker = QStringLiteral(":/Icons/ImageOfflineEnabled.png");

// The icons keep their own colours in cells that are not enabled (a click on an arrow only moves;
// the marker of a file in place is drawn dim itself) and on the selected row (Qt would tint the
// offline marker with the selection's colour).
QIcon CellIcon(const QString& path)
{
    QIcon icon(path);
    icon.addFile(path, QSize(), QIcon::Disabled);
    icon.addFile(path, QSize(), QIcon::Selected);
    return icon;
}

// Builds an icon-only cell with exactly the given flags; the callers pass flags without
// Qt::ItemIsEditable, so no editor ever opens on these cells.
QTableWidgetItem* IconItem(const QString& path, Qt::ItemFlags flags)
{
    auto* item = new QTableWidgetItem(CellIcon(path), QString());
    item->setFlags(flags);
    return item;
}

// Asks the application singleton for a canvas refresh at HXDownsampleFactor0; moves, enable
// changes on further layers, offline passes and Enable/Disable All all end here.
void EmitCanvasRefresh()
{
    emit Application::Instance()->SignalCanvasRefreshRequested(HXDownsampleFactor0);
}

} // namespace

LayersWidget::LayersWidget(QWidget* parent) : QWidget(parent)
{
    m_add = new ButtonDefault(QIcon(QStringLiteral(":Icons/Plus.png")), tr("Add Layer"),
                              this);
    m_remove = new ButtonDefault(QIcon(QStringLiteral(":Icons/Delete.png")),
                                 tr("Remove Layer"), this);
    // Columns are addressed by the enum constants used below; ColumnCount fixes how many the table
    // has.
    m_table = new TableWidget(ColumnCount, this);
    m_table->setMinimumHeight(kTableMinimumHeight);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    // Rows are selected from code only.
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    // Only the name column gets the line-edit delegate. Whether a name can actually be edited is
    // still decided by each item's flags, which are set in AddLayerToTable.
    m_table->setItemDelegateForColumn(NameColumn, new LineEditDelegate(m_table));
    // The Id and Type cells are never shown. The offline column starts hidden, and
    // SlotAreLayersOffline shows it only while some layer's file is missing.
    for (const int column : {OfflineColumn, IdColumn, TypeColumn})
        m_table->setColumnHidden(column, true);
    QHeaderView* header = m_table->horizontalHeader();
    for (const int column : {EnableColumn, UpColumn, DownColumn, OfflineColumn})
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // Drops, and mouse presses on the fixed rows, are handled on the viewport by eventFilter
    // before the table sees them.
    m_table->viewport()->setAcceptDrops(true);
    m_table->viewport()->installEventFilter(this);
    m_enableAll = new QAction(tr("Enable All"), this);
    m_disableAll = new QAction(tr("Disable All"), this);
    m_removeAll = new QAction(tr("Remove All"), this);
    m_container = new Container(tr("Layers"), 0, this);
    m_properties = new LayerPropertiesWidget(this);
    // The panel stays hidden until it is given a layer; UpdateFromModel hides it again when the
    // project has no further layer to show.
    m_properties->hide();
    m_reset = new ButtonDefault(QIcon(QStringLiteral(":Icons/Reset.png")), tr("Reset"),
                                this);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(kSpacing);
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    auto* body = new QVBoxLayout(m_container->Body());
    body->setContentsMargins(kSpacing, kSpacing, kSpacing, kSpacing);
    body->setSpacing(kSpacing);
    body->addLayout(buttons);
    body->addWidget(m_table);
    m_container->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSpacing);
    column->addWidget(m_container);
    column->addWidget(m_properties);
    column->addWidget(m_reset, 0, Qt::AlignRight);
    column->addStretch();

    connect(m_add, &QPushButton::clicked, this, &LayersWidget::SlotAddNewLayer);
    connect(m_remove, &QPushButton::clicked, this, &LayersWidget::SlotRemoveLayer);
    connect(m_table, &QWidget::customContextMenuRequested, this, &LayersWidget::SlotDisplayContextMenu);
    connect(m_table, &QTableWidget::cellClicked, this, &LayersWidget::SlotLayerTableCellClicked);
    connect(m_table, &QTableWidget::cellChanged, this, &LayersWidget::SlotLayerItemChanged);
    connect(m_table, &QTableWidget::itemDoubleClicked, this, &LayersWidget::SlotLayerItemDoubleClicked);
    connect(m_enableAll, &QAction::triggered, this, &LayersWidget::SlotEnableAllLayers);
    connect(m_disableAll, &QAction::triggered, this, &LayersWidget::SlotDisableAllLayers);
    // "Remove All" in the context menu and the Reset button run the same slot, including its
    // confirmation.
    connect(m_removeAll, &QAction::triggered, this, &LayersWidget::SlotResetLayers);
    connect(m_properties, &LayerPropertiesWidget::SignalRelinkLayer, this, &LayersWidget::SlotRelinkLayer);
    connect(m_reset, &QPushButton::clicked, this, &LayersWidget::SlotResetLayers);
    // Offline checks are connected only when an application instance exists; after that they run
    // every time it emits SignalCheckOfflineImages.
    if (Application* app = Application::Instance())
        connect(app, &Application::SignalCheckOfflineImages, this, &LayersWidget::SlotAreLayersOffline);
}

LayersWidget::~LayersWidget() = default;

// ---- Rows

QUuid LayersWidget::RowLayerId(int row) const
{
    // The id is stored as a string under Qt::UserRole. A missing cell, as for an out-of-range row,
    // gives a null QUuid, and the callers treat that as "no layer".
    const QTableWidgetItem* item = m_table->item(row, IdColumn);
    return item != nullptr ? QUuid(item->data(Qt::UserRole).toString()) : QUuid();
}

int LayersWidget::RowType(int row) const
{
    // A missing cell gives -1 as the type.
    const QTableWidgetItem* item = m_table->item(row, TypeColumn);
    return item != nullptr ? item->data(Qt::UserRole).toInt() : -1;
}

int LayersWidget::FindRow(const QUuid& id) const
{
    for (int row = 0; row < m_table->rowCount(); ++row)
        if (RowLayerId(row) == id)
            return row;
    return -1;
}

int LayersWidget::SelectedRow() const
{
    // The selection is read from the Name cell, because SelectRow selects whole rows. Fixed rows
    // never count, so -1 means no further layer is selected.
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const QTableWidgetItem* name = m_table->item(row, NameColumn);
        if (name != nullptr && name->isSelected() && RowType(row) == app::LayerTypeImage)
            return row;
    }
    return -1;
}

bool LayersWidget::IsRowChecked(int row) const
{
    const QTableWidgetItem* item = m_table->item(row, EnableColumn);
    return item != nullptr && item->checkState() == Qt::Checked;
}

// Scans from the top, so this is the uppermost image layer; -1 when there is none.
int LayersWidget::TopmostFurtherRow() const
{
    for (int row = 0; row < m_table->rowCount(); ++row)
        if (RowType(row) == app::LayerTypeImage)
            return row;
    return -1;
}

bool LayersWidget::HasFurtherLayers() const
{
    return TopmostFurtherRow() >= 0;
}

app::ImageLayerPtr LayersWidget::LayerOfRow(int row) const
{
    const app::LayerManagerPtr manager = CurrentLayerManager();
    const QUuid id = RowLayerId(row);
    // Null when there is no project, or when the row has no id.
    return manager && !id.isNull() ? manager->GetLayer(id) : nullptr;
}

void LayersWidget::SelectRow(int row, const QUuid& id)
{
    // The table's NoSelection mode only stops the user from selecting. A selection made through
    // setCurrentCell still takes effect, and it is mirrored into the layer list so that the
    // project keeps it.
    m_table->setCurrentCell(row, NameColumn, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (const app::LayerManagerPtr manager = CurrentLayerManager())
        manager->LayerList()->SetCurrentlySelectedLayer(id);
}

void LayersWidget::ClearLayerSelection()
{
    // Clears the current row's selection first, then any other; the null QUuid clears the
    // selection stored in the project.
    m_table->setCurrentCell(m_table->currentRow(), NameColumn, QItemSelectionModel::Clear | QItemSelectionModel::Rows);
    m_table->clearSelection();
    if (const app::LayerManagerPtr manager = CurrentLayerManager())
        manager->LayerList()->SetCurrentlySelectedLayer(QUuid());
}

void LayersWidget::StoreCompositeOrder()
{
    const app::LayerManagerPtr manager = CurrentLayerManager();
    if (!manager)
        return;
    QList<QUuid> order;
    // Rows are read bottom to top. Rows A, B, C from the top are stored as [C, B, A], which is the
    // order UpdateFromModel reads back when it inserts each entry at row 0.
    for (int row = m_table->rowCount() - 1; row >= 0; --row)
        order.append(RowLayerId(row));
    manager->UpdateCompositionOrderList(order);
}

void LayersWidget::ShowRow(int row)
{
    const app::ImageLayerPtr layer = LayerOfRow(row);
    // Fixed rows and rows whose layer is gone are ignored; the selection and the panel stay as
    // they were.
    if (!layer || RowType(row) != app::LayerTypeImage)
        return;
    SelectRow(row, layer->Id());
    m_properties->SetCurrentLayer(layer, true);
    // The panel is usable only while the row's check box is on.
    m_properties->EnableWidget(IsRowChecked(row));
}

void LayersWidget::ShowNoLayer()
{
    m_properties->Clear();
    if (const app::LayerManagerPtr manager = CurrentLayerManager())
        manager->LayerList()->SetLayerSuffix(1);
    ClearLayerSelection();
    if (CanvasView* view = CurrentCanvasView())
        view->RemoveLayerHandles();
}

void LayersWidget::SetOfflineMarker(int row, bool offline)
{
    // Blocks signals so that the cell changes below do not reach SlotLayerItemChanged through
    // cellChanged.
    const QSignalBlocker blocker(m_table);
    QTableWidgetItem* item = m_table->item(row, OfflineColumn);
    if (item == nullptr)
        return;
    item->setIcon(CellIcon(offline ? kOfflineMarker : kOnlineMarker));
    // The marker cell is enabled only while the file is missing. The Qt::UserRole flag set next is
    // what a click on the marker reads to decide whether to offer relinking.
    item->setFlags(offline ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::ItemIsSelectable);
    item->setData(Qt::UserRole, offline);
}

void LayersWidget::AddLayerToTable(const QUuid& id, app::LayerType type, const QString& name, bool enabled, bool show)
{
    const int selected = SelectedRow();
    // During a rebuild every row goes in at the top. Otherwise a new row goes in at the selected
    // further row's place, above it (selected row 2 makes the new row 2 and pushes the old one to
    // 3), or at the top when nothing is selected.
    const int row = m_rebuilding || selected < 0 ? 0 : selected;
    const bool further = type == app::LayerTypeImage;
    {
        // No cellChanged signal goes out while the row is still half built.
        const QSignalBlocker blocker(m_table);
        m_table->insertRow(row);
        auto* enable = new QTableWidgetItem();
        enable->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
        enable->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
        enable->setToolTip(tr("Enable/Disable"));
        m_table->setItem(row, EnableColumn, enable);
        auto* nameItem = new QTableWidgetItem(name);
        nameItem->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The fixed rows get no Qt::ItemIsEditable flag, and they are set in italics.
        if (!further) {
            // The fixed rows are switched on and off, never renamed.
            nameItem->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
            QFont font = nameItem->font();
            font.setItalic(true);
            nameItem->setFont(font);
        }
        m_table->setItem(row, NameColumn, nameItem);
        // Fixed rows show blank icons in the arrow columns, and SlotLayerTableCellClicked ignores
        // clicks on them.
        m_table->setItem(row, UpColumn,
                         IconItem(further ? QStringLiteral(":/Icons/FilterUp.png") : kBlankIcon, Qt::ItemIsSelectable));
        m_table->setItem(row, DownColumn,
                         IconItem(further ? QStringLiteral(":/Icons/FilterDown.png") : kBlankIcon, Qt::ItemIsSelectable));
        auto* offline = IconItem(further ? kOnlineMarker : kBlankIcon, Qt::ItemIsSelectable);
        // Every row starts marked as online; SlotAreLayersOffline sets the real state.
        offline->setData(Qt::UserRole, false);
        m_table->setItem(row, OfflineColumn, offline);
        auto* idItem = new QTableWidgetItem();
        idItem->setData(Qt::UserRole, id.toString());
        m_table->setItem(row, IdColumn, idItem);
        auto* typeItem = new QTableWidgetItem();
        typeItem->setData(Qt::UserRole, static_cast<int>(type));
        m_table->setItem(row, TypeColumn, typeItem);
    }
    // Fixed rows are never selected and never shown in the properties panel.
    if (!further)
        return;
    // While rebuilding, each further row selects itself in turn; UpdateFromModel puts the
    // project's own selection back afterwards.
    SelectRow(row, id);
    m_properties->EnableWidget(true);
    if (const app::LayerManagerPtr manager = CurrentLayerManager())
        m_properties->SetCurrentLayer(manager->GetLayer(id), show);
}

// ---- Rebuilding

void LayersWidget::UpdateFromModel()
{
    const Application* app = Application::Instance();
    const app::LayerManagerPtr manager = CurrentLayerManager();
    {
        const QSignalBlocker blocker(m_table);
        // Emptied with signals blocked so that no cellChanged reaches the slots. When there is no
        // project, the table stays empty and the panel is left as it was.
        m_table->clearContents();
        m_table->setRowCount(0);
    }
    if (!manager)
        return;
    const std::shared_ptr<app::ImageLayerList> list = manager->LayerList();
    // Each further row selects itself as it goes in; the project's own selection is put back after.
    const QUuid stored = list->CurrentlySelectedLayer();
    // Makes AddLayerToTable insert at row 0 whatever is selected, so the composite order is
    // rebuilt in the same sequence.
    m_rebuilding = true;
    const QList<QUuid> order = list->CompositeOrder();
    for (const QUuid& id : order) {
        // The foreground is known only by its id in the list; its on/off state comes from the
        // foreground layer list, not from a layer object.
        if (list->IsForegroundId(id)) {
            AddLayerToTable(id, app::LayerTypeForeground, tr("Foreground"),
                            manager->ForegroundLayerList()->IsEnabled(), false);
            continue;
        }
        const app::ImageLayerPtr layer = manager->GetLayer(id);
        // Ids in the order without a layer behind them get no row.
        if (!layer)
            continue;
        if (layer->Type() == app::LayerTypeBackground) {
            AddLayerToTable(id, app::LayerTypeBackground, tr("Background"), layer->IsEnabled(), false);
        } else if (layer->Type() == app::LayerTypeImage) {
            if (layer->IsValid() && !layer->Path().isEmpty()) {
                // A reopened project's images are loaded already; one that is not is loaded into the layer.
                if (!IsImageFileReadable(layer->Path()))
                    layer->SetOffline(true);
                else if (!app->GetThumbnail(id))
                    Application::Instance()->ReloadLayerImage(id);
            }
            AddLayerToTable(id, app::LayerTypeImage, layer->Name(), layer->IsEnabled(), false);
        } else if (layer->Type() != app::LayerTypeOverlay) {
            break;
        }
    }
    m_rebuilding = false;
    // Puts back the selection saved before the loop, which the self-selecting rows overwrote.
    list->SetCurrentlySelectedLayer(stored);
    // Runs the offline pass on the rebuilt rows, which may reload files that have come back and
    // refresh the canvas.
    SlotAreLayersOffline();

    // The project's own selection when it names a further layer here, else the topmost one (the
    // first further row from the top), so that a project with layers always shows its properties.
    int row = stored.isNull() ? -1 : FindRow(stored);
    if (row < 0 || RowType(row) != app::LayerTypeImage || !LayerOfRow(row))
        row = TopmostFurtherRow();
    if (row >= 0 && LayerOfRow(row)) {
        ShowRow(row);
    } else {
        // No further layer: the panel is hidden, and it is enabled again so that it comes back
        // usable the next time a layer is shown.
        ClearLayerSelection();
        m_properties->hide();
        m_properties->setEnabled(true);
    }
}

// Empties the table and the panel without touching the project.
void LayersWidget::ClearLayerTable()
{
    {
        const QSignalBlocker blocker(m_table);
        m_table->clearContents();
        m_table->setRowCount(0);
    }
    m_properties->Clear();
}

void LayersWidget::UpdateLayerEnabledState(app::LayerType type)
{
    // Only the foreground and background rows are synced here; for any other type the row stays -1
    // and nothing changes.
    const app::LayerManagerPtr manager = CurrentLayerManager();
    if (!manager)
        return;
    int row = -1;
    bool enabled = true;
    if (type == app::LayerTypeForeground) {
        row = FindRow(manager->LayerList()->StaticForegroundId());
        enabled = manager->ForegroundLayerList()->IsEnabled();
    } else if (type == app::LayerTypeBackground) {
        const app::ImageLayerPtr background = manager->GetBackground();
        if (!background)
            return;
        row = FindRow(background->Id());
        enabled = background->IsEnabled();
    }
    // The table may be empty or not yet rebuilt for this project.
    if (row < 0 || m_table->item(row, EnableColumn) == nullptr)
        return;
    const QSignalBlocker blocker(m_table);
    // Set with signals blocked, so the model is not written back through cellChanged.
    m_table->item(row, EnableColumn)->setCheckState(enabled ? Qt::Checked : Qt::Unchecked);
}

// ---- Adding and removing

QUuid LayersWidget::SlotAddNewLayer()
{
    const app::LayerManagerPtr manager = CurrentLayerManager();
    if (!manager)
        return QUuid();
    // The limit counts every row, fixed rows included. The same count is checked for drops in
    // eventFilter.
    if (m_table->rowCount() >= MaximumRows) {
        ShowItemLimitMessage(tr("You have already added the maximum number of layers to this project."));
        return QUuid();
    }
    const std::shared_ptr<app::ImageLayerList> list = manager->LayerList();
    // Named after the list's suffix: a suffix of 3 gives "Layer #3". The suffix goes up only after
    // the layer has been added.
    const QString name = QStringLiteral("Layer #%1").arg(list->LayerSuffix());
    // A new layer has no file yet; its image is set later through the properties panel, as
    // ImportDroppedFile does.
    const auto layer = std::make_shared<app::ImageLayer>(app::LayerTypeImage, name, QString());
    layer->SetOffline(false);
    // When the manager refuses the layer, no row is added and the suffix stays as it was.
    if (manager->AddLayer(layer) != app::LMerrSuccess)
        return QUuid();
    // Added above the selected row and shown in the panel.
    AddLayerToTable(layer->Id(), app::LayerTypeImage, name, layer->IsEnabled(), true);
    StoreCompositeOrder();
    list->IncrementLayerSuffix();
    return layer->Id();
}

void LayersWidget::SlotRemoveLayer()
{
    const int row = SelectedRow();
    if (row < 0 || !ConfirmImageRemoval(this))
        return;
    // The project drops the layer first; the row is then removed with signals blocked.
    Application::Instance()->RemoveImageLayer(RowLayerId(row), app::LayerTypeImage);
    {
        const QSignalBlocker blocker(m_table);
        m_table->removeRow(row);
    }
    StoreCompositeOrder();
    if (!HasFurtherLayers()) {
        ShowNoLayer();
        return;
    }
    // The next further layer below the removed one, else the nearest above it.
    int next = -1;
    // The search starts at the removed row's index, which now holds the row that was below it.
    // Removing L2 at row 1 from [L3, L2, FG, L1, BG] leaves [L3, FG, L1, BG], so L1 at row 2 is
    // shown. Removing L1 instead finds only BG below and goes up to L2. HasFurtherLayers above
    // makes sure something is found.
    for (int candidate = row; candidate < m_table->rowCount() && next < 0; ++candidate)
        if (RowType(candidate) == app::LayerTypeImage)
            next = candidate;
    for (int candidate = row - 1; candidate >= 0 && next < 0; --candidate)
        if (RowType(candidate) == app::LayerTypeImage)
            next = candidate;
    ShowRow(next);
}

void LayersWidget::SlotResetLayers()
{
    // Without further layers there is nothing to remove, so no question is asked.
    if (!HasFurtherLayers())
        return;
    const QMessageBox::StandardButton answer = Application::Instance()->Dialogs().Message(
        {.parent = this,
         .icon = QMessageBox::Warning,
         .text = tr("Are you sure you wish to remove all the layers?"),
         .buttons = QMessageBox::Yes | QMessageBox::Cancel,
         .defaultButton = QMessageBox::Yes});
    if (answer != QMessageBox::Yes)
        return;
    // Goes from the bottom up, so removing a row never shifts the rows still to be visited.
    for (int row = m_table->rowCount() - 1; row >= 0; --row) {
        if (RowType(row) != app::LayerTypeImage)
            continue;
        Application::Instance()->RemoveImageLayer(RowLayerId(row), app::LayerTypeImage);
        const QSignalBlocker blocker(m_table);
        m_table->removeRow(row);
    }
    StoreCompositeOrder();
    ShowNoLayer();
}

// ---- Clicks

void LayersWidget::SlotLayerTableCellClicked(int row, int column)
{
    const int type = RowType(row);
    const QUuid id = RowLayerId(row);
    // A row without an id cell takes no clicks.
    if (id.isNull())
        return;
    const bool further = type == app::LayerTypeImage;
    if (further && column == NameColumn) {
        ShowRow(row);
    } else if (column == EnableColumn) {
        EnableClicked(row);
    } else if (further && column == UpColumn) {
        // The top row cannot move up.
        if (row > 0)
            MoveRow(row, true);
    } else if (further && column == DownColumn) {
        // Nothing goes below the bottom row (the background).
        if (row < m_table->rowCount() - 2)
            MoveRow(row, false);
    } else if (further && column == OfflineColumn) {
        const QTableWidgetItem* marker = m_table->item(row, OfflineColumn);
        // The Qt::UserRole flag is true only while the file is missing (see SetOfflineMarker).
        if (marker != nullptr && marker->data(Qt::UserRole).toBool())
            SlotRelinkLayer(id);
    }
}

void LayersWidget::EnableClicked(int row)
{
    Application* app = Application::Instance();
    const app::LayerManagerPtr manager = CurrentLayerManager();
    if (!manager)
        return;
    const int selected = SelectedRow();
    // Compares the check box with the model and applies the change only where they differ, so a
    // click that did not change the state does nothing.
    const bool checked = IsRowChecked(row);
    const int type = RowType(row);
    if (type == app::LayerTypeForeground) {
        const std::shared_ptr<app::ForegroundImageLayerList> foregrounds = manager->ForegroundLayerList();
        if (foregrounds->IsEnabled() != checked) {
            foregrounds->SetEnabled(checked);
            // The foreground's caches at HXDownsampleFactor3 are invalidated before a refresh is
            // requested at HXDownsampleFactor0.
            app->InvalidateLayerCache(app::LayerTypeForeground, app::RenderLevelKey, HXDownsampleFactor3);
            app->RequestLayerRefresh(app::LayerTypeForeground, app::RenderLevelKey, HXDownsampleFactor0);
            emit SignalForegroundEnabled();
        }
    } else if (const app::ImageLayerPtr layer = LayerOfRow(row); layer && layer->IsEnabled() != checked) {
        const WaitCursor busy;
        layer->SetEnabled(checked);
        // The panel follows the on/off state only when it shows this row.
        if (row == selected)
            m_properties->EnableWidget(checked);
        if (type == app::LayerTypeBackground) {
            // The background is handled the same way as the foreground, at RenderLevelPostFilter
            // instead of RenderLevelKey.
            app->InvalidateLayerCache(app::LayerTypeBackground, app::RenderLevelPostFilter, HXDownsampleFactor3);
            app->RequestLayerRefresh(app::LayerTypeBackground, app::RenderLevelPostFilter, HXDownsampleFactor0);
            emit SignalBackgroundEnabled();
        } else {
            EmitCanvasRefresh();
        }
    }
    // A click on a check box never moves the selection.
    if (selected >= 0)
        SelectRow(selected, RowLayerId(selected));
}

void LayersWidget::MoveRow(int row, bool up)
{
    const int selected = SelectedRow();
    // The selected id is read before the swap; afterwards the row index would point at the other
    // layer.
    const QUuid selectedId = RowLayerId(selected);
    const int other = up ? row - 1 : row + 1;
    m_table->SwapRows(row, up);
    // The new order is stored before the selection follows the rows and before the canvas refresh.
    StoreCompositeOrder();
    // The selection follows its layer: selected row 2 moved up ends up at 1, and a selected row 1
    // that row 2 swaps with ends up at 2.
    if (selected == row)
        SelectRow(other, selectedId);
    else if (selected == other)
        SelectRow(row, selectedId);
    EmitCanvasRefresh();
}

// ---- Names

void LayersWidget::SlotLayerItemDoubleClicked(QTableWidgetItem* item)
{
    // Keeps the name from before the edit, so that an emptied name can be undone.
    if (item != nullptr)
        m_oldName = item->text();
}

void LayersWidget::SlotLayerItemChanged(int row, int column)
{
    if (column != NameColumn)
        return;
    const app::ImageLayerPtr layer = LayerOfRow(row);
    QTableWidgetItem* item = m_table->item(row, NameColumn);
    if (!layer || item == nullptr)
        return;
    // An emptied name falls back to the saved one, and the saved one is cleared. Without a saved
    // name the empty text is kept.
    if (item->text().isEmpty() && !m_oldName.isEmpty()) {
        // Blocked so that setting the text does not call this slot again through cellChanged.
        const QSignalBlocker blocker(m_table);
        item->setText(m_oldName);
        m_oldName.clear();
    }
    layer->SetName(item->text());
    // The panel's title is changed only when the panel shows the renamed layer.
    if (m_properties->LayerId() == layer->Id()) {
        m_properties->SetLayerName(item->text());
        m_properties->UpdateTitle(m_properties->width());
    }
}

// ---- All layers

std::unique_ptr<QMenu> LayersWidget::CreateContextMenu() const
{
    // An empty table shows no menu at all.
    if (m_table->rowCount() == 0)
        return nullptr;
    auto menu = std::make_unique<QMenu>();
    menu->addAction(m_enableAll);
    menu->addAction(m_disableAll);
    if (HasFurtherLayers()) {
        menu->addSeparator();
        menu->addAction(m_removeAll);
    }
    return menu;
}

void LayersWidget::SlotDisplayContextMenu(const QPoint& position)
{
    // exec blocks until the menu closes; the menu is then destroyed with its unique_ptr, while the
    // actions it showed stay owned by this widget.
    if (const std::unique_ptr<QMenu> menu = CreateContextMenu())
        menu->exec(m_table->viewport()->mapToGlobal(position));
}

void LayersWidget::SlotEnableAllLayers()
{
    SetAllLayersEnabled(true);
}

void LayersWidget::SlotDisableAllLayers()
{
    SetAllLayersEnabled(false);
}

void LayersWidget::SetAllLayersEnabled(bool enable)
{
    Application* app = Application::Instance();
    const app::LayerManagerPtr manager = CurrentLayerManager();
    if (!manager)
        return;
    // Every row is switched, fixed ones included. The foreground and background signals go out
    // once for each row of that type, and the check boxes are set with signals blocked.
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const int type = RowType(row);
        if (type == app::LayerTypeForeground) {
            manager->ForegroundLayerList()->SetEnabled(enable);
            emit SignalForegroundEnabled();
        } else if (const app::ImageLayerPtr layer = LayerOfRow(row)) {
            layer->SetEnabled(enable);
            if (type == app::LayerTypeBackground)
                emit SignalBackgroundEnabled();
        }
        const QSignalBlocker blocker(m_table);
        if (QTableWidgetItem* item = m_table->item(row, EnableColumn))
            item->setCheckState(enable ? Qt::Checked : Qt::Unchecked);
    }
    m_properties->EnableWidget(enable);
    // All composite caches at HXDownsampleFactor3 are invalidated once, after the loop, before one
    // refresh.
    app->InvalidateCompositeCaches(HXDownsampleFactor3);
    EmitCanvasRefresh();
}

// ---- Missing files

void LayersWidget::SlotAreLayersOffline()
{
    bool anyOffline = false;
    const int selected = SelectedRow();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        if (RowType(row) != app::LayerTypeImage)
            continue;
        const app::ImageLayerPtr layer = LayerOfRow(row);
        // Only a valid layer whose file cannot be read counts as missing; a missing or invalid
        // layer is always marked online.
        bool offline = layer && layer->IsValid() && !IsImageFileReadable(layer->Path());
        if (layer && layer->IsValid()) {
            // A file back in place that never reached the canvas (missing or unusable when the
            // project opened), or another picture under the layer's file name, is loaded into its
            // layer; one that fails stays offline, told of once. One still being written leaves
            // the layer as it was, to be read at the next activation.
            Application* app = Application::Instance();
            // The layer is reloaded when its file changed, or when the file is readable again but
            // the layer is offline and has no thumbnail. After a failed reload the layer stays
            // offline only if it already was; a failure on an online layer leaves it online.
            if (app->HasLayerFileChanged(layer->Id()) ||
                (!offline && layer->IsOffline() && !app->GetThumbnail(layer->Id())))
                offline = !app->ReloadLayerImage(layer->Id()) && layer->IsOffline();
            layer->SetOffline(offline);
            // The panel is refreshed only for the selected row.
            if (row == selected)
                m_properties->SetCurrentLayer(layer, true);
        }
        SetOfflineMarker(row, offline);
        anyOffline = anyOffline || offline;
    }
    // The column is shown only while some row is offline, and the canvas is refreshed only then.
    m_table->setColumnHidden(OfflineColumn, !anyOffline);
    if (anyOffline)
        EmitCanvasRefresh();
}

void LayersWidget::SlotRelinkLayer(const QUuid& id)
{
    const app::LayerManagerPtr manager = CurrentLayerManager();
    // A null id or no project does nothing.
    const app::ImageLayerPtr layer = manager && !id.isNull() ? manager->GetLayer(id) : nullptr;
    if (!layer)
        return;
    const QString text = tr("The image cannot be found in its original location.\n\n%1\n\nWould you like to relocate it?")
                             .arg(QDir::toNativeSeparators(layer->Path()));
    if (!AskToRelocate(this, text))
        return;
    const QString file = ChooseRelinkedFile(this, tr("Relink image"), layer->Path());
    // After a successful import into the same layer, the folder of the chosen file is searched for
    // the other missing files.
    if (!file.isEmpty() && Application::Instance()->ImportImage(file, id, app::LayerTypeImage))
        RelinkOtherOfflineLayers(file);
}

void LayersWidget::RelinkOtherOfflineLayers(const QString& file)
{
    const QString folder = QFileInfo(file).absolutePath();
    for (int row = 0; row < m_table->rowCount(); ++row) {
        const app::ImageLayerPtr layer = RowType(row) == app::LayerTypeImage ? LayerOfRow(row) : nullptr;
        if (!layer || !layer->IsOffline())
            continue;
        // Moved together, found together under their old names.
        const QFileInfo candidate(folder + QLatin1Char('/') + QFileInfo(layer->Path()).fileName());
        // The result of each import is not checked; the offline pass after the loop sets every
        // marker from the files as they now are.
        if (candidate.exists())
            Application::Instance()->ImportImage(candidate.absoluteFilePath(), layer->Id(), app::LayerTypeImage);
    }
    SlotAreLayersOffline();
}

// ---- Drops

bool LayersWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Only the table's viewport is filtered here; other objects get the default handling.
    if (watched != m_table->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        // Presses below the last row and presses on further rows go on to the table unchanged.
        const int row = m_table->rowAt(at.y());
        if (row < 0 || RowType(row) == app::LayerTypeImage)
            return false;
        // The fixed rows are only switched on and off.
        const bool enableClick = event->type() == QEvent::MouseButtonPress && m_table->columnAt(at.x()) == EnableColumn;
        if (enableClick)
            return false;
        // Consumed, so a fixed row never becomes current and is never edited. A double-click is
        // consumed even on its check box.
        event->ignore();
        return true;
    }
    case QEvent::DragEnter: {
        auto* enter = static_cast<QDragEnterEvent*>(event);
        const QStringList files = DroppedFiles(enter->mimeData());
        // Accepts a drag only for a single file that is not a folder, and only while the table has
        // room for another row.
        if (files.size() == 1 && m_table->rowCount() < MaximumRows && !QFileInfo(files.first()).isDir()) {
            enter->setDropAction(Qt::CopyAction);
            enter->accept();
        } else {
            enter->ignore();
        }
        return true;
    }
    case QEvent::DragMove: {
        auto* move = static_cast<QDragMoveEvent*>(event);
        // Whether a drop is allowed is decided at DragEnter, so moves are simply accepted.
        move->setDropAction(Qt::CopyAction);
        move->accept();
        return true;
    }
    case QEvent::DragLeave:
        event->accept();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        drop->setDropAction(Qt::CopyAction);
        // The drop is accepted even when the import fails; ImportDroppedFile reports the failure
        // itself.
        ImportDroppedFile(drop->mimeData());
        drop->accept();
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void LayersWidget::ImportDroppedFile(const QMimeData* mimeData)
{
    const QStringList files = DroppedFiles(mimeData);
    // Only the first dropped file is used.
    if (files.isEmpty())
        return;
    const QString file = files.first();
    QImageReader reader(file);
    // Only a plain file is opened: a fifo would block the reader.
    if (!QFileInfo(file).isFile() || !reader.canRead()) {
        ShowItemLimitMessage(tr("The following file could not be loaded because it isn't a compatible image file."));
        return;
    }
    // The header tells the size: an oversized image is refused before it is decoded.
    if (reader.supportsOption(QImageIOHandler::Size)) {
        const QSize size = reader.size();
        // The product is taken in qint64 because sides of 50000 give 2500000000 pixels, which does
        // not fit in an int. Readers that cannot give the size skip this check.
        if (static_cast<qint64>(size.width()) * size.height() > MaximumImagePixels) {
            ShowItemLimitMessage(
                tr("This image cannot be imported because its dimensions exceed the maximum that is supported."));
            return;
        }
    }
    // The layer is added through SlotAddNewLayer, so the same limit and naming apply. The image is
    // set only when the panel was given the new layer; a null id, as with no project or a full
    // table, sets nothing.
    const QUuid id = SlotAddNewLayer();
    if (!id.isNull() && m_properties->LayerId() == id)
        m_properties->SetImage(file);
}

} // namespace lumo::ui
