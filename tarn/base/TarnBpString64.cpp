#include "tarn/base/TarnBpString.h"

#include <climits>

#include "tarn/base/TarnBpBase64.h"

CString TarnBpStringEncode64(const CString& text) {
    const std::string& bytes = text.str();
    // A CString holds at most INT_MAX bytes; a text whose encoding would not
    // fit encodes to "".
    if (bytes.size() > static_cast<std::size_t>(INT_MAX) / 4 * 3) return CString();
    const std::string encoded =
        tarnbase::Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return CString(encoded.data(), static_cast<int>(encoded.size()));
}

CString TarnBpStringDecode64(const CString& text) {
    bool whole = false;
    const std::string bytes = tarnbase::Base64Decode(text.GetString(), text.str().size(), whole);
    return CString(bytes.data(), static_cast<int>(bytes.size()));
}

int TarnBpStringTryDecode64(const CString& text, CString& out) {
    bool whole = false;
    const std::string bytes = tarnbase::Base64Decode(text.GetString(), text.str().size(), whole);
    if (!whole) return 0;
    out = CString(bytes.data(), static_cast<int>(bytes.size()));
    return 1;
}
