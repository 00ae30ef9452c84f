/*
 * Draws each school as one continuous card built from consecutive list rows, and turns clicks,
 * keys and a context menu into actions on those rows. Shared geometry helpers work out where a
 * row's card, content and buttons lie, and both the painting delegate and the view's hit testing
 * use them, so what is drawn is what responds. The delegate takes texts and flags from the model's
 * roles and asks the view which button has the keyboard. Mouse, keyboard and menu input all end in
 * one method that checks the row and the action before emitting the signal.
 */
#include "lib/screens/superadmin/superadmin_users_view.h"

#include "lib/screens/shared/screen_kit.h"
#include "lib/screens/superadmin/superadmin_console_kit.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/shell_icons.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QToolTip>

namespace lorvane {

namespace {

using UserCardKind = SuperAdminUsersModel::Kind;
using UserCardAction = SuperAdminUsersModel::Action;
using UserRows = SuperAdminUsersModel;

// Row heights in rowHeight and positions in the paint methods are built around these pixel values,
// so a change here has to be followed through in both.
constexpr int kUserCardInset = 16;   // between the list's edge and a card
constexpr int kUserCardPadding = 14; // inside a card
constexpr int kUserCardGap = 10;     // between two cards
constexpr int kUserCardButton = 32;

// The part of a row that the card covers. The school head row carries the gap between cards at its
// own top, so its card starts 10 pixels down, while other rows touch the row above and the card
// looks unbroken.
QRect userCardSlice(const QRect &row, UserCardKind kind)
{
    return row.adjusted(kUserCardInset, kind == UserCardKind::SchoolHead ? kUserCardGap : 0, -kUserCardInset, 0);
}

// The part of a row that holds its content, above the padding that closes a card.
QRect userCardContent(const QRect &row, UserCardKind kind, bool last)
{
    // Inset and padding add up to 30 pixels a side: a row from x 0 to 359 has its content from 30
    // to 329. The 8 pixels taken off the last row are the ones rowHeight adds to it, so the
    // content keeps its size and place whether or not the row closes the card.
    const QRect slice = userCardSlice(row, kind);
    return slice.adjusted(kUserCardPadding, 0, -kUserCardPadding, last ? -8 : 0);
}

// Where a button sits within a row, or an empty rectangle when that kind of row has no such
// button. An empty rectangle contains no point, so callers can test it without checking the kind
// first.
QRect userCardButton(const QRect &row, UserCardKind kind, bool last, UserCardAction action)
{
    const QRect content = userCardContent(row, kind, last);
    switch (kind) {
    case UserCardKind::SchoolHead:
        if (action == UserCardAction::EditSchool)
            return QRect(content.right() - kUserCardButton + 1, content.top() + 12, kUserCardButton, kUserCardButton);
        break;
    case UserCardKind::User: {
        const int y = content.center().y() - kUserCardButton / 2;
        // QRect::right() is the last pixel inside, hence the + 1. With content ending at 329 the
        // role button covers 298 to 329, and the reset button, moved left by 32 plus a gap of 4,
        // covers 262 to 293.
        const QRect role(content.right() - kUserCardButton + 1, y, kUserCardButton, kUserCardButton);
        if (action == UserCardAction::ChangeRole)
            return role;
        if (action == UserCardAction::ResetPassword)
            return role.translated(-kUserCardButton - 4, 0);
        break;
    }
    default:
        break;
    }
    return {};
}

// The accent for a section, used for its heading, its summary count and the initials of its users.
// Parents have no branch of their own and get amber, as does any role not named here.
QColor userSectionColour(const QString &role)
{
    if (role == QLatin1String("teacher"))
        return AppColors::blue();
    if (role == QLatin1String("accountant"))
        return AppColors::brown();
    if (role == SuperAdminUsersModel::kMatchSection)
        return AppColors::navy();
    return AppColors::amber();
}

// Adjusts an accent for use on the card's background in the current theme. Text callers keep the
// default of 4.5, while icon callers pass 3.0.
QColor legibleOnUserCard(const QColor &accent, double needed = 4.5)
{
    return screen_kit::legibleOn(accent, AppTheme::color(ThemeRole::Card), needed);
}

// Shortens the text with an ellipsis when it is wider than the box. The painter keeps this font
// and pen afterwards, so later drawing has to set its own.
void drawUserCardText(QPainter *p, const QRect &box, const QString &text, const TextStyle &style, const QColor &colour,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    p->setFont(style.font);
    p->setPen(colour);
    p->drawText(box, int(align), QFontMetrics(style.font).elidedText(text, Qt::ElideRight, box.width()));
}

// A pill of capitals: the text in the colour, on the colour at `tint`. Returns its width.
int drawUserCardPill(QPainter *p, const QPoint &topLeft, const QString &text, const QColor &colour, qreal tint,
             bool alignRight = false)
{
    QFont font = AppText::labelSm().font;
    font.setWeight(QFont::DemiBold);
    const QFontMetrics metrics(font);
    // Eight pixels of padding on each side of the text: a text 50 wide gives a pill of 66. Callers
    // subtract the returned width to find the room left beside the pill.
    const int width = metrics.horizontalAdvance(text) + 16;
    // With alignRight the given point is the pill's top right corner, which lets a caller lay
    // things out from the right edge before the text's width is known.
    QRectF pill(topLeft.x() - (alignRight ? width : 0), topLeft.y(), width, 20);
    p->setPen(Qt::NoPen);
    p->setBrush(AppColors::withOpacity(colour, tint));
    p->drawRoundedRect(pill, 10, 10);
    p->setFont(font);
    p->setPen(legibleOnUserCard(colour));
    p->drawText(pill, Qt::AlignCenter, text);
    return width;
}

// Paints one row at a time and holds no row data of its own apart from the place of the last
// painted lock. The view is its parent and so deletes it; the stored pointer is used to reach the
// model and the focused button.
class CardRowPainter : public QStyledItemDelegate {
public:
    explicit CardRowPainter(SuperAdminUsersView *view) : QStyledItemDelegate(view), view_(view) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // Asked for every row whenever the list is laid out, so it reads the model directly.
        const SuperAdminUsersModel *model = view_->usersModel();
        const int row = index.row();
        const auto kind = model->kindAt(row);
        // The height has to come from the same facts that paint uses, above all whether the row
        // closes its card, or the content would be drawn for a different height than the row was
        // given.
        return {240, SuperAdminUsersView::rowHeight(kind, model->showsAccount(row), model->closesCard(row))};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const auto kind = UserCardKind(index.data(UserRows::KindRole).toInt());
        const bool first = index.data(UserRows::FirstInCardRole).toBool();
        const bool last = index.data(UserRows::LastInCardRole).toBool();
        if (kind == UserCardKind::Header)
            return;
        // The clip, font, pen and brush set below must not leak into the next row, so every path
        // after this point has to reach the restore at the end.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Needed by paintCard, which draws past the row's edges on purpose.
        p->setClipRect(option.rect);
        // The card goes down first because it fills the whole slice; the content and then the
        // focus mark are drawn over it.
        paintCard(p, option.rect, kind, first, last, index.data(UserRows::SuspendedRole).toBool());
        const QRect content = userCardContent(option.rect, kind, last);
        switch (kind) {
        case UserCardKind::SchoolHead: paintHead(p, option.rect, content, index); break;
        case UserCardKind::Admin: paintAdmin(p, content, index); break;
        case UserCardKind::Summary: paintSummary(p, content, index); break;
        case UserCardKind::SectionHead: paintSection(p, content, index); break;
        case UserCardKind::User: paintUser(p, option.rect, content, index); break;
        case UserCardKind::Header:
            break;
        case UserCardKind::None:
        case UserCardKind::More:
            drawUserCardText(p, content.adjusted(8, 0, 0, 0), index.data().toString(), AppText::labelSm(),
                     AppTheme::color(ThemeRole::OnSurfaceVariant));
            break;
        }
        if (option.state & QStyle::State_HasFocus)
            paintFocus(p, option.rect, kind, last, index);
        p->restore();
    }

    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        // Only tooltips are handled here; other help events keep the standard behaviour.
        if (event->type() != QEvent::ToolTip)
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        const auto *model = view_->usersModel();
        QString tip;
        // The rectangles and the event position are both in viewport coordinates, so they compare
        // directly. The name depends on the locked flag, so a locked user's button can explain
        // itself differently.
        for (const UserCardAction action : model->buttons(index.row()))
            if (view_->buttonRect(index, action).contains(event->pos()))
                tip = UserRows::actionName(action, index.data(UserRows::LockedRole).toBool());
        if (tip.isEmpty() && lockRect_.contains(event->pos()) && index.row() == lockRow_)
            tip = QStringLiteral("Locked admin — role cannot be changed");
        if (tip.isEmpty()) {
            // Hiding the text and reporting the event as handled removes an earlier button's tip
            // once the pointer rests on a part of the row that has none.
            QToolTip::hideText();
            return true;
        }
        QToolTip::showText(event->globalPos(), tip, view);
        return true;
    }

private:
    static void paintCard(QPainter *p, const QRect &row, UserCardKind kind, bool first, bool last, bool suspended)
    {
        // For a middle row from y 100 to 145 the card is drawn from about 76 to 169. The rounded
        // corners have a radius of 12, so they fall well outside the clip and only the straight
        // sides show.
        QRectF card = userCardSlice(row, kind);
        // Rows in the middle of a card draw the card beyond their own edges and
        // are clipped to them, so only the first and last rows show the corners.
        if (!first)
            card.setTop(card.top() - 24);
        if (!last)
            card.setBottom(card.bottom() + 24);
        const QColor border = suspended ? AppColors::withOpacity(AppColors::chartRed(), 0.35)
                                        : AppTheme::color(ThemeRole::CardBorder);
        p->setPen(QPen(border, 1));
        p->setBrush(AppTheme::color(ThemeRole::Card));
        // The half pixel centres the one pixel border on the pixel grid, which keeps it sharp
        // under antialiasing.
        p->drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

    static void paintDivider(QPainter *p, const QRect &content, int y)
    {
        // The half pixel offset puts the line on a single row of pixels instead of blurring it
        // over two.
        p->setPen(QPen(AppTheme::color(ThemeRole::OutlineVariant), 1));
        p->drawLine(QPointF(content.left(), y + 0.5), QPointF(content.right(), y + 0.5));
    }

    void paintHead(QPainter *p, const QRect &row, const QRect &content, const QModelIndex &index) const
    {
        const QRectF circle(content.left(), content.top() + 12, 36, 36);
        p->setPen(Qt::NoPen);
        p->setBrush(AppColors::deepBlue());
        p->drawEllipse(circle);
        QFont initials = AppText::labelSm().font;
        initials.setWeight(QFont::Bold);
        p->setFont(initials);
        p->setPen(AppColors::white());
        p->drawText(circle, Qt::AlignCenter, index.data(UserRows::InitialsRole).toString());
        // The circle's 36 pixels plus a gap of 10. The name then ends 8 pixels before the edit
        // button, so a long school name is shortened and never runs under it.
        const int x = content.left() + 46;
        const QRect edit = userCardButton(row, UserCardKind::SchoolHead, index.data(UserRows::LastInCardRole).toBool(), UserCardAction::EditSchool);
        drawUserCardText(p, QRect(x, content.top() + 8, edit.left() - x - 8, 22), index.data().toString(),
                 AppText::bodyMd().withWeight(700), AppTheme::color(ThemeRole::OnSurface));
        const bool suspended = index.data(UserRows::SuspendedRole).toBool();
        drawUserCardPill(p, QPoint(x, content.top() + 32), index.data(UserRows::StatusRole).toString(),
                 suspended ? AppColors::chartRed() : AppColors::green(), 0.12);
        paintButtonGlyph(p, edit, QStringLiteral("✎"), AppTheme::color(ThemeRole::OnSurfaceVariant));
    }

    void paintAdmin(QPainter *p, const QRect &content, const QModelIndex &index) const
    {
        const QColor muted = AppTheme::color(ThemeRole::OnSurfaceVariant);
        // An empty user id means there is no administrator account to show; the row then holds
        // just the model's text and the student count.
        const bool account = !index.data(UserRows::UserIdRole).toString().isEmpty();
        const int top = content.top();
        // The student line starts below the first block, 30 pixels down without an account and 48
        // with one. rowHeight uses the same two numbers and adds 22 for this line, so they have to
        // change together.
        int countTop = top + 30;
        if (!account) {
            drawUserCardText(p, QRect(content.left(), top, content.width(), 30), index.data().toString(), AppText::bodyMd(), muted);
        } else {
            countTop = top + 48;
            paintTintedIcon(*p, ShellIcons::person(), QRectF(content.left(), top + 8, 16, 16), muted);
            // From here the row is filled from the right: the arrow takes 18 pixels, an INACTIVE
            // pill takes its width plus 6, and the name and subtitle share what remains.
            int right = content.right();
            p->setFont(AppText::bodyLg().font);
            p->setPen(muted);
            p->drawText(QRect(right - 12, top, 12, 48), Qt::AlignCenter, QStringLiteral("›"));
            right -= 18;
            if (index.data(UserRows::InactiveRole).toBool())
                right -= drawUserCardPill(p, QPoint(right, top + 14), QStringLiteral("INACTIVE"), AppColors::chartRed(), 0.12, true) + 6;
            const int x = content.left() + 24;
            const TextStyle nameStyle = AppText::bodyMd().withWeight(600);
            const bool locked = index.data(UserRows::LockedRole).toBool();
            // Room for the lock is set aside before the name is shortened: 4 pixels of gap, 16 of
            // icon and 2 to spare.
            const int nameRoom = right - x - (locked ? 22 : 0);
            // Shortened here, not just while drawing, because the lock is placed after the visible
            // text and needs its real width.
            const QString name = QFontMetrics(nameStyle.font).elidedText(index.data().toString(), Qt::ElideRight, nameRoom);
            drawUserCardText(p, QRect(x, top + 4, nameRoom, 22), name, nameStyle, AppTheme::color(ThemeRole::OnSurface));
            if (locked) {
                const int lockX = x + QFontMetrics(nameStyle.font).horizontalAdvance(name) + 4;
                // Kept for helpEvent, since the lock's place depends on the measured name and the
                // shared button geometry cannot supply it.
                lockRect_ = QRect(lockX, top + 7, 16, 16);
                lockRow_ = index.row();
                paintTintedIcon(*p, superadmin::lockIcon(), lockRect_, legibleOnUserCard(AppColors::amber(), 3.0));
            }
            drawUserCardText(p, QRect(x, top + 26, right - x, 18), index.data(UserRows::SubtitleRole).toString(), AppText::labelSm(), muted);
        }
        const QString students = index.data(UserRows::StudentsRole).toString();
        const QFontMetrics metrics(AppText::labelSm().font);
        const int textWidth = metrics.horizontalAdvance(students);
        // The text is measured first so that the school icon can stand just left of it. The extra
        // pixel is slack that keeps the exact width from being elided.
        drawUserCardText(p, QRect(content.right() - textWidth, countTop, textWidth + 1, 20), students, AppText::labelSm(), muted,
                 Qt::AlignRight | Qt::AlignVCenter);
        paintTintedIcon(*p, ShellIcons::school(), QRectF(content.right() - textWidth - 20, countTop + 3, 14, 14), muted);
    }

    void paintSummary(QPainter *p, const QRect &content, const QModelIndex &index) const
    {
        paintDivider(p, content, content.top());
        const QStringList items = index.data(UserRows::SummaryRole).toStringList();
        // Matched to the summary items by position, so the model has to list teachers, accountants
        // and parents in this order or the counts take the wrong colours. The loop stops at three
        // to stay within this array.
        static const char *const roles[] = {"teacher", "accountant", "parent"};
        TextStyle style = AppText::labelSm().withWeight(600);
        int x = content.left();
        const QRect line(content.left(), content.top() + 1, content.width(), 40);
        for (int i = 0; i < items.size() && i < 3; ++i) {
            const int width = QFontMetrics(style.font).horizontalAdvance(items.at(i)) + 2;
            drawUserCardText(p, QRect(x, line.top(), width, line.height()), items.at(i), style,
                     legibleOnUserCard(userSectionColour(QLatin1String(roles[i]))));
            // A text measured at 60 gets a box of 62, the 2 pixels guarding against elision, and
            // the next item starts 78 pixels further on.
            x += width + 16;
        }
        const bool open = index.data(UserRows::ExpandedRole).toBool();
        paintTintedIcon(*p, open ? ShellIcons::chevronUp() : ShellIcons::chevronDown(),
                        QRectF(content.right() - 20, line.center().y() - 10, 20, 20),
                        AppTheme::color(ThemeRole::OnSurfaceVariant));
    }

    void paintSection(QPainter *p, const QRect &content, const QModelIndex &index) const
    {
        const QString role = index.data(UserRows::SectionRole).toString();
        // The teachers' heading is the one that gets a line above it, setting the opened lists
        // apart from the summary.
        if (role == QLatin1String("teacher"))
            paintDivider(p, content, content.top());
        const QString text = index.data().toString();
        // Splits the heading so that the title can be coloured and the count left muted: "Teachers
        // (12)" becomes "Teachers" and " (12)". Searching from the end leaves brackets within the
        // title alone.
        const qsizetype split = text.lastIndexOf(QLatin1String(" ("));
        const TextStyle style = AppText::bodyMd().withWeight(700);
        const QString title = text.left(split);
        const int width = QFontMetrics(style.font).horizontalAdvance(title) + 2;
        const QRect line(content.left(), content.top() + 4, content.width(), content.height() - 4);
        drawUserCardText(p, QRect(line.left(), line.top(), width, line.height()), title, style, legibleOnUserCard(userSectionColour(role)));
        drawUserCardText(p, QRect(line.left() + width, line.top(), line.width() - width, line.height()), text.mid(split),
                 AppText::bodyMd(), AppTheme::color(ThemeRole::OnSurfaceVariant));
    }

    void paintUser(QPainter *p, const QRect &row, const QRect &content, const QModelIndex &index) const
    {
        const QColor colour = userSectionColour(index.data(UserRows::SectionRole).toString());
        const QColor muted = AppTheme::color(ThemeRole::OnSurfaceVariant);
        const QRectF circle(content.left(), content.center().y() - 12, 24, 24);
        p->setPen(Qt::NoPen);
        p->setBrush(AppColors::withOpacity(colour, 0.10));
        p->drawEllipse(circle);
        QFont initials = AppText::labelSm().font;
        initials.setWeight(QFont::Bold);
        p->setFont(initials);
        p->setPen(legibleOnUserCard(colour));
        p->drawText(circle, Qt::AlignCenter, index.data(UserRows::InitialsRole).toString());

        const bool last = index.data(UserRows::LastInCardRole).toBool();
        const QRect reset = userCardButton(row, UserCardKind::User, last, UserCardAction::ResetPassword);
        const QRect role = userCardButton(row, UserCardKind::User, last, UserCardAction::ChangeRole);
        // Text ends 6 pixels before the reset button. In a row 360 wide starting at 0 that is 262
        // - 6 = 256, and an OFF pill 40 wide moves the end to 210; the name starts at 64, leaving
        // it 146.
        int right = reset.left() - 6;
        if (index.data(UserRows::InactiveRole).toBool())
            right -= drawUserCardPill(p, QPoint(right, content.center().y() - 10), QStringLiteral("OFF"), AppColors::chartRed(), 0.10, true) + 6;
        const int x = content.left() + 34;
        drawUserCardText(p, QRect(x, content.top() + 3, right - x, 22), index.data().toString(), AppText::bodyMd(),
                 AppTheme::color(ThemeRole::OnSurface));
        drawUserCardText(p, QRect(x, content.top() + 24, right - x, 18), index.data(UserRows::SubtitleRole).toString(), AppText::labelSm(), muted);
        paintTintedIcon(*p, superadmin::lockResetIcon(), QRectF(reset).adjusted(7, 7, -7, -7), legibleOnUserCard(AppColors::blue(), 3.0));
        // A locked user's role button is still drawn, in grey, so the buttons line up down the
        // list. Whether it may be used is decided by the model's isEnabled, not by this colour.
        const bool locked = index.data(UserRows::LockedRole).toBool();
        paintTintedIcon(*p, ShellIcons::manageAccounts(), QRectF(role).adjusted(7, 7, -7, -7),
                        locked ? AppColors::grey() : legibleOnUserCard(AppColors::brown(), 3.0));
    }

    static void paintButtonGlyph(QPainter *p, const QRect &button, const QString &glyph, const QColor &colour)
    {
        p->setFont(AppText::bodyLg().font);
        p->setPen(colour);
        p->drawText(button, Qt::AlignCenter, glyph);
    }

    void paintFocus(QPainter *p, const QRect &row, UserCardKind kind, bool last, const QModelIndex &index) const
    {
        p->setBrush(Qt::NoBrush);
        p->setPen(QPen(AppTheme::color(ThemeRole::Primary), 2));
        // An index into the model's button list for this row, in the same order that keyPressEvent
        // steps through. With -1, or an index past the end, the row itself is outlined instead of
        // a button.
        const int chosen = view_->focusedButton();
        const auto buttons = view_->usersModel()->buttons(index.row());
        if (chosen >= 0 && chosen < buttons.size()) {
            p->drawEllipse(QRectF(userCardButton(row, kind, last, buttons.at(chosen))).adjusted(1, 1, -1, -1));
            return;
        }
        const QRect content = userCardContent(row, kind, last);
        p->drawRoundedRect(QRectF(content).adjusted(-6, 1, 6, -1), 6, 6);
    }

    SuperAdminUsersView *view_;
    // Where the last painted lock was, for its tooltip.
    mutable QRect lockRect_;
    // No row until a lock has been painted, so helpEvent cannot match the empty rectangle to a
    // row.
    mutable int lockRow_ = -1;
};

}  // namespace

