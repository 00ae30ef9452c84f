/*
 * Takes an administrator through four pages on one card and writes the answers to the school's
 * record in a single update at the end of the third. The constructor makes the profile inputs
 * first, then the pages that hold them, and setStep shows one page at a time. startFrom can then
 * fill in what the record already holds, and until finish gathers them the answers live in the
 * line edits, region_ and workflow_. While the update runs, saving_ blocks a second save and the
 * ways off the page. Success shows the last page briefly before onDismiss_ is called; failure
 * stays on the third page with a message.
 */
#include "lib/screens/admin/setup_wizard.h"

#include "records/school_records.h"
#include "lib/screens/shared/school_icons.h"
#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/admin/grade_workflow_option.h"
#include "lib/services/school_settings_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/shell_icons.h"
#include "platform/core/error.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;

namespace {

// The card's padding comes off this width, so a page is at most 480 - 2 * 24 = 432 pixels wide.
constexpr int kCardMaxWidth = 480;
constexpr int kCardPadding = 24;
// How long the last page stays up before finish calls onDismiss_; that page has no button of its
// own.
constexpr int kDoneDelayMs = 1500;

// The wizard's white card (the theme's card colour).
class Card : public QWidget {
public:
    explicit Card(QWidget *parent) : QWidget(parent) { setAttribute(Qt::WA_StyledBackground, false); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::color(ThemeRole::Card));
        // The corners outside the radius stay unpainted, so the dimmed backdrop shows through
        // them.
        p.drawRoundedRect(QRectF(rect()), 20, 20);
    }
};

// The thin bar at the top of the card: step ÷ 3 filled.
class StepProgress : public QWidget {
public:
    // Keeps no step of its own: each paint asks the wizard, so whoever changes the step must also
    // call update() on this bar, as setStep does.
    StepProgress(const SetupWizard *wizard, QWidget *parent) : QWidget(parent), wizard_(wizard)
    {
        setFixedHeight(4);
        setAccessibleName(QStringLiteral("Set-up progress"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::color(ThemeRole::SurfaceContainerHigh));
        p.drawRoundedRect(QRectF(rect()), 2, 2);
        // On a bar 432 pixels wide, step 1 gives 1/3 and fills 144 pixels, and step 3 fills it
        // all. Step 0 gives 0 and leaves only the track.
        const double share = wizard_->progress();
        if (share > 0) {
            p.setBrush(AppTheme::color(ThemeRole::Primary));
            p.drawRoundedRect(QRectF(0, 0, width() * share, height()), 2, 2);
        }
    }

private:
    // Borrowed, not owned: the wizard is the ancestor that deletes this bar.
    const SetupWizard *wizard_;
};

// A scroll area as tall as its content when there is room, so the card keeps
// its natural height and scrolls only on a short window.
class FittingScrollArea : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    // QScrollArea limits its own hint to a multiple of the font height, which would make a long
    // form scroll even with room to spare. This one passes on the content's full height, plus 2
    // pixels of slack.
    QSize sizeHint() const override
    {
        const QSize content = widget() ? widget()->sizeHint() : QSize();
        return {content.width(), content.height() + 2};
    }
    // A small minimum lets the layout squeeze the form on a short window; the scroll bar then
    // takes over instead of the card forcing the window taller.
    QSize minimumSizeHint() const override { return {0, 80}; }
};

