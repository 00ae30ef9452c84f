#pragma once

#include <QIcon>
#include <QWidget>
#include <optional>

namespace lorvane {

// The centred "nothing here yet" view: an icon in a tinted navy circle, a title
// and an optional subtitle.
class EmptyStateWidget : public QWidget {
    Q_OBJECT
public:
    EmptyStateWidget(const QIcon &icon, const QString &title, std::optional<QString> subtitle = std::nullopt,
                     QWidget *parent = nullptr);

    QString title() const { return title_; }
    std::optional<QString> subtitle() const { return subtitle_; }

private:
    QString title_;
    std::optional<QString> subtitle_;
};

}  // namespace lorvane
