/*
 * Drives the chart widgets the way a user would and reads back what they then show. A test builds
 * a chart from plain figures or from payment and grade documents, lays it out at a known size, and
 * sends mouse events straight to its view. The view answers questions about its geometry, such as
 * where a bar, point or section lies, so no pixel position is hard-coded for the pointer. The
 * layout must have run before those questions are asked. A manual clock fixes the current date,
 * which decides the range the payment charts cover.
 */
#include "lib/widgets/charts/bar_chart_view.h"
#include "lib/widgets/charts/donut_chart_view.h"
#include "lib/widgets/charts/donut_charts.h"
#include "lib/widgets/charts/enrollment_bar_chart.h"
#include "lib/widgets/charts/line_chart_view.h"
#include "lib/widgets/charts/monthly_collections_bar.h"
#include "lib/widgets/charts/subject_submissions_bar.h"
#include "lib/widgets/charts/term_revenue_line_chart.h"
#include "lib/theme/app_theme.h"
#include "platform/core/clock.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace lorvane {
namespace {

using cloud::Value;

void mouse(QWidget *widget, QEvent::Type type, const QPointF &at, Qt::MouseButton button = Qt::NoButton)
{
    // The buttons held are those after the event, so a release reports none although it names the
    // button that went up. A press names the button in both places, and a plain move in neither.
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, buttons, Qt::NoModifier);
    // Delivered before the call returns, so the next line of a test can already read the new
    // tooltip or touched section.
    QApplication::sendEvent(widget, &event);
}

