/*
 * Checks the players and buffers against a fake device that records what it is told, so no sound
 * hardware is involved. Buffer players attach one fully loaded buffer to a source, while stream
 * players queue blocks that a decoding thread prepares. Tests stand in for the mixer by changing
 * the fake's sources or consuming queued blocks, then call updatePlayers(), where the players
 * notice the change. Stream tests wait for the decoder before each such update when the result
 * depends on a decoded block.
 */
#include "AudioTestSupport.h"

#include <Support/TestSupport.h>

#include <Vorn/Audio/AudioBuffer.h>
#include <Vorn/Audio/AudioBufferPlayer.h>
#include <Vorn/Audio/AudioStreamPlayer.h>
#include <Vorn/Audio/IAudioLoader.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace AudioTesting;
using Haxel::TraceLevel;
using Vorn::AudioBuffer;
using Vorn::AudioBufferPlayer;
using Vorn::AudioStreamDecodeRequest;
using Vorn::AudioStreamPlayer;
using Vorn::IAudioDevice;
using Vorn::IAudioPlayer;
using Vorn::Vector3f;
using PlayerState = IAudioPlayer::PlayerState;

namespace
{
	// The sample bytes all have the same value, so only their amount and format matter. The
	// defaults give 2400 mono samples of 2 bytes at 22050 Hz.
	std::unique_ptr<AudioBuffer> WavBuffer(std::uint16_t channels = 1, std::uint16_t bits = 16, std::size_t bytes = 4800)
	{
		WavSpec spec;
		spec.channels = channels;
		spec.bits = bits;
		spec.rate = 22050;
		return std::make_unique<AudioBuffer>(OwnedMemoryFile(MakeWav(spec, std::string(bytes, '\x11'))), "sound.wav");
	}

	// Gives bytes that depend on their position, so skipped, repeated or swapped blocks show up in
	// a comparison. Without the i / 251 term the pattern would repeat every 256 bytes: index 256
	// gives 1, while index 0 gives 0.
	std::string Pattern(std::size_t size)
	{
		std::string data(size, '\0');
		for (std::size_t i = 0; i < size; i++) {
			data[i] = char((i * 13 + i / 251) & 0xFF);
		}
		return data;
	}

	// Each test gets a fresh registered device. As a fixture member it outlives the players and
	// buffers that are local to a test body, so their destructors still find it.
	class PlayerTest : public ::testing::Test
	{
	protected:
		RegisteredDevice<FakeAudioDevice> device{IAudioDevice::MaxSources, 48000};
	};
}

TEST_F(PlayerTest, BufferLoadsIntoOneDeviceBufferInItsFormat)
{
	struct Case
	{
		std::uint16_t channels, bits;
		IAudioDevice::BufferFormat format;
	};
	const Case cases[] = {
		{1, 8, IAudioDevice::BufferFormat::Mono8},
		{2, 8, IAudioDevice::BufferFormat::Stereo8},
		{1, 16, IAudioDevice::BufferFormat::Mono16},
		{2, 16, IAudioDevice::BufferFormat::Stereo16},
	};
	for (const Case& c : cases) {
		auto buffer = WavBuffer(c.channels, c.bits, 4800);
		ASSERT_NE(buffer->bufferId(), 0u);
		const FakeAudioDevice::Buffer& uploaded = device->buffers.at(buffer->bufferId());
		EXPECT_EQ(uploaded.format, c.format);
		EXPECT_EQ(uploaded.frequency, 22050);
		EXPECT_EQ(uploaded.data, std::string(4800, '\x11'));
		// Bytes per frame across the channels. Stereo with 16 bits has 4, so 4800 bytes are 1200
		// samples: numSamples() counts frames, not single channel values.
		const int frame = c.channels * c.bits / 8;
		EXPECT_EQ(buffer->numSamples(), 4800 / frame);
		EXPECT_FLOAT_EQ(buffer->duration(), float(4800 / frame) / 22050.0f);
		EXPECT_EQ(buffer->bufferSize(), 4800);
		EXPECT_EQ(buffer->GetObjectType(), Vorn::ObjectType::AudioBuffer);
	}
}

