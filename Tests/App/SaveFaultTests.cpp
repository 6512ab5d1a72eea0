// Saving when things go wrong: memory running out at any allocation of a save, characters XML
// cannot hold, names the file system barely takes, targets that are no plain file, a saving
// process killed at any moment. A save either completes or answers 17 and leaves the previous
// file byte for byte as it was, and no temporary file outlives the next save into the folder.
//
// This program replaces the global allocation functions, so that a test can make the n-th
// allocation of this thread fail; it runs in a process of its own for that reason.

#include "LayerManager.h"
#include "Mask.h"
#include "Project.h"
#include "ProjectFile.h"
#include "TextItem.h"

#include "ProjectTestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileDevice>
#include <QRegularExpression>

#include <new>
#include <optional>

namespace {

// Allocations of this thread left before one fails; negative: none fails.
thread_local long t_allocationsBeforeFailure = -1;

bool AllocationFails()
{
    if (t_allocationsBeforeFailure < 0)
        return false;
    return t_allocationsBeforeFailure-- == 0;
}

void* Allocate(std::size_t size, std::size_t alignment = alignof(std::max_align_t))
{
    if (AllocationFails())
        return nullptr;
    if (size == 0)
        size = 1;
    if (alignment <= alignof(std::max_align_t))
        return std::malloc(size);
    void* memory = nullptr;
    return posix_memalign(&memory, alignment, size) == 0 ? memory : nullptr;
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment = alignof(std::max_align_t))
{
    void* memory = Allocate(size, alignment);
    if (memory == nullptr)
        throw std::bad_alloc();
    return memory;
}

// Makes the n-th allocation of this thread from now on fail, until it goes.
class FailingAllocation {
public:
    explicit FailingAllocation(long n) { t_allocationsBeforeFailure = n; }
    ~FailingAllocation() { t_allocationsBeforeFailure = -1; }
    // Whether the failure was reached.
    static bool Happened() { return t_allocationsBeforeFailure < 0; }
};

} // namespace

