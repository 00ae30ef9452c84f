/*
 * Turns stored profiles, payments and fees into short titles and colours, builds the labels and
 * cards that family pages are made of, and frames such a page in FamilyScreen. The free functions
 * keep no state besides constant tables; a widget they return belongs to the parent passed in or,
 * without one, to whoever adopts it. In FamilyScreen a changed() from source_ passes through
 * scheduleRebuild() and rebuildSoon_ to the subclass's rebuild(). There clearBody() empties the
 * column, addToBody() and addStretch() fill it again, and keepFocusIn() later returns the keyboard
 * focus that the clearing took away.
 */
#include "lib/screens/shared/family/family_kit.h"

#include "lib/models/payment.h"
#include "lib/providers/provider_container.h"
#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/shared/notifications_screen.h"
#include "lib/screens/shared/family/family_icons.h"
#include "lib/theme/app_colors.h"
#include "lib/utils/formats.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/loading_ring.h"
#include "lib/services/student_data_service.h"
#include "lib/widgets/shell/child_switcher.h"
#include "lib/widgets/shell/top_bar.h"
#include "records/school_records.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace lorvane::family {

namespace f = records::field;

QString avatarInitial(const std::optional<UserProfile> &profile, const QString &fallback)
{
    // The fallback replaces a missing name, not an empty one: a stored "" ends as "?". A leading
    // space does the same, since " jane" splits into "" and "jane". constFirst() is valid because
    // split() returns at least one part.
    const QString name = profile && profile->displayName ? *profile->displayName : fallback;
    const QString first = name.split(QLatin1Char(' ')).constFirst();
    return first.isEmpty() ? QStringLiteral("?") : first.left(1).toUpper();
}

QString termOf(const QDate &today)
{
    return StudentDataService::currentTerm(std::nullopt, today);
}

QString methodLabel(const FirestoreDoc &payment)
{
    const std::optional<QString> method = Payment::from(payment).method;
    if (!method)
        return QStringLiteral("Payment");
    static const QHash<QString, QString> labels{{QStringLiteral("mobile_money"), QStringLiteral("MoMo")},
                                                {QStringLiteral("bank"), QStringLiteral("Bank")},
                                                {QStringLiteral("cash"), QStringLiteral("Cash")},
                                                {QStringLiteral("cheque"), QStringLiteral("Cheque")},
                                                {QStringLiteral("card"), QStringLiteral("Card")}};
    // A code outside the table is shown as stored, so a method added later still appears on the
    // page.
    return labels.value(*method, *method);
}

QString paymentTitle(const FirestoreDoc &payment)
{
    // Whatever the cashier entered to find the payment again: the accountant's
    // reference, or the receipt number, Mobile Money transaction or cheque
    // that the administrator's form asks for by method.
    const Payment read = Payment::from(payment);
    // The order is the priority, and a field of blanks counts as not entered: a reference of "  "
    // with a receipt number of " R-12 " gives "R-12".
    for (const auto &field : {read.reference, read.receiptNumber, read.transactionId, read.chequeNumber}) {
        const QString entered = field.value_or(QString()).trimmed();
        if (!entered.isEmpty())
            return entered;
    }
    return QStringLiteral("Payment ") + read.id.left(8);
}

QString paymentSubtitle(const FirestoreDoc &payment)
{
    const std::optional<QDateTime> at = Payment::from(payment).createdAtLocal();
    return methodLabel(payment) + QStringLiteral(" · ")
           + (at ? formats::dayMonthYear(*at) : QStringLiteral("—"));
}

QString feeTitle(const FirestoreDoc &fee)
{
    // Class bills store the name as a description, batch billing as a fee name.
    for (const QString &field : {f::name, f::feeName, f::description}) {
        // Trimmed before the test, so a name of spaces gives way to the next field instead of
        // leaving a blank title.
        const QString name = fee.strOr(field).trimmed();
        if (!name.isEmpty())
            return name;
    }
    if (const auto category = fee.str(f::category))
        return *category;
    return QStringLiteral("Fee");
}

