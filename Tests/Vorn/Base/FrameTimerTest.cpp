#include <Support/TestSupport.h>

#include <Vorn/Base/Clock.h>
#include <Vorn/Base/FrameTimer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace
{
	constexpr std::uint64_t Second = 1000000000u;
	constexpr std::uint64_t Frame60 = 16666667u; // 1/60 s in nanoseconds

	std::uint64_t g_now = 0;
	std::uint64_t fakeCounter() { return g_now; }

	/** Every clock read returns g_now, so frames are placed exactly where a test wants them. */
	class FrameTimerTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			ASSERT_EQ(Vorn::Clock::Get().GetFrequency(), Second);
			g_now = 0;
			Vorn::Clock::SetCounterSource(&fakeCounter);
		}
		void TearDown() override { Vorn::Clock::SetCounterSource(nullptr); }

		/** Advances the clock by `ticks`, then ends a frame. */
		static void frameAfter(Vorn::FrameTimer& timer, std::uint64_t ticks)
		{
			g_now += ticks;
			timer.AddFrame();
		}
	};
}

TEST_F(FrameTimerTest, InitialState)
{
	Vorn::FrameTimer timer(0.2f, 5.0f);
	EXPECT_EQ(timer.GetFrameCount(), 0u);
	EXPECT_EQ(timer.GetLastFrameDuration(), 0.0f);
	EXPECT_EQ(timer.GetAverageFps(), 0.0f);
	EXPECT_EQ(timer.GetTimeStepFactor(), 1.0f);
}

TEST_F(FrameTimerTest, TimeStepFactorIsTheMeanOfTheLastFactorsAndTheClampedRatio)
{
	Vorn::FrameTimer timer(0.2f, 5.0f);
	struct Step
	{
		std::uint64_t duration;
		float factor;
	};
	const Step steps[] = {
		{Frame60, 1.0f},                 // the first frame measures from the clock's origin, here 1/60 s
		{Frame60, 1.0f},
		{Second / 10, 1.375f},           // ratio 6 clamped to 2.5: (1 + 1 + 1 + 2.5) / 4
		{Frame60, 1.09375f},             // (1 + 1 + 1.375 + 1) / 4
		{Frame60, 1.1171875f},           // (1 + 1.375 + 1.09375 + 1) / 4
		{Frame60, 1.1464844f},           // (1.375 + 1.09375 + 1.1171875 + 1) / 4
		{Frame60, 1.0893555f},
		{Second / 120, 0.9632568f},      // ratio 0.5: a fast frame pulls it down
		{Second / 30, 1.2997742f},       // ratio 2
	};
	std::uint32_t frames = 0;
	for (const Step& step : steps) {
		frameAfter(timer, step.duration);
		frames++;
		EXPECT_NEAR(timer.GetTimeStepFactor(), step.factor, 2e-6f) << "frame " << frames;
		EXPECT_NEAR(timer.GetLastFrameDuration(), float(step.duration) / 1e9f, 1e-9f);
		EXPECT_EQ(timer.GetFrameCount(), frames);
	}

	// A steady 60 frames per second decays the disturbance back to 1.
	for (int i = 0; i < 200; i++) {
		frameAfter(timer, Frame60);
	}
	EXPECT_NEAR(timer.GetTimeStepFactor(), 1.0f, 1e-5f);
}

TEST_F(FrameTimerTest, FirstFrameMeasuresFromTheClockOrigin)
{
	g_now = 3600 * Second;
	Vorn::FrameTimer timer(0.2f, 5.0f);
	frameAfter(timer, Frame60);
	EXPECT_NEAR(timer.GetLastFrameDuration(), 3600.0167f, 0.001f);
	EXPECT_EQ(timer.GetTimeStepFactor(), 1.375f);
}

TEST_F(FrameTimerTest, ShortWindowAveragesOverAFifthOfASecond)
{
	Vorn::FrameTimer timer(0.2f, 0.0f);
	struct Window
	{
		std::uint64_t frameDuration;
		std::uint32_t framesToClose;
		float fps;
	};
	// A window closes with the first frame that ends more than 0.2 s after its start: 12 frames
	// at 60 per second make exactly 0.2 s, so the 13th closes it; 8 frames of 25 ms likewise.
	const Window windows[] = {
		{Frame60, 13, 60.0f},
		{Second / 40, 9, 40.0f},
		{Frame60, 13, 60.0f},
		{Second / 10, 3, 10.0f},
	};
	for (const Window& window : windows) {
		const float before = timer.GetAverageFps();
		for (std::uint32_t i = 1; i < window.framesToClose; i++) {
			frameAfter(timer, window.frameDuration);
			ASSERT_EQ(timer.GetAverageFps(), before) << "closed early at frame " << i;
		}
		frameAfter(timer, window.frameDuration);
		EXPECT_NEAR(timer.GetAverageFps(), window.fps, 0.01f);
	}
}

