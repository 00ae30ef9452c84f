/*
 * Builds an announcement form and carries it from input to stored record. Accepted picture paths
 * collect in images_ and chosen roles in roles_, while the other inputs are read from their
 * widgets when send() starts. Sending is a chain of futures: uploadFrom() stores the pictures one
 * after another and gathers their addresses, then the record is posted with them, then sent() is
 * emitted. A failure in an earlier step skips the post and ends in the error label. The sending_
 * flag keeps a second send or a new picking from starting meanwhile, and the picture functions are
 * shared by all sheets, so they have to be installed before pictures can be used.
 */
#include "lib/screens/admin/comms/compose_sheet.h"

#include "lib/screens/admin/comms/comms_icons.h"
#include "lib/screens/admin/comms/comms_kit.h"
#include "lib/screens/admin/comms/picture_tile.h"
#include "lib/screens/shared/people_kit.h"
#include "lib/services/communication_service.h"
#include "lib/theme/app_text.h"
#include "lib/widgets/chip.h"
#include "lib/widgets/flow_layout.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/toggle_switch.h"
#include "lib/widgets/busy_button.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "platform/core/futures.h"
#include "records/school_records.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace f = records::field;
using people_kit::plainLabel;

namespace {

// Limits handed to the title and message inputs when the constructor makes them.
constexpr int kMaxTitleLength = 200;
constexpr int kMaxBodyLength = 5000;

// These small-letter words are what the record stores; the category box shows them with a capital
// first letter and keeps the word itself as item data.
const QStringList kCategories = {QStringLiteral("general"), QStringLiteral("urgent"), QStringLiteral("event"),
                                 QStringLiteral("meeting"), QStringLiteral("holiday")};
// One chip is made for each role, in this order. The constructor's starting value of roles_
// decides which are on at first: student, parent and teacher, but not accountant or admin.
const QStringList kRoles = {QStringLiteral("student"), QStringLiteral("parent"), QStringLiteral("teacher"),
                            QStringLiteral("accountant"), QStringLiteral("admin")};

// One set of functions for the whole program, made on first use. Until setImageServices() runs,
// its functions are empty, and calling an empty std::function throws, so callers test each one
// before using it.
AnnouncementImageServices &services()
{
    static AnnouncementImageServices instance;
    return instance;
}

// The one answer to a service function that is not installed: pickImages() shows its text
// directly, uploadFrom() returns it as a failed future that send() then shows.
Error unavailable()
{
    return Error(errc::Unavailable, QStringLiteral("Pictures cannot be stored on this computer."));
}

// A picked picture, cropped to fill, with a round control that removes it.
class Thumbnail : public QWidget {
public:
    // Takes the callback instead of knowing the sheet or its own index; the sheet binds the index
    // when it makes the thumbnail.
    Thumbnail(const QString &path, std::function<void()> onRemove, QWidget *parent) : QWidget(parent)
    {
        setFixedSize(90, 90);
        setAccessibleName(QFileInfo(path).fileName());
        pixmap_.load(path);
        auto *remove = new QToolButton(this);
        remove->setAccessibleName(QStringLiteral("Remove image"));
        remove->setToolTip(QStringLiteral("Remove image"));
        remove->setCursor(Qt::PointingHandCursor);
        remove->setIcon(QIcon(tintedPixmap(comms::icons::close(), 14, Qt::white, devicePixelRatioF())));
        remove->setIconSize(QSize(14, 14));
        // Placed by hand in the top right corner: 66 + 22 leaves 2 of the 90 pixels at the right,
        // the same as the gap above. The radius of 11 below is half of 22, which makes the button
        // a circle, so change these numbers together.
        remove->setGeometry(66, 2, 22, 22);
        remove->setStyleSheet(QStringLiteral("QToolButton { background: rgba(0,0,0,170); border: none;"
                                             " border-radius: 11px; }"));
        connect(remove, &QToolButton::clicked, this, [onRemove = std::move(onRemove)] { onRemove(); });
    }

protected:
    // The pixmap is loaded once in the constructor, so repainting does not read the file again.
    void paintEvent(QPaintEvent *) override { comms::paintPictureTile(this, pixmap_); }

private:
    QPixmap pixmap_;
};

QLabel *sectionLabel(const QString &text, QWidget *parent)
{
    return plainLabel(text, AppText::bodyMd().withWeight(600), parent);
}

}  // namespace

