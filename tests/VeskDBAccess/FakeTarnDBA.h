// Fakes of the TarnDBAccess classes, for tests that must count calls, force
// failures or see the arguments a wrapper passes on; probes that count the
// reports a wrapper makes, read its key pair or refuse its operations; and a
// fixture around one fake.
//
// Every fake answers an operation with the result set for it (SetResult; 1
// when none is set) and counts the call (Calls). References are counted too:
// a fake starts with one reference, owned by the test that created it, and
// References() tells how many are held now.
#ifndef TESTS_VESKDBACCESS_FAKETARNDBA_H_
#define TESTS_VESKDBACCESS_FAKETARNDBA_H_

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "VeskDBAccess/VeskDBAEncryptionKey.h"
#include "platform/CArray.h"
#include "platform/COleDateTime.h"
#include "platform/CString.h"
#include "platform/ComInterfaces.h"
#include "tarn/dbaccess/TarnDBAccess.h"

namespace fake {

// Call and reference accounting shared by the four fakes.
template <class Base>
class Counted : public Base {
  public:
    Counted() { ++live; }
    ~Counted() override { --live; }

    unsigned long AddRef() override {
        ++m_addRefs;
        return Base::AddRef();
    }
    unsigned long Release() override {
        ++m_releases;
        return Base::Release();  // may delete this
    }

    int References() const { return 1 + m_addRefs - m_releases; }
    int AddRefCalls() const { return m_addRefs; }
    int ReleaseCalls() const { return m_releases; }

    // The result `op` returns from now on; 0 makes it fail.
    void SetResult(const std::string& op, int result) { m_results[op] = result; }
    int Calls(const std::string& op) const {
        const auto found = m_calls.find(op);
        return found == m_calls.end() ? 0 : found->second;
    }
    int TotalCalls() const {
        int total = 0;
        for (const auto& entry : m_calls) total += entry.second;
        return total;
    }

    // Objects of this fake class alive now.
    static inline int live = 0;

  protected:
    // Counts a call of `op` and gives the result set for it.
    int Answer(const std::string& op) {
        ++m_calls[op];
        const auto found = m_results.find(op);
        return found == m_results.end() ? 1 : found->second;
    }

  private:
    int m_addRefs = 0;
    int m_releases = 0;
    std::map<std::string, int> m_calls;
    std::map<std::string, int> m_results;
};

// Reference count of any object, without leaving a trace in a fake's counts of
// AddRef and Release calls other than one of each.
inline unsigned long RefCount(CTarnBaseClass* object) {
    object->AddRef();
    return object->Release();
}

// A column of FakeTarnDBARowset, numbered from 1 by its place.
struct Column {
    CString name;
    unsigned short type = 129;  // character
    unsigned long size = 100;
    int isBLOB = 0;
};

// One cell per column of the current row.
struct Cell {
    int isNull = 1;
    CString text;
    COleDateTime date;
    __int64 integer = 0;  // long, short, unsigned char and decimal digits
    unsigned char scale = 0;
    double real = 0.0;
    std::vector<unsigned char> bytes;
};

// What the metadata queries write into their out-parameter when they are made
// to fail, so that tests see the wrapper pass the caller's variable on.
constexpr unsigned long kLeftColumn = 4242;
constexpr char kLeftName[] = "left by the failing query";
constexpr int kLeftFlag = 77;

class FakeTarnDBARowset : public Counted<CTarnDBARowset> {
  public:
    FakeTarnDBARowset() = default;
    explicit FakeTarnDBARowset(std::vector<Column> columns)
        : columns(std::move(columns)), cells(this->columns.size()) {}

    std::vector<Column> columns;
    std::vector<Cell> cells;  // one per column
    int trueFlag = 1;         // what IsColumnExist and IsBLOB write for "yes"

    int MoveNext() override { return Answer("MoveNext"); }
    int IsEOF() override { return Answer("IsEOF"); }

