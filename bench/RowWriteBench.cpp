// Writes 100,000 rows in one transaction (AddNew, four SetColumn, Update:
// an integer, a double and two strings of Japanese text) through
// CVeskDBARowset1 and CTarnDBARowset, beside a hand-written sqlite3 loop
// doing the same work: one prepared INSERT, bind, step, reset, with the code
// page 932 to UTF-8 conversions done by iconv, as the library does them. A
// second set of passes stores one string in a "TnENEA_" column; its floor
// encrypts by hand with OpenSSL contexts keyed once and nonces from a batch,
// in the stored format (base64 of version, key id, nonce, HMAC-SHA256 tag,
// AES-256-CTR text).
// Prints rows per second and the ratios of time, all from the same run, and
// the rows per second of reading the encrypted rows back, for the SQLCipher
// benchmark beside it (bench/sqlcipher).
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "BenchSupport.h"
#include "LibrarySessions.h"
#include "RowWriteRows.h"
#include "VeskDBAccess/VeskDBAccess.h"

const char bench::kBenchmarkName[] = "row write benchmark";

namespace {

using bench::Check;
using bench::Iconv;
using bench::Ref;
using bench::RowValues;

constexpr int kRows = bench::kWrittenRows;
constexpr double kTargetRatio = 1.5;

// --- The EA encode by hand -----------------------------------------------------------

// The key of both libraries and of the hand encoder.
unsigned char g_keyBytes[32];

// "TnENEA_" strings as TarnBase stores them, from subkeys that HKDF-SHA256
// derives from the key bytes under TarnBase's labels; every context is keyed
// once, and each value only sets the nonce.
class HandEncoder {
  public:
    HandEncoder() {
        unsigned char cipherKey[32];
        unsigned char macKey[32];
        Derive("TarnBase string cipher v1", cipherKey);
        Derive("TarnBase string MAC v1", macKey);
        unsigned char id[EVP_MAX_MD_SIZE];
        std::size_t idLength = 0;
        Check(EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, "TarnBase key id v1", 18,
                        g_keyBytes, sizeof g_keyBytes, id, sizeof id, &idLength) != nullptr,
              "key id");
        m_keyId = id[0];
        m_cipher = EVP_CIPHER_CTX_new();
        Check(m_cipher && EVP_CipherInit_ex2(m_cipher, EVP_aes_256_ctr(), cipherKey, nullptr, 1,
                                             nullptr) == 1,
              "cipher context");
        EVP_MAC* hmac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        m_mac = hmac ? EVP_MAC_CTX_new(hmac) : nullptr;
        EVP_MAC_free(hmac);
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_end()};
        Check(m_mac && EVP_MAC_init(m_mac, macKey, sizeof macKey, params) == 1, "MAC context");
    }
    ~HandEncoder() {
        EVP_CIPHER_CTX_free(m_cipher);
        EVP_MAC_CTX_free(m_mac);
    }
    HandEncoder(const HandEncoder&) = delete;
    HandEncoder& operator=(const HandEncoder&) = delete;

    // version (1) | key id (1) | nonce (12) | tag (4) | ciphertext, in base64.
    void Encode(const char* plain, std::size_t length, std::string& out) {
        constexpr std::size_t kHeader = 18;
        m_value.resize(kHeader + length);
        unsigned char* value = reinterpret_cast<unsigned char*>(&m_value[0]);
        value[0] = 1;
        value[1] = m_keyId;
        unsigned char counter[16] = {};
        int written = 0;
        unsigned char mac[EVP_MAX_MD_SIZE];
        std::size_t macLength = 0;
        NextNonce(value + 2);
        std::memcpy(counter, value + 2, 12);
        Check(EVP_CipherInit_ex2(m_cipher, nullptr, nullptr, counter, 1, nullptr) == 1 &&
                  EVP_CipherUpdate(m_cipher, value + kHeader, &written,
                                   reinterpret_cast<const unsigned char*>(plain),
                                   static_cast<int>(length)) == 1 &&
                  EVP_MAC_init(m_mac, nullptr, 0, nullptr) == 1 &&
                  EVP_MAC_update(m_mac, value, 14) == 1 &&
                  EVP_MAC_update(m_mac, value + kHeader, length) == 1 &&
                  EVP_MAC_final(m_mac, mac, &macLength, sizeof mac) == 1,
              "encryption");
        std::memcpy(value + 14, mac, 4);
        out.resize((m_value.size() + 2) / 3 * 4 + 1);
        const int encoded = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), value,
                                            static_cast<int>(m_value.size()));
        out.resize(static_cast<std::size_t>(encoded));
    }

  private:
    // Nonces from a batch of random bytes, as TarnBase draws them.
    void NextNonce(unsigned char* nonce) {
        if (m_nonceUsed == sizeof m_nonces) {
            Check(RAND_bytes(m_nonces, sizeof m_nonces) == 1, "nonces");
            m_nonceUsed = 0;
        }
        std::memcpy(nonce, m_nonces + m_nonceUsed, 12);
        m_nonceUsed += 12;
    }

    static void Derive(const char* label, unsigned char* subkey) {
        EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
        EVP_KDF_CTX* context = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
        EVP_KDF_free(kdf);
        char digest[] = "SHA256";
        const OSSL_PARAM params[] = {
            OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, g_keyBytes, sizeof g_keyBytes),
            OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char*>(label),
                                              std::strlen(label)),
            OSSL_PARAM_construct_end()};
        Check(context && EVP_KDF_derive(context, subkey, 32, params) == 1, "HKDF");
        EVP_KDF_CTX_free(context);
    }

    unsigned char m_keyId = 0;
    EVP_CIPHER_CTX* m_cipher = nullptr;
    EVP_MAC_CTX* m_mac = nullptr;
    std::string m_value;
    unsigned char m_nonces[340 * 12];
    std::size_t m_nonceUsed = sizeof m_nonces;
};

