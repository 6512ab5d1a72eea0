/*
 * Walks every visible widget below a root and collects layout faults as lines of text.
 * LayoutFaults starts CheckWidget at the root. For each widget, CheckWidget runs the type checks
 * that match it (labels, buttons, tabs, combo boxes, panels, tables, canvas views), then
 * CheckChildren for placement and overlap among its shown children, then descends into visible
 * children that are not windows. Every check appends to one shared list and names the widget by
 * Path. SettleLayout should run first, so the checks read final geometry and size hints;
 * ExpectSoundLayout turns each fault into a test failure.
 */
#include "LayoutCheck.h"

#include "Canvas/CanvasOutlineGraphicsItem.h"
#include "Canvas/CanvasScene.h"
#include "Canvas/CanvasView.h"
#include "Controls/Container.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusFrame>
#include <QGraphicsScene>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRubberBand>
#include <QSizeGrip>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QStyleOptionViewItem>
#include <QTabBar>
#include <QTableView>
#include <QTextDocument>
#include <QToolButton>

#include <gtest/gtest.h>

namespace lumo::ui::testing {

namespace {

// A pixel of slack for rounding in the styles' own arithmetic.
constexpr int kSlack = 1;

// One step of a path: the class name, then '#' and the object name unless it is empty or starts
// with "qt_", then the quoted text of a label (its first 40 characters) or of a button. A
// QPushButton named "ok" showing "OK" gives QPushButton#ok "OK".
QString Describe(const QWidget* widget)
{
    QString part = QString::fromLatin1(widget->metaObject()->className());
    if (!widget->objectName().isEmpty() && !widget->objectName().startsWith(QLatin1String("qt_")))
        part += QLatin1Char('#') + widget->objectName();
    if (const auto* label = qobject_cast<const QLabel*>(widget); label != nullptr && !label->text().isEmpty())
        part += QStringLiteral(" \"%1\"").arg(label->text().left(40));
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button != nullptr && !button->text().isEmpty())
        part += QStringLiteral(" \"%1\"").arg(button->text());
    return part;
}

// Walks up from the widget, prepending each step, and stops at root. A widget not below root is
// described up to its top-level window.
QString Path(const QWidget* widget, const QWidget& root)
{
    QStringList parts;
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        parts.prepend(Describe(w));
        if (w == &root)
            break;
    }
    // The root and the widget itself, with at most two ancestors between them, read best.
    if (parts.size() > 4)
        parts = QStringList{parts.first(), QStringLiteral("..."), parts[parts.size() - 3], parts[parts.size() - 2], parts.last()};
    // With six steps [R, A, B, C, D, W], the shortening above keeps R, "...", C, D, W.
    return parts.join(QStringLiteral(" > "));
}

QString Rect(const QRect& r)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Yields the text as drawn, so widths are measured without mnemonic markers.
QString PlainText(const QString& text)
{
    QString plain = text;
    // A single ampersand marks a mnemonic and is not drawn.
    plain.replace(QLatin1String("&&"), QString(QChar(0x1)));
    plain.remove(QLatin1Char('&'));
    plain.replace(QChar(0x1), QLatin1Char('&'));
    return plain;
}

// The width multi-line text needs is that of its longest line, in the widget's own font.
int TextWidth(const QWidget* widget, const QString& text)
{
    int widest = 0;
    for (const QString& line : PlainText(text).split(QLatin1Char('\n')))
        widest = std::max(widest, widget->fontMetrics().horizontalAdvance(line));
    return widest;
}

// The scroll area whose viewport the widget is, or null.
const QAbstractScrollArea* AreaOfViewport(const QWidget* widget)
{
    const auto* area = qobject_cast<const QAbstractScrollArea*>(widget->parentWidget());
    // Null for a scroll area's other children, such as its scroll bars, which are not its
    // viewport.
    return area != nullptr && area->viewport() == widget ? area : nullptr;
}

