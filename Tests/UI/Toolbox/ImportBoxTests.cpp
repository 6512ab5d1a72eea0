// The import boxes of the background, the foreground and the overlay: loading by drop, dialog and
// recent list, where the dialog starts, removal, the title's switch, files going missing and coming
// back, files replaced under their names, relinking, and a reopened project's foreground kept as
// it was.

#include "ImagePanelTest.h"
#include "LayoutCheck.h"

#include "Controls/ButtonPopupMenu.h"
#include "Controls/Buttons.h"
#include "Controls/Container.h"
#include "Controls/SmallWidgets.h"
#include "Controls/ThumbnailPreview.h"
#include "Controls/TitleBarParts.h"
#include "Canvas/CanvasView.h"
#include "Canvas/HandleGraphicsItems.h"
#include "Toolbox/SingleImport.h"
#include "TransformItems.h"

#include "ItemLists.h"
#include "LayerSettings.h"
#include "Mask.h"

#include <QPushButton>
#include <QTest>

namespace lumo::ui::testing {
namespace {

// Drives the background, foreground and overlay import boxes through the same steps by looping
// over a table of kind cases, and checks the model layers, the box widgets and signals, the
// scripted dialogs, and the recent-file settings. Most tests build a box with MakeBox and act on
// it through a drop, a button click, a slot call or the application's offline check signal. They
// read results back through ModelLayer and ChangeText. Each iteration deletes its box, and where
// dialogs were scripted it resets Dialogs(), so requests and unused answers don't leak into the
// next kind. A parameterised suite saves and reopens a project to check that a unique foreground
// keeps its identity, and a last test lays all three boxes out together and inspects the grabbed
// pixels.
struct KindCase {
    app::LayerType kind;
    QString title;
    QString key;
    QString sampleFolder;
};

// One row per kind. The key is the lowercase word expected in messages, dialog titles and the
// recent-list settings key. sampleFolder is the subfolder under Sample Images where the file
// dialog should start, and for the foreground it differs from the title.
const std::vector<KindCase> kKinds = {
    {app::LayerTypeBackground, QStringLiteral("Background"), QStringLiteral("background"), QStringLiteral("Background")},
    {app::LayerTypeForeground, QStringLiteral("Foreground"), QStringLiteral("foreground"), QStringLiteral("Green Screen")},
    {app::LayerTypeOverlay, QStringLiteral("Overlay"), QStringLiteral("overlay"), QStringLiteral("Overlay")},
};

// Test fixture built on ImagePanelTest that adds box construction and a per-kind lookup of the
// layer the model holds.
class ImportBoxTest : public ImagePanelTest {
protected:
    // Builds a box with no parent and passes it through Show; every test deletes the returned box
    // itself at the end of each case.
    SingleImport* MakeBox(const KindCase& c) { return Show(new SingleImport(c.title, c.kind, nullptr)); }

    // The layer of the kind as the model holds it now.
    app::ImageLayerPtr ModelLayer(app::LayerType kind) const
    {
        // Background and overlay come straight from the manager, while the foreground is whatever
        // is current, so it follows the manager's selection. Any kind not matched above falls
        // through to the overlay.
        switch (kind) {
        case app::LayerTypeBackground:
            return manager->GetBackground();
        case app::LayerTypeForeground:
            return CurrentForeground();
        default:
            return manager->GetOverlay();
        }
    }

    // The tests read the button caption as the box's state: Add when empty, and Change once a
    // layer is set, even while that layer is offline.
    QString ChangeText(const SingleImport& box) const { return box.ChangeButton()->TextButton()->text(); }
};

TEST_F(ImportBoxTest, ADropOfOneFileLoadsItAndOfSeveralAsksFirst)
{
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.key.toStdString());
        SingleImport* box = MakeBox(c);
        // Counts SignalNewImageAdded emissions; only the single-file drop is checked against it.
        QSignalSpy added(box, &SingleImport::SignalNewImageAdded);
        EXPECT_EQ(ChangeText(*box), "Add");