SuperAdminUsersView::SuperAdminUsersView(SuperAdminUsersModel *model, QWidget *parent) : QListView(parent), model_(model)
{
    setObjectName(QStringLiteral("schoolList"));
    setAccessibleName(QStringLiteral("Schools"));
    // Has to come before the row is hidden, because the list view forgets its hidden rows when it
    // is given a model.
    setModel(model_);
    // The model's first row only keeps the rows after it in place; the keys
    // pass over it.
    setRowHidden(0, true);
    // A view does not take ownership of its delegate; passing the view as parent is what gets it
    // deleted.
    setItemDelegate(new CardRowPainter(this));
    setSelectionMode(QAbstractItemView::NoSelection);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    setFrameShape(QFrame::NoFrame);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(false);
    // The cards lie on the page's own background.
    setAutoFillBackground(false);
    // The viewport paints its own background apart from the view's, so both have to be turned off
    // for the page to show through.
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView#schoolList{background:transparent;border:none;}"));
}

// An empty role list means anything may have changed, so it takes the full path as well. The model
// must therefore name Qt::SizeHintRole, or no roles, whenever a height changes, or rows keep their
// old heights.
void SuperAdminUsersView::dataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // The list view lays every row out again after any change, which with
    // thousands of rows costs more than the change itself. When the model says
    // the heights stayed, the rows are only drawn again.
    if (roles.isEmpty() || roles.contains(Qt::SizeHintRole))
        QListView::dataChanged(topLeft, bottomRight, roles);
    else
        QAbstractItemView::dataChanged(topLeft, bottomRight, roles);
}

