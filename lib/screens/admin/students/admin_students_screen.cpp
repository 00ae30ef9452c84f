/*
 * Shows a school's students to its administrator as a filtered, sorted and paged table under five
 * counters, and opens a sheet to add or edit one. follow() ties the screen to the school of the
 * current profile and listens to its students; takeStudents() turns each delivered list into
 * entries, either in place or on a worker, and refresh() derives the shown rows, the counters and
 * the table from entries_ and filters_. The body is built in steps while the first list loads, so
 * whatever touches its widgets must come after finishBody(). generation_ tells a current worker
 * result from an outdated one, and syncing_ keeps the choice boxes quiet while code refills them.
 */
#include "lib/screens/admin/students/admin_students_screen.h"

#include "lib/providers/provider_container.h"

#include "lib/screens/admin/students/account_letters_page.h"

#include "lib/screens/admin/students/student_detail_sheet.h"
#include "lib/screens/admin/students/student_profile_tab.h"
#include "lib/screens/admin/students/student_table.h"
#include "lib/screens/admin/students/students_icons.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/services/students_service.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/loading_ring.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/responsive_grid_layout.h"
#include "lib/widgets/sliced_fill.h"
#include "lib/widgets/shell/nav_shell_page.h"
#include "lib/widgets/shell/page_navigator.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "platform/core/clock.h"
#include "platform/core/futures.h"

#include <QComboBox>
#include <QHash>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace sd = student_directory;
namespace kit = people_kit;