// --- The database ---------------------------------------------------------------------

// The table of a set of passes, made anew for each pass; the note is its
// last column.
struct Table {
    const char* name;
    const char* create;
    const char* noteColumn;
    bool encrypted;
};
constexpr Table kPlainTable{"rows_plain",
                            "CREATE TABLE rows_plain (id INTEGER PRIMARY KEY, amount INTEGER, "
                            "ratio REAL, name VARCHAR(60), note VARCHAR(200))",
                            "note", false};
constexpr Table kEncryptedTable{"rows_ea",
                                "CREATE TABLE rows_ea (id INTEGER PRIMARY KEY, amount INTEGER, "
                                "ratio REAL, name VARCHAR(60), TnENEA_note VARCHAR(200))",
                                "TnENEA_note", true};

std::string DecryptedEA(const std::string& stored);

// A temporary database, a connection of each library and one of sqlite3's
// own: for the floor, and to lay each pass a fresh table.
class Workspace {
  public:
    Workspace() {
        Check(RAND_bytes(g_keyBytes, sizeof g_keyBytes) == 1, "key bytes");
        Check(TarnBpCreateEncryptionKey(g_keyBytes, sizeof g_keyBytes, m_key) != 0, "key");
        // Opened as TarnDBAccess opens its connections: one thread at a time, no mutex.
        Check(sqlite3_open_v2(m_path.c_str(), &m_db,
                              SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                              nullptr) == SQLITE_OK,
              "sqlite3_open");
        m_sessions.Open(m_path, m_key);
    }
    ~Workspace() { sqlite3_close(m_db); }

    void Exec(const char* sql) {
        Check(sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK, sql);
    }

    void FreshTable(const Table& table) {
        Exec((std::string("DROP TABLE IF EXISTS ") + table.name).c_str());
        Exec(table.create);
    }

