#include "Shared/IO/FileSystem.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/StringUtils.h"
#include "Shared/IO/FileStream.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::Containers::StringViewFlags;

namespace Haxel::IO
{
	namespace
	{
		/** The bounds of the last component: [begin, end) after the root and before trailing separators. */
		struct LastComponent
		{
			std::size_t root;    // 1 when the path starts with a separator
			std::size_t begin;
			std::size_t end;     // begin == end: no component
		};

		LastComponent FindLastComponent(StringView path) noexcept
		{
			const std::size_t size = path.size();
			LastComponent result{};
			if (size == 0) {
				return result;
			}
			result.root = FileSystem::IsSeparator(path[0]) ? 1 : 0;
			std::size_t end = size;
			while (end > result.root && FileSystem::IsSeparator(path[end - 1])) {
				end--;
			}
			std::size_t begin = end;
			while (begin > result.root && !FileSystem::IsSeparator(path[begin - 1])) {
				begin--;
			}
			result.begin = begin;
			result.end = end;
			return result;
		}

		/** Position of the dot that starts the extension of `name`, or name.size() when it has none. */
		std::size_t FindExtensionDot(StringView name) noexcept
		{
			const std::size_t size = name.size();
			std::size_t dot = size;
			while (dot > 0 && name[dot - 1] != '.') {
				dot--;
			}
			if (dot == 0) {
				return size;   // no dot
			}
			dot--;
			for (std::size_t i = 0; i < dot; i++) {
				if (name[i] != '.') {
					return dot;
				}
			}
			return size;   // only dots before it: a hidden file such as '.bashrc'
		}

		/** stat() of a view; copies it only when the zero byte is not known to follow. */
		bool StatPath(StringView path, struct stat& info)
		{
			if (path.empty()) {
				return false;
			}
			String terminated = String::borrowNullTerminated(path);
			return ::stat(terminated.data(), &info) == 0;
		}

		/** A variable's value when it is set and non-empty. */
		StringView NonEmptyVariable(const char* name)
		{
			const char* value = ::getenv(name);
			return (value != nullptr && value[0] != '\0') ? StringView(value) : StringView();
		}
	}

	// Path text

	StringView FileSystem::GetDirectoryName(StringView path)
	{
		LastComponent last = FindLastComponent(path);
		if (last.end <= last.root) {
			return {};
		}
		if (last.begin > last.root) {
			// Only the one separator next to the component goes: 'a//b' gives 'a/'.
			return path.prefix(last.begin - 1);
		}
		return path.prefix(last.root);
	}

	StringView FileSystem::GetFileName(StringView path)
	{
		LastComponent last = FindLastComponent(path);
		if (last.end <= last.root) {
			return {};
		}
		return path.slice(last.begin, last.end);
	}

	StringView FileSystem::GetFileNameWithoutExtension(StringView path)
	{
		StringView name = GetFileName(path);
		return name.prefix(FindExtensionDot(name));
	}

	String FileSystem::GetExtension(StringView path)
	{
		StringView name = GetFileName(path);
		std::size_t dot = FindExtensionDot(name);
		if (dot + 1 >= name.size()) {
			return {};
		}
		return Containers::StringUtils::lowercase(name.exceptPrefix(dot + 1));
	}

	String FileSystem::CombinePath(StringView first, StringView second)
	{
		if (second.empty()) {
			return String(first);
		}
		if (first.empty() || IsSeparator(second[0])) {
			return String(second);
		}
		if (IsSeparator(first.back())) {
			return String::concatenate(first, second);
		}
		return String::concatenate(first, '/', second);
	}