namespace {

// The values are the indexes in pages_, so the constructor has to add the pages in this order;
// state() reads them back.
enum Page { NoSchoolPage, LoadingPage, DirectoryPage };
enum Counter { TotalCounter, PreSchoolCounter, PrimaryCounter, JhsCounter, ActiveCounter };

// The layout takes content over as a child of the new page, whatever parent it was made with. The
// equal stretches above and below hold it in the middle.
QWidget *centred(QWidget *content, QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *layout = new QVBoxLayout(page);
    layout->addStretch(1);
    layout->addWidget(content, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return page;
}

// An icon over a line of text, both centred (no school, no matches).
QWidget *iconMessage(const QIcon &icon, const QString &text, const QString &name, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(name);
    auto *column = new QVBoxLayout(box);
    column->setSpacing(10);
    auto *glyph = new QLabel(box);
    glyph->setAlignment(Qt::AlignCenter);
    column->addWidget(glyph);
    auto *label = kit::plainLabel(text, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), box);
    label->setAlignment(Qt::AlignCenter);
    label->setObjectName(QStringLiteral("message"));
    column->addWidget(label);
    // The icon is captured by value because the callback outlives this call: the pixmap is tinted
    // for one theme and has to be made again from the icon when the theme changes.
    AppTheme::follow(glyph, [glyph, icon] {
        glyph->setPixmap(tintedPixmap(icon, 56, AppTheme::color(ThemeRole::Outline), glyph->devicePixelRatioF()));
    });
    return box;
}

QFrame *card(const QString &name, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setProperty("lvCard", true);
    return frame;
}

// The floating add button: a round button in the brand's colours.
class RoundButton : public QToolButton {
public:
    explicit RoundButton(QWidget *parent) : QToolButton(parent)
    {
        setFixedSize(56, 56);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Add Student"));
        setAccessibleName(toolTip());
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    // Draws the whole button without the style, in painting order: shadow, disc, focus ring, icon.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme &t = AppTheme::current();
        QColor fill = t.buttonBackground;
        // Pressed is tested before hovered, since a button held down by the mouse is under it as
        // well and would otherwise show the lighter fill.
        if (isDown())
            fill = fill.darker(115);
        else if (underMouse())
            fill = fill.lighter(115);
        p.setPen(Qt::NoPen);
        QColor shadow = t.palette.color(QPalette::Shadow);
        shadow.setAlphaF(0.16f);
        p.setBrush(shadow);
        // In the 56 pixel square this circle spans 4 to 56 downwards and the disc after it 2 to
        // 54: the same size, two pixels lower, so that only a rim shows at the foot.
        p.drawEllipse(QRectF(rect()).adjusted(2, 4, -2, 0));
        p.setBrush(fill);
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        if (hasFocus()) {
            p.setPen(QPen(t.color(ThemeRole::Outline), 2));
            p.setBrush(Qt::NoBrush);
            // A pen 2 wide, centred one pixel inside the edge, fills exactly the gap between the
            // widget's border and the disc, which starts at 2.
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        }
        // A margin of 16 on each side of 56 leaves the icon 24 by 24.
        paintTintedIcon(p, students_icons::personAdd(), QRectF(rect()).adjusted(16, 16, -16, -16),
                        t.buttonForeground);
    }
};

// Gives no value for text that is empty, is not a number or does not fit an int, so that an
// emptied age field means no bound instead of zero. " 12 " gives 12.
std::optional<int> wholeNumber(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

template <typename T>
void setIfChanged(T &target, const T &value, bool &changed)
{
    if (target != value) {
        target = value;
        changed = true;
    }
}

}  // namespace

// entries_ starts as an empty list, never as null, since fillYearChoices() and refresh() read
// through it without a check, and the console may be built before the first students arrive.
AdminStudentsScreen::AdminStudentsScreen(StudentsService &students, QWidget *parent)
    : QWidget(parent), students_(students), entries_(std::make_shared<QList<sd::Entry>>())
{
    setObjectName(QStringLiteral("AdminStudentsScreen"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    TopBar::Options options;
    options.subtitle = QStringLiteral("Monitor, filter, and modify profiles for all enrolled students");
    options.avatarText = QStringLiteral("?");
    options.onBell = [this] { NotificationsScreen::push(this); };
    topBar_ = new TopBar(QStringLiteral("Student Directory"), options, this);
    column->addWidget(topBar_);

    // Pages are added in the order of the Page enum: the message for no school, the loading ring,
    // then the directory.
    pages_ = new QStackedWidget(this);
    pages_->addWidget(centred(iconMessage(ShellIcons::school(), QStringLiteral("No school linked to this account."),
                                          QStringLiteral("noSchool"), pages_),
                              pages_));
    pages_->addWidget(centred(new LoadingRing(40, pages_), pages_));

    auto *scroll = new QScrollArea(pages_);
    scroll->setObjectName(QStringLiteral("studentsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_ = scroll;
    // Only made a child of the viewport here. The last build step hands it to the scroll area,
    // when all its parts are in.
    body_ = new QWidget(scroll->viewport());
    auto *bodyColumn = new QVBoxLayout(body_);
    // Room at the foot for the floating add button.
    bodyColumn->setContentsMargins(16, 16, 16, 88);
    bodyColumn->setSpacing(16);
    // The stretch stays last because the parts are inserted before it, at 0, 1 and 2; it takes the
    // spare height, so the cards keep to the top.
    bodyColumn->addStretch(1);
    pages_->addWidget(scroll);
    // The directory is built a part per turn while the students load, each
    // part styled on the turn after it is made: built with the screen, all at
    // once, it held the window for several frames.
    fillInSlices(body_, kBodySteps, [this](int) { buildNextPart(); });
    column->addWidget(pages_, 1);

    // Kept out of the column layout so that it floats. Being made after pages_ it is stacked above
    // it, and placeAddButton() has to position it by hand.
    addButton_ = new RoundButton(this);
    addButton_->hide();
    connect(addButton_, &QToolButton::clicked, this, [this] { openStudentSheet(std::nullopt); });

    // follow() runs on each later change of profile, and once directly for the profile that is
    // there already.
    shell::onProfileChanged(this, [this] { follow(); });
    follow();
}

AdminStudentsScreen::~AdminStudentsScreen() = default;

// Builds the five boxes and stores their value and suffix labels by index. The order of labels
// must match the values and suffixes arrays in refresh(), which fills them by the same index.
QWidget *AdminStudentsScreen::buildCounters(QWidget *parent)
{
    static const char *const labels[] = {"Total Enrolled", "Pre-School", "Primary", "Junior High", "Active Status"};
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("counters"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    for (int i = 0; i < 5; ++i) {
        const QString label = QString::fromLatin1(labels[i]);
        QFrame *box = card(QStringLiteral("counter"), row);
        box->setMinimumWidth(0);
        auto *inner = new QVBoxLayout(box);
        inner->setContentsMargins(14, 12, 14, 12);
        inner->setSpacing(4);
        auto *caption = kit::plainLabel(label.toUpper(), AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant), box);
        caption->setMinimumWidth(0);
        auto *value = kit::plainLabel(QStringLiteral("0"), AppText::headlineLg().withRole(ThemeRole::OnSurface), box);
        value->setObjectName(QStringLiteral("counterValue"));
        // The caption is shown in capitals; the accessible name keeps the label as written, and
        // refresh() adds the number and suffix as its description.
        value->setAccessibleName(label);
        auto *suffix = kit::plainLabel(QString(), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), box);
        suffix->setObjectName(QStringLiteral("counterSuffix"));
        suffix->setMinimumWidth(0);
        inner->addWidget(caption);
        inner->addWidget(value);
        inner->addWidget(suffix);
        counterValues_[i] = value;
        counterSuffixes_[i] = suffix;
        line->addWidget(box, 1);
    }
    return row;
}

// Builds the filter fields. Each handler writes its own part of filters_ and then calls refresh(),
// which needs the labels and table of the other parts. That holds for a user's input because
// showStudents() finishes the whole body before it turns to the directory page.
QWidget *AdminStudentsScreen::buildConsole(QWidget *parent)
{
    QFrame *console = card(QStringLiteral("filterConsole"), parent);
    auto *column = new QVBoxLayout(console);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);

    auto *head = new QHBoxLayout;
    head->addWidget(kit::plainLabel(QStringLiteral("Filter and Query Console"),
                                    AppText::headlineMd().withRole(ThemeRole::OnSurface).withSize(16), console),
                    1);
    auto *reset = new QPushButton(QStringLiteral("Reset Filters"), console);
    reset->setProperty("lvVariant", QStringLiteral("text"));
    reset->setAccessibleName(reset->text());
    connect(reset, &QPushButton::clicked, this, &AdminStudentsScreen::resetFilters);
    head->addWidget(reset);
    column->addLayout(head);

    // Nine fields share a line: tighter padding leaves the choices readable.
    console->setStyleSheet(QStringLiteral("QComboBox { padding-left: 12px; padding-right: 28px; }"
                                          "QComboBox::drop-down { width: 28px; }"
                                          "QLineEdit { padding-left: 12px; padding-right: 12px; }"));
    auto *grid = new QWidget(console);
    // The function picks the number of columns from the width: four from 600 on, two below that.
    auto *layout = new ResponsiveGridLayout(
        ResponsiveGridLayout::Mode::NaturalHeight, [](int width) { return width >= 600 ? 4 : 2; }, 10, grid);
    layout->setContentsMargins(0, 0, 0, 0);

    search_ = kit::lineEdit(QStringLiteral("Search Students"), kit::limits::search, grid);
    search_->setPlaceholderText(QStringLiteral("Search by name, ID..."));
    QAction *glass = search_->addAction(QIcon(), QLineEdit::LeadingPosition);
    AppTheme::follow(search_, [this, glass] {
        glass->setIcon(QIcon(tintedPixmap(students_icons::search(), 18, AppTheme::color(ThemeRole::OnSurfaceVariant),
                                          search_->devicePixelRatioF())));
    });
    // Runs on every change of the text and, unlike the choice boxes, does not look at syncing_:
    // clearing the field from code refreshes too, which resetFilters() takes into account.
    connect(search_, &QLineEdit::textChanged, this, [this](const QString &text) {
        filters_.search = text;
        refresh();
    });
    layout->addWidget(kit::labelled(QStringLiteral("Search Students"), search_, grid));

    category_ = kit::comboBox(QStringLiteral("Academic Category"), grid);
    category_->addItem(QStringLiteral("All Categories"));
    for (const sd::Level &level : sd::levels())
        category_->addItem(level.label, level.key);
    // Connected after the items are added, because the first item added to an empty box already
    // changes its current index.
    connect(category_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (syncing_)
            return;
        const QVariant key = category_->itemData(index);
        // "All Categories" was added without data, so its itemData is invalid and becomes an empty
        // optional, which stands for no filter. The class, gender, year and page size boxes use
        // the same rule.
        filters_.category = key.isValid() ? std::optional<QString>(key.toString()) : std::nullopt;
        // A class of another level could never match.
        filters_.className.reset();
        // Comes after both assignments, since it lists the classes of filters_.category and
        // selects filters_.className.
        fillClassChoices();
        refresh();
    });
    layout->addWidget(kit::labelled(QStringLiteral("Academic Category"), category_, grid));

    class_ = kit::comboBox(QStringLiteral("Class Level"), grid);
    // Connected while the box is still empty; the filling done by fillClassChoices() is kept from
    // this handler by syncing_.
    connect(class_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (syncing_)
            return;
        const QVariant name = class_->itemData(index);
        filters_.className = name.isValid() ? std::optional<QString>(name.toString()) : std::nullopt;
        refresh();
    });
    layout->addWidget(kit::labelled(QStringLiteral("Class Level"), class_, grid));

    gender_ = kit::comboBox(QStringLiteral("Gender"), grid);
    gender_->addItem(QStringLiteral("All Genders"));
    gender_->addItem(QStringLiteral("Male"), QStringLiteral("male"));
    gender_->addItem(QStringLiteral("Female"), QStringLiteral("female"));
    connect(gender_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (syncing_)
            return;
        const QVariant value = gender_->itemData(index);
        filters_.gender = value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
        refresh();
    });
    layout->addWidget(kit::labelled(QStringLiteral("Gender"), gender_, grid));