TEST_F(PlayerTest, FilesThatCannotBeLoadedLeaveABufferWithoutSamples)
{
	// The first case holds WAV data under a .flac name, so it is the name that makes the load
	// fail. The other two have a known extension but content that cannot be loaded whole.
	const std::pair<const char*, std::string> cases[] = {
		{"effect.flac", MakeWav(WavSpec{}, std::string(100, 'a'))},
		{"broken.wav", std::string("RIFF....WAVEjunk")},
		{"song.mod", MakeMod()}, // no known length: cannot be decoded whole
	};
	for (const auto& [name, bytes] : cases) {
		Testing::LogCapture capture;
		AudioBuffer buffer(OwnedMemoryFile(bytes), name);
		EXPECT_TRUE(capture.contains(TraceLevel::Error, std::string("Audio file \"") + name + "\" cannot be loaded")) << name;
		EXPECT_EQ(buffer.numSamples(), 0) << name;
		// The device buffer exists even after a failed load, but nothing was uploaded to it.
		EXPECT_EQ(device->buffers.at(buffer.bufferId()).uploads, 0) << name;
	}
}

TEST_F(PlayerTest, SamplesThatDoNotFillTheLastFrameAreReported)
{
	auto buffer = WavBuffer(2, 16, 400);
	Testing::LogCapture capture;
	const unsigned char samples[10] = {};
	// A stereo 16-bit frame takes 4 bytes, so 10 bytes hold 2 whole frames and 2 spare bytes. The
	// load still succeeds, with a warning, and replaces the earlier 100 samples.
	EXPECT_TRUE(buffer->loadFromSamples(samples, 10));
	EXPECT_TRUE(capture.contains(TraceLevel::Warning, "Buffer size is incompatible with format"));
	EXPECT_EQ(buffer->numSamples(), 2);
}

// Uses no fixture, so no device is registered. The buffer then keeps the id 0, and a player given
// such a buffer stays stopped.
TEST(AudioBuffer, WithoutAudioDeviceItIsEmptyAndSaysWhy)
{
	Testing::LogCapture capture;
	auto buffer = WavBuffer();
	EXPECT_EQ(buffer->bufferId(), 0u);
	EXPECT_TRUE(capture.contains(TraceLevel::Warning, "Cannot create audio buffer"));
	EXPECT_TRUE(capture.contains(TraceLevel::Assert, "Cannot upload samples to audio buffer"));
	AudioBufferPlayer player(buffer.get());
	player.play();
	EXPECT_EQ(player.state(), PlayerState::Stopped);
}

TEST_F(PlayerTest, ObjectHeaderAndTypeQuery)
{
	auto buffer = WavBuffer();
	AudioBufferPlayer bufferPlayer(buffer.get());
	AudioStreamPlayer streamPlayer("/nonexistent/music.ogg");
	// Ids are handed out in order of construction, so no other object may be created between these
	// three. The stream player gets its id although its file does not exist.
	EXPECT_EQ(bufferPlayer.GetObjectId(), buffer->GetObjectId() + 1);
	EXPECT_EQ(streamPlayer.GetObjectId(), bufferPlayer.GetObjectId() + 1);
	// The numeric type values are pinned, so reordering the enumeration makes this test fail.
	EXPECT_EQ(std::uint32_t(bufferPlayer.GetObjectType()), 10u);
	EXPECT_EQ(std::uint32_t(streamPlayer.GetObjectType()), 11u);
	EXPECT_EQ(std::uint32_t(buffer->GetObjectType()), 9u);

	IAudioPlayer& a = bufferPlayer;
	IAudioPlayer& b = streamPlayer;
	// A cast succeeds for the object's own type and for its base, and returns the same object.
	// Asking for the sibling type gives null.
	EXPECT_EQ(a.CastTo(AudioBufferPlayer::TypeId), &bufferPlayer);
	EXPECT_EQ(a.CastTo(IAudioPlayer::TypeId), &a);
	EXPECT_EQ(a.CastTo(AudioStreamPlayer::TypeId), nullptr);
	EXPECT_EQ(b.CastTo(AudioStreamPlayer::TypeId), &streamPlayer);
	EXPECT_EQ(b.CastTo(AudioBufferPlayer::TypeId), nullptr);
}

