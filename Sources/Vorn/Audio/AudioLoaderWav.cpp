/*
 * Reads the header of a RIFF WAVE stream and leaves the stream at its first sample for an
 * AudioReaderWav. The constructor runs readHeader(), which first collects the "fmt " and "data"
 * chunks, then checks the format, and only then fills the loader's fields. A refused file
 * therefore leaves the data offset and size at 0, and createReader() gives null. The reader
 * receives the stream itself, so a loader yields one reader at most.
 */
#include "Vorn/Audio/AudioLoaderWav.h"
#include "Vorn/Audio/AudioReaderWav.h"

#include "Shared/Base/Log.h"

#include <cstring>
#include <limits>

using Haxel::IO::SeekOrigin;
using Haxel::IO::Stream;

namespace Vorn
{
	namespace
	{
		constexpr std::uint16_t FormatPcm = 1;
		constexpr std::uint16_t FormatExtensible = 0xFFFE;
		// KSDATAFORMAT_SUBTYPE_PCM after its leading format code: {00000001-0000-0010-8000-00AA00389B71}.
		constexpr std::uint8_t PcmSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

		std::uint16_t u16(const std::uint8_t* p)
		{
			return std::uint16_t(p[0] | (p[1] << 8));
		}

		std::uint32_t u32(const std::uint8_t* p)
		{
			return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
		}

		/**
			Moves to `target`, forward from where the stream stands when it lies ahead: a stream that
			only goes forward (a deflated item of a pak) reads the usual layout, "fmt " before "data".
		*/
		bool seekTo(Stream& s, std::int64_t target)
		{
			const std::int64_t position = s.GetPosition();
			if (position == target) {
				return true;
			}
			// With the stream at 36 and a target of 44 this skips 8 bytes. A target behind the
			// position, or a failed skip, falls through to the absolute seek.
			if (position >= 0 && target > position && s.Seek(target - position, SeekOrigin::Current) == target) {
				return true;
			}
			return s.Seek(target, SeekOrigin::Begin) == target;
		}
	}

	AudioLoaderWav::AudioLoaderWav(std::unique_ptr<Stream> fileHandle)
		: IAudioLoader(std::move(fileHandle)), _dataOffset(0), _dataSize(0)
	{
		if (_fileHandle == nullptr || !_fileHandle->IsValid()) {
			return;
		}
		_hasLoaded = readHeader();
	}

