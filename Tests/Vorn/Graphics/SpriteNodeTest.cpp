#include "Vorn/Graphics/SceneTestSupport.h"

#include <Vorn/Graphics/RenderCommand.h>
#include <Vorn/Graphics/Texture.h>

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace Vorn;
using SceneTesting::TestSprite;

namespace
{
	class SpriteNodeTest : public SceneTesting::SceneTest
	{
	protected:
		static std::unique_ptr<Texture> texture(std::int32_t width, std::int32_t height)
		{
			auto result = std::make_unique<Texture>();
			EXPECT_TRUE(result->Initialize("sprite", PixelFormat::RGBA8, width, height));
			return result;
		}

		/** The components of a uniform as the command holds them. */
		static std::vector<float> values(const RHI::UniformCache* uniform, std::uint32_t count)
		{
			std::vector<float> result;
			if (uniform != nullptr) {
				for (std::uint32_t i = 0; i < count; i++) {
					result.push_back(uniform->GetFloatValue(i));
				}
			}
			return result;
		}

		/** Composes the node and sends what changed, as the update and the visit do. */
		static void refresh(TestSprite& sprite)
		{
			sprite.OnUpdate(1.0f);
			sprite.UpdateRenderCommand();
		}
	};

	TEST_F(SpriteNodeTest, TheCommandReceivesTheMatrixColourSizeAndTextureRectangle)
	{
		const auto sheet = texture(64, 32);
		TestSprite sprite;
		EXPECT_EQ(sprite.GetRenderCommand().GetGeometry().GetNumVertices(), 4u);
		sprite.SetPosition(5.0f, 6.0f);
		sprite.SetSize(32.0f, 16.0f);
		sprite.SetColor(Colorf(1.0f, 0.5f, 0.25f, 0.75f));
		sprite.SetPaletteOffset(3.0f);
		sprite.SetTexture(sheet.get());
		sprite.SetTexRect(Recti(16, 8, 32, 16));
		refresh(sprite);

		RenderCommand& command = sprite.GetRenderCommand();
		EXPECT_EQ(command.GetTransformation()[3], Vector4f(5.0f, 6.0f, 0.0f, 1.0f));
		EXPECT_EQ(values(command.GetColorUniform(), 4), (std::vector<float>{1.0f, 0.5f, 0.25f, 0.75f}));
		EXPECT_EQ(values(command.GetSpriteSizeUniform(), 2), (std::vector<float>{32.0f, 16.0f}));
		EXPECT_EQ(values(command.GetPalOffsetUniform(), 1), (std::vector<float>{3.0f}));
		// Width and x, height and y, as fractions of the texture.
		EXPECT_EQ(values(command.GetTexRectUniform(), 4), (std::vector<float>{0.5f, 0.25f, 0.5f, 0.25f}));
		EXPECT_EQ(command.GetMaterial().GetTexture(0), sheet->GetGLTexture());
		EXPECT_EQ(command.GetMaterial().GetNumTextures(), 1u);
		EXPECT_EQ(sprite.GetDirtyBits() & (SceneNode::DirtyBits::Size | SceneNode::DirtyBits::Texture), 0);

		// The next frame of an animation: only the rectangle changes, and it reaches the shader.
		sprite.SetTexRect(Recti(48, 0, 16, 16));
		refresh(sprite);
		EXPECT_EQ(values(command.GetTexRectUniform(), 4), (std::vector<float>{0.25f, 0.75f, 0.5f, 0.0f}));

		// Without a texture the unit empties and the rectangle stays as it was.
		sprite.SetTexture(nullptr);
		refresh(sprite);
		EXPECT_EQ(command.GetMaterial().GetTexture(0), nullptr);
		EXPECT_EQ(command.GetMaterial().GetNumTextures(), 0u);
		EXPECT_EQ(values(command.GetTexRectUniform(), 4), (std::vector<float>{0.25f, 0.75f, 0.5f, 0.0f}));
	}

	TEST_F(SpriteNodeTest, ANewProgramGetsEverythingAgain)
	{
		const auto sheet = texture(16, 16);
		TestSprite sprite;
		sprite.SetSize(8.0f, 4.0f);
		sprite.SetTexture(sheet.get());
		sprite.SetTexRect(Recti(0, 0, 16, 16));
		refresh(sprite);

		// The untextured program has no texture rectangle; back on the textured one, all is sent anew.
		sprite.UseProgram(RenderResources::GetDefaultShaderProgram(Material::ShaderProgramType::SpriteNoTexture));
		refresh(sprite);
		EXPECT_EQ(sprite.GetRenderCommand().GetTexRectUniform(), nullptr);
		EXPECT_EQ(values(sprite.GetRenderCommand().GetSpriteSizeUniform(), 2), (std::vector<float>{8.0f, 4.0f}));

		sprite.UseProgram(RenderResources::GetDefaultShaderProgram(Material::ShaderProgramType::Sprite));
		EXPECT_EQ(sprite.GetDirtyBits() & 0x0F, 0x0F);
		refresh(sprite);
		RenderCommand& command = sprite.GetRenderCommand();
		EXPECT_EQ(values(command.GetSpriteSizeUniform(), 2), (std::vector<float>{8.0f, 4.0f}));
		EXPECT_EQ(values(command.GetTexRectUniform(), 4), (std::vector<float>{1.0f, 0.0f, 1.0f, 0.0f}));
		EXPECT_EQ(values(command.GetColorUniform(), 4), (std::vector<float>{1.0f, 1.0f, 1.0f, 1.0f}));
		EXPECT_EQ(command.GetMaterial().GetTexture(0), sheet->GetGLTexture());

		// The sampler is put back on unit 0 where the program has it as a uniform.
		if (RHI::UniformCache* sampler = command.GetMaterial().shaderUniforms.GetUniform("uTexture"); sampler != nullptr) {
			sampler->SetIntValue(3);
			sprite.OnShaderChanged();
			EXPECT_EQ(sampler->GetIntValue(0), 0);
		}
	}

	TEST_F(SpriteNodeTest, WithoutAProgramOnlyTheMatrixIsKept)
	{
		TestSprite sprite(nullptr, Material::ShaderProgramType::Custom);
		EXPECT_EQ(sprite.GetRenderCommand().GetMaterial().GetShaderProgram(), nullptr);
		sprite.SetPosition(2.0f, 3.0f);
		sprite.SetSize(4.0f, 4.0f);
		refresh(sprite);
		EXPECT_EQ(sprite.GetRenderCommand().GetTransformation()[3], Vector4f(2.0f, 3.0f, 0.0f, 1.0f));
		EXPECT_EQ(sprite.GetRenderCommand().GetColorUniform(), nullptr);
	}
}