        const QString one = WriteImage(c.key + "-one.png");
        // Emits the thumbnail's drop signal directly with a payload built by Drop, so no real drag
        // and drop takes place.
        emit box->Thumbnail()->DragDropDataAdded(Drop({one}).get());
        ASSERT_TRUE(ModelLayer(c.kind));
        EXPECT_EQ(ModelLayer(c.kind)->Path(), one);
        EXPECT_EQ(box->LayerId(), ModelLayer(c.kind)->Id());
        EXPECT_EQ(ChangeText(*box), "Change");
        ASSERT_EQ(added.count(), 1);
        // For the foreground the signal carries the layer list's static foreground id, not the new
        // layer's id; the other two kinds carry their own layer id.
        EXPECT_EQ(added.at(0).at(0).toUuid(), c.kind == app::LayerTypeForeground
                                                   ? manager->LayerList()->StaticForegroundId()
                                                   : ModelLayer(c.kind)->Id());
        EXPECT_TRUE(Dialogs().Requests().empty());

        const QStringList three = {WriteImage(c.key + "-a.png"), WriteImage(c.key + "-b.png"),
                                   WriteImage(c.key + "-c.png")};
        // Scripts Cancel for the question a multi-file drop asks; after it, the layer still holds
        // the single file dropped first.
        Dialogs().AnswerMessage(QMessageBox::Cancel);
        emit box->Thumbnail()->DragDropDataAdded(Drop(three).get());
        EXPECT_EQ(ModelLayer(c.kind)->Path(), one);
        // With Ok, the first of the three dropped files replaces the layer's file.
        Dialogs().AnswerMessage(QMessageBox::Ok);
        emit box->Thumbnail()->DragDropDataAdded(Drop(three).get());
        EXPECT_EQ(ModelLayer(c.kind)->Path(), three.first());
        // Exactly two requests, one per multi-file drop, which confirms the single-file drop asked
        // nothing.
        ASSERT_EQ(Dialogs().Requests().size(), 2u);
        const MessageRequest& asked = Dialogs().Requests().back().message;
        EXPECT_EQ(asked.text, QStringLiteral("The %1 layer only supports one image.").arg(c.key));
        EXPECT_EQ(asked.title, ApplicationName);
        EXPECT_EQ(asked.buttons, QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(asked.defaultButton, QMessageBox::Ok);
        // A drop leaves the recent list alone.
        EXPECT_TRUE(RecentList(c.key).isEmpty());
        delete box;
        // Resets the scripted dialogs so that recorded requests and unused answers don't carry
        // into the next kind.
        Dialogs() = ScriptedDialogs();
    }
}

TEST_F(ImportBoxTest, TheDialogStartsInTheSampleFolderElseTheDesktopElseHome)
{
    // Each place is set up alone. The Desktop and sample folders are created only in their own
    // case and are removed at the end of each round, so the order Home, Desktop, Samples exercises
    // each fallback in turn.
    enum Place { Samples, Desktop, Home };
    for (const KindCase& c : kKinds) {
        for (const Place place : {Home, Desktop, Samples}) {
            SCOPED_TRACE(::testing::Message() << c.key.toStdString() << " place " << place);
            if (place == Desktop) {
                ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("Desktop")));
            }
            // The expected sample folder is Sample Images under the program folder, followed by
            // the kind's sampleFolder; for the foreground that gives Sample Images/Green Screen.
            const QString samples = QDir(programFolder.path()).filePath("Sample Images/" + c.sampleFolder);
            if (place == Samples) {
                ASSERT_TRUE(QDir().mkpath(samples));
            }
            SingleImport* box = MakeBox(c);
            // An empty file answer plays the part of a cancelled dialog.
            Dialogs().AnswerFiles({});
            box->ChangeButton()->TextButton()->click();
            const std::vector<DialogRequest> asked = Dialogs().RequestsOf(DialogRequest::Files);
            ASSERT_EQ(asked.size(), 1u);
            const QString expected = place == Samples   ? samples
                                     : place == Desktop ? QDir(home.path()).filePath("Desktop")
                                                        : home.path();
            // Both sides are compared as absolute paths.
            EXPECT_EQ(asked[0].file.folder, QDir(expected).absolutePath());
            EXPECT_EQ(asked[0].file.title, QStringLiteral("Import %1 image").arg(c.key));
            EXPECT_EQ(asked[0].file.filter, ImageFileFilter);
            // Cancelled: nothing loaded, nothing remembered.
            EXPECT_TRUE(box->LayerId().isNull());
            EXPECT_TRUE(RecentList(c.key).isEmpty());
            delete box;
            Dialogs() = ScriptedDialogs();
            // Recreates an empty program folder and deletes the Desktop folder, so the next place
            // starts with neither present.
            QDir(programFolder.path()).removeRecursively();
            QDir().mkpath(programFolder.path());
            QDir(QDir(home.path()).filePath("Desktop")).removeRecursively();
        }
    }
}

