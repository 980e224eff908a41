// A BLOB value held on its way from one column of a row to another: the
// database cannot read a value of a row while it writes that row, so the
// bytes wait in a temporary file, in constant memory. The file has no name
// from the moment it is opened, so that nothing of it outlives the tool.
#ifndef TOOLS_VESKDBA_BLOBSPOOL_H_
#define TOOLS_VESKDBA_BLOBSPOOL_H_

#include <VeskDBAccess.h>

#include <string>

#include "Ref.h"

namespace veskdba {

class BlobSpool {
  public:
    // Makes the file in the folder for temporary files. Throws ToolError.
    BlobSpool();

    // Takes the `length` bytes of `stream`, from the start of the file.
    // Throws ToolError, naming `where`, when the stream gives fewer or fails.
    void Fill(ISequentialStream& stream, unsigned long length, const std::string& where);
    // A stream over the bytes taken last, from their start.
    ISequentialStream* Bytes();
    // Back to the start of the bytes, to read them again.
    void Rewind(const std::string& where);

  private:
    Ref<IStream> m_file;
};

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_BLOBSPOOL_H_
