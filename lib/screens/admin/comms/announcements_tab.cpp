/*
 * Shows a school's announcements as cards that unfold on a tap, with a floating button to write a
 * new one. A listener delivers the whole list on each change, and the tab answers by building a
 * new column of cards, slice by slice, instead of patching the old one. Because cards are thrown
 * away this way, the tab keeps the ids of the unfolded ones and hands that state to their
 * successors. Cards only emit signals; deleting and composing go through the tab to the
 * communication service. The icon helpers at the top share one cache of tinted pixmaps among all
 * cards.
 */
#include "lib/screens/admin/comms/announcements_tab.h"

#include "lib/screens/admin/comms/comms_icons.h"
#include "lib/screens/admin/comms/comms_kit.h"
#include "lib/screens/admin/comms/picture_tile.h"
#include "lib/screens/admin/comms/sliced_cards.h"
#include "lib/screens/admin/comms/compose_sheet.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/services/communication_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/bottom_sheet.h"
#include "lib/widgets/elided_label.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/sliced_fill.h"
#include "platform/core/clock.h"
#include "records/school_records.h"

#include <QDialog>
#include <QHash>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;
using people_kit::plainLabel;

namespace {

using AnnouncementIcon = QIcon (*)();

// Returns the drawing function, not a finished icon, so that announcementTint can use its address
// in the cache key and call it only on a miss. The match is exact and case-sensitive: "urgent"
// gets the exclamation mark, "Urgent" the megaphone.
AnnouncementIcon announcementCategoryIcon(const QString &category)
{
    if (category == QLatin1String("urgent"))
        return comms::icons::exclamation;
    if (category == QLatin1String("event"))
        return comms::icons::trophy;
    if (category == QLatin1String("meeting"))
        return comms::icons::group;
    if (category == QLatin1String("holiday"))
        return comms::icons::umbrella;
    return comms::icons::megaphone;
}

// An icon of the cards tinted `color`, drawn once and shared by every card:
// rendering it from its outline for every card and every paint is wasted work.
QPixmap announcementTint(AnnouncementIcon icon, int size, const QColor &color, qreal ratio)
{
    // Icons are drawn on the UI thread only; a few icons in two themes.
    static QHash<QString, QPixmap> drawn;
    // Everything that changes the pixels has to be in the key. The same icon at 20 px on a screen
    // of ratio 1 and on one of ratio 2 makes two entries, and HexArgb keeps colours apart that
    // differ only in their alpha.
    const QString key = QStringLiteral("%1/%2/%3/%4")
                            .arg(quintptr(icon))
                            .arg(size)
                            .arg(color.name(QColor::HexArgb))
                            .arg(ratio);
    auto it = drawn.constFind(key);
    // The icon is built and tinted only here, on the first request for a key; later requests
    // return the stored pixmap, whose copy shares its data.
    if (it == drawn.constEnd())
        it = drawn.insert(key, tintedPixmap(icon(), size, color, ratio));
    return *it;
}

// A picture of the announcement, 120 × 80, cropped to fill.
class AnnouncementThumbnail : public QWidget {
public:
    // The fetch starts as soon as the tile is made, so a tile should be made only when its picture
    // is wanted; setExpanded of the card sees to that.
    AnnouncementThumbnail(const QString &url, QWidget *parent) : QWidget(parent)
    {
        setFixedSize(120, 80);
        setAccessibleName(QStringLiteral("Announcement picture"));
        // The bytes may arrive after a rebuild has destroyed this tile. The pointer is null by
        // then, and the callback tests it before touching pixmap_.
        QPointer<AnnouncementThumbnail> self(this);
        shell::ImageSource::fetch(url)
            .then(this,
                  [self](const QByteArray &bytes) {
                      // loadFromData returns false for bytes that are no readable image. The
                      // pixmap then stays null and no repaint is asked for, just as after a failed
                      // fetch.
                      if (self && self->pixmap_.loadFromData(bytes))
                          self->update();
                  })
            .onFailed(this, [] {});
    }

protected:
    // The pixmap is null until the picture has arrived, and for good if it never does, so the
    // painting helper is called with a null pixmap too.
    void paintEvent(QPaintEvent *) override { comms::paintPictureTile(this, pixmap_); }

private:
    QPixmap pixmap_;
};

// The category's icon in a 40 × 40 square tinted with its colour.
class CategoryBox : public QWidget {
public:
    CategoryBox(const QColor &color, AnnouncementIcon icon, QWidget *parent) : QWidget(parent), color_(color), icon_(icon)
    {
        setFixedSize(40, 40);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(AppColors::withOpacity(color_, 0.20), 1));
        p.setBrush(AppColors::withOpacity(color_, 0.10));
        // A 1 px pen is centred on its path. Moving the edges in by half a pixel, from 0–40 to
        // 0.5–39.5, makes the line fill whole pixels inside the widget instead of being half cut
        // off.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        // Navy would vanish on the dark page: the icon takes the scheme's
        // primary there.
        const QColor ink = color_ == AppColors::navy() ? AppTheme::current().scheme.primary : color_;
        // A 20 px icon in the 40 px box leaves (40 - 20) / 2 = 10 px on each side. The ink is
        // chosen at each paint, so a repaint after a theme change picks up the right one.
        p.drawPixmap(QPointF(10, 10), announcementTint(icon_, 20, ink, devicePixelRatioF()));
    }

private:
    QColor color_;
    AnnouncementIcon icon_;
};

}  // namespace

