/*
 * Builds the objects the tests work on and hands them back as Ref, which releases them at the end
 * of its scope. The calls chain: a data source is created and opened, a session comes from it, and
 * commands and rowsets come from the session. A failing call is recorded as a non-fatal test
 * failure and the function still returns, so a caller may get a null Ref. The fixture runs the
 * chain in SetUp and undoes it backwards in TearDown.
 */
#include "DbaTestSupport.h"

#include <iconv.h>
#include <sys/resource.h>

#include <vector>

namespace dbatest {

std::string Cp932(const std::string& utf8) {
    iconv_t descriptor = iconv_open("CP932", "UTF-8");
    EXPECT_NE(descriptor, reinterpret_cast<iconv_t>(-1));
    // Code page 932 takes no more bytes than UTF-8 for the same text: ASCII stays at one byte and
    // a three-byte kanji becomes two. The extra byte keeps the buffer from being empty for empty
    // text.
    std::vector<char> out(utf8.size() + 1);
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    char* outPointer = out.data();
    std::size_t outLeft = out.size();
    const std::size_t result = iconv(descriptor, &in, &inLeft, &outPointer, &outLeft);
    iconv_close(descriptor);
    EXPECT_NE(result, static_cast<std::size_t>(-1)) << "no code page 932 form: " << utf8;
    return std::string(out.data(), out.size() - outLeft);
}

std::string JoinedQuery(const std::string& expression, const std::string& from,
                        const std::string& orderBy) {
    if (testsupport::CurrentBackend() == testsupport::Backend::kPostgreSQL) {
        // string_agg takes its order inside the call and joins text, hence the cast; an integer id
        // would not be accepted.
        return "SELECT string_agg((" + expression + ")::text, ',' ORDER BY " + orderBy + ") FROM " +
               from;
    }
    // SQLite joins in the order the rows come.
    return "SELECT group_concat(" + expression + ") FROM (SELECT * FROM " + from + " ORDER BY " +
           orderBy + ")";
}

std::string Report(const CTarnBaseClass& object) {
    const char* code = object.GetTarnErrorCode();
    return std::string(object.GetTarnErrorModule()) + " " + object.GetTarnErrorFile() + ":" +
           std::to_string(object.GetTarnErrorLine()) + " [" + (code ? code : "null") + "] " +
           object.GetTarnErrorMessage();
}

Ref<CTarnDBADataSource> NewDataSource() {
    CTarnBaseClass* created = nullptr;
    EXPECT_TRUE(TarnDBACreateInstance(CIDDBA_DATASOURCE, &created));
    return Ref<CTarnDBADataSource>(static_cast<CTarnDBADataSource*>(created));
}

Ref<CTarnDBADataSource> OpenDataSource(const char* provider, const std::string& dataSource) {
    Ref<CTarnDBADataSource> source = NewDataSource();
    EXPECT_TRUE(source->Open(provider, dataSource.c_str(), "", "")) << Report(*source);
    return source;
}

Ref<CTarnDBASession> CreateSession(CTarnDBADataSource& dataSource) {
    CTarnDBASession* session = nullptr;
    EXPECT_TRUE(dataSource.CreateSession(&session)) << Report(dataSource);
    return Ref<CTarnDBASession>(session);
}

Ref<CTarnDBACommand> CreateCommand(CTarnDBASession& session) {
    CTarnDBACommand* command = nullptr;
    EXPECT_TRUE(session.CreateCommand(&command)) << Report(session);
    return Ref<CTarnDBACommand>(command);
}

// A read shorter than chunk marks the end, so 10 bytes in chunks of 4 come as 4, 4 and 2, and 8
// bytes need a third read that gives 0. After a mismatch the comparing stops but the counting goes
// on.
unsigned long ReadPattern(ISequentialStream& stream, std::size_t chunk, bool& matches) {
    std::vector<unsigned char> buffer(chunk);
    unsigned long total = 0;
    matches = true;
    for (;;) {
        ULONG got = 0;
        const HRESULT hr = stream.Read(buffer.data(), static_cast<ULONG>(chunk), &got);
        EXPECT_TRUE(SUCCEEDED(hr));
        for (ULONG i = 0; i < got && matches; ++i) matches = buffer[i] == PatternByte(total + i);
        total += got;
        if (got < chunk || FAILED(hr)) return total;
    }
}

long PeakResidentKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void DbaTest::SetUp() {
    m_dataSource = OpenDataSource(m_database.Provider(), m_database.DataSource());
    m_session = CreateSession(*m_dataSource);
    m_command = CreateCommand(*m_session);
    ASSERT_TRUE(m_command);
}

void DbaTest::TearDown() {
    // Reverse order of creation, so no reference held here outlives the one it was made from; the
    // database itself goes later, with the fixture.
    m_command.reset();
    m_session.reset();
    m_dataSource.reset();
}

void DbaTest::Exec(const std::string& sql) {
    EXPECT_TRUE(m_command->Execute(sql.c_str(), 0)) << sql << ": " << Report(*m_command);
}

Ref<CTarnDBARowset> OpenRowset(CTarnDBASession& session, const std::string& source, int mode,
                               unsigned long maxRows) {
    CTarnDBARowset* rowset = nullptr;
    EXPECT_TRUE(session.OpenRowset(&rowset, source.c_str(), mode, maxRows))
        << source << ": " << Report(session);
    return Ref<CTarnDBARowset>(rowset);
}

std::string QueryText(CTarnDBASession& session, const std::string& sql) {
    Ref<CTarnDBARowset> rowset = OpenRowset(session, sql, TARNDBA_READONLY, 0);
    // A text in angle brackets takes the place of the value, so the caller's comparison fails with
    // a readable reason.
    if (!rowset) return "<no rowset>";
    EXPECT_TRUE(rowset->MoveNext()) << Report(*rowset);
    if (rowset->IsEOF()) return "<no row>";
    CString value;
    int isNull = 0;
    EXPECT_TRUE(rowset->GetColumn(1, value, isNull)) << Report(*rowset);
    return isNull ? "NULL" : std::string(value.GetString(), value.GetLength());
}

Ref<CTarnDBARowset> DbaTest::Open(const std::string& source, int mode, unsigned long maxRows) {
    return OpenRowset(*m_session, source, mode, maxRows);
}

std::string DbaTest::QueryText(const std::string& sql) {
    // The qualified name is needed: inside the class, QueryText alone would find this one-argument
    // member.
    return dbatest::QueryText(*m_session, sql);
}

}  // namespace dbatest