    int GetColumn(unsigned long col, COleDateTime& value, int& isNull) override {
        return Read("GetColumn(date)", col, isNull, [&](Cell& c) { value = c.date; });
    }
    int GetColumn(unsigned long col, CString& value, int& isNull) override {
        return Read("GetColumn(string)", col, isNull, [&](Cell& c) { value = c.text; });
    }
    int GetColumn(unsigned long col, __int64& value, unsigned char& scale, int& isNull) override {
        return Read("GetColumn(decimal)", col, isNull, [&](Cell& c) {
            value = c.integer;
            scale = c.scale;
        });
    }
    int GetColumn(unsigned long col, double& value, int& isNull) override {
        return Read("GetColumn(double)", col, isNull, [&](Cell& c) { value = c.real; });
    }
    int GetColumn(unsigned long col, long& value, int& isNull) override {
        return Read("GetColumn(long)", col, isNull,
                    [&](Cell& c) { value = static_cast<long>(c.integer); });
    }
    int GetColumn(unsigned long col, short& value, int& isNull) override {
        return Read("GetColumn(short)", col, isNull,
                    [&](Cell& c) { value = static_cast<short>(c.integer); });
    }
    int GetColumn(unsigned long col, unsigned char& value, int& isNull) override {
        return Read("GetColumn(byte)", col, isNull,
                    [&](Cell& c) { value = static_cast<unsigned char>(c.integer); });
    }
    int GetBLOBStream(unsigned long, ISequentialStream**, int&, unsigned long&) override {
        return Answer("GetBLOBStream");
    }
    int GetColumnAsBytes(unsigned long col, CArray<unsigned char, const unsigned char&>& bytes,
                         int& isNull) override {
        return Read("GetColumnAsBytes", col, isNull, [&](Cell& c) {
            bytes.RemoveAll();
            for (unsigned char b : c.bytes) bytes.Add(b);
        });
    }

    int SetColumn(unsigned long col, COleDateTime value, int isNull) override {
        return Write("SetColumn(date)", col, isNull, [&](Cell& c) { c.date = value; });
    }
    int SetColumn(unsigned long col, const char* value, int isNull) override {
        return Write("SetColumn(string)", col, isNull, [&](Cell& c) { c.text = value; });
    }
    int SetColumn(unsigned long col, __int64 value, unsigned char scale, int isNull) override {
        return Write("SetColumn(decimal)", col, isNull, [&](Cell& c) {
            c.integer = value;
            c.scale = scale;
        });
    }
    int SetColumn(unsigned long col, double value, int isNull) override {
        return Write("SetColumn(double)", col, isNull, [&](Cell& c) { c.real = value; });
    }
    int SetColumn(unsigned long col, long value, int isNull) override {
        return Write("SetColumn(long)", col, isNull, [&](Cell& c) { c.integer = value; });
    }
    int SetColumn(unsigned long col, short value, int isNull) override {
        return Write("SetColumn(short)", col, isNull, [&](Cell& c) { c.integer = value; });
    }
    int SetColumn(unsigned long col, unsigned char value, int isNull) override {
        return Write("SetColumn(byte)", col, isNull, [&](Cell& c) { c.integer = value; });
    }
    int SetBLOBStream(unsigned long, ISequentialStream*, unsigned long, int) override {
        return Answer("SetBLOBStream");
    }
    int SetColumnAsBytes(unsigned long col, const unsigned char* bytes, unsigned int length,
                         int isNull) override {
        return Write("SetColumnAsBytes", col, isNull,
                     [&](Cell& c) { c.bytes.assign(bytes, bytes + length); });
    }

    int AddNew() override { return Answer("AddNew"); }
    int Delete() override { return Answer("Delete"); }
    int Update() override { return Answer("Update"); }

