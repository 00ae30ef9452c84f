/*
 * Lets a central administrator search the campuses and open one to see its details, students and
 * latest payments. The list screen redraws itself from a campus feed; a card pushes a detail
 * screen with three tabs, each following its own data through GroupService and filling itself when
 * a snapshot arrives. Each tab is a stack of two pages, 0 for waiting and 1 for content, and the
 * first snapshot turns it to 1 for good. The GroupService is passed by reference, and the list
 * screen and its cards keep that reference, so it must outlive them.
 */
#include "lib/screens/central_admin/central_admin_branches_screen.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/central_admin/central_admin_feeds.h"
#include "lib/screens/shared/group_texts.h"
#include "lib/screens/shared/group_widgets.h"
#include "lib/services/group_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/pressable.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/top_bar.h"
#include "lib/widgets/status_pill.h"
#include "lib/widgets/accessible_controls.h"
#include "records/school_records.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStyledItemDelegate>
#include <QAbstractListModel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;

namespace {

constexpr int kMaxSearchLength = 100;

QString textOf(const cloud::ValueMap &data, const QString &field)
{
    const auto it = data.constFind(field);
    return it != data.constEnd() && it->isString() ? it->toString() : QString();
}

// A stored empty string comes back as an empty string, an absent or non-text field as no value.
// The dash that callers put in therefore marks missing data, not blank data; textOf above makes no
// such difference.
std::optional<QString> optionalText(const cloud::ValueMap &data, const QString &field)
{
    const auto it = data.constFind(field);
    if (it == data.constEnd() || !it->isString())
        return std::nullopt;
    return it->toString();
}

// The scroll area takes ownership of the content, which callers therefore create without a parent.
// Letting it resize the content makes the rows fill the width and gives a trailing stretch
// something to fill.
QScrollArea *scrollOf(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(content);
    return scroll;
}

QLineEdit *makeSearchField(const QString &hint, QWidget *parent)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(hint);
    field->setAccessibleName(hint);
    field->setMaxLength(kMaxSearchLength);
    field->setClearButtonEnabled(true);
    auto *glass = field->addAction(group_kit::icons::search(), QLineEdit::LeadingPosition);
    // The icon is a pixmap painted in one fixed colour, so it is painted anew inside the callback
    // with the colour that holds at that moment.
    AppTheme::follow(field, [glass] {
        const QColor ink = AppTheme::color(ThemeRole::OnSurfaceVariant);
        QPixmap pixmap(18, 18);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        paintTintedIcon(p, group_kit::icons::search(), QRectF(0, 0, 18, 18), ink);
        p.end();
        glass->setIcon(QIcon(pixmap));
    });
    return field;
}

// A campus card the whole of which opens the campus.
class BranchCard : public PressableRow {
public:
    // The base is built before groups_ and school_, so it may store the lambda but must not run it
    // until this constructor has finished: open reads both members.
    BranchCard(GroupService &groups, const SchoolSummary &school, QWidget *parent)
        : PressableRow([this] { open(); }, parent), groups_(groups), school_(school)
    {
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(group_kit::campusCard(school, true, this));
        setAccessibleName(school.name());
        setObjectName(QStringLiteral("branchCard"));
    }
    // Does nothing when the card is not inside a navigator. The detail screen is created after
    // that check, so none is left over without a place to go.
    void open()
    {
        if (auto *navigator = PageNavigator::of(this))
            navigator->push(new CentralAdminBranchDetailScreen(groups_, school_.id(), school_.name()));
    }

private:
    GroupService &groups_;
    SchoolSummary school_;
};

QLabel *rowLabel(const QString &text, int width, QWidget *parent)
{
    auto *label = group_kit::themedLabel(text, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), parent);
    label->setFixedWidth(width);
    return label;
}

}  // namespace

