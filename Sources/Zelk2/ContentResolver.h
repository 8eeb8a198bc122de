#pragma once

#include "Shared/Containers/Function.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"

#include <memory>

namespace Vorn
{
	class AudioStreamPlayer;
}

namespace Zelk2
{
	/**
		The single object through which the game finds its content. So far it holds the content roots,
		the optional redirection of content files and the headless flag, and looks up music; root
		detection, pak archives and the resource caches are added with the rest of the resolver.
		Main thread only.
	*/
	class ContentResolver
	{
	public:
		/** Replaces a bare content file name by the path of the file to open instead; an empty result means no override. */
		using ContentPathOverride = Haxel::Containers::Function<Haxel::Containers::String(Haxel::Containers::StringView)>;

		/** The one resolver, constructed on the first call (thread-safe); destroyed at process exit. */
		static ContentResolver& Get();

		ContentResolver(const ContentResolver&) = delete;
		ContentResolver& operator=(const ContentResolver&) = delete;

		/**
			A streaming player for the music file `name`, or null: always null when headless. The path is
			the override's answer when it gives one; otherwise "Music/<name>" under the user-content
			folder, then under the content folder, then `name` under the source folder matched without
			regard to letter case. Null when the chosen path is not a readable file.
		*/
		std::unique_ptr<Vorn::AudioStreamPlayer> GetMusic(Haxel::Containers::StringView name);

		bool IsHeadless() const noexcept { return _isHeadless; }

		/** Views of the folders; each ends with "/" when not empty. */
		Haxel::Containers::StringView GetUserContentPath() const noexcept { return _userContentPath; }
		Haxel::Containers::StringView GetContentPath() const noexcept { return _contentPath; }
		Haxel::Containers::StringView GetCachePath() const noexcept { return _cachePath; }
		Haxel::Containers::StringView GetSourcePath() const noexcept { return _sourcePath; }

		/** Sets the four folders (a missing trailing "/" is added); the user-content folder may be empty. */
		void SetContentRoots(Haxel::Containers::StringView userContentPath, Haxel::Containers::StringView contentPath,
			Haxel::Containers::StringView cachePath, Haxel::Containers::StringView sourcePath);
		/** Installs (or, with an empty function, removes) the redirection of level, tile set and music files. */
		void SetContentPathOverride(ContentPathOverride contentPathOverride);

		/** No graphics and no audio (dedicated server): requests skip everything that only serves drawing or sound. */
		bool _isHeadless;

	private:
		ContentResolver();

		/** The first readable of the music locations after the override; empty when none is. */
		Haxel::Containers::String FindMusicFile(Haxel::Containers::StringView name) const;

		ContentPathOverride _contentPathOverride;
		Haxel::Containers::String _contentPath;
		Haxel::Containers::String _cachePath;
		Haxel::Containers::String _sourcePath;
		Haxel::Containers::String _userContentPath;
	};
}