void* operator new(std::size_t size)
{
    return AllocateOrThrow(size);
}
void* operator new[](std::size_t size)
{
    return AllocateOrThrow(size);
}
void* operator new(std::size_t size, std::align_val_t alignment)
{
    return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    return Allocate(size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept
{
    std::free(memory);
}

using namespace lumo::app;
using namespace lumo::test;

namespace {

class SaveFaultTest : public TempDirTest {
protected:
    void SetUp() override
    {
        TempDirTest::SetUp();
        LMerr result = LMerrDefaultProject;
        m_project = OpenProject(ProjectData(QStringLiteral("rich.lumo4")), result);
        ASSERT_EQ(result, LMerrSuccess);
        m_path = PathOf(QStringLiteral("work.lumo4"));
        ASSERT_TRUE(WriteBytes(m_path, "the previous file"));
    }

    LMerr Save(const QString& path) const
    {
        return m_project->SaveToXml(path, QStringLiteral("4.1.0004"), QStringLiteral("4.0"));
    }

    QStringList FilesInFolder() const
    {
        return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }

    // The files of the folder named as saves name their temporary files.
    QStringList TemporaryFiles() const
    {
        return FilesInFolder().filter(QRegularExpression(QStringLiteral("^\\.lumora-[A-Za-z0-9]{8}\\.tmp$")));
    }

    // What saves over the project did while linking an unnamed file in was refused with error.
    struct RefusedLinkSaves {
        std::vector<LMerr> results;
        std::vector<SaveStage> stages; // of all the saves, in order
    };
    RefusedLinkSaves SaveWithLinkRefused(int error, int saves) const
    {
        RefusedLinkSaves done;
        SetSaveHooksForTesting({.observer = [&](SaveStage stage) { done.stages.push_back(stage); }, .linkError = error});
        for (int i = 0; i < saves; ++i)
            done.results.push_back(Save(m_path));
        SetSaveHooksForTesting({});
        return done;
    }

    bool HasUnnamedFiles() const
    {
        const int fd = ::open(QFile::encodeName(m_dir.path()).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
        return true;
    }

    std::unique_ptr<Project> m_project;
    QString m_path;
};

} // namespace

TEST_F(SaveFaultTest, MemoryRunningOutAtAnyAllocationCancelsTheSave)
{
    // Every allocation of the save fails in turn, the text items', masks' and lists' writers
    // included; each time the save answers 17 and the previous file is untouched.
    long failures = 0;
    for (long n = 0;; ++n) {
        LMerr result = LMerrSuccess;
        bool reached = false;
        {
            const FailingAllocation failing(n);
            result = Save(m_path);
            reached = FailingAllocation::Happened();
        }
        if (!reached) {
            EXPECT_EQ(result, LMerrSuccess);
            break;
        }
        ++failures;
        ASSERT_EQ(result, LMerrCannotWrite) << "allocation " << n;
        ASSERT_EQ(ReadBytes(m_path), QByteArray("the previous file")) << "allocation " << n;
        ASSERT_EQ(FilesInFolder(), QStringList{QStringLiteral("work.lumo4")}) << "allocation " << n;
    }
    EXPECT_GT(failures, 100);
    // The save that could allocate everything wrote the whole project.
    LMerr result = LMerrDefaultProject;
    const auto reloaded = OpenProject(m_path, result);
    EXPECT_EQ(result, LMerrSuccess);
    EXPECT_EQ(Written(*reloaded->GetLayerManager()), Written(*m_project->GetLayerManager()));
}

TEST_F(SaveFaultTest, TextXmlCannotHoldIsStoredAndComesBack)
{
    // Characters legal in a Linux file name or a name, but not in XML 1.0 as they stand.
    std::vector<char16_t> characters;
    for (char16_t c = 1; c < 0x20; ++c)
        characters.push_back(c);
    characters.insert(characters.end(), {0x7F, 0xFFFE, 0xFFFF});

    const LayerManagerPtr layers = m_project->GetLayerManager();
    const ForegroundImageLayerPtr foreground = layers->GetForeground(layers->CurrentForegroundId());
    ASSERT_TRUE(foreground);
    const ForegroundImageLayerSettingsPtr settings = layers->GetForegroundSettings();
    ASSERT_GT(settings->Masks().Size(), 0u);
    const MaskPtr mask = *settings->Masks().Begin();
    const auto text = std::make_shared<TextItem>();
    settings->TextItems().Clear();
    ASSERT_EQ(settings->TextItems().Add(text), LMerrSuccess);

    for (const char16_t c : characters) {
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << int(c));
        const QString odd = QStringLiteral("/photos/a") + QChar(c) + QStringLiteral("b.jpg");
        foreground->SetPath(odd);
        foreground->SetName(odd);
        layers->GetBackground()->SetPath(odd);
        mask->SetMaskName(odd);
        text->SetTextItemName(odd);
        text->SetFontName(odd);
        const QByteArray bytes = QByteArray("x") + char(c & 0xFF) + "\r\ny";
        text->SetTextString(bytes);
        m_project->SetCurrentThumbnailFolder(odd);
        m_project->GetExportSettings().SetPrefix(odd.toStdWString());

        ASSERT_EQ(Save(m_path), LMerrSuccess);
        LMerr result = LMerrDefaultProject;
        const auto reloaded = OpenProject(m_path, result);
        ASSERT_EQ(result, LMerrSuccess) << "the saved file opens";
        const LayerManagerPtr back = reloaded->GetLayerManager();
        const ForegroundImageLayerPtr backForeground = back->GetForeground(foreground->Id());
        ASSERT_TRUE(backForeground);
        EXPECT_EQ(backForeground->Path(), odd);
        EXPECT_EQ(backForeground->Name(), odd);
        EXPECT_EQ(back->GetBackground()->Path(), odd);
        const ForegroundImageLayerSettingsPtr backSettings = back->GetForegroundSettings();
        EXPECT_EQ((*backSettings->Masks().Begin())->MaskName(), odd);
        const TextItemPtr backText = *backSettings->TextItems().Begin();
        EXPECT_EQ(backText->TextItemName(), odd);
        EXPECT_EQ(backText->FontName(), odd);
        EXPECT_EQ(backText->TextString(), bytes);
        EXPECT_EQ(reloaded->CurrentThumbnailFolder(), odd);
        EXPECT_EQ(QString::fromStdWString(reloaded->GetExportSettings().Prefix()), odd);
        // Nothing else moved: the file the reload writes is the file it read.
        EXPECT_EQ(SavedBytes(*reloaded, QStringLiteral("again.lumo4")), ReadBytes(m_path));
    }
}

TEST_F(SaveFaultTest, NamesUpToTheFileSystemsLimitAreSavedOver)
{
    // Names of 249 to 255 bytes can be made; the save's temporary file must not need more.
    const QString eAcute = QString(QChar(0xE9)); // two bytes in UTF-8
    const QString names[] = {QString(249, QLatin1Char('a')) + ".lumo4", QString(248, QLatin1Char('b')) + ".lumo4",
                             eAcute.repeated(124) + "12345.lumo4" /* 248 + 11 = 259 bytes: too long */,
                             eAcute.repeated(122) + "12345.lumo4" /* 255 bytes */};
    for (const QString& name : names) {
        const QByteArray encoded = QFile::encodeName(name);
        SCOPED_TRACE(testing::Message() << encoded.size() << " bytes");
        const QString path = PathOf(name);
        if (encoded.size() > 255) {
            EXPECT_FALSE(WriteBytes(path, "x")) << "the file system takes no such name";
            EXPECT_EQ(Save(path), LMerrCannotWrite);
            continue;
        }
        ASSERT_TRUE(WriteBytes(path, "the previous file"));
        ASSERT_EQ(Save(path), LMerrSuccess);
        LMerr result = LMerrDefaultProject;
        OpenProject(path, result);
        EXPECT_EQ(result, LMerrSuccess);
        EXPECT_TRUE(QFile::remove(path));
    }
    EXPECT_EQ(FilesInFolder(), QStringList{QStringLiteral("work.lumo4")}) << "no temporary file is left";
}

TEST_F(SaveFaultTest, TargetsThatAreNoPlainFileAreRefused)
{
    // A fifo would be replaced by a plain file (or, written into, block); a folder stays one.
    const QString fifo = PathOf(QStringLiteral("fifo.lumo4"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString folder = PathOf(QStringLiteral("folder.lumo4"));
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const QString& target : {fifo, folder, QStringLiteral("/dev/null")}) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_EQ(Save(target), LMerrCannotWrite);
    }
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(QFileInfo(folder).isDir());

    // A link to a plain file is followed: the file gets the project, the link stays a link, and
    // the file keeps its permissions.
    ASSERT_TRUE(QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    const QString link = PathOf(QStringLiteral("link.lumo4"));
    ASSERT_TRUE(QFile::link(m_path, link));
    ASSERT_EQ(Save(link), LMerrSuccess);
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(ReadBytes(m_path).startsWith("<?xml"));
    ASSERT_EQ(::stat(QFile::encodeName(m_path).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(FilesInFolder(),
              (QStringList{QStringLiteral("fifo.lumo4"), QStringLiteral("folder.lumo4"), QStringLiteral("link.lumo4"),
                           QStringLiteral("work.lumo4")}));
}

TEST_F(SaveFaultTest, AWriteProtectedFileKeepsItsBytesWhoeverSaves)
{
    // The folder is writable, so the rename could replace the file: its own protection holds, for
    // a privileged process (as tests in CI run) as for anybody.
    const QByteArray name = QFile::encodeName(m_path);
    ASSERT_EQ(::chmod(name.constData(), 0444), 0);
    EXPECT_EQ(Save(m_path), LMerrCannotWrite);
    EXPECT_EQ(ReadBytes(m_path), QByteArray("the previous file"));
    struct stat info {};
    ASSERT_EQ(::stat(name.constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    EXPECT_EQ(FilesInFolder(), QStringList{QStringLiteral("work.lumo4")});
    // Writable again, it is saved over.
    ASSERT_EQ(::chmod(name.constData(), 0644), 0);
    EXPECT_EQ(Save(m_path), LMerrSuccess);

    if (::geteuid() != 0)
        return;
    // An ordinary user, in a folder open to all, saving over this process's files: a protected one
    // and a writable one of another owner are refused, a new one is written.
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.path()).constData(), 0777), 0);
    const QString protectedPath = PathOf(QStringLiteral("protected.lumo4"));
    ASSERT_TRUE(WriteBytes(protectedPath, "protected"));
    ASSERT_EQ(::chmod(QFile::encodeName(protectedPath).constData(), 0444), 0);
    const QByteArray owned = ReadBytes(m_path);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        constexpr uid_t kNobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0
            || ::access(QFile::encodeName(m_dir.path()).constData(), W_OK | X_OK) != 0)
            ::_exit(77);
        int failed = 0;
        failed |= Save(protectedPath) == LMerrCannotWrite ? 0 : 1;
        failed |= Save(m_path) == LMerrCannotWrite ? 0 : 2;
        failed |= Save(PathOf(QStringLiteral("new.lumo4"))) == LMerrSuccess ? 0 : 4;
        ::_exit(failed);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no unprivileged user can reach the test folder";
    EXPECT_EQ(WEXITSTATUS(status) & 1, 0) << "a protected file was replaced";
    EXPECT_EQ(WEXITSTATUS(status) & 2, 0) << "another owner's file was replaced";
    EXPECT_EQ(WEXITSTATUS(status) & 4, 0) << "a new file in a writable folder was refused";
    EXPECT_EQ(ReadBytes(protectedPath), QByteArray("protected"));
    EXPECT_EQ(ReadBytes(m_path), owned);
}

TEST_F(SaveFaultTest, AFileSizeLimitCancelsTheSaveInsteadOfEndingTheProgram)
{
    // The process is not ended by SIGXFSZ: the library ignores it.
    const FileSizeLimit limit(2048);
    ASSERT_TRUE(limit.IsActive());
    EXPECT_EQ(Save(m_path), LMerrCannotWrite);
    EXPECT_EQ(ReadBytes(m_path), QByteArray("the previous file"));
    EXPECT_EQ(FilesInFolder(), QStringList{QStringLiteral("work.lumo4")});
}

// A system that makes unnamed files but will not link one in (a sandbox, a security policy): the
// save writes its text again through a named temporary file. A full disk or quota would refuse that
// one too: the save fails there, the previous file as it was. Nothing is left behind either way.
TEST_F(SaveFaultTest, AnUnnamedFileThatCannotBeLinkedInIsSavedThroughANamedOne)
{
    if (!HasUnnamedFiles())
        GTEST_SKIP() << "the test folder's file system has no unnamed files";
    struct Case {
        const char* name;
        int error;
        bool saved;
    };
    const Case cases[] = {
        {"EPERM", EPERM, true},   {"EACCES", EACCES, true},  {"EXDEV", EXDEV, true},
        {"ENOENT", ENOENT, true}, {"ENOSPC", ENOSPC, false}, {"EDQUOT", EDQUOT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteBytes(m_path, "the previous file"));
        const auto [results, stages] = SaveWithLinkRefused(c.error, 1);
        const LMerr result = results.at(0);
        EXPECT_EQ(TemporaryFiles(), QStringList());
        if (!c.saved) {
            EXPECT_EQ(result, LMerrCannotWrite);
            EXPECT_EQ(stages, std::vector<SaveStage>({SaveStage::Written}));
            EXPECT_EQ(ReadBytes(m_path), QByteArray("the previous file"));
            continue;
        }
        EXPECT_EQ(result, LMerrSuccess);
        // The unnamed file written, then the named one made, written and put in place.
        EXPECT_EQ(stages, std::vector<SaveStage>({SaveStage::Written, SaveStage::Named, SaveStage::Written,
                                                  SaveStage::Replaced}));
        LMerr opened = LMerrDefaultProject;
        const std::unique_ptr<Project> reopened = OpenProject(m_path, opened);
        EXPECT_EQ(opened, LMerrSuccess);
    }
}

// Once a link is refused, the saves that follow onto that file system take the named file at once
// rather than write the text twice each time; a full disk or quota is no refusal and is tried again.
TEST_F(SaveFaultTest, ARefusedLinkIsRememberedForTheLaterSavesOnlyWhenItIsARefusal)
{
    if (!HasUnnamedFiles())
        GTEST_SKIP() << "the test folder's file system has no unnamed files";
    using enum SaveStage;
    struct Case {
        const char* name;
        int error;
        std::vector<SaveStage> stages; // of two saves
    };
    const Case cases[] = {
        {"EPERM", EPERM, {Written, Named, Written, Replaced, Named, Written, Replaced}},
        {"ENOSPC", ENOSPC, {Written, Written}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteBytes(m_path, "the previous file"));
        const auto [results, stages] = SaveWithLinkRefused(c.error, 2);
        EXPECT_EQ(stages, c.stages);
        EXPECT_EQ(TemporaryFiles(), QStringList());
        if (c.error == ENOSPC) {
            EXPECT_EQ(results, std::vector<LMerr>(2, LMerrCannotWrite));
            EXPECT_EQ(ReadBytes(m_path), QByteArray("the previous file"));
            continue;
        }
        EXPECT_EQ(results, std::vector<LMerr>(2, LMerrSuccess));
        LMerr opened = LMerrDefaultProject;
        const std::unique_ptr<Project> reopened = OpenProject(m_path, opened);
        EXPECT_EQ(opened, LMerrSuccess);
    }
}

namespace {

// Where a child saving over the project stops, to be killed there: in the save's body before it
// wrote anything or with half its text on the disk, or at a stage of the writer.
enum class Halt { BodyStart, BodyHalf, Written, Named, Replaced };

// A child process that saves text over a file and stands still at its halt, which it tells by a
// byte on a pipe, until it is killed.
class SavingChild {
public:
    SavingChild(const QString& path, const QByteArray& text, bool unnamed, Halt halt)
    {
        int ends[2];
        if (::pipe(ends) != 0)
            return;
        m_pid = ::fork();
        if (m_pid != 0) {
            ::close(ends[1]);
            m_halted = ends[0];
            return;
        }
        ::close(ends[0]);
        const auto stand = [told = ends[1]] {
            if (::write(told, "h", 1) == 1)
                for (;;)
                    ::pause();
            ::_exit(2);
        };
        // The writer's stage the halt stands at; none for a halt in the body.
        const std::optional<SaveStage> stage = halt == Halt::Written    ? SaveStage::Written
                                               : halt == Halt::Named    ? SaveStage::Named
                                               : halt == Halt::Replaced ? std::optional(SaveStage::Replaced)
                                                                        : std::nullopt;
        SetSaveHooksForTesting({.observer =
                                    [&](SaveStage reached) {
                                        if (reached == stage)
                                            stand();
                                    },
                                .unnamedFiles = unnamed});
        WriteFileSafely(path, [&](QIODevice& device) {
            if (halt == Halt::BodyStart)
                stand();
            const qint64 half = text.size() / 2;
            if (device.write(text.left(half)) != half)
                return LMerrCannotWrite;
            if (halt == Halt::BodyHalf && static_cast<QFileDevice&>(device).flush())
                stand();
            return device.write(text.mid(half)) == text.size() - half ? LMerrSuccess : LMerrCannotWrite;
        });
        ::_exit(1); // the halt was never reached
    }

    ~SavingChild()
    {
        Kill();
        if (m_halted >= 0)
            ::close(m_halted);
    }

    // Waits for the byte that says the child stands at its halt; false when it ended first.
    bool WaitUntilHalted() const
    {
        char byte = 0;
        return m_halted >= 0 && ::read(m_halted, &byte, 1) == 1;
    }

    // True when the child died of the kill.
    bool Kill()
    {
        if (m_pid <= 0)
            return false;
        ::kill(m_pid, SIGKILL);
        int status = 0;
        const bool reaped = ::waitpid(m_pid, &status, 0) == m_pid;
        m_pid = -1;
        return reaped && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private:
    pid_t m_pid = -1;
    int m_halted = -1;
};

struct KillCase {
    const char* name;
    bool unnamed; // the file system's unnamed files are used
    Halt halt;
    bool leftover; // a temporary file is in the folder when the child dies
    bool replaced; // the project holds the new text
};

void PrintTo(const KillCase& c, std::ostream* out)
{
    *out << c.name;
}

// Names in a stable order, readable in a failure.
std::string Sorted(QStringList names)
{
    names.sort();
    return names.join(QLatin1Char(' ')).toStdString();
}

class KilledSaveTest : public SaveFaultTest, public ::testing::WithParamInterface<KillCase> {};

} // namespace

TEST_P(KilledSaveTest, LeavesTheProjectWholeAndNothingPastTheNextSave)
{
    const KillCase& c = GetParam();
    if (c.unnamed && !HasUnnamedFiles())
        GTEST_SKIP() << "the test folder's file system has no unnamed files";
    const QByteArray text = ReadBytes(ProjectData(QStringLiteral("rich.lumo4")));
    ASSERT_GT(text.size(), 1000);
    {
        SavingChild child(m_path, text, c.unnamed, c.halt);
        ASSERT_TRUE(child.WaitUntilHalted());
        ASSERT_TRUE(child.Kill());
    }
    EXPECT_EQ(ReadBytes(m_path), c.replaced ? text : QByteArray("the previous file"));
    EXPECT_EQ(TemporaryFiles().size(), c.leftover ? 1 : 0);
    EXPECT_EQ(FilesInFolder().size(), c.leftover ? 2 : 1) << Sorted(FilesInFolder());

    // The next save into the folder, of another file, removes what the killed one left.
    ASSERT_EQ(Save(PathOf(QStringLiteral("other.lumo4"))), LMerrSuccess);
    EXPECT_EQ(Sorted(FilesInFolder()), "other.lumo4 work.lumo4");
    EXPECT_EQ(ReadBytes(m_path), c.replaced ? text : QByteArray("the previous file"));
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Moments, KilledSaveTest, ::testing::Values(
    //       name                   unnamed  halt             leftover replaced
    KillCase{"UnnamedBeforeTheText", true,  Halt::BodyStart, false,   false},
    KillCase{"UnnamedHalfWritten",   true,  Halt::BodyHalf,  false,   false},
    KillCase{"UnnamedWritten",       true,  Halt::Written,   false,   false},
    KillCase{"UnnamedLinkedIn",      true,  Halt::Named,     true,    false},
    KillCase{"UnnamedReplaced",      true,  Halt::Replaced,  false,   true},
    KillCase{"NamedAtItsCreation",   false, Halt::Named,     true,    false},
    KillCase{"NamedBeforeTheText",   false, Halt::BodyStart, true,    false},
    KillCase{"NamedHalfWritten",     false, Halt::BodyHalf,  true,    false},
    KillCase{"NamedWritten",         false, Halt::Written,   true,    false},
    KillCase{"NamedReplaced",        false, Halt::Replaced,  false,   true}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });
// clang-format on

TEST_F(SaveFaultTest, ASaveRemovesOnlyTheAbandonedFilesOfItsOwnPattern)
{
    // Another save going on holds its temporary file: it is no leftover.
    const QByteArray text = ReadBytes(ProjectData(QStringLiteral("rich.lumo4")));
    SavingChild running(m_path, text, false, Halt::BodyHalf);
    ASSERT_TRUE(running.WaitUntilHalted());
    const QStringList held = TemporaryFiles();
    ASSERT_EQ(held.size(), 1);

    // Near misses of the pattern, and the pattern's name on what is no plain file.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString outside = elsewhere.filePath(QStringLiteral("kept.txt"));
    ASSERT_TRUE(WriteBytes(outside, "kept"));
    const QStringList nearMisses = {QStringLiteral(".lumora-abc.tmp"),       QStringLiteral("lumora-ABCDEFGH.tmp"),
                                    QStringLiteral(".lumora-ABCDEFGH.tmp~"), QStringLiteral(".lumora-ABCDEFG-.tmp"),
                                    QStringLiteral(".Lumora-ABCDEFGH.tmp"),  QStringLiteral(".lumora-ABCDEFGHI.tmp")};
    for (const QString& name : nearMisses)
        ASSERT_TRUE(WriteBytes(PathOf(name), "not ours"));
    ASSERT_TRUE(QDir().mkdir(PathOf(QStringLiteral(".lumora-Folder01.tmp"))));
    ASSERT_TRUE(QFile::link(outside, PathOf(QStringLiteral(".lumora-SymLink1.tmp"))));
    ASSERT_EQ(::mkfifo(QFile::encodeName(PathOf(QStringLiteral(".lumora-FifoFifo.tmp"))).constData(), 0600), 0);
    const QString abandoned = PathOf(QStringLiteral(".lumora-Abandon1.tmp"));
    ASSERT_TRUE(WriteBytes(abandoned, "left by a killed save"));
    const QStringList before = FilesInFolder();

    ASSERT_EQ(Save(PathOf(QStringLiteral("other.lumo4"))), LMerrSuccess);
    QStringList expected = before;
    expected.removeOne(QStringLiteral(".lumora-Abandon1.tmp"));
    expected.append(QStringLiteral("other.lumo4"));
    EXPECT_EQ(Sorted(FilesInFolder()), Sorted(expected));
    EXPECT_EQ(ReadBytes(outside), QByteArray("kept"));

    // Killed, the other save's file is abandoned too: the next save removes it, and it alone.
    ASSERT_TRUE(running.Kill());
    ASSERT_EQ(Save(PathOf(QStringLiteral("other.lumo4"))), LMerrSuccess);
    expected.removeOne(held.front());
    EXPECT_EQ(Sorted(FilesInFolder()), Sorted(expected));
    EXPECT_EQ(ReadBytes(m_path), QByteArray("the previous file"));
}
