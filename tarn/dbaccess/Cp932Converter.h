// Code page 932 <-> UTF-8 through iconv, one pair of descriptors and one
// output buffer reused for every call. A character without a counterpart
// fails the call; nothing is ever replaced. Used by one thread at a time, like
// the connection owning it.
#ifndef TARN_DBACCESS_CP932CONVERTER_H_
#define TARN_DBACCESS_CP932CONVERTER_H_

#include <iconv.h>

#include <cstddef>
#include <string>

namespace tarn::dbaccess {

class Cp932Converter {
  public:
    Cp932Converter();
    ~Cp932Converter();
    Cp932Converter(const Cp932Converter&) = delete;
    Cp932Converter& operator=(const Cp932Converter&) = delete;

    // False when the C library lacks either conversion.
    bool Open();

    // A view of converted text: the input itself when it is ASCII, else the
    // converter's buffer, valid until its next conversion.
    struct Converted {
        const char* data = nullptr;
        std::size_t size = 0;
    };

    // False on a character without counterpart or malformed input, `out`
    // then unspecified.
    bool ToCp932(const char* utf8, std::size_t length, Converted& out);
    bool ToUtf8(const char* cp932, std::size_t length, Converted& out);
    // The same into a string of the caller's.
    bool ToCp932(const char* utf8, std::size_t length, std::string& out);
    bool ToUtf8(const char* cp932, std::size_t length, std::string& out);

    // For messages only: what does not convert becomes '?'.
    std::string ToCp932ForMessage(const char* utf8);

  private:
    bool Convert(iconv_t descriptor, const char* in, std::size_t length, std::size_t maxGrowth,
                 Converted& out);
    bool Convert(iconv_t descriptor, const char* in, std::size_t length, std::size_t maxGrowth,
                 std::string& out);

    iconv_t m_toCp932;
    iconv_t m_toUtf8;
    std::string m_buffer;  // only grows, so that no call fills it first
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_CP932CONVERTER_H_