    auto *ages = new QWidget(grid);
    auto *agesRow = new QHBoxLayout(ages);
    agesRow->setContentsMargins(0, 0, 0, 0);
    agesRow->setSpacing(8);
    minAge_ = kit::lineEdit(QStringLiteral("Minimum age"), kit::limits::age, ages);
    maxAge_ = kit::lineEdit(QStringLiteral("Maximum age"), kit::limits::age, ages);
    for (QLineEdit *edit : {minAge_, maxAge_}) {
        edit->setValidator(new QIntValidator(0, 999, edit));
        edit->setMinimumWidth(0);
        agesRow->addWidget(edit, 1);
        // Both fields share this handler and either change reads both. With "6" in the first and
        // nothing in the second, minAge is 6 and maxAge has no value.
        connect(edit, &QLineEdit::textChanged, this, [this] {
            filters_.minAge = wholeNumber(minAge_->text());
            filters_.maxAge = wholeNumber(maxAge_->text());
            refresh();
        });
    }
    minAge_->setPlaceholderText(QStringLiteral("Min"));
    maxAge_->setPlaceholderText(QStringLiteral("Max"));
    layout->addWidget(kit::labelled(QStringLiteral("Age Bracket (Years)"), ages, grid));

    year_ = kit::comboBox(QStringLiteral("Year Admitted"), grid);
    connect(year_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (syncing_)
            return;
        const QVariant value = year_->itemData(index);
        filters_.yearAdmitted = value.isValid() ? std::optional<QString>(value.toString()) : std::nullopt;
        refresh();
    });
    layout->addWidget(kit::labelled(QStringLiteral("Year Admitted"), year_, grid));

    status_ = kit::comboBox(QStringLiteral("Status"), grid);
    // Here the "All" item carries a value of its own, so filters_.status is set from a string for
    // every choice and needs no optional.
    status_->addItem(QStringLiteral("All Statuses"), sd::status::all);
    status_->addItem(QStringLiteral("Active"), sd::status::active);
    status_->addItem(QStringLiteral("Inactive"), sd::status::inactive);
    connect(status_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (syncing_)
            return;
        filters_.status = status_->itemData(index).toString();
        refresh();
    });
    layout->addWidget(kit::labelled(QStringLiteral("Status"), status_, grid));

    auto *sortBox = new QWidget(grid);
    auto *sortRow = new QHBoxLayout(sortBox);
    sortRow->setContentsMargins(0, 0, 0, 0);
    sortRow->setSpacing(6);
    sortKey_ = kit::comboBox(QStringLiteral("Sorted By"), sortBox);
    sortKey_->addItem(QStringLiteral("Name"), sd::sort::name);
    sortKey_->addItem(QStringLiteral("Student ID"), sd::sort::admissionNumber);
    sortKey_->addItem(QStringLiteral("Admission Date"), sd::sort::admissionDate);
    connect(sortKey_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (syncing_)
            return;
        filters_.sortKey = sortKey_->itemData(index).toString();
        refresh();
    });
    sortRow->addWidget(sortKey_, 1);
    direction_ = new QToolButton(sortBox);
    direction_->setObjectName(QStringLiteral("sortDirection"));
    direction_->setFixedSize(40, 46);
    direction_->setCursor(Qt::PointingHandCursor);
    direction_->setAutoRaise(true);
    direction_->setIconSize(QSize(20, 20));
    // The arrow is tinted with a theme colour, so a change of theme has to draw it again, as a
    // change of direction does.
    AppTheme::follow(direction_, [this] { showDirection(); });
    connect(direction_, &QToolButton::clicked, this, [this] {
        filters_.ascending = !filters_.ascending;
        showDirection();
        refresh();
    });
    sortRow->addWidget(direction_);
    layout->addWidget(kit::labelled(QStringLiteral("Sorted By"), sortBox, grid));

    pageSize_ = kit::comboBox(QStringLiteral("Results per Page"), grid);
    pageSize_->addItem(QStringLiteral("All"));
    for (const int size : {10, 25, 50, 100})
        pageSize_->addItem(QString::number(size), size);
    // Index 2 is 25, after "All" and 10. The handler is connected only afterwards, so
    // filters_.pageSize is not written here: the value sd::Filters starts with has to agree with
    // this index, and with the one in resetFilters().
    pageSize_->setCurrentIndex(2);
    connect(pageSize_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (syncing_)
            return;
        const QVariant size = pageSize_->itemData(index);
        filters_.pageSize = size.isValid() ? std::optional<int>(size.toInt()) : std::nullopt;
        refresh();
    });
    layout->addWidget(kit::labelled(QStringLiteral("Results per Page"), pageSize_, grid));

    // The class and year boxes are still empty until here. When showStudents() has to finish the
    // body itself, entries_ is already the new list and the years come from it.
    fillClassChoices();
    fillYearChoices();
    column->addWidget(grid);
    return console;
}

