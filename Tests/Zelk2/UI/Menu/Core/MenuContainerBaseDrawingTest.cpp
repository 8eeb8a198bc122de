// What the menu container draws, in both builds: elements of the menu metadata aligned, rounded and
// cut from their sheet, text over its shadow, the sections of each layer moved by a transition, and
// the clipped layer cut to the sections' rectangles.

#include "Zelk2/UI/CanvasTestSupport.h"
#include "Zelk2/UI/Menu/MenuTestSupport.h"

#include <Vorn/Graphics/Texture.h>
#include <Vorn/Graphics/Viewport.h>
#include <Zelk2/Rendering/UpscaleRenderPass.h>
#include <Zelk2/Resources/Metadata.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace CanvasTesting;
using namespace MenuTesting;
using Vorn::Colorf;
using Vorn::RenderCommand;
using Vorn::RenderQueue;
using Vorn::Vector2f;
using Zelk2::UI::Alignment;
using Zelk2::UI::Menu::MenuContainerBase;
using Zelk2::UI::Menu::SectionTransitionInfo;
using Zelk2::UI::Menu::TransitionType;

namespace
{
	/** A section whose main layer runs `draw`. */
	class DrawingSection final : public JournalSection
	{
	public:
		DrawingSection(std::vector<std::string>& journal, std::string name) : JournalSection(journal, std::move(name)) {}

		void OnDraw(Zelk2::UI::Canvas* canvas) override
		{
			if (draw) {
				draw(*canvas);
			}
		}

		std::function<void(Zelk2::UI::Canvas&)> draw;
	};

	class MenuContainerBaseDrawingTest : public CanvasTest
	{
	protected:
		void SetUp() override
		{
			CanvasTest::SetUp();
			setBatching(false);
			container.makeCanvases();
			container.ComputeUiViewSize(container.viewSize);

			// A sheet of two frames of 10 × 6 side by side, and a second one of palette indices with a frame table.
			sheet.Texture = std::make_unique<Vorn::Texture>();
			ASSERT_TRUE(sheet.Texture->Initialize("sheet", Vorn::PixelFormat::RGBA8, 20, 6));
			sheet.FrameSize = {10, 6};
			sheet.FrameConfiguration = {2, 1};
			sheet.FrameCount = 2;
			indexed.Texture = std::make_unique<Vorn::Texture>();
			ASSERT_TRUE(indexed.Texture->Initialize("indexed", Vorn::PixelFormat::R8, 32, 32));
			indexed.SetFlag(Zelk2::Resources::GenericGraphicResourceFlags::Indexed);
			indexed.FrameSize = {16, 16};
			indexed.Frames.push_back({4, 8, 12, 10, 2, -3});
			addAnimation(5, &sheet, 0, 2, 1.0f, 0);
			addAnimation(7, &indexed, 0, 1, -1.0f, 512);
			container.useMetadata(&metadata);
		}

		void TearDown() override
		{
			container.useMetadata(nullptr);
			sheet.Texture.reset();
			indexed.Texture.reset();
			CanvasTest::TearDown();
		}

		void addAnimation(std::uint32_t state, Zelk2::Resources::GenericGraphicResource* graphics, std::int32_t offset, std::int32_t count, float duration,
			std::uint16_t palette)
		{
			Zelk2::Resources::AnimationEntry entry;
			entry.Graphics = graphics;
			entry.State = state;
			entry.FrameOffset = offset;
			entry.FrameCount = count;
			entry.FrameDuration = duration;
			entry.PaletteOffset = palette;
			metadata.Animations.push_back(entry);
		}

		/** Draws the main canvas's layer; what it queued. */
		std::vector<RenderCommand*> drawMain()
		{
			queue.Clear();
			container.GetCanvas(MenuContainerBase::MainCanvas)->OnDraw(queue);
			return queued(queue);
		}

		DrawingSection* push(const std::string& name, SectionTransitionInfo transition = SectionTransitionInfo{})
		{
			auto section = std::make_unique<DrawingSection>(journal, name);
			section->transition = transition;
			DrawingSection* raw = section.get();
			container.SwitchToSection(std::move(section));
			return raw;
		}