void leave(QWidget *widget)
{
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

template <typename Card>
void showAt(Card &card, int width)
{
    // The card's own hint gives the height for the chosen width. The events processed after
    // showing it let the layout settle, and bar, point and section positions depend on that.
    card.resize(width, card.sizeHint().height());
    card.show();
    QApplication::processEvents();
}

class ChartViews : public ::testing::Test {
protected:
    // Wednesday 11 March 2026, so the payment charts have a fixed "now".
    std::shared_ptr<ManualClock> manual =
        std::make_shared<ManualClock>(QDateTime(QDate(2026, 3, 11), QTime(9, 0)).toUTC());
    // Must stay below the clock it is built from: members are initialised in the order they are
    // declared and destroyed in reverse.
    ScopedClock scoped{manual};

    // Gives every payment the same document id, so the tests tell payments apart by amount, status
    // and time alone.
    static FirestoreDoc payment(double amount, const char *status, const QDateTime &at)
    {
        return FirestoreDoc(QStringLiteral("p"), {{QStringLiteral("amount"), Value(amount)},
                                                  {QStringLiteral("status"), Value(status)},
                                                  {QStringLiteral("createdAt"), Value(at)}});
    }
};

TEST_F(ChartViews, PaymentChartsDifferOnPaymentsOutsideTheirRange)
{
    // Not verified: the monthly bars show their empty text, the weekly line a flat 0.
    const QList<FirestoreDoc> payments = {payment(500, "pending", QDateTime(QDate(2026, 3, 10), QTime(10, 0)))};
    MonthlyCollectionsBar monthly(payments);
    TermRevenueLineChart weekly(payments);
    EXPECT_EQ(monthly.view()->emptyText(), QStringLiteral("No payment data yet"));
    EXPECT_TRUE(weekly.view()->emptyText().isEmpty());
    // With nothing to scale to, the axis still gets a height of 100 instead of collapsing to zero.
    EXPECT_EQ(weekly.view()->axisMax(), 100);
    EXPECT_EQ(weekly.view()->values(), QList<double>(8, 0.0));

    TermRevenueLineChart none({});
    EXPECT_EQ(none.view()->emptyText(), QStringLiteral("No payment data yet"));

    // The same chart goes from empty to filled in place. The axis leaves room above the tallest
    // bar: 1200 x 1.3 = 1560.
    monthly.setPayments({payment(1200, "verified", QDateTime(QDate(2026, 3, 10), QTime(10, 0)))});
    EXPECT_TRUE(monthly.view()->emptyText().isEmpty());
    EXPECT_DOUBLE_EQ(monthly.view()->axisMax(), 1560);
}

TEST_F(ChartViews, BarTooltipNamesTheBarAndItsValue)
{
    EnrollmentBarChart chart({"Pre-School", "Primary", "JHS"}, {3, 10, 4}, {2, 8, 5});
    showAt(chart, 480);
    auto *view = chart.view();
    // The tallest bar of both series is 10, and 10 x 1.3 = 13.
    EXPECT_EQ(view->axisMax(), 13);
    EXPECT_EQ(chart.legend().size(), 2);
    // The first index is the group and the second the series: group 2 is JHS and series 1 the
    // girls, which is the last value of the second list, 5.
    const QRectF girlsJhs = view->barRect(2, 1);
    ASSERT_FALSE(girlsJhs.isEmpty());
    mouse(view, QEvent::MouseMove, girlsJhs.center());
    EXPECT_EQ(view->tooltipText(), QStringLiteral("Girls\n5"));
    mouse(view, QEvent::MouseMove, view->barRect(0, 0).center());
    EXPECT_EQ(view->tooltipText(), QStringLiteral("Boys\n3"));
    leave(view);
    EXPECT_TRUE(view->tooltipText().isEmpty());
}

TEST_F(ChartViews, LineTooltipUsesTheMoneyForm)
{
    // Monday 9 March lies in the same week as the fixed Wednesday, so the amount falls in the last
    // of the eight points, index 7.
    TermRevenueLineChart chart({payment(12500, "verified", QDateTime(QDate(2026, 3, 9), QTime(8, 0)))});
    showAt(chart, 480);
    auto *view = chart.view();
    mouse(view, QEvent::MouseMove, view->pointPosition(7));
    EXPECT_EQ(view->tooltipText(), QStringLiteral("GHS 12.5k"));
    // Three pixels beside the point still count as touching it. Point 0 is the oldest week and has
    // no payments, hence the zero.
    mouse(view, QEvent::MouseMove, view->pointPosition(0) + QPointF(3, 0));
    EXPECT_EQ(view->tooltipText(), QStringLiteral("GHS 0"));
}

TEST_F(ChartViews, DonutTouchMarksAndClearsTheSection)
{
    // 750 of 1000 is collected, which gives 75% in the centre and 25% for the outstanding section
    // at index 1.
    FeeCollectionDonut donut(750, 250, QStringLiteral("GHS"));
    showAt(donut, 360);
    auto *view = donut.view();
    EXPECT_EQ(view->touchedIndex(), -1);
    EXPECT_EQ(view->centreFigure(), QStringLiteral("75%"));
    EXPECT_EQ(view->centreLabel(), QStringLiteral("collected"));
    EXPECT_EQ(view->captionOf(1), QStringLiteral("25%"));

    const QPointF outstanding = view->sectionCentre(1);
    mouse(view, QEvent::MouseMove, outstanding);
    EXPECT_EQ(view->touchedIndex(), 1);
    // Touching a section swaps its share for its amount, while the other section goes on showing
    // its share.
    EXPECT_EQ(view->captionOf(1), QStringLiteral("GHS 250"));
    EXPECT_EQ(view->captionOf(0), QStringLiteral("75%"));

    // The hole and the corners are over no section.
    mouse(view, QEvent::MouseMove, QRectF(view->rect()).center());
    EXPECT_EQ(view->touchedIndex(), -1);

    mouse(view, QEvent::MouseButtonPress, outstanding, Qt::LeftButton);
    EXPECT_EQ(view->touchedIndex(), 1);
    // Lifting the button clears the mark even though the pointer is still over the section.
    mouse(view, QEvent::MouseButtonRelease, outstanding, Qt::LeftButton);
    EXPECT_EQ(view->touchedIndex(), -1);

    mouse(view, QEvent::MouseMove, view->sectionCentre(0));
    EXPECT_EQ(view->touchedIndex(), 0);
    leave(view);
    EXPECT_EQ(view->touchedIndex(), -1);
}

// Thin neighbouring slices would print their captions over one another.
TEST_F(ChartViews, DonutCaptionsNeverOverlap)
{
    charts::DonutChartView::Geometry geometry;
    // Without an animation the sections are at their final angles as soon as they are set.
    geometry.animationMs = 0;
    charts::DonutChartView view(geometry);
    view.resize(300, 300);
    // The values add up to 100, so a slice of 2 spans 7.2 degrees, too little for a caption beside
    // its neighbours. The two texts are the usual caption and the one for a touched section.
    view.setSections({{Qt::darkGreen, 94, QStringLiteral("94%"), QStringLiteral("Cash 94")},
                      {Qt::darkBlue, 2, QStringLiteral("2%"), QStringLiteral("Cheque 2")},
                      {Qt::darkRed, 2, QStringLiteral("2%"), QStringLiteral("Card 2")},
                      {Qt::darkCyan, 2, QStringLiteral("2%"), QStringLiteral("Bank 2")}});
    view.show();
    QApplication::processEvents();
    // Compares each pair of placed captions once. The number beside a rectangle is the index of
    // its section.
    const auto overlapFree = [](const QList<std::pair<int, QRectF>> &placed) {
        for (int a = 0; a < placed.size(); ++a)
            for (int b = a + 1; b < placed.size(); ++b)
                if (placed[a].second.intersects(placed[b].second))
                    return false;
        return true;
    };
    QList<std::pair<int, QRectF>> placed = view.placedCaptions();
    EXPECT_TRUE(overlapFree(placed));
    ASSERT_FALSE(placed.isEmpty());
    EXPECT_EQ(placed.first().first, 0) << "the large slice keeps its caption";
    EXPECT_LT(placed.size(), 4) << "three thin neighbours cannot all be captioned";

    // The section under the pointer always shows its caption.
    mouse(&view, QEvent::MouseMove, view.sectionCentre(2));
    ASSERT_EQ(view.touchedIndex(), 2);
    placed = view.placedCaptions();
    EXPECT_TRUE(overlapFree(placed));
    ASSERT_FALSE(placed.isEmpty());
    // The touched section now comes first in the list, ahead of the large slice that led it
    // before.
    EXPECT_EQ(placed.first().first, 2);
}

// In the dark theme a chart's panel and title darken with the page around them.
TEST_F(ChartViews, ChartPanelsFollowTheTheme)
{
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        (dark ? AppTheme::dark() : AppTheme::light()).apply(*qApp);
        FeeCollectionDonut donut(750, 250, QStringLiteral("GHS"));
        showAt(donut, 360);
        const QImage image = donut.grab().toImage();
        // Just inside the top edge, clear of the rounded corners.
        EXPECT_EQ(image.pixelColor(image.width() / 2, 4).rgb(), AppTheme::color(ThemeRole::Card).rgb());
        const auto *title = donut.findChild<QLabel *>(QStringLiteral("chartTitle"));
        ASSERT_NE(title, nullptr);
        EXPECT_EQ(title->palette().color(title->foregroundRole()).rgb(), AppTheme::color(ThemeRole::OnSurface).rgb());
    }
    // The application object is shared by the tests in this process, so the light theme is put
    // back for those that follow.
    AppTheme::light().apply(*qApp);
}

