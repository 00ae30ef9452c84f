#pragma once

#include <QString>
#include <QStringList>

namespace lorvane {

// Makes outside text (a class name, a student's name) usable as part of a file
// name on every file system we write to: path separators, characters Windows
// rejects and control or invisible formatting characters become "_"; runs of
// dots shrink to one and a leading dot becomes "_" (no "..", no hidden files);
// trailing dots and blanks go (Windows drops them silently); a reserved device
// name ("CON", "nul.txt", "COM1") gets a leading "_"; the result is cut to
// `maxUtf8Bytes` bytes of UTF-8 without splitting a character. Never empty.
QString safeFileNamePart(const QString &text, int maxUtf8Bytes = 100);

// A document's file name made of what it is and whom it is for, so that
// saving a class's documents one after another never overwrites one:
// ("Report Card", {"Ama Mensah", "JHS 1", "Term 1", "2026/2027"}) ->
// "Report Card - Ama Mensah - JHS 1 - Term 1 - 2026_2027.pdf". Empty parts are
// left out; each part is made safe as safeFileNamePart does.
QString documentFileName(const QString &kind, const QStringList &parts, const QString &extension = QStringLiteral("pdf"));

}  // namespace lorvane
