/*
 * Checks FileSystem against real files in temporary folders: path text, queries, moving, copying,
 * removal, enumeration, standard folders, streams and the folder opener. The readdir, sendfile and
 * fallocate defined here stand in front of the C library's and forward to them, steered by global
 * atomics that a test sets before a call and puts back afterwards. Tests that change process-wide
 * state, such as the working directory, environment, umask or user, run that part in a child
 * process, which reports through its exit code. Expected paths are mostly built from the resolved
 * temporary folder, because FileSystem returns resolved paths where it makes them absolute.
 */
#include <Support/TestSupport.h>

#include <Shared/IO/FileStream.h>
#include <Shared/IO/FileSystem.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <pwd.h>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using Haxel::IO::FileSystem;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Options = FileSystem::EnumerationOptions;

// The file-system calls below are wrapped so that tests can make them behave as some file systems
// and kernels do (no entry types, short transfers, failures) on the real calls underneath.
namespace
{
	using Testing::str;

	// While set, the readdir wrapper reports DT_UNKNOWN for each entry, so the kind of an entry
	// has to be found some other way.
	std::atomic<bool> hideEntryTypes{false};

	// Real passes calls through. ShortAndInterrupted caps each transfer and fails every third call
	// with EINTR. EndsAt reports end of data, and FailsAt reports EIO, once sendfileLimit bytes
	// have been sent.
	enum class SendfileMode { Real, ShortAndInterrupted, EndsAt, FailsAt };
	std::atomic<SendfileMode> sendfileMode{SendfileMode::Real};
	// Total of bytes let through before EndsAt or FailsAt steps in; the other two modes ignore it.
	std::atomic<long long> sendfileLimit{0};
	// Bytes really transferred since the last reset, summed over calls. A case that leaves it
	// standing makes the next one reach its limit too early.
	std::atomic<long long> sendfileSent{0};
	// Counts each call, including those answered without the real function. It picks the calls to
	// interrupt and lets a test notice a copy loop that does not stop.
	std::atomic<int> sendfileCalls{0};

	// An errno value that fallocate fails with; 0 lets the real call run.
	std::atomic<int> fallocateError{0};
}

// C linkage and the same name and signature make dynamic symbol lookup find this definition before
// the C library's. RTLD_NEXT then asks for the next definition after this one; an ordinary lookup
// would find the wrapper again and recurse. The static keeps the lookup to the first call.
extern "C" struct dirent* readdir(DIR* directory)
{
	static auto real = reinterpret_cast<struct dirent* (*)(DIR*)>(::dlsym(RTLD_NEXT, "readdir"));
	struct dirent* entry = real(directory);
	// A null entry means end or error and goes through untouched. Otherwise the type is
	// overwritten in the entry that the real call returned, so name and inode stay genuine.
	if (entry != nullptr && hideEntryTypes) {
		entry->d_type = DT_UNKNOWN;
	}
	return entry;
}

// Shortens or refuses the transfer as sendfileMode says and hands what remains to the real
// sendfile, so the bytes and the file offsets stay true to what the caller is told.
extern "C" ssize_t sendfile(int out, int in, off_t* offset, size_t count)
{
	static auto real = reinterpret_cast<ssize_t (*)(int, int, off_t*, size_t)>(::dlsym(RTLD_NEXT, "sendfile"));
	// Counting starts at 1 after a reset, so calls 3, 6, 9 and so on are the interrupted ones.
	int call = ++sendfileCalls;
	switch (sendfileMode.load()) {
		case SendfileMode::Real:
			break;
		case SendfileMode::ShortAndInterrupted:
			// An interrupted call moves no data and leaves the offsets alone, so the caller has to
			// repeat it rather than treat it as a failure.
			if (call % 3 == 0) {
				errno = EINTR;
				return -1;
			}
			// One byte more than 4096, so the offsets drift off page boundaries. For 100000 bytes
			// this takes 25 transfers (24 * 4097 = 98328, then 1672), and with every third call
			// interrupted the last one is call 37.
			count = std::min<size_t>(count, 4097);
			break;
		case SendfileMode::EndsAt:
			// With a limit of 0 the very first call already reports end of data.
			if (sendfileSent >= sendfileLimit) {
				return 0;
			}
			// Trims the transfer so that the total lands exactly on the limit. The check above
			// ensures the difference is positive, so the conversion to size_t cannot wrap.
			count = std::min<size_t>(count, size_t(sendfileLimit - sendfileSent));
			break;
		case SendfileMode::FailsAt:
			// With a limit of 5000 the first calls deliver 5000 bytes and the next one fails,
			// which leaves a partial copy behind.
			if (sendfileSent >= sendfileLimit) {
				errno = EIO;
				return -1;
			}
			count = std::min<size_t>(count, size_t(sendfileLimit - sendfileSent));
			break;
	}
	ssize_t sent = real(out, in, offset, count);
	// Results of 0 and -1 are left out; adding -1 would shift the point where the limit is
	// reached.
	if (sent > 0) {
		sendfileSent += sent;
	}
	return sent;
}

// Fails with the chosen errno before the file is touched, or reserves the space for real.
extern "C" int fallocate(int fd, int mode, off_t offset, off_t length)
{
	static auto real = reinterpret_cast<int (*)(int, int, off_t, off_t)>(::dlsym(RTLD_NEXT, "fallocate"));
	if (int error = fallocateError.load()) {
		errno = error;
		return -1;
	}
	return real(fd, mode, offset, length);
}

namespace
{
	// The view points into the string's own buffer, so the string must outlive it. A temporary
	// passed inside a call expression lives until that full expression ends, which is enough for
	// the calls here that use the view at once.
	StringView View(const std::string& text)
	{
		return StringView(text.c_str());
	}

	// Gives an empty string when the path does not resolve. Tests compare against this form
	// because the temporary folder may itself be reached through a link. realpath needs room for
	// PATH_MAX bytes when it is given a buffer.
	std::string RealPath(const std::string& path)
	{
		char buffer[PATH_MAX];
		return ::realpath(path.c_str(), buffer) != nullptr ? std::string(buffer) : std::string();
	}

	// Uses lstat, so a link reports its own mode rather than its target's. The mask 07777 keeps
	// the set-ID and sticky bits next to the permissions. A failed lookup also yields 0, the same
	// as a file with no bits set.
	mode_t ModeOf(const std::string& path)
	{
		struct stat info;
		return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
	}

	// Binding creates the socket's file, which stays after the descriptor is closed. A failed
	// ASSERT leaves only this helper; the caller carries on.
	void MakeSocket(const std::string& path)
	{
		int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
		ASSERT_GE(fd, 0);
		struct sockaddr_un address = {};
		address.sun_family = AF_UNIX;
		// Strictly less, since the copy below takes size() + 1 bytes to include the terminator.
		ASSERT_LT(path.size(), sizeof(address.sun_path));
		std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
		ASSERT_EQ(::bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof(address)), 0) << std::strerror(errno);
		::close(fd);
	}

	// Collects into a set because directory order is unspecified, so results can be compared
	// whole.
	std::set<std::string> Enumerate(const std::string& path, Options options)
	{
		std::set<std::string> names;
		FileSystem::Directory directory(View(path), options);
		for (StringView entry : directory) {
			// The reported flag and the actual byte behind the text are checked separately: a view
			// could claim termination without having it.
			EXPECT_TRUE(entry.isNullTerminated());
			EXPECT_EQ(entry.data()[entry.size()], '\0');
			names.insert(str(entry));
		}
		return names;
	}

	// Tests the effective user, the one permission checks go by. It asks again on each call, so it
	// gives the new answer after a child has dropped its rights.
	bool IsRoot()
	{
		return ::geteuid() == 0;
	}

	/** Runs `body` in a child with the environment entries set (or removed, without '='); passes when it returns 0. */
	void ExpectInChild(const std::vector<std::string>& env, const std::function<int()>& body, const std::string& what)
	{
		// Bodies return a small number for a failed check and 10 or 11 when their own set-up
		// fails, so the exit code tells the two apart.
		Testing::ChildOptions options;
		options.env = env;
		Testing::ChildResult result = Testing::RunInChild(body, options);
		EXPECT_TRUE(result.exited && result.exitCode == 0) << what << "\n" << result.out << result.err;
	}
}

