// What holds server-side state of a read in its connection's transaction: a
// rowset's cursor, a BLOB stream's. Nothing of it may outlive that
// transaction (a transaction pooler hands the next one to another server
// connection), so the connection tells each reader before the transaction
// ends.
#ifndef TARN_DBACCESS_POSTGRESQL_PGSERVERREADER_H_
#define TARN_DBACCESS_POSTGRESQL_PGSERVERREADER_H_

namespace tarn::dbaccess {

class PgServerReader {
  public:
    // The transaction is about to commit: takes what the read has still to
    // give to the client and frees its server-side state.
    virtual void Detach() = 0;
    // The transaction was rolled back, and the state with it.
    virtual void Abandon() = 0;

  protected:
    ~PgServerReader() = default;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_POSTGRESQL_PGSERVERREADER_H_