	// Returns false at the first rule the header breaks. The fields are assigned together at the
	// end, after the last check that can fail.
	bool AudioLoaderWav::readHeader()
	{
		Stream& s = *_fileHandle;

		std::uint8_t riff[12];
		if (s.ReadFully(riff, sizeof(riff)) != sizeof(riff) || std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
			HX_LOG_AT(Assert, "Invalid WAV signature");
			return false;
		}

		// Walk the chunks: "fmt " describes the samples, "data" holds them. Anything else is skipped;
		// chunk bodies are padded to an even size.
		std::uint8_t format[40]{};
		std::uint32_t formatSize = 0;
		bool hasFormat = false;
		bool hasData = false;
		std::int64_t dataOffset = 0;
		std::uint32_t dataSize = 0;
		while (true) {
			std::uint8_t header[8];
			if (s.ReadFully(header, sizeof(header)) != sizeof(header)) {
				break;
			}
			const std::uint32_t chunkSize = u32(header + 4);
			const std::int64_t bodyStart = s.GetPosition();
			if (bodyStart < 0) {
				break;
			}
			// Only the first "fmt " and the first "data" chunk count; later ones are skipped like
			// unknown chunks.
			if (std::memcmp(header, "fmt ", 4) == 0 && !hasFormat) {
				// At most 40 bytes are kept, enough for the extensible layout. Bytes a shorter
				// chunk does not supply stay zero, and the rest of a longer one is passed over by
				// the seek below.
				formatSize = chunkSize < sizeof(format) ? chunkSize : std::uint32_t(sizeof(format));
				if (s.ReadFully(format, formatSize) != formatSize) {
					break;
				}
				hasFormat = true;
				if (hasData) {
					break;
				}
			} else if (std::memcmp(header, "data", 4) == 0 && !hasData) {
				// Only the place and the declared size are noted. If "fmt " has not come yet, the
				// walk goes on past the samples and the final seek returns to them.
				hasData = true;
				dataOffset = bodyStart;
				dataSize = chunkSize;
				if (hasFormat) {
					break;
				}
			}
			// Computed from the chunk's start, not from what was read: a body at 20 with 5 bytes
			// puts the next header at 20 + 5 + 1 = 26. The 64-bit sum keeps sizes near 4 GiB from
			// wrapping.
			const std::int64_t next = bodyStart + std::int64_t(chunkSize) + (chunkSize & 1);
			if (!seekTo(s, next)) {
				break;
			}
		}

		if (!hasFormat || formatSize < 16) {
			HX_LOG_AT(Assert, "Invalid WAV signature");
			return false;
		}

		std::uint16_t formatTag = u16(format);
		// The sub-format GUID starts at byte 24. Its first two bytes are the real format code and
		// the other 14 must match the PCM tail, so a tag of 0xFFFE with sub-format code 1 becomes
		// 1 and passes the next check.
		if (formatTag == FormatExtensible && formatSize >= 40 && u16(format + 16) >= 22 && std::memcmp(format + 26, PcmSubFormatTail, sizeof(PcmSubFormatTail)) == 0) {
			formatTag = u16(format + 24);
		}
		if (formatTag != FormatPcm) {
			HX_LOG_AT(Assert, "Data is not in PCM format");
			return false;
		}

		const std::uint16_t channels = u16(format + 2);
		const std::uint32_t sampleRate = u32(format + 4);
		const std::uint16_t blockAlign = u16(format + 12);
		const std::uint16_t bitsPerSample = u16(format + 14);

		if (channels != 1 && channels != 2) {
			HX_LOG_AT(Assert, "Unsupported number of channels: {}", channels);
			return false;
		}
		if (bitsPerSample != 8 && bitsPerSample != 16) {
			HX_LOG_AT(Assert, "Unsupported number of bits per sample: {}", bitsPerSample);
			return false;
		}
		// Bytes per sample frame: 2 channels of 16 bits give 4. The checks above limit it to 1, 2
		// or 4, so the division below cannot be by zero.
		const std::uint32_t frameSize = std::uint32_t(channels) * (bitsPerSample / 8);
		if (blockAlign != frameSize) {
			HX_LOG_AT(Assert, "Block alignment {} does not match {} channels of {} bits", blockAlign, channels, bitsPerSample);
			return false;
		}
		// The rate is stored as a signed 32-bit number and divides the sample count for the
		// duration, so zero and larger values are refused.
		if (sampleRate == 0 || sampleRate > std::uint32_t(std::numeric_limits<std::int32_t>::max())) {
			HX_LOG_AT(Assert, "Unsupported sample rate: {}", sampleRate);
			return false;
		}
		if (!hasData) {
			HX_LOG_AT(Assert, "WAV file has no data chunk");
			return false;
		}

		// The declared size is checked against the file: a truncated file plays what it holds.
		std::int64_t available = dataSize;
		const std::int64_t fileSize = s.GetSize();
		// Data at 44 that declares 1000 bytes in a file of 545 is cut to 501. A negative file size
		// skips the check and the declared size stands.
		if (fileSize >= 0 && dataOffset + available > fileSize) {
			available = (fileSize > dataOffset ? fileSize - dataOffset : 0);
			LOGW("WAV data chunk declares {} bytes, but the file holds only {}", dataSize, available);
		}
		std::int64_t samples = available / frameSize;
		if (samples > std::numeric_limits<std::int32_t>::max()) {
			samples = std::numeric_limits<std::int32_t>::max();
		}

		// The reader starts reading where the stream stands, so it has to be at the first sample
		// now.
		if (!seekTo(s, dataOffset)) {
			LOGE("Cannot seek to the WAV data at {}", dataOffset);
			return false;
		}

		_bytesPerSample = bitsPerSample / 8;
		_numChannels = channels;
		_frequency = std::int32_t(sampleRate);
		_numSamples = std::int32_t(samples);
		_duration = float(_numSamples) / float(_frequency);
		_dataOffset = dataOffset;
		// Counted back from whole frames: 501 bytes of 4-byte frames are 125 samples, which leaves
		// 500 bytes and drops the odd one.
		_dataSize = samples * frameSize;
		return true;
	}

	std::unique_ptr<IAudioReader> AudioLoaderWav::createReader()
	{
		if (!_hasLoaded || _fileHandle == nullptr) {
			return nullptr;
		}
		return std::make_unique<AudioReaderWav>(std::move(_fileHandle), _bytesPerSample, _dataOffset, _dataSize);
	}
}