TEST_F(ImportBoxTest, TheRecentListKeepsFiveDistinctFilesNewestFirstRefusedOnesIncluded)
{
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.key.toStdString());
        SingleImport* box = MakeBox(c);
        QStringList written;
        for (int i = 0; i < 6; ++i)
            written.append(WriteImage(QStringLiteral("%1-%2.png").arg(c.key).arg(i)));
        // Chosen in the dialog, then the same file again from the menu.
        Dialogs().AnswerFiles({written[0]});
        box->ChangeButton()->TextButton()->click();
        box->SlotChangeImage(written[0]);
        EXPECT_EQ(RecentList(c.key), QStringList{written[0]});
        // Six distinct files in total overflow the five-entry list. written[0] is the oldest, so
        // it drops out, and written[5] leads.
        for (int i = 1; i < 6; ++i)
            box->SlotChangeImage(written[i]);
        EXPECT_EQ(RecentList(c.key), (QStringList{written[5], written[4], written[3], written[2], written[1]}));
        EXPECT_EQ(ModelLayer(c.kind)->Path(), written[5]);

        // A file with an image name but no image content. The box shows a message, answered Ok,
        // and keeps written[5] loaded, but the path still goes to the top of the list, pushing
        // written[1] out so the list stays at five.
        const QString refused = WriteNotAnImage(c.key + "-notes.png");
        Dialogs().AnswerMessage(QMessageBox::Ok);
        box->SlotChangeImage(refused);
        EXPECT_EQ(RecentList(c.key).first(), refused);
        EXPECT_EQ(RecentList(c.key).size(), 5);
        EXPECT_EQ(ModelLayer(c.kind)->Path(), written[5]);
        EXPECT_EQ(ChangeText(*box), "Change");
        delete box;
        Dialogs() = ScriptedDialogs();
    }
    // Each kind keeps its own list under its fixed key.
    ProgramSettings settings;
    // All three kinds ran above, so the RecentFolders group must hold exactly their three keys and
    // nothing else.
    settings.beginGroup("RecentFolders");
    EXPECT_EQ(settings.childKeys(), (QStringList{"background", "foreground", "overlay"}));
}

TEST_F(ImportBoxTest, RemoveEmptiesTheBoxAndASecondRemoveDoesNothing)
{
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.key.toStdString());
        SingleImport* box = MakeBox(c);
        ASSERT_TRUE(box->SetImage(WriteImage(c.key + ".png")));
        const QUuid id = box->LayerId();
        // The first remove is answered Cancel, which must leave the layer id in place.
        Dialogs().AnswerMessage(QMessageBox::Cancel);
        box->RemoveButton()->click();
        EXPECT_EQ(box->LayerId(), id);
        // Answered Yes, the remove empties the box: the id becomes null, the caption goes back to
        // Add and no thumbnail remains for the old id.
        Dialogs().AnswerMessage(QMessageBox::Yes);
        box->RemoveButton()->click();
        EXPECT_TRUE(box->LayerId().isNull());
        EXPECT_EQ(ChangeText(*box), "Add");
        EXPECT_FALSE(App().GetThumbnail(id));
        const MessageRequest& asked = Dialogs().Requests().back().message;
        EXPECT_EQ(asked.text, "Are you sure you wish to remove the selected image?");
        EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::Cancel);
        // With nothing loaded, a third click asks nothing, so the count stays at the two questions
        // above.
        box->RemoveButton()->click();
        EXPECT_EQ(Dialogs().Requests().size(), 2u);
        // A removed foreground leaves no current foreground, while the background and overlay
        // layers remain with an empty path.
        if (c.kind == app::LayerTypeForeground) {
            EXPECT_TRUE(manager->CurrentForegroundId().isNull());
        } else {
            EXPECT_TRUE(ModelLayer(c.kind)->Path().isEmpty());
        }
        delete box;
        Dialogs() = ScriptedDialogs();
    }
}

