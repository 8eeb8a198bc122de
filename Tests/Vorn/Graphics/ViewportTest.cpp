#include "Vorn/Graphics/RenderTestSupport.h"

#include <Vorn/Graphics/Camera.h>
#include <Vorn/Graphics/IGfxDevice.h>
#include <Vorn/Graphics/RenderCommand.h>
#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/SceneNode.h>
#include <Vorn/Graphics/Viewport.h>

#include <Support/TestSupport.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Vorn;
using Haxel::TraceLevel;
using ::testing::ElementsAre;

namespace
{
	std::vector<std::string> drawn;

	void recordDraw(Viewport& viewport)
	{
		drawn.push_back(std::to_string(viewport.GetWidth()));
	}

	// Drawing a viewport reaches the device: the tests have a window.
	class ViewportTest : public RenderTesting::WindowTest
	{
	protected:
		void SetUp() override
		{
			RenderTesting::WindowTest::SetUp();
			drawn.clear();
			Viewport::chain.clear();
			Viewport::SetDrawViewportHook(&recordDraw);
		}
		void TearDown() override
		{
			Viewport::chain.clear();
			Viewport::SetDrawViewportHook(nullptr);
			RenderTesting::WindowTest::TearDown();
		}

		static Viewport& make(std::vector<std::unique_ptr<Viewport>>& owner, Viewport::Type type, int name)
		{
			owner.push_back(std::make_unique<Viewport>(type));
			owner.back()->SetSize(name, 1);
			return *owner.back();
		}
	};

	TEST_F(ViewportTest, RenderTargetsOfTheChainAreDrawnDeepestFirst)
	{
		std::vector<std::unique_ptr<Viewport>> owner;
		Viewport& screen = make(owner, Viewport::Type::Screen, 0);
		Viewport::chain.push_back(&make(owner, Viewport::Type::RenderTarget, 1));
		Viewport::chain.push_back(&make(owner, Viewport::Type::RenderTarget, 2));
		Viewport::chain.push_back(&make(owner, Viewport::Type::RenderTarget, 3));
		screen.Draw(0);
		EXPECT_THAT(drawn, ElementsAre("3", "2", "1", "0"));

		// A viewport of another kind ends the walk: it and what follows are not drawn here.
		drawn.clear();
		Viewport::chain[1] = &make(owner, Viewport::Type::NoTexture, 4);
		screen.Draw(0);
		EXPECT_THAT(drawn, ElementsAre("1", "0"));
	}

	TEST_F(ViewportTest, AScreenViewportInTheChainIsAFatalAssertion)
	{
		std::vector<std::unique_ptr<Viewport>> owner;
		Viewport& screen = make(owner, Viewport::Type::Screen, 0);
		Viewport::chain.push_back(&make(owner, Viewport::Type::Screen, 1));
		Testing::LogCapture log;
		screen.Draw(0);
		EXPECT_TRUE(log.contains(TraceLevel::Fatal, "FATAL_ASSERT(nextViewport == nullptr || nextViewport->_type != Type::Screen)"));
		EXPECT_THAT(drawn, ElementsAre("0"));
	}

	class DrawingNode : public SceneNode
	{
	public:
		RenderCommand command;
		int updates = 0;

	protected:
		void OnUpdate(float) override { updates++; }
		void OnDraw(RenderQueue& queue) override { queue.AddCommand(&command); }
	};

	TEST_F(ViewportTest, PhasesSetTheirStateBitsAndFillTheQueue)
	{
		Viewport viewport(Viewport::Type::RenderTarget);
		viewport.SetSize(64, 32);
		SceneNode root;
		DrawingNode opaque, transparent;
		transparent.command.GetMaterial().SetBlendingEnabled(true);
		ASSERT_TRUE(root.AddChildNode(&opaque));
		ASSERT_TRUE(opaque.AddChildNode(&transparent));
		EXPECT_FALSE(transparent.AddChildNode(&root));
		viewport.SetRootNode(&root);

		viewport.Update();
		EXPECT_EQ(viewport.GetStateBits(), Viewport::Updated);
		EXPECT_EQ(Viewport::GetCurrentViewport(), &viewport);
		EXPECT_EQ(viewport.GetCurrentCamera(), RenderResources::GetDefaultCamera());
		EXPECT_EQ(opaque.updates, 1);
		EXPECT_EQ(transparent.updates, 1);

		// A viewport's own camera is selected over the default one.
		Camera own;
		viewport.SetCamera(&own);
		viewport.Update();
		EXPECT_EQ(viewport.GetCurrentCamera(), &own);
		EXPECT_EQ(opaque.updates, 2);

		viewport.Visit();
		EXPECT_EQ(viewport.GetStateBits(), Viewport::Updated | Viewport::Visited);
		EXPECT_EQ(viewport.GetCullingRect().width, 64);
		EXPECT_EQ(viewport.GetRenderQueue().GetOpaqueCommands().size(), 1u);
		EXPECT_EQ(viewport.GetRenderQueue().GetTransparentCommands().size(), 1u);

		viewport.SortAndCommitQueue();
		EXPECT_EQ(viewport.GetStateBits(), Viewport::Updated | Viewport::Visited | Viewport::Committed);
		EXPECT_TRUE(opaque.command.IsTransformationCommitted());

		RenderQueue::GetDrawCounters() = RenderQueue::DrawCounters{true, 0.0, 0.0};
		viewport.Draw(0);
		EXPECT_EQ(RenderQueue::GetDrawCounters().commands, 2.0);
		RenderQueue::GetDrawCounters() = RenderQueue::DrawCounters{};

		viewport.GetRenderQueue().Clear();
		viewport.ClearStateBits();
		EXPECT_TRUE(viewport.GetRenderQueue().IsEmpty());
		EXPECT_EQ(viewport.GetStateBits(), 0);
	}

