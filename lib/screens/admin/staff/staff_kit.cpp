/*
 * Provides the pieces that staff screens are built from: wording and colours worked out from a
 * profile document, fixed option tables, icons that follow the theme, and gradual filling of long
 * lists. The text helpers read the document afresh and hold no state. Tinted icons share one
 * cache, and showListInSlices wraps its rows so that repeated layout stays cheap. The assignment
 * editor ties several of these together: fromProfile turns a profile into Values, the option
 * tables and class names become its controls, and edits by the user go straight back into its own
 * copy of those values.
 */
#include "lib/screens/admin/staff/staff_kit.h"

#include "lib/screens/shared/people_kit.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/utils/names.h"
#include "lib/widgets/busy_button.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/sliced_fill.h"
#include "lib/widgets/status_pill.h"
#include "lib/widgets/svg_icons.h"
#include "records/school_records.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace lorvane::staff_kit {

namespace f = records::field;
namespace v = records::value;

QString roleLabel(const QString &role)
{
    if (role == v::roleAdmin)
        return QStringLiteral("Administrator");
    if (role == v::roleTeacher)
        return QStringLiteral("Teacher");
    if (role == v::roleAccountant)
        return QStringLiteral("Accountant");
    // A role outside the three known ones is shown exactly as it is stored.
    return role;
}

QString roleOf(const FirestoreDoc &profile)
{
    // A profile that has no role to give is treated as a teacher's, so callers need no empty case
    // for it.
    return profile.strOr(f::role, v::roleTeacher);
}

QColor statusColor(const QString &status)
{
    // The comparison is exact and case-sensitive: "on-leave" is amber, while "On-Leave" or an
    // empty status falls through to grey.
    if (status == QLatin1String("active"))
        return AppColors::green();
    if (status == QLatin1String("on-leave"))
        return AppColors::amber();
    if (status == QLatin1String("inactive") || status == QLatin1String("terminated"))
        return AppColors::chartRed();
    return AppColors::grey();
}

QString profileName(const FirestoreDoc &profile)
{
    return fmtName(profile.strOr(f::firstName), profile.strOr(f::lastName), profile.strOr(f::otherNames));
}

QString initials(const QString &formattedName)
{
    static const QStringList titles = {
        QStringLiteral("dr"),   QStringLiteral("mr"),     QStringLiteral("mrs"),   QStringLiteral("ms"),
        QStringLiteral("miss"), QStringLiteral("prof"),   QStringLiteral("rev"),   QStringLiteral("ven"),
        QStringLiteral("sir"),  QStringLiteral("nana"),   QStringLiteral("alhaji"), QStringLiteral("hajia"),
        QStringLiteral("hon"),  QStringLiteral("barr"),   QStringLiteral("engr"),  QStringLiteral("capt"),
        QStringLiteral("maj"),
    };
    const QString name = formattedName.trimmed();
    if (name.isEmpty())
        return QStringLiteral("??");
    QString letters;
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    for (const QString &word : name.split(spaces, Qt::SkipEmptyParts)) {
        // The word is lowered and stripped of dots and commas for the lookup only, so "Dr.,"
        // matches "dr". Entries in the title list must therefore be lower case and free of both
        // marks.
        QString bare = word.toLower();
        bare.remove(QLatin1Char('.'));
        bare.remove(QLatin1Char(','));
        if (!titles.contains(bare))
            letters.append(word.at(0));
    }
    if (letters.isEmpty())
        return QStringLiteral("??");
    // Upper-casing comes before the cut because it can lengthen a text: "ß" becomes "SS". In this
    // order the result never exceeds two characters.
    return letters.toUpper().left(2);
}

// Reads a list field leniently. A missing field or one of another type gives an empty list, and
// items that are not strings are skipped: "JHS 1", 4, "JHS 2" comes out as "JHS 1", "JHS 2". Order
// and duplicates are kept.
QStringList textItems(const FirestoreDoc &doc, const QString &key)
{
    QStringList out;
    const cloud::Value value = doc.data().value(key);
    if (!value.isList())
        return out;
    for (const cloud::Value &item : value.toList())
        if (item.isString())
            out.append(item.toString());
    return out;
}

