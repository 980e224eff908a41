// The one header callers include: the library's classes, the key pair and the
// factory, with the platform types, the key and error-record functions of
// TarnBase and the classes of TarnDBAccess that they use.
#ifndef VESKDBACCESS_VESKDBACCESS_H_
#define VESKDBACCESS_VESKDBACCESS_H_

#include "VeskDBAccess/VeskDBABLOBData.h"
#include "VeskDBAccess/VeskDBABaseClass.h"
#include "VeskDBAccess/VeskDBACommand.h"
#include "VeskDBAccess/VeskDBADataSource.h"
#include "VeskDBAccess/VeskDBAEncryptionKey.h"
#include "VeskDBAccess/VeskDBARowset.h"
#include "VeskDBAccess/VeskDBASession.h"
#include "platform/CArray.h"
#include "platform/COleDateTime.h"
#include "platform/CString.h"
#include "platform/ComInterfaces.h"
#include "platform/ShellApi.h"
#include "platform/WinTypes.h"
#include "tarn/base/TarnBase.h"
#include "tarn/dbaccess/TarnDBAccess.h"

#endif  // VESKDBACCESS_VESKDBACCESS_H_
