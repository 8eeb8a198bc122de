/*
 * Checks who owns a registered service and what the locator answers at each moment. There is one
 * locator for the process, so the tests share its state, and each ends with nothing registered.
 * Helper services hold a reference to a flag in the test and set it in their destructor, which
 * makes the moment of destruction visible. ExpectNullServices describes the state in which nothing
 * is registered; the tests return to it after unregistering or after registering null.
 */
#include "Audio/AudioTestSupport.h"

#include <Support/TestSupport.h>

#include <Vorn/ServiceLocator.h>
#include <Vorn/Threading/ThreadPool.h>

#include <gtest/gtest.h>

#include <atomic>

using Haxel::TraceLevel;
using Vorn::IAudioDevice;
using Vorn::ServiceLocator;

namespace
{
	/** A device that tells when it is destroyed. */
	class WatchedDevice : public AudioTesting::FakeAudioDevice
	{
	public:
		// The flag is held by reference and written at destruction, so it has to outlive the
		// device, also once the locator owns it.
		explicit WatchedDevice(bool& destroyed) : _destroyed(destroyed) {}
		~WatchedDevice() override { _destroyed = true; }

	private:
		bool& _destroyed;
	};

	class WatchedPool : public Vorn::IThreadPool
	{
	public:
		explicit WatchedPool(bool& destroyed) : _destroyed(destroyed) {}
		~WatchedPool() override { _destroyed = true; }
		// Takes the command over and destroys it without running it, which leaves the caller's
		// pointer empty, unlike the null pool.
		void EnqueueCommand(std::unique_ptr<Vorn::IThreadCommand>&& command) override { command = nullptr; }

	private:
		bool& _destroyed;
	};

	class WatchedCapabilities : public Vorn::RHI::RhiCapabilitiesBase
	{
	public:
		explicit WatchedCapabilities(bool& destroyed) : _destroyed(destroyed)
		{
			// These values differ from those of the null capabilities, so a test can tell which of
			// the two is answering.
			_infoStrings = InfoStrings{"vendor", "renderer", "3.3", "3.30"};
			_extensions[std::int32_t(Extension::KhrDebug)] = true;
		}
		~WatchedCapabilities() override { _destroyed = true; }

	private:
		bool& _destroyed;
	};

	/** A pool that notes, while it is destroyed, whether the locator still answers it. */
	class PeekingPool : public Vorn::IThreadPool
	{
	public:
		explicit PeekingPool(bool& answered) : _answered(answered) {}
		// Compares addresses alone and calls nothing on the half-destroyed object. The locator is
		// asked from inside the destructor, the one moment at which a stale answer would show.
		~PeekingPool() override { _answered = (&ServiceLocator::Get().GetThreadPool() == this); }
		void EnqueueCommand(std::unique_ptr<Vorn::IThreadCommand>&& command) override { command = nullptr; }

	private:
		bool& _answered;
	};

	class PeekingDevice : public AudioTesting::FakeAudioDevice
	{
	public:
		explicit PeekingDevice(bool& answered) : _answered(answered) {}
		~PeekingDevice() override { _answered = (&ServiceLocator::Get().GetAudioDevice() == this); }

	private:
		bool& _answered;
	};

	class Command : public Vorn::IThreadCommand
	{
	public:
		// The counters are atomic because a pool's worker threads may run and destroy commands
		// while the test thread reads them.
		Command(std::atomic<int>& executed, std::atomic<int>& destroyed) : _executed(executed), _destroyed(destroyed) {}
		~Command() override { _destroyed++; }
		void Execute() override { _executed++; }

	private:
		std::atomic<int>& _executed;
		std::atomic<int>& _destroyed;
	};

