// Forwarders of the TarnDBAccess classes for fault injection: each wraps a
// real object of the database library, passes every call on, and fails the
// call whose turn the plan says it is, before it reaches the real object, with
// a report in its error record as the database library makes them. The
// objects they hand out (sessions, commands, rowsets, BLOB streams) are
// forwarders too, so one plan counts every call a run makes.
//
// A forwarder keeps the error record of the real object's failures, so that
// callers see the reports where they look for them.
#ifndef TESTS_FAULTS_FAULTINGTARNDBA_H_
#define TESTS_FAULTS_FAULTINGTARNDBA_H_

#include <string>

#include "platform/ComInterfaces.h"
#include "platform/SequentialStreamBase.h"
#include "tarn/dbaccess/TarnDBAccess.h"

namespace fault {

// Which call fails: the one numbered `failAt`, counted from 1 over the
// calls of all forwarders since Arm; none with 0.
class Plan {
  public:
    void Arm(long failAt) {
        m_failAt = failAt;
        m_calls = 0;
        m_failed.clear();
    }
    // Counts a call of `operation`; true when it is the one to fail.
    bool Fails(const char* operation) {
        if (++m_calls != m_failAt) return false;
        m_failed = operation;
        return true;
    }
    long Calls() const { return m_calls; }
    // The operation that was failed, "" while none was.
    const std::string& Failed() const { return m_failed; }

  private:
    long m_failAt = 0;
    long m_calls = 0;
    std::string m_failed;
};

// The plan of every forwarder, and the count of forwarders alive.
inline Plan plan;
inline int live = 0;

// The report of an injected failure.
constexpr char kModule[] = "TarnDBAccess";
constexpr char kCode[] = "FAULT_INJECTED";
// The name of a failed read of a BLOB stream, which has no error record.
constexpr char kStreamRead[] = "ISequentialStream::Read";

template <class Base>
class Forwarder : public Base {
  public:
    explicit Forwarder(Base* real) : m_real(real) { ++live; }
    ~Forwarder() override {
        m_real->Release();
        --live;
    }
    Forwarder(const Forwarder&) = delete;
    Forwarder& operator=(const Forwarder&) = delete;

  protected:
    // `call` on the real object unless the plan fails it; the real object's
    // report of its own failure becomes this one's.
    template <class Call>
    int Forward(const char* operation, Call call) {
        if (plan.Fails(operation)) {
            this->SetTarnErrorInfo(kModule, "Fault", plan.Calls(), operation, kCode);
            return 0;
        }
        const int result = call(*m_real);
        if (result == 0) {
            this->SetTarnErrorInfo(m_real->GetTarnErrorModule(), m_real->GetTarnErrorFile(),
                                   m_real->GetTarnErrorLine(), m_real->GetTarnErrorMessage(),
                                   m_real->GetTarnErrorCode());
        }
        return result;
    }
    // Forward for a call that hands out a new object in `*out`, which is then
    // wrapped in a forwarder of type `Wrapper`.
    template <class Wrapper, class Object, class Call>
    int HandOut(const char* operation, Object** out, Call call) {
        Object* made = nullptr;
        const int result = Forward(operation, [&](Base& real) { return call(real, &made); });
        if (result != 0) *out = made != nullptr ? new Wrapper(made) : nullptr;
        return result;
    }

    Base* m_real;
};

// A BLOB stream of the database library; a failed read delivers nothing.
class FaultingStream final : public CSequentialStreamBase {
  public:
    explicit FaultingStream(ISequentialStream* real) : m_real(real) { ++live; }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (plan.Fails(kStreamRead)) {
            if (pcbRead != nullptr) *pcbRead = 0;
            return STG_E_READFAULT;
        }
        return m_real->Read(pv, cb, pcbRead);
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override {
        return m_real->Write(pv, cb, pcbWritten);
    }

  private:
    ~FaultingStream() override {
        m_real->Release();
        --live;
    }

    ISequentialStream* m_real;
};

class FaultingRowset final : public Forwarder<CTarnDBARowset> {
  public:
    using Forwarder::Forwarder;
    using Real = CTarnDBARowset;