bool hasAccount(const FirestoreDoc &profile)
{
    // The test is on the type of the field alone; the text in it is not looked at.
    return profile.data().value(f::userId).isString();
}

QString assignmentSummary(const std::optional<FirestoreDoc> &profile)
{
    const auto count = [&](const QString &key) {
        // Counts the raw list, so items that textItems would skip are included. No profile, or a
        // field that is not a list, counts as 0.
        return profile && profile->data().value(key).isList() ? profile->data().value(key).toList().size() : 0;
    };
    const qsizetype classes = count(f::assignedClasses);
    const qsizetype subjects = count(f::teachingSubjects);
    // Without classes the subjects are not mentioned, even if some are stored. Two classes and
    // three subjects give "2 class(es) · 3 subject(s)"; with no subjects the second half is left
    // out.
    if (classes == 0)
        return QStringLiteral("No classes assigned");
    QString text = QStringLiteral("%1 class(es)").arg(classes);
    if (subjects >= 1)
        text += QStringLiteral(" · %1 subject(s)").arg(subjects);
    return text;
}

const QList<Option> &tierOptions()
{
    // The first text of each pair is the value kept in the profile, the second is what the user
    // reads. Labels can be reworded freely, but changing a value leaves profiles that hold the old
    // one without a matching entry in fillCombo.
    static const QList<Option> options = {
        {QStringLiteral("primary"), QStringLiteral("Primary (B1–B6)")},
        {QStringLiteral("jhs"), QStringLiteral("JHS (B7–B9)")},
        {QStringLiteral("both"), QStringLiteral("Both")},
    };
    return options;
}

const QList<Option> &teacherTypeOptions()
{
    static const QList<Option> options = {
        {QStringLiteral("class-teacher"), QStringLiteral("Class Teacher (Primary)")},
        {QStringLiteral("subject-specialist"), QStringLiteral("Subject Specialist")},
        {QStringLiteral("dual"), QStringLiteral("Class Teacher + Specialist")},
    };
    return options;
}

const QStringList &classNames()
{
    // These names are both the chip labels and the values put into assignedClasses. After a
    // rename, a profile holding the old name would show no ticked chip for it, yet the old name
    // would stay in its list.
    static const QStringList names = {
        QStringLiteral("Nursery"),   QStringLiteral("KG 1"),      QStringLiteral("KG 2"),      QStringLiteral("Primary 1"),
        QStringLiteral("Primary 2"), QStringLiteral("Primary 3"), QStringLiteral("Primary 4"), QStringLiteral("Primary 5"),
        QStringLiteral("Primary 6"), QStringLiteral("JHS 1"),     QStringLiteral("JHS 2"),     QStringLiteral("JHS 3"),
    };
    return names;
}

StatusPill *pill(const QString &text, const QColor &color, QWidget *parent)
{
    return new StatusPill(text, color, parent);
}

StatusPill *greyPill(const QString &text, QWidget *parent)
{
    return new StatusPill(text, AppColors::grey(), parent);
}