TEST_F(PlayerTest, PlayConfiguresTheSourceAndStopGivesItBack)
{
	auto buffer = WavBuffer();
	AudioBufferPlayer player(buffer.get());
	EXPECT_EQ(player.state(), PlayerState::Stopped);
	// Loading the buffer already made device calls, so the count is taken after it.
	const int callsAfterLoading = device->calls;
	player.setLooping(true);
	player.setGain(0.5f);
	player.setPitch(1.5f);
	player.setLowPass(0.4f);
	player.setSourceRelative(true);
	player.setPosition(Vector3f(100.0f, 50.0f, 0.0f));
	EXPECT_EQ(device->calls, callsAfterLoading); // nothing reaches the device without a source

	player.play();
	ASSERT_EQ(player.state(), PlayerState::Playing);
	const std::uint32_t s = player.sourceId();
	const FakeAudioDevice::Source& source = device->sources[s];
	EXPECT_EQ(source.buffer, buffer->bufferId());
	EXPECT_TRUE(source.looping);
	EXPECT_EQ(source.gain, 0.5f);
	EXPECT_EQ(source.pitch, 1.5f);
	EXPECT_EQ(source.lowPass, 0.4f);
	EXPECT_TRUE(source.relative);
	// The expected value comes from the same function the player uses. This checks that position
	// and flags are passed on; the geometry has its own tests below.
	EXPECT_EQ(source.position, IAudioPlayer::computePositionBase(*device, Vector3f(100.0f, 50.0f, 0.0f), true, false));
	EXPECT_TRUE(source.playing);
	EXPECT_EQ(player.bufferId(), buffer->bufferId());
	EXPECT_EQ(player.numSamples(), buffer->numSamples());

	player.play(); // already playing: nothing
	EXPECT_EQ(source.plays, 1);
	player.pause();
	EXPECT_EQ(player.state(), PlayerState::Paused);
	EXPECT_TRUE(source.paused);
	EXPECT_EQ(player.bufferId(), buffer->bufferId());
	player.play();
	EXPECT_EQ(player.state(), PlayerState::Playing);
	// Resuming from pause starts the source again, while the play() on a playing source above was
	// not counted.
	EXPECT_EQ(source.plays, 2);

	player.stop();
	EXPECT_EQ(player.state(), PlayerState::Stopped);
	EXPECT_EQ(player.sourceId(), IAudioDevice::UnavailableSource);
	// The source goes back without a buffer and with the neutral low-pass value 1.0, so its next
	// user does not inherit settings from this player.
	EXPECT_EQ(source.buffer, 0u);
	EXPECT_EQ(source.lowPass, 1.0f);
	EXPECT_FALSE(source.playing);
	EXPECT_EQ(player.bufferId(), 0u);
	EXPECT_EQ(device->numPlayers(), 0u);
}

TEST_F(PlayerTest, GainZeroTakesNoSource)
{
	auto buffer = WavBuffer();
	AudioBufferPlayer player(buffer.get());
	player.setGain(0.0f);
	player.play();
	// A buffer player that would be inaudible does not start at all, and raising the gain later
	// needs a new play(). A stream behaves differently and holds its source.
	EXPECT_EQ(player.state(), PlayerState::Stopped);
	EXPECT_EQ(player.sourceId(), IAudioDevice::UnavailableSource);
	EXPECT_EQ(device->numPlayers(), 0u);
	player.setGain(-1.0f);
	player.play();
	EXPECT_EQ(device->numPlayers(), 0u);
	player.setGain(0.1f);
	player.play();
	EXPECT_EQ(player.state(), PlayerState::Playing);
}

TEST_F(PlayerTest, FinishedSoundIsNoticedByTheUpdate)
{
	auto buffer = WavBuffer();
	AudioBufferPlayer player(buffer.get());
	player.play();
	const std::uint32_t s = player.sourceId();
	device->updatePlayers();
	EXPECT_EQ(player.state(), PlayerState::Playing);
	// Stands in for the mixer reaching the end of the sound. The player learns of it only in the
	// next updatePlayers().
	device->sources[s].playing = false;
	device->updatePlayers();
	EXPECT_EQ(player.state(), PlayerState::Stopped);
	EXPECT_EQ(device->sources[s].buffer, 0u);
	EXPECT_EQ(device->numPlayers(), 0u);
	player.play(); // reused
	EXPECT_EQ(player.state(), PlayerState::Playing);
}

