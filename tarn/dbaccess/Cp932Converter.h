// Code page 932 <-> UTF-8 through iconv, one pair of descriptors reused for
// every call. A character without a counterpart fails the call; nothing is
// ever replaced. Used by one thread at a time, like the connection owning it.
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

    // Replace `out` with the converted text (its capacity is reused); false on
    // a character without counterpart or malformed input, `out` then unspecified.
    bool ToCp932(const char* utf8, std::size_t length, std::string& out);
    bool ToUtf8(const char* cp932, std::size_t length, std::string& out);

    // For messages only: what does not convert becomes '?'.
    std::string ToCp932ForMessage(const char* utf8);

  private:
    static bool Convert(iconv_t descriptor, const char* in, std::size_t length,
                        std::size_t maxGrowth, std::string& out);

    iconv_t m_toCp932;
    iconv_t m_toUtf8;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_CP932CONVERTER_H_
