#include "Vorn/ServiceLocator.h"

#include "Shared/Base/Log.h"

namespace Vorn
{
	ServiceLocator& ServiceLocator::Get()
	{
		static ServiceLocator instance;
		return instance;
	}

	ServiceLocator::ServiceLocator()
		: _audioDevice(&_nullAudioDevice), _threadPool(&_nullThreadPool), _rhiCapabilities(&_nullRhiCapabilities)
	{
	}

	ServiceLocator::~ServiceLocator()
	{
		_rhiCapabilitiesOwned = nullptr;
		_rhiCapabilities = &_nullRhiCapabilities;
		_threadPoolOwned = nullptr;
		_threadPool = &_nullThreadPool;
		_audioDeviceOwned = nullptr;
		_audioDevice = &_nullAudioDevice;
	}

	void ServiceLocator::RegisterAudioDevice(std::unique_ptr<IAudioDevice> service)
	{
		if (service == nullptr) {
			_audioDeviceOwned = nullptr;
			_audioDevice = &_nullAudioDevice;
			return;
		}
		// The old device goes first: OpenAL allows one current context at a time.
		_audioDevice = &_nullAudioDevice;
		_audioDeviceOwned = std::move(service);
		_audioDevice = _audioDeviceOwned.get();
	}

	void ServiceLocator::RegisterThreadPool(std::unique_ptr<IThreadPool> service)
	{
		_threadPoolOwned = std::move(service);
		_threadPool = (_threadPoolOwned != nullptr ? _threadPoolOwned.get() : &_nullThreadPool);
	}

	void ServiceLocator::RegisterRhiCapabilities(std::unique_ptr<RHI::RhiCapabilitiesBase> service)
	{
		_rhiCapabilitiesOwned = std::move(service);
		_rhiCapabilities = (_rhiCapabilitiesOwned != nullptr ? _rhiCapabilitiesOwned.get() : &_nullRhiCapabilities);
	}

	void ServiceLocator::UnregisterAll()
	{
		LOGI("Unregistering all services");
		_audioDevice = &_nullAudioDevice;
		_audioDeviceOwned = nullptr;
		_threadPool = &_nullThreadPool;
		_threadPoolOwned = nullptr;
		_rhiCapabilities = &_nullRhiCapabilities;
		_rhiCapabilitiesOwned = nullptr;
	}
}