TEST_F(PlayerTest, DestroyingABufferStopsAndDetachesEveryPlayerOfIt)
{
	auto buffer = WavBuffer();
	auto other = WavBuffer();
	// Covers a playing, a paused and a stopped player of the same buffer, plus one of another
	// buffer that must not be affected.
	AudioBufferPlayer playing(buffer.get()), paused(buffer.get()), stopped(buffer.get()), unrelated(other.get());
	playing.play();
	paused.play();
	paused.pause();
	unrelated.play();
	// A paused player keeps its source and still counts; the one that was never started does not.
	ASSERT_EQ(device->numPlayers(), 3u);
	const std::uint32_t bufferId = buffer->bufferId();

	// Destroying the buffer has to reach its players while they are alive, including the stopped
	// one, which the device does not count.
	buffer = nullptr;
	for (AudioBufferPlayer* p : {&playing, &paused, &stopped}) {
		EXPECT_EQ(p->state(), PlayerState::Stopped);
		EXPECT_EQ(p->audioBuffer(), nullptr);
		EXPECT_EQ(p->sourceId(), IAudioDevice::UnavailableSource);
		p->play(); // nothing to play any more
		EXPECT_EQ(p->state(), PlayerState::Stopped);
		EXPECT_EQ(p->numSamples(), 0);
	}
	EXPECT_EQ(device->numPlayers(), 1u);
	EXPECT_EQ(unrelated.state(), PlayerState::Playing);
	EXPECT_EQ(device->deletedBuffers, std::vector<std::uint32_t>{bufferId});
}

TEST_F(PlayerTest, PlayersDestroyedBeforeTheirBufferUnregister)
{
	auto buffer = WavBuffer();
	{
		AudioBufferPlayer a(buffer.get());
		a.play();
	}
	EXPECT_EQ(device->numPlayers(), 0u);
	buffer = nullptr; // must not touch the destroyed player
}

TEST_F(PlayerTest, LowPassReachesTheDeviceOnlyWhenItChanges)
{
	auto buffer = WavBuffer();
	AudioBufferPlayer player(buffer.get());
	player.play();
	const std::uint32_t s = player.sourceId();
	const int before = device->calls;
	// 1.0 is already in effect on a new player, so setting it causes no device call.
	player.setLowPass(1.0f);
	EXPECT_EQ(device->calls, before);
	player.setLowPass(0.5f);
	EXPECT_EQ(device->calls, before + 1);
	EXPECT_EQ(device->sources[s].lowPass, 0.5f);
	player.setLowPass(0.5f);
	EXPECT_EQ(device->calls, before + 1);
	const float nan = std::numeric_limits<float>::quiet_NaN();
	player.setLowPass(nan);
	player.setLowPass(nan); // a NaN never equals itself, so it always counts as a change
	// One call for 0.5 and one for each of the two NaN values.
	EXPECT_EQ(device->calls, before + 3);
}

TEST_F(PlayerTest, DeviceStopsAndPausesPlayersByType)
{
	Testing::TempDir dir;
	const std::string path = dir.file("m.wav");
	ASSERT_TRUE(Testing::WriteFile(path, MakeWav(WavSpec{}, Pattern(100000))));
	auto buffer = WavBuffer();
	AudioBufferPlayer effect(buffer.get());
	AudioStreamPlayer music(path.c_str());
	effect.play();
	music.play();
	ASSERT_EQ(device->numPlayers(), 2u);

	device->pausePlayers(IAudioDevice::PlayerType::Stream);
	EXPECT_EQ(music.state(), PlayerState::Paused);
	EXPECT_EQ(effect.state(), PlayerState::Playing);
	device->resumePlayers();
	EXPECT_EQ(music.state(), PlayerState::Playing);
	// Without a type, the call applies to buffer and stream players alike.
	device->haltPlayers();
	EXPECT_EQ(effect.state(), PlayerState::Paused);
	EXPECT_EQ(music.state(), PlayerState::Paused);
	// The music must be playing again here, or the check that stopping the buffer players leaves
	// it running would prove nothing.
	device->resumePlayers();
	device->stopPlayers(IAudioDevice::PlayerType::Buffer);
	EXPECT_EQ(effect.state(), PlayerState::Stopped);
	EXPECT_EQ(music.state(), PlayerState::Playing);
	EXPECT_EQ(device->numPlayers(), 1u);
	device->stopPlayers();
	EXPECT_EQ(music.state(), PlayerState::Stopped);
	EXPECT_EQ(device->numPlayers(), 0u);
}

