// A BLOB value in memory: a byte block the buffer owns, with a NULL flag.
#ifndef VESKDBACCESS_VESKDBABLOBDATA_H_
#define VESKDBACCESS_VESKDBABLOBDATA_H_

#include "VeskDBAccess/VeskDBABaseClass.h"

class CVeskDBABLOBData1 : public CVeskDBABaseClass {
  public:
    CVeskDBABLOBData1();  // NULL, no block
    // Copies own a block of their own; two buffers never share one.
    CVeskDBABLOBData1(const CVeskDBABLOBData1& other);
    CVeskDBABLOBData1& operator=(const CVeskDBABLOBData1& other);
    ~CVeskDBABLOBData1() override;  // calls Clear

    // Takes ownership of `data`, a block from new[]; the value is not NULL,
    // even for a null block.
    virtual void Attach(unsigned char* data, unsigned long length);
    // Hands the block to the caller, who frees it with delete[]; the buffer is
    // left NULL.
    virtual unsigned char* Detach();
    virtual void Clear();  // frees the block; the value becomes NULL
    // A copy of `length` bytes of `data`; a length of 0 gives an empty value
    // that is not NULL.
    virtual void Copy(const unsigned char* data, unsigned long length);
    virtual const unsigned char* GetData();  // the buffer's block; null when it has none
    virtual unsigned long GetLength();       // the value's length in bytes
    virtual int IsNull();                    // 1 for a NULL value

  private:
    unsigned char* m_pData = nullptr;
    unsigned long m_length = 0;
    int m_isNull = 1;
};

#endif  // VESKDBACCESS_VESKDBABLOBDATA_H_
