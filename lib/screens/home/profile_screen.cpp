/*
 * Shows the signed-in person's profile as a page of cards and lets them replace their photo. A
 * profile change runs rebuild, which reads the profile, builds a whole new page and swaps it for
 * the old one. State that must outlive a page, such as the status text, the uploading flag, the
 * fetched photo and the staff or student number, is held in the screen and written into the new
 * widgets. The lookups for the number and the photo start again only when their key changes. An
 * upload runs as a chain of futures that can outlast the screen.
 */
#include "lib/screens/home/profile_screen.h"

#include "lib/screens/home/home_icons.h"
#include "lib/services/auth_service.h"
#include "lib/services/student_data_service.h"
#include "lib/services/teacher_data_service.h"
#include "lib/theme/app_colors.h"
#include "lib/theme/app_text.h"
#include "lib/utils/formats.h"
#include "lib/widgets/loading_ring.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/shell_services.h"
#include "lib/widgets/shell/top_bar.h"
#include "platform/core/clock.h"
#include "platform/core/error.h"
#include "records/school_records.h"

#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace lorvane {

namespace {

ProfileScreen::PhotoServices &photoServices()
{
    // One set of services shared by all profile screens; pickAndUploadPhoto does nothing while any
    // of the three functions it needs is unset.
    static ProfileScreen::PhotoServices services;
    return services;
}

QIcon roleIcon(const QString &role)
{
    if (role == QLatin1String("admin"))
        return home_icons::adminShield();
    if (role == QLatin1String("accountant"))
        return home_icons::bank();
    if (role == QLatin1String("teacher"))
        return home_icons::school();
    if (role == QLatin1String("student"))
        return home_icons::openBook();
    if (role == QLatin1String("parent"))
        return home_icons::family();
    return home_icons::personGear();
}

// The header's navy gradient behind the avatar and the name.
class HeaderCard final : public QFrame {
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QLinearGradient gradient(rect().topLeft(), rect().bottomRight());
        gradient.setColorAt(0, AppColors::navy());
        gradient.setColorAt(1, AppColors::deepBlue());
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 16, 16);
        // Filling the rounded path instead of the whole rectangle leaves the area outside the
        // 16-pixel corners to whatever lies behind.
        painter.fillPath(path, gradient);
    }
};

// The round camera button on the avatar's edge; a turning arc while busy.
class CameraButton final : public QToolButton {
public:
    explicit CameraButton(QWidget *parent) : QToolButton(parent)
    {
        setFixedSize(32, 32);
        setCursor(Qt::PointingHandCursor);
        setToolTip(QStringLiteral("Change photo"));
        setAccessibleName(toolTip());
        spin_.setInterval(50);
        // Each tick moves the arc on by 30 and repaints, twenty times a second; the timer runs
        // only while the button is busy.
        QObject::connect(&spin_, &QTimer::timeout, this, [this] {
            angle_ = LoadingRing::nextAngle(angle_, 30);
            update();
        });
    }

    void setBusy(bool busy)
    {
        busy_ = busy;
        busy ? spin_.start() : spin_.stop();
        update();
    }
    bool busy() const { return busy_; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(AppColors::navy(), 2));
        painter.setBrush(AppColors::white());
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        // setUploading disables the button while it is busy, so the enabled state alone would grey
        // the turning arc; the busy flag keeps it navy. The muted colour is left for a button that
        // is disabled and idle, as when there is no profile.
        const QColor ink = isEnabled() || busy_ ? AppColors::navy() : AppColors::textMuted();
        if (busy_) {
            LoadingRing::paintArc(painter, QRectF(rect()).adjusted(9, 9, -9, -9), angle_, ink, 2);
        } else {
            paintTintedIcon(painter, home_icons::camera(), QRectF(rect()).adjusted(8, 8, -8, -8), ink);
        }
    }

private:
    QTimer spin_;
    bool busy_ = false;
    int angle_ = 0;
};

// Hands back two things: the frame, for the caller to place, and through body the column under the
// heading, for the caller to fill. body is written without a check and must not be null.
QFrame *card(const QString &title, QWidget *parent, QVBoxLayout **body)
{
    auto *frame = new QFrame(parent);
    frame->setProperty("lvCard", true);
    frame->setObjectName(QStringLiteral("profileCard"));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(20, 16, 20, 12);
    column->setSpacing(8);
    auto *heading = new QLabel(title, frame);
    AppText::headlineMd().withSize(18).applyTo(heading);
    heading->setAccessibleName(title);
    column->addWidget(heading);
    *body = column;
    return frame;
}