// Runs the four splitting functions over the same table, so that the parts of one path are checked
// against each other.
TEST(FileSystemTest, SplitsPathText)
{
	struct Case
	{
		const char* path;
		const char* directory;
		const char* file;
		const char* withoutExtension;
		const char* extension;
	};
	// Both '/' and '\\' separate, and trailing separators are dropped before splitting. Just one
	// separator is cut between directory and name, so "a//b" gives "a/", while a root stays, as in
	// "/file" giving "/". The last dot starts the extension unless nothing but dots precedes it:
	// "a..b" splits into "a." and "b", but "..x" has none. Lower-casing touches ASCII letters
	// only, so "ÄB" becomes "Äb".
	const Case cases[] = {
		{"", "", "", "", ""},
		{"/", "", "", "", ""},
		{"//", "", "", "", ""},
		{"/file", "/", "file", "file", ""},
		{"a/b", "a", "b", "b", ""},
		{"a/b/", "a", "b", "b", ""},
		{"/a/b", "/a", "b", "b", ""},
		{"dir/", "", "dir", "dir", ""},
		{"file", "", "file", "file", ""},
		{"a//b", "a/", "b", "b", ""},
		{"a\\b.TXT", "a", "b.TXT", "b", "txt"},
		{"\\x\\\\", "\\", "x", "x", ""},
		{".gitignore", "", ".gitignore", ".gitignore", ""},
		{"A.PNG", "", "A.PNG", "A", "png"},
		{"dir/archive.tar.gz", "dir", "archive.tar.gz", "archive.tar", "gz"},
		{"Archive.TAR.GZ", "", "Archive.TAR.GZ", "Archive.TAR", "gz"},
		{"file.", "", "file.", "file", ""},
		{"a..b", "", "a..b", "a.", "b"},
		{"..x", "", "..x", "..x", ""},
		{"dir.d/name", "dir.d", "name", "name", ""},
		{"Ünï/Çödé.ÄB", "Ünï", "Çödé.ÄB", "Çödé", "Äb"},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(str(FileSystem::GetDirectoryName(c.path)), c.directory) << c.path;
		EXPECT_EQ(str(FileSystem::GetFileName(c.path)), c.file) << c.path;
		EXPECT_EQ(str(FileSystem::GetFileNameWithoutExtension(c.path)), c.withoutExtension) << c.path;
		EXPECT_EQ(str(FileSystem::GetExtension(c.path)), c.extension) << c.path;
	}
}

TEST(FileSystemTest, SplitViewsPointIntoTheArgument)
{
	const std::string path = "dir/name.ext";
	StringView name = FileSystem::GetFileName(View(path));
	// "dir/" takes four characters, so the name starts at offset 4 of the caller's own buffer and
	// nothing was copied.
	EXPECT_EQ(name.data(), path.data() + 4);
	// The name runs to the end of the string and shares its terminator. The directory ends before
	// a '/', so code that needs a C string has to copy it.
	EXPECT_TRUE(name.isNullTerminated());
	EXPECT_EQ(FileSystem::GetDirectoryName(View(path)).data(), path.data());
	EXPECT_FALSE(FileSystem::GetDirectoryName(View(path)).isNullTerminated());

	// With a trailing separator the name is followed by '/', so even a file name cannot be assumed
	// to be terminated.
	const std::string trailing = "dir/name/";
	EXPECT_EQ(str(FileSystem::GetFileName(View(trailing))), "name");
	EXPECT_FALSE(FileSystem::GetFileName(View(trailing)).isNullTerminated());
}

// A second part that starts with a separator replaces the first, and an empty part yields the
// other one unchanged. A '/' goes in between only when the first part does not already end with
// either separator.
TEST(FileSystemTest, CombinesTwoParts)
{
	const std::pair<const char*, const char*> parts[] = {
		{"a", "/b"}, {"a\\", "b"}, {"", ""}, {"a", ""}, {"", "b"}, {"a", "b"}, {"a/", "b"}, {"a", "\\b"}, {"/", "b"}, {"a//", "b"},
	};
	// Matched with parts by index, so both lists have to keep the same order and length.
	const char* expected[] = {"/b", "a\\b", "", "a", "b", "a/b", "a/b", "\\b", "/b", "a//b"};
	for (std::size_t i = 0; i < std::size(parts); i++) {
		EXPECT_EQ(str(FileSystem::CombinePath(parts[i].first, parts[i].second)), expected[i]) << parts[i].first << " + " << parts[i].second;
	}
}

// Joining starts at the last part that begins with a separator; what comes before it is dropped.
TEST(FileSystemTest, CombinesListsFromTheLastAbsolutePart)
{
	struct Case
	{
		std::vector<const char*> parts;
		const char* expected;
	};
	// With "/a", "b", "\\c", "d" the third part is the last absolute one, so the result is
	// "\\c/d". An empty part in the middle adds nothing, but an empty last part leaves a trailing
	// separator: "a", "b", "" gives "a/b/". The two-part form differs here, where "a" and "" give
	// just "a".
	const Case cases[] = {
		{{}, ""},
		{{"a"}, "a"},
		{{"x", "/y", "z"}, "/y/z"},
		{{"a", "", "b"}, "a/b"},
		{{"a", "b", ""}, "a/b/"},
		{{"", "", ""}, ""},
		{{"a/", "b\\", "c"}, "a/b\\c"},
		{{"/a", "b", "\\c", "d"}, "\\c/d"},
		{{"home", ".config", "Zelk2", "Zelk2.config"}, "home/.config/Zelk2/Zelk2.config"},
		{{"a", "", "/"}, "/"},
		{{"a", "a-long-part-that-does-not-fit-inline", "b"}, "a/a-long-part-that-does-not-fit-inline/b"},
	};
	for (const Case& c : cases) {
		std::vector<StringView> views(c.parts.begin(), c.parts.end());
		String joined = FileSystem::CombinePath(Haxel::Containers::ArrayView<const StringView>(views.data(), views.size()));
		EXPECT_EQ(str(joined), c.expected);
		// Checked for each row, the empty result and the long one included, so the terminator must
		// be there whatever the length.
		EXPECT_EQ(joined.data()[joined.size()], '\0');
	}
	// The same joining called with a braced list instead of an ArrayView, with three and with four
	// parts.
	EXPECT_EQ(str(FileSystem::CombinePath({"x", "/y", "z"})), "/y/z");
	EXPECT_EQ(str(FileSystem::CombinePath({"a", "b", "c", "d"})), "a/b/c/d");
}