	String FileSystem::CombinePath(Containers::ArrayView<const StringView> paths)
	{
		const std::size_t count = paths.size();
		if (count == 0) {
			return {};
		}
		std::size_t start = 0;
		for (std::size_t i = count; i > 0; i--) {
			if (!paths[i - 1].empty() && IsSeparator(paths[i - 1][0])) {
				start = i - 1;
				break;
			}
		}
		auto needsSeparator = [&](std::size_t i) {
			return i + 1 < count && !IsSeparator(paths[i].back());
		};
		std::size_t total = 0;
		for (std::size_t i = start; i < count; i++) {
			if (!paths[i].empty()) {
				total += paths[i].size() + (needsSeparator(i) ? 1 : 0);
			}
		}
		String result{Containers::Uninitialized, total};
		char* cursor = result.data();
		for (std::size_t i = start; i < count; i++) {
			if (!paths[i].empty()) {
				Containers::Implementation::appendToCursor(cursor, paths[i]);
				if (needsSeparator(i)) {
					*cursor++ = '/';
				}
			}
		}
		return result;
	}

	String FileSystem::CombinePath(std::initializer_list<StringView> paths)
	{
		return CombinePath(Containers::ArrayView<const StringView>(paths.begin(), paths.size()));
	}

	// Queries

	bool FileSystem::DirectoryExists(StringView path)
	{
		struct stat info;
		return StatPath(path, info) && S_ISDIR(info.st_mode);
	}

	bool FileSystem::FileExists(StringView path)
	{
		struct stat info;
		return StatPath(path, info) && S_ISREG(info.st_mode);
	}

	bool FileSystem::IsReadableFile(StringView path)
	{
		// Whether this process may read it, not whether the owner may: the owner is often someone else.
		struct stat info;
		if (!StatPath(path, info) || !S_ISREG(info.st_mode)) {
			return false;
		}
		String terminated = String::borrowNullTerminated(path);
		return ::access(terminated.data(), R_OK) == 0;
	}

	String FileSystem::GetAbsolutePath(StringView path)
	{
		if (path.empty()) {
			return {};
		}
		String terminated = String::borrowNullTerminated(path);
		char buffer[PATH_MAX];
		if (::realpath(terminated.data(), buffer) == nullptr) {
			return {};
		}
		return String(buffer, std::strlen(buffer));
	}

	String FileSystem::FindPathCaseInsensitive(StringView path)
	{
		if (path.empty()) {
			return {};
		}
		String result(path);
		char* data = result.data();
		const std::size_t size = result.size();
		struct stat info;
		if (std::strlen(data) != size) {
			return {};   // an embedded zero byte: no such path
		}
		if (::lstat(data, &info) == 0) {
			return result;
		}

		// The deepest directory that exists as written.
		DIR* directory = nullptr;
		std::size_t position = 0;
		for (std::size_t slash = size; slash > 0;) {
			slash--;
			while (slash > 0 && data[slash] != '/') {
				slash--;
			}
			if (slash == 0) {
				break;
			}
			data[slash] = '\0';
			directory = ::opendir(data);
			data[slash] = '/';
			if (directory != nullptr) {
				position = slash + 1;
				break;
			}
		}
		if (directory == nullptr) {
			if (IsSeparator(data[0])) {
				directory = ::opendir("/");
				position = 1;
			} else {
				directory = ::opendir(".");
				position = 0;
			}
			if (directory == nullptr) {
				return {};
			}
		}

		while (true) {
			while (position < size && data[position] == '/') {
				position++;   // an empty component
			}
			if (position >= size) {
				::closedir(directory);
				return result;
			}
			std::size_t end = position;
			while (end < size && data[end] != '/') {
				end++;
			}
			const std::size_t length = end - position;
			bool found = false;
			while (struct dirent* entry = ::readdir(directory)) {
				if (Containers::StringUtils::equalsIgnoreCase(StringView(entry->d_name), StringView(data + position, length))) {
					std::memcpy(data + position, entry->d_name, length);
					found = true;
					break;
				}
			}
			::closedir(directory);
			if (!found) {
				return {};
			}
			if (end + 1 >= size) {
				return result;   // the last component, or only a trailing '/' after it
			}
			char saved = data[end];
			data[end] = '\0';
			directory = ::opendir(data);
			data[end] = saved;
			if (directory == nullptr) {
				return {};
			}
			position = end + 1;
		}
	}