// Builds the card with the title line, the two buttons and the table. It makes showing_,
// listPages_ and table_, which refresh() uses without testing them.
QWidget *AdminStudentsScreen::buildDirectoryCard(QWidget *parent)
{
    QFrame *box = card(QStringLiteral("directoryCard"), parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 14, 0, 8);
    column->setSpacing(10);

    auto *head = new QHBoxLayout;
    head->setContentsMargins(16, 0, 16, 0);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(kit::plainLabel(QStringLiteral("Directory List"),
                                      AppText::headlineMd().withRole(ThemeRole::OnSurface).withSize(16), box));
    showing_ = kit::plainLabel(QString(), AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), box);
    showing_->setObjectName(QStringLiteral("showing"));
    titles->addWidget(showing_);
    head->addLayout(titles, 1);
    auto *import = new QPushButton(QStringLiteral("Import"), box);
    import->setObjectName(QStringLiteral("importButton"));
    import->setProperty("lvVariant", QStringLiteral("outlined"));
    import->setAccessibleName(import->text());
    AppTheme::follow(import, [import] {
        import->setIcon(QIcon(tintedPixmap(students_icons::upload(), 18, AppTheme::color(ThemeRole::Primary),
                                           import->devicePixelRatioF())));
    });
    // The portal connects this to the bulk import sheet.
    connect(import, &QPushButton::clicked, this, [this] { emit importRequested(schoolId_); });
    head->addWidget(import, 0, Qt::AlignTop);
    // The accounts the school made whose owners have no password yet, with the
    // links to hand over where no mail reaches them.
    auto *letters = new QPushButton(QStringLiteral("Set-Password Links"), box);
    letters->setObjectName(QStringLiteral("accountLettersButton"));
    letters->setProperty("lvVariant", QStringLiteral("outlined"));
    letters->setAccessibleName(letters->text());
    // The navigator and the school are looked up at the click, not when the button is made, so the
    // page opens for the school followed at that moment. Without a navigator the click does
    // nothing.
    connect(letters, &QPushButton::clicked, this, [this] {
        if (PageNavigator *navigator = PageNavigator::of(this))
            navigator->push(
                new NavShellPage(new AccountLettersPage(ProviderContainer::current().schoolSettings(), schoolId_)));
    });
    head->addWidget(letters, 0, Qt::AlignTop);
    column->addLayout(head);

    // Index 0 is the table and index 1 the message for no matches; refresh() switches between them
    // by number.
    listPages_ = new QStackedWidget(box);
    table_ = new StudentTable(listPages_);
    connect(table_, &StudentTable::openRequested, this,
            [this](const FirestoreDoc &student) { openStudentSheet(student); });
    listPages_->addWidget(table_);
    auto *none = iconMessage(students_icons::searchOff(), QStringLiteral("No students match the current filters."),
                             QStringLiteral("noMatches"), listPages_);
    none->setMinimumHeight(180);
    listPages_->addWidget(none);
    column->addWidget(listPages_);
    return box;
}

