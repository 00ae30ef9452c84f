/*
 * Paints the score table and runs the one input that is open over it. Each keystroke is committed
 * through the delegate to the model's setData, and the model's dataChanged returns through
 * setEditorData, which leaves matching text alone. Tab and Enter reach closeEditor, which asks
 * moveCursor for the next score cell; once that cell is current, the edit triggers open its input
 * and currentChanged scrolls the surrounding page to it. The table's height follows the model's
 * row count, and the name column takes whatever width the fixed columns leave.
 */
#include "lib/screens/teacher/grade_table_view.h"

#include "lib/screens/teacher/teacher_kit.h"
#include "lib/theme/app_theme.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>

namespace lorvane::teacher {

namespace {

using GradeColumns = GradeTableModel;

constexpr int kGradeNameMinWidth = 180;

// Where a score cell's box (and its input) sits inside the cell.
QRect gradeScoreBox(const QRect &cell) { return cell.adjusted(8, 5, -8, -5); }

// Draws the cells and supplies the input for the score columns. Painted box and input share
// gradeScoreBox, so a cell keeps its shape when its input opens.
class GradeCellPainter : public QStyledItemDelegate {
public:
    explicit GradeCellPainter(GradeTableView *view) : QStyledItemDelegate(view) {}

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The painter is shared by all cells, so pen, font and the name cell's clip must be undone
        // before the next one is drawn.
        p->save();
        p->setFont(option.font);
        const QString text = index.data(Qt::DisplayRole).toString();
        if (GradeColumns::isScoreColumn(index.column())) {
            const Theme &theme = AppTheme::current();
            const bool focused = option.state & QStyle::State_HasFocus;
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(QPen(focused ? theme.inputFocusBorder : theme.inputBorder,
                           focused ? theme.inputFocusBorderWidth : 1.0));
            p->setBrush(theme.inputFill);
            // The half pixel inset puts a border one pixel wide on whole pixels. In a cell of 108
            // by 44 the score box is 92 by 34 and the drawn outline 91 by 33.
            p->drawRoundedRect(QRectF(gradeScoreBox(option.rect)).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
            p->setPen(AppTheme::color(text.isEmpty() ? ThemeRole::OnSurfaceVariant : ThemeRole::OnSurface));
            p->drawText(gradeScoreBox(option.rect), Qt::AlignCenter, text.isEmpty() ? QStringLiteral("0–100") : text);
        } else {
            p->setPen(index.data(Qt::ForegroundRole).value<QBrush>().color());
            const QRect box = option.rect.adjusted(6, 2, -6, -2);
            if (index.column() == GradeColumns::NameColumn) {
                // At most two lines; a longer name is cut at the cell's foot.
                p->setClipRect(box);
                p->drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text);
            } else {
                p->drawText(box, Qt::AlignCenter, text);
            }
        }
        p->restore();
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // Without an editor the view opens no input, so this check keeps the other columns painted
        // only.
        if (!GradeColumns::isScoreColumn(index.column()))
            return nullptr;
        const bool exam = index.column() == GradeColumns::ExamColumn;
        const QString id = index.data(GradeColumns::StudentIdRole).toString();
        const QString name = index.model()->index(index.row(), GradeColumns::NameColumn).data().toString();
        auto *edit = new QLineEdit(parent);
        edit->setObjectName(id + (exam ? QStringLiteral("_exam") : QStringLiteral("_sba")));
        edit->setPlaceholderText(QStringLiteral("0–100"));
        edit->setAlignment(Qt::AlignCenter);
        edit->setMaxLength(GradeTableModel::kMaxScoreLength);
        edit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
        edit->setAccessibleName(name + (exam ? QStringLiteral(" exam score") : QStringLiteral(" class score")));
        // createEditor is const, but emitting commitData needs a delegate that is not.
        auto *self = const_cast<GradeCellPainter *>(this);
        // textEdited reports the user's changes only, so the setText inside does not call this
        // again. With the input itself as context, the connection ends when the input is
        // destroyed.
        QObject::connect(edit, &QLineEdit::textEdited, edit, [self, edit](const QString &typed) {
            const QString kept = GradeTableModel::scoreCharacters(typed);
            if (kept != typed) {
                // setText moves the cursor to the end, so its place is worked out first, less the
                // characters dropped. Typing x after the 7 in "75" gives "7x5" with the cursor at
                // 2; one character goes, and the cursor returns to 1.
                const int cursor = edit->cursorPosition() - int(typed.size() - kept.size());
                edit->setText(kept);
                edit->setCursorPosition(std::max(0, cursor));
            }
            // Stored at each keystroke, so the totals and positions follow the typing.
            emit self->commitData(edit);
        });
        return edit;
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        auto *edit = static_cast<QLineEdit *>(editor);
        const QString text = index.data(Qt::EditRole).toString();
        // The model hands back what was just typed: setting it again would
        // move the cursor to the end.
        if (edit->text() != text)
            edit->setText(text);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        // The input is committed again when it closes, usually with text already stored; the model
        // sees no change then and sends no signals.
        model->setData(index, static_cast<QLineEdit *>(editor)->text(), Qt::EditRole);
    }

    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        // Must be the rectangle that paint uses, or the painted box would show around the input.
        editor->setGeometry(gradeScoreBox(option.rect));
    }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        // Enter goes on to the next score, as Tab does.
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                auto *editor = qobject_cast<QWidget *>(object);
                // Committed while the input still exists, then closed with the hint that takes
                // closeEditor to the next score. Returning true keeps the base class from handling
                // the same key a second time.
                emit commitData(editor);
                emit closeEditor(editor, QAbstractItemDelegate::EditNextItem);
                return true;
            }
        }
        return QStyledItemDelegate::eventFilter(object, event);
    }
};

}  // namespace

