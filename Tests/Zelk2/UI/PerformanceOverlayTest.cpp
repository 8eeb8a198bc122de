// The performance overlay in both builds: its rows from the published frame statistics, the columns
// it chooses, the memory texts, one rendering into its texture per change, and direct drawing for
// good once its texture cannot be rendered into.

#include "CanvasTestSupport.h"
#include "Fixtures/MeasuringFont.h"

#include <Support/TestSupport.h>
#include <Vorn/FrameStatistics.h>
#include <Vorn/Graphics/Texture.h>
#include <Vorn/Graphics/Viewport.h>
#include <Zelk2/UI/PerformanceOverlay.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

using Zelk2::UI::PerformanceOverlay;
using Phase = Vorn::FrameStatistics::Phase;

namespace
{
	// Feeds made-up frame statistics to the performance overlay and checks its rows, layout and
	// drawing. The path runs from publishFrame() through UpdateText(), which builds the rows, and
	// UpdateLayout(), which sizes the table and asks for a rendering, to runFrame(), which fills
	// the texture, and DrawTarget(), which puts it on a canvas. Without a usable texture,
	// DrawTarget() draws the rows themselves. The statistics are shared by the whole process, so
	// the fixture switches them on and restarts them for its tests and switches them off
	// afterwards.
	std::string memoryText(float used, float total)
	{
		char buffer[PerformanceOverlay::ValueBytes];
		const std::size_t length = PerformanceOverlay::FormatMemory(used, total, buffer);
		return std::string(buffer, length);
	}

	// Keeps the order of the rows, so a comparison also catches a row in the wrong place.
	std::vector<std::string> labels(const PerformanceOverlay& overlay)
	{
		std::vector<std::string> result;
		for (std::int32_t i = 0; i < overlay.GetLineCount(); i++) {
			result.push_back(Testing::str(overlay.GetLine(i).GetLabel()));
		}
		return result;
	}

	/** One frame of 10 ms whose phases add up to 10 - `unaccounted` ms, `wait` of them waiting, published at once. */
	void publishFrame(float unaccounted, float wait)
	{
		Vorn::FrameStatistics::PhaseTimings timings;
		timings[Phase::BeginFrame] = 0.001f;
		timings[Phase::Update] = 0.002f;
		timings[Phase::EndFrame] = 0.001f;
		timings[Phase::PostRender] = 0.0005f;
		timings[Phase::Visit] = 0.001f;
		timings[Phase::Draw] = 0.002f;
		timings[Phase::Audio] = 0.0005f;
		timings[Phase::Wait] = wait * 0.001f;
		// The seven fixed phases take 8 ms, and Present takes what is left of 2 ms after the wait
		// and the gap. With 0.3 unaccounted and 0.7 waiting it gets 1 ms, and the phases add up to
		// 9.7 of 10 ms. The two arguments together must not exceed 2, or Present turns negative.
		timings[Phase::Present] = 0.002f - (unaccounted + wait) * 0.001f;
		// This section is given in milliseconds, unlike the phase timings above, which are in
		// seconds.
		Vorn::FrameStatistics::AddToSection(Vorn::FrameStatistics::GpuSectionName, 1.25);
		Vorn::FrameStatistics::Accumulate(timings, 0.010f);
		Vorn::FrameStatistics::Publish();
	}

	class PerformanceOverlayTest : public CanvasTesting::CanvasTest
	{
	protected:
		void SetUp() override
		{
			CanvasTest::SetUp();
			_statm = std::make_unique<Testing::TempDir>();
			const std::string path = _statm->file("statm");
			// The second field counts resident pages: 25 pages of 4 KB give the 100 KB expected in
			// the RAM row. The unnamed stream closes at the end of the statement, so the file is
			// complete before it is read.
			std::ofstream(path) << "100 25 0 0 0 0 0\n";
			// Held in a member so that the pointer handed over next stays valid until TearDown()
			// replaces it with null.
			_statmPath = path;
			Vorn::FrameStatistics::SetMemoryStatusPath(_statmPath.c_str());
			Vorn::FrameStatistics::SetEnabled(true);
			Vorn::FrameStatistics::Restart();
			font = Fixtures::measuringFont();
		}

		void TearDown() override
		{
			Vorn::FrameStatistics::SetEnabled(false);
			Vorn::FrameStatistics::SetMemoryStatusPath(nullptr);
			// The font is released before the base class takes down what SetUp() had built first.
			font.reset();
			CanvasTest::TearDown();
		}

		/** `count` rows named "Row <i>" with a value. */
		static void addRows(PerformanceOverlay& overlay, std::int32_t count)
		{
			for (std::int32_t i = 0; i < count; i++) {
				const std::string label = "Row " + std::to_string(i);
				overlay.AddCustomLine(Testing::view(label), "1.00 ms");
			}
		}