// ---- Card ---------------------------------------------------------------------

QString AdminAnnouncementCard::authorOf(const FirestoreDoc &announcement)
{
    // postedBy and authorName come from records other writers made.
    for (const QString &key : {QStringLiteral("postedBy"), QStringLiteral("authorName"), f::createdBy}) {
        // An empty value falls through to the next key: with an empty postedBy and an authorName
        // of "Ama" the result is "Ama".
        const QString value = announcement.strOr(key);
        if (!value.isEmpty())
            return value;
    }
    // This fallback means the result is never empty, so each card has an author to name in its
    // byline.
    return QStringLiteral("Admin");
}

// "general" has a colour of its own here but no entry in announcementCategoryIcon, where it shares
// the megaphone with unknown categories. A new category needs a branch in both functions, or it
// shows grey or with the megaphone.
QColor AdminAnnouncementCard::categoryColor(const QString &category)
{
    if (category == QLatin1String("general"))
        return AppColors::navy();
    if (category == QLatin1String("urgent"))
        return AppColors::chartRed();
    if (category == QLatin1String("event"))
        return AppColors::green();
    if (category == QLatin1String("meeting"))
        return AppColors::blue();
    if (category == QLatin1String("holiday"))
        return AppColors::amber();
    return AppColors::textSecondary();
}

QIcon AdminAnnouncementCard::categoryIcon(const QString &category) { return announcementCategoryIcon(category)(); }

