#include "platform/prefs/preferences.h"

#include <QMutex>
#include <QSettings>
#include <QStandardPaths>

namespace lorvane::prefs {

namespace {

QMutex testLocationMutex;
QString testLocation;

}  // namespace

Preferences::Preferences() : Preferences(defaultFile()) {}

Preferences::Preferences(const QString &file) : settings_(std::make_unique<QSettings>(file, QSettings::IniFormat)) {}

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
    return value.typeId() == QMetaType::QString ? value.toString() : fallback;
}

void Preferences::setString(const QString &key, const QString &value)
{
    settings_->setValue(key, value);
    settings_->sync();
}

bool Preferences::boolean(const QString &key, bool fallback) const
{
    const QVariant value = settings_->value(key);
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
    settings_->sync();
}

void Preferences::remove(const QString &key)
{
    settings_->remove(key);
    settings_->sync();
}

}  // namespace lorvane::prefs
