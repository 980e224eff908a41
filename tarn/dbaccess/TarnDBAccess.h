// Everything of TarnDBAccess that callers use.
#ifndef TARN_DBACCESS_TARNDBACCESS_H_
#define TARN_DBACCESS_TARNDBACCESS_H_

#include "tarn/dbaccess/TarnDBACommand.h"
#include "tarn/dbaccess/TarnDBADataSource.h"
#include "tarn/dbaccess/TarnDBARowset.h"
#include "tarn/dbaccess/TarnDBASession.h"

enum CIDDBACCESS {
    CIDDBA_DATASOURCE = 1,
    CIDDBA_SESSION = 2,
    CIDDBA_COMMAND = 3,
    CIDDBA_ROWSET = 4,
};

// A new object of the class asked for, with one reference for the caller;
// 0 for an unknown id (*out not written).
int TarnDBACreateInstance(CIDDBACCESS id, CTarnBaseClass** out);

#endif  // TARN_DBACCESS_TARNDBACCESS_H_
