#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h"

#include "Vorn/Graphics/RenderResources.h"

namespace Vorn::RHI::Vulkan
{
	VulkanShaderProgram::~VulkanShaderProgram()
	{
		RenderResources::RemoveCameraUniformData(this);
	}

	void VulkanShaderProgram::Reset() noexcept
	{
		_status = Status::NotLinked;
		_batchSize = -1;
	}
}
