/*
 * Builds small WAV, Ogg Vorbis and module files in memory and checks what the audio loaders report
 * about them and what the readers deliver, byte by byte where the format is lossless. Most tests
 * follow one path: bytes go into a memory stream, `IAudioLoader::createLoader` picks a loader by
 * the name's extension, and `createReader` gives a reader that is drained in blocks. The streams
 * only point at the test's strings, so a string must stay alive while its loader or reader still
 * reads. Error cases start a log capture before the call that should complain, then check both the
 * result and the message. Module tests also need a registered fake device, because its frequency
 * becomes the output frequency.
 */
#include "AudioTestSupport.h"

#include <Support/TestSupport.h>

#include <Vorn/Audio/AudioLoaderMpt.h>
#include <Vorn/Audio/AudioLoaderOgg.h>
#include <Vorn/Audio/AudioLoaderWav.h>
#include <Vorn/Audio/AudioReaderMpt.h>
#include <Vorn/Audio/AudioReaderWav.h>
#include <Vorn/Audio/IAudioLoader.h>

#include <Shared/IO/MemoryStream.h>
#include <Shared/IO/PakFile.h>
#include <Shared/IO/PakWriter.h>

#include <gtest/gtest.h>

using namespace AudioTesting;
using Haxel::TraceLevel;
using Vorn::IAudioLoader;

namespace
{
	/** A read-only stream over bytes the test keeps alive. */
	std::unique_ptr<Haxel::IO::Stream> MemoryFile(const std::string& bytes)
	{
		return std::make_unique<Haxel::IO::MemoryStream>(static_cast<const void*>(bytes.data()), std::int64_t(bytes.size()));
	}

	// The name is used only to choose the loader and is never opened as a file. The loader and its
	// reader pull from `bytes` later, so keep the string in a variable that outlives them.
	std::unique_ptr<IAudioLoader> Load(const std::string& bytes, const char* name)
	{
		return IAudioLoader::createLoader(MemoryFile(bytes), name);
	}

	/** Everything the reader gives, in blocks of `block` bytes. */
	std::string ReadAll(Vorn::IAudioReader& reader, std::int32_t block = 4096, std::size_t limit = 64 << 20)
	{
		// Stops at the first result of zero or less, so an ended, refused or failed read all look
		// the same here. Reading on with a second call is therefore possible after a temporary
		// failure. The limit, 64 MiB by default, keeps a looping reader from running forever. It
		// is tested before each read, so the result can pass it by up to one block less a byte.
		std::string out;
		std::vector<char> buffer(static_cast<std::size_t>(block));
		while (out.size() < limit) {
			const std::int32_t n = reader.read(buffer.data(), block);
			if (n <= 0) {
				break;
			}
			out.append(buffer.data(), std::size_t(n));
		}
		return out;
	}

	/** A tone with noise on top: it compresses poorly, so the Ogg file spans many pages. */
	std::string NoisyOgg(int seconds)
	{
		const int rate = 22050;
		std::vector<float> samples = SineFloat(440.0, rate, rate * seconds, 1, 0.4);
		// The fixed seed gives the same noise on each run, so the size limits in the tests that
		// use it stay repeatable. The unsigned multiplication wraps on purpose.
		std::uint32_t seed = 12345;
		for (float& sample : samples) {
			seed = seed * 1664525u + 1013904223u;
			// The top 16 bits run from 0 to 65535. Taking off 32768 and dividing by 32768 gives a
			// value from -1 to just under 1, which is then scaled to within 0.3 of zero.
			sample += float(int(seed >> 16) - 32768) / 32768.0f * 0.3f;
		}
		return EncodeOgg(samples, 1, rate);
	}

	// The bytes start 3, 10, 17. Since 7 is odd, all 256 values occur before the sequence repeats,
	// so dropped, doubled or shifted data shows up in a comparison unless the shift is a multiple
	// of 256.
	std::string Pattern(std::size_t size)
	{
		std::string data(size, '\0');
		for (std::size_t i = 0; i < size; i++) {
			data[i] = char((i * 7 + 3) & 0xFF);
		}
		return data;
	}
}

