/*
 * Shows a class's students as a list in a bottom sheet and prints them on request. The constructor
 * builds one row per student from its own copy of the list, or a single message when there are
 * none. A click on the print button runs printRoster, which hands the print service a function
 * that makes the PDF through rosterPdf. setPrinting is the one place that changes the printing
 * state, so flag, button and spinner move together.
 */
#include "lib/screens/teacher/pages/roster_sheet.h"

#include "lib/screens/shared/finance_icons.h"
#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/teacher/pages/roster_document.h"
#include "lib/screens/teacher/pages/teacher_pages_kit.h"
#include "lib/utils/names.h"
#include "lib/widgets/bottom_sheet.h"
#include "platform/core/clock.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace lorvane::teacher {

namespace f = records::field;

namespace {

QWidget *studentRow(const FirestoreDoc &s, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("rosterRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    line->setSpacing(12);
    const QString name = fmtName(s.strOr(f::firstName), s.strOr(f::lastName), s.strOr(f::otherNames));
    // The avatar shows the first letter of the formatted name, so its letter follows whatever
    // order fmtName gives. A student whose name comes out empty gets "?" instead of a blank
    // circle.
    auto *avatar = textLabel(name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper(),
                             AppText::bodyLg().withWeight(QFont::Bold).withRole(ThemeRole::Primary), row);
    avatar->setObjectName(QStringLiteral("rosterAvatar"));
    avatar->setFixedSize(36, 36);
    avatar->setAlignment(Qt::AlignCenter);
    // The radius is half of the fixed 36 pixel size, which makes the square label a circle. Change
    // both together.
    avatar->setStyleSheet(QStringLiteral("background: rgba(59, 130, 246, 40); border-radius: 18px;"));
    line->addWidget(avatar);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(textLabel(name, AppText::bodyLg().withWeight(QFont::DemiBold), row));
    // The gender always has a text, if only the dash, so the line is never blank. An admission
    // number of 12 after "male" gives "Male · Adm: 12", and without a number the separator is left
    // out too.
    QString detail = genderText(s);
    const QString admission = s.strOr(f::admissionNumber);
    if (!admission.isEmpty())
        detail += QStringLiteral(" · Adm: ") + admission;
    auto *sub = textLabel(detail, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), row);
    sub->setObjectName(QStringLiteral("rosterDetail"));
    texts->addWidget(sub);
    line->addLayout(texts, 1);
    return row;
}

}  // namespace

RosterSheet::RosterSheet(const QString &className, const QList<FirestoreDoc> &students, QWidget *parent)
    : QWidget(parent), className_(className), students_(students)
{
    setObjectName(QStringLiteral("RosterSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(4);

    auto *header = new QHBoxLayout;
    auto *title = textLabel(className + QStringLiteral(" Roster"), AppText::headlineMd(), this, true);
    title->setObjectName(QStringLiteral("rosterTitle"));
    header->addWidget(title, 1);
    spinner_ = new LoadingRing(18, this);
    spinner_->hide();
    header->addWidget(spinner_);
    print_ = new QPushButton(QStringLiteral("Print List"), this);
    print_->setObjectName(QStringLiteral("printList"));
    print_->setProperty("lvVariant", QStringLiteral("text"));
    print_->setAccessibleName(QStringLiteral("Print List"));
    finance::icons::setTintedIcon(print_, teacher_icons::print(), 18);
    connect(print_, &QPushButton::clicked, this, &RosterSheet::printRoster);
    header->addWidget(print_);
    column->addLayout(header);

    if (students_.isEmpty()) {
        auto *empty = textLabel(QStringLiteral("No active students in %1.").arg(className), AppText::bodyMd()
                                    .withRole(ThemeRole::OnSurfaceVariant), this, true);
        empty->setObjectName(QStringLiteral("rosterEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        column->addSpacing(24);
        column->addWidget(empty);
    } else {
        for (int i = 0; i < students_.size(); ++i) {
            // Rules go between rows, not around them: three students get two rules.
            if (i > 0) {
                auto *rule = thinRule(this);
                rule->setObjectName(QStringLiteral("rosterRule"));
                column->addWidget(rule);
            }
            column->addWidget(studentRow(students_.at(i), this));
        }
    }
    column->addStretch(1);
    // Has to come after the spinner and button exist, since it uses both. It also leaves the
    // button disabled when the class has no students.
    setPrinting(false);
}

RosterSheet *RosterSheet::open(QWidget *anchor, const QString &className, const QList<FirestoreDoc> &students)
{
    auto *sheet = new RosterSheet(className, students);
    BottomSheet::Options options;
    options.initialHeightFraction = 0.6;
    options.minHeightFraction = 0.3;
    options.maxHeightFraction = 0.9;
    BottomSheet::open(anchor, sheet, options);
    return sheet;
}

void RosterSheet::setPrinting(bool printing)
{
    printing_ = printing;
    // The end of a print job must not enable the button for an empty list, so both conditions are
    // checked here.
    print_->setEnabled(!printing && !students_.isEmpty());
    spinner_->setVisible(printing);
}

void RosterSheet::printRoster()
{
    // Repeats the button's own conditions, so a call that arrives while a job runs cannot start a
    // second one.
    if (printing_ || students_.isEmpty())
        return;
    const auto &print = printServices().printDocument;
    // Leaving before setPrinting(true) matters: without a print service no callback would come to
    // switch the spinner off again.
    if (!print)
        return;
    setPrinting(true);
    // The function given to the print service holds copies and not the sheet, so it can still make
    // the bytes after the sheet is gone. The date is taken at the click, so a dialog left open
    // past midnight still prints the day it was asked for.
    const QString className = className_;
    const QList<FirestoreDoc> students = students_;
    const QDate today = lorvane::clock().today();
    // Whatever page format the dialog offers, the roster stays A4.
    print([className, students, today](const QPageLayout &) { return rosterPdf(className, students, today); },
          QStringLiteral("Document"))
        .then(this, [this](bool) { setPrinting(false); })
        .onFailed(this, [this] { setPrinting(false); });
}

}  // namespace lorvane::teacher