		/** The height that leaves room for exactly `rows` rows of the measuring font. */
		static float roomFor(std::int32_t rows)
		{
			// A row is 20 × 0.7 × 0.85 = 11.9 pixels high. The extra half row keeps float rounding
			// from turning room for 5 rows into room for 4.
			return (float(rows) + 0.5f) * 20.0f * 0.7f * 0.85f;
		}

		/**
			One frame of the run loop over the viewport chain: update, visit, sort and commit from its
			last entry to its first, then the queues and state bits cleared. True when `viewport` was
			visited, that is, drawn into its texture.
		*/
		bool runFrame(const Vorn::Viewport* viewport)
		{
			frames.next();
			auto& chain = Vorn::Viewport::GetChain();
			// Counting down by index lets an entry take itself out of the chain during its own
			// call without another being skipped.
			for (std::size_t i = chain.size(); i-- > 0;) {
				chain[i]->Update();
			}
			bool visited = false;
			for (std::size_t i = chain.size(); i-- > 0;) {
				// Noted before Visit(), while the entry is certain to be in the chain.
				visited = visited || (chain[i] == viewport);
				chain[i]->Visit();
			}
			for (std::size_t i = chain.size(); i-- > 0;) {
				chain[i]->SortAndCommitQueue();
			}
			for (Vorn::Viewport* entry : chain) {
				entry->GetRenderQueue().Clear();
				entry->ClearStateBits();
			}
			return visited;
		}

		std::unique_ptr<Zelk2::UI::Font> font;

	private:
		std::unique_ptr<Testing::TempDir> _statm;
		std::string _statmPath;
	};
}

TEST(PerformanceOverlayRowsTest, ATwentyFifthRowIsDroppedAndLongTextsAreCut)
{
	PerformanceOverlay overlay;
	overlay.AddCustomLine("abcdefghijklmnopq", "0123456789012345678901234567");
	// Row 0 is already there, so the last of these 24 is the twenty-fifth, one more than the
	// overlay keeps.
	for (std::int32_t i = 1; i < 25; i++) {
		overlay.AddCustomLine("x", "y");
	}
	EXPECT_EQ(overlay.GetLineCount(), 24);
	EXPECT_EQ(Testing::str(overlay.GetLine(0).GetLabel()), "abcdefghijklmnop");
	EXPECT_EQ(Testing::str(overlay.GetLine(0).GetValue()), "012345678901234567890123");
}

TEST(PerformanceOverlayRowsTest, MemoryIsShownInKilobytesBelowAMegabyteAndAgainstTheTotalWhenKnown)
{
	// One byte short of a megabyte still counts as kilobytes: the unit is chosen from the bytes,
	// and only then is 1023.999 rounded to 1024.
	EXPECT_EQ(memoryText(1048575.0f, 0.0f), "1024 KB");
	EXPECT_EQ(memoryText(1048576.0f, 0.0f), "1.0 MB");
	EXPECT_EQ(memoryText(500.0f * 1048576.0f, 1024.0f * 1048576.0f), "500.0 / 1024.0 MB");
	EXPECT_EQ(memoryText(0.0f, 0.0f), "0 KB");
	// Beyond any real figure the text is still cut to its row's 24 bytes.
	EXPECT_EQ(memoryText(3e38f, 3e38f).size(), PerformanceOverlay::ValueBytes);
}

TEST_F(PerformanceOverlayTest, TheColumnsFollowTheRoomButNeverExceedThree)
{
	// 12 rows with room for 5 need three columns of 4. 24 rows with room for 4 would need six, so
	// the limit of three applies and each holds 8 rows, more than the room offers.
	const struct
	{
		std::int32_t rows;
		std::int32_t room;
		std::int32_t columns;
		std::int32_t perColumn;
	} cases[] = {
		{12, 16, 1, 12},
		{12, 5, 3, 4},
		{24, 4, 3, 8},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << c.rows << " rows, room for " << c.room);
		PerformanceOverlay overlay;
		addRows(overlay, c.rows);
		overlay.UpdateLayout(font.get(), roomFor(c.room));
		EXPECT_EQ(overlay.GetColumnCount(), c.columns);
		EXPECT_EQ(overlay.GetLinesPerColumn(), c.perColumn);
		// The height follows the longest column plus 6 pixels: 8 rows give 95.2 + 6 = 101.2,
		// rounded up to 102.
		EXPECT_EQ(overlay.GetSize().Y, std::int32_t(std::ceil(float(c.perColumn) * 20.0f * 0.7f * 0.85f + 6.0f)));
	}
}