struct WavFormatCase
{
	// Becomes part of the test's name, where gtest accepts only letters, digits and underscores.
	const char* name;
	std::uint16_t channels;
	std::uint16_t bits;
	bool extensible;
	bool extraChunks;
};

class WavFormatTest : public ::testing::TestWithParam<WavFormatCase>
{
};

// The first pass reads in blocks of 333 bytes, which is no multiple of a 2 or 4 byte frame, so the
// reader must carry on correctly from the middle of a frame. The second pass uses another block
// size after `rewind` and must give the same bytes.
TEST_P(WavFormatTest, ReportsFormatAndReadsExactlyTheSamples)
{
	const WavFormatCase& c = GetParam();
	WavSpec spec;
	spec.channels = c.channels;
	spec.bits = c.bits;
	spec.rate = 11025;
	spec.extensible = c.extensible;
	if (c.extraChunks) {
		// Other chunks around the samples must neither be skipped wrongly nor read as audio.
		spec.chunksBeforeFormat = Chunk("JUNK", std::string(27, 'j'));
		// RIFF pads a chunk of odd length to an even offset. This one has an even length of 14,
		// the other two are odd with 27 and 9, so both situations occur.
		spec.chunksBeforeData = Chunk("LIST", std::string(14, 'l'));
		spec.chunksAfterData = Chunk("id3 ", std::string(9, 'x'));
	}
	// For 2 channels of 16 bits this is 4 bytes, so the data is 4000 bytes long and the loader
	// must still report 1000: it counts frames, not single channel values.
	const std::int32_t frameSize = c.channels * c.bits / 8;
	const std::string data = Pattern(std::size_t(frameSize) * 1000);
	const std::string file = MakeWav(spec, data);

	auto loader = Load(file, "sound.wav");
	ASSERT_TRUE(loader->hasLoaded());
	EXPECT_EQ(loader->bytesPerSample(), c.bits / 8);
	EXPECT_EQ(loader->numChannels(), c.channels);
	EXPECT_EQ(loader->frequency(), 11025);
	EXPECT_EQ(loader->numSamples(), 1000);
	EXPECT_FLOAT_EQ(loader->duration(), 1000.0f / 11025.0f);

	auto reader = loader->createReader();
	ASSERT_NE(reader, nullptr);
	EXPECT_EQ(ReadAll(*reader, 333), data);
	reader->rewind();
	EXPECT_EQ(ReadAll(*reader), data);
}

INSTANTIATE_TEST_SUITE_P(Formats, WavFormatTest,
	::testing::Values(WavFormatCase{"Mono8", 1, 8, false, false}, WavFormatCase{"Stereo8", 2, 8, false, false},
		WavFormatCase{"Mono16", 1, 16, false, false}, WavFormatCase{"Stereo16", 2, 16, false, false},
		WavFormatCase{"Stereo16Extensible", 2, 16, true, false}, WavFormatCase{"Mono8Extensible", 1, 8, true, false},
		WavFormatCase{"Mono16WithOtherChunks", 1, 16, false, true}, WavFormatCase{"Stereo16ExtensibleWithOtherChunks", 2, 16, true, true}),
	[](const auto& info) { return std::string(info.param.name); });

struct BadWavCase
{
	const char* name;
	std::string file;
	// Text that must appear in a message logged at Assert level.
	const char* message;
};

class BadWavTest : public ::testing::TestWithParam<BadWavCase>
{
};

// A refused file still gives a loader object. The failure shows in `hasLoaded`, in the null reader
// and in the log, so callers must check before they read.
TEST_P(BadWavTest, IsRefusedWithAClearMessage)
{
	const BadWavCase& c = GetParam();
	// Must exist before `Load`, because the header is parsed and the message logged while the
	// loader is created.
	Testing::LogCapture capture;
	auto loader = Load(c.file, "bad.wav");
	EXPECT_FALSE(loader->hasLoaded());
	EXPECT_EQ(loader->createReader(), nullptr);
	EXPECT_TRUE(capture.contains(TraceLevel::Assert, c.message)) << "expected: " << c.message;
}