// Returns the value's label so that a value arriving later can be written into it; rebuild keeps
// the one for the ID row. The row is made without a parent, and adding it to the column gives it
// to the card. last leaves out the dividing line below.
QLabel *addInfoRow(QVBoxLayout *column, const QIcon &icon, const QString &label, const QString &value, bool last)
{
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    line->setSpacing(14);
    auto *glyph = new QLabel(row);
    AppTheme::follow(glyph, [glyph, icon] {
        glyph->setPixmap(tintedPixmap(icon, 20, AppTheme::color(ThemeRole::Primary), glyph->devicePixelRatioF()));
    });
    glyph->setFixedSize(20, 20);
    line->addWidget(glyph, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *caption = new QLabel(label.toUpper(), row);
    AppText::labelCaps().withRole(ThemeRole::OnSurfaceVariant).applyTo(caption);
    // The caption is drawn for the eye; a screen reader hears the field's
    // name and its value on the value's label.
    caption->setAccessibleName(label);
    auto *text = new QLabel(value, row);
    text->setObjectName(QStringLiteral("infoValue"));
    text->setTextFormat(Qt::PlainText);
    text->setAccessibleName(label);
    text->setAccessibleDescription(value);
    caption->setBuddy(text);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setWordWrap(true);
    AppText::bodyLg().applyTo(text);
    texts->addWidget(caption);
    texts->addWidget(text);
    line->addLayout(texts, 1);
    column->addWidget(row);
    if (!last) {
        auto *divider = new QFrame;
        divider->setFixedHeight(1);
        AppTheme::follow(divider, [divider] {
            divider->setStyleSheet(
                QStringLiteral("background: %1; border: none;").arg(AppTheme::color(ThemeRole::CardBorder).name()));
        });
        column->addWidget(divider);
    }
    return text;
}

QPixmap avatarPixmap(const QPixmap &photo, const QString &initials, qreal dpr)
{
    constexpr int kSize = 88;
    // Sized in device pixels and then told its ratio, so the drawing below stays in 88 logical
    // units: at a ratio of 1.5 the pixmap holds 132 by 132 pixels.
    QPixmap pixmap(QSize(kSize, kSize) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(0, 0, kSize, kSize));
    if (!photo.isNull()) {
        painter.setClipPath(circle);
        // Cropped to fill the circle.
        const QSize scaled = photo.size().scaled(QSize(kSize, kSize), Qt::KeepAspectRatioByExpanding);
        // A photo of 400 by 200 scales to 176 by 88 and is drawn from x = -44, so 44 units are cut
        // from each side and the middle shows.
        painter.drawPixmap(QRectF((kSize - scaled.width()) / 2.0, (kSize - scaled.height()) / 2.0, scaled.width(),
                                  scaled.height()),
                           photo, QRectF(photo.rect()));
    } else {
        painter.fillPath(circle, AppColors::withOpacity(AppColors::white(), 0.18));
        QFont font = AppText::displayLg().font;
        font.setPixelSize(34);
        font.setWeight(QFont::Bold);
        painter.setFont(font);
        painter.setPen(AppColors::white());
        painter.drawText(QRectF(0, 0, kSize, kSize), Qt::AlignCenter, initials);
    }
    // The clip set for a photo is lifted so that the ring is drawn whole. A 3-unit pen straddles
    // its path, so the inset of 1.5 puts the ring's outer edge on the edge of the 88-unit circle.
    painter.setClipping(false);
    painter.setPen(QPen(AppColors::withOpacity(AppColors::white(), 0.6), 3));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QRectF(1.5, 1.5, kSize - 3, kSize - 3));
    return pixmap;
}

QString errorText(const std::exception_ptr &failure)
{
    // The stored exception is thrown again so that the catch clauses can sort it by type. Error
    // has to come before std::exception, which would otherwise take it and lose the choice between
    // message and code. Other types fall through to the general sentence.
    try {
        std::rethrow_exception(failure);
    } catch (const Error &error) {
        return error.message().isEmpty() ? error.code() : error.message();
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    } catch (...) {
    }
    return QStringLiteral("The photo could not be uploaded.");
}