TEST_F(FrameTimerTest, LongWindowOverwritesTheShortWindowsValue)
{
	Vorn::FrameTimer timer(0.2f, 5.0f);
	// 4.5 s at 60 frames per second, then 20 frames per second.
	for (int i = 0; i < 270; i++) {
		frameAfter(timer, Frame60);
	}
	EXPECT_NEAR(timer.GetAverageFps(), 60.0f, 0.5f);

	bool sawShort = false, sawLong = false;
	while (g_now < 6 * Second) {
		frameAfter(timer, Second / 20);
		const float fps = timer.GetAverageFps();
		if (std::fabs(fps - 20.0f) < 0.5f) {
			sawShort = true;
		} else if (g_now > 5 * Second && !sawLong) {
			// Just past 5 s: every frame since the start over the whole window, about 280 / 5.
			sawLong = true;
			EXPECT_NEAR(fps, float(timer.GetFrameCount()) / (float(g_now) / 1e9f), 0.01f);
			EXPECT_GT(fps, 50.0f);
		}
	}
	EXPECT_TRUE(sawShort);
	EXPECT_TRUE(sawLong);
	// The next short window brings the short average back.
	EXPECT_NEAR(timer.GetAverageFps(), 20.0f, 0.5f);
}

TEST_F(FrameTimerTest, LongWindowAloneCompletesAfterItsInterval)
{
	Vorn::FrameTimer timer(0.0f, 5.0f);
	for (int i = 0; i < 300; i++) {
		frameAfter(timer, Frame60);
	}
	// 300 frames end at 5.0000001 s, which single precision makes exactly 5: not yet over.
	EXPECT_EQ(timer.GetAverageFps(), 0.0f);
	frameAfter(timer, Frame60);
	EXPECT_NEAR(timer.GetAverageFps(), 60.0f, 0.1f);
}

TEST_F(FrameTimerTest, BackwardJumpLogsOnceAndRestartsBothWindows)
{
	g_now = 10 * Second;
	Vorn::FrameTimer timer(0.2f, 5.0f);
	for (int i = 0; i < 30; i++) {
		frameAfter(timer, Frame60);
	}

	Testing::LogCapture capture;
	g_now -= 2 * Second;
	timer.AddFrame();
	EXPECT_GT(timer.GetTimeStepFactor(), 1.0f); // the wrapped duration enters clamped
	for (int i = 0; i < 60; i++) {
		frameAfter(timer, Frame60);
	}

	const auto records = capture.records();
	ASSERT_EQ(records.size(), 1u);
	EXPECT_EQ(records[0].level, Haxel::TraceLevel::Warning);
	EXPECT_EQ(records[0].message, "Detected time discontinuity, resetting counters");
	EXPECT_EQ(records[0].function, "void Vorn::FrameTimer::AddFrame()");
	// The windows restarted at the jump: the short one finished again with a sane value.
	EXPECT_GT(timer.GetAverageFps(), 50.0f);
	EXPECT_LT(timer.GetAverageFps(), 130.0f);
}

TEST_F(FrameTimerTest, SuspendedTimeIsLeftOut)
{
	Vorn::FrameTimer timer(0.2f, 5.0f);
	for (int i = 0; i < 20; i++) {
		frameAfter(timer, Frame60);
	}
	timer.Suspend();
	g_now += 30 * Second;
	timer.Resume();
	frameAfter(timer, Frame60);
	EXPECT_NEAR(timer.GetLastFrameDuration(), 1.0f / 60.0f, 1e-6f);
	EXPECT_NEAR(timer.GetTimeStepFactor(), 1.0f, 1e-5f);
	for (int i = 0; i < 20; i++) {
		frameAfter(timer, Frame60);
	}
	EXPECT_NEAR(timer.GetAverageFps(), 60.0f, 0.5f);
}
