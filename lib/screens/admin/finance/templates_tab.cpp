/*
 * Shows a school's fee templates as a live two-column grid of cards, with floating buttons for
 * adding one and for loading the standard set. A listener replaces the whole list in templates_ on
 * each snapshot, and refresh then chooses between the loading, empty and grid pages and rebuilds
 * the cards. The card buttons open sheets or the delete question, and none of them edits the list
 * directly: changes come back through the listener. The floating buttons lie outside the layout,
 * so placeFloating has to run whenever the tab's size, the seeding button's visibility or its
 * label changes.
 */
#include "lib/screens/admin/finance/templates_tab.h"

#include "lib/screens/shared/finance_icons.h"
#include "lib/screens/shared/finance_cards.h"
#include "lib/screens/admin/academics/academics_kit.h"
#include "lib/screens/admin/finance/assign_to_class_sheet.h"
#include "lib/screens/admin/finance/fee_template_sheet.h"
#include "lib/screens/admin/finance/finance_figures.h"
#include "lib/screens/admin/finance/finance_kit.h"
#include "lib/screens/admin/finance/sheet_parts.h"
#include "lib/services/finance_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/snack_bar.h"
#include "records/school_records.h"
#include "lib/widgets/loading_ring.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>

namespace lorvane::finance {

namespace f = records::field;
using academics::textLabel;

namespace {

// setSeeding swaps these two texts on both seeding buttons.
const QString kSeedLabel = QStringLiteral("Load Standard Templates");
const QString kSeedingLabel = QStringLiteral("Loading…");

// Builds either of the two seeding buttons, which differ only in parent and object name. The
// caller connects the click.
academics::IconBusyButton *seedButtonFor(QWidget *parent, const QString &name)
{
    auto *button = new academics::IconBusyButton(kSeedLabel, academics::icons::add(), {}, parent);
    button->setObjectName(name);
    button->setAccessibleName(kSeedLabel);
    return button;
}

// Builds the question without showing it; the caller connects accepted() and opens it. Closing by
// either button deletes the dialog because of WA_DeleteOnClose, so a pointer to it must be able to
// notice that.
QDialog *deleteQuestion(QWidget *parent)
{
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("deleteTemplateDialog"));
    dialog->setWindowTitle(QStringLiteral("Delete fee template?"));
    dialog->setModal(true);
    dialog->setMinimumWidth(320);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(16);
    column->addWidget(textLabel(QStringLiteral("Delete fee template?"), AppText::headlineMd(), dialog));
    column->addWidget(textLabel(QStringLiteral("This action cannot be undone."), AppText::bodyMd(), dialog, true));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setObjectName(QStringLiteral("cancelDelete"));
    cancel->setProperty("lvVariant", QStringLiteral("text"));
    auto *remove = new academics::IconBusyButton(QStringLiteral("Delete"), QIcon(), QStringLiteral("text"), dialog);
    remove->setObjectName(QStringLiteral("confirmDelete"));
    remove->setAccent(AppColors::chartRed());
    // The casts give the list a single element type, which the loop needs because `remove` is of a
    // derived class.
    for (QPushButton *button : {static_cast<QPushButton *>(cancel), static_cast<QPushButton *>(remove)}) {
        // Push buttons in a dialog are auto-default unless told otherwise, and Enter could then
        // press one of them, including Delete.
        button->setAutoDefault(false);
        button->setAccessibleName(button->text());
        buttons->addWidget(button);
    }
    column->addLayout(buttons);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    QObject::connect(remove, &QPushButton::clicked, dialog, &QDialog::accept);
    return dialog;
}

}  // namespace

