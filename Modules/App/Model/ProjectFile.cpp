#include "ProjectFile.h"

#include "ProjectFileDigest.h"

#include <QByteArray>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QXmlStreamReader>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>
#include <csignal>
#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lumo::app {

namespace {

// Far above any real project; a larger file is refused rather than read into memory.
constexpr qint64 kMaxXmlFileSize = qint64(512) * 1024 * 1024;

// Walks from at to the '>' that ends a piece of markup, stepping over quoted text; every other
// character goes to visit, which stops the walk by answering false. Where the walk stopped.
template <class Visit>
const char* UntilMarkupEnd(const char* at, const char* end, Visit visit)
{
    char quote = 0;
    for (; at != end; ++at) {
        if (quote != 0) {
            if (*at == quote)
                quote = 0;
        } else if (*at == '"' || *at == '\'') {
            quote = *at;
        } else if (*at == '>' || !visit(*at)) {
            break;
        }
    }
    return at;
}

// Looks at the bytes before any parser does, in one pass without allocating, for what would make
// a small file cost the parser seconds and gigabytes: a document type with an internal subset
// (entity declarations expand without bound, attribute defaults multiply attributes; a project
// file has no use for either), an element with more attributes than kMaxXmlAttributes (the
// parser checks each attribute against all before it), more elements than kMaxXmlElements (each
// costs the document tree some hundred bytes). 3 for the first two, 6 for the last, 0 otherwise;
// whatever else is wrong is left to the parser.
LMerr ScanXmlLimits(const QByteArray& bytes)
{
    const char* const begin = bytes.constData();
    const char* const end = begin + bytes.size();
    const auto startsWith = [&](const char* at, std::string_view word) {
        return static_cast<std::size_t>(end - at) >= word.size() && std::memcmp(at, word.data(), word.size()) == 0;
    };
    // The position after the first occurrence of the word, or the end.
    const auto after = [&](const char* from, std::string_view word) {
        const char* found = std::search(from, end, word.begin(), word.end());
        return found == end ? end : found + word.size();
    };
    qsizetype elements = 0;
    const char* at = begin;
    while ((at = static_cast<const char*>(std::memchr(at, '<', static_cast<std::size_t>(end - at)))) != nullptr) {
        if (startsWith(at, "<!--")) {
            at = after(at + 4, "-->");
        } else if (startsWith(at, "<![CDATA[")) {
            at = after(at + 9, "]]>");
        } else if (startsWith(at, "<?")) {
            at = after(at + 2, "?>");
        } else if (startsWith(at, "<!")) {
            // A declaration: the document type. Its subset opens with '[' outside quotes.
            bool subset = false;
            at = UntilMarkupEnd(at + 1, end, [&](char c) { return !(subset = c == '['); });
            if (subset)
                return LMerrXmlParse;
        } else if (startsWith(at, "</")) {
            at = after(at + 2, ">");
        } else {
            if (++elements > kMaxXmlElements)
                return LMerrOutOfMemory;
            // Each attribute has one '=' outside its quoted value.
            int attributes = 0;
            at = UntilMarkupEnd(at + 1, end, [&](char c) { return c != '=' || ++attributes <= kMaxXmlAttributes; });
            if (attributes > kMaxXmlAttributes)
                return LMerrXmlParse;
        }
        if (at == end)
            break;
    }
    return LMerrSuccess;
}

// A cheap pass that checks well-formedness and nesting without recursion.
bool IsWellFormedAndShallow(const QByteArray& bytes)
{
    QXmlStreamReader reader(bytes);
    int depth = 0;
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            if (++depth > kMaxXmlDepth)
                return false;
            break;
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return !reader.hasError();
}

QByteArray DigestOf(const char* data, qint64 size)
{
    std::string hex;
    if (size > INT_MAX || Sha512Hex(data, static_cast<int>(size), hex) != 0)
        return {};
    return QByteArray::fromStdString(hex);
}

FileStamp StampOf(const struct stat& info, const QByteArray& bytes)
{
    FileStamp stamp;
    stamp.size = bytes.size();
    stamp.modified = static_cast<qint64>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    stamp.digest = DigestOf(bytes.constData(), bytes.size());
    return stamp;
}

// Reads an open plain file whole, for its stamp; a null stamp when it cannot.
FileStamp StampOfOpenFile(int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxXmlFileSize)
        return {};
    try {
        QByteArray bytes(static_cast<qsizetype>(info.st_size), Qt::Uninitialized);
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t read = ::pread(fd, bytes.data() + done, static_cast<std::size_t>(bytes.size() - done), done);
            if (read < 0 && errno == EINTR)
                continue;
            if (read <= 0)
                return {};
            done += read;
        }
        return StampOf(info, bytes);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// Whether this process may write the file: see WriteFileSafely.
bool MayWrite(const QByteArray& name, const struct stat& info)
{
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return false;
    return ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) == 0;
}

} // namespace

