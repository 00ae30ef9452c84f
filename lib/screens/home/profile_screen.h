#pragma once

#include "lib/models/user_profile.h"
#include "platform/cloud/listener_registration.h"

#include <QByteArray>
#include <QFuture>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace lorvane {

class TopBar;

// The page of "/profile": the signed-in user's own account, and a new photo
// for it. Shown inside NavShellPage.
class ProfileScreen : public QWidget {
    Q_OBJECT
public:
    // Where the page gets a picture and keeps it. The program installs the file
    // selection and object storage plug-ins; tests install their own.
    struct PhotoServices {
        // The chosen image file, or an empty path when the person cancelled.
        std::function<QFuture<QString>()> pickImage;
        std::function<QFuture<void>(const QString &path, const QByteArray &bytes, const QString &contentType)> upload;
        std::function<QFuture<QString>(const QString &path)> downloadUrl;
    };
    static void setPhotoServices(PhotoServices services);

    explicit ProfileScreen(QWidget *parent = nullptr);

    bool isUploading() const { return uploading_; }
    QString statusMessage() const { return status_; }
    TopBar *topBar() const { return topBar_; }
    QToolButton *cameraButton() const { return camera_; }

    // "AM" for "Ama Mensah"; "?" when nothing is left.
    static QString initials(const std::optional<QString> &displayName);
    // The role's label on the page ("User" for roles without their own).
    static QString roleLabel(const QString &role);

    // Asks for an image and makes it the photo of the account `uid`;
    // completes when the attempt has ended.
    QFuture<void> pickAndUploadPhoto(const QString &uid);

private:
    void rebuild();
    void updateAvatar();
    void setUploading(bool uploading);
    void setStatus(const QString &message);
    void followPhoto(const QString &url);
    // Reads the staff or student number of the account shown, once per account.
    void followStaffOrStudentId();

    QVBoxLayout *layout_;
    TopBar *topBar_ = nullptr;
    QWidget *content_ = nullptr;
    QLabel *avatar_ = nullptr;
    QToolButton *camera_ = nullptr;
    QLabel *statusLabel_ = nullptr;
    std::optional<UserProfile> profile_;
    bool uploading_ = false;
    QString status_;
    QString photoUrl_;
    QPixmap photo_;
    QString idKey_;
    QString idText_ = QStringLiteral("—");
    QPointer<QLabel> idValue_;
    cloud::ListenerRegistration idReg_;
};

}  // namespace lorvane
