#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace lorvane {

enum class ThemeMode { System, Light, Dark };

// Where the chosen theme mode is kept between runs (the local preferences).
// Either function may throw; a failed read leaves the system mode, a failed
// write keeps the new mode for this run only.
struct ThemePreferences {
    std::function<std::optional<QString>(const QString &key)> read;
    std::function<void(const QString &key, const QString &value)> write;
};

// `themeProvider`: the theme mode. Starts at the system's mode and takes the
// stored choice once it has been read in the background.
class ThemeNotifier : public QObject {
    Q_OBJECT
public:
    static inline const QString kPreferenceKey = QStringLiteral("lv_theme");  // text "dark" or "light"

    // `platformIsDark` tells whether the platform currently shows a dark theme.
    ThemeNotifier(ThemePreferences preferences, std::function<bool()> platformIsDark, QObject *parent = nullptr);

    ThemeMode mode() const { return mode_; }

    // Switches to the opposite of what is on screen (for the system mode: of the
    // platform's brightness) and stores the choice. A stored choice read after a
    // toggle no longer applies.
    void toggle();

    // Whether the platform's palette is dark; the default for `platformIsDark`.
    static bool applicationPaletteIsDark();

signals:
    void modeChanged(lorvane::ThemeMode mode);

private:
    void readStoredChoice();
    void setMode(ThemeMode mode);

    ThemePreferences preferences_;
    std::function<bool()> platformIsDark_;
    ThemeMode mode_ = ThemeMode::System;
    bool toggled_ = false;
};

}  // namespace lorvane
