/*
 * Shows the legal texts one page at a time and records their acceptance as a single preference.
 * `page_` is the shared state: slideTo() changes it, refresh() redraws the bar, segments, tick box
 * and buttons from it and from `accepted_`, and an animation moves the strip of documents
 * separately. Ticks are kept per page, so going back finds them as they were. The last page's
 * button stores the flag, reads it back, and only then moves to "/welcome";
 * hasAcceptedLegalAgreement() reads the same key.
 */
#include "lib/screens/auth/legal_agreement_screen.h"

#include "lib/screens/auth/auth_kit.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/loading_ring.h"
#include "platform/prefs/preferences.h"

#include <QCheckBox>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace lorvane {

namespace {

struct LegalDoc {
    const char *title;
    const char *asset;
    const char *checkboxLabel;
};

// Indexed by `page_`, so the order here is the order of the pages, and `accepted_` has one slot
// for each entry. A fourth entry without a higher kPageCount does not compile; a higher count
// without an entry leaves null pointers in the last one.
const LegalDoc kDocs[LegalAgreementScreen::kPageCount] = {
    {"End User License Agreement", "assets/legal/EULA.txt",
     "I have read and agree to the End User License Agreement."},
    {"Terms & Conditions", "assets/legal/TERMS.txt", "I have read and agree to the Terms & Conditions."},
    {"Privacy Policy", "assets/legal/PRIVACY.txt", "I have read and agree to the Privacy Policy."},
};

// One document: a progress indicator until its text is there, then the whole
// text in a scrolling area. A text that cannot be read leaves the indicator.
// The text keeps its distance from the scroll bar and the panel below.
class LegalText : public QPlainTextEdit {
public:
    using QPlainTextEdit::QPlainTextEdit;
    using QPlainTextEdit::setViewportMargins;
};

class LegalDocView : public QWidget {
public:
    LegalDocView(const QString &assetPath, const QString &title, QWidget *parent) : QWidget(parent)
    {
        auto *stack = new QStackedLayout(this);
        auto *waiting = new QWidget(this);
        auto *centre = new QVBoxLayout(waiting);
        auto *ring = new LoadingRing(32, waiting);
        ring->setStep(8);
        centre->addWidget(ring, 0, Qt::AlignCenter);
        stack->addWidget(waiting);

        // The document is one stop of the Tab key, named by its title, whose
        // caret the arrows move line by line: a screen reader reads its words,
        // not only its title. Tab leaves it.
        auto *text = new LegalText(this);
        text->setObjectName(QStringLiteral("legalText"));
        text->setAccessibleName(title);
        text->setReadOnly(true);
        // Must follow setReadOnly(), which resets these flags to mouse selection alone and would
        // take the keyboard caret away.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        text->setFocusPolicy(Qt::StrongFocus);
        text->setTabChangesFocus(true);
        text->setFrameShape(QFrame::NoFrame);
        text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        text->document()->setDocumentMargin(0);
        text->setViewportMargins(0, 0, 12, 16);
        AppTheme::follow(text, [text] {
            const TextStyle style = AppText::labelSm();
            style.applyTo(text);
            text->setStyleSheet(QStringLiteral("QPlainTextEdit#legalText { background: transparent; color: %1; }")
                                    .arg(style.resolvedColor().name(QColor::HexArgb)));
        });
        stack->addWidget(text);

        // Reading waits until control is back in the event loop, so building the views does not
        // wait for the files. With `this` as context the call is dropped if the view is destroyed
        // first. An empty optional leaves index 0, the ring, on show.
        QTimer::singleShot(0, this, [stack, text, assetPath] {
            if (const auto content = authui::assetText(assetPath)) {
                text->setPlainText(*content);
                stack->setCurrentIndex(1);
            }
        });
    }
};

// The three documents side by side; only the buttons move between them.
class PageStrip : public QWidget {
public:
    explicit PageStrip(QWidget *parent) : QWidget(parent) {}
    void setOffset(qreal pages)
    {
        offset_ = pages;
        place();
    }

protected:
    void resizeEvent(QResizeEvent *) override { place(); }

private:
    // Page i sits (i - offset) widths from the left. At offset 0.25 in an 800 pixel strip, page 0
    // is at -200, page 1 at 600, and page 2 is hidden because it is 1.75 pages away. At rest the
    // neighbours are exactly 1.0 away and so hidden too, which keeps their text out of the Tab
    // order.
    void place()
    {
        // Children come in the order they were created, which is the page order, so nothing but
        // pages may be a direct child of the strip.
        const auto pages = findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
        for (int i = 0; i < pages.size(); ++i) {
            pages[i]->setGeometry(qRound((i - offset_) * width()), 0, width(), height());
            pages[i]->setVisible(qAbs(i - offset_) < 1.0);
        }
    }
    qreal offset_ = 0;
};

// The curve CSS calls `ease`. The segment has to end at (1, 1) for the slide to arrive exactly on
// its page.
QEasingCurve cssEase()
{
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.25, 0.1), QPointF(0.25, 1.0), QPointF(1, 1));
    return curve;
}

}  // namespace