    int GetColumnCount(unsigned long& count) override {
        const int result = Answer("GetColumnCount");
        count = result == 0 ? kLeftColumn : columns.size();
        return result;
    }
    int GetColumnNo(const char* name, unsigned long& col) override {
        const int result = Answer("GetColumnNo");
        if (result == 0) {
            col = kLeftColumn;
            return 0;
        }
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].name == name) {
                col = i + 1;
                return result;
            }
        }
        return 0;  // no such column: `col` untouched
    }
    int GetColumnName(unsigned long col, CString& name) override {
        return Describe("GetColumnName", col, [&](const Column* c) {
            name = c != nullptr ? c->name : CString(kLeftName);
        });
    }
    int GetColumnSize(unsigned long col, unsigned long& size) override {
        return Describe("GetColumnSize", col,
                        [&](const Column* c) { size = c != nullptr ? c->size : kLeftColumn; });
    }
    int GetColumnType(unsigned long col, unsigned short& type) override {
        return Describe("GetColumnType", col, [&](const Column* c) {
            type = c != nullptr ? c->type : static_cast<unsigned short>(kLeftFlag);
        });
    }
    int IsColumnExist(const char* name, int& exists) override {
        const int result = Answer("IsColumnExist");
        if (result == 0) {
            exists = kLeftFlag;
            return 0;
        }
        exists = 0;
        for (const Column& c : columns) {
            if (c.name == name) exists = trueFlag;
        }
        return result;
    }
    int IsBLOB(unsigned long col, int& isBLOB) override {
        return Describe("IsBLOB", col, [&](const Column* c) {
            isBLOB = c == nullptr ? kLeftFlag : (c->isBLOB != 0 ? trueFlag : 0);
        });
    }

  private:
    Column* ColumnAt(unsigned long col) {
        return col >= 1 && col <= columns.size() ? &columns[col - 1] : nullptr;
    }
    Cell* CellAt(unsigned long col) {
        if (cells.size() < columns.size()) cells.resize(columns.size());
        return col >= 1 && col <= cells.size() ? &cells[col - 1] : nullptr;
    }
    // A query by number: fails (writing the "left" value) when made to fail or
    // for a column that does not exist.
    template <class Write>
    int Describe(const std::string& op, unsigned long col, Write write) {
        const int result = Answer(op);
        const Column* column = ColumnAt(col);
        if (result == 0 || column == nullptr) {
            write(nullptr);
            return 0;
        }
        write(column);
        return result;
    }
    template <class Copy>
    int Read(const std::string& op, unsigned long col, int& isNull, Copy copy) {
        const int result = Answer(op);
        Cell* cell = CellAt(col);
        if (result == 0 || cell == nullptr) return 0;
        isNull = cell->isNull;
        copy(*cell);
        return result;
    }
    template <class Store>
    int Write(const std::string& op, unsigned long col, int isNull, Store store) {
        const int result = Answer(op);
        Cell* cell = CellAt(col);
        if (result == 0 || cell == nullptr) return 0;
        cell->isNull = isNull;
        store(*cell);
        return result;
    }
};

// Hands out `next` (a new reference for the caller) when set, else a new fake.
template <class Child>
Child* HandOut(Child* next) {
    if (next == nullptr) return new Child();
    next->AddRef();
    return next;
}

// OpenRowset of the command and the session fakes: records the arguments and
// hands out a rowset on success.
template <class Base>
class OpensRowsets : public Counted<Base> {
  public:
    FakeTarnDBARowset* nextRowset = nullptr;  // not owned
    std::string lastSource;
    int lastMode = -1;
    unsigned long lastMaxRows = 0;

    int OpenRowset(CTarnDBARowset** rowset, const char* source, int mode,
                   unsigned long maxRows) override {
        lastSource = source;
        lastMode = mode;
        lastMaxRows = maxRows;
        const int result = this->Answer("OpenRowset");
        if (result != 0) *rowset = HandOut(nextRowset);
        return result;
    }
};

class FakeTarnDBACommand : public OpensRowsets<CTarnDBACommand> {
  public:
    std::string lastSql;
    unsigned long lastTimeout = 0;

    int Execute(const char* sql, unsigned long timeoutSeconds) override {
        lastSql = sql;
        lastTimeout = timeoutSeconds;
        return Answer("Execute");
    }
};

class FakeTarnDBASession : public OpensRowsets<CTarnDBASession> {
  public:
    FakeTarnDBACommand* nextCommand = nullptr;  // not owned