// The one source of row heights, static so that it needs no index. An administrator row with an
// account is 48 + 22 = 70 high and 52 without; a user row is 46, or 54 when it closes the card.
int SuperAdminUsersView::rowHeight(SuperAdminUsersModel::Kind kind, bool withAccount, bool lastInCard)
{
    int height = 24;
    switch (kind) {
    case UserCardKind::SchoolHead: height = kUserCardGap + 58; break;
    case UserCardKind::Admin: height = (withAccount ? 48 : 30) + 22; break;
    case UserCardKind::Summary: height = 42; break;
    case UserCardKind::SectionHead: height = 32; break;
    case UserCardKind::User: height = 46; break;
    case UserCardKind::None:
    case UserCardKind::More: height = 24; break;
    case UserCardKind::Header: height = 0; break;
    }
    return height + (lastInCard ? 8 : 0);
}

// The button's place in viewport coordinates at the current scroll position. It is worked out
// afresh on each call, so a result should not be kept across scrolling or a layout change.
QRect SuperAdminUsersView::buttonRect(const QModelIndex &index, Action action) const
{
    if (!index.isValid())
        return {};
    return userCardButton(visualRect(index), model_->kindAt(index.row()), index.data(UserRows::LastInCardRole).toBool(), action);
}

// The common gate for mouse, keys and menu. A row out of range or a disabled action is dropped
// silently, so callers need not check either.
void SuperAdminUsersView::trigger(int row, Action action)
{
    if (row < 0 || row >= model_->rowCount() || !model_->isEnabled(row, action))
        return;
    emit actionTriggered(row, action);
}