TEST_F(ImportBoxTest, TheTitleSwitchOfForegroundAndBackgroundTellsEvenWithoutAnImage)
{
    // Only background and foreground are looped over; the overlay's switch has its own test
    // further down.
    for (const KindCase& c : {kKinds[0], kKinds[1]}) {
        SCOPED_TRACE(c.key.toStdString());
        SingleImport* box = MakeBox(c);
        // Synced with the model before any image is set, so the switch is exercised on an empty
        // box.
        box->UpdateFromModel();
        QSignalSpy foreground(box, &SingleImport::SignalForegroundEnabled);
        QSignalSpy background(box, &SingleImport::SignalBackgroundEnabled);
        CheckBox* check = box->GetContainer()->Title()->EnableCheckBox();
        ASSERT_NE(check, nullptr);
        // Unchecking emits only the signal of the box's own kind, disables the foreground list or
        // the background layer, and hides the body.
        check->click();
        const bool isForeground = c.kind == app::LayerTypeForeground;
        EXPECT_EQ(foreground.count(), isForeground ? 1 : 0);
        EXPECT_EQ(background.count(), isForeground ? 0 : 1);
        EXPECT_FALSE(isForeground ? manager->ForegroundLayerList()->IsEnabled() : manager->GetBackground()->IsEnabled());
        EXPECT_FALSE(box->GetContainer()->Body()->isVisible());
        check->click();
        EXPECT_TRUE(isForeground ? manager->ForegroundLayerList()->IsEnabled() : manager->GetBackground()->IsEnabled());
        // The collapse button stores the open state.
        box->GetContainer()->Title()->CollapseButton()->click();
        EXPECT_FALSE(isForeground ? manager->ForegroundLayerList()->IsCollapsed()
                                  : manager->GetBackground()->IsCollapsed());
        delete box;
    }

    // Without a background layer (a project file naming none) its switch has nothing to store,
    // redraw or tell.
    const QString projectPath = files.filePath("no-background.lumo4");
    ASSERT_EQ(CurrentProject()->SaveToXml(projectPath, ApplicationVersion, "4.0"), app::LMerrSuccess);
    QFile file(projectPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString xml = QString::fromUtf8(file.readAll());
    file.close();
    const QString backgroundId = manager->GetBackground()->Id().toString();
    // This assert guards the replace below, which would otherwise change nothing without any error
    // if the attribute were written in another form.
    ASSERT_TRUE(xml.contains(QStringLiteral("backgroundId=\"%1\"").arg(backgroundId)));
    xml.replace(QStringLiteral("backgroundId=\"%1\"").arg(backgroundId),
                QStringLiteral("backgroundId=\"%1\"").arg(QUuid::createUuid().toString()));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(xml.toUtf8());
    file.close();
    ASSERT_EQ(App().OpenProject(projectPath), app::LMerrSuccess);
    // Opening a project gives the fixture a new layer manager, so the stored pointer is refreshed
    // before it is used.
    manager = CurrentProject()->GetLayerManager();
    ASSERT_EQ(manager->GetBackground(), nullptr);
    SingleImport* box = MakeBox(kKinds[0]);
    QSignalSpy background(box, &SingleImport::SignalBackgroundEnabled);
    // Cleared just before the click, so a refresh can only come from the switch itself.
    layerRefreshes->clear();
    box->GetContainer()->Title()->EnableCheckBox()->click();
    EXPECT_EQ(background.count(), 0);
    EXPECT_EQ(layerRefreshes->count(), 0);
    delete box;
}

// Folding and opening a box stores its open state in the layer (the foreground's in the list) and
// redraws nothing.
TEST_F(ImportBoxTest, FoldingAndOpeningABoxStoresItsStateWithoutARedraw)
{
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.key.toStdString());
        SingleImport* box = MakeBox(c);
        ASSERT_TRUE(box->SetImage(WriteImage(c.key + "-fold.png")));
        // Reads IsCollapsed, which holds true while the box is open. For the foreground the state
        // is stored on the foreground list, not on the layer.
        const auto open = [&] {
            return c.kind == app::LayerTypeForeground ? manager->ForegroundLayerList()->IsCollapsed()
                                                      : ModelLayer(c.kind)->IsCollapsed();
        };
        ASSERT_TRUE(open());
        // Both spies are cleared so that the fold and unfold clicks can be shown to request no
        // redraw of either kind.
        layerRefreshes->clear();
        canvasRefreshes->clear();
        box->GetContainer()->Title()->CollapseButton()->click();
        EXPECT_FALSE(open());
        EXPECT_FALSE(box->GetContainer()->Body()->isVisible());
        box->GetContainer()->Title()->CollapseButton()->click();
        EXPECT_TRUE(open());
        EXPECT_TRUE(box->GetContainer()->Body()->isVisible());
        EXPECT_EQ(layerRefreshes->count() + canvasRefreshes->count(), 0);
        delete box;
    }
}

