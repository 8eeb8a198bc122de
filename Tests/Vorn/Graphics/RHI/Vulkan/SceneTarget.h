#pragma once

// The Vulkan build's side of the render core's scene tests (Tests/Vorn/Graphics/*ParityTest.cpp):
// a texture in a render target that a scene draws into and that other scenes sample, as the
// build's texture viewports are drawn (the projection flip is asked for as in the OpenGL build,
// and the backend leaves it out), and its pixels read back. The OpenGL folder has a header of the same name with the same
// interface; the test's build file puts the configured one on the include path.

#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanRenderTarget.h>
#include <Vorn/Graphics/Texture.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace SceneTesting
{
	class SceneTarget
	{
	public:
		/** An RGBA8 texture of `width` × `height` as the attachment of a render target. */
		SceneTarget(std::int32_t width, std::int32_t height) : _width(width), _height(height)
		{
			_texture = std::make_unique<Vorn::Texture>();
			EXPECT_TRUE(_texture->Initialize("scene target", Vorn::PixelFormat::RGBA8, width, height));
			_texture->SetMinFiltering(Vorn::SamplerFilter::Nearest);
			_texture->SetMagFiltering(Vorn::SamplerFilter::Nearest);
			EXPECT_TRUE(_target.SetAttachment(0, _texture->GetGLTexture()));
		}

		~SceneTarget()
		{
			Vorn::RHI::Vulkan::GetDrawState().currentRenderTarget = nullptr;
		}

		/** What the scene samples. */
		const Vorn::Texture& GetTexture() const noexcept
		{
			return *_texture;
		}

		/** The next draws go into this target, cleared to `colour`. */
		void Begin(const float (&colour)[4])
		{
			using namespace Vorn::RHI::Vulkan;
			VulkanDrawState& drawState = GetDrawState();
			drawState.currentRenderTarget = &_target;
			std::memcpy(drawState.clearColor, colour, sizeof(colour));
			std::int32_t (&rect)[4] = VulkanDevice::GetState().viewportRect;
			rect[0] = 0;
			rect[1] = 0;
			rect[2] = _width;
			rect[3] = _height;
			Vorn::RenderResources::SetProjectionFlipped(true);
			ClearAttachments(0x4100);
		}

		/** Back to the screen target. */
		void End()
		{
			using namespace Vorn::RHI::Vulkan;
			VulkanDeviceState& state = VulkanDevice::GetState();
			Vorn::RenderResources::SetProjectionFlipped(false);
			GetDrawState().currentRenderTarget = nullptr;
			state.viewportRect[0] = 0;
			state.viewportRect[1] = 0;
			state.viewportRect[2] = std::int32_t(state.screenExtent.width);
			state.viewportRect[3] = std::int32_t(state.screenExtent.height);
		}

		/** After every target of the frame was drawn: the frame is submitted and presented. */
		static void FinishFrame()
		{
			Vorn::RHI::Vulkan::VulkanDevice::PresentFrame();
		}

		/** The pixels, rows from the top of the scene, four bytes each (red first). */
		std::vector<std::uint8_t> Read() const
		{
			const Vorn::RHI::Vulkan::VulkanTexture& texture = *_texture->GetGLTexture();
			return VulkanTesting::readImage(texture.GetImage(), std::uint32_t(_width), std::uint32_t(_height), texture.GetLayout());
		}

		/** What the validation layer reported during the test. */
		static std::vector<std::string> DeviceErrors(const Testing::LogCapture& log)
		{
			return VulkanTesting::validationErrors(log);
		}

	private:
		std::int32_t _width;
		std::int32_t _height;
		std::unique_ptr<Vorn::Texture> _texture;
		Vorn::RHI::Vulkan::VulkanRenderTarget _target;
	};
}