QString feeSubtitle(const FirestoreDoc &fee)
{
    QString line;
    // "2" and "Term 2" (as a group's levies store it) read alike.
    if (const auto term = fee.str(f::term); term && !term->trimmed().isEmpty()) {
        // A key of one digit gets the word back, so "2" with the year "2025/2026" reads "Term 2
        // 2025/2026"; any other key is shown as it is.
        const QString key = StudentDataService::termKey(*term);
        line = (key.size() == 1 && key.at(0).isDigit() ? QStringLiteral("Term ") + key : key) + QLatin1Char(' ');
    }
    if (const auto year = fee.str(f::academicYear))
        line += *year;
    return line;
}

QColor statusColor(const QString &status)
{
    if (status == records::value::paymentVerified)
        return AppColors::green();
    if (status == QLatin1String("pending"))
        return AppColors::amber();
    if (status == QLatin1String("failed"))
        return AppColors::red();
    // An unknown or empty status gets the neutral text colour, so it looks neither settled nor
    // failed.
    return AppColors::textSecondary();
}

QColor gradeColor(const QString &grade)
{
    if (grade.isEmpty())
        return AppColors::track();
    // Grades match by how they start, case included: "B3" is blue for its "B" and is not looked up
    // as a "3". The groups are tried from best to worst, and what fits none of them, such as "D7"
    // or "Level 1", ends up red.
    const auto matches = [&grade](const QStringList &items) {
        return std::any_of(items.cbegin(), items.cend(), [&grade](const QString &item) { return grade.startsWith(item); });
    };
    if (matches({QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("Level 4"),
                 QStringLiteral("Excellent")}))
        return AppColors::green();
    if (matches({QStringLiteral("B"), QStringLiteral("3"), QStringLiteral("Level 3"), QStringLiteral("Good")}))
        return AppColors::blue();
    if (matches({QStringLiteral("C"), QStringLiteral("4"), QStringLiteral("5"), QStringLiteral("Level 2"),
                 QStringLiteral("Satisfactory")}))
        return AppColors::amber();
    return AppColors::red();
}

QColor subjectColor(const QString &subject)
{
    static const QList<QColor> palette{AppColors::navy(),  AppColors::brown(), AppColors::blue(),
                                       AppColors::green(), AppColors::amber(), AppColors::red()};
    // A fixed hash keeps the colour the same from run to run, which qHash with its seed per
    // process would not promise. "Art" goes 65, 2129, then 66115 % 65536 = 579, and 579 % 6 = 3
    // picks green. The modulo in each step keeps h small enough that the product cannot overflow
    // 32 bits.
    quint32 h = 0;
    for (const QChar c : subject)
        h = (h * 31 + c.unicode()) % 65536;
    // The 6 is the palette's length: change both together. Reordering the palette gives subjects
    // other colours.
    return palette.at(int(h % 6));
}

QColor onCard(const QColor &accent)
{
    // Reads the card colour of the moment, so the result holds until the theme switches and must
    // then be asked for again.
    return screen_kit::legibleOn(accent, AppTheme::color(ThemeRole::Card));
}

QColor onTint(const QColor &accent, qreal tint)
{
    const QColor card = AppTheme::color(ThemeRole::Card);
    // Blends each channel from the card towards the accent: 1.0 on the card and 0.0 in the accent
    // give 0.9 at a tint of 0.1. A tint of 0 leaves the card itself, which makes onTint() equal to
    // onCard().
    const auto mix = [tint](float from, float to) { return from + (to - from) * float(tint); };
    const QColor ground = QColor::fromRgbF(mix(card.redF(), accent.redF()), mix(card.greenF(), accent.greenF()),
                                           mix(card.blueF(), accent.blueF()));
    return screen_kit::legibleOn(accent, ground);
}

