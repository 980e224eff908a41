// A session of each library on one SQLite file, the wrapper's under a key:
// what the benchmarks that set CVeskDBARowset1 beside CTarnDBARowset open.
#ifndef BENCH_LIBRARYSESSIONS_H_
#define BENCH_LIBRARYSESSIONS_H_

#include <string>

#include "BenchSupport.h"
#include "VeskDBAccess/VeskDBAccess.h"

namespace bench {

class LibrarySessions {
  public:
    // Opens `path` after the caller has made the file it names.
    void Open(const std::string& path, const CTarnBpEncryptionKey& key) {
        CTarnBaseClass* object = nullptr;
        Check(TarnDBACreateInstance(CIDDBA_DATASOURCE, &object) != 0, "TarnDBACreateInstance");
        m_tarnDataSource.reset(static_cast<CTarnDBADataSource*>(object));
        Check(m_tarnDataSource->Open("SQLite", path.c_str(), "", "") != 0, "Open (TarnDBAccess)");
        CTarnDBASession* tarnSession = nullptr;
        Check(m_tarnDataSource->CreateSession(&tarnSession) != 0, "CreateSession (TarnDBAccess)");
        m_tarnSession.reset(tarnSession);

        Check(VeskDBACreateInstance(CIDVDA_DATASOURCE1, &object) != 0, "VeskDBACreateInstance");
        m_veskDataSource.reset(static_cast<CVeskDBADataSource1*>(object));
        Check(
            m_veskDataSource->Open("SQLite", path.c_str(), "", "", CVeskDBAEncryptionKey(key)) != 0,
            "Open (VeskDBAccess)");
        CVeskDBASession1* veskSession = nullptr;
        Check(m_veskDataSource->CreateSession(&veskSession) != 0, "CreateSession (VeskDBAccess)");
        m_veskSession.reset(veskSession);
    }

    CTarnDBASession& Tarn() { return *m_tarnSession; }
    CVeskDBASession1& Vesk() { return *m_veskSession; }

  private:
    Ref<CTarnDBADataSource> m_tarnDataSource;
    Ref<CTarnDBASession> m_tarnSession;
    Ref<CVeskDBADataSource1> m_veskDataSource;
    Ref<CVeskDBASession1> m_veskSession;
};

}  // namespace bench

#endif  // BENCH_LIBRARYSESSIONS_H_
