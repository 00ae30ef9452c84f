/*
 * Builds the form for one student's report-card notes and saves it. The constructor fills ratings_
 * from the stored notes, then lays out the particulars, scores, competency tiles and remark boxes.
 * Clicks on tiles go through setRating, which keeps ratings_ and the tiles in step, while each
 * remark box registers itself in remarks_. save collects from those two members, sends everything
 * in one call and either closes the surrounding bottom sheet or shows the error. Scores, average
 * and rank are shown only and are not part of what is saved.
 */
#include "lib/screens/teacher/pages/student_evaluator_sheet.h"

#include "lib/screens/shared/finance_icons.h"
#include "lib/screens/shared/finance_texts.h"
#include "lib/screens/shared/form_banner.h"
#include "lib/screens/teacher/pages/roster_document.h"
#include "lib/screens/teacher/pages/teacher_pages_kit.h"
#include "lib/services/academics_service.h"
#include "lib/utils/formats.h"
#include "lib/utils/names.h"
#include "lib/widgets/bottom_sheet.h"
#include "platform/core/error.h"
#include "records/school_records.h"
#include "lib/theme/app_colors.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QTextCursor>
#include <QVBoxLayout>
#include <random>

namespace lorvane::teacher {

namespace f = records::field;
using cloud::Value;
using cloud::ValueMap;

namespace {

// The position in this list ties three things together: the code, its word in kRatingWords, and
// the tile in each list of tiles_. Reordering or adding a rating means changing both lists alike.
const QStringList kRatings = {QStringLiteral("EE"), QStringLiteral("ME"), QStringLiteral("DV"), QStringLiteral("EM")};
const QStringList kRatingWords = {QStringLiteral("Exceeded"), QStringLiteral("Met"), QStringLiteral("Developing"),
                                  QStringLiteral("Emerging")};

// The text list must not be empty, because the upper bound is the last index and is included. Five
// texts give a range of 0 to 4; no texts would give the invalid range 0 to -1.
QString pickOne(const QStringList &texts)
{
    // A fresh generator each time: the same text may well come twice.
    std::random_device seed;
    std::mt19937 generator(seed());
    return texts.at(std::uniform_int_distribution<int>(0, int(texts.size()) - 1)(generator));
}

// A student without notes yet gets an empty text, so the remark boxes can be built the same way in
// both cases.
QString storedText(const std::optional<FirestoreDoc> &notes, const QString &field)
{
    return notes ? notes->strOr(field) : QString();
}

}  // namespace

// The list is built on the first call and lives until the program ends, so handing out a reference
// is fine. The texts run from praise to a reminder, and the draft is drawn without looking at the
// ratings.
const QStringList &StudentEvaluatorSheet::conductDrafts()
{
    static const QStringList texts = {
        QStringLiteral("Highly respectful, self-disciplined, and exceptionally polite to all."),
        QStringLiteral("Very well-behaved, cooperative, and shows respect for school rules."),
        QStringLiteral("Friendly and pleasant. Generally obeys instructions with a positive attitude."),
        QStringLiteral("Shows improvement in behavior. Needs to continue staying focused."),
        QStringLiteral("Requires occasional reminders to avoid side-talking during lesson hours."),
    };
    return texts;
}

const QStringList &StudentEvaluatorSheet::attitudeDrafts()
{
    static const QStringList texts = {
        QStringLiteral("Maintains high enthusiasm, curiosity, and superb class participation."),
        QStringLiteral("Shows consistent dedication and takes instructions with absolute care."),
        QStringLiteral("A positive and diligent learner who completes tasks on schedule."),
        QStringLiteral("Shows strong effort in practical tasks, but needs more focus during theory."),
        QStringLiteral("Needs to develop a more proactive approach toward regular classroom worksheets."),
    };
    return texts;
}

const QStringList &StudentEvaluatorSheet::interestDrafts()
{
    static const QStringList texts = {
        QStringLiteral("Active participation in computing, scientific explorations, and coding."),
        QStringLiteral("Keenly interested in soccer, track events, and outdoor physical activities."),
        QStringLiteral("Demonstrates beautiful talent in creative drawing, drama, and design."),
        QStringLiteral("Shows vibrant interest in musical instruments, singing, and cultural dances."),
        QStringLiteral("Loves reading library books, debating, and spelling bee challenges."),
    };
    return texts;
}

// The service is kept by reference and must outlive the sheet. The inputs are moved into in_
// first, so the body reads in_ and not the emptied parameter. Ratings are loaded before the tiles
// are made, since each row of tiles takes its first selection from them.
StudentEvaluatorSheet::StudentEvaluatorSheet(AcademicsService &academics, Inputs inputs, QWidget *parent)
    : QWidget(parent), academics_(academics), in_(std::move(inputs))
{
    setObjectName(QStringLiteral("StudentEvaluatorSheet"));
    const ValueMap stored =
        in_.notes ? in_.notes->data().value(f::competencies).toMap() : ValueMap();
    for (const CompetencyDef &c : kCompetencies) {
        const Value rating = stored.value(c.key);
        // A competency with no stored text rating starts as "ME", and saving without touching it
        // writes that "ME". A stored text outside the four codes is kept as it is: no tile appears
        // selected, and it is written back unless a tile is clicked.
        ratings_.insert(c.key, rating.isString() ? rating.toString() : QStringLiteral("ME"));
    }

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 4, 20, 20);
    column->setSpacing(14);