// One grade-workflow choice: the icon in a disc, the title and the description;
// the chosen one has a thicker brand border, a faint fill and a check mark.
class WorkflowTile : public QAbstractButton {
public:
    // The labels are child widgets placed by the layout, while the frame, disc and check mark are
    // painted underneath by paintEvent. The two meet only through the margins and the kDisc and
    // kCheck sizes, so change them together. Plain labels let mouse presses through, so a click on
    // the text still reaches the tile.
    WorkflowTile(const GradeWorkflowOption &option, QWidget *parent) : QAbstractButton(parent), icon_(option.icon)
    {
        // Being checkable, a tile flips its own state before clicked is emitted, so clicking the
        // chosen tile unchecks it for a moment. The clicked handler runs chooseWorkflow, which
        // checks it again and keeps exactly one choice; Qt's own exclusivity is therefore left
        // off.
        setCheckable(true);
        setAutoExclusive(false);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(option.title);
        setAccessibleDescription(option.description);
        setFocusPolicy(Qt::StrongFocus);
        auto *row = new QHBoxLayout(this);
        // Reserves room for what paintEvent draws: 14 + 40 + 12 = 66 pixels on the left for the
        // disc, and 14 + 20 + 8 = 42 on the right for the check mark. The right side is reserved
        // even when unchosen, so the text does not rewrap on selection.
        row->setContentsMargins(14 + kDisc + 12, 12, 14 + kCheck + 8, 12);
        auto *column = new QVBoxLayout;
        column->setSpacing(2);
        auto *title = new QLabel(option.title, this);
        title->setTextFormat(Qt::PlainText);
        AppText::bodyMd().withWeight(700).applyTo(title);
        auto *description = new QLabel(option.description, this);
        description->setTextFormat(Qt::PlainText);
        description->setWordWrap(true);
        AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant).applyTo(description);
        column->addWidget(title);
        column->addWidget(description);
        row->addLayout(column, 1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor brand = AppTheme::color(ThemeRole::Primary);
        const bool chosen = isChecked();
        const qreal border = chosen ? 2.0 : 1.0;
        p.setPen(QPen(chosen ? brand : AppTheme::color(ThemeRole::CardBorder), border));
        p.setBrush(chosen ? AppColors::withOpacity(brand, 0.06) : QColor(Qt::transparent));
        // A pen is centred on its path, so the frame is inset by half its width: 1 pixel for the
        // 2-pixel border, 0.5 for the 1-pixel one. Without the inset, the outer half would be
        // clipped at the tile's edge.
        p.drawRoundedRect(QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2), 12, 12);
        if (hasFocus()) {
            p.setPen(QPen(AppColors::withOpacity(brand, 0.5), 1, Qt::DashLine));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(4, 4, -4, -4), 9, 9);
        }

        // Centred on the tile's height, which grows as the description wraps: a tile 64 pixels
        // high puts the disc's top at (64 - 40) / 2 = 12.
        const QRectF disc(14, (height() - kDisc) / 2.0, kDisc, kDisc);
        p.setPen(Qt::NoPen);
        p.setBrush(chosen ? brand : AppColors::withOpacity(brand, 0.10));
        p.drawEllipse(disc);
        // An inset of 10 on each side of the 40-pixel disc leaves a 20-pixel icon. Its colour
        // swaps with the disc's so that it stands out in both states.
        paintTintedIcon(p, icon_, disc.adjusted(10, 10, -10, -10),
                        chosen ? AppTheme::color(ThemeRole::OnPrimary) : brand);
        if (chosen) {
            // Ends 14 pixels from the right edge, inside the margin the constructor keeps free of
            // text.
            const QRectF mark(width() - 14 - kCheck, (height() - kCheck) / 2.0, kCheck, kCheck);
            paintTintedIcon(p, school_icons::checkCircle(), mark, brand);
        }
    }

private:
    static constexpr int kDisc = 40;
    static constexpr int kCheck = 20;
    // Kept as the untinted icon, because paintEvent picks the tint from the current theme and
    // checked state.
    QIcon icon_;
};

QLabel *title(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    AppText::headlineMd().withWeight(700).applyTo(label);
    return label;
}

QLabel *line(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(label);
    return label;
}

// Only the outlined variant sets the property; otherwise the button keeps its default look.
QPushButton *button(const QString &text, bool outlined, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setAccessibleName(text);
    b->setCursor(Qt::PointingHandCursor);
    if (outlined)
        b->setProperty("lvVariant", QStringLiteral("outlined"));
    return b;
}

// Returns the edit without a parent. It belongs to nobody until field() puts it in a box, so each
// one made here must be passed to field().
QLineEdit *input(const QString &hint, int maxLength)
{
    auto *edit = new QLineEdit;
    edit->setPlaceholderText(hint);
    // The limit holds for text set in code as well as for typing, so it also applies to what
    // startFrom fills in.
    edit->setMaxLength(maxLength);
    return edit;
}

}  // namespace