void SuperAdminUsersView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // The index refers to the old row's buttons, so it is cleared before anything is painted for
    // the new row; keyboard focus starts on the row as a whole.
    focusedButton_ = -1;
    QListView::currentChanged(current, previous);
}

void SuperAdminUsersView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        QListView::keyPressEvent(event);
        return;
    }
    const auto buttons = model_->buttons(current.row());
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const int step = event->key() == Qt::Key_Right ? 1 : -1;
        // -1 stands for the row itself. With two buttons, Right goes from -1 to 0 to 1 and stops
        // there, and Left goes back the same way; without buttons both limits are -1 and nothing
        // moves.
        focusedButton_ = std::clamp(focusedButton_ + step, -1, int(buttons.size()) - 1);
        viewport()->update(visualRect(current));
        event->accept();
        return;
    }
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: {
        event->accept();
        // The range is checked again because the row's buttons may have changed since the arrow
        // key was pressed. If no button is chosen, the key does what a click on the row does.
        if (focusedButton_ >= 0 && focusedButton_ < buttons.size())
            trigger(current.row(), buttons.at(focusedButton_));
        else if (const auto primary = model_->primaryAction(current.row()))
            trigger(current.row(), *primary);
        return;
    }
    case Qt::Key_Menu:
        showActionMenu(current, viewport()->mapToGlobal(visualRect(current).center()));
        event->accept();
        return;
    case Qt::Key_F10:
        // Shift+F10 opens the menu like the Menu key, at the row's centre since there is no
        // pointer position. Plain F10 goes on to the list view.
        if (event->modifiers() & Qt::ShiftModifier) {
            showActionMenu(current, viewport()->mapToGlobal(visualRect(current).center()));
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

void SuperAdminUsersView::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return;
    // Buttons are tried before the row. The return after trigger also covers a disabled button:
    // clicking it does nothing, instead of falling through to the row's primary action.
    for (const Action action : model_->buttons(index.row())) {
        if (buttonRect(index, action).contains(pos)) {
            trigger(index.row(), action);
            return;
        }
    }
    // Clicks on the side margins or in the gap above a school head belong to the row but lie
    // outside its card, so they are ignored.
    if (!userCardSlice(visualRect(index), model_->kindAt(index.row())).contains(pos))
        return;
    if (const auto primary = model_->primaryAction(index.row()))
        trigger(index.row(), *primary);
}

