#pragma once

// What the fuzz targets and the corpus replay feed the readers: one input is
// read with tight limits; a lorvane::Error is an answer, anything else (a
// crash, a hang, a sanitizer report, a broken promise below) is a fault.

#include <cstddef>
#include <cstdint>

namespace lorvane::test {

void fuzzXlsx(const uint8_t *data, size_t size);
void fuzzCsv(const uint8_t *data, size_t size);

}  // namespace lorvane::test
