/*
 * Keeps one BLOB value at a time in an unlinked temporary file, so that it can be read more than
 * once after its source stream is gone. Fill copies a stream in chunks and leaves the position at
 * the start, ready for Bytes. The file has a single position, so whoever has read from Bytes must
 * call Rewind before reading the value again.
 */
#include "rotation/BlobSpool.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "ToolError.h"
#include "input/RegularFile.h"

namespace veskdba {
namespace {

constexpr ULONG kChunk = 64 * 1024;

}  // namespace

BlobSpool::BlobSpool() {
    std::error_code ignored;
    std::string path =
        (std::filesystem::temp_directory_path(ignored) / "veskdba-blob-XXXXXX").string();
    const FileDescriptor created(mkstemp(&path[0]));  // mode 0600
    if (created.get() < 0) throw ToolError(SystemError("cannot make a temporary file", path));
    const HRESULT opened = SHCreateStreamOnFileA(path.c_str(), STGM_READWRITE, m_file.Out());
    // The open stream keeps the bytes reachable without a name. The name goes before `opened` is
    // checked, so that a failed open leaves no file behind either.
    unlink(path.c_str());
    if (FAILED(opened)) throw ToolError(SystemError("cannot open the temporary file", path));
}

void BlobSpool::Rewind(const std::string& where) {
    LARGE_INTEGER start = {};
    if (FAILED(m_file->Seek(start, STREAM_SEEK_SET, nullptr))) {
        throw ToolError("cannot go back to the start of the temporary copy of " + where);
    }
}

void BlobSpool::Fill(ISequentialStream& stream, unsigned long length, const std::string& where) {
    Rewind(where);
    ULARGE_INTEGER size = {};
    size.QuadPart = length;
    // Cuts off the tail of a longer value taken before.
    if (FAILED(m_file->SetSize(size))) {
        throw ToolError("cannot make room for a temporary copy of " + where);
    }
    std::vector<unsigned char> buffer(std::min<unsigned long>(kChunk, std::max(1UL, length)));
    // 150000 bytes take at least three turns: 65536, 65536 and 18928.
    for (unsigned long left = length; left > 0;) {
        ULONG got = 0;
        const ULONG want = static_cast<ULONG>(std::min<unsigned long>(left, buffer.size()));
        if (FAILED(stream.Read(buffer.data(), want, &got)) || got == 0 || got > left) {
            throw ToolError("cannot read " + where);
        }
        ULONG written = 0;
        if (FAILED(m_file->Write(buffer.data(), got, &written)) || written != got) {
            throw ToolError("cannot write a temporary copy of " + where +
                            " (is the folder for temporary files full?)");
        }
        left -= got;
    }
    Rewind(where);
}

ISequentialStream* BlobSpool::Bytes() { return m_file.get(); }

}  // namespace veskdba
