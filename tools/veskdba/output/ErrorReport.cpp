/*
 * Gathers the reports that library objects hold into one ToolError and prints such an error for
 * the user. The throwing helpers all go through Failure, which looks up the English explanation
 * while it builds each record, so PrintError only has to lay the records out.
 */
#include "output/ErrorReport.h"

#include <vector>

#include "input/TextCodec.h"
#include "output/LibraryMessages.h"

namespace veskdba {

ToolError Failure(const std::string& what, std::initializer_list<const CTarnBaseClass*> objects) {
    std::vector<ErrorRecord> records;
    for (const CTarnBaseClass* object : objects) {
        if (object == nullptr || !object->HasTarnErrorInfo()) continue;
        const std::string message = object->GetTarnErrorMessage();
        // The code may be null, and a std::string cannot be built from a null pointer.
        const std::string code =
            object->GetTarnErrorCode() != nullptr ? object->GetTarnErrorCode() : "";
        // The record keeps the message as UTF-8, but ExplainReport gets the unconverted code page
        // 932 bytes, because it compares them with the library's own constants.
        records.push_back({object->GetTarnErrorModule(), Cp932ToUtf8Lenient(message), code,
                           ExplainReport(message, code)});
    }
    if (records.empty()) {
        records.push_back({"", "(the library left no error record)", ""});
    }
    return ToolError(what, std::move(records));
}

void ThrowFailure(const std::string& what, std::initializer_list<const CTarnBaseClass*> objects) {
    throw Failure(what, objects);
}

void ThrowRowsetFailure(CVeskDBARowset1& rowset, const std::string& what) {
    ThrowFailure(what, {&rowset, rowset.GetTarnDBARowset()});
}

void PrintError(std::FILE* out, const ToolError& error) {
    std::fprintf(out, "veskdba: %s\n", error.what());
    std::string explained;
    for (const ErrorRecord& record : error.Records()) {
        // Two records explained alike, such as a rowset's and its wrapped rowset's, show the
        // sentence once, above the first.
        if (!record.explanation.empty() && record.explanation != explained) {
            std::fprintf(out, "  %s\n", record.explanation.c_str());
            explained = record.explanation;
        }
        std::fprintf(out, "  %s%s%s", record.module.c_str(), record.module.empty() ? "" : ": ",
                     record.message.c_str());
        if (!record.code.empty()) std::fprintf(out, " [%s]", record.code.c_str());
        std::fputc('\n', out);
    }
}

}  // namespace veskdba