	void ExpectNullServices()
	{
		ServiceLocator& locator = ServiceLocator::Get();
		IAudioDevice& audio = locator.GetAudioDevice();
		EXPECT_STREQ(audio.name(), "NullAudioDevice");
		EXPECT_FALSE(audio.isValid());
		EXPECT_EQ(audio.gain(), 1.0f);
		// A caller that finds no source gets this marker and not a usable number.
		EXPECT_EQ(audio.nextAvailableSource(nullptr), IAudioDevice::UnavailableSource);
		EXPECT_EQ(audio.listenerPosition(), Vorn::Vector3f());
		EXPECT_EQ(audio.maxNumPlayers(), 0u);
		EXPECT_EQ(audio.player(0), nullptr);
		EXPECT_EQ(audio.outputFrequency(), 0);
		EXPECT_EQ(audio.createBuffer(IAudioDevice::BufferUsage::Static), 0u);
		EXPECT_FALSE(audio.uploadBuffer(1, IAudioDevice::BufferFormat::Mono16, nullptr, 0, 44100));
		EXPECT_FALSE(audio.isSourcePlaying(1));
		std::shared_ptr<Vorn::AudioStreamDecodeRequest> request;
		EXPECT_FALSE(audio.enqueueForDecoding(request));
		// No result to check: these calls just have to be harmless on a device that does nothing.
		audio.updatePlayers();
		audio.pauseDevice();
		audio.resumeDevice();

		const Vorn::RHI::RhiCapabilitiesBase& caps = locator.GetRhiCapabilities();
		EXPECT_EQ(caps.GetVersion(Vorn::RHI::RhiCapabilitiesBase::VersionPart::Major), 0);
		EXPECT_EQ(caps.GetVersion(Vorn::RHI::RhiCapabilitiesBase::VersionPart::Minor), 0);
		EXPECT_EQ(caps.GetValue(Vorn::RHI::RhiCapabilitiesBase::IntValues::MaxTextureSize), 0);
		EXPECT_EQ(caps.GetArrayValue(Vorn::RHI::RhiCapabilitiesBase::ArrayValue::ProgramBinaryFormats, 0), 0);
		EXPECT_FALSE(caps.HasExtension(Vorn::RHI::RhiCapabilitiesBase::Extension::KhrDebug));
		const auto& strings = caps.GetInfoStrings();
		EXPECT_EQ(strings.vendor, nullptr);
		EXPECT_EQ(strings.renderer, nullptr);
		EXPECT_EQ(strings.apiVersion, nullptr);
		EXPECT_EQ(strings.shadingLanguageVersion, nullptr);

		std::atomic<int> executed{0}, destroyed{0};
		// Has the interface type from the start. A unique_ptr to Command would be converted into a
		// temporary for the call, and the temporary would destroy the command whatever the pool
		// did.
		std::unique_ptr<Vorn::IThreadCommand> command = std::make_unique<Command>(executed, destroyed);
		locator.GetThreadPool().EnqueueCommand(std::move(command));
		EXPECT_NE(command, nullptr); // a null pool leaves the command with its caller
		command = nullptr;
		EXPECT_EQ(executed, 0);
		// The one destruction comes from the reset above, after the pool had declined the command.
		EXPECT_EQ(destroyed, 1);
	}
}

TEST(ServiceLocator, AnswersNullServicesBeforeAnythingIsRegistered)
{
	// Two calls must give the same object, or registrations made through one would be missing from
	// the other.
	EXPECT_EQ(&ServiceLocator::Get(), &ServiceLocator::Get());
	ExpectNullServices();
}

TEST(ServiceLocator, RegisteringAgainDestroysTheServiceOwnedBefore)
{
	ServiceLocator& locator = ServiceLocator::Get();
	bool firstGone = false, secondGone = false;
	auto first = std::make_unique<WatchedDevice>(firstGone);
	// Taken before the move, since the unique_ptr is empty afterwards.
	IAudioDevice* firstAddress = first.get();
	locator.RegisterAudioDevice(std::move(first));
	EXPECT_EQ(&locator.GetAudioDevice(), firstAddress);

	auto second = std::make_unique<WatchedDevice>(secondGone);
	IAudioDevice* secondAddress = second.get();
	locator.RegisterAudioDevice(std::move(second));
	// The old device is destroyed during the registration itself, not later in UnregisterAll.
	EXPECT_TRUE(firstGone);
	EXPECT_FALSE(secondGone);
	EXPECT_EQ(&locator.GetAudioDevice(), secondAddress);

	bool capsGone = false, moreCapsGone = false;
	locator.RegisterRhiCapabilities(std::make_unique<WatchedCapabilities>(capsGone));
	// True for the watched capabilities and false for the null ones, so this shows that the
	// registered object answers.
	EXPECT_TRUE(locator.GetRhiCapabilities().HasExtension(Vorn::RHI::RhiCapabilitiesBase::Extension::KhrDebug));
	locator.RegisterRhiCapabilities(std::make_unique<WatchedCapabilities>(moreCapsGone));
	EXPECT_TRUE(capsGone);
	EXPECT_FALSE(moreCapsGone);

	bool poolGone = false;
	locator.RegisterThreadPool(std::make_unique<WatchedPool>(poolGone));
	EXPECT_FALSE(poolGone);

	// Has to exist before UnregisterAll, or the message would be missed.
	Testing::LogCapture capture;
	locator.UnregisterAll();
	EXPECT_TRUE(secondGone);
	EXPECT_TRUE(moreCapsGone);
	EXPECT_TRUE(poolGone);
	EXPECT_TRUE(capture.contains(TraceLevel::Info, "Unregistering all services"));
	ExpectNullServices();
}

