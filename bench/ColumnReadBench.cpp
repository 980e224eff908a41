// Reads 100,000 rows of a SQLite table through CVeskDBARowset1 and, in the
// same run, against a floor: plain columns against CTarnDBARowset alone;
// base64 and encrypted columns of 30 characters against a loop on sqlite3
// that decodes with OpenSSL directly, its contexts keyed once. Prints the
// wrapper-to-floor time ratios.
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "BenchSupport.h"
#include "VeskDBAccess/VeskDBAccess.h"

const char bench::kBenchmarkName[] = "column read benchmark";

namespace {

using bench::Check;
using bench::Ref;

constexpr int kRows = 100000;
constexpr int kRepetitions = 5;

// --- The database ---------------------------------------------------------------

// A temporary database of kRows rows, each with a 30-character text and an
// integer, the same text base64-encoded and encrypted; one connection to it
// through each library, and one on sqlite3 itself for the floors.
class Workspace {
  public:
    Workspace() {
        Check(RAND_bytes(keyBytes, sizeof keyBytes) == 1, "key bytes");
        Check(TarnBpCreateEncryptionKey(keyBytes, sizeof keyBytes, key) != 0, "key");
        Fill();
        OpenTarn();
        OpenVesk();
        // Without SQLite's connection mutex, as the database library opens its own.
        Check(sqlite3_open_v2(m_path.c_str(), &m_db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX,
                              nullptr) == SQLITE_OK,
              "sqlite3_open_v2");
    }
    ~Workspace() {
        sqlite3_close(m_db);
        OPENSSL_cleanse(keyBytes, sizeof keyBytes);
    }
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

    // A read-only rowset of `select` through either library.
    void OpenRows(const char* select, Ref<CTarnDBARowset>& rows) {
        CTarnDBARowset* rowset = nullptr;
        Check(m_tarnSession->OpenRowset(&rowset, select, TARNDBA_READONLY, 0) != 0,
              "OpenRowset (TarnDBAccess)");
        rows.reset(rowset);
    }
    void OpenRows(const char* select, Ref<CVeskDBARowset1>& rows) {
        CVeskDBARowset1* rowset = nullptr;
        Check(m_veskSession->OpenRowset(&rowset, select, TARNDBA_READONLY, 0) != 0,
              "OpenRowset (VeskDBAccess)");
        rows.reset(rowset);
    }

    sqlite3* db() const { return m_db; }

    unsigned char keyBytes[32];
    CTarnBpEncryptionKey key;

  private:
    void Fill() {
        sqlite3* db = nullptr;
        Check(sqlite3_open(m_path.c_str(), &db) == SQLITE_OK, "sqlite3_open");
        Check(sqlite3_exec(db,
                           "CREATE TABLE t (id INTEGER PRIMARY KEY, name VARCHAR(30), "
                           "amount INTEGER, TnEN64_name VARCHAR(60), TnENEA_name VARCHAR(100));"
                           "BEGIN",
                           nullptr, nullptr, nullptr) == SQLITE_OK,
              "CREATE TABLE");
        sqlite3_stmt* insert = nullptr;
        Check(sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?, ?)", -1, &insert,
                                 nullptr) == SQLITE_OK,
              "prepare INSERT");
        for (int row = 1; row <= kRows; ++row) {
            char text[31];
            std::snprintf(text, sizeof text, "customer %08d abcdefghijkl", row);
            CString encrypted;
            Check(TarnBpStringEncodeEA(text, key, encrypted) != 0, "encryption");
            const CString base64 = TarnBpStringEncode64(text);
            sqlite3_bind_int(insert, 1, row);
            sqlite3_bind_text(insert, 2, text, -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(insert, 3, row * 7);
            sqlite3_bind_text(insert, 4, base64, -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 5, encrypted, -1, SQLITE_TRANSIENT);
            Check(sqlite3_step(insert) == SQLITE_DONE, "INSERT");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK, "COMMIT");
        sqlite3_close(db);
    }
    void OpenTarn() {
        CTarnBaseClass* object = nullptr;
        Check(TarnDBACreateInstance(CIDDBA_DATASOURCE, &object) != 0, "TarnDBACreateInstance");
        m_tarnDataSource.reset(static_cast<CTarnDBADataSource*>(object));
        Check(m_tarnDataSource->Open("SQLite", m_path.c_str(), "", "") != 0, "Open (TarnDBAccess)");
        CTarnDBASession* session = nullptr;
        Check(m_tarnDataSource->CreateSession(&session) != 0, "CreateSession (TarnDBAccess)");
        m_tarnSession.reset(session);
    }
    void OpenVesk() {
        CTarnBaseClass* object = nullptr;
        Check(VeskDBACreateInstance(CIDVDA_DATASOURCE1, &object) != 0, "VeskDBACreateInstance");
        m_veskDataSource.reset(static_cast<CVeskDBADataSource1*>(object));
        Check(m_veskDataSource->Open("SQLite", m_path.c_str(), "", "",
                                     CVeskDBAEncryptionKey(key)) != 0,
              "Open (VeskDBAccess)");
        CVeskDBASession1* session = nullptr;
        Check(m_veskDataSource->CreateSession(&session) != 0, "CreateSession (VeskDBAccess)");
        m_veskSession.reset(session);
    }

