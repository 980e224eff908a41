// BLOB columns read into files and written from them.
#include <cerrno>
#include <cstring>
#include <string>

#include "VeskDBAccess/VeskDBAMessages.h"
#include "VeskDBAccess/VeskDBAReadAheadStream.h"
#include "VeskDBAccess/VeskDBARowset.h"
#include "VeskDBAccess/VeskDBARowsetSupport.h"
#include "VeskDBAccess/VeskDBASequentialStream.h"
#include "platform/ReplacementFile.h"
#include "platform/ShellApi.h"

// A NULL value leaves the file system alone.
int CVeskDBARowset1::GetBLOBColumn(unsigned long column, const char* fileName, int& isNull) {
    if (ConnectCheck() == 0) return 0;
    ISequentialStream* stream = nullptr;
    unsigned long length = 0;
    if (GetBLOBStream(column, &stream, isNull, length) == 0) return 0;
    const veskdba::ComHolder<ISequentialStream> holder(stream);
    if (isNull != 0) return 1;
    return SequentialStreamToFile(stream, fileName, isNull);
}

int CVeskDBARowset1::GetBLOBColumn(const char* name, const char* fileName, int& isNull) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return GetBLOBColumn(column, fileName, isNull); });
}

// Others may read the file but not write it while it is open. A NULL value
// never opens it. Only a regular file has a size to store (the file stream's
// Stat fails for any other). The file is read ahead, as the encoding stream
// asks for 1023 bytes at a time, and must hold exactly the bytes its size
// tells: a file of at most one chunk that does not (a file of /proc) is
// refused here, a larger one fails the stream, and so the write, once it
// turns out longer or shorter.
int CVeskDBARowset1::SetBLOBColumn(unsigned long column, const char* fileName, int isNull) {
    if (ConnectCheck() == 0) return 0;
    if (isNull != 0) return SetBLOBStream(column, nullptr, 0, isNull);
    IStream* opened = nullptr;
    if (FAILED(SHCreateStreamOnFileA(fileName, STGM_READ | STGM_SHARE_DENY_WRITE, &opened)) ||
        opened == nullptr) {
        SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                         veskdba::kMsgFileOpenFailed, nullptr);
        return 0;
    }
    const veskdba::ComHolder<IStream> file(opened);
    STATSTG stat = {};
    if (FAILED(file->Stat(&stat, STATFLAG_NONAME))) {
        SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                         veskdba::kMsgFileSizeFailed, nullptr);
        return 0;
    }
    if ((stat.cbSize.QuadPart >> 32) != 0) {
        SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                         veskdba::kMsgFileTooLarge, nullptr);
        return 0;
    }
    const auto size = static_cast<ULONG>(stat.cbSize.QuadPart);
    const veskdba::ComHolder<CVeskDBAReadAheadStream> readAhead(
        new CVeskDBAReadAheadStream(file.get(), size));
    const HRESULT first = readAhead->ReadFirstChunk();
    if (FAILED(first)) {
        const bool mismatch = first == CVeskDBAReadAheadStream::kLengthMismatch;
        SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                         mismatch ? veskdba::kMsgFileSizeFailed : veskdba::kMsgStreamReadFailed,
                         nullptr);
        return 0;
    }
    return SetBLOBStream(column, readAhead.get(), size, 0);
}

int CVeskDBARowset1::SetBLOBColumn(const char* name, const char* fileName, int isNull) {
    return veskdba::OnColumnNamed(
        *this, name, [&](unsigned long column) { return SetBLOBColumn(column, fileName, isNull); });
}

namespace {

// Reads into a file move this much at a time.
constexpr ULONG kFileChunkLength = 2048;

// NotCreated: the new file cannot be made or cannot take the name;
// WriteFailed: its bytes cannot be written or synced; Failed: the stream.
enum class FileCopy { Done, NotCreated, AccessDenied, WriteFailed, Failed };

// Copies `stream` into a new file that replaces `fileName` once the whole
// value is written, checked and on the disk; until then, and on any failure,
// what bears the name stays as it was. The file is created after the first
// successful read. S_FALSE is success too: column streams end with it. A
// failed write (a full disk) is a failure of its own, with the system's
// reason in `error`, and so is a file that cannot be created or take the
// name; a count other than what a stream of this library announced fails
// the copy as the stream does.
FileCopy CopyStreamToFile(ISequentialStream* stream, const char* fileName, int& error) {
    ULONG expected = 0;
    auto* decoder = dynamic_cast<CVeskDBASequentialStream*>(stream);
    const bool announced = decoder != nullptr && SUCCEEDED(decoder->GetSize(&expected));
    veskdba::WipedBuffer<kFileChunkLength> buffer;
    unsigned long long total = 0;
    platform::ReplacementFile file;
    const auto failed = [&error](FileCopy outcome) {
        error = errno;
        return outcome;
    };
    for (;;) {
        ULONG count = 0;
        const HRESULT hr = stream->Read(buffer.bytes, kFileChunkLength, &count);
        if (hr == STG_E_ACCESSDENIED) return FileCopy::AccessDenied;
        if ((hr != S_OK && hr != S_FALSE) || count > kFileChunkLength) return FileCopy::Failed;
        if (!file.IsOpen() && !file.Create(fileName)) return failed(FileCopy::NotCreated);
        if (count > 0 && !file.Write(buffer.bytes, count)) return failed(FileCopy::WriteFailed);
        total += count;
        if (announced && total > expected) return FileCopy::Failed;
        if (count < kFileChunkLength) break;
    }
    if (announced && total != expected) return FileCopy::Failed;
    if (!file.Sync()) return failed(FileCopy::WriteFailed);
    if (file.Replace()) return FileCopy::Done;
    return failed(file.InPlace() ? FileCopy::WriteFailed : FileCopy::NotCreated);
}

// `message` and the system's words for `error`, which are English whatever
// the process's locale, and so code page 932 text too.
std::string WithReason(const char* message, int error) {
    const char* reason = strerrordesc_np(error);
    return std::string(message) + "(" + (reason != nullptr ? reason : "unknown error") + ")";
}

}  // namespace

// Without a decode key an encrypted BLOB reads as NULL and makes no file. Any
// other failure, a full disk or a short value included, leaves the file system
// as it was. A file that cannot be made beside the target (a folder the caller
// cannot write), or written (a full disk), is reported with the system's
// reason, apart from a value that cannot be read.
int CVeskDBARowset1::SequentialStreamToFile(ISequentialStream* stream, const char* fileName,
                                            int& isNull) {
    if (fileName == nullptr) return 1;
    int error = 0;
    switch (CopyStreamToFile(stream, fileName, error)) {
        case FileCopy::Done:
            return 1;
        case FileCopy::AccessDenied:
            isNull = 1;
            return 1;
        case FileCopy::NotCreated:
            SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                             WithReason(veskdba::kMsgFileOpenFailed, error).c_str(), nullptr);
            return 0;
        case FileCopy::WriteFailed:
            SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                             WithReason(veskdba::kMsgFileWriteFailed, error).c_str(), nullptr);
            return 0;
        case FileCopy::Failed:
            break;
    }
    SetTarnErrorInfo(veskdba::kModuleName, veskdba::kRowsetSourceFile, __LINE__,
                     veskdba::kMsgDecodeFailed, veskdba::kCodeDecodeFailed);
    return 0;
}