TEST(FileSystemTest, ExistenceFollowsLinks)
{
	Testing::TempDir temp;
	const std::string file = temp.file("file"), dir = temp.file("dir");
	ASSERT_TRUE(Testing::WriteFile(file, "x"));
	ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
	ASSERT_EQ(::symlink(file.c_str(), temp.file("fileLink").c_str()), 0);
	ASSERT_EQ(::symlink(dir.c_str(), temp.file("dirLink").c_str()), 0);
	// The target does not exist, so following the link finds nothing and each query has to answer
	// false.
	ASSERT_EQ(::symlink(temp.file("missing").c_str(), temp.file("dangling").c_str()), 0);
	ASSERT_EQ(::mkfifo(temp.file("fifo").c_str(), 0600), 0);

	struct Case
	{
		std::string path;
		bool directory, file;
	};
	const Case cases[] = {
		{file, false, true},
		{dir, true, false},
		{dir + "/", true, false},
		{temp.file("fileLink"), false, true},
		{temp.file("dirLink"), true, false},
		{temp.file("dangling"), false, false},
		{temp.file("fifo"), false, false},
		{temp.file("missing"), false, false},
		{"", false, false},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(FileSystem::DirectoryExists(View(c.path)), c.directory) << c.path;
		EXPECT_EQ(FileSystem::FileExists(View(c.path)), c.file) << c.path;
		// Shares the expected value of FileExists because this process may read the files it has
		// just written; the next test covers the cases where the two differ.
		EXPECT_EQ(FileSystem::IsReadableFile(View(c.path)), c.file) << c.path;
	}
	// A view that is not terminated where it ends is copied first.
	const std::string padded = file + "XYZ";
	// Passing the view's data on as a C string would look up "fileXYZ", which does not exist, so
	// this holds only if the view's length is respected.
	EXPECT_TRUE(FileSystem::FileExists(StringView(padded.data(), file.size())));
}

TEST(FileSystemTest, ReadableMeansThisProcessMayReadIt)
{
	Testing::TempDir temp;
	// Another user must be able to pass through the folder; otherwise both files would be out of
	// reach and the modes below would not be what decides.
	ASSERT_EQ(::chmod(temp.path().c_str(), 0755), 0);
	const std::string ownerOnly = temp.file("ownerOnly"), othersOnly = temp.file("othersOnly");
	ASSERT_TRUE(Testing::WriteFile(ownerOnly, "x"));
	ASSERT_TRUE(Testing::WriteFile(othersOnly, "x"));
	ASSERT_EQ(::chmod(ownerOnly.c_str(), 0600), 0);
	// Read permission for others alone: the owner is refused while a stranger may read.
	ASSERT_EQ(::chmod(othersOnly.c_str(), 0004), 0);

	// The owner's read bit says nothing about another user, and its absence does not stop one who
	// may read anyway. Seen as user "nobody" when the tests run as root.
	ExpectInChild({}, [&] {
		// The group has to change first, since a process that has given up root may no longer
		// change its group.
		if (IsRoot() && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
			return 10;
		}
		// Root bypasses the permission bits, so the checks below would mean nothing if the change
		// of user had not taken effect.
		if (IsRoot()) {
			return 11;
		}
		// True when the tests began as root, which owns the files. Otherwise the child still runs
		// as the files' owner, and the expected answers are reversed.
		if (::getuid() == 65534) {
			// Not the owner of either file.
			if (FileSystem::IsReadableFile(View(ownerOnly))) return 1;
			if (!FileSystem::IsReadableFile(View(othersOnly))) return 2;
		} else {
			// The owner: the owner bits decide.
			if (!FileSystem::IsReadableFile(View(ownerOnly))) return 3;
			// The first class that matches decides: for the owner of a 0004 file the empty owner
			// bits apply, and the read bit for others is not consulted.
			if (FileSystem::IsReadableFile(View(othersOnly))) return 4;
		}
		return 0;
	}, "readable as another user");
}

TEST(FileSystemTest, AbsolutePathResolvesLinksAndDots)
{
	Testing::TempDir temp;
	const std::string real = RealPath(temp.path());
	ASSERT_EQ(::mkdir(temp.file("dir").c_str(), 0755), 0);
	// A relative target is resolved from the folder that holds the link, so it works whatever the
	// working directory is.
	ASSERT_EQ(::symlink("dir", temp.file("link").c_str()), 0);
	// The link leads to "dir", ".." goes back up to the temporary folder, and "dir/./" comes down
	// again. The result also loses its trailing separator.
	EXPECT_EQ(str(FileSystem::GetAbsolutePath(View(temp.path() + "/link/../dir/./"))), real + "/dir");
	EXPECT_EQ(str(FileSystem::GetAbsolutePath(View(temp.file("link")))), real + "/dir");
	// A path that does not resolve gives an empty string, not a cleaned-up guess.
	EXPECT_TRUE(FileSystem::GetAbsolutePath(View(temp.file("missing"))).empty());
	EXPECT_TRUE(FileSystem::GetAbsolutePath("").empty());
}

TEST(FileSystemTest, FindsPathsWhoseCaseDiffers)
{
	Testing::TempDir temp;
	const std::string root = temp.path();
	ASSERT_TRUE(FileSystem::CreateDirectories(View(root + "/data/Levels")));
	ASSERT_TRUE(Testing::WriteFile(root + "/data/Levels/One.qzl", "level"));
	ASSERT_TRUE(Testing::WriteFile(root + "/data/readme", "x"));

	struct Case
	{
		std::string path, expected;
	};
	// Repeated and trailing separators come back as they were given; only the names are corrected.
	// One level without a match makes the whole result empty, and so does going on below a file,
	// as in "README/x". In the last row "Self" is matched by name, and the link it names is not
	// resolved.
	const Case cases[] = {
		{root + "/Data/LEVELS/one.QZL", root + "/data/Levels/One.qzl"},
		{root + "/data/Levels/One.qzl", root + "/data/Levels/One.qzl"},
		{root + "/data/LEVELS//", root + "/data/Levels//"},
		{root + "/DATA//levels", root + "/data//Levels"},
		{root + "/DATA/levels/", root + "/data/Levels/"},
		{root + "/data/missing/one.qzl", ""},
		{root + "/data/Levels/Two.qzl", ""},
		{root + "/data/README/x", ""},
		{"", ""},
		{"/PROC/Self/STATUS", "/proc/self/status"},
	};
	for (const Case& c : cases) {
		EXPECT_EQ(str(FileSystem::FindPathCaseInsensitive(View(c.path))), c.expected) << c.path;
	}

	// A relative path is walked from the working directory.
	ExpectInChild({}, [&] {
		if (::chdir(root.c_str()) != 0) return 10;
		// The result stays relative like the argument, with no working directory put in front.
		if (str(FileSystem::FindPathCaseInsensitive("DATA/levels/ONE.qzl")) != "data/Levels/One.qzl") return 1;
		if (str(FileSystem::FindPathCaseInsensitive("Data")) != "data") return 2;
		if (!FileSystem::FindPathCaseInsensitive("Nothing/here").empty()) return 3;
		return 0;
	}, "relative path");
}

