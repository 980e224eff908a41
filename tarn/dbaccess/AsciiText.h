// Character classes and letter case of the C locale, ASCII alone, as SQLite
// folds names and keywords. The <cctype> and <strings.h> functions follow the
// process's locale instead: in a Turkish one 'i' upper-cases to a letter that
// is not 'I', and "bigint", "with" or a column "ROWID" would be missed.
#ifndef TARN_DBACCESS_ASCIITEXT_H_
#define TARN_DBACCESS_ASCIITEXT_H_

namespace tarn::dbaccess {

constexpr bool IsAsciiSpace(char ch) { return ch == ' ' || (ch >= '\t' && ch <= '\r'); }

constexpr bool IsAsciiDigit(char ch) { return ch >= '0' && ch <= '9'; }

constexpr bool IsAsciiLetter(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

constexpr char AsciiUpper(char ch) {
    return ch >= 'a' && ch <= 'z' ? static_cast<char>(ch - 'a' + 'A') : ch;
}

constexpr char AsciiLower(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// Equal but for the case of ASCII letters.
inline bool EqualsIgnoringAsciiCase(const char* a, const char* b) {
    while (*a && AsciiUpper(*a) == AsciiUpper(*b)) {
        ++a;
        ++b;
    }
    return *a == *b;
}

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_ASCIITEXT_H_