WriteObstacle FindWriteObstacle(const QString& path)
{
    if (path.isEmpty())
        return WriteObstacle::NoFolder;
    // stat follows a link, as the save does.
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return WriteObstacle::Folder;
        if (!S_ISREG(info.st_mode))
            return WriteObstacle::NotAPlainFile;
        if (!MayWrite(name, info))
            return WriteObstacle::WriteProtected;
    }
    // The new text is written beside the file it replaces.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    const QByteArray folder = QFile::encodeName(QFileInfo(canonical.isEmpty() ? path : canonical).absolutePath());
    if (::stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return WriteObstacle::NoFolder;
    if (::faccessat(AT_FDCWD, folder.constData(), W_OK | X_OK, AT_EACCESS) != 0)
        return WriteObstacle::FolderWriteProtected;
    return WriteObstacle::None;
}

FileStamp ReadFileStamp(const QString& path)
{
    // A fifo or device would block or never end.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return {};
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    const FileStamp stamp = StampOfOpenFile(fd);
    ::close(fd);
    return stamp;
}

LMerr ParseXmlDocument(const QByteArray& bytes, QDomDocument& document)
{
    try {
        if (const LMerr scanned = ScanXmlLimits(bytes); scanned != LMerrSuccess)
            return scanned;
        if (!IsWellFormedAndShallow(bytes))
            return LMerrXmlParse;
        if (!document.setContent(bytes, true))
            return LMerrXmlParse;
    } catch (const std::bad_alloc&) {
        document.clear();
        return LMerrOutOfMemory;
    }
    return LMerrSuccess;
}

LMerr ReadXmlDocument(const QString& path, QDomDocument& document, FileStamp* stamp)
{
    // A fifo or device would block or never end; only plain files (and resources) are read.
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isFile())
        return LMerrFileOpen;
    if (info.size() > kMaxXmlFileSize)
        return LMerrOutOfMemory;

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return LMerrFileOpen;
    QByteArray bytes;
    try {
        bytes = file.readAll();
    } catch (const std::bad_alloc&) {
        return LMerrOutOfMemory;
    }
    if (file.error() != QFileDevice::NoError)
        return LMerrFileOpen;
    if (bytes.size() > kMaxXmlFileSize)
        return LMerrOutOfMemory;
    if (stamp != nullptr) {
        struct stat info {};
        *stamp = file.handle() >= 0 && ::fstat(file.handle(), &info) == 0 ? StampOf(info, bytes) : FileStamp{};
    }
    file.close();
    return ParseXmlDocument(bytes, document);
}

