#include "tarn/dbaccess/postgresql/PgByteaText.h"

#include <libpq-fe.h>

#include <array>

namespace tarn::dbaccess {

namespace {

constexpr signed char kNoDigit = -1;

constexpr std::array<signed char, 256> MakeDigitValues() {
    std::array<signed char, 256> values{};
    for (signed char& value : values) value = kNoDigit;
    for (int c = '0'; c <= '9'; ++c) values[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) values[c] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) values[c] = static_cast<signed char>(c - 'A' + 10);
    return values;
}

constexpr std::array<signed char, 256> kDigitValues = MakeDigitValues();

}  // namespace

const char* ByteaHexDigits(const char* text, std::size_t size, std::size_t& count) {
    count = 0;
    if (size < 2 || text[0] != '\\' || text[1] != 'x' || size % 2 != 0) return nullptr;
    count = size - 2;
    return text + 2;
}

bool DecodeHexDigits(const char* digits, std::size_t count, char* bytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(digits);
    for (std::size_t i = 0; i < count; ++i) {
        const int high = kDigitValues[in[2 * i]];
        const int low = kDigitValues[in[2 * i + 1]];
        if ((high | low) < 0) return false;
        bytes[i] = static_cast<char>(high << 4 | low);
    }
    return true;
}

bool DecodeByteaText(const char* text, std::size_t size, std::string& bytes) {
    std::size_t count = 0;
    if (const char* digits = ByteaHexDigits(text, size, count)) {
        bytes.resize(count / 2);
        return DecodeHexDigits(digits, count / 2, bytes.data());
    }
    std::size_t length = 0;
    unsigned char* decoded = PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &length);
    if (!decoded) return false;
    bytes.assign(reinterpret_cast<const char*>(decoded), length);
    PQfreemem(decoded);
    return true;
}

}  // namespace tarn::dbaccess