TEST(FileSystemTest, CreatesEveryMissingDirectory)
{
	Testing::TempDir temp;
	const std::string root = temp.path();
	{
		// Captures the log so that success can be shown to be silent, also where some of the
		// levels exist already.
		Testing::LogCapture capture;
		EXPECT_TRUE(FileSystem::CreateDirectories(View(root + "/x\\y/z")));
		EXPECT_TRUE(FileSystem::DirectoryExists(View(root + "/x/y/z")));
		// Shows that the backslash was taken as a separator and did not end up in a folder's name.
		EXPECT_FALSE(Testing::PathExists(root + "/x\\y"));
		EXPECT_TRUE(FileSystem::CreateDirectories(View(root + "/p//q/")));
		EXPECT_TRUE(FileSystem::DirectoryExists(View(root + "/p/q")));
		// Only the owner's bits are compared, since the umask may take away bits from group and
		// others.
		EXPECT_EQ(ModeOf(root + "/p/q") & 0700, 0700u);
		EXPECT_TRUE(capture.records().empty());
	}

	// An existing directory is left alone.
	ASSERT_EQ(::chmod((root + "/x").c_str(), 0500), 0);
	// The folder is not writable at this point, so success means that its existence was enough and
	// that its mode was not touched.
	EXPECT_TRUE(FileSystem::CreateDirectories(View(root + "/x")));
	EXPECT_EQ(ModeOf(root + "/x"), 0500u);
	// Gives back write permission, without which an ordinary user could not remove the contents of
	// "x" when the temporary folder is cleaned up.
	ASSERT_EQ(::chmod((root + "/x").c_str(), 0755), 0);

	// Relative, with '\\' between the levels.
	ExpectInChild({}, [&] {
		if (::chdir(root.c_str()) != 0) return 10;
		if (!FileSystem::CreateDirectories("a\\b")) return 1;
		return FileSystem::DirectoryExists("a") && FileSystem::DirectoryExists("a/b") ? 0 : 2;
	}, "relative path");

	EXPECT_FALSE(FileSystem::CreateDirectories(""));
}

TEST(FileSystemTest, CreatingDirectoriesWhereAFileIsFails)
{
	Testing::TempDir temp;
	const std::string file = temp.file("file");
	ASSERT_TRUE(Testing::WriteFile(file, "x"));
	struct Case
	{
		std::string path, logged;
	};
	// The log names the level that failed, already written with '/'. For "file\\sub\\deeper" that
	// is "file/sub", since the walk stops there and does not try "deeper".
	const Case cases[] = {
		{file + "/sub", "Cannot create directory \"" + file + "/sub\" with error 20 (Not a directory)"},
		{file + "\\sub\\deeper", "Cannot create directory \"" + file + "/sub\" with error 20 (Not a directory)"},
		// "Already exists" is no success when it is not a directory.
		{file, "Cannot create directory \"" + file + "\" with error 20 (Not a directory)"},
		{file + "/", "Cannot create directory \"" + file + "/\" with error 20 (Not a directory)"},
	};
	for (const Case& c : cases) {
		Testing::LogCapture capture;
		EXPECT_FALSE(FileSystem::CreateDirectories(View(c.path))) << c.path;
		EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Warning, c.logged)) << c.path;
	}
	EXPECT_EQ(Testing::ReadFile(file), "x");
}

TEST(FileSystemTest, MovesAndRemovesFiles)
{
	Testing::TempDir temp;
	const std::string a = temp.file("a"), b = temp.file("b");
	ASSERT_TRUE(Testing::WriteFile(a, "content"));
	EXPECT_TRUE(FileSystem::Move(View(a), View(b)));
	EXPECT_FALSE(Testing::PathExists(a));
	EXPECT_EQ(Testing::ReadFile(b), "content");
	{
		Testing::LogCapture capture;
		// The source is gone after the first move, so this one has to fail and leave the
		// destination as it is.
		EXPECT_FALSE(FileSystem::Move(View(a), View(b)));
		EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Error,
			"Cannot move \"" + a + "\" to \"" + b + "\" with error 2 (No such file or directory)"));
	}
	EXPECT_FALSE(FileSystem::Move("", View(b)));
	EXPECT_FALSE(FileSystem::Move(View(b), ""));
	EXPECT_TRUE(Testing::PathExists(b));

	// Removing a link removes the link only.
	ASSERT_EQ(::symlink(b.c_str(), a.c_str()), 0);
	FileSystem::RemoveFile(View(a));
	EXPECT_FALSE(Testing::PathExists(a));
	EXPECT_TRUE(Testing::PathExists(b));
	FileSystem::RemoveFile(View(b));
	EXPECT_FALSE(Testing::PathExists(b));
	// Nothing to check afterwards: an empty path just has to be accepted.
	FileSystem::RemoveFile("");
}

// Each copy is made from scratch in a child with a strict umask, then compared by content and mode
// in the parent.
TEST(FileSystemTest, CopiesBytesAndPermissionBits)
{
	Testing::TempDir temp;
	std::string big;
	for (int i = 0; i < 300000; i++) {
		// i * 7 alone repeats every 256 bytes. The i / 251 term shifts that cycle as it goes, so a
		// block copied from a neighbouring page does not match.
		big.push_back(char(i * 7 + i / 251));
	}
	struct Case
	{
		std::string content;
		mode_t mode;
	};
	const Case cases[] = {
		{big, 0644},
		{"read-only", 0444},
		{"", 0600},
		{"executable", 0750},
		{"set-user-ID is not copied", 04755},
	};
	for (const Case& c : cases) {
		// Both names are removed before each round: a read-only copy left by the previous row
		// would block an ordinary user, and an existing file would hide how a new one gets its
		// mode.
		const std::string source = temp.file("source"), copy = temp.file("copy");
		::unlink(source.c_str());
		::unlink(copy.c_str());
		ASSERT_TRUE(Testing::WriteFile(source, c.content));
		ASSERT_EQ(::chmod(source.c_str(), c.mode), 0);
		// A umask would otherwise take bits away from the copy.
		ExpectInChild({}, [&] {
			::umask(077);
			// With this umask a file created as 0644 would end up as 0600, so the bits have to be
			// set explicitly after creation.
			return FileSystem::Copy(View(source), View(copy)) ? 0 : 1;
		}, "copy");
		EXPECT_EQ(Testing::ReadFile(copy), c.content);
		// For 04755 the copy must have 0755, while the source keeps its set-user-ID bit.
		EXPECT_EQ(ModeOf(copy), c.mode & 0777) << std::oct << c.mode;
		EXPECT_EQ(ModeOf(source), c.mode);
	}

	// An existing, longer destination is replaced, and takes the source's bits.
	const std::string source = temp.file("short"), destination = temp.file("long");
	ASSERT_TRUE(Testing::WriteFile(source, "short"));
	ASSERT_TRUE(Testing::WriteFile(destination, "a much longer existing file"));
	ASSERT_EQ(::chmod(source.c_str(), 0640), 0);
	ASSERT_EQ(::chmod(destination.c_str(), 0666), 0);
	EXPECT_TRUE(FileSystem::Copy(View(source), View(destination)));
	// "short" covers five bytes. Without truncation the text "h longer existing file" would still
	// follow it.
	EXPECT_EQ(Testing::ReadFile(destination), "short");
	EXPECT_EQ(ModeOf(destination), 0640u);
}

TEST(FileSystemTest, CopyRefusesWhatItCannotCopy)
{
	Testing::TempDir temp;
	const std::string file = temp.file("file");
	ASSERT_TRUE(Testing::WriteFile(file, "precious"));
	ASSERT_EQ(::symlink(file.c_str(), temp.file("link").c_str()), 0);
	ASSERT_EQ(::mkdir(temp.file("dir").c_str(), 0755), 0);

	// Covers empty names, a missing source, a folder at either end, a missing parent folder and
	// one file reached by two names.
	const std::pair<std::string, std::string> cases[] = {
		{"", temp.file("x")},
		{file, ""},
		{temp.file("missing"), temp.file("x")},
		{temp.file("dir"), temp.file("x")},
		{file, temp.file("dir")},
		{file, temp.file("no/such/dir")},
		// The same file under two names: truncating the destination would destroy the source.
		{file, file},
		{file, temp.file("link")},
	};
	// One capture spans all the cases, so the messages are looked for after the loop.
	Testing::LogCapture capture;
	for (const auto& [from, to] : cases) {
		EXPECT_FALSE(FileSystem::Copy(View(from), View(to))) << from << " -> " << to;
	}
	// Each refusal says why, with the system's error where there is one.
	EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Error,
		"Cannot copy \"" + temp.file("missing") + "\" to \"" + temp.file("x") + "\" with error 2 (No such file or directory)"));
	EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Error, "Cannot copy \"" + file + "\" onto itself (\"" + temp.file("link") + "\")"));
	// The first, third and fourth cases aim at "x", and none of them may leave an empty
	// destination behind.
	EXPECT_FALSE(Testing::PathExists(temp.file("x")));
	// Both same-file cases are judged here: had the destination been opened with truncation before
	// the comparison, the text would be gone.
	EXPECT_EQ(Testing::ReadFile(file), "precious");
}

