// What a screen reader is told as a form answers: a result is spoken once as
// it appears while the focus stays put, a refusal is said at the field at
// fault, and a table the user reads is left with Tab.

#include "lib/widgets/accessible_controls.h"
#include "lib/widgets/kpi_card.h"
#include "lib/widgets/snack_bar.h"
#include "support/test_support.h"

#include <QAccessible>
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace lorvane::test {
namespace {

// The notices that appear, by what they say as they appear: Qt tells the
// desktop's bridge of a widget shown as it is shown, and a screen reader
// speaks a notice then. (The offscreen platform has no bridge to listen to.)
class NoticeSpy : public QObject {
public:
    QStringList shown;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(watched);
            if (iface && iface->role() == QAccessible::Notification)
                shown << iface->text(QAccessible::Name);
        }
        return false;
    }
};

class SpokenResultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        installAccessibleControls();
        qApp->installEventFilter(&spy_);
        window_.resize(600, 400);
        new QVBoxLayout(&window_);
    }
    void TearDown() override
    {
        qApp->removeEventFilter(&spy_);
    }
    template <typename T>
    T *add(T *widget)
    {
        window_.layout()->addWidget(widget);
        return widget;
    }
    void showActive()
    {
        window_.show();
        window_.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
    }
    // The notices that appeared since `from`, by what they say.
    QStringList noticesShown(qsizetype from = 0) const { return spy_.shown.mid(from); }
    NoticeSpy spy_;
    QWidget window_;
};

// A message bar and an outcome announced without one are notices that appear
// with their words (a screen reader speaks a notice as it appears, an alert
// only as a window it activates); the focus stays on the button pressed.
TEST_F(SpokenResultsTest, AResultIsSpokenOnceWithItsWordsAndTheFocusStays)
{
    auto *save = add(new QPushButton(QStringLiteral("Save Attendance")));
    showActive();
    save->setFocus();

    SnackBar *bar = SnackBar::showMessage(&window_, QStringLiteral("Created 1 fee records."));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(bar)->role(), QAccessible::Notification);
    EXPECT_EQ(noticesShown(), QStringList{QStringLiteral("Created 1 fee records.")});
    EXPECT_TRUE(save->hasFocus());

    const qsizetype before = spy_.shown.size();
    announce(save, QStringLiteral("Saved"));
    announce(save, QStringLiteral("Saved"));
    // Said again, the same words appear again: each is news.
    EXPECT_EQ(noticesShown(before), (QStringList{QStringLiteral("Saved"), QStringLiteral("Saved")}));
    EXPECT_TRUE(save->hasFocus());
    // One announcer per window, not one more widget per message.
    EXPECT_EQ(window_.findChildren<QWidget *>(QStringLiteral("lvAnnouncer")).size(), 1);
}