CentralAdminBranchesScreen::CentralAdminBranchesScreen(GroupService &groups, QWidget *parent)
    : QWidget(parent), groups_(groups)
{
    setObjectName(QStringLiteral("CentralAdminBranchesScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 0);
    column->setSpacing(12);
    search_ = makeSearchField(QStringLiteral("Search campuses…"), this);
    column->addWidget(search_);
    auto *content = new QWidget;
    list_ = new QVBoxLayout(content);
    list_->setContentsMargins(0, 0, 0, 20);
    list_->setSpacing(10);
    column->addWidget(scrollOf(content, this), 1);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString &text) {
        // Kept in the form used for matching: "  North " becomes "north", and typing nothing but
        // spaces gives an empty string, which means no filter.
        searchText_ = text.trimmed().toLower();
        rebuild();
    });
    feed_ = new central_admin::CampusFeed(false, this);
    connect(feed_, &central_admin::CampusFeed::changed, this, &CentralAdminBranchesScreen::rebuild);
    // Has to come after list_ and feed_ are set, since it reads both. It puts up the waiting view
    // unless the feed already has its campuses.
    rebuild();
}

// Throws the list away and builds it again on each change of the feed or of the search field. It
// ends in one of four states: waiting, no campus linked, no match for the search, or one card for
// each match.
void CentralAdminBranchesScreen::rebuild()
{
    group_kit::clearLayout(list_);
    QWidget *body = list_->parentWidget();
    if (!feed_->campusesArrived()) {
        list_->addWidget(group_kit::waitingView(body), 1);
        return;
    }
    QList<SchoolSummary> shown;
    for (const SchoolSummary &school : feed_->campuses()) {
        if (searchText_.isEmpty() || school.name().toLower().contains(searchText_))
            shown.append(school);
    }
    if (shown.isEmpty()) {
        // An empty feed takes precedence over an unmatched search, so with no campuses at all the
        // message does not put the blame on the words typed.
        const bool none = feed_->campuses().isEmpty();
        auto *empty = none ? new EmptyStateWidget(group_kit::icons::corporate(), QStringLiteral("No campuses linked yet."),
                                                  QStringLiteral("Campuses will appear here once linked to this organisation."),
                                                  body)
                           : new EmptyStateWidget(group_kit::icons::corporate(),
                                                  QStringLiteral("No results for \"") + searchText_ + u'"', std::nullopt,
                                                  body);
        empty->setObjectName(QStringLiteral("branchesEmpty"));
        list_->addWidget(empty, 1);
        return;
    }
    for (const SchoolSummary &school : shown)
        list_->addWidget(new BranchCard(groups_, school, body));
    list_->addStretch(1);
}

// The visible tab bar sits in the top bar while the pages are in a QTabWidget whose own bar is
// hidden. The two are joined by index alone, so labels and pages must be added in the same order.
// All three tabs are built here and start following their data as the screen opens, not when they
// are first shown.
CentralAdminBranchDetailScreen::CentralAdminBranchDetailScreen(GroupService &groups, const QString &schoolId,
                                                               const QString &schoolName, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CentralAdminBranchDetailScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *tabBar = new QTabBar;
    for (const QString &label : {QStringLiteral("Overview"), QStringLiteral("Students"), QStringLiteral("Payments")})
        tabBar->addTab(label);
    TopBar::Options options;
    options.showBack = true;
    options.avatarText = QStringLiteral("?");
    options.tabBar = tabBar;
    auto *top = new TopBar(schoolName, options, this);
    column->addWidget(top);
    tabs_ = new QTabWidget(this);
    tabs_->tabBar()->hide();
    tabs_->setDocumentMode(true);
    tabs_->addTab(new central_admin::BranchOverviewTab(groups, schoolId), QStringLiteral("Overview"));
    tabs_->addTab(new central_admin::BranchStudentsTab(groups, schoolId), QStringLiteral("Students"));
    tabs_->addTab(new central_admin::BranchPaymentsTab(groups, schoolId), QStringLiteral("Payments"));
    // The bars are linked both ways so that neither can fall behind. This does not go round in
    // circles, because currentChanged is emitted when the index really changes and not when it is
    // set to the same value.
    connect(tabBar, &QTabBar::currentChanged, tabs_, &QTabWidget::setCurrentIndex);
    connect(tabs_, &QTabWidget::currentChanged, tabBar, &QTabBar::setCurrentIndex);
    column->addWidget(tabs_, 1);
}

