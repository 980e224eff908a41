#ifndef TARN_DBACCESS_CONNECTION_H_
#define TARN_DBACCESS_CONNECTION_H_

namespace tarn::dbaccess {

class Connection {
  public:
    virtual ~Connection() = default;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_CONNECTION_H_
