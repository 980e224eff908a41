// A file the user names for the tool to read, where "-" stands for standard
// input, as in sqlite3 and psql.
#ifndef TOOLS_VESKDBA_INPUTFILE_H_
#define TOOLS_VESKDBA_INPUTFILE_H_

#include <cstdio>
#include <optional>
#include <string>

namespace veskdba {

// Whether `path` stands for standard input or output.
inline bool IsStandardStream(const std::string& path) { return path == "-"; }

// An open file to read, or standard input for "-", which is left open.
class InputFile {
  public:
    // Throws ToolError naming the file as `what` (such as "SQL file") when it
    // cannot be opened.
    InputFile(const std::string& path, const std::string& what);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::FILE* get() const { return m_file; }
    // "standard input" for "-", else the path.
    const std::string& Name() const { return m_name; }
    // Everything up to the end. Throws ToolError when a read fails.
    std::string ReadAll();

  private:
    std::FILE* m_file;
    std::string m_name;
    std::string m_what;
};

// Standard input as a file of known size that a library call can open by
// name: a regular file as it is, anything else (a pipe, a terminal) first
// copied into an unnamed temporary file of mode 0600 in TMPDIR (or /tmp),
// which is gone once this ends.
class StandardInputFile {
  public:
    // Throws ToolError when the copy cannot be made.
    StandardInputFile();
    ~StandardInputFile();
    StandardInputFile(const StandardInputFile&) = delete;
    StandardInputFile& operator=(const StandardInputFile&) = delete;

    const std::string& Path() const { return m_path; }

  private:
    int m_copy = -1;
    std::string m_path;
};

// The SQL text of a command, in UTF-8: `argument` unless it is "-" or
// absent, else the content of `file` (--file FILE, "-" again standard input),
// else standard input, which must not be a terminal unless "-" asks for it.
// Throws UsageError when both are given, and for such a terminal.
std::string ReadSqlText(const std::optional<std::string>& argument,
                        const std::optional<std::string>& file);

}  // namespace veskdba

#endif  // TOOLS_VESKDBA_INPUTFILE_H_