// Read from the visible page, so there is no second record of the state that could disagree with
// what is on screen.
AdminStudentsScreen::State AdminStudentsScreen::state() const
{
    switch (pages_->currentIndex()) {
    case NoSchoolPage: return State::NoSchool;
    case LoadingPage: return State::Loading;
    default: return State::Directory;
    }
}

// Gives the rows as the table has them, in sorted order and cut to the page size: with 40 matches
// and 25 per page it returns 25. table_ exists only once the directory card has been built.
QList<FirestoreDoc> AdminStudentsScreen::listedStudents() const
{
    QList<FirestoreDoc> docs;
    const StudentTableModel *model = table_->studentModel();
    for (int row = 0; row < model->rowCount(); ++row)
        docs.append(model->entryAt(row).doc);
    return docs;
}

// Moves the screen to the school of the current profile; a missing profile and a profile without a
// school both count as an empty id. It is called for every change of profile, so it must do
// nothing when the school is the same, or each such change would drop the list and load it again.
void AdminStudentsScreen::follow()
{
    const auto profile = shell::currentProfile();
    const QString schoolId = profile ? profile->schoolId.value_or(QString()) : QString();
    // following_ lets the first call through even when the id is empty, as schoolId_ is at the
    // start; otherwise the page for no school would not be chosen.
    if (following_ && schoolId == schoolId_)
        return;
    following_ = true;
    schoolId_ = schoolId;
    listener_ = {};
    // With loaded_ false the next list cannot be taken as a change in place, so it goes through
    // the worker and showStudents(), which counts and filters from nothing.
    loaded_ = false;
    // A worker still busy for the previous school now finds another generation and drops its
    // result. It then leaves preparing_ alone too, which is why that is cleared here.
    ++generation_;
    preparing_ = false;
    // A new list is made and the old one is not cleared, because the table may still be reading
    // that one through its shared pointer.
    entries_ = std::make_shared<QList<sd::Entry>>();
    addButton_->setVisible(!schoolId_.isEmpty());
    placeAddButton();
    if (schoolId_.isEmpty()) {
        pages_->setCurrentIndex(NoSchoolPage);
        return;
    }
    pages_->setCurrentIndex(LoadingPage);
    listener_ = students_.studentsAll(
        schoolId_, this, [this](const QList<FirestoreDoc> &docs) { takeStudents(docs); },
        // A failing query leaves the progress indicator; nothing is shown.
        [](const Error &) {});
}

