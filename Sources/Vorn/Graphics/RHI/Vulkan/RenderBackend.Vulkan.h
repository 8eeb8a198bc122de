#pragma once

// The Vulkan build's side of the seam (Vorn/Graphics/RHI/RenderBackend.h): the classes of this
// folder behind the seam's type names, and the engine classes whose Vulkan versions live here.
// Included only through the seam header. The classes the render core holds by value or destroys
// are complete here.

#include "Vorn/Graphics/RHI/Vulkan/BinaryShaderCache.h"
#include "Vorn/Graphics/RHI/Vulkan/RenderVaoPool.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanBufferObject.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanRenderTarget.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderUniformBlocks.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderUniforms.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanTexture.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanUniformBlockCache.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanUniformCache.h"

namespace Vorn::RHI::Vulkan
{
	class VulkanShaderProgram;
	class VulkanShaderUniforms;
	class VulkanShaderUniformBlocks;
	class VulkanUniformCache;
	class VulkanUniformBlockCache;
	class VulkanBufferObject;
	class VulkanTexture;
	class VulkanRenderTarget;
}

namespace Vorn::RHI
{
	/** What the seam's type names stand for in the Vulkan build. */
	struct BackendTypes
	{
		using ShaderProgram = Vulkan::VulkanShaderProgram;
		using ShaderUniforms = Vulkan::VulkanShaderUniforms;
		using ShaderUniformBlocks = Vulkan::VulkanShaderUniformBlocks;
		using UniformCache = Vulkan::VulkanUniformCache;
		using UniformBlockCache = Vulkan::VulkanUniformBlockCache;
		using BufferObject = Vulkan::VulkanBufferObject;
		using BufferRange = Vulkan::VulkanBufferRange;
		using Texture = Vulkan::VulkanTexture;
		using RenderTarget = Vulkan::VulkanRenderTarget;
	};
}
