#ifndef TARN_DBACCESS_CURSOR_H_
#define TARN_DBACCESS_CURSOR_H_

namespace tarn::dbaccess {

class Cursor {
  public:
    virtual ~Cursor() = default;
};

}  // namespace tarn::dbaccess

#endif  // TARN_DBACCESS_CURSOR_H_
