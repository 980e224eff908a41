// Reference handling shared by the wrapper classes (internal, not installed).
#ifndef VESKDBACCESS_VESKDBAWRAPPING_H_
#define VESKDBACCESS_VESKDBAWRAPPING_H_

#include "VeskDBAccess/VeskDBABaseClass.h"
#include "VeskDBAccess/VeskDBAEncryptionKey.h"

namespace veskdba {

// Makes `held` share `source`'s wrapped object: the new reference is taken
// before the old one is given up, so assigning an object to itself is safe.
template <class Wrapped>
void ShareWrapped(Wrapped*& held, Wrapped* source) {
    if (source != nullptr) source->AddRef();
    if (held != nullptr) held->Release();
    held = source;
}

// Hands a newly created object of TarnDBAccess out as a new wrapper of class
// `id`, written into *out and bound with `key`. The wrapper takes its own
// reference, and the one that came with `created` is given up.
template <class Wrapper, class Wrapped>
void HandOutWrapper(CIDVDACCESS id, Wrapped* created, const CVeskDBAEncryptionKey& key,
                    Wrapper** out) {
    CTarnBaseClass* object = nullptr;
    try {
        VeskDBACreateInstance(id, &object);
    } catch (...) {  // out of memory: give `created` up before passing it on
        created->Release();
        throw;
    }
    *out = static_cast<Wrapper*>(object);
    (*out)->Initialize(created, key);
    created->Release();
}

}  // namespace veskdba

#endif  // VESKDBACCESS_VESKDBAWRAPPING_H_