// The order here is the order in the drop-down. The initial value of region_ must be one of these
// entries, since the constructor selects it by its text and a combo box that is not editable
// ignores a text it does not hold.
const QStringList &SetupWizard::regions()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid.
    static const QStringList list = {
        QStringLiteral("Greater Accra"), QStringLiteral("Ashanti"),    QStringLiteral("Central"),
        QStringLiteral("Eastern"),       QStringLiteral("Western"),    QStringLiteral("Western North"),
        QStringLiteral("Volta"),         QStringLiteral("Oti"),        QStringLiteral("Northern"),
        QStringLiteral("Savannah"),      QStringLiteral("North East"), QStringLiteral("Upper East"),
        QStringLiteral("Upper West"),    QStringLiteral("Bono"),       QStringLiteral("Bono East"),
        QStringLiteral("Ahafo"),
    };
    return list;
}

// The settings service is held by reference and must outlive the wizard. onDismiss may be empty;
// it is tested before each call, since calling an empty std::function throws.
SetupWizard::SetupWizard(SchoolSettingsService &settings, const QString &schoolId, std::function<void()> onDismiss,
                         QWidget *parent)
    : QWidget(parent), settings_(settings), schoolId_(schoolId), onDismiss_(std::move(onDismiss))
{
    setObjectName(QStringLiteral("SetupWizard"));
    setAccessibleName(QStringLiteral("School set-up"));

    // These come before the pages, because profileStep passes the pointers on to field(). Building
    // the pages first would hand over uninitialised pointers.
    schoolName_ = input(QStringLiteral("e.g. Green Valley Basic School"), screen_kit::kMaxTextLength);
    contactEmail_ = input(QStringLiteral("office@greenvalley.edu.gh"), screen_kit::kMaxEmailLength);
    contactEmail_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    contactPhone_ = input(QStringLiteral("0200 000 000"), screen_kit::kMaxPhoneLength);
    contactPhone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    address_ = input(QStringLiteral("Street / Area"), screen_kit::kMaxTextLength);
    district_ = input(QStringLiteral("e.g. Accra Metro"), screen_kit::kMaxTextLength);
    motto_ = input(QStringLiteral("e.g. Excellence Through Discipline"), screen_kit::kMaxTextLength);
    regionBox_ = new QComboBox;
    regionBox_->addItems(regions());
    // Nothing is connected to the box yet, so this selection touches neither region_ nor
    // regionChosen_.
    regionBox_->setCurrentText(region_);

    auto *outer = new QVBoxLayout(this);
    // The top margin leaves room for the close button, which floats outside the layout and ends at
    // 16 + 40 = 56 pixels, above the card's 64.
    outer->setContentsMargins(24, 64, 24, 24);
    outer->addStretch(1);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    card_ = new Card(this);
    card_->setObjectName(QStringLiteral("setupWizardCard"));
    card_->setMaximumWidth(kCardMaxWidth);
    card_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // With stretch 100 against 1 on either side, the card takes nearly all the width until it
    // reaches its maximum. In a wizard 1000 pixels wide, 952 remain inside the margins, the card
    // stops at 480 and the rest is split into about 236 on each side.
    row->addWidget(card_, 100);
    row->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);

    auto *column = new QVBoxLayout(card_);
    column->setContentsMargins(kCardPadding, 16, kCardPadding, kCardPadding);
    column->setSpacing(20);
    progressBar_ = new StepProgress(this, card_);
    column->addWidget(progressBar_);
    // The order must match the Step enum, because setStep uses the step's number as the index into
    // this list; the titles below follow the same order.
    steps_ = {welcomeStep(), profileStep(), workflowStep(), doneStep()};
    // Each step is named by its title: a screen reader says it as the focus enters the step.
    const QStringList titles = {QStringLiteral("Welcome to Lorvane"), QStringLiteral("School Profile"),
                                QStringLiteral("Grade Approval Workflow"), QStringLiteral("You're all set!")};
    // All the pages share one column. A hidden widget takes no space in a layout, so only the page
    // that setStep shows counts towards the card's height.
    for (int i = 0; i < steps_.size(); ++i) {
        steps_.at(i)->setAccessibleName(titles.value(i));
        column->addWidget(steps_.at(i), 1);
    }

    // Belongs to no layout: placeCloseButton positions it on every resize.
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("setupWizardClose"));
    close_->setToolTip(QStringLiteral("Skip for now"));
    close_->setAccessibleName(QStringLiteral("Skip for now"));
    close_->setCursor(Qt::PointingHandCursor);
    close_->setFixedSize(40, 40);
    close_->setIconSize(QSize(20, 20));
    close_->setIcon(QIcon(tintedPixmap(ShellIcons::close(), 20, AppColors::white(), devicePixelRatioF())));
    // White on the dimmed area, which is black in both themes.
    close_->setStyleSheet(QStringLiteral("QToolButton { background: rgba(255,255,255,40); border: none; border-radius: 20px; }"
                                         "QToolButton:hover { background: rgba(255,255,255,72); }"
                                         "QToolButton:disabled { background: rgba(255,255,255,16); }"));
    // Dismissing this way saves nothing. It is refused during a save, so that the result can still
    // be shown.
    connect(close_, &QToolButton::clicked, this, [this] {
        if (!saving_ && onDismiss_)
            onDismiss_();
    });

    // Must come last, since setStep uses the pages, the progress bar and the close button. The
    // wizard is not visible yet, so no focus is moved here.
    setStep(Welcome);
}

