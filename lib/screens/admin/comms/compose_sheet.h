#pragma once

#include <QByteArray>
#include <QDate>
#include <QFuture>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace lorvane {

class Chip;
class ToggleSwitch;
class BusyButton;
class CommunicationService;

// Where the compose sheet gets its pictures and keeps them. The program
// installs the file selection and object storage plug-ins; tests their own.
struct AnnouncementImageServices {
    // The chosen image files; an empty list when the person cancelled.
    std::function<QFuture<QStringList>()> pickImages;
    std::function<QFuture<void>(const QString &path, const QByteArray &bytes, const QString &contentType)> upload;
    std::function<QFuture<QString>(const QString &path)> downloadUrl;
};

// The administrator's sheet for a new announcement to chosen roles, with up
// to two pictures. The record is written once, after its pictures are stored
// under the id kept for it, so sending again after a failure never leaves a
// second announcement.
class ComposeSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxImages = 2;
    static constexpr qint64 kMaxImageBytes = 5 * 1024 * 1024;

    ComposeSheet(CommunicationService &communication, const QString &schoolId, const QString &authorName,
                 const QString &authorUid, QWidget *parent = nullptr);
    ~ComposeSheet() override;

    static void setImageServices(AnnouncementImageServices services);

    // announcement_images/{school}/{yyyy-MM}/{announcement}/img_{index}.{ext}; the
    // extension is the file name's last part in small letters, letters and
    // digits only.
    static QString imagePath(const QString &schoolId, const QDate &month, const QString &announcementId, int index,
                             const QString &fileName);

    // Asks for pictures and adds what fits; completes when done.
    QFuture<void> pickImages();
    // Adds the files that are small enough, up to the free places, and explains
    // what was left out.
    void addImages(const QStringList &files);
    void removeImage(int index);
    // Writes the announcement; completes when the attempt has ended.
    QFuture<void> send();

    QStringList images() const { return images_; }
    QStringList targetRoles() const { return roles_; }
    QString errorText() const;
    bool isSending() const { return sending_; }

    QLineEdit *titleInput() const { return title_; }
    QPlainTextEdit *messageInput() const { return message_; }
    QComboBox *categoryBox() const { return category_; }
    ToggleSwitch *pinSwitch() const { return pin_; }
    QList<Chip *> roleChips() const { return chips_; }
    QPushButton *addImagesButton() const;
    QPushButton *sendButton() const;

signals:
    // The announcement is stored; the sheet's frame closes it.
    void sent();

private:
    void setError(const QString &text);
    void setSending(bool sending);
    void rebuildImages();
    QFuture<QStringList> uploadFrom(int index, QStringList urls, const QString &announcementId, const QDate &month);

    CommunicationService &communication_;
    QString schoolId_;
    QString authorName_;
    QString authorUid_;
    QStringList roles_;
    QStringList images_;
    bool sending_ = false;
    // Kept from the first attempt on, so a retry writes the same record.
    std::optional<QString> announcementId_;

    QLineEdit *title_;
    QPlainTextEdit *message_;
    QComboBox *category_;
    ToggleSwitch *pin_;
    QList<Chip *> chips_;
    QWidget *strip_;
    QPushButton *addButton_;
    QLabel *error_;
    BusyButton *send_;
};

}  // namespace lorvane
