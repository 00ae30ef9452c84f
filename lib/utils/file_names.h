#pragma once

#include <QString>

namespace lorvane {

// Makes outside text (a class name, a student's name) usable as part of a file
// name on every file system we write to: path separators, characters Windows
// rejects and control or invisible formatting characters become "_"; runs of
// dots shrink to one and a leading dot becomes "_" (no "..", no hidden files);
// trailing dots and blanks go (Windows drops them silently); a reserved device
// name ("CON", "nul.txt", "COM1") gets a leading "_"; the result is cut to
// `maxUtf8Bytes` bytes of UTF-8 without splitting a character. Never empty.
QString safeFileNamePart(const QString &text, int maxUtf8Bytes = 100);

}  // namespace lorvane