// One input to computePositionBase() with the position it should give. `relative` and `angle` are
// passed on as its two flags.
struct PositionCase
{
	const char* name;
	Vector3f position;
	Vector3f listener;
	bool relative;
	bool angle;
	Vector3f expected;
};

class PositionTest : public ::testing::TestWithParam<PositionCase>
{
};

TEST_P(PositionTest, PlacesTheSourceInFrontOfTheListener)
{
	const PositionCase& c = GetParam();
	FakeAudioDevice device;
	device.updateListener(c.listener, Vector3f());
	const Vector3f p = IAudioPlayer::computePositionBase(device, c.position, c.relative, c.angle);
	EXPECT_NEAR(p.X, c.expected.X, 1e-5);
	EXPECT_NEAR(p.Y, c.expected.Y, 1e-5);
	EXPECT_NEAR(p.Z, c.expected.Z, 1e-5);
	// An OpenAL listener looks along negative Z by default, so a positive Z would put the sound
	// behind it.
	EXPECT_LE(p.Z, 0.0f);
}

// In angle mode X counts steps of 30 degrees: 2 gives (sin 60, 0, -cos 60), whatever Y, Z and the
// listener are. 6 would be 180 degrees, directly behind, and is mirrored to the front. In the far
// cases, distances shrink by 100 and Y changes sign: 5000 becomes 50, and 3000 becomes -30.
INSTANTIATE_TEST_SUITE_P(Cases, PositionTest,
	::testing::Values(
		PositionCase{"AngleStraightAhead", {0, 0, 0}, {}, false, true, {0, 0, -1}},
		PositionCase{"AngleSixtyDegrees", {2, 500, 500}, {300, 0, 0}, false, true, {0.8660254f, 0, -0.5f}},
		PositionCase{"AngleBehindIsFolded", {6, 0, 0}, {}, false, true, {0, 0, -1}},
		PositionCase{"FarRelative", {5000, 0, 0}, {}, true, false, {50, 0, 0}},
		PositionCase{"NearRelativeIsPulledIn", {1000, 0, 0}, {}, true, false, {3.8461538f, 0, -6.5325444f}},
		PositionCase{"OnTheListener", {1000, 0, 0}, {1000, 0, 0}, false, false, {10, 0, -1}},
		PositionCase{"FarFromTheListener", {0, 3000, 0}, {0, 0, 0}, false, false, {0, -30, 0}}),
	[](const auto& info) { return std::string(info.param.name); });

TEST(IAudioPlayer, AngleModeAtNinetyDegreesIsToTheRight)
{
	FakeAudioDevice device;
	const Vector3f p = IAudioPlayer::computePositionBase(device, Vector3f(3.0f, 0.0f, 0.0f), false, true);
	EXPECT_FLOAT_EQ(p.X, 1.0f);
	EXPECT_EQ(p.Y, 0.0f);
	// A right angle in radians has no exact float value, so its cosine is a tiny number rather
	// than 0. Z must keep that remainder on the front side, hence the open range instead of an
	// equality.
	EXPECT_LT(p.Z, 0.0f);
	EXPECT_GT(p.Z, -1e-7f);
}

TEST_F(PlayerTest, AngleModeMakesTheSourceRelative)
{
	auto buffer = WavBuffer();
	AudioBufferPlayer player(buffer.get());
	player.setAngleFlag(true);
	player.setPosition(Vector3f(3.0f, 0.0f, 0.0f));
	player.play();
	const FakeAudioDevice::Source& source = device->sources[player.sourceId()];
	// setSourceRelative() was not called; angle mode alone makes the source relative, since its
	// position is a direction from the listener.
	EXPECT_TRUE(source.relative);
	EXPECT_FLOAT_EQ(source.position.X, 1.0f);
	// On a playing source the new position arrives at once, without an update.
	player.setPosition(Vector3f(0.0f, 0.0f, 0.0f));
	EXPECT_FLOAT_EQ(source.position.Z, -1.0f);
}

class StreamTest : public PlayerTest
{
protected:
	/** Writes a 16-bit mono WAV of `data` and returns its path. */
	std::string WriteWav(const std::string& data, const char* name = "music.wav")
	{
		const std::string path = dir.file(name);
		WavSpec spec;
		spec.rate = 22050;
		// ASSERT_TRUE needs a function that returns void, so a failed write is only recorded here
		// and the path is returned anyway.
		EXPECT_TRUE(Testing::WriteFile(path, MakeWav(spec, data)));
		return path;
	}

