// What the listener hears: players render through an OpenAL loopback device, and the mixed output
// is measured.

#include "AudioTestSupport.h"

#include <Support/TestSupport.h>

#include <Vorn/Audio/AudioBuffer.h>
#include <Vorn/Audio/AudioBufferPlayer.h>
#include <Vorn/Audio/AudioStreamPlayer.h>

#include <gtest/gtest.h>

using namespace AudioTesting;
using Vorn::AudioBuffer;
using Vorn::AudioBufferPlayer;
using Vorn::AudioStreamDecodeRequest;
using Vorn::AudioStreamPlayer;
using PlayerState = Vorn::IAudioPlayer::PlayerState;

namespace
{
	constexpr int Rate = 48000;

	std::unique_ptr<AudioBuffer> ToneBuffer(double frequency, int frames, double amplitude = 0.5)
	{
		return MakeToneBuffer(frequency, frames, Rate, amplitude);
	}

	// Passes the full float count with a stride of 2, so only the even indexes, the left channel
	// of the interleaved mix, are measured.
	double LeftRms(const std::vector<float>& stereo)
	{
		return Rms(stereo.data(), stereo.size(), 2);
	}

	double LeftFrequency(const std::vector<float>& stereo)
	{
		return ZeroCrossingFrequency(stereo.data(), stereo.size(), 2, Rate);
	}

	/** Plays a stream to its end the way the run loop does: mix a little, update, repeat. Returns the mix. */
	std::vector<float> RunStream(LoopbackAudio& audio, AudioStreamPlayer& player, int maxFrames, int& maxQueued)
	{
		std::vector<float> mix;
		maxQueued = 0;
		// Stops as soon as the stream leaves Playing. The limit is rounded up to whole chunks:
		// with 48000 frames, 47 chunks or 48128 frames are rendered.
		for (int rendered = 0; rendered < maxFrames && player.state() == PlayerState::Playing; rendered += 1024) {
			const std::vector<float> chunk = audio.Render(1024);
			mix.insert(mix.end(), chunk.begin(), chunk.end());
			// Rendering here is not tied to real time, so the decoder could fall behind. Waiting
			// for its answer before the update keeps gaps in the mix from depending on thread
			// timing.
			EXPECT_TRUE(WaitFor([&] { return player.stream().decodeRequest()->state.load() != AudioStreamDecodeRequest::Queued; }));
			audio.device().updatePlayers();
			// An update that ends the stream also gives the source back, and then there is no
			// source left to query.
			if (player.sourceId() != Vorn::IAudioDevice::UnavailableSource) {
				ALint queued = 0;
				alGetSourcei(player.sourceId(), AL_BUFFERS_QUEUED, &queued);
				maxQueued = std::max(maxQueued, int(queued));
			}
		}
		return mix;
	}

	/** The longest run of silent frames between two sounding ones. */
	int LongestGap(const std::vector<float>& stereo)
	{
		int longest = 0, run = 0;
		bool started = false;
		for (std::size_t i = 0; i < stereo.size(); i += 2) {
			if (std::fabs(stereo[i]) > 1e-4f) {
				// A run counts only once a later sounding frame closes it, so silence before the
				// first and after the last sound is left out. Frames 0, 0, 0.3, 0, 0, 0.2, 0 give
				// 2.
				if (started) {
					longest = std::max(longest, run);
				}
				started = true;
				run = 0;
			} else {
				run++;
			}
		}
		return longest;
	}

	/** The frames from the first to the last one that is not silent. */
	int SoundingFrames(const std::vector<float>& stereo)
	{
		int first = -1, last = -1;
		for (std::size_t i = 0; i < stereo.size(); i += 2) {
			if (std::fabs(stereo[i]) > 1e-4f) {
				if (first < 0) {
					first = int(i / 2);
				}
				last = int(i / 2);
			}
		}
		// Both ends are included: first 10 and last 14 give 5 frames. A mix that is silent
		// throughout gives 0.
		return first < 0 ? 0 : last - first + 1;
	}
}

TEST(AudioOutput, BufferPlayerToneIsHeard)
{
	LoopbackAudio audio(Rate);
	ASSERT_TRUE(audio.device().isValid());
	auto buffer = ToneBuffer(1000.0, Rate / 2);
	AudioBufferPlayer player(buffer.get());

	const std::vector<float> before = audio.Render(4800);
	EXPECT_EQ(LeftRms(before), 0.0);

	player.play();
	const std::vector<float> sound = audio.Render(12000);
	EXPECT_NEAR(LeftFrequency(sound), 1000.0, 5.0);
	const double rms = LeftRms(sound);
	// A sine of amplitude 0.5 has an RMS of about 0.35. The wide range leaves room for the level
	// at which the mixer places a mono source.
	EXPECT_GT(rms, 0.15);
	EXPECT_LT(rms, 0.45);

	// The master gain scales what is heard.
	audio.device().setGain(0.5f);
	audio.Render(1024); // the mixer ramps gain changes
	EXPECT_NEAR(LeftRms(audio.Render(4800)) / rms, 0.5, 0.05);

	// 17824 of the tone's 24000 frames have been rendered by now, so another 24000 run well past
	// its end. The player is then updated before its state is checked.
	audio.Render(Rate / 2);
	audio.device().updatePlayers();
	EXPECT_EQ(player.state(), PlayerState::Stopped);
	EXPECT_EQ(audio.device().numPlayers(), 0u);
	EXPECT_EQ(LeftRms(audio.Render(4800)), 0.0);
}