QLabel *text(const QString &value, const TextStyle &style, QWidget *parent, bool wrap)
{
    auto *label = new QLabel(value, parent);
    // Without this QLabel guesses the format, and a stored name or note that looks like HTML would
    // be rendered as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(wrap);
    style.applyTo(label);
    return label;
}

QLabel *accentText(const QString &value, const TextStyle &style, const QColor &accent, QWidget *parent, bool wrap,
                   qreal tint)
{
    QLabel *label = text(value, style, parent, wrap);
    // The lambda runs again long after this call, so it holds copies of style and accent, not the
    // caller's references.
    AppTheme::follow(label, [label, style, accent, tint] { style.withColor(onTint(accent, tint)).applyTo(label); });
    return label;
}

QFrame *card(QWidget *parent, int margin, int spacing)
{
    auto *frame = new QFrame(parent);
    frame->setProperty("lvCard", true);
    // sectionCard() and emptyCard() cast this layout back to QVBoxLayout without a check, so it
    // must stay one.
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(spacing);
    return frame;
}

QFrame *notice(const QString &message, QWidget *parent, const QIcon &icon)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("familyNotice"));
    AppTheme::follow(frame, [frame] {
        QColor fill = AppColors::amber();
        fill.setAlphaF(0.10f);
        QColor border = AppColors::amber();
        border.setAlphaF(0.30f);
        // The selector by name keeps the border and fill off the labels inside. HexArgb writes the
        // alpha into the colour; the plain name() would drop it and paint solid amber.
        frame->setStyleSheet(QStringLiteral("#familyNotice { background: %1; border: 1px solid %2; border-radius: 12px; }")
                                 .arg(fill.name(QColor::HexArgb), border.name(QColor::HexArgb)));
    });
    auto *row = new QHBoxLayout(frame);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(12);
    // The default argument is a null icon, which the info icon replaces.
    row->addWidget(screen_kit::iconLabel(icon.isNull() ? family_icons::info() : icon, 22, [] { return onCard(AppColors::amber()); }, frame),
                   0, Qt::AlignTop);
    auto *label = text(message, AppText::bodyMd(), frame, true);
    label->setObjectName(QStringLiteral("noticeText"));
    row->addWidget(label, 1);
    return frame;
}

QFrame *sectionCard(const QString &title, const QList<QWidget *> &rows, QWidget *parent)
{
    // The title label has no parent yet; the other overload moves it into the header strip.
    return sectionCard(text(title, AppText::headlineMd().withSize(15).withRole(ThemeRole::Primary)), rows, parent);
}

QFrame *sectionCard(QWidget *content, const QList<QWidget *> &rows, QWidget *parent)
{
    // No margins, so that the header strip reaches the card's edges; the rows do too, unless they
    // have margins of their own.
    QFrame *frame = card(parent, 0, 0);
    frame->setObjectName(QStringLiteral("sectionCard"));
    auto *header = new QFrame(frame);
    header->setObjectName(QStringLiteral("sectionHeader"));
    AppTheme::follow(header, [header] {
        header->setStyleSheet(QStringLiteral("#sectionHeader { background: %1; border-top-left-radius: 12px;"
                                             " border-top-right-radius: 12px; }")
                                  .arg(AppTheme::color(ThemeRole::CardFooter).name()));
    });
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(16, 12, 16, 12);
    // The card takes over the content, and below it the rows: they are deleted with it, and a
    // widget handed in must not be used in a second card.
    content->setParent(header);
    headerRow->addWidget(content);
    auto *column = static_cast<QVBoxLayout *>(frame->layout());
    column->addWidget(header);
    for (int i = 0; i < rows.size(); ++i) {
        // A line goes before each row except the first: three rows get two lines, and an empty
        // list leaves the header alone.
        if (i > 0) {
            auto *line = new QFrame(frame);
            line->setFixedHeight(1);
            line->setObjectName(QStringLiteral("sectionRule"));
            AppTheme::follow(line, [line] {
                line->setStyleSheet(QStringLiteral("#sectionRule { background: %1; }")
                                        .arg(AppTheme::color(ThemeRole::OutlineVariant).name()));
            });
            column->addWidget(line);
        }
        rows.at(i)->setParent(frame);
        column->addWidget(rows.at(i));
    }
    return frame;
}