QFuture<bool> hasAcceptedLegalAgreement()
{
    // The preference is read at once on the calling thread; the future is already finished when it
    // is returned.
    return QtFuture::makeReadyFuture(prefs::Preferences().boolean(QString::fromLatin1(prefs::AcceptedLegalKey), false));
}

LegalAgreementScreen::LegalAgreementScreen(QWidget *parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setAutoFillBackground(true);
    QPalette navy = bar->palette();
    navy.setColor(QPalette::Window, AppColors::navy());
    bar->setPalette(navy);
    bar->setFixedHeight(56);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 0, 16, 0);
    TextStyle barStyle = AppText::headlineMd(AppColors::white());
    barTitle_ = authui::styledLabel(QString(), barStyle, bar);
    barTitle_->setWordWrap(false);
    barRow->addWidget(barTitle_);
    root->addWidget(bar);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(20, 16, 20, 0);
    body->setSpacing(14);
    auto *segmentRow = new QHBoxLayout;
    segmentRow->setSpacing(6);
    for (int i = 0; i < kPageCount; ++i) {
        auto *segment = new QFrame(this);
        segment->setFixedHeight(4);
        segmentRow->addWidget(segment, 1);
        segments_.append(segment);
    }
    body->addLayout(segmentRow);
    docTitle_ = authui::styledLabel(QString(), AppText::headlineMd().withRole(ThemeRole::Primary), this);
    body->addWidget(docTitle_);

    strip_ = new PageStrip(this);
    // Each view has the strip as its parent, which both owns it and places it; `pages_` only keeps
    // pointers.
    for (const LegalDoc &doc : kDocs)
        pages_.append(new LegalDocView(QString::fromLatin1(doc.asset), QString::fromUtf8(doc.title), strip_));
    body->addWidget(strip_, 1);
    root->addLayout(body, 1);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("legalPanel"));
    AppTheme::follow(panel, [panel] {
        panel->setStyleSheet(QStringLiteral("#legalPanel { border-top: 1px solid %1; }")
                                 .arg(AppTheme::color(ThemeRole::CardBorder).name()));
    });
    auto *panelColumn = new QVBoxLayout(panel);
    panelColumn->setContentsMargins(20, 12, 20, 16);
    panelColumn->setSpacing(12);
    checkbox_ = new QCheckBox(panel);
    AppText::bodyMd().applyTo(checkbox_);
    // A re-applied theme paints the progress segments in its own colours.
    connect(ThemeSignals::instance(), &ThemeSignals::applied, this, &LegalAgreementScreen::refresh);
    checkbox_->setCursor(Qt::PointingHandCursor);
    panelColumn->addWidget(checkbox_);
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(12);
    auto *back = new QPushButton(QStringLiteral("Back"), panel);
    back->setProperty("lvVariant", QStringLiteral("outlined"));
    back->setAccessibleName(QStringLiteral("Back"));
    backButton_ = back;
    primary_ = new authui::ProgressButton(QStringLiteral("Next"), panel);
    // Return presses the focused button, as space does.
    back->setAutoDefault(true);
    primary_->setAutoDefault(true);
    // The primary button gets twice the width of Back, and the whole row on the first page, where
    // refresh() hides Back.
    buttons->addWidget(back, 1);
    buttons->addWidget(primary_, 2);
    panelColumn->addLayout(buttons);
    root->addWidget(panel);

    slide_ = new QVariantAnimation(this);
    slide_->setDuration(250);
    slide_->setEasingCurve(cssEase());
    connect(slide_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { static_cast<PageStrip *>(strip_)->setOffset(value.toReal()); });

    // Changes made by refresh() do not get here, since it blocks the signal while it sets the box.
    connect(checkbox_, &QCheckBox::toggled, this, [this](bool checked) {
        accepted_[page_] = checked;
        refresh();
    });
    connect(primary_, &QPushButton::clicked, this, &LegalAgreementScreen::next);
    connect(back, &QPushButton::clicked, this, &LegalAgreementScreen::back);
    // Comes last because it touches the labels, segments, tick box and both buttons, which must
    // all exist by now.
    refresh();
}

