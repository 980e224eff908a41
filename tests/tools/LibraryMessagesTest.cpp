/*
 * Runs ExplainReport over pairs of message and error code and compares the start of the English
 * sentence it returns. Messages of the libraries and syntax errors of either database get a
 * sentence; other database errors, already in English, get an empty string.
 */
#include "output/LibraryMessages.h"

#include <VeskDBAccess/VeskDBAMessages.h>
#include <gtest/gtest.h>
#include <tarn/dbaccess/Messages.h>

#include <cstdio>

namespace veskdba {
namespace {

TEST(LibraryMessagesTest, JapaneseReportsGetEnglishAndTheDatabasesOwnWordsNone) {
    char tooLarge[256];
    // This message is a printf format, so it is filled in first, as the text to recognize contains
    // the number.
    std::snprintf(tooLarge, sizeof tooLarge, tarn::dbaccess::message::kValueTooLarge, 1000000000);
    const struct {
        std::string message;
        std::string code;
        std::string english;  // the start of the sentence; empty for none
    } cases[] = {
        {kMsgDecodeFailed, kCodeDecodeFailed, "A value could not be decrypted"},
        {tarn::dbaccess::message::kNotARowSource, "", "The statement returns no rows"},
        // A printf field and a reason after the fixed text.
        {tooLarge, "SQLITE_TOOBIG", "A value is larger than the database takes"},
        {std::string(kMsgFileWriteFailed) + " (No space left on device)", "",
         "A file could not be written"},
        {tarn::dbaccess::message::kNoRowKey, "", "The table has neither a primary key"},
        {"near \"SELEC\": syntax error", "SQLITE_ERROR", "The SQL has a syntax error"},
        {"syntax error at or near \"SELEC\"", "42601", "The SQL has a syntax error"},
        {"no such table: t", "SQLITE_ERROR", ""},
        {"connection to server failed: Connection refused", "08001", ""},
    };
    for (const auto& c : cases) {
        const std::string english = ExplainReport(c.message, c.code);
        EXPECT_EQ(english.substr(0, c.english.size()), c.english) << english;
        // An empty expected start matches any sentence in the check above, so emptiness is
        // compared on its own.
        EXPECT_EQ(english.empty(), c.english.empty()) << english;
    }
}

}  // namespace
}  // namespace veskdba