QFrame *emptyCard(const QIcon &icon, const QString &title, const QString &hint, QWidget *parent)
{
    QFrame *frame = card(parent, 24, 8);
    frame->setObjectName(QStringLiteral("emptyCard"));
    auto *column = static_cast<QVBoxLayout *>(frame->layout());
    column->addWidget(screen_kit::iconLabel(icon, 48, [] {
                          return AppColors::withOpacity(AppTheme::color(ThemeRole::Outline), 0.3);
                      }, frame),
                      0, Qt::AlignHCenter);
    // Title and hint wrap because FamilyScreen has its horizontal scroll bar switched off: a line
    // wider than the page could not be scrolled into view.
    auto *heading = text(title, AppText::headlineMd().withSize(16), frame, true);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    auto *explain = text(hint, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), frame, true);
    explain->setAlignment(Qt::AlignCenter);
    column->addWidget(explain);
    return frame;
}

QWidget *loading(QWidget *parent)
{
    auto *page = new QWidget(parent);
    page->setObjectName(QStringLiteral("familyLoading"));
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 48, 0, 48);
    auto *spinner = new LoadingRing(36, page);
    column->addWidget(spinner, 0, Qt::AlignCenter);
    return page;
}

QFrame *navyCard(QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("navyCard"));
    // Set once and not renewed when the theme switches, so text placed on it needs a fixed colour
    // that suits navy, not one of the theme's roles.
    frame->setStyleSheet(QStringLiteral("#navyCard { background: %1; border-radius: 16px; }")
                             .arg(AppColors::deepBlue().name()));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(6);
    return frame;
}

// ---- FamilyScreen ---------------------------------------------------------------------

FamilyScreen::FamilyScreen(FamilyRole role, const Texts &texts, bool asPage, QWidget *parent)
    : QWidget(parent), role_(role)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    TopBar::Options options;
    options.subtitle = texts.subtitle;
    // Opened over the portal it needs a way back also where no sidebar shows one.
    options.showBack = asPage;
    // The bar keeps this callback; the guarded pointer turns null when the screen is destroyed,
    // and a late call then does nothing.
    QPointer<FamilyScreen> self(this);
    options.onBell = [self] {
        if (self)
            NotificationsScreen::push(self);
    };
    const std::optional<UserProfile> profile =
        ProviderContainer::exists() ? userProfileProvider().profile() : std::nullopt;
    // Worked out once, here. Without a profile or a display name the role's word supplies the
    // letter, "S" or "P".
    options.avatarText = avatarInitial(
        profile, role == FamilyRole::Student ? QStringLiteral("Student") : QStringLiteral("Parent"));
    topBar_ = new TopBar(texts.title, options, this);
    column->addWidget(topBar_);

    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("familyHolder"));
    auto *holderRow = new QHBoxLayout(holder);
    holderRow->setContentsMargins(16, 20, 16, 24);
    column_ = new QWidget(holder);
    column_->setObjectName(QStringLiteral("familyBody"));
    // The column fills the width up to 960 and is centred beyond that: in a view 1200 wide, 1168
    // remain between the margins, leaving 104 free on either side.
    column_->setMaximumWidth(960);
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(16);
    holderRow->addWidget(column_, 1);
    scroll_->setWidget(holder);
    // Must come after setWidget(), which switches the fill on; otherwise the holder would paint
    // over the page's background.
    holder->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_, 1);

    source_ = new FamilySubjectSource(role, this);
    // The source has already worked out a first subject in its constructor, before this
    // connection, so that signal is not heard here: a screen wanting its body at once asks for it
    // itself. Later signals go through the deferred call because rebuild() is pure virtual and
    // must not run until the subclass is constructed.
    connect(source_, &FamilySubjectSource::changed, this, &FamilyScreen::scheduleRebuild);
}

