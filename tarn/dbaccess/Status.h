// The outcome of an operation inside TarnDBAccess: success, or the report that
// the failing object stores in its error record. Success costs one null
// pointer, so the hot paths return it freely.
#ifndef TARN_DBACCESS_STATUS_H_
#define TARN_DBACCESS_STATUS_H_

#include <memory>
#include <string>

namespace tarn::dbaccess {

class Status {
  public:
    Status() = default;
    Status(Status&&) noexcept = default;
    Status& operator=(Status&&) noexcept = default;

    // `sourcePath` is a __FILE__; the report keeps its name without directory
    // and extension. `message` is code page 932 text; a null `code` stays null.
    static Status Error(const char* sourcePath, long line, std::string message, const char* code);

    bool ok() const { return !m_report; }
    const char* file() const { return m_report->file.c_str(); }
    long line() const { return m_report->line; }
    const char* message() const { return m_report->message.c_str(); }
    const char* code() const { return m_report->hasCode ? m_report->code.c_str() : nullptr; }

  private:
    struct Report {
        std::string file;
        long line;
        std::string message;
        bool hasCode;
        std::string code;
    };
    std::unique_ptr<Report> m_report;
};

}  // namespace tarn::dbaccess

// A failure reported from the current source line.
#define TARN_DBA_ERROR(message, code) \
    ::tarn::dbaccess::Status::Error(__FILE__, __LINE__, (message), (code))

// Returns from the enclosing function when `expr` gives a failure.
#define TARN_DBA_RETURN_IF_ERROR(expr)             \
    do {                                           \
        ::tarn::dbaccess::Status status_ = (expr); \
        if (!status_.ok()) return status_;         \
    } while (0)

#endif  // TARN_DBACCESS_STATUS_H_
