#include "AudioTestSupport.h"

#include <Support/TestSupport.h>

#include <Vorn/Audio/ALAudioDevice.h>
#include <Vorn/Audio/AudioBuffer.h>
#include <Vorn/Audio/AudioBufferPlayer.h>
#include <Vorn/Audio/AudioStreamPlayer.h>
#include <Vorn/Base/Clock.h>
#include <Vorn/ServiceLocator.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

using namespace AudioTesting;
using Haxel::TraceLevel;
using Vorn::ALAudioDevice;
using Vorn::AudioBuffer;
using Vorn::AudioBufferPlayer;
using Vorn::AudioStreamDecodeRequest;
using Vorn::IAudioDevice;
using Vorn::IAudioPlayer;

namespace
{
	/**
		Waits until thread `tid` of this process sleeps (it waits on a lock or a condition), so that
		another thread acts only once it waits rather than after a guessed delay. False after ten
		seconds.
	*/
	bool waitUntilBlocked(pid_t tid)
	{
		const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
		for (int i = 0; i < 100'000; i++) {
			// The state follows the command name, which is in parentheses and may hold spaces.
			const std::string stat = Testing::ReadFile(path);
			const std::size_t end = stat.rfind(')');
			if (end != std::string::npos && end + 2 < stat.size() && stat[end + 2] == 'S') {
				return true;
			}
			std::this_thread::yield();
			::usleep(100);
		}
		return false;
	}

	std::atomic<std::uint64_t> g_ticks{0};
	std::uint64_t fakeCounter()
	{
		return g_ticks.load();
	}

	/** Drives Vorn::Clock by hand while it exists (ticks are nanoseconds). */
	class FakeClock
	{
	public:
		FakeClock()
		{
			g_ticks = 1000000000ull;
			Vorn::Clock::SetCounterSource(&fakeCounter);
		}
		~FakeClock() { Vorn::Clock::SetCounterSource(nullptr); }
		void Advance(double seconds) { g_ticks += std::uint64_t(seconds * 1e9); }
	};

	/** A short 16-bit mono tone as an AudioBuffer on the registered device. */
	std::unique_ptr<AudioBuffer> ToneBuffer(int frames = 4800, double frequency = 440.0, int rate = 48000)
	{
		return MakeToneBuffer(frequency, frames, rate);
	}

	/** A reader that produces a counting byte pattern and remembers which thread asked. */
	class RecordingReader : public Vorn::IAudioReader
	{
	public:
		explicit RecordingReader(std::int32_t size) : _size(size) {}

		std::int32_t read(void* buffer, std::int32_t bufferSize) override
		{
			char name[32] = {};
			pthread_getname_np(pthread_self(), name, sizeof(name));
			{
				std::lock_guard<std::mutex> guard(lock);
				threadName = name;
				reads++;
			}
			if (gate != nullptr) {
				std::unique_lock<std::mutex> guard(lock);
				entered = true;
				changed.notify_all();
				changed.wait(guard, [this] { return !*gate; });
			}
			std::int32_t n = std::min(bufferSize, _size - _position);
			for (std::int32_t i = 0; i < n; i++) {
				static_cast<std::uint8_t*>(buffer)[i] = std::uint8_t(_position + i);
			}
			_position += n;
			return n;
		}
		void rewind() override { _position = 0; }

		std::mutex lock;
		std::condition_variable changed;
		std::string threadName;
		int reads = 0;
		bool entered = false;
		bool* gate = nullptr; // while *gate is true, read() waits

	private:
		std::int32_t _size;
		std::int32_t _position = 0;
	};

	/** A reader that answers whatever the test says, also nonsense. */
	class LyingReader : public Vorn::IAudioReader
	{
	public:
		explicit LyingReader(std::int32_t answer) : _answer(answer) {}
		std::int32_t read(void* buffer, std::int32_t bufferSize) override
		{
			std::memset(buffer, 0xAB, std::size_t(std::min(bufferSize, std::max(_answer, 0))));
			return _answer;
		}
		void rewind() override { rewinds++; }
		int rewinds = 0;

	private:
		std::int32_t _answer;
	};
}

