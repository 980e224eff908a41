// The shell's light-weight stream functions and file deletion.
#ifndef PLATFORM_SHELLAPI_H_
#define PLATFORM_SHELLAPI_H_

#include "platform/ComInterfaces.h"

// Opens a file as a stream. STGM_READ opens an existing file for reading
// (STGM_SHARE_DENY_WRITE takes a shared lock); STGM_WRITE | STGM_CREATE creates
// or truncates it. On failure *stream is null and the result is negative.
HRESULT SHCreateStreamOnFileA(const char* fileName, DWORD mode, IStream** stream);

// A read-write memory stream over a copy of `length` bytes; null on failure.
IStream* SHCreateMemStream(const BYTE* data, UINT length);

// Removes a file; non-zero on success.
BOOL DeleteFileA(const char* fileName);

#endif  // PLATFORM_SHELLAPI_H_