// Safe to call after typing has begun for the text fields, as each is filled only while it is
// empty.
void SetupWizard::startFrom(const FirestoreDoc &school)
{
    const auto fill = [&school](QLineEdit *edit, const QString &key) {
        if (edit->text().isEmpty())
            edit->setText(school.strOr(key).trimmed());
    };
    fill(schoolName_, f::name);
    fill(contactEmail_, f::email);
    fill(contactPhone_, f::phone);
    fill(address_, f::address);
    fill(district_, f::district);
    fill(motto_, f::motto);
    // Recorded even if the person has already picked a region, because finish decides by it. With
    // "Volta" stored and no pick, finish leaves the region out of the update; with "Volta" stored
    // and "Oti" picked, it writes "Oti"; with nothing stored, it writes region_, by default
    // "Greater Accra".
    storedRegion_ = school.strOr(f::region).trimmed();
    if (!storedRegion_.isEmpty() && !regionChosen_) {
        // A region the list does not know (typed before the list changed) is
        // still the school's: offer it rather than swap it for the first entry.
        if (regionBox_->findText(storedRegion_) < 0)
            regionBox_->addItem(storedRegion_);
        regionBox_->setCurrentText(storedRegion_);
        // Set directly because the combo box sends no change signal when this region is already
        // the one shown.
        region_ = storedRegion_;
    }
    const QString workflow = school.strOr(f::gradeWorkflow);
    // Only a value that belongs to a known option is adopted. An empty or unknown one leaves the
    // current choice, since no tile could show it as checked.
    for (const GradeWorkflowOption &option : GradeWorkflowOption::all()) {
        if (option.value == workflow)
            chooseWorkflow(workflow);
    }
}

QWidget *SetupWizard::welcomeStep()
{
    auto *page = new QWidget(card_);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(12);
    auto *icon = screen_kit::iconLabel(ShellIcons::school(), 56, [] { return AppTheme::color(ThemeRole::Primary); }, page);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto *heading = title(QStringLiteral("Welcome to Lorvane"), page);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    auto *text = line(QStringLiteral("Let's get your school set up in just a few steps. This will take about 2 minutes."),
                      page);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    column->addSpacing(12);
    auto *start = button(QStringLiteral("Get Started"), false, page);
    // The arrow follows the label.
    start->setLayoutDirection(Qt::RightToLeft);
    // The arrow is a pixmap with its colour baked in, so it is made inside the callback, which
    // reads the theme's button colour each time it runs.
    AppTheme::follow(start, [start] {
        start->setIcon(QIcon(tintedPixmap(school_icons::arrowForward(), 18, AppTheme::current().buttonForeground,
                                          start->devicePixelRatioF())));
    });
    connect(start, &QPushButton::clicked, this, [this] { setStep(Profile); });
    column->addWidget(start);
    return page;
}

