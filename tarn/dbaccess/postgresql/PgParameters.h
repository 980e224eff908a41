// The parameters of one statement in libpq's arrays. Text values are
// NUL-terminated strings and binary ones counted bytes, both owned by the
// caller until the statement has run.
#ifndef TARN_DBACCESS_POSTGRESQL_PGPARAMETERS_H_
#define TARN_DBACCESS_POSTGRESQL_PGPARAMETERS_H_

#include <libpq-fe.h>

#include <string>
#include <vector>

namespace tarn::dbaccess {

// Type 0 lets the server take a text value as the type its place calls for,
// converting it exactly or failing.
constexpr Oid kUnknownType = 0;
constexpr Oid kByteaType = 17;

struct PgParameters {
    std::vector<Oid> types;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;

    int count() const { return static_cast<int>(values.size()); }
    // "$n" of the parameter added next.
    std::string NextPlaceholder() const { return "$" + std::to_string(values.size() + 1); }

    void AddText(const char* text, Oid type = kUnknownType) { Add(type, text, 0, 0); }
    void AddBinary(const std::string& bytes) {
        Add(kByteaType, bytes.data(), static_cast<int>(bytes.size()), 1);
    }
    // Bytes in the server's binary form of the type its place calls for.
    void AddBinary(const char* bytes, int length) { Add(kUnknownType, bytes, length, 1); }
    void AddNull() { Add(kUnknownType, nullptr, 0, 0); }
    void Reserve(std::size_t count) {
        types.reserve(count);
        values.reserve(count);
        lengths.reserve(count);
        formats.reserve(count);
    }

  private:
    void Add(Oid type, const char* value, int length, int format) {
        types.push_back(type);
        values.push_back(value);
        lengths.push_back(length);
        formats.push_back(format);
    }
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGPARAMETERS_H_