// A form that shows its refusal as a line names no field: the refusal is said
// at the first field left empty (a required one first), else at the focused
// button, which keeps the focus; a form that said it at its own field is left
// as it is.
TEST_F(SpokenResultsTest, ARefusalWithoutAFieldIsSaidAtTheFieldLeftEmpty)
{
    struct Case {
        const char *what;
        QStringList texts;     // the three fields' texts
        int requiredField;     // 1: labelled "*", 2: marked required, else none
        int announcedByForm;   // -1: the form names no field
        int expectFocus;       // a field's index, 3 for the button
    };
    const Case cases[] = {
        {"the required field left empty", {QStringLiteral("Kofi"), QString(), QString()}, 2, -1, 2},
        {"a field labelled with \"*\"", {QStringLiteral("Kofi"), QString(), QString()}, 1, -1, 1},
        {"only optional fields empty: the button pressed", {QStringLiteral("Kofi"), QString(), QString()}, -1, -1, 3},
        {"nothing empty: the button pressed", {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}, 0, -1, 3},
        {"the form's own field", {QString(), QString(), QStringLiteral("RCP")}, 0, 2, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QWidget form;
        auto *column = new QVBoxLayout(&form);
        QList<QLineEdit *> fields;
        for (int i = 0; i < c.texts.size(); ++i) {
            fields << new QLineEdit(c.texts[i]);
            // The second field's label carries the required mark; the third is
            // marked required where the test asks.
            auto *label = new QLabel(i == 1 && c.requiredField == 1 ? QStringLiteral("Mother Name *")
                                                                    : QStringLiteral("Field %1").arg(i));
            label->setBuddy(fields.last());
            column->addWidget(label);
            column->addWidget(fields.last());
        }
        auto *button = new QPushButton(QStringLiteral("Save"));
        column->addWidget(button);
        if (c.requiredField == 2)
            markRequired(fields[2]);
        form.show();
        form.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        button->setFocus();
        const QString message = QStringLiteral("Mother name is required.");

        announceRefusal(&form, message);
        if (c.announcedByForm >= 0)
            announceAtField(fields[c.announcedByForm], message);
        QApplication::processEvents();

        QWidget *expected = c.expectFocus == 3 ? static_cast<QWidget *>(button) : fields[c.expectFocus];
        EXPECT_EQ(QApplication::focusWidget(), expected);
        EXPECT_EQ(QAccessible::queryAccessibleInterface(expected)->text(QAccessible::Description), message);
        for (QLineEdit *field : fields) {
            if (field != expected)
                EXPECT_NE(field->accessibleDescription(), message);
        }
    }
}

// A table that is only read is one stop: Tab and Shift+Tab leave it, the
// arrows move inside it. A table whose cells are edited keeps Tab for them.
TEST_F(SpokenResultsTest, TabLeavesATableThatIsOnlyRead)
{
    auto *before = add(new QPushButton(QStringLiteral("Daily Roll")));
    QStandardItemModel model(3, 3);
    auto *register_ = add(new QTableView);
    register_->setModel(&model);
    register_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto *after = add(new QPushButton(QStringLiteral("Sign Out")));
    auto *scores = add(new QTableView);
    scores->setModel(&model);
    scores->setEditTriggers(QAbstractItemView::AnyKeyPressed);
    showActive();

    before->setFocus();
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(register_->hasFocus());
    register_->setCurrentIndex(model.index(0, 0));
    QTest::keyClick(register_, Qt::Key_Right);
    EXPECT_EQ(register_->currentIndex(), model.index(0, 1));
    QTest::keyClick(register_, Qt::Key_Tab);
    EXPECT_TRUE(after->hasFocus());
    QTest::keyClick(after, Qt::Key_Backtab);
    ASSERT_TRUE(register_->hasFocus());
    QTest::keyClick(register_, Qt::Key_Backtab);
    EXPECT_TRUE(before->hasFocus());

    EXPECT_TRUE(scores->tabKeyNavigation());
}

// A page that opens gives the focus to its content, not to its frame (the
// top bar's Back or Notifications, which a screen reader would say instead of
// where the user arrived); a page with nothing but its frame gives it there.
TEST_F(SpokenResultsTest, APageOpensOnItsContentNotItsFrame)
{
    auto *page = add(new QWidget);
    auto *column = new QVBoxLayout(page);
    auto *sidebar = new QPushButton(QStringLiteral("Home"));
    sidebar->setProperty(kPageChrome, 2);
    column->addWidget(sidebar);
    auto *bar = new QWidget;
    bar->setProperty(kPageChrome, true);
    auto *row = new QHBoxLayout(bar);
    auto *back = new QPushButton(QStringLiteral("Back"));
    row->addWidget(back);
    row->addWidget(new QPushButton(QStringLiteral("Notifications")));
    column->addWidget(bar);
    auto *billed = new KpiCard(QStringLiteral("Billed"), QStringLiteral("₵250.00"), QIcon(), Qt::blue);
    column->addWidget(billed);
    auto *period = new QPushButton(QStringLiteral("Choose period"));
    column->addWidget(period);
    showActive();

    ASSERT_TRUE(focusFirstControl(page));
    EXPECT_EQ(QApplication::focusWidget(), period);
    period->hide();
    ASSERT_TRUE(focusFirstControl(page));
    EXPECT_EQ(QApplication::focusWidget(), billed) << "a figure before the frame";
    billed->hide();
    ASSERT_TRUE(focusFirstControl(page));
    EXPECT_EQ(QApplication::focusWidget(), back) << "the page's own bar before the portal's navigation";
    bar->hide();
    ASSERT_TRUE(focusFirstControl(page));
    EXPECT_EQ(QApplication::focusWidget(), sidebar);
}

// Figures a role exists to read are stops of the Tab key, read as their label
// and their value, and take no action.
TEST_F(SpokenResultsTest, FiguresAreStopsReadAsTheirLabelAndValue)
{
    auto *before = add(new QPushButton(QStringLiteral("Choose period")));
    auto *card = add(new KpiCard(QStringLiteral("Total Students"), QStringLiteral("1,200"), QIcon(), Qt::blue));
    auto *balance = add(new QLabel(QStringLiteral("₵250.00")));
    balance->setAccessibleName(QStringLiteral("Balance"));
    presentAs(balance, kFigure);
    auto *after = add(new QPushButton(QStringLiteral("Export PDF")));
    showActive();

    before->setFocus();
    const struct {
        QWidget *stop;
        const char *said;
    } stops[] = {{card, "Total Students: 1,200"}, {balance, "Balance: ₵250.00"}};
    for (const auto &s : stops) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), s.stop) << s.said;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(s.stop);
        EXPECT_EQ(iface->text(QAccessible::Name), QString::fromUtf8(s.said));
        EXPECT_EQ(iface->role(), QAccessible::StaticText);
        EXPECT_TRUE(iface->state().readOnly);
        EXPECT_TRUE(iface->state().focused);
    }
    card->setFigures(QStringLiteral("1,201"), std::nullopt, std::nullopt);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(card)->text(QAccessible::Name), "Total Students: 1,201");
    // The card's own name stays its label, as screens find it.
    EXPECT_EQ(card->accessibleName(), "Total Students");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
}