// A child may reach past its parent only where a scroll bar can bring it into sight: in a
// viewport, along each direction whose scroll bar is not switched off. (A page whose scroll area
// has no horizontal bar and that is wider than the dock is cut off for good.)
bool OutsideParent(const QWidget* parent, const QRect& child)
{
    // Compared in the parent's own coordinates, where the child's geometry already lies.
    const QRect room = parent->rect();
    const QAbstractScrollArea* area = AreaOfViewport(parent);
    const bool scrollsAcross = area != nullptr && area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    const bool scrollsDown = area != nullptr && area->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff;
    // Without a scroll area both flags are false, so overhang on any side counts. QRect's right()
    // and bottom() are inclusive, so a child exactly filling its parent is inside.
    const bool across = !scrollsAcross && (child.left() < room.left() || child.right() > room.right());
    const bool down = !scrollsDown && (child.top() < room.top() || child.bottom() > room.bottom());
    return across || down;
}

// Names shortened with an ellipsis by design: the properties panels' titles.
bool MayElide(const QLabel* label)
{
    // Only the " Properties" suffix is tested, so any label ending so may carry an ellipsis.
    return label->text().endsWith(QLatin1String(" Properties"));
}

// Rich text is skipped because its drawn width is not the plain font width measured here.
void CheckLabel(const QLabel* label, const QWidget& root, QStringList& faults)
{
    const QString text = label->text();
    if (text.isEmpty() || label->textFormat() == Qt::RichText ||
        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text)))
        return;
    // The room the text is drawn in: the contents rectangle shrunk by the margin on every side.
    const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
    // U+2026 is the ellipsis character, here a sign that the text was shortened to fit.
    if (text.contains(QChar(0x2026)) && !MayElide(label))
        faults << QStringLiteral("text shortened: %1").arg(Path(label, root));
    // Wrapped text always fits its width, so only its height at the label's present width is
    // checked.
    if (label->wordWrap()) {
        if (label->heightForWidth(label->width()) > label->height() + kSlack)
            faults << QStringLiteral("wrapped text taller than its label (%1 > %2): %3")
                          .arg(label->heightForWidth(label->width()))
                          .arg(label->height())
                          .arg(Path(label, root));
        return;
    }
    // A negative indent means the style's default, counted here as zero.
    const int need = TextWidth(label, text) + std::max(0, label->indent());
    const int lines = static_cast<int>(text.count(QLatin1Char('\n'))) + 1;
    // Each line takes one font height: two lines at 16 px need 32.
    const int height = lines * label->fontMetrics().height();
    // Width is checked before height, so a label gets at most one such fault.
    if (need > room.width() + kSlack)
        faults << QStringLiteral("text wider than its label (%1 > %2): %3").arg(need).arg(room.width()).arg(Path(label, root));
    else if (height > room.height() + kSlack)
        faults << QStringLiteral("text taller than its label (%1 > %2): %3").arg(height).arg(room.height()).arg(Path(label, root));
}

// The room comes from the style's contents rectangle, for an option set up the way the button
// itself would be painted.
void CheckButtonText(const QAbstractButton* button, const QWidget& root, QStringList& faults)
{
    const QString text = PlainText(button->text());
    if (text.isEmpty())
        return;
    int need = TextWidth(button, text);
    QRect room;
    if (const auto* push = qobject_cast<const QPushButton*>(button)) {
        QStyleOptionButton option;
        option.initFrom(push);
        option.text = push->text();
        option.icon = push->icon();
        option.iconSize = push->iconSize();
        if (push->isFlat())
            option.features |= QStyleOptionButton::Flat;
        if (push->menu() != nullptr)
            option.features |= QStyleOptionButton::HasMenu;
        room = push->style()->subElementRect(QStyle::SE_PushButtonContents, &option, push);
        // The icon takes its width plus 4 px of spacing beside the text.
        if (!push->icon().isNull())
            need += push->iconSize().width() + 4;
    } else if (qobject_cast<const QCheckBox*>(button) != nullptr || qobject_cast<const QRadioButton*>(button) != nullptr) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const bool radio = qobject_cast<const QRadioButton*>(button) != nullptr;
        room = button->style()->subElementRect(radio ? QStyle::SE_RadioButtonContents : QStyle::SE_CheckBoxContents,
                                               &option, button);
    } else if (const auto* tool = qobject_cast<const QToolButton*>(button)) {
        // A tool button's icon and text are laid out by its style, so its size hint stands in for
        // what it needs.
        if (tool->sizeHint().width() > tool->width() + kSlack)
            faults << QStringLiteral("text wider than its button (%1 > %2): %3")
                          .arg(tool->sizeHint().width())
                          .arg(tool->width())
                          .arg(Path(tool, root));
        return;
    } else {
        // Other kinds of button are not checked for text.
        return;
    }
    if (need > room.width() + kSlack)
        faults << QStringLiteral("text wider than its button (%1 > %2): %3").arg(need).arg(room.width()).arg(Path(button, root));
}