    bench::TempDirectory m_dir{"veskdba-bench-"};  // declared first, so removed last
    std::string m_path = m_dir.PathOf("rows.db");
    Ref<CTarnDBADataSource> m_tarnDataSource;
    Ref<CTarnDBASession> m_tarnSession;
    Ref<CVeskDBADataSource1> m_veskDataSource;
    Ref<CVeskDBASession1> m_veskSession;
    sqlite3* m_db = nullptr;
};

Workspace* g_workspace = nullptr;

// --- The floors: sqlite3 and OpenSSL by hand ---------------------------------------

unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(&s[0]); }

// The base64 text in `bytes`, reused: EVP_DecodeBlock counts the padding as
// zero bytes.
bool DecodeBase64(const unsigned char* text, int length, std::string& bytes) {
    bytes.resize(static_cast<std::size_t>(length) / 4 * 3);
    const int written = EVP_DecodeBlock(Bytes(bytes), text, length);
    if (written < 0) return false;
    int padding = 0;
    while (padding < 2 && padding < length && text[length - 1 - padding] == '=') ++padding;
    bytes.resize(static_cast<std::size_t>(written - padding));
    return true;
}

// The encrypted text format decoded by hand: base64 of version 1, key id,
// 12-byte nonce, 4-byte tag, AES-256-CTR ciphertext; the tag the first four
// bytes of HMAC-SHA256 over all but itself. The subkeys and the key id come
// from the key bytes under TarnBase's labels; the contexts are keyed once.
class HandDecryptor {
  public:
    explicit HandDecryptor(const unsigned char* key) {
        unsigned char cipherKey[32];
        unsigned char macKey[32];
        Check(Derive(key, "TarnBase string cipher v1", cipherKey) &&
                  Derive(key, "TarnBase string MAC v1", macKey),
              "HKDF");
        m_cipher = EVP_CIPHER_CTX_new();
        Check(m_cipher && EVP_CipherInit_ex2(m_cipher, EVP_aes_256_ctr(), cipherKey, nullptr, 1,
                                             nullptr) == 1,
              "cipher context");
        EVP_MAC* hmac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
        m_mac = hmac ? EVP_MAC_CTX_new(hmac) : nullptr;
        EVP_MAC_free(hmac);
        char digest[] = OSSL_DIGEST_NAME_SHA2_256;
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_end()};
        Check(m_mac && EVP_MAC_init(m_mac, macKey, sizeof macKey, params) == 1, "MAC context");
        OPENSSL_cleanse(cipherKey, sizeof cipherKey);
        OPENSSL_cleanse(macKey, sizeof macKey);
        static const char kIdLabel[] = "TarnBase key id v1";
        unsigned char id[EVP_MAX_MD_SIZE];
        std::size_t idLength = 0;
        Check(
            EVP_Q_mac(nullptr, OSSL_MAC_NAME_HMAC, nullptr, OSSL_DIGEST_NAME_SHA2_256, nullptr,
                      kIdLabel, sizeof kIdLabel - 1, key, 32, id, sizeof id, &idLength) != nullptr,
            "key id");
        m_keyId = id[0];
    }
    ~HandDecryptor() {
        EVP_CIPHER_CTX_free(m_cipher);
        EVP_MAC_CTX_free(m_mac);
    }
    HandDecryptor(const HandDecryptor&) = delete;
    HandDecryptor& operator=(const HandDecryptor&) = delete;

    bool Decrypt(const unsigned char* text, int length, CString& plain) {
        constexpr std::size_t kHeader = 18;
        if (!DecodeBase64(text, length, m_value) || m_value.size() < kHeader || m_value[0] != 1 ||
            static_cast<unsigned char>(m_value[1]) != m_keyId) {
            return false;
        }
        const unsigned char* value = Bytes(m_value);
        const std::size_t size = m_value.size() - kHeader;
        unsigned char mac[EVP_MAX_MD_SIZE];
        std::size_t macLength = 0;
        if (EVP_MAC_init(m_mac, nullptr, 0, nullptr) != 1 ||
            EVP_MAC_update(m_mac, value, 14) != 1 ||
            EVP_MAC_update(m_mac, value + kHeader, size) != 1 ||
            EVP_MAC_final(m_mac, mac, &macLength, sizeof mac) != 1 ||
            CRYPTO_memcmp(mac, value + 14, 4) != 0) {
            return false;
        }
        unsigned char counter[16] = {};
        std::memcpy(counter, value + 2, 12);
        m_plain.resize(size);
        int written = 0;
        if (EVP_CipherInit_ex2(m_cipher, nullptr, nullptr, counter, 1, nullptr) != 1 ||
            EVP_CipherUpdate(m_cipher, Bytes(m_plain), &written, value + kHeader,
                             static_cast<int>(size)) != 1) {
            return false;
        }
        plain = CString(m_plain.data(), written);
        return true;
    }

  private:
    static bool Derive(const unsigned char* key, const char* label, unsigned char* subkey) {
        EVP_KDF* hkdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
        EVP_KDF_CTX* context = hkdf ? EVP_KDF_CTX_new(hkdf) : nullptr;
        EVP_KDF_free(hkdf);
        if (!context) return false;
        char digest[] = OSSL_DIGEST_NAME_SHA2_256;
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(key),
                                              32),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(label),
                                              std::strlen(label)),
            OSSL_PARAM_construct_end()};
        const bool ok = EVP_KDF_derive(context, subkey, 32, params) == 1;
        EVP_KDF_CTX_free(context);
        return ok;
    }

    EVP_CIPHER_CTX* m_cipher = nullptr;
    EVP_MAC_CTX* m_mac = nullptr;
    unsigned char m_keyId = 0;
    std::string m_value;  // both reused from value to value
    std::string m_plain;
};