// Takes a parentless input and returns a parentless box that owns it; the layout the caller adds
// the box to then gives the box its parent. The label doubles as the input's accessible name.
QWidget *SetupWizard::field(const QString &label, QWidget *input)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *caption = new QLabel(label, box);
    caption->setTextFormat(Qt::PlainText);
    AppText::labelSm().withWeight(600).applyTo(caption);
    column->addWidget(caption);
    input->setParent(box);
    input->setAccessibleName(label);
    caption->setBuddy(input);
    column->addWidget(input);
    return box;
}

// Takes a combo box as an argument but ties it to region_ and regionChosen_, so it suits the
// region box alone; a second drop-down would need its own state.
QWidget *SetupWizard::dropdownField(const QString &label, QComboBox *combo)
{
    // Only a person's pick counts as a choice; filling from the record does not.
    connect(combo, &QComboBox::activated, this, [this] { regionChosen_ = true; });
    // Runs for changes made in code too, so region_ follows what the box shows. Picking the entry
    // already shown sends activated but not this signal, so confirming the default still counts as
    // a choice.
    connect(combo, &QComboBox::currentTextChanged, this, [this](const QString &choice) {
        if (!choice.isEmpty())
            region_ = choice;
    });
    return field(label, combo);
}

// Continue does not check the fields: a blank one is simply left out when finish builds the
// update.
QWidget *SetupWizard::profileStep()
{
    auto *page = new QWidget(card_);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(title(QStringLiteral("School Profile"), page));
    column->addWidget(line(QStringLiteral("Basic information about your school"), page));
    column->addSpacing(12);

    // Only the fields scroll; the title above and the buttons below stay in view on a short
    // window.
    auto *scroll = new FittingScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *fields = new QWidget;
    fields->setAutoFillBackground(false);
    auto *form = new QVBoxLayout(fields);
    form->setContentsMargins(0, 0, 4, 0);
    form->setSpacing(14);
    form->addWidget(field(QStringLiteral("School Name"), schoolName_));
    // Puts two fields side by side at equal width, as one row of the form.
    auto pair = [form](QWidget *left, QWidget *right) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(left, 1);
        row->addWidget(right, 1);
        form->addLayout(row);
    };
    pair(field(QStringLiteral("Contact Email"), contactEmail_), field(QStringLiteral("Contact Phone"), contactPhone_));
    form->addWidget(field(QStringLiteral("Address"), address_));
    pair(dropdownField(QStringLiteral("Region"), regionBox_), field(QStringLiteral("District"), district_));
    form->addWidget(field(QStringLiteral("School Motto (optional)"), motto_));
    scroll->setWidget(fields);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    column->addSpacing(16);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *back = button(QStringLiteral("Back"), true, page);
    auto *next = button(QStringLiteral("Continue"), false, page);
    connect(back, &QPushButton::clicked, this, [this] { setStep(Welcome); });
    connect(next, &QPushButton::clicked, this, [this] { setStep(Workflow); });
    buttons->addWidget(back, 1);
    buttons->addWidget(next, 1);
    column->addLayout(buttons);
    return page;
}

// The handler captures the option's value by copy, so it does not depend on the option or the
// index later.
QWidget *SetupWizard::workflowOptionTile(int index)
{
    const GradeWorkflowOption &option = GradeWorkflowOption::all().at(index);
    auto *tile = new WorkflowTile(option, card_);
    connect(tile, &QAbstractButton::clicked, this, [this, value = option.value] { chooseWorkflow(value); });
    return tile;
}

