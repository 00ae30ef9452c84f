// The kit's views in both themes: every text must be readable against what is
// behind it. With LORVANE_LOOKS_DIR set, each is also saved as a PNG for a
// person to look at.
#include "lib/theme/app_colors.h"
#include "readable_text.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/charts/bar_chart_view.h"
#include "lib/widgets/charts/donut_chart_view.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/segmented_button.h"
#include "lib/widgets/snack_bar.h"
#include "lib/widgets/toggle_switch.h"
#include "lib/widgets/charts/donut_charts.h"
#include "lib/widgets/charts/enrollment_bar_chart.h"
#include "lib/widgets/charts/monthly_collections_bar.h"
#include "lib/widgets/charts/subject_submissions_bar.h"
#include "lib/widgets/charts/term_revenue_line_chart.h"
#include "lib/widgets/dot_pattern.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/google_logo.h"
#include "lib/widgets/kpi_card.h"
#include "lib/widgets/responsive_action_grid.h"
#include "lib/widgets/responsive_kpi_grid.h"
#include "lib/widgets/status_badge.h"
#include "platform/core/clock.h"
#include "support/test_support.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSvgRenderer>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace lorvane {
namespace {

using cloud::Value;

// Read afresh on each call. An unset or empty variable gives an empty string, which the tests take
// as "write no pictures"; the readability checks run either way.
QString looksDir() { return qEnvironmentVariable("LORVANE_LOOKS_DIR"); }

// A simple outlined icon, standing in for the screens' icon set.
QIcon svgIcon(const char *pathData)
{
    const QByteArray svg = QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><path fill='black' d='") +
                           pathData + "'/></svg>";
    // The renderer takes its coordinate system from the viewBox, so path data handed to this
    // helper has to be drawn in a 24 by 24 unit square.
    QSvgRenderer renderer(svg);
    QPixmap pixmap(96, 96);
    // A new QPixmap holds undefined pixels, so it is cleared first. Clearing to transparent leaves
    // just the shape opaque, with whatever lies behind the icon showing around it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // With no bounds given, the drawing is stretched over the whole pixmap: 24 units across 96
    // pixels, so 4 pixels to the unit. That leaves enough detail to scale down from.
    renderer.render(&p);
    return QIcon(pixmap);
}

// Path data for svgIcon, in the units of its viewBox. It is pasted between single quotes in the
// markup, so it must hold no single quote, ampersand or angle bracket.
const char *kPeople = "M16 11c1.66 0 3-1.34 3-3s-1.34-3-3-3-3 1.34-3 3 1.34 3 3 3zm-8 0c1.66 0 3-1.34 3-3S9.66 5 8 5 5 6.34 5 8s1.34 3 3 3zm0 2c-2.33 0-7 1.17-7 3.5V19h14v-2.5C15 14.17 10.33 13 8 13zm8 0c-.29 0-.62.02-.97.05 1.16.84 1.97 1.97 1.97 3.45V19h6v-2.5c0-2.33-4.67-3.5-7-3.5z";
const char *kCoins = "M12 2a10 10 0 100 20 10 10 0 000-20zm1 15v2h-2v-2c-1.7-.3-3-1.4-3-3h2c0 .8.9 1.5 2 1.5s2-.7 2-1.5-.9-1.3-2.3-1.6C9.8 12 8 11.3 8 9.3c0-1.5 1.2-2.6 3-3V4h2v2.3c1.7.3 2.9 1.5 3 3h-2c-.1-.8-.9-1.4-2-1.4s-2 .5-2 1.3c0 .7.8 1 2.3 1.4 1.9.5 3.7 1.2 3.7 3.3 0 1.6-1.3 2.8-3 3.1z";
const char *kClock = "M12 2a10 10 0 100 20 10 10 0 000-20zm0 18a8 8 0 110-16 8 8 0 010 16zm.5-13H11v6l5.2 3.2.8-1.3-4.5-2.7z";
const char *kInbox = "M19 3H5a2 2 0 00-2 2v14a2 2 0 002 2h14a2 2 0 002-2V5a2 2 0 00-2-2zm0 12h-4a3 3 0 01-6 0H5V5h14v10z";

// Fixture for the visual tests. A test builds a widget and hands it to render, which shows it
// under one theme, checks its text and perhaps saves it. Themes are applied to the whole
// application, so the fixture also has to undo them.
class Looks : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!looksDir().isEmpty()) {
            // Creates missing parent folders too and succeeds when the folder is already there, so
            // each test may repeat it.
            QDir().mkpath(looksDir());
        }
    }
    // The theme belongs to qApp and outlives the test. Without this, a test whose last pass was
    // dark would hand the dark theme to the next one.
    void TearDown() override { AppTheme::light().apply(*qApp); }

    // Renders `content` on a page of the theme's background at `width`.
    static void render(const QString &name, QWidget *content, int width, bool dark)
    {
        const Theme theme = dark ? AppTheme::dark() : AppTheme::light();
        // The caller built the content before this call, under whichever theme was in force then.
        // The views therefore have to take on a new theme after construction, not just read it in
        // their constructors.
        theme.apply(*qApp);
        // The page lives on the stack and becomes the parent of the content through the layout, so
        // the content is deleted on return. Pass a fresh heap widget each time and don't touch it
        // afterwards.
        QWidget page;
        page.setAutoFillBackground(true);
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(16, 16, 16, 16);
        layout->addWidget(content);
        // Takes up spare height below the content, so that a short view keeps its natural height
        // instead of being pulled to fill the page.
        layout->addStretch();
        // Wrapped text and flowing grids grow taller as they get narrower, so the height is asked
        // for at this width. A layout without that dependence uses its plain size hint. The page
        // is given at least 60 pixels either way.
        const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : page.sizeHint().height();
        page.resize(width, qMax(height, 60));
        page.show();
        // Lets the show and resize events run, so that the layouts have settled before the width
        // is read back for the second sizing.
        QApplication::processEvents();
        // Content wider than asked for widens the page; size the height for that.
        page.resize(page.width(), qMax(layout->totalHeightForWidth(page.width()), 60));
        // The second resize must be laid out as well, or the check and the picture would see the
        // old geometry.
        QApplication::processEvents();
        // The label and the file name carry the width asked for, even where the content forced the
        // page wider.
        const QString where = QStringLiteral("%1, %2 wide, %3").arg(name).arg(width).arg(dark ? "dark" : "light");
        // Comes before the early return below, so readability is tested on runs that save nothing.
        test::expectReadableText(&page, where);
        if (looksDir().isEmpty()) {
            return;
        }
        // For example, name "kpi-grid" at width 420 in the dark theme gives kpi-grid-420-dark.png.
        // Two renders sharing name, width and theme would overwrite each other, so names must
        // differ between tests.
        const QString file = QStringLiteral("%1/%2-%3-%4.png").arg(looksDir(), name).arg(width).arg(dark ? "dark" : "light");
        // A fatal assertion leaves just the function it stands in: after a failed save the calling
        // test still goes on to its next view.
        ASSERT_TRUE(page.grab().save(file)) << file.toStdString();
    }
};

