// libFuzzer entry of one reader, chosen when the target is built.

#include "fuzz_inputs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
#if defined(LORVANE_FUZZ_KIND_xlsx)
    lorvane::test::fuzzXlsx(data, size);
#else
    lorvane::test::fuzzCsv(data, size);
#endif
    return 0;
}
