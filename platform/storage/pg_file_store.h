#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace lorvane::storage {

struct StoredFile {
    QByteArray bytes;
    QString contentType;
};

// Uploaded files as rows of a PostgreSQL schema, shared by every server replica
// on it: one row per file (its type and size) and its bytes in chunk rows. A
// file is written, replaced or removed in one transaction, so a reader on any
// replica sees the old file or the new one, never a mix. Paths are only ever
// bound as values. Safe to use from several threads at once: each call takes
// a connection of its own from a small pool. Every failure throws
// lorvane::Error ("unavailable" when the database cannot be reached).
class PgFileStore {
public:
    // Bytes per chunk row: large enough that a logo is one row, small enough
    // that no single value strains the server's memory.
    static constexpr qsizetype kChunkBytes = 256 * 1024;

    // Connects and makes the schema's tables when they are missing.
    PgFileStore(const QString &connectionString, const QString &schema);
    ~PgFileStore();
    PgFileStore(const PgFileStore &) = delete;
    PgFileStore &operator=(const PgFileStore &) = delete;

    // Stores the file at `path`, replacing what was there.
    void put(const QString &path, const QByteArray &bytes, const QString &contentType);
    std::optional<StoredFile> get(const QString &path);
    bool exists(const QString &path);
    std::optional<QString> contentType(const QString &path);
    // Removes the file and its bytes; false when there was none.
    bool remove(const QString &path);

    // Moves the files of a storage folder (its "objects" and "types") into the
    // database in one transaction, then renames the folder to
    // "<folder>.moved" so that it is never read again. A path the database
    // already holds keeps the database's file. Replicas starting together on
    // one folder move it once. Answers how many files were moved.
    int moveInFolder(const QString &folder);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace lorvane::storage
