#pragma once

// The stage of the sprite benchmarks: a window of TargetSize square pixels, the render resources, the
// engine's sprite programs (the batched one registered as the other's twin) and one 16 x 16 white
// sheet, made once for the whole run. Without a display the SDL offscreen driver gives the window.

#include "Vorn/Backends/SdlGfxDevice.h"
#include "Vorn/Graphics/Camera.h"
#include "Vorn/Graphics/RenderResources.h"
#include "Vorn/Graphics/Shader.h"
#include "Vorn/Graphics/ShaderCatalogue.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/ServiceLocator.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace SpriteBench
{
	using namespace Vorn;

	constexpr std::int32_t TargetSize = 256;

	/** The calling thread's CPU time: the driver's work on that thread counts, its other threads do not. */
	inline double threadSeconds()
	{
		timespec now{};
		clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
		return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
	}

	/** The window, the render resources, the sprite programs and one sheet, for the whole run. */
	class Stage
	{
	public:
		static Stage& get()
		{
			static Stage stage;
			return stage;
		}

		bool IsValid() const noexcept
		{
			return _device != nullptr && _device->isValid() && _sprite != nullptr && _sprite->GetShaderProgram()->IsLinked()
				&& _batched->GetShaderProgram()->IsLinked();
		}

		Backends::SdlGfxDevice& Device() noexcept
		{
			return *_device;
		}
		Shader& SpriteShader() noexcept
		{
			return *_sprite;
		}
		Texture& Sheet() noexcept
		{
			return *_sheet;
		}

		~Stage()
		{
			// Everything that lives in the context goes while the context exists.
			if (_sprite != nullptr) {
				RenderResources::UnregisterBatchedShader(_sprite->GetShaderProgram());
			}
			_sheet.reset();
			_batched.reset();
			_sprite.reset();
			if (_device != nullptr && _device->isValid()) {
				RenderResources::Dispose();
			}
			_device.reset();
		}

	private:
		std::unique_ptr<Backends::SdlGfxDevice> _device;
		std::unique_ptr<Shader> _sprite;
		std::unique_ptr<Shader> _batched;
		std::unique_ptr<Texture> _sheet;

		Stage()
		{
			if (std::getenv("DISPLAY") == nullptr) {
				::setenv("SDL_VIDEODRIVER", "offscreen", 0);
			}
			IGfxDevice::GLContextInfo context;
			context.majorVersion = 3;
			context.minorVersion = 3;
			context.coreProfile = true;
			context.forwardCompatible = true;
			IGfxDevice::DisplayMode mode;
			mode.redBits = mode.greenBits = mode.blueBits = mode.alphaBits = 8;
			mode.depthBits = 24;
			mode.stencilBits = 8;
			mode.doubleBuffering = true;
			mode.hasVSync = false;
			_device = std::make_unique<Backends::SdlGfxDevice>(TargetSize, TargetSize, false, 0x7FFFFFFF, 0x7FFFFFFF, false, false, context, mode);
			if (!_device->isValid()) {
				return;
			}
			_device->setupGL();
			ServiceLocator::Get().RegisterRhiCapabilities(RHI::CreateRhiCapabilities());
			RenderResources::CreateMinimal("", false, true, 512 * 1024, 128 * 1024, 16);
			RenderResources::Create(32, ServiceLocator::Get().GetRhiCapabilities());
			RenderResources::GetDefaultCamera()->SetOrthoProjection(0.0f, float(TargetSize), 0.0f, float(TargetSize));

			const ShaderCompiler::Program& sprite = ShaderCompiler::GetEngineProgram(ShaderCompiler::EngineProgram::DefaultSprite);
			const ShaderCompiler::Program& batched = ShaderCompiler::GetEngineProgram(ShaderCompiler::EngineProgram::DefaultBatchedSprites);
			_sprite = std::make_unique<Shader>(sprite);
			(void)_sprite->LoadFromRecord(sprite.name, Shader::Introspection::Enabled, sprite.variants[0], 0);
			_batched = std::make_unique<Shader>(batched);
			(void)_batched->LoadFromRecord(batched.name, Shader::Introspection::NoUniformsInBlocks, batched.variants[0], 0);
			RenderResources::RegisterBatchedShader(_sprite->GetShaderProgram(), _batched->GetShaderProgram());

			_sheet = std::make_unique<Texture>();
			const std::vector<std::uint32_t> pixels(16 * 16, 0xFFFFFFFFu);
			if (_sheet->Initialize("sheet", PixelFormat::RGBA8, 16, 16)) {
				(void)_sheet->UploadSubImage(pixels.data(), 0, 0, 16, 16);
			}
		}
	};

}
