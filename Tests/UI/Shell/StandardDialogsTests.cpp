// The dialogs a user sees keep the program's texts, buttons and look. Each test acts on the dialog
// once it is open, from a queued call, as a user would.

#include "Modal.h"
#include "UiTest.h"

#include "Shell/Settings.h"
#include "Shell/StandardUserDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>

#include <functional>
#include <utility>

namespace lumo::ui::testing {
namespace {

using StandardDialogsTest = UiTest;

TEST_F(StandardDialogsTest, AQuestionGuardingDataIsStyledAndAnswersTheButtonPressed)
{
    StandardUserDialogs dialogs;
    QString styleSheet;
    QStringList buttons;
    WhenDialogShows<QMessageBox>([&](QMessageBox* box) {
        styleSheet = box->styleSheet();
        EXPECT_EQ(box->windowTitle(), ApplicationName);
        EXPECT_EQ(box->text(), "Do you want to save the changes to 'Portrait'?");
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::Yes));
        EXPECT_EQ(box->button(QMessageBox::No)->font().pointSize(), 10);
        for (QAbstractButton* button : box->buttons())
            buttons.append(button->text().remove('&'));
        box->button(QMessageBox::No)->click();
    });
    const QMessageBox::StandardButton answer = dialogs.Message({.icon = QMessageBox::Warning,
                                                                .text = "Do you want to save the changes to 'Portrait'?",
                                                                .buttons = QMessageBox::Yes | QMessageBox::No |
                                                                           QMessageBox::Cancel,
                                                                .defaultButton = QMessageBox::Yes,
                                                                .guardsData = true});
    EXPECT_EQ(answer, QMessageBox::No);
    EXPECT_FALSE(styleSheet.isEmpty());
    EXPECT_EQ(styleSheet, MessageBoxStyleSheet());
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"Cancel", "No", "Yes"}));
}

TEST_F(StandardDialogsTest, ARelabelledButtonShowsItsLabelAndAnswersAsItsStandardButton)
{
    StandardUserDialogs dialogs;
    QStringList buttons;
    WhenDialogShows<QMessageBox>([&](QMessageBox* box) {
        for (QAbstractButton* button : box->buttons())
            buttons.append(button->text().remove('&'));
        EXPECT_EQ(box->buttonRole(box->button(QMessageBox::Ok)), QMessageBox::AcceptRole);
        box->button(QMessageBox::Ok)->click();
    });
    const QMessageBox::StandardButton answer =
        dialogs.Message({.icon = QMessageBox::Warning,
                         .text = "Are you sure you want to revert to the saved version of this project?",
                         .buttons = QMessageBox::Ok | QMessageBox::Cancel,
                         .buttonTexts = {{QMessageBox::Ok, "Continue"}}});
    EXPECT_EQ(answer, QMessageBox::Ok);
    buttons.sort();
    EXPECT_EQ(buttons, QStringList({"Cancel", "Continue"}));
}

TEST_F(StandardDialogsTest, TheSaveDialogIsQtsOwnAndAddsTheSuffix)
{
    StandardUserDialogs dialogs;
    WhenDialogShows<QFileDialog>([](QFileDialog* dialog) {
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->defaultSuffix(), "lumo4");
        EXPECT_EQ(dialog->windowTitle(), "Save Project As");
        dialog->reject();
    });
    EXPECT_EQ(dialogs.SaveFileName(nullptr, "Save Project As", QDir::tempPath(), "Lumora projects (*.lumo4)", "lumo4"),
              QString());
}

// A caller that may write another file than the one chosen asks about the file it writes: the
// dialog's own question, about the name chosen, is left out for it.
TEST_F(StandardDialogsTest, TheSaveDialogAsksAboutReplacingUnlessTheCallerDoes)
{
    StandardUserDialogs dialogs;
    for (const bool confirm : {true, false}) {
        SCOPED_TRACE(confirm);
        bool asks = !confirm;
        WhenDialogShows<QFileDialog>([&](QFileDialog* dialog) {
            asks = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
            dialog->reject();
        });
        dialogs.ChooseFiles({.mode = FileDialogMode::SaveFile,
                             .title = "Save As",
                             .folder = QDir::tempPath(),
                             .filter = "*.jpg",
                             .defaultSuffix = "jpg",
                             .confirmOverwrite = confirm});
        EXPECT_EQ(asks, confirm);
    }
}

// Qt sizes the list's Size, Type and Date Modified columns for shorter texts than it shows
// ("615.23 KiB" cut to "615...KiB") and the dialog for those columns. The columns fit their texts
// and the dialog its columns; a size the user leaves the dialog at is where the next one opens,
// within the screen.
TEST_F(StandardDialogsTest, AFileDialogShowsItsColumnsWholeAndOpensAtTheSizeLeft)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const auto& [name, bytes] : {std::pair("photo.jpg", 630000), std::pair("portrait.lumo4", 7517)}) {
        QFile file(QDir(folder.path()).filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // An XML start, so that the project reads as the document type it is.
        file.write(QByteArray("<?xml version=\"1.0\"?>").leftJustified(bytes, ' '));
    }
    StandardUserDialogs dialogs;
    const auto open = [&](std::function<void(QFileDialog*)> act) {
        WhenDialogShows<QFileDialog>([act = std::move(act)](QFileDialog* dialog) {
            act(dialog);
            dialog->reject();
        });
        dialogs.OpenFileName(nullptr, "Open", folder.path(), QString());
    };

    QSize first;
    open([&](QFileDialog* dialog) {
        first = dialog->size();
        auto* view = dialog->findChild<QTreeView*>();
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) == 2; }));
        const QHeaderView* header = view->header();
        int columns = 0;
        for (int column = 0; column < header->count(); ++column) {
            SCOPED_TRACE(view->model()->headerData(column, Qt::Horizontal).toString().toStdString());
            EXPECT_GE(header->sectionSize(column), view->QAbstractItemView::sizeHintForColumn(column));
            EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column));
            columns += header->sectionSize(column);
        }
        EXPECT_LE(columns, view->viewport()->width());
        dialog->resize(first + QSize(111, 77));
    });
    EXPECT_EQ(ReadSetting("DialogStates", "FileDialogWidth").toInt(), first.width() + 111);
    QSize again;
    open([&](QFileDialog* dialog) { again = dialog->size(); });
    EXPECT_EQ(again, first + QSize(111, 77));

    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    WriteSetting("DialogStates", "FileDialogWidth", QString::number(screen.width() * 2));
    open([&](QFileDialog* dialog) { again = dialog->size(); });
    EXPECT_EQ(again, QSize(screen.width(), first.height() + 77));
}

// The preview belongs to the window it was asked from: it stays above it, centred on it and sized
// from it, and closes with it.
TEST_F(StandardDialogsTest, ThePrintPreviewIsAChildOfItsWindowAndSizedFromIt)
{
    StandardUserDialogs dialogs;
    QWidget window;
    window.resize(800, 600);
    window.show();
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QDir::temp().filePath("lumora-preview-test.pdf"));
    bool painted = false;
    WhenDialogShows<QPrintPreviewDialog>([&](QPrintPreviewDialog* dialog) {
        EXPECT_EQ(dialog->parentWidget(), &window);
        EXPECT_EQ(dialog->windowTitle(), "Print Preview");
        EXPECT_EQ(dialog->size(), QSize(600, 540));
        dialog->reject();
    });
    EXPECT_FALSE(dialogs.PrintPreview(printer, &window, [&](QPrinter*) { painted = true; }));
    EXPECT_TRUE(painted);
}

} // namespace
} // namespace lumo::ui::testing