TEST_F(PerformanceOverlayTest, TheRowsComeFromThePublishedStatisticsWithoutEmptyWaitOrSmallRest)
{
	PerformanceOverlay overlay;
	// 1 ms is unaccounted for and nothing waits, so Other appears and Wait does not.
	publishFrame(1.0f, 0.0f);
	ASSERT_TRUE(overlay.UpdateText());
	EXPECT_EQ(labels(overlay), (std::vector<std::string>{"Frame", "Max", "Logic", "Visit", "Render", "Audio", "Present", "Other", "GPU", "Draws", "RAM"}));
	EXPECT_EQ(Testing::str(overlay.GetLine(0).GetValue()), "10.00 ms");
	// Logic sums four phases: begin 1, update 2, end 1 and post-render 0.5 ms.
	EXPECT_EQ(Testing::str(overlay.GetLine(2).GetValue()), "4.50 ms");
	EXPECT_EQ(Testing::str(overlay.GetLine(8).GetValue()), "1.25 ms");
	EXPECT_EQ(Testing::str(overlay.GetLine(9).GetValue()), "0 / 0");
	EXPECT_EQ(Testing::str(overlay.GetLine(10).GetValue()), "100 KB");
	EXPECT_FALSE(overlay.UpdateText()) << "the same publication is not read twice";

	// Now the rest of 0.3 ms is too small for a row of its own, while the wait of 0.7 ms gets one.
	publishFrame(0.3f, 0.7f);
	ASSERT_TRUE(overlay.UpdateText());
	EXPECT_EQ(labels(overlay), (std::vector<std::string>{"Frame", "Max", "Logic", "Visit", "Render", "Audio", "Present", "Wait", "GPU", "Draws", "RAM"}));
}

TEST_F(PerformanceOverlayTest, APublicationOfNoFramesEmptiesTheOverlay)
{
	PerformanceOverlay overlay;
	publishFrame(1.0f, 0.0f);
	ASSERT_TRUE(overlay.UpdateText());
	overlay.UpdateLayout(font.get(), 400.0f);
	// The table has to be drawn once first, or the drawn size of zero checked below would prove
	// nothing.
	ASSERT_TRUE(runFrame(overlay.GetViewport()));
	ASSERT_GT(overlay.GetDrawnSize().X, 0);

	Vorn::FrameStatistics::Restart();
	// False here means that there is nothing to lay out, not that nothing changed: the old rows
	// are gone after this call.
	EXPECT_FALSE(overlay.UpdateText());
	EXPECT_EQ(overlay.GetLineCount(), 0);
	EXPECT_EQ(overlay.GetDrawnSize(), Vorn::Vector2i(0, 0));
	Vorn::RenderQueue queue;
	CanvasTesting::TestCanvas canvas;
	canvas.draw = [&](Zelk2::UI::Canvas& target) { overlay.DrawTarget(&target, 450, 300.0f, 17.0f); };
	drawInto(canvas, queue);
	EXPECT_TRUE(CanvasTesting::queued(queue).empty());
}

TEST_F(PerformanceOverlayTest, TheTableIsRenderedIntoItsTextureOncePerChangeAndDrawnAsOneQuad)
{
	PerformanceOverlay overlay;
	publishFrame(1.0f, 0.0f);
	ASSERT_TRUE(overlay.UpdateText());
	// Added between UpdateText() and UpdateLayout(), so that the table is measured with this row
	// included.
	overlay.AddCustomLine("Actors", "12");
	overlay.UpdateLayout(font.get(), 400.0f);
	ASSERT_NE(overlay.GetViewport(), nullptr);
	ASSERT_TRUE(overlay.IsUsingTarget());
	const Vorn::Texture* texture = overlay.GetTexture();
	EXPECT_EQ(texture->GetWidth() % 16, 0);
	EXPECT_EQ(overlay.GetDrawnSize(), Vorn::Vector2i(0, 0)) << "nothing shows before the first rendering";

	std::int32_t renderings = 0;
	for (std::int32_t frame = 0; frame < 30; frame++) {
		// Nothing new has been published, so this stays false, and the one rendering counted comes
		// from the layout above.
		if (overlay.UpdateText()) {
			overlay.UpdateLayout(font.get(), 400.0f);
		}
		renderings += (runFrame(overlay.GetViewport()) ? 1 : 0);
	}
	EXPECT_EQ(renderings, 1);
	EXPECT_EQ(overlay.GetDrawnSize(), overlay.GetSize());
	EXPECT_TRUE(Vorn::Viewport::GetChain().empty()) << "the viewport leaves the chain after its rendering";

	// The same figures under a new publication still count as a change and cost one more
	// rendering.
	publishFrame(1.0f, 0.0f);
	renderings = 0;
	for (std::int32_t frame = 0; frame < 30; frame++) {
		if (overlay.UpdateText()) {
			overlay.UpdateLayout(font.get(), 400.0f);
		}
		renderings += (runFrame(overlay.GetViewport()) ? 1 : 0);
	}
	EXPECT_EQ(renderings, 1);
	EXPECT_EQ(overlay.GetTexture(), texture) << "a table that still fits keeps its texture";

	Vorn::RenderQueue queue;
	CanvasTesting::TestCanvas canvas;
	canvas.draw = [&](Zelk2::UI::Canvas& target) { overlay.DrawTarget(&target, 450, 300.0f, 17.0f); };
	drawInto(canvas, queue);
	const std::vector<Vorn::RenderCommand*> commands = CanvasTesting::queued(queue);
	ASSERT_EQ(commands.size(), 1u);
	EXPECT_EQ(commands[0]->GetMaterial().GetTexture(0), texture->GetGLTexture());
	// The given x is the right edge of the table, so the quad starts its own width to the left of
	// 300.
	EXPECT_EQ(CanvasTesting::positionOf(*commands[0]), Vorn::Vector2f(300.0f - float(overlay.GetDrawnSize().X), 17.0f));
	const std::vector<float> texRect = CanvasTesting::uniformOf(*commands[0], "texRect", 4);
	ASSERT_EQ(texRect.size(), 4u);
	// The texture's width is a multiple of 16 and can exceed the table's, so the quad samples only
	// the part that was drawn.
	EXPECT_EQ(texRect[0], float(overlay.GetDrawnSize().X) / float(texture->GetWidth()));

	overlay.Release();
	EXPECT_EQ(overlay.GetViewport(), nullptr);
	EXPECT_FALSE(overlay.HasTarget());
}

