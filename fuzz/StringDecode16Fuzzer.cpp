// Arbitrary text into the hex decoder; the input's own hex form decodes back
// to it.
#include <cstddef>
#include <cstdint>

#include "tarn/base/TarnBpString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CString text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    TarnBpStringDecode16(text);
    if (TarnBpStringDecode16(TarnBpStringEncode16(text)) != text) __builtin_trap();
    return 0;
}