    // Every row is there, the last one with its note.
    void CheckRows(const Table& table) {
        sqlite3_stmt* statement = nullptr;
        const std::string sql = std::string("SELECT count(*), (SELECT ") + table.noteColumn +
                                " FROM " + table.name + " ORDER BY id DESC LIMIT 1) FROM " +
                                table.name;
        Check(sqlite3_prepare_v2(m_db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
                  sqlite3_step(statement) == SQLITE_ROW,
              "counting the rows");
        const bool all = sqlite3_column_int(statement, 0) == kRows;
        std::string last = reinterpret_cast<const char*>(sqlite3_column_text(statement, 1));
        sqlite3_finalize(statement);
        Check(all, "every row written");
        if (table.encrypted) last = DecryptedEA(last);
        Iconv toCp932("CP932", "UTF-8");
        std::string cp932 = last;
        // The decrypted note is code page 932 already.
        if (!table.encrypted) {
            Check(toCp932.Convert(last.data(), last.size(), cp932), "the note's conversion");
        }
        RowValues texts;
        texts.Make(kRows - 1);
        Check(cp932 == texts.note, "the last note read back");
    }

    const CTarnBpEncryptionKey& key() const { return m_key; }
    sqlite3* db() const { return m_db; }
    bench::LibrarySessions& sessions() { return m_sessions; }

  private:
    bench::TempDirectory m_dir{"veskdba-bench-"};  // declared first, so removed last
    std::string m_path = m_dir.PathOf("rows.db");
    CTarnBpEncryptionKey m_key;
    sqlite3* m_db = nullptr;
    bench::LibrarySessions m_sessions;
};

Workspace* g_workspace = nullptr;

std::string DecryptedEA(const std::string& stored) {
    CString plain;
    Check(TarnBpStringDecodeEA(CString(stored.c_str()), g_workspace->key(), plain) != 0,
          "decryption");
    return plain.GetString();
}

// --- Passes ---------------------------------------------------------------------------

// The floor: one prepared INSERT, bound, stepped and reset for every row, the
// strings converted to UTF-8 first; `encrypts` encodes the note by hand.
void Floor(benchmark::State& state, const Table& table) {
    sqlite3* const db = g_workspace->db();
    Iconv toUtf8("UTF-8", "CP932");
    HandEncoder encoder;
    RowValues texts;
    std::string name;
    std::string note;
    std::string encoded;
    for (auto _ : state) {
        state.PauseTiming();
        g_workspace->FreshTable(table);
        state.ResumeTiming();
        g_workspace->Exec("BEGIN IMMEDIATE");
        const std::string sql = std::string("INSERT INTO ") + table.name +
                                " (amount, ratio, name, " + table.noteColumn +
                                ") VALUES (?1, ?2, ?3, ?4)";
        sqlite3_stmt* insert = nullptr;
        Check(sqlite3_prepare_v2(db, sql.c_str(), -1, &insert, nullptr) == SQLITE_OK, "prepare");
        for (int row = 0; row < kRows; ++row) {
            texts.Make(row);
            Check(toUtf8.Convert(texts.name, std::strlen(texts.name), name), "name conversion");
            if (table.encrypted) {
                // The stored text is base64: ASCII, the same in UTF-8.
                encoder.Encode(texts.note, std::strlen(texts.note), encoded);
                note.swap(encoded);
            } else {
                Check(toUtf8.Convert(texts.note, std::strlen(texts.note), note), "note conversion");
            }
            bench::InsertRow(insert, texts, name, note);
        }
        sqlite3_finalize(insert);
        g_workspace->Exec("COMMIT");
    }
    g_workspace->CheckRows(table);
}

// Through a rowset of either library, as a caller writes rows; `note` makes
// the stored note from the plain one (the wrapper encrypts by itself).
template <class Rowset, class Session, class Note>
void ThroughRowset(benchmark::State& state, Session& session, const Table& table, Note note) {
    RowValues texts;
    for (auto _ : state) {
        state.PauseTiming();
        g_workspace->FreshTable(table);
        state.ResumeTiming();
        Check(session.StartTransaction() != 0, "StartTransaction");
        {
            Rowset* opened = nullptr;
            Check(session.OpenRowset(&opened, table.name, TARNDBA_UPDATABLE, 0) != 0, "OpenRowset");
            Ref<Rowset> rows(opened);
            for (int row = 0; row < kRows; ++row) {
                texts.Make(row);
                Check(rows->AddNew() != 0 && rows->SetColumn(2ul, texts.amount, 0) != 0 &&
                          rows->SetColumn(3ul, texts.ratio, 0) != 0 &&
                          rows->SetColumn(4ul, texts.name, 0) != 0 &&
                          rows->SetColumn(5ul, note(texts.note), 0) != 0 && rows->Update() != 0,
                      "writing a row");
            }
        }
        Check(session.Commit() != 0, "Commit");
    }
    g_workspace->CheckRows(table);
}

// The rows that the last pass through CVeskDBARowset1 left, read back as a
// caller reads them: beside the whole-file encryption of the SQLCipher
// benchmark (bench/sqlcipher), which reads the same rows.
void ReadThroughWrapper(benchmark::State& state, const Table& table) {
    CVeskDBASession1& session = g_workspace->sessions().Vesk();
    const std::string select = std::string("SELECT amount, ratio, name, ") + table.noteColumn +
                               " FROM " + table.name + " ORDER BY id";
    for (auto _ : state) {
        CVeskDBARowset1* opened = nullptr;
        Check(session.OpenRowset(&opened, select.c_str(), TARNDBA_READONLY, 0) != 0, "OpenRowset");
        Ref<CVeskDBARowset1> rows(opened);
        int count = 0;
        long amounts = 0;
        double ratios = 0;
        std::size_t textBytes = 0;
        while (rows->MoveNext() != 0 && rows->IsEOF() == 0) {
            long amount = 0;
            double ratio = 0;
            CString name;
            CString note;
            int isNull = 0;
            Check(rows->GetColumn(1ul, amount, isNull) != 0 &&
                      rows->GetColumn(2ul, ratio, isNull) != 0 &&
                      rows->GetColumn(3ul, name, isNull) != 0 &&
                      rows->GetColumn(4ul, note, isNull) != 0,
                  "reading a row");
            amounts += amount;
            ratios += ratio;
            textBytes += static_cast<std::size_t>(name.GetLength() + note.GetLength());
            ++count;
        }
        Check(count == kRows, "reading every row");
        benchmark::DoNotOptimize(amounts);
        benchmark::DoNotOptimize(ratios);
        benchmark::DoNotOptimize(textBytes);
    }
}

const char* AsGiven(const char* text) { return text; }

// The database library alone stores what it is given: the note is encrypted
// first, by TarnBase as the wrapper encrypts it.
struct EncryptedByTarnBase {
    const char* operator()(const char* text) {
        Check(TarnBpStringEncodeEA(CString(text), g_workspace->key(), stored) != 0, "encryption");
        return stored.GetString();
    }
    CString stored;
};

// --- Summary --------------------------------------------------------------------------

class RowWriteReporter : public bench::RatioReporter {
  public:
    void PrintSummary() const {
        bench::PrintRowRates(*this, {"plain/floor", "plain/tarn", "plain/vesk", "ea/floor+encode",
                                     "ea/tarn+encode", "ea/vesk", "ea/vesk-read"});
        std::printf("\nmedian time over the floor's:\n");
        PrintRatio("no encoded column, CVeskDBARowset1", "plain/vesk", "plain/floor", true);
        PrintRatio("no encoded column, CTarnDBARowset", "plain/tarn", "plain/floor", false);
        PrintRatio("one TnENEA_ column, CVeskDBARowset1", "ea/vesk", "ea/floor+encode", true);
        PrintRatio("  the same against the floor without the encode", "ea/vesk", "plain/floor",
                   true);
        PrintRatio("one TnENEA_ column, CTarnDBARowset + TarnBase", "ea/tarn+encode",
                   "ea/floor+encode", false);
    }

