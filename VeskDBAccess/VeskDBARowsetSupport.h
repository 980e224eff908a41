// What the rowset's source files share: the file name of its reports, the
// step from a column's name to its number, and the holders of COM references
// and plain bytes. Not installed.
#ifndef VESKDBACCESS_VESKDBAROWSETSUPPORT_H_
#define VESKDBACCESS_VESKDBAROWSETSUPPORT_H_

#include <openssl/crypto.h>

#include <cstddef>
#include <memory>

#include "VeskDBAccess/VeskDBARowset.h"

namespace veskdba {

// Every report of the rowset names this file, whichever source made it.
inline constexpr char kRowsetSourceFile[] = "VeskDBARowset";

// Runs `operation` on the number of the column called `name`, exactly as
// spelled; 0 when the rowset cannot name the column (GetColumnNo reports).
template <class Operation>
int OnColumnNamed(CVeskDBARowset1& rowset, const char* name, Operation operation) {
    unsigned long column = 0;
    if (rowset.GetColumnNo(name, column) == 0) return 0;
    return operation(column);
}

// Gives up one COM reference when it goes out of scope.
struct ComRelease {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <class Interface>
using ComHolder = std::unique_ptr<Interface, ComRelease>;

// Wipes a buffer of plain bytes as it goes.
template <std::size_t N>
struct WipedBuffer {
    WipedBuffer() = default;
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;
    ~WipedBuffer() { OPENSSL_cleanse(bytes, N); }
    unsigned char bytes[N] = {};
};

}  // namespace veskdba

#endif  // VESKDBACCESS_VESKDBAROWSETSUPPORT_H_
