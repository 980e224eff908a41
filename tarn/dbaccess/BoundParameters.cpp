/*
 * Keeps bound values in a vector where placeholder n sits at n - 1, and checks before use that
 * they match a query's placeholders without gaps.
 */
#include "tarn/dbaccess/BoundParameters.h"

#include "tarn/dbaccess/Messages.h"

namespace tarn::dbaccess {

BoundValue* BoundParameters::Slot(unsigned long index) {
    if (index == 0 || index > kMaxIndex) return nullptr;
    // Slot(3) on an empty vector makes three entries, all unset; growth may move the values, so
    // pointers from earlier calls go stale.
    if (m_values.size() < index) m_values.resize(index);
    return &m_values[index - 1];
}

void BoundParameters::Forget(unsigned long index) {
    if (index == 0 || index > m_values.size()) return;
    // With 1 and 3 bound, forgetting 3 also drops the unset 2 and leaves a size of 1.
    m_values[index - 1].kind = BoundValue::kUnset;
    while (!m_values.empty() && m_values.back().kind == BoundValue::kUnset) m_values.pop_back();
}

Status BoundParameters::CheckFills(std::size_t placeholders) const {
    if (m_values.size() != placeholders) {
        return TARN_DBA_ERROR(message::kParameterCountMismatch, nullptr);
    }
    for (const BoundValue& value : m_values) {
        if (value.kind == BoundValue::kUnset) {
            return TARN_DBA_ERROR(message::kParameterNotBound, nullptr);
        }
    }
    return Status();
}

}  // namespace tarn::dbaccess