// Builds a new, parentless grid on each call; the layout it is added to takes ownership. The cards
// vary the optional parts: with and without a note, 0.66 beside "66% of expected", and a last card
// with a long title, no note and a value of 1.4, which is past a full 1.0.
QWidget *kpiGrid()
{
    return new ResponsiveKpiGrid({
        new KpiCard("Total Students", "1,204", svgIcon(kPeople), AppColors::blue(), QString("+12 this term")),
        new KpiCard("Pending Approvals", "7", svgIcon(kClock), AppColors::amber()),
        new KpiCard("Fee Expected", "GHS 182,450.00", svgIcon(kCoins), AppColors::navy(), QString("Term 2, 2025/2026")),
        new KpiCard("Fee Collected", "GHS 121,300.00", svgIcon(kCoins), AppColors::green(), QString("66% of expected"), 0.66),
        new KpiCard("Outstanding balance across all classes", "GHS 61,150.00", svgIcon(kCoins), AppColors::signOut(), std::nullopt, 1.4),
    });
}

TEST_F(Looks, KpiGrid)
{
    for (bool dark : {false, true}) {
        // Two themes by three widths make six renders. The grid is rebuilt for each, because
        // render destroys what it is given.
        for (int width : {420, 640, 1000}) {
            render("kpi-grid", kpiGrid(), width, dark);
        }
    }
}

