/*
 * Hands one raw input to a reader under small limits and checks the table that comes back. Both
 * public functions pass their reader to run, which takes a thrown Error as a normal outcome; a
 * table that breaks a rule ends the process through abort.
 */
#include "fuzz_inputs.h"

#include "lib/utils/spreadsheet/spreadsheet_reader.h"
#include "platform/core/error.h"

#include <QByteArray>
#include <cstdlib>

namespace lorvane::test {

namespace {

spreadsheet::Limits tightLimits()
{
    spreadsheet::Limits limits;
    limits.maxFileBytes = 1 << 20;
    limits.maxArchiveEntries = 64;
    limits.maxPartBytes = 4 << 20;
    limits.maxTotalBytes = 8 << 20;
    limits.maxRows = 2000;
    limits.maxColumns = 256;
    limits.maxCells = 50'000;
    return limits;
}

// What every read table promises its callers.
void checkTable(const spreadsheet::Table &table, const spreadsheet::Limits &limits)
{
    if (table.rows.size() > limits.maxRows)
        std::abort();
    int last = 0;
    for (const spreadsheet::Row &row : table.rows) {
        // Row numbers may skip but not repeat or fall: 1 then 4 passes, 3 then 3 aborts. Starting
        // last at 0 also makes the first number at least 1.
        if (row.number <= last || row.cells.size() > limits.maxColumns)
            std::abort();
        last = row.number;
        bool any = false;
        for (const spreadsheet::Cell &cell : row.cells)
            any = any || !cell.text.trimmed().isEmpty();
        if (!any)
            std::abort();
    }
}

void run(spreadsheet::Table (*read)(const QByteArray &, const spreadsheet::Limits &), const uint8_t *data, size_t size)
{
    const spreadsheet::Limits limits = tightLimits();
    // fromRawData copies nothing, so bytes is valid only while the caller's data is.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    try {
        checkTable(read(bytes, limits), limits);
    } catch (const Error &) {
    }
}

}  // namespace

void fuzzXlsx(const uint8_t *data, size_t size)
{
    run(&spreadsheet::readXlsx, data, size);
}

void fuzzCsv(const uint8_t *data, size_t size)
{
    run(&spreadsheet::readCsv, data, size);
}

}  // namespace lorvane::test