// The name is the plain text, or the tooltip when there is none, matching the keys of
// ButtonsWithIcons.
void CheckButtonIcon(const QAbstractButton* button, const QWidget& root, QStringList& faults)
{
    const QString text = PlainText(button->text());
    const QString name = text.isEmpty() ? button->toolTip() : text;
    // An icon counts only when it gives a non-null 16 x 16 pixmap, so an icon with no usable image
    // is treated as absent.
    const bool hasIcon = !button->icon().isNull() && !button->icon().pixmap(QSize(16, 16)).isNull();
    if (hasIcon)
        return;
    if (qobject_cast<const QPushButton*>(button) != nullptr && text.isEmpty() && button->objectName().isEmpty() &&
        button->styleSheet().isEmpty()) {
        // Unnamed and unstyled: nothing at all is drawn on it. (Named buttons draw from the style sheet.)
        faults << QStringLiteral("button without text or icon: %1").arg(Path(button, root));
        return;
    }
    // A named button without text draws its picture from the style sheet (the title bars' buttons);
    // the list names the program's own buttons, not those of Qt's dialogs.
    if ((text.isEmpty() && !button->objectName().isEmpty()) ||
        !QByteArray(button->metaObject()->className()).startsWith("lumo::"))
        return;
    // Reached only by the program's own buttons that have text, or that have neither text nor
    // object name.
    if (ButtonsWithIcons().contains(name))
        faults << QStringLiteral("button without its icon: %1").arg(Path(button, root));
}

// Each tab must lie inside its bar. A tab past the bar's end is reported as such, and its text is
// checked only when it lies inside.
void CheckTabs(const QTabBar* bar, const QWidget& root, QStringList& faults)
{
    for (int index = 0; index < bar->count(); ++index) {
        const QRect tab = bar->tabRect(index);
        const QString text = PlainText(bar->tabText(index));
        if (!bar->rect().contains(tab))
            faults << QStringLiteral("tab \"%1\" %2 outside its bar %3: %4").arg(text, Rect(tab), Rect(bar->rect()), Path(bar, root));
        else if (TextWidth(bar, text) > tab.width() + kSlack)
            faults << QStringLiteral("tab text \"%1\" wider than its tab: %2").arg(text, Path(bar, root));
    }
}

void CheckCombo(const QComboBox* combo, const QWidget& root, QStringList& faults)
{
    // An editable box draws its text in a line edit, and an empty entry needs no room.
    if (combo->isEditable() || combo->currentText().isEmpty())
        return;
    QStyleOptionComboBox option;
    option.initFrom(combo);
    // Forced off so the style returns the field as it is for a non-editable box.
    option.editable = false;
    option.currentText = combo->currentText();
    option.currentIcon = combo->itemIcon(combo->currentIndex());
    option.iconSize = combo->iconSize();
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
    int need = TextWidth(combo, combo->currentText());
    if (!option.currentIcon.isNull())
        need += combo->iconSize().width() + 4;
    if (need > field.width() + kSlack)
        faults << QStringLiteral("entry \"%1\" wider than its box (%2 > %3): %4")
                      .arg(combo->currentText())
                      .arg(need)
                      .arg(field.width())
                      .arg(Path(combo, root));
}

// The options a table draws its cells with (the view's own, which it keeps to itself).
QStyleOptionViewItem CellOptions(const QTableView* table)
{
    // Derived only for access: &Options::initViewItemOption names the protected member through the
    // subclass, and ->* calls it on a plain QTableView. No Options object is ever made.
    struct Options : QTableView {
        static QStyleOptionViewItem Of(const QTableView* view)
        {
            QStyleOptionViewItem option;
            (view->*&Options::initViewItemOption)(&option);
            return option;
        }
    };
    return Options::Of(table);
}

