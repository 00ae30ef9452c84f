#pragma once

#include "lib/screens/shared/announcement_view.h"
#include "lib/widgets/pressable.h"

#include <QFrame>

class QLabel;

namespace lorvane {

class ElidedLabel;

// One announcement on the notifications page; a tap opens it to the whole text
// and its pictures and closes it again.
class AnnouncementCard : public lorvane::PressableFrame {
    Q_OBJECT
public:
    explicit AnnouncementCard(AnnouncementView announcement, QWidget *parent = nullptr);

    const AnnouncementView &announcement() const { return announcement_; }
    bool isExpanded() const { return expanded_; }
    void setExpanded(bool expanded);
    // The thumbnails while expanded (none otherwise).
    QList<QWidget *> thumbnails() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void buildImages();

    AnnouncementView announcement_;
    bool expanded_ = false;
    QLabel *chevron_;
    ElidedLabel *collapsedBody_;
    QLabel *fullBody_;
    QLabel *readMore_;
    QWidget *images_ = nullptr;
};

}  // namespace lorvane
