/*
 * Shows the signed-in teacher's classes as cards that follow the student records. A profile change
 * runs rebuild, which starts listening to the teacher's profile once the session is ready. Each
 * answer from that listener runs showBody, which replaces the body with an empty-state message or
 * with one ClassCard per class. Every card has its own student listener, and its latest list is
 * what the roster sheet opens with.
 */
#include "lib/screens/teacher/pages/teacher_classes_screen.h"

#include "lib/screens/shared/finance_icons.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/screens/teacher/pages/roster_sheet.h"
#include "lib/services/students_service.h"
#include "lib/services/teacher_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "records/school_records.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;
using namespace lorvane::teacher;

namespace {

// The radius is half of the 8 pixel size, which makes the dot round. The text must stay the only
// QLabel in the box, because ClassCard::show finds it by type alone; the dot is a plain QFrame and
// does not match.
QWidget *genderDot(const QColor &colour, const QString &text, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *dot = new QFrame(box);
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 4px;").arg(colour.name()));
    row->addWidget(dot);
    row->addWidget(textLabel(text, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), box));
    return box;
}

// One assigned class, following its active students.
class ClassCard : public QFrame {
public:
    ClassCard(StudentsService &students, const QString &schoolId, const QString &className, QWidget *parent)
        : QFrame(parent), className_(className)
    {
        setObjectName(QStringLiteral("classCard"));
        setProperty("lvCard", true);
        setAccessibleName(className);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(14);
        row->addWidget(screen_kit::iconLabel(ShellIcons::classBook(), 28,
                                            [] { return AppTheme::color(ThemeRole::Primary); }, this),
                       0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(4);
        texts->addWidget(textLabel(className, AppText::bodyLg().withWeight(QFont::Bold), this, true));
        enrolled_ = textLabel(QString(), AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), this);
        enrolled_->setObjectName(QStringLiteral("enrolled"));
        texts->addWidget(enrolled_);
        genders_ = new QWidget(this);
        genders_->setObjectName(QStringLiteral("genders"));
        auto *genderRow = new QHBoxLayout(genders_);
        genderRow->setContentsMargins(0, 0, 0, 0);
        genderRow->setSpacing(16);
        boys_ = genderDot(AppColors::blue(), QString(), genders_);
        girls_ = genderDot(AppColors::orange(), QString(), genders_);
        genderRow->addWidget(boys_);
        genderRow->addWidget(girls_);
        genderRow->addStretch(1);
        texts->addWidget(genders_);
        row->addLayout(texts, 1);
        auto *roster = new QPushButton(QStringLiteral("Roster"), this);
        roster->setObjectName(QStringLiteral("rosterButton"));
        roster->setAccessibleName(QStringLiteral("Roster of ") + className);
        roster->setProperty("lvVariant", QStringLiteral("outlined"));
        // The list is read at the click and not when the card is built, so the roster opens with
        // the students last delivered.
        connect(roster, &QPushButton::clicked, this, [this] { RosterSheet::open(this, className_, students_); });
        row->addWidget(roster, 0, Qt::AlignVCenter);
        // Gives the card its "0 students enrolled" state before the first answer. It needs the
        // labels and dots made above, and so does any answer to the subscription below, so both
        // come last.
        show(QList<FirestoreDoc>());
        sub_ = students.students(
            schoolId, this, [this](const QList<FirestoreDoc> &docs) { show(docs); },
            [this](const Error &) { show({}); }, className);
    }

private:
    // Stores the list and redraws the counts from it. The name hides QWidget::show inside this
    // class, so making the widget visible from here needs the qualified name.
    void show(const QList<FirestoreDoc> &students)
    {
        students_ = students;
        enrolled_->setText(QStringLiteral("%1 students enrolled").arg(students.size()));
        int boys = 0;
        int girls = 0;
        for (const FirestoreDoc &s : students) {
            // Case does not matter, so "Male" and "male" both count. Any other or missing gender
            // counts only in the total: ten students with five boys and four girls show 10, 5 and
            // 4.
            const QString gender = s.strOr(f::gender).toLower();
            if (gender == QLatin1String("male"))
                ++boys;
            else if (gender == QLatin1String("female"))
                ++girls;
        }
        genders_->setVisible(!students.isEmpty());
        boys_->findChild<QLabel *>()->setText(QStringLiteral("%1 boys").arg(boys));
        girls_->findChild<QLabel *>()->setText(QStringLiteral("%1 girls").arg(girls));
    }

