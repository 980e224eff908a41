#include "tarn/base/TarnBpString.h"

#include <climits>

#include "tarn/base/TarnBpBase64.h"
#include "tarn/base/TarnBpScratchBytes.h"

namespace {

// The bytes of a run of `text` into `out`, which may be `text` itself.
bool DecodeRun(const CString& text, const tarnbase::Base64Run& run, CString& out) {
    tarnbase::ScratchBytes bytes(run.textLength / 4 * 3, tarnbase::ScratchBytes::kPublic);
    if (!tarnbase::Base64DecodeRun(text.GetString(), run, bytes.data())) return false;
    out.SetString(bytes.chars(), static_cast<int>(run.byteLength));
    return true;
}

tarnbase::Base64Run RunOf(const CString& text) {
    return tarnbase::Base64WellFormedRun(text.GetString(), text.str().size());
}

}  // namespace

CString TarnBpStringEncode64(const CString& text) {
    const std::string& bytes = text.str();
    // A CString holds at most INT_MAX bytes; a text whose encoding would not
    // fit encodes to "".
    if (bytes.size() > static_cast<std::size_t>(INT_MAX) / 4 * 3) return CString();
    const std::size_t length = tarnbase::Base64TextLength(bytes.size());
    tarnbase::ScratchBytes encoded(length + 1, tarnbase::ScratchBytes::kPublic);
    tarnbase::Base64EncodeTo(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                             encoded.chars());
    return CString(encoded.chars(), static_cast<int>(length));
}

CString TarnBpStringDecode64(const CString& text) {
    CString bytes;
    DecodeRun(text, RunOf(text), bytes);
    return bytes;
}

int TarnBpStringTryDecode64(const CString& text, CString& out) {
    const tarnbase::Base64Run run = RunOf(text);
    if (run.textLength != text.str().size()) return 0;
    return DecodeRun(text, run, out) ? 1 : 0;
}
