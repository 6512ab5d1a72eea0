// The layers panel over the default project: the fixed rows, adding, ordering, switching, renaming
// and removing further layers, drops, missing and replaced files and their relink, the table after
// a reopened project, and the table always the composite order reversed.

#include "ImagePanelTest.h"
#include "LayoutCheck.h"

#include "Controls/Buttons.h"
#include "Controls/TableWidget.h"
#include "Toolbox/LayerPropertiesWidget.h"
#include "Toolbox/LayersWidget.h"
#include "Toolbox/SingleImport.h"

#include <QAction>
#include <QDragEnterEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTest>

namespace lumo::ui::testing {
namespace {

// Fixture for the layers panel tests. After the base image-panel setup, it switches the project to
// the layers toolset and shows a new LayersWidget filled from the model. Each test then drives
// that panel through clicks, drags, slots and dialog answers, and checks the table against the
// layer manager.
class LayersPanelTest : public ImagePanelTest {
protected:
    void SetUp() override
    {
        ImagePanelTest::SetUp();
        // A fatal failure in the base setup returns here, so no panel is built over a project that
        // may not exist; the test body then reports against a null panel.
        if (HasFatalFailure())
            return;
        // The layers toolset is made current before the panel is created and filled.
        CurrentProject()->SetCurrentToolset(app::ToolsetSectionLayers);
        panel = Show(new LayersWidget(nullptr));
        // Filling from the model here means every test starts with the default project's two fixed
        // rows.
        panel->UpdateFromModel();
    }

    // Dereferences the panel's table, so it is only usable after SetUp has created the panel.
    TableWidget& Table() { return *panel->Table(); }

    // Whether the cell shows the program's image at that resource path, in the mode the table
    // draws it: a cell that is not enabled (the arrows, a marker of a file in place) shows its
    // Disabled picture, a selected one its Selected picture.
    bool CellShows(int row, int column, const QString& path)
    {
        const QTableWidgetItem* item = Table().item(row, column);
        const QImage expected(path);
        // A missing cell or a resource path that fails to load counts as a mismatch, so a wrong
        // path never passes by comparing two null images.
        if (item == nullptr || expected.isNull())
            return false;
        // A cell draws as disabled when either the whole table or the item itself is disabled;
        // either one is enough.
        const bool enabled = Table().isEnabled() && item->flags().testFlag(Qt::ItemIsEnabled);
        const QIcon::Mode mode = !enabled ? QIcon::Disabled : item->isSelected() ? QIcon::Selected : QIcon::Normal;
        // The icon is rendered at the expected image's size in the chosen mode. Both sides are
        // converted to ARGB32, so the check compares pixels regardless of how each image was
        // stored.
        return item->icon().pixmap(expected.size(), mode).toImage().convertToFormat(QImage::Format_ARGB32) ==
               expected.convertToFormat(QImage::Format_ARGB32);
    }
    // Assumes the row has a name item; a missing one is dereferenced.
    QString NameOfRow(int row) { return Table().item(row, LayersWidget::NameColumn)->text(); }

    std::vector<QString> Names()
    {
        std::vector<QString> names;
        // Collected top-down, with row 0 first, which is how the expected name lists in the tests
        // are written.
        for (int row = 0; row < Table().rowCount(); ++row)
            names.push_back(NameOfRow(row));
        return names;
    }

    // The table read bottom-up: the order the canvas draws.
    QList<QUuid> TableOrder()
    {
        QList<QUuid> ids;
        // Walks from the last row up to row 0. With the default rows (Foreground at row 0,
        // Background at row 1) this yields [Background, Foreground], which is the shape the first
        // test checks against CompositeOrder.
        for (int row = Table().rowCount() - 1; row >= 0; --row)
            ids.append(panel->RowLayerId(row));
        return ids;
    }

    void ClickCell(int row, int column)
    {
        const QTableWidgetItem* item = Table().item(row, column);
        // An ASSERT inside this void helper only leaves the helper, so the calling test goes on
        // after a missing cell, with the failure recorded.
        ASSERT_NE(item, nullptr) << "row " << row << " column " << column;
        // The click lands at the centre of the item's visual rectangle, in viewport coordinates,
        // as a user's click would.
        QTest::mouseClick(Table().viewport(), Qt::LeftButton, {}, Table().visualItemRect(item).center());
    }

    // Sends a drag of the files over the table and, when accepted, drops them.
    bool DragAndDrop(const QStringList& paths)
    {
        // The mime data is owned here and outlives both events that point at it.
        const std::unique_ptr<QMimeData> data = Drop(paths);
        const QPoint at = Table().viewport()->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Table().viewport(), &enter);
        // The drop is sent only when the enter event was accepted, as with a real drag. A false
        // result lets tests assert that a drag was refused at the border.
        if (!enter.isAccepted())
            return false;
        // Sent at the same point and with the same action as the enter event.
        QDropEvent drop(QPointF(at), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(Table().viewport(), &drop);
        return true;
    }

