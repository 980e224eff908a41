// A result set: wraps one rowset of TarnDBAccess, adds the key pair of encoded
// columns and encrypted BLOBs, and caches column metadata for the rowset's life.
#ifndef VESKDBACCESS_VESKDBAROWSET_H_
#define VESKDBACCESS_VESKDBAROWSET_H_

#include <memory>

#include "VeskDBAccess/VeskDBABaseClass.h"
#include "VeskDBAccess/VeskDBAEncryptionKey.h"
#include "VeskDBAccess/VeskDBANameCache.h"
#include "VeskDBAccess/VeskDBANumberCache.h"
#include "platform/CArray.h"
#include "platform/COleDateTime.h"
#include "platform/CString.h"
#include "platform/ComInterfaces.h"
#include "tarn/dbaccess/TarnDBARowset.h"

class CVeskDBABLOBData1;
class CVeskDBASharedEncodings;

// The order of the virtual operations is part of the interface: new ones go at
// the end, never between.
class CVeskDBARowset1 : public CVeskDBABaseClass {
  public:
    // How a column's values are stored, by the prefix of its name.
    enum ColumnType : int {
        EncodeNone = 0,  // plain
        Encode16 = 1,    // "TnEN16_": base-16 text
        Encode64 = 2,    // "TnEN64_": base64 text
        EncodeEA = 3,    // "TnENEA_": encrypted
    };
    // What a failed decryption of a column value does; only 1 leaves an empty
    // text, read as NULL; every other value fails.
    enum DecodeErrorBehavior : int {
        DecodeErrorFail = 0,
        DecodeErrorEmpty = 1,
    };

    CVeskDBARowset1();
    CVeskDBARowset1(const CVeskDBARowset1&) = delete;
    CVeskDBARowset1& operator=(const CVeskDBARowset1&) = delete;
    ~CVeskDBARowset1() override;

    // Binding: once only; the rowset takes a reference of its own on `wrapped`.
    virtual void Initialize(CTarnDBARowset* wrapped, const CVeskDBAEncryptionKey& key);
    virtual void Initialize(CTarnDBARowset* wrapped);

    // Steps to the next row; a new rowset stands before the first. 1 also when
    // it steps past the last row, which IsEOF then tells; 0 on a failure, with
    // a report.
    virtual int MoveNext();
    // Non-zero once MoveNext has stepped past the last row.
    virtual int IsEOF();

    // Typed reads of the current row, by column number (from 1) or by stored
    // name; 1 on success, with `isNull` 1 for a NULL. The string read decodes an encoded
    // column, and a value that decodes to nothing reads as NULL. A stored text
    // that does not decode whole (not hex, not base64 as the encoder writes
    // it, or not decryptable) fails with the report
    // "復号化に失敗しました。" and "EVA010", or reads as NULL under
    // DecodeErrorEmpty. The numeric reads of an
    // encoded column decode the same way, then convert the plain text exactly
    // or fail with a report ("12" reads as 12; "abc", or 70000 as a short, is
    // refused). A date-time is read as stored, from any column.
    virtual int GetColumn(unsigned long column, COleDateTime& value, int& isNull);
    virtual int GetColumn(unsigned long column, CString& value, int& isNull);
    virtual int GetColumn(unsigned long column, __int64& value, unsigned char& scale, int& isNull);
    virtual int GetColumn(unsigned long column, double& value, int& isNull);
    virtual int GetColumn(unsigned long column, long& value, int& isNull);
    virtual int GetColumn(unsigned long column, short& value, int& isNull);
    virtual int GetColumn(unsigned long column, unsigned char& value, int& isNull);
    virtual int GetColumn(const char* name, COleDateTime& value, int& isNull);
    virtual int GetColumn(const char* name, CString& value, int& isNull);
    virtual int GetColumn(const char* name, __int64& value, unsigned char& scale, int& isNull);
    virtual int GetColumn(const char* name, double& value, int& isNull);
    virtual int GetColumn(const char* name, long& value, int& isNull);
    virtual int GetColumn(const char* name, short& value, int& isNull);
    virtual int GetColumn(const char* name, unsigned char& value, int& isNull);