	// Standard folders

	String FileSystem::GetExecutablePath()
	{
		std::size_t capacity = 16;
		while (true) {
			char* buffer = new char[capacity];
			ssize_t length = ::readlink("/proc/self/exe", buffer, capacity);
			if (length < 0) {
				int error = errno;
				delete[] buffer;
				LOGE("Cannot read \"{}\" with error {}{}", "/proc/self/exe", error, Implementation::GetErrorDescription(error));
				return {};
			}
			if (std::size_t(length) < capacity) {
				buffer[length] = '\0';
				return String(buffer, std::size_t(length), nullptr);
			}
			delete[] buffer;
			capacity *= 2;
		}
	}

	String FileSystem::GetWorkingDirectory()
	{
		char buffer[2048];
		if (::getcwd(buffer, sizeof(buffer)) == nullptr) {
			int error = errno;
			LOGE("getcwd() failed with error {}{}", error, Implementation::GetErrorDescription(error));
			return {};
		}
		return String(buffer, std::strlen(buffer));
	}

	String FileSystem::GetHomeDirectory()
	{
		StringView home = NonEmptyVariable("HOME");
		if (!home.empty()) {
			return String(home);
		}
		// The reentrant lookup: other threads may be using the password database too.
		long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
		std::size_t capacity = (suggested > 0 ? std::size_t(suggested) : 1024);
		while (true) {
			std::unique_ptr<char[]> buffer(new char[capacity]);
			struct passwd entry;
			struct passwd* found = nullptr;
			int error = ::getpwuid_r(::getuid(), &entry, buffer.get(), capacity, &found);
			if (error == ERANGE && capacity < 1024 * 1024) {
				capacity *= 2;
				continue;
			}
			if (error != 0 || found == nullptr) {
				LOGE("Cannot find home directory");
				return {};
			}
			return String(found->pw_dir != nullptr ? found->pw_dir : "");
		}
	}

	String FileSystem::GetConfigPath(StringView applicationName)
	{
		StringView config = NonEmptyVariable("XDG_CONFIG_HOME");
		if (!config.empty() && IsSeparator(config[0])) {
			return CombinePath(config, applicationName);
		}
		StringView home = NonEmptyVariable("HOME");
		if (home.empty()) {
			LOGE("Cannot find home directory");
			return {};
		}
		return CombinePath({home, ".config", applicationName});
	}

	String FileSystem::GetLocalStorage()
	{
		StringView data = NonEmptyVariable("XDG_DATA_HOME");
		if (!data.empty() && IsSeparator(data[0])) {
			return String(data);
		}
		StringView home = NonEmptyVariable("HOME");
		if (home.empty()) {
			LOGE("Cannot find home directory");
			return {};
		}
		return CombinePath(home, ".local/share/");
	}

	String FileSystem::GetTempDirectory()
	{
		for (const char* name : {"TMPDIR", "TMP", "TEMP"}) {
			StringView value = NonEmptyVariable(name);
			if (DirectoryExists(value)) {
				return String(value);
			}
		}
		if (DirectoryExists("/tmp")) {
			return String("/tmp");
		}
		LOGE("Cannot find temporary directory");
		return String(".");
	}

	// Changes

	bool FileSystem::CreateDirectories(StringView path)
	{
		if (path.empty()) {
			return false;
		}
		if (DirectoryExists(path)) {
			return true;
		}
		String copy(path);
		char* data = copy.data();
		const std::size_t size = copy.size();
		struct stat info;
		int error = 0;
		std::size_t i = 0;
		if (IsSeparator(data[0])) {
			data[0] = '/';
			i = 1;
		}
		for (; i < size && data[i] != '\0'; i++) {
			if (!IsSeparator(data[i])) {
				continue;
			}
			data[i] = '\0';
			if (::lstat(data, &info) != 0 && ::mkdir(data, 0775) != 0 && errno != EEXIST) {
				error = errno;
				break;
			}
			data[i] = '/';
		}
		// From here on the copy ends at i: where creating failed, or at the end of the path.
		if (error == 0 && i > 0 && !IsSeparator(data[i - 1]) && ::mkdir(data, 0775) != 0 && errno != EEXIST) {
			error = errno;
		}
		if (error == 0) {
			// "Already exists" is success only for a directory: a file in the way is not what was asked for.
			if (::stat(data, &info) != 0) {
				error = errno;
			} else if (!S_ISDIR(info.st_mode)) {
				error = ENOTDIR;
			}
		}
		if (error != 0) {
			LOGW("Cannot create directory \"{}\" with error {}{}", StringView(data, i), error, Implementation::GetErrorDescription(error));
			return false;
		}
		return true;
	}