// The overlay's switch shows its canvas handles again only for an overlay placed by hand.
TEST_F(ImportBoxTest, SwitchingTheOverlayOnShowsItsHandlesOnlyWhenPlacedByHand)
{
    CurrentProject()->SetCurrentToolset(app::ToolsetSectionOverlay);
    SingleImport* box = MakeBox(kKinds[2]);
    ASSERT_TRUE(box->SetImage(WriteImage("overlay-frame.png")));
    // The fit transform in the overlay's settings sets its placement: FitToNone stands for placed
    // by hand, and FitToCanvas for fitted to the canvas.
    const auto fit = app::FindItemOfType<app::FitTransformItem>(
        manager->GetLayerSettings(app::LayerTypeOverlay)->Transforms(), app::TransformItemTypeFit);
    ASSERT_TRUE(fit);
    // Creates canvas handles for the overlay layer so that LayerQuad exists and can be checked.
    view.CreateLayerHandles(manager->GetOverlay()->Id());
    ASSERT_NE(view.LayerQuad(), nullptr);
    CheckBox* check = box->GetContainer()->Title()->EnableCheckBox();
    for (const app::FitTo placement : {app::FitToNone, app::FitToCanvas}) {
        SCOPED_TRACE(placement);
        fit->SetFit(placement);
        // Handles are forced visible before each round, so hiding them on switch-off is observed
        // afresh each time.
        view.SetLayerHandlesVisible(true);
        layerRefreshes->clear();
        check->click();
        EXPECT_FALSE(manager->GetOverlay()->IsEnabled());
        EXPECT_FALSE(view.LayerQuad()->isVisible());
        check->click();
        EXPECT_TRUE(manager->GetOverlay()->IsEnabled());
        // After switching back on, the quad reappears only for FitToNone; an overlay fitted to the
        // canvas keeps its handles hidden.
        EXPECT_EQ(view.LayerQuad()->isVisible(), placement == app::FitToNone);
        // Each switch redraws the overlay.
        EXPECT_EQ(layerRefreshes->count(), 2);
    }
}

TEST_F(ImportBoxTest, AMissingFileGoesOfflineAtEachCheckAndComesBackWithoutAQuestion)
{
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.key.toStdString());
        SingleImport* box = MakeBox(c);
        const QString path = WriteImage(c.key + "-moving.png");
        ASSERT_TRUE(box->SetImage(path));
        const app::ImageLayerPtr layer = ModelLayer(c.kind);
        // Renaming rather than deleting keeps the picture, so it can be moved back under the same
        // path later.
        const QString away = path + ".away";
        ASSERT_TRUE(QFile::rename(path, away));
        layerRefreshes->clear();

        // The offline check finds the file gone. Box and layer go offline, the thumbnail shows a
        // pointing-hand cursor, and the caption stays Change.
        emit App().SignalCheckOfflineImages();
        EXPECT_TRUE(box->IsOffline());
        EXPECT_TRUE(layer->IsOffline());
        EXPECT_EQ(box->Thumbnail()->cursor().shape(), Qt::PointingHandCursor);
        EXPECT_EQ(ChangeText(*box), "Change");
        // One refresh of the layer. Its second and third arguments are the render level and the
        // downsample factor, expected to be post-filter and factor 0.
        ASSERT_EQ(layerRefreshes->count(), 1);
        EXPECT_EQ(layerRefreshes->at(0).at(1).value<app::RenderLevel>(), app::RenderLevelPostFilter);
        EXPECT_EQ(layerRefreshes->at(0).at(2).value<HXDownsampleFactor>(), HXDownsampleFactor0);
        // Each check while the file stays away redraws the layer again, and asks nothing.
        emit App().SignalCheckOfflineImages();
        EXPECT_EQ(layerRefreshes->count(), 2);

        // With the file moved back, the next check brings the same layer back online with an arrow
        // cursor and a thumbnail, and no dialog is asked.
        ASSERT_TRUE(QFile::rename(away, path));
        emit App().SignalCheckOfflineImages();
        EXPECT_FALSE(box->IsOffline());
        EXPECT_FALSE(layer->IsOffline());
        EXPECT_EQ(box->Thumbnail()->cursor().shape(), Qt::ArrowCursor);
        // The same layer took its file again.
        EXPECT_EQ(ModelLayer(c.kind), layer);
        EXPECT_TRUE(App().GetThumbnail(layer->Id()));
        EXPECT_TRUE(Dialogs().Requests().empty());
        delete box;
    }
}