  private:
    void PrintRatio(const char* what, const char* measured, const char* baseline,
                    bool judged) const {
        double ratio = 0;
        if (!Ratio(measured, baseline, ratio)) return;
        if (judged) {
            PrintTimeRatio(what, measured, baseline, kTargetRatio);
        } else {
            std::printf("  %-44s %6.2fx (for information)\n", what, ratio);
        }
    }
};

void Register() {
    const auto pass = [](const char* name, auto function) {
        bench::RegisterRowPass(name, function);
    };
    pass("plain/floor", [](benchmark::State& s) { Floor(s, kPlainTable); });
    pass("plain/tarn", [](benchmark::State& s) {
        ThroughRowset<CTarnDBARowset>(s, g_workspace->sessions().Tarn(), kPlainTable, AsGiven);
    });
    pass("plain/vesk", [](benchmark::State& s) {
        ThroughRowset<CVeskDBARowset1>(s, g_workspace->sessions().Vesk(), kPlainTable, AsGiven);
    });
    pass("ea/floor+encode", [](benchmark::State& s) { Floor(s, kEncryptedTable); });
    pass("ea/tarn+encode", [](benchmark::State& s) {
        ThroughRowset<CTarnDBARowset>(s, g_workspace->sessions().Tarn(), kEncryptedTable,
                                      EncryptedByTarnBase());
    });
    pass("ea/vesk", [](benchmark::State& s) {
        ThroughRowset<CVeskDBARowset1>(s, g_workspace->sessions().Vesk(), kEncryptedTable, AsGiven);
    });
    // Reads what the pass before left.
    pass("ea/vesk-read", [](benchmark::State& s) { ReadThroughWrapper(s, kEncryptedTable); });
}

// The hand encoder writes what TarnBase reads.
void CheckHandEncoder() {
    HandEncoder encoder;
    RowValues texts;
    texts.Make(7);
    std::string encoded;
    encoder.Encode(texts.note, std::strlen(texts.note), encoded);
    Check(DecryptedEA(encoded) == texts.note, "the hand encoder's format");
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Workspace workspace;
    g_workspace = &workspace;
    CheckHandEncoder();
    Register();
    RowWriteReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintSummary();
    benchmark::Shutdown();
    return 0;
}
