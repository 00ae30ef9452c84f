/*
 * Builds and paints one announcement as a card that a press switches between a short and a full
 * form. The constructor creates the texts of both forms up front, and setExpanded() shows one set
 * and hides the other. Pictures are put off until the card is first opened: setExpanded() then
 * calls buildImages(), which makes one thumbnail per address, and each thumbnail fetches its own
 * bytes and repaints when they arrive. Later toggles hide and show those same widgets, so nothing
 * is fetched again. A click on a thumbnail opens the picture viewer at that picture's place in the
 * list.
 */
#include "lib/screens/shared/announcement_card.h"

#include "lib/screens/shared/image_lightbox.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/shell_icons.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/utils/formats.h"
#include "lib/widgets/accessible_controls.h"
#include "platform/core/clock.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace lorvane {

namespace {

constexpr int kThumbHeight = 120;
constexpr int kThumbWidth = 140;

// The pixmap is made for the parent's device pixel ratio, so it stays sharp on a high-density
// screen while the label keeps its size in logical pixels. The colour is fixed at the moment of
// the call.
QLabel *iconLabel(const QIcon &icon, int size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(tintedPixmap(icon, size, color, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

// A picture of the card, cropped to fill; a grey box with a broken-picture icon
// when it cannot be loaded. A click opens the viewer on it.
class Thumbnail : public QWidget {
public:
    // The fetch starts here and finishes later, so the widget must paint sensibly before there is
    // a picture. The height is fixed in both modes; with fullWidth the width is left to the
    // layout.
    Thumbnail(const QString &url, bool fullWidth, std::function<void()> onOpen, QWidget *parent)
        : QWidget(parent), fullWidth_(fullWidth), onOpen_(std::move(onOpen))
    {
        setAccessibleName(QStringLiteral("Announcement picture"));
        setCursor(Qt::PointingHandCursor);
        setFixedHeight(kThumbHeight);
        if (!fullWidth_)
            setFixedWidth(kThumbWidth);
        // The callbacks run after the constructor has returned, when the card may be gone, so they
        // go through a guarded pointer and give up if it is null.
        QPointer<Thumbnail> self(this);
        shell::ImageSource::fetch(url)
            .then(this,
                  [self](const QByteArray &bytes) {
                      if (!self)
                          return;
                      // Bytes that arrive but do not decode as a picture count as a failure too,
                      // and end in the same state as a failed fetch.
                      self->failed_ = !self->pixmap_.loadFromData(bytes);
                      self->loaded_ = true;
                      // A failure changes what sizeHint() returns, so the layout has to be told as
                      // well as the painting.
                      self->updateGeometry();
                      self->update();
                  })
            .onFailed(this, [self] {
                if (!self)
                    return;
                self->failed_ = true;
                self->loaded_ = true;
                self->updateGeometry();
                self->update();
            });
    }
    bool failed() const { return failed_; }
    QSize sizeHint() const override
    {
        // Matters on a one-picture card, where the hint falls from 400 to 140 wide. The layout may
        // still stretch the widget, which is why paintEvent() works out its own box.
        if (failed_)
            return {kThumbWidth, kThumbHeight};
        return {fullWidth_ ? 400 : kThumbWidth, kThumbHeight};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // A broken picture keeps the 140 × 120 box even on a one-picture card.
        const QRectF box = failed_ ? QRectF(0, 0, kThumbWidth, kThumbHeight) : QRectF(rect());
        QPainterPath clip;
        clip.addRoundedRect(box, 8, 8);
        p.setClipPath(clip);
        // An empty pixmap without a failure means the fetch is still running: that shows the plain
        // grey box, and the icon is added once loading has failed.
        if (failed_ || pixmap_.isNull()) {
            p.fillPath(clip, AppTheme::color(ThemeRole::SurfaceContainerHigh));
            if (failed_)
                paintTintedIcon(p, ShellIcons::brokenImage(), QRectF(box.center() - QPointF(16, 16), QSizeF(32, 32)),
                                AppTheme::color(ThemeRole::Outline));
            return;
        }
        // Scales the picture until it covers the box, then centres it and lets the clip cut the
        // overhang. A 200 × 100 picture in a 140 × 120 box grows by 1.2 to 240 × 120 and is drawn
        // from x = 70 - 120 = -50, losing 50 pixels on the left and on the right.
        const QSizeF size = QSizeF(pixmap_.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        p.drawPixmap(QRectF(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2, size.width(),
                            size.height()),
                     pixmap_, QRectF(pixmap_.rect()));
    }
    // The base handler is not called, because it would mark the event as ignored and Qt would pass
    // the release on to the card underneath.
    void mouseReleaseEvent(QMouseEvent *) override
    {
        if (onOpen_)
            onOpen_();
    }

private:
    bool fullWidth_;
    std::function<void()> onOpen_;
    QPixmap pixmap_;
    bool failed_ = false;
    bool loaded_ = false;
};

// The category's icon in a 40 × 40 box tinted with its accent.
class CategoryBox : public QWidget {
public:
    CategoryBox(const CategoryLook &look, QWidget *parent) : QWidget(parent), look_(look) { setFixedSize(40, 40); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppColors::withOpacity(look_.accent, 0.20), 1));
        p.setBrush(AppColors::withOpacity(look_.accent, 0.10));
        // Half a pixel of inset keeps the one-pixel outline wholly inside the widget; on the bare
        // rectangle its outer half would be cut off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        paintTintedIcon(p, look_.icon, QRectF(10, 10, 20, 20), look_.accent);
    }

private:
    CategoryLook look_;
};

}  // namespace

// The press action captures `this` before the members exist, so it must not run until construction
// is over. It reads expanded_ at the time of the press, hence one action serves both directions.
AnnouncementCard::AnnouncementCard(AnnouncementView announcement, QWidget *parent)
    : PressableFrame([this] { setExpanded(!expanded_); }, parent), announcement_(std::move(announcement))
{
    setObjectName(QStringLiteral("announcementCard"));
    // From here on the texts are read from announcement_, as the parameter has been moved from.
    setAccessibleName(announcement_.title);
    auto *column = new QVBoxLayout(this);
    // Leaves a one-pixel rim free for the border that paintEvent() draws; without it the footer's
    // background would cover the border.
    column->setContentsMargins(1, 1, 1, 1);
    column->setSpacing(0);

    auto *top = new QWidget(this);
    auto *topRow = new QHBoxLayout(top);
    topRow->setContentsMargins(16, 16, 16, 14);
    topRow->setSpacing(12);
    topRow->addWidget(new CategoryBox(categoryLook(announcement_.category), top), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    if (announcement_.pinned) {
        auto *tag = new QLabel(QStringLiteral("PINNED"), top);
        tag->setObjectName(QStringLiteral("pinnedTag"));
        // The brand's brown on the light page; the scheme's light orange on the dark one.
        AppTheme::follow(tag, [tag] {
            // The colour is looked up inside the callback, so each run uses the theme in force at
            // that moment.
            tag->setStyleSheet(QStringLiteral("QLabel#pinnedTag { background: rgba(254,128,40,38); color: %1;"
                                              " border-radius: 4px; padding: 2px 6px; font-family: Inter;"
                                              " font-size: 10px; font-weight: 700; letter-spacing: 0.5px; }")
                                   .arg(AppTheme::current().scheme.secondary.name()));
        });
        header->addWidget(tag, 0, Qt::AlignVCenter);
    }
    auto *title = new ElidedLabel(announcement_.title, AppText::bodyLg().withWeight(600), 2, top);
    title->setObjectName(QStringLiteral("announcementTitle"));
    header->addWidget(title, 1);
    chevron_ = new QLabel(top);
    chevron_->setFixedSize(20, 20);
    header->addWidget(chevron_, 0, Qt::AlignTop);
    texts->addLayout(header);
    collapsedBody_ =
        new ElidedLabel(announcement_.body, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), 6, top);
    fullBody_ = new QLabel(announcement_.body, top);
    fullBody_->setWordWrap(true);
    // The body is text from a record. Left to itself a QLabel guesses the format and would render
    // anything that looks like markup.
    fullBody_->setTextFormat(Qt::PlainText);
    AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant).applyTo(fullBody_);
    fullBody_->hide();
    readMore_ = new QLabel(QStringLiteral("Tap to read more"), top);
    AppText::labelSm().withRole(ThemeRole::Primary).withWeight(600).applyTo(readMore_);
    texts->addWidget(collapsedBody_);
    texts->addWidget(fullBody_);
    texts->addWidget(readMore_);
    topRow->addLayout(texts, 1);
    column->addWidget(top);

    // Without pictures images_ stays null, and setExpanded() and thumbnails() both test for that.
    if (!announcement_.imageUrls.isEmpty()) {
        images_ = new QWidget(this);
        images_->setObjectName(QStringLiteral("announcementImages"));
        images_->hide();
        column->addWidget(images_);
    }

    // The footer strip: author, picture count, relative time.
    auto *footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("announcementFooter"));
    // Makes Qt draw the background described by the style sheet on this bare QWidget.
    footer->setAttribute(Qt::WA_StyledBackground);
    AppTheme::follow(footer, [footer] {
        // The selector names the footer, so the background and border do not spread to the labels
        // inside it. The 11 px corners fit within the card's 12 px ones, one pixel further in.
        footer->setStyleSheet(QStringLiteral("QWidget#announcementFooter { background: %1;"
                                             " border-top: 1px solid %2; border-bottom-left-radius: 11px;"
                                             " border-bottom-right-radius: 11px; }")
                                  .arg(AppTheme::color(ThemeRole::CardFooter).name(),
                                       AppTheme::color(ThemeRole::CardBorder).name()));
    });
    auto *footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(16, 8, 16, 8);
    footerRow->setSpacing(6);
    const TextStyle small = AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant);
    footerRow->addWidget(iconLabel(ShellIcons::person(), 14, AppTheme::color(ThemeRole::OnSurfaceVariant), footer));
    auto *author = new QLabel(announcement_.author, footer);
    author->setTextFormat(Qt::PlainText);
    author->setObjectName(QStringLiteral("announcementAuthor"));
    small.applyTo(author);
    footerRow->addWidget(author);
    if (!announcement_.imageUrls.isEmpty()) {
        footerRow->addSpacing(10);
        footerRow->addWidget(iconLabel(ShellIcons::image(), 14, AppTheme::color(ThemeRole::OnSurfaceVariant), footer));
        auto *count = new QLabel(formats::integerText(announcement_.imageUrls.size()), footer);
        count->setObjectName(QStringLiteral("announcementImageCount"));
        small.applyTo(count);
        footerRow->addWidget(count);
    }
    // Takes up the spare width, which pushes the time to the right edge.
    footerRow->addStretch(1);
    // Without a valid creation time relativeTime() returns an empty text and this label stays
    // blank.
    auto *time = new QLabel(relativeTime(announcement_.createdAt, clock().now()), footer);
    time->setObjectName(QStringLiteral("announcementTime"));
    small.applyTo(time);
    footerRow->addWidget(time);
    column->addWidget(footer);

    // expanded_ is already false, but this call gives the chevron its first pixmap and sets which
    // texts show. It has to come last, since it uses the chevron and the three text labels without
    // checking them.
    setExpanded(false);
}