TEST_F(ImportBoxTest, AnotherPictureUnderTheFileNameIsReadAgainAndOneThatCannotBeUsedIsToldOnce)
{
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(c.key.toStdString());
        SingleImport* box = MakeBox(c);
        const QString name = c.key + "-replaced.png";
        ASSERT_TRUE(box->SetImage(WriteImage(name)));
        const app::ImageLayerPtr layer = ModelLayer(c.kind);
        // For the foreground the unique flag is set, so the test can check that rereading the file
        // keeps it.
        if (c.kind == app::LayerTypeForeground)
            ASSERT_EQ(manager->GetForeground(layer->Id())->SetUnique(true), app::LMerrSuccess);
        layerRefreshes->clear();
        // Unchanged, it is not read again.
        emit App().SignalCheckOfflineImages();
        EXPECT_EQ(layerRefreshes->count(), 0);

        constexpr QRgb kOrange = qRgb(220, 90, 30);
        // Overwrites the same name with a 200 by 100 orange picture. The next check rereads it
        // into the same layer, which gets the new size and a thumbnail whose pixel (10, 10) is
        // that orange.
        WriteImage(name, 200, 100, kOrange);
        emit App().SignalCheckOfflineImages();
        EXPECT_EQ(ModelLayer(c.kind), layer);
        EXPECT_FALSE(box->IsOffline());
        EXPECT_EQ(layer->Dimensions(), QSize(200, 100));
        ASSERT_TRUE(App().GetThumbnail(layer->Id()));
        EXPECT_EQ(App().GetThumbnail(layer->Id())->pixel(10, 10), kOrange);
        EXPECT_GE(layerRefreshes->count() + canvasRefreshes->count(), 1);
        if (c.kind == app::LayerTypeForeground)
            EXPECT_TRUE(manager->GetForeground(layer->Id())->IsUnique());
        EXPECT_TRUE(Dialogs().Requests().empty());

        // Text under the name: one message, and the box shows the layer offline, as it says.
        WriteNotAnImage(name);
        Dialogs().AnswerMessage(QMessageBox::Ok);
        // Two checks run after the file turns to text, yet only one message must be recorded, so
        // the warning is not repeated while the file stays unusable.
        emit App().SignalCheckOfflineImages();
        emit App().SignalCheckOfflineImages();
        ASSERT_EQ(Dialogs().Requests().size(), 1u);
        EXPECT_EQ(Dialogs().Requests()[0].message.text,
                  QStringLiteral("%1\n\nThis is not a valid image, or its type is not supported.").arg(files.filePath(name)));
        EXPECT_TRUE(box->IsOffline());
        EXPECT_TRUE(layer->IsOffline());
        EXPECT_EQ(box->Thumbnail()->cursor().shape(), Qt::PointingHandCursor);
        // Clears the recorded requests before the next kind begins.
        Dialogs().Clear();
        delete box;
    }
}

