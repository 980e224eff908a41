// Growable array of the Windows class library.
#ifndef PLATFORM_CARRAY_H_
#define PLATFORM_CARRAY_H_

#include <cstddef>
#include <vector>

// Puts the class library's signed, index-based interface on a std::vector, so that the index Add
// returns and the counts from GetSize can be used directly with the element accessors.
typedef std::ptrdiff_t INT_PTR;

template <class TYPE, class ARG_TYPE = const TYPE&>
class CArray {
  public:
    INT_PTR GetSize() const { return static_cast<INT_PTR>(m_items.size()); }
    INT_PTR GetCount() const { return GetSize(); }
    bool IsEmpty() const { return m_items.empty(); }
    void SetSize(INT_PTR size) { m_items.resize(static_cast<std::size_t>(size)); }
    void RemoveAll() { m_items.clear(); }
    INT_PTR Add(ARG_TYPE item) {
        m_items.push_back(item);
        return GetSize() - 1;
    }
    // The pointer holds until a call such as Add or SetSize makes the vector reallocate.
    TYPE* GetData() { return m_items.empty() ? nullptr : m_items.data(); }
    const TYPE* GetData() const { return m_items.empty() ? nullptr : m_items.data(); }
    // No range check: the index must lie in 0 to GetSize() - 1.
    TYPE& operator[](INT_PTR i) { return m_items[static_cast<std::size_t>(i)]; }
    const TYPE& operator[](INT_PTR i) const { return m_items[static_cast<std::size_t>(i)]; }
    const TYPE& GetAt(INT_PTR i) const { return m_items[static_cast<std::size_t>(i)]; }
    void SetAt(INT_PTR i, ARG_TYPE item) { m_items[static_cast<std::size_t>(i)] = item; }

  private:
    std::vector<TYPE> m_items;
};

#endif  // PLATFORM_CARRAY_H_
