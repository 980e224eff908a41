#include "tarn/base/TarnBpString.h"

#include <cstddef>

namespace {

// Code page 932: lead bytes 0x81-0x9F and 0xE0-0xFC; a trail byte 0x40-0xFC,
// which includes 0x5C, the backslash of single-byte text.
bool IsLeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool IsTrailByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFC; }

}  // namespace

CString TarnBpDBCSLeft(const char* text, int maxBytes) {
    if (!text || maxBytes <= 0) return CString();
    const std::size_t limit = static_cast<std::size_t>(maxBytes);
    std::size_t end = 0;  // end of the last whole character that fits
    while (text[end] != '\0') {
        // A lead byte without a valid trail byte stands alone.
        const bool pair = IsLeadByte(static_cast<unsigned char>(text[end])) &&
                          IsTrailByte(static_cast<unsigned char>(text[end + 1]));
        const std::size_t width = pair ? 2 : 1;
        if (end + width > limit) break;
        end += width;
    }
    return CString(text, static_cast<int>(end));
}