// Each cell's text has room in its cell: no taller than its row (wrapped or not), and no wider
// than the cell where the table neither wraps nor elides (an elided line is a table's way of
// showing a long name).
void CheckTableCells(const QTableView* table, const QWidget& root, QStringList& faults)
{
    const QAbstractItemModel* model = table->model();
    if (model == nullptr)
        return;
    // Taken once and copied for each cell, with only the rectangle changed.
    const QStyleOptionViewItem options = CellOptions(table);
    // Only a table that neither wraps nor elides draws a line wider than its cell.
    const bool mayBeWide = !table->wordWrap() && table->textElideMode() == Qt::ElideNone;
    // Only rows and columns directly under the root index are visited.
    for (int row = 0; row < model->rowCount(table->rootIndex()); ++row) {
        for (int column = 0; column < model->columnCount(table->rootIndex()); ++column) {
            const QModelIndex index = model->index(row, column, table->rootIndex());
            const QString text = index.data(Qt::DisplayRole).toString();
            const QRect cell = table->visualRect(index);
            // Hidden, empty and scrolled-out cells are skipped; only what is on screen counts.
            if (text.isEmpty() || table->isRowHidden(row) || table->isColumnHidden(column) || cell.isEmpty() ||
                !cell.intersects(table->viewport()->rect()))
                continue;
            QStyleOptionViewItem option = options;
            option.rect = cell;
            // The delegate's size hint is the room the cell's content asks for.
            const QSize need = table->itemDelegateForIndex(index)->sizeHint(option, index);
            const QString where = QStringLiteral("cell (%1, %2) \"%3\" of %4").arg(row).arg(column).arg(text.left(40), Path(table, root));
            // Height first, so one cell gives at most one fault.
            if (need.height() > cell.height() + kSlack)
                faults << QStringLiteral("text taller than its cell (%1 > %2): %3").arg(need.height()).arg(cell.height()).arg(where);
            else if (mayBeWide && need.width() > cell.width() + kSlack)
                faults << QStringLiteral("text wider than its cell (%1 > %2): %3").arg(need.width()).arg(cell.width()).arg(where);
        }
    }
}

// A collapsible panel asks for the height its content needs; more shows as a blank band.
void CheckPanelHeight(const Container* panel, const QWidget& root, QStringList& faults)
{
    // Uses height-for-width at the panel's present width where the panel supports it, else its
    // size hint.
    const int asked = panel->hasHeightForWidth() ? panel->heightForWidth(panel->width()) : panel->sizeHint().height();
    // A minimum height may force extra room. Asking 120 with a minimum of 150, a panel 150 tall
    // passes and one 160 tall is a fault.
    const int wanted = std::max(asked, panel->minimumHeight());
    if (panel->height() > wanted + kSlack)
        faults << QStringLiteral("panel taller than its content (%1 > %2): %3").arg(panel->height()).arg(wanted).arg(Path(panel, root));
}

// Widgets that are meant to lie over others, or that Qt places itself.
bool OverlapAllowed(const QWidget* widget)
{
    // Rubber bands, focus frames, menus and size grips are exempt from both the outside and the
    // overlap checks.
    return qobject_cast<const QRubberBand*>(widget) != nullptr || qobject_cast<const QFocusFrame*>(widget) != nullptr ||
           qobject_cast<const QMenu*>(widget) != nullptr || qobject_cast<const QSizeGrip*>(widget) != nullptr;
}

// Checks how the direct children of parent are placed: each must lie inside it, and no two may
// overlap.
void CheckChildren(const QWidget* parent, const QWidget& root, QStringList& faults)
{
    // Only visible, non-window children with a non-empty size are compared; windows are placed on
    // their own.
    QList<const QWidget*> shown;
    for (const QObject* object : parent->children()) {
        const auto* child = qobject_cast<const QWidget*>(object);
        if (child == nullptr || child->isWindow() || !child->isVisible() || child->size().isEmpty())
            continue;
        shown.append(child);
    }
    for (const QWidget* child : shown) {
        if (OutsideParent(parent, child->geometry()) && !OverlapAllowed(child))
            faults << QStringLiteral("child %1 outside its parent %2: %3")
                          .arg(Rect(child->geometry()), Rect(parent->rect()), Path(child, root));
    }
    // Bars laid over a scroll area's viewport are meant to be there: the area keeps its content
    // clear of them (the canvas view's check below).
    const auto* area = qobject_cast<const QAbstractScrollArea*>(parent);
    const auto overlay = [area](const QWidget* a, const QWidget* b) {
        return area != nullptr && (a == area->viewport() || b == area->viewport());
    };
    // Each unordered pair is compared once (i < j). Touching edges do not intersect, since QRect
    // edges are inclusive, so adjacent widgets pass.
    for (int i = 0; i < shown.size(); ++i) {
        if (OverlapAllowed(shown[i]))
            continue;
        for (int j = i + 1; j < shown.size(); ++j) {
            if (!OverlapAllowed(shown[j]) && !overlay(shown[i], shown[j]) &&
                shown[i]->geometry().intersects(shown[j]->geometry()))
                faults << QStringLiteral("siblings overlap %1 %2: %3 and %4")
                              .arg(Rect(shown[i]->geometry()), Rect(shown[j]->geometry()), Path(shown[i], root),
                                   Describe(shown[j]));
        }
    }
}