TEST(ALAudioDevice, OpensTheDefaultOutputAndDescribesIt)
{
	UseNullOpenAlOutput();
	Testing::LogCapture capture;
	ALAudioDevice device;
	ASSERT_TRUE(device.isValid());
	ASSERT_NE(device.name(), nullptr);
	EXPECT_EQ(device.maxNumPlayers(), 64u);
	EXPECT_EQ(device.numPlayers(), 0u);
	EXPECT_EQ(device.gain(), 1.0f);
	EXPECT_GE(device.outputFrequency(), 44100);

	EXPECT_TRUE(capture.contains(TraceLevel::Info, "--- OpenAL device info ---"));
	EXPECT_TRUE(capture.contains(TraceLevel::Info, std::string("Device Name: ") + device.name()));
	EXPECT_TRUE(capture.contains(TraceLevel::Info, "OpenAL Version: "));
	EXPECT_TRUE(capture.contains(TraceLevel::Info, "Sources: "));
	EXPECT_TRUE(capture.contains(TraceLevel::Info, "Output Frequency: " + std::to_string(device.outputFrequency()) + " Hz"));
	// The reopen function is looked up by name and used only when OpenAL offers it.
	EXPECT_EQ(device.canReopenDevice(), alcIsExtensionPresent(device.alcDevice(), "ALC_SOFT_reopen_device") == ALC_TRUE);

	for (int i = 0; i < 40; i++) {
		device.updatePlayers(); // connection checks on a connected device stay quiet
	}
	EXPECT_FALSE(capture.contains("disconnected"));
}

namespace
{
	/** The body run in a fresh process whose OpenAL finds no output driver; returns the exit status. */
	int RunWithoutOpenAl()
	{
		Testing::LogCapture capture;
		{
			auto device = std::make_unique<ALAudioDevice>();
			if (device->isValid() || device->name() != nullptr) {
				return 10;
			}
			Vorn::ServiceLocator::Get().RegisterAudioDevice(std::move(device));
		}
		IAudioDevice& registered = Vorn::ServiceLocator::Get().GetAudioDevice();
		if (registered.isValid() || registered.name() != nullptr) {
			return 11;
		}
		if (!capture.contains(TraceLevel::Error, "alcOpenDevice() failed with error 0x") || !capture.contains("continuing without audio")) {
			return 12;
		}
		capture.clear();

		// The program goes on: buffers and players exist and stay silent, and nothing warns about sources.
		auto buffer = ToneBuffer();
		AudioBufferPlayer player(buffer.get());
		player.play();
		registered.updatePlayers();
		if (player.state() != IAudioPlayer::PlayerState::Stopped || registered.nextAvailableSource(&player) != IAudioDevice::UnavailableSource) {
			return 13;
		}
		if (capture.contains("No more available audio sources") || registered.maxNumPlayers() != 0) {
			return 14;
		}
		Vorn::ServiceLocator::Get().UnregisterAll();
		return 0;
	}
}

TEST(ALAudioDevice, WithoutOpenAlTheDeviceIsInvalidSilentAndStillRegistered)
{
	// OpenAL reads its driver list once per process, so this runs in a new process of this binary.
	if (std::getenv("ZELK2_AUDIO_WITHOUT_OPENAL") != nullptr) {
		std::exit(RunWithoutOpenAl());
	}
	const Testing::ChildResult child = Testing::RunProgram({"/proc/self/exe", "--gtest_filter=ALAudioDevice.WithoutOpenAlTheDeviceIsInvalidSilentAndStillRegistered"},
		Testing::ChildOptions{{"ALSOFT_DRIVERS=nosuchdriver", "ZELK2_AUDIO_WITHOUT_OPENAL=1"}, "", 60});
	EXPECT_TRUE(child.exited) << child.err;
	EXPECT_EQ(child.exitCode, 0) << child.out << child.err;
}

