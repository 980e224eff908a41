// Everything of TarnBase that callers use.
#ifndef TARN_BASE_TARNBASE_H_
#define TARN_BASE_TARNBASE_H_

#include "tarn/base/TarnBaseClass.h"
#include "tarn/base/TarnBpCommonKey.h"
#include "tarn/base/TarnBpEncryptionKey.h"
#include "tarn/base/TarnBpInitialVector.h"
#include "tarn/base/TarnBpString.h"

#endif  // TARN_BASE_TARNBASE_H_