// The canvas frame and the back of a card lie in the view's free area: inside the viewport and
// clear of every other widget of the window drawn over the view.
void CheckCanvasView(const CanvasView* view, const QWidget& root, QStringList& faults)
{
    // A view without a scene draws no frame, so there is nothing to check.
    const QGraphicsScene* scene = view->scene();
    if (scene == nullptr)
        return;
    const QWidget* viewport = view->viewport();
    const QWidget* window = view->window();
    QList<QRect> covers;
    // What survives the filter below are the siblings of the view and of each of its ancestors.
    // Their own children are skipped, because their parent is not an ancestor of the view.
    for (const QWidget* other : window->findChildren<const QWidget*>()) {
        // A floating toolbox is a window of its own, placed by the user.
        if (!other->isVisible() || other->isWindow() || other == view || view->isAncestorOf(other) ||
            other->isAncestorOf(view) ||
            other->parentWidget() == nullptr || other->parentWidget()->isAncestorOf(view) == false)
            continue;
        // Siblings of the view or of one of its ancestors that are drawn over it.
        const QRect over(viewport->mapFrom(window, other->mapTo(window, QPoint(0, 0))), other->size());
        if (over.intersects(viewport->rect()))
            covers.append(over);
    }
    // Each visible outline item gives one canvas frame and one back of card to check.
    for (const QGraphicsItem* item : scene->items()) {
        if (item->type() != CanvasItemOutline || !item->isVisible())
            continue;
        const auto* outline = static_cast<const CanvasOutlineGraphicsItem*>(item);
        const QList<std::pair<QString, QRect>> frames = {{QStringLiteral("canvas"), CanvasRectInWorkspace()},
                                                          {QStringLiteral("back of card"), outline->BackOfCardRect()}};
        for (const auto& [name, sceneRect] : frames) {
            // A null rectangle means that frame is not present, so it is skipped.
            if (sceneRect.isNull())
                continue;
            // Scene coordinates are mapped into the viewport, and the bounding rectangle covers
            // any rotation or shear of the view.
            const QRect shown = view->mapFromScene(QRectF(sceneRect)).boundingRect();
            if (!viewport->rect().contains(shown))
                faults << QStringLiteral("%1 %2 outside the view %3: %4").arg(name, Rect(shown), Rect(viewport->rect()), Path(view, root));
            for (const QRect& cover : covers)
                if (cover.intersects(shown))
                    faults << QStringLiteral("%1 %2 under a widget at %3: %4").arg(name, Rect(shown), Rect(cover), Path(view, root));
        }
        // The label is measured in the back-of-card font and compared, with no slack, with the
        // back's on-screen width.
        const QRect back = outline->BackOfCardRect();
        if (!back.isNull()) {
            const QFontMetrics metrics(CanvasOutlineGraphicsItem::BackOfCardFont());
            const int need = metrics.horizontalAdvance(CanvasOutlineGraphicsItem::BackOfCardText());
            const int room = view->mapFromScene(QRectF(back)).boundingRect().width();
            if (need > room)
                faults << QStringLiteral("\"Back of card\" wider than the back (%1 > %2): %3").arg(need).arg(room).arg(Path(view, root));
        }
    }
}