TEST(ALAudioDevice, SixtyFourSourcesThenRateLimitedWarnings)
{
	FakeClock clock;
	LoopbackAudio audio;
	Testing::TempDir dir;
	const std::string path = dir.file("music.wav");
	ASSERT_TRUE(Testing::WriteFile(path, MakeWav(WavSpec{}, Bytes(Sine16(220.0, 22050, 22050)))));

	auto buffer = ToneBuffer();
	std::vector<std::unique_ptr<IAudioPlayer>> players;
	std::set<std::uint32_t> sources;
	for (int i = 0; i < 64; i++) {
		std::unique_ptr<IAudioPlayer> player;
		if (i < 2) {
			player = std::make_unique<Vorn::AudioStreamPlayer>(path.c_str());
		} else {
			player = std::make_unique<AudioBufferPlayer>(buffer.get());
			player->setLooping(i >= 5); // 59 looping buffer players, 3 not looping
		}
		player->play();
		ASSERT_EQ(player->state(), IAudioPlayer::PlayerState::Playing) << i;
		sources.insert(player->sourceId());
		players.push_back(std::move(player));
	}
	EXPECT_EQ(sources.size(), 64u);
	EXPECT_EQ(audio.device().numPlayers(), 64u);
	EXPECT_EQ(audio.device().maxNumPlayers(), 64u);

	Testing::LogCapture capture;
	AudioBufferPlayer extra(buffer.get());
	extra.play();
	EXPECT_EQ(extra.state(), IAudioPlayer::PlayerState::Stopped);
	EXPECT_EQ(extra.sourceId(), IAudioDevice::UnavailableSource);
	auto warnings = [&capture] {
		std::vector<std::string> out;
		for (const auto& r : capture.records()) {
			if (r.level == TraceLevel::Warning) {
				out.push_back(r.message);
			}
		}
		return out;
	};
	EXPECT_EQ(warnings(), std::vector<std::string>{"No more available audio sources for playing - all 64 are in use (59 looping, 2 streamed)"});

	// Within the interval further attempts are only counted.
	clock.Advance(1.0);
	extra.play();
	clock.Advance(3.9);
	extra.play();
	extra.play();
	EXPECT_EQ(warnings().size(), 1u);

	clock.Advance(0.2);
	extra.play();
	EXPECT_EQ(warnings().back(), "No more available audio sources for playing - all 64 are in use (59 looping, 2 streamed), 3 further attempts were not reported");
	EXPECT_EQ(warnings().size(), 2u);

	// A source given back is the next one handed out.
	const std::uint32_t released = players[30]->sourceId();
	players[30]->stop();
	EXPECT_EQ(players[30]->sourceId(), IAudioDevice::UnavailableSource);
	EXPECT_EQ(audio.device().numPlayers(), 63u);
	extra.play();
	EXPECT_EQ(extra.state(), IAudioPlayer::PlayerState::Playing);
	EXPECT_EQ(extra.sourceId(), released);

	audio.device().stopPlayers();
	EXPECT_EQ(audio.device().numPlayers(), 0u);
	for (const auto& player : players) {
		EXPECT_EQ(player->state(), IAudioPlayer::PlayerState::Stopped);
	}
}

TEST(ALAudioDevice, FirstSourcesAreHandedOutInCreationOrder)
{
	LoopbackAudio audio;
	auto buffer = ToneBuffer();
	AudioBufferPlayer a(buffer.get()), b(buffer.get());
	a.play();
	b.play();
	EXPECT_LT(a.sourceId(), b.sourceId());
	EXPECT_EQ(audio.device().player(0), &a);
	EXPECT_EQ(audio.device().player(1), &b);
	EXPECT_EQ(audio.device().player(2), nullptr);
}

TEST(ALAudioDevice, UnqueueTakesAtMostEightBuffers)
{
	LoopbackAudio audio;
	ALAudioDevice& device = audio.device();
	const std::vector<std::int16_t> samples = Sine16(440.0, 48000, 64);

	AudioBufferPlayer holder(nullptr);
	const std::uint32_t source = device.nextAvailableSource(&holder);
	ASSERT_NE(source, IAudioDevice::UnavailableSource);
	std::vector<std::uint32_t> names;
	for (int i = 0; i < 10; i++) {
		const std::uint32_t name = device.createBuffer(IAudioDevice::BufferUsage::Stream);
		ASSERT_NE(name, 0u);
		ASSERT_TRUE(device.uploadBuffer(name, IAudioDevice::BufferFormat::Mono16, samples.data(), std::int32_t(samples.size() * 2), 48000));
		device.queueSourceBuffer(source, name);
		names.push_back(name);
	}
	device.playSource(source);
	audio.Render(4096);
	ASSERT_EQ(device.sourceProcessedBuffers(source), 10);

	std::uint32_t out[12];
	std::fill(std::begin(out), std::end(out), 0xDEADu);
	device.unqueueSourceBuffers(source, 12, out);
	EXPECT_EQ(std::vector<std::uint32_t>(out, out + 8), std::vector<std::uint32_t>(names.begin(), names.begin() + 8));
	EXPECT_EQ(out[8], 0xDEADu);
	EXPECT_EQ(device.sourceProcessedBuffers(source), 2);

	// A failed unqueue reports zero names; a count of 0 or less touches nothing.
	device.unqueueSourceBuffers(source, 3, out);
	EXPECT_EQ(std::vector<std::uint32_t>(out, out + 3), (std::vector<std::uint32_t>{0, 0, 0}));
	out[0] = 0xDEADu;
	device.unqueueSourceBuffers(source, 0, out);
	device.unqueueSourceBuffers(source, -4, out);
	EXPECT_EQ(out[0], 0xDEADu);

	device.setSourceBuffer(source, 0);
	for (std::uint32_t name : names) {
		device.deleteBuffer(name);
	}
}