namespace {

// A disc tinted with navy over the surface it sits on, the letters in a colour
// that reads on it in either theme.
class Avatar : public QWidget {
public:
    // The letters drawn are also the accessible name, so a screen reader gets the same short text.
    Avatar(const QString &text, int diameter, QWidget *parent) : QWidget(parent), text_(text)
    {
        setFixedSize(diameter, diameter);
        setAccessibleName(text);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Colours are looked up at every paint rather than stored, so a repaint after a theme
        // change is enough to bring the disc up to date.
        const QColor surface = AppTheme::color(ThemeRole::Card);
        const QColor navy = AppTheme::current().isDark() ? QColor(0xFF8EA6FFu) : AppColors::navy();
        QColor fill = surface;
        const qreal share = 0.14;
        // A plain mix of 86 % surface and 14 % navy per channel: a surface channel of 1.0 with a
        // navy channel of 0 gives 0.86. The result is opaque, so nothing behind the disc shows
        // through.
        fill.setRgbF(surface.redF() * (1 - share) + navy.redF() * share,
                     surface.greenF() * (1 - share) + navy.greenF() * share,
                     surface.blueF() * (1 - share) + navy.blueF() * share);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(rect());
        QFont font = AppText::bodyMd().font;
        font.setBold(true);
        // A third of the diameter, but at least 10 pixels: a disc of 48 gets letters of 16, while
        // one of 24 would get 8 and is raised to 10.
        font.setPixelSize(qMax(10, width() / 3));
        p.setFont(font);
        p.setPen(navy);
        p.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
};

}  // namespace

QWidget *avatar(const QString &initialsText, int diameter, QWidget *parent)
{
    return new Avatar(initialsText, diameter, parent);
}

QColor actionInk()
{
    // Evaluated at each call, which makes the function itself fit to be the colour argument of
    // keepTinted; a stored result would keep the ink of the old theme.
    return AppTheme::current().isDark() ? QColor(0xFF8EA6FFu) : AppColors::navy();
}

QColor removeInk()
{
    return AppTheme::current().isDark() ? QColor(0xFFFFB4ABu) : AppColors::red();
}

namespace {

// Keeps the icon of one button in a colour that is asked for again whenever the button's palette
// or style changes. It is a child of that button, so it goes when the button goes and button_
// cannot outlive its target.
class Tint : public QObject {
public:
    Tint(QAbstractButton *button, const QIcon &icon, std::function<QColor()> color)
        : QObject(button), button_(button), icon_(icon), color_(std::move(color))
    {
        apply();
        button->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == button_ && (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
            apply();
        // Returning false lets the button handle the change itself as well.
        return false;
    }

private:
    void apply()
    {
        // The icon is drawn at the button's icon width but at no less than 16, so the button's
        // icon size has to be set before this runs to count in the first drawing.
        const int size = qMax(16, button_->iconSize().width());
        const QColor color = color_();
        const qreal ratio = button_->devicePixelRatioF();
        // A list shows the same few icons on every row: each is drawn once.
        // Icons are made on the UI thread only.
        static QHash<QString, QIcon> drawn;
        // Everything that alters the pixels is part of the key: source icon, size, colour and
        // screen ratio. Copies of one QIcon share a cacheKey and so one entry. Entries are never
        // removed, so the cache grows by one for each new combination, such as the second theme's
        // colour.
        const QString key = QStringLiteral("%1/%2/%3/%4").arg(icon_.cacheKey()).arg(size).arg(color.rgba()).arg(ratio);
        auto at = drawn.constFind(key);
        if (at == drawn.cend())
            at = drawn.insert(key, QIcon(tintedPixmap(icon_, size, color, ratio)));
        button_->setIcon(*at);
    }

    QAbstractButton *button_;
    QIcon icon_;
    std::function<QColor()> color_;
};

}  // namespace

void keepTinted(QAbstractButton *button, const QIcon &icon, std::function<QColor()> color)
{
    // The pointer is not kept because the button owns the new object. Call this once per button:
    // with two of them, both repaint on a theme change, and the one installed first runs last and
    // decides the icon.
    new Tint(button, icon, std::move(color));
}

namespace {

// Holds one row of a long list and remembers the row's height for each width
// it was asked about. The list lays out every row again whenever one is
// added; asking each row's texts again would make every added row cost more
// than the one before.
class SteadyRow : public QWidget {
public:
    SteadyRow(QWidget *row, QWidget *parent) : QWidget(parent), row_(row)
    {
        // The row's own policy is taken over, with height-for-width switched on so that the list's
        // layout asks heightForWidth and reaches the cache. Reparenting makes this wrapper the
        // owner of the row.
        QSizePolicy policy = row->sizePolicy();
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        row->setParent(this);
    }