// A widget may match several checks; a QPushButton, for one, gets both button checks. Its
// children's placement is checked before the walk descends into them.
void CheckWidget(const QWidget* widget, const QWidget& root, QStringList& faults)
{
    if (const auto* label = qobject_cast<const QLabel*>(widget))
        CheckLabel(label, root, faults);
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        CheckButtonText(button, root, faults);
        CheckButtonIcon(button, root, faults);
    }
    if (const auto* bar = qobject_cast<const QTabBar*>(widget))
        CheckTabs(bar, root, faults);
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        CheckCombo(combo, root, faults);
    if (const auto* panel = qobject_cast<const Container*>(widget))
        CheckPanelHeight(panel, root, faults);
    if (const auto* table = qobject_cast<const QTableView*>(widget))
        CheckTableCells(table, root, faults);
    if (const auto* view = qobject_cast<const CanvasView*>(widget))
        CheckCanvasView(view, root, faults);
    CheckChildren(widget, root, faults);
    for (const QObject* object : widget->children()) {
        const auto* child = qobject_cast<const QWidget*>(object);
        // Hidden subtrees and separate windows are never walked.
        if (child != nullptr && !child->isWindow() && child->isVisible())
            CheckWidget(child, root, faults);
    }
}

} // namespace

const QStringList& ButtonsWithIcons()
{
    // Built on the first call and shared afterwards; entries are compared with a button's plain
    // text or, without text, its tooltip.
    static const QStringList buttons = {
        // The canvas actions bar, by tooltip.
        QStringLiteral("New Project"), QStringLiteral("Open Project"), QStringLiteral("Save Project"),
        QStringLiteral("Print"), QStringLiteral("Canvas Export"), QStringLiteral("Fit To Window"),
        QStringLiteral("Matte View"), QStringLiteral("Help"),
        // The dials' quarter turns, by tooltip.
        QStringLiteral("Rotate 90 degrees anticlockwise"), QStringLiteral("Rotate 90 degrees clockwise"),
        // The vignette's presets.
        QStringLiteral("Light"), QStringLiteral("Normal"), QStringLiteral("Bold"),
        // Import boxes, layers, masks and text.
        QStringLiteral("Add"), QStringLiteral("Change"), QStringLiteral("Remove"), QStringLiteral("Add Layer"),
        QStringLiteral("Remove Layer"), QStringLiteral("Add Mask"), QStringLiteral("Remove Mask"),
        QStringLiteral("Add Text"), QStringLiteral("Remove Text"), QStringLiteral("Create"), QStringLiteral("Select"),
        QStringLiteral("Make all selected handles straight"), QStringLiteral("Make all selected handles curved"),
        // Flips and resets of the position, overlay, layer and canvas size panels and the lists.
        QStringLiteral("Flip Horizontal"), QStringLiteral("Flip Vertical"), QStringLiteral("Reset"),
        QStringLiteral("Portrait"), QStringLiteral("Landscape"), QStringLiteral("Export"),
    };
    return buttons;
}

bool SettleLayout(const QWidget& root)
{
    // Takes a snapshot of the geometry and size hint of every visible widget below root. The list
    // also changes when widgets appear or disappear.
    const auto places = [&root] {
        QList<QRect> all;
        for (const QWidget* widget : root.findChildren<const QWidget*>())
            if (widget->isVisible())
                all << widget->geometry() << QRect(QPoint(), widget->sizeHint());
        return all;
    };
    QList<QRect> before = places();
    int still = 0;
    // Stops after 50 rounds, or once two rounds in a row change nothing. If changes stop after
    // round 2, rounds 3 and 4 are still, and it returns true; if round 49 still changes, it
    // returns false.
    for (int round = 0; round < 50 && still < 2; ++round) {
        QCoreApplication::processEvents();
        const QList<QRect> now = places();
        still = now == before ? still + 1 : 0;
        before = now;
    }
    return still == 2;
}

QStringList LayoutFaults(const QWidget& root)
{
    QStringList faults;
    // The root is both where the walk starts and where each path ends.
    CheckWidget(&root, root, faults);
    return faults;
}

void ExpectSoundLayout(const QWidget& root, const QString& what)
{
    // Each fault becomes a non-fatal failure, so every fault is reported and the test goes on.
    for (const QString& fault : LayoutFaults(root))
        ADD_FAILURE() << what.toStdString() << ": " << fault.toStdString();
}

} // namespace lumo::ui::testing
