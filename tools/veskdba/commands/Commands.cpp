/*
 * Holds the table of the tool's commands and carries one run from the command line to an exit
 * status. RunTool picks a command by the first word; RunCommand parses the rest, has Prepare take
 * the database off the front and check the argument count, and calls the command's handler with an
 * Invocation. The Invocation's methods turn options into a connection target, keys, a batch size
 * and column assignments when the handler asks. Failures travel as exceptions up to RunCommand,
 * which prints them and chooses the status. The same table feeds the overview, the help texts and
 * the shell completion.
 */
#include "commands/Commands.h"

#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include "ToolError.h"
#include "Version.h"
#include "input/KeyFile.h"
#include "input/SqlText.h"
#include "input/TextCodec.h"
#include "output/ErrorReport.h"
#include "output/Interruption.h"
#include "rotation/KeyProof.h"
#include "session/PostgreSQLSource.h"

namespace veskdba {
namespace {

// PrintHelp adds this for a command that opens a database. It describes rules kept elsewhere:
// --provider and --connect come from AllOptions, the missing DB on PostgreSQL from TakeDatabase,
// and the choice of backend by URI from Invocation::Target, so a change to one of those has to be
// told here too.
const char kDatabaseHelp[] =
    "database:\n"
    "  DB                an SQLite database file; only sql and demo create one that\n"
    "                    does not exist. A postgresql:// or postgres:// URI selects\n"
    "                    PostgreSQL by itself\n"
    "  --provider NAME   the backend: SQLite (default) or PostgreSQL. For PostgreSQL,\n"
    "                    DB is a URI or a libpq connection string (keyword=value);\n"
    "                    without one, and without --connect, libpq's environment\n"
    "                    names the server, as for psql: PGHOST, PGPORT, PGDATABASE,\n"
    "                    PGUSER, PGPASSFILE, PGSERVICE\n"
    "  --connect STRING  the data source, in place of DB; for PostgreSQL a libpq\n"
    "                    connection string or URI. The password goes in PGPASSWORD\n"
    "                    or the password file (~/.pgpass, PGPASSFILE), never on the\n"
    "                    command line; when the server asks one that none gives, it\n"
    "                    is asked on the terminal, without echo\n";

// Printed when a command lists exactly "--key". rekey has --old-key and --new-key instead and
// explains them in its own details, so this text does not show there.
const char kKeyHelp[] =
    "keys:\n"
    "  --key FILE        a key file written by 'veskdba keygen': 64 hex characters,\n"
    "                    readable by its owner alone (chmod 600); a regular file,\n"
    "                    never a FIFO or a device\n";

// Continues kKeyHelp with the same indentation and no heading, so a command must list --key before
// --allow-new-key for the two to read as one section. The 9 blocks follow from the odds given: 8
// blocks pass by chance once in 255^8, about 2^63.95, which just misses 2^64, while 255^9 is about
// 2^71.9. rekey and decrypt take --allow-unproven-key without --allow-new-key and so do not print
// this.
const char kNewKeyHelp[] =
    "  --allow-new-key   write even when the table's values do not decrypt under\n"
    "                    --key. Without it, the key is tried on the encrypted values\n"
    "                    of the table, in the order of its key, before anything is\n"
    "                    written, and the write is refused at the first value that\n"
    "                    does not decrypt (a text of another key id, a one-byte tag\n"
    "                    of its key, is passed over unless no value decrypts), or\n"
    "                    when those that decrypt are too few to prove the key. NULLs,\n"
    "                    empty BLOBs and BLOBs stored without a key, which any key\n"
    "                    reads, prove nothing. A table without encrypted values\n"
    "                    takes any key.\n"
    "  --allow-unproven-key\n"
    "                    write even when the values that decrypt under --key are too\n"
    "                    few to prove it. A wrong key passes the check of an\n"
    "                    encrypted text with a chance of 1 in 2^32, and the padding\n"
    "                    of each block of 1023 bytes of a BLOB about once in 255\n"
    "                    tries; a proof needs a chance below 1 in 2^64: 2 texts, or\n"
    "                    BLOBs of 9 blocks, or a mix that gives as much. A value that\n"
    "                    does not decrypt is refused all the same.\n";

// The options of the commands that write one row's values.
std::vector<OptionSpec> RowWriteOptions() {
    // insert and update share this list, so an option added here reaches both. The third field
    // makes --null repeatable: each one names another column, and Assignments collects them with
    // Values. The others may be given once, and a second one is a UsageError from Parse.
    return {{"--key", true},
            {"--null", true, true},
            {"--allow-new-key", false},
            {"--allow-unproven-key", false}};
}

// The options of the commands that print rows: query, and sql for a
// statement that returns them.
std::vector<OptionSpec> RowPrintOptions() {
    // The fourth field, the choices, is what PrintCompletions offers to the shell.
    // CommandLine::Parse does not compare a value with it, so "--format xml" passes the parser and
    // is left to the handler. The false before it keeps --format and --blobs to one use and is
    // there only because the fields are filled by position.
    return {{"--file", true},
            {"--key", true},
            {"--format", true, false, "table csv json jsonl"},
            {"--plain-names", false},
            {"--blobs", true, false, "size hex"},
            {"--null-display", true}};
}

// The one list that parsing, help, overview and completion read, so a command added here appears
// in all of them, in this order. It is built at the first call and not changed afterwards, which
// keeps the reference returned here and the pointers from FindCommand valid for the rest of the
// run.
const std::vector<Command>& AllCommands() {
    // The two numbers of an entry are the least and the most positional arguments after DB has
    // been taken off: blob-put has 4 for TABLE COLUMN ROW FILE. static_cast<size_t>(-1) is the
    // largest size_t and so means no upper limit. insert asks for 1, the table alone, because
    // --null may supply the only column; Assignments refuses a row with neither. update asks for
    // 2, TABLE and the row. A wrong minimum would let a handler index past the end of its
    // arguments.
    static const std::vector<Command> commands = {
        {"keygen",
         "FILE",
         "write a new random key to FILE",
         "Writes a new key: 32 bytes from the random source as 64 hex characters and a\n"
         "newline. FILE is created with mode 0600 and never overwritten. Keep key files\n"
         "apart from the database: whoever holds both reads every encrypted value.\n",
         Database::None,
         1,
         1,
         {},
         RunKeygen},
        {"sql",
         "DB [STATEMENT|-] [--file FILE] [--key FILE] [--format F] [--plain-names] [--blobs B]",
         "run SQL statements",
         "Runs the statements of STATEMENT, of --file FILE, or of standard input when\n"
         "STATEMENT is - or absent (a terminal only for -), in order, each in a\n"
         "transaction of its own unless the script begins one. Statements end at a\n"
         "semicolon outside strings, quoted names, comments, dollar quotes ($$...$$)\n"
         "and the BEGIN ... END of a trigger.\n"
         "The first statement that fails stops the script, named by its line; those\n"
         "before it stay done, but for those of a transaction the script began and did\n"
         "not commit, which is rolled back. A statement that returns rows (SELECT, PRAGMA, ...)\n"
         "prints them as 'veskdba query' does, with its options --key, --format,\n"
         "--plain-names and --blobs; one with RETURNING is refused, as its rows\n"
         "cannot be shown, and so are SHOW and EXPLAIN on PostgreSQL, whose rows no\n"
         "cursor takes (SELECT current_setting('name') reads a setting).\n"
         "Values in statements are stored as written: encoded columns are not encoded\n"
         "on this path, so write their values with 'veskdba insert'. A DB file that\n"
         "does not exist is created; every other command but demo refuses one.\n",
         Database::Creatable, 0, 1, RowPrintOptions(), RunSql},
        {"query",
         "DB [SELECT|-] [--file FILE] [--key FILE] [--format table|csv|json|jsonl] "
         "[--plain-names] [--blobs size|hex] [--null-display TEXT]",
         "print the rows of a SELECT, decoded",
         "Runs a SELECT (of --file FILE, or of standard input when SELECT is - or\n"
         "absent, a terminal only for -) and prints its rows with the values of\n"
         "encoded columns decoded:\n"
         "TnEN16_ (hex) and TnEN64_ (base64) columns need no key, TnENEA_ (encrypted)\n"
         "columns need --key and fail with a clear error when it is missing or wrong.\n"
         "  --format table  aligned columns for the terminal (default): NULL shows as\n"
         "                  \\N, which no text shows as: a backslash shows as \\\\,\n"
         "                  control characters as \\n, \\t or \\xNN\n"
         "  --format csv    RFC 4180: NULL is an empty field, an empty string \"\"\n"
         "  --format json   {\"columns\": [...], \"rows\": [[...], ...]}: NULL as null,\n"
         "                  a number of a numeric column as a JSON number, a boolean\n"
         "                  as true or false, any other value as a string; control\n"
         "                  characters escaped, bytes that are no UTF-8 as U+FFFD\n"
         "  --format jsonl  one object a line for each row, {\"column\": value, ...},\n"
         "                  values as in json (a name given twice appears twice)\n"
         "  --null-display TEXT\n"
         "                  NULL shows as TEXT in a table (as psql's \\pset null)\n"
         "  --plain-names   column names without their TnEN16_/TnEN64_/TnENEA_ prefix\n"
         "  --blobs size    a BLOB shows its size (default): [BLOB n bytes] in a table\n"
         "                  or CSV, {\"bytes\": n} in JSON; an encrypted BLOB's size is\n"
         "                  read from its stored frame, without decrypting it or --key\n"
         "  --blobs hex     a BLOB shows its bytes, decrypted, in hex; in JSON\n"
         "                  {\"bytes\": n, \"hex\": \"...\"}. The hex is written as it is\n"
         "                  read (a table keeps it in a temporary file until its widths\n"
         "                  are known); a BLOB that fails part way ends the output there\n"
         "                  with the error on stderr and exit status 1.\n"
         "A column with an encoding prefix that the library does not encode (a TnENEA_\n"
         "column declared NUMERIC, or the prefix in other letters) holds its values in\n"
         "the clear: each is named in a warning on stderr.\n"
         "When stdout is a file or a pipe and stderr a terminal, stderr counts the rows\n"
         "written and their rate; Ctrl-C stops at the next row, the output ending there.\n",
         Database::Required, 0, 1, RowPrintOptions(), RunQuery},
        {"insert",
         "DB TABLE COLUMN=VALUE|COLUMN=@FILE... [--null COLUMN]... [--key FILE] "
         "[--allow-new-key] [--allow-unproven-key]",
         "add one row, encoding its values",
         "Adds one row to TABLE. COLUMN is a stored name or the plain name of an encoded\n"
         "column: the first of COLUMN, TnEN64_COLUMN, TnEN16_COLUMN and TnENEA_COLUMN\n"
         "that exists. Values are encoded as their column says; TnENEA_ columns need\n"
         "--key. Columns not given get the table's default.\n"
         "COLUMN=@FILE takes the value from FILE, a regular file (a FIFO, a device or\n"
         "standard input is refused): for a text column its whole content as UTF-8, a\n"
         "final newline included, which must hold no NUL byte; for a BLOB column, which\n"
         "takes a value from a file only, its bytes as blob-put stores them (see\n"
         "'veskdba blob-put --help' for the limits). COLUMN=@@VALUE is the text @VALUE.\n"
         "--null COLUMN sets COLUMN to NULL, which no VALUE stands for: COLUMN=NULL is\n"
         "the text NULL, COLUMN= the empty text.\n"
         "A value for an encoded column must fit the column's declared size N once\n"
         "encoded, or it is refused, never cut. It is counted in bytes of code page 932\n"
         "text, where a Japanese character takes 2: TnEN16_ holds N/2 bytes, TnEN64_\n"
         "N/4*3 and TnENEA_ ((N/4)*3-17)/16*16-1, rounded down at each step (127 in\n"
         "VARCHAR(200), nothing below 44). A plain column's length is left to the\n"
         "database: SQLite keeps any length, PostgreSQL refuses a longer value.\n"
         "A column with an encoding prefix that the library does not encode (a TnENEA_\n"
         "column declared NUMERIC, or the prefix in other letters) holds its values in\n"
         "the clear: each is named in a warning on stderr.\n",
         Database::Required, 1, static_cast<size_t>(-1), RowWriteOptions(), RunInsert},
        {"update",
         "DB TABLE KEY=VALUE COLUMN=VALUE|COLUMN=@FILE... [--null COLUMN]... [--key FILE] "
         "[--allow-new-key] [--allow-unproven-key]",
         "change one row's values, encoding them",
         "Changes the values of one row of TABLE: the row whose column KEY reads VALUE\n"
         "(decoded, for an encoded KEY column), or on SQLite the row whose rowid is\n"
         "given as a whole number in place of KEY=VALUE. A KEY=VALUE that matches no row,\n"
         "or more than one, is refused and nothing is changed. The values are given and\n"
         "checked as insert takes them (see 'veskdba insert --help'): COLUMN by its\n"
         "stored or plain name, encoded as its column says, whole or refused, from a\n"
         "file with COLUMN=@FILE, NULL with --null COLUMN; the columns not given keep\n"
         "their values. A write to a TnENEA_ column proves --key on the table first, as\n"
         "insert does. The row is found, checked and written in one transaction.\n",
         Database::Required, 2, static_cast<size_t>(-1), RowWriteOptions(), RunUpdate},
        {"import",
         "DB TABLE FILE [--key FILE] [--batch N] [--null-as TEXT] [--allow-new-key] "
         "[--allow-unproven-key]",
         "add the rows of a CSV file, encoding their values",
         "Adds a row to TABLE for each record of FILE, CSV as RFC 4180 has it and as\n"
         "'veskdba query --format csv' writes it: UTF-8, fields separated by commas,\n"
         "records by CRLF or LF, a field with a comma, a quote or a line break in\n"
         "quotes, a quote in it doubled. The first record names the columns, by stored\n"
         "or plain name, as insert takes them; the columns not named get the table's\n"
         "default. A field left empty is NULL, a quoted empty field \"\" the empty text.\n"
         "A BLOB column takes the hex of its bytes, as 'query --format csv --blobs hex'\n"
         "writes them (\"\" the empty BLOB); its size as query shows it by default is\n"
         "refused.\n"
         "Each value is written as insert writes it: encoded as its column says, whole\n"
         "or refused, and a value the column would change (a text in a number column,\n"
         "012 or 1e3 in an integer column) refused, never converted; a write to a\n"
         "TnENEA_ column proves --key on the table first. The first bad record stops the\n"
         "import: its line number and what is wrong with it are told, and nothing of\n"
         "its transaction is kept. Without --batch all rows go in one transaction:\n"
         "all or nothing. With --batch N each N rows are committed together, and the\n"
         "rows of the batches committed before a failure stay; the message tells how\n"
         "many, and from which line a new run goes on (keep the header of FILE and\n"
         "remove the lines before that one).\n"
         "On a terminal, stderr shows how much of FILE is done, how fast, and the time\n"
         "left; Ctrl-C stops the import at the next row, rolls back the batch under way\n"
         "and tells what was kept.\n"
         "  --batch N       commit every N rows\n"
         "  --null-as TEXT  an unquoted field TEXT is NULL too, as psql's COPY takes \\N;\n"
         "                  a quoted \"TEXT\" stays the text\n",
         Database::Required,
         2,
         2,
         {{"--key", true},
          {"--batch", true},
          {"--null-as", true},
          {"--allow-new-key", false},
          {"--allow-unproven-key", false}},
         RunImport},
        {"blob-put",
         "DB TABLE COLUMN ROW FILE [--key FILE] [--allow-new-key] [--allow-unproven-key]",
         "store a file in a BLOB",
         "Stores FILE, a regular file, in COLUMN of ROW, encrypted when COLUMN is a\n"
         "TnENEA_ column, which needs --key. COLUMN may be given by its plain name.\n"
         "ROW is KEY=VALUE, the first row whose column KEY (most often the primary\n"
         "key) reads VALUE, found by reading the table up to it; on SQLite it may also\n"
         "be the row's rowid, a whole number.\n"
         "A value may have at most 1,000,000,000 bytes on SQLite and 1,073,741,819 on\n"
         "PostgreSQL (a bytea). Encrypted, a file takes 21 bytes more, one for each 1023\n"
         "and up to 16 for the rest, so it may have at most 999,023,405 bytes on SQLite\n"
         "and 1,072,693,216 on PostgreSQL. A larger file is refused with the limit\n"
         "before it is read. FILE must hold exactly the bytes its size tells: a file\n"
         "of /proc (size 0) is refused, and so is one that changes while it is read;\n"
         "the BLOB then keeps its value. On a terminal, stderr shows the bytes stored,\n"
         "the rate and the time left; Ctrl-C stops the write and the BLOB keeps its\n"
         "value.\n"
         "FILE - reads standard input: a file redirected to it as it is, a pipe copied\n"
         "first into an unnamed temporary file of mode 0600 in TMPDIR (or /tmp), gone\n"
         "when the tool ends.\n",
         Database::Required,
         4,
         4,
         {{"--key", true}, {"--allow-new-key", false}, {"--allow-unproven-key", false}},
         RunBlobPut},
        {"blob-get",
         "DB TABLE COLUMN ROW FILE [--key FILE]",
         "write a BLOB to a file",
         "Writes the BLOB in COLUMN of ROW to FILE, decrypted when COLUMN is a TnENEA_\n"
         "column, which needs --key. FILE must not exist; it is created with mode 0600\n"
         "and gets its name only once complete: a value that does not decrypt, a full\n"
         "disk or the file-size limit leave no file, each reported as what it is.\n"
         "A NULL BLOB writes no file. On a terminal, stderr shows the bytes written, the\n"
         "rate and the time left; Ctrl-C stops the copy and leaves no file.\n"
         "FILE - writes the bytes to standard output as they are read, and the status\n"
         "line to stderr; a value that fails part way leaves what was written before.\n"
         "ROW is KEY=VALUE, the first row whose column KEY (most often the primary\n"
         "key) reads VALUE, found by reading the table up to it; on SQLite it may also\n"
         "be the row's rowid, a whole number.\n",
         Database::Required,
         4,
         4,
         {{"--key", true}},
         RunBlobGet},
        {"rekey",
         "DB TABLE --old-key FILE --new-key FILE [--batch N] [--allow-unproven-key]",
         "re-encrypt a table under a new key",
         "Moves the encrypted values of TABLE (TnENEA_ character columns and BLOBs)\n"
         "from the old key to the new one in one transaction: either every row is done,\n"
         "or the first row that fails is named and the transaction is rolled back. A\n"
         "rollback that fails too (a full disk, a file-size limit) is told, with the\n"
         "journal file that must stay beside the database until it is opened again.\n"
         "\n"
         "A value that decrypts under the new key is left as it is, so running rekey\n"
         "again after writes under the old key finishes the job; any other is read under\n"
         "the old key and written under the new one, and one that decrypts under neither\n"
         "fails. Each text written is read back: one longer than the column's declared\n"
         "size holds once encrypted (copied in from a wider column) fails rather than\n"
         "being cut. An encrypted empty text, which reads as NULL, is written as NULL;\n"
         "an empty BLOB is neither rewritten nor counted, and a BLOB stored without a\n"
         "key is encrypted under the new key.\n"
         "The rows read must match what COUNT(*) counted first, which a damaged index can\n"
         "make differ (PRAGMA integrity_check tells).\n"
         "\n"
         "BLOBs carry no key id and no check: a wrong key fails on the cipher's padding,\n"
         "which it passes by chance, for a BLOB of up to 1023 bytes up to once in 256\n"
         "tries, 256 times more rarely for each further 1023 bytes. A BLOB that decrypts\n"
         "under both keys to different bytes takes the key of its row's texts, or in a\n"
         "row without any, the key of most values before it; where nothing tells, rekey\n"
         "fails and names the row.\n"
         "\n"
         "Before it writes anything, rekey proves the keys on the values of the table,\n"
         "in the order of its key: a wrong key passes the check of an encrypted text with\n"
         "a chance of 1 in 2^32, and the padding of each block of 1023 bytes of a BLOB\n"
         "about once in 255 tries, so the values that decrypt under the old key alone\n"
         "must give a chance below 1 in 2^64 together (2 texts, or BLOBs of 9 blocks),\n"
         "and so must those that decrypt under the new key alone, when there are any.\n"
         "The record of an unfinished rekey with the same keys counts as one text for\n"
         "each key. The first value that decrypts under neither key stops the rekey;\n"
         "NULLs, empty BLOBs and BLOBs stored without a key prove nothing. A table too\n"
         "small to prove a key is refused, unless --allow-unproven-key is given.\n"
         "\n"
         "With --batch N, rekey commits every N rows instead, each batch in a\n"
         "transaction of its own with a record of how far it got, kept in the table\n"
         "veskdba_rekey_progress, which it makes: whatever stops it (a kill, a crash, a\n"
         "row that fails), what the last commit did stays done, and running the same\n"
         "rekey again goes on after it, changing no row twice. The record holds the\n"
         "table's name, the keys' ids and a fixed text encrypted under each key, never\n"
         "a key; a run with other keys is refused while it is there, with the statement\n"
         "that deletes it. The last batch removes the record, and the table with the\n"
         "last record. A rekey without --batch finishes an unfinished one too and\n"
         "removes its record. Rows go in the order of a key that sorts as a number: the\n"
         "rowid on SQLite (a table WITHOUT ROWID cannot be done in batches); on\n"
         "PostgreSQL an integer primary key, else a unique key of one NOT NULL integer\n"
         "column. Each batch takes its range of keys anew, and on PostgreSQL locks its\n"
         "rows (SELECT ... FOR UPDATE) before it reads them, so that a write of another\n"
         "session waits for the batch rather than being overwritten with what was read\n"
         "before it, and no transaction lasts longer than a batch. Once the last batch\n"
         "is committed, a final pass reads the table again in batches and rekeys any\n"
         "value still under the old key (written, or moved, behind the batches while\n"
         "rekey ran), and passes again while a pass finds one: the run is done only\n"
         "when a pass finds none, and the rows that pass read must match what COUNT(*)\n"
         "counts. The counts printed are exact: the rows rewritten (and how many of\n"
         "them a final pass found), those left already under the new key, and those\n"
         "that hold no encrypted value.\n"
         "\n"
         "On a terminal, stderr shows the rows done, the rows per second and the time\n"
         "left.\n"
         "\n"
         "  --old-key FILE  the key the values are under now\n"
         "  --new-key FILE  the key they are to be under\n"
         "  --batch N       commit every N rows, and go on where a run stopped\n"
         "  --allow-unproven-key\n"
         "                  rekey even when the values under a key are too few to\n"
         "                  prove it; a value that decrypts under neither key still\n"
         "                  stops the rekey\n",
         Database::Required,
         1,
         1,
         {{"--old-key", true},
          {"--new-key", true},
          {"--batch", true},
          {"--allow-unproven-key", false}},
         RunRekey},
        {"audit",
         "DB TABLE [--key FILE]... [--format table|json]",
         "count which keys a table's values are under",
         "Reads every row of TABLE and counts, for each encoded column, its NULLs and\n"
         "its values, and which of them can be read: TnEN16_ (hex) and TnEN64_\n"
         "(base64) values that decode and those that are malformed; TnENEA_ texts by\n"
         "the key id each carries (a one-byte tag of its key, shown beside the --key\n"
         "files that have it), and those that decrypt under each --key and under none;\n"
         "TnENEA_ BLOBs stored without a key, those that are empty, and those that\n"
         "decrypt under each --key and under none. Columns whose prefix the library\n"
         "does not honour (a TnENEA_ column declared NUMERIC, a prefix in other\n"
         "letters) are listed as stored in the clear.\n"
         "\n"
         "BLOBs carry no integrity check: a wrong key is told only by the cipher's\n"
         "padding, which it passes by chance, for a BLOB of up to 1023 bytes up to once\n"
         "in 256 tries, so a BLOB may count under two keys. Texts carry a check: no\n"
         "text counts under a wrong key.\n"
         "\n"
         "The values are read as stored, one row at a time, and decoded by the tool;\n"
         "BLOBs stream, so memory stays small whatever the table holds. The exit status\n"
         "is 0 when every value that is not NULL decodes or decrypts under a --key (or\n"
         "is an empty BLOB), else 1, with the count on stderr; a BLOB stored without a\n"
         "key in a TnENEA_ column, data in the clear where encryption was asked for,\n"
         "gives 1 too (rekey encrypts it). On a terminal, stderr shows the rows done,\n"
         "the rows per second and the time left.\n"
         "\n"
         "  --key FILE      a key to try; give it once for each key\n"
         "  --format table  a report for the reader (default)\n"
         "  --format json   one object, in this shape:\n"
         "                  {\"table\": NAME, \"rows\": N,\n"
         "                   \"keys\": [{\"file\": FILE, \"id\": \"3a\"}, ...],\n"
         "                   \"columns\": [{\"name\": NAME,\n"
         "                     \"encoding\": \"hex\" | \"base64\" | \"encrypted\",\n"
         "                     \"type\": \"text\" | \"blob\", \"null\": N, \"values\": N,\n"
         "                     \"unreadable\": N, texts \"malformed\": N, BLOBs\n"
         "                     \"unencrypted\": N and \"empty\": N, encrypted columns\n"
         "                     \"under_key\": [N for each of \"keys\", in order],\n"
         "                     encrypted texts\n"
         "                     \"key_ids\": {\"3a\": N, ...}}, ...],\n"
         "                   \"clear_columns\": [{\"name\": NAME, \"reason\": TEXT}],\n"
         "                   \"unreadable\": N}\n"
         "                  Key ids are two lower-case hex digits; \"unreadable\" counts\n"
         "                  what decodes under no key given, \"malformed\" hex or\n"
         "                  base64 that is not well formed and encrypted texts that\n"
         "                  carry no key id.\n",
         Database::Required,
         1,
         1,
         {{"--key", true, true}, {"--format", true, false, "table json"}},
         RunAudit},
        {"encrypt",
         "DB TABLE COLUMN --key FILE [--encoding EA|64|16] [--batch N] [--empty-as-null] "
         "[--allow-new-key] [--allow-unproven-key]",
         "turn a plain column into an encoded one",
         "Turns the plain column COLUMN of TABLE, a character column or a BLOB, into the\n"
         "encoded column TnENEA_COLUMN (TnEN64_COLUMN, TnEN16_COLUMN), which the\n"
         "application goes on reading under the name COLUMN through the library's name\n"
         "resolution. Every value goes through the library, a BLOB in the encrypted BLOB\n"
         "format, in constant memory (a BLOB waits in an unnamed temporary file), and is\n"
         "read back before the run goes on; the rows read must be those COUNT(*) counts.\n"
         "\n"
         "Without --batch everything is one transaction, which a failure or a kill\n"
         "undoes whole: COLUMN is renamed and each value rewritten in place, so that its\n"
         "indexes, keys and constraints stay with it (an index then orders stored\n"
         "text, not values).\n"
         "With --batch N the values are copied into the new column, added beside COLUMN\n"
         "with its declared type, committing every N rows in the order of the table's\n"
         "key as rekey --batch walks it, with a record of how far it got in\n"
         "veskdba_rekey_progress: the application reads COLUMN meanwhile, and running\n"
         "the same command again goes on after the last commit (without --batch, it\n"
         "finishes the run in one transaction). The last transaction holds other\n"
         "writers off, reads every row, copies again a value written behind the\n"
         "batches, and drops COLUMN: its indexes, keys, defaults and constraints do not\n"
         "carry over, and the new column comes last in SELECT *. SQLite cannot drop a\n"
         "column that an index, a key, a view or a trigger uses, PostgreSQL one that a\n"
         "view uses (it drops the column's indexes with it): that fails the last\n"
         "transaction alone, and the same command goes on once the cause is gone.\n"
         "\n"
         "Before it writes anything, encrypt reads every value and refuses one that the\n"
         "column's declared size cannot hold once encoded, naming its row, its size and\n"
         "what fits (see 'veskdba insert --help' for the sizes), and an empty text,\n"
         "which an encoded column reads as NULL, unless --empty-as-null is given. A\n"
         "BLOB too large for the database once encrypted fails its transaction with\n"
         "the largest size that fits. On a terminal, stderr shows the rows done.\n"
         "\n"
         "  --encoding EA   encrypted under --key (default)\n"
         "  --encoding 64   base64, --encoding 16 hex: no key, and no secrecy\n"
         "  --batch N       commit every N rows, and go on where a run stopped\n"
         "  --empty-as-null let every empty text become NULL\n",
         Database::Required,
         2,
         2,
         {{"--key", true},
          {"--encoding", true},
          {"--batch", true},
          {"--empty-as-null", false},
          {"--allow-new-key", false},
          {"--allow-unproven-key", false}},
         RunEncrypt},
        {"decrypt",
         "DB TABLE COLUMN [--key FILE] [--batch N] [--allow-unproven-key]",
         "turn an encoded column back into a plain one",
         "Turns the encoded column COLUMN of TABLE (given by its plain or its stored\n"
         "name) back into a plain column of the plain name, the reverse of encrypt and\n"
         "in the same transactions: without --batch each value is rewritten in place\n"
         "and the column renamed at the end; with --batch N the values are copied into\n"
         "the plain column veskdba_decoding_NAME, which takes the name NAME once the\n"
         "encoded column is dropped. A TnENEA_ column needs --key, which is proven on\n"
         "the table's values first as insert proves it: a wrong key passes the padding\n"
         "of a small BLOB by chance, and its noise would take the value's place. A\n"
         "value that does not decrypt stops the run, naming its row.\n"
         "\n"
         "  --batch N       commit every N rows, and go on where a run stopped\n",
         Database::Required,
         2,
         2,
         {{"--key", true}, {"--batch", true}, {"--allow-unproven-key", false}},
         RunDecrypt},
        {"demo",
         "[DB] [--key FILE]",
         "show encoded columns at work",
         "Creates the table veskdba_demo with plain, hex, base64 and encrypted columns\n"
         "and an encrypted BLOB, writes sample rows, reads them back and shows what is\n"
         "stored beside what the caller reads, one value a line, in 100 columns. It\n"
         "names the database it works in and ends with a next step to try. Without DB\n"
         "it works in a temporary file that is removed afterwards; an SQLite DB keeps\n"
         "the table, a PostgreSQL database does not (the demo drops the table it made,\n"
         "so that it runs again). A veskdba_demo table there already is refused and\n"
         "left alone. Without --key it uses a temporary key.\n",
         Database::Optional,
         0,
         0,
         {{"--key", true}},
         RunDemo},
    };
    return commands;
}

// Compares the whole name, letter case included; no abbreviation is accepted. An unknown name
// gives null rather than an error because the callers differ: RunTool reports it, the help falls
// back to the overview, and the completion prints nothing.
const Command* FindCommand(const std::string& name) {
    for (const Command& command : AllCommands()) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

// The stream is a parameter because the same text is an answer in one case and part of an error in
// the other: asked for with --help it goes to stdout, after a missing or unknown command to
// stderr, where it cannot mix with output that is piped on.
void PrintOverview(std::FILE* out) {
    std::fprintf(out,
                 "usage: veskdba COMMAND ARGUMENTS [OPTIONS]\n\n"
                 "Keeps keys, puts and gets protected values and files, and rotates keys,\n"
                 "in an SQLite file or another database. Keys come from key files only.\n\n"
                 "commands:\n");
    for (const Command& command : AllCommands()) {
        // Pads the name to 10 columns so that the summaries line up. The longest names, blob-put
        // and blob-get, have 8 letters; one of more than 10 would push its own summary to the
        // right.
        std::fprintf(out, "  %-10s %s\n", command.name, command.summary);
    }
    std::fprintf(out,
                 "\nRun 'veskdba COMMAND --help' for a command's arguments and options,\n"
                 "'veskdba --version' for the versions of the tool and its library.\n");
}

// Builds the help from the command's entry and the shared blocks its options call for, on stdout.
// It looks at the command's own options, not at AllOptions, since --provider and --connect are
// already covered by the database block.
void PrintHelp(const Command& command) {
    // The texts are passed as arguments to a fixed format, so a percent sign in a synopsis or in
    // the details is printed as it stands and not read as a conversion.
    std::printf("usage: veskdba %s %s\n\n%s", command.name, command.synopsis, command.details);
    if (command.database != Database::None) std::printf("\n%s", kDatabaseHelp);
    // The blocks come out in the order of the option list, which is what places the text on new
    // keys right below the one on key files.
    for (const OptionSpec& option : command.options) {
        // The name is a plain C string; the std::string makes == compare the characters, where two
        // pointers would be compared by address.
        if (std::string(option.name) == "--key") std::printf("\n%s", kKeyHelp);
        // No blank line goes before this block, unlike the one above, because it carries on the
        // "keys:" section.
        if (std::string(option.name) == "--allow-new-key") std::printf("%s", kNewKeyHelp);
    }
    // The limit to code page 932 comes from Invocation::Target and its like, which convert what
    // the user typed with Utf8ToCp932 before it reaches the library.
    std::printf(
        "\nMessages are UTF-8; arguments are taken as UTF-8 and must have a code page\n"
        "932 form.\n");
}

// SQLite creates a file that it is asked to open and does not find, so a
// misspelt path would run the command on a new empty database. Names that are
// no plain path (":memory:", "file:" URIs) are left to the library.
void RequireExistingDatabase(const ConnectionTarget& target) {
    // The name is in code page 932 by now, since Target has converted it. stat gets these bytes,
    // and the message below has to turn them back.
    const std::string& name = target.dataSource;
    // The provider is compared without regard to case, so "--provider sqlite" is checked like
    // "SQLite"; for another provider the source is no path and there is nothing to look up. An
    // empty name is let through as well.
    if (strcasecmp(target.provider.c_str(), "SQLite") != 0 || name.empty() || name == ":memory:" ||
        name.compare(0, 5, "file:") == 0) {
        return;
    }
    struct stat status;
    // Only ENOENT counts as missing, which includes a missing directory on the way. After another
    // failure, such as a directory that may not be searched, the file may well exist, so the
    // command goes on and opening it gives the real error. errno is read only once stat has
    // failed, as it means nothing after a success.
    if (stat(name.c_str(), &status) == 0 || errno != ENOENT) return;
    // A ToolError and not a UsageError: the command line was well formed, so the user gets this
    // message and status 1 without the usage line.
    throw ToolError("there is no database " + Cp932ToUtf8Lenient(name) +
                    " (no such file); 'veskdba sql' creates a new one");
}

// Looks at --provider alone. A PostgreSQL URI without that option gives false here, and
// TakeDatabase and Target test for it themselves.
bool NamesPostgreSQL(const CommandLine& line) {
    const std::optional<std::string> provider = line.Value("--provider");
    // The test of `provider` must come first, as an optional without a value may not be
    // dereferenced.
    return provider && IsPostgreSQLProvider(*provider);
}

// The DB argument, taken off the front of `arguments`; none where --connect
// names the database, or where an optional one was not given. For
// PostgreSQL, as for psql, DB is a URI or a keyword=value connection string,
// and without one libpq's environment (PGHOST, PGDATABASE, ...) names it.
std::optional<std::string> TakeDatabase(const Command& command, const CommandLine& line,
                                        std::vector<std::string>& arguments) {
    // `arguments` stays untouched, so its first word is the command's own first argument: with
    // --connect, "query --connect URI 'SELECT 1'" keeps the SELECT in place.
    if (command.database == Database::None || line.Has("--connect")) return std::nullopt;
    const bool postgreSQL = NamesPostgreSQL(line);
    // True only when the first word shows by its form that it is a database: connection text under
    // --provider PostgreSQL, a PostgreSQL URI otherwise. An SQLite path has no such form, so it
    // leaves this false and is taken by its position further down.
    const bool given = !arguments.empty() && (postgreSQL ? IsConnectionText(arguments.front())
                                                         : IsPostgreSQLUri(arguments.front()));
    // The first word did not look like a connection, so it stays as the command's argument: in
    // "audit --provider PostgreSQL orders", orders is the table once IsConnectionText turns it
    // down. The empty string, unlike no value, still counts as a database that was settled on, and
    // Target passes it on as the source.
    if (!given && postgreSQL) return std::string();
    // An optional DB is missing when the words left are no more than the command itself can take.
    // demo takes 0: with no word, 0 <= 0 holds and there is no database; with "demo shop.db", 1 <=
    // 0 fails and the word is taken as DB below.
    if (!given && command.database == Database::Optional &&
        arguments.size() <= command.maxArguments) {
        return std::nullopt;
    }
    // From here the first word is DB whatever it says, so "query 'SELECT 1'" without a database
    // takes the SELECT as a file name, and RequireExistingDatabase then says that there is no such
    // file. A word recognised above has already shown that the list is not empty.
    if (arguments.empty()) throw UsageError("DB is missing");
    // Copied before the erase, which moves the later words down over this one.
    std::string database = arguments.front();
    arguments.erase(arguments.begin());
    return database;
}

// Turns parsed words into what a handler receives. The database has to go first: only then do the
// sizes below compare with minArguments and maxArguments, which do not count it. With "blob-put
// shop.db docs body 7 a.bin" there are 5 positionals, and 4 remain for the limits of 4 and 4.
Invocation Prepare(const Command& command, const CommandLine& line) {
    // A copy, because Positionals gives a const reference and TakeDatabase removes a word from the
    // list.
    std::vector<std::string> arguments = line.Positionals();
    const std::optional<std::string> database = TakeDatabase(command, line, arguments);
    // Handlers rely on this check when they read arguments by index, as Assignments does with its
    // `first`.
    if (arguments.size() < command.minArguments) throw UsageError("too few arguments");
    if (arguments.size() > command.maxArguments) throw UsageError("too many arguments");
    return Invocation(line, database, arguments);
}

// The options of `command`, and those of the database where it opens one.
std::vector<OptionSpec> AllOptions(const Command& command) {
    // Works on a copy so that the shared table keeps only the command's own options. A command
    // that opens no database, such as keygen, does not get the two below, and Parse refuses them
    // there as unknown.
    std::vector<OptionSpec> options = command.options;
    if (command.database != Database::None) {
        options.push_back({"--provider", true, false, "SQLite PostgreSQL"});
        options.push_back({"--connect", true});
    }
    return options;
}

// For the shell's completion (veskdba --complete [COMMAND]): the commands, or
// the options of one, a line each; an option that takes a value ends in '='
// and its choices, apart by spaces, where it has any.
void PrintCompletions(const std::vector<std::string>& words) {
    // words[0] is "--complete" itself, since RunTool hands over the whole list, so fewer than two
    // words means that no command was named yet.
    if (words.size() < 2) {
        for (const Command& command : AllCommands()) std::printf("%s\n", command.name);
        return;
    }
    const Command* command = FindCommand(words[1]);
    // Silence instead of an error: what is printed here is read by the shell as completions, and a
    // message would be offered as one.
    if (command == nullptr) return;
    // Parse knows --help without finding it in a list, so the loop below would miss it.
    std::printf("--help\n");
    for (const OptionSpec& option : AllOptions(*command)) {
        // For query this gives "--format=table csv json jsonl", "--key=" for an option that takes
        // any value, and "--plain-names" for a flag. The '=' is the only sign by which the shell
        // can tell that a value follows.
        std::printf("%s%s%s\n", option.name, option.takesValue ? "=" : "",
                    option.choices != nullptr ? option.choices : "");
    }
}

// The one place where a command's exceptions become messages and exit statuses: 0 for done, 1 for
// a failure, 2 for wrong usage, 130 for an interruption. `words` are those after the command's
// name. Handlers are tried from top to bottom, so the catch of std::exception has to stay last, or
// it would take the types derived from it and their own messages and statuses would be lost.
int RunCommand(const Command& command, const std::vector<std::string>& words) {
    try {
        // The option list is a temporary that lives to the end of this statement. That is enough,
        // as Parse copies names and values into the line and keeps no pointer to an OptionSpec.
        const CommandLine line = CommandLine::Parse(words, AllOptions(command));
        // Asked before Prepare, so that "blob-put --help" works without the arguments the command
        // needs. Parsing is over by then, so an unknown option beside --help is still a usage
        // error.
        if (line.WantsHelp()) {
            PrintHelp(command);
            return 0;
        }
        // Throws before anything is opened when DB or an argument is missing.
        const Invocation invocation = Prepare(command, line);
        // Done before the handler, which might otherwise create the file by opening it. Commands
        // marked Creatable or Optional, sql and demo, skip this because they may start a new
        // database.
        if (command.database == Database::Required) RequireExistingDatabase(invocation.Target());
        // Coming back from the handler counts as success. A command that has to end with another
        // status, such as audit with values it cannot read, must get there by throwing.
        command.run(invocation);
        return 0;
    } catch (const UsageError& error) {
        // Prints the one-line synopsis and a pointer to the help, not the whole help, so the error
        // itself stays in sight. Usage errors found late, by BatchRows or Assignments while the
        // handler runs, end here as well.
        std::fprintf(stderr, "veskdba %s: %s\nusage: veskdba %s %s\n(see 'veskdba %s --help')\n",
                     command.name, error.what(), command.name, command.synopsis, command.name);
        return 2;
    } catch (const InterruptedError& error) {
        PrintError(stderr, error);
        return 130;  // as a shell reports a command that SIGINT ended
    } catch (const ToolError& error) {
        PrintError(stderr, error);
        return 1;
    } catch (const std::exception& error) {
        // For what the tool did not raise itself, such as std::bad_alloc from the standard
        // library. Without this catch the exception would leave RunCommand and could end the
        // process with no message.
        std::fprintf(stderr, "veskdba: %s\n", error.what());
        return 1;
    }
}

}  // namespace

// A postgresql:// URI names its provider by itself.
ConnectionTarget Invocation::Target() const {
    // --connect comes before DB, and with neither the source is the empty string. The two do not
    // compete: TakeDatabase takes no DB off the arguments when --connect is there, so m_database
    // then has no value.
    const std::string source = m_line.Value("--connect").value_or(m_database.value_or(""));
    const std::string provider =
        m_line.Value("--provider").value_or(IsPostgreSQLUri(source) ? "PostgreSQL" : "SQLite");
    // Converted only at the end, because the tests above work on the words as the user typed them,
    // in UTF-8. Whoever prints these fields has to convert them back, as RequireExistingDatabase
    // does.
    return {Utf8ToCp932(provider, "--provider"), Utf8ToCp932(source, "the database name")};
}

// Reads the key file again at each call and keeps nothing in the Invocation, so a handler that
// needs the pair more than once should hold on to the result. Without --key it returns a
// default-constructed pair and no error; whether the command can do without a key is for the
// caller to decide.
CVeskDBAEncryptionKey Invocation::KeyPair() const {
    const std::optional<std::string> keyFile = m_line.Value("--key");
    if (!keyFile) return CVeskDBAEncryptionKey();
    return CVeskDBAEncryptionKey(ReadKeyFile(*keyFile));
}

// No value means that --batch was not given, which the commands' help describes as one transaction
// for everything. It is kept apart from a number so that 0 need not stand for it; 0 itself is
// refused.
std::optional<unsigned long long> Invocation::BatchRows() const {
    const std::optional<std::string> text = m_line.Value("--batch");
    if (!text) return std::nullopt;
    // ParseRowId does the reading, but its own error would speak for a row argument. Its
    // UsageError is therefore caught and turned into 0, which the check below refuses in the words
    // of --batch. A 0 or a negative number that was read takes the same way: "500" gives 500,
    // while "0" and a word that is no number end in the one message.
    long long rows = 0;
    try {
        rows = ParseRowId(*text);
    } catch (const UsageError&) {
        rows = 0;
    }
    if (rows < 1)
        throw UsageError("--batch takes a number of rows, at least 1, not '" + *text + "'");
    // The cast cannot change the value, as rows is at least 1 here.
    return static_cast<unsigned long long>(rows);
}

// `first` is the index, with DB already removed, of the first COLUMN=VALUE word: 1 after the TABLE
// of insert, 2 after the TABLE and row of update. It must not exceed the number of arguments, or
// the iterator range is invalid; the minimum counts of 1 and 2 in the command table ensure that
// for these two.
std::vector<Assignment> Invocation::Assignments(size_t first) const {
    // The columns named by --null go in with the written assignments, so that one parser sees them
    // all. The word range may be empty, when --null names the only columns.
    std::vector<Assignment> assignments =
        ParseAssignments(std::vector<std::string>(m_arguments.begin() + first, m_arguments.end()),
                         m_line.Values("--null"));
    // Tested on the combined result, since neither the words nor --null alone has to be there. The
    // argument count cannot catch this case: "insert shop.db orders" satisfies the minimum of 1
    // and is refused only here.
    if (assignments.empty()) throw UsageError("give at least one COLUMN=VALUE or --null COLUMN");
    return assignments;
}

// To be called before the first write, as the help promises that the key is tried before anything
// is written. The caller tells with `writesEncrypted` whether an encrypted column is among its
// targets; otherwise the key plays no part in the write and the table is not read for it.
void Invocation::ProveWriteKey(Connection& connection, const std::string& table,
                               bool writesEncrypted) const {
    // --allow-new-key skips the whole check, so --allow-unproven-key makes no difference beside
    // it.
    if (!writesEncrypted || m_line.Has("--allow-new-key")) return;
    // --allow-unproven-key does not skip the check but is handed on to it: by the help, it excuses
    // too few values to prove the key and not a value that fails to decrypt. KeyPair reads the key
    // file anew here.
    RequireKeyOfTable(connection, table, KeyPair().m_EncodeKey, m_line.Has(kAllowUnprovenKey));
}

// Entry to the tool. `words` starts with the command's name, without the program's own, and the
// result is the exit status. The special first words are tested before the table is searched, so a
// command with one of those names could not be reached.
int RunTool(const std::vector<std::string>& words) {
    // Must come before words.front(), which is undefined on an empty list. Running the tool with
    // nothing to do counts as wrong usage: the overview goes to stderr and the status is 2.
    if (words.empty()) {
        PrintOverview(stderr);
        return 2;
    }
    const std::string& name = words.front();
    if (name == "--help" || name == "-h" || name == "help") {
        // "help rekey" and "--help rekey" print what "rekey --help" does. A name that is not in
        // the table is no error here; the overview that follows lists the right ones.
        if (words.size() > 1 && FindCommand(words[1]) != nullptr) {
            PrintHelp(*FindCommand(words[1]));
        } else {
            PrintOverview(stdout);
        }
        return 0;
    }
    // The words are passed on whole, with --complete still in front, which PrintCompletions counts
    // on when it looks for the command at index 1.
    if (name == "--complete") {
        PrintCompletions(words);
        return 0;
    }
    if (name == "--version") {
        // One macro fills both lines, so the tool and the library show the same version.
        std::printf("veskdba %s\nVeskDBAccess %s\n", VESKDBA_VERSION, VESKDBA_VERSION);
        return 0;
    }
    const Command* command = FindCommand(name);
    if (command == nullptr) {
        // An option put before the command lands here too: in "veskdba --key k.txt query", "--key"
        // is looked up as a command. Options have to follow the command's name.
        std::fprintf(stderr, "veskdba: unknown command '%s'\n\n", name.c_str());
        PrintOverview(stderr);
        return 2;
    }
    // Drops the command's name, so the first positional that Parse finds is DB for a command that
    // takes one. begin() + 1 is valid because the list was found not to be empty above; with the
    // name alone the result is an empty list.
    return RunCommand(*command, std::vector<std::string>(words.begin() + 1, words.end()));
}

}  // namespace veskdba