GradeTableView::GradeTableView(GradeTableModel *model, QWidget *parent) : QTableView(parent), model_(model)
{
    setObjectName(QStringLiteral("gradeTable"));
    // Comes before the column widths, since the header has no sections to resize until a model is
    // set.
    setModel(model);
    // A view does not own its delegate; the delegate is freed because the view is its parent.
    setItemDelegate(new GradeCellPainter(this));
    verticalHeader()->hide();
    setSelectionMode(QAbstractItemView::NoSelection);
    // CurrentChanged makes moving to a score cell enough to open its input, which is what lets Tab
    // and Enter go from input to input.
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked
                    | QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::AnyKeyPressed);
    setTabKeyNavigation(true);
    setShowGrid(false);
    setWordWrap(true);
    // fitHeight makes room for all the rows, so there is nothing to scroll downwards inside the
    // table.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFrameShape(QFrame::StyledPanel);
    QHeaderView *header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setStretchLastSection(false);
    header->setMinimumSectionSize(24);
    QFont captionFont = scaledFont(header->font(), 0.85);
    captionFont.setBold(true);
    captionFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    header->setFont(captionFont);
    // Three lines of caption ("CLASS", "SCORE", "(60%)").
    header->setFixedHeight(QFontMetrics(captionFont).lineSpacing() * 3 + 14);
    for (int column = 0; column < GradeTableModel::ColumnCount; ++column)
        setColumnWidth(column, columnWidth(column));
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    // The other columns take 48 + 108 + 108 + 72 + 64 + 64 = 464, so 480 leaves 16 to spare beside
    // the narrowest name column.
    setMinimumWidth(kGradeNameMinWidth + 480);
    // A click on the current score opens its input again.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
        // Clicking the current cell does not change it, so the CurrentChanged trigger stays silent
        // and edit has to be called here. The state check avoids a second call while an input is
        // open.
        if (GradeTableModel::isScoreColumn(index.column()) && state() != EditingState)
            edit(index);
    });
    // Slots run in the order they were connected, so the ones made by setModel have handled the
    // change before these. A layout change needs no new height, because updateStudents uses it
    // only when the number of rows stays the same.
    connect(model, &QAbstractItemModel::layoutChanged, this, &GradeTableView::dropLeftInput);
    connect(model, &QAbstractItemModel::modelReset, this, &GradeTableView::fitHeight);
    connect(model, &QAbstractItemModel::rowsInserted, this, &GradeTableView::fitHeight);
    connect(model, &QAbstractItemModel::rowsRemoved, this, &GradeTableView::fitHeight);
    // The cells take their colours from the theme when painted.
    connect(ThemeSignals::instance(), &ThemeSignals::applied, viewport(), qOverload<>(&QWidget::update));
    // The model may already hold rows, for which no signal will come.
    fitHeight();
}

// Fixed widths, except that the name column's value is only its minimum; fitNameColumn widens it
// when there is room.
int GradeTableView::columnWidth(int column)
{
    switch (column) {
    case GradeTableModel::NumberColumn: return 48;
    case GradeTableModel::NameColumn: return kGradeNameMinWidth;
    case GradeTableModel::SbaColumn:
    case GradeTableModel::ExamColumn: return 108;
    case GradeTableModel::TotalColumn: return 72;
    default: return 64;
    }
}

void GradeTableView::dropLeftInput()
{
    // The score being typed went with a pupil who left the class. The view
    // puts the input away itself once its cell is gone, but would still
    // count as editing and so open no other input: the table takes the keys
    // again here.
    if (state() != EditingState || currentIndex().isValid())
        return;
    // Reached only while editing with no current cell, the state left behind when updateStudents
    // maps the index of a departed student to an invalid one.
    setState(NoState);
    // Asks the window and not the application, so the input is also found while the window is
    // inactive.
    QWidget *focused = window()->focusWidget();
    if (focused && viewport()->isAncestorOf(focused)) {
        // Nothing is left to store it in.
        focused->removeEventFilter(itemDelegate());
        focused->hide();
        setFocus();
    }
}

