// Arbitrary text into the authenticated decryption, under the key the input
// names or none. Without a key nothing decrypts; with one, the input's own
// encryption decrypts back to it.
#include <cstddef>
#include <cstdint>

#include "FuzzKey.h"
#include "tarn/base/TarnBpString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzInput input = SplitFuzzInput(data, size);
    const CString text(reinterpret_cast<const char*>(input.rest),
                       static_cast<int>(input.restLength));
    CString plain;
    const int decoded = TarnBpStringDecodeEA(text, input.key, plain);
    if (input.key.IsEmpty()) {
        if (decoded != 0) __builtin_trap();
        return 0;
    }
    CString stored;
    CString back;
    if (TarnBpStringEncodeEA(text, input.key, stored) == 0) __builtin_trap();
    if (TarnBpStringDecodeEA(stored, input.key, back) == 0 || back != text) __builtin_trap();
    return 0;
}
