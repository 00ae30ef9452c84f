/*
 * Shows the school's logo in a small square and replaces it with a picture the administrator
 * picks. The constructor takes the address from the school's document and fetches the picture in
 * the background, with a placeholder icon until it arrives. pickAndUploadLogo() runs as a chain of
 * futures: pick a file, re-encode it as JPEG, upload it, ask for its address, write that address
 * to the school, then update the card. logoUrl_, logo_ and broken_ decide what showLogo() paints,
 * so it must be called after a change to them.
 */
#include "lib/screens/admin/settings/logo_card.h"

#include "lib/screens/shared/settings_icons.h"
#include "lib/services/school_settings_service.h"
#include "lib/theme/app_text.h"
#include "lib/theme/app_theme.h"
#include "lib/widgets/paint_utils.h"
#include "lib/widgets/shell/shell_services.h"
#include "platform/core/error.h"
#include "platform/core/futures.h"
#include "records/school_records.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace lorvane {

using namespace settings;

namespace {

constexpr int kPreviewSize = 64;
const QString kLogoUrl = QStringLiteral("logoUrl");

// One set of functions shared by all cards, empty until setServices() is called;
// pickAndUploadLogo() does nothing while one of the three is missing.
SettingsLogoServices &logoServices()
{
    static SettingsLogoServices services;
    return services;
}

// Both errors come back as failed futures, not as empty bytes, so the chain in pickAndUploadLogo()
// skips its remaining steps and nothing is uploaded.
QFuture<QByteArray> readPicture(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QtFuture::makeExceptionalFuture<QByteArray>(
            Error(errc::Unavailable, QStringLiteral("The image could not be read.")));
    const QByteArray jpeg = LogoCard::toJpeg(in.readAll());
    if (jpeg.isEmpty())
        return QtFuture::makeExceptionalFuture<QByteArray>(
            Error(errc::InvalidArgument, QStringLiteral("The file is no picture.")));
    return QtFuture::makeReadyFuture(jpeg);
}

}  // namespace

void LogoCard::setServices(SettingsLogoServices services) { logoServices() = std::move(services); }

QByteArray LogoCard::toJpeg(const QByteArray &picture)
{
    QBuffer source;
    source.setData(picture);
    source.open(QIODevice::ReadOnly);
    QImageReader reader(&source);
    // Turns the pixels as the file's orientation tag says; the tag itself is lost when only the
    // pixels are drawn into the new image.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull())
        return {};
    // JPEG has no transparency: a see-through logo is laid on white, as it is printed.
    QImage flat(image.size(), QImage::Format_RGB32);
    // A new QImage has undefined pixels, which would show through wherever the picture is
    // transparent.
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    if (!flat.save(&out, "JPEG", 85))
        return {};
    return jpeg;
}

LogoCard::LogoCard(SchoolSettingsService &settings, const QString &schoolId, const FirestoreDoc &school,
                    QWidget *parent)
    : SectionCard(settings_icons::picture(), QStringLiteral("School Logo"), parent), settings_(settings), schoolId_(schoolId)
{
    logoUrl_ = storedText(school.data(), kLogoUrl);
    auto *row = new QHBoxLayout;
    row->setSpacing(16);
    preview_ = new QLabel(this);
    preview_->setObjectName(QStringLiteral("logoPreview"));
    preview_->setFixedSize(kPreviewSize, kPreviewSize);
    preview_->setAlignment(Qt::AlignCenter);
    row->addWidget(preview_, 0, Qt::AlignTop);
    auto *column = new QVBoxLayout;
    column->setSpacing(10);
    column->addWidget(helpText(QStringLiteral("Used on report cards and exported PDFs."), this));
    button_ = new SaveButton(QString(), this);
    button_->setProperty("lvVariant", QStringLiteral("outlined"));
    button_->setFixedHeight(40);
    button_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    button_->setMinimumWidth(140);
    connect(button_, &QPushButton::clicked, this, [this] {
        if (!uploading_)
            pickAndUploadLogo();
    });
    column->addWidget(button_, 0, Qt::AlignLeft);
    row->addLayout(column, 1);
    body()->addLayout(row);
    AppTheme::follow(preview_, [this] { showLogo(); });
    // Gives the button its first label, which depends on logoUrl_, so this comes after the address
    // has been read.
    setUploading(false);

    if (!logoUrl_.isEmpty()) {
        QPointer<LogoCard> self(this);
        const QString url = logoUrl_;
        shell::ImageSource::fetch(url)
            .then(this,
                  [self, url](const QByteArray &bytes) {
                      // An upload may have changed the address while this fetch was under way; its
                      // newer picture must not be overwritten by the old one.
                      if (!self || self->logoUrl_ != url)
                          return;
                      // Bytes that arrive but are no readable picture count as broken, just like a
                      // failed fetch.
                      self->broken_ = !self->logo_.loadFromData(bytes);
                      self->showLogo();
                  })
            .onFailed(this, [self] {
                if (!self)
                    return;
                self->broken_ = true;
                self->showLogo();
            });
    }
}

