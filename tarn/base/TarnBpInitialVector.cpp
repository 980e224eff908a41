/*
 * Fills the vector with random or given bytes; until one of these succeeds, GetHandle returns null
 * and the cipher refuses the vector.
 */
#include "tarn/base/TarnBpInitialVector.h"

#include <openssl/rand.h>

#include <cstring>

// The definition that callers binding IVLength to a reference need.
const unsigned long CTarnBpInitialVector::IVLength;

int CTarnBpInitialVector::Generate() {
    unsigned char bytes[IVLength];
    // Drawing into a local keeps the present vector intact when the random source fails.
    if (RAND_bytes(bytes, sizeof(bytes)) != 1) return 0;
    std::memcpy(m_bytes, bytes, sizeof(m_bytes));
    m_filled = true;
    return 1;
}

void CTarnBpInitialVector::Copy(const unsigned char* bytes) {
    if (!bytes) return;
    std::memcpy(m_bytes, bytes, sizeof(m_bytes));
    m_filled = true;
}
