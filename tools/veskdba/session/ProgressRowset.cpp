/*
 * Slips a counting stream between the caller's BLOB stream and the library, so that each read
 * moves the progress bar and checks for Ctrl-C. An interrupt fails the read and sets the view's
 * flag, by which the caller tells it from a real read error. The flag is not cleared again, so it
 * speaks for all writes of the view.
 */
#include "session/ProgressRowset.h"

#include "output/Interruption.h"
#include "platform/SequentialStreamBase.h"

namespace veskdba {
namespace {

// Passes the reads of `source` on, counting their bytes onto `progress`.
class CountingStream final : public CSequentialStreamBase {
  public:
    CountingStream(ISequentialStream* source, ProgressBar& progress, bool& interrupted)
        : m_source(source), m_progress(progress), m_interrupted(interrupted) {
        // Holds a reference of its own, given back in the destructor, as the library may read
        // after the caller has dropped the source.
        m_source->AddRef();
    }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override {
        if (InterruptWatch::Requested()) {
            m_interrupted = true;
            if (pcbRead != nullptr) *pcbRead = 0;
            return STG_E_READFAULT;
        }
        // A local count, because the caller may pass no pcbRead while the bar needs the number
        // either way.
        ULONG count = 0;
        const HRESULT hr = m_source->Read(pv, cb, &count);
        if (pcbRead != nullptr) *pcbRead = count;
        // Starts at 0 for each stream, so the bar shows the bytes of the current BLOB, not a sum
        // over several.
        m_read += count;
        m_progress.Show(m_read);
        return hr;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }

  private:
    ~CountingStream() override { m_source->Release(); }

    ISequentialStream* m_source;
    ProgressBar& m_progress;
    bool& m_interrupted;
    unsigned long long m_read = 0;
};

}  // namespace

Ref<ProgressRowset> ProgressRowset::View(CVeskDBARowset1& rowset, const CVeskDBAEncryptionKey& key,
                                         ProgressBar& progress) {
    Ref<ProgressRowset> view(new ProgressRowset(progress));
    view->Initialize(rowset.GetTarnDBARowset(), key);
    return view;
}

int ProgressRowset::SetBLOBStream(unsigned long column, ISequentialStream* stream,
                                  unsigned long length, int isNull) {
    // NULL has no bytes to count and goes to the library unchanged.
    if (isNull != 0 || stream == nullptr) {
        return CVeskDBARowset1::SetBLOBStream(column, stream, length, isNull);
    }
    // The stream refers to the bar and to this view's flag, so both must live for as long as the
    // library may read from it.
    const Ref<CountingStream> counting(new CountingStream(stream, m_progress, m_interrupted));
    return CVeskDBARowset1::SetBLOBStream(column, counting.get(), length, isNull);
}

}  // namespace veskdba