// The pages are added in the order loading (0), empty (1), grid (2), and refresh selects them by
// these numbers, so a new page must not shift them.
TemplatesTab::TemplatesTab(FinanceService &finance, AcademicsService &academics, const QString &schoolId,
                           QWidget *parent)
    : QWidget(parent), finance_(finance), academics_(academics), schoolId_(schoolId)
{
    setObjectName(QStringLiteral("TemplatesTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    area_ = new QStackedWidget(this);
    area_->addWidget(loadingPage(area_));

    auto *empty = new QWidget(area_);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setContentsMargins(24, 24, 24, 24);
    emptyColumn->setSpacing(12);
    // With stretch 1 above and 2 below, the block sits higher than the middle: of 300 spare
    // pixels, 100 go above it and 200 below.
    emptyColumn->addStretch(1);
    auto *icon = new QLabel(empty);
    icon->setAlignment(Qt::AlignCenter);
    AppTheme::follow(icon, [icon] {
        icon->setPixmap(tintedPixmap(ShellIcons::receiptLong(), 56, AppTheme::color(ThemeRole::OnSurfaceVariant)));
    });
    emptyColumn->addWidget(icon);
    for (const auto &[text, style] :
         {std::pair{QStringLiteral("No fee templates yet"), AppText::bodyLg().withWeight(QFont::Bold)},
          std::pair{QStringLiteral("Create a custom template with + or load the GES standard set."),
                    AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant)}}) {
        auto *label = textLabel(text, style, empty, true);
        label->setAlignment(Qt::AlignCenter);
        emptyColumn->addWidget(label);
    }
    emptySeed_ = seedButtonFor(empty, QStringLiteral("emptySeedButton"));
    connect(emptySeed_, &QPushButton::clicked, this, &TemplatesTab::seedStandardTemplates);
    emptyColumn->addWidget(emptySeed_, 0, Qt::AlignCenter);
    emptyColumn->addStretch(2);
    area_->addWidget(empty);

    gridHost_ = new QWidget;
    grid_ = new QGridLayout(gridHost_);
    // The bottom margin, room for the floating buttons, is set where they are placed.
    grid_->setContentsMargins(16, 16, 16, 80);
    grid_->setHorizontalSpacing(10);
    grid_->setVerticalSpacing(10);
    // Equal stretch gives both columns the same share of the width, whatever their cards contain.
    grid_->setColumnStretch(0, 1);
    grid_->setColumnStretch(1, 1);
    area_->addWidget(scrollPage(QStringLiteral("templateGrid"), gridHost_, area_));
    layout->addWidget(area_);

    // The floating buttons are children of the tab and in no layout, so that they can lie over the
    // scrolling grid.
    floatingSeed_ = seedButtonFor(this, QStringLiteral("floatingSeedButton"));
    connect(floatingSeed_, &QPushButton::clicked, this, &TemplatesTab::seedStandardTemplates);
    add_ = new QPushButton(this);
    add_->setObjectName(QStringLiteral("addTemplateButton"));
    add_->setToolTip(QStringLiteral("New fee template"));
    add_->setAccessibleName(QStringLiteral("New fee template"));
    add_->setFixedSize(56, 56);
    add_->setCursor(Qt::PointingHandCursor);
    finance::icons::setTintedIcon(add_, finance::icons::add(), 24);
    // No document means a new template; the "Edit" button passes the card's own.
    connect(add_, &QPushButton::clicked, this, [this] { showTemplateSheet(std::nullopt); });
    // Hidden until a snapshot shows that there are templates, since the empty page has a seeding
    // button of its own.
    floatingSeed_->hide();

    // Subscribed after the widgets exist, because the callback leads to refresh, which uses the
    // grid, the pages and the floating buttons.
    listener_ = finance_.feeTemplates(schoolId_, this, [this](const QList<FirestoreDoc> &docs) {
        templates_ = docs;
        refresh();
    });
    // Shows the loading page and places the add button while no snapshot has arrived.
    refresh();
}

// Uses the same test as refresh does for the empty page. Before the first snapshot it returns the
// floating button, which is hidden at that time.
academics::IconBusyButton *TemplatesTab::seedButton() const
{
    return templates_ && templates_->isEmpty() ? emptySeed_ : floatingSeed_;
}

// Rebuilds the page from templates_ alone, so it can be called at any time. An unset list means
// that no snapshot has arrived yet, which differs from a list that arrived empty.
void TemplatesTab::refresh()
{
    academics::clearLayout(grid_);
    if (!templates_) {
        area_->setCurrentIndex(0);
        floatingSeed_->hide();
        placeFloating();
        return;
    }
    const bool empty = templates_->isEmpty();
    floatingSeed_->setVisible(!empty);
    if (empty) {
        area_->setCurrentIndex(1);
    } else {
        // Cards fill the grid row by row: index 3 goes to row 3 / 2 = 1, column 3 % 2 = 1, and
        // index 4 starts row 2.
        for (int i = 0; i < templates_->size(); ++i)
            grid_->addWidget(templateCard(templates_->at(i), gridHost_), i / 2, i % 2, Qt::AlignTop);
        grid_->setRowStretch(int((templates_->size() + 1) / 2), 1);
        area_->setCurrentIndex(2);
    }
    placeFloating();
}

// Builds one card from one snapshot of a template. The button handlers keep their own copy of the
// document or its id, so they do not depend on templates_, which the next snapshot replaces.
QWidget *TemplatesTab::templateCard(const FirestoreDoc &doc, QWidget *parent)
{
    auto *card = academics::card(parent, 14, 6);
    card->setObjectName(QStringLiteral("templateCard"));
    auto *top = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = textLabel(doc.strOr(f::name), AppText::bodyLg().withWeight(QFont::Bold), card, true);
    title->setObjectName(QStringLiteral("templateName"));
    texts->addWidget(title);
    // "tuition" stands in only when the document yields no category; a stored empty text is shown
    // as it is.
    auto *category = textLabel(doc.str(f::category).value_or(QStringLiteral("tuition")),
                               AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), card);
    category->setObjectName(QStringLiteral("templateCategory"));
    texts->addWidget(category);
    top->addLayout(texts, 1);
    auto *amount = accentLabel(cedis(doc.doubleOr(f::amount)), AppText::bodyLg().withWeight(QFont::Bold),
                               AppColors::green(), card);
    amount->setObjectName(QStringLiteral("templateAmount"));
    exposeValue(amount, QStringLiteral("Amount"));
    top->addWidget(amount, 0, Qt::AlignTop);
    // QLayout has no addLayout, hence the cast; it relies on academics::card giving the card a
    // QVBoxLayout.
    static_cast<QVBoxLayout *>(card->layout())->addLayout(top);
    const QString description = doc.strOr(f::description);
    // An empty description gets no label, so it leaves no gap above the divider.
    if (!description.isEmpty()) {
        auto *text = textLabel(description, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), card, true);
        text->setObjectName(QStringLiteral("templateDescription"));
        card->layout()->addWidget(text);
    }
    card->layout()->addWidget(finance::themedDivider(card));

    auto *assign = new QPushButton(QStringLiteral("Assign to Class"), card);
    assign->setObjectName(QStringLiteral("assignButton"));
    assign->setProperty("lvVariant", QStringLiteral("outlined"));
    card->layout()->addWidget(assign);
    connect(assign, &QPushButton::clicked, this, [this, doc] { showAssignSheet(doc); });
    auto *actions = new QHBoxLayout;
    auto *edit = new QPushButton(QStringLiteral("Edit"), card);
    edit->setObjectName(QStringLiteral("editButton"));
    edit->setProperty("lvVariant", QStringLiteral("outlined"));
    connect(edit, &QPushButton::clicked, this, [this, doc] { showTemplateSheet(doc); });
    auto *remove = new academics::IconBusyButton(QStringLiteral("Delete"), QIcon(), QStringLiteral("outlined"), card);
    remove->setObjectName(QStringLiteral("deleteButton"));
    remove->setAccent(AppColors::chartRed());
    // Deleting needs only the id, so the handler does not keep the whole document.
    connect(remove, &QPushButton::clicked, this, [this, id = doc.id()] { confirmDelete(id); });
    for (QPushButton *button : {edit, static_cast<QPushButton *>(remove)}) {
        // The cards repeat the same button texts, so the template's name is added to tell them
        // apart for a screen reader, as in "Edit Library fee".
        button->setAccessibleName(button->text() + QStringLiteral(" ") + doc.strOr(f::name));
        button->setCursor(Qt::PointingHandCursor);
        actions->addWidget(button, 1);
    }
    assign->setAccessibleName(assign->text() + QStringLiteral(" ") + doc.strOr(f::name));
    assign->setCursor(Qt::PointingHandCursor);
    static_cast<QVBoxLayout *>(card->layout())->addLayout(actions);
    return card;
}