namespace
{
	// Applies the change to a default spec before the file is built, so the header is written from
	// the changed values. The parameter is a plain function pointer, so the lambdas passed in
	// cannot capture anything.
	std::string WavWith(void (*change)(WavSpec&), std::size_t dataSize = 64)
	{
		WavSpec spec;
		change(spec);
		return MakeWav(spec, Pattern(dataSize));
	}
}

// Some cases edit the finished bytes instead of the spec. Replacing 4 bytes at offset 8 changes
// the form type after the RIFF tag and size. Keeping 36 bytes leaves the 12 byte RIFF header and
// the 24 byte format chunk, and cuts just before the data chunk. In the mismatch case a block
// alignment of 3 stands against 1 * 16 / 8 = 2. The expected texts also fix which check speaks
// first when several values are bad, such as the channel count before the block alignment.
INSTANTIATE_TEST_SUITE_P(Headers, BadWavTest,
	::testing::Values(
		BadWavCase{"NotRiff", "RIFX" + WavWith([](WavSpec&) {}).substr(4), "Invalid WAV signature"},
		BadWavCase{"NotWave", WavWith([](WavSpec&) {}).replace(8, 4, "AVI "), "Invalid WAV signature"},
		BadWavCase{"OnlyRiff", "RIFF", "Invalid WAV signature"},
		BadWavCase{"NoFormatChunk", "RIFF\x10\0\0\0WAVEdata\x04\0\0\0abcd", "Invalid WAV signature"},
		BadWavCase{"FloatSamples", WavWith([](WavSpec& s) { s.formatTag = 3; s.bits = 32; }), "Data is not in PCM format"},
		BadWavCase{"ExtensibleFloat", WavWith([](WavSpec& s) { s.formatTag = 3; s.bits = 32; s.extensible = true; }), "Data is not in PCM format"},
		BadWavCase{"ThreeChannels", WavWith([](WavSpec& s) { s.channels = 3; }), "Unsupported number of channels: 3"},
		BadWavCase{"NoChannels", WavWith([](WavSpec& s) { s.channels = 0; s.blockAlign = 0; }), "Unsupported number of channels: 0"},
		BadWavCase{"HugeChannelCount", WavWith([](WavSpec& s) { s.channels = 65535; s.blockAlign = 2; }), "Unsupported number of channels: 65535"},
		BadWavCase{"NoBits", WavWith([](WavSpec& s) { s.bits = 0; }), "Unsupported number of bits per sample: 0"},
		BadWavCase{"FourBits", WavWith([](WavSpec& s) { s.bits = 4; s.blockAlign = 1; }), "Unsupported number of bits per sample: 4"},
		BadWavCase{"TwentyFourBits", WavWith([](WavSpec& s) { s.bits = 24; }), "Unsupported number of bits per sample: 24"},
		BadWavCase{"BlockAlignMismatch", WavWith([](WavSpec& s) { s.blockAlign = 3; }), "Block alignment 3 does not match 1 channels of 16 bits"},
		BadWavCase{"ZeroBlockAlign", WavWith([](WavSpec& s) { s.channels = 2; s.blockAlign = 0; }), "Block alignment 0 does not match 2 channels of 16 bits"},
		BadWavCase{"NoSampleRate", WavWith([](WavSpec& s) { s.rate = 0; }), "Unsupported sample rate: 0"},
		BadWavCase{"NoDataChunk", WavWith([](WavSpec&) {}).substr(0, 36), "WAV file has no data chunk"}),
	[](const auto& info) { return std::string(info.param.name); });

TEST(AudioLoaderWav, DataChunkMayComeBeforeTheFormat)
{
	const std::string data = Pattern(300);
	std::string format;
	// The fields must be in this order: format tag, channels, sample rate, bytes per second, block
	// alignment, bits per sample. At 8 bits mono a frame is one byte, so the two rates are equal
	// and 300 bytes make 300 samples.
	appendU16(format, 1);
	appendU16(format, 1);
	appendU32(format, 8000);
	appendU32(format, 8000);
	appendU16(format, 1);
	appendU16(format, 8);
	std::string body = "WAVE" + Chunk("data", data) + Chunk("fmt ", format);
	std::string file = "RIFF";
	// The RIFF size counts everything after itself, including the "WAVE" tag, so the body is put
	// together first.
	appendU32(file, std::uint32_t(body.size()));
	file += body;

	auto loader = Load(file, "reordered.wav");
	ASSERT_TRUE(loader->hasLoaded());
	EXPECT_EQ(loader->numSamples(), 300);
	auto reader = loader->createReader();
	EXPECT_EQ(ReadAll(*reader), data);
}

