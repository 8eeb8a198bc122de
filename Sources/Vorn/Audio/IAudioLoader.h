#pragma once

#include "Shared/Containers/StringView.h"
#include "Shared/IO/Stream.h"
#include "Vorn/Audio/IAudioReader.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace Vorn
{
	/**
		Looks at an audio file once, reports its format and hands out a reader for its samples.
		The kind of file is chosen by the file name's extension, never by the content. A loader that
		has not loaded (unknown extension, bad header) still exists and gives a null reader.
	*/
	class IAudioLoader
	{
	public:
		/**
			The loader for the file name's extension (compared in lower case): "wav"; "ogg"; "it",
			"qzb", "mo3", "mod", "s3m" and "xm" (tracker modules). Any other extension logs "Unknown
			extension: {}" at the Fatal level and gives a loader that has not loaded. Never null.
		*/
		[[nodiscard]] static std::unique_ptr<IAudioLoader> createLoader(std::unique_ptr<Haxel::IO::Stream> fileHandle, Haxel::Containers::StringView filename);

		/**
			A loader that has not loaded; it keeps (and releases) the stream. Defined here, apart from
			createLoader(), so that one format's loader links without the others' libraries.
		*/
		explicit IAudioLoader(std::unique_ptr<Haxel::IO::Stream> fileHandle)
			: _hasLoaded(false), _fileHandle(std::move(fileHandle)), _bytesPerSample(0), _numChannels(0), _frequency(0), _numSamples(0),
			  _duration(0.0f)
		{
		}
		virtual ~IAudioLoader() = default;

		IAudioLoader(const IAudioLoader&) = delete;
		IAudioLoader& operator=(const IAudioLoader&) = delete;

		/** The reader of the samples; it takes the stream over, so call it once. Null when not loaded. */
		[[nodiscard]] virtual std::unique_ptr<IAudioReader> createReader() { return nullptr; }

		/** The file was recognised and its format is valid. */
		bool hasLoaded() const noexcept { return _hasLoaded; }
		/** 1 or 2 once loaded. */
		std::int32_t bytesPerSample() const noexcept { return _bytesPerSample; }
		/** 1 or 2 once loaded. */
		std::int32_t numChannels() const noexcept { return _numChannels; }
		/** Samples per second. */
		std::int32_t frequency() const noexcept { return _frequency; }
		/** Samples per channel; -1 when the file does not give it. */
		std::int32_t numSamples() const noexcept { return _numSamples; }
		/** Seconds. */
		float duration() const noexcept { return _duration; }
		/** Bytes of the whole decoded sound (samples x channels x bytes per sample); -1 without a known length. */
		std::int64_t bufferSize() const noexcept
		{
			return _numSamples < 0 ? -1 : std::int64_t(_numSamples) * _numChannels * _bytesPerSample;
		}

	protected:
		bool _hasLoaded;
		std::unique_ptr<Haxel::IO::Stream> _fileHandle;
		std::int32_t _bytesPerSample;
		std::int32_t _numChannels;
		std::int32_t _frequency;
		std::int32_t _numSamples;
		float _duration;
	};
}
