#include "platform/CString.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <locale.h>

namespace {

// The C locale, made once and never freed. glibc hands out its built-in C
// locale here without allocating; should newlocale fail all the same, the
// scope below leaves the thread's locale as it is.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

// Puts this thread in the C locale while it lives, whatever the process's
// locale, so that numbers are written as they are read back everywhere.
class CLocaleScope {
  public:
    CLocaleScope() : m_previous(uselocale(CLocale())) {}
    ~CLocaleScope() { uselocale(m_previous); }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

  private:
    const locale_t m_previous;
};

std::size_t Clamp(int value, std::size_t upper) {
    if (value < 0) return 0;
    return static_cast<std::size_t>(value) < upper ? static_cast<std::size_t>(value) : upper;
}

}  // namespace

CString::CString(const char* text) : m_text(text ? text : "") {}

CString::CString(const char* text, int length)
    : m_text(text && length > 0 ? std::string(text, static_cast<std::size_t>(length))
                                : std::string()) {}

CString& CString::operator=(const char* text) {
    m_text.assign(text ? text : "");
    return *this;
}

// Bytes that do not fit the storage held cannot lie in it: they go to new
// storage built straight. Fewer bytes than held may: they move down first.
char* CString::GetBuffer(int minLength) {
    if (minLength > GetLength()) m_text.resize(static_cast<std::size_t>(minLength));
    return &m_text[0];
}

void CString::ReleaseBuffer(int newLength) {
    const std::size_t length =
        newLength < 0 ? std::strlen(m_text.c_str()) : static_cast<std::size_t>(newLength);
    if (length <= m_text.size()) m_text.resize(length);
}

void CString::SetString(const char* text, int length) {
    const std::size_t count = text && length > 0 ? static_cast<std::size_t>(length) : 0;
    if (count > m_text.capacity()) {
        m_text = std::string(text, count);
    } else if (count <= m_text.size()) {
        if (count != 0) std::memmove(&m_text[0], text, count);
        m_text.resize(count);
    } else {
        m_text.assign(text, count);
    }
}

CString CString::Left(int count) const {
    const std::size_t n = Clamp(count, m_text.size());
    return CString(m_text.data(), static_cast<int>(n));
}

CString CString::Right(int count) const {
    const std::size_t n = Clamp(count, m_text.size());
    return CString(m_text.data() + (m_text.size() - n), static_cast<int>(n));
}

CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
    const std::size_t start = Clamp(first, m_text.size());
    const std::size_t n = Clamp(count, m_text.size() - start);
    return CString(m_text.data() + start, static_cast<int>(n));
}

int CString::Find(char ch, int start) const {
    const std::size_t at = m_text.find(ch, Clamp(start, m_text.size()));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const char* sub, int start) const {
    const std::size_t from = Clamp(start, m_text.size());
    const std::size_t at = m_text.find(sub ? sub : "", from);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

void CString::Format(const char* format, ...) {
    const CLocaleScope cLocale;
    // The arguments may point into m_text: the text is formed apart first.
    char small[256];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (length < 0) {
        m_text.clear();
    } else if (static_cast<std::size_t>(length) < sizeof small) {
        m_text.assign(small, static_cast<std::size_t>(length));
    } else {
        std::string large(static_cast<std::size_t>(length), '\0');
        std::vsnprintf(&large[0], large.size() + 1, format, again);
        m_text.swap(large);
    }
    va_end(again);
}

CString& CString::operator+=(const CString& other) {
    m_text += other.m_text;
    return *this;
}

CString& CString::operator+=(const char* text) {
    if (text) m_text += text;
    return *this;
}

CString& CString::operator+=(char ch) {
    m_text += ch;
    return *this;
}

int CString::Compare(const char* other) const { return m_text.compare(other ? other : ""); }

CString operator+(const CString& a, const CString& b) {
    CString result(a);
    result += b;
    return result;
}

CString operator+(const CString& a, const char* b) {
    CString result(a);
    result += b;
    return result;
}

CString operator+(const char* a, const CString& b) {
    CString result(a);
    result += b;
    return result;
}

bool operator==(const CString& a, const CString& b) { return a.str() == b.str(); }
bool operator==(const CString& a, const char* b) { return a.str() == (b ? b : ""); }
bool operator==(const char* a, const CString& b) { return b == a; }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, const char* b) { return !(a == b); }
bool operator!=(const char* a, const CString& b) { return !(b == a); }
bool operator<(const CString& a, const CString& b) { return a.str() < b.str(); }
