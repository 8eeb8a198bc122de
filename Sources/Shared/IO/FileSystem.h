#pragma once

// Paths and files for every layer. Both '/' and '\\' are read as separators wherever path text is
// examined; every separator the operations insert is '/'. Failures are an empty result or false,
// with the reason logged where it helps the user.

#include "Shared/Base/Flags.h"
#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"

#include <cstdint>
#include <initializer_list>
#include <memory>

namespace Haxel::IO
{
	class FileStream;

	/** Static operations on paths, files, directories and the standard folders. Thread-safe. */
	class FileSystem
	{
	public:
		/** Longest full path a directory enumeration yields, in characters. */
		static constexpr std::size_t MaxEnumeratedPathLength = 2047;

		/** What a directory enumeration leaves out; bit flags, 0 lists everything. */
		enum class EnumerationOptions : std::uint32_t
		{
			None = 0,
			/** Regular files. */
			SkipFiles = 1,
			/** Directories. */
			SkipDirectories = 2,
			/** Every entry that is neither a regular file, a directory nor a symbolic link. */
			SkipSpecial = 4,
		};

		/**
			The entries of one directory, '.' and '..' left out, in the order the system gives them.
			Iterators share the handle's state: copies advance together, and the directory stays open
			until the last of them is gone. One thread at a time.
		*/
		class Directory
		{
			struct State;

		public:
			class Iterator
			{
			public:
				Iterator() noexcept = default;

				/** The current entry's full path (directory, '/', name), null-terminated; valid until the next advance. */
				Containers::StringView operator*() const noexcept;
				Iterator& operator++();

				/** Equal when both are at their end, or both have an entry and share a state. */
				bool operator==(const Iterator& other) const noexcept;
				bool operator!=(const Iterator& other) const noexcept { return !(*this == other); }

			private:
				friend class Directory;
				explicit Iterator(std::shared_ptr<State> state) noexcept : _state(std::move(state)) {}
				bool atEnd() const noexcept;

				std::shared_ptr<State> _state;
			};

			/**
				Opens the directory and moves to its first entry that passes `options`. An empty path, a
				directory that cannot be opened or one whose absolute path leaves no room for names gives
				an enumeration that is at its end at once.
			*/
			explicit Directory(Containers::StringView path, EnumerationOptions options = EnumerationOptions::None);

			Iterator begin() const noexcept { return Iterator(_state); }
			Iterator end() const noexcept { return Iterator(); }

		private:
			std::shared_ptr<State> _state;
		};

		FileSystem() = delete;

		// Path text; no file-system access. Views point into the argument.

		/** '/' or '\\': either one separates path components wherever path text is read. */
		static constexpr bool IsSeparator(char c) noexcept { return c == '/' || c == '\\'; }

		/** The path without its last component and the one separator before it; the root stays ('/file' gives '/'). */
		static Containers::StringView GetDirectoryName(Containers::StringView path);
		/** The last component, trailing separators excluded; null-terminated only when none were skipped. */
		static Containers::StringView GetFileName(Containers::StringView path);
		/** The file name up to its last '.', unless only dots come before it ('.bashrc' stays whole). */
		static Containers::StringView GetFileNameWithoutExtension(Containers::StringView path);
		/** The text after the file name's last '.' in ASCII lower case, without the dot; empty when there is none. */
		static Containers::String GetExtension(Containers::StringView path);
		/** The two parts joined with '/' where needed; an absolute second part replaces the first. */
		static Containers::String CombinePath(Containers::StringView first, Containers::StringView second);
		/** Any number of parts joined; the join starts at the last absolute part. */
		static Containers::String CombinePath(Containers::ArrayView<const Containers::StringView> paths);
		static Containers::String CombinePath(std::initializer_list<Containers::StringView> paths);

		// Queries.

		/** The path names a directory (links followed). */
		static bool DirectoryExists(Containers::StringView path);
		/** The path names a regular file (links followed). */
		static bool FileExists(Containers::StringView path);
		/** The path names a regular file that the calling process may read. */
		static bool IsReadableFile(Containers::StringView path);
		/** The canonical absolute path of an existing path; empty on failure. */
		static Containers::String GetAbsolutePath(Containers::StringView path);
		/**
			The path with each component spelled as on disk, matching ASCII letters without regard to
			case; the first matching entry in directory order wins. Empty when a component is missing.
		*/
		static Containers::String FindPathCaseInsensitive(Containers::StringView path);

		// Standard folders; empty on failure (except GetTempDirectory).

		static Containers::String GetExecutablePath();
		static Containers::String GetWorkingDirectory();
		/** HOME, else the user's entry in the password database. */
		static Containers::String GetHomeDirectory();
		/** An absolute XDG_CONFIG_HOME joined with `applicationName`, else HOME/.config/`applicationName`. */
		static Containers::String GetConfigPath(Containers::StringView applicationName);
		/** An absolute XDG_DATA_HOME as it is, else HOME/.local/share/ (with the trailing '/'). */
		static Containers::String GetLocalStorage();
		/** The first existing directory of TMPDIR, TMP, TEMP, then "/tmp", then ".". */
		static Containers::String GetTempDirectory();

		// Changes.

		/** Creates every missing directory of the path (0775 less the umask); true when the path is a directory afterwards. */
		[[nodiscard]] static bool CreateDirectories(Containers::StringView path);
		/** Renames within one file system; false on failure (nothing is copied across devices). */
		[[nodiscard]] static bool Move(Containers::StringView oldPath, Containers::StringView newPath);
		/** Copies a regular file's bytes and permission bits; never truncates the source when both paths name one file. */
		[[nodiscard]] static bool Copy(Containers::StringView oldPath, Containers::StringView newPath);
		/** Removes a file (or a symbolic link, not its target). */
		static void RemoveFile(Containers::StringView path);
		/**
			Removes a directory tree, children first. Symbolic links are removed as links, never
			followed, so nothing outside the tree is touched. True when everything was removed.
		*/
		[[nodiscard]] static bool RemoveDirectoryRecursive(Containers::StringView path);
		/**
			Starts "xdg-open" on an existing directory, detached from this process (own session,
			standard streams on /dev/null, no inherited descriptors). The path is passed as one
			argument, never through a shell. True when the opener was started.
		*/
		[[nodiscard]] static bool OpenDirectoryInFileManager(Containers::StringView path);

		// Streams. The stream always exists; IsValid() tells whether the file opened.

		/**
			A new file stream reading the path, which must be a regular file (FileAccess::RegularOnly): a
			FIFO or a device is refused at once instead of blocking. A negative buffer size counts as 0.
		*/
		[[nodiscard]] static std::unique_ptr<FileStream> OpenRead(Containers::StringView path, std::int32_t bufferSize);
		/** A new file stream writing the path (created or truncated); a negative buffer size counts as 0. */
		[[nodiscard]] static std::unique_ptr<FileStream> OpenWrite(Containers::StringView path, std::int32_t bufferSize);
	};

	HX_ENUM_FLAGS(FileSystem::EnumerationOptions)
}
