#pragma once

#include <QPointer>
#include <QWidget>

class QVBoxLayout;

namespace lorvane {

class TopBar;

// What a tab or page of the administrator's portal shows until its screen
// exists: its top bar and a plain note that the section is not available yet.
// A pushed page (`pushed`) has a back arrow that closes it.
class AdminTabPlaceholder : public QWidget {
    Q_OBJECT
public:
    AdminTabPlaceholder(const QString &title, const QString &description, bool pushed = false,
                        QWidget *parent = nullptr);

    QString title() const { return title_; }
    TopBar *topBar() const;

private:
    void rebuildTopBar();

    QString title_;
    bool pushed_;
    QVBoxLayout *layout_;
    QPointer<TopBar> topBar_;
    QString avatarText_;
};

}  // namespace lorvane
