/*
 * Keeps typed preferences in an INI file through QSettings. The file is settled at construction,
 * from the test location or else the data directory, so a later change of either does not move an
 * existing object. Setters and remove change the value and then call save, which prepares the
 * file's permissions before syncing. Readers look at the type of the stored value and give the
 * fallback when it does not fit.
 */
#include "platform/prefs/preferences.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSettings>
#include <QStandardPaths>

namespace lorvane::prefs {

namespace {

// Guards testLocation, which all threads of the process share.
QMutex testLocationMutex;
QString testLocation;

// The execute bit lets the owner enter the folder; files go without it.
constexpr QFileDevice::Permissions kPrefsOwnerFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kPrefsOwnerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The file is made 0600 before anything is written to it; the settings'
// later saves replace it with a copy that keeps its permissions.
void preparePrivateFile(const QString &file)
{
    const QFileInfo info(file);
    // Permissions are set only on a folder made here; one that exists is left as it is.
    if (!info.dir().exists()) {
        QDir().mkpath(info.absolutePath());
        QFile::setPermissions(info.absolutePath(), kPrefsOwnerFolder);
    }
    if (!info.exists()) {
        QFile created(file);
        if (created.open(QIODevice::WriteOnly))
            created.setPermissions(kPrefsOwnerFile);
    } else if (info.permissions() != kPrefsOwnerFile) {
        QFile::setPermissions(file, kPrefsOwnerFile);
    }
}

}  // namespace

void keepFolderPrivate(const QString &folder)
{
    QDir().mkpath(folder);
    // A failure is only logged, and the files are still gone through.
    if (!QFile::setPermissions(folder, kPrefsOwnerFolder))
        qWarning("The folder %s could not be made private to its user.", qPrintable(folder));
    // Hidden files must be asked for, or dot files would be left out. Subfolders are not entered.
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (files.hasNext()) {
        const QString file = files.next();
        // Setting permissions follows a link and would change its target, which may lie outside
        // this folder.
        if (QFileInfo(file).isSymLink())
            continue;
        if (QFileInfo(file).permissions() != kPrefsOwnerFile && !QFile::setPermissions(file, kPrefsOwnerFile))
            qWarning("The file %s could not be made private to its user.", qPrintable(file));
    }
}

Preferences::Preferences() : Preferences(defaultFile()) {}

Preferences::Preferences(const QString &file) : settings_(std::make_unique<QSettings>(file, QSettings::IniFormat)) {}

// Defined here because unique_ptr needs the complete QSettings to delete it, and the header only
// declares that class.
Preferences::~Preferences() = default;

void Preferences::setLocationForTests(const QString &file)
{
    QMutexLocker lock(&testLocationMutex);
    testLocation = file;
}

QString Preferences::defaultFile()
{
    {
        QMutexLocker lock(&testLocationMutex);
        if (!testLocation.isEmpty())
            return testLocation;
    }
    return dataDirectory() + QStringLiteral("/preferences.ini");
}

QString dataDirectory()
{
    const QString overridden = qEnvironmentVariable("LORVANE_DATA_DIR");
    if (!overridden.isEmpty())
        return overridden;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString Preferences::fileName() const
{
    return settings_->fileName();
}

bool Preferences::contains(const QString &key) const
{
    return settings_->contains(key);
}

QString Preferences::string(const QString &key, const QString &fallback) const
{
    const QVariant value = settings_->value(key);
    // A missing key gives an invalid value and so the fallback. So does a hand-edited line with an
    // unquoted comma, which QSettings reads as a list.
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

void Preferences::save()
{
    // This must come before sync(), which would otherwise create the file with default
    // permissions.
    preparePrivateFile(settings_->fileName());
    settings_->sync();
}

void Preferences::setString(const QString &key, const QString &value)
{
    settings_->setValue(key, value);
    save();
}

bool Preferences::boolean(const QString &key, bool fallback) const
{
    const QVariant value = settings_->value(key);
    // A value set by setBool is still a real bool in this object; read back from the file it is
    // text. Other spellings, such as "1" or "TRUE", give the fallback.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    // The INI file keeps booleans as the words "true" and "false".
    if (value.typeId() == QMetaType::QString) {
        if (value.toString() == QLatin1String("true"))
            return true;
        if (value.toString() == QLatin1String("false"))
            return false;
    }
    return fallback;
}

void Preferences::setBool(const QString &key, bool value)
{
    settings_->setValue(key, value);
    save();
}

void Preferences::remove(const QString &key)
{
    // QSettings also removes the keys below this one: removing "window" takes "window/size" with
    // it.
    settings_->remove(key);
    save();
}

}  // namespace lorvane::prefs