	/** Waits until the decoding thread has answered the stream's request. */
	void WaitForDecoder(const AudioStreamPlayer& player)
	{
		// A timeout ends only this helper; the calling test goes on after the recorded failure.
		ASSERT_TRUE(WaitFor([&] { return player.stream().decodeRequest()->state.load() != AudioStreamDecodeRequest::Queued; }));
	}

	// Joins the uploaded blocks in upload order, so one comparison with the source data finds
	// lost, repeated and misordered bytes.
	std::string Uploaded() const
	{
		std::string all;
		for (const std::string& block : device->uploadLog) {
			all += block;
		}
		return all;
	}

	// Destroyed after the players local to a test, so their files remain in place while they
	// stream.
	Testing::TempDir dir;
};

TEST_F(StreamTest, KeepsAtMostThreeBlocksQueuedAndEndsStopped)
{
	constexpr std::int32_t Block = AudioStreamDecodeRequest::BlockSize;
	// Seven full blocks and a rest of 1000 bytes, so the last upload must be a short one.
	const std::string data = Pattern(std::size_t(Block) * 7 + 1000);
	AudioStreamPlayer player(WriteWav(data).c_str());
	EXPECT_EQ(player.numSamples(), std::int32_t(data.size() / 2));
	EXPECT_EQ(player.bufferSize(), std::int64_t(data.size()));
	EXPECT_FLOAT_EQ(player.duration(), float(data.size() / 2) / 22050.0f);

	player.play();
	ASSERT_EQ(player.state(), PlayerState::Playing);
	const std::uint32_t s = player.sourceId();
	// The first block is decoded right away and playing starts with it.
	EXPECT_EQ(device->uploadLog.size(), 1u);
	EXPECT_TRUE(device->sources[s].playing);

	// Nothing is consumed in this loop, so the queue fills up to three blocks and the remaining
	// updates must add nothing.
	for (int i = 0; i < 10; i++) {
		WaitForDecoder(player);
		device->updatePlayers();
	}
	EXPECT_EQ(player.stream().queuedBuffers(), 3);
	EXPECT_EQ(device->sources[s].maxQueued, 3u);
	EXPECT_EQ(device->uploadLog.size(), 3u);

	// The mixer plays one block at a time; the stream refills as buffers come back.
	int updates = 0;
	while (player.state() == PlayerState::Playing && updates++ < 100) {
		// The order matters: consuming frees a buffer, waiting makes sure the next block is
		// decoded, and the update then takes the buffer back and refills it.
		device->Consume(s, 1);
		WaitForDecoder(player);
		device->updatePlayers();
		EXPECT_LE(device->sources[s].queue.size(), 3u);
	}
	EXPECT_EQ(player.state(), PlayerState::Stopped);
	EXPECT_EQ(device->numPlayers(), 0u);
	EXPECT_EQ(device->sources[s].maxQueued, 3u);
	EXPECT_EQ(Uploaded(), data);
	EXPECT_EQ(device->uploadLog.back().size(), 1000u);
}

TEST_F(StreamTest, LoopingContinuesFromTheStartInsideTheSameBlock)
{
	const std::string data = Pattern(10000);
	AudioStreamPlayer player(WriteWav(data).c_str());
	player.setLooping(true);
	EXPECT_TRUE(player.isLooping());
	player.play();
	ASSERT_EQ(device->uploadLog.size(), 1u);
	// The first upload is 16384 bytes: the whole file of 10000 and then its first 6384 again.
	// Wrapping inside the block avoids a short block at the seam.
	EXPECT_EQ(device->uploadLog[0], data + data.substr(0, 6384));

	// It never ends: far more than the file has been played after a while.
	const std::uint32_t s = player.sourceId();
	for (int i = 0; i < 20; i++) {
		device->Consume(s, 1);
		WaitForDecoder(player);
		device->updatePlayers();
	}
	EXPECT_EQ(player.state(), PlayerState::Playing);
	EXPECT_GT(Uploaded().size(), 10 * data.size());
	// 30000 bytes span three passes of the file, so both seams between them are compared byte by
	// byte.
	EXPECT_EQ(Uploaded().substr(0, 30000), (data + data + data).substr(0, 30000));
}

