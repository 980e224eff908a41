/*
 * Judges whether a key is the right one for a table by adding up the evidence of the values that
 * decrypt under it. TryKeys hands each encrypted value to a lambda, which updates a Proof, throws
 * on a value that rules the keys out, and returns false once it has seen enough. The verdict then
 * follows from the totals, where `allowUnproven` excuses too little proof but not a value that
 * contradicts the key.
 */
#include "rotation/KeyProof.h"

#include <cmath>
#include <optional>

#include "ToolError.h"
#include "input/TextCodec.h"
#include "rotation/KeyTrials.h"

namespace veskdba {

const char kAllowUnprovenKey[] = "--allow-unproven-key";

namespace {

// What the values that decrypt under one key prove of it.
struct Proof {
    // The chances that a wrong key passes separate values multiply, so their logarithms add up in
    // `bits`. A BLOB unit counts log2(255), about 7.99 bits: 8 units give 63.95 and fall short of
    // 64, 9 give 71.95.
    unsigned long long values = 0;
    double bits = 0;

    void Add(const ValueTrial& trial) {
        ++values;
        bits += trial.proofBits;
    }
    bool Enough() const { return bits >= kRequiredProofBits; }
};

// A proof that falls short, told with the chance that a wrong key passes it.
ToolError Unproven(const Proof& proof, const std::string& table, const std::string& key,
                   const std::string& goOn) {
    // The bits are rounded down so that the message does not overstate the proof: 63.95 is told as
    // 2^63.
    const std::string values =
        std::to_string(proof.values) + (proof.values == 1 ? " value" : " values");
    return ToolError("only " + values + " of " + Cp932ToUtf8Lenient(table) + " decrypt" +
                     (proof.values == 1 ? "s" : "") + " under " + key +
                     ", too few to prove the key: a wrong key passes " +
                     (proof.values == 1 ? "it" : "them") + " with a chance of 1 in 2^" +
                     std::to_string(static_cast<int>(std::floor(proof.bits))) +
                     ", where below 1 in 2^64 is needed (2 encrypted texts, or 9 blocks of "
                     "1023 bytes of encrypted BLOBs); give " +
                     kAllowUnprovenKey + " to " + goOn + " anyway");
}

ToolError ForeignValues(const std::string& column, const std::string& table) {
    return ToolError("column " + column + " of " + Cp932ToUtf8Lenient(table) +
                     " holds values that do not decrypt under --key: check the key file, or "
                     "give --allow-new-key if the table is meant to take a second key");
}

}  // namespace

void RequireKeyOfTable(Connection& connection, const std::string& table,
                       const CTarnBpEncryptionKey& key, bool allowUnproven) {
    Proof proof;
    std::optional<std::string> foreign;  // the column of the first text of another key id
    TryKeys(connection, table, {key}, [&](const ValueTrial& trial) {
        // This has to come before the test for kFails, since a malformed text is marked kFails for
        // every key.
        if (!trial.wellFormed) return true;  // some other program's value says nothing of keys
        // Another key's id does not refuse the write yet: the column is only remembered, to be
        // named if a later value fails or if none decrypts.
        if (trial.byKey[0] == Trial::kOtherKeyId) {
            if (!foreign) foreign = trial.column;
            return true;
        }
        if (trial.byKey[0] == Trial::kFails)
            throw ForeignValues(foreign.value_or(trial.column), table);
        proof.Add(trial);
        return !proof.Enough();
    });
    if (proof.Enough()) return;
    if (proof.values == 0) {
        if (foreign) throw ForeignValues(*foreign, table);
        return;
    }
    if (!allowUnproven) throw Unproven(proof, table, "--key", "write under it");
}

bool ProveRekeyKeys(Connection& connection, const std::string& table,
                    const CTarnBpEncryptionKey& oldKey, const CTarnBpEncryptionKey& newKey,
                    double recordProofBits, bool allowUnproven) {
    Proof old;
    Proof fresh;
    TryKeys(connection, table, {oldKey, newKey}, [&](const ValueTrial& trial) {
        // The results in `byKey` stand in the order of the keys given to TryKeys: the old key
        // first, then the new one.
        const bool underOld = trial.byKey[0] == Trial::kDecrypts;
        const bool underNew = trial.byKey[1] == Trial::kDecrypts;
        if (!underOld && !underNew) {
            throw ToolError("cannot decrypt " + trial.where +
                            ": it decrypts under neither --old-key nor --new-key");
        }
        // A value that decrypts under both keys does not tell them apart, so it counts for
        // neither.
        if (underOld && !underNew) old.Add(trial);
        if (underNew && !underOld) fresh.Add(trial);
        // The record's bits are added only after the trials, so they are taken off the goal here:
        // with 10 of them, 54 from the values are enough. The new key holds up the end only once a
        // value under it alone has turned up.
        return old.bits < kRequiredProofBits - recordProofBits ||
               (fresh.values > 0 && fresh.bits < kRequiredProofBits - recordProofBits);
    });
    if (old.values == 0) return false;
    old.bits += recordProofBits;
    fresh.bits += recordProofBits;
    if (allowUnproven) return true;
    if (!old.Enough()) throw Unproven(old, table, "--old-key alone", "rekey");
    // Without a value under the new key alone there is nothing to hold it to, and the record's
    // bits by themselves are not judged.
    if (fresh.values > 0 && !fresh.Enough()) {
        throw Unproven(fresh, table, "--new-key alone", "rekey");
    }
    return true;
}

}  // namespace veskdba