TEST(ALAudioDevice, OutputFrequencyIsTakenOnlyWithinRange)
{
	const std::pair<int, int> cases[] = {{22050, 44100}, {32000, 44100}, {48000, 48000}, {96000, 96000}};
	for (const auto& [asked, expected] : cases) {
		LoopbackAudio audio(asked);
		ASSERT_TRUE(audio.device().isValid()) << asked;
		EXPECT_EQ(audio.device().outputFrequency(), expected) << asked;
	}
}

TEST(ALAudioDevice, ListenerGainPositionAndVelocityAreScaled)
{
	LoopbackAudio audio;
	ALAudioDevice& device = audio.device();
	device.setGain(0.25f);
	EXPECT_EQ(device.gain(), 0.25f);
	ALfloat gain = 0.0f;
	alGetListenerf(AL_GAIN, &gain);
	EXPECT_FLOAT_EQ(gain, 0.25f);

	device.updateListener(Vorn::Vector3f(100.0f, 200.0f, 300.0f), Vorn::Vector3f(10.0f, 20.0f, 30.0f));
	EXPECT_EQ(device.listenerPosition(), Vorn::Vector3f(100.0f, 200.0f, 300.0f));
	ALfloat p[3], v[3];
	alGetListener3f(AL_POSITION, &p[0], &p[1], &p[2]);
	alGetListener3f(AL_VELOCITY, &v[0], &v[1], &v[2]);
	EXPECT_FLOAT_EQ(p[0], 1.0f);
	EXPECT_FLOAT_EQ(p[1], -2.0f);
	EXPECT_FLOAT_EQ(p[2], -3.0f);
	EXPECT_FLOAT_EQ(v[0], 6.0f);
	EXPECT_FLOAT_EQ(v[1], -12.0f);
	EXPECT_FLOAT_EQ(v[2], -18.0f);
}

TEST(ALAudioDevice, ReportsFailedBufferUploads)
{
	LoopbackAudio audio;
	Testing::LogCapture capture;
	const std::uint32_t name = audio.device().createBuffer(IAudioDevice::BufferUsage::Static);
	ASSERT_NE(name, 0u);
	const std::int16_t samples[4] = {};
	EXPECT_FALSE(audio.device().uploadBuffer(name, IAudioDevice::BufferFormat::Mono16, samples, sizeof(samples), 0));
	EXPECT_TRUE(capture.contains(TraceLevel::Warning, "alBufferData() failed with error 0x"));
	audio.device().deleteBuffer(name);
}

TEST(AudioDeviceBase, EndHoldWithoutBeginHoldStaysAtZero)
{
	FakeAudioDevice device;
	device.endHold();
	EXPECT_EQ(device.holdCount(), 0);
	EXPECT_EQ(device.lastHolds, 0);

	device.beginHold();
	device.beginHold();
	EXPECT_EQ(device.holdCount(), 2);
	EXPECT_EQ(device.firstHolds, 1);
	device.endHold();
	EXPECT_EQ(device.lastHolds, 0);
	device.endHold();
	device.endHold();
	EXPECT_EQ(device.holdCount(), 0);
	EXPECT_EQ(device.firstHolds, 1);
	EXPECT_EQ(device.lastHolds, 1);
}