// Starts roles_ with the three default roles before the chips exist, because the chips take their
// checked state from it.
ComposeSheet::ComposeSheet(CommunicationService &communication, const QString &schoolId, const QString &authorName,
                           const QString &authorUid, QWidget *parent)
    : QWidget(parent),
      communication_(communication),
      schoolId_(schoolId),
      authorName_(authorName),
      authorUid_(authorUid),
      roles_({QStringLiteral("student"), QStringLiteral("parent"), QStringLiteral("teacher")})
{
    setObjectName(QStringLiteral("ComposeSheet"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 8, 20, 20);
    column->setSpacing(14);
    column->addWidget(plainLabel(QStringLiteral("Compose Announcement"), AppText::headlineMd(), this));

    title_ = people_kit::lineEdit(QStringLiteral("Title"), kMaxTitleLength, this);
    title_->setPlaceholderText(QStringLiteral("Title"));
    column->addWidget(title_);
    message_ = people_kit::textArea(QStringLiteral("Message"), kMaxBodyLength, 4, this);
    message_->setPlaceholderText(QStringLiteral("Message"));
    column->addWidget(message_);

    auto *options = new QHBoxLayout;
    options->setSpacing(16);
    category_ = people_kit::comboBox(QStringLiteral("Category"), this);
    // "general" is shown as "General" while its data stays "general"; send() reads the data, so
    // the shown text can change without touching stored records.
    for (const QString &category : kCategories)
        category_->addItem(category.left(1).toUpper() + category.mid(1), category);
    options->addWidget(people_kit::labelled(QStringLiteral("Category"), category_, this), 1);
    auto *pinRow = new QHBoxLayout;
    pinRow->setSpacing(8);
    pin_ = new ToggleSwitch(QStringLiteral("Pin to top"), this);
    pinRow->addWidget(pin_);
    pinRow->addWidget(plainLabel(QStringLiteral("Pin to top"), AppText::bodyMd(), this));
    options->addLayout(pinRow);
    column->addLayout(options);

    column->addWidget(sectionLabel(QStringLiteral("Target Audience"), this));
    auto *chipBox = new QWidget(this);
    auto *chipFlow = new FlowLayout(8, 8, chipBox);
    chipFlow->setContentsMargins(0, 0, 0, 0);
    for (const QString &role : kRoles) {
        auto *chip = new Chip(role, Chip::Kind::Choice, chipBox);
        // Set before the signal is connected, so the starting state does not run through the
        // handler that edits roles_.
        chip->setChecked(roles_.contains(role));
        connect(chip, &QAbstractButton::toggled, this, [this, role](bool on) {
            // Chosen roles are stored in the order they were chosen.
            roles_.removeAll(role);
            if (on)
                roles_.append(role);
        });
        // Switching student off and on again turns student, parent, teacher into parent, teacher,
        // student. Removing the role before appending it also keeps it from being listed twice.
        chipFlow->addWidget(chip);
        chips_.append(chip);
    }
    column->addWidget(chipBox);

    column->addWidget(sectionLabel(QStringLiteral("Images (max 2, 5 MB each)"), this));
    strip_ = new QWidget(this);
    strip_->setObjectName(QStringLiteral("composeImages"));
    auto *stripRow = new QHBoxLayout(strip_);
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->setSpacing(8);
    // Hidden while there are no pictures, so the column leaves no gap for it; rebuildImages()
    // shows it again.
    strip_->hide();
    column->addWidget(strip_);
    addButton_ = new QPushButton(QStringLiteral("Add Images"), this);
    addButton_->setProperty("lvVariant", QStringLiteral("outlined"));
    addButton_->setAccessibleName(QStringLiteral("Add Images"));
    // The colour is painted into the pixmap, so another theme needs a newly tinted icon, not just
    // a repaint.
    AppTheme::follow(addButton_, [this] {
        addButton_->setIcon(QIcon(tintedPixmap(comms::icons::addPhoto(), 18, AppTheme::color(ThemeRole::Primary),
                                               addButton_->devicePixelRatioF())));
    });
    connect(addButton_, &QPushButton::clicked, this, [this] { pickImages(); });
    column->addWidget(addButton_, 0, Qt::AlignLeft);

    error_ = plainLabel(QString(), AppText::bodyMd().withRole(ThemeRole::Error), this);
    error_->setObjectName(QStringLiteral("composeError"));
    error_->setWordWrap(true);
    error_->hide();
    column->addWidget(error_);

    send_ = new BusyButton(QStringLiteral("Send"), this, BusyButton::Look::Inline);
    AppTheme::follow(send_, [this] {
        send_->setIdleIcon(QIcon(tintedPixmap(comms::icons::send(), 18, AppTheme::current().buttonForeground,
                                              send_->devicePixelRatioF())));
    });
    connect(send_, &QPushButton::clicked, this, [this] { send(); });
    column->addWidget(send_);
}

ComposeSheet::~ComposeSheet() = default;

void ComposeSheet::setImageServices(AnnouncementImageServices services)
{
    // The parameter hides the function of the same name, so the namespace has to be spelled out to
    // reach the shared instance.
    lorvane::services() = std::move(services);
}

QString ComposeSheet::imagePath(const QString &schoolId, const QDate &month, const QString &announcementId,
                                int index, const QString &fileName)
{
    // "Photo.JPEG" gives "jpeg". Without a dot the whole name is taken, so "scan" gives "scan"; a
    // name that ends in a dot leaves nothing and falls back to "img" below.
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString raw = (dot < 0 ? fileName : fileName.mid(dot + 1)).toLower();
    // The picked file's name is outside input: only letters and digits reach
    // the storage path.
    QString ext;
    for (const QChar c : raw) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            ext.append(c);
    }
    if (ext.isEmpty())
        ext = QStringLiteral("img");
    // The index keeps two pictures with the same extension apart, as img_0 and img_1. All parts go
    // into one arg() call, which fills the places in a single pass, so a percent sign inside an id
    // is not taken for another place. The extension is cut to ten characters.
    return QStringLiteral("announcement_images/%1/%2/%3/img_%4.%5")
        .arg(schoolId, month.toString(QStringLiteral("yyyy-MM")), announcementId, QString::number(index), ext.left(10));
}

