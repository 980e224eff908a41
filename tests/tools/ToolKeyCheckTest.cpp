// The key checks that come before any write: rekey, insert and blob-put prove
// their keys on enough of the table's values, in the table's order, and pass
// over the values that every key reads: BLOBs stored without a key and empty
// ones. Short BLOBs that a wrong key decrypts by chance are built here from
// fixed keys and a search over initial vectors, so that every run finds the
// same ones.
#include <sys/stat.h>

#include <cstdio>

#include "ToolRunner.h"
#include "input/KeyFile.h"

namespace {

std::string Hex(const std::string& bytes) {
    std::string hex;
    char digits[3];
    for (const char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(byte));
        hex += digits;
    }
    return hex;
}

// A BLOB as stored bytes, in SQL.
std::string Literal(const std::string& bytes) {
    if (testsupport::CurrentBackend() == testsupport::Backend::kSQLite) {
        return "X'" + Hex(bytes) + "'";
    }
    return "decode('" + Hex(bytes) + "', 'hex')";
}

const char kBlobType[] = " \"TnENEA_file\" ";

class ToolKeyCheckTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        m_old = FixedKey("old", 0x10);
        m_wrong = FixedKey("wrong", 0x40);
        m_new = FixedKey("new", 0x70);
        Ok({"sql", "db",
            std::string("CREATE TABLE files (id INTEGER PRIMARY KEY,") + kBlobType +
                testsupport::ForBackend("BLOB", "bytea") + ")"});
    }

    // A key file of the 32 bytes from `first` on.
    CTarnBpEncryptionKey FixedKey(const std::string& name, unsigned char first) const {
        std::string bytes;
        for (int i = 0; i < 32; ++i) bytes += static_cast<char>(first + i);
        WriteFile(name, Hex(bytes) + "\n");
        chmod(PathOf(name).c_str(), 0600);
        return veskdba::ReadKeyFile(PathOf(name));
    }

    // The stored frame of `plain`, of one cipher unit, encrypted under the
    // old key with the first initial vector, counting up, under which the
    // wrong key decrypts it exactly when `wrongDecrypts`, and the new key
    // does not.
    std::string Frame(const std::string& plain, bool wrongDecrypts) const {
        const auto* in = reinterpret_cast<const unsigned char*>(plain.data());
        const auto length = static_cast<unsigned long>(plain.size());
        unsigned char bytes[CTarnBpInitialVector::IVLength] = {};
        for (unsigned counter = 0; counter < 100000; ++counter) {
            for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(counter >> (8 * i));
            CTarnBpInitialVector iv;
            iv.Copy(bytes);
            unsigned char sealed[1024];
            unsigned long sealedLength = sizeof sealed;
            EXPECT_TRUE(TarnBpCommonKeyEncode(in, length, m_old, iv, sealed, sealedLength));
            unsigned char opened[1024];
            unsigned long openedLength = sizeof opened;
            if ((TarnBpCommonKeyDecode(sealed, sealedLength, m_wrong, iv, opened, openedLength) !=
                 0) != wrongDecrypts) {
                continue;
            }
            openedLength = sizeof opened;
            if (TarnBpCommonKeyDecode(sealed, sealedLength, m_new, iv, opened, openedLength)) {
                continue;
            }
            const char header[] = {1, 0, 0, 0, static_cast<char>(length)};
            return std::string(header, sizeof header) +
                   std::string(reinterpret_cast<const char*>(bytes), sizeof bytes) +
                   std::string(reinterpret_cast<const char*>(sealed), sealedLength);
        }
        ADD_FAILURE() << "no initial vector found";
        return "";
    }
    void InsertBlob(int id, const std::string& stored) {
        Ok({"sql", "db",
            "INSERT INTO files VALUES (" + std::to_string(id) + ", " + Literal(stored) + ")"});
    }
    std::string Stored() {
        return Ok({"query", "db", "SELECT id, \"TnENEA_file\" AS f FROM files ORDER BY id",
                   "--blobs", "hex", "--format", "csv"});
    }
    std::string Get(int id, const std::string& key) {
        std::filesystem::remove(PathOf("out"));
        Ok({"blob-get", "db", "files", "file", "id=" + std::to_string(id), "out", "--key", key});
        return ReadFile("out");
    }

    CTarnBpEncryptionKey m_old;
    CTarnBpEncryptionKey m_wrong;
    CTarnBpEncryptionKey m_new;
};