    QString className_;
    QList<FirestoreDoc> students_;
    QLabel *enrolled_;
    QWidget *genders_;
    QWidget *boys_;
    QWidget *girls_;
    // Keeps the registration for as long as the card exists. As the last member it is destroyed
    // first, before the list that the callback writes to.
    cloud::ListenerRegistration sub_;
};

}  // namespace

TeacherClassesScreen::TeacherClassesScreen(StudentsService &students, QWidget *parent)
    : QWidget(parent), students_(students), body_(this)
{
    setObjectName(QStringLiteral("TeacherClassesScreen"));
    TopBar::Options options;
    options.subtitle = QStringLiteral("View and manage the classes you teach");
    options.onBell = [this] { NotificationsScreen::push(this); };
    topBar_ = new TopBar(QStringLiteral("My Classes"), options, this);
    body_.layout()->addWidget(topBar_);
    // Later changes of the profile come in through this callback; the direct call after it draws
    // the first state.
    shell::onProfileChanged(this, [this] { rebuild(); });
    rebuild();
}

void TeacherClassesScreen::rebuild()
{
    const Session session = currentSession();
    // Nothing is torn down unless the body needs redrawing for this session, so a notice that
    // changes nothing here keeps the running subscription and the cards.
    if (!body_.redrawFor(session))
        return;
    session_ = session;
    // The registration and the profile belong to the earlier session, so both are dropped before
    // anything is built for the new one, including when that one is not ready.
    profileSub_.reset();
    profile_.reset();
    if (!session_.ready()) {
        body_.replace(waitingView(this));
        return;
    }
    body_.replace(waitingView(this));
    profileSub_ = TeacherDataService::teacherProfile(
        session_.schoolId, session_.uid, this,
        [this](const std::optional<FirestoreDoc> &profile) {
            profile_ = profile;
            showBody();
        },
        [this](const Error &) {
            // profile_ has two levels: empty outside means no answer yet, empty inside means an
            // answer without a profile. A failure is stored as the second kind. Assigning a plain
            // nullopt would set it back to the first.
            profile_ = std::optional<FirestoreDoc>();
            showBody();
        });
}

// Runs on each profile answer and builds the whole body anew, so the cards and their student
// listeners are replaced too, even if only the subjects changed.
void TeacherClassesScreen::showBody()
{
    // Folds both levels into one, so "no answer" and "no profile" look the same from here on.
    const std::optional<FirestoreDoc> profile = profile_.value_or(std::nullopt);
    const QStringList classes = textEntries(profile, f::assignedClasses);
    if (classes.isEmpty()) {
        auto *empty = new EmptyStateWidget(ShellIcons::classBook(), QStringLiteral("No Classes Assigned"),
                                           QStringLiteral("Your school administrator has not yet assigned classes "
                                                          "to your profile."),
                                           this);
        empty->setObjectName(QStringLiteral("noClasses"));
        body_.replace(empty);
        return;
    }
    QVBoxLayout *column = nullptr;
    QScrollArea *area = scrollingColumn(this, &column);
    QWidget *content = area->widget();

    auto *header = new QWidget(content);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    // One class reads "1 Class Assigned", three read "3 Classes Assigned".
    auto *count = textLabel(QStringLiteral("%1 %2 Assigned")
                                .arg(classes.size())
                                .arg(classes.size() == 1 ? QStringLiteral("Class") : QStringLiteral("Classes")),
                            AppText::bodyLg().withWeight(QFont::Bold), header);
    count->setObjectName(QStringLiteral("classCount"));
    headerRow->addWidget(count, 0, Qt::AlignTop);
    auto *pills = new QWidget(header);
    pills->setObjectName(QStringLiteral("subjectPills"));
    auto *flow = new FlowLayout(6, 6, pills);
    for (const QString &subject : textEntries(profile, f::teachingSubjects))
        flow->addWidget(pill(subject, AppColors::brown(), pills));
    headerRow->addWidget(pills, 1);
    column->addWidget(header);

    // Cards follow the order of the profile's list, and four classes mean four student listeners.
    for (const QString &className : classes)
        column->addWidget(new ClassCard(students_, session_.schoolId, className, content));
    column->addStretch(1);
    // The area goes in only when it is complete, so the previous view stays in place until then.
    body_.replace(area);
}

}  // namespace lorvane