// 403 bytes hold 100 whole frames of 4 bytes. The 3 bytes left over must be missing from both the
// count and the audio, or a player would get a broken last frame.
TEST(AudioLoaderWav, SampleCountIsFlooredToWholeFrames)
{
	WavSpec spec;
	spec.channels = 2;
	const std::string data = Pattern(4 * 100 + 3);
	const std::string file = MakeWav(spec, data);
	auto loader = Load(file, "odd.wav");
	ASSERT_TRUE(loader->hasLoaded());
	EXPECT_EQ(loader->numSamples(), 100);
	auto reader = loader->createReader();
	EXPECT_EQ(ReadAll(*reader), data.substr(0, 400));
}

TEST(AudioLoaderWav, DataChunkLongerThanTheFileIsCutToWhatIsThere)
{
	// The second value is the largest a 32-bit size field can hold. It must be taken as unsigned:
	// read as a signed number it would be -1, and the warning would not show 4294967295. In both
	// rounds the 1000 bytes present give 500 samples of 16 bits.
	for (std::int64_t declared : {std::int64_t(10000), std::int64_t(0xFFFFFFFF)}) {
		Testing::LogCapture capture;
		WavSpec spec;
		spec.declaredDataSize = declared;
		const std::string data = Pattern(1000);
		const std::string file = MakeWav(spec, data);
		auto loader = Load(file, "cut.wav");
		ASSERT_TRUE(loader->hasLoaded());
		EXPECT_EQ(loader->numSamples(), 500);
		EXPECT_TRUE(capture.contains(TraceLevel::Warning, "WAV data chunk declares " + std::to_string(declared) + " bytes, but the file holds only 1000"));
		auto reader = loader->createReader();
		EXPECT_EQ(ReadAll(*reader), data);
	}
}

TEST(AudioLoaderWav, ADeflatedItemOfAPakIsReadGoingForwardOnly)
{
	// A chunk between the format and the samples is stepped over without seeking back.
	WavSpec spec;
	spec.chunksBeforeData = Chunk("LIST", "INFOsome words");
	const std::string data = Pattern(2000);
	Testing::TempDir dir;
	const std::string pakPath = dir.file("sounds.pak");
	{
		Haxel::IO::PakWriter pak(Testing::view(pakPath), false, false, false);
		Haxel::IO::MemoryStream file(std::int64_t(0));
		const std::string bytes = MakeWav(spec, data) + std::string(4000, '\0');
		file.Write(bytes.data(), std::int64_t(bytes.size()));
		// Writing left the position at the end, so it goes back to the start for the pak writer to
		// read the whole file.
		file.Seek(0, Haxel::IO::SeekOrigin::Begin);
		ASSERT_TRUE(pak.AddFile(file, "Common/tone.wav", Haxel::IO::PakPreferredCompression::Deflate));
		ASSERT_TRUE(pak.Finalize());
	}
	Haxel::IO::PakFile pak(Testing::view(pakPath));
	std::unique_ptr<Haxel::IO::Stream> stream = pak.OpenFile("Common/tone.wav", 4096);
	ASSERT_NE(stream, nullptr);
	// Guards the premise of the test. If the item could seek back, the checks below would pass
	// even for a loader that depends on it.
	ASSERT_EQ(stream->Seek(0, Haxel::IO::SeekOrigin::Begin), Haxel::IO::Stream::OutOfRange) << "the item only goes forward";
	auto loader = IAudioLoader::createLoader(std::move(stream), "tone.wav");
	ASSERT_TRUE(loader->hasLoaded());
	EXPECT_EQ(loader->numSamples(), 1000);
	auto reader = loader->createReader();
	EXPECT_EQ(ReadAll(*reader), data);
}