// Builds the widgets of both states at once and lets setExpanded choose which are visible. A tap
// flips the state first and then emits toggled with the new value; setExpanded itself emits
// nothing, so setting the state from code does not look like a tap to the tab.
AdminAnnouncementCard::AdminAnnouncementCard(const FirestoreDoc &announcement, bool expanded, QWidget *parent)
    : PressableFrame(
          [this] {
              setExpanded(!expanded_);
              emit toggled(expanded_);
          },
          parent),
      view_(AnnouncementView::fromDoc(announcement)), author_(authorOf(announcement))
{
    setObjectName(QStringLiteral("adminAnnouncementCard"));
    setAccessibleName(view_.title);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 10, 14);
    row->setSpacing(12);
    row->addWidget(new CategoryBox(categoryColor(view_.category), announcementCategoryIcon(view_.category), this), 0,
                   Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    if (view_.pinned) {
        auto *tag = new QLabel(QStringLiteral("PINNED"), this);
        tag->setObjectName(QStringLiteral("pinnedTag"));
        AppTheme::follow(tag, [tag] {
            tag->setStyleSheet(QStringLiteral("QLabel#pinnedTag { background: rgba(254,128,40,38); color: %1;"
                                              " border-radius: 4px; padding: 2px 6px; font-size: 10px;"
                                              " font-weight: 700; }")
                                   .arg(AppTheme::current().scheme.secondary.name()));
        });
        header->addWidget(tag, 0, Qt::AlignVCenter);
    }
    auto *title = new comms::WrapMemoLabel<ElidedLabel>(view_.title, AppText::bodyLg().withWeight(600), 2, this);
    title->setObjectName(QStringLiteral("announcementTitle"));
    header->addWidget(title, 1);
    chevron_ = new QLabel(this);
    chevron_->setFixedSize(20, 20);
    header->addWidget(chevron_, 0, Qt::AlignTop);
    delete_ = new QToolButton(this);
    delete_->setAccessibleName(QStringLiteral("Delete announcement"));
    delete_->setToolTip(QStringLiteral("Delete announcement"));
    delete_->setAutoRaise(true);
    delete_->setCursor(Qt::PointingHandCursor);
    delete_->setFixedSize(32, 32);
    delete_->setIconSize(QSize(18, 18));
    // The chevron is tinted from the theme as well and is renewed in the same callback, so
    // chevron_ must be created before this is registered.
    AppTheme::follow(delete_, [this] {
        delete_->setIcon(QIcon(
            announcementTint(comms::icons::remove, 18, AppTheme::color(ThemeRole::Error), delete_->devicePixelRatioF())));
        showChevron();
    });
    connect(delete_, &QToolButton::clicked, this, &AdminAnnouncementCard::deleteRequested);
    header->addWidget(delete_, 0, Qt::AlignTop);
    texts->addLayout(header);

    // The body is held twice, in a shortened label and in a full one, and setExpanded shows one or
    // the other. A change to the text or its style has to be made to both.
    collapsedBody_ = new comms::WrapMemoLabel<ElidedLabel>(view_.body,
                                                          AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), 6, this);
    fullBody_ = plainLabel(view_.body, AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), this);
    fullBody_->setWordWrap(true);
    readMore_ = plainLabel(QStringLiteral("Tap to read more"), AppText::labelSm().withRole(ThemeRole::Primary).withWeight(600),
                           this);
    texts->addWidget(collapsedBody_);
    texts->addWidget(fullBody_);
    texts->addWidget(readMore_);

    QString by;
    // The age is worked out once, when the card is made. It does not advance while the card
    // stands; the cards of the next rebuild get a fresh one.
    const QString age = relativeTime(view_.createdAt, clock().now());
    if (!author_.isEmpty() || !age.isEmpty()) {
        by = QStringLiteral("By ") + author_;
        // An empty age drops the separator too, leaving "By Ama" without a trailing dot.
        if (!age.isEmpty())
            by += QStringLiteral("  \u00B7  ") + age;
    }
    byline_ = plainLabel(by, AppText::labelSm().withRole(ThemeRole::OnSurfaceVariant), this);
    byline_->setObjectName(QStringLiteral("announcementByline"));
    texts->addWidget(byline_);
    // images_ stays null for an announcement without pictures, which is why the other methods test
    // it. Here it is only an empty holder; setExpanded adds the tiles.
    if (!view_.imageUrls.isEmpty()) {
        images_ = new QWidget(this);
        images_->setObjectName(QStringLiteral("announcementImages"));
        auto *flow = new FlowLayout(8, 8, images_);
        flow->setContentsMargins(0, 4, 0, 0);
        texts->addWidget(images_);
    }
    row->addLayout(texts, 1);
    // Has to come last, since it uses the chevron, both body labels, the byline and the picture
    // holder.
    setExpanded(expanded);
}

