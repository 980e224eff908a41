// Holds the one reference the tool owns on a library object and gives it up
// with Release when it goes.
#ifndef TOOLS_VESKDBA_REF_H_
#define TOOLS_VESKDBA_REF_H_

namespace veskdba {

template <class T>
class Ref {
  public:
    Ref() = default;
    explicit Ref(T* object) : m_object(object) {}
    ~Ref() { Reset(); }
    Ref(Ref&& other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            Reset();
            m_object = other.m_object;
            other.m_object = nullptr;
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;

    // For the library's out-parameters; the previous object is released.
    T** Out() {
        Reset();
        return &m_object;
    }
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    T& operator*() const { return *m_object; }
    explicit operator bool() const { return m_object != nullptr; }

  private:
    void Reset() {
        if (m_object != nullptr) m_object->Release();
        m_object = nullptr;
    }

    T* m_object = nullptr;
};

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_REF_H_