QFuture<QByteArray> readImage(const QString &file)
{
    QFile in(file);
    // A file that cannot be opened becomes a failed future, so it reaches the same failure handler
    // in pickAndUploadPhoto as a failed upload. The read itself happens at once, on the calling
    // thread.
    if (!in.open(QIODevice::ReadOnly))
        return QtFuture::makeExceptionalFuture<QByteArray>(
            Error(QStringLiteral("unavailable"), QStringLiteral("The image could not be read: %1").arg(in.errorString())));
    return QtFuture::makeReadyFuture(in.readAll());
}

}  // namespace

// Applies to every screen from then on, but an upload already under way keeps the copy it took
// when it began.
void ProfileScreen::setPhotoServices(PhotoServices services) { photoServices() = std::move(services); }

ProfileScreen::ProfileScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ProfileScreen"));
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    shell::onProfileChanged(this, [this] { rebuild(); });
    rebuild();
}

// Takes the first letter of each of the first two words: "mary ann jones" gives "MA". A missing
// name counts as "User" and gives "U", while a name that is empty or only spaces gives a question
// mark. Skipping empty parts also keeps at(0) valid when spaces are doubled.
QString ProfileScreen::initials(const std::optional<QString> &displayName)
{
    const QStringList words = displayName.value_or(QStringLiteral("User")).split(u' ', Qt::SkipEmptyParts);
    QString letters;
    for (const QString &word : words.mid(0, 2))
        letters += word.at(0);
    letters = letters.toUpper();
    return letters.isEmpty() ? QStringLiteral("?") : letters;
}

QString ProfileScreen::roleLabel(const QString &role)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("admin"), QStringLiteral("School Administrator")},
        {QStringLiteral("accountant"), QStringLiteral("Financial Accountant")},
        {QStringLiteral("teacher"), QStringLiteral("Teacher / Educator")},
        {QStringLiteral("student"), QStringLiteral("Student")},
        {QStringLiteral("parent"), QStringLiteral("Parent / Guardian")},
        {QStringLiteral("super_admin"), QStringLiteral("Super Administrator")},
    };
    return labels.value(role, QStringLiteral("User"));
}

