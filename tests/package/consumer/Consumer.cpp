// Uses the installed package through its one public header.
#include <VeskDBAccess.h>

#include <cstdio>

int main() {
    CTarnBpEncryptionKey key;
    if (!TarnBpGenerateEncryptionKey(key) || key.GetHandle() == nullptr) {
        std::fprintf(stderr, "consumer: no key\n");
        return 1;
    }
    const CVeskDBAEncryptionKey pair(key);
    CString stored;
    CString back;
    if (pair.IsNull() || !TarnBpStringEncodeEA("consumer", pair.m_EncodeKey, stored) ||
        !TarnBpStringDecodeEA(stored, pair.m_DecodeKey, back) || back != "consumer") {
        std::fprintf(stderr, "consumer: round trip failed\n");
        return 1;
    }
    // The library and its database library are reachable through the package.
    CTarnBaseClass* rowset = nullptr;
    CTarnBaseClass* dataSource = nullptr;
    if (!VeskDBACreateInstance(CIDVDA_ROWSET1, &rowset) ||
        !TarnDBACreateInstance(CIDDBA_DATASOURCE, &dataSource)) {
        std::fprintf(stderr, "consumer: factory failed\n");
        return 1;
    }
    rowset->Release();
    dataSource->Release();
    std::printf("consumer: ok\n");
    return 0;
}