void AdminAnnouncementCard::setExpanded(bool expanded)
{
    expanded_ = expanded;
    showChevron();
    collapsedBody_->setVisible(!expanded);
    readMore_->setVisible(!expanded);
    fullBody_->setVisible(expanded);
    byline_->setVisible(expanded && !byline_->text().isEmpty());
    // The tiles themselves mark that the pictures were asked for, so closing and reopening the
    // card does not make them again. A card that starts expanded makes them in its constructor.
    if (images_) {
        // Pictures are fetched the first time the card is opened.
        if (expanded && images_->findChildren<QWidget *>().isEmpty()) {
            for (const QString &url : std::as_const(view_.imageUrls))
                images_->layout()->addWidget(new AnnouncementThumbnail(url, images_));
        }
        images_->setVisible(expanded);
    }
}

void AdminAnnouncementCard::showChevron()
{
    chevron_->setPixmap(announcementTint(expanded_ ? comms::icons::expandLess : comms::icons::expandMore, 20,
                                         AppTheme::color(ThemeRole::OnSurfaceVariant), devicePixelRatioF()));
}

// Goes by the card's state, not by the label's visibility, which Qt reports as false as long as a
// parent is hidden.
QString AdminAnnouncementCard::byline() const { return expanded_ ? byline_->text() : QString(); }

QList<QWidget *> AdminAnnouncementCard::thumbnails() const
{
    // Folding the card only hides the tiles and does not delete them, so the state must be tested
    // to return none for a folded card.
    if (!images_ || !expanded_)
        return {};
    return images_->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
}

void AdminAnnouncementCard::paintEvent(QPaintEvent *)
{
    // Pinned cards take an orange border in place of the theme's. The colours are looked up at
    // each paint, so nothing has to be stored or renewed when the theme changes.
    const QColor border =
        view_.pinned ? AppColors::withOpacity(AppColors::orange(), 0.60) : AppTheme::color(ThemeRole::CardBorder);
    comms::paintCardFrame(this, AppTheme::color(ThemeRole::Card), border, hasFocus() ? 2 : 1, 12);
}

// ---- Tab ----------------------------------------------------------------------