QStringList FamilyScreen::shownTexts() const
{
    QStringList texts;
    for (const QWidget *w : column_->findChildren<QWidget *>()) {
        // Measured against the column, not the screen, so it works before the window is shown and
        // still skips widgets that clearBody() has hidden but not yet deleted.
        if (!w->isVisibleTo(column_))
            continue;
        if (const auto *label = qobject_cast<const QLabel *>(w); label && !label->text().isEmpty())
            texts << label->text();
        else if (const auto *elided = qobject_cast<const ElidedLabel *>(w))
            texts << elided->text();
    }
    return texts;
}

void FamilyScreen::scheduleRebuild()
{
    rebuildSoon_.request();
}

void FamilyScreen::clearBody()
{
    // Hiding the control that has the focus hands the focus on to the next
    // stop of the window (often the sidebar): once the body is made again,
    // its control of the same name takes it back.
    QWidget *focused = QApplication::focusWidget();
    if (focused && column_->isAncestorOf(focused)) {
        const QString name = focused->accessibleName();
        // The name is read before the hiding below moves the focus. The zero timer fires once the
        // running handler has returned, when a rebuild that refills the body straight away is
        // done; with this as context the call is dropped if the screen goes first.
        QTimer::singleShot(0, this, [this, name] { keepFocusIn(name); });
    }
    // The column is expected to hold what addToBody() and addStretch() put there, widgets and
    // stretches. Widgets inside a nested layout would not be found by this loop.
    while (QLayoutItem *item = columnLayout_->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Hidden at once so that old and new content do not show together, but deleted later,
            // since the call may come from a signal of one of these very widgets.
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

void FamilyScreen::keepFocusIn(const QString &name)
{
    QWidget *now = QApplication::focusWidget();
    if (now && column_->isAncestorOf(now))
        return;  // the page placed it itself
    for (QWidget *w : column_->findChildren<QWidget *>()) {
        // The controls of the body before are hidden, on their way out.
        if (w->isVisibleTo(column_) && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled()
            && w->accessibleName() == name) {
            w->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    // No control of that name came back, for instance because the child switcher is no longer
    // needed: the first control takes the focus so that it does not stay outside the body.
    focusFirstControl(column_);
}

void FamilyScreen::addToBody(QWidget *widget, int stretch)
{
    widget->setParent(column_);
    columnLayout_->addWidget(widget, stretch);
    // A widget given a new parent stays hidden until shown. Showing it now lets shownTexts() and
    // keepFocusIn() find it straight away.
    widget->show();
}

void FamilyScreen::addStretch()
{
    // Takes up the spare height of a short page, so the widgets above it stay at the top instead
    // of spreading out.
    columnLayout_->addStretch(1);
}

void FamilyScreen::showLoading()
{
    clearBody();
    addToBody(loading());
    addStretch();
}

void FamilyScreen::addSwitcherIfMany()
{
    const FamilySubject &subject = source_->subject();
    // The children counted here are already the accessible ones, and the switcher needs an active
    // child to mark.
    if (role_ != FamilyRole::Parent || subject.children.size() < 2 || !subject.child)
        return;
    QList<FirestoreDoc> docs;
    for (const LinkedChild &child : subject.children)
        docs.append(child.doc());
    // A choice does not touch this screen directly: it goes into the shared selection, whose
    // change makes the source recompute and brings the rebuild. The callback captures nothing, so
    // it does not depend on the screen's lifetime.
    addToBody(new ChildSwitcher(docs, subject.child->studentId(),
                                [](const QString &id) { FamilySubjectSource::selectChild(id); }));
}

}  // namespace lorvane::family