TEST(AudioLoaderWav, InvalidStreamStaysNotLoaded)
{
	auto stream = std::make_unique<Haxel::IO::MemoryStream>(16);
	// The stream is closed before the loader sees it. Creating the loader must still return an
	// object, one that reports not loaded and gives no reader.
	stream->Dispose();
	auto loader = IAudioLoader::createLoader(std::move(stream), "closed.wav");
	EXPECT_FALSE(loader->hasLoaded());
	EXPECT_EQ(loader->createReader(), nullptr);
}

// Both refusals return 0 and log at Assert level, and execution goes on, which lets the test read
// the full 100 bytes afterwards.
TEST(AudioReaderWav, RefusesNullBufferAndEmptyRequests)
{
	const std::string file = MakeWav(WavSpec{}, Pattern(100));
	auto loader = Load(file, "a.wav");
	auto reader = loader->createReader();
	ASSERT_NE(reader, nullptr);

	Testing::LogCapture capture;
	char buffer[8];
	EXPECT_EQ(reader->read(nullptr, 8), 0);
	EXPECT_TRUE(capture.contains(TraceLevel::Assert, "Assertion (buffer) failed"));
	EXPECT_EQ(reader->read(buffer, 0), 0);
	EXPECT_TRUE(capture.contains(TraceLevel::Assert, "Assertion (bufferSize > 0) failed"));
	// Nothing was consumed by the refused calls.
	EXPECT_EQ(ReadAll(*reader), Pattern(100));
}

namespace
{
	/** The bytes of a file, but the first read that reaches past `failAt` fails. */
	class FailingFile final : public Haxel::IO::Stream
	{
	public:
		FailingFile(const std::string& bytes, std::int64_t failAt) : _file(bytes.data(), std::int64_t(bytes.size())), _failAt(failAt) {}

		void Dispose() override { _file.Dispose(); }
		std::int64_t Seek(std::int64_t offset, Haxel::IO::SeekOrigin origin) override { return _file.Seek(offset, origin); }
		std::int64_t GetPosition() const override { return _file.GetPosition(); }
		std::int64_t Read(void* destination, std::int64_t size) override
		{
			// The requested size counts, not the bytes really available. The failure happens once
			// and leaves the position of the inner stream alone, so a repeated read gets the very
			// bytes that were refused. With `_failAt` at 600, a read of 200 at 400 succeeds, while
			// one at 600 fails.
			if (!_failed && _file.GetPosition() + size > _failAt) {
				_failed = true;
				return Invalid;
			}
			return _file.Read(destination, size);
		}
		std::int64_t Write(const void*, std::int64_t) override { return Invalid; }
		bool Flush() override { return true; }
		bool IsValid() override { return _file.IsValid(); }
		std::int64_t GetSize() const override { return _file.GetSize(); }
		std::int64_t SetSize(std::int64_t) override { return Invalid; }

	private:
		Haxel::IO::MemoryStream _file;
		std::int64_t _failAt;
		bool _failed = false;
	};
}

TEST(AudioReaderWav, AFailedStreamReadEndsTheReadAndIsNotCounted)
{
	const std::string data = Pattern(1000);
	const std::string file = MakeWav(WavSpec{}, data);
	// Holds because the samples are the last thing in this file, with no chunk or padding after
	// them.
	const std::int64_t dataOffset = std::int64_t(file.size() - data.size());
	auto loader = IAudioLoader::createLoader(std::make_unique<FailingFile>(file, dataOffset + 600), "failing.wav");
	ASSERT_TRUE(loader->hasLoaded());
	auto reader = loader->createReader();
	ASSERT_NE(reader, nullptr);
	// Blocks of 200 bytes: three arrive, then a failed read gives nothing.
	EXPECT_EQ(ReadAll(*reader, 200), data.substr(0, 600));
	// It took nothing from the data chunk: the reads after it deliver the rest, up to the chunk's end.
	EXPECT_EQ(ReadAll(*reader, 300), data.substr(600));
}

