/*
 * Passes copying and assignment on to CTarnBaseClass for the derived classes, and holds the
 * factory that turns a class id into a new object.
 */
#include "VeskDBAccess/VeskDBABaseClass.h"

#include "VeskDBAccess/VeskDBABLOBData.h"
#include "VeskDBAccess/VeskDBACommand.h"
#include "VeskDBAccess/VeskDBADataSource.h"
#include "VeskDBAccess/VeskDBARowset.h"
#include "VeskDBAccess/VeskDBASession.h"

CVeskDBABaseClass::CVeskDBABaseClass() = default;

CVeskDBABaseClass::CVeskDBABaseClass(const CVeskDBABaseClass& other) : CTarnBaseClass(other) {}

// `other` has a name and so counts as an lvalue here: the base is copied and the source keeps its
// state.
CVeskDBABaseClass::CVeskDBABaseClass(CVeskDBABaseClass&& other) : CTarnBaseClass(other) {}

CVeskDBABaseClass& CVeskDBABaseClass::operator=(const CVeskDBABaseClass& other) {
    CTarnBaseClass::operator=(other);
    return *this;
}

CVeskDBABaseClass& CVeskDBABaseClass::operator=(CVeskDBABaseClass&& other) {
    CTarnBaseClass::operator=(other);
    return *this;
}

CVeskDBABaseClass::~CVeskDBABaseClass() = default;

int VeskDBACreateInstance(CIDVDACCESS id, CTarnBaseClass** out) {
    CTarnBaseClass* object = nullptr;
    switch (id) {
        case CIDVDA_DATASOURCE1:
            // Objects made here are default-constructed and, apart from the BLOB buffer, not yet
            // bound: their operations fail until Initialize, or Open for a data source, has bound
            // them.
            object = new CVeskDBADataSource1();
            break;
        case CIDVDA_SESSION1:
            object = new CVeskDBASession1();
            break;
        case CIDVDA_COMMAND1:
            object = new CVeskDBACommand1();
            break;
        case CIDVDA_ROWSET1:
            object = new CVeskDBARowset1();
            break;
        case CIDVDA_BLOBDATA1:
            object = new CVeskDBABLOBData1();
            break;
        default:
            return 0;
    }
    *out = object;
    return 1;
}
