/*
 * Turns stored school and account values into the wording and colours that the operator's console
 * shows. Apart from two lists built once on first use nothing here keeps state, so the functions
 * can be called in any order. A stored value that is not recognised still gets a text or a colour
 * instead of an error.
 */
#include "lib/screens/superadmin/superadmin_texts.h"

#include "lib/theme/app_colors.h"

#include <QRegularExpression>
#include <QStringList>

namespace lorvane::superadmin {

QString initials(const QString &name, const QString &none)
{
    const QStringList words = name.trimmed().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    if (words.isEmpty())
        return none;
    QString out;
    // One word gives one initial and further words are ignored, so "accra girls school" becomes
    // "AG".
    for (int i = 0; i < std::min<qsizetype>(2, words.size()); ++i)
        out += words[i].left(1).toUpper();
    return out;
}

QString statusOf(const std::optional<QString> &stored)
{
    // Only a missing value becomes "active"; an empty stored text stays empty and so gets the grey
    // of an unknown status.
    return stored ? *stored : QStringLiteral("active");
}

QColor statusColor(const QString &status)
{
    if (status == QLatin1String("active"))
        return AppColors::green();
    if (status == QLatin1String("suspended"))
        return AppColors::chartRed();
    return AppColors::textSecondary();
}

QString orgKindLabel(const QString &type)
{
    if (type == QLatin1String("branch"))
        return QStringLiteral("Branch Network");
    if (type == QLatin1String("group"))
        return QStringLiteral("Campus Group");
    return type;
}

QColor orgKindColor(const QString &type)
{
    // An unknown kind gets navy, the same as a branch network, though its label is the stored
    // text.
    return type == QLatin1String("group") ? AppColors::brown() : AppColors::navy();
}

QString schoolCount(qint64 n)
{
    return QString::number(n) + (n == 1 ? QStringLiteral(" school") : QStringLiteral(" schools"));
}

QString avatarLetter(const std::optional<QString> &displayName, const QString &fallbackName, const QString &blank)
{
    const QString name = displayName && !displayName->isEmpty() ? *displayName : fallbackName;
    // Splitting on single spaces keeps empty parts, so a name that starts with a space has an
    // empty first word and gives `blank`.
    const QString first = name.split(u' ').value(0);
    return first.isEmpty() ? blank : first.left(1).toUpper();
}

const QStringList &schoolTypes()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    static const QStringList types{QStringLiteral("Basic School"), QStringLiteral("JHS"),
                                   QStringLiteral("Combined (Basic–JHS)"), QStringLiteral("International"),
                                   QStringLiteral("Technical/Vocational")};
    return types;
}

const QStringList &regions()
{
    static const QStringList names{
        QStringLiteral("Greater Accra"), QStringLiteral("Ashanti"),    QStringLiteral("Western"),
        QStringLiteral("Central"),       QStringLiteral("Eastern"),    QStringLiteral("Volta"),
        QStringLiteral("Northern"),      QStringLiteral("Upper East"), QStringLiteral("Upper West"),
        QStringLiteral("Bono"),          QStringLiteral("Bono East"),  QStringLiteral("Ahafo"),
        QStringLiteral("North East"),    QStringLiteral("Savannah"),   QStringLiteral("Oti"),
        QStringLiteral("Western North")};
    return names;
}

}  // namespace lorvane::superadmin