// Drives Copy through the wrapped sendfile and fallocate, one behaviour per row, and compares the
// result, the bytes that arrived and the number of calls.
TEST(FileSystemTest, CopyCopesWithShortTransfersAndFailures)
{
	Testing::TempDir temp;
	std::string content;
	for (int i = 0; i < 100000; i++) {
		content.push_back(char('a' + i % 26));
	}
	const std::string source = temp.file("source"), copy = temp.file("copy");
	ASSERT_TRUE(Testing::WriteFile(source, content));

	struct Case
	{
		const char* what;
		SendfileMode mode;
		long long limit;
		int fallocateError;
		bool result;
		// Bytes expected in the destination afterwards, also when Copy fails: a transfer error at
		// 5000 leaves those 5000 in place.
		std::size_t copied;
	};
	// Missing support for reserving space is not an error, so the copy goes ahead after EOPNOTSUPP
	// or ENOSYS. ENOSPC is one, and it stops the copy before any data is moved.
	const Case cases[] = {
		{"short transfers and interruptions", SendfileMode::ShortAndInterrupted, 0, 0, true, content.size()},
		// The source shrank: the end of data comes early and the copy holds what there was.
		{"end of data before the expected size", SendfileMode::EndsAt, 12345, 0, true, 12345},
		{"source shrank to nothing", SendfileMode::EndsAt, 0, 0, true, 0},
		{"transfer error", SendfileMode::FailsAt, 5000, 0, false, 5000},
		{"no space reservation on this file system", SendfileMode::Real, 0, EOPNOTSUPP, true, content.size()},
		{"no space reservation in this kernel", SendfileMode::Real, 0, ENOSYS, true, content.size()},
		{"no space left", SendfileMode::Real, 0, ENOSPC, false, 0},
	};
	for (const Case& c : cases) {
		::unlink(copy.c_str());
		sendfileMode = c.mode;
		sendfileLimit = c.limit;
		// Both counters start afresh, since the limit and the choice of interrupted calls depend
		// on them.
		sendfileSent = 0;
		sendfileCalls = 0;
		fallocateError = c.fallocateError;
		bool result = FileSystem::Copy(View(source), View(copy));
		// The count is taken and the real behaviour restored before anything is checked, so
		// neither ReadFile nor a later test runs under the simulated conditions.
		int calls = sendfileCalls;
		sendfileMode = SendfileMode::Real;
		fallocateError = 0;

		EXPECT_EQ(result, c.result) << c.what;
		EXPECT_EQ(Testing::ReadFile(copy), content.substr(0, c.copied)) << c.what;
		EXPECT_LT(calls, 100) << c.what;   // never spins on a zero-byte transfer
	}
}

// The tree holds nested folders, a hidden file, a fifo and links that lead out of it; all of these
// must go while the link targets stay.
TEST(FileSystemTest, RemovesTreesWithoutFollowingLinksOut)
{
	Testing::TempDir temp;
	const std::string tree = temp.file("tree"), outside = temp.file("outside");
	ASSERT_TRUE(FileSystem::CreateDirectories(View(tree + "/a/b/c")));
	ASSERT_TRUE(FileSystem::CreateDirectories(View(outside + "/keep")));
	ASSERT_TRUE(Testing::WriteFile(outside + "/keep/file", "keep"));
	ASSERT_TRUE(Testing::WriteFile(tree + "/a/b/c/file", "x"));
	// A hidden entry that was passed over would leave the folder non-empty, and removing the
	// folder itself would then fail.
	ASSERT_TRUE(Testing::WriteFile(tree + "/.hidden", "x"));
	// Descending through this link would delete "keep/file" outside the tree; the link itself has
	// to be unlinked instead.
	ASSERT_EQ(::symlink(outside.c_str(), (tree + "/a/toOutside").c_str()), 0);
	ASSERT_EQ(::symlink((outside + "/keep/file").c_str(), (tree + "/fileLink").c_str()), 0);
	ASSERT_EQ(::mkfifo((tree + "/a/fifo").c_str(), 0600), 0);
	ASSERT_EQ(::symlink(outside.c_str(), temp.file("linkToOutside").c_str()), 0);

	EXPECT_TRUE(FileSystem::RemoveDirectoryRecursive(View(tree)));
	EXPECT_FALSE(Testing::PathExists(tree));
	EXPECT_EQ(Testing::ReadFile(outside + "/keep/file"), "keep");

	// A link given as the tree, even with a trailing separator, goes as a link.
	EXPECT_TRUE(FileSystem::RemoveDirectoryRecursive(View(temp.file("linkToOutside") + "/")));
	EXPECT_FALSE(Testing::PathExists(temp.file("linkToOutside")));
	EXPECT_EQ(Testing::ReadFile(outside + "/keep/file"), "keep");

	EXPECT_FALSE(FileSystem::RemoveDirectoryRecursive(""));
	// The same folder that survived as a link target is removed when it is named directly.
	EXPECT_TRUE(FileSystem::RemoveDirectoryRecursive(View(outside)));
	EXPECT_FALSE(Testing::PathExists(outside));
}

namespace
{
	/** A folder holding one entry of every kind. */
	struct EntryKinds
	{
		Testing::TempDir temp;
		// The resolved folder with a '/' at its end, so that adding a name gives the exact text an
		// enumeration yields.
		std::string real;

		EntryKinds()
		{
			real = RealPath(temp.path()) + "/";
			Testing::WriteFile(temp.file("a.txt"), "a");
			Testing::WriteFile(temp.file(".hidden"), "h");
			::mkdir(temp.file("sub").c_str(), 0755);
			// Lies one level down and must not show up when the folder above is listed, which
			// shows that enumeration does not descend.
			Testing::WriteFile(temp.file("sub/inner"), "i");
			::mkfifo(temp.file("fifo").c_str(), 0600);
			::symlink("a.txt", temp.file("link").c_str());
			::symlink("sub", temp.file("dirLink").c_str());
			::symlink("missing", temp.file("dangling").c_str());
			// Comes last because a failed ASSERT in it merely leaves the fixture without its
			// socket, which the expected sets then reveal.
			MakeSocket(temp.file("socket"));
		}

		// Prefixes each name with the resolved folder, giving sets that compare directly with what
		// Enumerate returns.
		std::set<std::string> Paths(std::initializer_list<const char*> names) const
		{
			std::set<std::string> paths;
			for (const char* name : names) {
				paths.insert(real + name);
			}
			return paths;
		}
	};
}

