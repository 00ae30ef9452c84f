#pragma once

#include <QColor>
#include <QIcon>
#include <QWidget>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace lorvane {

class ElidedLabel;

// A figure card of the dashboards: an icon in a tinted box, a label, the value
// (formatted by the caller), an optional caption and an optional progress bar.
// Painted in the theme's card colours; the accent is the caller's.
class KpiCard : public QWidget {
    Q_OBJECT
public:
    KpiCard(const QString &label, const QString &value, const QIcon &icon, const QColor &accent,
            std::optional<QString> caption = std::nullopt, std::optional<double> progress = std::nullopt,
            QWidget *parent = nullptr);

    QString label() const { return label_; }
    QString value() const { return value_; }
    std::optional<QString> caption() const { return caption_; }
    QColor accent() const { return accent_; }
    // The filled share of the bar (the progress clamped to 0..1); none when the
    // card has no bar.
    std::optional<double> progressFraction() const;
    bool hasProgressBar() const { return progress_.has_value(); }

    // Shows new figures in place, a caption or bar that comes or goes included.
    void setFigures(const QString &value, const std::optional<QString> &caption, std::optional<double> progress);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void showCaption();
    void showProgress();
    void takeOut(QWidget *part);

    QString label_;
    QString value_;
    std::optional<QString> caption_;
    std::optional<double> progress_;
    QColor accent_;
    QVBoxLayout *column_ = nullptr;
    QLabel *valueView_ = nullptr;
    ElidedLabel *captionView_ = nullptr;
    QWidget *track_ = nullptr;
};

}  // namespace lorvane