    // Reads a BLOB column of the current row, decrypted where it is a TnENEA_
    // column: into a new buffer in `*data` (one reference for the caller; a
    // NULL gives a NULL buffer), as a stream of the plain bytes (one reference
    // for the caller, null for a NULL; `length` the plain length), or into the
    // file `fileName` (a NULL leaves the file system alone). A damaged value
    // fails with "復号化に失敗しました。" and "EVA010"; a stream that meets damage
    // later fails its Read. The stream and the file forms move the value in
    // chunks where the database library reads it in place
    // (CTarnDBARowset::GetBLOBStream says where; on SQLite a table's column
    // also through a SELECT that names it); elsewhere MoveNext loads the whole
    // value. The file form writes a new file in the same folder, readable by
    // its owner only, that takes the place of `fileName` (a link is replaced,
    // never followed) once the whole value is written; a failed read leaves an
    // existing file as it was and no other file behind.
    virtual int GetBLOBColumn(unsigned long column, CVeskDBABLOBData1** data);
    virtual int GetBLOBColumn(unsigned long column, ISequentialStream*& stream, int& isNull,
                              unsigned long& length);
    virtual int GetBLOBColumn(unsigned long column, ISequentialStream*& stream, int& isNull);
    virtual int GetBLOBColumn(unsigned long column, const char* fileName, int& isNull);
    virtual int GetBLOBColumn(const char* name, CVeskDBABLOBData1** data);
    virtual int GetBLOBColumn(const char* name, ISequentialStream*& stream, int& isNull,
                              unsigned long& length);
    virtual int GetBLOBColumn(const char* name, ISequentialStream*& stream, int& isNull);
    virtual int GetBLOBColumn(const char* name, const char* fileName, int& isNull);

    // The stored bytes of a plain column as they are; an encoded column refuses
    // with "暗号化カラムはこの機能をサポートしていません。".
    virtual int GetColumnAsBytes(unsigned long column,
                                 CArray<unsigned char, const unsigned char&>& bytes, int& isNull);
    virtual int GetColumnAsBytes(const char* name,
                                 CArray<unsigned char, const unsigned char&>& bytes, int& isNull);

    // Typed writes into the row being added or the current row, by column
    // number or stored name, sent to the database at Update; `isNull` non-zero
    // writes NULL. A non-NULL value bound for an encoded column is written as
    // its encoded text. An encoded column refuses a date-time, NULL or not, as
    // it refuses raw bytes, with the report
    // "暗号化カラムはこの機能をサポートしていません。". A string for an encrypted column is cut at
    // a character boundary to what the column's size leaves room for; one too small for any text
    // (declared below 44 bytes) refuses every string but the empty one.
    virtual int SetColumn(unsigned long column, COleDateTime value, int isNull);
    virtual int SetColumn(unsigned long column, const char* value, int isNull);
    virtual int SetColumn(unsigned long column, __int64 value, unsigned char scale, int isNull);
    virtual int SetColumn(unsigned long column, double value, int isNull);
    virtual int SetColumn(unsigned long column, long value, int isNull);
    virtual int SetColumn(unsigned long column, short value, int isNull);
    virtual int SetColumn(unsigned long column, unsigned char value, int isNull);
    virtual int SetColumn(const char* name, COleDateTime value, int isNull);
    virtual int SetColumn(const char* name, const char* value, int isNull);
    virtual int SetColumn(const char* name, __int64 value, unsigned char scale, int isNull);
    virtual int SetColumn(const char* name, double value, int isNull);
    virtual int SetColumn(const char* name, long value, int isNull);
    virtual int SetColumn(const char* name, short value, int isNull);
    virtual int SetColumn(const char* name, unsigned char value, int isNull);

    // Sets a BLOB column of the row being added or the current row, encrypted
    // at Update where it is a TnENEA_ column: from a buffer (copied now; a NULL
    // buffer writes NULL), from `length` bytes that Update reads from `stream`
    // (the rowset keeps a reference), or from the file `fileName`. Only a
    // regular file is stored: a pipe, a FIFO or a device (standard input among
    // them) is refused, as its size cannot be known, and the file must hold
    // exactly the bytes its size tells when Update reads it. A value longer
    // than the database takes is refused with the limit before any byte is
    // read.
    virtual int SetBLOBColumn(unsigned long column, CVeskDBABLOBData1* data);
    virtual int SetBLOBColumn(unsigned long column, ISequentialStream* stream, unsigned long length,
                              int isNull);
    virtual int SetBLOBColumn(unsigned long column, const char* fileName, int isNull);
    virtual int SetBLOBColumn(const char* name, CVeskDBABLOBData1* data);
    virtual int SetBLOBColumn(const char* name, ISequentialStream* stream, unsigned long length,
                              int isNull);
    virtual int SetBLOBColumn(const char* name, const char* fileName, int isNull);