TEST_F(PerformanceOverlayTest, ATextureThatCannotBeRenderedIntoWarnsOnceAndTheRowsAreDrawnDirectlyForGood)
{
	// The font's atlas is made while the window's own device is registered.
	std::unique_ptr<Zelk2::UI::Font> deviceFont = CanvasTesting::testFont();
	ASSERT_GT(deviceFont->GetLineHeight(), 0);
	// With textures limited to 8 pixels, no table fits, which forces the fallback.
	registerDevice([](RenderTesting::ChosenDevice& device) {
		device.version(3, 3).with(Vorn::RHI::RhiCapabilitiesBase::IntValues::MaxTextureSize, 8);
	});
	Testing::LogCapture log;
	PerformanceOverlay overlay;
	publishFrame(1.0f, 0.0f);
	ASSERT_TRUE(overlay.UpdateText());
	overlay.UpdateLayout(deviceFont.get(), 400.0f);
	EXPECT_FALSE(overlay.IsUsingTarget());
	EXPECT_EQ(overlay.GetViewport(), nullptr);
	// Direct drawing needs no rendering first, so the size counts as drawn right after the layout.
	EXPECT_EQ(overlay.GetDrawnSize(), overlay.GetSize());

	publishFrame(1.0f, 0.0f);
	// Release() drops the target but not the decision, so the next layout must neither try again
	// nor warn again.
	overlay.Release();
	ASSERT_TRUE(overlay.UpdateText());
	overlay.UpdateLayout(deviceFont.get(), 400.0f);
	EXPECT_FALSE(overlay.IsUsingTarget()) << "a release keeps direct drawing";
	EXPECT_EQ(overlay.GetDrawnSize(), overlay.GetSize());

	const std::string warning = "Performance metrics cannot be rendered into a texture, they are drawn directly instead";
	std::size_t warnings = 0;
	bool named = false;
	for (const Testing::LogRecord& record : log.records()) {
		// Level and full text must both match, so other messages logged meanwhile do not disturb
		// the count.
		if (record.level == Haxel::TraceLevel::Warning && record.message == warning) {
			warnings++;
			named = named || record.function.find("EnsureTarget") != std::string::npos;
		}
	}
	EXPECT_EQ(warnings, 1u) << "no second attempt";
	EXPECT_TRUE(named);

	CanvasTesting::TestCanvas canvas;
	Vorn::RenderQueue queue;
	canvas.draw = [&](Zelk2::UI::Canvas& target) { overlay.DrawTarget(&target, 450, 300.0f, 17.0f); };
	drawInto(canvas, queue);
	const std::vector<Vorn::RenderCommand*> commands = CanvasTesting::queued(queue);
	ASSERT_FALSE(commands.empty()) << "the rows are drawn as text";
	for (const Vorn::RenderCommand* command : commands) {
		// Each command samples the font's atlas, so what was queued is glyphs and not a quad of
		// the overlay's own texture.
		EXPECT_EQ(command->GetMaterial().GetTexture(0), deviceFont->GetTexture()->GetGLTexture());
	}
}
