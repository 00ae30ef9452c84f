/*
 * Shows the student directory as a painted table. The model maps each visible row to a position in
 * a shared list of entries, the painter draws cells from the model's roles, and the view turns
 * clicks and keys into openRequested with the student's document. setRows swaps the list or the
 * row order, while entriesChanged is for entries altered in place, which setRows cannot notice.
 * One helper gives the edit button's rectangle to painting, hit testing and editButtonRect, so the
 * three agree. The view fits its height to its rows after setRows and after a resize.
 */
#include "lib/screens/admin/students/student_table.h"

#include "lib/screens/admin/students/students_icons.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/paint_utils.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>

namespace lorvane {

namespace sd = student_directory;
using people_kit::Tone;

namespace {

// Both arrays are indexed by StudentTableModel::Column, so a new column needs an entry at the
// matching place in each. The widths add up to 710, the width below which fitHeight makes room for
// a sideways scroll bar.
const int kWidths[] = {130, 210, 110, 100, 88, 72};
const char *const kHeaders[] = {"STUDENT ID", "FULL NAME", "CLASS", "ADMITTED", "STATUS", "ACTIONS"};
constexpr int kEditSize = 34;

// Works from QRect::right(), which is left + width - 1. A cell spanning x 638 to 709 and y 0 to 59
// gives a button at x 667 (709 - 34 - 8) and y 12 (29 - 17).
QRect editRectIn(const QRect &cell)
{
    return QRect(cell.right() - kEditSize - 8, cell.center().y() - kEditSize / 2, kEditSize, kEditSize);
}

// Paints every cell: the avatar and two-line name, the status pill and the
// edit button are drawn rather than made of widgets, so that a page of a
// hundred rows (or every row) costs no widget per cell.
class RowPainter : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base class's paint is not called, so Qt's own selection, focus and text drawing never
    // appear; whatever a cell should show has to be drawn here.
    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The view hands the same painter to the next cell, so the pen, brush and font set below
        // must not leak out.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        // Every second row is tinted.
        if (index.row() % 2 == 1)
            p->fillRect(r, AppTheme::current().scheme.surfaceContainerLow);
        // Qt sets this state on the current cell while the table has focus. With selection turned
        // off, the wash shows the keyboard user which row Enter will open.
        if (option.state & QStyle::State_HasFocus)
            p->fillRect(r, AppColors::withOpacity(AppTheme::color(ThemeRole::Primary), 0.06));
        // The left inset of 12 equals the header style sheet's padding, which keeps cell text
        // under its heading.
        const QRect inner = r.adjusted(12, 0, -4, 0);
        const TextStyle body = AppText::dataTable().withRole(ThemeRole::OnSurface);
        switch (index.column()) {
        case StudentTableModel::NameColumn: paintName(p, inner, index); break;
        case StudentTableModel::StatusColumn: paintStatus(p, inner, index.data(StudentTableModel::ActiveRole).toBool()); break;
        case StudentTableModel::ActionsColumn: paintEdit(p, r, option); break;
        default: {
            QFont font = body.font;
            if (index.column() == StudentTableModel::IdColumn)
                font.setWeight(QFont::DemiBold);
            p->setFont(font);
            p->setPen(body.resolvedColor());
            // Must come after setFont, because the painter's metrics follow its current font.
            const QString text = p->fontMetrics().elidedText(index.data().toString(), Qt::ElideRight, inner.width());
            p->drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, text);
        }
        }
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        return {StudentTableModel::columnWidth(index.column()), StudentTable::kRowHeight};
    }