struct ExtensionCase
{
	const char* filename;
	enum Kind { Wav, Ogg, Module, Unknown } kind;
};

TEST(IAudioLoader, ChoosesTheLoaderByTheExtensionInAnyCase)
{
	// Needed for the module names in the table: a module loader takes its frequency from the
	// registered device.
	RegisteredDevice<FakeAudioDevice> device;
	const std::string wav = MakeWav(WavSpec{}, Pattern(64));
	const std::string ogg = EncodeOgg(SineFloat(440.0, 22050, 2205, 1), 1, 22050);
	const std::string mod = MakeMod();

	const ExtensionCase cases[] = {
		{"a.wav", ExtensionCase::Wav}, {"Music/A.WAV", ExtensionCase::Wav}, {"song.OGG", ExtensionCase::Ogg}, {"x.ogg", ExtensionCase::Ogg},
		{"t.mod", ExtensionCase::Module}, {"t.XM", ExtensionCase::Module}, {"t.it", ExtensionCase::Module}, {"t.s3m", ExtensionCase::Module},
		{"t.mo3", ExtensionCase::Module}, {"bonus2.qzb", ExtensionCase::Module},
	};
	for (const ExtensionCase& c : cases) {
		// All module extensions get the same MOD bytes, so the extension selects the loader but
		// need not match the real module format.
		const std::string& bytes = (c.kind == ExtensionCase::Wav ? wav : c.kind == ExtensionCase::Ogg ? ogg : mod);
		auto loader = Load(bytes, c.filename);
		EXPECT_TRUE(loader->hasLoaded()) << c.filename;
		auto reader = loader->createReader();
		ASSERT_NE(reader, nullptr) << c.filename;
		char buffer[64];
		EXPECT_GT(reader->read(buffer, sizeof(buffer)), 0) << c.filename;
	}
}

TEST(IAudioLoader, UnknownExtensionIsFatalAndNotLoaded)
{
	for (const char* name : {"music.flac", "noextension", "archive.wav.gz"}) {
		Testing::LogCapture capture;
		const std::string file = MakeWav(WavSpec{}, Pattern(16));
		auto loader = Load(file, name);
		EXPECT_FALSE(loader->hasLoaded());
		EXPECT_EQ(loader->createReader(), nullptr);
		// Only the part after the last dot counts, so "archive.wav.gz" gives "gz" and is not taken
		// for a WAV file. A name without a dot needs its own branch: `npos + 1` wraps to 0, and
		// `substr` would return the whole name.
		const std::string ext = std::string(name).find('.') == std::string::npos ? "" : std::string(name).substr(std::string(name).rfind('.') + 1);
		EXPECT_TRUE(capture.contains(TraceLevel::Fatal, "Unknown extension: " + ext)) << name;
	}
}

struct OggCase
{
	const char* name;
	int channels;
	int rate;
	int frames;
};

class OggTest : public ::testing::TestWithParam<OggCase>
{
};

