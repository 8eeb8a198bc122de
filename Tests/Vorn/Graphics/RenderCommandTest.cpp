/*
 * Checks how a RenderCommand turns its layer into a depth, when that depth is written, and what a
 * copy of material state carries over. A layer or matrix that is set only takes effect on the
 * transformation's Z in Commit(), so the tests set, commit and then read. The fixture creates the
 * render resources for each test, and the camera they hold supplies the near and far planes that
 * the depths are compared with.
 */
#include "Vorn/Graphics/RenderTestSupport.h"

#include <Vorn/Graphics/Camera.h>
#include <Vorn/Graphics/RenderCommand.h>
#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/Texture.h>

#include <gtest/gtest.h>

using namespace Vorn;
namespace BlendFactor = Vorn::RHI::BlendFactor;

namespace
{
	class RenderCommandTest : public RenderTesting::WindowTest
	{
	protected:
		void SetUp() override
		{
			// The window comes up before the resources and goes down after them, so they are
			// created and disposed while it exists.
			WindowTest::SetUp();
			RenderResources::CreateMinimal("", false, false, 4096, 1024, 4);
			RenderResources::Create(4, ServiceLocator::Get().GetRhiCapabilities());
		}

		void TearDown() override
		{
			RenderResources::Dispose();
			WindowTest::TearDown();
		}

		static Matrix4x4f translation(float x, float y)
		{
			Matrix4x4f m;
			// Z stays 0 here because Commit() replaces it with the layer's depth.
			m[3] = Vector4f(x, y, 0.0f, 1.0f);
			return m;
		}
	};

	TEST_F(RenderCommandTest, TheLayerGivesTheDepthBetweenTheCamerasPlanes)
	{
		const Camera& camera = *RenderResources::GetCurrentCamera();
		const float nearPlane = camera.GetNear();
		const float farPlane = camera.GetFar();
		const float k = RenderCommand::LayerStep;
		EXPECT_FLOAT_EQ(k, 1.5259022e-05f);
		for (const std::uint16_t layer : {std::uint16_t(0), std::uint16_t(100), std::uint16_t(65535)}) {
			SCOPED_TRACE(layer);
			// A new command for each layer, since a committed one would keep its first depth.
			RenderCommand command;
			command.SetTransformation(translation(3.0f, 4.0f));
			command.SetLayer(layer);
			command.Commit();
			EXPECT_TRUE(command.IsTransformationCommitted());
			// The step is about 1/65535, so 65535 steps make 1. With planes at -1 and 1, layer 0
			// gives -1 + k, just inside the near plane, and layer 65535 gives (2 - k) + (-1 + k) =
			// 1, the far plane.
			EXPECT_FLOAT_EQ(command.GetTransformation()[3].Z, (farPlane - nearPlane - k) * float(layer) * k + (nearPlane + k));
			EXPECT_EQ(command.GetTransformation()[3].X, 3.0f);
		}
		RenderCommand front;
		front.SetLayer(0);
		front.Commit();
		EXPECT_GT(front.GetTransformation()[3].Z, nearPlane);
		RenderCommand back;
		back.SetLayer(65535);
		back.Commit();
		EXPECT_NEAR(back.GetTransformation()[3].Z, farPlane, 1e-6f);
	}

	TEST_F(RenderCommandTest, ANewLayerReachesTheDepthOnlyWithANewTransformation)
	{
		RenderCommand command;
		command.SetLayer(1);
		command.Commit();
		const float first = command.GetTransformation()[3].Z;
		const std::uint32_t hash = command.GetMaterial().GetSortHash();

		command.SetLayer(2);
		command.Commit();
		// SetLayer() does not undo the committed state, so this Commit() leaves the depth of layer
		// 1 in place.
		EXPECT_EQ(command.GetTransformation()[3].Z, first);
		EXPECT_EQ(command.GetMaterial().GetSortHash(), hash) << "the layer is no part of the material";

		// Its own matrix, given again (the source overlaps the destination).
		command.SetTransformation(command.GetTransformation());
		EXPECT_FALSE(command.IsTransformationCommitted());
		command.Commit();
		EXPECT_GT(command.GetTransformation()[3].Z, first);
		command.SetTransformation();
		// Setting a matrix drops the depth written before; it stays 0 until the next Commit().
		EXPECT_EQ(command.GetTransformation()[3].Z, 0.0f);
	}

	TEST_F(RenderCommandTest, TheCopiedMaterialStateIsWhatTheSortKeyHashes)
	{
		Texture first, second;
		RenderCommand source;
		source.GetMaterial().SetTexture(0, &first);
		source.GetMaterial().SetTexture(5, &second);
		source.GetMaterial().SetBlendingEnabled(true);
		source.GetMaterial().SetBlendingFactors(BlendFactor::SrcAlpha, BlendFactor::One);
		source.GetMaterial().SetStateFlags(3);
		source.SetLayer(7);
		source.SetVisitOrder(9);

		RenderCommand target;
		// Unit 1 is unused in the source, so the copy has to clear it and not just add textures.
		target.GetMaterial().SetTexture(1, &second);
		target.GetMaterial().SetDirty(false);
		target.CopyMaterialState(source);
		const Material& copied = target.GetMaterial();
		EXPECT_TRUE(copied.IsDirty());
		EXPECT_EQ(copied.GetTexture(0), first.GetGLTexture());
		EXPECT_EQ(copied.GetTexture(1), nullptr);
		EXPECT_EQ(copied.GetTexture(5), second.GetGLTexture());
		// The count is the highest used unit plus one, 5 + 1, with the empty units between
		// included.
		EXPECT_EQ(copied.GetNumTextures(), 6u);
		EXPECT_TRUE(copied.IsBlendingEnabled());
		// Given two factors, the alpha channel gets Zero and One, which leaves the target's alpha
		// as it was.
		EXPECT_EQ(copied.GetSrcAlphaBlendingFactor(), BlendFactor::Zero);
		EXPECT_EQ(copied.GetDestAlphaBlendingFactor(), BlendFactor::One);
		EXPECT_EQ(copied.GetStateFlags(), 3);
		EXPECT_EQ(target.GetLayer(), 7);
		EXPECT_EQ(target.GetVisitOrder(), 9);
		EXPECT_EQ(target.GetMaterial().GetSortHash(), source.GetMaterial().GetSortHash());

		// Copied again, nothing changes: the hash is kept.
		target.CopyMaterialState(source);
		EXPECT_FALSE(target.GetMaterial().IsDirty());
	}

	TEST_F(RenderCommandTest, WithoutAProgramThereAreNoInstanceUniforms)
	{
		RenderCommand command;
		// The getters return null here, so callers must check them before setting a value.
		EXPECT_EQ(command.GetInstanceBlock(), nullptr);
		EXPECT_FALSE(command.HasInstanceBlock());
		EXPECT_EQ(command.GetModelMatrixUniform(), nullptr);
		EXPECT_EQ(command.GetColorUniform(), nullptr);
		EXPECT_EQ(command.GetInstanceCount(), 0);
		EXPECT_EQ(command.GetGeometry().GetPrimitiveType(), RHI::PrimitiveType::Triangles);
		EXPECT_EQ(command.GetGeometry().GetNumElementsPerVertex(), 2u);
	}
}
