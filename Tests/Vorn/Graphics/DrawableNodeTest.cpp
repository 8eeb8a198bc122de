/*
 * Runs small scenes through a viewport and checks which drawable nodes end up in its render queue,
 * and with which box, layer and order. A frame here is an update, which culls against the
 * rectangle left by the previous visit, followed by a visit, which queues the commands of visible
 * nodes. A new scene therefore needs two frames before anything is drawn, and the tests run one
 * for nothing first. The rendering settings belong to the application, so the fixture saves and
 * restores them.
 */
#include "Vorn/Graphics/SceneTestSupport.h"

#include <Vorn/Application.h>
#include <Vorn/Graphics/Camera.h>
#include <Vorn/Graphics/DrawableNode.h>
#include <Vorn/Graphics/RenderCommand.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace Vorn;
using SceneTesting::TestSprite;

namespace
{
	class DrawableNodeTest : public SceneTesting::SceneTest
	{
	protected:
		void SetUp() override
		{
			SceneTest::SetUp();
			// Kept as a copy, because one test switches culling off for the whole application.
			_settings = GetApplication().GetRenderingSettings();
			camera.SetOrthoProjection(0.0f, 64.0f, 0.0f, 64.0f);
			viewport.SetCamera(&camera);
			viewport.SetViewportRect(Recti(0, 0, 64, 64));
			viewport.SetRootNode(&root);
		}
		void TearDown() override
		{
			// `root` is declared after `viewport` and so destroyed before it; detaching it here
			// keeps the viewport from holding a dead node.
			viewport.SetRootNode(nullptr);
			GetApplication().GetRenderingSettings() = _settings;
			SceneTest::TearDown();
		}

		/** One frame of the viewport up to its visit; returns the commands it queued. */
		std::vector<RenderCommand*> frame()
		{
			// Without this the commands of earlier frames would still be in the queue and count as
			// drawn.
			viewport.GetRenderQueue().Clear();
			// The frame number has to advance before the update, since visibility is recorded as
			// the number of the frame that saw the node.
			frames.next();
			viewport.Update();
			viewport.Visit();
			std::vector<RenderCommand*> queued;
			// Both queues are collected, so a test need not care whether a node's material is
			// transparent.
			for (RenderCommand* command : viewport.GetRenderQueue().GetTransparentCommands()) {
				queued.push_back(command);
			}
			for (RenderCommand* command : viewport.GetRenderQueue().GetOpaqueCommands()) {
				queued.push_back(command);
			}
			return queued;
		}

		static bool contains(const std::vector<RenderCommand*>& commands, DrawableNode* node)
		{
			return std::find(commands.begin(), commands.end(), &node->GetRenderCommand()) != commands.end();
		}

		/** A sprite of `width` × `height` at (x, y) below `parent`. */
		TestSprite* sprite(float x, float y, float width, float height, SceneNode* parent = nullptr)
		{
			auto* node = new TestSprite(parent != nullptr ? parent : &root);
			node->SetPosition(x, y);
			node->SetSize(width, height);
			return node;
		}

		Camera camera;
		Viewport viewport;
		SceneNode root;

	private:
		RenderingSettings _settings;
	};

	TEST_F(DrawableNodeTest, TheBoxIsTheNodesAreaOrASquareThatHoldsItTurned)
	{
		TestSprite* node = sprite(10.0f, 20.0f, 30.0f, 40.0f);
		node->SetScale(2.0f);
		EXPECT_EQ(node->GetObjectType(), ObjectType::DrawableNode);
		EXPECT_EQ(node->GetRenderCommand().GetTieBreakId(), node->GetObjectId());
		EXPECT_EQ(node->GetScaledWidth(), 60.0f);
		struct Case
		{
			float rotation;
			Rectf box;
		};
		// Scaled by 2 the node is 60 × 80. Beyond a tiny angle, between 0.008 and 0.009 here, the
		// box becomes a square around the position that reaches 60 + 80 = 140 to each side, so its
		// side is 280 whatever the angle or its sign.
		const Case cases[] = {
			{0.0f, Rectf(10.0f, 20.0f, 60.0f, 80.0f)},
			{0.008f, Rectf(10.0f, 20.0f, 60.0f, 80.0f)},
			{-0.009f, Rectf(10.0f - 140.0f, 20.0f - 140.0f, 280.0f, 280.0f)},
			{3.0f, Rectf(10.0f - 140.0f, 20.0f - 140.0f, 280.0f, 280.0f)},
		};
		for (const Case& test : cases) {
			node->SetRotation(test.rotation);
			root.OnUpdate(1.0f);
			node->CalculateAabb();
			EXPECT_EQ(node->GetAbsoluteWidth(), 60.0f);
			EXPECT_NEAR(node->GetAabb().X, test.box.X, 1e-3f) << test.rotation;
			EXPECT_NEAR(node->GetAabb().Y, test.box.Y, 1e-3f) << test.rotation;
			EXPECT_EQ(node->GetAabb().W, test.box.W) << test.rotation;
			EXPECT_EQ(node->GetAabb().H, test.box.H) << test.rotation;
		}
	}

