#include "Vorn/Graphics/RHI/RhiCapabilitiesBase.h"

#include "Shared/Base/Log.h"

namespace Vorn::RHI
{
	namespace
	{
		/** Answers zero everywhere until the Vulkan renderer reads a real device. */
		class VulkanRhiCapabilities final : public RhiCapabilitiesBase
		{
		public:
			Version GetVersion(VersionKind) const override
			{
				return Version{};
			}
			const InfoStrings& GetInfoStrings() const override
			{
				return _infoStrings;
			}
			std::int32_t GetValue(Value) const override
			{
				return 0;
			}
			std::int32_t GetArrayValue(ArrayValue, std::int32_t) const override
			{
				return 0;
			}
			bool HasExtension(Extension) const override
			{
				return false;
			}

		private:
			InfoStrings _infoStrings;
		};
	}

	std::unique_ptr<RhiCapabilitiesBase> CreateRhiCapabilities()
	{
		LOGW("The Vulkan renderer is not built yet: no rendering device capabilities");
		return std::make_unique<VulkanRhiCapabilities>();
	}
}