// A closed drop-down changed with Down says its new value where the user is;
// one changed by the program (a screen filling it) says nothing.
TEST_F(SpokenResultsTest, AClosedDropDownChangedByTheKeyboardSaysItsNewValue)
{
    auto *region = add(new QComboBox);
    region->setAccessibleName(QStringLiteral("Region"));
    region->addItems({QStringLiteral("Greater Accra"), QStringLiteral("Ashanti"), QStringLiteral("Volta")});
    auto *other = add(new QPushButton(QStringLiteral("Continue")));
    showActive();
    QAccessible::queryAccessibleInterface(region);  // as a screen reader has met it

    other->setFocus();
    region->setCurrentIndex(2);
    EXPECT_TRUE(noticesShown().isEmpty());
    region->setFocus();
    QTest::keyClick(region, Qt::Key_Up);
    EXPECT_EQ(region->currentText(), "Ashanti");
    EXPECT_EQ(noticesShown(), QStringList{QStringLiteral("Ashanti")});
}

// A calendar says the day the arrows reach, in words, and reads no week
// numbers before its days.
TEST_F(SpokenResultsTest, ACalendarSaysTheDayTheArrowsReach)
{
    auto *calendar = add(new QCalendarWidget);
    calendar->setSelectedDate(QDate(2026, 12, 17));
    showActive();
    EXPECT_EQ(calendar->verticalHeaderFormat(), QCalendarWidget::NoVerticalHeader);
    QWidget *days = calendar->findChild<QWidget *>(QStringLiteral("qt_calendar_calendarview"));
    ASSERT_NE(days, nullptr);
    days->setFocus();
    QTest::keyClick(days, Qt::Key_Right);
    EXPECT_EQ(noticesShown(), QStringList{QStringLiteral("Friday, 18 December 2026")});
}