    // A further layer with an image, added through the panel.
    QUuid AddLayerWithImage(const QString& path)
    {
        // The new layer becomes the selected one, and the properties widget shows it, so the
        // SetImage call below applies to this layer. EXPECT rather than ASSERT keeps the id
        // returned even when the image is refused.
        const QUuid id = panel->SlotAddNewLayer();
        EXPECT_TRUE(panel->Properties()->SetImage(path));
        return id;
    }

    // Set in SetUp; null before that.
    LayersWidget* panel = nullptr;
};

// A fresh project has exactly two rows, Foreground over Background. They are in italics, checked,
// selectable by id, have blank arrow and marker cells, and start with nothing selected.
TEST_F(LayersPanelTest, ANewProjectListsTheForegroundAboveTheBackgroundInItalics)
{
    ASSERT_EQ(Table().rowCount(), 2);
    EXPECT_EQ(Names(), (std::vector<QString>{"Foreground", "Background"}));
    EXPECT_EQ(panel->RowType(0), app::LayerTypeForeground);
    EXPECT_EQ(panel->RowLayerId(0), manager->LayerList()->StaticForegroundId());
    EXPECT_EQ(panel->RowLayerId(1), manager->GetBackground()->Id());
    for (int row = 0; row < 2; ++row) {
        EXPECT_TRUE(Table().item(row, LayersWidget::NameColumn)->font().italic());
        EXPECT_EQ(Table().item(row, LayersWidget::EnableColumn)->checkState(), Qt::Checked);
        // Their arrow and marker cells keep an icon's room, empty.
        for (const int column : {LayersWidget::UpColumn, LayersWidget::DownColumn, LayersWidget::OfflineColumn})
            EXPECT_TRUE(CellShows(row, column, ":/Icons/BlankIcon.png")) << "row " << row << " column " << column;
    }
    // With no row selected, the properties widget stays hidden.
    EXPECT_FALSE(panel->Properties()->isVisible());
    EXPECT_EQ(panel->SelectedRow(), -1);
    // The background is first in composite order, so it is the bottom row of the table.
    EXPECT_EQ(TableOrder(), manager->LayerList()->CompositeOrder());
}

// Checks where added layers are placed and the limit on how many can be added.
TEST_F(LayersPanelTest, NewLayersGoOnTopOrJustAboveTheSelectedOneUpToFive)
{
    const QUuid first = panel->SlotAddNewLayer();
    // With no selection, the next layer goes on top, so the second layer ends up above the first.
    panel->ClearLayerSelection();
    const QUuid second = panel->SlotAddNewLayer();
    EXPECT_EQ(Names(), (std::vector<QString>{"Layer #2", "Layer #1", "Foreground", "Background"}));
    EXPECT_EQ(panel->SelectedRow(), 0);
    EXPECT_EQ(manager->LayerList()->CurrentlySelectedLayer(), second);
    EXPECT_TRUE(panel->Properties()->isVisible());
    EXPECT_EQ(panel->Properties()->LayerId(), second);

    // Selecting Layer #1 at row 1 makes the next add insert just above it, so Layer #3 takes row 1
    // and is selected there.
    ClickCell(1, LayersWidget::NameColumn);
    EXPECT_EQ(manager->LayerList()->CurrentlySelectedLayer(), first);
    panel->AddButton()->click();
    EXPECT_EQ(Names(), (std::vector<QString>{"Layer #2", "Layer #3", "Layer #1", "Foreground", "Background"}));
    EXPECT_EQ(panel->SelectedRow(), 1);
    EXPECT_EQ(TableOrder(), manager->LayerList()->CompositeOrder());

    // Starting from 2 rows, three adds gave 5; these two give 7, which the assert pins as
    // MaximumRows.
    panel->AddButton()->click();
    panel->AddButton()->click();
    ASSERT_EQ(Table().rowCount(), LayersWidget::MaximumRows);
    // The answer is queued before the click that raises the message, so the dialog is answered
    // without user input.
    Dialogs().AnswerMessage(QMessageBox::Ok);
    panel->AddButton()->click();
    // The refused add produces exactly one Information message and no new row.
    ASSERT_EQ(Dialogs().Requests().size(), 1u);
    const MessageRequest& told = Dialogs().Requests()[0].message;
    EXPECT_EQ(told.icon, QMessageBox::Information);
    EXPECT_EQ(told.text, "You have already added the maximum number of layers to this project.");
    EXPECT_EQ(Table().rowCount(), LayersWidget::MaximumRows);
    // A full table refuses the drag at enter, so DragAndDrop returns false and no drop is sent.
    EXPECT_FALSE(DragAndDrop({WriteImage("sixth.png")}));
    EXPECT_EQ(Table().rowCount(), LayersWidget::MaximumRows);
}

TEST_F(LayersPanelTest, ArrowsMoveFurtherLayersPastTheForegroundButNeverBelowTheBackground)
{
    // Rows: Layer #2, Layer #1, Foreground, Background.
    const QUuid one = panel->SlotAddNewLayer();
    const QUuid two = panel->SlotAddNewLayer();
    const QUuid fg = manager->LayerList()->StaticForegroundId();
    const QUuid bg = manager->GetBackground()->Id();
    // One arrow click: the row clicked, the arrow column, and the expected top-down order
    // afterwards.
    struct Move {
        int row;
        LayersWidget::Column arrow;
        QList<QUuid> topDown;
    };
    // The further layers' rows show both arrows in their own colours.
    for (int row = 0; row < 2; ++row) {
        EXPECT_TRUE(CellShows(row, LayersWidget::UpColumn, ":/Icons/FilterUp.png")) << row;
        EXPECT_TRUE(CellShows(row, LayersWidget::DownColumn, ":/Icons/FilterDown.png")) << row;
    }
    // Moves are applied in sequence, each starting from the previous result. For example, from
    // {two, one, fg, bg}, moving row 1 down lets Layer #1 pass the foreground, giving {two, fg,
    // one, bg}. Clicking down at row 2 then changes nothing because the background is below it.
    const std::vector<Move> moves = {
        {0, LayersWidget::UpColumn, {two, one, fg, bg}},   // the top row stays
        {1, LayersWidget::DownColumn, {two, fg, one, bg}}, // below the foreground
        {2, LayersWidget::DownColumn, {two, fg, one, bg}}, // never below the background
        {2, LayersWidget::UpColumn, {two, one, fg, bg}},
        {0, LayersWidget::DownColumn, {one, two, fg, bg}},
        {1, LayersWidget::DownColumn, {one, fg, two, bg}},
        {1, LayersWidget::UpColumn, {one, fg, two, bg}},   // the foreground row has no arrows
        {3, LayersWidget::UpColumn, {one, fg, two, bg}},   // nor the background row
    };
    for (std::size_t i = 0; i < moves.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "move " << i);
        // Layer #2 was the last added, so it stays selected throughout, even though the clicks
        // land on other rows' arrows.
        const QUuid selected = manager->LayerList()->CurrentlySelectedLayer();
        canvasRefreshes->clear();
        ClickCell(moves[i].row, moves[i].arrow);
        QList<QUuid> expected = moves[i].topDown;
        // The expected lists are written top-down; reversing them gives the bottom-up composite
        // order that TableOrder returns.
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(TableOrder(), expected);
        EXPECT_EQ(manager->LayerList()->CompositeOrder(), expected);
        // The selection stays on its layer.
        EXPECT_EQ(manager->LayerList()->CurrentlySelectedLayer(), selected);
        EXPECT_EQ(panel->RowLayerId(panel->SelectedRow()), selected);
    }
}

// The fixed rows can only be switched on or off, and each switch tells its own section.
TEST_F(LayersPanelTest, TheFixedRowsOnlySwitchAndTellTheirSection)
{
    QSignalSpy foreground(panel, &LayersWidget::SignalForegroundEnabled);
    QSignalSpy background(panel, &LayersWidget::SignalBackgroundEnabled);
    const QUuid layer = panel->SlotAddNewLayer();
    // Row 1 is the foreground. Clicking and double-clicking its name must neither move the
    // selection off the further layer nor open an editor.
    ClickCell(1, LayersWidget::NameColumn);
    QTest::mouseDClick(Table().viewport(), Qt::LeftButton, {},
                       Table().visualItemRect(Table().item(1, LayersWidget::NameColumn)).center());
    EXPECT_EQ(manager->LayerList()->CurrentlySelectedLayer(), layer);
    // No line edit under the table means the double-click started no rename.
    EXPECT_EQ(Table().findChild<QLineEdit*>(), nullptr);

    // The foreground's box turns the whole foreground list off and emits the foreground signal
    // exactly once.
    ClickCell(1, LayersWidget::EnableColumn);
    EXPECT_FALSE(manager->ForegroundLayerList()->IsEnabled());
    EXPECT_EQ(foreground.count(), 1);
    ClickCell(2, LayersWidget::EnableColumn);
    EXPECT_FALSE(manager->GetBackground()->IsEnabled());
    EXPECT_EQ(background.count(), 1);
    // Switching the fixed rows leaves the selection on the further layer at row 0.
    EXPECT_EQ(panel->SelectedRow(), 0);

    // The section turns the box's switch into the notice that reaches the table.
    manager->ForegroundLayerList()->SetEnabled(true);
    // The notice reads the model's state back into the row's check box.
    panel->UpdateLayerEnabledState(app::LayerTypeForeground);
    EXPECT_EQ(Table().item(1, LayersWidget::EnableColumn)->checkState(), Qt::Checked);
}

// Checks which layer is selected after a removal and how names are numbered afterwards.
TEST_F(LayersPanelTest, RemovingSelectsTheLayerBelowAndTheLastRestartsTheNames)
{
    panel->SlotAddNewLayer();
    panel->SlotAddNewLayer();
    panel->SlotAddNewLayer();
    // Layer #3, #2, #1: removing #2 selects #1 below it.
    ClickCell(1, LayersWidget::NameColumn);
    // Yes is queued for the removal's confirmation.
    Dialogs().AnswerMessage(QMessageBox::Yes);
    panel->RemoveButton()->click();
    EXPECT_EQ(Names(), (std::vector<QString>{"Layer #3", "Layer #1", "Foreground", "Background"}));
    EXPECT_EQ(panel->SelectedRow(), 1);
    EXPECT_EQ(panel->Properties()->LayerId(), panel->RowLayerId(1));
    // The lowest further layer: the one above is selected next.
    Dialogs().AnswerMessage(QMessageBox::Yes);
    // Layer #1 is now the lowest further layer, so the selection moves up to Layer #3 at row 0.
    panel->RemoveButton()->click();
    EXPECT_EQ(panel->SelectedRow(), 0);
    // Cancel on the confirmation keeps the layer, so there are still three rows.
    Dialogs().AnswerMessage(QMessageBox::Cancel);
    panel->RemoveButton()->click();
    EXPECT_EQ(Table().rowCount(), 3);
    Dialogs().AnswerMessage(QMessageBox::Yes);
    // Removing the last further layer leaves no selection, a hidden properties widget and no image
    // layers.
    panel->RemoveButton()->click();
    EXPECT_EQ(Table().rowCount(), 2);
    EXPECT_FALSE(panel->Properties()->isVisible());
    EXPECT_TRUE(manager->LayerList()->CurrentlySelectedLayer().isNull());
    EXPECT_EQ(manager->LayerList()->SizeByType(app::LayerTypeImage), 0u);
    // With no image layers left, numbering restarts at #1.
    panel->AddButton()->click();
    EXPECT_EQ(NameOfRow(0), "Layer #1");
    EXPECT_EQ(TableOrder(), manager->LayerList()->CompositeOrder());
}

TEST_F(LayersPanelTest, AnEmptiedNameGetsTheOldOneBack)
{
    const QUuid id = panel->SlotAddNewLayer();
    QTableWidgetItem* name = Table().item(0, LayersWidget::NameColumn);
    // Editing the cell's text renames the layer in the model as well.
    name->setText("Clouds");
    EXPECT_EQ(manager->GetLayer(id)->Name(), "Clouds");
    // Calling the double-click slot begins a rename as a real double-click would. Emptying the
    // text afterwards puts "Clouds" back in both the cell and the model.
    panel->SlotLayerItemDoubleClicked(name);
    name->setText(QString());
    EXPECT_EQ(name->text(), "Clouds");
    EXPECT_EQ(manager->GetLayer(id)->Name(), "Clouds");
}

TEST_F(LayersPanelTest, UnreadableAndOversizedDropsAreRefusedWithTheirMessages)
{
    // A one-bit image with a two-colour table, filled with index 1, large enough to trigger the
    // dimensions message.
    QImage huge(6501, 6500, QImage::Format_Mono);
    huge.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    huge.fill(1);
    const QString tooLarge = files.filePath("huge.png");
    ASSERT_TRUE(huge.save(tooLarge));
    struct Case {
        QString path;
        QString message;
    };
    const std::vector<Case> cases = {
        {WriteNotAnImage("notes.png"),
         "The following file could not be loaded because it isn't a compatible image file."},
        {tooLarge, "This image cannot be imported because its dimensions exceed the maximum that is supported."},
    };
    for (const Case& c : cases) {
        Dialogs().AnswerMessage(QMessageBox::Ok);
        // Both files are accepted at enter (a single file), then refused at the drop with their
        // own message, and no row is added.
        EXPECT_TRUE(DragAndDrop({c.path}));
        EXPECT_EQ(Dialogs().Requests().back().message.text, c.message);
        EXPECT_EQ(Table().rowCount(), 2);
    }
    // A folder, or two files, are not taken at all.
    EXPECT_FALSE(DragAndDrop({files.path()}));
    EXPECT_FALSE(DragAndDrop({WriteImage("a.png"), WriteImage("b.png")}));

    const QString photo = WriteImage("clouds.png");
    // A readable single image becomes a new layer on top that keeps the dropped path.
    EXPECT_TRUE(DragAndDrop({photo}));
    ASSERT_EQ(Table().rowCount(), 3);
    EXPECT_EQ(manager->GetLayer(panel->RowLayerId(0))->Path(), photo);
}

TEST_F(LayersPanelTest, RelinkingOneOfTwoMovedFilesRelinksBoth)
{
    const QUuid first = AddLayerWithImage(WriteImage("one.png"));
    const QUuid second = AddLayerWithImage(WriteImage("two.png"));
    ASSERT_TRUE(QDir().mkpath(files.filePath("moved")));
    // Both images are moved into the same subfolder, leaving their recorded paths pointing at
    // nothing.
    for (const QString name : {"one.png", "two.png"})
        ASSERT_TRUE(QFile::rename(files.filePath(name), files.filePath("moved/" + name)));
    // Before any check the layer is not yet flagged, so its marker cell still draws the plain
    // offline picture in its disabled mode.
    EXPECT_TRUE(CellShows(panel->FindRow(first), LayersWidget::OfflineColumn, ":/Icons/ImageOffline.png"));
    // The check signal flags both layers offline, shows the marker column and switches their
    // markers to the enabled picture.
    emit App().SignalCheckOfflineImages();
    EXPECT_TRUE(manager->GetLayer(first)->IsOffline());
    EXPECT_TRUE(manager->GetLayer(second)->IsOffline());
    EXPECT_FALSE(Table().isColumnHidden(LayersWidget::OfflineColumn));
    EXPECT_TRUE(CellShows(panel->FindRow(first), LayersWidget::OfflineColumn, ":/Icons/ImageOfflineEnabled.png"));

    // Yes answers "Image not found", then the file dialog returns the moved copy of two.png.
    Dialogs().AnswerMessage(QMessageBox::Yes).AnswerFiles({files.filePath("moved/two.png")});
    ClickCell(panel->FindRow(second), LayersWidget::OfflineColumn);
    ASSERT_EQ(Dialogs().Requests().size(), 2u);
    EXPECT_EQ(Dialogs().Requests()[0].message.title, "Image not found");
    EXPECT_EQ(Dialogs().Requests()[0].message.text,
              QStringLiteral("The image cannot be found in its original location.\n\n%1\n\n"
                             "Would you like to relocate it?")
                  .arg(files.filePath("two.png")));
    // The file dialog opens in the folder of the original, missing path.
    EXPECT_EQ(Dialogs().Requests()[1].file.folder, files.path());
    // Relinking one file also relinks the other, which sits in the same new folder. Both are back
    // online with plain markers.
    for (const QUuid& id : {first, second}) {
        EXPECT_FALSE(manager->GetLayer(id)->IsOffline());
        EXPECT_TRUE(manager->GetLayer(id)->Path().contains("/moved/"));
        EXPECT_TRUE(CellShows(panel->FindRow(id), LayersWidget::OfflineColumn, ":/Icons/ImageOffline.png"));
    }
    // The marker column hides again once no layer is offline.
    EXPECT_TRUE(Table().isColumnHidden(LayersWidget::OfflineColumn));
}

TEST_F(LayersPanelTest, AFileMissingAtOpeningIsLoadedWhenItComesBack)
{
    const QString path = WriteImage("late.png");
    const QUuid id = AddLayerWithImage(path);
    const QString projectPath = files.filePath("late.lumo4");
    ASSERT_EQ(CurrentProject()->SaveToXml(projectPath, ApplicationVersion, "4.0"), app::LMerrSuccess);
    // The image is moved aside so that it is missing when the saved project is opened.
    ASSERT_TRUE(QFile::rename(path, path + ".away"));
    ASSERT_EQ(App().OpenProject(projectPath), app::LMerrSuccess);
    // The manager is read again because opening replaced the project.
    manager = CurrentProject()->GetLayerManager();
    // The opening lists it, once; the checks at each activation say nothing more.
    Dialogs().AnswerMessage(QMessageBox::Ok);
    // Loading reports the missing image and uses the single queued answer. The check that follows
    // adds no further message.
    EXPECT_FALSE(App().LoadProjectImages());
    panel->UpdateFromModel();
    emit App().SignalCheckOfflineImages();
    EXPECT_TRUE(manager->GetLayer(id)->IsOffline());
    EXPECT_FALSE(Table().isColumnHidden(LayersWidget::OfflineColumn));

    // Putting the file back lets the next check load it, make a thumbnail and hide the marker
    // column, with still only the one message in total.
    ASSERT_TRUE(QFile::rename(path + ".away", path));
    emit App().SignalCheckOfflineImages();
    EXPECT_FALSE(manager->GetLayer(id)->IsOffline());
    EXPECT_TRUE(App().GetThumbnail(id));
    EXPECT_TRUE(Table().isColumnHidden(LayersWidget::OfflineColumn));
    EXPECT_EQ(Dialogs().Requests().size(), 1u);
}

TEST_F(LayersPanelTest, AnotherPictureUnderALayersFileNameIsReadAgainAndOneThatCannotBeUsedIsToldOnce)
{
    const QString path = WriteImage("cloud.png");
    const QUuid id = AddLayerWithImage(path);
    // Kept so the test can verify that the check updates this same layer object rather than
    // replacing it.
    const app::ImageLayerPtr layer = manager->GetLayer(id);
    constexpr QRgb kOrange = qRgb(220, 90, 30);
    // A different 200 by 100 orange picture is written under the same file name.
    WriteImage("cloud.png", 200, 100, kOrange);
    emit App().SignalCheckOfflineImages();
    // The layer object is kept, and its size and thumbnail follow the new picture, without a
    // message and without going offline.
    EXPECT_EQ(manager->GetLayer(id), layer);
    EXPECT_FALSE(layer->IsOffline());
    EXPECT_EQ(layer->Dimensions(), QSize(200, 100));
    ASSERT_TRUE(App().GetThumbnail(id));
    EXPECT_EQ(App().GetThumbnail(id)->pixel(10, 10), kOrange);
    EXPECT_TRUE(Table().isColumnHidden(LayersWidget::OfflineColumn));
    EXPECT_TRUE(Dialogs().Requests().empty());

    // A file that is not an image under the layer's name: two checks in a row raise only one
    // message, and the layer goes offline.
    WriteNotAnImage("cloud.png");
    Dialogs().AnswerMessage(QMessageBox::Ok);
    emit App().SignalCheckOfflineImages();
    emit App().SignalCheckOfflineImages();
    ASSERT_EQ(Dialogs().Requests().size(), 1u);
    EXPECT_EQ(Dialogs().Requests()[0].message.text,
              QStringLiteral("%1\n\nThis is not a valid image, or its type is not supported.").arg(path));
    EXPECT_TRUE(layer->IsOffline());
    EXPECT_FALSE(Table().isColumnHidden(LayersWidget::OfflineColumn));
    EXPECT_TRUE(CellShows(panel->FindRow(id), LayersWidget::OfflineColumn, ":/Icons/ImageOfflineEnabled.png"));
}

TEST_F(LayersPanelTest, EnableNoticesOnAnEmptyOrStaleTableAreSkipped)
{
    // With the table emptied, enable notices for either fixed section find no row and must be
    // skipped.
    panel->ClearLayerTable();
    panel->UpdateLayerEnabledState(app::LayerTypeForeground);
    panel->UpdateLayerEnabledState(app::LayerTypeBackground);
    EXPECT_EQ(panel->FindRow(manager->GetBackground()->Id()), -1);

    // At an open the import boxes rebuild first; their switches reach the emptied table.
    SingleImport foreground(QStringLiteral("Foreground"), app::LayerTypeForeground, nullptr);
    SingleImport background(QStringLiteral("Background"), app::LayerTypeBackground, nullptr);
    QObject::connect(&foreground, &SingleImport::SignalForegroundEnabled, panel,
            [this] { panel->UpdateLayerEnabledState(app::LayerTypeForeground); });
    QObject::connect(&background, &SingleImport::SignalBackgroundEnabled, panel,
            [this] { panel->UpdateLayerEnabledState(app::LayerTypeBackground); });
    foreground.UpdateFromModel();
    background.UpdateFromModel();
    EXPECT_EQ(Table().rowCount(), 0);

    // The table of the previous project, as at an open before the layers section rebuilds.
    panel->UpdateFromModel();
    ASSERT_EQ(App().OpenProject(QString()), app::LMerrSuccess);
    // The manager is read again because the open replaced the project.
    manager = CurrentProject()->GetLayerManager();
    panel->UpdateLayerEnabledState(app::LayerTypeForeground);
    panel->UpdateLayerEnabledState(app::LayerTypeBackground);
    // Notices arriving while the table still holds the previous project's rows leave the row count
    // at two.
    EXPECT_EQ(Table().rowCount(), 2);
}

TEST_F(LayersPanelTest, AReopenedProjectKeepsItsSelectedLayerAndStaysUnmodified)
{
    const QUuid lower = AddLayerWithImage(WriteImage("lower.png"));
    AddLayerWithImage(WriteImage("upper.png"));
    // The lower layer is selected before saving, so the stored selection is not the topmost layer.
    ClickCell(panel->FindRow(lower), LayersWidget::NameColumn);
    const QString projectPath = files.filePath("layers.lumo4");
    ASSERT_EQ(CurrentProject()->SaveToXml(projectPath, ApplicationVersion, "4.0"), app::LMerrSuccess);

    ASSERT_EQ(App().OpenProject(projectPath), app::LMerrSuccess);
    manager = CurrentProject()->GetLayerManager();
    ASSERT_TRUE(App().LoadProjectImages());
    // Clearing and refilling rebuilds the table from the reopened model.
    panel->ClearLayerTable();
    panel->UpdateFromModel();
    // The stored selection is restored in the model, in the table and in the properties widget.
    EXPECT_EQ(manager->LayerList()->CurrentlySelectedLayer(), lower);
    EXPECT_EQ(panel->RowLayerId(panel->SelectedRow()), lower);
    EXPECT_EQ(panel->Properties()->LayerId(), lower);
    EXPECT_EQ(Names(), (std::vector<QString>{"Layer #2", "Layer #1", "Foreground", "Background"}));
    // The rebuild leaves the project equal to its saved file.
    EXPECT_TRUE(CurrentProject()->IsEqualToSavedProject(projectPath));
}

TEST_F(LayersPanelTest, WithoutAStoredSelectionARebuildShowsTheTopmostLayer)
{
    AddLayerWithImage(WriteImage("lower.png"));
    const QUuid upper = AddLayerWithImage(WriteImage("upper.png"));
    // A selection naming no layer of the table counts as none.
    for (const QUuid& stored : {QUuid(), QUuid::createUuid()}) {
        SCOPED_TRACE(stored.isNull() ? "none stored" : "a stale one stored");
        manager->LayerList()->SetCurrentlySelectedLayer(stored);
        panel->ClearLayerTable();
        panel->UpdateFromModel();
        // The rebuild falls back to the topmost layer and writes that choice back to the model.
        EXPECT_EQ(panel->RowLayerId(panel->SelectedRow()), upper);
        EXPECT_EQ(manager->LayerList()->CurrentlySelectedLayer(), upper);
        EXPECT_EQ(panel->Properties()->LayerId(), upper);
        EXPECT_FALSE(panel->Properties()->isHidden());
    }
}

TEST_F(LayersPanelTest, AfterEveryActionTheTableIsTheCompositeOrderReversed)
{
    const QString photo = WriteImage("photo.png");
    // Each step is a user action or a rebuild. Later steps use row numbers that depend on the
    // earlier steps' results, so the order matters.
    const std::vector<std::function<void()>> script = {
        [&] { panel->AddButton()->click(); },
        [&] { panel->AddButton()->click(); },
        [&] { ClickCell(0, LayersWidget::DownColumn); },
        [&] { ClickCell(1, LayersWidget::DownColumn); },
        [&] { ClickCell(0, LayersWidget::NameColumn); },
        [&] { ClickCell(0, LayersWidget::EnableColumn); },
        [&] { DragAndDrop({photo}); },
        [&] { ClickCell(2, LayersWidget::UpColumn); },
        [&] { Table().item(0, LayersWidget::NameColumn)->setText("Sky"); },
        [&] { panel->DisableAllAction()->trigger(); },
        [&] { panel->EnableAllAction()->trigger(); },
        [&] {
            Dialogs().AnswerMessage(QMessageBox::Yes);
            panel->RemoveButton()->click();
        },
        [&] { panel->AddButton()->click(); },
        [&] { ClickCell(3, LayersWidget::UpColumn); },
        [&] { panel->UpdateFromModel(); },
        [&] {
            Dialogs().AnswerMessage(QMessageBox::Yes);
            panel->ResetButton()->click();
        },
        [&] { panel->AddButton()->click(); },
    };
    for (std::size_t step = 0; step < script.size(); ++step) {
        SCOPED_TRACE(::testing::Message() << "step " << step);
        script[step]();
        // ASSERT stops at the first step whose table disagrees with the composite order, because
        // later steps' row numbers would then be meaningless.
        ASSERT_EQ(TableOrder(), manager->LayerList()->CompositeOrder());
        const int selected = panel->SelectedRow();
        // A table with no selection (-1) must match a null selected id in the model.
        EXPECT_EQ(selected >= 0 ? panel->RowLayerId(selected) : QUuid(),
                  manager->LayerList()->CurrentlySelectedLayer());
    }
    // The reset near the end removed every further layer, so the last add restarts at Layer #1.
    EXPECT_EQ(NameOfRow(0), "Layer #1");
}

TEST_F(LayersPanelTest, TheContextMenuSwitchesEveryRowAndOffersRemoveAllOnlyWithFurtherLayers)
{
    // With only the fixed rows, the menu has two actions; a further layer adds two more, the last
    // being Remove All.
    EXPECT_EQ(panel->CreateContextMenu()->actions().size(), 2);
    const QUuid id = panel->SlotAddNewLayer();
    canvasRefreshes->clear();
    const auto menu = panel->CreateContextMenu();
    ASSERT_EQ(menu->actions().size(), 4);
    EXPECT_EQ(menu->actions().last()->text(), "Remove All");

    QSignalSpy foreground(panel, &LayersWidget::SignalForegroundEnabled);
    QSignalSpy background(panel, &LayersWidget::SignalBackgroundEnabled);
    // The second action switches every row off. Each fixed section's signal fires once, the
    // properties widget is disabled, and the canvas is refreshed once.
    menu->actions().at(1)->trigger();
    EXPECT_FALSE(manager->ForegroundLayerList()->IsEnabled());
    EXPECT_FALSE(manager->GetBackground()->IsEnabled());
    EXPECT_FALSE(manager->GetLayer(id)->IsEnabled());
    for (int row = 0; row < Table().rowCount(); ++row)
        EXPECT_EQ(Table().item(row, LayersWidget::EnableColumn)->checkState(), Qt::Unchecked) << row;
    EXPECT_EQ(foreground.count(), 1);
    EXPECT_EQ(background.count(), 1);
    EXPECT_FALSE(panel->Properties()->isEnabled());
    EXPECT_EQ(canvasRefreshes->count(), 1);
    // The first action switches every row back on and re-enables the properties widget.
    menu->actions().at(0)->trigger();
    EXPECT_TRUE(manager->GetLayer(id)->IsEnabled());
    EXPECT_TRUE(panel->Properties()->isEnabled());
    panel->ClearLayerTable();
    // An empty table gives no menu.
    EXPECT_EQ(panel->CreateContextMenu(), nullptr);
}

// Reset asks before it takes every further layer away: Cancel keeps them all, Yes leaves the
// foreground and the background alone.
TEST_F(LayersPanelTest, ResetAsksBeforeRemovingAllTheLayersAndCancelKeepsThem)
{
    const QUuid first = AddLayerWithImage(WriteImage("sky.png"));
    const QUuid second = panel->SlotAddNewLayer();
    // Saved so the Cancel case can check that the order is unchanged.
    const QList<QUuid> before = TableOrder();

    Dialogs().AnswerMessage(QMessageBox::Cancel);
    panel->ResetButton()->click();
    ASSERT_EQ(Dialogs().Requests().size(), 1u);
    const MessageRequest& asked = Dialogs().Requests().back().message;
    EXPECT_EQ(asked.text, "Are you sure you wish to remove all the layers?");
    // The question offers Yes and Cancel, with Yes as the default.
    EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::Cancel);
    EXPECT_EQ(asked.defaultButton, QMessageBox::Yes);
    EXPECT_EQ(TableOrder(), before);
    EXPECT_TRUE(manager->GetLayer(first));
    EXPECT_TRUE(manager->GetLayer(second));
    EXPECT_TRUE(panel->Properties()->isVisible());