// Thirty rows come to 30 * 44 = 1320 pixels plus header, frame and scroll bar. The bar's height is
// reserved even while it is hidden, so it does not cover the last row when it appears.
void GradeTableView::fitHeight()
{
    const int scrollBar = horizontalScrollBar()->sizeHint().height();
    setFixedHeight(horizontalHeader()->height() + kRowHeight * model_->rowCount() + 2 * frameWidth() + scrollBar);
}

void GradeTableView::fitNameColumn()
{
    int others = 0;
    for (int column = 0; column < GradeTableModel::ColumnCount; ++column)
        if (column != GradeTableModel::NameColumn)
            others += columnWidth(column);
    // With a viewport of 900 the name column gets 900 - 464 = 436. At 600 only 136 would be left,
    // so it stays at 180 and the table scrolls sideways.
    setColumnWidth(GradeTableModel::NameColumn, std::max(kGradeNameMinWidth, viewport()->width() - others));
}

void GradeTableView::resizeEvent(QResizeEvent *event)
{
    // The base class goes first, so that the viewport's width is up to date when the name column
    // is fitted.
    QTableView::resizeEvent(event);
    fitNameColumn();
}

void GradeTableView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTableView::currentChanged(current, previous);
    if (!current.isValid())
        return;
    // The table is as tall as its rows, so it is the page that scrolls to
    // the score being typed.
    for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
        auto *area = qobject_cast<QScrollArea *>(w);
        // Only a scroll area whose content holds this table will do, and the search stops at the
        // nearest one.
        if (!area || !area->widget() || !area->widget()->isAncestorOf(this))
            continue;
        // visualRect is in viewport coordinates while ensureVisible expects those of the page's
        // content. The margin of one row height counts from the cell's centre, so about half of
        // the neighbouring row shows as well.
        const QPoint centre = viewport()->mapTo(area->widget(), visualRect(current).center());
        area->ensureVisible(centre.x(), centre.y(), kRowHeight, kRowHeight);
        break;
    }
}

void GradeTableView::closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Past the last score (or before the first) Tab leaves the table for the
    // control beside it, as it would leave any other input.
    const bool next = hint == QAbstractItemDelegate::EditNextItem;
    // moveCursor only answers where the cursor would go, so it can be asked before anything moves.
    // An invalid answer means there is no further score in that direction.
    if ((next || hint == QAbstractItemDelegate::EditPreviousItem)
        && !moveCursor(next ? MoveNext : MovePrevious, Qt::NoModifier).isValid()) {
        // Closed without a hint, so the base class does not look for a next cell itself, and
        // before the focus moves on.
        QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
        if (next)
            focusNextChild();
        else
            focusPreviousChild();
        return;
    }
    QTableView::closeEditor(editor, hint);
}

// From a class score in row 3 the next stops are its exam score and then the class score in row 4.
// The invalid index after the last score, or before the first, is what closeEditor takes as the
// sign to leave the table.
QModelIndex GradeTableView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    if (cursorAction != MoveNext && cursorAction != MovePrevious)
        return QTableView::moveCursor(cursorAction, modifiers);
    // Tab and Enter visit the score cells only, across a row and then down.
    const int rows = model_->rowCount();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    // With no current cell, going forward starts at the first score and going back at the last
    // one.
    if (!current.isValid())
        return cursorAction == MoveNext ? model_->index(0, GradeTableModel::SbaColumn)
                                        : model_->index(rows - 1, GradeTableModel::ExamColumn);
    const int row = current.row();
    const int column = current.column();
    if (cursorAction == MoveNext) {
        if (column < GradeTableModel::SbaColumn)
            return model_->index(row, GradeTableModel::SbaColumn);
        if (column == GradeTableModel::SbaColumn)
            return model_->index(row, GradeTableModel::ExamColumn);
        // The exam column and the result columns to its right all continue on the next row.
        return row + 1 < rows ? model_->index(row + 1, GradeTableModel::SbaColumn) : QModelIndex();
    }
    if (column > GradeTableModel::ExamColumn)
        return model_->index(row, GradeTableModel::ExamColumn);
    if (column == GradeTableModel::ExamColumn)
        return model_->index(row, GradeTableModel::SbaColumn);
    // Left here are the class score and the columns before it, which go back to the exam score of
    // the row above.
    return row > 0 ? model_->index(row - 1, GradeTableModel::ExamColumn) : QModelIndex();
}

}  // namespace lorvane::teacher