    // Not a call that can fail: its 0 means "not past the last row".
    int IsEOF() override { return m_real->IsEOF(); }
    int MoveNext() override {
        return Forward("MoveNext", [](Real& r) { return r.MoveNext(); });
    }

    int GetColumn(unsigned long col, COleDateTime& value, int& isNull) override {
        return Forward("GetColumn(date)", [&](Real& r) { return r.GetColumn(col, value, isNull); });
    }
    int GetColumn(unsigned long col, CString& value, int& isNull) override {
        return Forward("GetColumn(string)",
                       [&](Real& r) { return r.GetColumn(col, value, isNull); });
    }
    int GetColumn(unsigned long col, __int64& value, unsigned char& scale, int& isNull) override {
        return Forward("GetColumn(decimal)",
                       [&](Real& r) { return r.GetColumn(col, value, scale, isNull); });
    }
    int GetColumn(unsigned long col, double& value, int& isNull) override {
        return Forward("GetColumn(double)",
                       [&](Real& r) { return r.GetColumn(col, value, isNull); });
    }
    int GetColumn(unsigned long col, long& value, int& isNull) override {
        return Forward("GetColumn(long)", [&](Real& r) { return r.GetColumn(col, value, isNull); });
    }
    int GetColumn(unsigned long col, short& value, int& isNull) override {
        return Forward("GetColumn(short)",
                       [&](Real& r) { return r.GetColumn(col, value, isNull); });
    }
    int GetColumn(unsigned long col, unsigned char& value, int& isNull) override {
        return Forward("GetColumn(byte)", [&](Real& r) { return r.GetColumn(col, value, isNull); });
    }
    int GetBLOBStream(unsigned long col, ISequentialStream** stream, int& isNull,
                      unsigned long& length) override {
        return HandOut<FaultingStream>("GetBLOBStream", stream,
                                       [&](Real& r, ISequentialStream** made) {
                                           return r.GetBLOBStream(col, made, isNull, length);
                                       });
    }
    int GetColumnAsBytes(unsigned long col, CArray<unsigned char, const unsigned char&>& bytes,
                         int& isNull) override {
        return Forward("GetColumnAsBytes",
                       [&](Real& r) { return r.GetColumnAsBytes(col, bytes, isNull); });
    }

    int SetColumn(unsigned long col, COleDateTime value, int isNull) override {
        return Forward("SetColumn(date)", [&](Real& r) { return r.SetColumn(col, value, isNull); });
    }
    int SetColumn(unsigned long col, const char* value, int isNull) override {
        return Forward("SetColumn(string)",
                       [&](Real& r) { return r.SetColumn(col, value, isNull); });
    }
    int SetColumn(unsigned long col, __int64 value, unsigned char scale, int isNull) override {
        return Forward("SetColumn(decimal)",
                       [&](Real& r) { return r.SetColumn(col, value, scale, isNull); });
    }
    int SetColumn(unsigned long col, double value, int isNull) override {
        return Forward("SetColumn(double)",
                       [&](Real& r) { return r.SetColumn(col, value, isNull); });
    }
    int SetColumn(unsigned long col, long value, int isNull) override {
        return Forward("SetColumn(long)", [&](Real& r) { return r.SetColumn(col, value, isNull); });
    }
    int SetColumn(unsigned long col, short value, int isNull) override {
        return Forward("SetColumn(short)",
                       [&](Real& r) { return r.SetColumn(col, value, isNull); });
    }
    int SetColumn(unsigned long col, unsigned char value, int isNull) override {
        return Forward("SetColumn(byte)", [&](Real& r) { return r.SetColumn(col, value, isNull); });
    }
    int SetBLOBStream(unsigned long col, ISequentialStream* stream, unsigned long length,
                      int isNull) override {
        return Forward("SetBLOBStream",
                       [&](Real& r) { return r.SetBLOBStream(col, stream, length, isNull); });
    }
    int SetColumnAsBytes(unsigned long col, const unsigned char* bytes, unsigned int length,
                         int isNull) override {
        return Forward("SetColumnAsBytes",
                       [&](Real& r) { return r.SetColumnAsBytes(col, bytes, length, isNull); });
    }

