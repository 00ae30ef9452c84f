#pragma once

#include <QWidget>
#include <functional>

class QLabel;

namespace lorvane {

class ToggleSwitch;

// The settings row that switches between the light and the dark theme through
// the theme store, which applies the mode at once and keeps it under `lv_theme`.
class ThemeToggleTile : public QWidget {
    Q_OBJECT
public:
    // `platformIsDark` tells whether the platform shows a dark theme, for the
    // system mode; empty: ThemeNotifier::applicationPaletteIsDark.
    explicit ThemeToggleTile(QWidget *parent = nullptr, std::function<bool()> platformIsDark = {});

    // Whether the tile shows the dark state (the mode is dark, or it is the
    // system's mode and the platform is dark).
    bool showsDark() const;
    QString title() const;
    QString caption() const;
    ToggleSwitch *toggleSwitch() const { return switch_; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void toggle();

    std::function<bool()> platformIsDark_;
    QLabel *icon_;
    QLabel *title_;
    QLabel *caption_;
    ToggleSwitch *switch_;
};

}  // namespace lorvane