// One short BLOB proves a key to a chance of 1 in 255 only: a wrong old key
// that passes its padding would rewrite it as noise under the new key.
TEST_F(ToolKeyCheckTest, RekeyRefusesAnOldKeyThatTooFewValuesProve) {
    InsertBlob(1, Frame("fifteen bytes!!", true));
    const std::string before = Stored();
    for (const bool batched : {false, true}) {
        std::vector<std::string> rekey = {"rekey", "db",        "files", "--old-key",
                                          "wrong", "--new-key", "new"};
        if (batched) rekey.insert(rekey.end(), {"--batch", "1"});
        const ToolResult result = Run(rekey);
        EXPECT_EQ(result.status, 1) << batched;
        EXPECT_TRUE(Contains(result.err,
                             "only 1 value of files decrypts under --old-key alone, too few to "
                             "prove the key: a wrong key passes it with a chance of 1 in 2^7"))
            << result.err;
        EXPECT_TRUE(Contains(result.err, "give --allow-unproven-key to rekey anyway"))
            << result.err;
        EXPECT_TRUE(Contains(result.err, "nothing was changed")) << result.err;
        EXPECT_EQ(Stored(), before);
    }
    // Given, the option takes the risk the user accepts.
    EXPECT_EQ(Ok({"rekey", "db", "files", "--old-key", "old", "--new-key", "new",
                  "--allow-unproven-key"}),
              "rekeyed 1 row of files\n");
    EXPECT_EQ(Get(1, "new"), "fifteen bytes!!");
}

// The wrong key passes the first BLOB and fails the second: the check stops
// there, before the first batch could commit the first as noise. The right
// key is proven by ten blocks.
TEST_F(ToolKeyCheckTest, RekeyStopsAtTheFirstValueNeitherKeyDecryptsBeforeAnyWrite) {
    InsertBlob(1, Frame("passes wrong 01", true));
    for (int id = 2; id <= 10; ++id)
        InsertBlob(id, Frame("fails wrong " + std::to_string(id), false));
    const std::string before = Stored();
    const ToolResult result =
        Run({"rekey", "db", "files", "--old-key", "wrong", "--new-key", "new", "--batch", "1"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err,
                         "cannot decrypt row 2 (id = 2), column TnENEA_file: it decrypts under "
                         "neither --old-key nor --new-key; rolled back, nothing was changed"))
        << result.err;
    EXPECT_EQ(Stored(), before);

    EXPECT_EQ(Ok({"rekey", "db", "files", "--old-key", "old", "--new-key", "new", "--batch", "3"}),
              "rekeyed 10 rows of files in batches of 3\n");
    EXPECT_EQ(Get(1, "new"), "passes wrong 01");
    EXPECT_EQ(Get(10, "new"), "fails wrong 10");
}

// Values under the new key alone show it in use: they must prove it as the
// old key's prove that.
TEST_F(ToolKeyCheckTest, RekeyRefusesANewKeyInUseThatTooFewValuesProve) {
    Ok({"sql", "db", "CREATE TABLE docs (id INTEGER PRIMARY KEY, \"TnENEA_secret\" VARCHAR(200))"});
    Ok({"insert", "db", "docs", "id=1", "secret=moved", "--key", "new"});
    for (const char* id : {"2", "3", "4"}) {
        Ok({"insert", "db", "docs", std::string("id=") + id, "secret=s", "--key", "old",
            "--allow-new-key"});
    }
    const ToolResult result = Run({"rekey", "db", "docs", "--old-key", "old", "--new-key", "new"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "only 1 value of docs decrypts under --new-key alone"))
        << result.err;
    EXPECT_EQ(
        Ok({"rekey", "db", "docs", "--old-key", "old", "--new-key", "new", "--allow-unproven-key"}),
        "rekeyed 3 rows of docs, left 1 already under the new key\n");
}