TEST_F(ChartViews, TouchedIndexSurvivesNewData)
{
    // The zero in the middle gets no section, so the third figure sits at index 1: 1 of 6 is 17%.
    TenantHealthDonut donut(5, 0, 1);
    showAt(donut, 360);
    auto *view = donut.view();
    mouse(view, QEvent::MouseMove, view->sectionCentre(1));
    ASSERT_EQ(view->touchedIndex(), 1);
    EXPECT_EQ(view->captionOf(1), QStringLiteral("Critical\n17%"));
    // New data with a single section: the index stays and marks nothing.
    donut.setData(4, 0, 0);
    EXPECT_EQ(view->touchedIndex(), 1);
    EXPECT_EQ(view->captionOf(0), QStringLiteral("100%"));
    // The centre shows the total of the new figures, 4 + 0 + 0.
    EXPECT_EQ(view->centreFigure(), QStringLiteral("4"));
    EXPECT_EQ(view->centreLabel(), QStringLiteral("tenants"));
}

TEST_F(ChartViews, EmptyStatesKeepFixedLegends)
{
    FeeCollectionDonut fees(0, 0, QStringLiteral("₵"));
    EXPECT_EQ(fees.view()->emptyText(), QStringLiteral("No fee data yet"));
    EXPECT_EQ(fees.legend().size(), 2);
    GradeStatusDonut grades(0, 0);
    EXPECT_EQ(grades.view()->emptyText(), QStringLiteral("No grade submissions yet"));
    EXPECT_EQ(grades.legend().size(), 2);
    TenantHealthDonut health(0, 0, 0);
    EXPECT_EQ(health.view()->emptyText(), QStringLiteral("Run diagnostics to see health"));
    EXPECT_EQ(health.legend().size(), 3);
    // This legend comes from the payment methods found in the data, so without payments it has no
    // entries, unlike the fixed ones above.
    PaymentMethodsPie pie({});
    EXPECT_EQ(pie.view()->emptyText(), QStringLiteral("No verified payments yet"));
    EXPECT_TRUE(pie.legend().isEmpty());

    // One figure above zero is enough to leave the empty state, and here the zero section is kept,
    // so there are still two.
    GradeStatusDonut some(0, 3);
    EXPECT_TRUE(some.view()->emptyText().isEmpty());
    EXPECT_EQ(some.view()->centreFigure(), QStringLiteral("3"));
    EXPECT_EQ(some.view()->sections().size(), 2);
}

TEST_F(ChartViews, SubjectChartHeightAndSubtitleFollowTheRows)
{
    auto sub = [](const char *subject) {
        return FirestoreDoc(QStringLiteral("g"), {{QStringLiteral("subject"), Value(subject)}});
    };
    SubjectSubmissionsBar chart({});
    EXPECT_EQ(chart.chartHeight(), 80);
    EXPECT_FALSE(chart.subtitle().has_value());
    EXPECT_EQ(chart.view()->emptyText(), QStringLiteral("No grade submissions yet"));

    // Three documents make two rows, since equal subjects are counted together. Maths has the
    // highest count, 2, and fills its bar; English has 1, so 1 / 2 = 0.5.
    chart.setSubmissions({sub("Maths"), sub("English"), sub("Maths")});
    EXPECT_EQ(chart.chartHeight(), 100);
    EXPECT_EQ(chart.view()->height(), 100);
    EXPECT_EQ(chart.subtitle(), QStringLiteral("Grade batches submitted per subject"));
    EXPECT_DOUBLE_EQ(chart.view()->fillOf(0), 1.0);
    EXPECT_DOUBLE_EQ(chart.view()->fillOf(1), 0.5);
}

}  // namespace
}  // namespace lorvane