namespace {

// A temporary name in the target's folder, short whatever the target is called: the target's
// own name plus a suffix would not fit when that name is near the file system's limit. A save
// that is killed can leave a file of this pattern behind; the next save into the folder removes
// it (RemoveAbandonedTemporaryFiles), and only files of exactly this pattern.
constexpr std::string_view kTemporaryPrefix = ".lumora-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kTemporaryLetters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kTemporaryRandomLength = 8;
constexpr int kTemporaryNameAttempts = 100;

SaveTestHooks& TestHooks()
{
    static SaveTestHooks hooks;
    return hooks;
}

void Observe(SaveStage stage)
{
    if (TestHooks().observer)
        TestHooks().observer(stage);
}

// The file systems (by device) that refused to link an unnamed file in during this run: their
// saves take a named temporary file at once instead of writing the text twice each time.
std::mutex linkRefusedMutex;
std::vector<dev_t> linkRefusedDevices;

bool LinkRefusedOn(dev_t device)
{
    const std::lock_guard lock(linkRefusedMutex);
    return std::find(linkRefusedDevices.begin(), linkRefusedDevices.end(), device) != linkRefusedDevices.end();
}

void RememberLinkRefusedOn(dev_t device)
{
    const std::lock_guard lock(linkRefusedMutex);
    if (std::find(linkRefusedDevices.begin(), linkRefusedDevices.end(), device) != linkRefusedDevices.end())
        return;
    try {
        linkRefusedDevices.push_back(device);
    } catch (const std::bad_alloc&) {
        // Not remembered: the next save there only writes its text twice again.
    }
}

QByteArray RandomTemporaryName()
{
    QByteArray name(kTemporaryPrefix.data(), static_cast<qsizetype>(kTemporaryPrefix.size()));
    for (std::size_t i = 0; i < kTemporaryRandomLength; ++i)
        name += kTemporaryLetters[QRandomGenerator::global()->bounded(int(kTemporaryLetters.size()))];
    name.append(kTemporarySuffix.data(), static_cast<qsizetype>(kTemporarySuffix.size()));
    return name;
}

bool IsTemporaryName(std::string_view name)
{
    if (name.size() != kTemporaryPrefix.size() + kTemporaryRandomLength + kTemporarySuffix.size() ||
        !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix))
        return false;
    const std::string_view random = name.substr(kTemporaryPrefix.size(), kTemporaryRandomLength);
    return random.find_first_not_of(kTemporaryLetters) == std::string_view::npos;
}

// A temporary file is marked in use by an exclusive lock on it while its save runs; the system
// drops the lock when the process ends, however it ends. False only when another process holds
// it: a file system without such locks leaves the file unmarked, and its saves go on.
bool MarkInUse(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
}

