/*
 * Creates with new the object that an id names and hands it to the caller; an unknown id returns 0
 * and leaves *out untouched.
 */
#include "tarn/dbaccess/TarnDBAccess.h"

int TarnDBACreateInstance(CIDDBACCESS id, CTarnBaseClass** out) {
    switch (id) {
        case CIDDBA_DATASOURCE:
            *out = new CTarnDBADataSource();
            return 1;
        case CIDDBA_SESSION:
            *out = new CTarnDBASession();
            return 1;
        case CIDDBA_COMMAND:
            *out = new CTarnDBACommand();
            return 1;
        case CIDDBA_ROWSET:
            *out = new CTarnDBARowset();
            return 1;
    }
    return 0;
}
