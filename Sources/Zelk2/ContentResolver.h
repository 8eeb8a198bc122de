#pragma once

// The game's content: where it lies, the pak archives mounted from there, and the resources read
// from it. Each concern has its own source file:
// - the object, its flags and small helpers: ContentResolver.cpp
// - content roots, pak mounting, resolving and opening files: ContentResolver.Paths.cpp
// - music: ContentResolver.Audio.cpp
// Graphics, shaders, tile sets, levels and episodes are added beside them, one file per concern.

#include "Shared/Containers/Function.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"

#include <cstdint>
#include <memory>
#include <shared_mutex>

namespace Haxel::IO
{
	class PakFile;
	class Stream;
}

namespace Vorn
{
	class AudioStreamPlayer;
}

namespace Zelk2
{
	/**
		The single object through which the game finds and opens its content: the converted cache,
		the content shipped with the program, an optional user content folder, and the pak archives
		in those folders. Reached through Get() from everywhere.

		The roots are chosen once by the constructor and fixed afterwards; only the pak list changes,
		through RemountPaks(), which the start-up thread also calls after rebuilding the cache. That
		list is guarded, so files may be opened from any thread while it changes. Everything else is
		used on the main thread, except ResolveContentPath(), which only reads the fixed roots.
	*/
	class ContentResolver
	{
	public:
		/** Replaces a bare content file name by the path of the file to open instead; an empty result means no override. */
		using ContentPathOverride = Haxel::Containers::Function<Haxel::Containers::String(Haxel::Containers::StringView)>;

		/** Where a system-wide installation keeps the content ("Content/") and the legacy data ("Source/"). */
		static constexpr Haxel::Containers::StringView SystemDataPath = "/usr/share/zelk2/";
		/** The program's folder in the user's local storage. */
		static constexpr Haxel::Containers::StringView LocalStorageFolderName = "Zelk\xc2\xb2 Solvane";

		/** The one resolver, constructed on the first call (thread-safe); destroyed at process exit. */
		static ContentResolver& Get();

		~ContentResolver();
		ContentResolver(const ContentResolver&) = delete;
		ContentResolver& operator=(const ContentResolver&) = delete;

		/** Views of the folders; each ends with "/" when not empty. */
		Haxel::Containers::StringView GetUserContentPath() const noexcept { return _userContentPath; }
		Haxel::Containers::StringView GetContentPath() const noexcept { return _contentPath; }
		Haxel::Containers::StringView GetCachePath() const noexcept { return _cachePath; }
		/** The folder of the legacy data that the converter reads; null-terminated. */
		Haxel::Containers::StringView GetSourcePath() const noexcept { return _sourcePath; }

		/**
			The full path of the first readable regular file `path` names under the user content folder
			(when there is one), the content folder and the cache folder; empty when none. Loose files
			only: what lies only in a pak is not found here.
		*/
		Haxel::Containers::String ResolveContentPath(Haxel::Containers::StringView path) const;
		/**
			Opens a content file, first success winning: the user content paks, the loose user content
			file, the content and cache paks, the loose content file, and last the loose cache file,
			whose stream is returned whether it opened or not. Never null; the caller checks IsValid().
			`bufferSize` is the read buffer of the file stream. Any thread.
		*/
		std::unique_ptr<Haxel::IO::Stream> OpenContentFile(Haxel::Containers::StringView path, std::int32_t bufferSize);
		/**
			Drops every mounted pak and mounts again each ".pak" (in any letter case) found directly in
			the user content folder, then in the content folder, then in the cache folder, in the order
			the folders list them. An archive that cannot be read is logged and left out. Any thread.
		*/
		void RemountPaks();
		/** How many paks are mounted. */
		std::size_t GetMountedPakCount();

		/** `path` followed by `suffix` (a four-character extension such as ".res"). */
		static Haxel::Containers::String ConcatPathSuffix(Haxel::Containers::StringView path, Haxel::Containers::StringView suffix);

		/**
			A streaming player for the music file `name`, or null: always null when headless. The path is
			the override's answer when it gives one; otherwise "Music/<name>" under the user-content
			folder, then under the content folder, then `name` under the source folder matched without
			regard to letter case. Null when the chosen path is not a readable file.
		*/
		std::unique_ptr<Vorn::AudioStreamPlayer> GetMusic(Haxel::Containers::StringView name);

		bool IsHeadless() const noexcept { return _isHeadless; }

		/** Installs (or, with an empty function, removes) the redirection of level, tile set and music files. */
		void SetContentPathOverride(ContentPathOverride contentPathOverride);

		/**
			Chooses the roots as the constructor does, for a program at `executablePath` and a
			system-wide installation under `systemDataPath` (ending with "/"), then mounts their paks.
			The constructor passes the running program and SystemDataPath; tests pass folders of their own.
		*/
		void DetectContentRoots(Haxel::Containers::StringView executablePath, Haxel::Containers::StringView systemDataPath);
		/** Sets the four folders as they are (a missing trailing "/" is added) without mounting; the user-content folder may be empty. */
		void SetContentRoots(Haxel::Containers::StringView userContentPath, Haxel::Containers::StringView contentPath,
			Haxel::Containers::StringView cachePath, Haxel::Containers::StringView sourcePath);

		/** No graphics and no audio (dedicated server): requests skip everything that only serves drawing or sound. Set before any content is requested. */
		bool _isHeadless;
		/** Inside a loading scope. */
		bool _isLoading;
		/** The content folder holds "Prebaked.pak": the content was prepared ahead of time and the start-up cache check is skipped. */
		bool _isPrebaked;

	private:
		ContentResolver();

		/** Chooses the content, source and cache folders and tells whether the content is prebaked. */
		void DetectPrebakedContent(Haxel::Containers::StringView executablePath, Haxel::Containers::StringView systemDataPath);
		/** Chooses the user content folder, next to the cache folder. */
		void DetectUserContent();
		/** The first mounted pak in [first, last) that opens `path`; null when none does. The pak list's lock is held. */
		std::unique_ptr<Haxel::IO::Stream> OpenFromPaks(std::size_t first, std::size_t last, Haxel::Containers::StringView path, std::int32_t bufferSize) const;

		/** The first readable of the music locations after the override; empty when none is. */
		Haxel::Containers::String FindMusicFile(Haxel::Containers::StringView name) const;

		/** Guards _mountedPaks and _userPakCount: shared to open files, exclusive to remount. */
		mutable std::shared_mutex _mountedPaksLock;
		/** In mounting order: the user content paks first, then the content paks, then the cache paks. */
		Haxel::Containers::SmallVector<std::unique_ptr<Haxel::IO::PakFile>, 6> _mountedPaks;
		/** How many leading entries of _mountedPaks came from the user content folder. */
		std::uint32_t _userPakCount;
		ContentPathOverride _contentPathOverride;
		Haxel::Containers::String _contentPath;
		Haxel::Containers::String _cachePath;
		Haxel::Containers::String _sourcePath;
		Haxel::Containers::String _userContentPath;
	};
}
