// A file that takes the place of another only once it is complete. It is
// written under a temporary name in the target's folder, created exclusively
// and readable by its owner only, and renamed over the target after it has
// reached the disk, the folder then synced so that the rename lasts: until
// then whatever bears the target's name, a link included, stays as it was,
// and a file given up leaves nothing behind. The folder is opened once and
// every name is taken relative to it, so that a folder renamed or replaced
// meanwhile cannot send the file, or its clean-up, elsewhere. Writes are
// gathered into large ones, so that a writer of small pieces costs one
// system call per buffer instead of one per piece; the buffer is wiped when
// the file goes. Every call that fails leaves errno set to its reason.
// Private to the project's libraries.
#ifndef PLATFORM_REPLACEMENTFILE_H_
#define PLATFORM_REPLACEMENTFILE_H_

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class ReplacementFile {
  public:
    ReplacementFile() = default;
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();  // removes a temporary file that replaced nothing

    // Creates the temporary file for `target`. False when it cannot be
    // created (the folder is missing or not writable), or when another
    // holder has locked an existing target (EWOULDBLOCK), which is locked
    // against others in turn until the replacement is done.
    bool Create(const char* target);
    bool IsOpen() const { return m_fd >= 0; }
    // Appends all `count` bytes; false on an error (a full disk), which may
    // belong to bytes of an earlier call that were still buffered. A failed
    // write gives the file up: every later Write, Sync and Replace fails.
    bool Write(const void* data, std::size_t count);
    // Writes out the buffered bytes, flushes the file to its device and
    // closes it.
    bool Sync();
    // Renames the synchronised file over the target, then flushes the folder;
    // a link of the target's name is replaced, never followed. False when the
    // rename fails, and when the flush of the folder does, with the file in
    // place but the rename not yet sure to last.
    bool Replace();
    // True once the file bears the target's name.
    bool InPlace() const { return m_inPlace; }

  private:
    static constexpr std::size_t kBufferLength = 256 * 1024;

    // Opens the target's folder and keeps the target's name in it.
    bool OpenFolder(const char* target);
    // Creates the temporary file under a new random name, exclusively.
    bool CreateTemporary();
    bool LockTarget();
    bool Flush();
    // Writes `count` bytes to the file at once; on failure gives it up.
    bool WriteOut(const void* data, std::size_t count);
    // Closes and removes the temporary file, which can then replace nothing.
    void GiveUp();

    int m_folder = -1;
    std::string m_name;       // the target's name in the folder
    std::string m_temporary;  // empty while no temporary file exists
    int m_fd = -1;
    int m_targetLock = -1;  // an existing target, locked exclusively
    // Null when memory ran short: then every write goes straight to the file.
    std::unique_ptr<unsigned char[]> m_buffer;
    std::size_t m_buffered = 0;
    bool m_inPlace = false;
};

}  // namespace platform

#endif  // PLATFORM_REPLACEMENTFILE_H_