AnnouncementsTab::AnnouncementsTab(CommunicationService &communication, const QString &schoolId,
                                   const QString &authorName, const QString &authorUid, QWidget *parent)
    : QWidget(parent),
      communication_(communication),
      schoolId_(schoolId),
      authorName_(authorName),
      authorUid_(authorUid)
{
    setObjectName(QStringLiteral("AnnouncementsTab"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    page_ = new comms::LiveListPage(this);
    layout->addWidget(page_);

    // The button is a child of the tab but in no layout: it floats over page_, gets its place from
    // placeCompose, and must be raised to stay above the list.
    compose_ = new QPushButton(QStringLiteral("Compose"), this);
    compose_->setObjectName(QStringLiteral("composeButton"));
    compose_->setAccessibleName(QStringLiteral("Compose"));
    compose_->setCursor(Qt::PointingHandCursor);
    AppTheme::follow(compose_, [this] {
        compose_->setIcon(QIcon(tintedPixmap(comms::icons::compose(), 18, AppTheme::current().buttonForeground,
                                             compose_->devicePixelRatioF())));
        compose_->setStyleSheet(QStringLiteral("QPushButton#composeButton { border-radius: 16px; min-height: 52px; }"));
    });
    compose_->setIconSize(QSize(18, 18));
    connect(compose_, &QPushButton::clicked, this, [this] { openCompose(); });
    compose_->raise();

    // Used for both results and errors, so loading ends either way. It touches page_ and compose_,
    // so both must exist before the listener is registered.
    const auto deliver = [this](const QList<FirestoreDoc> &announcements) {
        page_->setLoaded();
        rebuild(announcements);
        compose_->raise();
    };
    // A failed query reads as an empty list.
    listener_ = communication_.announcements(schoolId_, this, deliver, [deliver](const Error &) { deliver({}); });
}

AnnouncementsTab::~AnnouncementsTab()
{
    // The sheet lies over the window rather than inside the tab, so it is dismissed along with the
    // tab. sheet_ clears itself when the sheet is destroyed, which makes the test enough for one
    // closed earlier.
    if (sheet_)
        sheet_->dismiss();
}

void AnnouncementsTab::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeCompose();
}

void AnnouncementsTab::placeCompose()
{
    // The hint is raised to at least 140 × 52, then set 20 px from the right and bottom edges. In
    // a tab of 800 × 600 a hint of 120 × 40 becomes 140 × 52 at x = 800 - 140 - 20 = 640 and y =
    // 600 - 52 - 20 = 528.
    const QSize size = compose_->sizeHint().expandedTo(QSize(140, 52));
    compose_->setGeometry(width() - size.width() - 20, height() - size.height() - 20, size.width(), size.height());
    compose_->raise();
}

ComposeSheet *AnnouncementsTab::openCompose()
{
    // Only one sheet is open at a time: a second call returns the form already on show, so text
    // being written is not lost.
    if (sheet_)
        return qobject_cast<ComposeSheet *>(sheet_->content());
    auto *compose = new ComposeSheet(communication_, schoolId_, authorName_, authorUid_);
    BottomSheet::Options options;
    options.maxHeightFraction = 0.95;
    sheet_ = BottomSheet::open(this, compose, options);
    // The callback holds its own guarded pointer, so it dismisses the sheet this form was opened
    // in, and does nothing if that one is already gone.
    QPointer<BottomSheet> sheet = sheet_;
    connect(compose, &ComposeSheet::sent, this, [sheet] {
        if (sheet)
            sheet->dismiss();
    });
    return compose;
}

QList<AdminAnnouncementCard *> AnnouncementsTab::cards() const
{
    // While a fill is still running, this finds only the cards made so far.
    return page_->column()->findChildren<AdminAnnouncementCard *>();
}

void AnnouncementsTab::rebuild(const QList<FirestoreDoc> &announcements)
{
    // The new column keeps the old one's height until it is whole, so that
    // the page does not jump to the top while its cards arrive.
    const int keptHeight = page_->column()->height();
    // From here on column() is the new host, so the old height has to be read before this call.
    QVBoxLayout *column = page_->resetColumn();
    QWidget *host = page_->column();
    // Cards are added below the others: growing, the column repaints only
    // what it gained, not every card on screen once per slice.
    host->setAttribute(Qt::WA_StaticContents);
    page_->scrollArea()->widget()->setAttribute(Qt::WA_StaticContents);
    // Room under the last card for the floating "Compose" button.
    column->setContentsMargins(0, 0, 0, 72);
    // The placeholder is built whole and shown at once. This path returns before the old height is
    // imposed on the host, so the column is not held open.
    if (announcements.isEmpty()) {
        auto *empty = new QWidget(host);
        empty->setObjectName(QStringLiteral("announcementsEmpty"));
        auto *layout = new QVBoxLayout(empty);
        layout->setContentsMargins(0, 48, 0, 48);
        layout->setSpacing(8);
        layout->addWidget(comms::fadedIcon(comms::icons::megaphone(), 64, empty), 0, Qt::AlignHCenter);
        auto *title = plainLabel(QStringLiteral("No announcements yet"), AppText::bodyLg().withWeight(600), empty);
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        auto *hint = plainLabel(QStringLiteral("Tap Compose to send one to all roles."),
                                AppText::bodyMd().withRole(ThemeRole::OnSurfaceVariant), empty);
        hint->setAlignment(Qt::AlignCenter);
        layout->addWidget(hint);
        column->addWidget(empty);
        page_->showColumn();
        return;
    }
    // What the column holds, top to bottom: a heading where `heading` is set,
    // else the card of `doc`.
    struct Entry {
        QString heading;
        FirestoreDoc doc;
    };
    // Splitting into two lists keeps the delivered order within each. A, B (pinned), C become
    // PINNED, B, RECENT, A, C; with nothing pinned there are no headings at all.
    QList<Entry> pinned;
    QList<Entry> recent;
    for (const FirestoreDoc &doc : announcements)
        (AnnouncementView::fromDoc(doc).pinned ? pinned : recent).append({QString(), doc});
    QList<Entry> entries;
    if (!pinned.isEmpty()) {
        entries.append({QStringLiteral("PINNED"), {}});
        entries.append(pinned);
        entries.append({QStringLiteral("RECENT"), {}});
    }
    entries.append(recent);

    // Makes the row for entry i and must be called in rising order, as each row goes below the
    // last. The entries are captured by copy because slices can still be running after rebuild has
    // returned and its locals are gone.
    const auto make = [this, column, host, entries](int i) {
        const Entry &entry = entries.at(i);
        QWidget *row;
        if (!entry.heading.isEmpty()) {
            // Sets RECENT apart from the pinned cards above it; PINNED, at index 0, gets no extra
            // gap.
            if (i > 0)
                column->addSpacing(8);
            row = plainLabel(entry.heading, AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant), host);
            row->setObjectName(QStringLiteral("announcementsHeading"));
        } else {
            const QString id = entry.doc.id();
            // The unfolded state is looked up by document id, so a card stays open when a new
            // delivery replaces it, even at another position.
            auto *card = new AdminAnnouncementCard(entry.doc, expanded_.contains(id), host);
            connect(card, &AdminAnnouncementCard::toggled, this, [this, id](bool expanded) {
                if (expanded)
                    expanded_.insert(id);
                else
                    expanded_.remove(id);
            });
            connect(card, &AdminAnnouncementCard::deleteRequested, this, [this, id] { confirmDelete(id); });
            row = card;
        }
        // Shown with its slice, not when the layout gets round to it.
        comms::addShownCard(column, row);
    };
    host->setMinimumHeight(keptHeight);
    // The callback runs when the last row is in. It settles the cards first and only then gives up
    // the minimum height, so that a list shorter than before can shrink to its real size.
    fillInSlices(host, int(entries.size()), make, [this, host, column] {
        comms::settleCards(column);
        host->setMinimumHeight(0);
        page_->showColumn();
    });
    // The top of the list shows at once; the rest follows.
    if (isFilling(host))
        page_->showColumn();
}

