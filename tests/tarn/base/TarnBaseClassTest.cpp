/*
 * Checks the reference count and the error record that CTarnBaseClass gives its derived classes.
 * Objects are made with new, start with one reference and are destroyed by the Release that
 * returns 0, so nothing here calls delete. Probe is a small derived class: its destructor sets a
 * bool in the test, which shows the moment of destruction, and its Report forwards to the
 * protected setter.
 */
#include "tarn/base/TarnBaseClass.h"

#include <gtest/gtest.h>

namespace {

// Records its destruction and exposes the protected report.
class Probe : public CTarnBaseClass {
  public:
    // The flag is borrowed: it must outlive the object, because the destructor writes through the
    // pointer.
    explicit Probe(bool* destroyed) : m_destroyed(destroyed) {}
    ~Probe() override { *m_destroyed = true; }
    void Report(const char* module, const char* file, long line, const char* message,
                const char* code) {
        SetTarnErrorInfo(module, file, line, message, code);
    }

  private:
    bool* m_destroyed;
};

TEST(CTarnBaseClass, LastReleaseDestroysThroughTheVirtualDestructor) {
    bool destroyed = false;
    CTarnBaseClass* object = new Probe(&destroyed);
    // Construction already counts as one reference, so the first AddRef gives 2 and two releases
    // are needed.
    EXPECT_EQ(object->AddRef(), 2u);
    EXPECT_EQ(object->Release(), 1u);
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(object->Release(), 0u);
    EXPECT_TRUE(destroyed);
}

TEST(CTarnBaseClass, ACopyIsANewObjectWithOneReference) {
    bool destroyed = false;
    bool copyDestroyed = false;
    Probe* original = new Probe(&destroyed);
    original->AddRef();
    original->Report("M", "F", 7, "message", nullptr);
    Probe* copy = new Probe(&copyDestroyed);
    // The cast picks the base class assignment alone. Assigning a whole Probe would also copy
    // m_destroyed, and the end of the copy would then set the flag of the original.
    static_cast<CTarnBaseClass&>(*copy) = *original;
    EXPECT_STREQ(copy->GetTarnErrorMessage(), "message");
    EXPECT_EQ(copy->Release(), 0u) << "assignment must not take over the count";
    EXPECT_TRUE(copyDestroyed);
    EXPECT_FALSE(destroyed);
    original->Release();
    original->Release();
    EXPECT_TRUE(destroyed);
}

TEST(CTarnBaseClass, ErrorRecordIsEmptyUntilAReportThatTheNextReplaces) {
    bool destroyed = false;
    Probe* object = new Probe(&destroyed);
    EXPECT_EQ(object->HasTarnErrorInfo(), 0);
    EXPECT_STREQ(object->GetTarnErrorModule(), "");
    EXPECT_STREQ(object->GetTarnErrorFile(), "");
    EXPECT_EQ(object->GetTarnErrorLine(), 0);
    EXPECT_STREQ(object->GetTarnErrorMessage(), "");
    // Without a code this getter returns null, while the other text getters return an empty
    // string.
    EXPECT_EQ(object->GetTarnErrorCode(), nullptr);

    // "復号化に失敗しました。" in code page 932.
    const char kMessage[] =
        "\x95\x9C\x8D\x86\x89\xBB\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC"
        "\x82\xB5\x82\xBD\x81\x42";
    object->Report("VeskDBAccess", "VeskDBARowset", 1234, kMessage, "EVA010");
    EXPECT_NE(object->HasTarnErrorInfo(), 0);
    EXPECT_STREQ(object->GetTarnErrorModule(), "VeskDBAccess");
    EXPECT_STREQ(object->GetTarnErrorFile(), "VeskDBARowset");
    EXPECT_EQ(object->GetTarnErrorLine(), 1234);
    EXPECT_STREQ(object->GetTarnErrorMessage(), kMessage);
    EXPECT_STREQ(object->GetTarnErrorCode(), "EVA010");

    object->Report(nullptr, "Other", -5, nullptr, nullptr);
    EXPECT_NE(object->HasTarnErrorInfo(), 0);
    EXPECT_STREQ(object->GetTarnErrorModule(), "");
    EXPECT_STREQ(object->GetTarnErrorFile(), "Other");
    EXPECT_EQ(object->GetTarnErrorLine(), -5);
    EXPECT_STREQ(object->GetTarnErrorMessage(), "");
    EXPECT_EQ(object->GetTarnErrorCode(), nullptr) << "a report without a code has none";
    object->Release();
}

}  // namespace