// A field holding a value is read whole and without its placeholder: the
// text is one run of attributes (a run per character ending where it starts
// makes a screen reader read "25" for 250). A placeholder is never read as
// the field's value or description, empty or not (a sample address read
// after the field's name sounds like what it holds); it names a field that
// has no other name.
TEST_F(SpokenResultsTest, AFieldHoldingAValueIsReadWholeWithoutItsPlaceholder)
{
    auto *amount = add(new QLineEdit(QStringLiteral("250")));
    amount->setAccessibleName(QStringLiteral("Amount (₵)"));
    amount->setPlaceholderText(QStringLiteral("0.00"));
    auto *password = add(new QLineEdit(QStringLiteral("secret")));
    password->setEchoMode(QLineEdit::Password);
    showActive();

    QAccessibleInterface *field = QAccessible::queryAccessibleInterface(amount);
    QAccessibleTextInterface *text = field->textInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(field->role(), QAccessible::EditableText);
    EXPECT_EQ(field->text(QAccessible::Value), "250");
    EXPECT_TRUE(field->text(QAccessible::Description).isEmpty());
    for (int offset = 0; offset < 3; ++offset) {
        int start = -1, end = -1;
        text->attributes(offset, &start, &end);
        EXPECT_EQ(std::pair(start, end), std::pair(0, 3)) << offset;
        start = end = -1;
        EXPECT_EQ(text->textAtOffset(offset, QAccessible::LineBoundary, &start, &end), "250") << offset;
    }
    password->setFocus();
    QTest::keyClick(password, Qt::Key_Backtab);
    ASSERT_TRUE(amount->hasFocus());
    int start = -1, end = -1;
    text->selection(0, &start, &end);
    EXPECT_EQ(std::pair(start, end), std::pair(0, 3)) << "the whole value selected as the focus arrives";
    EXPECT_EQ(text->text(start, end), "250");

    amount->clear();
    EXPECT_TRUE(field->text(QAccessible::Description).isEmpty());
    EXPECT_TRUE(field->text(QAccessible::Value).isEmpty());
    EXPECT_EQ(field->text(QAccessible::Name), "Amount (₵)");
    markRequired(amount);
    EXPECT_EQ(field->text(QAccessible::Description), "Required");
    field->editableTextInterface()->insertText(0, QStringLiteral("1200"));
    EXPECT_EQ(amount->text(), "1200");

    struct Placeholder {
        const char *name, *placeholder, *readName;
    };
    for (const Placeholder &p : {Placeholder{"Contact Email", "office@greenvalley.edu.gh", "Contact Email"},
                                 Placeholder{"", "Search students…", "Search students…"}}) {
        auto *empty = add(new QLineEdit);
        empty->setAccessibleName(QString::fromUtf8(p.name));
        empty->setPlaceholderText(QString::fromUtf8(p.placeholder));
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(empty);
        EXPECT_EQ(face->text(QAccessible::Name), QString::fromUtf8(p.readName)) << p.placeholder;
        EXPECT_TRUE(face->text(QAccessible::Description).isEmpty()) << p.placeholder;
        EXPECT_TRUE(face->text(QAccessible::Value).isEmpty()) << p.placeholder;
        EXPECT_EQ(face->textInterface()->characterCount(), 0) << p.placeholder;
    }

    QAccessibleInterface *secret = QAccessible::queryAccessibleInterface(password);
    EXPECT_TRUE(secret->state().passwordEdit);
    EXPECT_EQ(secret->text(QAccessible::Value).size(), 6);
    EXPECT_NE(secret->text(QAccessible::Value), "secret");
    EXPECT_TRUE(secret->textInterface()->text(0, 6).isEmpty());
}

}  // namespace
}  // namespace lorvane::test