QPushButton *ComposeSheet::addImagesButton() const { return addButton_; }
QPushButton *ComposeSheet::sendButton() const { return send_; }
QString ComposeSheet::errorText() const { return error_->text(); }

// The only way the error label changes: an empty text clears and hides it, another text shows it
// and becomes its accessible name as well.
void ComposeSheet::setError(const QString &text)
{
    error_->setText(text);
    error_->setAccessibleName(text);
    error_->setVisible(!text.isEmpty());
}

// Keeps the flag and the two buttons in step. The flag is what send() and pickImages() test, so
// calls that do not come from the buttons are held back too.
void ComposeSheet::setSending(bool sending)
{
    sending_ = sending;
    send_->setBusy(sending);
    addButton_->setEnabled(!sending);
}

QFuture<void> ComposeSheet::pickImages()
{
    // With no free place or a send under way the call does nothing and returns a finished future,
    // so callers can wait on it either way.
    if (images_.size() >= kMaxImages || sending_)
        return QtFuture::makeReadyFuture();
    if (!services().pickImages) {
        setError(unavailable().message());
        return QtFuture::makeReadyFuture();
    }
    // Both continuations name the sheet as context: they run in its thread, and are dropped if it
    // is deleted while the selection is still open.
    return services()
        .pickImages()
        .then(this, [this](const QStringList &files) { addImages(files); })
        .onFailed(this, [this](const Error &error) { setError(error.message()); });
}

void ComposeSheet::addImages(const QStringList &files)
{
    // Counts the places left, not the maximum: with one picture already held, one is free.
    const qsizetype free = kMaxImages - images_.size();
    if (free <= 0 || files.isEmpty())
        return;
    QStringList messages;
    QStringList accepted;
    for (const QString &file : files) {
        const QFileInfo info(file);
        // A file whose size cannot be read ends the picking.
        if (!info.exists() || !info.isFile())
            return;
        // The limit itself is still allowed: a file of exactly 5 * 1024 * 1024 = 5242880 bytes is
        // accepted, one byte more is refused by name.
        if (info.size() > kMaxImageBytes)
            messages << info.fileName() + QStringLiteral(" exceeds 5 MB limit");
        else
            accepted << file;
    }
    // Only files that passed the size check compete for places. With one place free and three
    // small files picked, the first is added and the message about the maximum appears; with one
    // small and one too large, only the size message does.
    const bool dropped = accepted.size() > free;
    images_ += accepted.mid(0, free);
    if (dropped)
        messages << QStringLiteral("Max 2 images per announcement");
    // Also called with no messages, which clears an error left from before.
    setError(messages.join(QLatin1Char('\n')));
    rebuildImages();
}

void ComposeSheet::removeImage(int index)
{
    if (index < 0 || index >= images_.size())
        return;
    images_.removeAt(index);
    rebuildImages();
}

