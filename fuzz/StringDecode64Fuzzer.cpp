// Arbitrary text into the base64 decoder; the input's own base64 form decodes
// back to it.
#include <cstddef>
#include <cstdint>

#include "tarn/base/TarnBpString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CString text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    TarnBpStringDecode64(text);
    if (TarnBpStringDecode64(TarnBpStringEncode64(text)) != text) __builtin_trap();
    return 0;
}
