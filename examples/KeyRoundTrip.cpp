// Creates a key, encrypts a code page 932 text the way an encrypted column
// stores it, and decrypts it again.
#include <VeskDBAccess.h>

#include <cstdio>

int main() {
    CTarnBpEncryptionKey key;
    if (!TarnBpGenerateEncryptionKey(key)) {
        std::fprintf(stderr, "no key: the random source failed\n");
        return 1;
    }
    const CVeskDBAEncryptionKey pair(key);  // the same key decodes and encodes

    // "東京都" in code page 932.
    const CString plain("\x93\x8C\x8B\x9E\x93\x73");
    CString stored;
    CString decoded;
    if (!TarnBpStringEncodeEA(plain, pair.m_EncodeKey, stored) ||
        !TarnBpStringDecodeEA(stored, pair.m_DecodeKey, decoded) || decoded != plain) {
        std::fprintf(stderr, "encryption round trip failed\n");
        return 1;
    }
    unsigned char id = 0;
    TarnBpStringKeyIdEA(stored, id);
    std::printf("stored form: %s (key id %02X, %d bytes for %d)\n", stored.GetString(), id,
                stored.GetLength(), plain.GetLength());
    std::printf("hex form:    %s\n", TarnBpStringEncode16(plain).GetString());
    std::printf("round trip:  ok\n");
    return 0;
}