void SuperAdminUsersView::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid())
        return;
    // Makes the clicked row current, so the focus mark shows which row the menu belongs to.
    setCurrentIndex(index);
    showActionMenu(index, event->globalPos());
}

void SuperAdminUsersView::showActionMenu(const QModelIndex &index, const QPoint &globalPos)
{
    const int row = index.row();
    QList<Action> actions;
    // The primary action comes first, followed by the row's buttons in their usual order. A row
    // with neither gets no menu.
    if (const auto primary = model_->primaryAction(row))
        actions.append(*primary);
    actions.append(model_->buttons(row));
    if (actions.isEmpty())
        return;
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowActions"));
    // The menu is opened with popup, which returns at once, so it has to outlive this method and
    // deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool locked = index.data(UserRows::LockedRole).toBool();
    for (const Action action : actions) {
        QString name = UserRows::actionName(action, locked);
        // The toggle is offered as "Close" while the school is expanded, because actionName is
        // given only the locked flag and not the expanded state.
        if (action == Action::Toggle && index.data(UserRows::ExpandedRole).toBool())
            name = QStringLiteral("Close");
        QAction *item = menu->addAction(name);
        item->setEnabled(model_->isEnabled(row, action));
        // The list may change while the menu is open; a persistent index follows the row.
        const QPersistentModelIndex where(index);
        connect(item, &QAction::triggered, this, [this, where, action] {
            // If the row was removed in the meantime the choice is dropped. Otherwise trigger gets
            // the row's present number and checks again that the action is enabled, as that too
            // may have changed since the menu was built.
            if (where.isValid())
                trigger(where.row(), action);
        });
    }
    menu->popup(globalPos);
}

}  // namespace lorvane