	bool FileSystem::Move(StringView oldPath, StringView newPath)
	{
		if (oldPath.empty() || newPath.empty()) {
			return false;
		}
		String from = String::borrowNullTerminated(oldPath);
		String to = String::borrowNullTerminated(newPath);
		if (::rename(from.data(), to.data()) != 0) {
			const int error = errno;
			LOGE("Cannot move \"{}\" to \"{}\" with error {}{}", oldPath, newPath, error, Implementation::GetErrorDescription(error));
			return false;
		}
		return true;
	}

	namespace
	{
		/** Closes a descriptor when it goes out of scope. */
		class ScopedDescriptor
		{
		public:
			explicit ScopedDescriptor(int fd) noexcept : _fd(fd) {}
			~ScopedDescriptor()
			{
				if (_fd >= 0) {
					::close(_fd);
				}
			}
			ScopedDescriptor(const ScopedDescriptor&) = delete;
			ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;
			int get() const noexcept { return _fd; }

		private:
			int _fd;
		};

		int OpenRetrying(const char* path, int flags, mode_t mode = 0)
		{
			int fd;
			do {
				fd = ::open(path, flags, mode);
			} while (fd < 0 && errno == EINTR);
			return fd;
		}
	}

	bool FileSystem::Copy(StringView oldPath, StringView newPath)
	{
		// Every failure below leaves errno set by the call that failed.
		auto fail = [&]() {
			const int error = errno;
			LOGE("Cannot copy \"{}\" to \"{}\" with error {}{}", oldPath, newPath, error, Implementation::GetErrorDescription(error));
			return false;
		};
		if (oldPath.empty() || newPath.empty()) {
			return false;
		}
		String from = String::borrowNullTerminated(oldPath);
		String to = String::borrowNullTerminated(newPath);

		// Without waiting: a FIFO would block the open until someone writes to it; the type check
		// below refuses it. Reads of a regular file ignore the flag.
		ScopedDescriptor source(OpenRetrying(from.data(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
		struct stat sourceInfo;
		if (source.get() < 0 || ::fstat(source.get(), &sourceInfo) != 0 || !S_ISREG(sourceInfo.st_mode)) {
			return fail();
		}
		// Permission bits only: a copy never gains set-user-ID or set-group-ID rights.
		const mode_t mode = sourceInfo.st_mode & 0777;

		// Opened without truncation first: when both paths name the same file, truncating would
		// destroy the source.
		ScopedDescriptor destination(OpenRetrying(to.data(), O_WRONLY | O_CREAT | O_CLOEXEC, mode | S_IWUSR));
		struct stat destinationInfo;
		if (destination.get() < 0 || ::fstat(destination.get(), &destinationInfo) != 0) {
			return fail();
		}
		if (destinationInfo.st_dev == sourceInfo.st_dev && destinationInfo.st_ino == sourceInfo.st_ino) {
			LOGE("Cannot copy \"{}\" onto itself (\"{}\")", oldPath, newPath);
			return false;
		}
		if (::ftruncate(destination.get(), 0) != 0) {
			return fail();
		}

		const off_t size = sourceInfo.st_size;
		if (size > 0) {
			int result;
			do {
				result = ::fallocate(destination.get(), FALLOC_FL_KEEP_SIZE, 0, size);
			} while (result != 0 && errno == EINTR);
			if (result != 0 && errno != ENOSYS && errno != EOPNOTSUPP) {
				return fail();
			}
		}

		// The file may shrink while it is copied: sendfile() then reports the end of data early, and
		// the copy holds every byte the source still had.
		off_t copied = 0;
		while (copied < size) {
			std::size_t chunk = std::size_t(size - copied < 0x7FFFF000 ? size - copied : 0x7FFFF000);
			ssize_t sent = ::sendfile(destination.get(), source.get(), nullptr, chunk);
			if (sent < 0) {
				if (errno == EINTR) {
					continue;
				}
				return fail();
			}
			if (sent == 0) {
				break;
			}
			copied += sent;
		}

		// The file was created with the owner-write bit and the umask applied, or existed already with
		// other bits: give it exactly the source's.
		if ((destinationInfo.st_mode & 07777) != mode && ::fchmod(destination.get(), mode) != 0) {
			return fail();
		}
		return true;
	}

	void FileSystem::RemoveFile(StringView path)
	{
		if (path.empty()) {
			return;
		}
		String terminated = String::borrowNullTerminated(path);
		::unlink(terminated.data());
	}

	namespace
	{
		int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
		{
			// A failure never stops the walk: as much of the tree as possible goes.
			::remove(path);
			return 0;
		}
	}

	bool FileSystem::RemoveDirectoryRecursive(StringView path)
	{
		if (path.empty()) {
			return false;
		}
		// A trailing separator would make the walk resolve a symbolic link given as the path and
		// empty the directory it points to; the link itself is what gets removed.
		std::size_t size = path.size();
		while (size > 1 && IsSeparator(path[size - 1])) {
			size--;
		}
		String terminated = String::borrowNullTerminated(path.prefix(size));
		::nftw(terminated.data(), RemoveEntry, 64, FTW_DEPTH | FTW_PHYS);
		struct stat info;
		return ::lstat(terminated.data(), &info) != 0 && errno == ENOENT;
	}

	namespace
	{
		/** Closes every descriptor in a child about to exec. No allocation: another thread of the parent may have held the heap lock. */
		void CloseAllDescriptors()
		{
			if (::syscall(SYS_close_range, 0u, ~0u, 0u) == 0) {
				return;
			}
			struct rlimit limit;
			rlim_t last = 1024;
			if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
				last = limit.rlim_cur;
			}
			for (rlim_t fd = 0; fd <= last; fd++) {
				::close(int(fd));
			}
		}

		void OpenNullAs(int wanted)
		{
			const int fd = OpenRetrying("/dev/null", O_RDWR | O_NOCTTY);
			if (fd >= 0 && fd != wanted) {
				::dup2(fd, wanted);
				::close(fd);
			}
		}
	}

	bool FileSystem::OpenDirectoryInFileManager(StringView path)
	{
		if (!DirectoryExists(path)) {
			return false;
		}
		// Everything the child needs is prepared here: after fork() it may not allocate. A path that
		// starts with '-' would be read as an option, so it is made explicitly relative.
		String argument = (path[0] == '-' ? String::concatenate("./", path) : String(path));
		char program[] = "xdg-open";
		char* arguments[] = {program, argument.data(), nullptr};

		pid_t child = ::fork();
		if (child < 0) {
			return false;
		}
		if (child == 0) {
			// The opener becomes a grandchild that nobody waits for, so it never turns into a zombie of ours.
			pid_t grandchild = ::fork();
			if (grandchild != 0) {
				::_exit(grandchild < 0 ? 1 : 0);
			}
			CloseAllDescriptors();
			OpenNullAs(0);
			OpenNullAs(1);
			OpenNullAs(2);
			::setsid();
			::execvp(program, arguments);
			::_exit(1);
		}

		int status = 0;
		pid_t waited;
		do {
			waited = ::waitpid(child, &status, 0);
		} while (waited < 0 && errno == EINTR);
		return waited == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
	}

	// Directory enumeration

	struct FileSystem::Directory::State
	{
		EnumerationOptions options = EnumerationOptions::None;
		char path[MaxEnumeratedPathLength + 1] = {};
		char* name = path;
		DIR* handle = nullptr;

		~State()
		{
			if (handle != nullptr) {
				::closedir(handle);
			}
		}

		/** Moves to the next entry that passes the options; empties the path at the end. */
		void Advance()
		{
			const std::size_t room = MaxEnumeratedPathLength - std::size_t(name - path);
			while (handle != nullptr) {
				struct dirent* entry = ::readdir(handle);
				if (entry == nullptr) {
					break;
				}
				const char* entryName = entry->d_name;
				if (entryName[0] == '.' && (entryName[1] == '\0' || (entryName[1] == '.' && entryName[2] == '\0'))) {
					continue;
				}
				unsigned char type = entry->d_type;
				if (type == DT_UNKNOWN) {
					// Some file systems do not report types; ask for the entry itself, not a link's target.
					struct stat info;
					if (::fstatat(::dirfd(handle), entryName, &info, AT_SYMLINK_NOFOLLOW) == 0) {
						type = IFTODT(info.st_mode);
					}
				}
				if (type == DT_DIR ? Has(EnumerationOptions::SkipDirectories)
					: type == DT_REG ? Has(EnumerationOptions::SkipFiles)
					: type == DT_LNK ? false
					: Has(EnumerationOptions::SkipSpecial)) {
					continue;
				}
				const std::size_t length = std::strlen(entryName);
				if (length > room) {
					continue;
				}
				std::memcpy(name, entryName, length + 1);
				return;
			}
			path[0] = '\0';
		}

		bool Has(EnumerationOptions option) const noexcept
		{
			return (options & option) != EnumerationOptions::None;
		}
	};

	FileSystem::Directory::Directory(StringView path, EnumerationOptions options)
		: _state(std::make_shared<State>())
	{
		_state->options = options;
		if (path.empty()) {
			return;
		}
		String terminated = String::borrowNullTerminated(path);
		DIR* handle = ::opendir(terminated.data());
		if (handle == nullptr) {
			return;
		}
		_state->handle = handle;

		String absolute = GetAbsolutePath(terminated);
		StringView directory = (absolute.empty() ? StringView(terminated) : StringView(absolute));
		std::size_t length = directory.size();
		if (IsSeparator(directory.back())) {
			length--;
		}
		// Room for the directory, '/' and at least one character of a name.
		if (length + 2 > MaxEnumeratedPathLength) {
			return;
		}
		std::memcpy(_state->path, directory.data(), length);
		_state->path[length] = '/';
		_state->name = _state->path + length + 1;
		_state->Advance();
	}

	StringView FileSystem::Directory::Iterator::operator*() const noexcept
	{
		if (_state == nullptr) {
			return {};
		}
		return StringView(_state->path, std::strlen(_state->path), StringViewFlags::NullTerminated);
	}

	FileSystem::Directory::Iterator& FileSystem::Directory::Iterator::operator++()
	{
		if (!atEnd()) {
			_state->Advance();
		}
		return *this;
	}

	bool FileSystem::Directory::Iterator::atEnd() const noexcept
	{
		return _state == nullptr || _state->path[0] == '\0';
	}

	bool FileSystem::Directory::Iterator::operator==(const Iterator& other) const noexcept
	{
		const bool end = atEnd();
		const bool otherEnd = other.atEnd();
		if (end || otherEnd) {
			return end == otherEnd;
		}
		return _state == other._state;
	}

	// Streams

	std::unique_ptr<FileStream> FileSystem::OpenRead(StringView path, std::int32_t bufferSize)
	{
		return std::make_unique<FileStream>(path, FileAccess::Read | FileAccess::RegularOnly, bufferSize);
	}

	std::unique_ptr<FileStream> FileSystem::OpenWrite(StringView path, std::int32_t bufferSize)
	{
		return std::make_unique<FileStream>(path, FileAccess::Write, bufferSize);
	}
}
