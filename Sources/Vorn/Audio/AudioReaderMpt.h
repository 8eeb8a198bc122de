#pragma once

#include "Vorn/Audio/IAudioReader.h"
#include "Shared/IO/Stream.h"

#include <memory>

struct openmpt_module;

namespace Vorn
{
	/** Renders a tracker module with libopenmpt; the module is parsed when the reader is made. */
	class AudioReaderMpt : public IAudioReader
	{
	public:
		/** `frequency` is the output rate in Hz. A module that cannot be parsed leaves the reader silent. */
		AudioReaderMpt(std::unique_ptr<Haxel::IO::Stream> fileHandle, std::int32_t frequency);
		~AudioReaderMpt() override;

		/** Whole stereo frames of 4 bytes; fewer than 4 bytes requested give 0. */
		std::int32_t read(void* buffer, std::int32_t bufferSize) override;
		/** Back to the start of the song. */
		void rewind() override;
		/** Repeats the song forever when set, plays it once otherwise. */
		void setLooping(bool looping) override;

		/** libopenmpt's log messages, passed on at the Info level. */
		static void InternalLog(const char* message, void* user);

		/** The module was parsed. */
		bool isValid() const noexcept { return _module != nullptr; }

	private:
		std::unique_ptr<Haxel::IO::Stream> _fileHandle;
		std::int32_t _frequency;
		openmpt_module* _module;
	};
}
