// A bytea value in the server's text form into its bytes.
#ifndef TARN_DBACCESS_POSTGRESQL_PGBYTEATEXT_H_
#define TARN_DBACCESS_POSTGRESQL_PGBYTEATEXT_H_

#include <cstddef>
#include <string>

namespace tarn::dbaccess {

// The digits of the hex form ("\x" and two digits a byte, which the server
// writes by default) that `text` holds after its "\x", or null for another
// form; `count` becomes their number.
const char* ByteaHexDigits(const char* text, std::size_t size, std::size_t& count);

// `count` bytes from twice as many hex digits of either case; false at a
// character that is none.
bool DecodeHexDigits(const char* digits, std::size_t count, char* bytes);

// The hex form decoded here, the escape form (bytea_output = escape) by
// libpq. False when the text is neither.
bool DecodeByteaText(const char* text, std::size_t size, std::string& bytes);

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGBYTEATEXT_H_