// Steps through every row of `select` on sqlite3, handing `read` the text of
// its one column; all rows must be seen.
template <class Read>
void EverySqliteRow(benchmark::State& state, const char* select, Read read) {
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        Check(sqlite3_prepare_v2(g_workspace->db(), select, -1, &statement, nullptr) == SQLITE_OK,
              "prepare SELECT");
        int count = 0;
        int step = SQLITE_ROW;
        while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
            read(sqlite3_column_text(statement, 0), sqlite3_column_bytes(statement, 0));
            ++count;
        }
        sqlite3_finalize(statement);
        Check(step == SQLITE_DONE && count == kRows, "reading every row");
    }
}

// --- Passes ---------------------------------------------------------------------

constexpr char kPlainSelect[] = "SELECT name, amount FROM t ORDER BY id";
constexpr char kBase64Select[] = "SELECT TnEN64_name FROM t ORDER BY id";
constexpr char kEncryptedSelect[] = "SELECT TnENEA_name FROM t ORDER BY id";

// Reads every row of `select`, running `read` on each; all rows must be seen.
template <class Rowset, class Read>
void EveryRow(benchmark::State& state, const char* select, Read read) {
    for (auto _ : state) {
        Ref<Rowset> rows;
        g_workspace->OpenRows(select, rows);
        int count = 0;
        while (rows->MoveNext() != 0 && rows->IsEOF() == 0) {
            read(*rows);
            ++count;
        }
        Check(count == kRows, "reading every row");
    }
}