TEST(AudioOutput, PausedPlayerIsSilentUntilResumed)
{
	LoopbackAudio audio(Rate);
	auto buffer = ToneBuffer(500.0, Rate);
	AudioBufferPlayer player(buffer.get());
	player.setLooping(true);
	player.play();
	EXPECT_GT(LeftRms(audio.Render(4800)), 0.1);
	player.pause();
	audio.Render(256); // the mixer fades the source out
	EXPECT_EQ(LeftRms(audio.Render(4800)), 0.0);
	player.play();
	EXPECT_NEAR(LeftFrequency(audio.Render(9600)), 500.0, 5.0);
}

TEST(AudioOutput, LowPassDampensHighFrequencies)
{
	LoopbackAudio audio(Rate);
	auto buffer = ToneBuffer(12000.0, Rate);
	AudioBufferPlayer player(buffer.get());
	player.setLooping(true);
	player.play();
	audio.Render(1024);
	// The unfiltered level is the reference for both later ratios, so the test does not depend on
	// the absolute output level.
	const double open = LeftRms(audio.Render(9600));
	player.setLowPass(0.05f);
	audio.Render(1024);
	const double filtered = LeftRms(audio.Render(9600));
	EXPECT_LT(filtered, open * 0.5);
	player.setLowPass(1.0f);
	audio.Render(1024);
	EXPECT_NEAR(LeftRms(audio.Render(9600)) / open, 1.0, 0.05);
}

// One streamed file. The extension of `file` selects the encoder, and `frames` counts per channel,
// so the duration is frames / rate: 44100 / 22050 is 2 seconds.
struct StreamCase
{
	const char* name;
	const char* file;
	double frequency;
	int channels;
	int rate;
	int frames;
};

class StreamOutputTest : public ::testing::TestWithParam<StreamCase>
{
};

TEST_P(StreamOutputTest, StreamedToneIsHeardToTheEnd)
{
	const StreamCase& c = GetParam();
	LoopbackAudio audio(Rate);
	Testing::TempDir dir;
	const std::string path = dir.file(c.file);
	std::string bytes;
	if (std::string(c.file).ends_with(".ogg")) {
		bytes = EncodeOgg(SineFloat(c.frequency, c.rate, c.frames, c.channels), c.channels, c.rate);
	} else {
		WavSpec spec;
		spec.channels = std::uint16_t(c.channels);
		spec.rate = std::uint32_t(c.rate);
		bytes = MakeWav(spec, Bytes(Sine16(c.frequency, c.rate, c.frames, c.channels)));
	}
	ASSERT_TRUE(Testing::WriteFile(path, bytes));

	AudioStreamPlayer player(path.c_str());
	player.play();
	ASSERT_EQ(player.state(), PlayerState::Playing);
	int maxQueued = 0;
	// Ten seconds is far more than the longest case of 2 seconds. It only bounds the loop if a
	// stream fails to end.
	const std::vector<float> mix = RunStream(audio, player, Rate * 10, maxQueued);
	EXPECT_EQ(player.state(), PlayerState::Stopped);
	EXPECT_LE(maxQueued, 3);
	// At least two queued buffers show that the stream works ahead of the mixer instead of
	// refilling only after a block has run out.
	EXPECT_GE(maxQueued, 2);

	// Heard from start to end without gaps: the sounding span is the file's duration.
	const double seconds = double(c.frames) / c.rate;
	EXPECT_NEAR(SoundingFrames(mix) / double(Rate), seconds, 0.01);
	// A sine passes through zero, so a few frames in a row may fall under the silence threshold
	// without being a gap.
	EXPECT_LT(LongestGap(mix), 4);
	// Cuts about 0.1 seconds from each end. The offsets count floats, two per frame: for a 2
	// second file they are 9600 and 182400, or frames 4800 and 91200. Both are even, so the left
	// channel stays first.
	const std::vector<float> middle(mix.begin() + Rate / 10 * 2, mix.begin() + Rate * 2 * int(seconds * 10 - 1) / 10);
	EXPECT_NEAR(LeftFrequency(middle), c.frequency, 5.0);
	EXPECT_GT(LeftRms(middle), 0.15);
}

// The cases cover both file formats, mono and stereo, and source rates below and equal to the
// output rate, so resampling is included.
INSTANTIATE_TEST_SUITE_P(Files, StreamOutputTest,
	::testing::Values(StreamCase{"WavMono", "tone.wav", 440.0, 1, 22050, 22050 * 2},
		StreamCase{"WavStereo", "tone.wav", 880.0, 2, 44100, 44100},
		StreamCase{"OggStereo", "tone.ogg", 660.0, 2, 44100, 44100 * 3 / 2},
		StreamCase{"OggMono", "tone.ogg", 330.0, 1, 48000, 48000}),
	[](const auto& info) { return std::string(info.param.name); });

TEST(AudioOutput, TrackerModuleIsHeard)
{
	LoopbackAudio audio(Rate);
	Testing::TempDir dir;
	const std::string path = dir.file("song.mod");
	ASSERT_TRUE(Testing::WriteFile(path, MakeMod()));
	AudioStreamPlayer player(path.c_str());
	EXPECT_EQ(player.frequency(), Rate);
	// A module has no known length, which the length queries report as -1 rather than 0.
	EXPECT_EQ(player.numSamples(), -1);
	EXPECT_EQ(player.duration(), -1.0f);
	EXPECT_EQ(player.bufferSize(), -1);
	player.play();
	int maxQueued = 0;
	const std::vector<float> mix = RunStream(audio, player, Rate, maxQueued);
	// One second does not exhaust the module, so RunStream returned because of its frame limit.
	EXPECT_EQ(player.state(), PlayerState::Playing);
	EXPECT_GT(LeftRms(mix), 0.05);
	EXPECT_LE(maxQueued, 3);
}
