/*
 * Maps an SQL type name to a column's type code, size and scale. ApplyDeclaredType cuts the name
 * at its parenthesis, looks it up among the usual names and falls back on SQLite's affinity rules,
 * then lets the numbers in parentheses refine the size or the scale. The lookup works on a
 * normalized copy, while AffinityOf reads the name as written, arguments included. Nothing is kept
 * between calls; the only shared data is the constant table.
 */
#include "tarn/dbaccess/DeclaredType.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tarn/dbaccess/AsciiText.h"

namespace tarn::dbaccess {

namespace {

// `name` has to be in the form that NormalizedBaseName produces, upper case with single spaces, as
// TypeOfName compares for exact equality.
struct KnownType {
    const char* name;
    TypeCode type;
};

// The usual SQL names, each with its code whatever SQLite's affinity of it:
// BINARY, BYTEA and the date-time names have numeric affinity.
constexpr KnownType kKnownTypes[] = {
    {"CHAR", kTypeCharacter},
    {"CHARACTER", kTypeCharacter},
    {"VARCHAR", kTypeCharacter},
    {"CHARACTER VARYING", kTypeCharacter},
    {"VARYING CHARACTER", kTypeCharacter},
    {"NCHAR", kTypeCharacter},
    {"NATIVE CHARACTER", kTypeCharacter},
    {"NATIONAL CHARACTER", kTypeCharacter},
    {"NVARCHAR", kTypeCharacter},
    {"NATIONAL VARCHAR", kTypeCharacter},
    {"TEXT", kTypeCharacter},
    {"NTEXT", kTypeCharacter},
    {"CLOB", kTypeCharacter},
    {"BLOB", kTypeBinary},
    {"BINARY", kTypeBinary},
    {"VARBINARY", kTypeBinary},
    {"BINARY VARYING", kTypeBinary},
    {"BYTEA", kTypeBinary},
    {"IMAGE", kTypeBinary},
    {"TINYINT", kTypeTinyInt},
    {"SMALLINT", kTypeSmallInt},
    {"INT2", kTypeSmallInt},
    {"INT", kTypeInteger},
    {"INTEGER", kTypeInteger},
    {"MEDIUMINT", kTypeInteger},
    {"INT4", kTypeInteger},
    {"BIGINT", kTypeBigInt},
    {"INT8", kTypeBigInt},
    {"UNSIGNED BIG INT", kTypeBigInt},
    {"REAL", kTypeDouble},
    {"FLOAT", kTypeDouble},
    {"FLOAT4", kTypeDouble},
    {"FLOAT8", kTypeDouble},
    {"DOUBLE", kTypeDouble},
    {"DOUBLE PRECISION", kTypeDouble},
    {"NUMERIC", kTypeNumeric},
    {"DECIMAL", kTypeNumeric},
    {"DEC", kTypeNumeric},
    {"NUMBER", kTypeNumeric},
    {"DATE", kTypeDateTime},
    {"TIME", kTypeDateTime},
    {"DATETIME", kTypeDateTime},
    {"TIMESTAMP", kTypeDateTime},
    {"BOOLEAN", kTypeBoolean},
    {"BOOL", kTypeBoolean},
};

// Upper case, single spaces, no spaces at either end; stops at '('.
std::string NormalizedBaseName(const char* typeName, const char** arguments) {
    std::string name;
    // A space is added only after a non-space character, which drops leading spaces and collapses
    // runs: " double  precision (8)" gives "DOUBLE PRECISION". `*arguments` then points into
    // `typeName` itself, at "8)", and is null without a parenthesis.
    const char* p = typeName;
    for (; *p && *p != '('; ++p) {
        if (IsAsciiSpace(*p)) {
            if (!name.empty() && name.back() != ' ') name += ' ';
        } else {
            name += AsciiUpper(*p);
        }
    }
    // The loop leaves at most one space at the end, so one pop_back is enough. Without it "NUMERIC
    // (12,2)" would be looked up as "NUMERIC " and miss the table.
    if (!name.empty() && name.back() == ' ') name.pop_back();
    *arguments = *p == '(' ? p + 1 : nullptr;
    return name;
}

// Four bytes as SQLite's affinity rules look at them: the last one lowest.
constexpr std::uint32_t Word(char a, char b, char c, char d) {
    return static_cast<std::uint32_t>(a) << 24 | static_cast<std::uint32_t>(b) << 16 |
           static_cast<std::uint32_t>(c) << 8 | static_cast<std::uint32_t>(d);
}

// A name that the table does not know: the type of its affinity.
TypeCode TypeOfAffinity(Affinity affinity, const std::string& name) {
    switch (affinity) {
        case Affinity::kInteger:
            return kTypeInteger;
        case Affinity::kText:
            return kTypeCharacter;
        case Affinity::kBlob:
            return kTypeBinary;
        case Affinity::kReal:
            return kTypeDouble;
        case Affinity::kNumeric:
            break;
    }
    // Only numeric affinity gets here. This catches longer forms such as "TIMESTAMP WITH TIME
    // ZONE"; the space in "TIME " keeps names that merely begin with those letters numeric.
    if (name.rfind("TIMESTAMP", 0) == 0 || name.rfind("TIME ", 0) == 0) return kTypeDateTime;
    return kTypeNumeric;
}

TypeCode TypeOfName(const std::string& name, const char* typeName) {
    // The table goes first because affinity is coarser: by affinity alone "BIGINT" would become
    // kTypeInteger, as it contains "INT".
    for (const KnownType& known : kKnownTypes) {
        if (name == known.name) return known.type;
    }
    return TypeOfAffinity(AffinityOf(typeName), name);
}

// Up to two unsigned numbers "(a)" or "(a, b)"; false when malformed.
bool ParseArguments(const char* text, long values[2], int& count) {
    // `text` starts just after the parenthesis. Success needs a closing one after the first or
    // second number; what follows it is not looked at. On failure `count` may already be 1 or 2,
    // so the caller has to reset it.
    count = 0;
    while (count < 2) {
        while (IsAsciiSpace(*text)) ++text;
        // strtol alone would accept a sign; this test rejects "-5" as well as words such as "max".
        if (!IsAsciiDigit(*text)) return false;
        char* end = nullptr;
        values[count++] = std::strtol(text, &end, 10);
        text = end;
        while (IsAsciiSpace(*text)) ++text;
        if (*text == ')') return true;
        if (*text != ',') return false;
        ++text;
    }
    // Reached when a comma follows the second number, as in "(1,2,3)".
    return false;
}

}  // namespace

// Like SQLite, it slides over the name: "INT" anywhere wins at once; "CHAR",
// "CLOB" or "TEXT" beat "BLOB", which beats "REAL", "FLOA" and "DOUB".
Affinity AffinityOf(const char* typeName) {
    if (!typeName || !*typeName) return Affinity::kBlob;
    Affinity affinity = Affinity::kNumeric;
    // A sliding window over the last four bytes, lower-cased. The mask below drops the oldest
    // byte, so that "int" matches whatever stands before it.
    std::uint32_t last = 0;
    for (const char* p = typeName; *p; ++p) {
        last = last << 8 | static_cast<unsigned char>(AsciiLower(*p));
        // Returning at once lets a late "INT" override earlier finds: "FLOATING POINT" is first
        // kReal through "FLOA", then kInteger through "POINT".
        if ((last & 0xFFFFFF) == Word(0, 'i', 'n', 't')) return Affinity::kInteger;
        if (last == Word('c', 'h', 'a', 'r') || last == Word('c', 'l', 'o', 'b') ||
            last == Word('t', 'e', 'x', 't')) {
            affinity = Affinity::kText;
        } else if (last == Word('b', 'l', 'o', 'b') &&
                   (affinity == Affinity::kNumeric || affinity == Affinity::kReal)) {
            // Blob may replace numeric or real but not text, so the order of the words in the name
            // does not matter.
            affinity = Affinity::kBlob;
        } else if ((last == Word('r', 'e', 'a', 'l') || last == Word('f', 'l', 'o', 'a') ||
                    last == Word('d', 'o', 'u', 'b')) &&
                   affinity == Affinity::kNumeric) {
            affinity = Affinity::kReal;
        }
    }
    return affinity;
}

unsigned long FixedSizeOf(TypeCode type) {
    switch (type) {
        case kTypeTinyInt:
            return 1;
        case kTypeSmallInt:
        case kTypeBoolean:
            return 2;
        case kTypeInteger:
            return 4;
        case kTypeBigInt:
        case kTypeDouble:
            return 8;
        case kTypeDateTime:
            return 16;  // DBTIMESTAMP
        case kTypeNumeric:
            return 19;  // DB_NUMERIC
        case kTypeBinary:
        case kTypeCharacter:
        case kTypeOther:
            break;
    }
    return kUnlimitedSize;
}

bool ApplyDeclaredType(const char* typeName, ColumnInfo& column) {
    if (!typeName) return false;
    const char* arguments = nullptr;
    const std::string name = NormalizedBaseName(typeName, &arguments);
    // Both early returns come before the first write to `column`, which keeps it unchanged on
    // failure. A name that starts with '(' also ends here.
    if (name.empty()) return false;
    long values[2] = {0, 0};
    int count = 0;
    // Malformed arguments count as none: "VARCHAR(max)" becomes a character column of
    // kUnlimitedSize.
    if (arguments && !ParseArguments(arguments, values, count)) count = 0;

    column.type = TypeOfName(name, typeName);
    column.size = FixedSizeOf(column.type);
    column.scale = kNoScale;
    // "VARCHAR(100)" gets size 100. Zero and lengths from kUnlimitedSize up keep the unlimited
    // size, which includes numbers that strtol clamps to the largest long.
    if ((column.type == kTypeCharacter || column.type == kTypeBinary) && count >= 1 &&
        values[0] > 0 && static_cast<unsigned long>(values[0]) < kUnlimitedSize) {
        column.size = static_cast<unsigned long>(values[0]);
    }
    // A scale beyond what an __int64 holds reads as the value's own scale.
    if (column.type == kTypeNumeric && count >= 1) {
        // "NUMERIC(12,2)" has scale 2 and "NUMERIC(12)" scale 0, while "NUMERIC" alone keeps
        // kNoScale. The scale cannot be negative, as ParseArguments takes no signs.
        const long scale = count == 2 ? values[1] : 0;
        column.scale = scale <= 18 ? static_cast<int>(scale) : kNoScale;
    }
    return true;
}

}  // namespace tarn::dbaccess
