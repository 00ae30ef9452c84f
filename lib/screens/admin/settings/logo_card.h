#pragma once

#include "lib/screens/shared/settings_kit.h"

#include <QByteArray>
#include <QFuture>
#include <QPixmap>
#include <functional>

class QLabel;

namespace lorvane {

class SchoolSettingsService;

// Where the logo card gets a picture and keeps it. The program installs the
// file selection and object storage plug-ins; tests install their own.
struct SettingsLogoServices {
    // The chosen image file, or an empty path when the person cancelled.
    std::function<QFuture<QString>()> pickImage;
    std::function<QFuture<void>(const QString &path, const QByteArray &bytes, const QString &contentType)> upload;
    std::function<QFuture<QString>(const QString &path)> downloadUrl;
};

// The School Logo card: a preview of the logo and the button that uploads a
// new one to schools/{id}/logo and records its address in the school.
class LogoCard : public settings::SectionCard {
    Q_OBJECT
public:
    LogoCard(SchoolSettingsService &settings, const QString &schoolId, const FirestoreDoc &school,
              QWidget *parent = nullptr);

    static void setServices(SettingsLogoServices services);

    // The picture re-encoded as JPEG at quality 85, so that what is stored is
    // what its content type says; an empty array when it is no picture.
    static QByteArray toJpeg(const QByteArray &picture);

    QString logoUrl() const { return logoUrl_; }
    bool isUploading() const { return uploading_; }
    settings::SaveButton *uploadButton() const { return button_; }
    // Completes when the attempt has ended.
    QFuture<void> pickAndUploadLogo();

private:
    void setUploading(bool uploading);
    void showLogo();

    SchoolSettingsService &settings_;
    QString schoolId_;
    QString logoUrl_;
    QPixmap logo_;
    bool broken_ = false;
    bool uploading_ = false;
    QLabel *preview_;
    settings::SaveButton *button_;
};

}  // namespace lorvane
