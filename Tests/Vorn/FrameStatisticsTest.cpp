/*
 * Checks how phase timings, draw counters and named sections are gathered over a window of about
 * half a second and then published as averages. The fixture replaces the clock's source with a
 * counter that the tests move by hand, so a window ends exactly where a test wants it to. A test
 * feeds frames in through the fixture's helper and then reads either the published snapshot or
 * what has been accumulated so far. The statistics and the clock are reached through static calls,
 * so their state outlives a test, and set-up and tear-down have to bracket each one.
 */
#include <Vorn/Base/Clock.h>
#include <Vorn/FrameStatistics.h>
#include <Vorn/Graphics/RenderQueue.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

using Vorn::FrameStatistics;
using Phase = Vorn::FrameStatistics::Phase;

namespace
{
	constexpr std::uint64_t Second = 1'000'000'000;
	std::uint64_t fakeCounter = 0;

	/** Drives the clock by hand and starts every test with the statistics on and an empty window. */
	class FrameStatisticsTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The helpers count in nanoseconds; with another clock frequency every duration below
			// would be wrong, so the test stops here.
			ASSERT_EQ(Vorn::Clock::Get().GetFrequency(), Second);
			fakeCounter = 1000 * Second;
			Vorn::Clock::SetCounterSource([]() { return fakeCounter; });
			FrameStatistics::SetEnabled(true);
			// Restarts the window at the fake time, so that a test's first half second is counted
			// from here and not from a reading of another clock.
			FrameStatistics::Publish();
		}

		void TearDown() override
		{
			FrameStatistics::SetEnabled(false);
			FrameStatistics::SetMemoryStatusPath(nullptr);
			Vorn::Clock::SetCounterSource(nullptr);
		}

		// Phase i gets (i + 1) times `seconds`, so every phase differs and a mixed-up index shows.
		// With 0.001 the phases take 1 ms, 2 ms, 3 ms and so on, which makes the expected average
		// in milliseconds simply i + 1.
		static FrameStatistics::PhaseTimings timings(float seconds)
		{
			FrameStatistics::PhaseTimings result;
			for (std::uint32_t i = 0; i < FrameStatistics::PhaseCount; i++) {
				result.seconds[i] = seconds * float(i + 1);
			}
			return result;
		}

		/** One frame of `duration` seconds: the clock moves on, then the frame is folded in. */
		static void frame(double duration, const FrameStatistics::PhaseTimings& phases)
		{
			// The clock has to move before the frame is folded in, since the end of the window is
			// judged by the time at that call. The conversion cuts off fractions: 1/60 s becomes
			// 16,666,666 ns.
			fakeCounter += std::uint64_t(duration * double(Second));
			FrameStatistics::Accumulate(phases, float(duration));
		}
	};

	TEST_F(FrameStatisticsTest, SteadySixtyFramesPerSecondPublishEveryHalfSecond)
	{
		const std::uint32_t before = FrameStatistics::GetPublished().publicationNumber;
		const FrameStatistics::PhaseTimings phases = timings(0.001f);
		Vorn::RenderQueue::DrawCounters& counters = Vorn::RenderQueue::GetDrawCounters();
		EXPECT_TRUE(counters.enabled);

		int frames = 0;
		while (FrameStatistics::GetPublished().publicationNumber == before) {
			counters.draws += 3.0;
			counters.commands += 12.0;
			// The eleventh frame is the longest one. After 29 frames 486.7 ms have passed, after
			// 30 it is 503.3 ms, so the thirtieth frame is the one that publishes.
			frame(frames == 10 ? 0.020 : 1.0 / 60.0, phases);
			// Ends the loop with a failure if no publication ever comes.
			ASSERT_LT(++frames, 100);
		}

		const FrameStatistics::Published& published = FrameStatistics::GetPublished();
		EXPECT_EQ(published.publicationNumber, before + 1);
		EXPECT_EQ(frames, 30);
		EXPECT_EQ(published.frames, 30u);
		// Published times are in milliseconds: 503.3 ms over 30 frames gives about 16.78.
		EXPECT_NEAR(published.averageFrame, (29.0 / 60.0 + 0.020) / 30.0 * 1000.0, 0.01);
		EXPECT_NEAR(published.longestFrame, 20.0f, 0.001);
		for (std::uint32_t i = 0; i < FrameStatistics::PhaseCount; i++) {
			EXPECT_NEAR(published.phaseAverages[i], float(i + 1), 0.0001) << "phase " << i;
		}
		// The counters only add up, 3 draws and 12 commands a frame; dividing 90 and 360 by the 30
		// frames gives the averages.
		EXPECT_FLOAT_EQ(published.renderCounterAverages[0], 3.0f);
		EXPECT_FLOAT_EQ(published.renderCounterAverages[1], 12.0f);
		EXPECT_EQ(published.reserved, 0u);
		EXPECT_GT(published.residentMemory, 0u);

		// The publication starts a fresh window.
		EXPECT_EQ(FrameStatistics::GetAccumulatedFrameCount(), 0u);
		EXPECT_EQ(counters.draws, 0.0);
		EXPECT_EQ(counters.commands, 0.0);

		// The next one comes after another half second, again with about 30 frames.
		frames = 0;
		while (FrameStatistics::GetPublished().publicationNumber == before + 1) {
			frame(1.0 / 60.0, phases);
			ASSERT_LT(++frames, 100);
		}
		// 30 frames of 16,666,666 ns fall just short of the half second.
		EXPECT_NEAR(FrameStatistics::GetPublished().frames, 30u, 1u);
		EXPECT_NEAR(FrameStatistics::GetPublished().averageFrame, 16.667f, 0.01);
	}

	TEST_F(FrameStatisticsTest, AWindowWithoutFramesPublishesNothingButRestarts)
	{
		// A single frame longer than half a second fills the window and publishes at once.
		frame(0.6, timings(0.001f));
		// Taken as a copy, so the values to compare with stay put whatever the next publication
		// does.
		const FrameStatistics::Published first = FrameStatistics::GetPublished();
		ASSERT_EQ(first.frames, 1u);

		fakeCounter += 2 * Second;
		FrameStatistics::Publish();
		EXPECT_EQ(FrameStatistics::GetPublished().publicationNumber, first.publicationNumber);
		EXPECT_EQ(FrameStatistics::GetPublished().frames, 1u);

		// The window restarted at the empty publication: a frame right after it does not publish.
		frame(0.1, timings(0.001f));
		// Counted from the first publication 2.1 seconds would have passed, and this frame would
		// have published.
		EXPECT_EQ(FrameStatistics::GetPublished().publicationNumber, first.publicationNumber);
		EXPECT_EQ(FrameStatistics::GetAccumulatedFrameCount(), 1u);
	}

	TEST_F(FrameStatisticsTest, ARestartClearsEverythingAndAdvancesThePublicationNumber)
	{
		const FrameStatistics::PhaseTimings phases = timings(0.001f);
		// The first frame publishes its section; the second, only 0.1 s later, leaves a section, a
		// draw counter and a frame waiting. The restart thus has both published and unpublished
		// values to clear.
		FrameStatistics::AddToSection("Physics", 2.0);
		frame(0.6, phases);
		FrameStatistics::AddToSection("Physics", 2.0);
		Vorn::RenderQueue::GetDrawCounters().draws = 7.0;
		frame(0.1, phases);
		const std::uint32_t before = FrameStatistics::GetPublished().publicationNumber;
		ASSERT_EQ(FrameStatistics::GetPublished().sectionCount, 1u);
		ASSERT_EQ(FrameStatistics::GetAccumulatedFrameCount(), 1u);

		FrameStatistics::Restart();
		const FrameStatistics::Published& published = FrameStatistics::GetPublished();
		EXPECT_EQ(published.publicationNumber, before + 1);
		EXPECT_EQ(published.frames, 0u);
		EXPECT_EQ(published.averageFrame, 0.0f);
		EXPECT_EQ(published.longestFrame, 0.0f);
		EXPECT_EQ(published.phaseAverages[0], 0.0f);
		EXPECT_EQ(published.sectionCount, 0u);
		EXPECT_EQ(published.residentMemory, 0u);
		EXPECT_EQ(FrameStatistics::GetAccumulatedFrameCount(), 0u);
		// Starts at a wrong value to prove that the call writes the count even when there are no
		// sections.
		std::uint32_t sections = 99;
		FrameStatistics::GetSections(sections);
		EXPECT_EQ(sections, 0u);
		EXPECT_EQ(Vorn::RenderQueue::GetDrawCounters().draws, 0.0);

		// The new window starts now: the next publication comes half a second later, with only its own frames.
		frame(0.3, phases);
		EXPECT_EQ(FrameStatistics::GetPublished().publicationNumber, before + 1);
		frame(0.3, phases);
		EXPECT_EQ(FrameStatistics::GetPublished().publicationNumber, before + 2);
		// Two and not three: the 0.1 s frame from before the restart is gone.
		EXPECT_EQ(FrameStatistics::GetPublished().frames, 2u);
		EXPECT_NEAR(FrameStatistics::GetPublished().longestFrame, 300.0f, 0.01);
	}

	TEST_F(FrameStatisticsTest, NothingIsAccumulatedWhileSwitchedOff)
	{
		FrameStatistics::SetEnabled(false);
		EXPECT_FALSE(Vorn::RenderQueue::GetDrawCounters().enabled);
		const std::uint32_t before = FrameStatistics::GetPublished().publicationNumber;
		// A full second would be enough to publish if the statistics were on.
		frame(1.0, timings(0.001f));
		EXPECT_EQ(FrameStatistics::GetAccumulatedFrameCount(), 0u);
		EXPECT_EQ(FrameStatistics::GetPublished().publicationNumber, before);
	}

	TEST_F(FrameStatisticsTest, SectionsAreCountedPerFrameAndPublishedAsAverages)
	{
		const FrameStatistics::PhaseTimings phases = timings(0.0f);
		// The same name through another pointer is the same section.
		const std::string otherGpu = "GPU";
		// Both additions fall into the same frame, so they make one entry of 3.0. With 4.0 in the
		// next frame the total is 7.0 over a count of 2, an average of 3.5.
		FrameStatistics::AddToSection(FrameStatistics::GpuSectionName, 2.0);
		FrameStatistics::AddToSection(otherGpu.c_str(), 1.0);
		FrameStatistics::AddToSection("Physics", 5.0);
		frame(0.01, phases);
		FrameStatistics::AddToSection("GPU", 4.0);
		frame(0.01, phases);
		// Added in a frame not folded in yet: not counted.
		FrameStatistics::AddToSection("Late", 1.0);

		std::uint32_t count = 0;
		const FrameStatistics::Section* sections = FrameStatistics::GetSections(count);
		ASSERT_EQ(count, 3u);
		EXPECT_STREQ(sections[0].name, "GPU");
		EXPECT_EQ(sections[0].count, 2u);
		EXPECT_DOUBLE_EQ(sections[0].total, 7.0);
		// The section already has its slot, but its time waits for the next folded frame.
		EXPECT_TRUE(sections[2].pending);

		// Only 0.02 s have passed so far; the extra second makes the next frame close the window
		// and fold in the waiting section.
		fakeCounter += Second;
		frame(0.01, phases);
		const FrameStatistics::Published& published = FrameStatistics::GetPublished();
		ASSERT_EQ(published.sectionCount, 3u);
		EXPECT_STREQ(published.sections[0].name, "GPU");
		EXPECT_FLOAT_EQ(published.sections[0].average, 3.5f);
		EXPECT_STREQ(published.sections[1].name, "Physics");
		// Averaged over the one frame that had the section, not over all three frames of the
		// window.
		EXPECT_FLOAT_EQ(published.sections[1].average, 5.0f);
		EXPECT_STREQ(published.sections[2].name, "Late");
		EXPECT_FLOAT_EQ(published.sections[2].average, 1.0f);
		// Every publication starts without sections.
		FrameStatistics::GetSections(count);
		EXPECT_EQ(count, 0u);
	}

	TEST_F(FrameStatisticsTest, SectionsBeyondTheLimitAreIgnored)
	{
		// Nine names for eight slots: the first eight stay in the order they came, and "i" is
		// dropped.
		static const char* const names[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
		for (const char* name : names) {
			FrameStatistics::AddToSection(name, 1.0);
		}
		std::uint32_t count = 0;
		const FrameStatistics::Section* sections = FrameStatistics::GetSections(count);
		ASSERT_EQ(count, FrameStatistics::MaxSections);
		EXPECT_STREQ(sections[FrameStatistics::MaxSections - 1].name, "h");
		// Switching on or off starts without sections.
		FrameStatistics::SetEnabled(true);
		FrameStatistics::GetSections(count);
		EXPECT_EQ(count, 0u);
	}

	TEST_F(FrameStatisticsTest, ResidentMemoryComesFromTheMemoryStatus)
	{
		Testing::TempDir dir;
		const std::string valid = dir.file("statm");
		// The second field is the resident size in pages: 25 pages of 4096 bytes would be 102,400
		// bytes.
		ASSERT_TRUE(Testing::WriteFile(valid, "1000 25 3 1 0 50 0\n"));
		const std::string garbage = dir.file("garbage");
		ASSERT_TRUE(Testing::WriteFile(garbage, "many pages\n"));
		const std::uint64_t pageSize = std::uint64_t(::sysconf(_SC_PAGESIZE));

		const struct
		{
			std::string path;
			std::uint64_t expected;
		} cases[] = {
			{valid, 25 * pageSize},
			{garbage, 0},
			{dir.file("missing"), 0},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.path);
			FrameStatistics::SetMemoryStatusPath(c.path.c_str());
			// Moves past the half second, so that each case's single frame publishes and the new
			// path shows in the result. An unreadable or missing file gives 0, not the value of
			// the case before.
			fakeCounter += Second;
			frame(0.01, timings(0.0f));
			EXPECT_EQ(FrameStatistics::GetPublished().residentMemory, c.expected);
		}
	}
}