TEST_F(Looks, ActionGridBadgesAndSmallViews)
{
    for (bool dark : {false, true}) {
        for (int width : {420, 1000}) {
            QList<QWidget *> tiles;
            // Seven is prime, so any arrangement in two to six columns leaves the last row partly
            // filled, and that case gets drawn too.
            for (const char *label : {"Add Student", "Approve Grades", "New Announcement", "Report Cards", "Manage Staff", "Settings", "Transfers"}) {
                auto *tile = new QFrame;
                // Set before the tile is first shown. Qt matches style sheet rules on dynamic
                // properties when a widget is polished, so a later change would not restyle it by
                // itself.
                tile->setProperty("lvCard", true);
                auto *tileColumn = new QVBoxLayout(tile);
                auto *icon = new QLabel;
                icon->setPixmap(svgIcon(kPeople).pixmap(24, 24));
                icon->setAlignment(Qt::AlignCenter);
                // This stretch and its twin after the text share the spare height equally, which
                // keeps icon and label centred as a pair in taller tiles.
                tileColumn->addStretch();
                tileColumn->addWidget(icon);
                auto *text = new QLabel(label);
                text->setWordWrap(true);
                text->setAlignment(Qt::AlignCenter);
                AppText::labelSm().applyTo(text);
                tileColumn->addWidget(text);
                tileColumn->addStretch();
                tiles.append(tile);
            }
            auto *box = new QWidget;
            auto *column = new QVBoxLayout(box);
            column->setContentsMargins(0, 0, 0, 0);
            column->addWidget(new ResponsiveActionGrid(tiles));
            // The row has no parent yet, so the badges stay parentless until the row is added to
            // the column, which then gives them to the box.
            auto *badges = new QHBoxLayout;
            // The last status is in capitals and the others in lower case, so both spellings are
            // drawn.
            for (const char *status : {"published", "approved", "declined", "pending", "CONFIRMED"}) {
                badges->addWidget(new StatusBadge(status));
            }
            badges->addStretch();
            column->addLayout(badges);
            auto *form = new QVBoxLayout;
            auto *edit = new QLineEdit;
            edit->setPlaceholderText("Student name");
            // The placeholder vanishes once there is text, so the field also gets a lasting name
            // for assistive tools.
            edit->setAccessibleName("Student name");
            form->addWidget(edit);
            form->addWidget(new QPushButton("Continue"));
            auto *google = new QHBoxLayout;
            google->addWidget(new GoogleLogo);
            auto *googleText = new QLabel("Continue with Google");
            AppText::bodyMd().applyTo(googleText);
            google->addWidget(googleText);
            google->addStretch();
            form->addLayout(google);
            column->addLayout(form);
            column->addWidget(new EmptyStateWidget(svgIcon(kInbox), "No announcements yet", QString("New announcements from your school will show here.")));
            render("kit", box, width, dark);
        }
    }
}

TEST_F(Looks, DotPatternAndLogo)
{
    auto *back = new QWidget;
    back->setAutoFillBackground(true);
    QPalette palette = back->palette();
    // The backdrop is a fixed colour and not one from the theme, which is why a single light
    // render is enough for this view.
    palette.setColor(QPalette::Window, AppColors::navy());
    back->setPalette(palette);
    // A plain widget without a layout has no size hint of its own. The fixed height is what gives
    // the page something to measure.
    back->setFixedHeight(180);
    auto *dots = new DotPattern(back);
    // The backdrop has no layout, so its children are placed by hand. The 600 wide pattern fits
    // the page below exactly: 632 less two margins of 16.
    dots->setGeometry(0, 0, 600, 180);
    // Created after the dots, so it is stacked above them. At 96 pixels square from (250, 40) it
    // ends at (346, 136), inside the 180 high backdrop.
    auto *logo = new GoogleLogo(back);
    logo->setFixedSize(96, 96);
    logo->move(250, 40);
    render("dots-logo", back, 632, false);
}

