// Opens an SQLite file with a key, writes a row with an encrypted column and
// reads it back: the program of the user guide's first chapter.
//
//   quickstart DATABASE
#include <VeskDBAccess.h>

#include <cstdio>

namespace {

void PrintRecord(const CTarnBaseClass& object) {
    if (*object.GetTarnErrorMessage() == '\0') return;
    std::fprintf(stderr, "  %s: %s (%s, %s:%ld)\n", object.GetTarnErrorModule(),
                 object.GetTarnErrorMessage(),
                 object.GetTarnErrorCode() ? object.GetTarnErrorCode() : "no code",
                 object.GetTarnErrorFile(), object.GetTarnErrorLine());
}

// Prints what failed and returns the exit status. The library's own checks
// report on the object called; failures of the database report on the
// wrapped object of the database library.
int Fail(const char* what, const CTarnBaseClass& object, const CTarnBaseClass* wrapped) {
    std::fprintf(stderr, "%s failed\n", what);
    PrintRecord(object);
    if (wrapped) PrintRecord(*wrapped);
    return 1;
}

template <class T>
T* Create(CIDVDACCESS classId) {
    CTarnBaseClass* object = nullptr;
    return VeskDBACreateInstance(classId, &object) ? static_cast<T*>(object) : nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: quickstart DATABASE\n");
        return 2;
    }
    // A real application reads its key from a key file or a key store.
    CTarnBpEncryptionKey key;
    if (!TarnBpGenerateEncryptionKey(key)) return 1;

    CVeskDBADataSource1* source = Create<CVeskDBADataSource1>(CIDVDA_DATASOURCE1);
    if (!source) return 1;
    if (!source->Open("SQLite", argv[1], "", "", CVeskDBAEncryptionKey(key))) {
        const int status = Fail("open", *source, source->GetTarnDBADataSource());
        source->Release();
        return status;
    }
    CVeskDBASession1* session = nullptr;
    CVeskDBACommand1* command = nullptr;
    CVeskDBARowset1* rowset = nullptr;
    int status = 1;
    if (!source->CreateSession(&session)) {
        status = Fail("session", *source, source->GetTarnDBADataSource());
    } else if (!session->CreateCommand(&command) ||
               !command->Execute("CREATE TABLE IF NOT EXISTS customers (id INTEGER PRIMARY KEY, "
                                 "name VARCHAR(60), TnENEA_card VARCHAR(200))",
                                 0)) {
        status = command ? Fail("create", *command, command->GetTarnDBACommand())
                         : Fail("command", *session, session->GetTarnDBASession());
    } else if (!session->OpenRowset(&rowset, "customers", TARNDBA_UPDATABLE, 0)) {
        status = Fail("open rowset", *session, session->GetTarnDBASession());
    } else if (!rowset->AddNew() || !rowset->SetColumn("name", "Tanaka", 0) ||
               !rowset->SetColumn("TnENEA_card", "4111 1111 1111 1111", 0) || !rowset->Update()) {
        status = Fail("write", *rowset, rowset->GetTarnDBARowset());
    } else {
        // The rowset stands on the new row; the encrypted column reads as written.
        CString card;
        int isNull = 0;
        if (!rowset->GetColumn("TnENEA_card", card, isNull)) {
            status = Fail("read", *rowset, rowset->GetTarnDBARowset());
        } else {
            std::printf("card: %s\n", card.GetString());
            status = 0;
        }
    }
    if (rowset) rowset->Release();
    if (command) command->Release();
    if (session) session->Release();
    source->Release();
    return status;
}