    int AddNew() override {
        return Forward("AddNew", [](Real& r) { return r.AddNew(); });
    }
    int Delete() override {
        return Forward("Delete", [](Real& r) { return r.Delete(); });
    }
    int Update() override {
        return Forward("Update", [](Real& r) { return r.Update(); });
    }

    int GetColumnCount(unsigned long& count) override {
        return Forward("GetColumnCount", [&](Real& r) { return r.GetColumnCount(count); });
    }
    int GetColumnNo(const char* name, unsigned long& col) override {
        return Forward("GetColumnNo", [&](Real& r) { return r.GetColumnNo(name, col); });
    }
    int GetColumnName(unsigned long col, CString& name) override {
        return Forward("GetColumnName", [&](Real& r) { return r.GetColumnName(col, name); });
    }
    int GetColumnSize(unsigned long col, unsigned long& size) override {
        return Forward("GetColumnSize", [&](Real& r) { return r.GetColumnSize(col, size); });
    }
    int GetColumnType(unsigned long col, unsigned short& type) override {
        return Forward("GetColumnType", [&](Real& r) { return r.GetColumnType(col, type); });
    }
    int IsColumnExist(const char* name, int& exists) override {
        return Forward("IsColumnExist", [&](Real& r) { return r.IsColumnExist(name, exists); });
    }
    int IsBLOB(unsigned long col, int& isBLOB) override {
        return Forward("IsBLOB", [&](Real& r) { return r.IsBLOB(col, isBLOB); });
    }
};

class FaultingCommand final : public Forwarder<CTarnDBACommand> {
  public:
    using Forwarder::Forwarder;
    using Real = CTarnDBACommand;

    int Execute(const char* sql, unsigned long timeoutSeconds) override {
        return Forward("Execute", [&](Real& r) { return r.Execute(sql, timeoutSeconds); });
    }
    int OpenRowset(CTarnDBARowset** rowset, const char* source, int mode,
                   unsigned long maxRows) override {
        return HandOut<FaultingRowset>("OpenRowset", rowset, [&](Real& r, CTarnDBARowset** made) {
            return r.OpenRowset(made, source, mode, maxRows);
        });
    }
};

class FaultingSession final : public Forwarder<CTarnDBASession> {
  public:
    using Forwarder::Forwarder;
    using Real = CTarnDBASession;

    int StartTransaction() override {
        return Forward("StartTransaction", [](Real& r) { return r.StartTransaction(); });
    }
    int Commit() override {
        return Forward("Commit", [](Real& r) { return r.Commit(); });
    }
    int Rollback() override {
        return Forward("Rollback", [](Real& r) { return r.Rollback(); });
    }
    int OpenRowset(CTarnDBARowset** rowset, const char* source, int mode,
                   unsigned long maxRows) override {
        return HandOut<FaultingRowset>("OpenRowset", rowset, [&](Real& r, CTarnDBARowset** made) {
            return r.OpenRowset(made, source, mode, maxRows);
        });
    }
    int CreateCommand(CTarnDBACommand** command) override {
        return HandOut<FaultingCommand>(
            "CreateCommand", command,
            [](Real& r, CTarnDBACommand** made) { return r.CreateCommand(made); });
    }
};

class FaultingDataSource final : public Forwarder<CTarnDBADataSource> {
  public:
    using Forwarder::Forwarder;
    using Real = CTarnDBADataSource;

    int Open(const char* provider, const char* dataSource, const char* user,
             const char* password) override {
        return Forward("Open",
                       [&](Real& r) { return r.Open(provider, dataSource, user, password); });
    }
    int Close() override {
        return Forward("Close", [](Real& r) { return r.Close(); });
    }
    int CreateSession(CTarnDBASession** session) override {
        return HandOut<FaultingSession>(
            "CreateSession", session,
            [](Real& r, CTarnDBASession** made) { return r.CreateSession(made); });
    }
    int IsConnect(int& connected) override {
        return Forward("IsConnect", [&](Real& r) { return r.IsConnect(connected); });
    }
    int GetConnect(CString& provider, CString& dataSource) override {
        return Forward("GetConnect", [&](Real& r) { return r.GetConnect(provider, dataSource); });
    }
};

}  // namespace fault

#endif  // TESTS_FAULTS_FAULTINGTARNDBA_H_