TEST_F(Looks, Charts)
{
    auto manual = std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 11), QTime(9, 0)).toUTC());
    // Puts the fixed time, 11 March 2026, in force until the test ends. The payments are dated
    // back from the same day, so charts that read this clock come out alike whenever the test
    // runs.
    ScopedClock scoped(manual);
    auto pay = [](double amount, QDate day, const char *method = "cash", const char *status = "verified") {
        return FirestoreDoc("p", {{"amount", Value(amount)}, {"status", Value(status)}, {"method", Value(method)},
                                  {"createdAt", Value(QDateTime(day, QTime(10, 0)))}});
    };
    QList<FirestoreDoc> payments;
    const char *methods[] = {"mobile_money", "cash", "bank_transfer", "cheque", "mobile_money", "card"};
    for (int i = 0; i < 60; ++i) {
        // Payments run back from 11 March in steps of three days, the sixtieth landing 177 days
        // earlier on 15 September 2025. Amounts stay between 150 and 1049 and look scattered: 150,
        // 287, 424, and at i = 7, where 959 wraps to 59, 209. "mobile_money" is listed twice, so
        // it gets 20 of the 60 and each other method 10.
        payments.append(pay(150 + (i * 137) % 900, QDate(2026, 3, 11).addDays(-i * 3), methods[i % 6]));
    }
    auto sub = [](const char *s) { return FirestoreDoc("g", {{"subject", Value(s)}}); };
    QList<FirestoreDoc> subs;
    // Each count becomes that many separate documents, 22 in total, since the chart is given
    // submissions and not sums. The list holds a very long name and a tie at one.
    for (const auto &[s, n] : std::initializer_list<std::pair<const char *, int>>{
             {"Mathematics", 6}, {"English Language", 5}, {"Integrated Science", 4}, {"Social Studies", 3}, {"Religious and Moral Education", 2}, {"French", 1}, {"ICT", 1}}) {
        for (int i = 0; i < n; ++i) {
            subs.append(sub(s));
        }
    }
    for (bool dark : {false, true}) {
        // Twelve charts in two themes and two widths, 48 renders. The empty variants matter
        // because with no data there is no largest bar to scale by and no total to take shares of.
        for (int width : {380, 560}) {
            render("chart-enrollment", new EnrollmentBarChart({"Pre-School", "Primary", "JHS"}, {42, 118, 61}, {39, 124, 58}), width, dark);
            render("chart-monthly", new MonthlyCollectionsBar(payments), width, dark);
            render("chart-monthly-empty", new MonthlyCollectionsBar({}), width, dark);
            render("chart-term", new TermRevenueLineChart(payments), width, dark);
            render("chart-subjects", new SubjectSubmissionsBar(subs), width, dark);
            render("chart-subjects-empty", new SubjectSubmissionsBar({}), width, dark);
            render("chart-fees", new FeeCollectionDonut(121300, 61150, "₵"), width, dark);
            render("chart-fees-empty", new FeeCollectionDonut(0, 0, "GHS"), width, dark);
            render("chart-grades", new GradeStatusDonut(3, 9), width, dark);
            render("chart-methods", new PaymentMethodsPie(payments), width, dark);
            render("chart-health", new TenantHealthDonut(14, 3, 1), width, dark);
            render("chart-health-empty", new TenantHealthDonut(0, 0, 0), width, dark);
        }
    }
}

