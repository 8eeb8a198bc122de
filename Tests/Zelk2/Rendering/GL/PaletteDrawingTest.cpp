// Sprites drawn through the palette on a real driver: a command prepared by the resolver for
// paletted drawing samples an index texture and looks its texels up in the palette row that its
// offset chooses; without the palette it goes back to the engine's sprite program.

#include "Vorn/Graphics/RHI/GL/DrawTestSupport.h"
#include "Zelk2/ContentTestSupport.h"

#include <Vorn/Graphics/Shader.h>
#include <Vorn/Graphics/Texture.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Rendering/GameShaderCatalogue.h>

#include <gtest/gtest.h>

#include <vector>

using namespace Vorn;
using namespace DrawTesting;
using Zelk2::ContentResolver;

namespace
{
	constexpr float White[4] = {1.0f, 1.0f, 1.0f, 1.0f};

	class PaletteDrawingTest : public DrawTest
	{
	protected:
		void SetUp() override
		{
			DrawTest::SetUp();
			ContentResolver& resolver = ContentResolver::Get();
			resolver.SetHeadless(false);
			const std::vector<std::uint32_t> palette = ContentTesting::testPalette();
			resolver.ApplyBasePalette(palette.data());
			const ShaderCompiler::Program& program = ShaderCompiler::GetGameProgram(ShaderCompiler::GameProgram::PaletteRemap);
			auto shader = std::make_unique<Shader>(program);
			ASSERT_TRUE(shader->LoadFromRecord(program.name, Shader::Introspection::Enabled, program.variants[0], 0));
			resolver.SetPrecompiledShader(Zelk2::Rendering::PrecompiledShader::PaletteRemap, std::move(shader));
		}

		void TearDown() override
		{
			ContentResolver::Get().SetPrecompiledShader(Zelk2::Rendering::PrecompiledShader::PaletteRemap, nullptr);
			DrawTest::TearDown();
		}

		/** The rest of what a sprite node sets: colour, size, the whole texture, centred at (x, y). */
		static void placeSprite(RenderCommand& command, float x, float y)
		{
			ASSERT_NE(command.GetInstanceBlock(), nullptr);
			command.GetColorUniform()->SetFloatValue(White[0], White[1], White[2], White[3]);
			command.GetSpriteSizeUniform()->SetFloatValue(8.0f, 8.0f);
			command.GetTexRectUniform()->SetFloatValue(1.0f, 0.0f, 1.0f, 0.0f);
			Matrix4x4f transformation;
			transformation[3] = Vector4f(x, y, 0.0f, 1.0f);
			command.SetTransformation(transformation);
		}

		/** A 2 × 2 index texture of one index, every texel opaque. */
		static std::unique_ptr<Texture> indexTexture(std::uint8_t index)
		{
			std::unique_ptr<Texture> texture;
			const std::uint8_t indices[4] = {index, index, index, index};
			EXPECT_TRUE(ContentResolver::CreateIndexedTexture(texture, "indices", indices, 2, 2, 1, false));
			if (texture != nullptr) {
				texture->SetMinFiltering(SamplerFilter::Nearest);
				texture->SetMagFiltering(SamplerFilter::Nearest);
			}
			return texture;
		}
	};