namespace central_admin {

BranchOverviewTab::BranchOverviewTab(GroupService &groups, const QString &schoolId, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    stack_ = new QStackedWidget(this);
    stack_->addWidget(group_kit::waitingView(stack_));
    auto *content = new QWidget;
    auto *contentColumn = new QVBoxLayout(content);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    auto *card = group_kit::borderedCard(content);
    rows_ = new QVBoxLayout(card);
    rows_->setContentsMargins(16, 12, 16, 12);
    rows_->setSpacing(8);
    contentColumn->addWidget(card);
    contentColumn->addStretch(1);
    stack_->addWidget(scrollOf(content, stack_));
    column->addWidget(stack_);
    // A failed read leaves the tab waiting.
    listener_ = groups.followCampus(schoolId, this, [this](const cloud::DocumentSnapshot &s) { show(s); });
}

// Builds the eight rows again for each snapshot. A campus document that does not exist still turns
// the tab to its content, with a dash in every row, so it looks different from a campus still
// being waited for.
void BranchOverviewTab::show(const cloud::DocumentSnapshot &snapshot)
{
    group_kit::clearLayout(rows_);
    QWidget *card = rows_->parentWidget();
    const struct {
        const char *label;
        QString field;
    } lines[] = {{"Name", f::name},         {"Type", QStringLiteral("type")},
                 {"Region", f::region},     {"District", f::district},
                 {"Principal", QStringLiteral("principalName")},
                 {"Email", f::email},       {"Phone", f::phone},
                 {"Status", f::status}};
    for (const auto &line : lines) {
        const auto value = snapshot.exists ? optionalText(snapshot.data, line.field) : std::nullopt;
        auto *row = new QHBoxLayout;
        row->addWidget(rowLabel(QString::fromLatin1(line.label), 100, card), 0, Qt::AlignTop);
        auto *valueLabel = group_kit::themedLabel(value.value_or(QStringLiteral("—")), AppText::bodyMd(), card);
        valueLabel->setWordWrap(true);
        // The label is part of the object name that valueOf searches by, so renaming a line also
        // changes what callers of valueOf must pass.
        valueLabel->setObjectName(QStringLiteral("value:") + QString::fromLatin1(line.label));
        valueLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(valueLabel, 1);
        rows_->addLayout(row);
    }
    stack_->setCurrentIndex(1);
}

// Reads the text off the screen, so a missing field gives the dash. An empty string comes back
// when there is no such line or nothing has arrived yet.
QString BranchOverviewTab::valueOf(const QString &label) const
{
    auto *value = findChild<QLabel *>(QStringLiteral("value:") + label);
    return value ? value->text() : QString();
}

// The campus's students as the list shows them, made once per delivery; a
// search only changes which of them are shown.
class BranchStudentsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    struct Row {
        QString name;
        QString detail;
        QString key;  // the name as searched: in lower case
        bool active = true;
    };

    // The filter is forced because new rows need a new list of positions even when the search is
    // the same; otherwise shown_ would go on pointing into the old rows.
    void setRows(QList<Row> rows, const QString &search)
    {
        rows_ = std::move(rows);
        setSearch(search, true);
    }

    // An unchanged search returns early, since a model reset makes the view lose its current row.
    // Typing a space after a word is such a case: the tab trims it away and passes the same text
    // again.
    void setSearch(const QString &search, bool force = false)
    {
        if (!force && search == search_)
            return;
        search_ = search;
        beginResetModel();
        shown_.clear();
        for (qsizetype i = 0; i < rows_.size(); ++i)
            if (search_.isEmpty() || rows_.at(i).key.contains(search_))
                shown_.append(i);
        endResetModel();
    }

