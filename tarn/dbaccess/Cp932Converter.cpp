#include "tarn/dbaccess/Cp932Converter.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace tarn::dbaccess {

namespace {

const iconv_t kClosed = reinterpret_cast<iconv_t>(-1);

// Bytes out per byte in, at most: a UTF-8 character never takes fewer bytes
// than its code page 932 form; one byte (half-width katakana) becomes three.
constexpr std::size_t kCp932Growth = 1;
constexpr std::size_t kUtf8Growth = 3;

// What the output buffer keeps after converting a longer text.
constexpr std::size_t kKeptBufferSize = 65536;

// ASCII is the same in both code pages (glibc's CP932 keeps 0x5C and 0x7E as
// backslash and tilde), so such text is its own conversion. Eight bytes are
// tested at a time, the last eight ending the text, as stored text is mostly
// ASCII and base64 text always.
bool IsAscii(const char* text, std::size_t length) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080u;
    constexpr std::size_t kWord = sizeof(std::uint64_t);
    const auto highBitsAt = [text](std::size_t at) {
        std::uint64_t word;
        std::memcpy(&word, text + at, kWord);
        return (word & kHighBits) != 0;
    };
    if (length < kWord) {
        for (std::size_t i = 0; i < length; ++i) {
            if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
        }
        return true;
    }
    for (std::size_t at = 0; at + kWord < length; at += kWord) {
        if (highBitsAt(at)) return false;
    }
    return !highBitsAt(length - kWord);
}

}  // namespace

Cp932Converter::Cp932Converter() : m_toCp932(kClosed), m_toUtf8(kClosed) {}

Cp932Converter::~Cp932Converter() {
    if (m_toCp932 != kClosed) iconv_close(m_toCp932);
    if (m_toUtf8 != kClosed) iconv_close(m_toUtf8);
}

bool Cp932Converter::Open() {
    if (m_toCp932 == kClosed) m_toCp932 = iconv_open("CP932", "UTF-8");
    if (m_toUtf8 == kClosed) m_toUtf8 = iconv_open("UTF-8", "CP932");
    return m_toCp932 != kClosed && m_toUtf8 != kClosed;
}

bool Cp932Converter::ToCp932(const char* utf8, std::size_t length, Converted& out) {
    return Convert(m_toCp932, utf8, length, kCp932Growth, out);
}

bool Cp932Converter::ToUtf8(const char* cp932, std::size_t length, Converted& out) {
    return Convert(m_toUtf8, cp932, length, kUtf8Growth, out);
}

bool Cp932Converter::ToCp932(const char* utf8, std::size_t length, std::string& out) {
    return Convert(m_toCp932, utf8, length, kCp932Growth, out);
}

bool Cp932Converter::ToUtf8(const char* cp932, std::size_t length, std::string& out) {
    return Convert(m_toUtf8, cp932, length, kUtf8Growth, out);
}

std::string Cp932Converter::ToCp932ForMessage(const char* utf8) {
    std::string out;
    const std::size_t length = std::strlen(utf8);
    if (ToCp932(utf8, length, out)) return out;
    out.clear();
    std::string one;
    for (std::size_t i = 0; i < length;) {
        std::size_t width = 1;
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead >= 0xF0) {
            width = 4;
        } else if (lead >= 0xE0) {
            width = 3;
        } else if (lead >= 0xC0) {
            width = 2;
        }
        if (i + width > length) width = length - i;
        out += ToCp932(utf8 + i, width, one) ? one : std::string("?");
        i += width;
    }
    return out;
}

bool Cp932Converter::Convert(iconv_t descriptor, const char* in, std::size_t length,
                             std::size_t maxGrowth, std::string& out) {
    Converted converted;
    if (!Convert(descriptor, in, length, maxGrowth, converted)) return false;
    out.assign(converted.data, converted.size);
    return true;
}

bool Cp932Converter::Convert(iconv_t descriptor, const char* in, std::size_t length,
                             std::size_t maxGrowth, Converted& out) {
    if (IsAscii(in, length)) {
        out = Converted{in, length};
        return true;
    }
    if (descriptor == kClosed) return false;
    const std::size_t room = length * maxGrowth;
    if (m_buffer.size() < room) {
        m_buffer.resize(room);
    } else if (m_buffer.size() > kKeptBufferSize && room <= kKeptBufferSize) {
        std::string(kKeptBufferSize, '\0').swap(m_buffer);  // a huge text does not stay
    }
    char* inPointer = const_cast<char*>(in);  // iconv does not write the input
    std::size_t inLeft = length;
    char* outPointer = &m_buffer[0];
    std::size_t outLeft = room;
    const std::size_t result = iconv(descriptor, &inPointer, &inLeft, &outPointer, &outLeft);
    if (result == static_cast<std::size_t>(-1)) {
        iconv(descriptor, nullptr, nullptr, nullptr, nullptr);
        return false;
    }
    out = Converted{m_buffer.data(), room - outLeft};
    return true;
}

}  // namespace tarn::dbaccess