TEST_F(StreamTest, SwitchingLoopingOnWhilePlayingKeepsTheStreamGoing)
{
	const std::string data = Pattern(20000);
	AudioStreamPlayer player(WriteWav(data).c_str());
	player.play();
	const std::uint32_t s = player.sourceId();
	player.setLooping(true);
	// 20000 bytes fill less than two blocks of 16384. Twenty rounds would run far past the end if
	// looping were ignored when switched on after play().
	for (int i = 0; i < 20; i++) {
		device->Consume(s, 1);
		WaitForDecoder(player);
		device->updatePlayers();
	}
	EXPECT_EQ(player.state(), PlayerState::Playing);
	player.setLooping(false);
	// Blocks that are already queued or decoded still play out, so the stop comes some rounds
	// later. The limit keeps the test from hanging if it does not come.
	for (int i = 0; i < 20 && player.state() == PlayerState::Playing; i++) {
		device->Consume(s, 1);
		WaitForDecoder(player);
		device->updatePlayers();
	}
	EXPECT_EQ(player.state(), PlayerState::Stopped);
}

TEST_F(StreamTest, StopTakesEveryBufferBackAndRewinds)
{
	// Five blocks leave undecoded data behind the three queued ones, so stop() interrupts the
	// stream in the middle of the file.
	const std::string data = Pattern(std::size_t(AudioStreamDecodeRequest::BlockSize) * 5);
	AudioStreamPlayer player(WriteWav(data).c_str());
	player.play();
	for (int i = 0; i < 5; i++) {
		WaitForDecoder(player);
		device->updatePlayers();
	}
	const std::uint32_t s = player.sourceId();
	ASSERT_EQ(player.stream().queuedBuffers(), 3);
	player.stop();
	EXPECT_EQ(player.state(), PlayerState::Stopped);
	EXPECT_EQ(player.stream().queuedBuffers(), 0);
	EXPECT_EQ(player.bufferId(), 0u);
	EXPECT_TRUE(device->sources[s].queue.empty());
	EXPECT_EQ(device->numPlayers(), 0u);

	// With the log emptied, entry 0 is the first upload after the restart. It must be the start of
	// the file, not the block that was due next.
	device->uploadLog.clear();
	player.play();
	ASSERT_FALSE(device->uploadLog.empty());
	EXPECT_EQ(device->uploadLog[0], data.substr(0, std::size_t(AudioStreamDecodeRequest::BlockSize)));
}

TEST_F(StreamTest, GainZeroHoldsTheSourceWithoutDataUntilTheGainRises)
{
	AudioStreamPlayer player(WriteWav(Pattern(50000)).c_str());
	player.setGain(0.0f);
	player.play();
	// Unlike a buffer player, a silent stream counts as playing and holds a source, but uploads
	// nothing. The first update after the gain rises starts the data without another play().
	EXPECT_EQ(player.state(), PlayerState::Playing);
	EXPECT_EQ(device->numPlayers(), 1u);
	device->updatePlayers();
	EXPECT_TRUE(device->uploadLog.empty());
	player.setGain(0.7f);
	device->updatePlayers();
	EXPECT_FALSE(device->uploadLog.empty());
	EXPECT_EQ(device->sources[player.sourceId()].gain, 0.7f);
}

TEST_F(StreamTest, FileThatCannotBeLoadedNeverPlays)
{
	for (const char* name : {"missing.ogg", "nothing.wav"}) {
		// The file is opened in the player's constructor, so the capture has to exist before the
		// player does.
		Testing::LogCapture capture;
		const std::string path = dir.file(name);
		if (std::string(name) == "nothing.wav") {
			ASSERT_TRUE(Testing::WriteFile(path, "RIFF"));
		}
		AudioStreamPlayer player(path.c_str());
		EXPECT_TRUE(capture.contains(TraceLevel::Error, "Audio file \"" + path + "\" cannot be loaded"));
		player.play();
		EXPECT_EQ(player.state(), PlayerState::Stopped);
		EXPECT_EQ(device->numPlayers(), 0u);
	}
}

