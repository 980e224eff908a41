#include "tarn/dbaccess/postgresql/PgBoundParameters.h"

#include "tarn/dbaccess/BoundParameters.h"
#include "tarn/dbaccess/ValueConversion.h"

namespace tarn::dbaccess {

namespace {

constexpr Oid kInt8Type = 20;
constexpr Oid kFloat8Type = 701;
constexpr Oid kNumericType = 1700;

}  // namespace

PgBoundParameters::PgBoundParameters(const BoundParameters& bound) : m_bound(bound) {
    // Reserved, so that the pointers to the texts stay where they are.
    m_numbers.reserve(bound.size());
    char number[kRealTextSize];
    for (std::size_t i = 0; i < bound.size(); ++i) {
        const BoundValue& value = bound[i];
        switch (value.kind) {
            case BoundValue::kInteger:
                m_numbers.emplace_back(number, FormatInteger(value.integer, number));
                m_parameters.AddText(m_numbers.back().c_str(), kInt8Type);
                break;
            case BoundValue::kReal:
                m_numbers.emplace_back(number, FormatReal(value.real, number));
                m_parameters.AddText(m_numbers.back().c_str(), kFloat8Type);
                break;
            case BoundValue::kDecimal:
                m_parameters.AddText(value.bytes.c_str(), kNumericType);
                break;
            case BoundValue::kText:
                m_parameters.AddText(value.bytes.c_str());
                break;
            case BoundValue::kBlob:
                m_parameters.AddBinary(value.bytes);
                break;
            case BoundValue::kNull:
            case BoundValue::kUnset:
                m_parameters.AddNull();
                break;
        }
    }
}

}  // namespace tarn::dbaccess