void LogoCard::showLogo()
{
    // The canvas is sized in device pixels: at a ratio of 2 it is 128 by 128, while the painting
    // below still uses coordinates from 0 to 64.
    const qreal dpr = preview_->devicePixelRatioF();
    QPixmap canvas(QSize(kPreviewSize, kPreviewSize) * dpr);
    canvas.setDevicePixelRatio(dpr);
    canvas.fill(AppTheme::color(ThemeRole::SurfaceContainerHigh));
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF square(0, 0, kPreviewSize, kPreviewSize);
    if (!logoUrl_.isEmpty() && !logo_.isNull()) {
        // Cropped to fill the square.
        const QSizeF scaled = QSizeF(logo_.size()).scaled(square.size(), Qt::KeepAspectRatioByExpanding);
        // A 200 by 100 logo scales to 128 by 64 and is drawn from x = -32, so 32 units are cut off
        // on the left and on the right.
        painter.drawPixmap(QRectF((kPreviewSize - scaled.width()) / 2, (kPreviewSize - scaled.height()) / 2,
                                  scaled.width(), scaled.height()),
                           logo_, QRectF(logo_.rect()));
        preview_->setAccessibleName(QStringLiteral("School logo"));
    } else {
        // With an address but no picture, broken_ tells a failed load from one still under way,
        // which shows the plain icon.
        const bool broken = !logoUrl_.isEmpty() && broken_;
        paintTintedIcon(painter, broken ? settings_icons::brokenPicture() : settings_icons::picture(),
                        square.adjusted(20, 20, -20, -20), AppTheme::color(ThemeRole::OnSurfaceVariant));
        preview_->setAccessibleName(broken ? QStringLiteral("The logo cannot be shown") : QStringLiteral("No logo"));
    }
    painter.end();
    preview_->setPixmap(canvas);
}

// Also refreshes the label, so after an upload it must run once logoUrl_ is set for "Upload Logo"
// to become "Change Logo".
void LogoCard::setUploading(bool uploading)
{
    uploading_ = uploading;
    button_->setLabel(logoUrl_.isEmpty() ? QStringLiteral("Upload Logo") : QStringLiteral("Change Logo"));
    button_->setBusy(uploading);
}

QFuture<void> LogoCard::pickAndUploadLogo()
{
    // A copy, so that a call to setServices() during an upload does not change the functions this
    // attempt uses.
    const SettingsLogoServices services = logoServices();
    if (!services.pickImage || !services.upload || !services.downloadUrl)
        return QtFuture::makeReadyFuture();
    // The upload and the school update finish even when the page closes; only
    // what touches the card is guarded.
    QPointer<LogoCard> self(this);
    // Continuations bound to the card would be dropped with it; the application object keeps them
    // running, on its own thread.
    QObject *ui = QCoreApplication::instance();
    const QString schoolId = schoolId_;
    // The upload outlives a closed card, not the store the service writes to.
    const QPointer<SchoolSettingsService> settings(&settings_);
    // The path depends on the school alone, so a new logo goes to the same object as the previous
    // one.
    const QString objectPath = QStringLiteral("schools/%1/logo").arg(schoolId);
    return services.pickImage()
        .then(ui,
              [self, services, objectPath, schoolId, settings, ui](const QString &file) -> QFuture<void> {
                  if (file.isEmpty())
                      return QtFuture::makeReadyFuture();
                  // Busy only from here, so a cancelled picker leaves the button untouched.
                  if (self)
                      self->setUploading(true);
                  // Each step receives just the result of the one before, so the address and the
                  // JPEG bytes travel to the preview step in shared storage.
                  auto url = std::make_shared<QString>();
                  auto stored = std::make_shared<QByteArray>();
                  return readPicture(file)
                      .then(ui,
                            [services, objectPath, stored](const QByteArray &jpeg) {
                                *stored = jpeg;
                                return services.upload(objectPath, jpeg, QStringLiteral("image/jpeg"));
                            })
                      .unwrap()
                      .then(ui, [services, objectPath] { return services.downloadUrl(objectPath); })
                      .unwrap()
                      .then(ui,
                            [schoolId, settings, url](const QString &address) {
                                *url = address;
                                if (!settings)
                                    return failedFuture<void>(Error(
                                        errc::Unavailable, QStringLiteral("The school's settings are not available.")));
                                return settings->updateSchool(schoolId, {{kLogoUrl, address}});
                            })
                      .unwrap()
                      .then(ui,
                            [self, url, stored] {
                                // The school already has the new address; only the preview is
                                // left, and it needs the card.
                                if (!self)
                                    return;
                                self->logoUrl_ = *url;
                                // What was stored is what the preview shows.
                                self->broken_ = !self->logo_.loadFromData(*stored);
                                self->showLogo();
                            })
                      .onFailed(ui,
                                [] {
                                    // A failed upload leaves the card as it was, without a message.
                                })
                      .then(ui, [self] {
                          // The handler above turns a failure into normal completion, so this step
                          // releases the button after success and failure alike.
                          if (self)
                              self->setUploading(false);
                      });
              })
        .unwrap()
        .onFailed(ui, [] {
            // The picker itself failed: nothing has changed.
        });
}

}  // namespace lorvane