void AnnouncementsTab::confirmDelete(const QString &announcementId)
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("deleteAnnouncementDialog"));
    dialog->setWindowTitle(QStringLiteral("Delete announcement"));
    // The dialog deletes itself however it is closed, so no pointer to it is kept.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(12);
    column->addWidget(plainLabel(QStringLiteral("Delete announcement"), AppText::headlineMd(), dialog));
    column->addWidget(plainLabel(QStringLiteral("Delete this announcement?"), AppText::bodyMd(), dialog));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    cancel->setProperty("lvVariant", QStringLiteral("text"));
    auto *remove = new QPushButton(QStringLiteral("Delete"), dialog);
    remove->setAccessibleName(QStringLiteral("Delete"));
    people_kit::styleToneButton(remove, people_kit::Tone::Error);
    buttons->addWidget(cancel);
    buttons->addWidget(remove);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(remove, &QPushButton::clicked, dialog, &QDialog::accept);
    const QString schoolId = schoolId_;
    // Runs only after "Delete"; Cancel and Escape reject the dialog and nothing is sent. No card
    // is removed here: the list changes when the listener delivers it anew.
    connect(dialog, &QDialog::accepted, this, [this, schoolId, announcementId] {
        // A failed delete shows nothing; the card stays. The stored pictures stay too.
        communication_.deleteAnnouncement(schoolId, announcementId).onFailed([] {});
    });
    // open() returns at once instead of waiting for the answer, which is why the ids are captured
    // by copy above.
    dialog->open();
}

}  // namespace lorvane
