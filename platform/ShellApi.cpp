/*
 * Maps the stream functions onto the file and memory stream classes and deletes files through
 * unlink; a null name simply counts as a failed deletion.
 */
#include "platform/ShellApi.h"

#include <unistd.h>

#include "platform/FileStream.h"
#include "platform/MemoryStream.h"

HRESULT SHCreateStreamOnFileA(const char* fileName, DWORD mode, IStream** stream) {
    return CFileStream::Open(fileName, mode, stream);
}

IStream* SHCreateMemStream(const BYTE* data, UINT length) {
    return CMemoryStream::Create(data, length);
}

BOOL DeleteFileA(const char* fileName) { return fileName && ::unlink(fileName) == 0 ? 1 : 0; }