QWidget *SetupWizard::workflowStep()
{
    auto *page = new QWidget(card_);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    column->addWidget(title(QStringLiteral("Grade Approval Workflow"), page));
    column->addWidget(line(QStringLiteral("How should teacher-submitted grades be reviewed?"), page));
    column->addSpacing(12);
    for (int i = 0; i < GradeWorkflowOption::all().size(); ++i) {
        QWidget *tile = workflowOptionTile(i);
        tile->setParent(page);
        // Appended in the order of GradeWorkflowOption::all(), which chooseWorkflow relies on to
        // match tile i with option i.
        workflowTiles_.append(tile);
        column->addWidget(tile);
        column->addSpacing(6);
    }
    auto *note = new QLabel(page);
    // Our own fixed words; the bold part names where the choice can be changed.
    note->setTextFormat(Qt::RichText);
    note->setText(QStringLiteral("You can change this at any time in <b>Settings \u2192 Academics</b>."));
    note->setWordWrap(true);
    AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant).applyTo(note);
    column->addWidget(note);

    errorLabel_ = new QLabel(page);
    errorLabel_->setObjectName(QStringLiteral("setupWizardError"));
    errorLabel_->setTextFormat(Qt::PlainText);
    errorLabel_->setWordWrap(true);
    errorLabel_->setContentsMargins(12, 10, 12, 10);
    errorLabel_->setAutoFillBackground(true);
    // The palette is read after the text style is applied, so replacing its Window colour keeps
    // whatever that style has set. Window is the colour that the automatic background fill paints
    // with.
    AppTheme::follow(errorLabel_, [label = errorLabel_] {
        AppText::labelSm().withRole(ThemeRole::OnErrorContainer).applyTo(label);
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, AppTheme::color(ThemeRole::ErrorContainer));
        label->setPalette(palette);
    });
    // Hidden until setError receives a text, so it takes no space on the page before then.
    errorLabel_->hide();
    column->addSpacing(8);
    column->addWidget(errorLabel_);
    column->addSpacing(16);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    workflowBack_ = button(QStringLiteral("Back"), true, page);
    finishButton_ = new lorvane::BusyButton(QStringLiteral("Finish Setup"), page, lorvane::BusyButton::Look::Muted);
    connect(workflowBack_, &QPushButton::clicked, this, [this] {
        if (!saving_)
            setStep(Profile);
    });
    connect(finishButton_, &QPushButton::clicked, this, [this] { finish(); });
    buttons->addWidget(workflowBack_, 1);
    buttons->addWidget(finishButton_, 1);
    column->addLayout(buttons);
    // New tiles start unchecked, so the initial workflow_ is applied once the tiles exist.
    chooseWorkflow(workflow_);
    return page;
}

// Has no control to press: setStep hides the close button here, and the timer started in finish
// ends the wizard.
QWidget *SetupWizard::doneStep()
{
    auto *page = new QWidget(card_);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 16, 0, 16);
    column->setSpacing(12);
    // The brand's green, darkened just enough to read on the card.
    const auto green = [] { return screen_kit::legibleOn(AppColors::green(), AppTheme::color(ThemeRole::Card), 3.0); };
    column->addWidget(screen_kit::iconLabel(school_icons::checkCircle(), 64, green, page), 0, Qt::AlignHCenter);
    auto *heading = title(QStringLiteral("You're all set!"), page);
    heading->setAlignment(Qt::AlignCenter);
    // Replaces the default colour that title() gave the heading.
    AppTheme::follow(heading, [heading, green] { AppText::headlineMd(green()).withWeight(700).applyTo(heading); });
    column->addWidget(heading);
    auto *text = line(QStringLiteral("Your school profile has been configured. Welcome to Lorvane."), page);
    text->setAlignment(Qt::AlignCenter);
    column->addWidget(text);
    return page;
}

// Every change of workflow_ comes through here, so that the tiles and the value agree. If the
// first tile is chosen and the second is clicked, the loop unchecks the first and checks the
// second. setChecked does not emit clicked, so the loop cannot call back into this method.
void SetupWizard::chooseWorkflow(const QString &value)
{
    workflow_ = value;
    const auto &options = GradeWorkflowOption::all();
    for (int i = 0; i < workflowTiles_.size(); ++i)
        static_cast<QAbstractButton *>(workflowTiles_.at(i))->setChecked(options.at(i).value == workflow_);
}

// Expects a value from the Step enum; it is not range-checked before being used as an index.
void SetupWizard::setStep(int step)
{
    step_ = step;
    for (int i = 0; i < steps_.size(); ++i)
        steps_.at(i)->setVisible(i == step_);
    // On the last page only the timer may dismiss the wizard, so onDismiss_ is not called a second
    // time through the button.
    close_->setVisible(step_ != Done);
    // The bar reads the step only while painting, so it needs a repaint to show the new share.
    progressBar_->update();
    // Before the wizard is on screen, as in the constructor, there is no focus to move and nothing
    // to announce.
    if (!isVisible())
        return;
    // The step's first control takes the focus (the step's title is said
    // with it); the last step has none, and is said where the user is.
    QWidget *page = steps_.at(step_);
    // The announcement is the fallback for a page where no control took the focus, and its wording
    // is that of the last page.
    if (!focusFirstControl(page))
        announce(this, page->accessibleName() + QStringLiteral(" ")
                           + QStringLiteral("Your school profile has been configured. Welcome to Lorvane."));
}