    // Header.
    const FirestoreDoc &s = in_.student;
    const QString name = fmtName(s.strOr(f::firstName), s.strOr(f::lastName), s.strOr(f::otherNames));
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    auto *title = textLabel(QStringLiteral("Evaluating: ") + name, AppText::headlineMd(), this, true);
    title->setObjectName(QStringLiteral("sheetTitle"));
    titles->addWidget(title);
    // The two texts are filled in by one arg call, so a percent sign inside the term cannot be
    // mistaken for a later placeholder. The numbers then take %3 and %4: position 3 in a class of
    // 30 reads "Rank #3 of 30".
    auto *sub = textLabel(QStringLiteral("Term %1  ·  %2  ·  Rank #%3 of %4")
                              .arg(in_.term, in_.academicYear)
                              .arg(in_.position)
                              .arg(in_.classSize),
                          AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), this, true);
    sub->setObjectName(QStringLiteral("sheetSubtitle"));
    titles->addWidget(sub);
    header->addLayout(titles, 1);
    // No average means no pill, which keeps a missing result apart from a real 0.0%.
    if (in_.average) {
        auto *avg = pill(formats::fixed(*in_.average, 1) + QStringLiteral("%"), AppColors::navy(), this);
        avg->setObjectName(QStringLiteral("averagePill"));
        header->addWidget(avg, 0, Qt::AlignTop);
    }
    column->addLayout(header);
    auto *rule = thinRule(this);
    column->addWidget(rule);

    // Learner particulars.
    {
        auto *grid = new QWidget(this);
        auto *layout = new QGridLayout(grid);
        layout->setContentsMargins(0, 0, 0, 0);
        const QString admission = s.strOr(f::admissionNumber);
        const QList<std::pair<QString, QString>> info = {
            {QStringLiteral("Full Name"), name},
            {QStringLiteral("Gender"), s.strOr(f::gender).isEmpty() ? QStringLiteral("—") : s.strOr(f::gender)},
            {QStringLiteral("Admission No."), admission.isEmpty() ? QStringLiteral("—") : admission},
            {QStringLiteral("Class"), in_.className},
        };
        for (int i = 0; i < info.size(); ++i) {
            auto *cell = new QVBoxLayout;
            cell->setSpacing(2);
            cell->addWidget(textLabel(info[i].first, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), grid));
            auto *value = textLabel(info[i].second, AppText::bodyMd().withWeight(QFont::DemiBold), grid, true);
            value->setAccessibleName(info[i].first);
            cell->addWidget(value);
            // Two cells to a row: the entry at index 2, the admission number, lands in row 1,
            // column 0, and the class beside it in column 1.
            layout->addLayout(cell, i / 2, i % 2);
        }
        column->addWidget(sectionCard(QStringLiteral("Learner Particulars"),
                                      QStringLiteral("Auto-filled — no changes needed"), grid));
    }

    // Subject scores.
    if (!in_.scores.isEmpty()) {
        auto *table = new QWidget(this);
        table->setObjectName(QStringLiteral("scoreTable"));
        auto *grid = new QGridLayout(table);
        grid->setContentsMargins(0, 0, 0, 0);
        // The subject column takes the spare width, which keeps the four narrow value columns
        // together at the right.
        grid->setColumnStretch(0, 1);
        const QStringList heads = {QStringLiteral("SBA"), QStringLiteral("Exam"), QStringLiteral("Total"),
                                   QStringLiteral("Grade")};
        // Headings start at column 1 because column 0 holds the subject names, which have no
        // heading. They fill row 0, so the scores below start counting at row 1.
        for (int c = 0; c < heads.size(); ++c)
            grid->addWidget(textLabel(heads[c], AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant), table),
                            0, c + 1, Qt::AlignCenter);
        int r = 1;
        for (const SubjectScore &score : in_.scores) {
            grid->addWidget(textLabel(score.subject, AppText::bodyMd(), table), r, 0);
            grid->addWidget(textLabel(formats::fixed(score.sbaRaw, 0), AppText::bodyMd(), table), r, 1,
                            Qt::AlignCenter);
            grid->addWidget(textLabel(formats::fixed(score.examRaw, 0), AppText::bodyMd(), table), r, 2,
                            Qt::AlignCenter);
            grid->addWidget(textLabel(formats::fixed(score.total, 1) + QStringLiteral("%"),
                                      AppText::bodyMd().withWeight(QFont::DemiBold), table),
                            r, 3, Qt::AlignCenter);
            grid->addWidget(pill(score.grade, gradeColor(score.grade), table), r, 4, Qt::AlignCenter);
            ++r;
        }
        column->addWidget(sectionCard(QStringLiteral("Subject Score Summary"),
                                      QStringLiteral("Auto-filled from published grades for Term ") + in_.term,
                                      table));
    }

    // Competencies.
    {
        auto *box = new QWidget(this);
        auto *list = new QVBoxLayout(box);
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(10);
        for (const CompetencyDef &c : kCompetencies) {
            list->addWidget(textLabel(c.label, AppText::bodyMd().withWeight(QFont::Bold), box, true));
            list->addWidget(
                textLabel(c.description, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), box, true));
            auto *tiles = new QHBoxLayout;
            tiles->setSpacing(8);
            for (int i = 0; i < kRatings.size(); ++i) {
                auto *tile = new QPushButton(kRatings[i] + QLatin1Char('\n') + kRatingWords[i], box);
                tile->setObjectName(QStringLiteral("tile_%1_%2").arg(c.key, kRatings[i]));
                tile->setAccessibleName(QStringLiteral("%1: %2").arg(c.label, kRatings[i]));
                tile->setCheckable(true);
                tile->setMinimumHeight(48);
                // The key and rating are copied into the click handler, because it runs long after
                // the loop variables are gone.
                const QString key = c.key;
                const QString value = kRatings[i];
                connect(tile, &QPushButton::clicked, this, [this, key, value] { setRating(key, value); });
                // Tiles are appended in the order of kRatings, and setRating relies on that to
                // find the rating of a tile by its index.
                tiles_[c.key].append(tile);
                tiles->addWidget(tile, 1);
            }
            list->addLayout(tiles);
            // Runs once the whole row of tiles exists, so that the loaded rating is shown as
            // selected and the others are drawn as outlined. Called earlier, it would miss the
            // tiles not yet added.
            setRating(c.key, ratings_.value(c.key));
        }
        column->addWidget(sectionCard(QStringLiteral("NaCCA 21st Century Core Competencies"),
                                      QStringLiteral("Rate each competency: EE — ME — DV — EM"), box));
    }

    // Behaviour and remarks.
    const auto autoDraft = QStringLiteral("⚡ Auto-draft");
    const auto fromAverage = QStringLiteral("⚡ Generate from grade avg");
    // The draft functions below copy this number, so they do not depend on the constructor's
    // locals when a button is clicked later. Both remark boxes draft from the same average through
    // the same function, so they suggest from the same source.
    const double average = in_.average.value_or(0);
    {
        auto *box = new QWidget(this);
        auto *list = new QVBoxLayout(box);
        list->setContentsMargins(0, 0, 0, 0);
        list->addWidget(remarkField(QStringLiteral("CONDUCT RATING"), f::conduct, autoDraft, 2,
                                    [] { return pickOne(conductDrafts()); }));
        list->addWidget(remarkField(QStringLiteral("CLASSROOM ATTITUDE"), f::attitude, autoDraft, 2,
                                    [] { return pickOne(attitudeDrafts()); }));
        list->addWidget(remarkField(QStringLiteral("INTERESTS & TALENTS"), f::interest, autoDraft, 2,
                                    [] { return pickOne(interestDrafts()); }));
        column->addWidget(sectionCard(QStringLiteral("Social, Behavioural & Affective Profile"),
                                      QStringLiteral("Conduct, attitude and special interests"), box));
    }
    {
        auto *box = new QWidget(this);
        auto *list = new QVBoxLayout(box);
        list->setContentsMargins(0, 0, 0, 0);
        list->addWidget(remarkField(QStringLiteral("CLASS TEACHER'S REMARKS"), f::formTeacherRemarks, fromAverage, 3,
                                    [average] { return academicRemarkForAverage(average); }));
        list->addWidget(remarkField(QStringLiteral("HEAD TEACHER'S REMARKS"), f::headTeacherRemarks, fromAverage, 3,
                                    [average] { return academicRemarkForAverage(average); }));
        column->addWidget(sectionCard(QStringLiteral("Teacher Remarks"),
                                      QStringLiteral("Professional summaries signed on the report card"), box));
    }

    // The banner sits between the last card and the save button, next to the click that can cause
    // an error. save and errorText both use it, so it must exist before either can be called.
    errorBox_ = new FormBanner(this);
    column->addWidget(errorBox_);

    save_ = new QPushButton(QStringLiteral("Save Evaluation"), this);
    save_->setObjectName(QStringLiteral("saveEvaluation"));
    save_->setAccessibleName(QStringLiteral("Save Evaluation"));
    save_->setMinimumHeight(44);
    finance::icons::setTintedIcon(save_, teacher_icons::save(), 18);
    connect(save_, &QPushButton::clicked, this, &StudentEvaluatorSheet::save);
    column->addWidget(save_);
}