void AnnouncementCard::setExpanded(bool expanded)
{
    expanded_ = expanded;
    chevron_->setPixmap(tintedPixmap(expanded ? ShellIcons::chevronUp() : ShellIcons::chevronDown(), 20,
                                     AppTheme::color(ThemeRole::OnSurfaceVariant), devicePixelRatioF()));
    collapsedBody_->setVisible(!expanded);
    fullBody_->setVisible(expanded);
    readMore_->setVisible(!expanded);
    if (images_) {
        // The layout doubles as the mark that the pictures have been built: buildImages() installs
        // one on images_, so a second opening skips this step.
        if (expanded && !images_->layout())
            buildImages();
        images_->setVisible(expanded);
    }
}

// May run once per card and only when images_ exists, because a widget that has a layout does not
// accept another.
void AnnouncementCard::buildImages()
{
    const QStringList urls = announcement_.imageUrls;
    const bool single = urls.size() == 1;
    // The flow of thumbnails sits inside the card's padding.
    auto *padding = new QVBoxLayout(images_);
    padding->setContentsMargins(16, 0, 16, 14);
    auto *strip = new QWidget(images_);
    padding->addWidget(strip);
    QLayout *layout = nullptr;
    // A lone picture gets a row it can fill across; several keep their fixed width and wrap in the
    // flow layout.
    if (single) {
        layout = new QHBoxLayout(strip);
    } else {
        layout = new FlowLayout(8, 8, strip);
    }
    layout->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < urls.size(); ++i) {
        QPointer<AnnouncementCard> self(this);
        // The viewer gets the whole list plus this picture's index. Each callback holds its own
        // copy of the list, which is cheap because Qt shares the data until one is changed.
        layout->addWidget(new Thumbnail(urls[i], single, [self, urls, i] {
            if (self)
                ImageLightbox::showOver(self, urls, i);
        }, strip));
    }
}

QList<QWidget *> AnnouncementCard::thumbnails() const
{
    QList<QWidget *> list;
    // A collapsed card reports none, even when its thumbnails were built by an earlier opening.
    if (!images_ || !expanded_)
        return list;
    // Relies on the nesting made by buildImages(): images_ has the strip as its one direct child
    // widget, and the strip's direct children are the thumbnails. Another widget at either level
    // would break this.
    if (QWidget *strip = images_->findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly)) {
        for (QWidget *child : strip->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
            list << child;
    }
    return list;
}

void AnnouncementCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor border = announcement_.pinned ? AppColors::withOpacity(AppColors::orange(), 0.60)
                                               : AppTheme::color(ThemeRole::CardBorder);
    // Keyboard focus shows as a thicker line in the same colour, so a pinned card keeps its orange
    // border when focused.
    p.setPen(QPen(border, hasFocus() ? 2 : 1));
    p.setBrush(AppTheme::color(ThemeRole::Card));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

}  // namespace lorvane