    // Stores `length` bytes as they are into a plain column; an encoded column
    // refuses, as GetColumnAsBytes does.
    virtual int SetColumnAsBytes(unsigned long column, const unsigned char* bytes,
                                 unsigned int length, int isNull);
    virtual int SetColumnAsBytes(const char* name, const unsigned char* bytes, unsigned int length,
                                 int isNull);

    // Starts a new row, which the SetColumn and SetBLOBColumn calls fill.
    virtual int AddNew();
    // Deletes the current row from the database.
    virtual int Delete();
    // Writes the new row, or the changes of the current one; after AddNew the
    // new row is the current one. A refused row leaves the database as it was,
    // with the database's report in the wrapped rowset.
    virtual int Update();

    // Column metadata. All but GetColumnCount are cached per key for the
    // rowset's life; a failed query caches nothing.
    virtual int GetColumnCount(unsigned long& count);
    // The number, from 1, of the column of stored name `name`.
    virtual int GetColumnNo(const char* name, unsigned long& column);
    // The stored name of a column, as the database names it.
    virtual int GetColumnName(unsigned long column, CString& name);
    // The declared size of a column, which bounds the stored (encoded) form.
    virtual int GetColumnSize(unsigned long column, unsigned long& size);
    virtual int GetColumnSize(const char* name, unsigned long& size);
    // The type code of a column, as CTarnDBARowset::GetColumnType gives it.
    virtual int GetColumnType(unsigned long column, unsigned short& type);
    virtual int GetColumnType(const char* name, unsigned short& type);
    // `exists` 1 when the rowset has a column of stored name `name`, else 0.
    virtual int IsColumnExist(const char* name, int& exists);
    // `isBLOB` 1 for a BLOB column (BLOB on SQLite, bytea on PostgreSQL).
    virtual int IsBLOB(unsigned long column, int& isBLOB);
    virtual int IsBLOB(const char* name, int& isBLOB);

    // The wrapped rowset, null while unbound; no reference is taken.
    virtual CTarnDBARowset* GetTarnDBARowset();

    // A column is encoded when its stored name begins with "TnEN16_",
    // "TnEN64_" or "TnENEA_", letter case included, and its type qualifies.
    // PostgreSQL folds unquoted names to lower case: create such columns with
    // quoted names there, or they are plain columns. When a query that the
    // classification needs fails, IsEncodeColumn answers 0, but the reads and
    // writes that depend on it fail too (the query's report is in the wrapped
    // rowset) rather than take the column for plain.
    virtual int IsEncodeColumn(const char* name, ColumnType& type);
    virtual int IsEncodeColumn(unsigned int column, ColumnType& type);
    // The stored form of `text` in a column of `type`, under the rowset's key
    // for EncodeEA.
    virtual int Encode(const char* text, ColumnType type, CString& out);
    // The plain text of a stored `text`, decoded whole or not at all: what does
    // not decode fails as the typed reads do, under the same behaviour.
    virtual int Decode(const char* text, ColumnType type, CString& out);
    // The stored name of a column known by its plain name: the first that
    // exists of `name`, "TnEN64_", "TnEN16_" and "TnENEA_" before it; 0 when
    // none does.
    virtual int ResolveColumnName(const char* name, CString& storedName);
    // What a stored text that does not decode does to a read: DecodeErrorFail
    // (the default) fails it, DecodeErrorEmpty reads it as NULL.
    virtual DecodeErrorBehavior GetDecodeErrorBehavior();
    virtual void SetDecodeErrorBehavior(DecodeErrorBehavior behavior);  // for the reads after it

  protected:
    virtual int GetBLOBStream(unsigned long column, ISequentialStream** stream, int& isNull,
                              unsigned long& length);
    virtual int SetBLOBStream(unsigned long column, ISequentialStream* stream, unsigned long length,
                              int isNull);
    // 1 when bound; otherwise reports that the rowset is not initialized.
    virtual int ConnectCheck();
    virtual int ReadSequentialStream(ISequentialStream* stream, unsigned char*& data,
                                     unsigned long& length);
    virtual int SequentialStreamToFile(ISequentialStream* stream, const char* fileName,
                                       int& isNull);