TEST_F(StreamTest, EmptyFileStopsAtOnce)
{
	AudioStreamPlayer player(WriteWav("").c_str());
	// A value other than 1.0 is needed to see below that the filter is reset when the source goes
	// back.
	player.setLowPass(0.5f);
	player.play();
	EXPECT_EQ(player.state(), PlayerState::Stopped);
	EXPECT_EQ(device->numPlayers(), 0u);
	// The source it had taken goes back as it came: nothing attached, no filter.
	ASSERT_EQ(device->sources.size(), 1u);
	EXPECT_EQ(device->sources.begin()->second.buffer, 0u);
	EXPECT_EQ(device->sources.begin()->second.lowPass, 1.0f);
}

TEST_F(StreamTest, FailedUploadEndsTheFillEarly)
{
	AudioStreamPlayer player(WriteWav(Pattern(100000)).c_str());
	// Set after construction, so the file loads normally and only the upload made by play() fails.
	device->failUploads = true;
	player.play();
	// Nothing could be queued; the stream keeps its source and tries again next frame.
	EXPECT_EQ(player.stream().queuedBuffers(), 0);
	device->failUploads = false;
	WaitForDecoder(player);
	device->updatePlayers();
	EXPECT_EQ(player.stream().queuedBuffers(), 1);
	EXPECT_EQ(player.state(), PlayerState::Playing);
}

TEST_F(StreamTest, ExcessProcessedBuffersAreReportedOncePerProcess)
{
	AudioStreamPlayer player(WriteWav(Pattern(100000)).c_str());
	player.play();
	const std::uint32_t s = player.sourceId();
	ASSERT_EQ(player.stream().queuedBuffers(), 1);

	Testing::LogCapture capture;
	// Claims more finished buffers than are queued. The player must limit the number to its own
	// count of 1, because it cannot take back buffers it never queued.
	device->sources[s].processed = 5;
	WaitForDecoder(player);
	device->updatePlayers();
	EXPECT_TRUE(capture.contains(TraceLevel::Warning, "Audio backend reported 5 processed buffers with 1 queued, ignoring the excess"));
	// Further excess reports must stay silent. As the warning comes once per process, no earlier
	// test in the same program may trigger it, or the check above would find nothing.
	for (int i = 0; i < 5; i++) {
		device->sources[s].processed = 7;
		WaitForDecoder(player);
		device->updatePlayers();
	}
	EXPECT_EQ(capture.count(TraceLevel::Warning), 1u);
}

TEST_F(StreamTest, DestroyingThePlayerDeletesItsThreeBuffers)
{
	std::vector<std::uint32_t> names;
	{
		AudioStreamPlayer player(WriteWav(Pattern(100000)).c_str());
		player.play();
		// The ids are copied while the player lives. Only one block is queued right after play(),
		// yet all three buffers must be deleted, including those not in use.
		names.assign(device->sources[player.sourceId()].queue.begin(), device->sources[player.sourceId()].queue.end());
	}
	EXPECT_EQ(device->deletedBuffers.size(), 3u);
	for (std::uint32_t name : names) {
		EXPECT_NE(std::find(device->deletedBuffers.begin(), device->deletedBuffers.end(), name), device->deletedBuffers.end());
	}
	EXPECT_EQ(device->numPlayers(), 0u);
}

TEST_F(StreamTest, StreamsRefuseChannelCountsTheDeviceCannotPlay)
{
	// Poses as a loaded 16-bit file with six channels by setting the base class fields directly,
	// so no real surround file is needed.
	class SurroundLoader : public Vorn::IAudioLoader
	{
	public:
		SurroundLoader() : IAudioLoader(nullptr)
		{
			_hasLoaded = true;
			_bytesPerSample = 2;
			_numChannels = 6;
			_frequency = 48000;
		}
	};
	AudioStreamPlayer player(WriteWav(Pattern(1000)).c_str());
	// The stream first has a working mono reader, so the zeros checked at the end show that the
	// refused loader does not leave the old format in place.
	ASSERT_TRUE(player.stream().hasReader());
	SurroundLoader loader;
	Testing::LogCapture capture;
	// The player hands out its stream as const, so the cast is needed to give it another loader
	// directly.
	const_cast<Vorn::AudioStream&>(player.stream()).createReader(loader);
	EXPECT_TRUE(capture.contains(TraceLevel::Error, "Audio stream with 6 channels is not supported"));
	EXPECT_EQ(player.numChannels(), 0);
	EXPECT_EQ(player.bytesPerSample(), 0);
}
