// The library's error-report texts, in code page 932, and the fixed parts of a
// report. Every failure the library detects itself reports one of these; a
// read into a file that cannot make or write the file adds the system's
// reason in parentheses to kMsgFileOpenFailed or kMsgFileWriteFailed.
#ifndef VESKDBACCESS_VESKDBAMESSAGES_H_
#define VESKDBACCESS_VESKDBAMESSAGES_H_

#include "tarn/dbaccess/Messages.h"

namespace veskdba {

// Module name of every report.
inline constexpr char kModuleName[] = "VeskDBAccess";

// Initializeされていません。
inline constexpr char kMsgNotInitialized[] =
    "Initialize\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x81\x42";
// 既に接続されています。
inline constexpr char kMsgAlreadyConnected[] =
    "\x8A\xF9\x82\xC9\x90\xDA\x91\xB1\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x42";
// 既にInitializeされています。
inline constexpr char kMsgAlreadyInitialized[] =
    "\x8A\xF9\x82\xC9Initialize\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x81\x42";
// セッションクラスの生成に失敗しました。
inline constexpr char kMsgSessionCreateFailed[] =
    "\x83\x5A\x83\x62\x83\x56\x83\x87\x83\x93\x83\x4E\x83\x89\x83\x58\x82\xCC\x90\xB6\x90\xAC"
    "\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42";
// コマンドクラスの生成に失敗しました。
inline constexpr char kMsgCommandCreateFailed[] =
    "\x83\x52\x83\x7D\x83\x93\x83\x68\x83\x4E\x83\x89\x83\x58\x82\xCC\x90\xB6\x90\xAC\x82\xC9"
    "\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42";
// 行セットクラスの生成に失敗しました。
inline constexpr char kMsgRowsetCreateFailed[] =
    "\x8D\x73\x83\x5A\x83\x62\x83\x67\x83\x4E\x83\x89\x83\x58\x82\xCC\x90\xB6\x90\xAC\x82\xC9"
    "\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42";
// 復号化に失敗しました。 (reported with kCodeDecodeFailed)
inline constexpr char kMsgDecodeFailed[] =
    "\x95\x9C\x8D\x86\x89\xBB\x82\xC9\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42";
// 暗号化カラムはこの機能をサポートしていません。 ("能" is 0x94 0x5C: its trail byte is '\')
inline constexpr char kMsgEncodedColumnNotSupported[] =
    "\x88\xC3\x8D\x86\x89\xBB\x83\x4A\x83\x89\x83\x80\x82\xCD\x82\xB1\x82\xCC\x8B\x40\x94\x5C"
    "\x82\xF0\x83\x54\x83\x7C\x81\x5B\x83\x67\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1"
    "\x81\x42";
// ファイルのオープンに失敗しました。
inline constexpr char kMsgFileOpenFailed[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCC\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC9\x8E\xB8"
    "\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42";
// ファイルサイズの取得に失敗しました。
inline constexpr char kMsgFileSizeFailed[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x83\x54\x83\x43\x83\x59\x82\xCC\x8E\xE6\x93\xBE\x82\xC9"
    "\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42";
// 4GBを超えるファイルはサポートしていません。
inline constexpr char kMsgFileTooLarge[] =
    "4GB\x82\xF0\x92\xB4\x82\xA6\x82\xE9\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCD\x83\x54\x83\x7C"
    "\x81\x5B\x83\x67\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x81\x42";
// ファイルの書き込みに失敗しました。 (followed by the system's reason)
inline constexpr char kMsgFileWriteFailed[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xCC\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x82\xC9"
    "\x8E\xB8\x94\x73\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81\x42";
// 引数がNULLです。
inline constexpr char kMsgNullArgument[] = "\x88\xF8\x90\x94\x82\xAANULL\x82\xC5\x82\xB7\x81\x42";

// Numeric reads of encoded columns convert the plain text as the database
// library converts a stored text, and refuse with its messages.
inline constexpr const char* kMsgNotConvertible = tarn::dbaccess::message::kNotConvertible;
inline constexpr const char* kMsgOutOfRange = tarn::dbaccess::message::kOutOfRange;
// A column stream of the database library that fails while the frame of its
// value is read has no error record of its own: the rowset reports it in the
// database library's words.
inline constexpr const char* kMsgStreamReadFailed = tarn::dbaccess::message::kStreamReadFailed;

// The one error code: beside kMsgDecodeFailed.
inline constexpr char kCodeDecodeFailed[] = "EVA010";

}  // namespace veskdba

#endif  // VESKDBACCESS_VESKDBAMESSAGES_H_