// The sheet is made without a parent and then given to BottomSheet::open. save later looks for
// that BottomSheet among its parents to close it. The returned pointer lets the caller reach the
// sheet while it is open.
StudentEvaluatorSheet *StudentEvaluatorSheet::open(QWidget *anchor, AcademicsService &academics, Inputs inputs)
{
    auto *sheet = new StudentEvaluatorSheet(academics, std::move(inputs));
    BottomSheet::Options options;
    options.initialHeightFraction = 0.95;
    options.minHeightFraction = 0.6;
    options.maxHeightFraction = 0.97;
    BottomSheet::open(anchor, sheet, options);
    return sheet;
}

QString StudentEvaluatorSheet::errorText() const
{
    return errorBox_->message();
}

// The content arrives as a child of the sheet and is moved under the card's frame, so it is laid
// out and destroyed with the card.
QWidget *StudentEvaluatorSheet::sectionCard(const QString &title, const QString &subtitle, QWidget *content)
{
    auto *frame = card(this);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(6);
    column->addWidget(textLabel(title, AppText::bodyLg().withWeight(QFont::Bold), frame, true));
    column->addWidget(textLabel(subtitle, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), frame, true));
    auto *rule = thinRule(frame);
    column->addWidget(rule);
    content->setParent(frame);
    column->addWidget(content);
    return frame;
}