TEST_F(ImportBoxTest, AClickOnTheOfflinePictureRelinksTheSameLayer)
{
    SingleImport* box = MakeBox(kKinds[1]);
    const QString path = WriteImage("portrait.png");
    ASSERT_TRUE(box->SetImage(path));
    const app::ImageLayerPtr foreground = CurrentForeground();
    // The file is deleted but no check has run yet, so the box still counts as loaded and the
    // click below asks nothing.
    ASSERT_TRUE(QFile::remove(path));
    // A click on a loaded picture asks nothing.
    QTest::mouseClick(box->Thumbnail(), Qt::LeftButton);
    EXPECT_TRUE(Dialogs().Requests().empty());
    emit App().SignalCheckOfflineImages();

    // Answering No to the relocate question leaves the box offline.
    Dialogs().AnswerMessage(QMessageBox::No);
    QTest::mouseClick(box->Thumbnail(), Qt::LeftButton);
    EXPECT_TRUE(box->IsOffline());
    ASSERT_TRUE(QDir().mkpath(files.filePath("found")));
    const QString relinked = WriteImage("found/portrait.png");
    // The calls chain, queuing a Yes for the question and then the found file for the relink
    // dialog, in that order.
    Dialogs().AnswerMessage(QMessageBox::Yes).AnswerFiles({relinked});
    QTest::mouseClick(box->Thumbnail(), Qt::LeftButton);

    // Three requests: the refused question, the accepted question and the relink file dialog.
    ASSERT_EQ(Dialogs().Requests().size(), 3u);
    const MessageRequest& asked = Dialogs().Requests()[1].message;
    EXPECT_EQ(asked.title, "Image not found");
    EXPECT_EQ(asked.text, QStringLiteral("The foreground image cannot be found in its original location.\n\n%1\n\n"
                                         "Would you like to relocate it?")
                              .arg(path));
    EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    const FileRequest& dialog = Dialogs().Requests()[2].file;
    EXPECT_EQ(dialog.title, "Relink foreground image");
    // The relink dialog starts in the test files folder, where the lost file was written.
    EXPECT_EQ(dialog.folder, files.path());
    EXPECT_FALSE(box->IsOffline());
    EXPECT_EQ(box->Thumbnail()->cursor().shape(), Qt::ArrowCursor);
    // The photograph keeps its layer, and a relink is no new recent file.
    EXPECT_EQ(CurrentForeground(), foreground);
    EXPECT_EQ(foreground->Path(), relinked);
    EXPECT_TRUE(RecentList("foreground").isEmpty());
}

// A project saved with a unique foreground that carries a mask, opened again.
class ReopenedForegroundTest : public ImportBoxTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ReopenedForegroundTest, KeepsItsIdNameAndSettingsAndStaysUnmodified)
{
    // The parameter decides whether the application loads the project's images before the box
    // updates, or leaves them to the box's UpdateFromModel.
    const bool imagesLoadedFirst = GetParam();
    SingleImport* box = MakeBox(kKinds[1]);
    ASSERT_TRUE(box->SetImage(WriteImage("portrait.png")));
    const app::ForegroundImageLayerPtr foreground = manager->GetForeground(manager->CurrentForegroundId());
    ASSERT_EQ(foreground->SetUnique(true), app::LMerrSuccess);
    foreground->SetName("Portrait");
    // A mask named Edge with one handle; the 3 passed here is read back below as its feather.
    auto mask = std::make_shared<app::Mask>("Edge", true, false, true, true, 3, 1.0f, 1.0f);
    mask->Add(std::make_shared<app::MaskHandle>(QPointF(10, 10)));
    ASSERT_EQ(foreground->ForegroundSettings()->Masks().Add(mask), app::LMerrSuccess);
    const QString projectPath = files.filePath("portrait.lumo4");
    ASSERT_EQ(CurrentProject()->SaveToXml(projectPath, ApplicationVersion, "4.0"), app::LMerrSuccess);
    // The id is kept so the reopened layer and the box can be matched against it.
    const QUuid id = foreground->Id();

    // Opening replaces the manager while the box stays, so the box must follow the new model
    // through UpdateFromModel.
    ASSERT_EQ(App().OpenProject(projectPath), app::LMerrSuccess);
    manager = CurrentProject()->GetLayerManager();
    if (imagesLoadedFirst) {
        ASSERT_TRUE(App().LoadProjectImages());
    }
    box->UpdateFromModel();