void CheckText(const CString& text) { Check(text.GetLength() == 30, "a text read"); }

// The text and the integer of every row.
template <class Rowset>
void PlainReads(benchmark::State& state) {
    EveryRow<Rowset>(state, kPlainSelect, [](Rowset& r) {
        CString name;
        long amount = 0;
        int isNull = 0;
        Check(r.GetColumn(1ul, name, isNull) != 0, "GetColumn(string)");
        CheckText(name);
        Check(r.GetColumn(2ul, amount, isNull) != 0, "GetColumn(long)");
        benchmark::DoNotOptimize(amount);
    });
}

// The one text column of every row of `select`, decoded as it is read.
void WrappedTextReads(benchmark::State& state, const char* select) {
    EveryRow<CVeskDBARowset1>(state, select, [](CVeskDBARowset1& r) {
        CString text;
        int isNull = 0;
        Check(r.GetColumn(1ul, text, isNull) != 0, "GetColumn(string)");
        CheckText(text);
    });
}

void Base64Floor(benchmark::State& state) {
    std::string bytes;
    EverySqliteRow(state, kBase64Select, [&](const unsigned char* text, int length) {
        Check(DecodeBase64(text, length, bytes), "EVP_DecodeBlock");
        CheckText(CString(bytes.data(), static_cast<int>(bytes.size())));
    });
}

void EncryptedFloor(benchmark::State& state) {
    HandDecryptor decryptor(g_workspace->keyBytes);
    EverySqliteRow(state, kEncryptedSelect, [&](const unsigned char* text, int length) {
        CString plain;
        Check(decryptor.Decrypt(text, length, plain), "decryption");
        CheckText(plain);
    });
}

// --- Summary ----------------------------------------------------------------------

// Sets each pass through the wrapper against its floor.
class WrapperRatioReporter : public bench::RatioReporter {
  public:
    void PrintRatios() const {
        std::printf("\nmedian time through CVeskDBARowset1 / the floor, %d rows:\n", kRows);
        PrintRatio("plain columns", "plain/vesk", "plain/tarn", 1.1);
        PrintRatio("TnEN64_ columns", "base64/vesk", "base64/sqlite3+EVP", 1.3);
        PrintRatio("TnENEA_ columns", "encrypted/vesk", "encrypted/sqlite3+EVP", 1.3);
    }

  private:
    void PrintRatio(const char* what, const std::string& wrapped, const std::string& floor,
                    double target) const {
        double ratio = 0;
        if (!Ratio(wrapped, floor, ratio)) return;
        std::printf("  %-16s %.3fx (target at most %.1fx) %s\n", what, ratio, target,
                    bench::Verdict(ratio, target));
    }
};

void Register() {
    const auto pass = [](const char* name, auto function) {
        benchmark::RegisterBenchmark(name, function)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    };
    pass("plain/tarn", PlainReads<CTarnDBARowset>);
    pass("plain/vesk", PlainReads<CVeskDBARowset1>);
    pass("base64/sqlite3+EVP", Base64Floor);
    pass("base64/vesk", [](benchmark::State& s) { WrappedTextReads(s, kBase64Select); });
    pass("encrypted/sqlite3+EVP", EncryptedFloor);
    pass("encrypted/vesk", [](benchmark::State& s) { WrappedTextReads(s, kEncryptedSelect); });
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Workspace workspace;
    g_workspace = &workspace;
    Register();
    WrapperRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
