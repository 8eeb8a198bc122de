#pragma once

// The process-wide registry of the engine services that many parts reach without owning them: the
// audio device, the thread pool and the rendering device's capabilities. Every slot always answers
// something: until a real service is registered (and again after UnregisterAll()) it answers a null
// object whose operations do nothing, so callers never test for presence.
//
// Registration and unregistration happen on the main thread during start-up and shutdown only;
// getters may be called from any thread at any time, relying on the slots staying put while the
// game runs.

#include "Vorn/Audio/NullAudioDevice.h"
#include "Vorn/Graphics/RHI/RhiCapabilitiesBase.h"
#include "Vorn/Threading/IThreadPool.h"

#include <memory>

namespace Vorn
{
	/** A pool that runs nothing: a command offered to it stays with the caller and is destroyed unexecuted. */
	class NullThreadPool final : public IThreadPool
	{
	public:
		void EnqueueCommand(std::unique_ptr<IThreadCommand>&& threadCommand) override { (void)threadCommand; }
	};

	/** Capabilities of no device: every version part, value and array value is 0, no extension, no texts. */
	class NullRhiCapabilities final : public RHI::RhiCapabilitiesBase
	{
	};

	class ServiceLocator
	{
	public:
		/** The locator, constructed thread-safely on the first call; destroyed at process exit. */
		static ServiceLocator& Get();

		IAudioDevice& GetAudioDevice() noexcept { return *_audioDevice; }
		/** Takes the device (also one that failed to open: it reports that itself), destroying the one owned before. */
		void RegisterAudioDevice(std::unique_ptr<IAudioDevice> service);

		IThreadPool& GetThreadPool() noexcept { return *_threadPool; }
		void RegisterThreadPool(std::unique_ptr<IThreadPool> service);

		RHI::RhiCapabilitiesBase& GetRhiCapabilities() noexcept { return *_rhiCapabilities; }
		void RegisterRhiCapabilities(std::unique_ptr<RHI::RhiCapabilitiesBase> service);

		/** Destroys every registered service (audio device, thread pool, capabilities) and answers the null objects again. */
		void UnregisterAll();

		ServiceLocator(const ServiceLocator&) = delete;
		ServiceLocator& operator=(const ServiceLocator&) = delete;

	private:
		ServiceLocator();
		/** Releases like UnregisterAll(), without logging: it runs at process exit. */
		~ServiceLocator();

		void ReleaseAll();

		IAudioDevice* _audioDevice;
		std::unique_ptr<IAudioDevice> _audioDeviceOwned;
		NullAudioDevice _nullAudioDevice;

		IThreadPool* _threadPool;
		std::unique_ptr<IThreadPool> _threadPoolOwned;
		NullThreadPool _nullThreadPool;

		RHI::RhiCapabilitiesBase* _rhiCapabilities;
		std::unique_ptr<RHI::RhiCapabilitiesBase> _rhiCapabilitiesOwned;
		NullRhiCapabilities _nullRhiCapabilities;
	};
}
