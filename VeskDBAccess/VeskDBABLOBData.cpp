/*
 * Keeps a binary value as a heap block, its length and a NULL flag that change together. Copy
 * allocates a new block, Attach adopts one, Detach gives it up and Clear frees it. Copy
 * construction, assignment and destruction are built on Copy and Clear.
 */
#include "VeskDBAccess/VeskDBABLOBData.h"

#include <cstring>

CVeskDBABLOBData1::CVeskDBABLOBData1() = default;

CVeskDBABLOBData1::CVeskDBABLOBData1(const CVeskDBABLOBData1& other) : CVeskDBABaseClass(other) {
    // A NULL source needs no step, since the member initializers already describe a NULL value.
    if (other.m_isNull == 0) Copy(other.m_pData, other.m_length);
}

CVeskDBABLOBData1& CVeskDBABLOBData1::operator=(const CVeskDBABLOBData1& other) {
    if (this == &other) return *this;
    CVeskDBABaseClass::operator=(other);
    if (other.m_isNull != 0) {
        Clear();
    } else {
        Copy(other.m_pData, other.m_length);
    }
    return *this;
}

CVeskDBABLOBData1::~CVeskDBABLOBData1() { Clear(); }

void CVeskDBABLOBData1::Attach(unsigned char* data, unsigned long length) {
    // The block already owned stays: clearing it first would free it.
    if (data == nullptr || data != m_pData) Clear();
    m_pData = data;
    m_length = length;
    m_isNull = 0;
}

unsigned char* CVeskDBABLOBData1::Detach() {
    unsigned char* data = m_pData;
    // Forgetting the block keeps a later Clear, or the destructor, from freeing what the caller
    // now owns.
    m_pData = nullptr;
    m_length = 0;
    m_isNull = 1;
    return data;
}

void CVeskDBABLOBData1::Clear() {
    delete[] m_pData;
    m_pData = nullptr;
    m_length = 0;
    m_isNull = 1;
}

void CVeskDBABLOBData1::Copy(const unsigned char* data, unsigned long length) {
    // Copied before the old block goes, so that `data` may lie inside it.
    unsigned char* block = new unsigned char[length];
    // An empty value may come with a null `data`, which memcpy must not be given even for zero
    // bytes.
    if (length > 0) std::memcpy(block, data, length);
    Clear();
    m_pData = block;
    m_length = length;
    m_isNull = 0;
}

const unsigned char* CVeskDBABLOBData1::GetData() { return m_pData; }

unsigned long CVeskDBABLOBData1::GetLength() { return m_length; }

int CVeskDBABLOBData1::IsNull() { return m_isNull; }