    CTarnDBARowset* m_pTarnDBARowset;
    CVeskDBAEncryptionKey m_EncryptionKey;
    DecodeErrorBehavior m_DecodeErrorBehavior;
    CVeskDBANameCache<unsigned long> m_mapColumnNo;
    CVeskDBANumberCache<CString> m_mapColumnName;
    CVeskDBANumberCache<unsigned long> m_mapColumnSize;
    CVeskDBANumberCache<unsigned short> m_mapColumnType;
    CVeskDBANameCache<int> m_mapColumnExist;
    CVeskDBANumberCache<int> m_mapBLOB;

  private:
    // IsEncodeColumn by number for the rowset's own operations: 1 for an
    // encoded column, with its type; 0 for a plain one; -1 when a query that
    // the classification needs failed. Taking such a column for plain would
    // store an encoded column's value in the clear, or hand out its stored
    // form as the value.
    int ColumnEncoding(unsigned long column, ColumnType& type);
    // True when `column` is an encoded column, with a report: raw bytes and
    // date-times would pass its encoding by, a NULL included; true without
    // one when the classification could not tell, unless a NULL is written.
    bool RefuseEncodedColumn(unsigned long column, bool writesNull = false);
    // A stored text that cannot be decoded: empty under DecodeErrorEmpty (1),
    // else reported as a failed decryption (0).
    int DecodeFailed(CString& out);
    // A numeric read of an encoded column: the plain text as the string read
    // gives it, then `convert(text)`, which gives null or the message of its
    // refusal. A NULL, or a text that decodes to nothing, reads as NULL.
    template <class Convert>
    int ReadEncodedNumber(unsigned long column, int& isNull, Convert convert);
    // A read of one number: the wrapped read of a plain column, else
    // ReadEncodedNumber with `convert(text, number)`.
    template <class Number>
    int ReadNumber(unsigned long column, Number& value, int& isNull,
                   const char* (*convert)(const CString&, Number&));
    // A write of one number: `writePlain()` for a NULL or a plain column, else
    // the encoded `text()` through the wrapped string write.
    template <class WritePlain, class Text>
    int WriteNumber(unsigned long column, int isNull, WritePlain writePlain, Text text);
    // The string write's encoding of `plain` for an encoded column of `type`:
    // cut first to what an encrypted column holds, in place.
    int EncodePlainText(unsigned long column, ColumnType type, CString& plain);
    // Takes `wrapped` with a reference of its own unless already bound (a
    // refusal is reported) or `wrapped` is null; true when it bound.
    bool BindWrapped(CTarnDBARowset* wrapped);
    // ConnectCheck, then the wrapped rowset's `operation` with its result.
    template <int (CTarnDBARowset::*operation)()>
    int Forward();
    // ConnectCheck, then the answer from `cache`, or else from the wrapped
    // rowset's `query`, kept for good when the query succeeds.
    template <class Cache, class Key, class Value>
    int AnswerCached(Cache& cache, Key key, Value& out, int (CTarnDBARowset::*query)(Key, Value&));

    // Set by IsEncodeColumn when a query it needs fails; ColumnEncoding reads it.
    bool m_classificationFailed = false;
    // The description serial under which ColumnEncoding's answers are shared
    // with the other rowsets of the command that opened this one: 0 unless
    // this object and the wrapped rowset are of the very classes, whose
    // answers hold for every rowset of one description.
    unsigned long long SharingSerial() const;

    // ColumnEncoding's answers, kept only for an object of this very class:
    // a derived class may answer its overridden queries differently each time.
    // Asked on every read: its first table is part of the rowset.
    CVeskDBANumberCache<ColumnType, 8> m_mapEncoding;
    // Set by the command that opened the rowset; null for any other.
    std::shared_ptr<CVeskDBASharedEncodings> m_sharedEncodings;
    friend class CVeskDBACommand1;
    // The string write's copy of the caller's string, kept so that its room
    // serves the next write; plain text of an encoded column never stays in it.
    CString m_stringWriteCopy;
};

#endif  // VESKDBACCESS_VESKDBAROWSET_H_