LegalAgreementScreen::~LegalAgreementScreen() = default;

void LegalAgreementScreen::refresh()
{
    const LegalDoc &doc = kDocs[page_];
    barTitle_->setText(QStringLiteral("Before you continue (%1/%2)").arg(page_ + 1).arg(kPageCount));
    for (int i = 0; i < segments_.size(); ++i) {
        // The current page counts as reached: with `page_` at 1, segments 0 and 1 are filled.
        const bool filled = i <= page_;
        // Navy on light grey; on the dark page the theme's primary on its outline.
        const QColor empty = AppTheme::color(ThemeRole::CardBorder);
        segments_[i]->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 2px;")
                                        .arg((filled ? AppTheme::color(ThemeRole::Primary) : empty).name()));
        segments_[i]->setProperty("filled", filled);
    }
    docTitle_->setText(QString::fromUtf8(doc.title));
    {
        // Setting the box from here would emit toggled, whose handler calls refresh() again.
        const QSignalBlocker blocker(checkbox_);
        // A button's "&" marks its shortcut key; the label's own ampersand is doubled.
        const QString label = QString::fromUtf8(doc.checkboxLabel);
        checkbox_->setText(QString(label).replace(QLatin1Char('&'), QStringLiteral("&&")));
        checkbox_->setAccessibleName(label);
        checkbox_->setChecked(accepted_[page_]);
    }
    backButton_->setVisible(page_ > 0);
    primary_->setLabel(page_ == kPageCount - 1 ? QStringLiteral("Continue") : QStringLiteral("Next"));
    primary_->setEnabled(accepted_[page_] && !primary_->isLoading());
}

void LegalAgreementScreen::slideTo(int page)
{
    slide_->stop();
    // Starts from where the strip stands now, so a change of direction does not jump: Back pressed
    // at 0.6 on the way from page 0 to page 1 runs from 0.6 to 0. Before the first slide the
    // animation has no value yet, and `page_`, still the old page at this point, serves instead.
    slide_->setStartValue(slide_->currentValue().isValid() ? slide_->currentValue().toReal() : qreal(page_));
    slide_->setEndValue(qreal(page));
    // Set ahead of refresh() and announcePage(), which both read it; the texts and the tick box
    // thus change at once while the documents are still sliding.
    page_ = page;
    refresh();
    slide_->start();
    announcePage();
}

void LegalAgreementScreen::announcePage()
{
    // The user's place is the new page's agreement, which says which document
    // and page this is: a screen reader speaks both as the focus arrives.
    announceAtField(checkbox_, QStringLiteral("%1, page %2 of %3")
                                   .arg(QString::fromUtf8(kDocs[page_].title))
                                   .arg(page_ + 1)
                                   .arg(kPageCount));
}

void LegalAgreementScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Once per screen, so being hidden and shown again does not pull the focus back. The zero
    // timer lets the show event finish first.
    if (!announced_) {
        announced_ = true;
        QTimer::singleShot(0, this, [this] { announcePage(); });
    }
}

void LegalAgreementScreen::next()
{
    if (!accepted_[page_])
        return;
    if (page_ == kPageCount - 1) {
        finish();
        return;
    }
    slideTo(page_ + 1);
}

void LegalAgreementScreen::back()
{
    if (page_ == 0)
        return;
    slideTo(page_ - 1);
}

void LegalAgreementScreen::finish()
{
    const QString key = QString::fromLatin1(prefs::AcceptedLegalKey);
    {
        // The inner braces end the writing object before a second one reads the key back, so the
        // check does not rest on a value held by the first.
        prefs::Preferences preferences;
        preferences.setBool(key, true);
    }
    // A write that did not reach the file keeps the user on this page.
    if (!prefs::Preferences().boolean(key, false))
        return;
    authui::go(QStringLiteral("/welcome"));
}

}  // namespace lorvane