// Makes the strip again from images_ after each change. The thumbnails hold their index, and after
// a removal the later ones would point one place too far if they were kept.
void ComposeSheet::rebuildImages()
{
    auto *row = static_cast<QHBoxLayout *>(strip_->layout());
    // Taking an item out of the layout does not delete its widget, so the thumbnail is hidden at
    // once and deleted later, and the item is freed here. The stretch at the end is an item
    // without a widget.
    while (QLayoutItem *item = row->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < images_.size(); ++i) {
        row->addWidget(new Thumbnail(images_.at(i),
                                     [this, i] {
                                         // The thumbnail that asked is deleted later, after its click.
                                         removeImage(i);
                                     },
                                     strip_));
    }
    row->addStretch(1);
    strip_->setVisible(!images_.isEmpty());
    // The button disappears when both places are taken and comes back after a removal.
    addButton_->setVisible(images_.size() < kMaxImages);
    addButton_->setText(images_.isEmpty() ? QStringLiteral("Add Images") : QStringLiteral("Add More"));
    addButton_->setAccessibleName(addButton_->text());
}

// Stores the picture at `index`, then calls itself for the next one, passing on the addresses so
// far. With two pictures, the calls for 0 and 1 each add an address and the call for 2 returns
// both, in the order of images_. The first failure ends the chain, and the later pictures are not
// uploaded.
QFuture<QStringList> ComposeSheet::uploadFrom(int index, QStringList urls, const QString &announcementId,
                                              const QDate &month)
{
    if (index >= images_.size())
        return QtFuture::makeReadyFuture(urls);
    if (!services().upload || !services().downloadUrl)
        return failedFuture<QStringList>(unavailable());
    const QString file = images_.at(index);
    QFile input(file);
    if (!input.open(QIODevice::ReadOnly))
        return failedFuture<QStringList>(Error(errc::InvalidArgument,
                                               QFileInfo(file).fileName() + QStringLiteral(" cannot be read.")));
    // The whole file is held in memory during its upload; the size check in addImages() and the
    // one-at-a-time order keep that small.
    const QByteArray bytes = input.readAll();
    const QString path = imagePath(schoolId_, month, announcementId, index, QFileInfo(file).fileName());
    // The address is asked for only after the upload has succeeded. Each step returns a future
    // itself, so unwrap() is needed to get a plain future of the list.
    return services()
        .upload(path, bytes, QString())
        .then(this, [path] { return services().downloadUrl(path); })
        .unwrap()
        .then(this,
              [this, index, urls, announcementId, month](const QString &url) mutable {
                  urls.append(url);
                  return uploadFrom(index + 1, urls, announcementId, month);
              })
        .unwrap();
}

QFuture<void> ComposeSheet::send()
{
    if (sending_)
        return QtFuture::makeReadyFuture();
    const QString title = title_->text().trimmed();
    const QString body = message_->toPlainText().trimmed();
    // Checked after trimming, so a title of spaces counts as empty. This returns before the sheet
    // becomes busy and before an id is reserved.
    if (title.isEmpty() || body.isEmpty()) {
        setError(QStringLiteral("Title and body are required."));
        return QtFuture::makeReadyFuture();
    }
    setSending(true);
    setError(QString());
    // Reserved before the uploads, because the id is part of each picture's storage path.
    if (!announcementId_)
        announcementId_ = communication_.reserveAnnouncementId();
    const QString id = *announcementId_;

    cloud::ValueList roles;
    for (const QString &role : std::as_const(roles_))
        roles.append(role);
    // The inputs are read here once, so typing while the pictures upload does not change the
    // record being sent.
    cloud::ValueMap fields{
        {f::title, title},
        {f::body, body},
        {f::category, category_->currentData().toString()},
        {f::targetRoles, roles},
        {f::pinned, pin_->isChecked()},
        {f::createdBy, authorName_},
        {f::createdByUid, authorUid_},
    };
    const QString schoolId = schoolId_;
    const bool withImages = !images_.isEmpty();
    // The date is read once per attempt, so the pictures of one attempt share a month folder even
    // if midnight passes between them.
    QFuture<QStringList> urls = withImages ? uploadFrom(0, {}, id, clock().today())
                                           : QtFuture::makeReadyFuture(QStringList());
    return urls
        .then(this,
              [this, schoolId, id, fields, withImages](const QStringList &addresses) mutable {
                  // The field is added only when there were pictures; an announcement without them
                  // has no such field at all, not an empty list.
                  if (withImages) {
                      cloud::ValueList list;
                      for (const QString &address : addresses)
                          list.append(address);
                      fields.insert(f::imageUrls, list);
                  }
                  return communication_.postAnnouncement(schoolId, id, fields);
              })
        .unwrap()
        .then(this,
              [this] {
                  setSending(false);
                  emit sent();
              })
        .onFailed(this, [this](const Error &error) {
            // Reached from a failed upload as well as a failed post. The inputs, pictures and
            // reserved id stay as they are, so pressing Send again is the retry.
            setError(error.message());
            setSending(false);
        });
}

}  // namespace lorvane