TEST(FileSystemTest, EnumeratesWithFilters)
{
	EntryKinds kinds;
	struct Case
	{
		Options options;
		std::set<std::string> expected;
	};
	// Links are not classed by their target: "link", "dirLink" and "dangling" remain under each
	// filter, even with all three combined. SkipSpecial drops the fifo and the socket. "." and
	// ".." are absent from the unfiltered list too.
	const Case cases[] = {
		{Options::None, kinds.Paths({"a.txt", ".hidden", "sub", "fifo", "link", "dirLink", "dangling", "socket"})},
		{Options::SkipDirectories, kinds.Paths({"a.txt", ".hidden", "fifo", "link", "dirLink", "dangling", "socket"})},
		{Options::SkipFiles, kinds.Paths({"sub", "fifo", "link", "dirLink", "dangling", "socket"})},
		{Options::SkipSpecial, kinds.Paths({"a.txt", ".hidden", "sub", "link", "dirLink", "dangling"})},
		{Options::SkipFiles | Options::SkipDirectories | Options::SkipSpecial, kinds.Paths({"link", "dirLink", "dangling"})},
	};
	for (bool hideTypes : {false, true}) {
		// Some file systems report no entry types; the result must not change.
		hideEntryTypes = hideTypes;
		for (const Case& c : cases) {
			EXPECT_EQ(Enumerate(kinds.temp.path(), c.options), c.expected) << "options " << unsigned(c.options) << (hideTypes ? ", no types" : "");
			// The result has to be identical, so the trailing separator must not be doubled in the
			// listed paths.
			EXPECT_EQ(Enumerate(kinds.temp.path() + "/", c.options), c.expected) << "trailing separator";
		}
		// Switched back after each pass so that later directory reads see real entry types again.
		hideEntryTypes = false;
	}

	ExpectInChild({}, [&] {
		if (::chdir(kinds.temp.path().c_str()) != 0) return 10;
		// A relative path lists full, absolute paths.
		return Enumerate("sub", Options::None) == std::set<std::string>{kinds.real + "sub/inner"} ? 0 : 1;
	}, "relative path");
}

// "." and ".." are folders whose names start with a dot, so a filter that went by the first
// character alone would lose ".hidden" with them.
TEST(FileSystemTest, EnumerationSkippingDirectoriesKeepsHiddenFiles)
{
	Testing::TempDir temp;
	ASSERT_TRUE(Testing::WriteFile(temp.file("a.txt"), "a"));
	ASSERT_TRUE(Testing::WriteFile(temp.file(".hidden"), "h"));
	ASSERT_EQ(::mkdir(temp.file("sub").c_str(), 0755), 0);
	const std::string real = RealPath(temp.path());
	EXPECT_EQ(Enumerate(temp.path(), Options::SkipDirectories), (std::set<std::string>{real + "/a.txt", real + "/.hidden"}));
}

// Copies of an iterator refer to one enumeration state, so advancing any of them advances all.
// Three files give exactly three positions before the end.
TEST(FileSystemTest, IteratorsShareOnePosition)
{
	Testing::TempDir temp;
	for (const char* name : {"1", "2", "3"}) {
		ASSERT_TRUE(Testing::WriteFile(temp.file(name), name));
	}
	FileSystem::Directory directory(View(temp.path()));
	auto first = directory.begin();
	auto copy = first;
	EXPECT_TRUE(first == copy);
	// Calling begin() again does not rewind; it gives the current position of the same state.
	EXPECT_TRUE(first == directory.begin());
	EXPECT_TRUE(first != directory.end());

	// Kept as a string of its own, so that it does not change when the shared position moves on.
	std::string before = str(*first);
	++copy;
	// The copy moved the shared position, so the original shows the next entry too.
	EXPECT_EQ(str(*first), str(*copy));
	EXPECT_NE(str(*first), before);

	// A second enumeration of the same folder is a different state.
	FileSystem::Directory other(View(temp.path()));
	// Equality goes by the state and not by the folder: both iterators stand on an entry of the
	// same folder and still differ.
	EXPECT_TRUE(other.begin() != first);

	// This is the second step, onto the third and last entry; the one after it reaches the end,
	// for both iterators at once.
	++copy;
	EXPECT_TRUE(first != directory.end());
	++copy;
	EXPECT_TRUE(first == directory.end());
	EXPECT_TRUE(copy == directory.end());
	// A default-constructed iterator carries no enumeration and compares equal to any finished
	// one.
	EXPECT_TRUE(FileSystem::Directory::Iterator() == directory.end());
	++copy;   // advancing past the end stays there
	EXPECT_TRUE(copy == directory.end());
}

// An empty path, a missing folder, a plain file and an empty folder all look the same to a loop:
// there are no entries, and the failures need no check beforehand.
TEST(FileSystemTest, EnumerationOfNothingEndsAtOnce)
{
	Testing::TempDir temp;
	ASSERT_TRUE(Testing::WriteFile(temp.file("file"), "x"));
	ASSERT_EQ(::mkdir(temp.file("empty").c_str(), 0755), 0);
	for (const std::string& path : {std::string(), temp.file("missing"), temp.file("file"), temp.file("empty")}) {
		FileSystem::Directory directory(View(path));
		EXPECT_TRUE(directory.begin() == directory.end()) << path;
	}
}

TEST(FileSystemTest, EnumerationLeavesOutPathsTooLongToHold)
{
	Testing::TempDir temp;
	// Nest folders until the folder's path leaves room for names of exactly 50 characters.
	const std::size_t max = FileSystem::MaxEnumeratedPathLength;
	// Starts from the resolved path, since that is the form whose length counts in an enumeration.
	std::string dir = RealPath(temp.path());
	// The 52 reserves 50 characters for a name, the '/' before it and the '/' before the last
	// folder. Each round adds 101 characters and needs more than 150 to spare, so at least 50
	// remain for that last folder, and no name comes near the usual limit of 255.
	while (max - 52 - dir.size() > 150) {
		dir += "/" + std::string(100, 'd');
	}
	// Fills up exactly: the folder's path is now max - 51 characters long, whatever length the
	// temporary folder had.
	dir += "/" + std::string(max - 52 - dir.size(), 'e');
	ASSERT_TRUE(FileSystem::CreateDirectories(View(dir)));
	ASSERT_EQ(max - dir.size() - 1, 50u);
	// With the '/' the first name makes a path of exactly max characters, which is still listed.
	// The second makes max + 1 and is left out without ending the enumeration.
	const std::string longest(50, 'n'), tooLong(51, 'm');
	ASSERT_TRUE(Testing::WriteFile(dir + "/" + longest, "x"));
	ASSERT_TRUE(Testing::WriteFile(dir + "/" + tooLong, "x"));
	EXPECT_EQ(Enumerate(dir, Options::None), std::set<std::string>{dir + "/" + longest});

	// Room for '/' and a one-character name, and then for nothing at all.
	const std::string roomForOne = dir + "/" + std::string(48, 'f');
	// This path has max - 1 characters, so the '/' alone uses up the rest. The folder before it
	// has max - 2, which leaves one character for the name "x".
	const std::string noRoom = dir + "/" + std::string(49, 'g');
	ASSERT_EQ(roomForOne.size(), max - 2);
	for (const std::string& folder : {roomForOne, noRoom}) {
		ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
		// The files themselves can be created in both folders; it is the enumeration that has no
		// room for the longer path.
		ASSERT_TRUE(Testing::WriteFile(folder + "/x", "x"));
	}
	EXPECT_EQ(Enumerate(roomForOne, Options::None), std::set<std::string>{roomForOne + "/x"});
	EXPECT_TRUE(Enumerate(noRoom, Options::None).empty());
}

