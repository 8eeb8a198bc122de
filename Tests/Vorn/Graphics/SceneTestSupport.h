#pragma once

// What the scene-graph and viewport tests share in both builds: the frame number they drive
// themselves (`FrameClock`), a concrete sprite node drawn with the render resources' built-in
// programs (`TestSprite`), and a window with the render resources created the way start-up creates
// them (`SceneTest`).

#include "Vorn/Graphics/RenderTestSupport.h"

#include <Vorn/Graphics/RenderBuffersManager.h>
#include <Vorn/Graphics/RenderFrame.h>
#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/SpriteNode.h>
#include <Vorn/Graphics/Viewport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

namespace SceneTesting
{
	/** The frame number the render core reads while a FrameClock lives. */
	inline std::uint32_t& currentFrame()
	{
		static std::uint32_t frame = 0;
		return frame;
	}

	/** Drives the render core's frame number: starts at `first`, moves on with next(); the frame timer's again when it goes. */
	class FrameClock
	{
	public:
		explicit FrameClock(std::uint32_t first = 1)
		{
			currentFrame() = first;
			Vorn::RenderFrame::SetFrameSource([]() { return currentFrame(); });
		}
		~FrameClock()
		{
			Vorn::RenderFrame::SetFrameSource(nullptr);
		}
		FrameClock(const FrameClock&) = delete;
		FrameClock& operator=(const FrameClock&) = delete;

		std::uint32_t next()
		{
			return ++currentFrame();
		}
		/** Starts again at `frame`. */
		void reset(std::uint32_t frame)
		{
			currentFrame() = frame;
		}
		std::uint32_t now() const
		{
			return currentFrame();
		}
	};

	/** A sprite drawn with one of the render resources' built-in programs (the textured sprite by default). */
	class TestSprite : public Vorn::SpriteNode
	{
	public:
		explicit TestSprite(Vorn::SceneNode* parent = nullptr, Vorn::Material::ShaderProgramType program = Vorn::Material::ShaderProgramType::Sprite)
		{
			SetParent(parent);
			UseProgram(Vorn::RenderResources::GetDefaultShaderProgram(program));
		}

		/** Draws with `program` from now on (null: nothing to draw with). */
		void UseProgram(Vorn::RHI::ShaderProgram* program)
		{
			if (program != nullptr) {
				_renderCommand.GetMaterial().SetShaderProgram(program);
				_renderCommand.GetMaterial().SetBlendingEnabled(true);
				OnShaderChanged();
			}
		}

		bool OnTextureChanged(Vorn::Texture* texture) override
		{
			textureChanges++;
			return texture != nullptr;
		}

		int textureChanges = 0;
	};

	/** What a tile map does while its viewport is visited: asks for the split passes at its own layer. */
	class SplittingNode final : public TestSprite
	{
	public:
		SplittingNode(Vorn::SceneNode& parent, std::uint16_t layer) : TestSprite(&parent)
		{
			SetLayer(layer);
		}
		bool OnDraw(Vorn::RenderQueue& queue) override
		{
			if (Vorn::Viewport* viewport = Vorn::Viewport::GetCurrentViewport(); viewport != nullptr) {
				viewport->LowerSplitLayer(GetAbsLayer());
			}
			return TestSprite::OnDraw(queue);
		}
	};

	/**
		A window, the render resources as start-up makes them (the built-in programs among them), a
		frame clock at frame 1 and an empty viewport chain; everything goes at the end.
	*/
	class SceneTest : public RenderTesting::WindowTest
	{
	protected:
		void SetUp() override
		{
			RenderTesting::WindowTest::SetUp();
			Vorn::RenderResources::CreateMinimal("", false, true, 512 * 1024, 128 * 1024, 16);
			Vorn::RenderResources::Create(32, Vorn::ServiceLocator::Get().GetRhiCapabilities());
			Vorn::Viewport::GetChain().clear();
		}

		void TearDown() override
		{
			Vorn::Viewport::GetChain().clear();
			Vorn::RenderResources::Dispose();
			RenderTesting::WindowTest::TearDown();
		}

		/** Update, visit, sort and commit for `viewports` (in that order), as the run loop does before drawing. */
		void prepare(std::initializer_list<Vorn::Viewport*> viewports, bool nextFrame = true)
		{
			if (nextFrame) {
				frames.next();
			}
			for (Vorn::Viewport* viewport : viewports) {
				viewport->Update();
			}
			for (Vorn::Viewport* viewport : viewports) {
				viewport->Visit();
			}
			for (Vorn::Viewport* viewport : viewports) {
				viewport->SortAndCommitQueue();
			}
			Vorn::RenderResources::GetBuffersManager()->FlushUnmap();
		}

		FrameClock frames;
	};
}