// One text proves a key to 1 in 2^32, two to 2^64; a key that a value
// disproves is refused with or without the option.
TEST_F(ToolKeyCheckTest, InsertAndBlobPutProveTheirKeyOnEnoughValues) {
    Ok({"sql", "db", "CREATE TABLE docs (id INTEGER PRIMARY KEY, \"TnENEA_secret\" VARCHAR(200))"});
    Ok({"insert", "db", "docs", "id=1", "secret=one", "--key", "old"});
    ToolResult result = Run({"insert", "db", "docs", "id=2", "secret=two", "--key", "old"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err,
                         "only 1 value of docs decrypts under --key, too few to prove the key: a "
                         "wrong key passes it with a chance of 1 in 2^32"))
        << result.err;
    Ok({"insert", "db", "docs", "id=2", "secret=two", "--key", "old", "--allow-unproven-key"});
    Ok({"insert", "db", "docs", "id=3", "secret=three", "--key", "old"});
    result =
        Run({"insert", "db", "docs", "id=4", "secret=x", "--key", "wrong", "--allow-unproven-key"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "holds values that do not decrypt under --key")) << result.err;

    WriteFile("in.bin", RandomBytes(100, 1));
    InsertBlob(1, Frame("fifteen bytes!!", true));
    result = Run({"blob-put", "db", "files", "file", "id=1", "in.bin", "--key", "old"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err, "only 1 value of files decrypts under --key")) << result.err;
}

// A BLOB stored without a key reads under any key, and an empty one holds
// nothing: neither tells the key. Nine blocks under the old key do.
TEST_F(ToolKeyCheckTest, BlobPutPassesOverBlobsStoredWithoutAKeyAndEmptyOnes) {
    InsertBlob(1, std::string("\x02\x00\x00\x00\x03"
                              "ABC",
                              8));
    InsertBlob(2, "");
    InsertBlob(3, std::string(1, '\x01') + std::string(20, '\0'));
    Ok({"sql", "db", "INSERT INTO files (id) VALUES (4)"});
    WriteFile("nine", RandomBytes(9 * 1023, 2));
    Ok({"blob-put", "db", "files", "file", "id=4", "nine", "--key", "old"});

    const std::string before = Stored();
    const ToolResult result =
        Run({"blob-put", "db", "files", "file", "id=1", "nine", "--key", "wrong"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(Contains(result.err,
                         "column TnENEA_file of files holds values that do not decrypt under "
                         "--key"))
        << result.err;
    EXPECT_EQ(Stored(), before);
    Ok({"blob-put", "db", "files", "file", "id=1", "nine", "--key", "old"});
}

// Data in the clear in an encrypted column fails the audit; empty BLOBs,
// stored empty or as an empty frame, are counted as empty.
TEST_F(ToolKeyCheckTest, AuditFailsForBlobsStoredWithoutAKeyAndCountsEmptyOnesApart) {
    InsertBlob(1, std::string("\x02\x00\x00\x00\x03"
                              "ABC",
                              8));
    InsertBlob(2, "");
    InsertBlob(3, std::string(1, '\x01') + std::string(20, '\0'));
    InsertBlob(4, Frame("fifteen bytes!!", false));
    ToolResult result = Run({"audit", "db", "files", "--key", "old", "--format", "json"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(
        Contains(result.err, "1 BLOB of files is stored without a key in an encrypted column"))
        << result.err;
    EXPECT_TRUE(Contains(result.out,
                         "\"values\":4,\"unreadable\":0,\"unencrypted\":1,\"empty\":2,"
                         "\"under_key\":[1]"))
        << result.out;
    result = Run({"audit", "db", "files", "--key", "old"});
    EXPECT_TRUE(Contains(result.out, "  stored without a key  1\n  empty                 2\n"))
        << result.out;

    Ok({"sql", "db", "DELETE FROM files WHERE id = 1"});
    Ok({"audit", "db", "files", "--key", "old"});
}

// Empty BLOBs are left as stored, and a row that holds nothing else is
// counted as such, not as rekeyed.
TEST_F(ToolKeyCheckTest, RekeyNeitherRewritesNorCountsEmptyBlobs) {
    for (int id = 1; id <= 9; ++id) InsertBlob(id, Frame("block " + std::to_string(id), false));
    InsertBlob(10, "");
    InsertBlob(11, std::string(1, '\x01') + std::string(20, '\0'));
    const std::string empties =
        Ok({"query", "db", "SELECT \"TnENEA_file\" AS f FROM files WHERE id >= 10", "--blobs",
            "hex", "--format", "csv"});
    EXPECT_EQ(Ok({"rekey", "db", "files", "--old-key", "old", "--new-key", "new"}),
              "rekeyed 9 rows of files, 2 without an encrypted value\n");
    EXPECT_EQ(Ok({"query", "db", "SELECT \"TnENEA_file\" AS f FROM files WHERE id >= 10", "--blobs",
                  "hex", "--format", "csv"}),
              empties);
    EXPECT_EQ(Get(9, "new"), "block 9");
}

}  // namespace