	TEST_F(PaletteDrawingTest, IndexTexturesAreLookedUpInThePaletteRowOfTheirOffset)
	{
		ContentResolver& resolver = ContentResolver::Get();
		// Key byte 0x18: colours 16 to 23 of the player palette are the base palette's 24 to 31.
		std::int32_t playerOffset = resolver.AcquirePlayerPalette(0x18, Zelk2::Actors::PlayerType::Zelk);
		ASSERT_EQ(playerOffset, 8 * 256);
		const auto texture = indexTexture(20);

		RenderCommand base, player;
		for (RenderCommand* command : {&base, &player}) {
			EXPECT_TRUE(resolver.BindPaletteSamplers(command, true));
			EXPECT_FALSE(resolver.BindPaletteSamplers(command, true)) << "the program is in use already";
			Material& material = command->GetMaterial();
			EXPECT_EQ(material.shaderUniforms.GetUniform("uTexture")->GetIntValue(0), 0);
			EXPECT_EQ(material.shaderUniforms.GetUniform("uTexturePalette")->GetIntValue(0), 1);
			EXPECT_EQ(command->GetGeometry().GetPrimitiveType(), RHI::PrimitiveType::TriangleStrip);
			EXPECT_EQ(command->GetGeometry().GetFirstVertex(), 0u);
			EXPECT_EQ(command->GetGeometry().GetNumVertices(), 4u);
		}
		resolver.ApplyPaletteToMaterial(&base, texture.get(), true, 0);
		resolver.ApplyPaletteToMaterial(&player, texture.get(), true, std::uint16_t(playerOffset));
		EXPECT_EQ(base.GetMaterial().GetTexture(0), texture->GetGLTexture());
		EXPECT_EQ(base.GetMaterial().GetTexture(1), resolver.GetPalettesTexture()->GetGLTexture());
		EXPECT_EQ(player.GetPalOffsetUniform()->GetFloatValue(0), 2048.0f);
		placeSprite(base, 10.0f, 10.0f);
		placeSprite(player, 30.0f, 10.0f);

		RenderQueue queue;
		queue.AddCommand(&base);
		queue.AddCommand(&player);
		drawFrame(queue);
		EXPECT_EQ(pixelAt(10, 10), rgba(20, 40, 60)) << "index 20 of the base palette";
		EXPECT_EQ(pixelAt(30, 10), rgba(28, 56, 84)) << "index 20 of the player palette";
		resolver.ReleasePlayerPalette(playerOffset);
	}

	TEST_F(PaletteDrawingTest, WithoutThePaletteTheEngineSpriteProgramIsUsed)
	{
		ContentResolver& resolver = ContentResolver::Get();
		EXPECT_FALSE(resolver.BindPaletteSamplers(nullptr, true));

		RenderCommand command;
		EXPECT_TRUE(resolver.BindPaletteSamplers(&command, true));
		RHI::ShaderProgram* paletteProgram = command.GetMaterial().GetShaderProgram();
		// Without a built-in sprite program (start-up made one: it is taken away here) nothing changes.
		RenderResources::SetDefaultShaderProgram(Material::ShaderProgramType::Sprite, nullptr);
		EXPECT_FALSE(resolver.BindPaletteSamplers(&command, false));
		EXPECT_EQ(command.GetMaterial().GetShaderProgram(), paletteProgram);

		RenderResources::SetDefaultShaderProgram(Material::ShaderProgramType::Sprite, std::make_unique<RHI::ShaderProgram>());
		EXPECT_TRUE(resolver.BindPaletteSamplers(&command, false));
		EXPECT_EQ(command.GetMaterial().GetShaderProgram(), RenderResources::GetDefaultShaderProgram(Material::ShaderProgramType::Sprite));
		EXPECT_FALSE(resolver.BindPaletteSamplers(&command, false)) << "the program is in use already";

		// A recoloured sprite is a plain colour texture: no palette is bound.
		const auto texture = solidTexture(rgba(200, 100, 50));
		resolver.ApplyPaletteToMaterial(&command, texture.get(), false, 0);
		EXPECT_EQ(command.GetMaterial().GetTexture(0), texture->GetGLTexture());
		EXPECT_EQ(command.GetMaterial().GetTexture(1), nullptr);

		// With no palette program kept, nothing changes either.
		resolver.SetPrecompiledShader(Zelk2::Rendering::PrecompiledShader::PaletteRemap, nullptr);
		RenderCommand other;
		EXPECT_FALSE(resolver.BindPaletteSamplers(&other, true));
	}
}