void TemplatesTab::showTemplateSheet(const std::optional<FirestoreDoc> &feeTemplate)
{
    FeeTemplateSheet::open(this, finance_, schoolId_, feeTemplate);
}

void TemplatesTab::showAssignSheet(const FirestoreDoc &feeTemplate)
{
    AssignToClassSheet::open(this, finance_, academics_, schoolId_, feeTemplate);
}

// Both buttons change together, so the state is right whichever page a snapshot brings up in the
// meantime. The new label may have another width, and so the floating button is placed again.
void TemplatesTab::setSeeding(bool seeding)
{
    seeding_ = seeding;
    for (academics::IconBusyButton *button : {emptySeed_, floatingSeed_}) {
        button->setLabel(seeding ? kSeedingLabel : kSeedLabel);
        button->setBusy(seeding);
    }
    placeFloating();
}

// Asks the service to store the standard set and reports the outcome in a snack bar. The handlers
// do not touch the list; the new cards come with the listener's next snapshot.
void TemplatesTab::seedStandardTemplates()
{
    // A second click during a run is dropped, so two runs started from this tab do not overlap.
    if (seeding_)
        return;
    setSeeding(true);
    finance_.seedFeeTemplates(schoolId_)
        .then(this,
              [this](int count) {
                  SnackBar::Options options;
                  options.kind = SnackBar::Kind::Success;
                  SnackBar::showMessage(this, QString::number(count) +
                                                  QStringLiteral(" standard templates loaded successfully."),
                                        options);
                  // The success and the failure handler both end the busy state; otherwise the
                  // guard above would block every later attempt.
                  setSeeding(false);
              })
        .onFailed(this, [this](const std::exception &e) {
            SnackBar::Options options;
            options.kind = SnackBar::Kind::Error;
            SnackBar::showMessage(this, QStringLiteral("Failed to seed templates: ") + failureText(e), options);
            setSeeding(false);
        });
}