TEST_F(Looks, TouchedDonut)
{
    // On the heap because render takes it over at the end of this half.
    auto *donut = new FeeCollectionDonut(750, 250, "GHS");
    auto *view = donut->view();
    // Touch the outstanding section before rendering.
    donut->resize(400, donut->sizeHint().height());
    // The view has to be shown and laid out first; until then the section's centre and its global
    // position would come from unsettled geometry.
    donut->show();
    QApplication::processEvents();
    QMouseEvent move(QEvent::MouseMove, view->sectionCentre(1), view->mapToGlobal(view->sectionCentre(1)), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // sendEvent delivers at once and leaves the event with the caller, which suits an event on the
    // stack. postEvent would take ownership and delete it.
    QApplication::sendEvent(view, &move);
    // Waits for the touched section to come to rest, so that the picture shows the end state and
    // not a frame on the way.
    ASSERT_TRUE(test::waitForAnimations());
    render("chart-fees-touched", donut, 400, false);

    AppTheme::light().apply(*qApp);
    // This chart is on the stack, so it must not go through render, whose page would delete it as
    // a child. It is sized, shown and saved by hand instead.
    EnrollmentBarChart bars({"Pre-School", "Primary", "JHS"}, {42, 118, 61}, {39, 124, 58});
    bars.resize(400, bars.sizeHint().height());
    bars.show();
    QApplication::processEvents();
    const QPointF at = bars.view()->barRect(1, 1).center();
    QMouseEvent hover(QEvent::MouseMove, at, bars.view()->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(bars.view(), &hover);
    // The hover is drawn for the picture, so without a folder there is nothing left to do.
    if (looksDir().isEmpty()) {
        return;
    }
    const QString file = QStringLiteral("%1/chart-enrollment-hover-400-light.png").arg(looksDir());
    ASSERT_TRUE(bars.grab().save(file));
}

QWidget *controls()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto *steps = new QHBoxLayout;
    auto *personal = new Chip("Personal", Chip::Kind::Display);
    // The three step chips show the three states side by side: done, current (checked) and not yet
    // reached.
    personal->setDone(true);
    auto *employment = new Chip("Employment", Chip::Kind::Display);
    employment->setChecked(true);
    steps->addWidget(personal);
    steps->addWidget(employment);
    steps->addWidget(new Chip("Assignment", Chip::Kind::Display));
    steps->addStretch();
    column->addLayout(steps);
    auto *classes = new QWidget;
    auto *flow = new FlowLayout(8, 8, classes);
    for (const char *name : {"KG 1", "Primary 1A", "Primary 2", "JHS 1A", "JHS 2"}) {
        auto *chip = new Chip(name);
        // Checks the names holding a 1, which are "KG 1", "Primary 1A" and "JHS 1A", and leaves
        // the two ending in 2 unchecked, so both looks stand next to each other.
        chip->setChecked(QByteArray(name).contains('1'));
        flow->addWidget(chip);
    }
    for (const char *subject : {"Mathematics", "English Language"}) {
        flow->addWidget(new Chip(subject, Chip::Kind::Removable));
    }
    column->addWidget(classes);
    auto *row = new QHBoxLayout;
    auto *on = new ToggleSwitch("Dark Mode");
    on->setChecked(true);
    row->addWidget(on);
    row->addWidget(new ToggleSwitch("SMS alerts"));
    row->addSpacing(16);
    // The 1 inside the constructor belongs to the button; the last 1 is the layout's stretch
    // factor, which gives this control the width the switches leave over.
    row->addWidget(new SegmentedButton({"Term 1", "Term 2", "Term 3"}, 1), 1);
    column->addLayout(row);
    return box;
}

// The stock controls as the theme styles them.
QWidget *stockControls()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto *bar = new QWidget;
    bar->setProperty("lvAppBar", true);
    // Asks Qt to paint the styled background on a plain QWidget. The title is white in both
    // themes, so it depends on the bar being painted behind it.
    bar->setAttribute(Qt::WA_StyledBackground);
    bar->setFixedHeight(56);
    auto *barRow = new QHBoxLayout(bar);
    auto *barTitle = new QLabel("Finance");
    AppText::headlineLgMobile(Qt::white).applyTo(barTitle);
    barRow->addWidget(barTitle);
    column->addWidget(bar);
    auto *card = new QFrame;
    card->setProperty("lvCard", true);
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(16, 16, 16, 16);
    auto *combo = new QComboBox;
    combo->addItems({"Term 1", "Term 2", "Term 3"});
    combo->setAccessibleName("Term");
    cardColumn->addWidget(combo);
    auto *date = new QDateEdit(QDate(2026, 3, 11));
    date->setAccessibleName("Due date");
    cardColumn->addWidget(date);
    auto *notes = new QPlainTextEdit("Fees for the second term are due before mid-term break.");
    notes->setAccessibleName("Notes");
    notes->setFixedHeight(80);
    cardColumn->addWidget(notes);
    auto *checks = new QHBoxLayout;
    auto *check = new QCheckBox("Send SMS to parents");
    check->setChecked(true);
    checks->addWidget(check);
    checks->addWidget(new QRadioButton("Cash"));
    checks->addStretch();
    cardColumn->addLayout(checks);
    auto *buttons = new QHBoxLayout;
    auto *cancel = new QPushButton("Cancel");
    cancel->setProperty("lvVariant", "outlined");
    auto *later = new QPushButton("Later");
    later->setProperty("lvVariant", "text");
    auto *disabled = new QPushButton("Saving…");
    // Puts the disabled look in the same row as the outlined, text and default buttons.
    disabled->setEnabled(false);
    buttons->addWidget(later);
    buttons->addWidget(cancel);
    buttons->addWidget(disabled);
    buttons->addWidget(new QPushButton("Save"));
    cardColumn->addLayout(buttons);
    column->addWidget(card);
    return box;
}