// Receives the full list each time. The quick way below is open only when ids and order are
// unchanged; an added, removed or moved student takes the worker's way.
void AdminStudentsScreen::takeStudents(const QList<FirestoreDoc> &docs)
{
    // A change to one student comes as the whole list again. When every
    // student kept its place, only the changed entries are prepared, placed
    // and counted again, written where they stand in the list the table
    // shares, and only their rows are redrawn.
    QList<sd::Entry> &entries = *entries_;
    // While a worker is preparing, entries_ is older than the list on its way. A change written
    // into it would be overwritten by that result, so the list goes to a newer worker run instead.
    bool samePlaces = loaded_ && !preparing_ && docs.size() == entries.size();
    for (qsizetype i = 0; samePlaces && i < docs.size(); ++i)
        samePlaces = entries.at(i).doc.id() == docs.at(i).id();
    if (samePlaces) {
        Replaced replaced;
        bool yearsMoved = false;
        for (qsizetype i = 0; i < docs.size(); ++i) {
            if (entries.at(i).doc.data() == docs.at(i).data())
                continue;
            replaced.positions.append(i);
            // Puts the new entry in place and keeps the old one: recount() needs what the student
            // counted as before in order to correct the counters. positions and before run in
            // parallel, one item each per change.
            replaced.before.append(std::exchange(entries[i], sd::makeEntry(docs.at(i))));
            const sd::Entry &was = replaced.before.last();
            const sd::Entry &now = entries.at(i);
            // The year choices depend only on the admission dates, so a change to a name or a
            // status does not have them gathered again.
            yearsMoved = yearsMoved || bool(was.admitted) != bool(now.admitted) || was.admittedYear != now.admittedYear;
        }
        // Also reached when an empty list follows an empty one, or when nothing differs in the
        // records: nothing is redrawn.
        if (replaced.positions.isEmpty())
            return;
        if (yearsMoved)
            fillYearChoices();
        refresh(replaced);
        return;
    }

    // Otherwise the entries are prepared on a worker (the first list brings
    // every student of the school), keeping those of unchanged records. The
    // worker reads its own copy of the kept list, which the UI thread may go
    // on changing.
    const quint64 generation = ++generation_;
    // Stays true until the newest run delivers or another school is followed, so lists that arrive
    // meanwhile start a run of their own.
    preparing_ = true;
    runInPool([kept = QList<sd::Entry>(entries), docs] {
        // Looks entries up by id, because a student may stand at another position in the new list.
        QHash<QString, qsizetype> previous;
        previous.reserve(kept.size());
        for (qsizetype i = 0; i < kept.size(); ++i)
            previous.insert(kept.at(i).doc.id(), i);
        auto next = std::make_shared<QList<sd::Entry>>();
        next->reserve(docs.size());
        for (const FirestoreDoc &doc : docs) {
            const auto at = previous.constFind(doc.id());
            // An entry is reused only if its record is equal, so with 500 known students and one
            // added, makeEntry() runs once and 500 entries are copied.
            if (at != previous.cend() && kept.at(*at).doc.data() == doc.data())
                next->append(kept.at(*at));
            else
                next->append(sd::makeEntry(doc));
        }
        return next;
    }).then(this, [this, generation](std::shared_ptr<QList<sd::Entry>> next) {
        // A newer list is on its way, or another school is followed now.
        if (generation != generation_)
            return;
        // Only the newest run gets this far. If run 6 starts while 5 is working, 5 returns above
        // with the flag still set, and 6 clears it.
        preparing_ = false;
        showStudents(std::move(next));
    });
}

// The order matters: the entries are set before the body is finished, as the console reads the
// years from them; the body is finished before refresh(), which writes into its labels and table;
// and the page is turned last, so the loading ring stays until the table is filled.
void AdminStudentsScreen::showStudents(std::shared_ptr<QList<sd::Entry>> entries)
{
    // A new list, so the table keeps reading the old one until it is handed this.
    entries_ = std::move(entries);
    loaded_ = true;
    finishBody();
    fillYearChoices();
    refresh();
    pages_->setCurrentIndex(DirectoryPage);
}

