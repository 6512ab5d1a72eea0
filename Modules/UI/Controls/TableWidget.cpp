/*
 * A borderless table for lists of named rows and a line-edit delegate for renaming them. The table
 * hides both headers and the grid, stretches its second column, and selects one whole row at a
 * time. It never keeps keyboard focus and ignores mouse drags. SwapRows exchanges a row with the
 * row above or below it. The delegate edits a cell's edit-role text in a frameless line edit that
 * accepts only a bounded number of characters.
 */
#include "Controls/TableWidget.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QSignalBlocker>

#include <vector>

namespace lumo::ui {

namespace {

// Most characters the name editor accepts; longer typing or pasting is cut off by the line edit
// itself.
constexpr int kNameLength = 64;

} // namespace

TableWidget::TableWidget(int columns, QWidget* parent) : QTableWidget(0, columns, parent)
{
    setObjectName(QStringLiteral("MaskTable"));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    // Column 1 exists only when there are two or more columns; it takes whatever width the others
    // leave.
    if (columns > 1)
        horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFrameShadow(QFrame::Plain);
    setShowGrid(false);
    setAlternatingRowColors(true);
    setFocusPolicy(Qt::NoFocus);
    // A name longer than its cell shows on one line, cut with an ellipsis: wrapped, its lines
    // would run out of the row.
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
}

// Every item of both rows is taken out before any is set back, so setItem never replaces and
// deletes an item still needed; for example row 2 with up true trades places with row 1.
void TableWidget::SwapRows(int row, bool up)
{
    // Without the blocker, each take and set would signal a separate model change while the rows
    // are half swapped.
    const QSignalBlocker blocker(this);
    const int neighbour = up ? row - 1 : row + 1;
    const int columns = columnCount();
    std::vector<QTableWidgetItem*> rowItems(static_cast<std::size_t>(columns));
    std::vector<QTableWidgetItem*> neighbourItems(static_cast<std::size_t>(columns));
    for (int column = 0; column < columns; ++column) {
        rowItems[static_cast<std::size_t>(column)] = takeItem(row, column);
        neighbourItems[static_cast<std::size_t>(column)] = takeItem(neighbour, column);
    }
    for (int column = 0; column < columns; ++column) {
        setItem(row, column, neighbourItems[static_cast<std::size_t>(column)]);
        setItem(neighbour, column, rowItems[static_cast<std::size_t>(column)]);
    }
}

// Mouse moves are swallowed, so dragging with a button held neither extends nor moves the
// selection.
void TableWidget::mouseMoveEvent(QMouseEvent*) {}

void TableWidget::focusInEvent(QFocusEvent*)
{
    // Focus that still arrives, for instance when set directly, is given straight back, which
    // keeps the NoFocus policy.
    clearFocus();
}

QWidget* LineEditDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new QLineEdit(parent);
    editor->setFrame(false);
    editor->setContextMenuPolicy(Qt::NoContextMenu);
    editor->setMaxLength(kNameLength);
    return editor;
}

void LineEditDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setText(index.data(Qt::EditRole).toString());
}

void LineEditDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        model->setData(index, line->text(), Qt::EditRole);
}

void LineEditDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex&) const
{
    // The editor covers exactly the cell being edited.
    editor->setGeometry(option.rect);
}

} // namespace lumo::ui