TEST(FileSystemTest, StandardFoldersComeFromTheEnvironment)
{
	Testing::TempDir temp;
	struct Case
	{
		std::vector<std::string> env;
		std::string config, localStorage, home;
	};
	// An XDG value counts only when it starts with '/' or '\\'; otherwise the folder below HOME is
	// used. The values come back unchanged, so the data folder has a trailing separator only if
	// the variable or the fallback has one, while the config path is joined with the given name.
	// "*" stands for the home folder from the password database.
	const Case cases[] = {
		{{"HOME=/h", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}, "/h/.config/Zelk2", "/h/.local/share/", "/h"},
		{{"HOME=/h/", "XDG_CONFIG_HOME=/cfg", "XDG_DATA_HOME=/data"}, "/cfg/Zelk2", "/data", "/h/"},
		{{"HOME=/h", "XDG_CONFIG_HOME=/cfg/", "XDG_DATA_HOME=/data/"}, "/cfg/Zelk2", "/data/", "/h"},
		{{"HOME=/h", "XDG_CONFIG_HOME=\\cfg", "XDG_DATA_HOME=\\data"}, "\\cfg/Zelk2", "\\data", "/h"},
		// Relative or empty folders are not taken.
		{{"HOME=/h", "XDG_CONFIG_HOME=cfg", "XDG_DATA_HOME=data"}, "/h/.config/Zelk2", "/h/.local/share/", "/h"},
		{{"HOME=/h", "XDG_CONFIG_HOME=", "XDG_DATA_HOME="}, "/h/.config/Zelk2", "/h/.local/share/", "/h"},
		{{"HOME", "XDG_CONFIG_HOME=/cfg", "XDG_DATA_HOME=/data"}, "/cfg/Zelk2", "/data", "*"},
	};
	for (const Case& c : cases) {
		ExpectInChild(c.env, [&] {
			if (str(FileSystem::GetConfigPath("Zelk2")) != c.config) return 1;
			if (str(FileSystem::GetLocalStorage()) != c.localStorage) return 2;
			std::string home = str(FileSystem::GetHomeDirectory());
			if (c.home == "*") {
				// Without HOME: the password database.
				struct passwd* entry = ::getpwuid(::getuid());
				if (entry == nullptr || home != entry->pw_dir) return 3;
			} else if (home != c.home) {
				return 4;
			}
			return 0;
		}, c.env[0] + " " + c.env[1]);
	}

	// Without HOME the per-user folders are not known.
	ExpectInChild({"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"}, [&] {
		Testing::LogCapture capture;
		if (!FileSystem::GetConfigPath("Zelk2").empty()) return 1;
		if (!FileSystem::GetLocalStorage().empty()) return 2;
		// Exactly one error for each of the two calls. Unlike GetHomeDirectory, these do not turn
		// to the password database when HOME is missing.
		return capture.count(Haxel::TraceLevel::Error) == 2 && capture.contains(Haxel::TraceLevel::Error, "Cannot find home directory") ? 0 : 3;
	}, "no HOME");

	// Nor is the home folder of a user without an entry in the password database.
	if (IsRoot()) {
		ExpectInChild({"HOME"}, [&] {
			// Needs root, and a user number without an entry in the password database, so that
			// neither source of a home folder is left.
			if (::setuid(54321) != 0) return 10;
			Testing::LogCapture capture;
			if (!FileSystem::GetHomeDirectory().empty()) return 1;
			return capture.contains(Haxel::TraceLevel::Error, "Cannot find home directory") ? 0 : 2;
		}, "unknown user");
	}
}

TEST(FileSystemTest, TemporaryFolderIsTheFirstThatExists)
{
	Testing::TempDir temp;
	const std::string one = temp.file("one"), two = temp.file("two"), three = temp.file("three"), missing = temp.file("missing");
	for (const std::string& dir : {one, two, three}) {
		ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
	}
	ASSERT_TRUE(Testing::WriteFile(temp.file("file"), "x"));
	struct Case
	{
		std::vector<std::string> env;
		std::string expected;
	};
	// TMPDIR, TMP and TEMP are tried in this order and then "/tmp". A value that is empty, names a
	// missing path or names a plain file is passed over, and the next one is tried.
	const Case cases[] = {
		{{"TMPDIR=" + one, "TMP=" + two, "TEMP=" + three}, one},
		{{"TMPDIR=" + missing, "TMP=" + two, "TEMP=" + three}, two},
		{{"TMPDIR=", "TMP=" + temp.file("file"), "TEMP=" + three}, three},
		{{"TMPDIR", "TMP", "TEMP=" + three}, three},
		{{"TMPDIR=" + missing, "TMP", "TEMP"}, "/tmp"},
	};
	for (const Case& c : cases) {
		ExpectInChild(c.env, [&] {
			return str(FileSystem::GetTempDirectory()) == c.expected ? 0 : 1;
		}, c.env[0] + " " + c.env[1] + " " + c.env[2]);
	}

	// With no such folder at all (a root with nothing in it), the working directory.
	if (IsRoot()) {
		ExpectInChild({"TMPDIR", "TMP", "TEMP"}, [&] {
			Testing::LogCapture capture;
			// "one" is empty, so there is no "/tmp" under the new root. The chdir is needed
			// because chroot leaves the working directory where it was, outside the new root.
			if (::chroot(temp.file("one").c_str()) != 0 || ::chdir("/") != 0) return 10;
			if (str(FileSystem::GetTempDirectory()) != ".") return 1;
			return capture.contains(Haxel::TraceLevel::Error, "Cannot find temporary directory") ? 0 : 2;
		}, "no temporary folder");
	}
}

TEST(FileSystemTest, ProcessFolders)
{
	Testing::TempDir temp;
	std::string executable = str(FileSystem::GetExecutablePath());
	EXPECT_EQ(executable, RealPath("/proc/self/exe"));
	// Tied to the name the test program is built under, so renaming that program means changing
	// this text.
	EXPECT_EQ(str(FileSystem::GetFileName(View(executable))), "Shared_IO_FileSystemTest");

	ExpectInChild({}, [&] {
		if (::chdir(temp.path().c_str()) != 0) return 10;
		if (str(FileSystem::GetWorkingDirectory()) != RealPath(temp.path())) return 1;
		// A working directory that was removed has no path.
		if (::mkdir("gone", 0755) != 0 || ::chdir("gone") != 0 || ::rmdir((temp.path() + "/gone").c_str()) != 0) return 11;
		Testing::LogCapture capture;
		// The folder was removed by its full path while the process stood in it; getcwd then
		// reports ENOENT, and the result is empty with the error logged.
		if (!FileSystem::GetWorkingDirectory().empty()) return 2;
		return capture.contains(Haxel::TraceLevel::Error, "getcwd() failed with error 2 (No such file or directory)") ? 0 : 3;
	}, "working directory");
}

TEST(FileSystemTest, OpensFilesAsStreams)
{
	Testing::TempDir temp;
	const std::string path = temp.file("data");
	// Sizes of zero and below have to work as well as a usual one, for writing and for reading.
	for (std::int32_t bufferSize : {8192, 0, -5}) {
		const std::string text = "written with a buffer of " + std::to_string(bufferSize);
		std::unique_ptr<Haxel::IO::FileStream> out = FileSystem::OpenWrite(View(path), bufferSize);
		ASSERT_NE(out, nullptr);
		ASSERT_TRUE(out->IsValid());
		EXPECT_EQ(out->Write(text.data(), std::int64_t(text.size())), std::int64_t(text.size()));
		// Disposing comes before the file is read back, since written bytes may still sit in the
		// stream's buffer until then.
		out->Dispose();
		EXPECT_EQ(Testing::ReadFile(path), text);

		std::unique_ptr<Haxel::IO::FileStream> in = FileSystem::OpenRead(View(path), bufferSize);
		ASSERT_TRUE(in->IsValid());
		// Ten bytes more than the file holds, so Read has to return the shorter, true count at the
		// end of the file.
		std::string read(text.size() + 10, '\0');
		EXPECT_EQ(in->Read(read.data(), std::int64_t(read.size())), std::int64_t(text.size()));
		EXPECT_EQ(read.substr(0, text.size()), text);
	}

	// The stream exists also when the file does not open.
	Testing::LogCapture capture;
	std::unique_ptr<Haxel::IO::FileStream> missing = FileSystem::OpenRead(View(temp.file("missing")), 8192);
	ASSERT_NE(missing, nullptr);
	// A caller has to ask IsValid(); testing the pointer for null would not reveal the failure.
	EXPECT_FALSE(missing->IsValid());
	EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Error, "with error 2 (No such file or directory)"));
}

