#pragma once

#include <QColor>
#include <QIcon>
#include <QList>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QVariantAnimation;

namespace lorvane {

// The frame of a page pushed over a portal (settings, profile, notifications,
// ...). On a window 900 logical pixels wide or wider it keeps a sidebar in the
// portal's style beside the page — "Back" and the role's main destinations,
// each of which closes the pushed page — labelled from 1200; on a narrower
// window the page is shown alone.
class NavShellPage : public QWidget {
    Q_OBJECT
public:
    struct Destination {
        QIcon icon;
        QString label;
    };

    explicit NavShellPage(QWidget *child, QWidget *parent = nullptr);

    QWidget *child() const { return child_; }
    bool sidebarShown() const;
    bool sidebarLabelled() const { return labelled_; }
    int sidebarWidth() const;
    QColor sidebarColor() const { return sidebarColor_; }
    // The entries of the sidebar as shown, "Back" first (empty when hidden).
    QStringList entryLabels() const;

    static QList<Destination> destinationsForRole(const QString &role);
    static QColor sidebarColorForRole(const QString &role);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void apply(bool force = false);
    void rebuildSidebar();
    void closePage();
    int windowWidth() const;

    QWidget *child_;
    QHBoxLayout *root_;
    QPointer<QWidget> sidebar_;
    QWidget *line_;
    QString role_;
    bool shown_ = false;
    bool labelled_ = false;
    bool built_ = false;
    QColor sidebarColor_;
    QVariantAnimation *colorAnimation_;
    QPointer<QWidget> watchedWindow_;
};

}  // namespace lorvane