private:
    // Draws the avatar first and gives the text what is left: it starts 42 pixels into the cell's
    // inner area (32 for the circle, 10 for the gap).
    static void paintName(QPainter *p, const QRect &inner, const QModelIndex &index)
    {
        const bool girl = index.data(StudentTableModel::GirlRole).toBool();
        const QRectF avatar(inner.left(), inner.center().y() - 16, 32, 32);
        p->setPen(Qt::NoPen);
        p->setBrush(people_kit::avatarFill(girl));
        p->drawEllipse(avatar);
        QFont initialsFont = AppText::labelSm().font;
        initialsFont.setWeight(QFont::Bold);
        p->setFont(initialsFont);
        p->setPen(people_kit::avatarInk(girl));
        p->drawText(avatar, Qt::AlignCenter, index.data(StudentTableModel::InitialsRole).toString());

        const QRect text(int(avatar.right()) + 10, inner.top(), inner.right() - int(avatar.right()) - 10, inner.height());
        const TextStyle nameStyle = AppText::bodyMd().withRole(ThemeRole::OnSurface).withWeight(600);
        const TextStyle genderStyle = AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant);
        const QString gender = index.data(StudentTableModel::GenderRole).toString();
        p->setFont(nameStyle.font);
        p->setPen(nameStyle.resolvedColor());
        const QFontMetrics nameMetrics(nameStyle.font);
        const QString name = nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, text.width());
        // Without a gender the name is centred on its own instead of leaving a blank second line.
        if (gender.isEmpty()) {
            p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft, name);
            return;
        }
        const QFontMetrics genderMetrics(genderStyle.font);
        // The two lines and their 2 pixel gap are centred as one block: with heights of 18 and 14
        // the block is 34, so it starts 17 above the centre.
        const int block = nameMetrics.height() + 2 + genderMetrics.height();
        const int top = text.center().y() - block / 2;
        p->drawText(QRect(text.left(), top, text.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
        p->setFont(genderStyle.font);
        p->setPen(genderStyle.resolvedColor());
        p->drawText(QRect(text.left(), top + nameMetrics.height() + 2, text.width(), genderMetrics.height()),
                    Qt::AlignLeft | Qt::AlignVCenter, genderMetrics.elidedText(gender, Qt::ElideRight, text.width()));
    }

    static void paintStatus(QPainter *p, const QRect &inner, bool active)
    {
        const Tone tone = active ? Tone::Success : Tone::Error;
        const QString text = active ? QStringLiteral("Active") : QStringLiteral("Inactive");
        QFont font = AppText::labelSm().font;
        font.setWeight(QFont::DemiBold);
        const QFontMetrics metrics(font);
        // The pill is 10 pixels wider than the text on each side, and its corner radius of 12 is
        // half its height, which makes the ends fully round.
        const QRectF pill(inner.left(), inner.center().y() - 12, metrics.horizontalAdvance(text) + 20, 24);
        p->setPen(Qt::NoPen);
        p->setBrush(people_kit::toneTint(tone));
        p->drawRoundedRect(pill, 12, 12);
        p->setFont(font);
        p->setPen(people_kit::toneInk(tone));
        p->drawText(pill, Qt::AlignCenter, text);
    }

    static void paintEdit(QPainter *p, const QRect &cell, const QStyleOptionViewItem &option)
    {
        const QRect button = editRectIn(cell);
        // The hover state belongs to the whole cell, so the circle appears before the pointer
        // reaches the button; a single click still counts only inside the button's rectangle.
        if (option.state & QStyle::State_MouseOver) {
            p->setPen(Qt::NoPen);
            p->setBrush(AppColors::withOpacity(AppTheme::color(ThemeRole::Primary), 0.10));
            p->drawEllipse(button);
        }
        paintTintedIcon(*p, students_icons::edit(), QRectF(button).adjusted(8, 8, -8, -8),
                        AppTheme::color(ThemeRole::Primary));
    }
};

}  // namespace

StudentTableModel::StudentTableModel(QObject *parent)
    : QAbstractTableModel(parent), entries_(std::make_shared<const QList<sd::Entry>>())
{
}

// Compares the list by pointer and the rows by content. A reset makes the view drop its current
// cell, hence the early return when neither differs.
void StudentTableModel::setRows(Entries entries, const QList<qsizetype> &rows)
{
    // Keeps entries_ from ever being null, which entryAt relies on.
    if (!entries)
        entries = std::make_shared<const QList<sd::Entry>>();
    if (entries == entries_ && rows == rows_)
        return;
    beginResetModel();
    entries_ = std::move(entries);
    rows_ = rows;
    endResetModel();
}

// Takes positions in the entry list, not table rows. With rows_ {7, 2, 5} and positions {5}, only
// table row 2 is announced. Positions that are filtered out match no row and are ignored.
void StudentTableModel::entriesChanged(const QList<qsizetype> &positions)
{
    if (positions.isEmpty() || rows_.isEmpty())
        return;
    const QSet<qsizetype> changed(positions.cbegin(), positions.cend());
    for (int row = 0; row < rows_.size(); ++row) {
        if (changed.contains(rows_.at(row)))
            emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    }
}

// The row must lie within rowCount(); the reference points into the shared list and is good only
// while that list keeps the entry.
const sd::Entry &StudentTableModel::entryAt(int row) const { return entries_->at(rows_.at(row)); }

int StudentTableModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int StudentTableModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : ColumnCount; }

int StudentTableModel::columnWidth(int column) { return column >= 0 && column < ColumnCount ? kWidths[column] : 0; }

QVariant StudentTableModel::data(const QModelIndex &index, int role) const
{
    // An index kept from before a reset may point past the current rows, and entryAt does no check
    // of its own.
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const sd::Entry &e = entryAt(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        switch (index.column()) {
        case IdColumn: return sd::idText(e);
        case NameColumn: return sd::nameText(e);
        case ClassColumn: return sd::classText(e);
        case AdmittedColumn: return sd::admittedText(e);
        // The painter draws its pill from ActiveRole with its own copy of these words, so a change
        // of wording has to be made in both places.
        case StatusColumn: return e.active ? QStringLiteral("Active") : QStringLiteral("Inactive");
        // Not painted, since the cell shows an icon; it gives screen readers a text for the
        // button.
        case ActionsColumn: return QStringLiteral("View / Edit");
        }
        break;
    case Qt::ToolTipRole:
        if (index.column() == ActionsColumn)
            return QStringLiteral("View / Edit");
        break;
    case GenderRole: return sd::genderText(e);
    case InitialsRole: return sd::initials(e.firstName, e.lastName);
    // Ignores case, so "Female" matches; an empty or different value gives false and the other
    // avatar colours.
    case GirlRole: return e.gender.compare(QLatin1String("female"), Qt::CaseInsensitive) == 0;
    case ActiveRole: return e.active;
    default: break;
    }
    return {};
}