    // Positions in the full list of rows, not the rows themselves. The tab uses them as positions
    // in its own documents, which holds as long as both lists have the same length and order.
    const QList<qsizetype> &shown() const { return shown_; }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(shown_.size()); }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= shown_.size())
            return {};
        const Row &row = rows_.at(shown_.at(index.row()));
        const QString status = row.active ? QStringLiteral("Active") : QStringLiteral("Inactive");
        switch (role) {
        case Qt::DisplayRole: return row.name;
        case BranchStudentsTab::DetailRole: return row.detail;
        case BranchStudentsTab::StatusRole: return status;
        case BranchStudentsTab::ActiveRole: return row.active;
        // A screen reader reads the row as it is seen: name, class line, status.
        case Qt::AccessibleTextRole: return row.name + QStringLiteral(", ") + row.detail + QStringLiteral(", ") + status;
        default: return {};
        }
    }

private:
    QList<Row> rows_;
    QList<qsizetype> shown_;
    QString search_;
};

namespace {

// A student's row: the name over the class line, the status pill at the right,
// as the campus's other lists lay out a row.
class StudentRowPainter : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int kPadX = 4;
    static constexpr int kPadY = 6;

    static TextStyle nameStyle() { return AppText::bodyMd().withWeight(600); }
    static TextStyle detailStyle() { return AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant); }

    // The taller of the two text lines and the pill decides the height: lines of 17 each and a
    // pill of 24 give 34 + 12 = 46. It is measured with a fixed status word and ignores the index,
    // so every row is equally high, which setUniformItemSizes on the list relies on.
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        const int lines = QFontMetrics(nameStyle().font).height() + QFontMetrics(detailStyle().font).height();
        return {0, std::max(lines, StatusPill::sizeFor(QStringLiteral("Inactive")).height()) + 2 * kPadY};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect inner = option.rect.adjusted(kPadX, kPadY, -kPadX, -kPadY);
        const bool active = index.data(BranchStudentsTab::ActiveRole).toBool();
        const QString status = index.data(BranchStudentsTab::StatusRole).toString();
        const QColor accent = active ? AppColors::green() : AppColors::chartRed();
        const QSize pill = StatusPill::sizeFor(status);
        // QRect::right() is the last pixel inside, so 1 is added to reach the true edge. If inner
        // starts at 4 and is 292 wide, right() is 295 and a pill 60 wide spans 236 to 296.
        const QRectF pillRect(inner.right() + 1 - pill.width(), inner.center().y() + 1 - pill.height() / 2.0,
                              pill.width(), pill.height());
        StatusPill::paint(*p, pillRect, status, accent, AppColors::withOpacity(accent, 0.08));

        const TextStyle name = nameStyle();
        const TextStyle detail = detailStyle();
        const QFontMetrics nameMetrics(name.font);
        const QFontMetrics detailMetrics(detail.font);
        // The texts stop 10 pixels short of the pill, which is why the pill is placed first: with
        // a pill at 236 and inner at 4 they get 222. A row too narrow for both gives 0 instead of
        // a negative width.
        const int textWidth = std::max(0, int(pillRect.left()) - inner.left() - 10);
        p->save();
        p->setFont(name.font);
        p->setPen(name.resolvedColor());
        const QRect nameRect(inner.left(), inner.top(), textWidth, nameMetrics.height());
        p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                    nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
        p->setFont(detail.font);
        p->setPen(detail.resolvedColor());
        const QRect detailRect(inner.left(), nameRect.bottom() + 1, textWidth, detailMetrics.height());
        p->drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter,
                    detailMetrics.elidedText(index.data(BranchStudentsTab::DetailRole).toString(), Qt::ElideRight,
                                             textWidth));
        // The row the keyboard is on, while the list has the focus.
        if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Active)) {
            p->setRenderHint(QPainter::Antialiasing);
            p->setPen(QPen(AppTheme::color(ThemeRole::Primary), 1.5));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(QRectF(option.rect).adjusted(1, 1, -1, -1), 6, 6);
        }
        p->restore();
    }
};

}  // namespace