	// Nodes do not own each other: a node that moves or is destroyed leaves its parent, and its
	// children become roots, so no tree ever reaches a node that is gone.
	TEST_F(ViewportTest, NodesLeaveTheirParentWhenMovedOrDestroyed)
	{
		SceneNode root, other;
		DrawingNode kept;
		auto moved = std::make_unique<DrawingNode>();
		auto dropped = std::make_unique<DrawingNode>();
		ASSERT_TRUE(root.AddChildNode(&kept));
		ASSERT_TRUE(root.AddChildNode(moved.get()));
		ASSERT_TRUE(moved->AddChildNode(dropped.get()));
		EXPECT_FALSE(root.AddChildNode(nullptr));
		EXPECT_FALSE(kept.AddChildNode(&kept));

		ASSERT_TRUE(other.AddChildNode(moved.get()));
		EXPECT_FALSE(root.RemoveChildNode(moved.get()));
		root.Update(1.0f);
		EXPECT_EQ(kept.updates, 1);
		EXPECT_EQ(moved->updates, 0);

		moved.reset();
		other.Update(1.0f);
		dropped->Update(1.0f);
		EXPECT_EQ(dropped->updates, 1);
		EXPECT_TRUE(root.RemoveChildNode(&kept));
		root.Update(1.0f);
		EXPECT_EQ(kept.updates, 1);
	}

	TEST_F(ViewportTest, TheScreenTakesTheDrawableSizeAndDepthFormat)
	{
		struct Device : public IGfxDevice
		{
			Device(std::uint8_t depth, std::uint8_t stencil) : IGfxDevice(300, 200, false, GLContextInfo{}, mode(depth, stencil)) {}
			static DisplayMode mode(std::uint8_t depth, std::uint8_t stencil)
			{
				DisplayMode m;
				m.depthBits = depth;
				m.stencilBits = stencil;
				return m;
			}
			void setSwapInterval(int) override {}
			void setFullScreen(bool, int, int) override {}
			void setWindowPosition(int, int) override {}
			void setWindowTitle(Haxel::Containers::StringView) override {}
			void setWindowIcon(Haxel::Containers::StringView) override {}
			void setResolution(int, int) override {}
			Point windowPosition() const override { return {}; }
			void flashWindow() const override {}
			int windowMonitorIndex() const override { return 0; }
			const VideoMode& currentVideoMode(std::uint32_t) const override { return _currentVideoMode; }
			bool setVideoMode(std::uint32_t) override { return false; }
			void updateMonitors() override {}
			void setWindowSize(int, int) override {}
			void setupGL() override {}
			void update() override {}
		};

		const Device deep(24, 8), shallow(16, 0);
		EXPECT_EQ(deep.currentVideoMode(0).width, 300);
		EXPECT_EQ(deep.currentVideoMode(0).redBits, 0);
		EXPECT_EQ(deep.monitor(3).videoModes[127].redBits, 8);
		Viewport screen(Viewport::Type::NoTexture);
		screen.InitializeScreen(deep);
		EXPECT_EQ(screen.GetType(), Viewport::Type::Screen);
		EXPECT_EQ(screen.GetWidth(), 300);
		EXPECT_EQ(screen.GetViewportRect().height, 200);
		EXPECT_EQ(screen.GetDepthStencilFormat(), Viewport::DepthStencilFormat::Depth24Stencil8);
		screen.InitializeScreen(shallow);
		EXPECT_EQ(screen.GetDepthStencilFormat(), Viewport::DepthStencilFormat::Depth16);
	}
}
