// Text encoders and DBCS-safe truncation of code page 932 strings.
#ifndef TARN_BASE_TARNBPSTRING_H_
#define TARN_BASE_TARNBPSTRING_H_

#include "platform/CString.h"
#include "tarn/base/TarnBpEncryptionKey.h"

// Upper-case hex; the decoder accepts both cases. Malformed input gives a
// defined result (the bytes decoded up to the first malformed pair). An
// encoding that would exceed the INT_MAX bytes a CString holds gives "" (this
// holds for base64 too).
CString TarnBpStringEncode16(const CString& text);
CString TarnBpStringDecode16(const CString& text);

// RFC 4648 base64 with padding; malformed input gives a defined result (the
// bytes of its well-formed leading groups of four characters).
CString TarnBpStringEncode64(const CString& text);
CString TarnBpStringDecode64(const CString& text);

// The checking forms of both decoders, for stored text that must not be taken
// in part: 1 with the bytes in `out` when the whole text is well formed (hex:
// pairs of digits of either case; base64: groups of four as the encoder writes
// them, padding only in the last), else 0 with `out` unchanged. `text` may be
// `out` itself.
int TarnBpStringTryDecode16(const CString& text, CString& out);
int TarnBpStringTryDecode64(const CString& text, CString& out);

// Authenticated encryption of a text under a key, as base64. 0 on an empty
// key, malformed text, a wrong key or a tampered value, `out` then unchanged;
// else `out` holds the result. `text` may be `out` itself. Several threads may
// use one key, or copies of it, at once: each call borrows contexts prepared
// for the key that no other call uses meanwhile.
int TarnBpStringEncodeEA(const CString& text, const CTarnBpEncryptionKey& key, CString& out);
int TarnBpStringDecodeEA(const CString& text, const CTarnBpEncryptionKey& key, CString& out);
// The key id stored in an EA text; 0 when the text is malformed.
int TarnBpStringKeyIdEA(const CString& text, unsigned char& id);

// The longest leading part of `text` of at most `maxBytes` bytes that does not
// split a double-byte character; "" for a limit of zero or below.
CString TarnBpDBCSLeft(const char* text, int maxBytes);

#endif  // TARN_BASE_TARNBPSTRING_H_