		/** The container as sections see it, with the interface's defaults. */
		Zelk2::UI::Menu::IMenuContainer& root()
		{
			return container;
		}

		std::vector<std::string> journal;
		TestContainer container;
		RenderQueue queue;
		Zelk2::Resources::Metadata metadata;
		Zelk2::Resources::GenericGraphicResource sheet;
		Zelk2::Resources::GenericGraphicResource indexed;
	};
}

TEST_F(MenuContainerBaseDrawingTest, ElementsAreAlignedRoundedAndCutFromTheirSheet)
{
	container.realDrawing = true;
	DrawingSection* section = push("a");
	section->draw = [&](Zelk2::UI::Canvas&) {
		root().DrawElement(Zelk2::AnimState(5), 1, 100.4f, 50.6f, 7, Alignment::Center, Colorf());
		root().DrawElement(Zelk2::AnimState(5), 0, 100.4f, 50.6f, 7, Alignment::BottomRight, Colorf(), 2.0f, 1.0f, false, true);
		root().DrawElement(Zelk2::AnimState(7), 0, 40.0f, 40.0f, 8, Alignment::TopLeft, Colorf(), 2.0f, 2.0f);
		root().DrawElement(Zelk2::AnimState(9), 0, 40.0f, 40.0f, 8, Alignment::TopLeft, Colorf());
	};
	const std::vector<RenderCommand*> commands = drawMain();
	ASSERT_EQ(commands.size(), 3u) << "an animation the metadata lacks draws nothing";

	EXPECT_EQ(positionOf(*commands[0]), Vector2f(95, 48));
	EXPECT_EQ(uniformOf(*commands[0], "spriteSize", 2), (std::vector<float>{10, 6}));
	EXPECT_EQ(uniformOf(*commands[0], "texRect", 4), (std::vector<float>{0.5f, 0.5f, 1, 0}));
	// Unaligned: the corner stays where the alignment puts it.
	EXPECT_FLOAT_EQ(positionOf(*commands[1]).X, 100.4f - 20.0f);
	EXPECT_FLOAT_EQ(positionOf(*commands[1]).Y, 50.6f - 6.0f);
	// A frame table gives the source rectangle, the size and an offset, scaled; an index sheet is drawn through its palette.
	EXPECT_EQ(positionOf(*commands[2]), Vector2f(44, 34));
	EXPECT_EQ(uniformOf(*commands[2], "spriteSize", 2), (std::vector<float>{24, 20}));
	EXPECT_EQ(uniformOf(*commands[2], "texRect", 4), (std::vector<float>{12.0f / 32, 4.0f / 32, 10.0f / 32, 8.0f / 32}));
	EXPECT_EQ(uniformOf(*commands[2], "palOffset", 1), (std::vector<float>{512}));

	// A negative frame plays the animation by the main canvas's clock.
	section->draw = [&](Zelk2::UI::Canvas&) { root().DrawElement(Zelk2::AnimState(5), -1, 0, 0, 7, Alignment::TopLeft, Colorf()); };
	container.GetCanvas(MenuContainerBase::MainCanvas)->AnimTime = 0.6f;
	EXPECT_EQ(uniformOf(*drawMain()[0], "texRect", 4)[1], 0.5f) << "frame 1 of 2 at a duration of 1";
	container.GetCanvas(MenuContainerBase::MainCanvas)->AnimTime = 1.2f;
	EXPECT_EQ(uniformOf(*drawMain()[0], "texRect", 4)[1], 0.0f) << "frame 0 again";
}