// Whether the name in the folder still stands for the open file.
bool NamesOpenFile(int folder, const char* name, int fd)
{
    struct stat named {};
    struct stat open {};
    return ::fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// Removes the temporary files that saves into the folder left when they were killed: plain files
// named by this writer's pattern that no process holds. Another program's save going on holds
// its file, and anything else in the folder is never touched.
void RemoveAbandonedTemporaryFiles(int folder)
{
    const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const entries = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (entries == nullptr) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (!IsTemporaryName(entry->d_name))
            continue;
        const int fd = ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        // Unlocked is not enough where the file system keeps no locks: then nothing is known.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            NamesOpenFile(folder, entry->d_name, fd))
            ::unlinkat(folder, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(entries);
}

// A temporary file in the target's folder, marked in use while it lives: unnamed where the file
// system has such files (a save killed before it is linked in leaves nothing), else named by the
// pattern above. Closed, and removed unless kept, when it goes.
struct TemporaryFile {
    int folder = -1;
    QByteArray name; // empty while unnamed
    int fd = -1;
    bool keep = false;

    TemporaryFile() = default;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile()
    {
        // Removed while still marked in use, so that no other save takes it for abandoned.
        if (!keep && !name.isEmpty())
            ::unlinkat(folder, name.constData(), 0);
        if (fd >= 0)
            ::close(fd);
        if (folder >= 0)
            ::close(folder);
    }

    // A folder the process may write to but not list is as good as any.
    bool OpenFolder(const QByteArray& folderName)
    {
        folder = ::open(folderName.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        return folder >= 0;
    }

    // Creates and opens a new file in the folder: mode 0666 less the umask, as any new file gets.
    // Readable too: the writer takes the new file's stamp from it.
    bool Create(bool unnamed) { return (unnamed && CreateUnnamed()) || CreateNamed(); }

    // Gives an unnamed file its temporary name in the folder, once its text is complete; errno
    // tells why it could not.
    bool Link()
    {
        if (TestHooks().linkError != 0) {
            errno = TestHooks().linkError;
            return false;
        }
        const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
        for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
            QByteArray candidate = RandomTemporaryName();
            if (::linkat(AT_FDCWD, self.constData(), folder, candidate.constData(), AT_SYMLINK_FOLLOW) == 0) {
                name = std::move(candidate);
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        errno = EEXIST;
        return false;
    }

    // Closes the descriptor written through, for the errors only a close reports (a network file
    // system's deferred writes); the file stays open, and marked in use, through another.
    bool FinishWriting()
    {
        const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (held < 0)
            return false;
        return ::close(std::exchange(fd, held)) == 0;
    }

private:
    bool CreateUnnamed()
    {
        const int opened = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
        if (opened < 0)
            return false;
        // It is linked in through /proc; without /proc the text could never get a name.
        if (::access(("/proc/self/fd/" + QByteArray::number(opened)).constData(), F_OK) != 0) {
            ::close(opened);
            return false;
        }
        MarkInUse(opened);
        fd = opened;
        return true;
    }

    bool CreateNamed()
    {
        for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
            QByteArray candidate = RandomTemporaryName();
            const int opened = ::openat(folder, candidate.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (opened < 0) {
                if (errno != EEXIST)
                    return false;
                continue;
            }
            // Between its creation and its mark another save may have taken it for abandoned and
            // removed it: that one is given up (the other save removes it) for a new name.
            if (!MarkInUse(opened) || !NamesOpenFile(folder, candidate.constData(), opened)) {
                ::close(opened);
                continue;
            }
            fd = opened;
            name = std::move(candidate);
            return true;
        }
        return false;
    }
};

// A write past a file-size limit (ulimit -f) raises SIGXFSZ, which ends the program unless it
// is ignored; ignored, the write fails and the save answers 17. Done once when the library is
// loaded, so every program that links it gets it; a handler the program installed itself stays.
const bool kFileSizeSignalIgnored = [] {
    struct sigaction current {};
    if (sigaction(SIGXFSZ, nullptr, &current) != 0)
        return false;
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL)
        std::signal(SIGXFSZ, SIG_IGN);
    return true;
}();

// Writes the text through a temporary file in the folder (unnamed while it is written, where asked
// for and the file system has such files) and renames it over the target; existing: the target's
// status when it exists, whose permissions the new file takes. linkError: the errno of an unnamed
// file that could not be linked in (0 otherwise); nothing was replaced then.
LMerr ReplaceThroughTemporaryFile(const QByteArray& folderName, const QByteArray& targetName,
                                  const struct stat* existing, bool unnamed,
                                  const std::function<LMerr(QIODevice&)>& body, FileStamp* written, int& linkError)
{
    linkError = 0;
    // Leaving before the rename (a code, an exception, any failure) closes and removes the
    // temporary file; everything from the rename on cannot fail or throw. The device goes first,
    // while the file it writes to is still open.
    TemporaryFile temporary;
    QFile file;
    if (!temporary.OpenFolder(folderName))
        return LMerrCannotWrite;
    RemoveAbandonedTemporaryFiles(temporary.folder);
    if (!temporary.Create(unnamed))
        return LMerrCannotWrite;
    if (!temporary.name.isEmpty())
        Observe(SaveStage::Named);
    // The previous file's permissions (and owner, where that is allowed) go to its successor.
    if (existing != nullptr) {
        ::fchmod(temporary.fd, existing->st_mode & 07777);
        if (::fchown(temporary.fd, existing->st_uid, existing->st_gid) != 0) {
            // Only a privileged process may give a file away; the file stays the saver's.
        }
    }

    if (!file.open(temporary.fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        return LMerrCannotWrite;
    const LMerr result = body(file);
    if (result != LMerrSuccess)
        return result;
    // The device buffers; a write error can surface only when the buffer goes out. The text is
    // on the disk before it replaces the previous file, or a crash could leave an empty file.
    if (!file.flush() || file.error() != QFileDevice::NoError || ::fsync(temporary.fd) != 0)
        return LMerrCannotWrite;
    // The rename keeps the file's time: the stamp taken now is the target's once it is replaced.
    // Without it a later save could not tell whether somebody else wrote the file: no save then.
    FileStamp stamp;
    if (written != nullptr && (stamp = StampOfOpenFile(temporary.fd)).IsNull())
        return LMerrCannotWrite;
    file.close();
    if (file.error() != QFileDevice::NoError || !temporary.FinishWriting())
        return LMerrCannotWrite;
    Observe(SaveStage::Written);
    if (temporary.name.isEmpty()) {
        if (!temporary.Link()) {
            linkError = errno;
            return LMerrCannotWrite;
        }
        Observe(SaveStage::Named);
    }
    if (::renameat(temporary.folder, temporary.name.constData(), AT_FDCWD, targetName.constData()) != 0)
        return LMerrCannotWrite;
    temporary.keep = true;
    Observe(SaveStage::Replaced);
    if (written != nullptr)
        *written = std::move(stamp);
    // The rename itself is made durable with the folder; a failure here loses nothing.
    if (const int listed = ::openat(temporary.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); listed >= 0) {
        ::fsync(listed);
        ::close(listed);
    }
    return LMerrSuccess;
}

} // namespace

void SetSaveHooksForTesting(SaveTestHooks hooks)
{
    TestHooks() = std::move(hooks);
    const std::lock_guard lock(linkRefusedMutex);
    linkRefusedDevices.clear();
}

LMerr WriteFileSafely(const QString& path, const std::function<LMerr(QIODevice&)>& body, FileStamp* written)
{
    if (path.isEmpty())
        return LMerrCannotWrite;

    // A link is followed, so the link stays and the file it names gets the new text.
    QString target = path;
    const QFileInfo linkInfo(path);
    if (linkInfo.isSymLink()) {
        const QString canonical = linkInfo.canonicalFilePath();
        target = canonical.isEmpty() ? linkInfo.symLinkTarget() : canonical;
    }
    // Only a plain file is replaced: a fifo, device or folder of that name is refused, as the
    // loader refuses to read one.
    struct stat existing {};
    const QByteArray targetName = QFile::encodeName(target);
    const bool exists = ::stat(targetName.constData(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode))
        return LMerrCannotWrite;
    // The rename needs only the folder's permission: the file's own protection is kept here.
    if (exists && !MayWrite(targetName, existing))
        return LMerrCannotWrite;

    const QByteArray folderName = QFile::encodeName(QFileInfo(target).absolutePath());
    struct stat folderInfo {};
    const bool folderKnown = ::stat(folderName.constData(), &folderInfo) == 0;
    const bool unnamed = TestHooks().unnamedFiles && !(folderKnown && LinkRefusedOn(folderInfo.st_dev));
    int linkError = 0;
    const LMerr result = ReplaceThroughTemporaryFile(folderName, targetName, exists ? &existing : nullptr, unnamed,
                                                     body, written, linkError);
    // A system that makes unnamed files but refuses to link one in (a sandbox or a security
    // policy: EPERM, EACCES, EXDEV, ENOENT) writes the text again through a named temporary file,
    // and so do its later saves from the start; a full disk or quota would refuse that one too.
    if (linkError != 0 && linkError != ENOSPC && linkError != EDQUOT) {
        if (folderKnown)
            RememberLinkRefusedOn(folderInfo.st_dev);
        return ReplaceThroughTemporaryFile(folderName, targetName, exists ? &existing : nullptr, false, body, written,
                                           linkError);
    }
    return result;
}

} // namespace lumo::app