    int StartTransaction() override { return Answer("StartTransaction"); }
    int Commit() override { return Answer("Commit"); }
    int Rollback() override { return Answer("Rollback"); }
    int CreateCommand(CTarnDBACommand** command) override {
        const int result = Answer("CreateCommand");
        if (result != 0) *command = HandOut(nextCommand);
        return result;
    }
};

class FakeTarnDBADataSource : public Counted<CTarnDBADataSource> {
  public:
    FakeTarnDBASession* nextSession = nullptr;  // not owned
    int connected = 1;                          // what IsConnect writes on success
    CString provider = "FakeProvider";
    CString dataSource = "fake.db";
    std::vector<std::string> lastOpen;

    int Open(const char* a, const char* b, const char* c, const char* d) override {
        lastOpen = {a, b, c, d};
        return Answer("Open");
    }
    int Close() override { return Answer("Close"); }
    int CreateSession(CTarnDBASession** session) override {
        const int result = Answer("CreateSession");
        if (result != 0) *session = HandOut(nextSession);
        return result;
    }
    int IsConnect(int& isConnected) override {
        const int result = Answer("IsConnect");
        if (result != 0) isConnected = connected;
        return result;
    }
    int GetConnect(CString& a, CString& b) override {
        const int result = Answer("GetConnect");
        if (result != 0) {
            a = provider;
            b = dataSource;
        }
        return result;
    }
};

// One error report as a wrapper made it.
struct Report {
    std::string module;
    std::string file;
    long line = 0;
    std::string message;
    bool hasCode = false;
    std::string code;
};

// A wrapper that records every report it makes through its virtual
// SetTarnErrorInfo, and still stores it in its error record.
template <class Wrapper>
class Recording : public Wrapper {
  public:
    std::vector<Report> reports;

  protected:
    void SetTarnErrorInfo(const char* module, const char* file, long line, const char* message,
                          const char* code) override {
        reports.push_back({module, file, line, message, code != nullptr, code ? code : ""});
        Wrapper::SetTarnErrorInfo(module, file, line, message, code);
    }
};

// `reports` holds one report, made by the wrapper of `file` with `message`
// and `code` (none when null).
inline void ExpectOneReport(const std::vector<Report>& reports, const char* file,
                            const char* message, const char* code = nullptr) {
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].module, "VeskDBAccess");
    EXPECT_EQ(reports[0].file, file);
    EXPECT_EQ(reports[0].message, message);
    EXPECT_EQ(reports[0].hasCode, code != nullptr);
    if (code != nullptr) {
        EXPECT_EQ(reports[0].code, code);
    }
}

// A wrapper whose connection check refuses every operation, counting the checks.
template <class Wrapper>
class Refusing : public Wrapper {
  public:
    int checks = 0;

  protected:
    int ConnectCheck() override {
        ++checks;
        return 0;
    }
};

// A fixture around one fake for a wrapper to bind: when the test ends, every
// wrapper must have given its reference up, and no fake of the kinds
// `Children` that the wrapper handed on may be left alive.
template <class Fake, class... Children>
class WithFake : public testing::Test {
  protected:
    void TearDown() override {
        EXPECT_EQ(m_wrapped->References(), 1);
        m_wrapped->Release();
        (ExpectNoneAlive<Children>(), ...);
    }
    Fake* m_wrapped = new Fake();

  private:
    template <class Child>
    static void ExpectNoneAlive() {
        EXPECT_EQ(Child::live, 0);
    }
};

// Reads a wrapper's key pair, which it keeps to itself.
template <class Wrapper>
struct KeyOf : Wrapper {
    static const CVeskDBAEncryptionKey& Get(const Wrapper& wrapper) {
        return wrapper.*(&KeyOf::m_EncryptionKey);
    }
};

// Both members of the two pairs are the same keys.
inline bool SameKeys(const CVeskDBAEncryptionKey& a, const CVeskDBAEncryptionKey& b) {
    return a.m_DecodeKey.GetHandle() == b.m_DecodeKey.GetHandle() &&
           a.m_EncodeKey.GetHandle() == b.m_EncodeKey.GetHandle();
}

}  // namespace fake

#endif  // TESTS_VESKDBACCESS_FAKETARNDBA_H_
