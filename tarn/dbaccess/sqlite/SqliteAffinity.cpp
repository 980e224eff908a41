#include "tarn/dbaccess/sqlite/SqliteAffinity.h"

#include <sqlite3.h>

#include <cstring>

#include "tarn/dbaccess/NumericText.h"

namespace tarn::dbaccess {

namespace {

// A text stays as it is where it is no number to SQLite; otherwise it is
// bound as the number SQLite would make of it, provided that the number reads
// back as this very text.
bool NumericTextToBind(Affinity affinity, const CellValue& value, CellValue& bound) {
    CellValue number;
    switch (FateOfNumericText(value, affinity == Affinity::kReal, number)) {
        case NumericTextFate::kNotANumber:
            return true;
        case NumericTextFate::kReadsBackAsWritten:
            bound = number;
            return true;
        case NumericTextFate::kReadsBackChanged:
            break;
    }
    return false;
}

// SQLite turns a real into text of 15 significant digits; where those do not
// read back as the same double, the shortest text that does is bound instead.
void RealToBindAsText(double real, char (&buffer)[kRealTextSize], CellValue& bound) {
    sqlite3_snprintf(kRealTextSize, buffer, "%!.15g", real);
    CellValue sqliteText;
    sqliteText.kind = CellValue::kText;
    sqliteText.bytes = buffer;
    sqliteText.size = std::strlen(buffer);
    double readBack = 0.0;
    if (CellToDouble(sqliteText, readBack) && readBack == real) return;
    bound.kind = CellValue::kText;
    bound.bytes = buffer;
    bound.size = FormatReal(real, buffer);
}

}  // namespace

bool ValueToBind(Affinity affinity, const CellValue& value, char (&buffer)[kRealTextSize],
                 CellValue& bound) {
    bound = value;
    switch (affinity) {
        case Affinity::kBlob:
            return true;
        case Affinity::kText:
            if (value.kind == CellValue::kReal) RealToBindAsText(value.real, buffer, bound);
            return true;
        case Affinity::kNumeric:
        case Affinity::kInteger:
        case Affinity::kReal:
            break;
    }
    if (value.kind == CellValue::kText) return NumericTextToBind(affinity, value, bound);
    double real = 0.0;
    return value.kind != CellValue::kInteger || affinity != Affinity::kReal ||
           CellToDouble(value, real);
}

}  // namespace tarn::dbaccess