// Builds a caption, a draft button and a text box for one field of the record, and adds the box to
// remarks_. The field name serves as the record key, as the object name of the box and, with
// "Draft" added, as that of the button. Renaming a field therefore changes what lookups by object
// name find.
QWidget *StudentEvaluatorSheet::remarkField(const QString &caption, const QString &field, const QString &buttonLabel,
                                            int minLines, std::function<QString()> draft)
{
    auto *box = new QWidget(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 6, 0, 6);
    column->setSpacing(4);
    auto *top = new QHBoxLayout;
    top->addWidget(textLabel(caption, AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant), box), 1);
    auto *button = new QPushButton(buttonLabel, box);
    button->setObjectName(field + QStringLiteral("Draft"));
    button->setAccessibleName(buttonLabel + QStringLiteral(" (") + caption + QStringLiteral(")"));
    button->setProperty("lvVariant", QStringLiteral("text"));
    top->addWidget(button);
    column->addLayout(top);
    auto *edit = new QPlainTextEdit(storedText(in_.notes, field), box);
    edit->setObjectName(field);
    edit->setAccessibleName(caption);
    // The box is sized in lines of its own font plus 20 pixels. With a line of 16 pixels and
    // minLines 2 it can be 52 to 100 pixels high. minLines must stay at 5 or below, or the minimum
    // would pass the maximum.
    const int line = edit->fontMetrics().lineSpacing();
    edit->setMinimumHeight(line * minLines + 20);
    edit->setMaximumHeight(line * 5 + 20);
    connect(edit, &QPlainTextEdit::textChanged, edit, [edit] {
        // Keeps the text within what the record takes.
        if (edit->toPlainText().size() > kMaxRemarkLength) {
            // Setting the text fires textChanged again, but the second pass finds the length
            // within the limit and stops there. The cut takes the end of the text, whatever place
            // was edited. setPlainText puts the cursor at the start, so it is moved to the end
            // afterwards.
            QString text = edit->toPlainText().left(kMaxRemarkLength);
            edit->setPlainText(text);
            edit->moveCursor(QTextCursor::End);
        }
    });
    // A draft replaces the whole text, including anything typed. It passes through the same length
    // check, because setting the text fires textChanged.
    connect(button, &QPushButton::clicked, edit, [edit, draft = std::move(draft)] { edit->setPlainText(draft()); });
    column->addWidget(edit);
    // This is what makes save include the field; a box that is not registered here would be shown
    // but not saved.
    remarks_.append({field, edit});
    return box;
}

