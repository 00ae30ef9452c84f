#pragma once

#include <QString>

namespace lorvane {

// A Ghanaian number as typed ("024 123 4567", "(024)-123-4567", "233241234567",
// "00233241234567") in international form ("+233241234567"). A number already
// beginning with "+" keeps its country code.
QString normalizeGhanaPhone(const QString &typed);

}  // namespace lorvane