BranchStudentsTab::BranchStudentsTab(GroupService &groups, const QString &schoolId, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 0);
    column->setSpacing(10);
    search_ = makeSearchField(QStringLiteral("Search students…"), this);
    column->addWidget(search_);
    stack_ = new QStackedWidget(this);
    stack_->addWidget(group_kit::waitingView(stack_));
    model_ = new BranchStudentsModel(this);
    list_ = new QListView(stack_);
    list_->setObjectName(QStringLiteral("studentList"));
    list_->setAccessibleName(QStringLiteral("Students"));
    list_->setModel(model_);
    // A view does not take ownership of its delegate, so the list is made its parent to have it
    // deleted along with the list.
    list_->setItemDelegate(new StudentRowPainter(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setUniformItemSizes(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows lie on the page, as the campus's other lists do.
    list_->viewport()->setAutoFillBackground(false);
    list_->setAutoFillBackground(false);
    list_->setStyleSheet(QStringLiteral("QListView#studentList { background: transparent; }"));
    stack_->addWidget(list_);
    column->addWidget(stack_, 1);
    connect(search_, &QLineEdit::textChanged, this, [this](const QString &text) {
        searchText_ = text.trimmed().toLower();
        // Typing filters the rows already made; they are not built again from the documents, which
        // keeps a long student list quick to search.
        model_->setSearch(searchText_);
    });
    listener_ = groups.followCampusStudents(schoolId, this, [this](const cloud::QuerySnapshot &s) {
        // Documents and rows have to change together. The positions in the model refer to
        // students_, so shownStudents, if called between this line and rebuild, would apply old
        // positions to new documents.
        students_ = s.documents;
        stack_->setCurrentIndex(1);
        rebuild();
    });
}

// Returns the documents behind the visible rows, in the order of the list: if four arrived and the
// search keeps positions 1 and 3, the second and the fourth come back.
QList<cloud::DocumentSnapshot> BranchStudentsTab::shownStudents() const
{
    QList<cloud::DocumentSnapshot> shown;
    for (const qsizetype at : model_->shown())
        shown.append(students_.at(at));
    return shown;
}

// Makes exactly one row for each document, in the same order, even for a student without a name.
// Skipping or sorting here would break the positions that shownStudents depends on.
void BranchStudentsTab::rebuild()
{
    QList<BranchStudentsModel::Row> rows;
    rows.reserve(students_.size());
    for (const cloud::DocumentSnapshot &student : students_) {
        BranchStudentsModel::Row row;
        const QString first = textOf(student.data, f::firstName);
        const QString last = textOf(student.data, f::lastName);
        row.name = (first + u' ' + last).trimmed();
        // First and last name are joined by a space in the key as well, so a search may run from
        // the end of one into the start of the other.
        row.key = (first + u' ' + last).toLower();
        const auto className = optionalText(student.data, f::className);
        row.detail = className.value_or(QStringLiteral("—")) + QStringLiteral(" · ") +
                     group_kit::spacedKey(textOf(student.data, f::category));
        const auto active = student.data.constFind(f::active);
        // A student counts as inactive when the field holds the boolean false and in no other
        // case: an absent field, a number or the text "false" all leave the row active.
        row.active = !(active != student.data.constEnd() && active->isBool() && !active->toBool());
        rows.append(std::move(row));
    }
    // The search in force goes along with the new rows, so a fresh delivery does not undo the
    // filter while someone is typing.
    model_->setRows(std::move(rows), searchText_);
}

BranchPaymentsTab::BranchPaymentsTab(GroupService &groups, const QString &schoolId, QWidget *parent) : QWidget(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 0);
    stack_ = new QStackedWidget(this);
    stack_->addWidget(group_kit::waitingView(stack_));
    auto *content = new QWidget;
    rows_ = new QVBoxLayout(content);
    rows_->setContentsMargins(0, 0, 0, 16);
    rows_->setSpacing(0);
    stack_->addWidget(scrollOf(content, stack_));
    column->addWidget(stack_, 1);
    listener_ = groups.followLatestPayments(schoolId, this, [this](const cloud::QuerySnapshot &s) { show(s); });
}

// Builds the whole list again for each snapshot. An empty result is an answer too: the tab leaves
// its waiting page and shows a note.
void BranchPaymentsTab::show(const cloud::QuerySnapshot &snapshot)
{
    group_kit::clearLayout(rows_);
    stack_->setCurrentIndex(1);
    QWidget *body = rows_->parentWidget();
    if (snapshot.documents.isEmpty()) {
        auto *note = group_kit::centredNote(QStringLiteral("No payments recorded."), body);
        note->setObjectName(QStringLiteral("paymentsEmpty"));
        rows_->addWidget(note);
        rows_->addStretch(1);
        return;
    }
    bool first = true;
    for (const cloud::DocumentSnapshot &payment : snapshot.documents) {
        if (!first) {
            auto *rule = new QFrame(body);
            rule->setFixedHeight(1);
            rule->setFrameShape(QFrame::HLine);
            rows_->addWidget(rule);
        }
        first = false;
        auto *row = new QWidget(body);
        row->setObjectName(QStringLiteral("paymentRow"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(4, 6, 4, 6);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        // The client's name comes first, then the student's, then a dash. Because textOf returns
        // empty text for a missing field, a blank name and a missing one both move on to the next
        // choice.
        QString title = textOf(payment.data, QStringLiteral("clientName"));
        if (title.isEmpty())
            title = textOf(payment.data, f::studentName);
        if (title.isEmpty())
            title = QStringLiteral("—");
        auto *titleLabel = group_kit::themedLabel(title, AppText::bodyMd().withWeight(600), row);
        titleLabel->setObjectName(QStringLiteral("paymentTitle"));
        texts->addWidget(titleLabel);
        const auto created = payment.data.constFind(f::createdAt);
        // A field that is absent or not a timestamp gives no date, and shortDate is left to word
        // that case; a real timestamp is turned into this computer's local time first.
        const std::optional<QDateTime> when = created != payment.data.constEnd() && created->isTimestamp()
                                                  ? std::optional<QDateTime>(created->toTimestamp().toLocalDateTime())
                                                  : std::nullopt;
        texts->addWidget(group_kit::themedLabel(group_kit::shortDate(when), AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), row));
        line->addLayout(texts, 1);
        const auto amount = payment.data.constFind(f::amount);
        // An amount that is missing or not a number is shown as zero, and its row stays in the
        // list.
        const double value = amount != payment.data.constEnd() && amount->isNumber() ? amount->toDouble() : 0;
        auto *amountLabel = new QLabel(QStringLiteral("GHS ") + group_kit::plainAmount(value), row);
        amountLabel->setObjectName(QStringLiteral("paymentAmount"));
        amountLabel->setTextFormat(Qt::PlainText);
        // The theme callback may run after the label has gone, for instance when a later snapshot
        // has replaced the rows. The guard turns null once the label is destroyed, and the
        // callback then does nothing.
        QPointer<QLabel> guard(amountLabel);
        AppTheme::follow(amountLabel, [guard] {
            if (guard)
                AppText::bodyMd(screen_kit::legibleOn(AppColors::green(), AppTheme::color(ThemeRole::Scaffold)))
                    .withWeight(700)
                    .applyTo(guard);
        });
        line->addWidget(amountLabel);
        rows_->addWidget(row);
    }
    rows_->addStretch(1);
}

}  // namespace central_admin

}  // namespace lorvane
