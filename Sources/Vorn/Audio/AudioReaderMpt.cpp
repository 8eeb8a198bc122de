/*
 * Renders a tracker module to interleaved 16-bit stereo by letting libopenmpt pull the file
 * through three stream callbacks. The constructor parses the module, and read(), rewind() and
 * setLooping() then act on that one module, whose position moves on with each read. Without a
 * module they do nothing, and read() returns 0.
 */
#include "Vorn/Audio/AudioReaderMpt.h"

#include "Shared/Base/Log.h"

#include <libopenmpt/libopenmpt.h>

using Haxel::IO::SeekOrigin;
using Haxel::IO::Stream;

namespace Vorn
{
	namespace
	{
		std::size_t mptRead(void* stream, void* destination, std::size_t bytes)
		{
			const std::int64_t n = static_cast<Stream*>(stream)->Read(destination, std::int64_t(bytes));
			// The library expects a byte count, so a failed read is passed on as 0, which means no
			// more data.
			return n < 0 ? 0 : std::size_t(n);
		}

		int mptSeek(void* stream, std::int64_t offset, int whence)
		{
			const SeekOrigin origin = (whence == OPENMPT_STREAM_SEEK_CUR ? SeekOrigin::Current
				: whence == OPENMPT_STREAM_SEEK_END ? SeekOrigin::End : SeekOrigin::Begin);
			return static_cast<Stream*>(stream)->Seek(offset, origin) < 0 ? -1 : 0;
		}

		std::int64_t mptTell(void* stream)
		{
			return static_cast<Stream*>(stream)->GetPosition();
		}
	}

	AudioReaderMpt::AudioReaderMpt(std::unique_ptr<Stream> fileHandle, std::int32_t frequency)
		: _fileHandle(std::move(fileHandle)), _frequency(frequency), _module(nullptr)
	{
		if (_fileHandle == nullptr || !_fileHandle->IsValid()) {
			return;
		}
		openmpt_stream_callbacks callbacks{};
		callbacks.read = mptRead;
		callbacks.seek = mptSeek;
		callbacks.tell = mptTell;
		// The library gets a raw pointer to the stream, which this reader keeps for as long as the
		// module lives.
		_module = openmpt_module_create2(callbacks, _fileHandle.get(), InternalLog, this, nullptr, nullptr, nullptr, nullptr, nullptr);
	}

	AudioReaderMpt::~AudioReaderMpt()
	{
		// The module goes first; the stream its callbacks use is released afterwards with the
		// members.
		if (_module != nullptr) {
			openmpt_module_destroy(_module);
		}
	}

	std::int32_t AudioReaderMpt::read(void* buffer, std::int32_t bufferSize)
	{
		// libopenmpt refuses rates it cannot render; a device without output has none.
		if (_module == nullptr || buffer == nullptr || bufferSize < 4 || _frequency < 1) {
			return 0;
		}
		std::int16_t* samples = static_cast<std::int16_t*>(buffer);
		// A frame is two 16-bit samples: a 10-byte buffer takes 2 frames and 8 bytes are reported.
		const std::size_t frames = std::size_t(bufferSize) / 4;
		std::size_t done = 0;
		while (done < frames) {
			// One call may render fewer frames than asked, so the loop goes on until the buffer is
			// full or 0 marks the end of the song. Each finished frame moves the destination by
			// two samples.
			const std::size_t n = openmpt_module_read_interleaved_stereo(_module, _frequency, frames - done, samples + done * 2);
			if (n == 0) {
				break;
			}
			done += n;
		}
		return std::int32_t(done * 4);
	}

	void AudioReaderMpt::rewind()
	{
		if (_module != nullptr) {
			openmpt_module_set_position_seconds(_module, 0.0);
		}
	}

	void AudioReaderMpt::setLooping(bool looping)
	{
		if (_module != nullptr) {
			openmpt_module_set_repeat_count(_module, looping ? -1 : 0);
		}
	}

	void AudioReaderMpt::InternalLog(const char* message, void* user)
	{
		(void)user;
		// The message is passed as an argument, so braces in it are not taken for placeholders.
		LOGI("{}", message);
	}
}