    QSize sizeHint() const override
    {
        // A default QSize is invalid, which stands here for "not asked yet".
        if (!hint_.isValid())
            hint_ = row_->sizeHint();
        return hint_;
    }
    QSize minimumSizeHint() const override
    {
        if (!minimum_.isValid())
            minimum_ = row_->minimumSizeHint();
        return minimum_;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const auto known = heights_.constFind(width);
        if (known != heights_.cend())
            return *known;
        // A row whose height does not depend on its width answers with its size hint, so both
        // kinds of row can share a list.
        const int height = row_->hasHeightForWidth() ? row_->heightForWidth(width) : row_->sizeHint().height();
        heights_.insert(width, height);
        return height;
    }

protected:
    bool event(QEvent *event) override
    {
        // The row's own layout changed: its heights are to be asked again.
        if (event->type() == QEvent::LayoutRequest) {
            // All three caches are dropped together, as one changed text can alter hints and
            // heights alike. updateGeometry then tells the list's layout to ask again; without it
            // the row would keep its old height.
            hint_ = minimum_ = QSize();
            heights_.clear();
            updateGeometry();
        }
        return QWidget::event(event);
    }
    // The wrapper has no layout of its own, so it has to stretch the row over itself by hand.
    void resizeEvent(QResizeEvent *) override { row_->setGeometry(rect()); }

private:
    QWidget *row_;
    mutable QSize hint_;
    mutable QSize minimum_;
    mutable QHash<int, int> heights_;
};

}  // namespace

// Replaces the list shown in `scroll` by `list` and fills it gradually. `column` must be the
// layout of `list`, with `first` items already in it ahead of the rows. `make` returns a new
// widget that the list takes over. It can still be called after this function returns, so whatever
// it captures has to live until the filling ends.
void showListInSlices(QScrollArea *scroll, QWidget *list, QVBoxLayout *column, int first, int count,
                      std::function<QWidget *(int)> make)
{
    // The lists take turns in one holder that stays in the scroll area: a list
    // taken out of it would be styled again, every row, as it left.
    QWidget *holder = scroll->widget();
    // The holder is made on the first call and reused later. The cast below relies on this: a
    // widget put into the scroll area elsewhere would not have the expected QVBoxLayout.
    if (!holder) {
        holder = new QWidget;
        auto *stack = new QVBoxLayout(holder);
        stack->setContentsMargins(0, 0, 0, 0);
        scroll->setWidget(holder);
    }
    auto *stack = static_cast<QVBoxLayout *>(holder->layout());
    // Read before anything is added or removed, since both can move the scroll bar.
    const int position = scroll->verticalScrollBar()->value();
    // The new list is not in the stack yet, so the first item, if there is one, is the list being
    // replaced.
    QWidget *old = stack->count() > 0 ? stack->itemAt(0)->widget() : nullptr;
    list->setParent(holder);
    stack->addWidget(list);
    if (old) {
        // Its rows still to come would only be thrown away.
        fillInSlices(old, 0, {});
        stack->removeWidget(old);
        old->hide();
        // The new list starts without its rows. Borrowing the old height keeps the content from
        // collapsing, which would pull the scroll position towards the top; the last callback
        // gives the height back to the rows.
        if (count > 0)
            list->setMinimumHeight(old->height());
        // Its rows go a few at a time too, from the next turn on: a hundred
        // cards deleted at once hold the window as long as making them did.
        QTimer::singleShot(0, old, [old] {
            // Direct children are enough, since deleting a row takes its contents with it. The
            // pointers are gathered once and captured by value, so index i keeps meaning the same
            // widget while others are deleted. The emptied list itself goes last.
            const QList<QWidget *> rows = old->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
            fillInSlices(old, int(rows.size()), [rows](int i) { delete rows.at(i); }, [old] { old->deleteLater(); });
        });
    }
    list->show();
    scroll->verticalScrollBar()->setValue(position);
    fillInSlices(
        list, count,
        [list, column, first, make = std::move(make)](int i) {
            auto *row = new SteadyRow(make(i), list);
            // Shown now rather than on the next turn, so that its styling and
            // layout count in the time of its slice; the list itself is laid
            // out once a slice, on the next turn, not once a row.
            column->setEnabled(false);
            // Rows go in behind the `first` leading items: with first = 2, row 0 lands at position
            // 2 and row 1 at 3. Whatever already followed, such as a stretch, stays at the end.
            column->insertWidget(first + i, row);
            // While the list is hidden no call is needed, as Qt shows such children together with
            // their parent.
            if (list->isVisible())
                row->show();
            column->setEnabled(true);
        },
        [list] { list->setMinimumHeight(0); });
}

void fillCombo(QComboBox *combo, const QList<Option> &options, const QString &current)
{
    combo->clear();
    int selected = -1;
    for (const Option &option : options) {
        // The count before adding is the index the entry is about to get: for "jhs" among the
        // tiers it is 1.
        if (option.value == current)
            selected = combo->count();
        combo->addItem(option.label, option.value);
    }
    // Needed even for -1, because Qt selects the first entry by itself when an empty combo box is
    // filled. A value outside the options would otherwise appear as the first option instead of as
    // no choice.
    combo->setCurrentIndex(selected);
}

// The caller passes the label both when work starts and when it ends; the second call is what
// brings the words back.
void setBusy(BusyButton *button, bool busy, const QString &label)
{
    button->setLabel(label);
    button->setBusy(busy);
    // The staff forms' arc turns alone, without the label beside it.
    if (busy)
        button->setText(QString());
}

QIcon editIcon()
{
    // The string pieces are joined with nothing between them, and here the break falls between two
    // path commands. When rewrapping a path, add or drop no character, or numbers may run
    // together.
    return svg_icons::filledPath("M3 17.25V21h3.75L17.81 9.94l-3.75-3.75L3 17.25zM20.71 7.04a1 1 0 000-1.41l-2.34-2.34"
                                 "a1 1 0 00-1.41 0l-1.83 1.83 3.75 3.75 1.83-1.83z");
}
QIcon deleteIcon()
{
    return svg_icons::filledPath("M6 19c0 1.1.9 2 2 2h8c1.1 0 2-.9 2-2V7H6v12zM19 4h-3.5l-1-1h-5l-1 1H5v2h14V4z");
}
QIcon uploadIcon()
{
    return svg_icons::filledPath("M14 2H6c-1.1 0-2 .9-2 2v16c0 1.1.9 2 2 2h12c1.1 0 2-.9 2-2V8l-6-6zm4 18H6V4h7v5h5v11z"
                                 "M8 15.01l1.41 1.41L11 14.84V19h2v-4.16l1.59 1.59L16 15.01 12.01 11 8 15.01z");
}
QIcon personAddIcon()
{
    // After z the pen is back at the start of its outline, so each m counts from there: 15,12
    // moved by -9,-2 is 6,10, and that moved by 9,4 is 15,14. Changing one outline's start
    // therefore shifts those after it.
    return svg_icons::filledPath("M15 12c2.21 0 4-1.79 4-4s-1.79-4-4-4-4 1.79-4 4 1.79 4 4 4zm-9-2V7H4v3H1v2h3v3h2v-3h3v-2H6z"
                                 "m9 4c-2.67 0-8 1.34-8 4v2h16v-2c0-2.66-5.33-4-8-4z");
}
QIcon keyIcon()
{
    return svg_icons::filledPath("M12.65 10A5.99 5.99 0 007 6c-3.31 0-6 2.69-6 6s2.69 6 6 6a5.99 5.99 0 005.65-4H17v4h4v-4h2"
                                 "v-4H12.65zM7 14c-1.1 0-2-.9-2-2s.9-2 2-2 2 .9 2 2-.9 2-2 2z");
}
QIcon badgeIcon()
{
    return svg_icons::filledPath("M20 7h-5V4c0-1.1-.9-2-2-2h-2c-1.1 0-2 .9-2 2v3H4c-1.1 0-2 .9-2 2v11c0 1.1.9 2 2 2h16c1.1 0 "
                                 "2-.9 2-2V9c0-1.1-.9-2-2-2zM9 12c.83 0 1.5.67 1.5 1.5S9.83 15 9 15s-1.5-.67-1.5-1.5S8.17 12 "
                                 "9 12zm3 6H6v-.75c0-1 2-1.5 3-1.5s3 .5 3 1.5V18zm1-9h-2V4h2v5zm5 7.5h-4V15h4v1.5zm0-3h-4V12h4"
                                 "v1.5z");
}
QIcon personIcon()
{
    return svg_icons::filledPath("M12 12c2.21 0 4-1.79 4-4s-1.79-4-4-4-4 1.79-4 4 1.79 4 4 4zm0 2c-2.67 0-8 1.34-8 4v2h16v-2"
                                 "c0-2.66-5.33-4-8-4z");
}
QIcon workIcon()
{
    return svg_icons::filledPath("M20 6h-4V4c0-1.11-.89-2-2-2h-4c-1.11 0-2 .89-2 2v2H4c-1.11 0-1.99.89-1.99 2L2 19c0 1.11.89 "
                                 "2 2 2h16c1.11 0 2-.89 2-2V8c0-1.11-.89-2-2-2zm-6 0h-4V4h4v2z");
}
QIcon classIcon()
{
    return svg_icons::filledPath("M18 2H6c-1.1 0-2 .9-2 2v16c0 1.1.9 2 2 2h12c1.1 0 2-.9 2-2V4c0-1.1-.9-2-2-2zM6 4h5v8"
                                 "l-2.5-1.5L6 12V4z");
}
QIcon checkIcon()
{
    return svg_icons::filledPath("M9 16.17L4.83 12l-1.42 1.41L9 19 21 7l-1.41-1.41z");
}

// ---- The assignment editor --------------------------------------------------------

TeachingAssignmentEditor::Values TeachingAssignmentEditor::fromProfile(const std::optional<FirestoreDoc> &profile)
{
    Values values;
    if (!profile)
        return values;
    // The defaults of Values serve as fallbacks, so a profile without a tier or teacher type
    // starts like a new one.
    values.tier = profile->strOr(f::tier, values.tier);
    values.teacherType = profile->strOr(f::teacherType, values.teacherType);
    values.assignedClasses = textItems(*profile, f::assignedClasses);
    // Class names are made unique here. Subjects are not: a subject stored twice shows two chips,
    // and removing either drops both entries.
    values.assignedClasses.removeDuplicates();
    values.teachingSubjects = textItems(*profile, f::teachingSubjects);
    return values;
}

TeachingAssignmentEditor::TeachingAssignmentEditor(const Values &values, QWidget *parent)
    : QWidget(parent), values_(values)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto *choices = new QGridLayout;
    choices->setHorizontalSpacing(12);
    tier_ = people_kit::comboBox(QStringLiteral("School Tier"), this);
    fillCombo(tier_, tierOptions(), values_.tier);
    type_ = people_kit::comboBox(QStringLiteral("Teacher Type"), this);
    fillCombo(type_, teacherTypeOptions(), values_.teacherType);
    choices->addWidget(people_kit::labelled(QStringLiteral("School Tier"), tier_, this), 0, 0);
    choices->addWidget(people_kit::labelled(QStringLiteral("Teacher Type"), type_, this), 0, 1);
    choices->setColumnStretch(0, 1);
    choices->setColumnStretch(1, 1);
    column->addLayout(choices);
    // An entry that is picked replaces the value; a stored value outside the
    // choices stays until then.
    connect(tier_, &QComboBox::activated, this, [this](int index) {
        // The activated signal comes from a pick by the user and not from setCurrentIndex, so
        // fillCombo cannot overwrite the held value.
        const QString value = tier_->itemData(index).toString();
        if (!value.isEmpty())
            values_.tier = value;
    });
    connect(type_, &QComboBox::activated, this, [this](int index) {
        const QString value = type_->itemData(index).toString();
        if (!value.isEmpty())
            values_.teacherType = value;
    });