// Vorbis is lossy, so the samples are not compared one by one. Length, pitch and loudness are
// checked instead, the last two within a tolerance. Only the second pass after `rewind` must match
// the first byte for byte, although it uses another block size.
TEST_P(OggTest, DecodesTheEncodedTone)
{
	const OggCase& c = GetParam();
	const std::string file = EncodeOgg(SineFloat(440.0, c.rate, c.frames, c.channels), c.channels, c.rate);
	ASSERT_FALSE(file.empty());

	auto loader = Load(file, "tone.ogg");
	ASSERT_TRUE(loader->hasLoaded());
	EXPECT_EQ(loader->bytesPerSample(), 2);
	EXPECT_EQ(loader->numChannels(), c.channels);
	EXPECT_EQ(loader->frequency(), c.rate);
	EXPECT_EQ(loader->numSamples(), c.frames);
	EXPECT_NEAR(loader->duration(), double(c.frames) / c.rate, 1e-3);

	auto reader = loader->createReader();
	ASSERT_NE(reader, nullptr);
	loader = nullptr; // the reader owns the decoder from now on
	const std::string pcm = ReadAll(*reader, 1000);
	// The decoder's output is 16-bit and interleaved. For the stereo case that is 22050 * 2 * 2 =
	// 88200 bytes.
	ASSERT_EQ(pcm.size(), std::size_t(c.frames) * c.channels * 2);

	std::vector<std::int16_t> samples(pcm.size() / 2);
	std::memcpy(samples.data(), pcm.data(), pcm.size());
	const std::vector<float> decoded = ToFloat(samples);
	for (int channel = 0; channel < c.channels; channel++) {
		// Starting at `channel` and stepping by the channel count picks one channel out of the
		// interleaved samples. The length shrinks by the same offset so that the scan stays inside
		// the buffer.
		EXPECT_NEAR(ZeroCrossingFrequency(decoded.data() + channel, decoded.size() - std::size_t(channel), std::size_t(c.channels), c.rate), 440.0, 5.0);
		// A sine with a peak of 0.5 has an RMS of 0.5 / sqrt(2), about 0.354.
		EXPECT_NEAR(Rms(decoded.data() + channel, decoded.size() - std::size_t(channel), std::size_t(c.channels)), 0.5 / std::sqrt(2.0), 0.03);
	}

	reader->rewind();
	const std::string again = ReadAll(*reader, 4096);
	EXPECT_EQ(again, pcm);
}

INSTANTIATE_TEST_SUITE_P(Layouts, OggTest,
	::testing::Values(OggCase{"Mono22050", 1, 22050, 11025}, OggCase{"Stereo44100", 2, 44100, 22050}),
	[](const auto& info) { return std::string(info.param.name); });

TEST(AudioLoaderOgg, RefusesDataThatIsNotVorbis)
{
	Testing::LogCapture capture;
	auto loader = Load(std::string(4096, 'x'), "noise.ogg");
	EXPECT_FALSE(loader->hasLoaded());
	EXPECT_EQ(loader->createReader(), nullptr);
	EXPECT_TRUE(capture.contains(TraceLevel::Error, "ov_open_callbacks() failed with error "));
}

TEST(AudioLoaderOgg, LoaderWithoutReaderReleasesItsDecoder)
{
	// Checked by the sanitizers: the decoder and the stream are freed once, by the loader.
	const std::string file = EncodeOgg(SineFloat(300.0, 8000, 800, 1), 1, 8000);
	auto loader = Load(file, "unused.ogg");
	EXPECT_TRUE(loader->hasLoaded());
}

// Two seconds of 16-bit mono at 22050 Hz would be 88200 bytes. With the last quarter of the file
// gone, the result must lie between 22050 bytes and that full length, and further reads must keep
// returning 0.
TEST(AudioReaderOgg, TruncatedFileEndsEarly)
{
	const std::string file = NoisyOgg(2);
	const std::string truncated = file.substr(0, file.size() * 3 / 4);
	auto loader = Load(truncated, "cut.ogg");
	ASSERT_TRUE(loader->hasLoaded());
	auto reader = loader->createReader();
	const std::string pcm = ReadAll(*reader);
	EXPECT_GT(pcm.size(), 22050u);
	EXPECT_LT(pcm.size(), 44100u * 2);
	char buffer[16];
	EXPECT_EQ(reader->read(buffer, sizeof(buffer)), 0);
}

TEST(AudioReaderOgg, DecodingErrorShutsTheDecoderDown)
{
	std::string file = NoisyOgg(2);
	// Damage a page in the middle: its checksum fails, and the decoder reports a hole.
	for (std::size_t i = file.size() / 2; i < file.size() / 2 + 64; i++) {
		// XOR with a value other than zero changes each of the 64 bytes, so the damage is certain
		// whatever the encoder wrote there.
		file[i] = char(file[i] ^ 0x5A);
	}
	auto loader = Load(file, "damaged.ogg");
	ASSERT_TRUE(loader->hasLoaded());
	auto reader = loader->createReader();

	// Starts after loading, so the expected error must come from reading, not from opening the
	// file.
	Testing::LogCapture capture;
	const std::string pcm = ReadAll(*reader);
	EXPECT_GT(pcm.size(), 0u);
	EXPECT_LT(pcm.size(), 44100u * 2);
	EXPECT_TRUE(capture.contains(TraceLevel::Error, "Error decoding at bitstream 0"));
	char buffer[16];
	EXPECT_EQ(reader->read(buffer, sizeof(buffer)), 0);
	// The shutdown is final: rewinding does not bring the decoder back, even though the part
	// before the damage was readable.
	reader->rewind();
	EXPECT_EQ(reader->read(buffer, sizeof(buffer)), 0);
}