    // Yes removes both further layers and hides the properties widget, leaving only the fixed
    // rows.
    Dialogs().AnswerMessage(QMessageBox::Yes);
    panel->ResetButton()->click();
    EXPECT_EQ(Names(), (std::vector<QString>{"Foreground", "Background"}));
    EXPECT_FALSE(manager->GetLayer(first));
    EXPECT_FALSE(manager->GetLayer(second));
    EXPECT_EQ(TableOrder(), manager->LayerList()->CompositeOrder());
    EXPECT_FALSE(panel->Properties()->isVisible());
    // Nothing left to remove: no question.
    panel->ResetButton()->click();
    // With no further layers left, the third click raises no question, so the count stays at the
    // two earlier requests.
    EXPECT_EQ(Dialogs().Requests().size(), 2u);
}

TEST_F(LayersPanelTest, GrabOfThePanelWithLayersAndProperties)
{
    AddLayerWithImage(WriteImage("sky.png", 300, 200, qRgb(90, 140, 220)));
    AddLayerWithImage(WriteImage("frame.png", 300, 200, qRgb(200, 120, 60)));
    panel->SlotAddNewLayer();
    // The long name makes the properties title shorten its text.
    Table().item(0, LayersWidget::NameColumn)->setText("A layer with a long name that the title has to cut");
    // Pending events are processed so the layout has settled before it is checked and grabbed.
    ProcessEvents();
    ExpectSoundLayout(*host, "layers panel");
    // The grab of the host window is saved under the given name; the save must return a non-empty
    // result.
    EXPECT_FALSE(SaveGrab(host->grab().toImage(), "layers-panel").isEmpty());
}

} // namespace
} // namespace lumo::ui::testing
