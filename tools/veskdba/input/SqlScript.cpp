#include "input/SqlScript.h"

#include <algorithm>
#include <cctype>

namespace veskdba {
namespace {

bool IsWordCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return std::isalnum(byte) != 0 || c == '_' || c == '$' || byte >= 0x80;
}

std::string Upper(std::string word) {
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word;
}

// The tokens of SQL text with white space and comments passed over: words,
// quoted texts (strings, quoted names, dollar-quoted bodies) and single
// marks. A text left open runs to the end.
class SqlTokens {
  public:
    enum Kind { Word, Quoted, Mark, Done };

    explicit SqlTokens(const std::string& sql) : m_sql(sql) {}

    Kind Next() {
        m_begin = SkipSpaceAndComments(m_end);
        if (m_begin >= m_sql.size()) return Finish(Done, m_begin);
        const char c = m_sql[m_begin];
        if (c == '\'') return Finish(Quoted, QuotedEnd(m_begin, '\'', false));
        if (c == '"' || c == '`') return Finish(Quoted, QuotedEnd(m_begin, c, false));
        if (c == '[') return Finish(Quoted, Found(m_sql.find(']', m_begin), 1));
        if (c == '$' && DollarTagEnd(m_begin) != std::string::npos) {
            const size_t tagEnd = DollarTagEnd(m_begin);
            const std::string tag = m_sql.substr(m_begin, tagEnd - m_begin);
            return Finish(Quoted, Found(m_sql.find(tag, tagEnd), tag.size()));
        }
        if (!IsWordCharacter(c) || c == '$') return Finish(Mark, m_begin + 1);
        size_t end = m_begin;
        while (end < m_sql.size() && IsWordCharacter(m_sql[end])) ++end;
        // PostgreSQL's E'...' takes backslash escapes.
        if (end == m_begin + 1 && (c == 'E' || c == 'e') && end < m_sql.size() &&
            m_sql[end] == '\'') {
            return Finish(Quoted, QuotedEnd(end, '\'', true));
        }
        return Finish(Word, end);
    }

    size_t Begin() const { return m_begin; }
    size_t End() const { return m_end; }
    std::string Text() const { return m_sql.substr(m_begin, m_end - m_begin); }

  private:
    Kind Finish(Kind kind, size_t end) {
        m_end = end;
        return kind;
    }

    size_t Found(size_t position, size_t length) const {
        return position == std::string::npos ? m_sql.size() : position + length;
    }

    size_t SkipSpaceAndComments(size_t position) const {
        while (position < m_sql.size()) {
            if (std::isspace(static_cast<unsigned char>(m_sql[position])) != 0) {
                ++position;
            } else if (m_sql.compare(position, 2, "--") == 0) {
                position = Found(m_sql.find('\n', position), 1);
            } else if (m_sql.compare(position, 2, "/*") == 0) {
                position = Found(m_sql.find("*/", position + 2), 2);
            } else {
                break;
            }
        }
        return position;
    }

    // Past the text quoted by `quote` at `open`, a doubled quote inside it.
    size_t QuotedEnd(size_t open, char quote, bool backslashEscapes) const {
        for (size_t i = open + 1; i < m_sql.size(); ++i) {
            if (backslashEscapes && m_sql[i] == '\\') {
                ++i;
            } else if (m_sql[i] == quote) {
                if (i + 1 < m_sql.size() && m_sql[i + 1] == quote) {
                    ++i;
                } else {
                    return i + 1;
                }
            }
        }
        return m_sql.size();
    }

    // Past "$tag$" at `position` (the tag maybe empty, never begun by a
    // digit: "$1" is a parameter); npos where none begins there.
    size_t DollarTagEnd(size_t position) const {
        size_t i = position + 1;
        if (i < m_sql.size() && std::isdigit(static_cast<unsigned char>(m_sql[i])) != 0) {
            return std::string::npos;
        }
        while (i < m_sql.size() && m_sql[i] != '$' && IsWordCharacter(m_sql[i])) ++i;
        return i < m_sql.size() && m_sql[i] == '$' ? i + 1 : std::string::npos;
    }

    const std::string& m_sql;
    size_t m_begin = 0;
    size_t m_end = 0;
};

// Follows one statement's words: whether a semicolon ends it, which it does
// not inside the BEGIN ... END body of CREATE TRIGGER or of a function's
// BEGIN ATOMIC, where CASE ... END and BEGIN ... END nest.
class StatementState {
  public:
    void Word(const std::string& upper) {
        if (m_statement.keyword.empty() && !m_started) m_statement.keyword = upper;
        m_started = true;
        if (upper == "RETURNING") m_statement.returning = true;
        if (m_statement.keyword != "CREATE") return;
        if (upper == "TRIGGER" || upper == "FUNCTION" || upper == "PROCEDURE") m_hasBody = true;
        if (upper == "BEGIN" || (m_depth > 0 && upper == "CASE")) {
            if (m_hasBody) ++m_depth;
        } else if (upper == "END" && m_depth > 0) {
            --m_depth;
        }
    }
    void Other() { m_started = true; }
    bool Started() const { return m_started; }
    bool InBody() const { return m_depth > 0; }
    ScriptStatement& Statement() { return m_statement; }

  private:
    ScriptStatement m_statement;
    bool m_started = false;
    bool m_hasBody = false;
    int m_depth = 0;
};

}  // namespace

std::vector<ScriptStatement> SplitScript(const std::string& script) {
    std::vector<ScriptStatement> statements;
    SqlTokens tokens(script);
    StatementState state;
    size_t begin = 0;
    size_t end = 0;
    size_t line = 1;
    size_t counted = 0;  // the lines before it are in `line`
    const auto finish = [&] {
        if (state.Started()) {
            ScriptStatement& statement = state.Statement();
            statement.text = script.substr(begin, end - begin);
            line += std::count(script.begin() + counted, script.begin() + begin, '\n');
            counted = begin;
            statement.line = line;
            statements.push_back(std::move(statement));
        }
        state = StatementState();
    };
    for (SqlTokens::Kind kind; (kind = tokens.Next()) != SqlTokens::Done;) {
        if (kind == SqlTokens::Mark && script[tokens.Begin()] == ';' && !state.InBody()) {
            finish();
            continue;
        }
        if (!state.Started()) begin = tokens.Begin();
        end = tokens.End();
        if (kind == SqlTokens::Word) {
            state.Word(Upper(tokens.Text()));
        } else {
            state.Other();
        }
    }
    finish();
    return statements;
}

}  // namespace veskdba
