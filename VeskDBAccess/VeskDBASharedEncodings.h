// The encodings of columns learnt by the rowsets of one command, shared with
// the next rowset of the same description (CTarnDBARowset::GetDescriptionSerial):
// a loop that opens one source again and again classifies its columns once.
// It holds the encodings of one description at a time, the last one asked.
#ifndef VESKDBACCESS_VESKDBASHAREDENCODINGS_H_
#define VESKDBACCESS_VESKDBASHAREDENCODINGS_H_

#include "VeskDBAccess/VeskDBANumberCache.h"

class CVeskDBASharedEncodings {
  public:
    // The encoding kept for `column` of description `serial` (not 0), or null.
    const int* Find(unsigned long long serial, unsigned long column) const {
        return serial == m_serial ? m_encodings.Find(column) : nullptr;
    }

    // Keeps `encoding` for `column` of description `serial`, forgetting
    // those of any other description.
    void Add(unsigned long long serial, unsigned long column, int encoding) {
        if (serial != m_serial) {
            m_serial = serial;
            m_encodings = CVeskDBANumberCache<int>();
        }
        m_encodings.Add(column, encoding);
    }

  private:
    unsigned long long m_serial = 0;
    CVeskDBANumberCache<int> m_encodings;
};

#endif  // VESKDBACCESS_VESKDBASHAREDENCODINGS_H_
