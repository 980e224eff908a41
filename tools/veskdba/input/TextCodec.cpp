#include "input/TextCodec.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "ToolError.h"

namespace veskdba {
namespace {

// One iconv conversion descriptor, closed on scope exit.
class Converter {
  public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        if (m_cd == reinterpret_cast<iconv_t>(-1)) {
            throw ToolError(std::string("iconv cannot convert from ") + from + " to " + to);
        }
    }
    ~Converter() { iconv_close(m_cd); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts all of `in`; on a byte sequence that does not convert returns
    // its offset, with the output up to there in `out`.
    std::optional<size_t> Convert(std::string_view in, std::string& out) {
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* inPtr = const_cast<char*>(in.data());
        size_t inLeft = in.size();
        char buffer[4096];
        while (inLeft > 0) {
            char* outPtr = buffer;
            size_t outLeft = sizeof buffer;
            const size_t result = iconv(m_cd, &inPtr, &inLeft, &outPtr, &outLeft);
            out.append(buffer, static_cast<size_t>(outPtr - buffer));
            if (result == static_cast<size_t>(-1) && errno != E2BIG) {
                return static_cast<size_t>(inPtr - in.data());
            }
        }
        return std::nullopt;
    }

  private:
    iconv_t m_cd;
};

// One descriptor a direction and thread, opened at its first use: opening
// one costs more than converting a value.
Converter& ToCp932() {
    thread_local Converter converter("CP932", "UTF-8");
    return converter;
}

Converter& ToUtf8() {
    thread_local Converter converter("UTF-8", "CP932");
    return converter;
}

std::string Strict(Converter& converter, std::string_view text, std::string_view what,
                   const char* problem) {
    std::string out;
    if (const auto offset = converter.Convert(text, out)) {
        throw ToolError(std::string(what) + " " + problem + " (at byte " + std::to_string(*offset) +
                        ")");
    }
    return out;
}

}  // namespace

std::string Utf8ToCp932(std::string_view utf8, std::string_view what) {
    return Strict(ToCp932(), utf8, what,
                  "holds a character that is not valid UTF-8 or has no code page 932 form");
}

std::string Cp932ToUtf8(std::string_view cp932, std::string_view what) {
    return Strict(ToUtf8(), cp932, what, "is not valid code page 932 text");
}

std::string Cp932ToUtf8Lenient(std::string_view cp932) {
    Converter& converter = ToUtf8();
    std::string out;
    while (const auto offset = converter.Convert(cp932, out)) {
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\x%02X",
                      static_cast<unsigned char>(cp932[*offset]));
        out += escaped;
        cp932.remove_prefix(*offset + 1);
    }
    return out;
}

}  // namespace veskdba
