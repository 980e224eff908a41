// The 16-byte initial vector of the common-key cipher.
#ifndef TARN_BASE_TARNBPINITIALVECTOR_H_
#define TARN_BASE_TARNBPINITIALVECTOR_H_

class CTarnBpInitialVector {
  public:
    static const unsigned long IVLength = 16;

    CTarnBpInitialVector() = default;  // empty
    ~CTarnBpInitialVector() = default;

    int Generate();                         // random bytes; 0 on failure
    void Copy(const unsigned char* bytes);  // takes IVLength bytes; null changes nothing
    const unsigned char* GetHandle() const { return m_filled ? m_bytes : nullptr; }

  private:
    unsigned char m_bytes[IVLength] = {};
    bool m_filled = false;
};

#endif  // TARN_BASE_TARNBPINITIALVECTOR_H_