TEST(AudioDeviceBase, StalledMixerReleasesEveryPlayerAfterFiveSeconds)
{
	FakeClock clock;
	RegisteredDevice<FakeAudioDevice> device(2u);
	auto buffer = ToneBuffer();
	AudioBufferPlayer a(buffer.get()), b(buffer.get());
	a.play();
	b.play();
	ASSERT_EQ(device->numPlayers(), 2u);
	device->sources[a.sourceId()].sampleOffset = 100;
	device->sources[b.sourceId()].sampleOffset = 0; // not yet started counts as not advancing

	Testing::LogCapture capture;
	auto frames = [&](int n, double secondsEach) {
		for (int i = 0; i < n; i++) {
			device->updatePlayers();
			clock.Advance(secondsEach);
		}
	};
	frames(16 * 10, 0.03); // 4.8 seconds of the same offsets
	EXPECT_FALSE(capture.contains("No audio source has advanced"));
	EXPECT_EQ(device->numPlayers(), 2u);

	// A source that advances restarts the watch.
	device->sources[a.sourceId()].sampleOffset = 180;
	frames(16 * 10, 0.03);
	EXPECT_FALSE(capture.contains("No audio source has advanced"));

	frames(16 * 4, 0.03);
	EXPECT_TRUE(capture.contains(TraceLevel::Warning, "No audio source has advanced in 5 seconds while all 2 are in use, the device seems to have stopped mixing - releasing them"));
	EXPECT_EQ(device->numPlayers(), 0u);
	EXPECT_EQ(a.state(), IAudioPlayer::PlayerState::Stopped);
	EXPECT_EQ(b.state(), IAudioPlayer::PlayerState::Stopped);
}

TEST(AudioDeviceBase, NoStallIsSeenWhileASourceIsFree)
{
	FakeClock clock;
	RegisteredDevice<FakeAudioDevice> device(3u);
	auto buffer = ToneBuffer();
	AudioBufferPlayer a(buffer.get()), b(buffer.get());
	a.play();
	b.play();
	device->sources[a.sourceId()].sampleOffset = 5;
	device->sources[b.sourceId()].sampleOffset = 7;
	Testing::LogCapture capture;
	for (int i = 0; i < 16 * 40; i++) {
		device->updatePlayers();
		clock.Advance(0.05);
	}
	EXPECT_FALSE(capture.contains("No audio source has advanced"));
	EXPECT_EQ(device->numPlayers(), 2u);
}

TEST(AudioDeviceBase, DecodingThreadIsNamedAndDecodesQueuedRequests)
{
	FakeAudioDevice device;
	auto reader = std::make_shared<RecordingReader>(1 << 20);
	auto request = std::make_shared<AudioStreamDecodeRequest>();
	request->reader = reader;
	request->state = AudioStreamDecodeRequest::Queued;
	EXPECT_TRUE(device.enqueueForDecoding(request));
	ASSERT_TRUE(WaitFor([&] { return request->state.load() == AudioStreamDecodeRequest::Ready; }));
	EXPECT_EQ(request->decodedBytes, AudioStreamDecodeRequest::BlockSize);
	std::lock_guard<std::mutex> guard(reader->lock);
	EXPECT_EQ(reader->threadName, "Audio decoding");
	EXPECT_EQ(request->buffer[1000], std::uint8_t(1000 & 0xFF));
}

TEST(AudioDeviceBase, CancelDecodingOfAnIdleOrNullRequestReturnsAtOnce)
{
	FakeAudioDevice device;
	auto request = std::make_shared<AudioStreamDecodeRequest>();
	device.cancelDecoding(request);
	std::shared_ptr<AudioStreamDecodeRequest> none;
	device.cancelDecoding(none);
	EXPECT_EQ(request->state.load(), AudioStreamDecodeRequest::Idle);
}