    column->addWidget(people_kit::sectionLabel(QStringLiteral("Assigned Classes"), this));
    auto *classBox = new QWidget(this);
    auto *classFlow = new FlowLayout(8, 8, classBox);
    for (const QString &name : classNames()) {
        auto *chip = new Chip(name, Chip::Kind::Choice, classBox);
        // Ticked before the signal is connected. The other way round, each initial tick would run
        // the handler below and move its class to the end, turning the stored order into the order
        // of the chips.
        chip->setChecked(values_.assignedClasses.contains(name));
        connect(chip, &Chip::toggled, this, [this, name](bool on) {
            // Removing first keeps a class from being listed twice; one that is ticked again goes
            // to the end. Stored names that have no chip are never touched here and stay in the
            // values.
            values_.assignedClasses.removeAll(name);
            if (on)
                values_.assignedClasses.append(name);
        });
        classFlow->addWidget(chip);
    }
    column->addWidget(classBox);

    column->addWidget(people_kit::sectionLabel(QStringLiteral("Teaching Subjects"), this));
    subjectChips_ = new QWidget(this);
    subjectFlow_ = new FlowLayout(8, 8, subjectChips_);
    column->addWidget(subjectChips_);
    auto *addRow = new QHBoxLayout;
    subjectInput_ = people_kit::lineEdit(QStringLiteral("Add subject (e.g. Mathematics)"), 100, this);
    subjectInput_->setPlaceholderText(QStringLiteral("Add subject (e.g. Mathematics)"));
    connect(subjectInput_, &QLineEdit::returnPressed, this, &TeachingAssignmentEditor::addSubject);
    auto *add = new QPushButton(QStringLiteral("Add"), this);
    add->setAccessibleName(QStringLiteral("Add"));
    connect(add, &QPushButton::clicked, this, &TeachingAssignmentEditor::addSubject);
    addRow->addWidget(subjectInput_, 1);
    addRow->addWidget(add);
    column->addLayout(addRow);
    // Shows the subjects the editor was opened with. It works on subjectChips_ and subjectFlow_,
    // so both must exist by now.
    rebuildSubjects();
}

// Reached by the Enter key and by the Add button. Blank input changes nothing. A subject already
// listed is not added again, but the field is still cleared. The comparison is case-sensitive, so
// "Maths" and "maths" both stay.
void TeachingAssignmentEditor::addSubject()
{
    const QString subject = subjectInput_->text().trimmed();
    if (subject.isEmpty())
        return;
    if (!values_.teachingSubjects.contains(subject)) {
        values_.teachingSubjects.append(subject);
        rebuildSubjects();
    }
    subjectInput_->clear();
}

void TeachingAssignmentEditor::rebuildSubjects()
{
    // takeAt hands the layout item to the caller, and deleting the item leaves its widget alive,
    // so the two are disposed of separately.
    while (QLayoutItem *item = subjectFlow_->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            // This can run from within a signal of the very chip being removed, so the chip must
            // survive until control is back in the event loop. Until then it is hidden, so that it
            // does not linger among the new chips.
            w->deleteLater();
        }
        delete item;
    }
    for (const QString &subject : std::as_const(values_.teachingSubjects)) {
        auto *chip = new Chip(subject, Chip::Kind::Removable, subjectChips_);
        // The subject is captured by value because the list entry it came from is gone once the
        // handler has changed the list.
        connect(chip, &Chip::removeRequested, this, [this, subject] {
            values_.teachingSubjects.removeAll(subject);
            rebuildSubjects();
        });
        subjectFlow_->addWidget(chip);
        // A child created inside a parent that is already on screen stays hidden until it is
        // shown.
        chip->show();
    }
    // With no subjects the box is hidden, so the column leaves no empty gap between the heading
    // and the input row.
    subjectChips_->setVisible(!values_.teachingSubjects.isEmpty());
}

}  // namespace lorvane::staff_kit
