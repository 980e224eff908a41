// Common base of the library's five object classes, and the factory.
#ifndef VESKDBACCESS_VESKDBABASECLASS_H_
#define VESKDBACCESS_VESKDBABASECLASS_H_

#include "tarn/base/TarnBaseClass.h"

class CVeskDBABaseClass : public CTarnBaseClass {
  public:
    CVeskDBABaseClass();
    CVeskDBABaseClass(const CVeskDBABaseClass& other);
    CVeskDBABaseClass(CVeskDBABaseClass&& other);  // copies, as the base has no move
    CVeskDBABaseClass& operator=(const CVeskDBABaseClass& other);
    CVeskDBABaseClass& operator=(CVeskDBABaseClass&& other);
    ~CVeskDBABaseClass() override;
};

// Fixed to int, so that any 32-bit value a caller passes is a value of the
// type and the factory can refuse it.
enum CIDVDACCESS : int {
    CIDVDA_DATASOURCE1 = 1,
    CIDVDA_SESSION1 = 2,
    CIDVDA_COMMAND1 = 3,
    CIDVDA_ROWSET1 = 4,
    CIDVDA_BLOBDATA1 = 5,
};

// A new object of the class `id` names, with one reference for the caller, in
// *out; 1 on success, 0 for an unknown id (*out not written).
int VeskDBACreateInstance(CIDVDACCESS id, CTarnBaseClass** out);

#endif  // VESKDBACCESS_VESKDBABASECLASS_H_
