/*
 * Covers the smaller building blocks of the screens: work spread over event loop turns, grids that
 * choose their columns by width, and cards, badges and labels that turn figures into text, colour
 * and pixels. The scheduling tests run the event loop by hand, so they can look at the state
 * between two turns. The layout tests compare positions with sums worked out from the width and
 * the gaps. The drawing tests render a widget to an image and read single pixels or compare whole
 * images.
 */
#include "lib/theme/app_colors.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/coalesced_call.h"
#include "lib/widgets/dot_pattern.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/empty_state_widget.h"
#include "lib/widgets/kpi_card.h"
#include "lib/widgets/loading_ring.h"
#include "lib/widgets/responsive_action_grid.h"
#include "lib/widgets/responsive_kpi_grid.h"
#include "lib/widgets/sliced_fill.h"
#include "lib/widgets/status_badge.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <thread>
#include <utility>

#include "support/test_support.h"

namespace lorvane {
namespace {

// Rows that take 3 ms each to make: a slice holds only a few of them.
TEST(SlicedFill, MakesEveryRowInOrderOverSeveralTurnsThenSaysDone)
{
    // The fill belongs to this object: the progress query, the replacement by a newer fill and the
    // stop on destruction all go by it.
    QObject context;
    QList<int> made;
    int doneCalls = 0;
    fillInSlices(&context, 20, [&](int i) {
        made.append(i);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }, [&] { ++doneCalls; });
    // The top of the list is there at once, the rest still to come.
    EXPECT_GE(made.size(), 1);
    // 20 rows of 3 ms need at least 60 ms, more than one slice takes, so the first call must
    // return with rows left over.
    EXPECT_LT(made.size(), 20);
    EXPECT_TRUE(isFilling(&context));
    ASSERT_TRUE(test::waitUntil([&] { return doneCalls > 0; }));
    QList<int> expected;
    for (int i = 0; i < 20; ++i)
        expected.append(i);
    EXPECT_EQ(made, expected);
    EXPECT_FALSE(isFilling(&context));
    // One more turn, to show that no slice is left behind that would report the end a second time.
    QCoreApplication::processEvents();
    EXPECT_EQ(doneCalls, 1);

    // A short list is made whole before the call returns; an empty one is done at once.
    QList<int> small;
    bool smallDone = false;
    fillInSlices(&context, 5, [&](int i) { small.append(i); }, [&] { smallDone = true; });
    EXPECT_EQ(small.size(), 5);
    EXPECT_TRUE(smallDone);
    bool emptyDone = false;
    // With no rows the row function must not be called at all, yet the end is still reported
    // before the call returns.
    fillInSlices(&context, 0, [](int) { FAIL(); }, [&] { emptyDone = true; });
    EXPECT_TRUE(emptyDone);
}

// A list rebuilt or closed while it fills: the old rows stop, since what they
// would be added to is gone or replaced.
TEST(SlicedFill, ANewFillOrTheContextsEndStopsTheRest)
{
    // Returns a row function that holds a reference to the list, so the list has to outlive the
    // fill that uses it.
    const auto slow = [](QList<int> &into) {
        return [&into](int i) {
            into.append(i);
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        };
    };
    QObject context;
    QList<int> first, second;
    bool firstDone = false, secondDone = false;
    fillInSlices(&context, 50, slow(first), [&] { firstDone = true; });
    // No event runs between the two fills, so this is exactly what the first slice made, and the
    // count must stay there.
    const auto firstMade = first.size();
    // Same context, so this fill takes the place of the first. The replaced fill does not report
    // that it is done either.
    fillInSlices(&context, 10, slow(second), [&] { secondDone = true; });
    ASSERT_TRUE(test::waitUntil([&] { return secondDone; }));
    EXPECT_EQ(second.size(), 10);
    EXPECT_EQ(first.size(), firstMade);
    EXPECT_FALSE(firstDone);

    auto owner = std::make_unique<QObject>();
    QList<int> closed;
    // The end callback may be left out.
    fillInSlices(owner.get(), 50, slow(closed));
    const auto closedMade = closed.size();
    // Destroys the context with rows still to come. The turns after it would run any slice that
    // was still queued.
    owner.reset();
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(closed.size(), closedMade);
}

// Many notifications in one turn make one rebuild, on a later turn; one asked
// for while it runs comes on the turn after; none once the screen is gone.
TEST(CoalescedCall, RunsOnceALaterTurnForManyRequestsAndNotAfterItsOwner)
{
    auto owner = std::make_unique<QObject>();
    int runs = 0;
    bool again = false;
    // The function refers to the object being constructed, which is fine because it is not run
    // before a request has been delivered.
    CoalescedCall call(owner.get(), [&] {
        ++runs;
        // Clears the flag while reading it, so the run asks for one more run and not for an
        // endless chain of them.
        if (std::exchange(again, false))
            call.request();
    });
    for (int i = 0; i < 5; ++i)
        call.request();
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(call.isPending());
    // Delivers the events queued so far without waiting, which stands for one turn of the loop.
    // Five requests left one run in the queue.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(call.isPending());

    again = true;
    call.request();
    // A request made during the run is queued behind the events being delivered, so it stays
    // pending until the next call here.
    QCoreApplication::sendPostedEvents(owner.get(), QEvent::MetaCall);
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(call.isPending());
    QCoreApplication::sendPostedEvents(owner.get(), QEvent::MetaCall);
    EXPECT_EQ(runs, 3);

    CoalescedCall orphan(owner.get(), [&] { ++runs; });
    orphan.request();
    // The owner goes while a request is waiting. Both callers outlive it, and the run that was
    // queued must be dropped with it.
    owner.reset();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(runs, 3);
}

TEST(ResponsiveKpiGrid, ColumnsAtTheWidthBoundaries)
{
    // Each limit is tested on both sides: the third column comes at exactly 600 and the fourth at
    // exactly 900.
    const struct {
        int width;
        int columns;
    } rows[] = {{320, 2}, {599, 2}, {600, 3}, {899, 3}, {900, 4}, {1200, 4}};
    for (const auto &row : rows) {
        EXPECT_EQ(ResponsiveKpiGrid::columnsForWidth(row.width), row.columns) << row.width;
    }
    // Four columns have three gaps of 12: (1000 - 36) / 4 = 241. At 500 there are two columns and
    // one gap: (500 - 12) / 2 = 244.
    EXPECT_DOUBLE_EQ(ResponsiveKpiGrid::cardWidthForWidth(1000), 241.0);
    EXPECT_DOUBLE_EQ(ResponsiveKpiGrid::cardWidthForWidth(500), 244.0);
}

TEST(ResponsiveKpiGrid, CardsFlowInRowsWithTwelvePixelGaps)
{
    QList<QWidget *> cards;
    for (int i = 0; i < 5; ++i) {
        cards.append(new KpiCard(QStringLiteral("Card %1").arg(i), QStringLiteral("%1").arg(i * 10), QIcon(),
                                 AppColors::blue()));
    }
    ResponsiveKpiGrid grid(cards);
    // The height follows from the width, so it is asked for at the width the grid is about to get.
    grid.resize(1000, grid.heightForWidth(1000));
    grid.show();
    QApplication::processEvents();
    ASSERT_EQ(grid.columnCount(), 4);
    // Each card starts one card and one gap after the last: 241 + 12 = 253.
    const int lefts[] = {0, 253, 506, 759};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(cards[i]->x(), lefts[i]) << i;
        EXPECT_EQ(cards[i]->y(), 0);
        EXPECT_NEAR(cards[i]->width(), 241, 1);
    }
    // The fifth card starts a second row at the left, 12 pixels below the first.
    EXPECT_EQ(cards[4]->x(), 0);
    EXPECT_EQ(cards[4]->y(), cards[0]->height() + 12);
    // Two rows and the gap between them, with nothing added above or below.
    EXPECT_EQ(grid.heightForWidth(1000), cards[0]->height() + 12 + cards[4]->height());
}

TEST(ResponsiveActionGrid, SquareCellsPerWidth)
{
    // These limits match those of the figure grid, but the cells are smaller: three, four and six
    // columns.
    const struct {
        int width;
        int columns;
    } rows[] = {{599, 3}, {600, 4}, {899, 4}, {900, 6}};
    for (const auto &row : rows) {
        EXPECT_EQ(ResponsiveActionGrid::columnsForWidth(row.width), row.columns) << row.width;
    }
    QList<QWidget *> tiles;
    for (int i = 0; i < 7; ++i) {
        tiles.append(new QWidget);
    }
    ResponsiveActionGrid grid(tiles);
    // 600 wide: four cells of (600 - 30) / 4 = 142.5, two rows.
    grid.resize(600, grid.heightForWidth(600));
    grid.show();
    QApplication::processEvents();
    for (QWidget *tile : tiles) {
        EXPECT_EQ(tile->width(), tile->height());
        EXPECT_NEAR(tile->width(), 142.5, 1);
    }
    // With four columns, index 4 is the first tile of the second row, one tile and a gap of 10
    // further down.
    EXPECT_EQ(tiles[4]->x(), 0);
    EXPECT_EQ(tiles[4]->y(), tiles[0]->height() + 10);
    EXPECT_NEAR(grid.heightForWidth(600), 2 * 142.5 + 10, 1);
}

TEST(KpiCard, ProgressIsClampedAndOptional)
{
    // Values outside 0 to 1 are pulled to the nearer end, and a NaN, which no ordinary comparison
    // would catch, becomes 0. No progress is not the same as zero: it means the card has no bar.
    const struct {
        std::optional<double> progress;
        std::optional<double> fraction;
    } rows[] = {
        {1.4, 1.0}, {-0.2, 0.0}, {0.35, 0.35}, {std::nan(""), 0.0}, {std::nullopt, std::nullopt},
    };
    for (const auto &row : rows) {
        KpiCard card(QStringLiteral("Fee Collected"), QStringLiteral("GHS 1,200.00"), QIcon(), AppColors::green(),
                     std::nullopt, row.progress);
        EXPECT_EQ(card.progressFraction(), row.fraction);
        EXPECT_EQ(card.hasProgressBar(), row.fraction.has_value());
    }
}

TEST(KpiCard, ShowsLabelValueAndCaption)
{
    KpiCard card(QStringLiteral("Total Students"), QStringLiteral("1,204"), QIcon(), AppColors::blue(),
                 QStringLiteral("+12 this term"));
    EXPECT_EQ(card.accessibleName(), QStringLiteral("Total Students"));
    const auto *value = card.findChild<QLabel *>(QStringLiteral("kpiValue"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->text(), QStringLiteral("1,204"));
    EXPECT_EQ(value->font().weight(), 700);
    QStringList texts;
    // Finds the label and the caption, in that order. The value is another kind of label and is
    // looked up by its object name above.
    for (const auto *label : card.findChildren<ElidedLabel *>()) {
        texts << label->text();
    }
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Total Students"), QStringLiteral("+12 this term")}));
}

// New figures show in place, on screen and to a screen reader.
TEST(KpiCard, NewFiguresShowInPlace)
{
    KpiCard card(QStringLiteral("Fee Collected"), QStringLiteral("GHS 100.00"), QIcon(), AppColors::green(),
                 QStringLiteral("10% collection rate"), 0.1);
    // Gathers the value on screen, the text for a screen reader and then the label and caption, so
    // one comparison shows whether any of them kept an old figure.
    const auto shown = [&] {
        QStringList texts{card.findChild<QLabel *>(QStringLiteral("kpiValue"))->text(), card.accessibleDescription()};
        for (const auto *label : card.findChildren<ElidedLabel *>())
            texts << label->text();
        return texts;
    };
    card.setFigures(QStringLiteral("GHS 250.00"), QStringLiteral("25% collection rate"), 0.25);
    EXPECT_EQ(shown(), (QStringList{"GHS 250.00", "GHS 250.00", "Fee Collected", "25% collection rate"}));
    EXPECT_EQ(card.value(), QStringLiteral("GHS 250.00"));
    EXPECT_EQ(card.caption(), QStringLiteral("25% collection rate"));
    EXPECT_EQ(card.progressFraction(), 0.25);
}

// A card on screen that gains or loses its caption, its bar or both in place
// ends up drawn pixel for pixel as a card made with the new figures, from
// every shape to every other.
TEST(KpiCard, ACaptionOrBarComingOrGoingLooksAsOnANewCard)
{
    // The four shapes are paired with one another and with themselves, 16 steps in all, so a
    // change that alters nothing is covered too.
    const struct {
        const char *name;
        std::optional<QString> caption;
        std::optional<double> progress;
    } shapes[] = {
        {"bare", std::nullopt, std::nullopt},
        {"caption", QStringLiteral("2 fee records"), std::nullopt},
        {"bar", std::nullopt, 0.4},
        {"caption and bar", QStringLiteral("40% collection rate"), 0.4},
    };
    const auto make = [](const auto &shape) {
        auto card = std::make_unique<KpiCard>(QStringLiteral("FEE COLLECTED"), QStringLiteral("GHS 4.0k"), QIcon(),
                                              AppColors::green(), shape.caption, shape.progress);
        // Both cards get the same fixed size, since images of different sizes would never compare
        // equal.
        card->resize(260, 180);
        card->show();
        return card;
    };
    for (const auto &from : shapes)
        for (const auto &to : shapes) {
            const std::string step = std::string(from.name) + " to " + to.name;
            const auto changed = make(from);
            // Lets the card settle in its old shape first, so the change happens on a card already
            // laid out.
            test::processEvents();
            // The value text stays the same, so any difference in the picture comes from the
            // caption or the bar.
            changed->setFigures(QStringLiteral("GHS 4.0k"), to.caption, to.progress);
            const auto fresh = make(to);
            test::processEvents();
            EXPECT_EQ(changed->caption(), to.caption) << step;
            EXPECT_EQ(changed->hasProgressBar(), to.progress.has_value()) << step;
            // A caption that went away must leave no label behind, not even a hidden one, which
            // the picture alone would not reveal.
            EXPECT_EQ(changed->findChildren<ElidedLabel *>().size(), fresh->findChildren<ElidedLabel *>().size())
                << step;
            EXPECT_EQ(changed->sizeHint(), fresh->sizeHint()) << step;
            EXPECT_TRUE(changed->grab().toImage() == fresh->grab().toImage()) << step;
        }
}

TEST(ElidedLabel, CutsTheLastAllowedLineWithAnEllipsis)
{
    // The last argument is the number of lines allowed. At 120 pixels the text needs more than
    // two, so the second has to be cut.
    ElidedLabel label(QStringLiteral("Outstanding balance across every class of the school this term"),
                      AppText::labelSm(), 2);
    label.resize(120, 100);
    const QStringList lines = label.displayedLines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[1].endsWith(QChar(0x2026))) << lines[1].toStdString();
    // At 2000 pixels the text fits on one line, so this says the cut label is exactly two lines
    // high.
    EXPECT_EQ(label.heightForWidth(120), 2 * label.heightForWidth(2000));
}

TEST(StatusBadge, StyleByStatusInAnyCase)
{
    const QColor green = AppColors::green(), blue = AppColors::blue(), red = AppColors::red(),
                 amber = AppColors::amber();
    // Case does not change the colour, but it can change the text: PUBLISHED in capitals is shown
    // as it is, while APPROVED becomes Approved. A status that is not recognised, or an empty one,
    // counts as pending.
    const struct {
        const char *status;
        QColor colour;
        const char *label;
    } rows[] = {
        {"PUBLISHED", green, "PUBLISHED"},
        {"published", green, "Published"},
        {"approved_published", green, "Approved_published"},
        {"Confirmed", green, "Confirmed"},
        {"Approved", blue, "Approved"},
        {"APPROVED", blue, "Approved"},
        {"declined", red, "Declined"},
        {"rejected", red, "Rejected"},
        {"Ready", amber, "Pending"},
        {"pending", amber, "Pending"},
        {"", amber, "Pending"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.status);
        const StatusBadge badge(QString::fromUtf8(row.status));
        EXPECT_EQ(badge.text(), QString::fromUtf8(row.label));
        EXPECT_EQ(badge.foreground(), row.colour);
        // The background is the text colour at a tenth of its strength, so it needs no column of
        // its own in the table.
        EXPECT_EQ(badge.background(), AppColors::withOpacity(row.colour, 0.10));
        EXPECT_EQ(badge.accessibleName(), badge.text());
    }
}

TEST(DotPattern, DotsEveryEighteenPixelsFromNine)
{
    // Centres lie at 9 and 9 + 18 = 27 in both directions; the next would be at 45, outside the
    // square.
    EXPECT_EQ(DotPattern::dotCentres(QSizeF(30, 30)),
              (QList<QPointF>{{9, 9}, {27, 9}, {9, 27}, {27, 27}}));
    // A centre exactly on the edge is left out, so a width of 9 has no dots and a width of 10 has
    // one column. With a height of 28 that column holds the dots at 9 and 27.
    EXPECT_TRUE(DotPattern::dotCentres(QSizeF(9, 100)).isEmpty());
    EXPECT_EQ(DotPattern::dotCentres(QSizeF(10, 28)).size(), 2);

    DotPattern pattern;
    pattern.resize(30, 30);
    const QImage image = pattern.grab().toImage();
    // Faint white at a centre, nothing between the dots.
    EXPECT_GT(qAlpha(image.pixel(9, 9)), 0);
    EXPECT_EQ(qAlpha(image.pixel(18, 18)), 0);
}

TEST(EmptyStateWidget, SubtitleOnlyWhenGiven)
{
    // Without a subtitle no label is made for it, so none is left empty in the layout.
    EmptyStateWidget without(QIcon(), QStringLiteral("No students yet"));
    EXPECT_NE(without.findChild<QLabel *>(QStringLiteral("emptyTitle")), nullptr);
    EXPECT_EQ(without.findChild<QLabel *>(QStringLiteral("emptySubtitle")), nullptr);
    EmptyStateWidget with(QIcon(), QStringLiteral("No students yet"), QStringLiteral("Add one to begin"));
    const auto *subtitle = with.findChild<QLabel *>(QStringLiteral("emptySubtitle"));
    ASSERT_NE(subtitle, nullptr);
    EXPECT_EQ(subtitle->text(), QStringLiteral("Add one to begin"));
}

// Before its first turn the arc runs from three o'clock round through twelve
// and nine to six; the quarter from three to six stays open. It is drawn
// inside its square (the round ends included) in the primary colour of the
// theme on show, or in the colour it was given.
TEST(LoadingRing, DrawsThreeQuartersInsideItsSquareInTheThemesPrimaryOrItsOwnColour)
{
    // A colour left invalid means the ring gets none of its own and has to follow the theme.
    struct Case {
        bool dark;
        QColor own;
    };
    const QColor own(0x12, 0x80, 0x40);
    for (const Case &c : {Case{false, {}}, Case{true, {}}, Case{false, own}, Case{true, own}}) {
        const Theme theme = c.dark ? AppTheme::dark() : AppTheme::light();
        // The theme comes before the ring, which takes its default colour from the theme in force.
        theme.apply(*qApp);
        LoadingRing ring(40);
        if (c.own.isValid())
            ring.setColor(c.own);
        EXPECT_EQ(ring.size(), QSize(40, 40));
        EXPECT_EQ(ring.accessibleName(), QStringLiteral("Loading"));
        QImage image(ring.size(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // Leaves out the window background, so a pixel the ring does not draw stays transparent
        // and can be told apart by its alpha.
        ring.render(&image, {}, {}, QWidget::DrawChildren);
        const QColor ink = c.own.isValid() ? c.own : AppTheme::color(ThemeRole::Primary);
        // The circle runs 4 pixels inside the square (the stroke is 4 wide).
        const QPoint top(20, 4), left(4, 20), bottom(20, 35), lowerRight(31, 31);
        for (const QPoint &drawn : {top, left, bottom})
            EXPECT_EQ(image.pixelColor(drawn).rgb(), ink.rgb()) << drawn.x() << "," << drawn.y() << " dark " << c.dark;
        EXPECT_EQ(image.pixelColor(lowerRight).alpha(), 0) << "dark " << c.dark;
        // Nothing reaches the square's edge.
        for (int i = 0; i < 40; ++i)
            EXPECT_EQ(image.pixelColor(i, 0).alpha(), 0) << i;
    }
    // Puts the shared application back to the light theme after the last case, which left a dark
    // one.
    AppTheme::light().apply(*qApp);
}

}  // namespace
}  // namespace lorvane