// A keyboard user sees where the focus is: every kind of push button looks
// different focused, in both themes.
TEST_F(Looks, PushButtonsShowTheFocus)
{
    for (bool dark : {false, true}) {
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        for (const char *variant : {"", "text", "outlined", "tonal"}) {
            QWidget window;
            auto *layout = new QVBoxLayout(&window);
            auto *button = new QPushButton(QStringLiteral("Sign In"));
            // The empty variant leaves the property unset, which is the default button; messages
            // and file names call it "filled".
            if (*variant)
                button->setProperty("lvVariant", QString::fromLatin1(variant));
            // Gives the focus somewhere else to rest, so that the first picture shows the tested
            // button without it.
            auto *other = new QPushButton(QStringLiteral("Elsewhere"));
            layout->addWidget(button);
            layout->addWidget(other);
            window.show();
            window.activateWindow();
            // A widget has real keyboard focus only in the active window, so the comparison would
            // mean nothing before this succeeds.
            ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
            other->setFocus();
            QApplication::processEvents();
            const QImage plain = button->grab().toImage();
            button->setFocus();
            QApplication::processEvents();
            // The whole window is taken for the saved file only. The comparison below grabs the
            // button alone again, because the other button loses its focus look at the same moment
            // and would make any two window pictures differ.
            const QImage focused = window.grab().toImage();
            if (!looksDir().isEmpty())
                focused.save(QStringLiteral("%1/focus-%2-%3.png")
                                 .arg(looksDir(), QString::fromLatin1(*variant ? variant : "filled"),
                                      QString::fromLatin1(dark ? "dark" : "light")));
            EXPECT_NE(plain, button->grab().toImage()) << (dark ? "dark " : "light ") << (*variant ? variant : "filled");
        }
    }
}

TEST_F(Looks, Theme)
{
    for (bool dark : {false, true}) {
        // The width includes render's margins, so the controls get 520 less 32, or 488 pixels.
        render("theme", stockControls(), 520, dark);
    }
}

TEST_F(Looks, Controls)
{
    for (bool dark : {false, true}) {
        render("controls", controls(), 520, dark);
    }
}

TEST_F(Looks, SheetAndSnackBar)
{
    for (bool dark : {false, true}) {
        const Theme theme = dark ? AppTheme::dark() : AppTheme::light();
        theme.apply(*qApp);
        QWidget window;
        window.setAutoFillBackground(true);
        auto *page = new QVBoxLayout(&window);
        page->addWidget(kpiGrid());
        page->addStretch();
        window.resize(420, 760);
        window.show();
        auto *form = new QWidget;
        auto *formColumn = new QVBoxLayout(form);
        formColumn->setContentsMargins(24, 4, 24, 24);
        auto *title = new QLabel("Record Payment");
        // The colour is read from the theme now and not looked up later, so the form has to be
        // built inside the loop, after the theme is chosen.
        AppText::headlineMd(theme.scheme.onSurface).applyTo(title);
        formColumn->addWidget(title);
        for (const char *field : {"Student", "Amount (GHS)", "Reference"}) {
            auto *edit = new QLineEdit;
            edit->setPlaceholderText(field);
            edit->setAccessibleName(field);
            formColumn->addWidget(edit);
        }
        formColumn->addWidget(new SegmentedButton({"Cash", "Mobile Money", "Bank"}, 0));
        formColumn->addWidget(new QPushButton("Save Payment"));
        BottomSheet *sheet = BottomSheet::open(&window, form);
        SnackBar::Options options;
        options.actionLabel = "Undo";
        SnackBar *bar = SnackBar::showMessage(&window, "Payment recorded", options);
        // The sheet and the message bar must have reached their final places before their text is
        // judged or saved.
        ASSERT_TRUE(test::waitForAnimations());
        const QString mode = dark ? QStringLiteral("dark") : QStringLiteral("light");
        // The sheet and the bar are checked one by one. The grid on the page behind them is
        // covered by the KpiGrid test, at this same width of 420.
        test::expectReadableText(sheet->panel(), QStringLiteral("sheet, ") + mode);
        test::expectReadableText(bar, QStringLiteral("message bar, ") + mode);
        if (looksDir().isEmpty()) {
            // Continues instead of returning, so the dark pass is still checked when no pictures
            // are wanted.
            continue;
        }
        const QString file = QStringLiteral("%1/sheet-snackbar-420-%2.png").arg(looksDir(), dark ? "dark" : "light");
        ASSERT_TRUE(window.grab().save(file));
    }
}

}  // namespace
}  // namespace lorvane
