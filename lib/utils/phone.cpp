#include "lib/utils/phone.h"

namespace lorvane {

QString normalizeGhanaPhone(const QString &typed)
{
    QString number;
    for (const QChar c : typed.trimmed()) {
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('+'))
            number.append(c);
    }
    if (number.startsWith(QLatin1Char('+')))
        return number;
    // "00" is the international call prefix: "00233..." is "+233...", not a local
    // number whose leading zero is dropped.
    if (number.startsWith(QLatin1String("00")))
        return QLatin1Char('+') + number.mid(2);
    if (number.startsWith(QLatin1String("233")))
        return QLatin1Char('+') + number;
    if (number.startsWith(QLatin1Char('0')))
        number.remove(0, 1);
    return QStringLiteral("+233") + number;
}

}  // namespace lorvane
