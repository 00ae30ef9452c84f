#pragma once

#include <QString>

namespace lorvane {

// The name without leading honorifics ("Dr. Mrs Ama Mensah" -> "Ama Mensah");
// a name made only of titles comes back trimmed but otherwise unchanged.
QString stripTitle(const QString &name);

// "MENSAH, Ama Serwaa": the last name upper-cased, then the first and other names.
// "—" when both first and last name are empty. Nothing is trimmed.
QString fmtName(const QString &firstName, const QString &lastName, const QString &otherNames = QString());

}  // namespace lorvane
