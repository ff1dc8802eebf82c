// Links only when clang has libFuzzer and the sanitizers at hand.
#include <stddef.h>
#include <stdint.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *, size_t) { return 0; }