// Asks first and deletes only on accepted(). The id is captured, so a snapshot that rebuilds the
// cards while the question is open does not change which template it is about.
void TemplatesTab::confirmDelete(const QString &templateId)
{
    // confirm_ is a QPointer and becomes null once the dialog has deleted itself, which lets the
    // next question open; until then a further request is ignored.
    if (confirm_)
        return;
    QDialog *dialog = deleteQuestion(this);
    confirm_ = dialog;
    connect(dialog, &QDialog::accepted, this, [this, templateId] {
        // A failure leaves the card in the list; nothing more is said.
        finance_.deleteFeeTemplate(schoolId_, templateId).onFailed(this, [] {});
    });
    // open() returns at once instead of running an event loop of its own, so the answer arrives
    // through the signal connected above.
    dialog->open();
}

void TemplatesTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFloating();
}

// Puts the add button in the bottom right corner and the seeding button, if shown, above it. In a
// tab 800 by 600 the add button is at x = 800 - 16 - 56 = 728 and y = 600 - 16 - 56 = 528; a
// seeding button 40 high then gets y = 528 - 12 - 40 = 476.
void TemplatesTab::placeFloating()
{
    const int margin = 16;
    add_->move(width() - margin - add_->width(), height() - margin - add_->height());
    add_->raise();
    // isHidden() reports only an explicit hide, whereas isVisible() would also be false while the
    // tab itself is not on screen.
    if (!floatingSeed_->isHidden()) {
        // No layout sizes this button, so it has to be fitted to its current label before its
        // width is used.
        floatingSeed_->adjustSize();
        floatingSeed_->move(width() - margin - floatingSeed_->width(), add_->y() - 12 - floatingSeed_->height());
        floatingSeed_->raise();
    }
    // The last row scrolls clear of every floating button, so no card's
    // amount stays hidden under one.
    const int covered = height() - (floatingSeed_->isHidden() ? add_->y() : floatingSeed_->y());
    const QMargins margins = grid_->contentsMargins();
    // Setting the margins makes the grid lay itself out again, so unchanged values are skipped.
    if (margins.bottom() != covered + margin)
        grid_->setContentsMargins(margins.left(), margins.top(), margins.right(), covered + margin);
}

}  // namespace lorvane::finance