// Makes one rating the choice for a competency. A checkable button flips itself before it reports
// the click, so clicking the selected tile would switch it off; setting every tile again restores
// it. setChecked does not emit clicked, so this does not call itself.
void StudentEvaluatorSheet::setRating(const QString &key, const QString &rating)
{
    ratings_.insert(key, rating);
    // An unknown key gives an empty list, so no tile is touched.
    const QList<QPushButton *> tiles = tiles_.value(key);
    for (int i = 0; i < tiles.size(); ++i) {
        const bool selected = kRatings.at(i) == rating;
        tiles[i]->setChecked(selected);
        tiles[i]->setProperty("lvVariant", selected ? QString() : QStringLiteral("outlined"));
        // A style sheet does not look again at a changed property by itself. Taking the style off
        // and putting it back makes the tile show its new variant.
        tiles[i]->style()->unpolish(tiles[i]);
        tiles[i]->style()->polish(tiles[i]);
    }
}

void StudentEvaluatorSheet::setSaving(bool saving)
{
    saving_ = saving;
    save_->setEnabled(!saving);
    save_->setText(saving ? QStringLiteral("Saving…") : QStringLiteral("Save Evaluation"));
}

// Sends all ratings and remarks in one call, so they are not saved piece by piece. The sheet stays
// open with its contents on failure, ready for another try.
void StudentEvaluatorSheet::save()
{
    if (saving_)
        return;
    setSaving(true);
    // Clears the message of an earlier attempt, so an old error does not stand beside a save that
    // is running.
    errorBox_->setMessage(std::nullopt);
    ValueMap competencies;
    for (const CompetencyDef &c : kCompetencies)
        competencies.insert(c.key, ratings_.value(c.key));
    ValueMap fields{{f::competencies, competencies}, {f::updatedByName, in_.updatedByName}};
    // Each registered box is sent, trimmed. An emptied box goes along as an empty string and is
    // not left out.
    for (const RemarkField &r : remarks_)
        fields.insert(r.field, r.edit->toPlainText().trimmed());
    academics_.saveReportCardMeta(in_.schoolId, in_.academicYear, in_.className, fields, in_.student.id(), in_.term)
        .then(this,
              [this] {
                  setSaving(false);
                  // The bottom sheet may be several parents up, so the search climbs until it
                  // finds one and stops there. If the widget was placed somewhere else, nothing is
                  // closed and only the button is released.
                  for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
                      if (auto *sheet = qobject_cast<BottomSheet *>(w)) {
                          sheet->dismiss();
                          break;
                      }
                  }
              })
        .onFailed(this,
                  [this](const Error &e) {
                      setSaving(false);
                      errorBox_->setMessage(e.message());
                  })
        .onFailed(this, [this] {
            setSaving(false);
            errorBox_->setMessage(QStringLiteral("The evaluation could not be saved."));
        });
}

}  // namespace lorvane::teacher
