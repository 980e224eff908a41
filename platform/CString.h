// Narrow byte string of the Windows class library: code page 932 text that may
// hold any byte, NUL included.
#ifndef PLATFORM_CSTRING_H_
#define PLATFORM_CSTRING_H_

#include <cstddef>
#include <functional>
#include <string>

class CString {
  public:
    CString() = default;
    CString(const char* text);  // NOLINT: implicit, as in the class library; null gives ""
    CString(const char* text, int length);
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* text);
    // Replaces the content with `length` bytes, keeping the storage already
    // held; `text` may point into this string.
    void SetString(const char* text, int length);
    // The writable bytes of the content, at least `minLength` of them (the
    // content grows with NULs to that length); ReleaseBuffer then sets the
    // length, to the first NUL for -1.
    char* GetBuffer(int minLength);
    void ReleaseBuffer(int newLength = -1);

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    const char* GetString() const { return m_text.c_str(); }
    operator const char*() const { return m_text.c_str(); }  // NOLINT: implicit by design
    char GetAt(int index) const { return m_text[static_cast<std::size_t>(index)]; }

    // Substrings by byte position; out-of-range counts are clamped.
    CString Left(int count) const;
    CString Right(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    // Byte offset of the first match at or after `start`, or -1.
    int Find(char ch, int start = 0) const;
    int Find(const char* sub, int start = 0) const;

    // printf-style formatting in the C locale ("1.5", never "1,5"); replaces the
    // content. The arguments may point into this string.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));

    CString& operator+=(const CString& other);
    CString& operator+=(const char* text);
    CString& operator+=(char ch);

    int Compare(const char* other) const;  // byte order, like strcmp

    const std::string& str() const { return m_text; }

  private:
    std::string m_text;
};

CString operator+(const CString& a, const CString& b);
CString operator+(const CString& a, const char* b);
CString operator+(const char* a, const CString& b);

bool operator==(const CString& a, const CString& b);
bool operator==(const CString& a, const char* b);
bool operator==(const char* a, const CString& b);
bool operator!=(const CString& a, const CString& b);
bool operator!=(const CString& a, const char* b);
bool operator!=(const char* a, const CString& b);
bool operator<(const CString& a, const CString& b);

namespace std {
template <>
struct hash<CString> {
    size_t operator()(const CString& s) const noexcept { return hash<string>()(s.str()); }
};
}  // namespace std

#endif  // PLATFORM_CSTRING_H_
