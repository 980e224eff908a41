// The values that a command binds to the placeholders of the query of its
// next rowsets, numbered from 1: typed, in the database's text encoding, and
// never part of the SQL text.
#ifndef TARN_DBACCESS_BOUNDPARAMETERS_H_
#define TARN_DBACCESS_BOUNDPARAMETERS_H_

#include <cstddef>
#include <string>
#include <vector>

#include "tarn/dbaccess/Status.h"

namespace tarn::dbaccess {

struct BoundValue {
    enum Kind : unsigned char { kUnset, kNull, kInteger, kReal, kText, kBlob, kDecimal };

    Kind kind = kUnset;
    long long integer = 0;
    double real = 0.0;
    std::string bytes;  // kText (UTF-8), kBlob, and kDecimal as its exact text ("12.50")
};

class BoundParameters {
  public:
    // The most placeholders a query of either backend may have.
    static constexpr unsigned long kMaxIndex = 32766;

    // The value of placeholder `index` (from 1) to fill in, its previous
    // value kept for the reuse of its bytes; null when out of range.
    BoundValue* Slot(unsigned long index);
    // Leaves placeholder `index` without a value.
    void Forget(unsigned long index);
    void Clear() { m_values.clear(); }

    bool empty() const { return m_values.empty(); }
    std::size_t size() const { return m_values.size(); }
    const BoundValue& operator[](std::size_t i) const { return m_values[i]; }
    // Success when the values fill exactly the `placeholders` of a query.
    Status CheckFills(std::size_t placeholders) const;

  private:
    std::vector<BoundValue> m_values;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_BOUNDPARAMETERS_H_
