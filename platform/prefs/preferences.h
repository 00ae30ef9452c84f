#pragma once

#include <QString>

#include <memory>

class QSettings;

namespace lorvane::prefs {

// Keys the application keeps on this computer.
inline constexpr auto ThemeKey = "lv_theme";
inline constexpr auto AcceptedLegalKey = "accepted_legal_v1.0";

// The folder that holds everything of one installation (its stores, session
// and preferences): LORVANE_DATA_DIR when set, else the user's data folder
// for the application (on Linux ~/.local/share/<organisation>/<application>).
QString dataDirectory();

// Makes `folder` if need be and keeps it its user's alone: the folder 0700,
// the files directly in it 0600 (repairing what an earlier version, or a
// hand-made folder, left open). School records, a signed-in session and the
// server's address live there, whichever backend the program uses.
void keepFolderPrivate(const QString &folder);

// Small typed access to the preferences file "preferences.ini" in the data
// folder, so that a second data folder starts with preferences of its own
// (its legal terms not yet accepted). Writes are saved at once, to a file
// only its user may read (and a folder made private when it is made here).
class Preferences {
public:
    // The user's preferences file, or the test location when one is set.
    Preferences();
    // A preferences file at an explicit place (tests, tools).
    explicit Preferences(const QString &file);
    ~Preferences();
    Preferences(const Preferences &) = delete;
    Preferences &operator=(const Preferences &) = delete;

    // Redirects every default-constructed Preferences to `file`; an empty
    // string returns to the data folder. Tests only.
    static void setLocationForTests(const QString &file);
    // Where a default-constructed Preferences keeps its values.
    static QString defaultFile();

    QString fileName() const;
    bool contains(const QString &key) const;

    // A stored text, else `fallback`.
    QString string(const QString &key, const QString &fallback = {}) const;
    void setString(const QString &key, const QString &value);

    // Only a stored boolean counts; anything else gives `fallback`.
    bool boolean(const QString &key, bool fallback = false) const;
    void setBool(const QString &key, bool value);

    void remove(const QString &key);

private:
    void save();

    std::unique_ptr<QSettings> settings_;
};

}  // namespace lorvane::prefs
