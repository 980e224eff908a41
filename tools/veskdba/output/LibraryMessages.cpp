/*
 * Finds the English sentence for an error report by comparing the report's text with the message
 * constants of the two libraries. ExplainReport goes through the table first, then looks for signs
 * of an SQL syntax error, and otherwise returns an empty string. The comparison is made on bytes,
 * so the message has to come in the encoding of the constants, before any conversion to UTF-8.
 */
#include "output/LibraryMessages.h"

#include <VeskDBAccess/VeskDBAMessages.h>
#include <tarn/dbaccess/Messages.h>

#include <cstring>

namespace veskdba {
namespace {

// Shared by the reports that a command's user can do nothing about. As PrintError drops a repeated
// explanation, several of them in one error show this sentence once.
constexpr char kToolFault[] = "veskdba used the library wrongly; please report this as a bug.";

struct Explanation {
    const char* message;  // the report's text, or its beginning before a printf field or a reason
    // Printed above the report it explains, which is why the sentences can speak of a report
    // "below".
    const char* english;
};

namespace db = tarn::dbaccess::message;

// The first entry that matches wins, and an entry matches each report that begins with its fixed
// part. If one message's fixed part begins another's, the longer one therefore has to stand first,
// or it is never reached. A message that starts with a printf field has an empty fixed part and
// would match every report, so it cannot be listed here. A library message without an entry is
// shown with no explanation, unless it looks like a syntax error.
const Explanation kExplanations[] = {
    {kMsgNotInitialized, kToolFault},
    {kMsgAlreadyInitialized, kToolFault},
    {kMsgAlreadyConnected, kToolFault},
    {kMsgNullArgument, kToolFault},
    {kMsgSessionCreateFailed,
     "No session could be started on the database; see the database's report below."},
    {kMsgCommandCreateFailed, "No statement could be run; see the database's report below."},
    {kMsgRowsetCreateFailed,
     "The rows could not be opened: check the statement or the table's name against the "
     "database's report below."},
    {kMsgDecodeFailed,
     "A value could not be decrypted: it was written under another key, or it is damaged. Give "
     "the key it was written with ('veskdba audit' tells which key reads a table's values)."},
    {kMsgEncodedColumnNotSupported, "An encoded column does not take this operation."},
    {kMsgFileOpenFailed, "A file could not be opened: check its name and that you may read it."},
    {kMsgFileSizeFailed, "The size of a file could not be read: check the file."},
    {kMsgFileTooLarge, "A file over 4 GB cannot be stored."},
    {kMsgFileWriteFailed,
     "A file could not be written: check the free space and the folder's permissions."},
    {db::kUnknownProvider, "The provider is unknown: give --provider SQLite or PostgreSQL."},
    {db::kNotConnected, kToolFault},
    {db::kNullArgument, kToolFault},
    {db::kNotARowSource,
     "The statement returns no rows: 'veskdba query' takes a SELECT, 'veskdba sql' runs other "
     "statements."},
    {db::kNoSuchColumn, "There is no such column: check the column's name."},
    {db::kNoCurrentRow, "There is no row at the cursor; a fault of veskdba, please report it."},
    {db::kRowDeleted, "The row was deleted meanwhile; run the command again."},
    {db::kNotUpdatable,
     "These rows cannot be changed: they are read-only or not the rows of one table."},
    {db::kColumnNotUpdatable,
     "This column cannot be changed: it is an expression or a generated column."},
    {db::kNotConvertible, "A value does not convert exactly to the column's type."},
    {db::kTextNotConvertible,
     "A text holds a character that code page 932 lacks, or is not valid text: use characters "
     "of code page 932."},
    {db::kOutOfRange, "A value is out of range; a fault of veskdba, please report it."},
    {db::kInvalidDate, "A date is not valid."},
    {db::kStreamReadFailed, "A value could not be read from its stream; see the report below."},
    {db::kStreamTooShort,
     "A file or value held fewer bytes than its size told: it changed while it was read."},
    {db::kMultipleStatements,
     "Only one statement can run at a time here: 'veskdba sql' runs several in order."},
    {db::kTimedOut, "The statement ran out of time; nothing of it was kept."},
    {db::kRowNotFound,
     "The row is gone: another session deleted or changed it meanwhile; run the command again."},
    {db::kTransactionRolledBack,
     "The database rolled the transaction back after an error, and nothing of it was kept; run "
     "the command again."},
    {db::kReadBlocksWrite,
     "Another connection wrote to the database while this one was reading; run the command "
     "again."},
    {db::kCommitOutcomeUnknown,
     "The connection broke before the server answered COMMIT: check whether the change was kept "
     "before you run the command again."},
    {db::kValueTooLarge, "A value is larger than the database takes; the limit is below."},
    {db::kNoDataSource, "No database was named: give a DB file, or --connect."},
    {db::kNoRowKey,
     "The table has neither a primary key nor a unique key on NOT NULL columns, which a "
     "PostgreSQL table needs for its rows to be changed: add one."},
    {db::kNotSupported, "The backend does not offer this operation."},
    {db::kQueuedRowRefused,
     "The database refused a row sent with others in one COPY: the transaction was rolled back "
     "and nothing of it was kept."},
    {db::kBadDataSource,
     "The connection string cannot be read: give keyword=value pairs or a postgresql:// URI, "
     "as libpq takes them."},
};

// The part of a report that stays fixed: all of it, or what comes before a
// printf field.
size_t FixedLength(const char* message) {
    // For a constant like "cannot open %s" this gives 12, the length up to and including the
    // space. Searching for the single byte is sound in code page 932 too, since the second byte of
    // a double-byte character is 0x40 or above and so is never '%', which is 0x25.
    const char* field = std::strchr(message, '%');
    return field != nullptr ? static_cast<size_t>(field - message) : std::strlen(message);
}

bool IsSyntaxError(const std::string& message, const std::string& code) {
    // 42601 is PostgreSQL's SQLSTATE for a syntax error and holds whatever language the server
    // reports in. The text catches SQLite, whose message reads like: near "FORM": syntax error.
    return code == "42601" || message.find("syntax error") != std::string::npos;
}

}  // namespace

std::string ExplainReport(const std::string& message, const std::string& code) {
    for (const Explanation& explanation : kExplanations) {
        // Compares only the beginning, so whatever the library filled in or appended after the
        // fixed part does not matter. A report shorter than the fixed part compares unequal and
        // does not match.
        if (message.compare(0, FixedLength(explanation.message), explanation.message,
                            FixedLength(explanation.message)) == 0) {
            return explanation.english;
        }
    }
    // Comes after the table, so a library report that happens to quote the words "syntax error"
    // keeps its own explanation.
    if (IsSyntaxError(message, code)) {
        return "The SQL has a syntax error: correct it where the database's report points.";
    }
    // PrintError takes the empty string as no explanation and prints the report alone.
    return std::string();
}

}  // namespace veskdba