TEST(AudioDeviceBase, CancelRemovesQueuedRequestsAndWaitsForTheCurrentOne)
{
	FakeAudioDevice device;
	bool gateClosed = true;
	auto busyReader = std::make_shared<RecordingReader>(1 << 20);
	busyReader->gate = &gateClosed;
	auto busy = std::make_shared<AudioStreamDecodeRequest>();
	busy->reader = busyReader;
	busy->state = AudioStreamDecodeRequest::Queued;
	device.enqueueForDecoding(busy);
	{
		std::unique_lock<std::mutex> guard(busyReader->lock);
		ASSERT_TRUE(busyReader->changed.wait_for(guard, std::chrono::seconds(10), [&] { return busyReader->entered; }));
	}

	auto waitingReader = std::make_shared<RecordingReader>(100);
	auto waiting = std::make_shared<AudioStreamDecodeRequest>();
	waiting->reader = waitingReader;
	waiting->state = AudioStreamDecodeRequest::Queued;
	device.enqueueForDecoding(waiting);
	device.cancelDecoding(waiting);
	EXPECT_EQ(waiting->state.load(), AudioStreamDecodeRequest::Idle);

	const pid_t canceller = ::gettid();
	std::thread opener([&] {
		// The gate opens once the cancelling thread waits.
		waitUntilBlocked(canceller);
		std::lock_guard<std::mutex> guard(busyReader->lock);
		gateClosed = false;
		busyReader->changed.notify_all();
	});
	device.cancelDecoding(busy); // returns only once the thread is done with it
	EXPECT_EQ(busy->state.load(), AudioStreamDecodeRequest::Ready);
	opener.join();
	std::lock_guard<std::mutex> guard(waitingReader->lock);
	EXPECT_EQ(waitingReader->reads, 0);
}

TEST(AudioDeviceBase, DestroyingTheDeviceReturnsQueuedRequestsToIdle)
{
	auto request = std::make_shared<AudioStreamDecodeRequest>();
	bool gateClosed = true;
	auto busyReader = std::make_shared<RecordingReader>(1 << 20);
	busyReader->gate = &gateClosed;
	auto busy = std::make_shared<AudioStreamDecodeRequest>();
	busy->reader = busyReader;
	std::thread opener;
	{
		FakeAudioDevice device;
		busy->state = AudioStreamDecodeRequest::Queued;
		device.enqueueForDecoding(busy);
		{
			std::unique_lock<std::mutex> guard(busyReader->lock);
			ASSERT_TRUE(busyReader->changed.wait_for(guard, std::chrono::seconds(10), [&] { return busyReader->entered; }));
		}
		request->reader = std::make_shared<RecordingReader>(10);
		request->state = AudioStreamDecodeRequest::Queued;
		device.enqueueForDecoding(request);
		// The device is destroyed while its thread is busy; the gate opens once the destruction waits.
		const pid_t destroyer = ::gettid();
		opener = std::thread([&, destroyer] {
			waitUntilBlocked(destroyer);
			std::lock_guard<std::mutex> guard(busyReader->lock);
			gateClosed = false;
			busyReader->changed.notify_all();
		});
	}
	opener.join();
	EXPECT_EQ(request->state.load(), AudioStreamDecodeRequest::Idle);
	EXPECT_EQ(busy->state.load(), AudioStreamDecodeRequest::Ready);
}

TEST(AudioStreamDecodeRequest, LoopingContinuesInsideTheBlockAndAnswersAreClamped)
{
	AudioStreamDecodeRequest request;
	auto reader = std::make_shared<RecordingReader>(10000);
	request.reader = reader;
	request.looping = true;
	request.decode();
	EXPECT_EQ(request.decodedBytes, AudioStreamDecodeRequest::BlockSize);
	EXPECT_EQ(request.buffer[9999], std::uint8_t(9999 & 0xFF));
	EXPECT_EQ(request.buffer[10000], 0); // the start of the file again
	EXPECT_EQ(request.buffer[10001], 1);

	struct Case
	{
		std::int32_t answer;
		bool looping;
		std::int32_t decoded;
		int rewinds;
	};
	const Case cases[] = {
		{AudioStreamDecodeRequest::BlockSize + 100, false, AudioStreamDecodeRequest::BlockSize, 0},
		{-5, false, 0, 0},
		{-5, true, 0, 1},
		{100, true, 200, 1},
		{0, false, 0, 0},
	};
	for (const Case& c : cases) {
		AudioStreamDecodeRequest r;
		auto lying = std::make_shared<LyingReader>(c.answer);
		r.reader = lying;
		r.looping = c.looping;
		r.decode();
		EXPECT_EQ(r.decodedBytes, c.decoded) << c.answer;
		EXPECT_EQ(lying->rewinds, c.rewinds) << c.answer;
	}
}
