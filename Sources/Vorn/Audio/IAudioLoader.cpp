/*
 * Maps a file name's extension to the loader for that format and moves the stream into it. An
 * unrecognised extension yields the base loader, whose createReader() returns null, so callers
 * always get an object.
 */
#include "Vorn/Audio/IAudioLoader.h"

#include "Vorn/Audio/AudioLoaderMpt.h"
#include "Vorn/Audio/AudioLoaderOgg.h"
#include "Vorn/Audio/AudioLoaderWav.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/String.h"
#include "Shared/IO/FileSystem.h"

using namespace Haxel::Containers;
using Haxel::IO::FileSystem;

namespace Vorn
{
	std::unique_ptr<IAudioLoader> IAudioLoader::createLoader(std::unique_ptr<Haxel::IO::Stream> fileHandle, StringView filename)
	{
		const String extension = FileSystem::GetExtension(filename);
		// Only a view, so the String above has to outlive the comparisons.
		const StringView ext = extension;
		if (ext == "wav") {
			return std::make_unique<AudioLoaderWav>(std::move(fileHandle));
		}
		if (ext == "ogg") {
			return std::make_unique<AudioLoaderOgg>(std::move(fileHandle));
		}
		if (ext == "it" || ext == "qzb" || ext == "mo3" || ext == "mod" || ext == "s3m" || ext == "xm") {
			return std::make_unique<AudioLoaderMpt>(std::move(fileHandle));
		}
		LOGF("Unknown extension: {}", ext);
		return std::make_unique<IAudioLoader>(std::move(fileHandle));
	}
}
