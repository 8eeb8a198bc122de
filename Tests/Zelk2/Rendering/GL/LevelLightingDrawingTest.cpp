// The light map a view's lighting pass draws in the OpenGL build, read back: a point light is at
// full strength out to its near radius, falls off with the cube to nothing at its far radius, and
// adds to the ambient light the map starts at; lights add up.

#include "Zelk2/LevelHandler/LevelTestSupport.h"
#include "Vorn/Graphics/SceneTestSupport.h"

#include <Vorn/Graphics/RHI/GL/GLFramebuffer.h>
#include <Vorn/Graphics/RenderBuffersManager.h>
#include <Vorn/Graphics/Shader.h>
#include <Vorn/Graphics/Texture.h>
#include <Vorn/Graphics/Viewport.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/Rendering/GameShaderCatalogue.h>
#include <Zelk2/Rendering/PlayerViewport.h>
#include <Zelk2/Rendering/ShaderCompilation.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Zelk2::PreferencesCache;
using Zelk2::Rendering::PrecompiledShader;

namespace
{
	/** An actor of the test that shines the lights it is given. */
	class Lamp final : public Zelk2::Actors::ActorBase
	{
	public:
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails&) override
		{
			return true;
		}
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<Zelk2::Actors::LightEmitter>& out) override
		{
			out.append(lights.begin(), lights.end());
		}

		std::vector<Zelk2::Actors::LightEmitter> lights;
	};

	/** A player that shines nothing of its own: only the lamp's lights are measured. */
	class DarkPlayer final : public Zelk2::Actors::Player
	{
	public:
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<Zelk2::Actors::LightEmitter>&) override {}
		void OnEmitPrimaryLights(Haxel::Containers::SmallVectorImpl<Zelk2::Actors::LightEmitter>&) override {}
	};

	/** The level whose players are dark ones. */
	class DarkLevel final : public Zelk2::LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;

	protected:
		std::shared_ptr<Zelk2::Actors::Player> CreatePlayer(std::int32_t) override
		{
			return std::make_shared<DarkPlayer>();
		}
	};

	class LevelLightingDrawingTest : public SceneTesting::SceneTest
	{
	protected:
		void SetUp() override
		{
			SceneTest::SetUp();
			PreferencesCache::LightingResolution = 100;
			PreferencesCache::RenderingResolution = 100;
			const ShaderCompiler::Program& record = ShaderCompiler::GetGameProgram(ShaderCompiler::GameProgram::LightingMesh);
			std::unique_ptr<Vorn::Shader> shader = Zelk2::ContentResolver::Get().CompileShader(record.name, record, nullptr, Vorn::Shader::Introspection::Enabled);
			Zelk2::Rendering::BindVertexLayout(*shader, 32, Zelk2::Rendering::MeshVertexLayout);
			Zelk2::ContentResolver::Get().SetPrecompiledShader(PrecompiledShader::LightingMesh, std::move(shader));

			_content.writeLevel("tests/lights", LevelTesting::textLevel({"..........", "....S.....", "##########"}));
			ASSERT_TRUE(_level.level->Initialize(LevelTesting::levelRecord("tests/lights")));
			_level.level->OnInitializeViewport(320, 200);
			_lamp = std::make_shared<Lamp>();
			Zelk2::Actors::ActorActivationDetails details;
			details.Level = _level.level.get();
			_lamp->Initialize(details);
			_level.level->AddActor(_lamp);
		}

		void TearDown() override
		{
			_level.level.reset();
			Zelk2::ContentResolver::Get().SetPrecompiledShader(PrecompiledShader::LightingMesh, nullptr);
			PreferencesCache::LightingResolution = _lighting;
			PreferencesCache::RenderingResolution = _rendering;
			SceneTest::TearDown();
		}

		/** Draws the view's light map starting at `ambient` and reads its red and green channels, row y at index y. */
		std::vector<std::array<std::uint8_t, 2>> drawLightMap(float ambient)
		{
			Zelk2::Rendering::PlayerViewport& view = *_level.level->GetViewports()[0];
			Vorn::Viewport& viewport = *view.GetLightingViewport();
			viewport.SetClearColor(Vorn::Colorf(ambient, 0.0f, 0.0f, 1.0f));
			prepare({&viewport});
			viewport.Draw(1000);
			viewport.GetRenderQueue().Clear();
			viewport.ClearStateBits();
			Vorn::RenderResources::GetBuffersManager()->Remap();

			const Vorn::Texture& texture = *view.GetLightingTarget();
			Vorn::RHI::GL::GLFramebuffer framebuffer;
			framebuffer.AttachTexture(*texture.GetGLTexture(), GL_COLOR_ATTACHMENT0);
			framebuffer.Bind(GL_READ_FRAMEBUFFER);
			std::vector<std::uint8_t> pixels(std::size_t(texture.GetWidth()) * std::size_t(texture.GetHeight()) * 4);
			glReadPixels(0, 0, texture.GetWidth(), texture.GetHeight(), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
			Vorn::RHI::GL::GLFramebuffer::Unbind(GL_READ_FRAMEBUFFER);
			_width = texture.GetWidth();
			std::vector<std::array<std::uint8_t, 2>> result(pixels.size() / 4);
			for (std::size_t i = 0; i < result.size(); i++) {
				result[i] = {pixels[i * 4], pixels[i * 4 + 1]};
			}
			return result;
		}

		/** The pixel `dx`, `dy` from the view's centre, where the camera looks. */
		std::array<std::uint8_t, 2> at(const std::vector<std::array<std::uint8_t, 2>>& map, std::int32_t dx, std::int32_t dy) const
		{
			const std::int32_t x = 160 + dx;
			const std::int32_t y = 100 + dy;
			return map[std::size_t(y) * std::size_t(_width) + std::size_t(x)];
		}

		Vorn::Vector2f centre()
		{
			return _level.level->GetViewports()[0]->_focus;
		}

		std::uint8_t _lighting = PreferencesCache::LightingResolution;
		std::uint8_t _rendering = PreferencesCache::RenderingResolution;
		LevelTesting::LevelContent _content{false};
		LevelTesting::HeadlessLevel<DarkLevel> _level;
		std::shared_ptr<Lamp> _lamp;
		std::int32_t _width = 0;
	};

	TEST_F(LevelLightingDrawingTest, APointLightIsFullUpToItsNearRadiusAndNothingAtItsFarRadius)
	{
		const Vorn::Vector2f c = centre();
		_lamp->lights = {Zelk2::Actors::LightEmitter{{c.X + 0.5f, c.Y + 0.5f}, 1.0f, 0.5f, 20.0f, 60.0f, 0.0f}};
		const auto map = drawLightMap(0.0f);
		// Pixel centres 19 pixels out lie inside the near radius, 61 outside the far radius.
		EXPECT_EQ(at(map, 0, 0)[0], 255);
		EXPECT_EQ(at(map, 19, 0)[0], 255);
		EXPECT_NEAR(at(map, 19, 0)[1], 128, 1);
		EXPECT_EQ(at(map, 0, -61)[0], 0);
		EXPECT_EQ(at(map, 61, 0)[0], 0);
		// Halfway between the radii: the cube of a half.
		EXPECT_NEAR(at(map, 40, 0)[0], 255.0 * 0.125, 3.0);
		EXPECT_EQ(at(map, 120, 80)[0], 0) << "far from the light";
	}

	TEST_F(LevelLightingDrawingTest, LightsAddToTheAmbientLightAndToEachOther)
	{
		const Vorn::Vector2f c = centre();
		_lamp->lights = {Zelk2::Actors::LightEmitter{{c.X + 0.5f, c.Y + 0.5f}, 0.25f, 0.0f, 40.0f, 60.0f, 0.0f},
			Zelk2::Actors::LightEmitter{{c.X + 10.5f, c.Y + 0.5f}, 0.25f, 0.0f, 40.0f, 60.0f, 0.0f}};
		const auto map = drawLightMap(0.25f);
		EXPECT_NEAR(at(map, 5, 0)[0], 0.75 * 255.0, 2.0) << "ambient and two lights";
		EXPECT_NEAR(at(map, 150, 90)[0], 0.25 * 255.0, 1.0) << "the ambient light alone";
	}
}