TEST_F(MenuContainerBaseDrawingTest, TextStandsOnItsShadowAndSlidesWithItsSection)
{
	const std::unique_ptr<Zelk2::UI::Font> font = testFont();
	container.useFont(font.get());
	float x = 10;
	push("a")->draw = [&](Zelk2::UI::Canvas&) {
		std::int32_t charOffset = 0;
		container.DrawStringShadow("A", charOffset, x, 20, 700, Alignment::TopLeft, Zelk2::UI::Font::DefaultColor, 2.0f);
	};
	const std::vector<RenderCommand*> commands = drawMain();
	ASSERT_EQ(commands.size(), 2u);
	EXPECT_EQ(commands[0]->GetLayer(), 620);
	EXPECT_EQ(positionOf(*commands[0]), Vector2f(12, 26)) << "2.8 × scale lower, rounded";
	EXPECT_EQ(uniformOf(*commands[0], "color", 4), (std::vector<float>{0, 0, 0, 0.29f}));
	EXPECT_EQ(commands[1]->GetLayer(), 700);
	EXPECT_EQ(positionOf(*commands[1]), Vector2f(12, 20));
	EXPECT_EQ(container.MeasureString("AB", 2.0f), Vector2f(40, 24));

	// Halfway through a slide the new section comes from the right, the old one leaves to the left.
	x = 100;
	push("b", SectionTransitionInfo{TransitionType::SlideHorizontal, 10.0f, nullptr})->draw = [&](Zelk2::UI::Canvas&) {
		std::int32_t charOffset = 0;
		container.DrawStringShadow("B", charOffset, x, 20, 700, Alignment::TopLeft, Zelk2::UI::Font::DefaultColor, 2.0f);
	};
	for (int frame = 0; frame < 5; frame++) {
		container.frame();
	}
	const std::vector<RenderCommand*> sliding = drawMain();
	ASSERT_EQ(sliding.size(), 4u);
	EXPECT_EQ(positionOf(*sliding[1]).X, std::round(102.0f - 640.0f * 0.5f * 0.18f));
	EXPECT_EQ(positionOf(*sliding[3]).X, std::round(102.0f + 640.0f * 0.5f * 0.18f));
	EXPECT_FLOAT_EQ(uniformOf(*sliding[3], "color", 4)[3], 0.5f);
	const Zelk2::UI::Canvas& main = *container.GetCanvas(MenuContainerBase::MainCanvas);
	EXPECT_EQ(main.DrawOffset, Vector2f(0, 0)) << "the canvas is itself again after the sections";
	EXPECT_EQ(main.DrawColor, Colorf());
}

TEST_F(MenuContainerBaseDrawingTest, TheClippedLayerIsCutToTheSectionsRectangles)
{
	Zelk2::Rendering::UpscaleRenderPassWithLayers pass;
	pass.Initialize(640, 360, 1280, 720, 2);
	ASSERT_NE(pass.GetClippedViewport(), nullptr);
	container.pass = &pass;
	auto clipped = [&]() {
		return pass.GetClippedViewport()->GetScissorRect();
	};

	// Sections without a rectangle of their own leave the whole view, in the pass's pixels (twice the view's).
	push("a");
	push("b");
	EXPECT_EQ(clipped(), Vorn::Recti(0, 0, 1280, 720));
	push("c", SectionTransitionInfo{TransitionType::None, 16.0f, nullptr});
	EXPECT_EQ(clipped(), Vorn::Recti(0, 0, 1280, 720));

	// During a transition the union of both rectangles, once it ended the new section's alone.
	auto section = std::make_unique<DrawingSection>(journal, "d");
	section->clip = Vorn::Recti(10, 20, 100, 50);
	container.SwitchToSection(std::move(section));
	EXPECT_EQ(clipped(), Vorn::Recti(20, 40, 200, 100)) << "the covered section has none: the new one's";
	auto last = std::make_unique<DrawingSection>(journal, "e");
	last->clip = Vorn::Recti(50, 10, 100, 20);
	container.SwitchToSection(std::move(last));
	EXPECT_EQ(clipped(), Vorn::Recti(20, 20, 280, 120));
	for (int frame = 0; frame < 16; frame++) {
		container.frame();
	}
	EXPECT_EQ(clipped(), Vorn::Recti(100, 20, 200, 40));
	container.LeaveSection();
	EXPECT_EQ(clipped(), Vorn::Recti(20, 20, 280, 120)) << "going back: the union again";
	container.pass = nullptr;
}
