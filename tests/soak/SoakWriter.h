// One writer of the soak: writes rows through its own multi-host data source,
// each row a transaction of its own, until told to stop, and logs each
// row's outcome. Any failure ends the session; the next row opens a new one,
// on whichever server takes writes then.
#ifndef TESTS_SOAK_SOAKWRITER_H_
#define TESTS_SOAK_SOAKWRITER_H_

#include <VeskDBAccess.h>

#include <atomic>
#include <initializer_list>
#include <string>

#include "WriterLog.h"
#include "tools/veskdba/Ref.h"

namespace soak {

// The table that the writers fill, and the columns that the check reads.
extern const char kCreateTable[];
extern const char kSelectRows[];
// The text that the encrypted column of row `row` of `writer` holds.
std::string Payload(int writer, long row);

class SoakWriter {
  public:
    // Opens the data source; throws veskdba::ToolError when it cannot.
    SoakWriter(int writer, const std::string& dataSource, const CVeskDBAEncryptionKey& key,
               long promotedPort);

    // Writes until `stop` is set.
    void Run(const std::atomic<bool>& stop);
    const WriterLog& Log() const { return m_log; }

  private:
    bool Connect();
    bool ReadServerPort();
    Outcome WriteRow(long row);
    bool InsertRow(long row);
    Outcome Abandon();
    void Acknowledged();
    // Counts a failure of `step` by the code of the last of `objects` whose
    // record holds a report, and gives false.
    bool Failed(const char* step, std::initializer_list<const CTarnBaseClass*> objects);

    int m_writer;
    long m_promotedPort;
    veskdba::Ref<CVeskDBADataSource1> m_dataSource;
    veskdba::Ref<CVeskDBASession1> m_session;
    long m_sessionPort = 0;
    WriterLog m_log;
};

}  // namespace soak

#endif  // TESTS_SOAK_SOAKWRITER_H_