QVariant StudentTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount)
        return {};
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
        return QString::fromLatin1(kHeaders[section]);
    // The last heading is right-aligned because the edit button sits at the right edge of its
    // cell.
    if (role == Qt::TextAlignmentRole)
        return int(Qt::AlignVCenter | (section == ActionsColumn ? Qt::AlignRight : Qt::AlignLeft));
    return {};
}

StudentTable::StudentTable(QWidget *parent) : QTableView(parent), model_(new StudentTableModel(this))
{
    setObjectName(QStringLiteral("studentTable"));
    setAccessibleName(QStringLiteral("Directory List"));
    // The model has to be set before the column widths below, since the header has no sections to
    // size until then.
    setModel(model_);
    setItemDelegate(new RowPainter(this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setMouseTracking(true);
    setFrameShape(QFrame::NoFrame);
    // The height always covers the rows, so there is nothing to scroll vertically inside the
    // table.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Tab leaves the table for the next widget instead of stepping through every cell; the arrow
    // keys move between cells.
    setTabKeyNavigation(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(kRowHeight);
    QHeaderView *header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setHighlightSections(false);
    header->setFixedHeight(40);
    for (int c = 0; c < StudentTableModel::ColumnCount; ++c)
        setColumnWidth(c, StudentTableModel::columnWidth(c));
    // The last column takes what is left, so the edit buttons stand at the right edge.
    header->setStretchLastSection(true);
    header->setMinimumSectionSize(40);
    AppTheme::follow(this, [this, header] {
        const Theme &t = AppTheme::current();
        setStyleSheet(QStringLiteral("QTableView { background: transparent; border: none; }"
                                     "QHeaderView { background: transparent; border: none; }"
                                     "QHeaderView::section { background-color: %1; color: %2; border: none;"
                                     " border-bottom: 1px solid %3; padding: 0px 12px; font-size: 11px;"
                                     " font-weight: 700; letter-spacing: 1px; }")
                          .arg(t.color(ThemeRole::CardFooter).name(), t.color(ThemeRole::OnSurfaceVariant).name(),
                               t.color(ThemeRole::CardBorder).name()));
        header->viewport()->update();
        // The cells take their colours from the theme while painting, so the style sheet does not
        // reach them and they need a repaint of their own.
        viewport()->update();
    });

    // A double click in any column opens the student. Qt emits this signal only for a valid index,
    // so entryAt can be called directly.
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex &index) { emit openRequested(model_->entryAt(index.row()).doc); });
    fitHeight();
}

void StudentTable::setRows(StudentTableModel::Entries entries, const QList<qsizetype> &rows)
{
    model_->setRows(std::move(entries), rows);
    fitHeight();
}

QRect StudentTable::editButtonRect(int row) const
{
    return editRectIn(visualRect(model_->index(row, StudentTableModel::ActionsColumn)));
}

// The width decides whether the scroll bar needs room, so the height is worked out again. Setting
// it causes another resize event, which ends at the comparison in fitHeight.
void StudentTable::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    fitHeight();
}

void StudentTable::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // Off the rows, indexAt gives an invalid index whose column is -1, so this test fails before
    // entryAt could be reached.
    if (event->button() == Qt::LeftButton && index.column() == StudentTableModel::ActionsColumn &&
        editRectIn(visualRect(index)).contains(event->position().toPoint())) {
        // Makes the clicked cell current, so the keyboard continues from the student just opened.
        setCurrentIndex(index);
        emit openRequested(model_->entryAt(index.row()).doc);
        event->accept();
        return;
    }
    QTableView::mouseReleaseEvent(event);
}

// The current cell may be in any column, as only its row matters. Other keys go to the base class,
// which moves the current cell.
void StudentTable::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        current.isValid()) {
        emit openRequested(model_->entryAt(current.row()).doc);
        return;
    }
    QTableView::keyPressEvent(event);
}

void StudentTable::fitHeight()
{
    int columns = 0;
    for (int c = 0; c < StudentTableModel::ColumnCount; ++c)
        columns += StudentTableModel::columnWidth(c);
    const bool sideways = width() < columns;
    // Ten rows in a wide table give 40 + 10 * 60 = 640, as the frame is 0 wide; an empty table
    // keeps its 40 pixel header. Below a width of 710 the scroll bar's height is added so it does
    // not cover the last row.
    const int height = horizontalHeader()->height() + model_->rowCount() * kRowHeight +
                       (sideways ? horizontalScrollBar()->sizeHint().height() : 0) + 2 * frameWidth();
    // Skips the call when nothing changes, which spares the parent a new layout and stops the
    // cycle through resizeEvent.
    if (maximumHeight() != height || minimumHeight() != height)
        setFixedHeight(height);
}

}  // namespace lorvane