// Builds the page anew from the current profile, which may be missing; the fields then show
// fallbacks. The member pointers to the avatar, camera button, status and ID labels move to the
// new page on the way, so later updates reach it and not the old one.
void ProfileScreen::rebuild()
{
    profile_ = shell::currentProfile();
    const std::optional<QString> displayName = profile_ ? profile_->displayName : std::nullopt;
    const QString letters = initials(displayName);
    const QString role = profile_ ? profile_->role : QString();
    const QString dash = QStringLiteral("—");

    TopBar::Options options;
    options.subtitle = QStringLiteral("View and update your personal account details");
    options.showBack = true;
    options.avatarText = letters;
    auto *bar = new TopBar(QStringLiteral("My Profile"), options, this);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *content = new QWidget(scroll);
    auto *outer = new QHBoxLayout(content);
    outer->setContentsMargins(16, 20, 16, 24);
    auto *columnHolder = new QWidget(content);
    columnHolder->setMaximumWidth(720);
    auto *column = new QVBoxLayout(columnHolder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    outer->addStretch(0);
    outer->addWidget(columnHolder, 1);
    outer->addStretch(0);

    // Header card.
    auto *header = new HeaderCard(columnHolder);
    auto *headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(24, 24, 24, 24);
    headerColumn->setSpacing(6);
    auto *avatarHolder = new QWidget(header);
    // The holder is 96 wide for an 88 avatar so that the 32-pixel button at (64, 62) fits: it ends
    // at 96 and 94, just past the avatar's edges, and being created second it lies on top.
    avatarHolder->setFixedSize(96, 96);
    avatar_ = new QLabel(avatarHolder);
    avatar_->setObjectName(QStringLiteral("profileAvatar"));
    avatar_->setGeometry(0, 0, 88, 88);
    auto *camera = new CameraButton(avatarHolder);
    camera->move(64, 62);
    camera_ = camera;
    connect(camera_, &QToolButton::clicked, this, [this] {
        if (profile_ && !uploading_)
            pickAndUploadPhoto(profile_->uid);
    });
    headerColumn->addWidget(avatarHolder, 0, Qt::AlignHCenter);
    statusLabel_ = new QLabel(header);
    statusLabel_->setObjectName(QStringLiteral("profileStatus"));
    statusLabel_->setAlignment(Qt::AlignCenter);
    statusLabel_->setWordWrap(true);
    statusLabel_->setTextFormat(Qt::PlainText);
    AppText::bodyMd(QColor(0xFFFFB4ABu)).applyTo(statusLabel_);
    headerColumn->addWidget(statusLabel_);
    auto *name = new QLabel(displayName.value_or(QStringLiteral("User")), header);
    name->setObjectName(QStringLiteral("profileName"));
    name->setAlignment(Qt::AlignCenter);
    name->setWordWrap(true);
    name->setTextFormat(Qt::PlainText);
    AppText::headlineLgMobile(AppColors::white()).applyTo(name);
    headerColumn->addWidget(name);
    auto *designation = new QLabel(roleLabel(role), header);
    designation->setObjectName(QStringLiteral("profileRoleLabel"));
    designation->setAlignment(Qt::AlignCenter);
    AppText::bodyMd(AppColors::withOpacity(AppColors::white(), 0.8)).applyTo(designation);
    headerColumn->addWidget(designation);
    auto *pill = new QLabel(header);
    pill->setObjectName(QStringLiteral("profileRolePill"));
    // "super_admin" becomes "SUPER ADMIN" here; the longer wording from roleLabel stands in the
    // line above.
    const QString pillText = profile_ ? role.toUpper().replace(u'_', u' ') : QStringLiteral("USER");
    const QPixmap pillIcon = tintedPixmap(roleIcon(role), 14, AppColors::orange(), devicePixelRatioF());
    pill->setTextFormat(Qt::PlainText);
    pill->setText(pillText);
    pill->setAccessibleName(pillText);
    auto *pillRow = new QHBoxLayout;
    pillRow->setSpacing(0);
    auto *pillFrame = new QFrame(header);
    pillFrame->setObjectName(QStringLiteral("rolePillFrame"));
    pillFrame->setStyleSheet(QStringLiteral("QFrame#rolePillFrame { background: rgba(254,128,40,46); border-radius: 12px; }"));
    auto *pillLine = new QHBoxLayout(pillFrame);
    pillLine->setContentsMargins(10, 4, 12, 4);
    pillLine->setSpacing(6);
    auto *pillGlyph = new QLabel(pillFrame);
    pillGlyph->setPixmap(pillIcon);
    pillLine->addWidget(pillGlyph);
    pill->setParent(pillFrame);
    AppText::labelCaps(AppColors::orange()).applyTo(pill);
    pillLine->addWidget(pill);
    pillRow->addStretch(1);
    pillRow->addWidget(pillFrame);
    pillRow->addStretch(1);
    headerColumn->addSpacing(4);
    headerColumn->addLayout(pillRow);
    column->addWidget(header);

    // Profile information.
    QVBoxLayout *info = nullptr;
    column->addWidget(card(QStringLiteral("Profile Information"), columnHolder, &info));
    // Runs before the row is made so that idText_ holds the text for this profile: a dash after a
    // change of person, or the number already received when the person is the same. An answer that
    // comes during this call is picked up through idText_ as well.
    followStaffOrStudentId();
    idValue_ = addInfoRow(info, home_icons::badge(), QStringLiteral("Staff / Student ID"), idText_, false);
    addInfoRow(info, home_icons::mail(), QStringLiteral("Email Address"),
               profile_ && profile_->email ? *profile_->email : dash, false);
    addInfoRow(info, roleIcon(role), QStringLiteral("Designation"), roleLabel(role), false);
    addInfoRow(info, home_icons::school(), QStringLiteral("School ID"),
               profile_ && profile_->schoolId ? *profile_->schoolId : dash, false);
    // longDate gives "Sunday, 13 December 2026"; the row shows the date alone.
    addInfoRow(info, home_icons::calendar(), QStringLiteral("Today"),
               formats::longDate(lorvane::clock().today()).section(QStringLiteral(", "), 1), true);

    // Account status.
    QVBoxLayout *status = nullptr;
    column->addWidget(card(QStringLiteral("Account Status"), columnHolder, &status));
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(10);
    auto *dot = new QFrame;
    dot->setFixedSize(10, 10);
    dot->setStyleSheet(QStringLiteral("background: %1; border-radius: 5px;").arg(AppColors::green().name()));
    const bool active = !profile_ || profile_->active;
    auto *statusText = new QLabel(active ? QStringLiteral("Account Active") : QStringLiteral("Account Inactive"));
    statusText->setObjectName(QStringLiteral("accountStatus"));
    AppText::bodyLg().applyTo(statusText);
    statusRow->addWidget(dot);
    statusRow->addWidget(statusText, 1);
    status->addLayout(statusRow);
    column->addStretch(1);
    scroll->setWidget(content);

    // Swap the old page for the new one; later, since the change may come
    // from a click inside the old top bar's menu.
    for (QWidget *old : {static_cast<QWidget *>(topBar_), static_cast<QWidget *>(content_)}) {
        if (old) {
            layout_->removeWidget(old);
            old->hide();
            old->deleteLater();
        }
    }
    layout_->addWidget(bar);
    layout_->addWidget(scroll, 1);
    topBar_ = bar;
    content_ = scroll;

    // The new labels and button start blank, so the kept message and flag are written into them
    // again; a rebuild in the middle of an upload still shows the turning arc. updateAvatar is
    // needed even when followPhoto returns early, because the new avatar label has no picture yet.
    setStatus(status_);
    setUploading(uploading_);
    followPhoto(profile_ ? profile_->photoUrl.value_or(QString()) : QString());
    updateAvatar();
}

void ProfileScreen::followStaffOrStudentId()
{
    const QString school = profile_ && profile_->schoolId ? *profile_->schoolId : QString();
    const QString uid = profile_ ? profile_->uid : QString();
    const QString role = profile_ ? profile_->role : QString();
    // The lookup depends on school, person and role, so the three form the key. While it is
    // unchanged the listener and the number it delivered are kept, and a rebuild for, say, a new
    // display name starts nothing.
    const QString key = QStringList{school, uid, role}.join(QLatin1Char('|'));
    if (key == idKey_)
        return;
    idKey_ = key;
    // Dropping the registration and resetting the text come before the early return, so that the
    // previous person's number does not stay on the page when the new profile has no school or
    // uid.
    idReg_ = {};
    idText_ = QStringLiteral("—");
    if (school.isEmpty() || uid.isEmpty())
        return;
    // The school's own number for the person: a staff member's employee ID,
    // a pupil's admission number. Other accounts have none.
    const auto show = [this](const std::optional<FirestoreDoc> &doc, const QString &field) {
        // No document, or a field that is blank once trimmed, shows as a dash. The text is kept in
        // idText_ as well as in the label, because a rebuild with an unchanged key makes its row
        // from idText_ without asking again.
        const QString number = doc ? doc->strOr(field).trimmed() : QString();
        idText_ = number.isEmpty() ? QStringLiteral("—") : number;
        if (idValue_) {
            idValue_->setText(idText_);
            idValue_->setAccessibleDescription(idText_);
        }
    };
    // Pupils are looked up by user id in the student data, and the three staff roles share the
    // teacher lookup. Any other role, such as parent, starts no listener and keeps the dash. A
    // failed lookup leaves the text as it is.
    if (role == QLatin1String("student")) {
        idReg_ = StudentDataService::studentByUserId(
            school, uid, this,
            [show](const std::optional<FirestoreDoc> &doc) { show(doc, records::field::admissionNumber); },
            [](const Error &) {});
    } else if (role == QLatin1String("teacher") || role == QLatin1String("accountant")
               || role == QLatin1String("admin")) {
        idReg_ = TeacherDataService::teacherProfile(
            school, uid, this,
            [show](const std::optional<FirestoreDoc> &doc) { show(doc, records::field::employeeId); },
            [](const Error &) {});
    }
}

void ProfileScreen::followPhoto(const QString &url)
{
    // An unchanged URL keeps the photo in hand, so rebuilding the page does not fetch it again. A
    // changed one clears the photo first, and the initials stand in until the bytes arrive.
    if (url == photoUrl_)
        return;
    photoUrl_ = url;
    photo_ = QPixmap();
    if (url.isEmpty())
        return;
    QPointer<ProfileScreen> self(this);
    shell::ImageSource::fetch(url)
        .then(this,
              [self, url](const QByteArray &bytes) {
                  // The URL may have changed while the bytes were on their way; comparing it drops
                  // a late answer, so an old photo cannot replace a newer one. Bytes that do not
                  // decode as an image leave the initials showing.
                  if (!self || self->photoUrl_ != url)
                      return;
                  QPixmap photo;
                  if (photo.loadFromData(bytes)) {
                      self->photo_ = photo;
                      self->updateAvatar();
                  }
              })
        .onFailed(this, [] {
            // The initials stay when the photo cannot be fetched.
        });
}

void ProfileScreen::updateAvatar()
{
    if (!avatar_)
        return;
    const QString letters = initials(profile_ ? profile_->displayName : std::nullopt);
    avatar_->setPixmap(avatarPixmap(photo_, letters, devicePixelRatioF()));
    avatar_->setAccessibleName(photo_.isNull() ? letters : QStringLiteral("Profile photo"));
}

// Called at both ends of an upload and by rebuild for the new button. The static cast holds
// because rebuild stores nothing but a CameraButton in camera_.
void ProfileScreen::setUploading(bool uploading)
{
    uploading_ = uploading;
    if (auto *camera = static_cast<CameraButton *>(camera_)) {
        camera->setBusy(uploading);
        camera->setEnabled(profile_.has_value() && !uploading);
    }
}

// Keeps the message for the next rebuild; an empty one hides the label so that it takes no room in
// the header.
void ProfileScreen::setStatus(const QString &message)
{
    status_ = message;
    if (statusLabel_) {
        statusLabel_->setText(message);
        statusLabel_->setVisible(!message.isEmpty());
    }
}

// Runs the photo change as one chain: pick a file, read it, upload it, ask for its download URL,
// store that URL in the account. Each of these steps starts only when the one before it has
// succeeded, and unwrap turns a future within a future into a plain one so that the next step
// receives its result.
QFuture<void> ProfileScreen::pickAndUploadPhoto(const QString &uid)
{
    const PhotoServices services = photoServices();
    if (!services.pickImage || !services.upload || !services.downloadUrl)
        return QtFuture::makeReadyFuture();
    // The upload and the photo update finish even when the page closes; only
    // what touches the page is guarded.
    QPointer<ProfileScreen> self(this);
    // The steps are tied to the application object, not the page, because a continuation is not
    // run once its context object is gone.
    QObject *ui = QCoreApplication::instance();
    const QString objectPath = QStringLiteral("users/%1/avatar").arg(uid);
    return services.pickImage()
        .then(ui,
              [self, services, objectPath, ui](const QString &file) -> QFuture<void> {
                  // An empty name ends the chain here, with the status text kept and the busy arc
                  // not started.
                  if (file.isEmpty())
                      return QtFuture::makeReadyFuture();
                  if (self) {
                      self->setStatus(QString());
                      self->setUploading(true);
                  }
                  return readImage(file)
                      .then(ui,
                            [services, objectPath](const QByteArray &bytes) {
                                // Stored as JPEG whatever the file really is, as
                                // the photo readers expect.
                                return services.upload(objectPath, bytes, QStringLiteral("image/jpeg"));
                            })
                      .unwrap()
                      .then(ui, [services, objectPath] { return services.downloadUrl(objectPath); })
                      .unwrap()
                      .then(ui, [](const QString &url) { return AuthService::instance().updatePhotoUrl(url); })
                      .unwrap()
                      .onFailed(ui,
                                [self] {
                                    // Takes a failure from any step of reading, uploading or
                                    // saving, and by handling it lets the step that follows run as
                                    // after a success.
                                    if (self)
                                        self->setStatus(errorText(std::current_exception()));
                                })
                      .then(ui, [self] {
                          // This is what ends the busy state; attached before the failure handler,
                          // it would be skipped on failure and the button would stay disabled. The
                          // new photo is not set here: it shows once a profile with the new URL
                          // arrives and rebuild follows it.
                          if (self)
                              self->setUploading(false);
                      });
              })
        .unwrap()
        .onFailed(ui, [] {
            // The picker itself failed: nothing has changed on the page.
        });
}

}  // namespace lorvane
