#ifndef TARN_DBACCESS_DATABASE_H_
#define TARN_DBACCESS_DATABASE_H_

namespace tarn::dbaccess {

class Database {
  public:
    virtual ~Database() = default;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_DATABASE_H_