TEST(ServiceLocator, RegisteredThreadPoolRunsCommandsUntilUnregistered)
{
	ServiceLocator& locator = ServiceLocator::Get();
	locator.RegisterThreadPool(std::make_unique<Vorn::ThreadPool>(2));
	std::atomic<int> executed{0}, destroyed{0};
	for (int i = 0; i < 10; i++) {
		std::unique_ptr<Vorn::IThreadCommand> command = std::make_unique<Command>(executed, destroyed);
		locator.GetThreadPool().EnqueueCommand(std::move(command));
		// A real pool takes ownership, so the caller's pointer is empty as soon as the call
		// returns.
		EXPECT_EQ(command, nullptr);
	}
	// Waits for the runs alone. A worker may still be holding its last command at this point, so
	// the destructions are counted after the workers have been joined.
	ASSERT_TRUE(AudioTesting::WaitFor([&] { return executed.load() == 10; }));
	locator.UnregisterAll(); // joins the workers
	EXPECT_EQ(destroyed, 10);
	ExpectNullServices();
}

TEST(ServiceLocator, RegisteringNothingDestroysTheServiceAndAnswersTheNullObjectAgain)
{
	ServiceLocator& locator = ServiceLocator::Get();
	bool audioGone = false, poolGone = false, capsGone = false;
	locator.RegisterAudioDevice(std::make_unique<WatchedDevice>(audioGone));
	locator.RegisterThreadPool(std::make_unique<WatchedPool>(poolGone));
	locator.RegisterRhiCapabilities(std::make_unique<WatchedCapabilities>(capsGone));
	ASSERT_STREQ(locator.GetAudioDevice().name(), "FakeAudioDevice");

	// Registering null is a way to remove a single service while the others stay in place.
	locator.RegisterAudioDevice(nullptr);
	locator.RegisterThreadPool(nullptr);
	locator.RegisterRhiCapabilities(nullptr);
	EXPECT_TRUE(audioGone);
	EXPECT_TRUE(poolGone);
	EXPECT_TRUE(capsGone);
	ExpectNullServices();
}

TEST(ServiceLocator, AServiceBeingDestroyedIsNoLongerAnswered)
{
	const struct
	{
		const char* name;
		// The lambdas capture nothing, so they convert to a plain function pointer; the locator
		// comes in as a parameter.
		void (*release)(ServiceLocator&);
	} cases[] = {
		{"replaced", [](ServiceLocator& locator) {
			locator.RegisterThreadPool(std::make_unique<Vorn::ThreadPool>(1));
			locator.RegisterAudioDevice(std::make_unique<AudioTesting::FakeAudioDevice>());
		}},
		{"registered as nothing", [](ServiceLocator& locator) {
			locator.RegisterThreadPool(nullptr);
			locator.RegisterAudioDevice(nullptr);
		}},
		{"unregistered", [](ServiceLocator& locator) { locator.UnregisterAll(); }},
	};
	ServiceLocator& locator = ServiceLocator::Get();
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// Start as true, so the expectations also fail when a destructor never runs and leaves its
		// flag unwritten.
		bool poolAnswered = true, deviceAnswered = true;
		locator.RegisterThreadPool(std::make_unique<PeekingPool>(poolAnswered));
		locator.RegisterAudioDevice(std::make_unique<PeekingDevice>(deviceAnswered));
		c.release(locator);
		EXPECT_FALSE(poolAnswered);
		EXPECT_FALSE(deviceAnswered);
	}
	// The first case leaves a pool and a device behind, which the next round replaces. This call
	// leaves the locator empty whichever case comes last.
	locator.UnregisterAll();
}