class ModuleTest : public ::testing::Test
{
protected:
	// Lives as long as each test, so loaders and readers find a device throughout. Its 48000 Hz is
	// the figure behind all byte and time calculations in the tests below.
	RegisteredDevice<FakeAudioDevice> device{Vorn::IAudioDevice::MaxSources, 48000};
	const std::string file = MakeMod();
};

TEST_F(ModuleTest, LoaderReportsStereo16AtTheDeviceFrequencyWithoutLength)
{
	auto loader = Load(file, "song.mod");
	ASSERT_TRUE(loader->hasLoaded());
	EXPECT_EQ(loader->bytesPerSample(), 2);
	EXPECT_EQ(loader->numChannels(), 2);
	EXPECT_EQ(loader->frequency(), 48000);
	// The length of a module is not known up front. It is reported as -1 samples and a duration of
	// 0, so callers must not take these as an empty sound.
	EXPECT_EQ(loader->numSamples(), -1);
	EXPECT_EQ(loader->duration(), 0.0f);
}

TEST_F(ModuleTest, PlaysOncePerPassAndForeverWhenLooping)
{
	auto loader = Load(file, "song.mod");
	auto reader = loader->createReader();
	ASSERT_NE(reader, nullptr);

	char tiny[3];
	// A frame is 4 bytes, two channels of 16 bits, so a request for 3 bytes has no room for one
	// and gives 0.
	EXPECT_EQ(reader->read(tiny, 3), 0);

	const std::string once = ReadAll(*reader, 19200);
	// One second takes 4 * 48000 = 192000 bytes, and each block of 19200 bytes is a tenth of a
	// second.
	const double seconds = double(once.size()) / (4.0 * 48000);
	EXPECT_NEAR(seconds, 7.68, 0.15);
	std::vector<std::int16_t> samples(once.size() / 2);
	std::memcpy(samples.data(), once.data(), once.size());
	const std::vector<float> pcm = ToFloat(samples);
	EXPECT_GT(Rms(pcm.data(), pcm.size() / 2), 0.05); // the square wave sounds from the first row

	reader->rewind();
	reader->setLooping(true);
	// 20 seconds are 3840000 bytes, exactly 200 blocks, so `ReadAll` can stop right on the limit.
	// At about 7.68 seconds a pass, the reader has to wrap around twice to get there.
	const std::size_t twentySeconds = 20u * 48000 * 4;
	EXPECT_EQ(ReadAll(*reader, 19200, twentySeconds).size(), twentySeconds);

	reader->setLooping(false);
	// The looped read stopped in the middle of a pass. Without the rewind only the rest of that
	// pass would be measured.
	reader->rewind();
	EXPECT_NEAR(double(ReadAll(*reader, 19200).size()) / (4.0 * 48000), 7.68, 0.15);
}

// Unlike the other formats, a bad module is not refused by the loader: it reports loaded and hands
// out a reader. The failure shows only in reads that return 0. Looping must not change that, or a
// caller would wait forever for sound from a module that has none.
TEST_F(ModuleTest, UnparsableModuleReadsNothing)
{
	const std::string garbage(2000, '\x7F');
	auto loader = Load(garbage, "broken.xm");
	EXPECT_TRUE(loader->hasLoaded());
	auto reader = loader->createReader();
	ASSERT_NE(reader, nullptr);
	char buffer[256];
	EXPECT_EQ(reader->read(buffer, sizeof(buffer)), 0);
	reader->rewind();
	reader->setLooping(true);
	EXPECT_EQ(reader->read(buffer, sizeof(buffer)), 0);
}
