#pragma once

// Reading and writing whole XML files of the project model (project files and the built-in
// resources), guarded against untrusted input and against losing the previous file.

#include "AppExport.h"
#include "LMerr.h"

#include <QByteArray>
#include <QString>

#include <functional>

class QDomDocument;
class QIODevice;

namespace lumo::app {

// Deeper nesting than any project file has; the DOM parser recurses per level, so deeper
// documents are refused before they reach it.
inline constexpr int kMaxXmlDepth = 256;
// More attributes on one element than any project file has (six); the parser's work grows with
// the square of their number.
inline constexpr int kMaxXmlAttributes = 64;
// Elements in one file: some fifty times those of a project with a hundred foregrounds of their
// own settings, or with ten masks of ten thousand points; beyond it the document tree alone
// would take hundreds of megabytes.
inline constexpr qsizetype kMaxXmlElements = 1000000;

// Parses bytes into document (namespace processing on). 3 when the text is not well-formed, is
// nested deeper than kMaxXmlDepth, declares a document type with an internal subset (entities)
// or has an element with more than kMaxXmlAttributes attributes; 6 when it holds more than
// kMaxXmlElements elements or memory runs out; else 0. The limits are checked on the bytes,
// before any parser sees them.
APP_EXPORT LMerr ParseXmlDocument(const QByteArray& bytes, QDomDocument& document);

// One version of a file on disk, to tell whether somebody else wrote it since: its size, the time
// of its last change in nanoseconds and the SHA-512 of its bytes. A null stamp (no digest) stands
// for a version that could not be taken and equals no file.
struct FileStamp {
    qint64 size = -1;
    qint64 modified = 0;
    QByteArray digest;

    bool IsNull() const { return digest.isEmpty(); }
    bool operator==(const FileStamp& other) const = default;
};

// The stamp of the file as it is now; null when it is missing, no plain file or cannot be read.
APP_EXPORT FileStamp ReadFileStamp(const QString& path);

// What stops WriteFileSafely before it writes anything, as the file system stands now: the path is
// a folder or another file that is no plain file, a file this process may not write (see below), or
// its folder is missing or does not let this process make a file in it. None when nothing does: a
// save that failed all the same failed while writing (a full disk, a file-size limit).
enum class WriteObstacle { None, Folder, NotAPlainFile, WriteProtected, NoFolder, FolderWriteProtected };
APP_EXPORT WriteObstacle FindWriteObstacle(const QString& path);

// Reads a file or resource and parses it. 1 when it is not a regular file or cannot be read,
// 6 when it is too large to hold, otherwise as ParseXmlDocument. stamp, when given, receives the
// stamp of the bytes read (null for a resource).
APP_EXPORT LMerr ReadXmlDocument(const QString& path, QDomDocument& document, FileStamp* stamp = nullptr);

// The points a save passes after its body, in order: the text is complete and synced (Written);
// the temporary file has its name in the folder (Named: at its creation where the file system has
// no unnamed files, so before the body there); the target holds the new text (Replaced).
enum class SaveStage { Written, Named, Replaced };

// For tests that stop a save at a stage (and kill it there), or take the road of file systems
// without unnamed files. Setting them also forgets the file systems found to refuse linking an
// unnamed file in. Not for the program's own use.
struct SaveTestHooks {
    std::function<void(SaveStage)> observer;
    bool unnamedFiles = true;
    // Not 0: linking an unnamed file in fails with this errno, as a system that refuses it would.
    int linkError = 0;
};
APP_EXPORT void SetSaveHooksForTesting(SaveTestHooks hooks);

// Writes a file through a temporary file in the same folder that replaces the target only when
// everything was written and synced: on any failure the previous file is left as it was and the
// temporary file is removed. Where the file system has unnamed files the temporary file is one
// until its text is complete, then it is linked in under a short name of its own (so a target
// whose name is near the file system's limit can be replaced too) and renamed over the target;
// elsewhere it has that name from the start. Where the link is refused for another reason than a
// full disk or quota, the text is written again (body runs a second time) through a named file,
// and later saves onto the same file system, for the rest of the run, take a named file at once. A
// process killed meanwhile leaves at most that named file, which the next save into the folder
// removes (a file of the same pattern that another save still holds stays). body writes to the device and returns its code; a non-zero code or a
// device error discards the new text. A link is followed; a target that exists but is no plain
// file (a fifo, a device, a folder) is refused, and so is one the caller may not write (see below).
// The new file keeps the previous one's permissions. 17 when the file cannot be written, otherwise
// body's code. written, when given, receives the stamp of the new file after a success (a stamp
// that cannot be taken fails the save).
//
// A file is not writable when the system denies this process writing it (access(2) with the
// effective ids), or when its mode gives write permission to nobody: the system grants a
// privileged process every write, yet a file protected that way stays protected for it too. The
// rename that replaces the file needs only the folder's permission, so the file's own is checked
// here.
// Loading the library makes the process ignore SIGXFSZ (unless it handles it), so a file-size
// limit makes a save fail instead of ending the program.
APP_EXPORT LMerr WriteFileSafely(const QString& path, const std::function<LMerr(QIODevice&)>& body,
                                 FileStamp* written = nullptr);

} // namespace lumo::app