	TEST_F(DrawableNodeTest, OnlyWhatTheLastVisitSawIsDrawn)
	{
		TestSprite* inside = sprite(10.0f, 10.0f, 8.0f, 8.0f);
		// The view ends at x = 64: this node shares just that edge, while the next one starts half
		// a unit beyond it.
		TestSprite* touching = sprite(64.0f, 0.0f, 8.0f, 8.0f);
		TestSprite* outside = sprite(64.5f, 0.0f, 8.0f, 8.0f);
		TestSprite* hidden = sprite(20.0f, 20.0f, 8.0f, 8.0f);
		TestSprite* belowHidden = sprite(1.0f, 1.0f, 8.0f, 8.0f, hidden);
		hidden->SetVisitEnabled(false);

		// The first update culls against the rectangle of a visit that has not happened yet.
		std::vector<RenderCommand*> drawn = frame();
		EXPECT_FALSE(contains(drawn, inside));
		EXPECT_EQ(viewport.GetCullRect(), Rectf(0.0f, 0.0f, 64.0f, 64.0f));

		drawn = frame();
		EXPECT_TRUE(contains(drawn, inside));
		EXPECT_TRUE(contains(drawn, touching)) << "touching edges overlap";
		EXPECT_FALSE(contains(drawn, outside));
		EXPECT_EQ(inside->GetLastFrameVisible(), frames.now());
		EXPECT_NE(outside->GetLastFrameVisible(), frames.now());
		// The culling pass walks below a hidden node all the same; the visit does not.
		EXPECT_EQ(belowHidden->GetLastFrameVisible(), frames.now());
		EXPECT_NE(hidden->GetLastFrameVisible(), frames.now());
		EXPECT_FALSE(contains(drawn, hidden));
		EXPECT_FALSE(contains(drawn, belowHidden));

		// Moved out of sight, it is culled at once.
		inside->SetPosition(-150.0f, 10.0f);
		EXPECT_FALSE(contains(frame(), inside));
		// Grown back into sight without moving, it gets a new box and is drawn again.
		inside->SetSize(200.0f, 8.0f);
		frame();
		EXPECT_TRUE(contains(frame(), inside));
	}

	TEST_F(DrawableNodeTest, ANodeWithoutAPositiveSizeIsDrawnOnlyWithCullingOff)
	{
		TestSprite* empty = sprite(10.0f, 10.0f, 0.0f, 8.0f);
		TestSprite* mirrored = sprite(30.0f, 10.0f, -8.0f, 8.0f);
		auto* noProgram = new TestSprite(&root);
		noProgram->GetRenderCommand().GetMaterial().SetShaderProgram(nullptr);
		noProgram->SetSize(8.0f, 8.0f);
		frame();
		std::vector<RenderCommand*> drawn = frame();
		EXPECT_FALSE(contains(drawn, empty));
		EXPECT_FALSE(contains(drawn, mirrored)) << "the culling pass skips it, so it is never seen";
		EXPECT_FALSE(contains(drawn, noProgram)) << "nothing to draw it with";

		// Only the negative width gets through with culling off; a width of 0 is refused apart
		// from culling.
		GetApplication().GetRenderingSettings().cullingEnabled = false;
		drawn = frame();
		EXPECT_FALSE(contains(drawn, empty));
		EXPECT_TRUE(contains(drawn, mirrored));
	}

	TEST_F(DrawableNodeTest, TheQueuedCommandCarriesTheLayerAndVisitOrder)
	{
		TestSprite* first = sprite(0.0f, 0.0f, 8.0f, 8.0f);
		first->SetLayer(12);
		TestSprite* child = sprite(0.0f, 0.0f, 8.0f, 8.0f, first);
		TestSprite* unordered = sprite(0.0f, 0.0f, 8.0f, 8.0f);
		unordered->SetVisitOrderState(SceneNode::VisitOrderState::Disabled);
		frame();
		frame();
		EXPECT_EQ(first->GetRenderCommand().GetLayer(), 12);
		EXPECT_EQ(child->GetRenderCommand().GetLayer(), 12) << "layer 0 takes the parent's";
		// Nodes are numbered from 1 as the visit meets them, a parent before its child. A node
		// with ordering disabled keeps 0.
		EXPECT_EQ(first->GetRenderCommand().GetVisitOrder(), 1);
		EXPECT_EQ(child->GetRenderCommand().GetVisitOrder(), 2);
		EXPECT_EQ(unordered->GetRenderCommand().GetVisitOrder(), 0);
		// What the command received is no longer pending.
		EXPECT_EQ(first->GetDirtyBits() & (SceneNode::DirtyBits::CommandTransformation | SceneNode::DirtyBits::CommandColor), 0);
		// The key is rebuilt from layer, visit order and material hash, so a command whose key was
		// not refreshed after one of them changed would fail here.
		EXPECT_EQ(RenderQueue::MakeSortKey(12, 1, first->GetRenderCommand().GetMaterial().GetSortHash()), first->GetRenderCommand().GetSortKey());
	}
}