namespace
{
	/** A fake "xdg-open" first on PATH: waits for a go file, then records how it was started. */
	struct FakeOpener
	{
		Testing::TempDir temp;
		// Built from temp, which has to stay declared above both paths because members are
		// initialised in the order of declaration.
		std::string record = temp.file("record");
		std::string go = temp.file("go");

		FakeOpener()
		{
			::mkdir(temp.file("bin").c_str(), 0755);
			const std::string script = temp.file("bin/xdg-open");
			// The script waits up to 200 * 0.05 = 10 seconds for the go file. It reads its own
			// streams before output is redirected, since the redirection would change what stdout
			// points to. Fields 4 and 6 of /proc/PID/stat are the parent and the session. The
			// record is written under a temporary name and then renamed, so once it exists it is
			// complete.
			Testing::WriteFile(script,
				"#!/bin/sh\n"
				"i=0; while [ ! -e '" + go + "' ] && [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done\n"
				"out='" + record + "'\n"
				"streams=\"stdin $(readlink /proc/$$/fd/0)\nstdout $(readlink /proc/$$/fd/1)\nstderr $(readlink /proc/$$/fd/2)\"\n"
				"{\n"
				"  echo \"count $#\"\n"
				"  for a in \"$@\"; do printf 'arg [%s]\\n' \"$a\"; done\n"
				"  echo \"$streams\"\n"
				"  if [ -e /proc/$$/fd/50 ]; then echo 'fd50 inherited'; else echo 'fd50 closed'; fi\n"
				"  set -- $(cat /proc/$$/stat)\n"
				"  echo \"parent $4\"\n"
				"  if [ \"$6\" = \"$$\" ]; then echo 'session own'; else echo 'session inherited'; fi\n"
				"} > \"$out.tmp\" && mv \"$out.tmp\" \"$out\"\n");
			::chmod(script.c_str(), 0755);
		}

		// The fake's folder comes first so that it wins over an installed xdg-open. The rest of
		// PATH stays, because the script itself needs sleep, readlink, cat and mv.
		std::vector<std::string> Env() const
		{
			return {"PATH=" + temp.file("bin") + ":" + (std::getenv("PATH") != nullptr ? std::getenv("PATH") : "/usr/bin:/bin")};
		}

		/** The record, once the opener wrote it (empty after a timeout). */
		std::string WaitForRecord() const
		{
			// Polls for at most 200 * 50 ms = 10 seconds, so an opener that did not start ends in
			// a failed check and not in a hang.
			for (int i = 0; i < 200 && !Testing::PathExists(record); i++) {
				std::this_thread::sleep_for(std::chrono::milliseconds(50));
			}
			return Testing::ReadFile(record);
		}
	};
}

TEST(FileSystemTest, OpensFoldersInADetachedFileManager)
{
	FakeOpener opener;
	// Text that a shell would act on stays one plain argument.
	const std::string folder = opener.temp.file("it's a \"dir\" $(touch pwned); `id` & more");
	ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);

	Testing::ChildOptions options;
	options.env = opener.Env();
	Testing::ChildResult result = Testing::RunInChild([&] {
		// dup2 leaves close-on-exec off on descriptor 50, so an opener started without closing it
		// would inherit it, and the script would report that.
		int marker = ::open("/dev/null", O_RDONLY);
		if (marker < 0 || ::dup2(marker, 50) != 50) return 10;
		// It returns while the opener is still waiting: nobody waits for the opener.
		if (!FileSystem::OpenDirectoryInFileManager(View(folder))) return 1;
		// The go file does not exist yet, so a record at this point would mean that the script had
		// not waited.
		if (Testing::PathExists(opener.record)) return 2;
		// The process number travels back through the captured output and is later compared with
		// the parent in the record.
		std::printf("%d", int(::getpid()));
		return 0;
	}, options);
	ASSERT_TRUE(result.exited && result.exitCode == 0) << result.err;
	// Releases the script only after the calling process has ended, so the record also shows that
	// the opener outlives its caller.
	ASSERT_TRUE(Testing::WriteFile(opener.go, ""));

	std::string record = opener.WaitForRecord();
	EXPECT_NE(record.find("count 1\narg [" + folder + "]\n"), std::string::npos) << record;
	EXPECT_NE(record.find("stdin /dev/null\nstdout /dev/null\nstderr /dev/null\n"), std::string::npos) << record;
	EXPECT_NE(record.find("fd50 closed"), std::string::npos) << record;
	EXPECT_NE(record.find("session own"), std::string::npos) << record;
	// The opener must not be a direct child of the caller, which would otherwise have to collect
	// its exit status.
	EXPECT_EQ(record.find("parent " + result.out + "\n"), std::string::npos) << record;
	// The command inside the folder's name would create this file in the working directory if a
	// shell ever expanded it.
	EXPECT_FALSE(Testing::PathExists("pwned"));
	EXPECT_FALSE(Testing::PathExists(opener.temp.file("pwned")));
}

// A folder name that starts with dashes has to reach the opener as a path, so it is expected with
// "./" in front.
TEST(FileSystemTest, FolderOpenerTakesNoOptionsFromTheName)
{
	FakeOpener opener;
	// Made in advance so that the script records at once without waiting.
	ASSERT_TRUE(Testing::WriteFile(opener.go, ""));
	ASSERT_EQ(::mkdir(opener.temp.file("--manual").c_str(), 0755), 0);
	Testing::ChildOptions options;
	options.env = opener.Env();
	Testing::ChildResult result = Testing::RunInChild([&] {
		if (::chdir(opener.temp.path().c_str()) != 0) return 10;
		return FileSystem::OpenDirectoryInFileManager("--manual") ? 0 : 1;
	}, options);
	ASSERT_TRUE(result.exited && result.exitCode == 0) << result.err;
	std::string record = opener.WaitForRecord();
	EXPECT_NE(record.find("count 1\narg [./--manual]\n"), std::string::npos) << record;
}

TEST(FileSystemTest, FolderOpenerNeedsAnExistingFolder)
{
	FakeOpener opener;
	ASSERT_TRUE(Testing::WriteFile(opener.go, ""));
	ASSERT_TRUE(Testing::WriteFile(opener.temp.file("file"), "x"));
	Testing::ChildOptions options;
	options.env = opener.Env();
	Testing::ChildResult result = Testing::RunInChild([&] {
		// The opener is started detached; as the subreaper of everything started below, this process
		// outlives any opener that was started and can wait for each one to end.
		if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return 10;
		for (const std::string& path : {std::string(), opener.temp.file("missing"), opener.temp.file("file")}) {
			if (FileSystem::OpenDirectoryInFileManager(View(path))) return 1;
		}
		// Collects children, including orphans handed over to this process, until none is left. As
		// the go file exists, a wrongly started opener would finish and write its record before
		// the check below looks for it.
		while (::waitpid(-1, nullptr, 0) > 0) {
		}
		return 0;
	}, options);
	EXPECT_TRUE(result.exited && result.exitCode == 0) << result.err;
	EXPECT_FALSE(Testing::PathExists(opener.record)) << "no opener was started";
}