// Does one step and counts it. The slices and finishBody() share bodyStepsDone_, so neither builds
// a part that the other has made. kBodySteps has to cover the three parts and the handing over of
// body_, or the scroll area would stay empty.
void AdminStudentsScreen::buildNextPart()
{
    auto *column = static_cast<QVBoxLayout *>(body_->layout());
    switch (bodyStepsDone_++) {
    case 0: column->insertWidget(0, buildCounters(body_)); break;
    case 1: column->insertWidget(1, buildConsole(body_)); break;
    case 2: column->insertWidget(2, buildDirectoryCard(body_)); break;
    default: scroll_->setWidget(body_); break;
    }
}

// Completes the body at once if steps are left, and returns directly if not, so it may be called
// before any use of the body's widgets.
void AdminStudentsScreen::finishBody()
{
    if (bodyStepsDone_ == kBodySteps)
        return;
    // Wanted before it was ready (the students came first): finished now.
    fillInSlices(body_, 0, {});
    // Goes on from where the slices stopped: with one step done, it adds the console and the card
    // and then hands body_ to the scroll area.
    while (bodyStepsDone_ < kBodySteps)
        buildNextPart();
}

// Brings the counters, the text and the table in line with entries_ and filters_. Handlers call it
// without an argument after a change of filter; takeStudents() passes the replaced entries so that
// the previous result can be corrected instead of computed anew.
void AdminStudentsScreen::refresh(const std::optional<Replaced> &replaced)
{
    const QDate today = clock().today();
    // The previous result can be corrected only within the same day. Filtering takes the date into
    // account, so on a new day students whose records did not change may have to be placed and
    // counted again as well.
    if (replaced && today == shownOn_) {
        shown_ = sd::refilterChanged(*entries_, shown_, replaced->positions, filters_, today);
        counters_ = sd::recount(counters_, replaced->before, *entries_, replaced->positions, filters_, today);
    } else {
        shown_ = sd::filterAndSort(*entries_, filters_, today);
        // Follows the filtering, because it counts with the new shown_.
        counters_ = sd::countersOf(*entries_, shown_);
    }
    shownOn_ = today;
    const sd::Counters &counters = counters_;
    // Same order as the labels in buildCounters().
    const int values[] = {counters.total, counters.preSchool, counters.primary, counters.jhs, counters.active};
    const QString suffixes[] = {QStringLiteral("Students"), sd::shareText(counters.preSchool, counters.total),
                                sd::shareText(counters.primary, counters.total),
                                sd::shareText(counters.jhs, counters.total), QStringLiteral("Active now")};
    for (int i = 0; i < 5; ++i) {
        counterValues_[i]->setText(QString::number(values[i]));
        counterValues_[i]->setAccessibleDescription(counterValues_[i]->text() + QLatin1Char(' ') + suffixes[i]);
        counterSuffixes_[i]->setText(suffixes[i]);
    }
    // Counts all matches, not the rows of the page: with 40 of 120 matching and 25 per page the
    // text says 40 of 120 while the table holds 25 rows.
    showing_->setText(QStringLiteral("Showing %1 of %2 recorded students").arg(shown_.size()).arg(entries_->size()));

    // Cut in a copy, since shown_ has to keep every match for the next correction by
    // refilterChanged(). Without a page size all of them are shown.
    QList<qsizetype> page = shown_;
    if (filters_.pageSize && page.size() > *filters_.pageSize)
        page.resize(*filters_.pageSize);
    table_->setRows(entries_, page);
    // Rows that stayed where they were but show a replaced student.
    if (replaced)
        table_->studentModel()->entriesChanged(replaced->positions);
    listPages_->setCurrentIndex(shown_.isEmpty() ? 1 : 0);
}

// Only when the direction or the theme changes: a new arrow, tinted and set,
// repaints its button, which a change of the list alone does not need.
void AdminStudentsScreen::showDirection()
{
    const QString way = filters_.ascending ? QStringLiteral("Ascending") : QStringLiteral("Descending");
    direction_->setToolTip(QStringLiteral("Sort direction: ") + way);
    direction_->setAccessibleName(QStringLiteral("Sort direction"));
    direction_->setAccessibleDescription(way);
    const QIcon arrow = filters_.ascending ? students_icons::arrowUp() : students_icons::arrowDown();
    direction_->setIcon(QIcon(tintedPixmap(arrow, 20, AppTheme::color(ThemeRole::Primary), devicePixelRatioF())));
}