// Call it in pairs: every outcome in finish must pass false, or the buttons stay locked. The
// handlers for back and close test saving_ as well.
void SetupWizard::setSaving(bool saving)
{
    saving_ = saving;
    finishButton_->setBusy(saving);
    workflowBack_->setEnabled(!saving);
    close_->setEnabled(!saving);
}

// An empty text clears the message and hides the box, which is how finish removes the previous
// failure before a new try.
void SetupWizard::setError(const QString &text)
{
    error_ = text;
    errorLabel_->setText(text);
    errorLabel_->setAccessibleName(text);
    errorLabel_->setVisible(!text.isEmpty());
    if (!text.isEmpty()) {
        // The box stands right above the buttons the person just pressed: the
        // refusal is said at the one that saves.
        QAccessibleEvent alert(errorLabel_, QAccessible::Alert);
        QAccessible::updateAccessibility(&alert);
        announceAtField(finishButton_, text);
    }
}

// Sends the answers and the setupComplete flag in one update, so the flag is never sent without
// the workflow chosen with it.
void SetupWizard::finish()
{
    if (saving_)
        return;
    setSaving(true);
    setError(QString());

    cloud::ValueMap update;
    update.insert(f::gradeWorkflow, workflow_);
    update.insert(f::setupComplete, true);
    // A field that is blank after trimming adds no key, so it asks for no change to that part of
    // the record. A motto of two spaces is left out, while " Unity " is sent as "Unity".
    const auto text = [&update](const QString &key, const QLineEdit *edit) {
        const QString value = edit->text().trimmed();
        if (!value.isEmpty())
            update.insert(key, value);
    };
    text(f::name, schoolName_);
    text(f::email, contactEmail_);
    text(f::phone, contactPhone_);
    text(f::address, address_);
    // The default region fills only an empty record; a stored one changes
    // only when the person picked another.
    if (storedRegion_.isEmpty() || regionChosen_)
        update.insert(f::region, region_);
    text(f::district, district_);
    text(f::motto, motto_);

    // Bound to the wizard: once it is closed, nothing below runs.
    settings_.updateSchool(schoolId_, update)
        .then(this,
              [this] {
                  setSaving(false);
                  setStep(Done);
                  // The timer is tied to the wizard too: if it is destroyed during the 1500
                  // milliseconds, the callback does not run.
                  QTimer::singleShot(kDoneDelayMs, this, [this] {
                      if (onDismiss_)
                          onDismiss_();
                  });
              })
        .onFailed(this,
                  [this](const Error &error) {
                      // Handles failures of type Error and shows their own message when there is
                      // one. It must stay ahead of the general handler, which would otherwise take
                      // these failures first and lose the message.
                      setSaving(false);
                      setError(error.message().isEmpty() ? QStringLiteral("The school could not be saved.")
                                                         : error.message());
                  })
        .onFailed(this, [this] {
            // Reached only by failures that the handler above did not take. It unlocks the page in
            // the same way, so the person can try again with the answers still in place.
            setSaving(false);
            setError(QStringLiteral("The school could not be saved."));
        });
}

void SetupWizard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // An alpha of 153 out of 255 is 60 percent black. The portal behind stays visible, and the
    // card and the close button are drawn over it as child widgets.
    p.fillRect(rect(), QColor(0, 0, 0, 153));
}

bool SetupWizard::focusNextPrevChild(bool next) { return moveFocusWithin(this, next); }

void SetupWizard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCloseButton();
}

// In a wizard 800 pixels wide, the 40-pixel button lands at x = 800 - 40 - 16 = 744. Raising it
// keeps it above the card if the two ever overlap.
void SetupWizard::placeCloseButton()
{
    close_->move(width() - close_->width() - 16, 16);
    close_->raise();
}

}  // namespace lorvane
