/*
 * Carries two keys as one value, one for decoding and one for encoding, so that they are copied,
 * moved and assigned together. A pair can be built from a single key or from two different ones.
 */
#include "VeskDBAccess/VeskDBAEncryptionKey.h"

#include <utility>

CVeskDBAEncryptionKey::CVeskDBAEncryptionKey() = default;

// One key fills both members, so what is written with the pair can be read back with it.
CVeskDBAEncryptionKey::CVeskDBAEncryptionKey(const CTarnBpEncryptionKey& key)
    : m_DecodeKey(key), m_EncodeKey(key) {}

CVeskDBAEncryptionKey::CVeskDBAEncryptionKey(const CTarnBpEncryptionKey& decodeKey,
                                             const CTarnBpEncryptionKey& encodeKey)
    : m_DecodeKey(decodeKey), m_EncodeKey(encodeKey) {}

// Both members start empty and are then assigned, decode key first.
CVeskDBAEncryptionKey::CVeskDBAEncryptionKey(const CVeskDBAEncryptionKey& other) {
    m_DecodeKey = other.m_DecodeKey;
    m_EncodeKey = other.m_EncodeKey;
}

CVeskDBAEncryptionKey::CVeskDBAEncryptionKey(CVeskDBAEncryptionKey&& other) noexcept {
    m_DecodeKey = std::move(other.m_DecodeKey);
    m_EncodeKey = std::move(other.m_EncodeKey);
}

CVeskDBAEncryptionKey& CVeskDBAEncryptionKey::operator=(const CVeskDBAEncryptionKey& other) {
    m_DecodeKey = other.m_DecodeKey;
    m_EncodeKey = other.m_EncodeKey;
    return *this;
}

CVeskDBAEncryptionKey& CVeskDBAEncryptionKey::operator=(CVeskDBAEncryptionKey&& other) noexcept {
    m_DecodeKey = std::move(other.m_DecodeKey);
    m_EncodeKey = std::move(other.m_EncodeKey);
    return *this;
}

// Members are destroyed in reverse order: the encode key, then the decode key.
CVeskDBAEncryptionKey::~CVeskDBAEncryptionKey() = default;

int CVeskDBAEncryptionKey::IsNull() const {
    // One key is enough to make the pair not null: with a decode key set and the encode key empty
    // the result is 0. A caller that needs a certain direction has to test that member itself.
    return m_DecodeKey.GetHandle() == nullptr && m_EncodeKey.GetHandle() == nullptr ? 1 : 0;
}