// Rebuilds the box from filters_.category and selects filters_.className again. clear() and
// addItem() change the current index, and without syncing_ the handler would take those steps for
// a choice and overwrite the filter.
void AdminStudentsScreen::fillClassChoices()
{
    // The former value is kept and put back, so a call made while syncing_ is already true does
    // not end the caller's own guard.
    const bool wasSyncing = std::exchange(syncing_, true);
    class_->clear();
    class_->addItem(QStringLiteral("All Classes"));
    for (const QString &name : sd::classesFor(filters_.category))
        class_->addItem(name, name);
    const int index = filters_.className ? class_->findData(*filters_.className) : 0;
    // findData gives -1 for a class that is not in the list; that becomes 0, "All Classes",
    // because an index of -1 would leave the box blank.
    class_->setCurrentIndex(std::max(index, 0));
    syncing_ = wasSyncing;
}

void AdminStudentsScreen::fillYearChoices()
{
    const QStringList years = sd::yearChoices(*entries_);
    // The count is tested too because years_ starts empty: with no years yet the lists are equal,
    // but the box still needs its "All Years" item. Otherwise equal years leave the box untouched.
    if (years == years_ && year_->count() > 0)
        return;
    years_ = years;
    const bool wasSyncing = std::exchange(syncing_, true);
    year_->clear();
    year_->addItem(QStringLiteral("All Years"));
    for (const QString &year : years)
        year_->addItem(year, year);
    // A chosen year stays chosen even when no student holds it any more.
    if (filters_.yearAdmitted && year_->findData(*filters_.yearAdmitted) < 0)
        year_->addItem(*filters_.yearAdmitted, *filters_.yearAdmitted);
    // The lookup cannot fail here, as a chosen year that was missing has just been appended.
    year_->setCurrentIndex(filters_.yearAdmitted ? year_->findData(*filters_.yearAdmitted) : 0);
    syncing_ = wasSyncing;
}

// Puts the fields and filters_ back to their start. The body is finished first because every field
// touched below must exist.
void AdminStudentsScreen::resetFilters()
{
    finishBody();
    {
        // Silences the choice boxes only. Clearing a text field that was not empty still runs its
        // handler and a refresh with the other filters unchanged, so the full refresh at the end
        // is what gives the final list.
        const bool wasSyncing = std::exchange(syncing_, true);
        // Text fields first: their change handlers read the settings below.
        search_->clear();
        minAge_->clear();
        maxAge_->clear();
        filters_ = sd::Filters{};
        category_->setCurrentIndex(0);
        gender_->setCurrentIndex(0);
        status_->setCurrentIndex(0);
        sortKey_->setCurrentIndex(0);
        pageSize_->setCurrentIndex(2);
        syncing_ = wasSyncing;
    }
    // The former category may have left only its own classes in the box; with no category set it
    // is filled with the choices for all.
    fillClassChoices();
    // If the entries hold any year, the emptied years_ now differs from it, so the box is rebuilt
    // and its selection follows the new filters.
    years_.clear();
    fillYearChoices();
    refresh();
}

// Opens the sheet for the given student, or for a new one when there is none. Without a school
// there is nowhere to add to, and a second click while a sheet is open is ignored; a sheet that is
// already closing does not block the next.
void AdminStudentsScreen::openStudentSheet(const std::optional<FirestoreDoc> &student)
{
    if (schoolId_.isEmpty() || (sheet_ && !sheet_->isClosing()))
        return;
    auto *content = new StudentDetailSheet(students_, schoolId_, student);
    BottomSheet::Options options;
    options.initialHeightFraction = 0.92;
    options.minHeightFraction = 0.5;
    options.maxHeightFraction = 0.95;
    options.scrollable = false;
    options.maxWidth = 860;
    sheet_ = BottomSheet::open(this, content, options);
    // The lambda holds the pointer to this very sheet, as sheet_ may refer to a later one by then.
    // The sheet is also the connection's context, so the connection ends with it and the pointer
    // is not used after its deletion.
    connect(content->profileTab(), &StudentProfileTab::studentAdded, sheet_,
            [sheet = sheet_.data()] { sheet->setOutcome(QStringLiteral("Student added.")); });
    connect(content, &StudentDetailSheet::closeRequested, sheet_, &BottomSheet::dismiss);
}

// The add button is in no layout, so it must be moved at each change of size to stay in its
// corner.
void AdminStudentsScreen::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeAddButton();
}

// Keeps the button 20 from the right and bottom edges: in a screen of 1000 by 700 the 56 pixel
// button goes to 924, 624. It takes up 76 at the foot, which the body's bottom margin of 88 leaves
// free below the last card.
void AdminStudentsScreen::placeAddButton()
{
    addButton_->move(width() - addButton_->width() - 20, height() - addButton_->height() - 20);
}

}  // namespace lorvane
