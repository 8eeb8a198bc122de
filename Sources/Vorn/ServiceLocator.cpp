#include "Vorn/ServiceLocator.h"

#include "Shared/Base/Log.h"

#include <type_traits>

namespace Vorn
{
	namespace
	{
		/**
			Points `slot` at `service`, or at `nullService` when there is none, destroying the service
			owned before. Whatever runs while the old service is destroyed (a worker the pool joins, say)
			reaches the null object, never a half-destroyed service.
		*/
		template<class TService>
		void replace(TService*& slot, std::unique_ptr<TService>& owned, std::type_identity_t<TService>& nullService, std::unique_ptr<TService> service)
		{
			slot = &nullService;
			owned = std::move(service);
			if (owned != nullptr) {
				slot = owned.get();
			}
		}
	}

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
		ReleaseAll();
	}

	void ServiceLocator::RegisterAudioDevice(std::unique_ptr<IAudioDevice> service)
	{
		replace(_audioDevice, _audioDeviceOwned, _nullAudioDevice, std::move(service));
	}

	void ServiceLocator::RegisterThreadPool(std::unique_ptr<IThreadPool> service)
	{
		replace(_threadPool, _threadPoolOwned, _nullThreadPool, std::move(service));
	}

	void ServiceLocator::RegisterRhiCapabilities(std::unique_ptr<RHI::RhiCapabilitiesBase> service)
	{
		replace(_rhiCapabilities, _rhiCapabilitiesOwned, _nullRhiCapabilities, std::move(service));
	}

	void ServiceLocator::UnregisterAll()
	{
		LOGI("Unregistering all services");
		ReleaseAll();
	}

	void ServiceLocator::ReleaseAll()
	{
		RegisterAudioDevice(nullptr);
		RegisterThreadPool(nullptr);
		RegisterRhiCapabilities(nullptr);
	}
}
