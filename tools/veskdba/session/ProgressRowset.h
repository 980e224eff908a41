// A view of a rowset whose BLOB writes show on a progress bar as the library
// reads their bytes, and stop when Ctrl-C came: the next read fails, so the
// library gives the write up as it does any failed read, and nothing is
// thrown through it.
#ifndef TOOLS_VESKDBA_PROGRESSROWSET_H_
#define TOOLS_VESKDBA_PROGRESSROWSET_H_

#include <VeskDBAccess.h>

#include "Ref.h"
#include "output/ProgressBar.h"

namespace veskdba {

class ProgressRowset final : public CVeskDBARowset1 {
  public:
    // A view of the cursor of `rowset`, writing with `key`, showing on
    // `progress`, which outlives the writes.
    static Ref<ProgressRowset> View(CVeskDBARowset1& rowset, const CVeskDBAEncryptionKey& key,
                                    ProgressBar& progress);

    // Whether a write stopped because SIGINT came.
    bool Interrupted() const { return m_interrupted; }

  protected:
    int SetBLOBStream(unsigned long column, ISequentialStream* stream, unsigned long length,
                      int isNull) override;

  private:
    explicit ProgressRowset(ProgressBar& progress) : m_progress(progress) {}

    ProgressBar& m_progress;
    bool m_interrupted = false;
};

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_PROGRESSROWSET_H_