    const app::ForegroundImageLayerPtr reopened = manager->GetForeground(manager->CurrentForegroundId());
    ASSERT_TRUE(reopened);
    EXPECT_EQ(reopened->Id(), id);
    EXPECT_EQ(box->LayerId(), id);
    EXPECT_EQ(reopened->Name(), "Portrait");
    EXPECT_TRUE(reopened->IsUnique());
    // Exactly one foreground: reopening must not add a second layer beside the restored one.
    EXPECT_EQ(manager->Count(app::LayerTypeForeground), 1);
    const app::MaskList& masks = reopened->ForegroundSettings()->Masks();
    ASSERT_EQ(masks.Size(), 1u);
    EXPECT_EQ((*masks.Begin())->MaskName(), "Edge");
    EXPECT_EQ((*masks.Begin())->Feather(), 3);
    EXPECT_TRUE(App().GetThumbnail(id));
    EXPECT_EQ(ChangeText(*box), "Change");
    // After the box has updated and the images are loaded, the project must still equal the saved
    // file, so neither loading order leaves it modified.
    EXPECT_TRUE(CurrentProject()->IsEqualToSavedProject(projectPath));
}

INSTANTIATE_TEST_SUITE_P(ImagesLoadedFirstOrByTheBox, ReopenedForegroundTest, ::testing::Bool());

TEST_F(ImportBoxTest, GrabsOfTheBoxesEmptyLoadedAndOffline)
{
    SingleImport* background = MakeBox(kKinds[0]);
    SingleImport* foreground = MakeBox(kKinds[1]);
    SingleImport* overlay = MakeBox(kKinds[2]);
    // Synced from the empty model first. Then the foreground gets a green picture, and the
    // background a blue one whose file is deleted and found offline, while the overlay stays
    // empty.
    for (SingleImport* box : {background, foreground, overlay})
        box->UpdateFromModel();
    ASSERT_TRUE(foreground->SetImage(WriteImage("green.png", 400, 300, qRgb(40, 190, 70))));
    const QString sky = WriteImage("sky.png", 300, 200, qRgb(90, 140, 220));
    ASSERT_TRUE(background->SetImage(sky));
    ASSERT_TRUE(QFile::remove(sky));
    emit App().SignalCheckOfflineImages();
    ProcessEvents();
    // As on the import page with a neighbour folded: boxes as wide as the page makes them (298
    // pixels), and room to spare, which goes to the page's stretch below them (a widget holding a
    // stretch, as the page has), not into a blank band inside a box.
    auto* rest = new QWidget(host.get());
    (new QVBoxLayout(rest))->addStretch();
    host->layout()->addWidget(rest);
    // 298 pixels for the boxes plus 8 on each side.
    host->setFixedWidth(298 + 2 * 8);
    // The 240 pixels beyond the natural height are spare room that the layout check expects to end
    // up in the stretch widget, not inside a box.
    host->setFixedHeight(host->sizeHint().height() + 240);
    ASSERT_TRUE(SettleLayout(*host));
    ExpectSoundLayout(*host, "import boxes");
    const QImage grab = host->grab().toImage();
    EXPECT_FALSE(SaveGrab(grab, "import-boxes").isEmpty());

    // Each box draws its own picture: the photograph, the offline picture rather than the lost
    // photograph, and the drop invitation.
    const auto picture = [&](const SingleImport* box) { return PlaceIn(*box->Thumbnail(), *host); };
    // At least 80% of the foreground's thumbnail area must be near its green.
    EXPECT_GE(ShareNear(grab, picture(foreground), QColor(40, 190, 70)), 0.8);
    // Under 1% of the background thumbnail may be near the lost blue, so the offline picture is
    // drawn instead. The next line checks that something is drawn there at all.
    EXPECT_LT(ShareNear(grab, picture(background), QColor(90, 140, 220), 24), 0.01);
    EXPECT_FALSE(DrawnBounds(grab, picture(background), grab.pixel(picture(background).topLeft() + QPoint(3, 3))).isEmpty());
    // More than 1000 differing pixels between the background's offline picture and the empty
    // overlay's drop invitation, so the two states look clearly different.
    EXPECT_GT(DifferingPixels(grab.copy(picture(background)), grab.copy(picture(overlay)),
                              QRect(QPoint(), picture(overlay).size()), 24),
              1000);
}

} // namespace
} // namespace lumo::ui::testing
